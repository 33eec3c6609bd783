// The encoder: level sizes and lengths, the filter's linear light and alpha
// weighting, and encoded pictures decoded again by the program's own decoder.
#include "encode/texture_encoder.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "encode/mip_chain.h"
#include "image/dxt_decode.h"

namespace sarkvane::testing {
namespace {

// Fills the picture row by row from the top, with R, G, B, A for each texel. Each int keeps only
// its low eight bits, so 260 becomes 4; this happens in the 256 texel wide case below, where only
// sizes are checked.
RgbaImage MakeImage(std::uint32_t width, std::uint32_t height,
                    const std::function<std::array<int, 4>(std::uint32_t, std::uint32_t)>& texel) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (int c : texel(x, y)) image.rgba.push_back(static_cast<std::uint8_t>(c));
    }
  }
  return image;
}

TEST(MipChain, LevelsHalveRoundingDownAndStopAtOne) {
  struct Case {
    std::uint32_t width, height;
    std::vector<LevelSize> levels;
  };
  const Case cases[] = {
      {60, 36, {{60, 36}, {30, 18}, {15, 9}, {7, 4}, {3, 2}, {1, 1}, {1, 1}}},
      {1, 20, {{1, 20}, {1, 10}, {1, 5}, {1, 2}, {1, 1}, {1, 1}}},
      {256, 8, {{256, 8}, {128, 4}, {64, 2}, {32, 1}, {16, 1}}},
      {1, 1, {{1, 1}, {1, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    const auto count = static_cast<int>(c.levels.size());
    const std::vector<RgbaImage> below =
        MakeMipLevels(MakeImage(c.width, c.height,
                                [](auto x, auto y) {
                                  return std::array<int, 4>{int(x * 4), int(y * 4), 9, 255};
                                }),
                      count);
    ASSERT_EQ(below.size(), c.levels.size() - 1);
    for (int level = 0; level < count; ++level) {
      EXPECT_EQ(MipLevelSize(c.width, c.height, level), c.levels[level]);
      if (level == 0) continue;
      const RgbaImage& image = below[level - 1];
      EXPECT_EQ(image.width, c.levels[level].width);
      EXPECT_EQ(image.height, c.levels[level].height);
      EXPECT_EQ(image.rgba.size(), 4u * c.levels[level].width * c.levels[level].height);
    }
  }
}

// The levels are made from bands of the top, each level kept in linear light
// only as far as the level below needs it: bands of any height, even or odd
// against the footprints of the levels, give the same bytes as the whole top.
TEST(MipChain, BandsOfAnyHeightGiveTheSameLevels) {
  for (const auto& [width, height] :
       {std::pair{37u, 53u}, std::pair{64u, 64u}, std::pair{3u, 90u}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const RgbaImage top = MakeImage(width, height, [](auto x, auto y) {
      return std::array<int, 4>{int((x * 37 + y * 11) % 256), int((x * y) % 256), int(y * 5 % 256),
                                int((x + 3 * y) % 7 == 0 ? 0 : 200 + x % 50)};
    });
    const std::vector<RgbaImage> whole = MakeMipLevels(top, 8, height);
    for (const std::uint32_t band : {1u, 2u, 3u, 7u, 16u}) {
      const std::vector<RgbaImage> banded = MakeMipLevels(top, 8, band);
      ASSERT_EQ(banded.size(), whole.size());
      for (std::size_t level = 0; level < whole.size(); ++level) {
        EXPECT_EQ(banded[level].rgba, whole[level].rgba) << "band " << band << " level " << level;
      }
    }
  }
}

TEST(TextureEncoder, WrittenLengthIsTheSumOfItsLevelsForOddSizes) {
  struct Case {
    EncodedFormat format;
    std::uint32_t width, height;
    int levels;
    std::uint64_t length;
  };
  // The block formats round every level up to whole 4 x 4 blocks, of 8 bytes in DXT1 and 16 in
  // DXT3 and DXT5: 30 x 18 takes 8 x 5 = 40 blocks, and 5 x 3 takes 2 x 1. The 32-bit lengths
  // count texels at 4 bytes each, with no rounding: 7 x 4 gives 28 texels.
  const Case cases[] = {
      // 60 x 36: 15x9, 8x5, 4x3, 2x1, 1x1, 1x1, 1x1 blocks
      {EncodedFormat::kDxt1, 60, 36, 7, (135 + 40 + 12 + 2 + 1 + 1 + 1) * 8},
      {EncodedFormat::kDxt5, 60, 36, 7, (135 + 40 + 12 + 2 + 1 + 1 + 1) * 16},
      {EncodedFormat::kBgra32, 60, 36, 7, 4 * (2160 + 540 + 135 + 28 + 6 + 1 + 1)},
      // 1 x 20: 1x5, 1x3, 1x2, 1x1, 1x1, 1x1 blocks
      {EncodedFormat::kDxt3, 1, 20, 6, (5 + 3 + 2 + 1 + 1 + 1) * 16},
      {EncodedFormat::kBgra32, 1, 20, 6, 4 * (20 + 10 + 5 + 2 + 1 + 1)},
      {EncodedFormat::kDxt1, 5, 3, 1, 2 * 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.format)) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // The predicted length and the length really encoded are each compared with the sum worked out
    // by hand, so an error common to both would still show.
    EXPECT_EQ(EncodedTextureSize(c.format, c.width, c.height, c.levels), c.length);
    const RgbaImage image = MakeImage(c.width, c.height, [](auto x, auto y) {
      return std::array<int, 4>{int(x * 7 % 256), int(y * 13 % 256), 100, 255};
    });
    EXPECT_EQ(EncodeTexture(image, c.format, c.levels).size(), c.length);
  }
}

// Level 1 of a 2 x 2 picture, stored losslessly as 32-bit BGRA after level 0.
// A flat picture's levels are the picture's colour, for every value of a
// channel: back from linear light each value is found again exactly.
TEST(MipChain, FlatPicturesKeepEveryValue) {
  for (int v = 0; v < 256; ++v) {
    const RgbaImage flat = MakeImage(2, 2, [v](auto, auto) {
      return std::array<int, 4>{v, 255 - v, v / 2, 255};
    });
    const std::vector<RgbaImage> below = MakeMipLevels(flat, 2);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].rgba, (std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(255 - v),
                                                        std::uint8_t(v / 2), 255}))
        << "value " << v;
  }
}

