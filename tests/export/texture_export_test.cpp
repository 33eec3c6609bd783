/*
 * Exports records of a small archive set built in a temporary folder and compares the files left
 * on disk, byte for byte, with a header and the stored pixels. A test adds records to the builder,
 * has it write the set, and may then make the index stale or take a part away before it exports
 * into a separate output folder. Waiting and failing are brought about by hooks that work on
 * variables at namespace scope, so such a test sets the variables, installs the hook, exports, and
 * clears the hook before it checks anything.
 */
#include "export/texture_export.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <set>

#include "formats/header_synthesis.h"
#include "index/archive_lock.h"
#include "support/archive_builder.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveBuilder;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::ResourceShape;
using testing::TempFolder;

// The bytes a file takes on its disk; none where the system does not say.
std::optional<std::uint64_t> AllocatedBytes(const std::filesystem::path& path) {
#ifdef _WIN32
  // The cast only marks the parameter as used; with nothing returned, callers skip their check of
  // the disk space.
  static_cast<void>(path);
  return std::nullopt;
#else
  // The word struct is needed, as a function of the same name hides the type.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // On Linux st_blocks counts units of 512 bytes whatever the block size of the file system. A
  // hole has no blocks, so the result can be far below the file's size.
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
#endif
}

// True for an empty span as well, so callers make sure first that there are bytes to look at.
bool AllZero(ByteSpan bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

Bytes Concat(ByteSpan a, ByteSpan b) {
  Bytes out(a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class TextureExportTest : public ::testing::Test {
 protected:
  std::filesystem::path Target(const std::string& name) const { return output / name; }

  // The order of these members matters: output and archive are initialised from temp, and temp is
  // destroyed after them.
  TempFolder temp;
  std::filesystem::path output = temp / "out";
  ArchiveBuilder archive{temp / "set"};

  // The folder has to exist even for tests in which every export fails, because is_empty throws on
  // a missing path.
  void SetUp() override { std::filesystem::create_directories(output); }
};

// Format 21 goes before the type; the type is read from the archive, the format
// from the record.
TEST_F(TextureExportTest, LayoutFollowsFormatThenArchiveType) {
  enum class Layout { kTga, kDds, kRaw, kNone };
  struct Case {
    const char* what;
    FormatBytes archiveFormat;
    std::optional<std::int32_t> recordFormat;  // when the record disagrees with the archive
    Layout expected;
  };
  const Case cases[] = {
      {"format 21", FormatCode(21), {}, Layout::kTga},
      {"record says 21, archive DXT1", FourCc("DXT1"), 21, Layout::kTga},
      {"DXT1", FourCc("DXT1"), {}, Layout::kDds},
      {"DXT3", FourCc("DXT3"), {}, Layout::kDds},
      {"DXT2", FourCc("DXT2"), {}, Layout::kNone},
      {"format 22", FormatCode(22), {}, Layout::kRaw},
      {"format 24", FormatCode(24), {}, Layout::kRaw},
      {"lower-case dxt1", FourCc("dxt1"), {}, Layout::kRaw},
  };
  for (const Case& c : cases) {
    const std::int32_t n = archive.Add({.format = c.archiveFormat, .length = 64});
    // Only the index record is changed here, so the case with 21 over DXT1 expects a TGA header in
    // front of pixels stored as DXT1.
    if (c.recordFormat) archive.index.record(n).format = *c.recordFormat;
  }
  archive.Write();

  for (std::int32_t n = 1; n <= archive.index.count(); ++n) {
    // Records are numbered from 1 in the order they were added, so record n belongs to cases[n -
    // 1].
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.what);
    const auto target = Target(std::to_string(n));
    const ExportResult result = ExportTexture(archive.index, archive.archivePath(), n, target);
    if (c.expected == Layout::kNone) {
      EXPECT_EQ(result.status, ExportStatus::kNoConvertedForm);
      EXPECT_FALSE(std::filesystem::exists(target));
      continue;
    }
    ASSERT_EQ(result.status, ExportStatus::kWritten) << result.message;
    const Bytes file = ReadFileBytes(target);
    const ResourceHeader& header = archive.header(n);
    Bytes expectedHeader;
    // The shapes above give only a format and a length, so the headers expected are those of the
    // builder's default texture, 64 by 64 with a mip byte of 0.
    switch (c.expected) {
      case Layout::kTga: expectedHeader = MakeTgaHeader(64, 64); break;
      case Layout::kDds:
        // The format is four characters with no terminator to rely on, hence the explicit length.
        expectedHeader = MakeDdsHeader(std::string_view(header.formatBytes().data(), 4), 64, 64, 0);
        break;
      // Only kRaw gets here, since kNone has already left the loop. Its header is the archive's
      // own, unconverted.
      default: expectedHeader.assign(header.bytes.begin(), header.bytes.end()); break;
    }
    EXPECT_EQ(file, Concat(expectedHeader, archive.storedPixels(n)));
  }
}

TEST_F(TextureExportTest, Dxt5TakesSizeAndMipsFromTheArchive) {
  // 4096 bytes are the top level alone: 32 by 8 blocks of 16 bytes. The header is still expected
  // to carry the 7, so the mip count comes from the archive's byte and is not worked out from the
  // length.
  const std::int32_t n = archive.Add(
      {.format = FourCc("DXT5"), .width = 128, .height = 32, .mipByte = 7, .length = 4096});
  archive.Write();
  // The record is changed after the set is written, so the archive keeps 128 by 32 and only the
  // index is wrong.
  TextureRecord& record = archive.index.record(n);
  record.width = 1;  // a stale record must not change the header
  record.height = 1;
  record.unk4 = 0;
  ASSERT_EQ(ExportTexture(archive.index, archive.archivePath(), n, Target("5.dds")).status,
            ExportStatus::kWritten);
  const Bytes file = ReadFileBytes(Target("5.dds"));
  ASSERT_EQ(file.size(), 4096u + 128);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), MakeDdsHeader("DXT5", 128, 32, 7));
  EXPECT_EQ(Bytes(file.begin() + 128, file.end()), archive.storedPixels(n));
}

