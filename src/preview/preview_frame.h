// The picture the preview pane shows: a texture point-sampled onto a frame of
// any size, stretched in x and y apart, and blended over black by its alpha.
// Only the frame's pixels are touched, so the cost follows the frame's size,
// never the texture's. The pane stretches the whole texture; a viewer that
// zooms and pans samples a rectangle of it into its own frame the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "preview/texture_image.h"

namespace sarkvane {

// Read-only RGBA pixels (4 bytes R, G, B, A each), the top row first.
struct RgbaView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pitch = 0;  // bytes from the start of one row to the next
};

// Writable RGBA pixels laid out as in RgbaView.
struct RgbaTarget {
  std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t pitch = 0;
};

RgbaView ViewOf(const RgbaImage& image);
RgbaTarget TargetOf(RgbaImage& image);

// A rectangle of a texture in texel coordinates: (0, 0) is the top-left corner
// of texel (0, 0), (width, height) of the texture the bottom-right corner of
// the last texel. Sides may be fractional, negative (a mirror image) or reach
// past the texture.
struct TexelRect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const TexelRect&) const = default;
};

// The whole texture: (0, 0, width, height).
TexelRect WholeTexture(const RgbaView& texture);

// Fills every pixel of frame, and nothing else. Pixel (x, y) samples the texel
// under the texture point (area.left + x * area.width / frame.width,
// area.top + y * area.height / frame.height): the pixel's sample point is its
// integer coordinate, not offset by half a pixel. Points beyond the texture
// take its edge texel. The texel's colour is blended over black by its alpha
// (each channel becomes round(c * a / 255)) and the pixel is opaque. With the
// whole texture the texel is exactly floor(x * texture width / frame width).
// An empty texture, or an area that is not a finite rectangle, gives black.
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
