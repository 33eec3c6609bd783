/*
 * Exercises the index cache, the file that lets a folder's texture index be reopened without
 * scanning the parts again. The tests run one cycle: build an index, save it, read it back through
 * the loader, the byte parser or the in-place record reader, and compare the result with what was
 * saved. Others start from a missing, damaged, linked, locked or unwritable cache and check the
 * outcome, the notices and that the caller's index and display stay as they should. Shared helpers
 * build indexes and raw cache bytes, while recording services script the answers and log what
 * would be shown, in order.
 */
#include "index/index_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/format_error.h"
#include "index/archive_lock.h"
#include "support/archive_builder.h"
#include "support/distinct_record.h"
#include "support/faults.h"
#include "support/recording_services.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveFolder;
using testing::DistinctRecord;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::RecordingServices;
using testing::WriteFileBytes;
using testing::WritePart;

// Compared character for character with the recorded message, so the CR LF and the capitals are
// part of the expectation.
constexpr std::string_view kQuestion =
    "This is a one time event that caches the file data for quick opening later.\r\n"
    "This cache routine expects that your files are UNMODDED by a previous version, Continue?";

// Builds an index whose records are numbered from 1 in the order given. Element 0 stays as reset()
// leaves it, so IndexOf({a, b}) has a count of 2 with a at record 1 and b at record 2.
TextureIndex IndexOf(const std::vector<TextureRecord>& records) {
  TextureIndex index;
  // Puts the index into its existing but empty state. A default-constructed index reports exists()
  // as false, which is a different state from an index with a count of 0.
  index.reset();
  for (const TextureRecord& record : records) index.record(index.append()) = record;
  return index;
}

// Pins the on-disk layout byte by byte, because a round trip alone would still pass if the encoder
// and decoder changed together and caches already on disk became unreadable.
TEST(CacheRecord, HasTheFiftyByteLayoutWithPartAndCapacityLast) {
  std::array<std::byte, kCacheRecordSize> bytes{};
  EncodeCacheRecord(DistinctRecord(7), bytes);
  // Numbers are stored low byte first and negatives in two's complement: -21 is 0xFFFFFFEB and so
  // EB FF FF FF, -300 is 0xFED4 and so D4 FE, and -70000 is 0xFFFEEE90 and so 90 EE FE FF. The
  // fields before part take 42 bytes, and the last two bring the record to 50.
  const Bytes expected = {
      // headerPos, length
      std::byte{0x0B}, std::byte{0x03}, std::byte{0x02}, std::byte{0x01}, std::byte{0x08},
      std::byte{0x07}, std::byte{0x06}, std::byte{0x05},
      // name "7.dds" and five spaces
      std::byte{'7'}, std::byte{'.'}, std::byte{'d'}, std::byte{'d'}, std::byte{'s'},
      std::byte{' '}, std::byte{' '}, std::byte{' '}, std::byte{' '}, std::byte{' '},
      // type 0x15 and three spaces, format -21
      std::byte{0x15}, std::byte{' '}, std::byte{' '}, std::byte{' '}, std::byte{0xEB},
      std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
      // width -2, height
      std::byte{0xFE}, std::byte{0xFF}, std::byte{0x12}, std::byte{0x11},
      // unk1..unk4, unk5 -300, unk6
      std::byte{0x13}, std::byte{0x14}, std::byte{0x15}, std::byte{0x16}, std::byte{0xD4},
      std::byte{0xFE}, std::byte{0x18}, std::byte{0x17},
      // unk7 -70000
      std::byte{0x90}, std::byte{0xEE}, std::byte{0xFE}, std::byte{0xFF},
      // part, capacity
      std::byte{0x17}, std::byte{0x0F}, std::byte{0x0E}, std::byte{0x0D}, std::byte{0x0C},
      std::byte{0x0B}, std::byte{0x0A}, std::byte{0x09}};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
  // The same bytes must decode to the record they came from, so the signed fields also have to
  // regain their sign.
  EXPECT_EQ(DecodeCacheRecord(bytes), DistinctRecord(7));
}

// Every write into a set takes the lock on its part 000, so each folder has one.
void AddEmptyPartZero(const ArchiveFolder& folder) { WriteFileBytes(folder.part(0), Bytes{}); }

// The cache of an index of DistinctRecord(1) alone: its count, record 0's
// blank slot, then the record.
void ExpectCacheOfRecordOne(const Bytes& file) {
  // 4 bytes of count, 50 for record 0's slot and 50 for record 1. The check is fatal because the
  // iterators below would run past the end of a shorter file; it leaves only this helper, not the
  // test that called it.
  ASSERT_EQ(file.size(), 104u);
  EXPECT_EQ(GetI32(file, 0), 1);
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 54), Bytes(50));
  EXPECT_EQ(DecodeCacheRecord(ByteSpan(file).subspan(54)), DistinctRecord(1));
}

// Gives each test its own folder and its own recorder. The part 000 made in SetUp is empty, and
// tests that need textures write their own part over it. No answer is scripted here, so an opening
// that asks unexpectedly fails the test.
class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { AddEmptyPartZero(folder); }

  ArchiveFolder folder;
  RecordingServices services;
};