TEST_F(TextureExportTest, RawIsTheHeaderAndPixelsAsStored) {
  // The second argument puts the texture into part 1, counted from 0, so the export must also open
  // the part the record points to and not just the first.
  const std::int32_t n = archive.Add({.format = FourCc("DXT1"), .length = 512}, 1);
  archive.Write();
  ASSERT_EQ(ExportRaw(archive.index, archive.archivePath(), n, Target("raw")).status,
            ExportStatus::kWritten);
  const Bytes file = ReadFileBytes(Target("raw"));
  ASSERT_EQ(file.size(), 512u + 20);
  EXPECT_EQ(AsChars(file).substr(0, 4), "DXT1");
  EXPECT_EQ(file, Concat(archive.header(n).bytes, archive.storedPixels(n)));
}

TEST_F(TextureExportTest, PixelsPastThePartsEndAreZeros) {
  // 8 by 8 texels of 4 bytes make the declared 256 bytes; 156 are stored, which leaves 100 for the
  // export to fill.
  const std::int32_t n = archive.Add(
      {.format = FormatCode(21), .width = 8, .height = 8, .length = 256, .storedLength = 156});
  archive.Write();
  ASSERT_EQ(ExportTexture(archive.index, archive.archivePath(), n, Target("t.tga")).status,
            ExportStatus::kWritten);
  const Bytes file = ReadFileBytes(Target("t.tga"));
  ASSERT_EQ(file.size(), 256u + 18);
  // Between the 18 bytes of TGA header and the last 100 lie exactly the 156 stored bytes.
  EXPECT_TRUE(std::equal(file.begin() + 18, file.end() - 100, archive.storedPixels(n).begin()));
  EXPECT_TRUE(AllZero(ByteSpan(file).last(100)));
}

