#include "encode/texture_encoder.h"

#include <squish.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/worker_pool.h"
#include "encode/mip_chain.h"
#include "image/dxt_decode.h"

namespace sarkvane {
namespace {

constexpr std::size_t kBlockSide = 4;

std::size_t BlockBytes(EncodedFormat format) { return format == EncodedFormat::kDxt1 ? 8 : 16; }

int SquishKind(EncodedFormat format) {
  return format == EncodedFormat::kDxt1   ? squish::kDxt1
         : format == EncodedFormat::kDxt3 ? squish::kDxt3
                                          : squish::kDxt5;
}

// A 5:6:5 colour in 8 bits a channel, as every decoder widens it.
std::array<int, 3> Expand(std::uint16_t packed) {
  const int r = packed >> 11, g = (packed >> 5) & 0x3F, b = packed & 0x1F;
  return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// The colour error of the colour half of an encoded block against its texels,
// as a viewer sees it: squared RGB difference over the texels inside the
// level, and for DXT1 only over those it keeps opaque. The palette is made as
// libsquish's decoder makes it (midpoints rounded down), for a quarter fewer
// instructions than decoding the whole block through libsquish.
std::uint32_t ColourError(const std::uint8_t* texels, int mask, const std::byte* colourHalf,
                          bool dxt1) {
  const auto endOf = [&](int at) {
    return std::to_integer<int>(colourHalf[at]) | std::to_integer<int>(colourHalf[at + 1]) << 8;
  };
  const int first = endOf(0), second = endOf(2);
  int palette[4][3];
  for (int end = 0; end < 2; ++end) {
    const std::array<int, 3> rgb = Expand(static_cast<std::uint16_t>(end == 0 ? first : second));
    for (int c = 0; c < 3; ++c) palette[end][c] = rgb[c];
  }
  const bool threeColours = dxt1 && first <= second;
  for (int c = 0; c < 3; ++c) {
    const int a = palette[0][c], b = palette[1][c];
    palette[2][c] = threeColours ? (a + b) / 2 : (2 * a + b) / 3;
    palette[3][c] = threeColours ? 0 : (a + 2 * b) / 3;
  }
  std::uint32_t indices = 0;
  for (int k = 0; k < 4; ++k)
    indices |= std::to_integer<std::uint32_t>(colourHalf[4 + k]) << (8 * k);
  std::uint32_t error = 0;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    const std::uint8_t* source = &texels[4 * i];
    if ((mask & (1 << i)) == 0 || (dxt1 && source[3] < 128)) continue;
    const int* result = palette[(indices >> (2 * i)) & 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = int{source[c]} - result[c];
      error += static_cast<std::uint32_t>(d * d);
    }
  }
  return error;
}

// The squared alpha error of a DXT5 block against the texels inside the level,
// as our own decoder reads the block.
std::uint32_t AlphaError(const std::uint8_t* texels, int mask, const std::byte* block) {
  std::uint8_t decoded[4 * kBlockSide * kBlockSide];
  DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize>(block, kDxt35BlockSize), decoded,
                  4 * kBlockSide);
  std::uint32_t error = 0;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    const int d = int{texels[4 * i + 3]} - int{decoded[4 * i + 3]};
    error += static_cast<std::uint32_t>(d * d);
  }
  return error;
}

// The alpha half of a DXT5 block for given end points: each texel takes the
// code whose value, as a decoder makes the palette, is nearest to its alpha.
struct AlphaHalf {
  std::byte bytes[8];
  std::uint32_t error = 0;  // squared, over the texels inside the level

  // Eight values span hi (a0) to lo (a1), lo < hi; six values span lo (a0) to
  // hi (a1), lo <= hi, and add 0 and 255.
  AlphaHalf(const std::uint8_t* texels, int mask, int lo, int hi, bool sixValues) {
    const int a0 = sixValues ? lo : hi, a1 = sixValues ? hi : lo;
    int palette[8] = {a0, a1};
    if (sixValues) {
      for (int k = 2; k < 6; ++k) palette[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
      palette[6] = 0, palette[7] = 255;
    } else {
      for (int k = 2; k < 8; ++k) palette[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    }
    std::uint64_t codes = 0;
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
      if ((mask & (1 << i)) == 0) continue;
      const int alpha = texels[4 * i + 3];
      int best = 0, bestError = 1 << 30;
      for (int k = 0; k < 8; ++k) {
        const int d = alpha - palette[k];
        if (d * d < bestError) best = k, bestError = d * d;
      }
      error += static_cast<std::uint32_t>(bestError);
      codes |= static_cast<std::uint64_t>(best) << (3 * i);
    }
    bytes[0] = std::byte(a0), bytes[1] = std::byte(a1);
    for (int k = 0; k < 6; ++k) bytes[2 + k] = std::byte((codes >> (8 * k)) & 0xFF);
  }
};

// The end points of a DXT5 block's alpha, searched from the span of its texels
// inward and back out, by steps that shrink, while that brings the block
// closer; each texel takes its nearest code.
class AlphaEndSearch {
 public:
  AlphaEndSearch(const std::uint8_t* texels, int mask, const std::byte* plain)
      : texels_(texels), mask_(mask), error_(AlphaError(texels, mask, plain)) {
    std::copy_n(plain, 8, best_);
  }

  std::uint32_t error() const { return error_; }
  const std::byte* best() const { return best_; }

  void Descend(int lo, int hi, bool sixValues) {
    int bestLo = lo, bestHi = hi;
    Try(lo, hi, sixValues);
    for (int step = std::max(1, (hi - lo) / 8); step > 0 && error_ > 0; step /= 2) {
      for (bool moved = true; moved;) {
        moved = false;
        const int tries[4][2] = {{bestLo + step, bestHi},
                                 {bestLo, bestHi - step},
                                 {bestLo - step, bestHi},
                                 {bestLo, bestHi + step}};
        for (const auto& [tryLo, tryHi] : tries) {
          if (tryLo < lo || tryHi > hi || tryLo >= tryHi) continue;
          if (Try(tryLo, tryHi, sixValues)) {
            bestLo = tryLo, bestHi = tryHi, moved = true;
          }
        }
      }
    }
  }

