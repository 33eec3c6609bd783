#include "export/files_ahead.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/extract_commands.h"
#include "index/archive_set.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveBuilder;
using testing::FolderContents;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::RecordingServices;
using testing::ScriptedDialogs;
using testing::TempFolder;

// Services whose yields run nothing that could change the archive, as a
// terminal's: a batch may then make its files ahead.
class StillServices final : public RecordingServices {
 public:
  bool YieldsMayChangeArchive() const override { return false; }
};

enum class Batch { kAll, kPng, kRaw };

// What a batch did that anyone could see: the files it left, the order of its
// labels and yields, and its summary.
struct Outcome {
  std::map<std::string, Bytes> files;
  std::vector<std::string> events;
  std::vector<std::string> summary;
};

std::vector<std::string> Lines(const BatchSummary& summary) {
  std::vector<std::string> lines{"written " + std::to_string(summary.written),
                                 "stopped early " + std::to_string(summary.stoppedEarly),
                                 "stopped " + std::to_string(summary.stopped)};
  const auto add = [&](const char* kind, const std::vector<BatchIssue>& issues) {
    for (const BatchIssue& issue : issues) {
      lines.push_back(std::string(kind) + " " + std::to_string(issue.recordNumber) + " " +
                      issue.name + ": " + issue.reason);
    }
  };
  add("no converted form", summary.noConvertedForm);
  add("refused", summary.refusedNames);
  add("failed", summary.failed);
  return lines;
}

class FilesAheadBatchTest : public ::testing::Test {
 protected:
  // Every kind, names that clash, pixel data that
  // runs past the end of its part, a part that is missing, and enough plain
  // records to fill the look-ahead many times over.
  void SetUp() override {
    archive.Add({.format = FourCc("DXT1"), .length = 2048});
    archive.Add({.format = FourCc("DXT5"), .length = 4096});
    archive.Add({.format = FourCc("DXT2"), .length = 128});
    archive.Add({.format = FormatCode(21), .length = 64 * 64 * 4});
    archive.Add({.format = FormatCode(24), .length = 128});
    archive.Add({.format = FormatCode(22), .length = 128});
    archive.Add({.format = FormatCode(21), .length = 128});  // too short for a picture
    archive.index.record(archive.Add({.format = FourCc("DXT1"), .length = 2048}))
        .name.assign("same.dds");
    archive.index.record(archive.Add({.format = FourCc("DXT5"), .length = 4096}))
        .name.assign("same.dds");
    archive.Add({.length = 16});
    archive.index.record(archive.Add({.length = 16})).name.assign("a/b");
    archive.Add({.length = 2048}, 2);  // its part is removed below
    for (int k = 0; k < 30; ++k) archive.Add({.format = FourCc("DXT1"), .length = 2048});
    archive.Add({.format = FourCc("DXT1"), .length = 2048, .storedLength = 100}, 1);
    // Copies long enough to be written ahead: every kind again, names that
    // clash, a missing part, more than the look-ahead holds, and pixel data
    // that runs past the end of its part.
    constexpr std::int32_t kLong = 64 * 1024;
    archive.Add({.format = FourCc("DXT1"), .length = kLong});
    archive.Add({.format = FourCc("DXT5"), .length = kLong});
    archive.Add({.format = FourCc("DXT2"), .length = kLong});
    archive.Add({.format = FormatCode(21), .length = kLong});
    archive.Add({.format = FormatCode(24), .length = kLong});
    archive.Add({.format = FormatCode(22), .length = kLong});
    archive.index.record(archive.Add({.format = FourCc("DXT1"), .length = kLong}))
        .name.assign("big.dds");
    archive.index.record(archive.Add({.format = FourCc("DXT5"), .length = kLong}))
        .name.assign("big.dds");
    archive.Add({.length = kLong}, 2);
    for (int k = 0; k < 24; ++k) archive.Add({.format = FourCc("DXT5"), .length = kLong});
    archive.Add({.format = FourCc("DXT5"), .length = kLong + 5, .storedLength = 1000}, 3);
    archive.Write();
    std::filesystem::remove(ArchiveSetPaths(archive.archivePath()).part(2));
  }