TEST_F(TextureExportTest, HugeLengthInASmallPartIsStreamedWithZeros) {
  constexpr std::int32_t kLength = 64 * 1024 * 1024;
  const std::int32_t n =
      archive.Add({.format = FormatCode(22), .length = kLength, .storedLength = 1000});
  archive.Write();
  ASSERT_EQ(ExportRaw(archive.index, archive.archivePath(), n, Target("huge")).status,
            ExportStatus::kWritten);
  ASSERT_EQ(std::filesystem::file_size(Target("huge")), kLength + 20u);

  // The file is read back in pieces, so the test itself never holds 64 MiB.
  std::ifstream in(Target("huge"), std::ios::binary);
  std::string block(20 + 1000, '\0');
  in.read(block.data(), static_cast<std::streamsize>(block.size()));
  EXPECT_EQ(Bytes(AsBytes(block).begin() + 20, AsBytes(block).end()), archive.storedPixels(n));
  bool zeros = true;
  block.assign(1 << 20, '\0');
  // The loop asks for the count and not for the stream's state, because the last read comes up
  // short and sets the fail bit though it delivered bytes. After the first 1020 bytes there are 63
  // full blocks and one of 1,047,576; the next read then gives 0 and ends the loop.
  while (zeros && in.read(block.data(), static_cast<std::streamsize>(block.size())).gcount() > 0) {
    zeros = AllZero(AsBytes(std::string_view(block.data(), static_cast<std::size_t>(in.gcount()))));
  }
  EXPECT_TRUE(zeros);
  if (const auto allocated = AllocatedBytes(Target("huge"))) {
    // The limit is 16 MiB rather than a few KiB, which leaves room for how a file system hands out
    // space.
    EXPECT_LT(*allocated, kLength / 4) << "the zeros were written, not left as a hole";
  }
}

// 2^31 - 1 bytes declared in a part of 4 KiB: the export has every byte the
// header asks for, the missing ones a hole that takes no room.
TEST_F(TextureExportTest, TheLargestDeclaredLengthIsExportedAsAHole) {
  constexpr std::int32_t kLength = std::numeric_limits<std::int32_t>::max();
  const std::int32_t n =
      archive.Add({.format = FormatCode(22), .length = kLength, .storedLength = 4000});
  archive.Write();
  // Makes sure the part really is small: 4000 stored bytes and everything around them fit in 4
  // KiB.
  ASSERT_LT(std::filesystem::file_size(archive.archivePath()), 4096u + 1);
  ASSERT_EQ(ExportRaw(archive.index, archive.archivePath(), n, Target("huge")).status,
            ExportStatus::kWritten);
  // The length is widened before 20 is added, as the sum does not fit in 32 signed bits.
  ASSERT_EQ(std::filesystem::file_size(Target("huge")), std::uint64_t{kLength} + 20);
  std::ifstream in(Target("huge"), std::ios::binary);
  std::string stored(20 + 4000, '\0');
  in.read(stored.data(), static_cast<std::streamsize>(stored.size()));
  EXPECT_EQ(Bytes(AsBytes(stored).begin() + 20, AsBytes(stored).end()), archive.storedPixels(n));
  // Filled with ones, so that a read that failed could not pass for zeros.
  std::string tail(1 << 20, '\1');
  // The size is made signed before it is negated; an unsigned one would wrap round. Only the last
  // 1 MiB is read, and the allocated size below speaks for the rest.
  in.seekg(-static_cast<std::streamoff>(tail.size()), std::ios::end);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_TRUE(AllZero(AsBytes(tail)));
  if (const auto allocated = AllocatedBytes(Target("huge"))) {
    EXPECT_LT(*allocated, std::uint64_t{16} << 20);
  }
}

// A writer that holds the set when an export begins: the export waits for
// it, and reads what it left, whole. At the export's first wait the writer
// writes new pixels and lets go.
std::unique_ptr<FileLock> writer;
// These are not locals of the test because the hook is a plain function without arguments and has
// no other way to reach them.
std::filesystem::path writtenPart;
Bytes writtenPixels;
std::uint64_t writtenAt = 0;
// The pixels must be written before the lock is released, or the export could go on and read the
// old ones. Later waits find no writer and do nothing.
void WriterFinishes() {
  if (!writer) return;
  const auto part = OpenFile(writtenPart, OpenMode::kReadWrite);
  part->WriteAt(writtenAt, writtenPixels);
  writer.reset();
}

