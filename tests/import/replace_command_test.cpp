/*
 * Runs the replace command as the window does, with scripted dialogs and recorded messages
 * standing in for a user, and compares the archive and cache with what they held before. One test
 * exports the entries of a sample archive and writes them straight back; the fixture's tests use
 * one part with four entries, an index in memory and a cache file saved from it. ReplaceCommand
 * takes a line counted from 0, while records count from 1, and its result is handed to
 * ShowReplaceCommandResult for the final message. File choices and answers must be queued before
 * each call.
 */
#include "import/replace_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/texture_export.h"
#include "index/index_cache.h"
#include "sample_archive.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

// The command as the window runs it: what the replacement says is shown last.
void ShowReplaceCommandResult(const std::optional<ReplaceResult>& result,
                              WindowServices& services) {
  if (result) ShowReplaceResult(*result, services);
}

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Joins the files in a fixed order for a single comparison. The exports a test puts in the same
// folder are not in the list, so they make no difference.
Bytes FilesOf(const std::filesystem::path& folder) {
  Bytes all;
  for (const char* name : {"bigfile.000", "bigfile.001", "bigfile.002", "bigfile.cache"}) {
    const Bytes bytes = ReadFileBytes(folder / name);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

TEST(ReplaceCommandRoundTrip, ExportedFilesWrittenBackLeaveArchiveAndCacheByteForByte) {
  const TempFolder folder;
  sample::WriteSampleArchive(folder.path());
  const std::filesystem::path archivePath = ArchivePathOf(folder.path());
  TextureIndex index;
  RecordingServices opening;
  opening.answers = {Answer::kYes};
  ASSERT_EQ(OpenIndex(archivePath, index, opening).outcome, OpenOutcome::kScanned);
  const Bytes before = FilesOf(folder.path());

  std::vector<std::string> kindsReplaced;
  for (std::int32_t r = 1; r <= index.count(); ++r) {
    const std::string_view type = index.record(r).type.view();
    if (IsDxtFamily(type) && type != "DXT1" && type != "DXT3" && type != "DXT5") continue;
    SCOPED_TRACE(r);
    // A shorter entry would bring up the question about a smaller file, for which no answer is
    // queued below.
    ASSERT_EQ(index.record(r).length, index.record(r).capacity);
    const std::filesystem::path exported = folder.path() / ("exported" + std::to_string(r));
    ASSERT_EQ(ExportTexture(index, archivePath, r, exported).status, ExportStatus::kWritten);

    RecordingServices services;  // any question would throw: none may be asked
    ScriptedDialogs dialogs;
    dialogs.openFiles = {exported};
    ShowReplaceCommandResult(ReplaceCommand(index, folder.path(), r - 1, dialogs, services),
                             services);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, "Done.");
    ASSERT_EQ(dialogs.calls.size(), 1u);
    kindsReplaced.push_back(dialogs.calls[0]);
    EXPECT_EQ(FilesOf(folder.path()), before);
  }
  std::sort(kindsReplaced.begin(), kindsReplaced.end());
  // unique drops neighbours alone, hence the sort. The expected list then proves that the sample
  // gave each of the four kinds at least one round trip.
  kindsReplaced.erase(std::unique(kindsReplaced.begin(), kindsReplaced.end()), kindsReplaced.end());
  EXPECT_THAT(kindsReplaced, ElementsAre("open DDS", "open RAW", "open SHP", "open TGA"));
}

// One part with an entry of every kind, its index and its cache.
class ReplaceCommandTest : public ::testing::Test {
 protected:
  // These are record numbers and must follow the order in which SetUp adds the entries.
  enum Entry : std::int32_t { kDxt1 = 1, kTga, kShp, kRaw };
  static constexpr std::int32_t kLength = 512;

  void SetUp() override {
    PartBuilder part;
    std::vector<std::int32_t> positions;
    for (const FormatBytes& format :
         {FourCc("DXT1"), FormatCode(21), FormatCode(24), FormatCode(22)}) {
      // The seed is the number of positions gathered so far, read before push_back adds one: 0, 1,
      // 2 and 3, which gives every entry its own seed.
      positions.push_back(part.Add(MakeHeader(format, kLength, 16, 8, 2),
                                   Pattern(kLength, static_cast<std::uint32_t>(positions.size()))));
    }
    WriteFileBytes(ArchiveSetPaths(archivePath()).part(0), part.bytes());
    original_ = part.bytes();
    index_ = ScannedIndexOf(ArchiveSetPaths(archivePath()).part(0), positions);
    // From here on the cache on disk agrees with index_, which the tests rely on.
    ASSERT_TRUE(SaveIndexCache(archivePath(), index_));
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path cacheFile() const { return ArchiveSetPaths(archivePath()).cache(); }
  std::filesystem::path source() const { return folder_.path() / "source"; }
  Bytes part() const { return ReadFileBytes(ArchiveSetPaths(archivePath()).part(0)); }
  TextureIndex CachedIndex() const { return ParseIndexCache(ReadFileBytes(cacheFile())); }

  TempFolder folder_;
  Bytes original_;
  TextureIndex index_;
  RecordingServices services_;
  ScriptedDialogs dialogs_;
};

TEST_F(ReplaceCommandTest, RawExportsWrittenBackLeaveArchiveAndCacheByteForByte) {
  const Bytes cache = ReadFileBytes(cacheFile());
  for (const Entry entry : {kShp, kRaw}) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(ExportRaw(index_, archivePath(), entry, source()).status, ExportStatus::kWritten);
    services_.messages.clear();
    dialogs_.openFiles = {source()};
    ShowReplaceCommandResult(ReplaceCommand(index_, folder_.path(), entry - 1, dialogs_, services_),
                             services_);
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, "Done.");
    EXPECT_EQ(part(), original_);
    EXPECT_EQ(ReadFileBytes(cacheFile()), cache);
  }
}

