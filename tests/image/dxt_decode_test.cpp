#include "image/dxt_decode.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sarkvane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using Tile = std::array<std::uint8_t, 64>;  // 4 x 4 RGBA pixels, rows packed

template <std::size_t N>
std::array<std::byte, N> BlockOf(std::initializer_list<int> values) {
  std::array<std::byte, N> block{};
  std::size_t i = 0;
  for (int v : values) block[i++] = static_cast<std::byte>(v);
  return block;
}

Tile Decode(BlockFormat format, const std::byte* block) {
  Tile tile{};
  switch (format) {
    case BlockFormat::kDxt1:
      DecodeDxt1Block(std::span<const std::byte, 8>(block, 8), tile.data(), 16);
      break;
    case BlockFormat::kDxt3:
      DecodeDxt3Block(std::span<const std::byte, 16>(block, 16), tile.data(), 16);
      break;
    case BlockFormat::kDxt5:
      DecodeDxt5Block(std::span<const std::byte, 16>(block, 16), tile.data(), 16);
      break;
  }
  return tile;
}

Pixel At(const Tile& tile, int x, int y) {
  const std::uint8_t* p = &tile[16 * y + 4 * x];
  return {p[0], p[1], p[2], p[3]};
}

// Row 0 of each block below uses the indices 0, 1, 2, 3 from left to right (0xE4).
struct ColourCase {
  const char* name;
  int c0, c1;  // RGB565
  Pixel p0, p1, p2, p3;
};

TEST(DxtDecode, Dxt1ColourModesByTable) {
  const ColourCase cases[] = {
      // Four colours: c2 = (2*c0 + c1) / 3, c3 = (c0 + 2*c1) / 3.
      {"four colours",
       0xF800,
       0x001F,
       {255, 0, 0, 255},
       {0, 0, 255, 255},
       {170, 0, 85, 255},
       {85, 0, 170, 255}},
      // Three colours: c2 = (c0 + c1) / 2, c3 transparent black.
      {"three colours",
       0x001F,
       0xF800,
       {0, 0, 255, 255},
       {255, 0, 0, 255},
       {127, 0, 127, 255},
       {0, 0, 0, 0}},
      // Equal endpoints count as three-colour mode.
      {"equal endpoints",
       0x07E0,
       0x07E0,
       {0, 255, 0, 255},
       {0, 255, 0, 255},
       {0, 255, 0, 255},
       {0, 0, 0, 0}},
      // Bit replication: 16 of 31 -> 132, 32 of 63 -> 130; 1 of 31 -> 8, 1 of 63 -> 4.
      {"bit replication",
       0x8410,
       0x0821,
       {132, 130, 132, 255},
       {8, 4, 8, 255},
       {90, 88, 90, 255},
       {49, 46, 49, 255}},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block =
        BlockOf<8>({c.c0 & 0xFF, c.c0 >> 8, c.c1 & 0xFF, c.c1 >> 8, 0xE4, 0x00, 0xFF, 0x1B});
    const Tile tile = Decode(BlockFormat::kDxt1, block.data());
    EXPECT_EQ(At(tile, 0, 0), c.p0);
    EXPECT_EQ(At(tile, 1, 0), c.p1);
    EXPECT_EQ(At(tile, 2, 0), c.p2);
    EXPECT_EQ(At(tile, 3, 0), c.p3);
    EXPECT_EQ(At(tile, 3, 1), c.p0);  // row 1: all index 0
    EXPECT_EQ(At(tile, 0, 2), c.p3);  // row 2: all index 3
    EXPECT_EQ(At(tile, 0, 3), c.p3);  // row 3: 3, 2, 1, 0 (0x1B)
    EXPECT_EQ(At(tile, 1, 3), c.p2);
    EXPECT_EQ(At(tile, 3, 3), c.p0);
  }
}

