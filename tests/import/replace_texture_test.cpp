#include "import/replace_texture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "encode/texture_encoder.h"
#include "formats/image_file.h"
#include "index/archive_lock.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/rollback_journal.h"
#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/kept_originals.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::int32_t kDxt1Length = 1024;
constexpr std::int32_t kTgaLength = 256 * 128 * 4;
constexpr std::int32_t kShpLength = 600;
constexpr std::int32_t kRawLength = 1024;
constexpr std::int32_t kTruncatedLength = 1000;  // the header says so, but the part ends sooner
constexpr std::int32_t kTruncatedPresent = 400;

// One part with a resource of every kind, filler between them, and a last
// resource whose header promises more pixel data than the part holds.
class ReplaceTextureTest : public ::testing::Test {
 protected:
  enum Entry : std::int32_t { kDxt1 = 1, kTga, kShp, kRaw, kTruncated };

  void SetUp() override {
    PartBuilder part;
    std::vector<std::int32_t> positions;
    positions.push_back(
        part.Add(MakeHeader(FourCc("DXT1"), kDxt1Length, 32, 32, 3), Pattern(kDxt1Length, 1), 100));
    positions.push_back(
        part.Add(MakeHeader(FormatCode(21), kTgaLength, 128, 256, 0), Pattern(kTgaLength, 2)));
    positions.push_back(
        part.Add(MakeHeader(FormatCode(24), kShpLength, 64, 32, 0), Pattern(kShpLength, 3)));
    positions.push_back(
        part.Add(MakeHeader(FormatCode(22), kRawLength, 32, 16, 0), Pattern(kRawLength, 4)));
    positions.push_back(part.Add(MakeHeader(FourCc("DXT5"), kTruncatedLength, 16, 16, 0),
                                 Pattern(kTruncatedPresent, 5)));
    WriteFileBytes(partFile(), part.bytes());
    original_ = part.bytes();
    index_ = ScannedIndexOf(partFile(), positions);
    originalIndex_ = index_;
    WriteIndexCacheFile(archivePath(), index_);
    originalCache_ = cache();
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path partFile() const { return ArchiveSetPaths(archivePath()).part(0); }
  std::filesystem::path cacheFile() const { return ArchiveSetPaths(archivePath()).cache(); }
  std::filesystem::path sourcePath() const { return folder_.path() / "source.bin"; }
  Bytes part() const { return ReadFileBytes(partFile()); }
  Bytes cache() const { return ReadFileBytes(cacheFile()); }
  bool JournalLeft() const {
    return std::filesystem::exists(ArchiveSetPaths(archivePath()).journal());
  }
  const TextureRecord& record(std::int32_t r) const { return index_.record(r); }

  ReplaceOutcome Replace(std::int32_t r, ByteSpan source, ReplaceOptions options = {}) {
    WriteFileBytes(sourcePath(), source);
    return ShowReplaceResult(
        ReplaceTexture(index_, archivePath(), r, sourcePath(), services_, options), services_);
  }
  // The set as SetUp made it, and the index that describes it.
  void PutOriginalsBack() {
    WriteFileBytes(partFile(), original_);
    WriteFileBytes(cacheFile(), originalCache_);
    std::filesystem::remove(ArchiveSetPaths(archivePath()).journal());
    std::filesystem::remove_all(ArchiveSetPaths(archivePath()).originals());
    index_ = originalIndex_;
  }
  // What the originals store keeps of record r; empty when it keeps nothing whole.
  Bytes Kept(std::int32_t r) const { return testing::KeptOriginalBytes(archivePath(), r); }
  // Record r's header and capacity as SetUp made them.
  Bytes OriginalRegionBytes(std::int32_t r) const {
    const auto at = static_cast<std::ptrdiff_t>(originalIndex_.record(r).headerPos - 1);
    return Bytes(original_.begin() + at,
                 original_.begin() + at + 20 + originalIndex_.record(r).capacity);
  }
  // What a replacement of record r that died leaves: its journal, of a region of
  // regionLength bytes whose new bytes are the old ones with `change` at `at`,
  // and in the part that change alone.
  JournalEntry LeaveCrashedReplacement(std::int32_t r, std::uint64_t regionLength, std::size_t at,
                                       const Bytes& change) const {
    JournalEntry entry;
    entry.partSize = original_.size();
    entry.regionOffset = HeaderOffset(originalIndex_.record(r).headerPos);
    entry.regionLength = regionLength;
    entry.recordNumber = r;
    EncodeCacheRecord(originalIndex_.record(r), entry.cacheRecord);
    const auto file = OpenFile(partFile(), OpenMode::kReadWrite);
    Bytes newRegion = OriginalRegionBytes(r);
    std::copy(change.begin(), change.end(), newRegion.begin() + static_cast<std::ptrdiff_t>(at));
    WriteJournal(archivePath(), entry, *file,
                 [&](const std::function<void(ByteSpan)>& take) { take(newRegion); });
    file->WriteAt(entry.regionOffset + at, change);
    return entry;
  }

  // The part as it was, with the header of record r replaced whole and pixels after it.
  Bytes PartWith(std::int32_t r, const ResourceHeader& header, ByteSpan pixels) const {
    Bytes expected = original_;
    const auto at = static_cast<std::size_t>(originalIndex_.record(r).headerPos - 1);
    std::copy(header.bytes.begin(), header.bytes.end(), expected.begin() + at);
    std::copy(pixels.begin(), pixels.end(), expected.begin() + at + 20);
    return expected;
  }
  ResourceHeader OriginalHeader(std::int32_t r) const {
    ResourceHeader header;
    const auto at = static_cast<std::size_t>(originalIndex_.record(r).headerPos - 1);
    std::copy_n(original_.begin() + at, 20, header.bytes.begin());
    return header;
  }
  // The header of record r as a DDS replacement with these fields leaves it.
  ResourceHeader HeaderAfterDds(std::int32_t r, const FormatBytes& fourCc, std::int16_t width,
                                std::int16_t height, std::uint8_t mipByte,
                                std::int32_t length) const {
    ResourceHeader header = OriginalHeader(r);
    PutFormat(header.bytes, 0, fourCc);
    PutI32(header.bytes, 4, length);
    PutI16(header.bytes, 12, width);
    PutI16(header.bytes, 14, height);
    PutU8(header.bytes, 19, mipByte);
    return header;
  }
  // The record a fresh scan makes of the rewritten part, with the capacity it had.
  TextureRecord RescannedRecord(std::int32_t r) const {
    TextureRecord rescanned = ScannedRecord(partFile(), 0, originalIndex_.record(r).headerPos, r);
    rescanned.capacity = originalIndex_.record(r).capacity;
    return rescanned;
  }

  void ExpectNothingChanged() const {
    EXPECT_EQ(part(), original_);
    EXPECT_EQ(cache(), originalCache_);
    EXPECT_EQ(index_, originalIndex_);
    EXPECT_FALSE(JournalLeft());
  }
  // The cache holds the index as it stands, which a scan of the part agrees with.
  void ExpectCacheFollows(std::int32_t r) const {
    EXPECT_EQ(ParseIndexCache(cache()), index_);
    EXPECT_EQ(record(r), RescannedRecord(r));
    EXPECT_FALSE(JournalLeft());
  }
  void ExpectOnlyMessage(std::string_view text, Buttons buttons = Buttons::kOk,
                         Icon icon = Icon::kNone) const {
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, text);
    EXPECT_EQ(services_.messages[0].buttons, buttons);
    EXPECT_EQ(services_.messages[0].icon, icon);
    EXPECT_EQ(services_.messages[0].title, "");
  }
  // An "Error: " message with the stop icon, and nothing else shown.
  void ExpectOnlyError(std::string_view mentioning) const {
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_THAT(services_.messages[0].text, StartsWith("Error: "));
    EXPECT_THAT(services_.messages[0].text, HasSubstr(mentioning));
    EXPECT_EQ(services_.messages[0].buttons, Buttons::kOk);
    EXPECT_EQ(services_.messages[0].icon, Icon::kCritical);
  }

