// The originals store, restoring from it and writing a folder back, on a small
// set of two parts whose every byte is known.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "formats/png.h"
#include "import/replace_all.h"
#include "import/replace_texture.h"
#include "import/restore_original.h"
#include "index/crc32.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/rollback_journal.h"
#include "support/another_computer.h"
#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/kept_originals.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds a two-part set with its index cache in a temporary folder, changes textures singly or
// from a pack folder, and compares parts, cache, kept originals and the index in memory with
// snapshots. Replacing and restoring update index_ along with the files, so a test that puts files
// back must put the index back too. Expected places come from the pristine index. Two tests inject
// a failure or a kill at step 1, 2, 3 and so on until a run gets through, checking the state left
// behind each time.
constexpr std::int32_t kDxtLength = 512;
// Pixel bytes of an 8 x 8 picture at 4 bytes a pixel, 256 in all, without the file header.
constexpr std::int32_t kTgaLength = 8 * 8 * 4;

// Records 1 (DXT1), 2 (format 21) and 3 (DXT5) in part 0; 4 and 5 (DXT1) in part 1.
class OriginalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PartBuilder part0, part1;
    // A braced list is evaluated from left to right, so the records are laid down in this order
    // and positions[0] belongs to record 1.
    const std::int32_t positions[] = {
        part0.Add(MakeHeader(FourCc("DXT1"), kDxtLength, 16, 16, 1), Pattern(kDxtLength, 1)),
        part0.Add(MakeHeader(FormatCode(21), kTgaLength, 8, 8, 0), Pattern(kTgaLength, 2)),
        part0.Add(MakeHeader(FourCc("DXT5"), kDxtLength, 8, 16, 0), Pattern(kDxtLength, 3)),
        part1.Add(MakeHeader(FourCc("DXT1"), kDxtLength, 16, 16, 1), Pattern(kDxtLength, 4)),
        part1.Add(MakeHeader(FourCc("DXT1"), kDxtLength / 4, 8, 8, 0), Pattern(kDxtLength / 4, 5))};
    part0.Fill(64);
    part1.Fill(64);
    WriteFileBytes(partFile(0), part0.bytes());
    WriteFileBytes(partFile(1), part1.bytes());
    index_.reset();
    for (std::int32_t r = 1; r <= 5; ++r) {
      // Records count from 1: the r-th append makes record r available for the next lines.
      index_.append();
      const std::int32_t part = r >= 4 ? 1 : 0;
      // The record is made from the part file, which is why both parts are written before this
      // loop.
      index_.record(r) = ScannedRecord(partFile(part), part, positions[r - 1], r);
    }
    WriteIndexCacheFile(archivePath(), index_);
    // The cache must be on disk by now, because Files reads it together with the parts.
    pristine_ = Files();
    pristineIndex_ = index_;
    std::filesystem::create_directory(packFolder());
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path() / "set"); }
  std::filesystem::path partFile(std::int32_t n) const {
    std::filesystem::create_directories(archivePath().parent_path());
    return ArchiveSetPaths(archivePath()).part(n);
  }
  std::filesystem::path packFolder() const { return folder_.path() / "pack"; }
  std::filesystem::path sourcePath() const { return folder_.path() / "source.dds"; }

  struct SetFiles {
    Bytes part0, part1, cache;
    bool operator==(const SetFiles&) const = default;
  };
  SetFiles Files() const {
    return {ReadFileBytes(partFile(0)), ReadFileBytes(partFile(1)),
            ReadFileBytes(ArchiveSetPaths(archivePath()).cache())};
  }
  void PutPristineBack() {
    WriteFileBytes(partFile(0), pristine_.part0);
    WriteFileBytes(partFile(1), pristine_.part1);
    WriteFileBytes(ArchiveSetPaths(archivePath()).cache(), pristine_.cache);
    std::filesystem::remove_all(ArchiveSetPaths(archivePath()).originals());
    std::filesystem::remove(ArchiveSetPaths(archivePath()).journal());
    index_ = pristineIndex_;
  }

  // Record r's header and pixel data (its whole capacity) as the set holds them.
  Bytes Region(std::int32_t r, const SetFiles& files) const {
    const TextureRecord& record = pristineIndex_.record(r);
    const Bytes& part = record.part == 0 ? files.part0 : files.part1;
    const auto at = static_cast<std::ptrdiff_t>(record.headerPos - 1);
    return Bytes(part.begin() + at, part.begin() + at + 20 + record.capacity);
  }
  Bytes Kept(std::int32_t r) const { return testing::KeptOriginalBytes(archivePath(), r); }

  ReplaceOutcome Replace(std::int32_t r, ByteSpan dds) {
    WriteFileBytes(sourcePath(), dds);
    services_.answers.assign(4, Answer::kYes);
    return ShowReplaceResult(ReplaceTexture(index_, archivePath(), r, sourcePath(), services_),
                             services_);
  }
  std::vector<std::int32_t> Changed() {
    std::vector<std::string> problems;
    std::vector<std::int32_t> changed = ChangedTextures(index_, archivePath(), problems);
    EXPECT_THAT(problems, IsEmpty());
    return changed;
  }
  // The index a fresh opening of the set reads.
  TextureIndex Reopened() {
    RecordingServices quiet;
    TextureIndex reopened;
    EXPECT_EQ(OpenIndex(archivePath(), reopened, quiet).outcome, OpenOutcome::kLoaded);
    return reopened;
  }
  void WritePack(const std::string& name, ByteSpan bytes) {
    WriteFileBytes(packFolder() / name, bytes);
  }

  TempFolder folder_;
  // pristineIndex_ must stay as SetUp left it: Region finds its places through it.
  TextureIndex index_, pristineIndex_;
  SetFiles pristine_;
  RecordingServices services_;
};

