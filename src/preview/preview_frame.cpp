#include "preview/preview_frame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace sarkvane {
namespace {

// The texel that frame pixel i of count samples along one axis, kept within
// the texture. The product comes before the quotient, so that an exact texel
// boundary is never rounded below itself.
std::uint32_t SampledTexel(std::uint32_t i, std::uint32_t count, double from, double extent,
                           std::uint32_t size) {
  const double t = std::floor(from + static_cast<double>(i) * extent / count);
  return static_cast<std::uint32_t>(std::clamp(t, 0.0, static_cast<double>(size - 1)));
}

// Four bytes R, G, B, A as one word, R in the lowest byte.
inline std::uint32_t SwapOnBigEndian(std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::big) {
    word = (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
  }
  return word;
}

inline std::uint32_t LoadRgba(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return SwapOnBigEndian(word);
}

inline void StoreRgba(std::uint8_t* p, std::uint32_t rgba) {
  rgba = SwapOnBigEndian(rgba);
  std::memcpy(p, &rgba, 4);
}

// The texel over black by its alpha, opaque: each channel c becomes
// round(c * a / 255), red and blue side by side in 16-bit lanes.
inline std::uint32_t OverBlack(std::uint32_t rgba) {
  const std::uint32_t a = rgba >> 24;
  std::uint32_t rb = (rgba & 0x00FF00FF) * a + 0x00800080;  // x + 128 per lane, x <= 255 * 255
  std::uint32_t g = ((rgba >> 8) & 0xFF) * a + 128;
  rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;  // (x + x / 256) / 256 = round(x / 255)
  g = (g + (g >> 8)) >> 8;
  return rb | (g << 8) | 0xFF000000;
}

// Rows sampling the same texture row are copies of the first.
void CopyRow(const RgbaTarget& frame, std::uint32_t from, std::uint32_t to) {
  std::memcpy(frame.pixels + to * frame.pitch, frame.pixels + from * frame.pitch,
              std::size_t{4} * frame.width);
}

}  // namespace

void SampleFrame(const RgbaView& texture, const TexelRect& area, const RgbaTarget& frame) {
  if (frame.width == 0 || frame.height == 0) return;
  if (texture.width == 0 || texture.height == 0 || !std::isfinite(area.left) ||
      !std::isfinite(area.top) || !std::isfinite(area.width) || !std::isfinite(area.height)) {
    return FillBlack(frame);
  }
  // Each column's texel and each row's texture row are worked out once.
  std::vector<std::uint32_t> columnOffsets(frame.width);
  for (std::uint32_t x = 0; x < frame.width; ++x) {
    columnOffsets[x] = 4 * SampledTexel(x, frame.width, area.left, area.width, texture.width);
  }
  std::uint32_t previousRow = 0;
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint32_t textureRow =
        SampledTexel(y, frame.height, area.top, area.height, texture.height);
    if (y > 0 && textureRow == previousRow) {
      CopyRow(frame, y - 1, y);
      continue;
    }
    previousRow = textureRow;
    const std::uint8_t* row = texture.pixels + textureRow * texture.pitch;
    std::uint8_t* out = frame.pixels + y * frame.pitch;
    for (std::uint32_t x = 0; x < frame.width; ++x, out += 4) {
      StoreRgba(out, OverBlack(LoadRgba(row + columnOffsets[x])));
    }
  }
}

RgbaImage SampleFrame(const RgbaView& texture, const TexelRect& area, std::uint32_t width,
                      std::uint32_t height) {
  RgbaImage frame{width, height, PixelBytes(std::size_t{4} * width * height)};
  SampleFrame(texture, area, TargetOf(frame));
  return frame;
}

RgbaImage PaneFrame(const RgbaImage& texture, std::uint32_t width, std::uint32_t height) {
  return SampleFrame(ViewOf(texture), WholeTexture(ViewOf(texture)), width, height);
}

void FillBlack(const RgbaTarget& frame) {
  for (std::size_t x = 0; x < frame.width; ++x) StoreRgba(frame.pixels + 4 * x, 0xFF000000);
  for (std::uint32_t y = 1; y < frame.height; ++y) CopyRow(frame, 0, y);
}

RgbaImage BlackImage(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, PixelBytes(std::size_t{4} * width * height)};
  FillBlack(TargetOf(image));
  return image;
}

}  // namespace sarkvane
