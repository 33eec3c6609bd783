#include "encode/mip_chain.h"

#include <algorithm>
#include <array>
#include <cmath>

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
// which the encoded value crosses k + 0.5 is where k + 1 begins.
std::uint8_t ToSrgb(float linear) {
  static const std::array<float, 255> starts = [] {
    std::array<float, 255> t{};
    for (int k = 0; k < 255; ++k) t[k] = static_cast<float>(DecodeSrgb((k + 0.5) / 255.0));
    return t;
  }();
  return static_cast<std::uint8_t>(std::upper_bound(starts.begin(), starts.end(), linear) -
                                   starts.begin());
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

LinearLevel ToLinear(const RgbaImage& image) {
  const auto& decode = SrgbToLinear();
  LinearLevel level{image.width, image.height, std::vector<float>(image.rgba.size())};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    level.texels[i] = decode[image.rgba[i]];
    level.texels[i + 1] = decode[image.rgba[i + 1]];
    level.texels[i + 2] = decode[image.rgba[i + 2]];
    level.texels[i + 3] = image.rgba[i + 3] / 255.0f;
  }
  return level;
}

RgbaImage ToImage(const LinearLevel& level) {
  RgbaImage image{level.width, level.height, PixelBytes(level.texels.size())};
  for (std::size_t i = 0; i < level.texels.size(); i += 4) {
    image.rgba[i] = ToSrgb(level.texels[i]);
    image.rgba[i + 1] = ToSrgb(level.texels[i + 1]);
    image.rgba[i + 2] = ToSrgb(level.texels[i + 2]);
    image.rgba[i + 3] = ToByte(level.texels[i + 3]);
  }
  return image;
}

LinearLevel Downsample(const LinearLevel& source, LevelSize size) {
  const std::vector<Taps> across = TentTaps(source.width, size.width);
  const std::vector<Taps> down = TentTaps(source.height, size.height);
  LinearLevel out{size.width, size.height,
                  std::vector<float>(std::size_t{4} * size.width * size.height)};
  // Rows of the level apart on the threads; a thread is worth it for 16k texels.
  constexpr std::size_t kTexelsPerThread = 16384;
  ParallelFor(
      size.height, std::size_t{size.width} * size.height, kTexelsPerThread, 0, [&](std::size_t y) {
        const Taps& ty = down[y];
        for (std::uint32_t x = 0; x < size.width; ++x) {
          const Taps& tx = across[x];
          // Colour weighted by weight * alpha; the plain weighted colour stands in
          // where every texel of the footprint is transparent.
          double weighted[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, alphaSum = 0;
          for (std::size_t j = 0; j < ty.weights.size(); ++j) {
            const float* row = &source.texels[std::size_t{4} * (ty.first + j) * source.width];
            for (std::size_t i = 0; i < tx.weights.size(); ++i) {
              const float* texel = row + std::size_t{4} * (tx.first + i);
              const double w = double{ty.weights[j]} * tx.weights[i];
              const double wa = w * texel[3];
              for (int c = 0; c < 3; ++c) {
                weighted[c] += wa * texel[c];
                plain[c] += w * texel[c];
              }
              alphaSum += wa;
            }
          }
          float* texel = &out.texels[std::size_t{4} * (std::size_t{y} * size.width + x)];
          for (int c = 0; c < 3; ++c) {
            texel[c] = static_cast<float>(alphaSum > 1e-9 ? weighted[c] / alphaSum : plain[c]);
          }
          texel[3] = static_cast<float>(alphaSum);  // the weights sum to 1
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
    above = Downsample(above, size);
    chain.push_back(ToImage(above));
  }
  return chain;
}

}  // namespace sarkvane