// A DDS file in the layout of texture r (its code and levels) of length bytes of data.
Bytes Dds(std::int32_t r, std::size_t length, std::uint32_t seed) {
  return r == 3 ? MakeDds(FourCc("DXT5"), 16, 16, 1, Pattern(length, seed))
                : MakeDds(FourCc("DXT1"), 16, 16, 2, Pattern(length, seed));
}

TEST_F(OriginalsTest, ReplacedTwiceRestoredOneThenAllGivesThePristineSetBack) {
  EXPECT_THAT(Changed(), IsEmpty());
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 11)), ReplaceOutcome::kDone);
  ASSERT_EQ(Replace(4, Dds(4, kDxtLength, 12)), ReplaceOutcome::kDone);
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength - 100, 13)), ReplaceOutcome::kDone);  // smaller
  EXPECT_THAT(Changed(), ElementsAre(1, 4));
  // The first replacement's original stays, not the one before the second.
  EXPECT_EQ(Kept(1), Region(1, pristine_));
  EXPECT_EQ(Kept(4), Region(4, pristine_));
  EXPECT_FALSE(HasKeptOriginal(archivePath(), 2));

  const RestoreResult one = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(one.outcome, RestoreOutcome::kRestored);
  EXPECT_EQ(one.message, "");
  EXPECT_EQ(Region(1, Files()), Region(1, pristine_));
  EXPECT_EQ(index_.record(1), pristineIndex_.record(1));
  EXPECT_EQ(Reopened(), index_);
  EXPECT_THAT(Changed(), ElementsAre(4));
  EXPECT_NE(Files(), pristine_);

  const RestoreResult again = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(again.outcome, RestoreOutcome::kNoOriginal);
  EXPECT_EQ(again.message, "Texture 1 has no kept original.");

  ASSERT_EQ(Replace(2, MakeTga(8, 8, Pattern(kTgaLength, 14))), ReplaceOutcome::kDone);
  EXPECT_THAT(Changed(), ElementsAre(2, 4));
  const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services_);
  EXPECT_EQ(all.restored, 2);
  EXPECT_THAT(all.problems, IsEmpty());
  EXPECT_EQ(Files(), pristine_);
  EXPECT_EQ(index_, pristineIndex_);
  EXPECT_THAT(Changed(), IsEmpty());
  EXPECT_EQ(RestoreAllOriginals(index_, archivePath(), services_).restored, 0);
  EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archivePath()).journal()));
}

TEST_F(OriginalsTest, DeletingTheStoreLetsGoOfTheOriginals) {
  ASSERT_EQ(Replace(3, Dds(3, kDxtLength, 21)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  std::filesystem::remove_all(ArchiveSetPaths(archivePath()).originals());
  EXPECT_THAT(Changed(), IsEmpty());
  EXPECT_EQ(RestoreOriginal(index_, archivePath(), 3, services_).outcome,
            RestoreOutcome::kNoOriginal);
  // The next replacement keeps what the texture holds now.
  ASSERT_EQ(Replace(3, Dds(3, kDxtLength, 22)), ReplaceOutcome::kDone);
  EXPECT_EQ(Kept(3), Region(3, replaced));
}

TEST_F(OriginalsTest, ATornStoreEntryIsNeverTrusted) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 31)), ReplaceOutcome::kDone);
  const std::filesystem::path entry = ArchiveSetPaths(archivePath()).keptOriginal(1);
  const Bytes whole = ReadFileBytes(entry);
  const Bytes torn[] = {Bytes(whole.begin(), whole.end() - 1),
                        Bytes(whole.begin(), whole.begin() + 30), [&] {
                          Bytes flipped = whole;
                          flipped[200] ^= std::byte{1};
                          return flipped;
                        }()};
  for (const Bytes& bytes : torn) {
    SCOPED_TRACE(bytes.size());
    WriteFileBytes(entry, bytes);
    EXPECT_FALSE(ReadKeptOriginal(archivePath(), 1));
    EXPECT_THAT(Changed(), IsEmpty());
    const RestoreResult result = RestoreOriginal(index_, archivePath(), 1, services_);
    EXPECT_EQ(result.outcome, RestoreOutcome::kNoOriginal);
    EXPECT_FALSE(std::filesystem::exists(entry));  // discarded
    WriteFileBytes(entry, bytes);
    const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services_);
    EXPECT_EQ(all.restored, 0);
    EXPECT_THAT(all.problems, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(entry));
    WriteFileBytes(entry, bytes);
  }
  // Torn, it is what a crash leaves while the first original is kept, before
  // the texture is touched: the next replacement keeps the texture anew.
  const SetFiles now = Files();
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 32)), ReplaceOutcome::kDone);
  EXPECT_EQ(Kept(1), Region(1, now));
}

TEST_F(OriginalsTest, AnOriginalOfAnotherPlaceIsNotWrittenBack) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 41)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  // As after a rebuilt cache that numbers the textures otherwise: 1 is now 3's.
  std::filesystem::rename(ArchiveSetPaths(archivePath()).keptOriginal(1),
                          ArchiveSetPaths(archivePath()).keptOriginal(3));
  const RestoreResult wrongFile = RestoreOriginal(index_, archivePath(), 3, services_);
  EXPECT_EQ(wrongFile.outcome, RestoreOutcome::kRefused);
  EXPECT_THAT(wrongFile.message, HasSubstr("holds the original of texture 1"));
  std::swap(index_.record(1), index_.record(3));
  std::filesystem::rename(ArchiveSetPaths(archivePath()).keptOriginal(3),
                          ArchiveSetPaths(archivePath()).keptOriginal(1));
  const RestoreResult elsewhere = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(elsewhere.outcome, RestoreOutcome::kRefused);
  EXPECT_THAT(elsewhere.message, HasSubstr("belongs to another place"));
  EXPECT_THAT(elsewhere.message, HasSubstr("Nothing was written."));
  EXPECT_EQ(Files(), replaced);
}

