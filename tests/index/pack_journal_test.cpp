// The journal of a pack written back at once: every region proves itself
// before any is rolled back, so the set comes back whole or stays as it is,
// and a hand-made pack journal is refused rather than trusted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hmac.h"
#include "common/machine_key.h"
#include "index/crc32.h"
#include "index/rollback_journal.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"

namespace sarkvane {
namespace {

using testing::ArchiveFolder;
using ::testing::HasSubstr;
using testing::Pattern;
using testing::ReadFileBytes;
using testing::RecordingServices;
using testing::WriteFileBytes;

constexpr std::int32_t kLength = 2048;

// Textures 1 and 2 in part 0, 3 in part 1, and a pack journal for all three
// whose new bytes are each texture's pixels under another seed.
class PackJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PartBuilder part0, part1;
    const std::int32_t positions[] = {
        part0.Add(testing::MakeHeader(testing::FourCc("DXT1"), kLength, 64, 64, 0),
                  Pattern(kLength, 1)),
        part0.Add(testing::MakeHeader(testing::FourCc("DXT1"), kLength, 64, 64, 0),
                  Pattern(kLength, 2)),
        part1.Add(testing::MakeHeader(testing::FourCc("DXT1"), kLength, 64, 64, 0),
                  Pattern(kLength, 3))};
    part0.Fill(64);
    part1.Fill(64);
    WriteFileBytes(folder_.part(0), part0.bytes());
    WriteFileBytes(folder_.part(1), part1.bytes());
    for (std::int32_t r = 1; r <= 3; ++r) {
      const std::int32_t part = r == 3 ? 1 : 0;
      index_.record(index_.append()) =
          testing::ScannedRecord(folder_.part(part), part, positions[r - 1], r);
    }
    WriteIndexCacheFile(folder_.archivePath(), index_);
    before_ = {ReadFileBytes(folder_.part(0)), ReadFileBytes(folder_.part(1)),
               ReadFileBytes(folder_.cache())};
  }

  std::filesystem::path journal() const { return ArchiveSetPaths(folder_.archivePath()).journal(); }
  std::uint64_t RegionOffset(std::int32_t r) const {
    return HeaderOffset(index_.record(r).headerPos);
  }
  Bytes NewBytes(std::int32_t r) const {
    Bytes bytes = ReadFileBytes(folder_.part(index_.record(r).part));
    bytes =
        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(RegionOffset(r)),
              bytes.begin() + static_cast<std::ptrdiff_t>(RegionOffset(r) + kResourceHeaderSize));
    const Bytes pixels = Pattern(kLength, 10 + r);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
  }

  // Journals the three textures, as a pack commit does before its first write.
  void JournalThePack() {
    std::vector<std::unique_ptr<RandomAccessFile>> parts;
    parts.push_back(OpenFile(folder_.part(0), OpenMode::kRead));
    parts.push_back(OpenFile(folder_.part(1), OpenMode::kRead));
    std::vector<JournaledWrite> writes;
    for (std::int32_t r = 1; r <= 3; ++r) {
      newBytes_[r] = NewBytes(r);
      JournaledWrite write;
      write.entry.part = index_.record(r).part;
      write.entry.partSize = parts[write.entry.part]->Size();
      write.entry.regionOffset = RegionOffset(r);
      write.entry.regionLength = newBytes_[r].size();
      write.entry.recordNumber = r;
      EncodeCacheRecord(index_.record(r), write.entry.cacheRecord);
      write.part = parts[write.entry.part].get();
      write.newBytes = [bytes = newBytes_[r]](const std::function<void(ByteSpan)>& take) {
        take(bytes);
      };
      writes.push_back(std::move(write));
    }
    WritePackJournal(folder_.archivePath(), writes);
  }
  // Writes bytes over texture r's region, as the interrupted commit (or another program) did.
  void WriteRegion(std::int32_t r, const Bytes& bytes) {
    OpenFile(folder_.part(index_.record(r).part), OpenMode::kReadWrite)
        ->WriteAt(RegionOffset(r), bytes);
  }
  std::vector<Bytes> Files() const {
    return {ReadFileBytes(folder_.part(0)), ReadFileBytes(folder_.part(1)),
            ReadFileBytes(folder_.cache())};
  }

  ArchiveFolder folder_;
  TextureIndex index_;
  std::vector<Bytes> before_;
  Bytes newBytes_[4];
};

