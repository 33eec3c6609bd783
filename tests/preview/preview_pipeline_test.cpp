#include "preview/preview_pipeline.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <optional>
#include <set>
#include <vector>

#include "common/file_io.h"
#include "image/dxt_decode.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "preview/reference_device.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

namespace fs = std::filesystem;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

std::set<fs::path> Listing(const fs::path& folder) {
  std::set<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.insert(entry.path());
  return paths;
}

// One resource of the test part: header values and pixel data as stored.
struct Resource {
  FormatBytes type;
  std::uint16_t width, height;
  Bytes pixels;
  std::int32_t lengthField = -1;  // the header's length when it differs from the data's
};

// Writes bigfile.000 with the resources one after the other (after a little
// padding) and gives the index that a scan would make of it.
TextureIndex WriteArchive(const fs::path& folder, const std::vector<Resource>& resources) {
  TextureIndex index;
  index.reset();
  Bytes part(37, std::byte{0x2D});
  for (const Resource& r : resources) {
    for (char c : kResourceMagic) part.push_back(static_cast<std::byte>(c));
    ResourceHeader header;
    for (int i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>(r.type[i]);
    PutI32(header.bytes, header_offset::kLength,
           r.lengthField >= 0 ? r.lengthField : static_cast<std::int32_t>(r.pixels.size()));
    PutU16(header.bytes, header_offset::kWidth, r.width);
    PutU16(header.bytes, header_offset::kHeight, r.height);
    PutU8(header.bytes, header_offset::kMipByte, 0);
    TextureRecord& record = index.record(index.append());
    record.headerPos = static_cast<std::int32_t>(part.size()) + 1;
    record.part = 0;
    ApplyHeaderToRecord(header, record);
    part.insert(part.end(), header.bytes.begin(), header.bytes.end());
    part.insert(part.end(), r.pixels.begin(), r.pixels.end());
  }
  WriteFileBytes(ArchivePathOf(folder), part);
  return index;
}

// Opaque DXT1 blocks, each its own colour, all pixels index 0.
Bytes Dxt1Blocks(int count) {
  Bytes blocks;
  for (int b = 0; b < count; ++b) {
    const std::uint16_t colour = static_cast<std::uint16_t>(0x8000 + 0x0841 * b);
    for (int v : {colour & 0xFF, colour >> 8, 0, 0, 0, 0, 0, 0})
      blocks.push_back(static_cast<std::byte>(v));
  }
  return blocks;
}

// Opaque DXT5 blocks with varied colour indices.
Bytes Dxt5Blocks(int count) {
  Bytes blocks;
  for (int b = 0; b < count; ++b) {
    for (int v : {255, 255, 0, 0, 0, 0, 0, 0, 0x1F, 0xF8, 0xE0, 0x07, 0xE4, 0x1B, 0x4E, 0xB1 ^ b}) {
      blocks.push_back(static_cast<std::byte>(v));
    }
  }
  return blocks;
}

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest()
      : archiveFolder(folder / "set"),
        tempFolder(folder / "tmp"),
        pane({8, 8}),
        presenter(services, std::make_unique<ReferenceSystem>()) {
    fs::create_directories(archiveFolder);
    fs::create_directories(tempFolder);
    presenter.InitPresenter(pane, {0, 0, 8, 8});
    temp = ReserveTempFileIn(tempFolder);
  }

  Result<PreviewOutcome> Preview(std::int32_t recordNumber) {
    return PreviewTexture(index, ArchivePathOf(archiveFolder), recordNumber, presenter,
                          temp.path());
  }

  bool PaneIsBlack() const { return pane.frame().rgba == BlackImage(8, 8).rgba; }

  TempFolder folder;
  fs::path archiveFolder, tempFolder;
  testing::RecordingServices services;
  MemoryPane pane;
  DXDDS presenter;
  PreviewTempFile temp;
  TextureIndex index;
};