TEST_F(CacheTest, ASavedIndexLoadsBackFieldForField) {
  TextureRecord replaced = DistinctRecord(2);
  replaced.capacity = 99999;  // more room than the current length, as after a replacement
  const TextureIndex saved = IndexOf({DistinctRecord(1), replaced, DistinctRecord(3)});
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), saved));

  // Starts as an index that does not exist, so everything compared below must have come from the
  // file.
  TextureIndex loaded;
  RecordingServices loading;
  ASSERT_TRUE(LoadIndexCache(folder.archivePath(), loaded, loading));
  EXPECT_EQ(loaded, saved);
  // Names keep their padding to ten characters in the list, as they do in the record.
  EXPECT_EQ(loading.list, (std::vector<std::string>{"1.dds     ", "2.dds     ", "3.dds     "}));
  const std::string lastPart = std::to_string(DistinctRecord(3).part);
  // The order matters: the busy cursor is off again before the labels are set. The number in a
  // label event is one less than the one in the enumerator's name, so "label 1" is kLabel2. After
  // a load both library figures are the part of the last record.
  EXPECT_EQ(loading.events, (std::vector<std::string>{
                                "busy on", "index replaced", "busy off", "label 2 Found\r\n 3",
                                "label 1 Library\r\n " + lastPart + " / " + lastPart}));
}

// Large enough for the image to span many pages and for the index to live in a
// large block.
TEST_F(CacheTest, ACacheOfManyRecordsLoadsBackInOrder) {
  // Makes a file of 4 + 50 * 100004 = 5000204 bytes, record 0's slot included.
  constexpr std::int32_t kRecords = 100'003;
  TextureIndex saved;
  saved.reset();
  for (std::int32_t k = 1; k <= kRecords; ++k) saved.append(DistinctRecord(k));
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), saved));

  TextureIndex loaded;
  ASSERT_TRUE(LoadIndexCache(folder.archivePath(), loaded, services));
  ASSERT_EQ(loaded.count(), kRecords);
  EXPECT_EQ(loaded, saved);
  // Parses the raw bytes as well, so the file itself is checked apart from the loader's way of
  // reading it.
  EXPECT_EQ(ParseIndexCache(ReadFileBytes(folder.cache())), saved);
}

TEST_F(CacheTest, ANewCacheOfOneRecordIs104BytesWithRecordZerosSlotBlank) {
  TextureIndex index = IndexOf({DistinctRecord(1)});
  // A value that would show up in the first slot if the save wrote element 0; the helper expects
  // 50 zero bytes there.
  index.record(0).headerPos = 12345;  // element 0 is never saved
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), index));
  ExpectCacheOfRecordOne(ReadFileBytes(folder.cache()));
}

// A count of 0 is the exception to the size rule: not even record 0's slot is written, so the file
// is 4 bytes and not 54.
TEST_F(CacheTest, AnEmptyIndexMakesAFourByteCacheThatLoadsAsEmpty) {
  TextureIndex empty;
  empty.reset();
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), empty));
  EXPECT_EQ(ReadFileBytes(folder.cache()), Bytes(4));

  // Starts with a record in it, so that the count of 0 below proves the load replaced the old
  // contents.
  TextureIndex loaded = IndexOf({DistinctRecord(1)});
  ASSERT_TRUE(LoadIndexCache(folder.archivePath(), loaded, services));
  EXPECT_TRUE(loaded.exists());
  EXPECT_EQ(loaded.count(), 0);
  EXPECT_EQ(services.LastLabel(Label::kLabel2), "Library\r\n 0 / 0");
  EXPECT_EQ(services.LastLabel(Label::kLabel3), "Found\r\n 0");
}

TEST_F(CacheTest, SavingOverALongerFileReplacesItWhole) {
  // 300 bytes is longer than the 104 the save produces. Writing over the old file without
  // shortening it would leave 196 bytes of 0xAB at the end and fail the size check.
  WriteFileBytes(folder.cache(), Bytes(300, std::byte{0xAB}));
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), IndexOf({DistinctRecord(1)})));
  ExpectCacheOfRecordOne(ReadFileBytes(folder.cache()));
}