// Level 1 of a 2 x 2 picture, stored losslessly as 32-bit BGRA after level 0.
std::array<int, 4> SecondLevelBgra(const RgbaImage& top) {
  const Bytes out = EncodeTexture(top, EncodedFormat::kBgra32, 2);
  // Level 0 takes 2 x 2 x 4 = 16 bytes, so the single texel of level 1 lies at 16 to 19, as B, G,
  // R, A. ASSERT_EQ cannot stand here, because it needs a function that returns void.
  EXPECT_EQ(out.size(), 20u);
  return {std::to_integer<int>(out[16]), std::to_integer<int>(out[17]),
          std::to_integer<int>(out[18]), std::to_integer<int>(out[19])};
}

TEST(TextureEncoder, LevelsAreFilteredInLinearLight) {
  // Black and white average to half the light, which sRGB writes as 188, not 128.
  const RgbaImage checker = MakeImage(2, 2, [](auto x, auto y) {
    // Two white and two black texels have a mean of 0.5 in linear light; sRGB encodes that as
    // 1.055 * 0.5^(1/2.4) - 0.055 = 0.735, and 0.735 * 255 rounds to 188. Alpha is averaged as it
    // stands and remains 255.
    const int v = (x + y) % 2 ? 255 : 0;
    return std::array<int, 4>{v, v, v, 255};
  });
  EXPECT_EQ(SecondLevelBgra(checker), (std::array<int, 4>{188, 188, 188, 255}));
}

TEST(TextureEncoder, TransparentTexelsDoNotBleedIntoTheColour) {
  // Opaque red beside transparent green: the level is red, half transparent.
  const RgbaImage cutOut = MakeImage(2, 2, [](auto x, auto) {
    // Weighted by alpha, the green texels count for nothing and the colour stays pure red. Alpha
    // itself is the plain mean, (255 + 0 + 255 + 0) / 4 = 127.5, stored as 128.
    return x == 0 ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 255, 0, 0};
  });
  EXPECT_EQ(SecondLevelBgra(cutOut), (std::array<int, 4>{0, 0, 255, 128}));
  // Where every texel is transparent the colour is their plain average.
  const RgbaImage clear = MakeImage(2, 2, [](auto, auto) {
    // All the weights are zero here, so a weighted mean would be 0 / 0. Blue must still come
    // through, as the first byte of B, G, R, A.
    return std::array<int, 4>{0, 0, 255, 0};
  });
  EXPECT_EQ(SecondLevelBgra(clear), (std::array<int, 4>{255, 0, 0, 0}));
}

