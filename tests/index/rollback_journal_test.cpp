#include "index/rollback_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "common/format_error.h"
#include "common/hmac.h"
#include "common/machine_key.h"
#include "index/archive_lock.h"
#include "index/crc32.h"
#include "support/archive_builder.h"
#include "support/distinct_record.h"
#include "support/faults.h"
#include "support/recording_services.h"

namespace sarkvane {
namespace {

using testing::ArchiveFolder;
using testing::DistinctRecord;
using ::testing::HasSubstr;
using testing::MemoryPart;
using testing::Pattern;
using testing::ReadFileBytes;
using testing::RecordingServices;
using ::testing::StartsWith;
using testing::WriteFileBytes;

constexpr std::uint64_t kPartSize = (1 << 20) + 30000;

constexpr std::uint64_t kRegionOffset = 12345;
constexpr std::uint64_t kRegionLength = (1 << 20) + 100;  // one block and a bit

// The record the journal keeps: the texture's at the region, with room for it.
TextureRecord JournalRecord() {
  TextureRecord record = DistinctRecord(9);
  record.part = 0;
  record.headerPos = static_cast<std::int32_t>(kRegionOffset + 1);
  record.capacity = static_cast<std::int32_t>(kRegionLength - 20);
  return record;
}

// Part 0 of random bytes with a resource magic before the region, a cache of
// three records, and a journal entry for a texture's region larger than one
// block of the journal's copying.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = Pattern(kPartSize, 7);
    for (std::size_t i = 0; i < kResourceMagic.size(); ++i) {
      original_[kRegionOffset - 4 + i] = static_cast<std::byte>(kResourceMagic[i]);
    }
    WriteFileBytes(folder_.part(0), original_);
    index_.reset();
    for (std::int32_t seed = 1; seed <= 3; ++seed)
      index_.record(index_.append()) = DistinctRecord(seed);
    WriteIndexCacheFile(folder_.archivePath(), index_);
    originalCache_ = ReadFileBytes(folder_.cache());

    entry_.partSize = kPartSize;
    entry_.regionOffset = kRegionOffset;
    entry_.regionLength = kRegionLength;
    entry_.recordNumber = 2;
    EncodeCacheRecord(JournalRecord(), entry_.cacheRecord);
  }

  std::filesystem::path journal() const { return ArchiveSetPaths(folder_.archivePath()).journal(); }
  Bytes part() const { return ReadFileBytes(folder_.part(0)); }
  Bytes cache() const { return ReadFileBytes(folder_.cache()); }

  // Rewrites the journal's seal as key would make it (none: as an earlier
  // release wrote it, without one) and its CRC to match.
  void Reseal(const std::optional<MachineKey>& key,
              std::uint32_t version = journal_layout::kVersion) {
    Bytes bytes = ReadFileBytes(journal());
    bytes.resize(bytes.size() - journal_layout::kSealSize - 4);
    PutU32(bytes, journal_layout::kVersionOffset, version);
    if (key) {
      const Sha256Digest seal = HmacSha256Of(*key, bytes);
      for (const std::uint8_t b : seal) bytes.push_back(static_cast<std::byte>(b));
    }
    const std::uint32_t crc = Crc32Of(bytes);
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, bytes.size() - 4, crc);
    WriteFileBytes(journal(), bytes);
  }
  // The new bytes ChangeRegion writes.
  Bytes NewRegion(const JournalEntry& entry) const { return Pattern(entry.regionLength, 8); }
  void WriteTheJournal(const JournalEntry& entry) {
    const auto file = OpenFile(folder_.part(0), OpenMode::kRead);
    const Bytes newRegion = NewRegion(entry);
    WriteJournal(folder_.archivePath(), entry, *file,
                 [&](const std::function<void(ByteSpan)>& take) { take(newRegion); });
  }
  // What the replacement would have done after the journal: new bytes in the
  // region and a new record in the cache.
  void ChangeRegion() {
    const auto file = OpenFile(folder_.part(0), OpenMode::kReadWrite);
    file->WriteAt(entry_.regionOffset, NewRegion(entry_));
  }
  // The entry as ReadJournal gives it back: with the part's identity and the
  // new bytes' checksums.
  JournalEntry Journaled(const JournalEntry& entry) const {
    const auto file = OpenFile(journal(), OpenMode::kRead);
    const std::optional<JournalEntry> read = ReadJournal(*file);
    EXPECT_TRUE(read);
    JournalEntry expected = entry;
    expected.partIdentity = IdentityOf(folder_.part(0));
    expected.sealed = true;
    expected.newChecksums = read ? read->newChecksums : std::vector<std::uint32_t>();
    return expected;
  }
  void ChangeRegionAndRecord() {
    ChangeRegion();
    const auto cacheFile = OpenFile(folder_.cache(), OpenMode::kReadWrite);
    Bytes record(kCacheRecordSize);
    EncodeCacheRecord(DistinctRecord(5), record);
    cacheFile->WriteAt(CacheRecordOffset(entry_.recordNumber), record);
  }
  // The original cache with the journal's record in its slot.
  Bytes CacheWithJournalRecord() const {
    Bytes expected = originalCache_;
    std::copy(entry_.cacheRecord.begin(), entry_.cacheRecord.end(),
              expected.begin() + CacheRecordOffset(entry_.recordNumber));
    return expected;
  }

  ArchiveFolder folder_;
  Bytes original_, originalCache_;
  TextureIndex index_;
  JournalEntry entry_;
  RecordingServices services_;
};