  TempFolder folder_;
  Bytes original_, originalCache_;
  TextureIndex index_, originalIndex_;
  RecordingServices services_;
};

TEST_F(ReplaceTextureTest, DdsAtCapacityIsWrittenWithoutAQuestionAndTheRecordFollows) {
  // The entry's format and levels; not square, so width and height cannot trade places.
  const Bytes pixels = Pattern(kDxt1Length, 10);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 64, 16, 4, pixels)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");

  EXPECT_EQ(part(),
            PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT1"), 64, 16, 3, kDxt1Length), pixels));

  const TextureRecord& r = record(kDxt1);
  EXPECT_EQ(r.type.view(), "DXT1");
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 16);
  EXPECT_EQ(r.unk4, 3);
  EXPECT_EQ(r.length, kDxt1Length);
  EXPECT_EQ(r, RescannedRecord(kDxt1));
  for (std::int32_t other : {kTga, kShp, kRaw, kTruncated})
    EXPECT_EQ(record(other), originalIndex_.record(other));
  // Only the record's 50 bytes of the cache changed.
  Bytes expectedCache = originalCache_;
  EncodeCacheRecord(r, MutableByteSpan(expectedCache).subspan(CacheRecordOffset(kDxt1), 50));
  EXPECT_EQ(cache(), expectedCache);
  EXPECT_FALSE(JournalLeft());
}

TEST_F(ReplaceTextureTest, WithoutACacheTheWholeIndexIsSaved) {
  std::filesystem::remove(cacheFile());
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 9))),
            ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");
  ExpectCacheFollows(kDxt1);
}

TEST_F(ReplaceTextureTest, ShorterDataAsksWithTheDifferenceAndKeepsTheBytesAfterIt) {
  const Bytes shorter = Pattern(kDxt1Length - 100, 11);
  services_.answers = {Answer::kYes};
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, shorter)), ReplaceOutcome::kDone);
  ASSERT_EQ(services_.messages.size(), 2u);
  EXPECT_EQ(services_.messages[0].text, "File is 100 bytes smaller, continue?");
  EXPECT_EQ(services_.messages[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(services_.messages[0].icon, Icon::kNone);
  EXPECT_EQ(services_.messages[1].text, "Done.");

  // The 100 old bytes after the new data stay: PartWith copies only the new ones.
  EXPECT_EQ(part(),
            PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT1"), 32, 32, 3, kDxt1Length - 100),
                     shorter));
  EXPECT_EQ(record(kDxt1).length, kDxt1Length - 100);
  EXPECT_EQ(record(kDxt1).capacity, kDxt1Length);
  ExpectCacheFollows(kDxt1);

  // The whole room is still there for a later replacement.
  services_.messages.clear();
  const Bytes full = Pattern(kDxt1Length, 12);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, full)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");
  EXPECT_EQ(part(), PartWith(kDxt1, OriginalHeader(kDxt1), full));
  EXPECT_EQ(record(kDxt1), originalIndex_.record(kDxt1));
  EXPECT_EQ(cache(), originalCache_);
}

