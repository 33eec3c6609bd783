#include "encode/mip_chain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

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

// Consecutive rows of one level in linear light, from row `first` on: the
// band of a level that the level below still needs. Levels are made a band at
// a time, so that no level is ever held whole in floats. The rows live in one
// block that is never cleared and, once large enough, never replaced: the few
// rows still needed move to its front before more are added, so the same
// memory serves every band and its pages are faulted in once.
class RowWindow {
 public:
  explicit RowWindow(std::uint32_t width) : width_(width) {}

  std::uint32_t end() const { return first_ + rows_; }
  const float* row(std::uint32_t y) const { return &block_[start_ + (y - first_) * Pitch()]; }

  // Room for `count` more rows after end(), to be written by the caller.
  float* Extend(std::uint32_t count) {
    const std::size_t kept = rows_ * Pitch(), needed = kept + count * Pitch();
    if (needed > capacity_) {
      // A quarter more than the need: the next band, with the few rows kept
      // from this one, mostly fits without another block.
      const std::size_t capacity = needed + needed / 4;
      std::unique_ptr<float[]> larger(new float[capacity]);
      std::copy_n(block_.get() + start_, kept, larger.get());
      block_ = std::move(larger);
      capacity_ = capacity;
    } else if (start_ > 0) {
      std::copy_n(block_.get() + start_, kept, block_.get());  // forward, towards the front
    }
    start_ = 0;
    rows_ += count;
    return block_.get() + kept;
  }

  // Forgets the rows above y.
  void DropBelow(std::uint32_t y) {
    const std::uint32_t drop = std::min(y - first_, rows_);
    start_ += drop * Pitch();
    rows_ -= drop;
    first_ += drop;
  }

 private:
  std::size_t Pitch() const { return std::size_t{4} * width_; }

  std::uint32_t width_;
  std::uint32_t first_ = 0;
  std::uint32_t rows_ = 0;
  std::unique_ptr<float[]> block_;  // rows first_ on from start_
  std::size_t start_ = 0, capacity_ = 0;
};

// Rows [from, to) of the top picture, in linear light, onto the window.
void AppendLinearRows(const RgbaImage& image, std::uint32_t from, std::uint32_t to,
                      RowWindow& window) {
  const auto& decode = SrgbToLinear();
  float* out = window.Extend(to - from);
  const std::size_t count = std::size_t{4} * image.width * (to - from);
  const std::uint8_t* in = &image.rgba[std::size_t{4} * image.width * from];
  for (std::size_t i = 0; i < count; i += 4) {
    out[i] = decode[in[i]];
    out[i + 1] = decode[in[i + 1]];
    out[i + 2] = decode[in[i + 2]];
    out[i + 3] = in[i + 3] / 255.0f;
  }
}

// One level made from the level above, band by band.
struct LevelInTheMaking {
  LevelInTheMaking(LevelSize above, LevelSize size)
      : across(TentTaps(above.width, size.width)),
        down(TentTaps(above.height, size.height)),
        window(size.width),
        image{size.width, size.height, PixelBytes(std::size_t{4} * size.width * size.height)} {}

  std::vector<Taps> across, down;
  RowWindow window;  // this level's rows that the level below still needs
  RgbaImage image;   // in sRGB
  std::uint32_t made = 0;

  // Makes every row whose footprint lies in the rows of the level above that
  // `above` holds, then lets `above` forget the rows no later row needs.
  void MakeRowsFrom(RowWindow& above) {
    std::uint32_t to = made;
    while (to < image.height && down[to].first + down[to].weights.size() <= above.end()) ++to;
    if (to > made) {
      float* out = window.Extend(to - made);
      for (std::uint32_t y = made; y < to; ++y) {
        MakeRow(above, y, out + std::size_t{4} * image.width * (y - made));
      }
      made = to;
    }
    above.DropBelow(made < image.height ? down[made].first : above.end());
  }