  // Runs the batch into folder with the given thread count, then takes away
  // every file the batch added, so that the next run starts from the same folder.
  Outcome Run(Batch batch, std::int32_t mode, std::int32_t threads,
              const std::filesystem::path& folder, std::int32_t stopAtYield = 0) {
    std::filesystem::create_directories(folder);
    const std::set<std::string> before = testing::FileNames(folder);
    StillServices services;
    services.stopAtYield = stopAtYield;
    ScriptedDialogs dialogs;
    dialogs.folders.push_back(folder);
    BatchExportState state;
    state.threads = threads;
    const BatchSummary summary =
        batch == Batch::kPng
            ? ExtractAllAsPng(mode, archive.index, archive.folder(), state, dialogs, services)
        : batch == Batch::kRaw
            ? ExtractAllAsRaw(archive.index, archive.folder(), state, dialogs, services)
            : ExtractAll(mode, archive.index, archive.folder(), state, dialogs, services);
    Outcome outcome{FolderContents(folder), services.events, Lines(summary)};
    for (const auto& [name, bytes] : outcome.files) {
      if (!before.contains(name)) std::filesystem::remove(folder / name);
    }
    return outcome;
  }

  TempFolder temp;
  ArchiveBuilder archive{temp / "set"};
};

TEST_F(FilesAheadBatchTest, ThreadsWriteAndReportExactlyAsOneThread) {
  struct Case {
    const char* what;
    Batch batch;
    std::int32_t mode;
    const char* linkToPart;  // a target that is another name of the first part: refused
    std::int32_t stopAtYield;
  };
  const Case cases[] = {
      {"all kinds", Batch::kAll, extract_mode::kAll, nullptr, 0},
      {"block textures", Batch::kAll, extract_mode::kDds, nullptr, 0},
      {"the rest as raw", Batch::kAll, extract_mode::kRaw, nullptr, 0},
      {"pictures", Batch::kPng, extract_mode::kAll, nullptr, 0},
      {"raw layout", Batch::kRaw, extract_mode::kAll, nullptr, 0},
      {"a target that is a part", Batch::kAll, extract_mode::kAll, "1.dds", 0},
      {"a long copy's target that is a part", Batch::kAll, extract_mode::kAll, "45.dds", 0},
      {"a picture's target that is a part", Batch::kPng, extract_mode::kAll, "1.png", 0},
      {"stop at the fourth yield", Batch::kAll, extract_mode::kAll, nullptr, 4},
      {"stop among the long copies", Batch::kAll, extract_mode::kAll, nullptr, 50},
      {"raw layout, stop among the long copies", Batch::kRaw, extract_mode::kAll, nullptr, 47},
      {"pictures, stop at the ninth yield", Batch::kPng, extract_mode::kAll, nullptr, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = temp / "export";
    std::filesystem::create_directories(folder);
    if (c.linkToPart) {
      std::filesystem::create_hard_link(ArchiveSetPaths(archive.archivePath()).part(0),
                                        folder / c.linkToPart);
    }
    const Outcome alone = Run(c.batch, c.mode, 1, folder, c.stopAtYield);
    ASSERT_FALSE(alone.files.empty());
    for (const std::int32_t threads : {2, 5}) {
      SCOPED_TRACE(threads);
      const Outcome ahead = Run(c.batch, c.mode, threads, folder, c.stopAtYield);
      EXPECT_EQ(ahead.summary, alone.summary);
      EXPECT_EQ(ahead.events, alone.events);
      EXPECT_TRUE(ahead.files == alone.files);
      EXPECT_EQ(testing::FileNames(temp.path()), (std::set<std::string>{"export", "set"}));
    }
    if (c.linkToPart) std::filesystem::remove(folder / c.linkToPart);
  }
}

// The records the table relies on really behave as it says.
TEST_F(FilesAheadBatchTest, TheBatchMeetsEveryCase) {
  const std::filesystem::path folder = temp / "export";
  const Outcome all = Run(Batch::kAll, extract_mode::kAll, 4, folder);
  // The second record named same.dds wins, as it is written last.
  ASSERT_TRUE(all.files.contains("same.dds"));
  const Bytes& same = all.files.at("same.dds");
  EXPECT_EQ(Bytes(same.begin() + 128, same.end()), archive.storedPixels(9));
  EXPECT_THAT(all.summary, ::testing::Contains(::testing::StartsWith("failed 12 ")));
  EXPECT_THAT(all.summary, ::testing::Contains(::testing::StartsWith("refused 11 a/b")));
  EXPECT_THAT(all.summary, ::testing::Contains(::testing::StartsWith("no converted form 3 ")));
  // Past the end of its part, the pixel data is written as zeros.
  const Bytes& last = all.files.at("43.dds");
  ASSERT_EQ(last.size(), 128u + 2048u);
  EXPECT_EQ(Bytes(last.begin() + 128, last.begin() + 228), archive.storedPixels(43));
  EXPECT_EQ(std::count(last.begin() + 228, last.end(), std::byte{0}), 2048 - 100);
  // So it is when the copy is written ahead.
  const Bytes& longLast = all.files.at("77.dds");
  ASSERT_EQ(longLast.size(), 128u + 64 * 1024 + 5);
  EXPECT_EQ(Bytes(longLast.begin() + 128, longLast.begin() + 1128), archive.storedPixels(77));
  EXPECT_EQ(std::count(longLast.begin() + 1128, longLast.end(), std::byte{0}),
            64 * 1024 + 5 - 1000);
  EXPECT_THAT(all.summary, ::testing::Contains(::testing::StartsWith("failed 52 ")));
  EXPECT_THAT(all.summary, ::testing::Contains(::testing::StartsWith("no converted form 46 ")));
  const Bytes& big = all.files.at("big.dds");
  EXPECT_EQ(Bytes(big.begin() + 128, big.end()), archive.storedPixels(51));

  // A target that is another name of a part is refused, and the part stays as it was.
  const Bytes part = ReadFileBytes(ArchiveSetPaths(archive.archivePath()).part(0));
  std::filesystem::create_hard_link(ArchiveSetPaths(archive.archivePath()).part(0),
                                    folder / "1.png");
  const Outcome intoPart = Run(Batch::kPng, extract_mode::kAll, 4, folder);
  EXPECT_THAT(intoPart.summary, ::testing::Contains(::testing::StartsWith("refused 1 1.dds")));
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archive.archivePath()).part(0)), part);
  std::filesystem::remove(folder / "1.png");

  // After a stop at the fourth yield, no picture of record 5 or later exists,
  // though later ones were being made.
  const Outcome stopped = Run(Batch::kPng, extract_mode::kAll, 4, folder, 4);
  std::set<std::string> names;
  for (const auto& [name, bytes] : stopped.files) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"1.png", "2.png", "4.png"}));
  EXPECT_THAT(stopped.summary, ::testing::Contains("stopped 1"));
}