// The window scans a set without a cache while another program replaces a
// texture (having saved a cache of its own): the scan's save, under the lock,
// sees the set was written since the scan began and reads the records again,
// so the cache keeps the new texture and the room it had.
TEST_F(ReplaceTextureTest, AScanSavesNoStaleCacheOverAReplacementMadeDuringIt) {
  std::filesystem::remove(cacheFile());
  TextureIndex expected;
  RecordingServices quiet;
  ScanArchiveSet(archivePath(), expected, quiet);
  ASSERT_EQ(expected.record(1), originalIndex_.record(kDxt1));
  expected.record(1).length = kDxt1Length - 100;
  const Bytes shorter = Pattern(kDxt1Length - 100, 70);
  TextureIndex scanned;
  RecordingServices window;
  window.answers = {Answer::kYes};
  bool replaced = false;
  window.onYield = [&] {
    if (replaced) return;
    replaced = true;
    TextureIndex other;
    RecordingServices otherProgram;
    otherProgram.answers = {Answer::kYes, Answer::kYes};  // the cache, then "smaller"
    ASSERT_EQ(OpenIndex(archivePath(), other, otherProgram).outcome, OpenOutcome::kScanned);
    WriteFileBytes(sourcePath(), MakeDds(FourCc("DXT1"), 32, 32, 4, shorter));
    ASSERT_EQ(
        ShowReplaceResult(ReplaceTexture(other, archivePath(), kDxt1, sourcePath(), otherProgram),
                          otherProgram),
        ReplaceOutcome::kDone);
  };
  ScanOptions options;
  options.chunksPerYield = 1;
  options.threads = 1;
  ASSERT_EQ(OpenIndex(archivePath(), scanned, window, options).outcome, OpenOutcome::kScanned);
  ASSERT_TRUE(replaced);

  EXPECT_EQ(ParseIndexCache(cache()), expected);
  EXPECT_EQ(scanned, expected);
  // So the next replacement goes in, into the whole room.
  services_.messages.clear();
  index_ = scanned;
  const Bytes full = Pattern(kDxt1Length, 71);
  EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, full)), ReplaceOutcome::kDone);
  EXPECT_EQ(part(), PartWith(kDxt1, OriginalHeader(kDxt1), full));
}

TEST_F(ReplaceTextureTest, AnsweringNoWritesNothing) {
  services_.answers = {Answer::kNo};
  EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(1, 13))),
            ReplaceOutcome::kDeclined);
  ExpectOnlyMessage("File is 1023 bytes smaller, continue?", Buttons::kYesNo);
  ExpectNothingChanged();
}

TEST_F(ReplaceTextureTest, DataLargerThanCapacityIsRefusedWithoutReadingIt) {
  struct Case {
    std::uint64_t excess;
  };
  // The second file is sparse and far larger than memory should ever hold for it.
  for (const Case c : {Case{1}, Case{std::uint64_t{3} << 30}}) {
    SCOPED_TRACE(c.excess);
    services_.messages.clear();
    WriteFileBytes(sourcePath(), MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(16, 14)));
    std::filesystem::resize_file(sourcePath(), 128 + kDxt1Length + c.excess);
    EXPECT_EQ(ShowReplaceResult(
                  ReplaceTexture(index_, archivePath(), kDxt1, sourcePath(), services_), services_),
              ReplaceOutcome::kTooLarge);
    ExpectOnlyMessage("File is " + std::to_string(c.excess) + " bytes too large.");
    ExpectNothingChanged();
  }
}

// A planted cache may give a texture any capacity; the part decides: the room
// ends where the next resource's "PCD9" begins.
TEST_F(ReplaceTextureTest, AnInflatedCapacityIsReportedNotObeyed) {
  index_.record(kDxt1).capacity = 60000;  // over records 2, 3 and 4
  WriteIndexCacheFile(archivePath(), index_);
  originalIndex_ = index_;
  originalCache_ = cache();
  const std::int32_t nextMagic = record(kTga).headerPos - 4;
  const std::int32_t room = nextMagic - (record(kDxt1).headerPos + 20);
  ASSERT_EQ(room, kDxt1Length + 37);  // the pixels and the filler before the next resource

  for (const std::int32_t size : {60000, room + 1}) {
    SCOPED_TRACE(size);
    services_.messages.clear();
    EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(size, 60))),
              ReplaceOutcome::kRefused);
    ExpectOnlyError(
        "pixel data would reach to byte " + std::to_string(record(kDxt1).headerPos + 19 + size) +
        " of " + partFile().string() +
        ", over the next resource header, whose \"PCD9\" begins at byte " +
        std::to_string(nextMagic) + ": the texture has room for " + std::to_string(room) +
        " bytes there, not the 60000 the cache gives it. To rebuild the cache, "
        "delete bigfile.cache and open the folder again. Nothing was written.");
    ExpectNothingChanged();
    EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archivePath()).originals()));
  }

  // What the room holds is written, without a question, and its original is
  // the room, not the claimed capacity.
  services_.messages.clear();
  const Bytes fits = Pattern(room, 61);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, fits)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");
  ResourceHeader header = OriginalHeader(kDxt1);
  PutI32(header.bytes, 4, room);
  EXPECT_EQ(part(), PartWith(kDxt1, header, fits));
  const Bytes kept = Kept(kDxt1);
  const auto at = static_cast<std::ptrdiff_t>(record(kDxt1).headerPos - 1);
  EXPECT_EQ(kept, Bytes(original_.begin() + at, original_.begin() + at + 20 + room));
}