// Killed at any step of the first save, the folder holds no cache or the whole
// one, never one that loads as a wrong index; the next opening removes the
// temporary file a kill left, and nothing else.
TEST_F(CacheTest, AKillDuringTheFirstSaveLeavesNoCacheOrTheWholeOne) {
  const TextureIndex index = IndexOf({DistinctRecord(1), DistinctRecord(2)});
  int crashes = 0;
  int leftovers = 0;
  // Each round stops the save one step later. The loop has no bound of its own: it ends with the
  // first round in which the save runs to completion, that is, when n is past its last step.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Makes every round a first save. Otherwise a cache left by the round before could pass for
    // the work of this one.
    std::filesystem::remove(folder.cache());
    const auto run = testing::RunCrashingAtStep(n, [&] {
      RecordingServices quiet;
      // A save that merely reports failure must not look like one that finished, so the failure is
      // turned into an exception.
      if (!SaveIndexCache(folder.archivePath(), index)) throw std::runtime_error("");
    });
    if (std::filesystem::exists(folder.cache())) {
      EXPECT_EQ(ParseIndexCache(ReadFileBytes(folder.cache())), index);
    }
    // Has to be counted before the opening below, since that opening removes what the kill left
    // behind.
    leftovers += static_cast<int>(LeftoverCacheTemporaries(folder.archivePath()).size());
    TextureIndex opened;
    RecordingServices opening;
    // If the kill came after the cache got its name, the opening loads it and this answer is never
    // used.
    opening.answers.push_back(Answer::kNo);  // no cache: the question is declined
    OpenIndex(folder.archivePath(), opened, opening);
    // The exact set of names is compared, so a temporary file that survived the opening, or a lost
    // part 000, would show up here.
    std::set<std::string> expected = {"bigfile.000"};
    if (std::filesystem::exists(folder.cache())) expected.insert("bigfile.cache");
    EXPECT_EQ(testing::FileNames(folder.path()), expected);
    if (run == testing::CrashRun::kFinished) {
      // A completed save must have produced the cache; the earlier check accepts its absence
      // because a killed save may leave none.
      EXPECT_TRUE(std::filesystem::exists(folder.cache()));
      break;
    }
    ++crashes;
  }
  EXPECT_GE(crashes, 4);    // the writes, the flush, the rename and the folder flush
  EXPECT_GE(leftovers, 2);  // killed at the writes and the flush
}

// A save that holds the lock is writing its temporary file: an opening meanwhile
// leaves it alone. Files of other programs that merely look alike stay too.
TEST_F(CacheTest, AnOpeningKeepsTheTemporaryFileOfASaveAtWork) {
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), IndexOf({DistinctRecord(1)})));
  // Fits the pattern of a save's temporary file: the cache's name, six characters, then .tmp.
  const std::filesystem::path working = folder.path() / "bigfile.cache.abc123.tmp";
  WriteFileBytes(working, Bytes(10));
  // Each name breaks the pattern in one way: no middle piece, seven characters where six belong,
  // and a different stem.
  const std::vector<std::string> lookAlikes = {"bigfile.cache.tmp", "bigfile.cache.abc1234.tmp",
                                               "other.cache.abc123.tmp"};
  for (const auto& name : lookAlikes) WriteFileBytes(folder.path() / name, Bytes(3));
  {
    // Stands in for a save at work, and is released at the end of the block. The opening inside
    // the block must still load the cache: holding the lock puts off the clean-up, not the
    // reading.
    const auto lock = LockArchiveSet(folder.archivePath());
    ASSERT_TRUE(lock);
    TextureIndex index;
    EXPECT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kLoaded);
    EXPECT_TRUE(std::filesystem::exists(working));
  }
  TextureIndex index;
  // The same opening with the lock free. Nobody can be writing the temporary file now, so it
  // counts as a leftover and goes.
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kLoaded);
  EXPECT_FALSE(std::filesystem::exists(working));
  for (const auto& name : lookAlikes) EXPECT_TRUE(std::filesystem::exists(folder.path() / name));
}

TEST_F(CacheTest, ALinkAtTheCachesNameIsReportedAndNeverFollowed) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  ArchiveFolder elsewhere;
  AddEmptyPartZero(elsewhere);
  ASSERT_TRUE(SaveIndexCache(elsewhere.archivePath(), IndexOf({DistinctRecord(1)})));
  // One link leads to a valid cache and the other to nothing. The second matters because an
  // existence test that follows links would report no cache, and the opening would then go on to
  // ask and scan.
  for (const auto& target : {elsewhere.cache(), elsewhere.path() / "nowhere"}) {
    SCOPED_TRACE(target.string());
    // Removes the link itself and not its target, so the valid cache in the other folder survives
    // the first round.
    std::filesystem::remove(folder.cache());
    std::filesystem::create_symlink(target, folder.cache());
    const TextureIndex before = IndexOf({DistinctRecord(5)});
    TextureIndex index = before;
    // Has no scripted answer, so falling through to the question would fail the test.
    RecordingServices opening;
    const OpenedIndex opened = OpenIndex(folder.archivePath(), index, opening);
    EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
    EXPECT_EQ(index, before);
    EXPECT_TRUE(opening.messages.empty());
    ASSERT_EQ(opened.notices.size(), 1u);
    EXPECT_EQ(opened.notices[0].text, "The cache file " + folder.cache().string() +
                                          " is a link; it is not followed. Remove it to have "
                                          "the folder scanned again.");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.cache()));
  }
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "nowhere"));
}

// A cache whose first four bytes hold count, followed by `records` record slots
// less `missing` bytes.
Bytes CacheBytes(std::int32_t count, std::size_t records, std::size_t missing = 0) {
  Bytes file(kCacheCountSize + kCacheRecordSize * records - missing);
  PutI32(file, 0, count);
  return file;
}

// The reason is the tail of the expected message; the test puts the cache's path in front of it.
// The first field only labels failures.
struct DamageCase {
  const char* what;
  Bytes file;
  const char* reason;
};

