// A texture point-sampled onto a frame of any size, stretched in x and y apart
// and blended over black by its alpha. Only the frame's pixels are touched, so
// the cost follows the frame's size, never the texture's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/texture_image.h"

namespace sarkvane {

// RGBA pixels (4 bytes R, G, B, A each), the top row first.
template <typename Byte>
struct RgbaPixels {
  Byte* pixels = nullptr;
  std::uint32_t width = 0, height = 0;
  std::size_t pitch = 0;  // bytes from the start of one row to the next
};
using RgbaView = RgbaPixels<const std::uint8_t>;
using RgbaTarget = RgbaPixels<std::uint8_t>;

inline RgbaView ViewOf(const RgbaImage& image) {
  return {image.rgba.data(), image.width, image.height, image.pitch()};
}
inline RgbaTarget TargetOf(RgbaImage& image) {
  return {image.rgba.data(), image.width, image.height, image.pitch()};
}

// A rectangle in texel coordinates, (0, 0) the top-left corner of texel (0, 0).
// Sides may be fractional, negative (a mirror image) or reach past the texture.
struct TexelRect {
  double left = 0, top = 0, width = 0, height = 0;
  bool operator==(const TexelRect&) const = default;
};

inline TexelRect WholeTexture(const RgbaView& texture) {
  return {0, 0, static_cast<double>(texture.width), static_cast<double>(texture.height)};
}

// Fills every pixel of frame, and nothing else. Pixel (x, y) samples the texel
// under (area.left + x * area.width / frame.width, area.top + y * area.height /
// frame.height), with no half-pixel offset; points beyond the texture take its
// edge texel. Each channel becomes round(c * a / 255), the pixel opaque. An
// empty texture, or an area that is not finite, gives black.
void SampleFrame(const RgbaView& texture, const TexelRect& area, const RgbaTarget& frame);

// A new frame of width x height with the area sampled into it.
RgbaImage SampleFrame(const RgbaView& texture, const TexelRect& area, std::uint32_t width,
                      std::uint32_t height);

// The pane's frame: the whole texture stretched to width x height.
RgbaImage PaneFrame(const RgbaImage& texture, std::uint32_t width, std::uint32_t height);

// Opaque black pixels, in place or new.
void FillBlack(const RgbaTarget& frame);
RgbaImage BlackImage(std::uint32_t width, std::uint32_t height);

}  // namespace sarkvane