TEST_F(JournalTest, RollingBackPutsTheOldBytesAndTheOldRecordBack) {
  WriteTheJournal(entry_);
  const Bytes written = ReadFileBytes(journal());
  ASSERT_EQ(written.size(), journal_layout::kHeaderSize + entry_.regionLength +
                                4 * JournalSegments(entry_).size() + journal_layout::kSealSize + 4);
  EXPECT_EQ(AsChars(ByteSpan(written).first(8)), "SRKVJRNL");
  EXPECT_TRUE(std::equal(written.begin() + journal_layout::kOldBytesOffset,
                         written.begin() + journal_layout::kOldBytesOffset +
                             static_cast<std::ptrdiff_t>(entry_.regionLength),
                         original_.begin() + static_cast<std::ptrdiff_t>(entry_.regionOffset)));
  const JournalEntry journaled = Journaled(entry_);
  {
    const auto file = OpenFile(journal(), OpenMode::kRead);
    EXPECT_EQ(ReadJournal(*file), journaled);
  }
  // One checksum for each 512-byte sector of the part, cut at the header's end
  // and at 1 MiB from the region's start.
  EXPECT_EQ(journaled.newChecksums.size(), JournalSegments(entry_).size());
  EXPECT_EQ(JournalSegments(entry_).front(),
            std::make_pair(entry_.regionOffset, entry_.regionOffset + 20));
  EXPECT_EQ(JournalSegments(entry_)[1],
            std::make_pair(entry_.regionOffset + 20, (entry_.regionOffset + 20) / 512 * 512 + 512));

  ChangeRegionAndRecord();
  ASSERT_NE(part(), original_);
  const RollbackReport report = RollBackJournal(folder_.archivePath());
  EXPECT_EQ(report.kind, RollbackKind::kRolledBack);
  EXPECT_EQ(report.entry, journaled);
  EXPECT_TRUE(report.cacheRestored);
  EXPECT_EQ(part(), original_);
  EXPECT_EQ(cache(), CacheWithJournalRecord());
  EXPECT_FALSE(std::filesystem::exists(journal()));
  EXPECT_EQ(RollBackJournal(folder_.archivePath()).kind, RollbackKind::kNoJournal);
}

// An interrupted write leaves each block of the region old or new, in any
// mix (a power cut keeps some of the writes since the last flush): every such
// journal is the set's own, and rolling it back gives the old bytes back.
TEST_F(JournalTest, ARegionOfOldAndNewSegmentsIsRolledBack) {
  const auto segments = JournalSegments(entry_);
  const std::size_t count = segments.size();
  const std::vector<std::pair<std::string, std::function<bool(std::size_t)>>> mixes = {
      {"the header only", [](std::size_t i) { return i == 0; }},
      {"all but the header", [](std::size_t i) { return i != 0; }},
      {"every other segment", [](std::size_t i) { return i % 2 == 1; }},
      {"all but the last", [count](std::size_t i) { return i + 1 < count; }},
      {"all", [](std::size_t) { return true; }},
  };
  const Bytes newRegion = NewRegion(entry_);
  for (const auto& [name, isNew] : mixes) {
    SCOPED_TRACE(name);
    WriteFileBytes(folder_.part(0), original_);
    WriteTheJournal(entry_);
    {
      const auto file = OpenFile(folder_.part(0), OpenMode::kReadWrite);
      for (std::size_t i = 0; i < count; ++i) {
        if (!isNew(i)) continue;
        const auto [from, to] = segments[i];
        file->WriteAt(from, ByteSpan(newRegion).subspan(from - entry_.regionOffset, to - from));
      }
    }
    EXPECT_EQ(RollBackJournal(folder_.archivePath()).kind, RollbackKind::kRolledBack);
    EXPECT_EQ(part(), original_);
    EXPECT_FALSE(std::filesystem::exists(journal()));
  }
}