TEST_F(ReplaceCommandTest, AsksForTheKindOfTheSelectedEntryAndStopsWhenCancelled) {
  std::filesystem::remove(cacheFile());  // any cache write would create it again
  // "x" must end as quietly as an empty path. An ordinary path to a file that does not exist gives
  // an "Error: " message instead, as the "failed" case further down shows.
  for (const char* cancelled : {"", "x"}) {
    for (int position = 0; position < index_.count(); ++position) {
      dialogs_.openFiles = {cancelled};
      ShowReplaceCommandResult(
          ReplaceCommand(index_, folder_.path(), position, dialogs_, services_), services_);
    }
  }
  EXPECT_THAT(dialogs_.calls, ElementsAre("open DDS", "open TGA", "open SHP", "open RAW",
                                          "open DDS", "open TGA", "open SHP", "open RAW"));
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(cacheFile()));
  EXPECT_EQ(part(), original_);
}

TEST_F(ReplaceCommandTest, NoSelectedLineOrNoIndexDoesNothing) {
  const Bytes cache = ReadFileBytes(cacheFile());
  ShowReplaceCommandResult(ReplaceCommand(index_, folder_.path(), -1, dialogs_, services_),
                           services_);
  // count() is one past the last line, since lines run from 0 to count() - 1.
  ShowReplaceCommandResult(
      ReplaceCommand(index_, folder_.path(), index_.count(), dialogs_, services_), services_);
  TextureIndex none;
  ShowReplaceCommandResult(ReplaceCommand(none, folder_.path(), 0, dialogs_, services_), services_);
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_EQ(ReadFileBytes(cacheFile()), cache);
}

// One message for every outcome, and the cache record rewritten only with the
// part: a refusal, a declined question or a failure touches no file.
TEST_F(ReplaceCommandTest, TheCacheRecordChangesOnlyWithThePart) {
  struct Case {
    const char* name;
    Entry entry;
    Bytes source;  // none: the file does not exist
    std::deque<Answer> answers;
    std::vector<std::string> messages;  // each the start of one message, in order
    bool archiveChanged;
  };
  const Bytes pixels = Pattern(kLength, 99);
  // The byte counts in the messages come from the room of 512: 512 - 256 = 256, 512 - 10 = 502 and
  // 513 - 512 = 1. The refused file has the right length but format 24 for an entry of format 22,
  // so the format decides.
  const Case cases[] = {
      {"done", kDxt1, MakeDds(FourCc("DXT1"), 32, 4, 3, pixels), {}, {"Done."}, true},
      {"smaller, Yes",
       kTga,
       MakeTga(8, 8, Bytes(256)),
       {Answer::kYes},
       {"File is 256 bytes smaller, continue?", "Done."},
       true},
      {"smaller, No",
       kShp,
       MakeRaw(MakeHeader(FormatCode(24), 0, 1, 1, 0), Bytes(10)),
       {Answer::kNo},
       {"File is 502 bytes smaller, continue?"},
       false},
      {"too large",
       kDxt1,
       MakeDds(FourCc("DXT1"), 16, 8, 3, Bytes(kLength + 1)),
       {},
       {"File is 1 bytes too large."},
       false},
      {"refused",
       kRaw,
       MakeRaw(MakeHeader(FormatCode(24), 0, 1, 1, 0), pixels),
       {},
       {"Error: "},
       false},
      {"failed", kRaw, {}, {}, {"Error: "}, false},
  };
  // The rows share one archive, and what a row writes stays: "too large" meets the entry that
  // "done" has rewritten, whose room is still 512 bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the "failed" row would find the source of the row before it.
    std::filesystem::remove(source());
    if (!c.source.empty()) WriteFileBytes(source(), c.source);
    // Spoil the cached record: only a rewrite makes it right again.
    TextureIndex spoiled = index_;
    // The bad length goes to the cache file alone; index_, which the command is given, keeps the
    // right one.
    spoiled.record(c.entry).length = -7;
    ASSERT_TRUE(updatecache(archivePath(), spoiled, c.entry));
    // Taken with the bad record in it: where nothing is replaced, even that must be left as it is.
    const Bytes cacheBefore = ReadFileBytes(cacheFile());
    // A copy, because a replacement changes the record in index_ itself.
    const TextureRecord before = index_.record(c.entry);
    const Bytes partBefore = part();

    services_.messages.clear();
    services_.answers = c.answers;
    dialogs_.openFiles = {source()};
    ShowReplaceCommandResult(
        ReplaceCommand(index_, folder_.path(), c.entry - 1, dialogs_, services_), services_);

    // The count comes first: it rules out extra messages and keeps the subscripts below in range.
    ASSERT_EQ(services_.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_THAT(services_.messages[i].text, StartsWith(c.messages[i]));
    }
    EXPECT_EQ(part() != partBefore, c.archiveChanged);
    EXPECT_EQ(index_.record(c.entry) != before, c.archiveChanged);
    if (c.archiveChanged) {
      // Equal as a whole, so the length of -7 is gone and the other records still match.
      EXPECT_EQ(CachedIndex(), index_);
    } else {
      EXPECT_EQ(ReadFileBytes(cacheFile()), cacheBefore);
    }
    ASSERT_TRUE(updatecache(archivePath(), index_, c.entry));  // unspoiled again
  }
}

}  // namespace
}  // namespace sarkvane::testing
