#include "import/replace_texture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "import/replace_test_support.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {
namespace {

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

    index_.reset();
    for (std::int32_t headerPos : positions) {
      const std::int32_t r = index_.append();
      index_.record(r) = ScannedRecord(partFile(), 0, headerPos, r);
    }
    originalIndex_ = index_;
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path partFile() const { return partPath(archivePath(), 0); }
  std::filesystem::path sourcePath() const { return folder_.path() / "source.bin"; }
  Bytes part() const { return ReadFileBytes(partFile()); }
  const TextureRecord& record(std::int32_t r) const { return index_.record(r); }

  ReplaceOutcome Replace(std::int32_t r, ByteSpan source,
                         const PartOpener& opener = OpenPartForReplacement) {
    WriteFileBytes(sourcePath(), source);
    return ReplaceTexture(index_, archivePath(), r, sourcePath(), services_, opener);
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
    EXPECT_EQ(index_, originalIndex_);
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
  Bytes original_;
  TextureIndex index_, originalIndex_;
  RecordingServices services_;
};

TEST_F(ReplaceTextureTest, DdsAtCapacityIsWrittenWithoutAQuestionAndTheRecordFollows) {
  // A DXT5 file into a DXT1 entry; not square, so width and height cannot trade places.
  const Bytes pixels = Pattern(kDxt1Length, 10);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT5"), 64, 16, 7, pixels)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");

  EXPECT_EQ(part(),
            PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT5"), 64, 16, 6, kDxt1Length), pixels));

  const TextureRecord& r = record(kDxt1);
  EXPECT_EQ(r.type.view(), "DXT5");
  EXPECT_EQ(r.format, GetI32(AsBytes("DXT5"), 0));
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 16);
  EXPECT_EQ(r.unk4, 6);
  EXPECT_EQ(r.length, kDxt1Length);
  EXPECT_EQ(r, RescannedRecord(kDxt1));
  for (std::int32_t other : {kTga, kShp, kRaw, kTruncated})
    EXPECT_EQ(record(other), originalIndex_.record(other));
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
  EXPECT_EQ(
      part(),
      PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT1"), 32, 32, 3, kDxt1Length - 100),
               shorter));
  EXPECT_EQ(record(kDxt1).length, kDxt1Length - 100);
  EXPECT_EQ(record(kDxt1).capacity, kDxt1Length);

  // The whole room is still there for a later replacement.
  services_.messages.clear();
  const Bytes full = Pattern(kDxt1Length, 12);
  ASSERT_EQ(Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, 4, full)), ReplaceOutcome::kDone);
  ExpectOnlyMessage("Done.");
  EXPECT_EQ(part(), PartWith(kDxt1, OriginalHeader(kDxt1), full));
  EXPECT_EQ(record(kDxt1), originalIndex_.record(kDxt1));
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
    EXPECT_EQ(ReplaceTexture(index_, archivePath(), kDxt1, sourcePath(), services_),
              ReplaceOutcome::kTooLarge);
    ExpectOnlyMessage("File is " + std::to_string(c.excess) + " bytes too large.");
    ExpectNothingChanged();
  }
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

TEST_F(ReplaceTextureTest, DdsMipCountBecomesTheMipByte) {
  struct Case {
    std::uint32_t mipCountField;
    std::optional<std::uint8_t> mipByte;  // none: refused
  };
  const Case cases[] = {
      {9, 8},
      {0, 0},
      {1, 0},
      {256, 255},
      {0xFFFF, 0},      // -1 as a signed 16-bit count
      {0x00010009, 8},  // only the low 16 bits count
      {257, std::nullopt},
      {0x7FFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mipCountField);
    services_.messages.clear();
    const Bytes partBefore = part();
    const TextureRecord recordBefore = record(kDxt1);
    const Bytes pixels = Pattern(kDxt1Length, c.mipCountField);
    const ReplaceOutcome outcome =
        Replace(kDxt1, MakeDds(FourCc("DXT1"), 32, 32, c.mipCountField, pixels));
    if (!c.mipByte) {
      EXPECT_EQ(outcome, ReplaceOutcome::kRefused);
      ExpectOnlyError(std::to_string(static_cast<std::int16_t>(c.mipCountField)) + " mip levels");
      EXPECT_EQ(part(), partBefore);
      EXPECT_EQ(record(kDxt1), recordBefore);
      continue;
    }
    EXPECT_EQ(outcome, ReplaceOutcome::kDone);
    EXPECT_EQ(part(),
              PartWith(kDxt1,
                       HeaderAfterDds(kDxt1, FourCc("DXT1"), 32, 32, *c.mipByte, kDxt1Length),
                       pixels));
    EXPECT_EQ(record(kDxt1).unk4, *c.mipByte);
    EXPECT_EQ(record(kDxt1), RescannedRecord(kDxt1));
  }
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
    WriteFileBytes(partFile(), original_);  // the next case starts from the original part
    index_ = originalIndex_;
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
  const Case cases[] = {{kTga, 0},    {kTga, 17}, {kTga, 18}, {kDxt1, 127},
                        {kDxt1, 128}, {kShp, 4},  {kRaw, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + " " + std::to_string(c.size));
    services_.messages.clear();
    Bytes source = MakeRaw(OriginalHeader(c.entry), {});
    source.resize(c.size);
    EXPECT_EQ(Replace(c.entry, source), ReplaceOutcome::kRefused);
    ExpectOnlyError("holds no pixel data");
    ExpectNothingChanged();
  }
}

