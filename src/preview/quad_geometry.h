// The geometry rules every preview device follows, so that a hardware device
// draws the preview's quad pixel for pixel as the reference device does: which
// strips are axis-aligned rectangles, which pixels a rectangle covers and
// which texel each covered pixel samples.
//
// Pixels sample at their integer coordinates (not at their centres), and the
// nearest texel of a texture coordinate t is floor(t x size), clamped to the
// texture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "preview/preview_device.h"

namespace sarkvane {

// The rectangle a 4-vertex strip covers when it is axis-aligned, with u a
// function of x alone and v of y alone, in one colour and one rhw: the
// preview's quad. Its two triangles (0, 1, 2) and (1, 2, 3) meet along the
// diagonal from vertex 1 to vertex 2. left < right and top < bottom; the
// texture coordinates are those at these edges.
struct QuadRectangle {
  double left, right, top, bottom;
  double uLeft, uRight, vTop, vBottom;
  std::uint32_t diffuse;  // ARGB, the same at every corner

  // The texel column that pane column x samples in a texture `width` texels
  // wide, and the texel row that pane row y samples in one `height` high:
  // u (or v) interpolated linearly across the rectangle, then the nearest
  // texel. Exact where the texel position is an integer.
  std::uint32_t TexelColumn(std::int32_t x, std::uint32_t width) const;
  std::uint32_t TexelRow(std::int32_t y, std::uint32_t height) const;
};

// The rectangle these vertices draw, or none when they are not a 4-vertex
// strip of that kind.
std::optional<QuadRectangle> AsRectangle(std::span<const QuadVertex> vertices);

// The pixels of a back buffer of that size that the rectangle covers: a span
// [from, to) covers the pixels from ceil(from) up to, not including, ceil(to),
// clipped to the buffer. Empty (left >= right or top >= bottom) when it
// covers none.
PaneRect CoveredPixels(const QuadRectangle& rectangle, PaneSize backBuffer);

// floor(t x size), clamped to [0, size - 1]: the nearest texel.
std::uint32_t NearestTexel(double t, std::uint32_t size);

// Whether every position, rhw and texture coordinate is a finite number.
bool AllFinite(std::span<const QuadVertex> vertices);

}  // namespace sarkvane
