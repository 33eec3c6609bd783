// Pictures written back into entries of every kind: encoded into the entry's
// format with its mip levels, then checked and written as any replacement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "encode/texture_encoder.h"
#include "formats/header_synthesis.h"
#include "formats/png.h"
#include "image/dxt_decode.h"
#include "import/replace_texture.h"
#include "import/replacement_source.h"
#include "index/index_cache.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "support/texture_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::int16_t kWidth = 64, kHeight = 32;
constexpr std::uint8_t kMipByte = 6;  // 7 levels: 64x32 down to 1x1
// Blocks of 4 x 4 texels, 8 bytes each, level by level: 64 x 32 is 16 * 8 = 128 blocks, and the
// levels of 4 x 2, 2 x 1 and 1 x 1 still take a whole block each. That makes 173 * 8 = 1384 bytes.
constexpr std::int32_t kDxt1Length = (128 + 32 + 8 + 2 + 1 + 1 + 1) * 8;
// DXT3 and DXT5 use 16 bytes for a block: 2768 bytes, the number in the dry-run message.
constexpr std::int32_t kDxt35Length = kDxt1Length * 2;
constexpr std::int32_t kBgraLength = (64 * 32 + 32 * 16) * 4;  // 2 levels

// A picture with colour gradients and alpha from 0 to 255 across it.
RgbaImage Picture(bool partialAlpha) {
  RgbaImage image{static_cast<std::uint32_t>(kWidth), static_cast<std::uint32_t>(kHeight), {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Partial alpha runs from 0 to 252 in steps of 4. Otherwise the picture is transparent up to
      // x = 19 and opaque from 20 on; 20 is a multiple of 4, so no block holds both and DXT1 can
      // keep this alpha exactly.
      const int alpha = partialAlpha ? x * 4 : (x < 20 ? 0 : 255);
      for (int c : {x * 4, y * 8, 255 - x * 2, alpha})
        image.rgba.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return image;
}

class ReplacePictureTest : public ::testing::Test {
 protected:
  enum Entry : std::int32_t { kDxt1 = 1, kDxt3, kDxt5, kBgra };

  // Each entry's length is just what its format, size and levels need, so a picture encoded with
  // the same levels fills the room exactly and no question about a smaller file comes up.
  void SetUp() override {
    PartBuilder part;
    std::vector<std::int32_t> positions;
    positions.push_back(part.Add(MakeHeader(FourCc("DXT1"), kDxt1Length, kWidth, kHeight, kMipByte),
                                 Pattern(kDxt1Length, 1)));
    positions.push_back(
        part.Add(MakeHeader(FourCc("DXT3"), kDxt35Length, kWidth, kHeight, kMipByte),
                 Pattern(kDxt35Length, 2)));
    positions.push_back(
        part.Add(MakeHeader(FourCc("DXT5"), kDxt35Length, kWidth, kHeight, kMipByte),
                 Pattern(kDxt35Length, 3)));
    positions.push_back(part.Add(MakeHeader(FormatCode(21), kBgraLength, kWidth, kHeight, 1),
                                 Pattern(kBgraLength, 4)));
    WriteFileBytes(partFile(), part.bytes());
    index_ = ScannedIndexOf(partFile(), positions);
    WriteIndexCacheFile(archivePath(), index_);
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  std::filesystem::path partFile() const { return ArchiveSetPaths(archivePath()).part(0); }
  // The name says TGA whatever the test writes there, PNG and DDS included, so the kind must come
  // from the content.
  std::filesystem::path sourcePath() const { return folder_.path() / "picture.tga"; }

  ReplaceOutcome Replace(std::int32_t r, ByteSpan source, ReplaceOptions options = {}) {
    WriteFileBytes(sourcePath(), source);
    return ShowReplaceResult(
        ReplaceTexture(index_, archivePath(), r, sourcePath(), services_, options), services_);
  }
  // The header and the pixel data of record r as the part holds them now.
  std::pair<ResourceHeader, Bytes> Stored(std::int32_t r) const {
    const Bytes part = ReadFileBytes(partFile());
    const auto at = static_cast<std::size_t>(index_.record(r).headerPos - 1);
    ResourceHeader header;
    std::copy_n(part.begin() + at, 20, header.bytes.begin());
    // The length comes from the header just read, not from index_, so a wrong length written to
    // the part shows up in the size of the pixels.
    const Bytes pixels(part.begin() + at + 20, part.begin() + at + 20 + header.length());
    return {header, pixels};
  }

  TempFolder folder_;
  TextureIndex index_;
  RecordingServices services_;
};

// A DDS file of 64 x 32 with 7 levels holding data, as EXTRACT writes it.
Bytes DdsOf(std::string_view type, const Bytes& data) {
  Bytes file = MakeDdsHeader(type, 64, 32, kMipByte);
  // The data is not measured against the header, which lets a test append 5 bytes too many.
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Peak signal-to-noise ratio of one channel in decibels: higher is closer. Starting at channel and
// stepping by 4 visits that channel's byte in each RGBA texel.
double Psnr(const RgbaImage& a, const std::vector<std::uint8_t>& b, int channel) {
  double sum = 0;
  for (std::size_t i = channel; i < a.rgba.size(); i += 4) {
    const double d = static_cast<double>(a.rgba[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum * 4 / static_cast<double>(a.rgba.size());
  // Equal channels would divide by zero, so they count as 99. That is out of reach otherwise: one
  // texel of 2048 off by 1 gives about 81.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ReplacePictureTest, APngWithAlphaIsEncodedIntoEachBlockFormat) {
  struct Case {
    Entry entry;
    BlockFormat format;
    bool partialAlpha;
    double alphaPsnr;  // the least accepted
  };
  // DXT1 has one bit of alpha, so it gets the picture without partial alpha, and 99 demands it
  // back exactly. DXT3 keeps 4 bits a texel, DXT5 interpolates between two 8-bit values for each
  // block, which is why its bound is higher for this smooth gradient.
  const Case cases[] = {{kDxt1, BlockFormat::kDxt1, false, 99},
                        {kDxt3, BlockFormat::kDxt3, true, 30},
                        {kDxt5, BlockFormat::kDxt5, true, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    services_.messages.clear();
    const RgbaImage picture = Picture(c.partialAlpha);
    const TextureRecord before = index_.record(c.entry);
    ASSERT_EQ(Replace(c.entry, EncodePng(picture)), ReplaceOutcome::kDone);
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].text, "Done.");

    const auto [header, pixels] = Stored(c.entry);
    EXPECT_EQ(header.formatBytes(), before.type.view() == "DXT1"   ? FourCc("DXT1")
                                    : before.type.view() == "DXT3" ? FourCc("DXT3")
                                                                   : FourCc("DXT5"));
    EXPECT_EQ(header.width(), kWidth);
    EXPECT_EQ(header.height(), kHeight);
    EXPECT_EQ(header.mipByte(), kMipByte);
    EXPECT_EQ(header.length(), before.capacity);  // every level, exactly the room
    // Room for the top level alone, 64 * 32 * 4 bytes, which comes first in the stored data of all
    // levels.
    std::vector<std::uint8_t> decoded(picture.rgba.size());
    ASSERT_TRUE(DecodeBlockImage(c.format, kWidth, kHeight, pixels, decoded));
    for (int channel : {0, 1, 2}) {
      // DXT1 stores its transparent texels black: their colour is not compared.
      if (c.entry == kDxt1) break;
      EXPECT_GE(Psnr(picture, decoded, channel), 34) << channel;
    }
    EXPECT_GE(Psnr(picture, decoded, 3), c.alphaPsnr);
    EXPECT_EQ(index_.record(c.entry).length, before.capacity);
    EXPECT_EQ(ReadCacheRecord(archivePath(), c.entry), index_.record(c.entry));
  }
}

TEST_F(ReplacePictureTest, PartialAlphaIntoDxt1IsSaidInTheMessage) {
  ASSERT_EQ(Replace(kDxt1, EncodePng(Picture(true))), ReplaceOutcome::kDone);
  ASSERT_EQ(services_.messages.size(), 1u);
  // x * 4 for x = 1 .. 63 is neither 0 nor 255, in each of the 32 rows.
  EXPECT_EQ(services_.messages[0].text,
            "Done. The picture has 2016 texels of partial transparency, which DXT1 cannot hold: "
            "alpha below 128 became transparent, the rest opaque.");
  std::vector<std::uint8_t> decoded(std::size_t{4} * kWidth * kHeight);
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt1, kWidth, kHeight, Stored(kDxt1).second, decoded));
  // The first row is enough, since alpha depends on x alone. The switch lies between x = 31, alpha
  // 124, and x = 32, alpha 128.
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(decoded[4 * x + 3], x * 4 < 128 ? 0 : 255) << x;
}

TEST_F(ReplacePictureTest, ATgaIntoAThirtyTwoBitEntryKeepsEveryTexelAndItsLevels) {
  // A 24-bit TGA, top row first: the entry stores B, G, R, A with the bottom row first.
  Bytes tga(18);
  // Image type 2 is uncompressed true colour; the header bytes not set here stay zero: no ID
  // field, no colour map.
  PutU8(tga, 2, 2);
  PutU16(tga, 12, kWidth);
  PutU16(tga, 14, kHeight);
  PutU8(tga, 16, 24);
  // Bit 5 of the descriptor puts the first row at the top; without it a TGA starts at the bottom.
  PutU8(tga, 17, 0x20);
  const RgbaImage picture = Picture(false);
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    for (int c : {2, 1, 0}) tga.push_back(static_cast<std::byte>(picture.rgba[i + c]));
  }
  ASSERT_EQ(Replace(kBgra, tga), ReplaceOutcome::kDone);
  const auto [header, pixels] = Stored(kBgra);
  EXPECT_EQ(header.format(), 21);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(kBgraLength));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Rows are turned over: y = 0 of the picture is stored as row 31, y = 31 as row 0.
      const std::byte* stored = &pixels[4 * ((kHeight - 1 - y) * kWidth + x)];
      const std::uint8_t* texel = picture.pixel(x, y);
      ASSERT_EQ(std::to_integer<int>(stored[0]), texel[2]);
      ASSERT_EQ(std::to_integer<int>(stored[1]), texel[1]);
      ASSERT_EQ(std::to_integer<int>(stored[2]), texel[0]);
      ASSERT_EQ(std::to_integer<int>(stored[3]), 255);  // 24 bits: opaque
    }
  }
  // The second level, 32 x 16, is the encoder's from the opaque picture.
  RgbaImage opaque = picture;
  // Picture(false) has alpha 0 for x below 20, which a 24-bit file cannot carry.
  for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
  const Bytes expected = EncodeTexture(opaque, EncodedFormat::kBgra32, 2);
  EXPECT_EQ(pixels, expected);
}