// A store that is a link leads outside the set: nothing is read, kept or
// removed through it, and every write that needs it is refused.
TEST_F(OriginalsTest, ALinkedStoreIsNeverFollowed) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 45)), ReplaceOutcome::kDone);
  const std::filesystem::path outside = folder_.path() / "outside";
  std::filesystem::rename(ArchiveSetPaths(archivePath()).originals(), outside);
  std::filesystem::create_directory_symlink(outside, ArchiveSetPaths(archivePath()).originals());
  const auto outsideFiles = FolderContents(outside);
  const SetFiles replaced = Files();

  const RestoreResult one = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(one.outcome, RestoreOutcome::kRefused);
  EXPECT_THAT(one.message, HasSubstr("is a link; originals are kept only in a real folder"));
  EXPECT_THAT(one.message, HasSubstr("Nothing was written."));
  const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services_);
  EXPECT_EQ(all.restored, 0);
  ASSERT_EQ(all.problems.size(), 1u);
  EXPECT_THAT(all.problems[0].message, HasSubstr("is a link"));
  EXPECT_EQ(Replace(2, MakeTga(8, 8, Pattern(kTgaLength, 46))), ReplaceOutcome::kRefused);
  EXPECT_THAT(services_.messages.back().text, HasSubstr("Nothing was written."));
  std::vector<std::string> problems;
  ChangedTextures(index_, archivePath(), problems);
  EXPECT_THAT(problems, ElementsAre(HasSubstr("is a link")));

  EXPECT_EQ(FolderContents(outside), outsideFiles);
  EXPECT_EQ(Files(), replaced);
}

// An original from another computer that covers more than the room its
// texture's part gives would write over the textures after it: it is refused
// before any question, whatever capacity the cache claims, and nothing is written.
TEST_F(OriginalsTest, AnOriginalLargerThanItsRoomIsNeverWritten) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 47)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  const TextureRecord& first = pristineIndex_.record(1);
  const std::uint64_t covering =
      pristineIndex_.record(3).headerPos + 20 + kDxtLength - first.headerPos;
  // From texture 1's pixel data to the "PCD9" of texture 2.
  const std::uint64_t partRoom = pristineIndex_.record(2).headerPos - 5 - (first.headerPos + 19);
  ASSERT_GT(partRoom, std::uint64_t{kDxtLength});
  index_.record(1).capacity = 1 << 20;  // a cache that claims far more
  for (const std::uint64_t length : {covering, std::uint64_t{20} + partRoom + 1}) {
    SCOPED_TRACE(length);
    JournalEntry planted = OriginalRegion(first, 1, replaced.part0.size(), kDxtLength);
    planted.regionLength = length;
    EncodeCacheRecord(TextureRecord(first), planted.cacheRecord);
    std::filesystem::remove(ArchiveSetPaths(archivePath()).keptOriginal(1));
    {
      const AnotherComputer elsewhere(folder_.path() / "elsewhere");
      MemoryPart bytes(Pattern(replaced.part0.size(), 48));
      WriteJournalFile(ArchiveSetPaths(archivePath()).keptOriginal(1), kOriginalMagic, planted,
                       bytes);
      RecordWrittenState(archivePath(), planted, {0, 0});
    }
    const RestoreResult result = RestoreOriginal(index_, archivePath(), 1, services_);
    EXPECT_EQ(result.outcome, RestoreOutcome::kRefused);
    EXPECT_THAT(
        result.message,
        HasSubstr("The kept original of texture 1 holds " + std::to_string(length - 20) +
                  " bytes of pixel data, but the texture has room for " + std::to_string(partRoom) +
                  " in bigfile.000: it is not the "
                  "texture's original, and it is not written."));
    EXPECT_THAT(result.message, EndsWith("Nothing was written."));
    EXPECT_EQ(Files(), replaced);
    EXPECT_TRUE(std::filesystem::exists(ArchiveSetPaths(archivePath()).keptOriginal(1)));
  }
}

// A game update that appends to a part leaves the texture where it was: its
// original still goes back, and the appended bytes stay.
TEST_F(OriginalsTest, APartThatGrewAfterTheRoomIsStillRestored) {
  ASSERT_EQ(Replace(4, Dds(4, kDxtLength, 49)), ReplaceOutcome::kDone);
  const Bytes appended = Pattern(5000, 50);
  Bytes grown = ReadFileBytes(partFile(1));
  grown.insert(grown.end(), appended.begin(), appended.end());
  WriteFileBytes(partFile(1), grown);
  EXPECT_THAT(Changed(), ElementsAre(4));

  const RestoreResult result = RestoreOriginal(index_, archivePath(), 4, services_);
  EXPECT_EQ(result.outcome, RestoreOutcome::kRestored);
  EXPECT_EQ(result.message, "");
  Bytes expected = pristine_.part1;
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(ReadFileBytes(partFile(1)), expected);
  EXPECT_EQ(index_, pristineIndex_);
}