TEST_F(PackJournalTest, APackCutMidwayIsRolledBackWholeAndSaidSoOnce) {
  JournalThePack();
  WriteRegion(1, newBytes_[1]);  // texture 2 never reached; texture 3 torn at a sector
  Bytes torn = newBytes_[3];
  const Bytes old3 =
      Bytes(before_[1].begin() + static_cast<std::ptrdiff_t>(RegionOffset(3)),
            before_[1].begin() + static_cast<std::ptrdiff_t>(RegionOffset(3) + torn.size()));
  const auto cut = static_cast<std::ptrdiff_t>(1024 - RegionOffset(3) % 512);  // a sector's end
  std::copy(old3.begin() + cut, old3.end(), torn.begin() + cut);
  WriteRegion(3, torn);
  index_.record(1).width = 32;  // the cache as the commit had left it
  WriteCacheRecord(folder_.archivePath(), index_, 1);

  RecordingServices services;
  EXPECT_TRUE(RollBackAndReport(folder_.archivePath(), services));
  EXPECT_EQ(Files(), before_);
  EXPECT_FALSE(std::filesystem::exists(journal()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text,
            "A replacement of 3 textures in " + folder_.path().string() +
                " had been interrupted: the bytes it changed in bigfile.000 and bigfile.001 were "
                "written back, and their 3 records of the cache, from bigfile.journal. The "
                "archive set is as it was before that replacement.");
}

// One region that holds neither its old bytes nor its new ones: another
// program wrote there. Writing the others back would leave a pack half old.
TEST_F(PackJournalTest, APackWithOneForeignRegionIsNotRolledBackAtAll) {
  JournalThePack();
  WriteRegion(1, newBytes_[1]);
  WriteRegion(3, Pattern(newBytes_[3].size(), 99));
  const std::vector<Bytes> crashed = Files();

  RecordingServices services;
  EXPECT_FALSE(RollBackAndReport(folder_.archivePath(), services));
  EXPECT_EQ(Files(), crashed);
  EXPECT_TRUE(std::filesystem::exists(journal()));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_THAT(services.messages[0].text, HasSubstr("cannot be rolled back: the bytes at byte"));
  EXPECT_THAT(services.messages[0].text, HasSubstr("of bigfile.001 are neither"));
}

// A pack journal whose checksum holds but whose contents do not: refused and
// kept, nothing written; one whose checksum fails was torn: removed.
TEST_F(PackJournalTest, AHandMadePackJournalIsRefusedAndATornOneRemoved) {
  JournalThePack();
  const Bytes good = ReadFileBytes(journal());
  std::vector<JournalEntry> entries;
  {
    const auto file = OpenFile(journal(), OpenMode::kRead);
    entries = ReadJournalEntries(*file).value();
  }
  ASSERT_EQ(entries.size(), 3u);
  const auto entryAt = [&](std::size_t i) {
    return static_cast<std::size_t>(entries[i].oldBytesOffset - journal_layout::kHeaderSize);
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    bool reseal;          // the CRC made to match again
    const char* message;  // empty: torn, removed
  };
  const Case cases[] = {
      {"more entries than the file could hold",
       [](Bytes& b) { PutU32(b, journal_layout::kEntryCountOffset, 1000); }, true,
       "it names 1000 entries"},
      {"no entries", [](Bytes& b) { PutU32(b, journal_layout::kEntryCountOffset, 0); }, true,
       "it names 0 entries"},
      {"fewer entries than it holds",
       [](Bytes& b) { PutU32(b, journal_layout::kEntryCountOffset, 2); }, true,
       "it holds more than its entries"},
      {"a region reaching past the file",
       [&](Bytes& b) {
         PutU64(b, entryAt(1) + journal_layout::kRegionLengthOffset, std::uint64_t{1} << 40);
       },
       true, "its entry 2 reaches past its end"},
      {"no checksums of its new bytes",
       [&](Bytes& b) { PutU64(b, entryAt(0) + journal_layout::kNewChecksumsOffset, 0); }, true,
       "it keeps 0 checksums for the"},
      {"regions that overlap",
       [&](Bytes& b) {
         // Texture 2's region moved onto texture 1's by whole sectors, so that
         // its segments stay as many.
         PutU64(b, entryAt(1) + journal_layout::kRegionOffsetOffset, RegionOffset(2) - 2048);
       },
       true, "two of its regions overlap"},
      {"an entry of a single journal",
       [&](Bytes& b) { PutU32(b, entryAt(2) + journal_layout::kVersionOffset, 2); }, true,
       "its entry 3 is not one of a pack journal"},
      {"a pack signed on another computer",
       [](Bytes& b) {
         MachineKey other{};
         other.fill(std::byte{0x3c});
         const std::size_t sealAt = b.size() - journal_layout::kSealSize - 4;
         const Sha256Digest seal = HmacSha256Of(other, ByteSpan(b).first(sealAt));
         for (std::size_t i = 0; i < seal.size(); ++i) b[sealAt + i] = std::byte{seal[i]};
       },
       true, "it is not signed with this computer's key"},
      {"a torn last write", [](Bytes& b) { b[b.size() - 9] ^= std::byte{1}; }, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.change(bytes);
    if (c.reseal) {
      Crc32 crc;
      crc.Add(ByteSpan(bytes).first(bytes.size() - journal_layout::kChecksumSize));
      PutU32(bytes, bytes.size() - journal_layout::kChecksumSize, crc.value());
    }
    std::filesystem::remove(journal());
    WriteFileBytes(journal(), bytes);
    WriteRegion(1, newBytes_[1]);
    RecordingServices services;
    const bool rolledBack = RollBackAndReport(folder_.archivePath(), services);
    ASSERT_EQ(services.messages.size(), 1u);
    if (*c.message == '\0') {
      EXPECT_TRUE(rolledBack);
      EXPECT_FALSE(std::filesystem::exists(journal()));
      EXPECT_THAT(services.messages[0].text, HasSubstr("before it changed anything"));
    } else {
      EXPECT_FALSE(rolledBack);
      EXPECT_TRUE(std::filesystem::exists(journal()));
      EXPECT_THAT(services.messages[0].text, HasSubstr(c.message));
    }
    EXPECT_NE(Files(), before_) << "nothing is written back from such a journal";
    WriteRegion(1, Bytes(before_[0].begin() + static_cast<std::ptrdiff_t>(RegionOffset(1)),
                         before_[0].begin() +
                             static_cast<std::ptrdiff_t>(RegionOffset(1) + newBytes_[1].size())));
  }
}

}  // namespace
}  // namespace sarkvane