 private:
  // In the six-value mode the ends are those of the texels' alpha clamped to
  // [lo, hi], but for the texels nearer to 0 or 255 than to the clamped end,
  // which those codes hold: the ends can leap past a lone value.
  bool Try(int lo, int hi, bool sixValues) {
    if (sixValues) {
      int spanLo = 255, spanHi = 0;
      for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
        const int alpha = texels_[4 * i + 3];
        if ((mask_ & (1 << i)) == 0 || alpha == 0 || alpha == 255) continue;
        if ((alpha < lo && 2 * alpha < lo) || (alpha > hi && 255 - alpha < alpha - hi)) continue;
        const int clamped = std::clamp(alpha, lo, hi);
        spanLo = std::min(spanLo, clamped), spanHi = std::max(spanHi, clamped);
      }
      if (spanLo > spanHi) return false;
      lo = spanLo, hi = spanHi;
    }
    const AlphaHalf half(texels_, mask_, lo, hi, sixValues);
    if (half.error >= error_) return false;
    error_ = half.error;
    std::copy_n(half.bytes, 8, best_);
    return true;
  }

  const std::uint8_t* texels_;
  int mask_;
  std::uint32_t error_;
  std::byte best_[8];
};

// Moves the end points of the alpha half of a DXT5 block where that brings it
// closer to the texels; blocks libsquish already fits within a unit or so per
// texel are left as they are. Each end point tried is judged by its nearest
// codes, found here: asking libsquish to fit clamped copies cost a third of a
// noisy DXT5 picture's time.
void RefineDxt5Alpha(const std::uint8_t* texels, int mask, std::byte* block) {
  constexpr std::uint32_t kGoodEnough = kBlockSide * kBlockSide;
  AlphaEndSearch search(texels, mask, block);
  if (search.error() <= kGoodEnough) return;
  int least = 255, most = 0, leastInner = 255, mostInner = 0;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    const int alpha = texels[4 * i + 3];
    least = std::min(least, alpha), most = std::max(most, alpha);
    if (alpha != 0 && alpha != 255) {
      leastInner = std::min(leastInner, alpha), mostInner = std::max(mostInner, alpha);
    }
  }
  if (least < most) search.Descend(least, most, false);
  const bool hasEnds = least == 0 || most == 255;
  if (hasEnds && leastInner < mostInner) search.Descend(leastInner, mostInner, true);
  std::copy_n(search.best(), 8, block);
}

// The closest colour half found so far for one block, in plain RGB.
class ColourChoice {
 public:
  ColourChoice(const std::uint8_t* texels, int mask, std::byte* block, EncodedFormat format)
      : texels_(texels),
        mask_(mask),
        colourHalf_(block + BlockBytes(format) - 8),
        dxt1_(format == EncodedFormat::kDxt1),
        error_(ColourError(texels, mask, colourHalf_, dxt1_)) {}

  std::uint32_t error() const { return error_; }
  const std::byte* colourHalf() const { return colourHalf_; }

  // Takes the colour half of a block libsquish made as `kind` where it comes
  // closer (or as close, with orTie).
  void Offer(const std::byte* candidate, int kind, bool orTie = false) {
    const std::byte* half = candidate + (kind == squish::kDxt1 ? 0 : 8);
    const std::uint32_t error = ColourError(texels_, mask_, half, dxt1_);
    if (error < error_ || (orTie && error == error_)) {
      error_ = error;
      std::copy_n(half, 8, colourHalf_);
    }
  }

 private:
  const std::uint8_t* texels_;
  int mask_;
  std::byte* colourHalf_;
  bool dxt1_;
  std::uint32_t error_;
};

// The distinct colours of a block's counted texels (for DXT1 the opaque ones),
// when it has at most four: hard-edged art, where shapes meet.
struct FlatColours {
  static constexpr int kMost = 4;
  int count = 0;                      // kMost + 1: more than kMost
  std::uint32_t colours[kMost] = {};  // r | g << 8 | b << 16
  int seen[kMost] = {};
  int colourOf[kBlockSide * kBlockSide];  // -1: not counted
  bool transparent = false;               // DXT1 leaves some texels transparent

  FlatColours(const std::uint8_t* texels, int mask, EncodedFormat format) {
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
      colourOf[i] = -1;
      const std::uint8_t* texel = &texels[4 * i];
      if ((mask & (1 << i)) == 0 || count > kMost) continue;
      if (format == EncodedFormat::kDxt1 && texel[3] < 128) {
        transparent = true;
        continue;
      }
      const std::uint32_t rgb = texel[0] | (texel[1] << 8) | (texel[2] << 16);
      const int known = static_cast<int>(std::find(colours, colours + count, rgb) - colours);
      if (known == kMost) {
        count = kMost + 1;
        continue;
      }
      if (known == count) colours[count++] = rgb;
      colourOf[i] = known;
      ++seen[known];
    }
  }

  // Two colours at least half the scale apart in some channel, as text and
  // line art have: the range fit puts them at its ends, and no cluster of the
  // cluster fit can sit between such ends and come closer.
  bool TwoFarApart() const {
    if (count != 2) return false;
    for (int shift = 0; shift < 24; shift += 8) {
      const auto a = static_cast<int>((colours[0] >> shift) & 0xFF);
      const auto b = static_cast<int>((colours[1] >> shift) & 0xFF);
      if (std::abs(a - b) >= 128) return true;
    }
    return false;
  }
};