// An original no write of ours made: one planted for a texture never
// replaced, alone or with a state, made here or on another computer. None is
// kept as the texture's original by a replacement. One whose state this
// computer signed is never written back; any other only when the user says so.
TEST_F(OriginalsTest, AnOriginalThatDoesNotRecordOurLastWriteIsNeverUsed) {
  struct Case {
    const char* name;
    bool withState;
    bool elsewhere;  // the pair was made on another computer
    const char* why;
  };
  const char* const noRecord = "comes with no record of what the texture held";
  for (const Case& c :
       {Case{"no state", false, false, noRecord},
        Case{"another computer's pair", true, true, noRecord},
        Case{"another set's state", true, false, "the texture holds neither what"}}) {
    SCOPED_TRACE(c.name);
    PutPristineBack();
    services_.messages.clear();
    const JournalEntry region =
        OriginalRegion(pristineIndex_.record(1), 1, pristine_.part0.size(), kDxtLength);
    std::filesystem::create_directory(ArchiveSetPaths(archivePath()).originals());
    {
      std::optional<AnotherComputer> elsewhere;
      if (c.elsewhere) elsewhere.emplace(folder_.path() / "elsewhere");
      MemoryPart plantedPixels(Pattern(pristine_.part0.size(), 80));
      WriteJournalFile(ArchiveSetPaths(archivePath()).keptOriginal(1), kOriginalMagic, region,
                       plantedPixels);
      if (c.withState) RecordWrittenState(archivePath(), region, {0x1234, 0x5678});
    }
    const auto plantedFiles = FolderContents(ArchiveSetPaths(archivePath()).originals());

    EXPECT_EQ(Replace(1, Dds(1, kDxtLength, 81)), ReplaceOutcome::kRefused);
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_THAT(services_.messages[0].text,
                StartsWith("Error: The kept original of texture 1 cannot be used: "));
    EXPECT_THAT(services_.messages[0].text, HasSubstr(c.why));
    EXPECT_THAT(services_.messages[0].text, EndsWith("Nothing was written."));
    // One that does not ask would fail on an unscripted question.
    const bool asks = c.why == noRecord;
    services_.answers.clear();
    if (asks) services_.answers = {Answer::kNo};
    const RestoreResult restore = RestoreOriginal(index_, archivePath(), 1, services_);
    EXPECT_EQ(restore.outcome, RestoreOutcome::kRefused);
    if (asks) {
      EXPECT_THAT(services_.messages.back().text,
                  HasSubstr("is not signed with this computer's key: it was kept on another "
                            "computer (the set was copied or moved here since), or another "
                            "program put it there. Write it back only if it was kept for this "
                            "set. Write it back?"));
      EXPECT_THAT(restore.message,
                  HasSubstr("was not written back: it is not signed with this computer's key"));
    } else {
      EXPECT_THAT(restore.message, HasSubstr(c.why));
    }
    EXPECT_TRUE(services_.answers.empty());
    EXPECT_EQ(Files(), pristine_);
    EXPECT_EQ(FolderContents(ArchiveSetPaths(archivePath()).originals()), plantedFiles);
  }
}

// A set copied to another computer: its originals were signed with the first
// one's key, so each asks before it is written back, and goes back whole when
// the user vouches for it.
TEST_F(OriginalsTest, OriginalsKeptOnAnotherComputerAskBeforeTheyAreRestored) {
  {
    const AnotherComputer first(folder_.path() / "first");
    ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 83)), ReplaceOutcome::kDone);
  }
  const SetFiles replaced = Files();
  services_.answers = {Answer::kNo};
  EXPECT_EQ(RestoreOriginal(index_, archivePath(), 1, services_).outcome, RestoreOutcome::kRefused);
  EXPECT_EQ(Files(), replaced);
  services_.answers = {Answer::kYes};
  EXPECT_EQ(RestoreOriginal(index_, archivePath(), 1, services_).outcome,
            RestoreOutcome::kRestored);
  EXPECT_EQ(Files(), pristine_);
  EXPECT_EQ(index_, pristineIndex_);
}

// A journal another computer left (a set copied mid-crash) is kept: the
// opening says so once, and the writes it blocks refuse in a line of their own.
TEST_F(OriginalsTest, AnotherComputersJournalIsKeptAndReportedOnce) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 86)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  const JournalEntry region =
      OriginalRegion(index_.record(2), 2, replaced.part0.size(), kDxtLength);
  {
    const AnotherComputer elsewhere(folder_.path() / "elsewhere");
    const auto part = OpenFile(partFile(0), OpenMode::kRead);
    const Bytes now = ReadFileBytes(partFile(0));
    WriteJournal(archivePath(), region, *part, [&](const std::function<void(ByteSpan)>& take) {
      take(ByteSpan(now).subspan(region.regionOffset, region.regionLength));
    });
  }
  const Bytes journal = ReadFileBytes(ArchiveSetPaths(archivePath()).journal());
  services_.messages.clear();
  TextureIndex opened;
  EXPECT_EQ(OpenIndex(archivePath(), opened, services_).outcome, OpenOutcome::kLoaded);
  EXPECT_EQ(Replace(2, MakeTga(8, 8, Pattern(kTgaLength, 87))), ReplaceOutcome::kRefused);
  EXPECT_EQ(RestoreOriginal(index_, archivePath(), 1, services_).message,
            "The leftover journal could not be rolled back. Nothing was written.");
  ASSERT_EQ(services_.messages.size(), 2u);
  EXPECT_THAT(services_.messages[0].text,
              HasSubstr("but it cannot be rolled back: it is not signed with this computer's key"));
  EXPECT_EQ(services_.messages[1].text,
            "Error: The leftover journal could not be rolled back. Nothing was written.");
  EXPECT_EQ(Files(), replaced);
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).journal()), journal);
}

// A state's write killed before its rename leaves its temporary file in the
// store: the next opening removes it, and nothing else there.
TEST_F(OriginalsTest, AnOpeningRemovesTheTemporariesOfKilledStateWrites) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 88)), ReplaceOutcome::kDone);
  const auto kept = FolderContents(ArchiveSetPaths(archivePath()).originals());
  const std::filesystem::path store = ArchiveSetPaths(archivePath()).originals();
  WriteFileBytes(store / ".sarkvane-a1b2c3.tmp", Bytes(76));
  WriteFileBytes(store / ".sarkvane-other.tmp", Bytes(3));  // no name of OutputFile's
  WriteFileBytes(store / "notes.txt", Bytes(3));
  Reopened();
  auto expected = kept;
  expected.emplace(".sarkvane-other.tmp", Bytes(3));
  expected.emplace("notes.txt", Bytes(3));
  EXPECT_EQ(FolderContents(store), expected);
}