TEST(TextureEncoder, ThirtyTwoBitLevelsStoreTheBottomRowFirst) {
  const RgbaImage image = MakeImage(1, 2, [](auto, auto y) {
    return y == 0 ? std::array<int, 4>{255, 0, 0, 10} : std::array<int, 4>{0, 0, 255, 20};
  });
  // Row 1, the blue one with alpha 20, has to come out before row 0. Whoever reads these levels
  // must flip the rows, as the 32-bit branch of the last test does.
  const Bytes out = EncodeTexture(image, EncodedFormat::kBgra32, 1);
  const Bytes expected = {std::byte{255}, std::byte{0}, std::byte{0},   std::byte{20},
                          std::byte{0},   std::byte{0}, std::byte{255}, std::byte{10}};
  EXPECT_EQ(out, expected);
}

TEST(TextureEncoder, Dxt1CutsAlphaAt128) {
  const RgbaImage image = MakeImage(4, 4, [](auto x, auto y) {
    // x + y * 4 is the texel's index, so the upper two rows get 127 and the lower two 128, the
    // values on either side of the cut.
    const int alpha = (x + y * 4) < 8 ? 127 : 128;
    return std::array<int, 4>{200, 100, 50, alpha};
  });
  const Bytes out = EncodeTexture(image, EncodedFormat::kDxt1, 1);
  std::vector<std::uint8_t> decoded(64);
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt1, 4, 4, out, decoded));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(decoded[4 * i + 3], i < 8 ? 0 : 255) << i;
  // Neither 127 nor 128 is fully clear or fully opaque, so all 16 texels count, even those that
  // DXT1 turns opaque.
  EXPECT_EQ(CountPartialAlpha(image), 16u);
}

// Against the library's best single fit, each block of hard-edged art is at
// least as close to the picture in plain RGB (or within a unit per channel and
// texel), and some are closer.
TEST(TextureEncoder, EachBlockIsTheClosestOfTheFits) {
  const RgbaImage image = MakeImage(64, 64, [](auto x, auto y) {
    if (std::hypot(int(x) - 22, int(y) - 25) < 15) return std::array<int, 4>{230, 40, 30, 255};
    if (x > 37 && x < 59 && y > 7 && y < 52) return std::array<int, 4>{30, 70, 200, 255};
    if ((x + y) % 16 < 3) return std::array<int, 4>{250, 210, 40, 255};
    return std::array<int, 4>{40, 170, 60, 255};
  });
  for (const EncodedFormat format : {EncodedFormat::kDxt1, EncodedFormat::kDxt5}) {
    SCOPED_TRACE(std::string(NameOf(format)));
    const int kind = format == EncodedFormat::kDxt1 ? squish::kDxt1 : squish::kDxt5;
    const std::size_t blockBytes = format == EncodedFormat::kDxt1 ? 8 : 16;
    const Bytes out = EncodeTexture(image, format, 1);
    int closer = 0;
    for (std::uint32_t b = 0; b < 16 * 16; ++b) {
      std::uint8_t texels[64], ours[64], single[64];
      for (int i = 0; i < 16; ++i) {
        std::copy_n(image.pixel(b % 16 * 4 + i % 4, b / 16 * 4 + i / 4), 4, &texels[4 * i]);
      }
      std::byte block[16];
      squish::Compress(texels, block, kind | squish::kColourIterativeClusterFit);
      squish::Decompress(single, block, kind);
      squish::Decompress(ours, out.data() + b * blockBytes, kind);
      std::int64_t oursError = 0, singleError = 0;
      for (int i = 0; i < 64; ++i) {
        if (i % 4 == 3) continue;
        oursError += (ours[i] - texels[i]) * (ours[i] - texels[i]);
        singleError += (single[i] - texels[i]) * (single[i] - texels[i]);
      }
      EXPECT_LE(oursError, std::max<std::int64_t>(singleError, 3 * 16)) << "block " << b;
      closer += oursError < singleError;
    }
    EXPECT_GT(closer, 0);
  }
}

// The alpha of a DXT5 block as our decoder reads it: of each texel, and the
// block's eight codes (every index set to k gives code k).
std::array<int, 16> DecodedAlpha(const std::byte* block) {
  std::uint8_t decoded[64];
  DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize>(block, 16), decoded, 16);
  std::array<int, 16> alpha{};
  for (int i = 0; i < 16; ++i) alpha[i] = decoded[4 * i + 3];
  return alpha;
}

std::array<int, 8> AlphaCodes(const std::byte* block) {
  std::array<int, 8> codes{};
  for (int k = 0; k < 8; ++k) {
    std::byte same[16];
    std::copy_n(block, 16, same);
    std::uint64_t indices = 0;
    for (int i = 0; i < 16; ++i) indices |= std::uint64_t(k) << (3 * i);
    for (int b = 0; b < 6; ++b) same[2 + b] = std::byte(indices >> (8 * b) & 0xFF);
    codes[k] = DecodedAlpha(same)[0];
  }
  return codes;
}