// A block of three or four flat colours is fitted again with some colours
// weighted above the others: libsquish's cluster fit weighs texels by alpha
// when asked to, and the end points, rounded to 16 bits, land elsewhere and
// now and then closer. The colour seen least is tried lighter than the rest,
// each other one heavier.
void OfferWeightedFits(const std::uint8_t* texels, int mask, const FlatColours& flat,
                       ColourChoice& choice, EncodedFormat format) {
  if (flat.count < 3 || flat.count > FlatColours::kMost) return;
  const int rarest =
      static_cast<int>(std::min_element(flat.seen, flat.seen + flat.count) - flat.seen);
  const int most = *std::max_element(flat.seen, flat.seen + flat.count);
  std::uint8_t weighted[4 * kBlockSide * kBlockSide];
  std::byte candidate[16];
  using Weights = std::array<int, FlatColours::kMost>;  // an alpha for each colour
  const auto offer = [&](int kind, const Weights& weightOf) {
    std::copy_n(texels, sizeof weighted, weighted);
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
      if (flat.colourOf[i] >= 0)
        weighted[4 * i + 3] = static_cast<std::uint8_t>(weightOf[flat.colourOf[i]]);
    }
    squish::CompressMasked(weighted, mask, candidate,
                           kind | squish::kColourClusterFit | squish::kWeightColourByAlpha);
    choice.Offer(candidate, kind);
  };
  const auto oddOneOut = [&](int odd, int oddWeight, int otherWeight) {
    Weights weights;
    for (int j = 0; j < FlatColours::kMost; ++j) weights[j] = j == odd ? oddWeight : otherWeight;
    return weights;
  };
  // DXT1 takes alpha below 128 as transparent: its weights stay above that.
  // The four-colour fit alone, as DXT3 holds it, may be weighted more widely.
  const int kind = SquishKind(format);
  const bool fourColours = format != EncodedFormat::kDxt1 || !flat.transparent;
  for (int odd = 0; odd < flat.count; ++odd) {
    const bool light = odd == rarest;
    offer(kind, oddOneOut(odd, light ? 128 : 255, light ? 255 : 128));
    if (!fourColours) continue;
    offer(squish::kDxt3, oddOneOut(odd, light ? 16 : 255, light ? 255 : 16));
    offer(squish::kDxt3, oddOneOut(odd, light ? 40 : 255, light ? 255 : 40));
  }
  // Each colour weighted by how often it is seen, on top of being seen.
  Weights bySeen{}, bySeenOpaque{};
  for (int j = 0; j < flat.count; ++j) {
    bySeen[j] = std::max(1, 255 * flat.seen[j] / most);
    bySeenOpaque[j] = 128 + 127 * flat.seen[j] / most;
  }
  offer(kind, bySeenOpaque);
  if (fourColours) offer(squish::kDxt3, bySeen);
}

// The four colours of a block with these 5:6:5 ends, as every decoder makes
// them: the ends, then a third and two thirds of the way (rounded down).
using FourColours = std::array<std::array<int, 3>, 4>;

FourColours FourColourPalette(std::uint16_t first, std::uint16_t second) {
  const std::array<int, 3> a = Expand(first), b = Expand(second);
  FourColours palette;
  for (std::size_t c = 0; c < 3; ++c) {
    palette[0][c] = a[c], palette[1][c] = b[c];
    palette[2][c] = (2 * a[c] + b[c]) / 3, palette[3][c] = (a[c] + 2 * b[c]) / 3;
  }
  return palette;
}

// A block's texels a channel at a time, a row of four texels to a vector, for
// matching them against many palettes: the fits below judge dozens each.
class PlanarBlock {
 public:
  // counted: the texels whose colour counts.
  PlanarBlock(const std::uint8_t* texels, int counted) {
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
      for (std::size_t c = 0; c < 3; ++c) channels_[c][i / 4][i % 4] = texels[4 * i + c];
      counted_[i / 4][i % 4] = (counted & (1 << i)) != 0 ? -1 : 0;
    }
  }

  // The squared error of the counted texels each on its nearest colour, and
  // with kIndices that colour's code (the first of equals; 0 for a texel not
  // counted) into indices.
  template <bool kIndices>
  std::uint32_t Nearest(const FourColours& palette, std::uint8_t* indices) const {
    Ints total = {0, 0, 0, 0};
    for (std::size_t row = 0; row < kBlockSide; ++row) {
      Ints best = Error(palette[0], row), code = {0, 0, 0, 0};
      for (int k = 1; k < 4; ++k) {
        const Ints error = Error(palette[static_cast<std::size_t>(k)], row);
        const Ints closer = error < best;
        best = closer ? error : best;
        if constexpr (kIndices) code = closer ? Ints{k, k, k, k} : code;
      }
      total += best & counted_[row];
      if constexpr (kIndices) {
        code &= counted_[row];
        for (std::size_t x = 0; x < kBlockSide; ++x)
          indices[4 * row + x] = static_cast<std::uint8_t>(code[x]);
      }
    }
    return static_cast<std::uint32_t>(total[0] + total[1] + total[2] + total[3]);
  }

 private:
  using Ints = std::int32_t __attribute__((vector_size(16)));

  Ints Error(const std::array<int, 3>& colour, std::size_t row) const {
    Ints error = {0, 0, 0, 0};
    for (std::size_t c = 0; c < 3; ++c) {
      const Ints d = channels_[c][row] - colour[c];
      error += d * d;
    }
    return error;
  }

  Ints channels_[3][kBlockSide];
  Ints counted_[kBlockSide];  // all ones for a counted texel
};

// The colour half of a four-colour block: two 5:6:5 ends, a 2-bit index
// for each texel, the palette as every decoder makes it.
struct FourColourEnds {
  static constexpr float kWeightOfFirst[4] = {1.0f, 0.0f, 2.0f / 3, 1.0f / 3};