TEST(DxtDecode, Dxt3ExplicitAlphaAndAlwaysFourColours) {
  // Alphas 0..15 in pixel order; colours c0 < c1, which DXT3 still reads as four colours.
  const auto block = BlockOf<16>({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,  //
                                  0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4});
  const Tile tile = Decode(BlockFormat::kDxt3, block.data());
  for (int p = 0; p < 16; ++p) EXPECT_EQ(tile[4 * p + 3], 17 * p) << "pixel " << p;
  EXPECT_EQ(At(tile, 0, 0), (Pixel{0, 0, 255, 0}));
  EXPECT_EQ(At(tile, 1, 0), (Pixel{255, 0, 0, 17}));
  EXPECT_EQ(At(tile, 2, 0), (Pixel{85, 0, 170, 34}));  // (2*c0 + c1) / 3
  EXPECT_EQ(At(tile, 3, 0), (Pixel{170, 0, 85, 51}));  // (c0 + 2*c1) / 3, not transparent
}

struct AlphaCase {
  const char* name;
  int a0, a1;
  std::array<int, 8> palette;
};

TEST(DxtDecode, Dxt5AlphaModesByTable) {
  const AlphaCase cases[] = {
      // a0 > a1: six interpolated values ((7-i)*a0 + i*a1) / 7.
      {"eight values", 255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
      {"eight values, narrow", 200, 100, {200, 100, 185, 171, 157, 142, 128, 114}},
      // a0 <= a1: four interpolated values ((5-i)*a0 + i*a1) / 5, then 0 and 255.
      {"six values", 0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
      {"six values, equal", 90, 90, {90, 90, 90, 90, 90, 90, 0, 255}},
  };
  for (const AlphaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Pixels 0..7 use the alpha indices 0..7 (pixel 2 straddles a byte), pixels 8..15 use 7..0.
    std::uint64_t indices = 0;
    for (int p = 0; p < 16; ++p)
      indices |= static_cast<std::uint64_t>(p < 8 ? p : 15 - p) << (3 * p);
    std::array<std::byte, 16> block{};
    block[0] = static_cast<std::byte>(c.a0);
    block[1] = static_cast<std::byte>(c.a1);
    for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::byte>(indices >> (8 * i));
    block[9] = std::byte{0xFF};  // c0 = 0xFF00 > c1 = 0
    const Tile tile = Decode(BlockFormat::kDxt5, block.data());
    for (int p = 0; p < 16; ++p) {
      EXPECT_EQ(tile[4 * p + 3], c.palette[p < 8 ? p : 15 - p]) << "pixel " << p;
    }
  }
}

TEST(DxtDecode, WritesFourRowsAtThePitchAndNothingElse) {
  constexpr std::size_t kPitch = 40;
  std::vector<std::uint8_t> out(3 * kPitch + 16, 0xAB);
  const auto block = BlockOf<8>({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // white
  DecodeDxt1Block(block, out.data(), kPitch);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool inBlock = i % kPitch < 16;
    EXPECT_EQ(out[i], inBlock ? 0xFF : 0xAB) << "byte " << i;
  }
}

TEST(DxtDecode, ImageEdgesAreClippedFromWholeBlocks) {
  // A 6 x 5 DXT5 image: 2 x 2 blocks, each a different solid colour and alpha.
  constexpr std::uint32_t kWidth = 6, kHeight = 5;
  Bytes blocks(BlockImageSize(BlockFormat::kDxt5, kWidth, kHeight));
  ASSERT_EQ(blocks.size(), 4u * 16);
  const int colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (int b = 0; b < 4; ++b) {
    std::byte* block = blocks.data() + 16 * b;
    block[0] = block[1] = static_cast<std::byte>(60 * (b + 1));  // alpha everywhere
    block[8] = static_cast<std::byte>(colours[b] & 0xFF);
    block[9] = static_cast<std::byte>(colours[b] >> 8);
  }
  std::vector<std::uint8_t> rgba(4 * kWidth *
                                 kHeight);  // exactly the image: overruns show under ASan
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt5, kWidth, kHeight, blocks, rgba));
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const int b = static_cast<int>((y / 4) * 2 + x / 4);
      const Tile tile = Decode(BlockFormat::kDxt5, blocks.data() + 16 * b);
      const Pixel expected = At(tile, static_cast<int>(x % 4), static_cast<int>(y % 4));
      const std::uint8_t* got = &rgba[4 * (y * kWidth + x)];
      EXPECT_EQ((Pixel{got[0], got[1], got[2], got[3]}), expected) << x << "," << y;
    }
  }
}