TEST_F(CacheTest, ADamagedCacheIsReportedAndChangesNothing) {
  // The size needed is 4 + 50 * (count + 1). A count of 3 needs 204 bytes, a count of 1 needs 104
  // and finds 103, and 3000000 needs 150000054. The negative count and the one above 20000000 are
  // refused for their value, so their messages name no size even though those files are short too.
  const DamageCase cases[] = {
      {"shorter than its count promises", CacheBytes(3, 3),
       "is damaged: its record count of 3 needs 204 bytes, but it holds only 154."},
      {"a record cut short", CacheBytes(1, 2, 1),
       "is damaged: its record count of 1 needs 104 bytes, but it holds only 103."},
      {"negative count", CacheBytes(-1, 2), "is damaged: its record count is negative (-1)."},
      {"a count far too large for the file", CacheBytes(3000000, 1),
       "is damaged: its record count of 3000000 needs 150000054 bytes, but it holds only 54."},
      {"a count above the limit", CacheBytes(0x7FFFFFFF, 1),
       "is damaged: its record count of 2147483647 is more than the 20000000 records a cache may "
       "hold."},
      {"too short for a count", Bytes(3),
       "is damaged: it is 3 bytes long, too short to hold its record count."},
  };
  for (const DamageCase& c : cases) {
    const TextureIndex before = IndexOf({DistinctRecord(1), DistinctRecord(2)});
    TextureIndex index = before;
    // Hides the fixture's recorder of the same name, so that each case starts with an empty event
    // log.
    RecordingServices services;
    // Filled beforehand so that a load which clears the list before it finds the damage is caught.
    services.list = {"kept 1", "kept 2"};
    WriteFileBytes(folder.cache(), c.file);
    const std::string message = "The cache file " + folder.cache().string() + " " + c.reason;
    const Status loaded = LoadIndexCache(folder.archivePath(), index, services);
    EXPECT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.failure(), message);
    EXPECT_EQ(index, before) << c.what;
    EXPECT_EQ(services.list, (std::vector<std::string>{"kept 1", "kept 2"})) << c.what;
    // Nothing shown: no message, list, label or cursor change.
    EXPECT_TRUE(services.events.empty()) << c.what;

    // OpenIndex tells it in one notice and neither asks nor scans nor shows
    // anything; so does the opening that reads the records where they lie.
    RecordingServices opening;
    // Opened with the damaged file still in place. Damage is not treated as a missing cache: the
    // outcome is kFailed, the notice carries the loader's own text, and no scan overwrites the
    // file.
    const OpenedIndex opened = OpenIndex(folder.archivePath(), index, opening);
    EXPECT_EQ(opened.outcome, OpenOutcome::kFailed) << c.what;
    EXPECT_EQ(index, before) << c.what;
    EXPECT_TRUE(opening.events.empty()) << c.what;
    ASSERT_EQ(opened.notices.size(), 1u) << c.what;
    EXPECT_EQ(opened.notices[0].text, message);
    EXPECT_EQ(opened.notices[0].icon, Icon::kCritical);
    RecordingServices reading;
    const OpenedRecords records = OpenCachedRecords(folder.archivePath(), index, reading);
    EXPECT_EQ(records.outcome, OpenOutcome::kFailed) << c.what;
    EXPECT_FALSE(records.cache) << c.what;
    EXPECT_EQ(index, before) << c.what;
    EXPECT_TRUE(reading.events.empty()) << c.what;
    ASSERT_EQ(records.notices.size(), 1u) << c.what;
    EXPECT_EQ(records.notices[0].text, message);
  }
}

// A huge sparse file costs what its count says, never what its size says: the
// reader reads just the records the count names.
TEST_F(CacheTest, AHugeSparseCacheIsReadOnlyAsFarAsItsCount) {
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), IndexOf({DistinctRecord(1)})));
  std::error_code error;
  // Grows the 104-byte cache to 17179869184 bytes. A file longer than its count needs is not
  // damage, so the load has to succeed.
  std::filesystem::resize_file(folder.cache(), std::uint64_t{16} << 30, error);
  if (error) GTEST_SKIP() << "this file system holds no sparse file of 16 GiB: " << error.message();
  TextureIndex index;
  ASSERT_TRUE(LoadIndexCache(folder.archivePath(), index, services));
  EXPECT_EQ(index, IndexOf({DistinctRecord(1)}));
}

TEST_F(CacheTest, AnUnreadableCacheIsReported) {
  // A valid empty cache of 4 bytes, so the permissions are the only reason left for the load to
  // fail.
  WriteFileBytes(folder.cache(), CacheBytes(0, 0));
  std::filesystem::permissions(folder.cache(), std::filesystem::perms::none);
  // Some accounts, such as root, can read a file whatever its permission bits say; the test would
  // prove nothing there.
  if (std::ifstream(folder.cache()).good()) GTEST_SKIP() << "file permissions do not bind here";
  TextureIndex index;
  const Status loaded = LoadIndexCache(folder.archivePath(), index, services);
  EXPECT_FALSE(loaded);
  // A failed load must not turn an index that does not exist into an existing empty one.
  EXPECT_FALSE(index.exists());
  EXPECT_NE(loaded.failure().find("cannot be read: "), std::string::npos);
}