  static std::uint16_t Pack(const float* rgb) {
    const auto channel = [](float value, int top) {
      return static_cast<int>(std::lround(std::clamp(value, 0.0f, 255.0f) * top / 255.0f));
    };
    return static_cast<std::uint16_t>(channel(rgb[0], 31) << 11 | channel(rgb[1], 63) << 5 |
                                      channel(rgb[2], 31));
  }

  // The block with ends first > second (four colours) and each counted texel
  // given its nearest code; false when the ends round to one colour.
  static bool Write(std::uint16_t first, std::uint16_t second, const PlanarBlock& texels,
                    std::byte* colourHalf, std::uint8_t* indices) {
    if (first == second) return false;
    if (first < second) std::swap(first, second);
    texels.Nearest<true>(FourColourPalette(first, second), indices);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i)
      bits |= static_cast<std::uint32_t>(indices[i]) << (2 * i);
    colourHalf[0] = std::byte(first & 0xFF), colourHalf[1] = std::byte(first >> 8);
    colourHalf[2] = std::byte(second & 0xFF), colourHalf[3] = std::byte(second >> 8);
    for (int k = 0; k < 4; ++k) colourHalf[4 + k] = std::byte((bits >> (8 * k)) & 0xFF);
    return true;
  }
};

// Moves the ends of a four-colour block to the least-squares ends for the
// codes its texels have, and gives each texel its nearest code again, a few
// times over: a fit at a small fraction of the cost of the cluster fit.
// Offers each result to choice. counted: the texels whose colour counts.
void OfferRefinedEnds(const std::uint8_t* texels, int counted, const std::byte* colourHalf,
                      ColourChoice& choice, EncodedFormat format) {
  const auto first = static_cast<std::uint16_t>(std::to_integer<int>(colourHalf[0]) |
                                                std::to_integer<int>(colourHalf[1]) << 8);
  const auto second = static_cast<std::uint16_t>(std::to_integer<int>(colourHalf[2]) |
                                                 std::to_integer<int>(colourHalf[3]) << 8);
  std::uint8_t indices[kBlockSide * kBlockSide];
  std::byte block[16] = {};
  // Codes of a three-colour block read as their four-colour neighbours.
  const bool threeColours = first <= second;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    const int index = (std::to_integer<int>(colourHalf[4 + i / 4]) >> (2 * (i % 4))) & 3;
    indices[i] = static_cast<std::uint8_t>(threeColours && index >= 2 ? 2 : index);
  }
  const int kind = format == EncodedFormat::kDxt1 ? squish::kDxt1 : squish::kDxt3;
  std::byte* half = kind == squish::kDxt1 ? block : block + 8;
  const PlanarBlock planar(texels, counted);
  for (int round = 0; round < 2; ++round) {
    float aa = 0, ab = 0, bb = 0, ax[3] = {}, bx[3] = {};
    for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
      if ((counted & (1 << i)) == 0) continue;
      const float alpha = FourColourEnds::kWeightOfFirst[indices[i]], beta = 1 - alpha;
      aa += alpha * alpha, ab += alpha * beta, bb += beta * beta;
      for (int c = 0; c < 3; ++c)
        ax[c] += alpha * texels[4 * i + c], bx[c] += beta * texels[4 * i + c];
    }
    const float det = aa * bb - ab * ab;
    if (det < 1e-3f) return;  // every texel on one code: nothing to solve
    float a[3], b[3];
    for (int c = 0; c < 3; ++c) {
      a[c] = (bb * ax[c] - ab * bx[c]) / det;
      b[c] = (aa * bx[c] - ab * ax[c]) / det;
    }
    if (!FourColourEnds::Write(FourColourEnds::Pack(a), FourColourEnds::Pack(b), planar, half,
                               indices)) {
      return;
    }
    choice.Offer(block, kind);
  }
}

// The ends of a four-colour block moved a step at a time in 5:6:5, one
// channel of one end, or one channel of both ends together, while that brings
// the block closer to its texels. From the refined ends of the range fit this
// comes closer than the cluster fit on blocks whose colours spread across a
// plane rather than along a line, at a fraction of its cost: every step is
// judged on the rounded ends, which the cluster fit rounds only at the end.
class EndSearch {
 public:
  explicit EndSearch(const PlanarBlock& texels) : texels_(texels) {}

  // Searches from the ends of the colour half; false when the ends found
  // round to one colour.
  bool Search(const std::byte* colourHalf) {
    const auto endAt = [&](int at) {
      return std::to_integer<int>(colourHalf[at]) | std::to_integer<int>(colourHalf[at + 1]) << 8;
    };
    const int first = endAt(0), second = endAt(2);
    ends_ = {first >> 11,  (first >> 5) & 63,  first & 31,
             second >> 11, (second >> 5) & 63, second & 31};
    error_ = ErrorOf(ends_);
    // Crossing gradients still gain after four rounds, none after eight.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
      bool moved = false;
      for (int c = 0; c < 3; ++c) {
        for (int step : {-1, 1}) {
          moved |= TryStep(c, step, 0);
          moved |= TryStep(3 + c, step, 0);
          moved |= TryStep(c, step, step);
          moved |= TryStep(c, step, -step);
        }
      }
      if (!moved) break;
    }
    return first16() != second16();
  }

  std::uint16_t first16() const { return Pack(&ends_[0]); }
  std::uint16_t second16() const { return Pack(&ends_[3]); }

 private:
  using Ends = std::array<int, 6>;  // r, g, b of the first end, then of the second

  static std::uint16_t Pack(const int* end) {
    return static_cast<std::uint16_t>(end[0] << 11 | end[1] << 5 | end[2]);
  }

  // Moves channel `at` (0 to 5) by step, and the same channel of the other end
  // by otherStep, if that stays in range and comes closer.
  bool TryStep(int at, int step, int otherStep) {
    Ends tried = ends_;
    const int other = at < 3 ? at + 3 : at - 3;
    tried[static_cast<std::size_t>(at)] += step;
    tried[static_cast<std::size_t>(other)] += otherStep;
    const int top = at % 3 == 1 ? 63 : 31;
    for (int k : {at, other}) {
      if (tried[static_cast<std::size_t>(k)] < 0 || tried[static_cast<std::size_t>(k)] > top)
        return false;
    }
    const std::uint32_t error = ErrorOf(tried);
    if (error >= error_) return false;
    ends_ = tried, error_ = error;
    return true;
  }

  std::uint32_t ErrorOf(const Ends& ends) const {
    return texels_.Nearest<false>(FourColourPalette(Pack(&ends[0]), Pack(&ends[3])), nullptr);
  }

  const PlanarBlock& texels_;
  Ends ends_{};
  std::uint32_t error_ = 0;
};