TEST_F(PipelineTest, Dxt5IsShownAndTheTempFileIsGone) {
  const Bytes blocks = Dxt5Blocks(4);
  index = WriteArchive(archiveFolder, {{FourCc("DXT5"), 8, 8, blocks}});
  ASSERT_FALSE(temp.path().empty());
  EXPECT_EQ(Preview(1), PreviewOutcome::kShown);
  std::vector<std::uint8_t> expected(4 * 8 * 8);
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt5, 8, 8, blocks, expected));
  EXPECT_EQ(pane.frame().rgba, expected);  // opaque: the pane shows the texels as they are
  EXPECT_FALSE(fs::exists(temp.path()));
  EXPECT_NE(presenter.previewTexture(), nullptr);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PipelineTest, Format21IsShownFromATgaWhateverItsType) {
  // B, G, R, A per pixel, the bottom row stored first.
  const Bytes bottomRowFirst = {
      std::byte{0},   std::byte{0},   std::byte{255}, std::byte{255},  // red
      std::byte{0},   std::byte{255}, std::byte{0},   std::byte{255},  // green
      std::byte{255}, std::byte{0},   std::byte{0},   std::byte{255},  // blue (top row)
      std::byte{255}, std::byte{255}, std::byte{255}, std::byte{255}};
  for (const FormatBytes type : {FormatCode(kFormatBgra32), FourCc("DXT1")}) {
    SCOPED_TRACE(std::string(type.data(), 4));
    index = WriteArchive(archiveFolder, {{type, 2, 2, bottomRowFirst}});
    index.record(1).format = kFormatBgra32;  // the record's format decides, not the type
    EXPECT_EQ(Preview(1), PreviewOutcome::kShown);
    const RgbaImage& frame = pane.frame();
    EXPECT_EQ(frame.pixel(0, 0)[2], 255);  // top left: blue
    EXPECT_EQ(frame.pixel(7, 0)[0], 255);  // top right: white
    EXPECT_EQ(frame.pixel(7, 0)[2], 255);
    EXPECT_EQ(frame.pixel(0, 7)[0], 255);  // bottom left: red
    EXPECT_EQ(frame.pixel(0, 7)[1], 0);
    EXPECT_EQ(frame.pixel(7, 7)[1], 255);  // bottom right: green
    EXPECT_EQ(frame.pixel(7, 7)[0], 0);
    EXPECT_FALSE(fs::exists(temp.path()));
  }
}

TEST_F(PipelineTest, KindsWithoutPreviewTurnThePaneBlackAndWriteNothing) {
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)},
                                       {FourCc("DXT2"), 8, 8, Dxt5Blocks(4)},
                                       {FormatCode(kFormatShp), 4, 4, Bytes(80)},
                                       {FormatCode(22), 4, 4, Bytes(32)},
                                       {FourCc("dxt1"), 8, 8, Dxt1Blocks(4)}});
  const fs::path privateFolder = temp.path().parent_path();
  for (std::int32_t record : {2, 3, 4, 5}) {
    SCOPED_TRACE(record);
    ASSERT_EQ(Preview(1), PreviewOutcome::kShown);
    ASSERT_FALSE(PaneIsBlack());
    EXPECT_EQ(Preview(record), PreviewOutcome::kNoPreviewForm);
    EXPECT_TRUE(PaneIsBlack());
    EXPECT_EQ(presenter.previewTexture(), nullptr);
    EXPECT_TRUE(fs::is_empty(privateFolder));  // not written, not even created
  }
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PipelineTest, FailuresTurnThePaneBlackWithoutAMessage) {
  index = WriteArchive(archiveFolder,
                       {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)},
                        {FourCc("DXT1"), 8, 8, Dxt1Blocks(3)},  // one block short of 8 x 8
                        {FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  index.record(3).part = 4;  // bigfile.004 does not exist
  const auto archiveBefore = Listing(archiveFolder);
  for (std::int32_t record : {2, 3, 0, 4, -1}) {
    SCOPED_TRACE(record);
    ASSERT_EQ(Preview(1), PreviewOutcome::kShown);
    EXPECT_FALSE(Preview(record));
    EXPECT_TRUE(PaneIsBlack());
    EXPECT_EQ(presenter.previewTexture(), nullptr);
    EXPECT_FALSE(fs::exists(temp.path()));
  }
  EXPECT_EQ(Listing(archiveFolder), archiveBefore);  // nothing created beside the parts
  EXPECT_TRUE(services.messages.empty());
}

// Without the file there is no preview, even though the texture's bytes were read.
TEST_F(PipelineTest, AFileThatCannotBeWrittenIsAFailure) {
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  ASSERT_EQ(Preview(1), PreviewOutcome::kShown);
  fs::create_directories(temp.path() / "in the way");  // the file's name is a folder's
  const Result<PreviewOutcome> failed = Preview(1);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.failure().empty());
  EXPECT_TRUE(PaneIsBlack());
  EXPECT_EQ(presenter.previewTexture(), nullptr);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(PipelineTest, PixelsPastThePartsEndReadAsZero) {
  // The header claims 8 x 8 (32 bytes of blocks), the part ends after 16: zeros
  // are opaque black blocks (c0 = c1 = 0, index 0).
  Bytes twoBlocks = Dxt1Blocks(2);
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, twoBlocks, 32}});
  EXPECT_EQ(Preview(1), PreviewOutcome::kShown);
  EXPECT_EQ(pane.frame().pixel(0, 4)[0], 0);
  EXPECT_GT(pane.frame().pixel(4, 0)[0], 0);
}