// A game update that appends to the part after a killed replacement changes
// nothing the journal covers: it is still rolled back, and the new bytes stay.
TEST_F(JournalTest, APartThatGrewAfterTheRegionIsStillRolledBack) {
  WriteTheJournal(entry_);
  ChangeRegion();
  const Bytes appended = Pattern(7000, 14);
  Bytes grown = part();
  grown.insert(grown.end(), appended.begin(), appended.end());
  WriteFileBytes(folder_.part(0), grown);
  EXPECT_EQ(RollBackJournal(folder_.archivePath()).kind, RollbackKind::kRolledBack);
  Bytes expected = original_;
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(part(), expected);
}

// A journal may hold the one copy of bytes already overwritten in the part, so writing another in
// its place has to fail and leave the file as it is.
TEST_F(JournalTest, AJournalIsNeverWrittenOverAnother) {
  WriteFileBytes(journal(), AsBytes("someone else's"));
  EXPECT_THROW(WriteTheJournal(entry_), FileError);
  EXPECT_EQ(AsChars(ReadFileBytes(journal())), "someone else's");
}

// The part is restored in all three cases, and cacheRestored is false because the record could not
// be written without making, growing or following a file.
TEST_F(JournalTest, TheCacheIsNeverCreatedLengthenedOrFollowed) {
  ArchiveFolder outside;
  const std::filesystem::path target = outside.path() / "target";
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // The short cache ends 49 bytes into slot 2, inside the record, so writing the record back would
  // lengthen the file.
  const Case cases[] = {
      {"no cache", [&] { std::filesystem::remove(folder_.cache()); }},
      {"a cache too short for the slot",
       [&] { std::filesystem::resize_file(folder_.cache(), CacheRecordOffset(2) + 49); }},
      {"a link to another file",
       [&] {
         WriteFileBytes(target, originalCache_);
         std::filesystem::remove(folder_.cache());
         std::filesystem::create_symlink(target, folder_.cache());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name decides whether it is skipped, so a case that makes a symbolic link must
    // keep the word link in its name.
    if (!kCanMakeSymbolicLinks && std::string_view(c.name).find("link") != std::string_view::npos)
      continue;
    WriteFileBytes(folder_.part(0), original_);
    // Removed first, because a case may leave a link here and writing could go through it to its
    // target.
    std::filesystem::remove(folder_.cache());
    WriteFileBytes(folder_.cache(), originalCache_);
    c.prepare();
    // symlink_status looks at the entry itself, so a link counts as there whatever has become of
    // its target.
    const bool cacheThere =
        std::filesystem::exists(std::filesystem::symlink_status(folder_.cache()));
    const Bytes cacheBefore = cacheThere ? ReadFileBytes(folder_.cache()) : Bytes();
    WriteTheJournal(entry_);
    ChangeRegion();
    const RollbackReport report = RollBackJournal(folder_.archivePath());
    EXPECT_EQ(report.kind, RollbackKind::kRolledBack);
    EXPECT_FALSE(report.cacheRestored);
    EXPECT_EQ(part(), original_);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder_.cache())),
              cacheThere);
    if (cacheThere) {
      EXPECT_EQ(ReadFileBytes(folder_.cache()), cacheBefore);
    }
  }
  if (kCanMakeSymbolicLinks) {
    EXPECT_EQ(ReadFileBytes(target), originalCache_);
  }
}