// Without this computer's key nothing can be signed: replacements and
// restores refuse before they write anything, and say which file and why;
// the set is still opened and read.
TEST_F(OriginalsTest, WithoutTheKeyNothingIsWrittenAndTheSetIsStillRead) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 84)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  const TextureIndex replacedIndex = index_;
  WriteFileBytes(folder_.path() / "blocked", Bytes(1));  // a file where the folder would be
  const AnotherComputer withoutKey(folder_.path() / "blocked" / "sarkvane");
  const std::string problem = "Cannot use this computer's key " +
                              (folder_.path() / "blocked" / "sarkvane" / "machine.key").string() +
                              ": ";

  services_.messages.clear();
  EXPECT_EQ(Replace(2, MakeTga(8, 8, Pattern(kTgaLength, 85))), ReplaceOutcome::kRefused);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_THAT(services_.messages[0].text, StartsWith("Error: " + problem));
  EXPECT_THAT(services_.messages[0].text, EndsWith("Nothing was written."));
  const RestoreResult restore = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(restore.outcome, RestoreOutcome::kRefused);
  EXPECT_THAT(restore.message, StartsWith(problem));
  EXPECT_THAT(restore.message, EndsWith("Nothing was written."));
  EXPECT_EQ(Files(), replaced);
  EXPECT_EQ(index_, replacedIndex);
  EXPECT_EQ(Reopened(), replacedIndex);
}

// The earlier release kept originals without a state: restoring one asks the
// user to vouch for it, and writes nothing when the answer is No.
TEST_F(OriginalsTest, AnEarlierReleasesOriginalIsWrittenBackOnlyWhenTheUserSaysSo) {
  ASSERT_EQ(Replace(1, Dds(1, kDxtLength, 82)), ReplaceOutcome::kDone);
  const std::filesystem::path kept = ArchiveSetPaths(archivePath()).keptOriginal(1);
  Bytes v1 = ReadFileBytes(kept);  // version 1: no identity, checksum count or seal
  v1.erase(v1.begin() + journal_layout::kHeaderSizeV1, v1.begin() + journal_layout::kHeaderSize);
  v1.resize(v1.size() - journal_layout::kSealSize - 4);
  PutU32(v1, journal_layout::kVersionOffset, 1);
  const std::uint32_t crc = Crc32Of(v1);
  v1.resize(v1.size() + 4);
  PutU32(v1, v1.size() - 4, crc);
  WriteFileBytes(kept, v1);
  std::filesystem::remove(ArchiveSetPaths(archivePath()).originals() / "1.state");
  const SetFiles replaced = Files();

  services_.answers = {Answer::kNo};
  const RestoreResult declined = RestoreOriginal(index_, archivePath(), 1, services_);
  EXPECT_EQ(declined.outcome, RestoreOutcome::kRefused);
  EXPECT_THAT(declined.message,
              HasSubstr("was not written back: it was kept by an earlier release"));
  EXPECT_THAT(services_.messages.back().text, HasSubstr("was kept by an earlier release"));
  EXPECT_EQ(Files(), replaced);

  services_.answers = {Answer::kYes};
  EXPECT_EQ(RestoreOriginal(index_, archivePath(), 1, services_).outcome,
            RestoreOutcome::kRestored);
  EXPECT_EQ(Files(), pristine_);
  EXPECT_EQ(index_, pristineIndex_);
}

TEST_F(OriginalsTest, AFailedRestoreLeavesTheReplacementAndItsOriginal) {
  ASSERT_EQ(Replace(4, Dds(4, kDxtLength, 51)), ReplaceOutcome::kDone);
  const SetFiles replaced = Files();
  const TextureIndex replacedIndex = index_;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    RestoreResult result;
    {
      const FailingSteps failing(failAt);
      result = RestoreOriginal(index_, archivePath(), 4, services_);
    }
    if (result.outcome == RestoreOutcome::kRestored) {
      EXPECT_EQ(Files(), pristine_);
      break;
    }
    EXPECT_EQ(result.outcome, RestoreOutcome::kFailed);
    EXPECT_THAT(result.message, HasSubstr("No space left on device"));
    EXPECT_EQ(Files(), replaced);
    EXPECT_EQ(index_, replacedIndex);
    EXPECT_EQ(Kept(4), Region(4, pristine_));
    ASSERT_LT(failAt, 100);
  }
}