TEST(ParseIndexCache, ReadsOnlyTheRecordsItsCountNames) {
  // Room for four slots with a count of 2: record 0's slot at 4, records 1 and 2 at 54 and 104,
  // and one more at 154 that lies beyond the count.
  Bytes file = CacheBytes(2, 4);
  Bytes first(kCacheRecordSize), second(kCacheRecordSize), later(kCacheRecordSize, std::byte{0x55});
  EncodeCacheRecord(DistinctRecord(1), first);
  EncodeCacheRecord(DistinctRecord(2), second);
  std::copy(first.begin(), first.end(), file.begin() + 54);
  std::copy(second.begin(), second.end(), file.begin() + 104);
  // Both this extra record and the slot of record 0 get filler bytes, so that reading either one
  // into the index would break the comparison.
  std::copy(later.begin(), later.end(), file.begin() + 154);
  std::fill(file.begin() + 4, file.begin() + 54, std::byte{0x66});  // record 0's slot
  EXPECT_EQ(ParseIndexCache(file), IndexOf({DistinctRecord(1), DistinctRecord(2)}));
}

// The records where they lie: what the index would hold, name for name, and
// nothing read past the last record.
TEST(CacheRecords, GiveTheRecordsAndNamesTheIndexWouldHold) {
  const TextureIndex index = IndexOf({DistinctRecord(1), DistinctRecord(22), DistinctRecord(333)});
  // Holds 254 bytes, of which a count of 3 covers 204. The read recorded below must be 204, which
  // shows that the last slot was left alone.
  Bytes file = CacheBytes(3, 5);
  for (std::int32_t k = 1; k <= 3; ++k) {
    EncodeCacheRecord(index.record(k), MutableByteSpan(file).subspan(CacheRecordOffset(k)));
  }
  testing::MemoryPart part(file);
  const CacheImage image(part);
  EXPECT_EQ(part.largestRead.load(), CacheFileSize(3));
  const CacheRecords& records = image.records();
  ASSERT_EQ(records.count(), 3);
  for (std::int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(records.record(k), index.record(k)) << k;
    // The in-place reader gives names without building an index, so they must match the record's
    // own view, padding included.
    EXPECT_EQ(records.name(k), index.record(k).name.view()) << k;
  }
  EXPECT_EQ(ParseIndexCache(file), index);
}

// A cache cut short by another program between the size and the read is a
// failure to read, never a read past what came in.
TEST(CacheRecords, ACacheCutShortWhileItIsReadIsRefused) {
  // The data is 54 bytes long but the part claims 204. A check of the count against the claimed
  // size therefore passes, and only the read itself can reveal the missing bytes.
  testing::MemoryPart part(CacheBytes(3, 1));
  part.claimedSize = CacheFileSize(3);
  EXPECT_THROW(CacheImage image(part), FileError);
}

// --- OpenIndex ---------------------------------------------------------------

// Reading the records where they lie shows the labels a load shows, but builds
// and announces no index: the current one stays.
TEST_F(CacheTest, OpeningTheCachedRecordsLeavesTheIndexAndShowsTheLoadsLabels) {
  const TextureIndex saved = IndexOf({DistinctRecord(1), DistinctRecord(2)});
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), saved));
  RecordingServices loading;
  TextureIndex loaded;
  // This ordinary opening supplies the reference labels that the in-place opening is compared
  // with.
  ASSERT_EQ(OpenIndex(folder.archivePath(), loaded, loading).outcome, OpenOutcome::kLoaded);

  const TextureIndex before = IndexOf({DistinctRecord(9)});
  TextureIndex index = before;
  RecordingServices reading;
  const OpenedRecords opened = OpenCachedRecords(folder.archivePath(), index, reading);
  EXPECT_EQ(opened.outcome, OpenOutcome::kLoaded);
  ASSERT_TRUE(opened.cache);
  ASSERT_EQ(opened.cache->records().count(), 2);
  EXPECT_EQ(opened.cache->records().record(2), saved.record(2));
  EXPECT_EQ(index, before);
  EXPECT_EQ(reading.labels.size(), loading.labels.size());
  // The size check above is not fatal, so the loop stops at the shorter list to stay within both.
  for (std::size_t i = 0; i < std::min(reading.labels.size(), loading.labels.size()); ++i) {
    EXPECT_EQ(reading.labels[i].label, loading.labels[i].label) << i;
    EXPECT_EQ(reading.labels[i].text, loading.labels[i].text) << i;
  }
  EXPECT_TRUE(reading.replacedWith.empty());
  EXPECT_FALSE(reading.busy);
}

// Without a cache the opening is OpenIndex's: the question, the scan into the
// index and the save.
TEST_F(CacheTest, OpeningTheCachedRecordsWithoutACacheScansIntoTheIndex) {
  WritePart(folder.part(0), 5000, {{0, FourCc("DXT1")}, {2100, FormatCode(21)}});
  services.answers = {Answer::kYes};
  TextureIndex index;
  const OpenedRecords opened = OpenCachedRecords(folder.archivePath(), index, services);
  EXPECT_EQ(opened.outcome, OpenOutcome::kScanned);
  // The records are in the index after a scan; the in-place image is set only when a cache was
  // loaded, so a caller has to look at the outcome to know where to read.
  EXPECT_FALSE(opened.cache);
  EXPECT_EQ(index.count(), 2);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kQuestion);
  EXPECT_EQ(ParseIndexCache(ReadFileBytes(folder.cache())), index);
}