// Cut at every length, or with any one byte changed, a journal is torn: it is
// removed, and the part (which a torn journal's writer never touched) is left
// as it is. Only a changed version is not taken for a tear.
TEST_F(JournalTest, ATornJournalIsRemovedAndThePartLeftAlone) {
  // The two loops below roll back about once per byte of the journal, so a region of 40 bytes
  // instead of a mebibyte keeps them short.
  entry_.regionLength = 40;
  WriteTheJournal(entry_);
  const Bytes whole = ReadFileBytes(journal());
  const Bytes partNow = Pattern(kPartSize, 9);  // as a torn journal's writer left it
  WriteFileBytes(folder_.part(0), partNow);
  const auto expectTorn = [&](const Bytes& journalBytes) {
    WriteFileBytes(journal(), journalBytes);
    EXPECT_EQ(RollBackJournal(folder_.archivePath()).kind, RollbackKind::kTornRemoved);
    EXPECT_FALSE(std::filesystem::exists(journal()));
  };
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length));
    expectTorn(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    SCOPED_TRACE("byte " + std::to_string(at) + " changed");
    Bytes changed = whole;
    changed[at] ^= std::byte{0x10};
    // A changed version may mean another layout, so the rollback throws and keeps the file; the
    // next round writes over it.
    if (at >= journal_layout::kVersionOffset && at < journal_layout::kVersionOffset + 4) {
      WriteFileBytes(journal(), changed);
      EXPECT_THROW(RollBackJournal(folder_.archivePath()), FormatError);
      EXPECT_TRUE(std::filesystem::exists(journal()));
      continue;
    }
    expectTorn(changed);
  }
  // One byte too many counts as torn as well: the length must match exactly.
  Bytes longer = whole;
  longer.push_back(std::byte{0});
  expectTorn(longer);
  // The part is not reset between the tries, so one look at the end catches a write made by any of
  // them.
  EXPECT_EQ(part(), partNow);
  EXPECT_EQ(cache(), originalCache_);

  RecordingServices opening;
  WriteFileBytes(journal(), Bytes(whole.begin(), whole.end() - 1));
  EXPECT_TRUE(RollBackLeftoverJournal(folder_.archivePath(), opening));
  ASSERT_EQ(opening.messages.size(), 1u);
  EXPECT_EQ(opening.messages[0].text,
            "A replacement in " + folder_.path().string() +
                " had been interrupted before it changed anything; its unfinished journal "
                "bigfile.journal was removed.");
}