// The squared alpha error of a DXT5 block over the texels set in mask.
int AlphaError(const std::byte* block, const std::array<int, 16>& alpha, int mask) {
  const std::array<int, 16> decoded = DecodedAlpha(block);
  int sum = 0;
  for (int i = 0; i < 16; ++i) {
    if (mask & (1 << i)) sum += (decoded[i] - alpha[i]) * (decoded[i] - alpha[i]);
  }
  return sum;
}

// Block b of a picture as libsquish takes it: texels, their alpha, the mask of
// those inside the picture.
struct SourceBlock {
  std::uint8_t texels[64] = {};
  std::array<int, 16> alpha{};
  int mask = 0;
};

SourceBlock BlockOf(const RgbaImage& image, std::uint32_t b) {
  SourceBlock block;
  const std::uint32_t across = (image.width + 3) / 4;
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint32_t x = b % across * 4 + i % 4, y = b / across * 4 + i / 4;
    if (x >= image.width || y >= image.height) continue;
    std::copy_n(image.pixel(x, y), 4, &block.texels[4 * i]);
    block.alpha[i] = image.pixel(x, y)[3];
    block.mask |= 1 << i;
  }
  return block;
}

// Blocks of many colours take other fits than blocks of a few: their
// transparent texels must stay transparent and their opaque ones opaque.
TEST(TextureEncoder, Dxt1KeepsTransparencyInBlocksOfManyColours) {
  const RgbaImage image = MakeImage(32, 32, [](auto x, auto y) {
    const int noise = int((x * 73 + y * 151) % 41);
    const bool clear = (x * 7 + y * 3) % 5 == 0;
    return std::array<int, 4>{int(x * 6) + noise, int(y * 5) + noise, 90 + noise, clear ? 0 : 255};
  });
  const Bytes out = EncodeTexture(image, EncodedFormat::kDxt1, 1);
  std::vector<std::uint8_t> decoded(std::size_t{4} * 32 * 32);
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt1, 32, 32, out, decoded));
  for (std::size_t i = 3; i < decoded.size(); i += 4) {
    EXPECT_EQ(decoded[i], image.rgba[i]) << "texel " << i / 4;
  }
}

// Smooth gradients of many colours, and photo-like grain on them: the encoder
// comes closer over the picture than libsquish's cluster fit of each block.
TEST(TextureEncoder, GradientsComeCloserThanTheClusterFit) {
  const auto grain = [](auto x, auto y) {
    return int((x * 2654435761u ^ y * 40503u) >> 7 & 7) - 4;
  };
  const RgbaImage smooth = MakeImage(64, 64, [](auto x, auto y) {
    return std::array<int, 4>{int(40 + x * 2), int(200 - y), int(60 + (x + y) / 2), 255};
  });
  const RgbaImage grainy = MakeImage(64, 64, [&](auto x, auto y) {
    const int g = grain(x, y);
    return std::array<int, 4>{int(40 + x * 2) + g, int(200 - y) + g, int(60 + (x + y) / 2) + g,
                              255};
  });
  for (const EncodedFormat format : {EncodedFormat::kDxt1, EncodedFormat::kDxt5}) {
    for (const RgbaImage* image : {&smooth, &grainy}) {
      SCOPED_TRACE(std::string(NameOf(format)) + (image == &smooth ? " smooth" : " grainy"));
      const int kind = format == EncodedFormat::kDxt1 ? squish::kDxt1 : squish::kDxt5;
      const std::size_t blockBytes = format == EncodedFormat::kDxt1 ? 8 : 16;
      const Bytes ours = EncodeTexture(*image, format, 1);
      std::int64_t oursError = 0, clusterError = 0;
      for (std::uint32_t b = 0; b < 16 * 16; ++b) {
        const SourceBlock source = BlockOf(*image, b);
        std::byte block[16];
        squish::Compress(source.texels, block, kind | squish::kColourClusterFit);
        std::uint8_t theirs[64], mine[64];
        squish::Decompress(theirs, block, kind);
        squish::Decompress(mine, ours.data() + b * blockBytes, kind);
        for (int i = 0; i < 64; ++i) {
          if (i % 4 == 3) continue;
          oursError += (mine[i] - source.texels[i]) * (mine[i] - source.texels[i]);
          clusterError += (theirs[i] - source.texels[i]) * (theirs[i] - source.texels[i]);
        }
      }
      EXPECT_LT(oursError, clusterError);
    }
  }
}