TEST_F(CacheTest, OpenWithoutACacheAsksScansAndSaves) {
  // Two textures of different formats: the DXT1 one is listed as 1.dds, the other as 2.tga.
  WritePart(folder.part(0), 5000, {{0, FourCc("DXT1")}, {2100, FormatCode(21)}});
  services.answers = {Answer::kYes};
  TextureIndex index;
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kScanned);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, kQuestion);
  EXPECT_EQ(services.messages[0].title, "Create Cache");
  EXPECT_EQ(services.messages[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(services.messages[0].icon, Icon::kNone);
  EXPECT_EQ(index.count(), 2);
  EXPECT_EQ(services.list, (std::vector<std::string>{"1.dds     ", "2.tga     "}));
  EXPECT_EQ(services.LastLabel(Label::kLabel1), "Percent\r\n 100%");
  EXPECT_FALSE(services.busy);
  // The busy state must end after the save too, so nothing may be recorded later than this event.
  EXPECT_EQ(services.events.back(), "busy off");
  // Two records and record 0's slot: 154 bytes.
  EXPECT_EQ(ReadFileBytes(folder.cache()).size(), 4u + 3 * 50);

  // The next opening loads the cache without asking (an unscripted question throws).
  TextureIndex reopened;
  RecordingServices again;
  EXPECT_EQ(OpenIndex(folder.archivePath(), reopened, again).outcome, OpenOutcome::kLoaded);
  EXPECT_EQ(reopened, index);
  EXPECT_EQ(again.list, services.list);
  // A load by itself sets only the library and found labels; the opening around it adds the
  // percentage.
  EXPECT_EQ(again.LastLabel(Label::kLabel1), "Percent\r\n 100%");
  EXPECT_FALSE(again.busy);
}

// An index without textures is still worth a cache: the 4-byte file counts as one, so the second
// opening loads it and does not repeat the question.
TEST_F(CacheTest, AnEmptyPartZeroGetsAnEmptyCacheOnce) {
  services.answers = {Answer::kYes};
  TextureIndex index;
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kScanned);
  EXPECT_EQ(ReadFileBytes(folder.cache()), Bytes(4));
  RecordingServices again;
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, again).outcome, OpenOutcome::kLoaded);
  EXPECT_EQ(index.count(), 0);
  EXPECT_TRUE(again.messages.empty());
}

// Without part 000 there is nothing to index: no question, no cache (which would
// keep the folder empty even after the parts are copied in), index unchanged.
TEST_F(CacheTest, AFolderWithoutPartZeroIsReportedAndGetsNoCache) {
  ArchiveFolder empty;
  // A set is recognised by its part 000, so a later part with a texture in it is not enough.
  WritePart(empty.part(1), 3000, {{0}});
  const TextureIndex before = IndexOf({DistinctRecord(1)});
  TextureIndex index = before;
  const OpenedIndex opened = OpenIndex(empty.archivePath(), index, services);
  EXPECT_EQ(opened.outcome, OpenOutcome::kFailed);
  EXPECT_EQ(index, before);
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_EQ(opened.notices[0].text, "The folder " + empty.path().string() +
                                        " holds no archive set: there is no file bigfile.000 "
                                        "in it.");
  EXPECT_EQ(opened.notices[0].icon, Icon::kCritical);
  EXPECT_TRUE(services.events.empty());
  EXPECT_FALSE(std::filesystem::exists(empty.cache()));
}

// A part that could not be read leaves the records after it numbered
// differently from a whole scan: the index is shown but never kept.
TEST_F(CacheTest, AScanThatCouldNotReadAPartIsListedButNotSaved) {
  WritePart(folder.part(0), 3000, {{0}});
  WritePart(folder.part(1), 3000, {{0}});
  WritePart(folder.part(2), 3000, {{0}});
  ScanOptions options;
  // Fails for part 001 only and really opens the others. The scan goes on past the failure and
  // finds the textures of parts 000 and 002; the second becomes record 2, where a whole scan would
  // have made it record 3.
  options.openPart = [&](const std::filesystem::path& path) -> std::unique_ptr<RandomAccessFile> {
    if (path == folder.part(1)) throw FileError("Cannot read " + path.string() + ": I/O error");
    return OpenFile(path, OpenMode::kRead);
  };
  services.answers = {Answer::kYes};
  TextureIndex index;
  const OpenedIndex opened = OpenIndex(folder.archivePath(), index, services, options);
  EXPECT_EQ(opened.outcome, OpenOutcome::kScanned);
  EXPECT_EQ(index.count(), 2);
  EXPECT_EQ(services.list.size(), 2u);
  // The question and the part, told during the scan; the cache not saved, once it is done.
  ASSERT_EQ(services.messages.size(), 2u);
  // rfind with position 0 that returns 0 means that the text starts with the given words; the rest
  // of the message is left open.
  EXPECT_EQ(services.messages[1].text.rfind("The archive part " + folder.part(1).string(), 0), 0u);
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_EQ(opened.notices[0].text,
            "The textures found are listed, but no cache was saved: bigfile.001 could not be read, "
            "and a cache made without them would number the textures differently for good.\r\n"
            "The folder will be scanned again the next time it is opened.");
  EXPECT_EQ(opened.notices[0].icon, Icon::kCritical);
  EXPECT_FALSE(std::filesystem::exists(folder.cache()));
  EXPECT_FALSE(services.busy);
}