TEST_F(ReplaceTextureTest, NonSquareTgaSetsWidthAndHeightAndKeepsTheMipByte) {
  const Bytes pixels = Pattern(kTgaLength, 15);
  ASSERT_EQ(Replace(kTga, MakeTga(256, 128, pixels)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");
  ResourceHeader header = OriginalHeader(kTga);
  PutI16(header.bytes, 12, 256);
  PutI16(header.bytes, 14, 128);
  EXPECT_EQ(part(), PartWith(kTga, header, pixels));
  EXPECT_EQ(record(kTga).width, 256);
  EXPECT_EQ(record(kTga).height, 128);
  EXPECT_EQ(record(kTga), RescannedRecord(kTga));
}

// The entry's code and levels go in as they are; any other levels or DXT code
// ask first, and Yes encodes the texture's own levels from the file's top level.
TEST_F(ReplaceTextureTest, ADdsOfOtherLevelsOrAnotherFormatAsksBeforeAnythingElse) {
  struct Case {
    FormatBytes code;
    std::uint32_t mipCountField;
    const char* difference;  // empty: written as it is
  };
  const Case cases[] = {
      {FourCc("DXT1"), 4, ""},
      {FourCc("DXT1"), 0x00010004, ""},  // only the low 16 bits count
      {FourCc("DXT1"), 9, "holds 9 mip levels; the texture has 4."},
      {FourCc("DXT1"), 0, "holds 1 mip level; the texture has 4."},
      {FourCc("DXT1"), 0xFFFF, "holds 1 mip level; the texture has 4."},  // -1 as a signed count
      {FourCc("DXT5"), 4, "holds \"DXT5\" data; the texture is \"DXT1\"."},
      {FourCc("DXT3"), 1, "holds \"DXT3\" data in 1 mip level; the texture is \"DXT1\" in 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code.data(), 4) + " " + std::to_string(c.mipCountField));
    PutOriginalsBack();
    services_.messages.clear();
    const Bytes pixels = Pattern(kDxt1Length, c.mipCountField);
    const Bytes dds = MakeDds(c.code, 32, 32, c.mipCountField, pixels);
    if (std::string_view(c.difference).empty()) {
      ASSERT_EQ(Replace(kDxt1, dds), ReplaceOutcome::kDone);
      ExpectOnlyMessage("Done.");
      EXPECT_EQ(part(), PartWith(kDxt1, OriginalHeader(kDxt1), pixels));
      continue;
    }
    const std::string question = sourcePath().string() + " " + c.difference +
                                 " Build the texture's 4 mip levels of \"DXT1\" from the file's "
                                 "top level?";
    services_.answers = {Answer::kNo};
    EXPECT_EQ(Replace(kDxt1, dds), ReplaceOutcome::kDeclined);
    ExpectOnlyMessage(question, Buttons::kYesNo);
    ExpectNothingChanged();

    // Yes: the texture keeps its code and levels, encoded from the top level;
    // the smaller-size question follows, since 4 levels of 32 x 32 fill 680 bytes.
    services_.messages.clear();
    services_.answers = {Answer::kYes, Answer::kYes};
    ASSERT_EQ(Replace(kDxt1, dds), ReplaceOutcome::kDone);
    ASSERT_EQ(services_.messages.size(), 3u);
    EXPECT_EQ(services_.messages[0].text, question);
    EXPECT_EQ(services_.messages[1].text, "File is 344 bytes smaller, continue?");
    const Bytes encoded = EncodeTexture(DecodeImageFile(dds), EncodedFormat::kDxt1, 4);
    ResourceHeader header = OriginalHeader(kDxt1);
    PutI32(header.bytes, 4, static_cast<std::int32_t>(encoded.size()));
    EXPECT_EQ(part(), PartWith(kDxt1, header, encoded));
    EXPECT_EQ(record(kDxt1).type.view(), "DXT1");
    EXPECT_EQ(record(kDxt1).unk4, 3);
  }

  // With encode, no question: even a file in the entry's layout is encoded anew.
  PutOriginalsBack();
  services_.messages.clear();
  services_.answers = {Answer::kYes};
  const Bytes dds = MakeDds(FourCc("DXT5"), 32, 32, 9, Pattern(kDxt1Length, 3));
  ASSERT_EQ(Replace(kDxt1, dds, {.encode = true}), ReplaceOutcome::kDone);
  ASSERT_EQ(services_.messages.size(), 2u);
  EXPECT_EQ(services_.messages[0].text, "File is 344 bytes smaller, continue?");
  EXPECT_EQ(record(kDxt1).type.view(), "DXT1");
}

TEST_F(ReplaceTextureTest, RawFilesReplaceShpAndRawEntriesHeaderBytesIncluded) {
  struct Case {
    std::int32_t entry;
    std::int32_t format;
    std::int32_t dataSize;
  };
  for (const Case c : {Case{kShp, 24, kShpLength - 10}, Case{kRaw, 22, kRawLength}}) {
    SCOPED_TRACE(c.entry);
    services_.messages.clear();
    if (c.dataSize < originalIndex_.record(c.entry).capacity) services_.answers = {Answer::kYes};
    // Offsets 8 to 19 of the file are taken as they are; offset 4 is the real size.
    const ResourceHeader fileHeader = MakeHeader(FormatCode(c.format), 7, 48, 24, 9, 0xFEEDF00D);
    const Bytes pixels = Pattern(static_cast<std::size_t>(c.dataSize), 16);
    ASSERT_EQ(Replace(c.entry, MakeRaw(fileHeader, pixels)), ReplaceOutcome::kDone);
    EXPECT_EQ(services_.messages.back().text, "Done.");

    ResourceHeader header = fileHeader;
    PutI32(header.bytes, 4, c.dataSize);
    EXPECT_EQ(part(), PartWith(c.entry, header, pixels));
    EXPECT_EQ(record(c.entry), RescannedRecord(c.entry));
    EXPECT_EQ(record(c.entry).unk7, GetI32(fileHeader.bytes, 16));
    ExpectCacheFollows(c.entry);
    PutOriginalsBack();  // the next case starts from the original set
  }
}

TEST_F(ReplaceTextureTest, RawFileOfAnotherFormatIsRefused) {
  const Bytes raw =
      MakeRaw(MakeHeader(FormatCode(22), kShpLength, 64, 32, 0), Pattern(kShpLength, 17));
  EXPECT_EQ(Replace(kShp, raw), ReplaceOutcome::kRefused);
  ExpectOnlyError("of format 22, but the entry is of format 24");
  ExpectNothingChanged();
}

TEST_F(ReplaceTextureTest, SourcesWithoutPixelDataAreErrors) {
  struct Case {
    std::int32_t entry;
    std::size_t size;
  };
  const Case cases[] = {{kShp, 4}, {kRaw, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.size));
    services_.messages.clear();
    Bytes source = MakeRaw(OriginalHeader(c.entry), {});
    source.resize(c.size);
    EXPECT_EQ(Replace(c.entry, source), ReplaceOutcome::kRefused);
    ExpectOnlyError("holds no pixel data");
    ExpectNothingChanged();
  }
  // Pictures: told by what they hold, whatever the entry.
  Bytes shortDds = MakeDds(FourCc("DXT1"), 32, 32, 4, {});
  shortDds.resize(127);
  Bytes shortTga = MakeTga(128, 256, {});
  shortTga.resize(17);
  const struct {
    Entry entry;
    Bytes source;
    const char* says;
  } pictures[] = {
      {kTga, MakeTga(128, 256, {}), "holds no pixel data after its 18-byte header"},
      {kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, {}),
       "holds no pixel data after its 128-byte header"},
      {kDxt1, shortDds, "The DDS file is 127 bytes long, shorter than its 128-byte header"},
      {kTga, shortTga, "is no PNG, TGA or DDS file"},
      {kTga, {}, "is no PNG, TGA or DDS file"},
  };
  for (const auto& c : pictures) {
    SCOPED_TRACE(c.says);
    services_.messages.clear();
    EXPECT_EQ(Replace(c.entry, c.source), ReplaceOutcome::kRefused);
    ExpectOnlyError(c.says);
    ExpectNothingChanged();
  }
}

TEST_F(ReplaceTextureTest, MissingSourceIsAnError) {
  EXPECT_EQ(ShowReplaceResult(ReplaceTexture(index_, archivePath(), kDxt1,
                                             folder_.path() / "absent.dds", services_),
                              services_),
            ReplaceOutcome::kFailed);
  ExpectOnlyError("absent.dds");
  ExpectNothingChanged();
}

TEST_F(ReplaceTextureTest, WriteThatWouldRunPastTheEndOfThePartIsRefused) {
  // The full capacity does not fit into what is left of the part.
  EXPECT_EQ(Replace(kTruncated, MakeDds(FourCc("DXT5"), 16, 16, 1, Pattern(kTruncatedLength, 18))),
            ReplaceOutcome::kRefused);
  ExpectOnlyError("never makes a part longer");
  ExpectNothingChanged();

  // What the part does hold can still be rewritten.
  services_.messages.clear();
  services_.answers = {Answer::kYes};
  const Bytes fits = Pattern(kTruncatedPresent, 19);
  EXPECT_EQ(Replace(kTruncated, MakeDds(FourCc("DXT5"), 16, 16, 1, fits)), ReplaceOutcome::kDone);
  ResourceHeader header = OriginalHeader(kTruncated);
  PutI32(header.bytes, 4, kTruncatedPresent);
  EXPECT_EQ(part(), PartWith(kTruncated, header, fits));
}

// A journal is never rolled back through a link, so no replacement writes
// through one either: a crash there would leave a set that cannot be undone.
TEST_F(ReplaceTextureTest, APartThatIsALinkIsNeverWritten) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  TempFolder outside;
  const std::filesystem::path target = outside.path() / "bigfile.000";
  std::filesystem::rename(partFile(), target);
  std::filesystem::create_symlink(target, partFile());
  EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 20))),
            ReplaceOutcome::kFailed);
  ExpectOnlyError(
      "bigfile.000 is a link; a part is written only as a real file in the set's folder, never "
      "through a link. Put a copy of the file in place of the link to change it. Nothing was "
      "written.");
  EXPECT_EQ(ReadFileBytes(target), original_);
  EXPECT_EQ(cache(), originalCache_);
  EXPECT_FALSE(JournalLeft());
  EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(archivePath()).originals()));
}

