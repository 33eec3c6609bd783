// sarkvane-cli replace, run as a program on a small archive set of two parts
// with a cache, the way a user or an attacker would run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "formats/png.h"
#include "index/archive_lock.h"
#include "index/index_cache.h"
#include "index/rollback_journal.h"
#include "support/archive_builder.h"
#include "support/cli_runner.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

// Length of the pixel data in every entry, and so the room a source has to fit. It is not worked
// out from the picture sizes: a 16 x 16 DXT1 texture with 2 levels would need 128 + 32 = 160
// bytes. The sources below are sized against it, as kLength - 100 or kLength + 3.
constexpr std::int32_t kLength = 512;

// Records 1 (DXT1) and 2 (format 21) in part 0, record 3 (DXT1) in part 1.
class CliSet {
 public:
  // The steps depend on each other: the parts must be on disk before the records are scanned from
  // them, and the cache is written from the finished index.
  CliSet() {
    PartBuilder part0, part1;
    // The leading 0 lets record numbers, which start at 1, be used as subscripts. A braced list is
    // evaluated from left to right, so record 1 comes before record 2 in part 0.
    headerPos_ = {0, part0.Add(MakeHeader(FourCc("DXT1"), kLength, 16, 16, 1), Pattern(kLength, 1)),
                  part0.Add(MakeHeader(FormatCode(21), kLength, 8, 16, 0), Pattern(kLength, 2)),
                  part1.Add(MakeHeader(FourCc("DXT1"), kLength, 16, 16, 1), Pattern(kLength, 4))};
    part0.Fill(100);
    parts_ = {part0.bytes(), part1.bytes()};
    for (std::int32_t n = 0; n < 2; ++n) WriteFileBytes(partFile(n), parts_[n]);
    index_.reset();
    for (std::int32_t r = 1; r <= 3; ++r) {
      index_.append();
      index_.record(r) = ScannedRecord(partFile(r == 3), r == 3, headerPos_[r], r);
    }
    WriteIndexCacheFile(archivePath(), index_);
    cache_ = ReadFileBytes(ArchiveSetPaths(archivePath()).cache());
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path partFile(std::int32_t n) const {
    return ArchiveSetPaths(archivePath()).part(n);
  }
  const TempFolder& folder() const { return folder_; }
  const TextureIndex& index() const { return index_; }
  // The part as made, with record r rewritten from a DDS file made by MakeDds.
  Bytes PartAfterDds(std::int32_t n, std::int32_t r, ByteSpan dds) const {
    Bytes part = parts_[n];
    // Record 0 means that nothing in this part was replaced, so the part is expected as it was
    // made.
    if (r == 0) return part;
    // Header positions count bytes from 1, offsets in the vector from 0.
    const auto at = static_cast<std::size_t>(headerPos_[r] - 1);
    std::copy_n(dds.begin() + 84, 4, part.begin() + at);  // the code
    // The 128 bytes of DDS signature and header do not count as pixel data: a 640-byte file gives
    // a length of 512.
    PutI32(part, at + 4, static_cast<std::int32_t>(dds.size() - 128));
    PutI16(part, at + 12, GetI16(dds, 16));  // width
    PutI16(part, at + 14, GetI16(dds, 12));  // height
    // DDS counts all levels, the entry those below the top one, so 2 becomes 1. A count of 0 stays
    // 0 instead of turning into 255.
    PutU8(part, at + 19, static_cast<std::uint8_t>(std::max(GetI16(dds, 28) - 1, 0)));
    // Pixels follow the entry's 20-byte header. A shorter source leaves the tail of the old pixels
    // in place: with 412 bytes, the last 100 stay.
    std::copy(dds.begin() + 128, dds.end(), part.begin() + at + 20);
    return part;
  }
  const Bytes& cache() const { return cache_; }

 private:
  TempFolder folder_;
  std::vector<std::int32_t> headerPos_;
  std::vector<Bytes> parts_;
  TextureIndex index_;
  Bytes cache_;
};

struct Files {
  Bytes part0, part1, cache;
};
Files FilesOf(const CliSet& set) {
  return {ReadFileBytes(set.partFile(0)), ReadFileBytes(set.partFile(1)),
          ReadFileBytes(ArchiveSetPaths(set.archivePath()).cache())};
}

TEST(ReplaceCli, EveryCaseSaysWhatHappenedAndChangesExactlyWhatItSays) {
  // The entries' own format and levels, of another size, written as they are.
  const Bytes dds = MakeDds(FourCc("DXT1"), 32, 8, 2, Pattern(kLength, 3));
  const Bytes shorterDds = MakeDds(FourCc("DXT1"), 32, 8, 2, Pattern(kLength - 100, 3));
  const Bytes dxt5 = MakeDds(FourCc("DXT5"), 16, 16, 2, Pattern(kLength, 3));
  // As long as a DDS file that fits exactly, 128 + 512 bytes, so the size cannot be the reason for
  // refusing it.
  const std::string letters(kLength + 128, 'x');
  const ByteSpan text = AsBytes(letters);
  // Small enough for the TGA entry's room, so that its kind is what decides.
  const Bytes smallDds = MakeDds(FourCc("DXT5"), 16, 16, 1, Pattern(kLength - 200, 3));
  // Every CliSet builds the same parts, so the position taken from this temporary one holds for
  // the set of each case.
  const std::int32_t tgaHeaderPos = CliSet().index().record(2).headerPos;
  // Still 32 x 8, with the DXT1 code replaced by a 32-bit colour layout: it then counts as a
  // picture, whose size must match the texture's.
  Bytes rgbaDds = dds;
  PutU32(rgbaDds, 80, 0x41);  // RGB with alpha, no FourCC
  PutU32(rgbaDds, 84, 0);
  PutU32(rgbaDds, 88, 32);
  const Bytes smallPng = EncodePng(RgbaImage{4, 4, std::vector<std::uint8_t>(64, 200)});
  struct Case {
    const char* name;
    std::string arguments;  // FOLDER and SOURCE stand for the set's folder and the source
    Bytes source;
    int exitCode;
    const char* out;
    std::vector<std::string> err;  // each said on stderr
    std::int32_t replaced;         // the record rewritten, 0 for none
    // Run before the program; what it returns lives until the program has ended.
    std::function<std::shared_ptr<void>(const CliSet&)> prepare = nullptr;
    bool lockHeld = false;  // the program is to give up at once, not wait out its patience
  };
  const auto shiftRecordOne = [](const CliSet& set) -> std::shared_ptr<void> {
    // A game patch moved the texture one byte on; the cache still has the old place.
    Bytes part = ReadFileBytes(set.partFile(0));
    // headerPos - 5 is the offset four bytes ahead of the header, so the "PCD9" in front of it
    // moves along with the header. Dropping the last byte keeps the part's size.
    part.insert(part.begin() + set.index().record(1).headerPos - 5, std::byte{0});
    part.pop_back();
    WriteFileBytes(set.partFile(0), part);
    return nullptr;
  };
  const auto holdTheLock = [](const CliSet& set) -> std::shared_ptr<void> {
    return LockArchiveSet(set.archivePath());  // as another replacement would
  };
  const auto crashedReplacement = [](const CliSet& set) -> std::shared_ptr<void> {
    // A replacement of record 2 died after the journal and half its pixels.
    JournalEntry entry;
    entry.partSize = ReadFileBytes(set.partFile(0)).size();
    entry.regionOffset = static_cast<std::uint64_t>(set.index().record(2).headerPos - 1);
    // The 20-byte header and the 512 bytes of pixels: the 532 bytes named in the expected message.
    entry.regionLength = 20 + kLength;
    entry.recordNumber = 2;
    EncodeCacheRecord(set.index().record(2), entry.cacheRecord);
    const auto part = OpenFile(set.partFile(0), OpenMode::kReadWrite);
    // The write was to put 100 new bytes at the region's start.
    Bytes newRegion(entry.regionLength);
    part->ReadAt(entry.regionOffset, newRegion);
    const Bytes written = Pattern(100, 6);
    std::copy(written.begin(), written.end(), newRegion.begin());
    WriteJournal(set.archivePath(), entry, *part,
                 [&](const std::function<void(ByteSpan)>& take) { take(newRegion); });
    // This has to follow the journal, which is made while the part still holds the old bytes. The
    // 100 bytes cover the header and the first 80 bytes of pixels.
    part->WriteAt(entry.regionOffset, written);
    return nullptr;
  };
  const auto plantGarbageJournal = [](const CliSet& set) -> std::shared_ptr<void> {
    WriteFileBytes(ArchiveSetPaths(set.archivePath()).journal(), Pattern(5000, 7));
    return nullptr;
  };
  // Rows that pass --yes and still expect exit code 1 show that the option answers questions but
  // does not lift a refusal. The code 2 stands for wrong usage.
  const Case cases[] = {
      {"exact fit", "replace FOLDER 1 SOURCE", dds, 0, "Done.\n", {}, 1},
      {"in the second part", "replace FOLDER 3 SOURCE", dds, 0, "Done.\n", {}, 3},
      {"smaller, --yes",
       "--yes replace FOLDER 1 SOURCE",
       shorterDds,
       0,
       "Done.\n",
       {"File is 100 bytes smaller, continue?"},
       1},
      {"smaller, no terminal", "replace FOLDER 1 SOURCE", shorterDds, 1, "", {"--yes"}, 0},
      {"too large",
       "replace FOLDER 1 SOURCE",
       MakeDds(FourCc("DXT1"), 32, 8, 2, Pattern(kLength + 3, 3)),
       1,
       "",
       {"File is 3 bytes too large."},
       0},
      {"no such record", "replace FOLDER 4 SOURCE", dds, 1, "", {"No record 4"}, 0},
      {"usage", "replace FOLDER 1", dds, 2, "", {"SOURCE"}, 0},
      {"a text file named .dds",
       "replace FOLDER 1 SOURCE",
       Bytes(text.begin(), text.end()),
       1,
       "",
       {"is no PNG, TGA or DDS file; this texture takes a PNG, a TGA or a DDS file.",
        "Nothing was written."},
       0},
      {"another DXT format, no terminal",
       "replace FOLDER 1 SOURCE",
       dxt5,
       1,
       "",
       {"source.dds holds \"DXT5\" data; the texture is \"DXT1\". Build the texture's 2 mip "
        "levels of \"DXT1\" from the file's top level?",
        "run again with --yes"},
       0},
      {"an uncompressed DDS of another size",
       "replace FOLDER 1 SOURCE",
       rgbaDds,
       1,
       "",
       {"is a picture of 32 x 8, but the texture is 16 x 16.", "Nothing was written."},
       0},
      {"a DDS of another size for the TGA entry",
       "--yes replace FOLDER 2 SOURCE",
       smallDds,
       1,
       "",
       {"is a picture of 16 x 16, but the texture is 8 x 16."},
       0},
      {"a PNG of another size",
       "--yes replace FOLDER 2 SOURCE",
       smallPng,
       1,
       "",
       {"is a picture of 4 x 4, but the texture is 8 x 16."},
       0},
      {"a stale cache",
       "--yes replace FOLDER 1 SOURCE",
       dds,
       1,
       "",
       {"Record 1 of the cache no longer matches the archive: no \"PCD9\" comes before byte",
        "To rebuild the cache, delete bigfile.cache and open the folder again."},
       0,
       shiftRecordOne},
      {"another writer at work",
       "--yes replace FOLDER 1 SOURCE",
       dds,
       1,
       "",
       {"is being changed by another program; try again when it has finished. Nothing was "
        "written."},
       0,
       holdTheLock,
       true},
      {"a journal left by a crash",
       "--yes replace FOLDER 1 SOURCE",
       dds,
       0,
       "Done.\n",
       {"had been interrupted: the 532 bytes it changed at byte " + std::to_string(tgaHeaderPos) +
        " of bigfile.000 were written back, and record 2 of the cache"},
       1,
       crashedReplacement},
      {"a garbage journal",
       "--yes replace FOLDER 1 SOURCE",
       dds,
       0,
       "Done.\n",
       {"its unfinished journal bigfile.journal was removed."},
       1,
       plantGarbageJournal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliSet set;
    // The name ends in .dds even when the content is a PNG or plain text, so the kind has to be
    // found from the bytes.
    const std::filesystem::path source = set.folder() / "source.dds";
    WriteFileBytes(source, c.source);
    const std::shared_ptr<void> held = c.prepare ? c.prepare(set) : nullptr;
    // Taken after the preparation: for a stale cache, the part must stay as shifted, not as first
    // made.
    const Files before = FilesOf(set);
    std::string arguments = c.arguments;
    arguments.replace(arguments.find("FOLDER"), 6, ShellQuoted(set.folder().path()));
    if (const auto at = arguments.find("SOURCE"); at != std::string::npos)
      arguments.replace(at, 6, ShellQuoted(source));

    // With the lock held elsewhere, the patience is set to 0 ms, for which the program with test
    // hooks is used, so the refusal comes without a wait.
    const CliRun run =
        c.lockHeld ? RunCli(arguments, set.folder().path(), {{"SARKVANE_LOCK_PATIENCE_MS", "0"}},
                            CliProgram::kWithTestHooks)
                   : RunCli(arguments, set.folder().path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
    for (const std::string& said : c.err) EXPECT_THAT(run.err, HasSubstr(said));
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(set.archivePath()).journal()));

    const Files after = FilesOf(set);
    if (c.replaced == 0) {
      EXPECT_EQ(after.part0, before.part0);
      EXPECT_EQ(after.part1, before.part1);
      EXPECT_EQ(after.cache, before.cache);
      continue;
    }
    // Exactly the record's resource and its 50 bytes of the cache changed.
    const std::int32_t n = c.replaced == 3 ? 1 : 0;
    // Compared with the part as first made, not with before: after the crash case, record 2's
    // region must therefore be back to its old bytes while record 1 is new.
    EXPECT_EQ(after.part0, set.PartAfterDds(0, n == 0 ? c.replaced : 0, c.source));
    EXPECT_EQ(after.part1, set.PartAfterDds(1, n == 1 ? c.replaced : 0, c.source));
    TextureRecord rescanned =
        ScannedRecord(set.partFile(n), n, set.index().record(c.replaced).headerPos, c.replaced);
    // The room stays 512 even when the shorter file brings the length in the header down to 412,
    // so it is set by hand.
    rescanned.capacity = kLength;
    // Starting from the original cache makes any change outside the 50 bytes of this record show
    // up as a difference.
    Bytes expectedCache = set.cache();
    EncodeCacheRecord(rescanned,
                      MutableByteSpan(expectedCache).subspan(CacheRecordOffset(c.replaced), 50));
    EXPECT_EQ(after.cache, expectedCache);
    EXPECT_EQ(rescanned.type.view(), "DXT1");
  }
}

}  // namespace
}  // namespace sarkvane::testing