// Closing the window during a scan: the scan stops at its yield and nothing is saved.
TEST_F(CacheTest, AScanStoppedAtAYieldSavesNothing) {
  WritePart(folder.part(0), 40 * 2048, {{0}, {10 * 2048}, {30 * 2048}});
  ScanOptions everyChunk;
  // With a yield after each chunk, the stop at the 12th comes after the textures at 0 and 20480
  // were found and before the one at 61440 was reached, hence the count of 2 below.
  everyChunk.chunksPerYield = 1;
  services.answers = {Answer::kYes};
  services.stopAtYield = 12;
  TextureIndex index;
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, services, everyChunk).outcome,
            OpenOutcome::kStopped);
  EXPECT_EQ(services.yields, 12);
  EXPECT_EQ(index.count(), 2);  // what was found before the stop
  EXPECT_FALSE(std::filesystem::exists(folder.cache()));
  EXPECT_FALSE(services.busy);
}

// Another program writing the set holds its lock: the save waits a moment, then
// gives up without writing.
TEST_F(CacheTest, ASaveWhileAnotherWriterHoldsTheLockWritesNothing) {
  WritePart(folder.part(0), 3000, {{0}});
  // Takes the lock on part 000 directly, the same file that a save locks.
  const auto otherWriter = FileLock::Acquire(folder.part(0), std::chrono::milliseconds(0));
  ASSERT_NE(otherWriter, nullptr);
  // Cuts the save's wait to nothing; with the normal patience the test would sit through it before
  // the expected failure.
  const ScopedArchiveLockPatience giveUpAtOnce(std::chrono::milliseconds(0));
  const Status saved = SaveIndexCache(folder.archivePath(), IndexOf({DistinctRecord(1)}));
  ASSERT_FALSE(saved);
  // Lets a caller tell a set in use, where trying again may help, from other failures.
  EXPECT_TRUE(saved.busy());
  EXPECT_EQ(saved.failure().rfind("The archive set in " + folder.path().string() +
                                      " is being changed by another program; try again "
                                      "when it has finished.",
                                  0),
            0u)
      << saved.failure();
  EXPECT_TRUE(services.messages.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.cache()));
}

TEST_F(CacheTest, DecliningTheQuestionChangesNothing) {
  // An earlier opening of another folder.
  ArchiveFolder earlier;
  WritePart(earlier.part(0), 3000, {{0}});
  services.answers = {Answer::kYes};
  TextureIndex index;
  ASSERT_EQ(OpenIndex(earlier.archivePath(), index, services).outcome, OpenOutcome::kScanned);
  const TextureIndex before = index;
  const auto listBefore = services.list;
  const auto eventsBefore = services.events.size();

  WritePart(folder.part(0), 3000, {{0}, {2048}});
  services.answers = {Answer::kNo};
  EXPECT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kDeclined);
  EXPECT_EQ(index, before);
  EXPECT_EQ(services.list, listBefore);
  // The question is all that happened: no label, list or cursor change after it.
  ASSERT_EQ(services.events.size(), eventsBefore + 1);
  EXPECT_EQ(services.events.back(), "message " + std::string(kQuestion));
  EXPECT_FALSE(std::filesystem::exists(folder.cache()));
}

TEST_F(CacheTest, TheLastPartShownAfterAScanAndAfterALoadDiffer) {
  // Parts 0 to 5; the last texture lies in part 4, part 5 holds none.
  for (std::int32_t p = 0; p <= 5; ++p) {
    WritePart(folder.part(p), 3000,
              p == 5 ? std::vector<testing::Planted>{} : std::vector<testing::Planted>{{0}});
  }
  services.answers = {Answer::kYes};
  TextureIndex index;
  ASSERT_EQ(OpenIndex(folder.archivePath(), index, services).outcome, OpenOutcome::kScanned);
  // After a scan the label shows the last part scanned, even if it held no texture. After a load
  // it shows the part of the last record, here 4, because the cache stores records and no number
  // of parts.
  EXPECT_EQ(services.LastLabel(Label::kLabel2), "Library\r\n 5 / 5");
  RecordingServices again;
  ASSERT_EQ(OpenIndex(folder.archivePath(), index, again).outcome, OpenOutcome::kLoaded);
  EXPECT_EQ(again.LastLabel(Label::kLabel2), "Library\r\n 4 / 4");
}

TEST_F(CacheTest, ACacheThatCannotBeWrittenIsReportedAndTheScanStaysUsable) {
  WritePart(folder.part(0), 3000, {{0}});
  // Where the cache belongs there is a folder: it can be neither created nor written.
  std::filesystem::create_directory(folder.cache());
  services.answers = {Answer::kYes};
  TextureIndex index;
  // The folder in the cache's place does not stop the opening, which asks and scans as if there
  // were no cache. Only the save fails, so the outcome is still kScanned and the failure comes
  // back as a notice.
  const OpenedIndex opened = OpenIndex(folder.archivePath(), index, services);
  EXPECT_EQ(opened.outcome, OpenOutcome::kScanned);
  EXPECT_EQ(index.count(), 1);
  EXPECT_EQ(services.list.size(), 1u);
  EXPECT_EQ(services.messages.size(), 1u);  // the question
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_EQ(opened.notices[0].text.rfind(
                "The cache file " + folder.cache().string() + " cannot be written: ", 0),
            0u);
  EXPECT_EQ(opened.notices[0].icon, Icon::kCritical);
  EXPECT_TRUE(std::filesystem::is_directory(folder.cache()));
  EXPECT_FALSE(services.busy);
}

