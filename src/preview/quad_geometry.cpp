/*
 * Reduces a strip to an axis-aligned rectangle, then answers which pixels it covers and which
 * texel each one samples. AsRectangle sorts the corners into left, right, top and bottom, each
 * with its texture coordinate, and rejects zero extents; TexelColumn and TexelRow rely on that
 * when they divide by the extent. CoveredPixels gives the half-open pixel range over which they
 * are meant to be asked.
 */
#include "preview/quad_geometry.h"

#include <algorithm>
#include <cmath>

namespace sarkvane {
namespace {

// floor(t x size) clamped, with t linear from tFrom at `from` to tTo at `to`.
// Written as one quotient so that an exact integer texel position is never
// rounded below itself.
std::uint32_t TexelAt(double position, double from, double to, double tFrom, double tTo, std::uint32_t size) {
  // From 0 to 8 with t running from 1 to 0 over 4 texels, position 0 gives 8 * 4 / 8 = 4, clamped
  // to 3, and position 4 gives 2.
  const double scaled = ((position - from) * (tTo - tFrom) + tFrom * (to - from)) * size / (to - from);
  return static_cast<std::uint32_t>(std::clamp(std::floor(scaled), 0.0, static_cast<double>(size - 1)));
}

// ceil(p) clipped to [0, size].
std::int32_t FirstPixelFrom(double p, std::int32_t size) {
  // Used for both ends of a span: -0.5 to 3.2 becomes [0, 4), pixels 0 to 3. Rectangles sharing an
  // edge thus neither overlap nor leave a gap.
  return static_cast<std::int32_t>(std::clamp(std::ceil(p), 0.0, static_cast<double>(size)));
}

}  // namespace

std::uint32_t QuadRectangle::TexelColumn(std::int32_t x, std::uint32_t width) const {
  return TexelAt(static_cast<double>(x), left, right, uLeft, uRight, width);
}

std::uint32_t QuadRectangle::TexelRow(std::int32_t y, std::uint32_t height) const {
  return TexelAt(static_cast<double>(y), top, bottom, vTop, vBottom, height);
}

std::optional<QuadRectangle> AsRectangle(std::span<const QuadVertex> v) {
  // The size is tested first, as the other tests read v[3].
  if (v.size() != 4 || v[0].x == v[3].x || v[0].y == v[3].y) return std::nullopt;
  // Vertices 0 and 3 are opposite corners; 1 and 2 the other two, in either order.
  const bool secondSharesX = v[1].x == v[0].x;
  const QuadVertex& belowOrAbove = secondSharesX ? v[1] : v[2];  // at (x0, y3)
  const QuadVertex& beside = secondSharesX ? v[2] : v[1];        // at (x3, y0)
  // If neither middle vertex shares v[0].x, this test fails. Comparisons are exact, so a slightly
  // skewed quad is no rectangle.
  const bool corners = belowOrAbove.x == v[0].x && belowOrAbove.y == v[3].y && beside.x == v[3].x &&
                       beside.y == v[0].y;
  const bool uAlongX = belowOrAbove.tu == v[0].tu && beside.tu == v[3].tu;
  const bool vAlongY = belowOrAbove.tv == v[3].tv && beside.tv == v[0].tv;
  const bool oneColour = std::all_of(v.begin(), v.end(), [&](const QuadVertex& vertex) {
    return vertex.diffuse == v[0].diffuse && vertex.rhw == v[0].rhw;
  });
  if (!corners || !uAlongX || !vAlongY || !oneColour) return std::nullopt;
  // Whole vertices are picked, so each edge keeps its own texture coordinate: x from 10 to 2 with
  // tu from 0 to 1 gives uLeft 1 and uRight 0, a mirrored image.
  const QuadVertex& l = v[0].x < v[3].x ? v[0] : v[3];
  const QuadVertex& r = v[0].x < v[3].x ? v[3] : v[0];
  const QuadVertex& t = v[0].y < v[3].y ? v[0] : v[3];
  const QuadVertex& b = v[0].y < v[3].y ? v[3] : v[0];
  return QuadRectangle{l.x, r.x, t.y, b.y, l.tu, r.tu, t.tv, b.tv, v[0].diffuse};
}

PaneRect CoveredPixels(const QuadRectangle& rectangle, PaneSize backBuffer) {
  return {FirstPixelFrom(rectangle.left, backBuffer.width), FirstPixelFrom(rectangle.top, backBuffer.height),
          FirstPixelFrom(rectangle.right, backBuffer.width), FirstPixelFrom(rectangle.bottom, backBuffer.height)};
}

std::uint32_t NearestTexel(double t, std::uint32_t size) {
  // t = 1 over 64 texels gives 64, clamped to the last texel, 63.
  return static_cast<std::uint32_t>(std::clamp(std::floor(t * size), 0.0, static_cast<double>(size - 1)));
}

// Needed before the geometry above: clamp lets a NaN through, and converting it to an integer is
// undefined.
bool AllFinite(std::span<const QuadVertex> vertices) {
  return std::all_of(vertices.begin(), vertices.end(), [](const QuadVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.rhw) && std::isfinite(v.tu) &&
           std::isfinite(v.tv);
  });
}

}  // namespace sarkvane