// The pack: good files of every kind, a smaller one, a too-large one, one of the
// wrong kind, two that name one texture and one that names none.
TEST_F(OriginalsTest, AFolderWritesExactlyTheFilesThatCanGoIn) {
  const Bytes good1 = Dds(1, kDxtLength, 61);
  const Bytes good2 = MakeTga(8, 8, Pattern(kTgaLength, 62));
  const Bytes smaller4 = Dds(4, kDxtLength - 12, 64);
  WritePack("1.dds", good1);
  WritePack("2.tga", good2);
  WritePack("3.dds", Dds(3, kDxtLength + 40, 63));  // too large
  WritePack("4.dds", smaller4);
  RgbaImage picture;  // 4 x 4, where texture 5 is 8 x 8
  picture.width = picture.height = 4;
  picture.rgba.assign(4 * 4 * 4, 0x80);
  WritePack("5.png", EncodePng(picture));
  WritePack("7.png", good1);  // no such texture
  WritePack(".hidden.dds", good1);

  struct Case {
    const char* name;
    bool dryRun;
    Answer answer;
  };
  for (const Case& c : {Case{"dry run", true, Answer::kYes}, Case{"Yes", false, Answer::kYes},
                        Case{"No", false, Answer::kNo}}) {
    SCOPED_TRACE(c.name);
    PutPristineBack();
    services_.answers = {c.answer};
    services_.messages.clear();
    const FolderReport report =
        ReplaceFromFolder(index_, archivePath(), packFolder(), c.dryRun, services_);
    std::vector<std::string> lines;
    for (const FolderLine& line : report.lines) lines.push_back(line.files + ": " + line.text);
    const std::string fourth = c.dryRun ? "4.dds: Would be written (File is 12 bytes smaller)."
                               : c.answer == Answer::kYes
                                   ? "4.dds: Done."
                                   : "4.dds: File is 12 bytes smaller; the answer "
                                     "was No. Not written.";
    const std::string good = c.dryRun ? "Would be written." : "Done.";
    EXPECT_THAT(
        lines, ElementsAre("1.dds: " + good, "2.tga: " + good, "3.dds: File is 40 bytes too large.",
                           fourth, HasSubstr("is a picture of 4 x 4, but the texture is 8 x 8"),
                           "7.png: No texture in the list is named 7. Not written."));
    EXPECT_FALSE(report.allWent());
    if (c.dryRun) {
      EXPECT_THAT(services_.messages, IsEmpty());
      EXPECT_EQ(Files(), pristine_);
      EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archivePath()).originals()));
      EXPECT_EQ(report.summary,
                "3 of 5 textures would be written; nothing was written (dry run). Not written: "
                "3.dds, 5.png, 7.png.");
      continue;
    }
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, "4.dds: File is 12 bytes smaller, continue?");
    SetFiles expected = pristine_;
    Bytes& part0 = expected.part0;
    const auto put = [&](Bytes& part, std::int32_t r, ByteSpan header, ByteSpan pixels) {
      const auto at = static_cast<std::size_t>(pristineIndex_.record(r).headerPos - 1);
      std::copy(header.begin(), header.end(), part.begin() + at);
      std::copy(pixels.begin(), pixels.end(), part.begin() + at + 20);
    };
    const auto headerAfter = [&](std::int32_t r, const char(&code)[5], std::int32_t length) {
      ResourceHeader header;
      const Bytes old = Region(r, pristine_);
      std::copy_n(old.begin(), 20, header.bytes.begin());
      PutFormat(header.bytes, 0, FourCc(code));
      PutI32(header.bytes, 4, length);
      PutI16(header.bytes, 12, 16);
      PutI16(header.bytes, 14, 16);
      PutU8(header.bytes, 19, 1);  // the file's two levels
      return header;
    };
    put(part0, 1, headerAfter(1, "DXT1", kDxtLength).bytes, ByteSpan(good1).subspan(128));
    put(part0, 2, Region(2, pristine_), ByteSpan(good2).subspan(18));  // same header fields
    if (c.answer == Answer::kYes) {
      put(expected.part1, 4, headerAfter(4, "DXT1", kDxtLength - 12).bytes,
          ByteSpan(smaller4).subspan(128));
    }
    const SetFiles written = Files();
    EXPECT_EQ(written.part0, expected.part0);
    EXPECT_EQ(written.part1, expected.part1);
    EXPECT_EQ(ParseIndexCache(written.cache), index_);
    EXPECT_EQ(Reopened(), index_);
    const std::vector<std::int32_t> changed = c.answer == Answer::kYes
                                                  ? std::vector<std::int32_t>{1, 2, 4}
                                                  : std::vector<std::int32_t>{1, 2};
    EXPECT_EQ(Changed(), changed);
    EXPECT_EQ(report.written, static_cast<int>(changed.size()));
    EXPECT_EQ(KeptOriginalNumbers(archivePath()), changed);
    for (std::int32_t r : changed) EXPECT_EQ(Kept(r), Region(r, pristine_));

    const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services_);
    EXPECT_EQ(all.restored, static_cast<int>(changed.size()));
    EXPECT_EQ(Files(), pristine_);
  }
}

TEST_F(OriginalsTest, TwoFilesForOneTextureWriteNeitherAndAFullPackSaysAllWent) {
  WritePack("1.dds", Dds(1, kDxtLength, 71));
  WritePack("1.raw", Dds(1, kDxtLength, 72));
  WritePack("3.dds", Dds(3, kDxtLength, 73));
  const FolderReport report =
      ReplaceFromFolder(index_, archivePath(), packFolder(), false, services_);
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_EQ(report.lines[0].files, "1.dds, 1.raw");
  EXPECT_EQ(report.lines[0].text, "2 files name texture 1; keep one of them. Not written.");
  EXPECT_EQ(report.lines[1].text, "Done.");
  EXPECT_THAT(Changed(), ElementsAre(3));
  EXPECT_FALSE(report.allWent());

  std::filesystem::remove(packFolder() / "1.raw");
  const FolderReport second =
      ReplaceFromFolder(index_, archivePath(), packFolder(), false, services_);
  EXPECT_TRUE(second.allWent());
  EXPECT_EQ(second.summary, "Replaced 2 of 2 textures.");
  EXPECT_THAT(Changed(), ElementsAre(1, 3));
  // 3 was written twice: its first original stays.
  EXPECT_EQ(Kept(3), Region(3, pristine_));

  const FolderReport none =
      ReplaceFromFolder(index_, archivePath(), folder_.path() / "missing", false, services_);
  EXPECT_FALSE(none.allWent());
  EXPECT_THAT(none.summary, StartsWith("Error: "));
}