// Offers the block the end search makes from the closest colour half so far.
void OfferEndSearch(const std::uint8_t* texels, int counted, ColourChoice& choice,
                    EncodedFormat format) {
  const PlanarBlock planar(texels, counted);
  EndSearch search(planar);
  if (!search.Search(choice.colourHalf())) return;
  std::uint8_t indices[kBlockSide * kBlockSide];
  std::byte block[16] = {};
  const int kind = format == EncodedFormat::kDxt1 ? squish::kDxt1 : squish::kDxt3;
  std::byte* half = kind == squish::kDxt1 ? block : block + 8;
  if (FourColourEnds::Write(search.first16(), search.second16(), planar, half, indices))
    choice.Offer(block, kind);
}

// How far the counted texels spread across the principal axis of their
// colours, against how far along it: 0 on a line, 1 or more where they fill a
// plane (two gradients crossing) or a volume.
float SpreadAcross(const std::uint8_t* texels, int counted) {
  float mean[3] = {}, count = 0;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((counted & (1 << i)) == 0) continue;
    ++count;
    for (std::size_t c = 0; c < 3; ++c) mean[c] += texels[4 * i + c];
  }
  if (count == 0) return 0;
  for (float& m : mean) m /= count;
  float covariance[3][3] = {};
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((counted & (1 << i)) == 0) continue;
    float d[3];
    for (std::size_t c = 0; c < 3; ++c) d[c] = texels[4 * i + c] - mean[c];
    for (std::size_t a = 0; a < 3; ++a) {
      for (std::size_t b = 0; b < 3; ++b) covariance[a][b] += d[a] * d[b];
    }
  }
  // The principal axis by power iteration, from the grey diagonal.
  float axis[3] = {1, 1, 1};
  for (int round = 0; round < 8; ++round) {
    float next[3], length2 = 0;
    for (std::size_t a = 0; a < 3; ++a) {
      next[a] =
          covariance[a][0] * axis[0] + covariance[a][1] * axis[1] + covariance[a][2] * axis[2];
      length2 += next[a] * next[a];
    }
    if (!(length2 > 1e-12f)) return 0;
    const float scale = 1 / std::sqrt(length2);
    for (std::size_t a = 0; a < 3; ++a) axis[a] = next[a] * scale;
  }
  float along = 0;
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = 0; b < 3; ++b) along += axis[a] * covariance[a][b] * axis[b];
  }
  const float total = covariance[0][0] + covariance[1][1] + covariance[2][2];
  return along > 0 ? (total - along) / along : 0;
}

// The texels as the cluster fit is handed them: each colour within a unit per
// channel (or a given part of the block's span, if more) of the first colour
// of a group joins it and takes the group's mean. The fit's cost
// grows with the cube of the number of distinct colours, which this cuts on
// photographs and noise, while every group keeps its sum, which is what the
// fit's least squares weigh; whatever it finds is judged on the exact texels.
// Returns the number of groups.
int GroupColours(const std::uint8_t* texels, int mask, int partOfSpan, std::uint8_t* grouped) {
  // The widest channel's span of the counted texels.
  int least[3] = {255, 255, 255}, most[3] = {0, 0, 0};
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    for (int c = 0; c < 3; ++c) {
      least[c] = std::min<int>(least[c], texels[4 * i + c]);
      most[c] = std::max<int>(most[c], texels[4 * i + c]);
    }
  }
  const int span = std::max({most[0] - least[0], most[1] - least[1], most[2] - least[2]});
  const int reach = std::max(1, span / partOfSpan);
  int groupOf[kBlockSide * kBlockSide];
  int first[kBlockSide * kBlockSide], count[kBlockSide * kBlockSide] = {};
  int sum[kBlockSide * kBlockSide][3] = {};
  int groups = 0;
  for (int i = 0; i < static_cast<int>(kBlockSide * kBlockSide); ++i) {
    groupOf[i] = -1;
    if ((mask & (1 << i)) == 0) continue;
    const std::uint8_t* texel = &texels[std::size_t{4} * static_cast<std::size_t>(i)];
    int g = 0;
    for (; g < groups; ++g) {
      const std::uint8_t* lead = &texels[std::size_t{4} * static_cast<std::size_t>(first[g])];
      if (std::abs(texel[0] - lead[0]) <= reach && std::abs(texel[1] - lead[1]) <= reach &&
          std::abs(texel[2] - lead[2]) <= reach && (texel[3] < 128) == (lead[3] < 128)) {
        break;
      }
    }
    if (g == groups) first[groups++] = i;
    groupOf[i] = g;
    ++count[g];
    for (int c = 0; c < 3; ++c) sum[g][c] += texel[c];
  }
  std::copy_n(texels, 4 * kBlockSide * kBlockSide, grouped);
  for (int i = 0; i < static_cast<int>(kBlockSide * kBlockSide); ++i) {
    const int g = groupOf[i];
    if (g < 0) continue;
    for (int c = 0; c < 3; ++c) {
      grouped[4 * i + c] = static_cast<std::uint8_t>((2 * sum[g][c] + count[g]) / (2 * count[g]));
    }
  }
  return groups;
}