TEST_F(ReplacePictureTest, APictureOfAnotherSizeIsRefusedWithBothSizesAndNothingWritten) {
  const Bytes part = ReadFileBytes(partFile());
  const Bytes cache = ReadFileBytes(ArchiveSetPaths(archivePath()).cache());
  // One row short, the sides swapped with the number of texels unchanged, and the size of the
  // texture's smallest level: none of them may pass as 64 x 32.
  for (const auto& [width, height] :
       {std::pair{64u, 31u}, std::pair{32u, 64u}, std::pair{1u, 1u}}) {
    services_.messages.clear();
    const RgbaImage wrong{width, height, std::vector<std::uint8_t>(4 * width * height, 77)};
    EXPECT_EQ(Replace(kDxt5, EncodePng(wrong)), ReplaceOutcome::kRefused);
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_THAT(services_.messages[0].text,
                HasSubstr("is a picture of " + std::to_string(width) + " x " +
                          std::to_string(height) + ", but the texture is 64 x 32."));
    EXPECT_EQ(services_.messages[0].icon, Icon::kCritical);
  }
  EXPECT_EQ(ReadFileBytes(partFile()), part);
  EXPECT_EQ(ReadFileBytes(ArchiveSetPaths(archivePath()).cache()), cache);
}

TEST_F(ReplacePictureTest, ADryRunSaysWhatWouldBeWrittenAndWritesNothing) {
  const Bytes part = ReadFileBytes(partFile());
  const TextureIndex index = index_;
  ASSERT_EQ(Replace(kDxt5, EncodePng(Picture(true)), {.dryRun = true}),
            ReplaceOutcome::kWouldReplace);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text,
            "Dry run: nothing was written.\n"
            "Source: a PNG picture of 64 x 32, encoded\n"
            "Would write: DXT5, 64 x 32, 7 mip levels, 2768 bytes of pixel data\n"
            "Room: 2768 bytes: it fits exactly");
  EXPECT_EQ(ReadFileBytes(partFile()), part);
  EXPECT_EQ(index_, index);

  // A file in the entry's layout, too large: said, not read, nothing written.
  services_.messages.clear();
  // 2768 + 5 bytes of data. Being too large is an outcome of its own in a dry run as well, not
  // kWouldReplace.
  const Bytes large = DdsOf("DXT5", Pattern(kDxt35Length + 5, 9));
  ASSERT_EQ(Replace(kDxt5, large, {.dryRun = true}), ReplaceOutcome::kTooLarge);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_THAT(services_.messages[0].text, HasSubstr("written as it is"));
  EXPECT_THAT(services_.messages[0].text,
              HasSubstr("Room: 2768 bytes: 5 bytes too large, it would be refused"));
  EXPECT_EQ(ReadFileBytes(partFile()), part);
}

// Calls LoadSource directly to see its result before any writing. bytes is the whole file with its
// header, while dataSize counts the pixel data alone, the 1384 bytes to be set against the room.
TEST_F(ReplacePictureTest, AFileInTheEntrysLayoutIsKeptByteForByte) {
  const Bytes data = Pattern(kDxt1Length, 11);
  const Bytes dds = DdsOf("DXT1", data);
  WriteFileBytes(sourcePath(), dds);
  const LoadedSource loaded = LoadSource(index_.record(kDxt1), sourcePath());
  EXPECT_FALSE(loaded.encoded);
  EXPECT_EQ(loaded.bytes, dds);
  EXPECT_EQ(loaded.dataSize, kDxt1Length);
}

}  // namespace
}  // namespace sarkvane::testing