TEST_F(TextureExportTest, AnExportWaitsForAReplacementAndReadsWhatItLeft) {
  const std::int32_t n = archive.Add({.format = FourCc("DXT1"), .length = 512});
  archive.Write();
  // The test has a single thread, so once the export waits for this lock, only the hook can
  // release it.
  writer = LockArchiveSet(archive.archivePath());
  ASSERT_NE(writer, nullptr);
  writtenPart = ArchiveSetPaths(archive.archivePath()).part(0);
  writtenPixels = testing::Pattern(512, 99);
  // The pixels follow straight after the resource header. The header is left alone, which is why
  // the file expected below joins the old header to the new pixels.
  writtenAt = HeaderOffset(archive.index.record(n).headerPos) + kResourceHeaderSize;
  SetLockWaitHook(WriterFinishes);
  const ExportResult result = ExportRaw(archive.index, archive.archivePath(), n, Target("raw"));
  // Cleared before the first ASSERT, which would return from the test and leave the hook installed
  // for the next one.
  SetLockWaitHook(nullptr);
  ASSERT_EQ(result.status, ExportStatus::kWritten) << result.message;
  EXPECT_EQ(writer, nullptr) << "the export did not wait for the writer";
  EXPECT_EQ(ReadFileBytes(Target("raw")), Concat(archive.header(n).bytes, writtenPixels));
}

// One that never lets go: the export gives up as a writer would, and says why.
TEST_F(TextureExportTest, AnExportGivesUpOnAWriterThatKeepsTheSet) {
  const std::int32_t n = archive.Add({.format = FourCc("DXT1"), .length = 512});
  archive.Write();
  // Held in a local until the test ends, so the lock outlasts the export.
  const auto keeper = LockArchiveSet(archive.archivePath());
  ASSERT_NE(keeper, nullptr);
  // With a patience of 0 ms the test need not sit out a wait that cannot succeed.
  const ScopedArchiveLockPatience giveUpAtOnce(std::chrono::milliseconds(0));
  const ExportResult result = ExportTexture(archive.index, archive.archivePath(), n, Target("a"));
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  EXPECT_EQ(result.message, "the archive set in " + archive.folder().string() +
                                " is being changed by another program; try again when it has "
                                "finished");
  EXPECT_FALSE(std::filesystem::exists(Target("a")));
}

TEST_F(TextureExportTest, NegativeLengthWritesNothing) {
  const std::int32_t dds = archive.Add({.format = FourCc("DXT1"), .length = -5});
  const std::int32_t raw = archive.Add({.format = FormatCode(22), .length = -1});
  archive.Write();
  EXPECT_EQ(ExportTexture(archive.index, archive.archivePath(), dds, Target("a")).status,
            ExportStatus::kFailed);
  EXPECT_EQ(ExportRaw(archive.index, archive.archivePath(), raw, Target("b")).status,
            ExportStatus::kFailed);
  // An empty folder also rules out a temporary file left under another name.
  EXPECT_TRUE(std::filesystem::is_empty(output));
}

TEST_F(TextureExportTest, ExistingLongerTargetIsReplacedWhole) {
  const std::int32_t n = archive.Add({.format = FormatCode(22), .length = 10});
  archive.Write();
  // The new file is 30 bytes, a header of 20 and 10 of pixels. Written over the old one without
  // cutting it, it would be followed by 4970 bytes of 0x77.
  testing::WriteFileBytes(Target("old"), Bytes(5000, std::byte{0x77}));
  ASSERT_EQ(ExportTexture(archive.index, archive.archivePath(), n, Target("old")).status,
            ExportStatus::kWritten);
  EXPECT_EQ(ReadFileBytes(Target("old")), Concat(archive.header(n).bytes, archive.storedPixels(n)));
}

