/*
 * Maps frame pixels to texels and paints them. FitView, ActualSizeView, ZoomAround and PanBy
 * compute a new view from plain numbers, and RenderViewerFrame and TexelUnder turn a view back
 * into texels. Both go through ShownTexel with the same arguments, so the texel reported for a
 * pixel is the one painted there; a change to one call must be made in the other. Nothing is kept
 * between calls.
 */
#include "preview/viewer_frame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sarkvane {
namespace {

constexpr std::int64_t kOutside = -1;

// The texel index that frame pixel i of count shows along one axis, or
// kOutside: the pane's sampling, the product before the quotient.
std::int64_t ShownTexel(std::uint32_t i, std::uint32_t count, double from, double extent,
                        std::uint32_t size) {
  // floor, not a plain cast, which would pull -0.5 up to texel 0 and widen the texture's edge.
  // With from = -2, extent = 8 and count = 16, pixel 3 gives -0.5 and is outside, while pixel 4
  // gives texel 0. The range is tested in double, so the cast only sees values that fit.
  const double t = std::floor(from + static_cast<double>(i) * extent / count);
  return t >= 0 && t < size ? static_cast<std::int64_t>(t) : kOutside;
}

// round(v / 255) for v <= 255 * 255, as the pane rounds its blend.
constexpr std::uint8_t Div255(std::uint32_t v) {
  // Rounds without a division: v = 127 becomes 255 and gives 0, v = 128 becomes 256, then 257, and
  // gives 1.
  v += 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

// The zoom is a divisor in the sampling, so zero, negative and non-finite values are kept out of
// it.
bool Usable(const ViewerView& view) {
  return std::isfinite(view.left) && std::isfinite(view.top) && std::isfinite(view.zoom) &&
         view.zoom > 0;
}

}  // namespace

ViewerView FitView(std::uint32_t textureWidth, std::uint32_t textureHeight,
                   std::uint32_t frameWidth, std::uint32_t frameHeight) {
  if (textureWidth == 0 || textureHeight == 0 || frameWidth == 0 || frameHeight == 0) return {};
  const double zoom = std::min(static_cast<double>(frameWidth) / textureWidth,
                               static_cast<double>(frameHeight) / textureHeight);
  // A negative edge is the centring margin: a 512 x 256 texture in a 256 x 256 frame gets zoom
  // 0.5, left 0 and top (256 - 512) / 2 = -128, which is 64 frame pixels of surround above it.
  return {(textureWidth - frameWidth / zoom) / 2, (textureHeight - frameHeight / zoom) / 2, zoom};
}

// The subtraction is done in double because a texture smaller than the frame would wrap in
// unsigned arithmetic. A 5-texel width in an 8-pixel frame gives floor(-1.5) = -2: two pixels of
// surround on the left, one on the right.
ViewerView ActualSizeView(std::uint32_t textureWidth, std::uint32_t textureHeight,
                          std::uint32_t frameWidth, std::uint32_t frameHeight) {
  // Whole texels at whole pixels, so that 1:1 shows every texel exactly once.
  return {std::floor((static_cast<double>(textureWidth) - frameWidth) / 2),
          std::floor((static_cast<double>(textureHeight) - frameHeight) / 2), 1};
}

// factor must be above zero, as the new zoom is a divisor. Doubling zoom 1 around x = 100 moves
// left from 0 to 100 - 50 = 50, and 50 + 100 / 2 is still 100. The result is not limited to any
// range.
ViewerView ZoomAround(const ViewerView& view, double factor, double x, double y) {
  const double zoom = view.zoom * factor;
  // The point under (x, y) is left + x / zoom before and after.
  return {view.left + x / view.zoom - x / zoom, view.top + y / view.zoom - y / zoom, zoom};
}

// Dragging right makes the frame look further left, hence the minus: 30 pixels at zoom 2 lower
// left by 15 texels.
ViewerView PanBy(const ViewerView& view, double dx, double dy) {
  return {view.left - dx / view.zoom, view.top - dy / view.zoom, view.zoom};
}

std::optional<TexelPosition> TexelUnder(const ViewerView& view, std::uint32_t textureWidth,
                                        std::uint32_t textureHeight, std::uint32_t frameWidth,
                                        std::uint32_t frameHeight, std::uint32_t x,
                                        std::uint32_t y) {
  if (!Usable(view) || x >= frameWidth || y >= frameHeight) return std::nullopt;
  const std::int64_t column =
      ShownTexel(x, frameWidth, view.left, frameWidth / view.zoom, textureWidth);
  const std::int64_t row =
      ShownTexel(y, frameHeight, view.top, frameHeight / view.zoom, textureHeight);
  if (column == kOutside || row == kOutside) return std::nullopt;
  return TexelPosition{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
}

void RenderViewerFrame(const RgbaView& texture, const ViewerView& view,
                       const ViewerOptions& options, const RgbaTarget& frame) {
  if (frame.width == 0 || frame.height == 0) return;
  const bool empty = texture.width == 0 || texture.height == 0 || !Usable(view);
  // Each column's texel offset (or kOutside) and checker parity, worked out once.
  std::vector<std::int64_t> columns(frame.width, kOutside);
  std::vector<std::uint8_t> columnParity(frame.width);
  for (std::uint32_t x = 0; x < frame.width; ++x) {
    if (!empty) {
      const std::int64_t texel =
          ShownTexel(x, frame.width, view.left, frame.width / view.zoom, texture.width);
      columns[x] = texel == kOutside ? kOutside : 4 * texel;
    }
    // Taken from the frame pixel, not the texel, so the checker squares keep their size and place
    // while the picture is panned or zoomed.
    columnParity[x] = static_cast<std::uint8_t>((x / kCheckerCell) & 1);
  }
  const std::uint8_t keepRed = options.red ? 0xFF : 0;
  const std::uint8_t keepGreen = options.green ? 0xFF : 0;
  const std::uint8_t keepBlue = options.blue ? 0xFF : 0;

  for (std::uint32_t y = 0; y < frame.height; ++y) {
    std::uint8_t* out = frame.pixels + y * frame.pitch;
    const std::int64_t row =
        empty ? kOutside
              : ShownTexel(y, frame.height, view.top, frame.height / view.zoom, texture.height);
    if (row == kOutside) {
      std::fill_n(out, std::size_t{4} * frame.width, kViewerSurround);
      // The fill above put the grey into the alpha bytes too; this makes them opaque again.
      for (std::uint32_t x = 0; x < frame.width; ++x) out[4 * x + 3] = 255;
      continue;
    }
    const std::uint8_t* texels = texture.pixels + static_cast<std::size_t>(row) * texture.pitch;
    // The background of each checker parity on this row.
    const bool rowParity = ((y / kCheckerCell) & 1) != 0;
    const std::uint32_t backgrounds[2] = {
        options.checkerboard ? (rowParity ? kCheckerDark : kCheckerLight) : 0u,
        options.checkerboard ? (rowParity ? kCheckerLight : kCheckerDark) : 0u};
    for (std::uint32_t x = 0; x < frame.width; ++x, out += 4) {
      out[3] = 255;
      if (columns[x] == kOutside) {
        out[0] = out[1] = out[2] = kViewerSurround;
        continue;
      }
      const std::uint8_t* texel = texels + static_cast<std::size_t>(columns[x]);
      if (options.alphaOnly) {
        out[0] = out[1] = out[2] = texel[3];
        continue;
      }
      const std::uint32_t a = options.alpha ? texel[3] : 255;
      // Gives what the blend below would, since Div255(c * 255) is c, without the arithmetic.
      if (a == 255) {  // opaque: the channels as they are
        out[0] = texel[0] & keepRed;
        out[1] = texel[1] & keepGreen;
        out[2] = texel[2] & keepBlue;
        continue;
      }
      // The two weights add up to 255, so each sum stays within Div255's range. A channel of 200
      // with alpha 64 over the light square (204) gives 12800 + 38964 = 51764, which rounds to
      // 203.
      const std::uint32_t behind = backgrounds[columnParity[x]] * (255 - a);
      out[0] = Div255((texel[0] & keepRed) * a + behind);
      out[1] = Div255((texel[1] & keepGreen) * a + behind);
      out[2] = Div255((texel[2] & keepBlue) * a + behind);
    }
  }
}

}  // namespace sarkvane