// Against libsquish's own DXT5 alpha, a block's alpha is never further from
// the texels, noisy or soft blocks come closer, and a block libsquish fits
// exactly keeps libsquish's bytes.
TEST(TextureEncoder, Dxt5AlphaEndsAreMovedOnlyWhereThatComesCloser) {
  struct Case {
    const char* name;
    std::array<int, 16> alpha;
    std::uint32_t width, height;  // the texels inside the level, from the top left
    bool closer;                  // libsquish's plain fit leaves room to come closer
    int most = 1 << 20;           // the error a fit within reach stays below
  };
  const Case cases[] = {
      {"noise",
       {3, 250, 97, 41, 188, 12, 230, 140, 66, 201, 119, 25, 174, 88, 215, 55},
       4,
       4,
       true},
      {"noise with 0 and 255",
       {0, 255, 97, 41, 188, 0, 230, 140, 66, 201, 255, 25, 174, 88, 215, 55},
       4,
       4,
       true},
      {"soft edge", {0, 0, 0, 30, 0, 0, 60, 150, 0, 70, 190, 255, 40, 180, 255, 255}, 4, 4, true},
      {"ramp",
       {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255},
       4,
       4,
       true},
      {"noise at the edge",
       {9, 240, 130, 0, 77, 199, 20, 0, 160, 45, 222, 0, 0, 0, 0, 0},
       3,
       3,
       true},
      // 0 and 255, six values from 120 to 150 that codes from 120 to 150 hold
      // within 3, and 10, which such a block holds as 0: 100 + 19 at most.
      {"lone value near 0",
       {0, 0, 255, 255, 10, 120, 125, 130, 135, 140, 145, 150, 0, 0, 255, 255},
       4,
       4,
       true,
       119},
      {"two values",
       {30, 200, 30, 200, 200, 30, 200, 30, 30, 30, 200, 200, 200, 200, 30, 30},
       4,
       4,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = MakeImage(c.width, c.height, [&](auto x, auto y) {
      return std::array<int, 4>{int(x * 50), int(y * 60), 90, c.alpha[4 * y + x]};
    });
    const SourceBlock source = BlockOf(image, 0);
    std::byte plain[16];
    squish::CompressMasked(source.texels, source.mask, plain, squish::kDxt5);
    const Bytes ours = EncodeTexture(image, EncodedFormat::kDxt5, 1);
    ASSERT_EQ(ours.size(), 16u);
    const int oursError = AlphaError(ours.data(), c.alpha, source.mask);
    const int plainError = AlphaError(plain, c.alpha, source.mask);
    EXPECT_LE(oursError, plainError);
    EXPECT_LE(oursError, c.most);
    if (c.closer) {
      EXPECT_LT(oursError, plainError);
    }
    if (plainError == 0) {
      EXPECT_TRUE(std::equal(plain, plain + 8, ours.data()));
    }
  }
}

// The codes are still libsquish's to choose: on blocks of every kind (noise,
// noise pushed to 0 and 255, a few far-apart values, a narrow range, edges cut
// by the picture's border) every texel holds the code of its block nearest to
// it, and no block is further from the texels than libsquish's own.
TEST(TextureEncoder, Dxt5AlphaKeepsTheNearestCodeForEveryTexel) {
  const auto hash = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 73856093u ^ b * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return int((h ^ h >> 15) & 255);
  };
  const RgbaImage image = MakeImage(62, 63, [&](auto x, auto y) {
    const int v = hash(x, y);
    int alpha = v;
    switch ((x / 4 + y / 4 * 16) % 4) {
      case 1: alpha = v < 60 ? 0 : v > 195 ? 255 : v; break;
      case 2: alpha = v < 50 ? 0 : v < 100 ? 20 + v % 40 : v < 200 ? 170 + v % 60 : 255; break;
      case 3: alpha = 100 + v % 9; break;
    }
    return std::array<int, 4>{v, 255 - v, 60, alpha};
  });
  const Bytes ours = EncodeTexture(image, EncodedFormat::kDxt5, 1);
  int closer = 0;
  for (std::uint32_t b = 0; b < 16 * 16; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const SourceBlock source = BlockOf(image, b);
    const std::byte* block = &ours[16 * b];
    const std::array<int, 8> codes = AlphaCodes(block);
    const std::array<int, 16> decoded = DecodedAlpha(block);
    for (int i = 0; i < 16; ++i) {
      if ((source.mask & (1 << i)) == 0) continue;
      int nearest = 255;
      for (int code : codes) nearest = std::min(nearest, std::abs(code - source.alpha[i]));
      ASSERT_EQ(std::abs(decoded[i] - source.alpha[i]), nearest) << "texel " << i;
    }
    std::byte plain[16];
    squish::CompressMasked(source.texels, source.mask, plain, squish::kDxt5);
    const int oursError = AlphaError(block, source.alpha, source.mask);
    EXPECT_LE(oursError, AlphaError(plain, source.alpha, source.mask));
    closer += oursError < AlphaError(plain, source.alpha, source.mask);
  }
  EXPECT_GT(closer, 100);
}