TEST(DxtDecode, ImageRefusesShortInputOrOutput) {
  Bytes blocks(BlockImageSize(BlockFormat::kDxt1, 8, 8));
  std::vector<std::uint8_t> rgba(4 * 8 * 8, 0x11);
  EXPECT_FALSE(
      DecodeBlockImage(BlockFormat::kDxt1, 8, 8, ByteSpan(blocks).first(blocks.size() - 1), rgba));
  EXPECT_FALSE(
      DecodeBlockImage(BlockFormat::kDxt1, 8, 8, blocks, std::span(rgba).first(rgba.size() - 1)));
  EXPECT_EQ(rgba, std::vector<std::uint8_t>(4 * 8 * 8, 0x11));  // nothing written
  EXPECT_EQ(BlockImageSize(BlockFormat::kDxt3, 1, 1), 16u);
  EXPECT_EQ(BlockImageSize(BlockFormat::kDxt1, 5, 9), 2u * 3 * 8);
}

// The image decoder (its own fast loops, its bands on several threads) puts
// every pixel where the block decoder does, for random blocks of every format,
// with edge blocks on the right and at the bottom, one thread or four.
TEST(DxtDecode, ImageMatchesTheBlockDecoderOnAnyThreadCount) {
  struct Case {
    BlockFormat format;
    std::uint32_t width, height;
    unsigned threads;
  };
  const Case cases[] = {{BlockFormat::kDxt1, 1030, 1027, 4}, {BlockFormat::kDxt5, 1030, 1027, 4},
                        {BlockFormat::kDxt3, 1030, 1027, 4}, {BlockFormat::kDxt1, 36, 8, 1},
                        {BlockFormat::kDxt5, 37, 9, 1},      {BlockFormat::kDxt1, 1024, 1024, 3},
                        {BlockFormat::kDxt5, 3, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " on " + std::to_string(c.threads));
    Bytes blocks(BlockImageSize(c.format, c.width, c.height));
    std::mt19937 random(c.width + c.height);
    for (auto& b : blocks) b = static_cast<std::byte>(random());
    const std::size_t blockSize = BlockSize(c.format);
    const std::uint32_t across = (c.width + 3) / 4;
    std::vector<std::uint8_t> expected(std::size_t{4} * c.width * c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const Tile tile = Decode(c.format, blocks.data() + blockSize * ((y / 4) * across + x / 4));
        const Pixel pixel = At(tile, static_cast<int>(x % 4), static_cast<int>(y % 4));
        std::copy(pixel.begin(), pixel.end(),
                  expected.begin() + 4 * (std::size_t{y} * c.width + x));
      }
    }
    std::vector<std::uint8_t> rgba(expected.size());  // exactly the image: overruns show under ASan
    ASSERT_TRUE(DecodeBlockImage(c.format, c.width, c.height, blocks, rgba, c.threads));
    EXPECT_TRUE(rgba == expected);
  }
}

Bytes RandomBlocks(BlockFormat format, std::uint32_t width, std::uint32_t height,
                   std::uint32_t seed) {
  Bytes blocks(BlockImageSize(format, width, height));
  std::mt19937 random(seed);
  for (auto& b : blocks) b = static_cast<std::byte>(random());
  return blocks;
}