 private:
  // Row y, in linear light (into out) and in sRGB (into image).
  void MakeRow(const RowWindow& above, std::uint32_t y, float* out) {
    const Taps& ty = down[y];
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const Taps& tx = across[x];
      // Halving, the common case, has a footprint of four by four: loops of
      // fixed length cost less than those over the vectors' lengths, with the
      // same additions in the same order.
      const bool halving = ty.weights.size() == kHalvingTaps && tx.weights.size() == kHalvingTaps;
      const Lanes sum = halving ? SumOf<kHalvingTaps>(above, ty, tx) : SumOf<0>(above, ty, tx);
      const float alpha = sum.weighted[3];
      const bool seen = alpha > 1e-9f;
      float* texel = out + std::size_t{4} * x;
      std::uint8_t* bytes = &image.rgba[std::size_t{4} * (std::size_t{y} * image.width + x)];
      for (int c = 0; c < 3; ++c) {
        texel[c] = seen ? sum.weighted[c] / alpha : sum.plain[c];
        bytes[c] = ToSrgb(texel[c]);
      }
      texel[3] = alpha;  // the weights sum to 1
      bytes[3] = ToByte(alpha);
    }
  }

  static constexpr std::size_t kHalvingTaps = 4;

  // Four floats that the compiler keeps in one register; each lane takes the
  // same products and sums, in the same order, as a float of its own would.
  using Floats = float __attribute__((vector_size(16)));

  // The colour weighted by weight * alpha (and in lane 3 the weighted alpha,
  // which is their sum), and the plain weighted colour that stands in where
  // every texel of the footprint is transparent.
  struct Lanes {
    Floats weighted;
    Floats plain;
  };

  // The sums over a footprint of kTaps by kTaps texels (0: of its own size).
  template <std::size_t kTaps>
  static Lanes SumOf(const RowWindow& above, const Taps& ty, const Taps& tx) {
    const std::size_t rows = kTaps != 0 ? kTaps : ty.weights.size();
    const std::size_t columns = kTaps != 0 ? kTaps : tx.weights.size();
    Lanes sum{{0, 0, 0, 0}, {0, 0, 0, 0}};
    for (std::size_t j = 0; j < rows; ++j) {
      const float* texel =
          above.row(static_cast<std::uint32_t>(ty.first + j)) + std::size_t{4} * tx.first;
      for (std::size_t i = 0; i < columns; ++i, texel += 4) {
        Floats colour;
        std::memcpy(&colour, texel, sizeof colour);
        const float w = ty.weights[j] * tx.weights[i];
        const float wa = w * texel[3];
        sum.plain += w * colour;
        colour[3] = 1;
        sum.weighted += wa * colour;
      }
    }
    return sum;
  }
};

}  // namespace

LevelSize MipLevelSize(std::uint32_t width, std::uint32_t height, int level) {
  for (int i = 0; i < level; ++i) {
    width = std::max<std::uint32_t>(width / 2, 1);
    height = std::max<std::uint32_t>(height / 2, 1);
  }
  return {width, height};
}

std::vector<RgbaImage> MakeMipLevels(const RgbaImage& top, int levels, std::uint32_t bandRows) {
  std::vector<LevelInTheMaking> making;
  for (LevelSize above{top.width, top.height}; static_cast<int>(making.size()) + 1 < levels;) {
    const LevelSize size = MipLevelSize(above.width, above.height, 1);
    if (size == above) break;  // 1 x 1: the levels below repeat it
    making.emplace_back(above, size);
    above = size;
  }
  // Bands of some 2 MiB of floats, which the cache still holds when the level
  // below reads them: bands of 16 MiB took a fifth longer.
  constexpr std::size_t kBandTexels = std::size_t{1} << 17;
  const std::uint32_t band = bandRows > 0 ? bandRows
                                          : static_cast<std::uint32_t>(std::max<std::size_t>(
                                                1, kBandTexels / std::max(top.width, 1u)));
  RowWindow topRows(top.width);
  for (std::uint32_t y = 0; y < top.height && !making.empty(); y += band) {
    AppendLinearRows(top, y, std::min(top.height, y + band), topRows);
    RowWindow* above = &topRows;
    for (LevelInTheMaking& level : making) {
      level.MakeRowsFrom(*above);
      above = &level.window;
    }
    above->DropBelow(above->end());  // the last level feeds none
  }
  std::vector<RgbaImage> below;
  below.reserve(static_cast<std::size_t>(std::max(levels - 1, 0)));
  for (LevelInTheMaking& level : making) below.push_back(std::move(level.image));
  while (static_cast<int>(below.size()) + 1 < levels) {
    below.push_back(below.empty() ? top : below.back());  // 1 x 1 stays 1 x 1
  }
  return below;
}

}  // namespace sarkvane