// Blocks where shapes of two, three or four flat colours meet: in plain RGB each is
// at least as close as libsquish's range fit and iterative cluster fit, some
// are closer than both, and DXT1 keeps its transparent texels transparent.
TEST(TextureEncoder, BlocksOfAFewFlatColoursAreAtLeastAsCloseAsEachFit) {
  using Texel = std::array<int, 4>;
  const Texel red{230, 40, 30, 255}, green{40, 170, 60, 255}, blue{30, 70, 200, 255},
      yellow{250, 210, 40, 255}, clear{0, 0, 0, 0}, ink{20, 20, 30, 255}, paper{235, 230, 215, 255},
      grey{100, 100, 100, 255}, lighter{103, 105, 101, 255};
  struct Case {
    const char* name;
    EncodedFormat format;
    std::array<Texel, 16> texels;
    bool closer;  // the fits are known to miss a closer block
  };
  const Case cases[] = {
      {"red, green and a yellow corner",
       EncodedFormat::kDxt1,
       {green, green, red, red, red, red, red, red, red, red, red, red, red, red, red, yellow},
       true},
      {"blue, green and yellow",
       EncodedFormat::kDxt1,
       {blue, blue, blue, blue, blue, blue, blue, blue, green, green, green, yellow, yellow, yellow,
        yellow, yellow},
       true},
      {"four colours",
       EncodedFormat::kDxt1,
       {red, red, red, green, red, red, green, green, blue, blue, yellow, yellow, blue, blue,
        yellow, yellow},
       false},
      {"three colours and transparent texels",
       EncodedFormat::kDxt1,
       {clear, clear, red, red, clear, green, red, red, green, green, red, yellow, green, green,
        red, red},
       false},
      {"ink on paper",
       EncodedFormat::kDxt1,
       {ink, paper, paper, ink, ink, ink, paper, paper, paper, ink, paper, paper, paper, paper, ink,
        ink},
       false},
      {"two near greys",
       EncodedFormat::kDxt1,
       {grey, grey, grey, lighter, grey, grey, lighter, lighter, grey, lighter, lighter, lighter,
        lighter, lighter, lighter, lighter},
       false},
      {"red beside blue",
       EncodedFormat::kDxt3,
       {red, red, red, blue, red, red, blue, blue, red, blue, blue, blue, blue, blue, blue, blue},
       false},
      {"red, green and a yellow corner in DXT5",
       EncodedFormat::kDxt5,
       {green, green, red, red, red, red, red, red, red, red, red, red, red, red, red, yellow},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = MakeImage(4, 4, [&](auto x, auto y) { return c.texels[4 * y + x]; });
    const int kind = c.format == EncodedFormat::kDxt1   ? squish::kDxt1
                     : c.format == EncodedFormat::kDxt3 ? squish::kDxt3
                                                        : squish::kDxt5;
    const std::size_t colourAt = c.format == EncodedFormat::kDxt1 ? 0 : 8;
    const Bytes ours = EncodeTexture(image, c.format, 1);
    const auto error = [&](const std::byte* block) {
      std::uint8_t decoded[64];
      squish::Decompress(decoded, block, kind);
      std::int64_t sum = 0;
      for (int i = 0; i < 16; ++i) {
        if (c.texels[i][3] < 128) {
          EXPECT_EQ(decoded[4 * i + 3], 0) << "texel " << i;
          continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
          const int d = decoded[4 * i + ch] - c.texels[i][ch];
          sum += d * d;
        }
      }
      return sum;
    };
    std::int64_t bestFit = std::int64_t{1} << 40;
    for (const int fit : {squish::kColourRangeFit, squish::kColourIterativeClusterFit}) {
      std::byte block[16];
      squish::Compress(image.rgba.data(), block, kind | fit);
      bestFit = std::min(bestFit, error(block));
    }
    const std::int64_t oursError = error(ours.data());
    EXPECT_LE(oursError, bestFit);
    if (c.closer) {
      EXPECT_LT(oursError, bestFit);
    }
    EXPECT_EQ(ours.size(), colourAt + 8);
  }
}

// Large enough for the work to be split: the top level's rows are encoded
// while the levels below are made, and theirs wait for them.
TEST(TextureEncoder, AnyNumberOfThreadsGivesTheSameBytes) {
  const RgbaImage image = MakeImage(520, 264, [](auto x, auto y) {
    return std::array<int, 4>{int((x * y) % 256), int(x * 2 % 256), int(y * 3 % 256),
                              int((x + y) % 256)};
  });
  const Bytes one = EncodeTexture(image, EncodedFormat::kDxt5, 8, 1);
  EXPECT_EQ(EncodeTexture(image, EncodedFormat::kDxt5, 8, 3), one);
  EXPECT_EQ(EncodeTexture(image, EncodedFormat::kDxt5, 8, 0), one);
}

// Each level of the encoded chain is its picture encoded alone, where it
// belongs: the top, then every level below, down to the 1 x 1 ones repeated.
TEST(TextureEncoder, EveryLevelIsItsPictureEncodedAlone) {
  const RgbaImage top = MakeImage(520, 264, [](auto x, auto y) {
    return std::array<int, 4>{int(x * 255 / 519), int((x + y) % 256), int(y * 255 / 263),
                              (x / 16 + y / 16) % 5 == 0 ? 40 : 255};
  });
  constexpr int kLevels = 12;  // 520 x 264 down to 1 x 1 in ten halvings, then 1 x 1 twice
  const std::vector<RgbaImage> below = MakeMipLevels(top, kLevels);
  for (const EncodedFormat format : {EncodedFormat::kDxt1, EncodedFormat::kDxt5}) {
    const Bytes chain = EncodeTexture(top, format, kLevels, 0);
    ASSERT_EQ(chain.size(), EncodedTextureSize(format, top.width, top.height, kLevels));
    std::size_t at = 0;
    for (int level = 0; level < kLevels; ++level) {
      const RgbaImage& picture = level == 0 ? top : below[static_cast<std::size_t>(level) - 1];
      const Bytes alone = EncodeTexture(picture, format, 1, 1);
      ASSERT_LE(at + alone.size(), chain.size());
      EXPECT_TRUE(std::equal(alone.begin(), alone.end(), chain.begin() + at))
          << "level " << level << " of " << NameOf(format);
      at += alone.size();
    }
    EXPECT_EQ(at, chain.size());
  }
}

// Blocks are copied from the block above where their texels repeat down a
// column: each block of the top level must still be the one its texels make
// alone, in the repeating columns and in the others, across the rows where
// the work is split and in the partial last row.
TEST(TextureEncoder, BlocksRepeatedDownAColumnAreEncodedAsAlone) {
  constexpr std::uint32_t kWidth = 24, kHeight = 70;  // 18 rows of blocks, the last of two texels
  const auto texel = [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t varied = x < 12 ? 0 : y * 37;  // columns of the right half vary down
    return std::array<int, 4>{int((x * 41 + varied) % 256), int((x * x * 7) % 256),
                              int((200 - x * 5 + varied / 3) % 256), 255};
  };
  const RgbaImage image = MakeImage(kWidth, kHeight, texel);
  for (const EncodedFormat format : {EncodedFormat::kDxt1, EncodedFormat::kDxt5}) {
    const Bytes whole = EncodeTexture(image, format, 1);
    const std::size_t blockBytes = format == EncodedFormat::kDxt1 ? 8 : 16;
    for (std::uint32_t by = 0; by < (kHeight + 3) / 4; ++by) {
      for (std::uint32_t bx = 0; bx < kWidth / 4; ++bx) {
        const RgbaImage alone = MakeImage(4, std::min(4u, kHeight - by * 4), [&](auto x, auto y) {
          return texel(bx * 4 + x, by * 4 + y);
        });
        const Bytes expected = EncodeTexture(alone, format, 1);
        const std::size_t at = (by * (kWidth / 4) + bx) * blockBytes;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin() + at))
            << "block " << bx << ", " << by << " of " << NameOf(format);
      }
    }
  }
}

