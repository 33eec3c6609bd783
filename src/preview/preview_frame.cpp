#include "preview/preview_frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sarkvane {
namespace {

// The texel index under texture coordinate t: floor(t) kept within the texture.
std::uint32_t TexelIndex(double t, std::uint32_t size) {
  return static_cast<std::uint32_t>(std::clamp(std::floor(t), 0.0, static_cast<double>(size - 1)));
}

// The texel index that frame pixel i of count samples along one axis. The
// product comes before the quotient, so that with whole-texel sides an exact
// texel boundary is never rounded below itself.
std::uint32_t SampledTexel(std::uint32_t i, std::uint32_t count, double from, double extent,
                           std::uint32_t size) {
  return TexelIndex(from + static_cast<double>(i) * extent / count, size);
}

// The texel over black by its alpha: each channel c becomes round(c * a / 255),
// red and blue side by side in 16-bit lanes.
inline void OverBlack(const std::uint8_t* texel, std::uint8_t* out) {
  const std::uint32_t a = texel[3];
  std::uint32_t rb = (texel[0] | (std::uint32_t{texel[2]} << 16)) * a + 0x00800080;  // x + 128
  std::uint32_t g = texel[1] * a + 128;
  rb = (rb + ((rb >> 8) & 0x00FF00FF)) >> 8;  // (x + x / 256) / 256 = round(x / 255), x <= 255 * 255
  g = (g + (g >> 8)) >> 8;
  out[0] = static_cast<std::uint8_t>(rb);
  out[1] = static_cast<std::uint8_t>(g);
  out[2] = static_cast<std::uint8_t>(rb >> 16);
  out[3] = 255;
}

void FillBlack(const RgbaTarget& frame) {
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    std::uint8_t* out = frame.pixels + y * frame.pitch;
    for (std::uint32_t x = 0; x < frame.width; ++x, out += 4) std::copy_n(kBlack, 4, out);
  }
}

bool IsFinite(const TexelRect& area) {
  return std::isfinite(area.left) && std::isfinite(area.top) && std::isfinite(area.width) &&
         std::isfinite(area.height);
}

}  // namespace

RgbaView ViewOf(const RgbaImage& image) {
  return {image.rgba.data(), image.width, image.height, image.pitch()};
}

RgbaTarget TargetOf(RgbaImage& image) {
  return {image.rgba.data(), image.width, image.height, image.pitch()};
}

TexelRect WholeTexture(const RgbaView& texture) {
  return {0, 0, static_cast<double>(texture.width), static_cast<double>(texture.height)};
}

void SampleFrame(const RgbaView& texture, const TexelRect& area, const RgbaTarget& frame) {
  if (frame.width == 0 || frame.height == 0) return;
  if (texture.width == 0 || texture.height == 0 || !IsFinite(area)) return FillBlack(frame);
  // Each column's texel and each row's texture row are worked out once.
  std::vector<std::uint32_t> columnOffsets(frame.width);
  for (std::uint32_t x = 0; x < frame.width; ++x) {
    columnOffsets[x] = 4 * SampledTexel(x, frame.width, area.left, area.width, texture.width);
  }
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::uint8_t* row =
        texture.pixels +
        SampledTexel(y, frame.height, area.top, area.height, texture.height) * texture.pitch;
    std::uint8_t* out = frame.pixels + y * frame.pitch;
    for (std::uint32_t x = 0; x < frame.width; ++x, out += 4) OverBlack(row + columnOffsets[x], out);
  }
}

RgbaImage SampleFrame(const RgbaView& texture, const TexelRect& area, std::uint32_t width,
                      std::uint32_t height) {
  RgbaImage frame;
  frame.width = width;
  frame.height = height;
  frame.rgba.resize(frame.pitch() * height);
  SampleFrame(texture, area, TargetOf(frame));
  return frame;
}

RgbaImage PaneFrame(const RgbaImage& texture, std::uint32_t width, std::uint32_t height) {
  const RgbaView view = ViewOf(texture);
  return SampleFrame(view, WholeTexture(view), width, height);
}

}  // namespace sarkvane