// The span of the widest channel of the counted texels when they lie on a
// line through colour space (within three units of the line through the two
// of them furthest apart in that channel), as the smoothed edges of text and
// line art have them; -1 when they do not.
int SpanOfLine(const std::uint8_t* texels, int mask) {
  constexpr float kOffTheLine = 3.0f * 3.0f;
  int least[3] = {255, 255, 255}, most[3] = {0, 0, 0}, leastAt[3] = {}, mostAt[3] = {};
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const int value = texels[4 * i + c];
      if (value < least[c]) least[c] = value, leastAt[c] = static_cast<int>(i);
      if (value > most[c]) most[c] = value, mostAt[c] = static_cast<int>(i);
    }
  }
  std::size_t widest = 0;
  for (std::size_t c = 1; c < 3; ++c) {
    if (most[c] - least[c] > most[widest] - least[widest]) widest = c;
  }
  const int span = most[widest] - least[widest];
  if (span == 0) return 0;
  const std::uint8_t* from = &texels[std::size_t{4} * static_cast<std::size_t>(leastAt[widest])];
  const std::uint8_t* to = &texels[std::size_t{4} * static_cast<std::size_t>(mostAt[widest])];
  float direction[3], length2 = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    direction[c] = float(to[c]) - float(from[c]);
    length2 += direction[c] * direction[c];
  }
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    float offset[3], along = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      offset[c] = float(texels[4 * i + c]) - float(from[c]);
      along += offset[c] * direction[c];
    }
    along /= length2;
    float off = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const float across = offset[c] - along * direction[c];
      off += across * across;
    }
    if (off > kOffTheLine) return -1;
  }
  return span;
}

// Each block is fitted by libsquish's cheap range fit and, unless that is
// already within a unit per channel and texel, by its cluster fit of the
// grouped colours; unless that one is within a unit, by its cluster fit of the
// exact ones where there are no more than four, the ends then refined by least
// squares, and by weighted fits where it has a few flat colours; whichever
// comes closest to the texels in plain RGB is kept. The cluster fit minimises
// an error of its own that now and then misses the block that is best in RGB.
// Its iterative form costs twice as much on noisy blocks for a few hundredths
// of a dB. Where the range fit of a DXT1 block of many colours, none
// transparent, chose four colours, the cluster fit is asked for four colours
// only: its three-colour search costs a sixth of its time and then hardly ever
// comes closer. Blocks of noise, far from any palette, and blocks along a long
// line get the refined ends of the range fit alone; blocks of many colours
// spread across a plane get those ends and the end search from them. The
// alpha half is libsquish's, for DXT5 with its ends moved where that comes
// closer.
void CompressBlock(const std::uint8_t* texels, int mask, std::byte* out, EncodedFormat format) {
  constexpr std::uint32_t kGoodEnough = 3 * kBlockSide * kBlockSide;
  const int kind = SquishKind(format);
  squish::CompressMasked(texels, mask, out, kind | squish::kColourRangeFit);
  if (format == EncodedFormat::kDxt5) RefineDxt5Alpha(texels, mask, out);
  ColourChoice choice(texels, mask, out, format);
  if (choice.error() <= kGoodEnough) return;
  const FlatColours flat(texels, mask, format);
  if (flat.TwoFarApart()) return;
  bool opaque = true;  // no texel DXT1 keeps transparent
  for (std::size_t i = 0; i < kBlockSide * kBlockSide && format == EncodedFormat::kDxt1; ++i) {
    if ((mask & (1 << i)) != 0 && texels[4 * i + 3] < 128) opaque = false;
  }
  // Blocks of a few colours are fitted as they are too, cheaply: rounding
  // may merge colours a unit or two apart.
  const bool manyColours = flat.count > FlatColours::kMost;
  int clusterKind = kind;
  if (format == EncodedFormat::kDxt1 && opaque && manyColours) {
    const int first = std::to_integer<int>(out[0]) | std::to_integer<int>(out[1]) << 8;
    const int second = std::to_integer<int>(out[2]) | std::to_integer<int>(out[3]) << 8;
    if (first > second) clusterKind = squish::kDxt3;  // the colour half alone, four colours
  }
  // Far from every palette of four colours, as noise is (some 30 units per
  // channel and texel from the range fit), the cluster fit comes closer by a
  // small part of the error, which the refined ends mostly make up, at three
  // times their cost. Along a line of 64 units or more the refined ends come
  // as close as the cluster fit does.
  constexpr std::uint32_t kBeyondAnyPalette = 3000 * kBlockSide * kBlockSide;
  constexpr int kLongLine = 64;
  const int spanOfLine =
      opaque && manyColours && choice.error() < kBeyondAnyPalette ? SpanOfLine(texels, mask) : -1;
  if (opaque && manyColours && (choice.error() >= kBeyondAnyPalette || spanOfLine >= kLongLine)) {
    OfferRefinedEnds(texels, mask, out + BlockBytes(format) - 8, choice, format);
    return;
  }
  // A 32nd of the span is a tenth of the step between the codes: wider groups
  // than that cost photographs a hundredth of a dB. Along a shorter line, as
  // text has where its levels blur it, a 16th gives the same picture for a
  // fraction of the cluster fit's time.
  std::uint8_t grouped[4 * kBlockSide * kBlockSide];
  const int groups = GroupColours(texels, mask, spanOfLine >= 0 ? 16 : 32, grouped);
  const bool merged = !std::equal(grouped, grouped + sizeof grouped, texels);
  // Colours spread across a plane, as two gradients crossing make them, have
  // no order along one axis for the cluster fit to follow: the end search
  // comes closer there, at a fraction of its cost where there are a dozen
  // colours or more (with fewer the cluster fit costs less than the search).
  // DXT1 blocks the range fit gave three colours stay with the cluster fit,
  // which tries three as well.
  constexpr float kAcrossAPlane = 0.1f;
  constexpr int kManyGroups = 12;
  const bool fourColoursOnly = clusterKind != squish::kDxt1;
  if (opaque && manyColours && fourColoursOnly && groups >= kManyGroups &&
      SpreadAcross(texels, mask) >= kAcrossAPlane) {
    OfferRefinedEnds(texels, mask, out + BlockBytes(format) - 8, choice, format);
    OfferEndSearch(texels, mask, choice, format);
    return;
  }
  std::byte candidate[16];
  squish::CompressMasked(grouped, mask, candidate, clusterKind | squish::kColourClusterFit);
  choice.Offer(candidate, clusterKind, true);
  // Smooth art has its blocks within a unit per channel here: the fits below
  // then gained a 2048 x 2048 gradient 0.01 dB for half its encoding time.
  if (choice.error() <= kGoodEnough) return;
  if (!manyColours && merged) {
    squish::CompressMasked(texels, mask, candidate, kind | squish::kColourClusterFit);
    choice.Offer(candidate, kind, true);
  }
  if (opaque) OfferRefinedEnds(texels, mask, out + BlockBytes(format) - 8, choice, format);
  // The weighted fits pay where edges of strong contrast meet: not on blocks
  // already within some four units per channel, as filtered levels have them.
  constexpr std::uint32_t kFarOff = 64 * kBlockSide * kBlockSide;
  if (choice.error() > kFarOff) OfferWeightedFits(texels, mask, flat, choice, format);
}

