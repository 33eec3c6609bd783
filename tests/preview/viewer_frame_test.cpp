/*
 * Checks how a texture is drawn into a viewer frame, and the view arithmetic behind it. A view is
 * the texture point at the frame's top left corner plus a zoom in frame pixels per texel, so frame
 * pixel x shows texture position left + x / zoom. Each drawing test gets a view, renders it
 * through one helper into a prefilled frame and compares chosen pixels or the whole frame.
 * Positions outside the texture take the surround colour, while transparent texels inside it show
 * a checkerboard or black.
 */
#include "preview/viewer_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace sarkvane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// 4 x 2 texels: opaque red, green, blue, transparent white; then a half
// transparent dark colour, an opaque orange, transparent black, opaque white.
RgbaImage SmallTexture() {
  RgbaImage image;
  image.width = 4;
  image.height = 2;
  image.rgba = {255, 0,  0,  255, 0,   255, 0,  255, 0, 0, 255, 255, 255, 255, 255, 0,
                10,  20, 30, 128, 200, 100, 50, 255, 0, 0, 0,   0,   255, 255, 255, 255};
  return image;
}

Pixel At(const RgbaImage& frame, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = frame.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The frame is filled with 0x11 first. A pixel the renderer skipped would keep alpha 17 and so
// match none of the expected pixels, which all have alpha 255.
RgbaImage Render(const RgbaImage& texture, const ViewerView& view, std::uint32_t width,
                 std::uint32_t height, const ViewerOptions& options = {}) {
  RgbaImage frame;
  frame.width = width;
  frame.height = height;
  frame.rgba.assign(frame.pitch() * height, 0x11);  // every byte must be written
  RenderViewerFrame(ViewOf(texture), view, options, TargetOf(frame));
  return frame;
}

constexpr Pixel kSurround{kViewerSurround, kViewerSurround, kViewerSurround, 255};
constexpr Pixel kLight{kCheckerLight, kCheckerLight, kCheckerLight, 255};
constexpr Pixel kDark{kCheckerDark, kCheckerDark, kCheckerDark, 255};

struct Expected {
  std::uint32_t x, y;
  Pixel pixel;
};

// Uses EXPECT, so one wrong pixel does not hide the others, and the message gives its position in
// the frame.
void ExpectPixels(const RgbaImage& frame, std::initializer_list<Expected> expected) {
  for (const Expected& e : expected) {
    EXPECT_EQ(At(frame, e.x, e.y), e.pixel) << "pixel " << e.x << "," << e.y;
  }
}

TEST(ViewerFrame, FitKeepsTheShapeCentredWithTheSurroundAround) {
  const RgbaImage texture = SmallTexture();
  // The zoom is the smaller of 8 / 4 and 8 / 2, so 2. The 8 pixel rows then span 4 texel rows, two
  // more than the texture has, and half of that surplus goes above: top is -1.
  const ViewerView fit = FitView(4, 2, 8, 8);
  EXPECT_EQ(fit, (ViewerView{0, -1, 2}));  // two pixels a texel; one texel row of room above
  const RgbaImage frame = Render(texture, fit, 8, 8);
  ExpectPixels(frame, {
                          {0, 0, kSurround},
                          {7, 1, kSurround},
                          {0, 2, {255, 0, 0, 255}},
                          {1, 3, {255, 0, 0, 255}},
                          {2, 2, {0, 255, 0, 255}},
                          {5, 3, {0, 0, 255, 255}},
                          {6, 2, kLight},  // transparent white shows the checkerboard
                          // (10, 20, 30) at alpha 128 over 204: round((c*128 + 204*127) / 255)
                          {0, 4, {107, 112, 117, 255}},
                          {3, 5, {200, 100, 50, 255}},
                          {7, 5, {255, 255, 255, 255}},
                          {0, 6, kSurround},
                          {7, 7, kSurround},
                      });
}

TEST(ViewerFrame, TheCheckerboardAlternatesEveryEightPixelsAndCanBeBlack) {
  const RgbaImage texture = SmallTexture();
  const ViewerView fit = FitView(4, 2, 16, 16);
  ASSERT_EQ(fit, (ViewerView{0, -1, 4}));  // texel row 0 on pixel rows 4-7, row 1 on 8-11
  const RgbaImage checkered = Render(texture, fit, 16, 16);
  // Squares are counted in frame pixels, not texels: (12, 4) lies in square (1, 0), an odd sum and
  // so dark, while (8, 9) lies in (1, 1), an even sum and so light.
  ExpectPixels(checkered, {{12, 4, kDark}, {15, 7, kDark}, {8, 9, kLight}});  // 12,4 in square 1,0
  ViewerOptions black;
  black.checkerboard = false;
  const RgbaImage plain = Render(texture, fit, 16, 16, black);
  // Turning the checkerboard off changes only what lies behind the texels; the area outside the
  // texture keeps the surround colour.
  ExpectPixels(plain, {{12, 4, {0, 0, 0, 255}},
                       {8, 9, {0, 0, 0, 255}},
                       {0, 8, {5, 10, 15, 255}},  // round(c * 128 / 255): the pane's blend
                       {0, 0, kSurround}});
}

TEST(ViewerFrame, ActualSizeShowsEachTexelOnce) {
  const RgbaImage texture = SmallTexture();
  const ViewerView actual = ActualSizeView(4, 2, 8, 8);
  // At zoom 1 the frame's middle, 4, lies on the texture's middle, (2, 1): left is 2 - 4 = -2 and
  // top is 1 - 4 = -3.
  EXPECT_EQ(actual, (ViewerView{-2, -3, 1}));
  const RgbaImage frame = Render(texture, actual, 8, 8);
  // The texture covers x 2 to 5 and y 3 to 4; the four surround pixels lie just outside each of
  // its edges.
  ExpectPixels(frame, {{2, 3, {255, 0, 0, 255}},
                       {3, 3, {0, 255, 0, 255}},
                       {1, 3, kSurround},
                       {6, 3, kSurround},
                       {2, 2, kSurround},
                       {2, 5, kSurround},
                       {3, 4, {200, 100, 50, 255}},
                       {5, 4, {255, 255, 255, 255}}});
}

TEST(ViewerFrame, ZoomKeepsThePointUnderTheCursorAndPanMovesWithTheDrag) {
  const RgbaImage texture = SmallTexture();
  // The 2 is a factor on the current zoom, not the new zoom: 2 becomes 4. To keep (2, 1) under the
  // cursor, left becomes 2 - 4 / 4 = 1 and top 1 - 4 / 4 = 0.
  const ViewerView zoomed = ZoomAround(FitView(4, 2, 8, 8), 2, 4, 4);
  // Under (4, 4) lay texture point (2, 1); at zoom 4 it still does.
  EXPECT_EQ(zoomed, (ViewerView{1, 0, 4}));
  EXPECT_EQ(TexelUnder(zoomed, 4, 2, 8, 8, 4, 4), (TexelPosition{2, 1}));
  const RgbaImage frame = Render(texture, zoomed, 8, 8);
  ExpectPixels(frame, {{0, 0, {0, 255, 0, 255}},
                       {3, 3, {0, 255, 0, 255}},
                       {4, 0, {0, 0, 255, 255}},
                       {4, 4, kLight},
                       {0, 4, {200, 100, 50, 255}}});

  // A drag is given in frame pixels and divided by the zoom. Moving 4 right takes one texel off
  // left, and moving 4 up adds one to top.
  const ViewerView dragged = PanBy(zoomed, 4, -4);  // the picture follows the pointer
  EXPECT_EQ(dragged, (ViewerView{0, 1, 4}));
  EXPECT_EQ(TexelUnder(dragged, 4, 2, 8, 8, 0, 0), (TexelPosition{0, 1}));
  // Row 4 maps to 1 + 4 / 4 = 2, just below the two texel rows. In the next check x = 8 would map
  // to texel column 2, which exists, so there it is the frame's own width that rules the point
  // out.
  EXPECT_EQ(TexelUnder(dragged, 4, 2, 8, 8, 0, 4), std::nullopt);
  EXPECT_EQ(TexelUnder(dragged, 4, 2, 8, 8, 8, 0), std::nullopt);  // outside the frame
}

TEST(ViewerFrame, ChannelTogglesAndAlphaAlone) {
  const RgbaImage texture = SmallTexture();
  const ViewerView actual{0, 0, 1};  // frame pixel (x, y) shows texel (x, y)
  struct Case {
    const char* name;
    ViewerOptions options;
    Pixel orange;       // texel (1, 1): (200, 100, 50, 255)
    Pixel transparent;  // texel (3, 0): (255, 255, 255, 0), on a light square
    Pixel half;         // texel (0, 1): (10, 20, 30, 128)
  };
  // A channel switched off is set to 0 before the blend, so the backdrop still shows through:
  // without red, the half transparent texel gives round(204 * 127 / 255) = 102, not 0. Without
  // alpha the stored colours appear opaque, even where the texel was transparent. Alpha alone is
  // drawn as an opaque grey with no checkerboard behind it.
  for (const Case& c : {
           Case{"all", {}, {200, 100, 50, 255}, kLight, {107, 112, 117, 255}},
           Case{"no red", {.red = false}, {0, 100, 50, 255}, kLight, {102, 112, 117, 255}},
           Case{"green only",
                {.red = false, .blue = false},
                {0, 100, 0, 255},
                kLight,
                {102, 112, 102, 255}},
           Case{"no alpha",
                {.alpha = false},
                {200, 100, 50, 255},
                {255, 255, 255, 255},
                {10, 20, 30, 255}},
           Case{"alpha alone",
                {.alphaOnly = true},
                {255, 255, 255, 255},
                {0, 0, 0, 255},
                {128, 128, 128, 255}},
       }) {
    SCOPED_TRACE(c.name);
    const RgbaImage frame = Render(texture, actual, 4, 2, c.options);
    ExpectPixels(frame, {{1, 1, c.orange}, {3, 0, c.transparent}, {0, 1, c.half}});
  }
}

// Inside the texture, with every channel over black, the viewer shows exactly
// what the pane's sampling gives for the same rectangle.
TEST(ViewerFrame, SamplesAsThePaneDoes) {
  RgbaImage texture;
  texture.width = 67;
  texture.height = 45;
  texture.rgba.resize(texture.pitch() * texture.height);
  // The fixed seed gives the same texture on each run. Alpha is random too, so the blend over
  // black is compared along with the sampling.
  std::mt19937 random(7);
  for (auto& byte : texture.rgba) byte = static_cast<std::uint8_t>(random());
  ViewerOptions black;
  black.checkerboard = false;
  for (const ViewerView& view : {ViewerView{0, 0, 1}, ViewerView{3.25, 1.5, 2.7},
                                 ViewerView{0.1, 0.2, 0.61}, ViewerView{10, 7, 13}}) {
    const std::uint32_t width = 40, height = 27;
    // Guards the test's own views: one reaching past the texture would bring in the surround. The
    // tightest is zoom 0.61, where 0.2 + 27 / 0.61 is about 44.5 of 45 rows.
    ASSERT_LE(view.left + width / view.zoom, texture.width);
    ASSERT_LE(view.top + height / view.zoom, texture.height);
    const RgbaImage pane = SampleFrame(
        ViewOf(texture), TexelRect{view.left, view.top, width / view.zoom, height / view.zoom},
        width, height);
    EXPECT_EQ(Render(texture, view, width, height, black).rgba, pane.rgba) << "zoom " << view.zoom;
  }
}

TEST(ViewerFrame, NothingToShowGivesTheSurround) {
  const RgbaImage none;
  // Covers the default view, a zero zoom and a negative one, as the zoom is a divisor when a pixel
  // is mapped to a texel. The frame must still be filled completely.
  for (const ViewerView& view : {ViewerView{}, ViewerView{0, 0, 0}, ViewerView{0, 0, -1}}) {
    const RgbaImage frame = Render(none, view, 3, 2);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(At(frame, x, y), kSurround);
    }
  }
  // A texture with no width has no fitting zoom, since 10 / 0 is no usable scale, so the default
  // view comes back.
  EXPECT_EQ(FitView(0, 5, 10, 10), ViewerView{});
}

}  // namespace
}  // namespace sarkvane