TEST_F(TextureExportTest, FailuresWriteNoFile) {
  const std::int32_t good = archive.Add({.length = 32});
  const std::int32_t missingPart = archive.Add({.length = 32}, 3);
  const std::int32_t badPosition = archive.Add({.length = 32});
  archive.Write();
  // Part and position are spoilt only after the set is written, so the builder still lays out a
  // sound archive.
  std::filesystem::remove(ArchiveSetPaths(archive.archivePath()).part(3));
  archive.index.record(badPosition).headerPos = 0;
  // It lies beside the output folder, not in it, so the check at the end can ask for an empty
  // folder.
  testing::WriteFileBytes(temp / "plain-file", Bytes(1));

  struct Case {
    const char* what;
    const TextureIndex& index;
    std::int32_t record;
    std::filesystem::path target;
  };
  // It has no records, so even record 1 is out of its range. The cases hold references, so it must
  // outlive them.
  const TextureIndex noIndex;
  const Case cases[] = {
      {"no index", noIndex, 1, Target("x")},
      {"record 0", archive.index, 0, Target("x")},
      {"record past the count", archive.index, archive.index.count() + 1, Target("x")},
      {"missing part", archive.index, missingPart, Target("x")},
      {"header position 0", archive.index, badPosition, Target("x")},
      {"target inside a plain file", archive.index, good, temp / "plain-file" / "x"},
  };
  using ExportFunction = ExportResult (*)(const TextureIndex&, const std::filesystem::path&,
                                          std::int32_t, const std::filesystem::path&);
  const ExportFunction exports[] = {&ExportTexture, &ExportRaw};
  for (const Case& c : cases) {
    for (const ExportFunction exportIt : exports) {
      const ExportResult result = exportIt(c.index, archive.archivePath(), c.record, c.target);
      EXPECT_EQ(result.status, ExportStatus::kFailed) << c.what;
      EXPECT_FALSE(result.message.empty()) << c.what;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(output));
}

TEST_F(TextureExportTest, ATargetOfTheArchiveSetIsRefusedByBothExports) {
  const std::int32_t n = archive.Add({.length = 32});
  archive.Write();
  // The cache has to exist, so that the test can show its bytes are unchanged and not merely that
  // no file appeared.
  testing::WriteCacheFile(archive.archivePath(), archive.index);
  const Bytes cacheBefore = ReadFileBytes(ArchiveSetPaths(archive.archivePath()).cache());
  for (const auto& target :
       {archive.archivePath(), ArchiveSetPaths(archive.archivePath()).cache()}) {
    // Both exports have run before the first result is looked at.
    for (const ExportResult& result :
         {ExportRaw(archive.index, archive.archivePath(), n, target),
          ExportTexture(archive.index, archive.archivePath(), n, target)}) {
      EXPECT_EQ(result.status, ExportStatus::kRefused) << target;
      EXPECT_NE(result.message.find("exports never write to it"), std::string::npos);
    }
  }
  // The status alone would not show a target that was opened and cut short before it was refused.
  EXPECT_EQ(ReadFileBytes(archive.archivePath()), archive.partBytes(0));
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archive.archivePath()).cache()), cacheBefore);
}

// A write that fails part-way (a full disk, say) leaves the file it would have
// replaced exactly as it was, and no temporary file beside it.
namespace failing_step {
FileStep kind;
int left = 0;
// Only steps of the chosen kind are counted, and only the nth throws: with left at 3, two writes
// pass and the third fails. After that left is negative, so whatever the export does to clean up
// is not disturbed.
void ThrowAtTheNth(FileStep step) {
  if (step == kind && --left == 0) throw FileError("No space left on device (simulated)");
}
}  // namespace failing_step