// Killed at every step of a two-texture batch that changes the disk, then
// opened again: the pack is old or new as a whole, the cache agrees with the
// parts, and the store keeps the pristine original of every texture that may
// have been touched, and nothing else.
TEST_F(OriginalsTest, AKillAtAnyStepOfABatchLeavesThePackOldOrNew) {
  WritePack("1.dds", Dds(1, kDxtLength, 81));
  WritePack("4.dds", Dds(4, kDxtLength, 82));
  const auto batch = [&] {
    RecordingServices quiet;
    if (!ReplaceFromFolder(index_, archivePath(), packFolder(), false, quiet).allWent()) {
      throw std::runtime_error("the batch did not finish");
    }
  };
  batch();
  const SetFiles done = Files();
  const TextureIndex doneIndex = index_;

  int crashes = 0, newSeen = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at step " + std::to_string(n));
    PutPristineBack();
    if (RunCrashingAtStep(n, batch) == CrashRun::kFinished) break;
    ++crashes;
    const TextureIndex reopened = Reopened();  // rolls a leftover journal back
    EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archivePath()).journal()));
    const SetFiles now = Files();
    const bool packIsNew = Region(1, now) == Region(1, done);
    for (std::int32_t r : {1, 4}) {
      SCOPED_TRACE(r);
      const bool isNew = Region(r, now) == Region(r, done);
      EXPECT_EQ(isNew, packIsNew) << "half of the pack was written";
      if (!isNew) {
        EXPECT_EQ(Region(r, now), Region(r, pristine_));
      }
      EXPECT_EQ(reopened.record(r), (isNew ? doneIndex : pristineIndex_).record(r));
      const Bytes kept = Kept(r);
      if (isNew) {
        EXPECT_FALSE(kept.empty());
        ++newSeen;
      }
      if (!kept.empty()) {
        EXPECT_EQ(kept, Region(r, pristine_));
      }
    }
    // Nothing outside the two textures moved.
    EXPECT_EQ(Region(2, now), Region(2, pristine_));
    EXPECT_EQ(Region(3, now), Region(3, pristine_));
  }
  // Per texture the store's entry; then the pack's journal, the parts, the
  // cache and the journal's removal, after which the pack is new.
  EXPECT_GT(crashes, 20);
  EXPECT_GT(newSeen, 0);
}

// A batch whose journal is gone but whose folder cannot be flushed stands: each
// texture is done, with a note that a system stop may still put the pack back;
// the steps that fail before the journal's removal leave every texture unwritten.
TEST_F(OriginalsTest, ABatchThatStandsUnflushedIsDoneWithANote) {
  WritePack("1.dds", Dds(1, kDxtLength, 83));
  WritePack("4.dds", Dds(4, kDxtLength, 84));
  int steps = 0;
  {
    const FailingSteps counting(0);
    RecordingServices quiet;
    ASSERT_TRUE(ReplaceFromFolder(index_, archivePath(), packFolder(), false, quiet).allWent());
    steps = FailingSteps::steps();
  }
  const SetFiles done = Files();
  struct Case {
    int failAt;
    bool stands;
  };
  for (const Case c : {Case{steps, true}, Case{steps - 1, false}}) {
    SCOPED_TRACE(c.failAt);
    PutPristineBack();
    FolderReport report;
    {
      const FailingSteps failing(c.failAt);
      RecordingServices quiet;
      report = ReplaceFromFolder(index_, archivePath(), packFolder(), false, quiet);
    }
    ASSERT_EQ(report.lines.size(), 2u);
    for (const FolderLine& line : report.lines) {
      if (c.stands) {
        EXPECT_EQ(line.text,
                  "Done, but The textures were written, but Cannot write: No space left on "
                  "device. Should the system stop before it writes the folder out, the next "
                  "opening of the folder puts the textures back as they were before.");
      } else {
        EXPECT_THAT(line.text, StartsWith("Error: "));
      }
      EXPECT_EQ(line.written, c.stands);
    }
    const SetFiles now = Files();
    for (std::int32_t r : {1, 4}) {
      EXPECT_EQ(Region(r, now), Region(r, c.stands ? done : pristine_));
    }
  }
}

// A disk that refuses to keep the first texture's original stops the batch
// there: that texture says why, the next one waits, and nothing is written.
TEST_F(OriginalsTest, AnOriginalThatCannotBeKeptStopsTheBatch) {
  WritePack("1.dds", Dds(1, kDxtLength, 85));
  WritePack("4.dds", Dds(4, kDxtLength, 86));
  FolderReport report;
  {
    const FailingSteps failing(1);
    RecordingServices quiet;
    report = ReplaceFromFolder(index_, archivePath(), packFolder(), false, quiet);
  }
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_THAT(report.lines[0].text, AllOf(StartsWith("Error: "), HasSubstr("original"),
                                          HasSubstr("No space left on device")));
  EXPECT_EQ(report.lines[1].text, "Not written: the writes stopped at the error of 1.dds.");
  EXPECT_EQ(report.written, 0);
  EXPECT_EQ(Files(), pristine_);
}

// Past the memory it may hold, a folder's files are checked, let go and read
// again for their writes: a file that changed in between is not written.
TEST_F(OriginalsTest, FilesLetGoAfterTheChecksAreWrittenOnlyAsTheyWereChecked) {
  WritePack("1.dds", Dds(1, kDxtLength, 91));
  WritePack("2.tga", MakeTga(8, 8, Pattern(kTgaLength, 92)));
  WritePack("4.dds", Dds(4, kDxtLength - 8, 94));
  // The question about 4.dds comes once 1.dds was checked; the user edits 1.dds meanwhile.
  class EditingServices : public RecordingServices {
   public:
    std::function<void()> onQuestion;
    Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                       std::string_view title) override {
      if (buttons == Buttons::kYesNo) onQuestion();
      return RecordingServices::ShowMessage(text, buttons, icon, title);
    }
  } services;
  services.onQuestion = [&] { WritePack("1.dds", Dds(1, kDxtLength, 95)); };
  services.answers = {Answer::kYes};
  const FolderReport report =
      ReplaceFromFolder(index_, archivePath(), packFolder(), false, services, /*holdAtMost=*/0);
  ASSERT_EQ(report.lines.size(), 3u);
  EXPECT_EQ(report.lines[0].text, "Error: " + (packFolder() / "1.dds").string() +
                                      " changed since it was checked. Not written.");
  EXPECT_EQ(report.lines[1].text, "Done.");
  EXPECT_EQ(report.lines[2].text, "Done.");
  EXPECT_THAT(Changed(), ElementsAre(2, 4));
  const SetFiles now = Files();
  EXPECT_EQ(Region(1, now), Region(1, pristine_));
  // What 4.dds held is what went in.
  const Bytes source = ReadFileBytes(packFolder() / "4.dds");
  const Bytes region = Region(4, now);
  EXPECT_TRUE(std::equal(source.begin() + 128, source.end(), region.begin() + 20));
}

}  // namespace
}  // namespace sarkvane::testing