// Over R, G, B or over A; visibleOnly leaves out the colour of texels that
// DXT1 keeps transparent (it stores them as black).
double Psnr(const RgbaImage& a, const std::vector<std::uint8_t>& b, bool alpha,
            bool visibleOnly = false) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if ((i % 4 == 3) != alpha) continue;
    // i - i % 4 + 3 is the alpha of the same texel: for i = 9 it is 8 + 3 = 11. The limit of 128
    // is the one DXT1 cuts at.
    if (visibleOnly && a.rgba[i - i % 4 + 3] < 128) continue;
    const double d = static_cast<double>(a.rgba[i]) - b[i];
    sum += d * d;
    ++count;
  }
  const double mse = sum / count;
  // Equal pictures have no finite PSNR, so 99 stands for an exact match. In the pictures below a
  // single value off by one already falls short of it: one among 64 * 64 * 3 = 12288 gives about
  // 89 dB. A floor of 99 in the table therefore asks for equality.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The top level decoded by the program's own decoder stays within a stated
// distance of the picture: PSNR in dB over R, G, B and over A.
TEST(TextureEncoder, DecodedTopLevelStaysCloseToThePicture) {
  const auto gradient = MakeImage(64, 64, [](auto x, auto y) {
    return std::array<int, 4>{int(x * 4), int(y * 4), int(255 - x * 2), 255};
  });
  const auto hardEdges = MakeImage(60, 36, [](auto x, auto y) {
    // Tiles of 10 x 6 texels do not line up with 4 x 4 blocks, so many blocks hold both colours,
    // but none holds a third.
    const bool inside = (x / 10 + y / 6) % 2;
    return inside ? std::array<int, 4>{230, 40, 30, 255} : std::array<int, 4>{20, 60, 200, 255};
  });
  const auto alphaRamp = MakeImage(64, 32, [](auto x, auto y) {
    // Alpha climbs by 4 a texel, from 0 to 252. DXT3 has 16 alpha values, 17 apart, and can miss
    // by 8, hence its floor of 30 dB; DXT5 interpolates between two values of each block and is
    // held to 48.
    return std::array<int, 4>{120, int(y * 8), 60, int(x * 4)};
  });
  // One texel more than 8 blocks across and 4 blocks down, so the last column and row of blocks
  // are mostly outside the picture.
  const auto cutOut = MakeImage(33, 17, [](auto x, auto y) {
    const int dx = int(x) - 16, dy = int(y) - 8;
    const bool in = dx * dx + dy * dy * 4 < 200;
    return std::array<int, 4>{200, int(x * 7), 90, in ? 255 : 0};
  });
  struct Case {
    const char* name;
    // Only refers to a picture above, which has to outlive the table.
    const RgbaImage& image;
    EncodedFormat format;
    double rgb, alpha;  // the least PSNR accepted
  };
  const Case cases[] = {
      {"gradient DXT1", gradient, EncodedFormat::kDxt1, 36, 99},
      {"gradient DXT5", gradient, EncodedFormat::kDxt5, 36, 99},
      {"hard edges DXT1", hardEdges, EncodedFormat::kDxt1, 40, 99},
      {"hard edges DXT3", hardEdges, EncodedFormat::kDxt3, 40, 99},
      {"alpha ramp DXT3", alphaRamp, EncodedFormat::kDxt3, 36, 30},  // 4-bit alpha
      {"alpha ramp DXT5", alphaRamp, EncodedFormat::kDxt5, 36, 48},
      {"cut-out DXT1", cutOut, EncodedFormat::kDxt1, 40, 99},
      {"cut-out DXT5", cutOut, EncodedFormat::kDxt5, 42, 99},
      {"alpha ramp 32-bit", alphaRamp, EncodedFormat::kBgra32, 99, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three levels are encoded but only the first is compared: the decoding below starts at the
    // front of the buffer, so level 0 must come first and the bytes after it must do no harm.
    const Bytes out = EncodeTexture(c.image, c.format, 3);
    std::vector<std::uint8_t> decoded(c.image.rgba.size());
    if (c.format == EncodedFormat::kBgra32) {
      for (std::uint32_t y = 0; y < c.image.height; ++y) {
        for (std::uint32_t x = 0; x < c.image.width; ++x) {
          // Undoes the stored order: the rows are flipped, so in a picture 32 high y = 0 reads row
          // 31, and B and R change places.
          const std::byte* in = &out[4 * ((c.image.height - 1 - y) * c.image.width + x)];
          std::uint8_t* texel = &decoded[4 * (y * c.image.width + x)];
          texel[0] = std::to_integer<std::uint8_t>(in[2]);
          texel[1] = std::to_integer<std::uint8_t>(in[1]);
          texel[2] = std::to_integer<std::uint8_t>(in[0]);
          texel[3] = std::to_integer<std::uint8_t>(in[3]);
        }
      }
    } else {
      const BlockFormat block = c.format == EncodedFormat::kDxt1   ? BlockFormat::kDxt1
                                : c.format == EncodedFormat::kDxt3 ? BlockFormat::kDxt3
                                                                   : BlockFormat::kDxt5;
      ASSERT_TRUE(DecodeBlockImage(block, c.image.width, c.image.height, out, decoded));
    }
    // Only DXT1 is excused from the colour of hidden texels; in the cut-out, DXT5 must keep it
    // even where alpha is 0.
    EXPECT_GE(Psnr(c.image, decoded, false, c.format == EncodedFormat::kDxt1), c.rgb);
    EXPECT_GE(Psnr(c.image, decoded, true), c.alpha);
  }
}

}  // namespace
}  // namespace sarkvane::testing