// The image put together block by block with the block decoder.
std::vector<std::uint8_t> BlockByBlock(BlockFormat format, std::uint32_t width,
                                       std::uint32_t height, const Bytes& blocks) {
  const std::uint32_t across = (width + 3) / 4;
  std::vector<std::uint8_t> image(std::size_t{4} * width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Tile tile =
          Decode(format, blocks.data() + BlockSize(format) * ((y / 4) * across + x / 4));
      const Pixel pixel = At(tile, static_cast<int>(x % 4), static_cast<int>(y % 4));
      std::copy(pixel.begin(), pixel.end(), image.begin() + 4 * (std::size_t{y} * width + x));
    }
  }
  return image;
}

// Blocks at the ends of every field, one row of them wide enough for the image
// decoder's own loops: each pixel comes out as the block decoder makes it.
TEST(DxtDecode, ImageOfEdgeBlocksMatchesTheBlockDecoder) {
  // Bytes 0..7 (DXT3/DXT5 alpha), then colours c0, c1 and their indices.
  const std::vector<std::array<std::uint64_t, 2>> fields = {
      {0x0000'0000'0000'0000, 0x0000'0000'0000'0000},
      {0xFFFF'FFFF'FFFF'FFFF, 0xFFFF'FFFF'FFFF'FFFF},
      {0xF0F0'F0F0'0F0F'0F0F, 0xE4E4'E4E4'FFFF'0000},  // alpha 0 and 15 in turn; c0 < c1
      {0x0123'4567'89AB'CDEF, 0x1B1B'1B1B'0000'FFFF},  // every alpha once; c0 > c1
      {0x8000'0000'0000'0001, 0xE4E4'E4E4'1234'1234},  // the ends alone; c0 == c1
      {0x7F80'FF00'7FFF'8001, 0x55AA'55AA'07E0'F81F},  // pure green and magenta ends
  };
  for (const BlockFormat format : {BlockFormat::kDxt1, BlockFormat::kDxt3, BlockFormat::kDxt5}) {
    const std::size_t blockSize = BlockSize(format);
    Bytes blocks;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (const auto& [alpha, colour] : fields) {
        for (const std::uint64_t half : {alpha, colour}) {
          if (blockSize == 8 && half == alpha) continue;  // DXT1 is the colour half alone
          for (int b = 0; b < 8; ++b) blocks.push_back(static_cast<std::byte>(half >> (8 * b)));
        }
      }
    }
    const auto width = static_cast<std::uint32_t>(4 * blocks.size() / blockSize);
    const std::vector<std::uint8_t> expected = BlockByBlock(format, width, 4, blocks);
    std::vector<std::uint8_t> rgba(expected.size());
    ASSERT_TRUE(DecodeBlockImage(format, width, 4, blocks, rgba, 1));
    EXPECT_TRUE(rgba == expected) << "format " << static_cast<int>(format);
  }
}

// Where the output lies against the blocks (modulo a page) decides which way
// a row of 16-byte blocks is decoded: every placement gives the same pixels.
TEST(DxtDecode, ImageIsTheSameWhereverTheOutputLies) {
  constexpr std::uint32_t kWidth = 44, kHeight = 9;  // 11 blocks across, an edge row below
  constexpr std::size_t kPage = 4096;
  for (const BlockFormat format : {BlockFormat::kDxt5, BlockFormat::kDxt3}) {
    const Bytes blocks = RandomBlocks(format, kWidth, kHeight, 17);
    const std::vector<std::uint8_t> expected = BlockByBlock(format, kWidth, kHeight, blocks);
    std::vector<std::uint8_t> buffer(expected.size() + 2 * kPage);
    const std::size_t pageStart =
        (kPage - reinterpret_cast<std::uintptr_t>(buffer.data()) % kPage) % kPage;
    for (std::size_t offset = 0; offset < kPage; offset += 16) {
      const std::span<std::uint8_t> rgba(buffer.data() + pageStart + offset, expected.size());
      std::fill(rgba.begin(), rgba.end(), 0x5A);
      ASSERT_TRUE(DecodeBlockImage(format, kWidth, kHeight, blocks, rgba, 1));
      ASSERT_TRUE(std::equal(rgba.begin(), rgba.end(), expected.begin()))
          << "format " << static_cast<int>(format) << ", output at " << offset
          << " past a page start";
    }
  }
}