// A file made ahead is the file the export writes, under a temporary name
// until it is committed; the look-ahead and the byte budget hold, a record
// beyond the whole budget is left to its turn, and a file not taken leaves
// nothing behind.
TEST(FilesAhead, WritesTheExportsFileWithinItsLimits) {
  TempFolder temp;
  ArchiveBuilder archive{temp / "set"};
  archive.Add({.format = FourCc("DXT1"), .length = 2048});
  archive.Add({.format = FourCc("DXT5"), .length = 2048});
  archive.Add({.format = FormatCode(21), .length = 4096});
  archive.Add({.format = FormatCode(22), .length = 16});
  archive.Add({.format = FourCc("DXT1"), .length = 32});
  archive.Write();
  const std::filesystem::path ahead = temp / "ahead";
  const std::filesystem::path alone = temp / "alone";
  std::filesystem::create_directories(ahead);
  std::filesystem::create_directories(alone);
  const auto name = [](std::int32_t record) { return std::to_string(record) + ".out"; };

  {
    PartFiles own;  // the taking thread's, for the files no worker has begun
    FilesAhead files(ExportLayout::kConverted, archive.archivePath(), 2, 2, 3000);
    const auto add = [&](std::int32_t record) {
      return files.Add(record, archive.index.record(record), ahead / name(record));
    };
    EXPECT_EQ(add(1), FilesAhead::Offer::kQueued);
    EXPECT_EQ(add(2), FilesAhead::Offer::kFull);  // bytes
    EXPECT_EQ(add(3), FilesAhead::Offer::kTooLarge);
    EXPECT_EQ(add(4), FilesAhead::Offer::kQueued);
    EXPECT_EQ(add(2), FilesAhead::Offer::kFull);  // records

    for (const std::int32_t record : {1, 4}) {
      SCOPED_TRACE(record);
      std::unique_ptr<OutputFile> made = files.Take(record, own);
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(made->path(), ahead / name(record));
      EXPECT_FALSE(std::filesystem::exists(made->path()));  // not in place before its turn
      ASSERT_EQ(CommitExportFile(archive.archivePath(), *made).status, ExportStatus::kWritten);
      ASSERT_EQ(
          ExportTexture(archive.index, archive.archivePath(), record, alone / name(record)).status,
          ExportStatus::kWritten);
      EXPECT_TRUE(ReadFileBytes(ahead / name(record)) == ReadFileBytes(alone / name(record)));
    }
    // Taking a record drops the files of earlier ones: 3 comes after 1.
    EXPECT_EQ(files.Take(3, own), nullptr);
    EXPECT_EQ(add(2), FilesAhead::Offer::kQueued);
    EXPECT_NE(files.Take(2, own), nullptr);         // dropped at once
    EXPECT_EQ(add(5), FilesAhead::Offer::kQueued);  // never taken
  }
  EXPECT_EQ(testing::FileNames(ahead), (std::set<std::string>{name(1), name(4)}));
}

}  // namespace
}  // namespace sarkvane
