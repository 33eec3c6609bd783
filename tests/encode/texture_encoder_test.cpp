// The encoder: level sizes and lengths, the filter's linear light and alpha
// weighting, and encoded pictures decoded again by the program's own decoder.
#include "encode/texture_encoder.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cmath>
#include <functional>

#include "encode/mip_chain.h"
#include "preview/dxt_decode.h"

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
  // The caller sets the number of levels, level 0 included. 60 x 36 reaches 1 x 1 at its sixth
  // level and repeats it for the seventh, while 256 x 8 ends at 16 x 1 because only five levels
  // are asked for. Odd sides lose their remainder: 15 x 9 gives 7 x 4.
  const Case cases[] = {
      {60, 36, {{60, 36}, {30, 18}, {15, 9}, {7, 4}, {3, 2}, {1, 1}, {1, 1}}},
      {1, 20, {{1, 20}, {1, 10}, {1, 5}, {1, 2}, {1, 1}, {1, 1}}},
      {256, 8, {{256, 8}, {128, 4}, {64, 2}, {32, 1}, {16, 1}}},
  };
  for (const Case& c : cases) {
    const auto count = static_cast<int>(c.levels.size());
    const std::vector<RgbaImage> chain =
        MakeMipChain(MakeImage(c.width, c.height,
                               [](auto x, auto y) {
                                 return std::array<int, 4>{int(x * 4), int(y * 4), 9, 255};
                               }),
                     count);
    ASSERT_EQ(chain.size(), c.levels.size());
    for (int level = 0; level < count; ++level) {
      // The size function and the chain are held against the same table, so the two cannot drift
      // apart.
      EXPECT_EQ(MipLevelSize(c.width, c.height, level), c.levels[level]);
      EXPECT_EQ(chain[level].width, c.levels[level].width);
      EXPECT_EQ(chain[level].height, c.levels[level].height);
      EXPECT_EQ(chain[level].rgba.size(), 4u * c.levels[level].width * c.levels[level].height);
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
// least as close to the picture in plain RGB, and some are closer.
TEST(TextureEncoder, EachBlockIsTheClosestOfTheFits) {
  // The edges of the disc, the rectangle and the stripes cut through 4 x 4 blocks, which leaves
  // blocks of several colours where fits can differ. The casts to int are needed because x - 22
  // would wrap round in unsigned arithmetic.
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
        // Blocks run left to right, then down, 16 to a row: b = 17 is column 1 of row 1, whose
        // first texel is (4, 4). The offset b * blockBytes into the encoded bytes relies on the
        // same order.
        std::copy_n(image.pixel(b % 16 * 4 + i % 4, b / 16 * 4 + i / 4), 4, &texels[4 * i]);
      }
      std::byte block[16];
      squish::Compress(texels, block, kind | squish::kColourIterativeClusterFit);
      squish::Decompress(single, block, kind);
      // The same library decodes both results, so a difference in error comes from the encoding
      // and not from the decoder.
      squish::Decompress(ours, out.data() + b * blockBytes, kind);
      long oursError = 0, singleError = 0;
      for (int i = 0; i < 64; ++i) {
        if (i % 4 == 3) continue;
        oursError += (ours[i] - texels[i]) * (ours[i] - texels[i]);
        singleError += (single[i] - texels[i]) * (single[i] - texels[i]);
      }
      // Compared block by block, because a total would let a gain in one block hide a loss in
      // another.
      EXPECT_LE(oursError, singleError) << "block " << b;
      closer += oursError < singleError;
    }
    // Without this, an encoder that merely returned the library's single fit would pass.
    EXPECT_GT(closer, 0);
  }
}

// The last argument is the number of threads, and 0 must be accepted too. Neither 130 nor 66 is a
// multiple of 4, so the top level has partial blocks at its edges, and eight levels go down to 1 x
// 1.
TEST(TextureEncoder, AnyNumberOfThreadsGivesTheSameBytes) {
  const RgbaImage image = MakeImage(130, 66, [](auto x, auto y) {
    return std::array<int, 4>{int((x * y) % 256), int(x * 2 % 256), int(y * 3 % 256),
                              int((x + y) % 256)};
  });
  const Bytes one = EncodeTexture(image, EncodedFormat::kDxt5, 8, 1);
  EXPECT_EQ(EncodeTexture(image, EncodedFormat::kDxt5, 8, 3), one);
  EXPECT_EQ(EncodeTexture(image, EncodedFormat::kDxt5, 8, 0), one);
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