// A journal made by hand or for another copy of the set, with a right
// checksum, may name anything: it is applied only to the file it was written
// for, where its region holds its old or its new bytes; otherwise it is
// reported and kept, and the set is read as it is, nothing written into it.
TEST_F(JournalTest, AJournalThatCannotBeAppliedIsReportedAndKept) {
  ArchiveFolder outside;
  const std::filesystem::path outsideFile = outside.path() / "victim";
  const Bytes outsideBytes = Pattern(kPartSize, 10);
  struct Case {
    const char* name;
    std::function<void(JournalEntry&)> entry;  // the entry to journal
    std::function<void()> afterwards;          // and what then changes in the folder
    std::string reason;
  };
  const auto none = [] {};
  const Case cases[] = {
      {"a part after a missing one",
       [&](JournalEntry& e) {
         e.part = 2;
         WriteFileBytes(folder_.part(2), Pattern(kPartSize, 11));
       },
       none, "it names bigfile.002, but bigfile.001 is missing"},
      {"a part that is not there",
       [&](JournalEntry& e) {
         e.part = 1;
         WriteFileBytes(folder_.part(1), Pattern(kPartSize, 11));
       },
       [&] { std::filesystem::remove(folder_.part(1)); },
       "it names bigfile.001, but bigfile.001 is missing"},
      {"a part cut short of the region", [](JournalEntry&) {},
       [&] {
         std::filesystem::resize_file(folder_.part(0),
                                      entry_.regionOffset + entry_.regionLength - 1);
       },
       "bigfile.000 is 1061020 bytes long, too short for the region the journal covers (up to "
       "byte 1061021): it is no longer the part the journal belongs to"},
      {"another copy of the part", [](JournalEntry&) {},
       [&] {
         // Written beside it and renamed over it: another file with the same bytes.
         WriteFileBytes(folder_.path() / "copy", original_);
         std::filesystem::rename(folder_.path() / "copy", folder_.part(0));
       },
       "it was written for another file than bigfile.000 (another copy of the set, or a file "
       "put in its place since)"},
      // The old bytes kept are not the part's, and the part was not written.
      {"a region of neither its old nor its new bytes", [](JournalEntry&) {}, none,
       "the bytes at byte 12346 of bigfile.000 are neither those it kept nor those it was "
       "writing: they changed since, and writing its old bytes back would undo that"},
      {"an earlier release's journal", [](JournalEntry&) {},
       [&] {
         // Version 1: the header ends with the cache record, and no checksums follow.
         Bytes v1 = ReadFileBytes(journal());
         v1.erase(v1.begin() + journal_layout::kHeaderSizeV1,
                  v1.begin() + journal_layout::kHeaderSize);
         v1.resize(journal_layout::kHeaderSizeV1 + entry_.regionLength);
         PutU32(v1, journal_layout::kVersionOffset, 1);
         const std::uint32_t crc = Crc32Of(v1);
         v1.resize(v1.size() + 4);
         PutU32(v1, v1.size() - 4, crc);
         WriteFileBytes(journal(), v1);
       },
       "it was written by an earlier release, which did not sign its journals"},
      {"an earlier release's journal of version 2", [](JournalEntry&) {},
       [&] { Reseal(std::nullopt, 2); },
       "it was written by an earlier release, which did not sign its journals"},
      // What a journal holds says nothing of who wrote it: one made by hand
      // with the part's identity and the checksums of its bytes, one signed on
      // another computer, and one changed after it was signed are all refused.
      {"a hand-made journal", [](JournalEntry&) {}, [&] { Reseal(MachineKey{}); },
       "it is not signed with this computer's key ("},
      {"another computer's journal", [](JournalEntry&) {},
       [&] {
         MachineKey other{};
         other.fill(std::byte{0x5a});
         Reseal(other);
       },
       "it was written on another computer (the set was copied or moved here since), made by "
       "hand or changed since"},
      {"a journal changed after it was signed", [](JournalEntry&) {},
       [&] {
         Bytes bytes = ReadFileBytes(journal());
         bytes[journal_layout::kOldBytesOffset] ^= std::byte{1};
         PutU32(bytes, bytes.size() - 4, Crc32Of(ByteSpan(bytes).first(bytes.size() - 4)));
         WriteFileBytes(journal(), bytes);
       },
       "it is not signed with this computer's key ("},
      {"a region past the part's end",
       [](JournalEntry& e) { e.regionOffset = kPartSize - e.regionLength + 1; }, none,
       "do not lie inside the 1078576 bytes of the part it names"},
      {"a region that is no texture's", [](JournalEntry& e) { e.regionOffset = 20000; }, none,
       "its region, at byte 20001 of bigfile.000, is no texture's: no \"PCD9\" comes before it"},
      {"another texture's record",
       [](JournalEntry& e) {
         TextureRecord elsewhere = JournalRecord();
         elsewhere.headerPos += 8;
         EncodeCacheRecord(elsewhere, e.cacheRecord);
       },
       none, "the cache record it keeps is not the one of the texture at its region"},
      {"a region over the next resource header", [](JournalEntry&) {},
       [&] {
         // The texture declares 100 bytes, and another resource begins 5000 bytes in.
         const auto file = OpenFile(folder_.part(0), OpenMode::kReadWrite);
         Bytes length(4);
         PutI32(length, 0, 100);
         file->WriteAt(kRegionOffset + 4, length);
         file->WriteAt(kRegionOffset + 20 + 5000, AsBytes("PCD9"));
       },
       "its 1048656 bytes of pixel data reach past the texture's room in bigfile.000, 5000 bytes"},
      {"a checksum more than its segments", [](JournalEntry& e) { e.newChecksums.push_back(0); },
       none, "it keeps 2052 checksums for the 2051 segments of its region"},
      {"a negative part", [](JournalEntry& e) { e.part = -1; }, none, "it names part -1"},
      {"a negative record", [](JournalEntry& e) { e.recordNumber = -5; }, none,
       "it names cache record -5"},
      {"a part that is a link", [](JournalEntry&) {},
       [&] {
         WriteFileBytes(outsideFile, outsideBytes);
         std::filesystem::remove(folder_.part(0));
         std::filesystem::create_symlink(outsideFile, folder_.part(0));
       },
       "bigfile.000 is a link; a part is written only as a real file in the set's folder, never "
       "through a link"},
      {"another version", [](JournalEntry&) {},
       [&] {
         const auto file = OpenFile(journal(), OpenMode::kReadWrite);
         Bytes version(4);
         PutU32(version, 0, 6);
         file->WriteAt(journal_layout::kVersionOffset, version);
       },
       "another version of the program (journal version 6)"},
      {"a folder", [](JournalEntry&) {},
       [&] {
         std::filesystem::remove(journal());
         std::filesystem::create_directory(journal());
       },
       "it is a folder"},
      {"a link", [](JournalEntry&) {},
       [&] {
         std::filesystem::remove(journal());
         std::filesystem::create_symlink(outsideFile, journal());
       },
       "is a link, not a journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!kCanMakeSymbolicLinks && std::string_view(c.name).find("link") != std::string_view::npos)
      continue;
    std::filesystem::remove_all(journal());
    std::filesystem::remove(folder_.part(0));
    std::filesystem::remove(folder_.part(2));
    WriteFileBytes(folder_.part(0), original_);
    WriteFileBytes(outsideFile, outsideBytes);
    JournalEntry entry = entry_;
    c.entry(entry);
    // Any bytes will do for the old ones: they come from a part of the right size.
    // Written as the writer would, for part 0's file, whatever part it names.
    MemoryPart anyBytes(Pattern(64, 12), 0, ~std::uint64_t{0} >> 1, UINT64_MAX);
    const Bytes newRegion = NewRegion(entry);
    entry.partIdentity = IdentityOf(folder_.part(0));
    for (const auto& [from, to] : JournalSegments(entry)) {
      entry.newChecksums.push_back(
          Crc32Of(ByteSpan(newRegion).subspan(from - entry.regionOffset, to - from)));
    }
    WriteJournalFile(journal(), journal_layout::kMagic, entry, anyBytes);
    c.afterwards();
    const auto partBefore = [&] {
      return std::filesystem::is_symlink(folder_.part(0)) ? outsideBytes : part();
    };
    const Bytes before = partBefore();

    TextureIndex index = index_;
    RecordingServices opening;
    EXPECT_EQ(OpenIndex(folder_.archivePath(), index, opening).outcome, OpenOutcome::kLoaded);
    ASSERT_EQ(opening.messages.size(), 1u);
    EXPECT_THAT(opening.messages[0].text,
                StartsWith("The archive set in " + folder_.path().string() +
                           " holds the journal of an interrupted replacement, bigfile.journal, "
                           "but it cannot be rolled back: "));
    EXPECT_THAT(opening.messages[0].text, HasSubstr(c.reason));
    EXPECT_EQ(opening.messages[0].icon, Icon::kCritical);
    EXPECT_THAT(opening.messages[0].text,
                HasSubstr("The journal is kept. Until it is rolled back or removed, nothing is "
                          "written into the set"));
    EXPECT_EQ(index, index_);  // the set is read as it is
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal())));
    EXPECT_EQ(partBefore(), before);
    EXPECT_EQ(ReadFileBytes(outsideFile), outsideBytes);
    EXPECT_EQ(cache(), originalCache_);
  }
}