TEST_F(ReplaceTextureTest, RecordNumbersTheIndexDoesNotHoldDoNothing) {
  for (std::int32_t r : {0, -1, kTruncated + 1}) {
    EXPECT_EQ(Replace(r, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 20))),
              ReplaceOutcome::kRefused);
  }
  TextureIndex none;
  EXPECT_EQ(
      ShowReplaceResult(ReplaceTexture(none, archivePath(), 1, sourcePath(), services_), services_),
      ReplaceOutcome::kRefused);
  EXPECT_TRUE(services_.messages.empty());
  ExpectNothingChanged();
}

TEST_F(ReplaceTextureTest, SourcesOfTheWrongKindAreRefusedBeforeAnyQuestionOrWrite) {
  // Half the room, so that a check made after the "smaller" question would meet
  // it first (an unscripted question fails the test).
  const Bytes half = Pattern(512, 30);
  const auto dds = [&](const std::function<void(Bytes&)>& change) {
    Bytes file = MakeDds(FourCc("DXT1"), 32, 32, 4, half);
    change(file);
    return file;
  };
  const auto tga = [&](const std::function<void(Bytes&)>& change) {
    Bytes file = MakeTga(16, 8, half);
    change(file);
    return file;
  };
  const std::string letters(700, 'x');
  const ByteSpan text = AsBytes(letters);
  struct Case {
    const char* name;
    Entry entry;
    Bytes source;
    const char* says;
  };
  const Case cases[] = {
      {"a text file", kDxt1, Bytes(text.begin(), text.end()),
       "is no PNG, TGA or DDS file; this texture takes a PNG, a TGA or a DDS file."},
      {"a text file, TGA entry", kTga, Bytes(text.begin(), text.end()),
       "is no PNG, TGA or DDS file"},
      {"a 35-byte TGA", kDxt1, MakeTga(32, 32, Pattern(17, 1)),
       "cannot be read as a TGA picture: The TGA file holds 17 bytes of pixel data, fewer than a "
       "picture of 32 x 32 needs."},
      {"a picture of another size", kDxt1, MakeTga(16, 16, half),
       "is a picture of 16 x 16, but the texture is 32 x 32."},
      {"another header size", kDxt1, dds([](Bytes& f) { PutU32(f, 4, 0x5344); }),
       "cannot be read as a DDS picture: The DDS file's header says it is 21316 bytes long, "
       "where a DDS header is 124."},
      {"uncompressed RGBA", kDxt1,
       dds([](Bytes& f) { PutU32(f, 80, 0x41), PutU32(f, 84, 0), PutU32(f, 88, 32); }),
       "holds 512 bytes of pixel data, where its top level of 32 x 32 needs 4096"},
      {"another FourCC", kDxt1, dds([](Bytes& f) { PutFormat(f, 84, FourCc("ATI2")); }),
       "The DDS file holds \"ATI2\" data, which cannot be read."},
      {"DXT2, which has no decoder", kDxt1, dds([](Bytes& f) { PutFormat(f, 84, FourCc("DXT2")); }),
       "The DDS file holds \"DXT2\" data, which cannot be read."},
      {"DX10 of BC5", kDxt1, dds([](Bytes& f) {
         PutFormat(f, 84, FourCc("DX10"));
         PutU32(f, 128, 83);
       }),
       "The DDS file holds DX10 of DXGI format 83 data, which cannot be read."},
      {"a 24-bit picture of another size", kTga, tga([](Bytes& f) { PutU8(f, 16, 24); }),
       "is a picture of 16 x 8, but the texture is 128 x 256."},
      {"colour-mapped without a map", kTga, tga([](Bytes& f) { PutU8(f, 2, 1); }),
       "cannot be read as a TGA picture: The colour-mapped TGA file has no colour map."},
      {"greyscale of 32 bits", kTga, tga([](Bytes& f) { PutU8(f, 2, 3); }),
       "cannot be read as a TGA picture: The TGA file of image type 3 has 32-bit pixels, which "
       "cannot be read."},
      {"a DDS file of another size", kTga, MakeDds(FourCc("DXT1"), 16, 16, 1, half),
       "is a picture of 16 x 16, but the texture is 128 x 256."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.messages.clear();
    EXPECT_EQ(Replace(c.entry, c.source), ReplaceOutcome::kRefused);
    ExpectOnlyError(c.says);
    EXPECT_THAT(services_.messages[0].text, HasSubstr(sourcePath().string()));
    EXPECT_THAT(services_.messages[0].text, EndsWith(" Nothing was written."));
    ExpectNothingChanged();
  }
}

TEST_F(ReplaceTextureTest, ARecordThatNoLongerMatchesThePartIsRefused) {
  struct Case {
    const char* name;
    std::function<void(TextureRecord&)> makeStale;
    std::string problem;
  };
  const std::string at = "at byte " + std::to_string(originalIndex_.record(kDxt1).headerPos);
  const std::string dxt1 = "a \"DXT1\" texture of 32 x 32 with 1024 bytes of pixel data";
  const Case cases[] = {
      {"shifted", [](TextureRecord& r) { r.headerPos += 1; }, "no \"PCD9\" comes before byte"},
      {"another code",
       [](TextureRecord& r) {
         r.format = GetI32(AsBytes("DXT5"), 0);
         r.type.assign("DXT5");
       },
       "the header " + at + " of bigfile.000 describes " + dxt1 +
           ", the cache a \"DXT5\" texture of 32 x 32 with 1024 bytes of pixel data"},
      {"another type text", [](TextureRecord& r) { r.type.assign("DXT5"); }, dxt1},
      {"another length", [](TextureRecord& r) { r.length -= 1; }, "with 1023 bytes"},
      {"another width", [](TextureRecord& r) { r.width = 64; }, "of 64 x 32"},
      {"another height", [](TextureRecord& r) { r.height = 1; }, "of 32 x 1"},
      {"before the magic could be", [](TextureRecord& r) { r.headerPos = 4; },
       "bigfile.000 holds no resource header at byte 4"},
      {"past the end", [](TextureRecord& r) { r.headerPos = 1 << 30; },
       "bigfile.000 holds no resource header at byte 1073741824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.messages.clear();
    index_ = originalIndex_;
    c.makeStale(index_.record(kDxt1));
    const TextureIndex stale = index_;
    WriteIndexCacheFile(archivePath(), stale);  // the cache the stale index was read from
    const Bytes staleCache = cache();
    EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 32))),
              ReplaceOutcome::kRefused);
    ExpectOnlyError("Record 1 of the cache no longer matches the archive: ");
    EXPECT_THAT(services_.messages[0].text, HasSubstr(c.problem));
    EXPECT_THAT(services_.messages[0].text,
                HasSubstr("To rebuild the cache, delete bigfile.cache and open the folder again."));
    EXPECT_EQ(index_, stale);
    EXPECT_EQ(part(), original_);
    EXPECT_EQ(cache(), staleCache);
    EXPECT_FALSE(JournalLeft());
  }
}

