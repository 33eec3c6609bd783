// What the viewer window shows of a texture: any part of it at any zoom,
// point-sampled by the preview pane's rule (frame pixel (x, y) shows the texel
// under the texture point (left + x * w / frame width, top + y * h / frame
// height), w and h being the frame's size in texels), with the channels the
// user picked, over a checkerboard or black, and a neutral grey around it so
// that its true shape shows. Only the frame's pixels are touched.
#pragma once

#include <cstdint>
#include <optional>

#include "preview/preview_frame.h"

namespace sarkvane {

struct ViewerOptions {
  bool red = true;
  bool green = true;
  bool blue = true;
  bool alpha = true;         // off: every texel is shown opaque
  bool alphaOnly = false;    // the alpha alone, as an opaque grey
  bool checkerboard = true;  // behind transparent texels; off: black, as in the pane
  bool operator==(const ViewerOptions&) const = default;
};

// Where the frame looks: the texture point at the frame's top-left pixel, and
// how many frame pixels one texel spans.
struct ViewerView {
  double left = 0;
  double top = 0;
  double zoom = 1;
  bool operator==(const ViewerView&) const = default;
};

inline constexpr std::uint8_t kViewerSurround = 0x50;  // grey around the texture
inline constexpr std::uint32_t kCheckerCell = 8;       // frame pixels per checker square
inline constexpr std::uint8_t kCheckerLight = 0xCC;    // the square at the frame's top-left
inline constexpr std::uint8_t kCheckerDark = 0x88;

// The whole texture, centred, as large as the frame holds it with its shape kept.
ViewerView FitView(std::uint32_t textureWidth, std::uint32_t textureHeight,
                   std::uint32_t frameWidth, std::uint32_t frameHeight);
// One texel to one pixel, the texture's centre at the frame's centre.
ViewerView ActualSizeView(std::uint32_t textureWidth, std::uint32_t textureHeight,
                          std::uint32_t frameWidth, std::uint32_t frameHeight);
// The zoom multiplied by factor, the texture point under frame point (x, y) staying there.
ViewerView ZoomAround(const ViewerView& view, double factor, double x, double y);
// The picture moved by (dx, dy) frame pixels, as a drag moves it.
ViewerView PanBy(const ViewerView& view, double dx, double dy);

struct TexelPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const TexelPosition&) const = default;
};
// The texel that frame pixel (x, y) shows, or nothing when it lies outside the texture.
std::optional<TexelPosition> TexelUnder(const ViewerView& view, std::uint32_t textureWidth,
                                        std::uint32_t textureHeight, std::uint32_t frameWidth,
                                        std::uint32_t frameHeight, std::uint32_t x,
                                        std::uint32_t y);

// Fills every pixel of frame (opaque). A texel's channels are kept or zeroed
// as options say, and it is blended over the background by its alpha (each
// channel becomes round((c * a + background * (255 - a)) / 255)); with all
// channels and a black background this is the pane's blend. Pixels outside
// the texture are kViewerSurround; an empty texture gives the surround only.
void RenderViewerFrame(const RgbaView& texture, const ViewerView& view,
                       const ViewerOptions& options, const RgbaTarget& frame);

}  // namespace sarkvane