// A few consecutive rows of blocks of one level: the unit of work the threads
// share. Rows of a job are encoded in order, so that a block may be copied
// from the one above it.
struct BlockRows {
  static constexpr std::uint32_t kMost = 8;
  int level;  // 0: the top
  std::uint32_t first;
  std::uint32_t count;
  std::byte* out;  // the encoded first row
};

// Blocks met before in the rows of a job, by their texels: flat art, checkers
// and text repeat their blocks along a row and from row to row, and a block
// like one before is encoded as that one was, the same bytes for less (a
// block's bytes depend on its texels alone).
class RecentBlocks {
 public:
  static constexpr std::size_t kTexelBytes = 4 * kBlockSide * kBlockSide;

  // The encoded bytes of a block of these texels met before, or null.
  const std::byte* Find(const std::uint8_t* texels, int mask) {
    slot_ = &slots_[SlotOf(texels, mask)];
    if (slot_->mask != mask || !std::equal(texels, texels + kTexelBytes, slot_->texels)) {
      return nullptr;
    }
    return slot_->encoded;
  }
  // Keeps the block last looked for, encoded as encoded.
  void Keep(const std::uint8_t* texels, int mask, const std::byte* encoded, std::size_t bytes) {
    slot_->mask = mask;
    std::copy_n(texels, kTexelBytes, slot_->texels);
    std::copy_n(encoded, bytes, slot_->encoded);
  }

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    int mask = -1;
    std::uint8_t texels[kTexelBytes];
    std::byte encoded[16];
  };

  static std::size_t SlotOf(const std::uint8_t* texels, int mask) {
    std::uint64_t hash = static_cast<std::uint32_t>(mask);
    for (std::size_t i = 0; i < kTexelBytes; i += 8) {
      std::uint64_t word = 0;
      for (std::size_t k = 0; k < 8; ++k) word |= std::uint64_t{texels[i + k]} << (8 * k);
      hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    }
    return static_cast<std::size_t>(hash >> 58) % kSlots;
  }

  Slot slots_[kSlots];
  Slot* slot_ = nullptr;
};

// Whether the whole block at (bx, row) has the texels of the one above it:
// smooth art varying only across, as many gradients and cutouts do, repeats
// its blocks down a column.
bool SameAsAbove(const RgbaImage& level, std::uint32_t bx, std::uint32_t row) {
  const std::uint32_t x = bx * 4, y = row * 4;
  if (row == 0 || x + 4 > level.width || y + 4 > level.height) return false;
  for (std::uint32_t dy = 0; dy < kBlockSide; ++dy) {
    const std::uint8_t* here = level.pixel(x, y + dy);
    if (!std::equal(here, here + 4 * kBlockSide, level.pixel(x, y + dy - 4))) return false;
  }
  return true;
}

void EncodeBlockRows(const RgbaImage& level, const BlockRows& job, EncodedFormat format) {
  const std::uint32_t blocksAcross = (level.width + 3) / 4;
  const std::size_t blockBytes = BlockBytes(format), rowBytes = blocksAcross * blockBytes;
  std::uint8_t texels[RecentBlocks::kTexelBytes];
  RecentBlocks recent;  // kept over the job's rows: text met a fifth of its blocks again
  for (std::uint32_t r = 0; r < job.count; ++r) {
    const std::uint32_t row = job.first + r;
    std::byte* const rowOut = job.out + r * rowBytes;
    for (std::uint32_t bx = 0; bx < blocksAcross; ++bx) {
      std::byte* out = rowOut + bx * blockBytes;
      if (r > 0 && SameAsAbove(level, bx, row)) {
        std::copy_n(out - rowBytes, blockBytes, out);
        continue;
      }
      int mask = 0;  // bit 4y + x set for each texel inside the level
      for (std::uint32_t y = 0; y < kBlockSide; ++y) {
        for (std::uint32_t x = 0; x < kBlockSide; ++x) {
          const std::uint32_t px = bx * 4 + x, py = row * 4 + y;
          std::uint8_t* texel = &texels[std::size_t{4} * (4 * y + x)];
          if (px < level.width && py < level.height) {
            std::copy_n(level.pixel(px, py), 4, texel);
            mask |= 1 << (4 * y + x);
          } else {
            std::fill_n(texel, 4, 0);
          }
        }
      }
      if (const std::byte* known = recent.Find(texels, mask)) {
        std::copy_n(known, blockBytes, out);
        continue;
      }
      CompressBlock(texels, mask, out, format);
      recent.Keep(texels, mask, out, blockBytes);
    }
  }
}