// Another program replaced the texture after this index was read: the cache
// file is right, only this index is behind, so the advice is to open again.
TEST_F(ReplaceTextureTest, AnIndexBehindAnotherProgramsReplacementIsRefused) {
  TextureIndex otherProgram = index_;
  WriteFileBytes(sourcePath(), MakeDds(FourCc("DXT1"), 64, 16, 4, Pattern(kDxt1Length, 34)));
  RecordingServices other;
  ASSERT_EQ(ShowReplaceResult(
                ReplaceTexture(otherProgram, archivePath(), kDxt1, sourcePath(), other), other),
            ReplaceOutcome::kDone);
  const Bytes partNow = part(), cacheNow = cache();

  EXPECT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 35))),
            ReplaceOutcome::kRefused);
  ExpectOnlyError(
      "Texture 1 was changed by another program since the folder was opened. Open "
      "the folder again, then replace it. Nothing was written.");
  EXPECT_EQ(part(), partNow);
  EXPECT_EQ(cache(), cacheNow);
  EXPECT_EQ(index_, originalIndex_);
}

// After a DDS replacement, earlier versions updated the type text in the cache
// but kept the old code's number: such a record still describes the part.
TEST_F(ReplaceTextureTest, ARecordWithAnEarlierCodesNumberStillMatches) {
  index_.record(kDxt1).format = GetI32(AsBytes("DXT3"), 0);
  const Bytes pixels = Pattern(kDxt1Length, 33);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, pixels)), ReplaceOutcome::kDone);
  EXPECT_EQ(record(kDxt1).format, GetI32(AsBytes("DXT1"), 0));
  ExpectCacheFollows(kDxt1);
}