TEST_F(PipelineTest, WithoutAReservedFileThereIsNeverAPreview) {
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  const auto tempBefore = Listing(tempFolder);
  const auto archiveBefore = Listing(archiveFolder);
  EXPECT_FALSE(PreviewTexture(index, ArchivePathOf(archiveFolder), 1, presenter, {}));
  EXPECT_TRUE(PaneIsBlack());
  EXPECT_TRUE(services.messages.empty());
  EXPECT_EQ(Listing(tempFolder), tempBefore);
  EXPECT_EQ(Listing(archiveFolder), archiveBefore);
}

TEST_F(PipelineTest, PlantedLinksAreNeverFollowed) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  // Another user plants links at every name the shared folder could predictably
  // hold, pointing at a file of the victim's.
  const fs::path victim = folder / "victim";
  WriteFileBytes(victim, Bytes(5, std::byte{'v'}));
  const fs::path shared = folder / "shared";
  fs::create_directories(shared);
  for (const char* name : {"sar-preview.tmp", "sarkvane.tmp", "sar0.tmp", "sar"}) {
    fs::create_symlink(victim, shared / name);
  }
  temp = ReserveTempFileIn(shared);
  ASSERT_FALSE(temp.path().empty());
  EXPECT_FALSE(fs::is_symlink(temp.path()));
  EXPECT_EQ(temp.path().parent_path().parent_path(), shared);
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  EXPECT_EQ(Preview(1), PreviewOutcome::kShown);
  EXPECT_EQ(ReadFileBytes(victim), Bytes(5, std::byte{'v'}));

  // A link at the very name the file layer is asked to create is refused.
  EXPECT_THROW(CreateNewFileExclusive(shared / "sar-preview.tmp"), FileError);
  fs::create_symlink(folder / "nowhere", shared / "dangling");
  EXPECT_THROW(CreateNewFileExclusive(shared / "dangling"), FileError);
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(ReadFileBytes(victim), Bytes(5, std::byte{'v'}));
}

// What the file layer wrote to the preview's file: its size as it was removed
// again, and the count of writes.
namespace observed {
fs::path file;
std::vector<std::uintmax_t> removedSizes;
int writes = 0;
void Step(FileStep step) {
  if (step == FileStep::kWrite) ++writes;
  if (step == FileStep::kRemove && fs::exists(file)) removedSizes.push_back(fs::file_size(file));
}
}  // namespace observed

// A header may claim 2 GiB; the file holds no more than the loader reads: the
// top level of the texture, and nothing at all for sides it refuses.
TEST_F(PipelineTest, WritesAtMostWhatTheLoaderUses) {
  constexpr std::int32_t kClaimed = 64 << 20;
  struct Case {
    const char* what;
    Resource resource;
    std::optional<PreviewOutcome> outcome;  // none when the preview fails
    std::vector<std::uintmax_t> removedSizes;
  };
  const Case cases[] = {
      {"DXT1 8x8 claiming 64 MiB",
       {FourCc("DXT1"), 8, 8, Dxt1Blocks(4), kClaimed},
       PreviewOutcome::kShown,
       {128 + 32}},
      {"DXT5 8x8 with mip levels after the top",
       {FourCc("DXT5"), 8, 8, Dxt5Blocks(6)},
       PreviewOutcome::kShown,
       {128 + 64}},
      {"TGA 2x2 claiming 64 MiB",
       {FormatCode(kFormatBgra32), 2, 2, Bytes(16), kClaimed},
       PreviewOutcome::kShown,
       {18 + 16}},
      {"DXT1 one block short", {FourCc("DXT1"), 8, 8, Dxt1Blocks(3)}, std::nullopt, {128 + 24}},
      {"TGA wider than the loader takes",
       {FormatCode(kFormatBgra32), 16385, 1, Bytes(16), kClaimed},
       std::nullopt,
       {}},
      {"DXT5 of height 0", {FourCc("DXT5"), 8, 0, Bytes(16), kClaimed}, std::nullopt, {}},
  };
  observed::file = temp.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    index = WriteArchive(archiveFolder, {c.resource});
    observed::removedSizes.clear();
    observed::writes = 0;
    SetFileStepHook(observed::Step);
    const Result<PreviewOutcome> outcome = Preview(1);
    SetFileStepHook(nullptr);
    ASSERT_EQ(outcome.ok(), c.outcome.has_value()) << (outcome ? "" : outcome.failure());
    if (outcome) {
      EXPECT_EQ(*outcome, *c.outcome);
    } else {
      EXPECT_FALSE(outcome.failure().empty());
    }
    EXPECT_EQ(observed::removedSizes, c.removedSizes);
    EXPECT_EQ(observed::writes, c.removedSizes.size());  // header and pixels in one write
  }
}

