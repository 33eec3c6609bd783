#include "encode/mip_chain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "encode/parallel_for.h"

namespace sarkvane {
namespace {

double DecodeSrgb(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const std::array<float, 256>& SrgbToLinear() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(DecodeSrgb(i / 255.0));
    return t;
  }();
  return table;
}

// Back to sRGB, rounded to the nearest of the 256 values: the linear value at
// which the encoded value crosses k + 0.5 is where k + 1 begins. A table by
// the linear value's top bits gives where to start counting those points, a
// step or two from the answer, which saves a search per channel and texel.
std::uint8_t ToSrgb(float linear) {
  constexpr int kBuckets = 4096;
  struct Table {
    std::array<float, 255> starts;
    std::array<std::uint8_t, kBuckets + 1> startsBelow;  // of each bucket's least value
  };
  static const Table table = [] {
    Table t{};
    for (int k = 0; k < 255; ++k) t.starts[k] = static_cast<float>(DecodeSrgb((k + 0.5) / 255.0));
    for (int b = 0; b <= kBuckets; ++b) {
      const float least = static_cast<float>(b) / kBuckets;
      t.startsBelow[b] = static_cast<std::uint8_t>(
          std::upper_bound(t.starts.begin(), t.starts.end(), least) - t.starts.begin());
    }
    return t;
  }();
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  int k = table.startsBelow[static_cast<int>(linear * kBuckets)];  // exact: a power of two
  while (k < 255 && table.starts[k] <= linear) ++k;
  return static_cast<std::uint8_t>(k);
}

std::uint8_t ToByte(float alpha) {
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  return static_cast<std::uint8_t>(std::clamp(alpha, 0.0f, 1.0f) * 255 + 0.5f);
}

// A level in linear light: R, G, B (not multiplied by alpha) and A, as floats.
struct LinearLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> texels;
};

// The source texels that make destination texel d along one axis, and their
// weights (summing to 1): a tent as wide as two destination texels, centred on
// d's centre, cut at the edges and renormalised.
struct Taps {
  std::uint32_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> TentTaps(std::uint32_t sourceSize, std::uint32_t destinationSize) {
  const double scale = static_cast<double>(sourceSize) / destinationSize;  // >= 1
  std::vector<Taps> taps(destinationSize);
  for (std::uint32_t d = 0; d < destinationSize; ++d) {
    const double centre = (d + 0.5) * scale;
    const auto low = static_cast<std::int64_t>(std::floor(centre - scale));
    const auto high = static_cast<std::int64_t>(std::ceil(centre + scale));
    Taps& t = taps[d];
    t.first = static_cast<std::uint32_t>(std::max<std::int64_t>(low, 0));
    double sum = 0;
    for (std::int64_t s = t.first; s < std::min<std::int64_t>(high, sourceSize); ++s) {
      // w = 1 - |distance| / scale, the distance from d's centre to s's centre
      const double w = std::max(0.0, 1 - std::abs(s + 0.5 - centre) / scale);
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    for (float& w : t.weights) w = static_cast<float>(w / sum);
  }
  return taps;
}

// Rows of a level apart on the threads: a thread is worth starting for 64k
// texels.
template <typename Row>
void ForEachRow(std::uint32_t width, std::uint32_t height, const Row& row) {
  constexpr std::size_t kTexelsPerThread = 65536;
  ParallelFor(height, std::size_t{width} * height, kTexelsPerThread, 0, row);
}

LinearLevel ToLinear(const RgbaImage& image) {
  const auto& decode = SrgbToLinear();
  LinearLevel level{image.width, image.height, std::vector<float>(image.rgba.size())};
  ForEachRow(image.width, image.height, [&](std::size_t y) {
    const std::size_t end = std::size_t{4} * image.width * (y + 1);
    for (std::size_t i = std::size_t{4} * image.width * y; i < end; i += 4) {
      level.texels[i] = decode[image.rgba[i]];
      level.texels[i + 1] = decode[image.rgba[i + 1]];
      level.texels[i + 2] = decode[image.rgba[i + 2]];
      level.texels[i + 3] = image.rgba[i + 3] / 255.0f;
    }
  });
  return level;
}

// The level below source, in linear light and (into image) in sRGB.
LinearLevel Downsample(const LinearLevel& source, LevelSize size, RgbaImage& image) {
  const std::vector<Taps> across = TentTaps(source.width, size.width);
  const std::vector<Taps> down = TentTaps(source.height, size.height);
  LinearLevel out{size.width, size.height,
                  std::vector<float>(std::size_t{4} * size.width * size.height)};
  image = {size.width, size.height, PixelBytes(out.texels.size())};
  ForEachRow(size.width, size.height, [&](std::size_t y) {
    const Taps& ty = down[y];
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const Taps& tx = across[x];
      // Colour weighted by weight * alpha; the plain weighted colour stands in
      // where every texel of the footprint is transparent. Sums in locals,
      // not arrays, so that they stay in registers.
      float weightedR = 0, weightedG = 0, weightedB = 0, plainR = 0, plainG = 0, plainB = 0;
      float alphaSum = 0;
      for (std::size_t j = 0; j < ty.weights.size(); ++j) {
        const float* texel =
            &source.texels[std::size_t{4} * ((ty.first + j) * source.width + tx.first)];
        for (std::size_t i = 0; i < tx.weights.size(); ++i, texel += 4) {
          const float w = ty.weights[j] * tx.weights[i];
          const float wa = w * texel[3];
          weightedR += wa * texel[0], weightedG += wa * texel[1], weightedB += wa * texel[2];
          plainR += w * texel[0], plainG += w * texel[1], plainB += w * texel[2];
          alphaSum += wa;
        }
      }
      const bool seen = alphaSum > 1e-9f;
      const float colour[3] = {seen ? weightedR / alphaSum : plainR,
                               seen ? weightedG / alphaSum : plainG,
                               seen ? weightedB / alphaSum : plainB};
      const std::size_t at = std::size_t{4} * (y * size.width + x);
      float* texel = &out.texels[at];
      for (int c = 0; c < 3; ++c) {
        texel[c] = colour[c];
        image.rgba[at + c] = ToSrgb(colour[c]);
      }
      texel[3] = alphaSum;  // the weights sum to 1
      image.rgba[at + 3] = ToByte(alphaSum);
    }
  });
  return out;
}

}  // namespace

LevelSize MipLevelSize(std::uint32_t width, std::uint32_t height, int level) {
  for (int i = 0; i < level; ++i) {
    width = std::max<std::uint32_t>(width / 2, 1);
    height = std::max<std::uint32_t>(height / 2, 1);
  }
  return {width, height};
}

std::vector<RgbaImage> MakeMipChain(const RgbaImage& top, int levels) {
  std::vector<RgbaImage> chain;
  chain.reserve(static_cast<std::size_t>(std::max(levels, 1)));
  chain.push_back(top);
  if (levels <= 1) return chain;
  LinearLevel above = ToLinear(top);
  for (int level = 1; level < levels; ++level) {
    const LevelSize size = MipLevelSize(above.width, above.height, 1);
    if (size.width == above.width && size.height == above.height) {
      chain.push_back(chain.back());  // 1 x 1 stays 1 x 1
      continue;
    }
    RgbaImage image;
    above = Downsample(above, size, image);
    chain.push_back(std::move(image));
  }
  return chain;
}

}  // namespace sarkvane