TEST_F(TextureExportTest, AFailedWriteLeavesTheOldFileAsItWas) {
  // Three blocks of pixel data: the header with the first, then two more writes.
  const std::int32_t dds = archive.Add({.format = FourCc("DXT5"), .length = 5 << 19});
  // 5 << 19 is 2,621,440 bytes. With too little data there would be no third write, the hook would
  // never throw, and the export would succeed.
  const std::int32_t tga = archive.Add({.format = FormatCode(21), .length = 5 << 19});
  archive.Write();
  struct Case {
    const char* what;
    FileStep step;
    int nth;
  };
  const Bytes oldBytes(20000, std::byte{0x5A});
  for (const std::int32_t n : {dds, tga}) {
    for (const Case& c :
         {Case{"first write", FileStep::kWrite, 1}, Case{"third write", FileStep::kWrite, 3},
          Case{"flush", FileStep::kFlush, 1}, Case{"rename", FileStep::kRename, 1}}) {
      SCOPED_TRACE(std::to_string(n) + ": " + c.what);
      // The old file is written afresh for each case and before the hook is installed, so only the
      // export can meet the failure.
      testing::WriteFileBytes(Target("old"), oldBytes);
      failing_step::kind = c.step;
      failing_step::left = c.nth;
      SetFileStepHook(failing_step::ThrowAtTheNth);
      const ExportResult result =
          ExportTexture(archive.index, archive.archivePath(), n, Target("old"));
      SetFileStepHook(nullptr);
      EXPECT_EQ(result.status, ExportStatus::kFailed);
      // The hook's own text in the message shows that the export failed at the chosen step and not
      // for some other reason.
      EXPECT_NE(result.message.find("simulated"), std::string::npos) << result.message;
      EXPECT_EQ(ReadFileBytes(Target("old")), oldBytes);
      EXPECT_EQ(testing::FileNames(output), std::set<std::string>{"old"});
    }
  }
}

// Rows of width texels of 4 bytes, the last row first.
Bytes RowsReversed(ByteSpan bytes, std::size_t width) {
  const std::size_t rowBytes = width * 4;
  Bytes out;
  // Sixteen bytes at width 2 make rows of 8: bytes 8 to 15 are copied first, then 0 to 7. The
  // width must be above 0, or at would never go down, and bytes that make no whole row would be
  // dropped from the front.
  for (std::size_t at = bytes.size(); at >= rowBytes; at -= rowBytes)
    out.insert(out.end(), bytes.begin() + at - rowBytes, bytes.begin() + at);
  return out;
}

// The DDS of a format 21 texture holds each level its data holds whole, the
// rows top first (the texture keeps them bottom first).
TEST_F(TextureExportTest, AnUncompressedDdsOfAThirtyTwoBitTextureHoldsItsLevels) {
  // The top level takes 4 * 4 * 4 = 64 bytes and the second 2 * 2 * 4 = 16, which makes 80. The
  // mip byte counts the levels below the top one.
  const std::int32_t both =
      archive.Add({.format = FormatCode(21), .width = 4, .height = 4, .mipByte = 1, .length = 80});
  // 70 bytes hold the top level and 6 of the 16 that the second one needs.
  const std::int32_t topOnly =
      archive.Add({.format = FormatCode(21), .width = 4, .height = 4, .mipByte = 1, .length = 70});
  archive.Write();
  PartFiles parts;
  ASSERT_EQ(ExportAs(ExportLayout::kDds, archive.index, archive.archivePath(), both,
                     Target("both.dds"), parts)
                .status,
            ExportStatus::kWritten);
  const Bytes& stored = archive.storedPixels(both);
  const Bytes file = ReadFileBytes(Target("both.dds"));
  ASSERT_EQ(file.size(), 128u + 80u);
  // The mip count sits 24 bytes into the DDS header, which follows the 4 bytes of the magic.
  EXPECT_EQ(GetU32(file, 28), 2u);  // mip count
  // Each level is turned over by itself with its own width, 4 and then 2; reversing all 80 bytes
  // at once would put the small level first.
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 192),
            RowsReversed(ByteSpan(stored).first(64), 4));
  EXPECT_EQ(Bytes(file.begin() + 192, file.end()), RowsReversed(ByteSpan(stored).subspan(64), 2));

  ASSERT_EQ(ExportAs(ExportLayout::kDds, archive.index, archive.archivePath(), topOnly,
                     Target("top.dds"), parts)
                .status,
            ExportStatus::kWritten);
  const Bytes top = ReadFileBytes(Target("top.dds"));
  // The 6 bytes of the incomplete level are left out, not filled up with zeros, and the header
  // counts one level although the mip byte promises two.
  EXPECT_EQ(top.size(), 128u + 64u);
  EXPECT_EQ(GetU32(top, 28), 1u);
}

}  // namespace
}  // namespace sarkvane