// The temporary file is deleted right after it is read: flushing it to disk,
// as the file layer does for a file it replaces, would only cost time.
TEST_F(PipelineTest, ThePreviewFileIsNeverFlushed) {
  static int flushes;
  flushes = 0;
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  ASSERT_TRUE(fs::exists(temp.path()));  // the reservation, to be replaced
  SetFileStepHook([](FileStep step) { flushes += step == FileStep::kFlush; });
  const Result<PreviewOutcome> first = Preview(1);
  WriteFileBytes(temp.path(), Bytes(9));  // as a failed preview would leave it
  const Result<PreviewOutcome> second = Preview(1);
  SetFileStepHook(nullptr);
  EXPECT_EQ(first, PreviewOutcome::kShown);
  EXPECT_EQ(second, PreviewOutcome::kShown);
  EXPECT_EQ(flushes, 0);
}

TEST_F(PipelineTest, AFailureSaysWhy) {
  index = WriteArchive(archiveFolder, {{FourCc("DXT1"), 8, 8, Dxt1Blocks(4)}});
  index.record(1).part = 2;
  const Result<PreviewOutcome> failed = Preview(1);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.failure().find("bigfile.002"), std::string::npos) << failed.failure();
}

TEST(PreviewTempFile, IsAPrivateEmptyFileRemovedWithItsFolderAtTheEnd) {
  const TempFolder scratch;
  const fs::path& folder = scratch.path();
  fs::path file, privateFolder;
  {
    PreviewTempFile temp = ReserveTempFileIn(folder);
    file = temp.path();
    privateFolder = temp.folder();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.parent_path(), privateFolder);
    EXPECT_EQ(privateFolder.parent_path(), folder);
    EXPECT_EQ(file.filename().string().substr(0, 3), "sar");
    EXPECT_EQ(privateFolder.filename().string().substr(0, 3), "sar");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fs::file_size(file), 0u);
#ifndef _WIN32  // Windows keeps who may enter in the folder's access list, unseen here
    EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif

    PreviewTempFile second = ReserveTempFileIn(folder);  // unique: another folder
    EXPECT_NE(second.path(), file);

    PreviewTempFile moved = std::move(temp);  // the moved-from owner removes nothing
    EXPECT_TRUE(fs::exists(file));
    WriteFileBytes(file, Bytes(3));  // a preview that failed left its file
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(privateFolder));
  EXPECT_TRUE(fs::is_empty(folder));
}

#ifndef _WIN32  // POSIX signals sent to a forked child; Windows has neither
// Once the signals are taken, an interrupt removes the file and the folder of
// whichever object holds them at that moment, however they were moved.
TEST(PreviewTempFile, AnInterruptRemovesWhatItsLastOwnerHolds) {
  const TempFolder scratch;
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signalNumber, SIG_DFL);  // an ignored signal would stay ignored
      RemovePendingPathsOnSignals();
      std::optional<PreviewTempFile> first = ReserveTempFileIn(scratch.path());
      PreviewTempFile second = ReserveTempFileIn(scratch.path());
      const fs::path secondFolder = second.folder();
      second = std::move(*first);  // second's own reservation goes at once
      first.reset();               // the moved-from owner ends: the registration must stay
      PreviewTempFile last(std::move(second));
      if (last.path().empty() || fs::exists(secondFolder)) ::_exit(3);
      WriteFileBytes(last.path(), Bytes(7));  // a failed preview's file
      ::raise(signalNumber);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
  }
}
#endif

TEST(PreviewTempFile, FailedReservationIsAnEmptyPath) {
  const TempFolder scratch;
  const fs::path& folder = scratch.path();
  EXPECT_TRUE(ReserveTempFileIn(folder / "missing").path().empty());
#ifndef _WIN32  // a folder's read-only attribute keeps nobody out on Windows
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {  // root may write anyway
    EXPECT_TRUE(ReserveTempFileIn(folder).path().empty());
  }
  fs::permissions(folder, fs::perms::owner_all);
#endif
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(PreviewTempFile, TheSystemTemporaryFolderWithASubfolder) {
  const fs::path tempFolder = GetTempFolder();
  EXPECT_TRUE(tempFolder.filename().empty());  // ends in a separator
#ifdef _WIN32
  const std::string subfolder = "sarkvane-preview-test-" + std::to_string(::_getpid());
#else
  const std::string subfolder = "sarkvane-preview-test-" + std::to_string(::getpid());
#endif
  {
    const PreviewTempFile temp = ReserveTempFile(subfolder);
    ASSERT_FALSE(temp.path().empty());
    EXPECT_EQ(temp.folder().parent_path(), tempFolder / subfolder);
    EXPECT_TRUE(fs::exists(temp.path()));
  }
  EXPECT_TRUE(fs::is_empty(tempFolder / subfolder));
  fs::remove(tempFolder / subfolder);
}

}  // namespace
}  // namespace sarkvane