// Large images decoded at the same time from several threads share the
// decoder's helper threads; each comes out whole and as it should.
TEST(DxtDecode, ImagesDecodedAtOnceFromSeveralThreadsAreEachRight) {
  constexpr std::uint32_t kSide = 1024;
  struct Decode {
    BlockFormat format;
    Bytes blocks;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> rgba;
    bool allRight = true;
  };
  std::vector<Decode> decodes;
  for (unsigned d = 0; d < 3; ++d) {
    const BlockFormat format = d == 1 ? BlockFormat::kDxt5 : BlockFormat::kDxt1;
    Bytes blocks = RandomBlocks(format, kSide, kSide, 100 + d);
    std::vector<std::uint8_t> expected = BlockByBlock(format, kSide, kSide, blocks);
    decodes.push_back({format, std::move(blocks), std::move(expected), {}});
  }
  std::vector<std::thread> callers;
  callers.reserve(decodes.size());
  for (Decode& d : decodes) {
    callers.emplace_back([&d] {
      for (int round = 0; round < 4; ++round) {
        d.rgba.assign(d.expected.size(), 0);
        d.allRight = DecodeBlockImage(d.format, kSide, kSide, d.blocks, d.rgba, 4) &&
                     d.rgba == d.expected && d.allRight;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const Decode& d : decodes) EXPECT_TRUE(d.allRight) << static_cast<int>(d.format);
}

// ---- against libsquish's decompressor, on random blocks

constexpr int kRandomBlocks = 20000;

Tile SquishDecode(const std::byte* block, int flags) {
  Tile tile{};
  squish::Decompress(tile.data(), block, flags);
  return tile;
}

// Random blocks, with equal colour endpoints and equal alpha endpoints mixed
// in, decode exactly as squish decodes them (which, like us, reads DXT3 and
// DXT5 colours in four-colour mode always).
template <std::size_t N>
void ExpectMatchesSquish(BlockFormat format, int flags, std::uint32_t seed) {
  constexpr std::size_t kColour = N - 8;  // the colour block's offset
  std::mt19937 random(seed);
  int colourLowerOrEqual = 0, alphaLowerOrEqual = 0;
  for (int n = 0; n < kRandomBlocks; ++n) {
    std::array<std::byte, N> block;
    for (auto& b : block) b = static_cast<std::byte>(random());
    if (n % 16 == 0) block[kColour + 2] = block[kColour], block[kColour + 3] = block[kColour + 1];
    if (n % 16 == 1) block[1] = block[0];
    colourLowerOrEqual += GetU16(block, kColour) <= GetU16(block, kColour + 2);
    alphaLowerOrEqual += GetU8(block, 0) <= GetU8(block, 1);
    ASSERT_EQ(Decode(format, block.data()), SquishDecode(block.data(), flags)) << "block " << n;
  }
  EXPECT_GT(colourLowerOrEqual, kRandomBlocks / 3);  // both colour modes are seen
  if (format == BlockFormat::kDxt5) {
    EXPECT_GT(alphaLowerOrEqual, kRandomBlocks / 3);  // both alpha modes are seen
  }
}

TEST(DxtDecode, Dxt1MatchesSquish) { ExpectMatchesSquish<8>(BlockFormat::kDxt1, squish::kDxt1, 1); }
TEST(DxtDecode, Dxt3MatchesSquish) {
  ExpectMatchesSquish<16>(BlockFormat::kDxt3, squish::kDxt3, 3);
}
TEST(DxtDecode, Dxt5MatchesSquish) {
  ExpectMatchesSquish<16>(BlockFormat::kDxt5, squish::kDxt5, 5);
}

}  // namespace
}  // namespace sarkvane