void WriteBgra(const RgbaImage& level, std::byte* out) {
  for (std::uint32_t row = 0; row < level.height; ++row) {
    const std::uint8_t* in = level.pixel(0, level.height - 1 - row);  // bottom row first
    for (std::uint32_t x = 0; x < level.width; ++x, in += 4, out += 4) {
      out[0] = std::byte{in[2]};
      out[1] = std::byte{in[1]};
      out[2] = std::byte{in[0]};
      out[3] = std::byte{in[3]};
    }
  }
}

// A thread of the pool is worth waking for several milliseconds of work:
// waking one for every thousand blocks cost pictures of 256 to 512 texels
// a side a tenth more processor time than this, for no less time on the
// clock on a busy machine.
constexpr std::size_t kBlocksPerThread = 4096;

// Adds the jobs of the rows of blocks of a level of this size, to be encoded
// into out; returns its number of blocks.
std::size_t AddBlockRows(LevelSize size, int level, EncodedFormat format, std::byte* out,
                         std::vector<BlockRows>& jobs) {
  const std::uint32_t blocksAcross = (size.width + 3) / 4, blocksDown = (size.height + 3) / 4;
  for (std::uint32_t row = 0; row < blocksDown; row += BlockRows::kMost) {
    jobs.push_back({level, row, std::min(BlockRows::kMost, blocksDown - row),
                    out + std::size_t{row} * blocksAcross * BlockBytes(format)});
  }
  return std::size_t{blocksAcross} * blocksDown;
}

// Set once the levels below the top are made, or have failed to be.
class LevelsMade {
 public:
  void Set(bool made) {
    {
      const std::lock_guard lock(mutex_);
      state_ = made ? State::kMade : State::kFailed;
    }
    set_.notify_all();
  }
  // Whether they were made.
  bool Wait() {
    std::unique_lock lock(mutex_);
    set_.wait(lock, [this] { return state_ != State::kPending; });
    return state_ == State::kMade;
  }

 private:
  enum class State { kPending, kMade, kFailed };
  std::mutex mutex_;
  std::condition_variable set_;
  State state_ = State::kPending;
};

}  // namespace

std::string_view NameOf(EncodedFormat format) {
  switch (format) {
    case EncodedFormat::kDxt1: return "DXT1";
    case EncodedFormat::kDxt3: return "DXT3";
    case EncodedFormat::kDxt5: return "DXT5";
    case EncodedFormat::kBgra32: return "32-bit BGRA";
  }
  return {};
}

std::optional<EncodedFormat> EncodedFormatOfCode(std::string_view code) {
  if (code == "DXT1") return EncodedFormat::kDxt1;
  if (code == "DXT3") return EncodedFormat::kDxt3;
  if (code == "DXT5") return EncodedFormat::kDxt5;
  return std::nullopt;
}

std::uint64_t EncodedLevelSize(EncodedFormat format, std::uint32_t width, std::uint32_t height) {
  if (format == EncodedFormat::kBgra32) return std::uint64_t{4} * width * height;
  return std::uint64_t{(width + 3) / 4} * ((height + 3) / 4) * BlockBytes(format);
}

std::uint64_t EncodedTextureSize(EncodedFormat format, std::uint32_t width, std::uint32_t height,
                                 int levels) {
  std::uint64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    const LevelSize size = MipLevelSize(width, height, level);
    total += EncodedLevelSize(format, size.width, size.height);
  }
  return total;
}

std::uint64_t CountPartialAlpha(const RgbaImage& image) {
  std::uint64_t count = 0;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    count += image.rgba[i] != 0 && image.rgba[i] != 255;
  }
  return count;
}

Bytes EncodeTexture(const RgbaImage& top, EncodedFormat format, int levels, unsigned threads) {
  Bytes out(EncodedTextureSize(format, top.width, top.height, levels));
  if (levels < 1) return out;
  if (format == EncodedFormat::kBgra32) {
    WriteBgra(top, out.data());
    std::byte* at = out.data() + EncodedLevelSize(format, top.width, top.height);
    for (const RgbaImage& level : MakeMipLevels(top, levels)) {
      WriteBgra(level, at);
      at += EncodedLevelSize(format, level.width, level.height);
    }
    return out;
  }
  // The top level's blocks, three quarters of them, need no level made: they
  // are encoded while one thread makes the levels below, which the others
  // would otherwise wait for (split over the threads, the chain cost more
  // processor time in waking them and in faulting its memory than it saved).
  // The rows of the levels below come after the top's and wait for the chain,
  // so that no thread idles between one level and the next.
  std::vector<BlockRows> jobs;
  std::byte* at = out.data();
  std::size_t blocks = 0;
  for (int level = 0; level < levels; ++level) {
    const LevelSize size = MipLevelSize(top.width, top.height, level);
    blocks += AddBlockRows(size, level, format, at, jobs);
    at += EncodedLevelSize(format, size.width, size.height);
  }
  std::vector<RgbaImage> below;
  LevelsMade levelsMade;
  ParallelFor(jobs.size() + 1, blocks, kBlocksPerThread, threads, [&](std::size_t i) {
    if (i == 0) {  // the first job handed out: no thread waits for one not begun
      try {
        below = MakeMipLevels(top, levels);
      } catch (...) {
        levelsMade.Set(false);
        throw;
      }
      levelsMade.Set(true);
      return;
    }
    const BlockRows& job = jobs[i - 1];
    if (job.level == 0) {
      EncodeBlockRows(top, job, format);
    } else if (levelsMade.Wait()) {
      EncodeBlockRows(below[static_cast<std::size_t>(job.level) - 1], job, format);
    }
  });
  return out;
}

}  // namespace sarkvane