TEST_F(CacheTest, AReadOnlyFolderGetsNoCache) {
  WritePart(folder.part(0), 3000, {{0}});
  // Read and search permission still let the parts be scanned, but no new file can be created in
  // the folder.
  std::filesystem::permissions(
      folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Tries the restriction out, since some accounts and file systems ignore it. If the probe can be
  // written it is removed and the test is skipped.
  if (std::ofstream(folder.path() / "probe").good()) {
    std::filesystem::remove(folder.path() / "probe");
    GTEST_SKIP() << "folder permissions do not bind here";
  }
  services.answers = {Answer::kYes};
  TextureIndex index;
  const OpenedIndex opened = OpenIndex(folder.archivePath(), index, services);
  EXPECT_EQ(opened.outcome, OpenOutcome::kScanned);
  EXPECT_EQ(index.count(), 1);
  ASSERT_EQ(opened.notices.size(), 1u);
  EXPECT_NE(opened.notices[0].text.find("cannot be written: "), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.cache()));
}

// --- updatecache -------------------------------------------------------------

TEST_F(CacheTest, UpdatingARecordRewritesOnlyItsFiftyBytes) {
  TextureIndex index = IndexOf({DistinctRecord(1), DistinctRecord(2), DistinctRecord(3)});
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), index));
  const Bytes before = ReadFileBytes(folder.cache());
  index.record(2).length = 77;
  index.record(2).width = 8;
  // Would appear in the file if the update wrote the whole index. It stays out until record 3 is
  // updated itself or the index is saved anew.
  index.record(3).length = 1;  // changed in memory, but not asked to be written

  ASSERT_TRUE(updatecache(folder.archivePath(), index, 2));
  const Bytes after = ReadFileBytes(folder.cache());
  ASSERT_EQ(after.size(), before.size());
  Bytes expected = before;
  // Record 2's slot starts at 4 + 2 * 50 = 104, so only bytes 104 to 153 may differ from the
  // earlier file.
  EncodeCacheRecord(index.record(2), MutableByteSpan(expected).subspan(4 + 2 * 50, 50));
  EXPECT_EQ(after, expected);
}

// Number 0 is a valid argument here, unlike in a save, which leaves that slot blank. What is
// written there does not disturb a later load, because records are read from number 1 on.
TEST_F(CacheTest, UpdatingRecordZeroWritesElementZeroIntoItsSlot) {
  TextureIndex index = IndexOf({DistinctRecord(1)});
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), index));
  ASSERT_TRUE(updatecache(folder.archivePath(), index, 0));
  const Bytes file = ReadFileBytes(folder.cache());
  Bytes elementZero(50);
  EncodeCacheRecord(index.record(0), elementZero);
  EXPECT_EQ(Bytes(file.begin() + 4, file.begin() + 54), elementZero);
  EXPECT_EQ(ParseIndexCache(file), index);
}

TEST_F(CacheTest, UpdatingWithoutACacheSavesTheWholeIndex) {
  TextureIndex index = IndexOf({DistinctRecord(1), DistinctRecord(2)});
  index.record(1).capacity = 5000;
  // With no file to patch, asking for record 2 alone must also write record 1 and its changed
  // capacity. The result is compared with a plain save of the same index into a second folder.
  ASSERT_TRUE(updatecache(folder.archivePath(), index, 2));
  ArchiveFolder saved;
  AddEmptyPartZero(saved);
  ASSERT_TRUE(SaveIndexCache(saved.archivePath(), index));
  EXPECT_EQ(ReadFileBytes(folder.cache()), ReadFileBytes(saved.cache()));
}

TEST_F(CacheTest, UpdatingARecordThatDoesNotExistDoesNothing) {
  TextureIndex index = IndexOf({DistinctRecord(1)});
  ASSERT_TRUE(SaveIndexCache(folder.archivePath(), index));
  const Bytes before = ReadFileBytes(folder.cache());
  // With a count of 1 the valid numbers are 0 and 1, so -1 and 2 lie just outside on either side.
  EXPECT_FALSE(updatecache(folder.archivePath(), index, -1));
  EXPECT_FALSE(updatecache(folder.archivePath(), index, 2));
  EXPECT_EQ(ReadFileBytes(folder.cache()), before);

  ArchiveFolder unopened;
  // Number 0 is accepted for an opened index, but here the index does not exist and the folder has
  // no part 000. The update must fail and must not create a cache.
  EXPECT_FALSE(updatecache(unopened.archivePath(), TextureIndex{}, 0));
  EXPECT_FALSE(std::filesystem::exists(unopened.cache()));
}

}  // namespace
}  // namespace sarkvane