namespace sarkvane::testing {
namespace {

// A "PCD9" inside texture 1's pixel data is found as texture 2, which lies
// wholly inside it; texture 3 follows. Each window of the scan finds one magic,
// so texture 2's lies in a window of its own.
class OverlapTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kOuterLength = 4096, kInnerLength = 1000, kInnerAt = 2500;

  void SetUp() override {
    PartBuilder part;
    const std::int32_t outer =
        part.Add(MakeHeader(FourCc("DXT1"), kOuterLength, 32, 32, 0), Pattern(kOuterLength, 1));
    part.Put(static_cast<std::uint64_t>(outer) - 1 + 20 + kInnerAt,
             MakeHeader(FourCc("DXT1"), kInnerLength, 16, 16, 0), Pattern(kInnerLength, 2));
    part.Add(MakeHeader(FourCc("DXT1"), 512, 16, 16, 0), Pattern(512, 3), 2000);
    part.Fill(64);
    part.Write(ArchiveSetPaths(archivePath()).part(0));
    RecordingServices quiet;
    quiet.answers = {Answer::kYes};
    EXPECT_EQ(OpenIndex(archivePath(), index_, quiet).outcome, OpenOutcome::kScanned);
    EXPECT_EQ(index_.count(), 3);
    pristine_ = ReadFileBytes(ArchiveSetPaths(archivePath()).part(0));
    pristineCache_ = ReadFileBytes(ArchiveSetPaths(archivePath()).cache());
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  Bytes Source(std::int32_t r, std::uint32_t seed) const {
    return MakeDds(FourCc("DXT1"), 16, 16, 1, Pattern(index_.record(r).length, seed));
  }
  std::string Replace(std::int32_t r, std::uint32_t seed) {
    WriteFileBytes(folder_.path() / "source.dds", Source(r, seed));
    RecordingServices services;
    EXPECT_EQ(ShowReplaceResult(
                  ReplaceTexture(index_, archivePath(), r, folder_.path() / "source.dds", services),
                  services),
              ReplaceOutcome::kDone)
        << (services.messages.empty() ? "" : services.messages.back().text);
    return services.messages.empty() ? "" : services.messages.back().text;
  }
  void Restore(std::int32_t r) {
    RecordingServices services;
    EXPECT_EQ(RestoreOriginal(index_, archivePath(), r, services).outcome,
              RestoreOutcome::kRestored);
  }

  TempFolder folder_;
  TextureIndex index_;
  Bytes pristine_, pristineCache_;
};

TEST_F(OverlapTest, ReplacingTheOuterTextureKeepsTheInnerOnesOriginalAndSaysSo) {
  EXPECT_EQ(Replace(1, 10),
            "Done. The new data reaches over texture 2 as well (the textures overlap); the "
            "original of each was kept, so restoring them gives every byte back.");
  EXPECT_TRUE(HasKeptOriginal(archivePath(), 2));
  EXPECT_EQ(Replace(3, 11), "Done.");
}

// Whatever the order of replacements and restores, putting every original
// back gives the pristine part and cache back, byte for byte.
TEST_F(OverlapTest, RestoringAllAfterAnyOrderGivesThePristinePartBack) {
  const std::vector<std::pair<std::string, std::function<void()>>> orders = {
      {"outer, then inner", [&] { Replace(1, 20); }},
      {"inner, outer", [&] { Replace(2, 21), Replace(1, 22); }},
      {"inner, outer, restore inner", [&] { Replace(2, 23), Replace(1, 24), Restore(2); }},
      {"outer, restore inner", [&] { Replace(1, 25), Restore(2); }},
      {"outer, restore outer, inner, outer",
       [&] { Replace(1, 26), Restore(1), Replace(2, 30), Replace(1, 31); }},
      {"inner, outer, restore outer, outer",
       [&] { Replace(2, 27), Replace(1, 28), Restore(1), Replace(1, 29); }},
  };
  for (const auto& [name, steps] : orders) {
    SCOPED_TRACE(name);
    WriteFileBytes(ArchiveSetPaths(archivePath()).part(0), pristine_);
    WriteFileBytes(ArchiveSetPaths(archivePath()).cache(), pristineCache_);
    std::filesystem::remove_all(ArchiveSetPaths(archivePath()).originals());
    index_ = ParseIndexCache(pristineCache_);
    steps();
    RecordingServices services;
    const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services);
    for (const RestoreResult& problem : all.problems) {
      EXPECT_THAT(problem.message, HasSubstr("as well (the textures overlap)"));
    }
    EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).part(0)), pristine_);
    EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).cache()), pristineCache_);
    EXPECT_EQ(KeptOriginalNumbers(archivePath()), std::vector<std::int32_t>{});
  }
}

// In one pack, the inner texture is checked again after the outer one is
// written: its header is gone, so it is not written into the outer's new data.
TEST_F(OverlapTest, APackChecksEachTextureAgainstWhatTheEarlierOnesLeft) {
  const std::filesystem::path pack = folder_.path() / "pack";
  std::filesystem::create_directory(pack);
  WriteFileBytes(pack / "1.dds", Source(1, 30));
  WriteFileBytes(pack / "2.dds", Source(2, 31));
  RecordingServices services;
  const FolderReport report = ReplaceFromFolder(index_, archivePath(), pack, false, services);
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_THAT(report.lines[0].text, StartsWith("Done. The new data reaches over texture 2"));
  EXPECT_THAT(report.lines[1].text, StartsWith("Error: Record 2 of the cache no longer matches"));
  EXPECT_EQ(report.written, 1);
  const RestoreAllResult all = RestoreAllOriginals(index_, archivePath(), services);
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).part(0)), pristine_);
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).cache()), pristineCache_);
}

}  // namespace
}  // namespace sarkvane::testing