TEST_F(ReplaceTextureTest, AJournalLeftSinceTheOpeningIsRolledBackFirst) {
  // Another program's replacement of the TGA entry died after half its pixels.
  const JournalEntry entry = LeaveCrashedReplacement(kTga, kResourceHeaderSize + kTgaLength, 20,
                                                     Pattern(kTgaLength / 2, 40));
  const Bytes pixels = Pattern(kDxt1Length, 41);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, pixels)), ReplaceOutcome::kDone);
  ASSERT_EQ(services_.messages.size(), 2u);
  EXPECT_THAT(services_.messages[0].text,
              HasSubstr("had been interrupted: the " + std::to_string(entry.regionLength) +
                        " bytes it changed at byte " + std::to_string(entry.regionOffset + 1) +
                        " of bigfile.000 were written back, and record 2 of the cache"));
  EXPECT_EQ(services_.messages[1].text, "Done.");
  EXPECT_EQ(part(), PartWith(kDxt1, OriginalHeader(kDxt1), pixels));
  ExpectCacheFollows(kDxt1);
}

// The question of other levels comes first; a part that a crash left half
// written under this very record is rolled back before it is held against it.
TEST_F(ReplaceTextureTest, AQuestionBeforeALeftoverJournalOfTheSameTexture) {
  Bytes width(2);
  PutI16(width, 0, 64);
  // Died after the first field of the header.
  LeaveCrashedReplacement(kDxt1, kResourceHeaderSize + kDxt1Length, 12, width);
  services_.answers = {Answer::kYes, Answer::kYes};
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 1, Pattern(kDxt1Length, 42))),
            ReplaceOutcome::kDone);
  ASSERT_EQ(services_.messages.size(), 4u);
  EXPECT_THAT(services_.messages[0].text, HasSubstr("holds 1 mip level; the texture has 4."));
  EXPECT_THAT(services_.messages[1].text, HasSubstr("had been interrupted"));
  EXPECT_EQ(services_.messages[2].text, "File is 344 bytes smaller, continue?");
  EXPECT_EQ(services_.messages[3].text, "Done.");
  EXPECT_EQ(record(kDxt1).width, 32);
  ExpectCacheFollows(kDxt1);
}

// A full disk at any step: before the part is touched nothing is written; after
// it, the old bytes go back from the journal. Only a failure of the very last
// step, the folder flush after the journal is gone, leaves the new texture.
TEST_F(ReplaceTextureTest, AFailureAtAnyStepIsUndoneAndSaidSo) {
  const Bytes pixels = Pattern(kDxt1Length, 21);
  const Bytes dds = MakeDds(FourCc("DXT1"), 64, 16, 4, pixels);
  const Bytes newPart =
      PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT1"), 64, 16, 3, kDxt1Length), pixels);
  int nothingWritten = 0, writtenBack = 0, lastStep = 0;
  int failAt = 1;
  for (;; ++failAt) {
    SCOPED_TRACE(failAt);
    services_.messages.clear();
    WriteFileBytes(sourcePath(), dds);
    std::filesystem::remove_all(
        ArchiveSetPaths(archivePath()).originals());  // each try keeps it anew
    ReplaceOutcome outcome;
    {
      const FailingSteps failing(failAt);
      outcome = ShowReplaceResult(
          ReplaceTexture(index_, archivePath(), kDxt1, sourcePath(), services_), services_);
    }
    if (outcome == ReplaceOutcome::kDone) break;
    EXPECT_EQ(outcome, ReplaceOutcome::kFailed);
    ExpectOnlyError("No space left on device");
    const std::string& text = services_.messages[0].text;
    if (text.starts_with("Error: The texture was written")) {
      ++lastStep;
      EXPECT_EQ(part(), newPart);
      ExpectCacheFollows(kDxt1);
      PutOriginalsBack();
      continue;
    }
    if (text.ends_with(" Nothing was written.")) {
      ++nothingWritten;
    } else {
      EXPECT_THAT(text,
                  EndsWith(" The old bytes were written back: the archive set is as it was."));
      ++writtenBack;
    }
    ExpectNothingChanged();
  }
  // The store's new folder; the original's state: its write, flush, rename and
  // folder flush; its entry's header, old bytes, checksum, flush and folder
  // flush; then the same five of the journal.
  EXPECT_EQ(nothingWritten, 15);
  // The part: the header in one write, the pixels, the flush; the cache record
  // and its flush; the journal's removal.
  EXPECT_EQ(writtenBack, 6);
  EXPECT_EQ(lastStep, 1);
  EXPECT_EQ(part(), newPart);
  ExpectCacheFollows(kDxt1);
}