TEST_F(ReplaceTextureTest, MissingSourceIsAnError) {
  EXPECT_EQ(ReplaceTexture(index_, archivePath(), kDxt1, folder_.path() / "absent.dds", services_),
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

TEST_F(ReplaceTextureTest, RecordNumbersTheIndexDoesNotHoldDoNothing) {
  for (std::int32_t r : {0, -1, kTruncated + 1}) {
    EXPECT_EQ(Replace(r, MakeDds(FourCc("DXT1"), 32, 32, 1, Pattern(kDxt1Length, 20))),
              ReplaceOutcome::kRefused);
  }
  TextureIndex none;
  EXPECT_EQ(ReplaceTexture(none, archivePath(), 1, sourcePath(), services_),
            ReplaceOutcome::kRefused);
  EXPECT_TRUE(services_.messages.empty());
  ExpectNothingChanged();
}

// Passes everything to the real part but fails the failAt-th write or flush
// (counted together, from 1), and every later one too when failForever is set.
// A failing write puts half of its bytes in first, as a full disk would.
class FailingPart : public RandomAccessFile {
 public:
  FailingPart(std::unique_ptr<RandomAccessFile> inner, int failAt, bool failForever)
      : inner_(std::move(inner)), failAt_(failAt), failForever_(failForever) {}

  std::uint64_t Size() override { return inner_->Size(); }
  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    return inner_->ReadAt(offset, out);
  }
  void WriteAt(std::uint64_t offset, ByteSpan data) override {
    if (Fails()) {
      inner_->WriteAt(offset, data.first(data.size() / 2));
      throw FileError("Cannot write the part: No space left on device");
    }
    inner_->WriteAt(offset, data);
  }
  void Flush() override {
    if (Fails()) throw FileError("Cannot flush the part: Input/output error");
    inner_->Flush();
  }

 private:
  bool Fails() {
    ++operations_;
    return operations_ == failAt_ || (failForever_ && operations_ > failAt_);
  }

  std::unique_ptr<RandomAccessFile> inner_;
  int failAt_;
  bool failForever_;
  int operations_ = 0;
};

PartOpener FailingOpener(int failAt, bool failForever) {
  return [=](const std::filesystem::path& path) -> std::unique_ptr<RandomAccessFile> {
    return std::make_unique<FailingPart>(OpenPartForReplacement(path), failAt, failForever);
  };
}

TEST_F(ReplaceTextureTest, FailingWriteOrFlushLeavesThePartAsItWas) {
  const Bytes pixels = Pattern(kDxt1Length, 21);
  const Bytes dds = MakeDds(FourCc("DXT5"), 64, 16, 3, pixels);
  int failAt = 1;
  for (; failAt < 20; ++failAt) {
    SCOPED_TRACE(failAt);
    services_.messages.clear();
    const ReplaceOutcome outcome = Replace(kDxt1, dds, FailingOpener(failAt, false));
    if (outcome == ReplaceOutcome::kDone) break;
    EXPECT_EQ(outcome, ReplaceOutcome::kFailed);
    ExpectOnlyError("The archive was restored as it was.");
    ExpectNothingChanged();
  }
  // Five header fields, the pixel data and the flush: every one of them failed once.
  EXPECT_EQ(failAt, 8);
  EXPECT_EQ(part(),
            PartWith(kDxt1, HeaderAfterDds(kDxt1, FourCc("DXT5"), 64, 16, 2, kDxt1Length), pixels));
}

TEST_F(ReplaceTextureTest, FailedRestoreIsReportedPlainly) {
  const Bytes dds = MakeDds(FourCc("DXT1"), 32, 32, 4, Pattern(kDxt1Length, 22));
  EXPECT_EQ(Replace(kDxt1, dds, FailingOpener(3, true)), ReplaceOutcome::kFailed);
  ExpectOnlyError("Writing the old bytes back failed too");
  EXPECT_THAT(services_.messages[0].text, HasSubstr("is damaged"));
  EXPECT_EQ(index_, originalIndex_);
}

}  // namespace
}  // namespace sarkvane::testing