TEST_F(JournalTest, OpeningRollsBackFirstAndSaysSoOnce) {
  WriteTheJournal(entry_);
  ChangeRegionAndRecord();
  TextureIndex index;
  EXPECT_EQ(OpenIndex(folder_.archivePath(), index, services_).outcome, OpenOutcome::kLoaded);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text,
            "A replacement in " + folder_.path().string() +
                " had been interrupted: the 1048676 bytes it changed at byte 12346 of "
                "bigfile.000 were written back, and record 2 of the cache, from bigfile.journal. "
                "The archive set is as it was before that replacement.");
  EXPECT_EQ(services_.messages[0].icon, Icon::kNone);
  EXPECT_EQ(part(), original_);
  EXPECT_EQ(index.record(2), JournalRecord());  // loaded after the rollback
  EXPECT_FALSE(std::filesystem::exists(journal()));
}

// Another writer holding the lock is still at work: its journal is live.
TEST_F(JournalTest, AJournalWhoseWriterHoldsTheLockIsLeftAlone) {
  WriteTheJournal(entry_);
  ChangeRegionAndRecord();
  const Bytes partNow = part();
  {
    const auto writer = LockArchiveSet(folder_.archivePath());
    ASSERT_NE(writer, nullptr);
    const ScopedArchiveLockPatience giveUpAtOnce(std::chrono::milliseconds(0));
    EXPECT_TRUE(RollBackLeftoverJournal(folder_.archivePath(), services_));
    EXPECT_TRUE(services_.messages.empty());
    EXPECT_TRUE(std::filesystem::exists(journal()));
    EXPECT_EQ(part(), partNow);
  }
  EXPECT_TRUE(RollBackLeftoverJournal(folder_.archivePath(), services_));
  EXPECT_EQ(part(), original_);
  EXPECT_EQ(services_.messages.size(), 1u);
}

}  // namespace
}  // namespace sarkvane