TEST_F(ReplaceTextureTest, WhenWritingBackFailsTooTheNextOpeningRollsBack) {
  const Bytes dds = MakeDds(FourCc("DXT1"), 64, 16, 4, Pattern(kDxt1Length, 22));
  int journalsKept = 0;
  for (int failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    services_.messages.clear();
    WriteFileBytes(sourcePath(), dds);
    ReplaceOutcome outcome;
    {
      const FailingSteps failing(failAt, /*failLaterStepsToo=*/true);
      outcome = ShowReplaceResult(
          ReplaceTexture(index_, archivePath(), kDxt1, sourcePath(), services_), services_);
    }
    ASSERT_EQ(outcome, ReplaceOutcome::kFailed);
    ASSERT_EQ(services_.messages.size(), 1u);
    const std::string& text = services_.messages[0].text;
    if (text.starts_with("Error: The texture was written")) break;  // the last step
    EXPECT_EQ(index_, originalIndex_);
    if (text.find("Writing the old bytes back failed too") != std::string::npos) {
      ++journalsKept;
      EXPECT_THAT(text, EndsWith("bigfile.journal keeps them, and the next opening of the folder "
                                 "writes them back."));
      EXPECT_TRUE(JournalLeft());
    } else {
      EXPECT_THAT(text, EndsWith(" Nothing was written."));
    }
    RecordingServices opening;
    EXPECT_TRUE(RollBackLeftoverJournal(archivePath(), opening));
    ExpectNothingChanged();
  }
  EXPECT_EQ(journalsKept, 6);  // one for each step after the part is first touched
}

// Killed at any step, and again at any step of the rollback that follows, the
// set ends as it was or as the replacement leaves it, never between, and the
// cache agrees with the part. With a cache, and without one (then the whole
// index is saved).
TEST_F(ReplaceTextureTest, AKillAtAnyStepLeavesTheOldTextureOrTheNewOne) {
  WriteFileBytes(sourcePath(), MakeDds(FourCc("DXT1"), 64, 16, 4, Pattern(kDxt1Length, 50)));
  const auto replace = [&] {
    RecordingServices quiet;
    if (ShowReplaceResult(ReplaceTexture(index_, archivePath(), kDxt1, sourcePath(), quiet),
                          quiet) != ReplaceOutcome::kDone)
      throw std::runtime_error("the replacement did not finish");
  };
  const auto rollBack = [&] {
    RecordingServices quiet;
    if (!RollBackLeftoverJournal(archivePath(), quiet)) throw std::runtime_error("not rolled back");
  };
  for (const bool withCache : {true, false}) {
    SCOPED_TRACE(withCache ? "with a cache" : "without a cache");
    const auto startAfresh = [&] {
      PutOriginalsBack();
      if (!withCache) std::filesystem::remove(cacheFile());
    };
    startAfresh();
    int steps = 0;
    {
      const FailingSteps counting(0);
      replace();
      steps = FailingSteps::steps();
    }
    const Bytes newPart = part();
    const TextureIndex newIndex = index_;
    ASSERT_EQ(record(kDxt1), RescannedRecord(kDxt1));

    // Old or new as a whole: part, cache and what a scan of the part reads.
    const auto expectOldOrNew = [&](bool expectNew) {
      ASSERT_EQ(part(), expectNew ? newPart : original_);
      const TextureIndex& expected = expectNew ? newIndex : originalIndex_;
      // Without a cache at the start, one saved whole before the kill may stay.
      if (std::filesystem::exists(cacheFile())) {
        EXPECT_EQ(ParseIndexCache(cache()), expected);
      } else {
        EXPECT_FALSE(withCache || expectNew) << "the cache is gone";
      }
      if (withCache && !expectNew) {
        EXPECT_EQ(cache(), originalCache_);
      }
      TextureRecord rescanned =
          ScannedRecord(partFile(), 0, originalIndex_.record(kDxt1).headerPos, kDxt1);
      rescanned.capacity = kDxt1Length;
      EXPECT_EQ(expected.record(kDxt1), rescanned);
      EXPECT_FALSE(JournalLeft());
      // The store keeps the original whole once the part may have been touched,
      // and never anything else.
      const Bytes kept = Kept(kDxt1);
      if (expectNew) {
        EXPECT_FALSE(kept.empty());
      }
      if (!kept.empty()) {
        EXPECT_EQ(kept, OriginalRegionBytes(kDxt1));
      }
    };

    int crashes = 0, rollbackCrashes = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE("replacement killed at step " + std::to_string(n));
      startAfresh();
      if (RunCrashingAtStep(n, replace) == CrashRun::kFinished) break;
      ++crashes;
      // A journal left behind means the kill came before the replacement stood.
      const bool journalLeft = JournalLeft();
      if (journalLeft) {
        const Bytes crashedPart = part(),
                    crashedJournal = ReadFileBytes(ArchiveSetPaths(archivePath()).journal());
        const bool hadCache = std::filesystem::exists(cacheFile());
        const Bytes crashedCache = hadCache ? cache() : Bytes();
        for (int m = 1;; ++m) {
          SCOPED_TRACE("rollback killed at step " + std::to_string(m));
          WriteFileBytes(partFile(), crashedPart);
          WriteFileBytes(ArchiveSetPaths(archivePath()).journal(), crashedJournal);
          if (hadCache) WriteFileBytes(cacheFile(), crashedCache);
          if (RunCrashingAtStep(m, rollBack) == CrashRun::kFinished) break;
          ++rollbackCrashes;
          rollBack();
          expectOldOrNew(false);
        }
      }
      rollBack();
      // Without a journal the kill came before it (while the original was kept:
      // the part is old) or after the replacement stood (new); a torn part is neither.
      expectOldOrNew(!journalLeft && part() == newPart);
    }
    EXPECT_EQ(crashes, steps);
    EXPECT_GT(rollbackCrashes, 0);
  }
}

}  // namespace
}  // namespace sarkvane::testing
