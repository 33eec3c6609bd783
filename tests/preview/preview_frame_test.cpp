#include "preview/preview_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "support/pictures.h"

namespace sarkvane {
namespace {

using testing::Pixel;
using testing::PixelOf;

// Texel (x, y) says where it is; opaque.
Pixel Coordinates(std::uint32_t x, std::uint32_t y) {
  // A byte holds 0 to 255, so positions stay distinct only for textures up to 256 texels a side;
  // the widest here is 255. Alpha 255 keeps the colours from being darkened.
  return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
}

RgbaImage CoordinateTexture(std::uint32_t width, std::uint32_t height) {
  return testing::PictureOf(width, height, Coordinates);
}

TEST(PaneFrame, EachPixelTakesTheTexelAtItsIntegerCoordinateScaled) {
  // Texel floor(x * texture / frame), computed here in integers.
  const struct {
    std::uint32_t textureWidth, textureHeight, frameWidth, frameHeight;
  } cases[] = {
      {64, 64, 361, 265},    // the pane, magnified in x and y apart
      {170, 154, 70, 110},   // exact texel boundaries that (t / f) * x or x / f * t misses
      {255, 2, 17, 5},       // shrunk in x, magnified in y
      {1, 1, 3, 3},          // one texel everywhere
      {200, 150, 200, 150},  // one to one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.textureWidth << "x" << c.textureHeight << " on "
                                      << c.frameWidth << "x" << c.frameHeight);
    const RgbaImage frame =
        PaneFrame(CoordinateTexture(c.textureWidth, c.textureHeight), c.frameWidth, c.frameHeight);
    // The sizes are asserted before any pixel is read, because the loops index the frame by the
    // requested size.
    ASSERT_EQ(frame.width, c.frameWidth);
    ASSERT_EQ(frame.height, c.frameHeight);
    ASSERT_EQ(frame.rgba.size(), std::size_t{4} * c.frameWidth * c.frameHeight);
    for (std::uint32_t y = 0; y < c.frameHeight; ++y) {
      for (std::uint32_t x = 0; x < c.frameWidth; ++x) {
        // Multiplying before dividing keeps the floor exact. For 170 texels on 70 columns, column
        // 7 gives 1190 / 70 = 17, where a result slightly below 17 would pick texel 16. For 64 on
        // 361, the last column gives 23040 / 361 = 63, still inside the texture.
        ASSERT_EQ(PixelOf(frame, x, y), Coordinates(x * c.textureWidth / c.frameWidth,
                                                    y * c.textureHeight / c.frameHeight))
            << x << "," << y;
      }
    }
  }
}

TEST(PaneFrame, AlphaDarkensInProportionAndTheFrameIsOpaque) {
  const int alphas[] = {0, 1, 64, 127, 128, 254, 255};
  // The fourth byte is a placeholder; the alpha comes from the list above.
  const Pixel colours[] = {{200, 100, 50, 0}, {255, 255, 255, 0}, {1, 128, 254, 0}};
  for (const Pixel& colour : colours) {
    RgbaImage texture;
    texture.width = std::size(alphas);
    texture.height = 1;
    for (int alpha : alphas) {
      texture.rgba.insert(texture.rgba.end(),
                          {colour[0], colour[1], colour[2], static_cast<std::uint8_t>(alpha)});
    }
    // The width is unchanged, so column x shows the texel with alphas[x]. The single texture row
    // is stretched over both frame rows, which must therefore be equal.
    const RgbaImage frame = PaneFrame(texture, texture.width, 2);
    for (std::uint32_t x = 0; x < texture.width; ++x) {
      // Rounds to nearest instead of truncating. A colour of 1 gives 0 at alpha 127 (0.498) but 1
      // at alpha 128 (0.502); 200 at alpha 128 gives 100.
      const auto scaled = [&](int c) {
        return static_cast<std::uint8_t>(std::lround(c * alphas[x] / 255.0));
      };
      const Pixel expected{scaled(colour[0]), scaled(colour[1]), scaled(colour[2]), 255};
      EXPECT_EQ(PixelOf(frame, x, 0), expected) << "alpha " << alphas[x];
      EXPECT_EQ(PixelOf(frame, x, 1), expected) << "alpha " << alphas[x];
    }
  }
}

// Zoom and pan: an area of the texture, in texel coordinates, into the frame.
TEST(SampleFrame, AnAreaOfTheTextureFillsTheFrame) {
  const RgbaImage texture = CoordinateTexture(8, 4);
  const struct {
    const char* name;
    // Left, top, width and height, in fractions of a texel if needed. Column x samples floor(left
    // + x * width / frame width), clamped to the texture. The zoomed-out case gives -4, 0, 4, 8
    // and so texels 0, 0, 4, 7. A negative width runs backwards: 8, 6, 4, 2 becomes 7, 6, 4, 2.
    TexelRect area;
    std::uint32_t width, height;
    std::vector<std::uint32_t> columns, rows;  // the texel column of each frame column, and rows
  } cases[] = {
      {"zoomed in 2x on texels 2..3 x 1..2", {2, 1, 2, 2}, 4, 4, {2, 2, 3, 3}, {1, 1, 2, 2}},
      {"panned by half a texel", {0.5, 0, 4, 1}, 4, 1, {0, 1, 2, 3}, {0}},
      {"panned by a quarter at 4x", {1.25, 0, 1, 1}, 4, 1, {1, 1, 1, 2}, {0}},
      {"zoomed out, beyond the texture", {-4, -2, 16, 8}, 4, 4, {0, 0, 4, 7}, {0, 0, 2, 3}},
      {"mirrored in x", {8, 0, -8, 4}, 4, 2, {7, 6, 4, 2}, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage frame = SampleFrame(ViewOf(texture), c.area, c.width, c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        EXPECT_EQ(PixelOf(frame, x, y), Coordinates(c.columns[x], c.rows[y])) << x << "," << y;
      }
    }
  }
  // The area is measured between texel edges, so its width is 8 and not the last column's index,
  // 7.
  EXPECT_EQ(WholeTexture(ViewOf(texture)), (TexelRect{0, 0, 8, 4}));
}

TEST(SampleFrame, NothingToSampleIsBlack) {
  const RgbaImage texture = CoordinateTexture(4, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // One view without pixels, then two areas that are not finite. Converting NaN or infinity to an
  // integer is undefined in C++, so no texel index can be derived from such an area.
  const std::pair<RgbaView, TexelRect> cases[] = {
      {RgbaView{}, {0, 0, 4, 4}},
      {ViewOf(texture), {nan, 0, 4, 4}},
      {ViewOf(texture), {0, 0, infinity, 4}},
  };
  for (const auto& [view, area] : cases) {
    const RgbaImage frame = SampleFrame(view, area, 3, 2);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(PixelOf(frame, x, y), (Pixel{0, 0, 0, 255}));
    }
  }
}

// A frame inside a larger buffer (a back buffer, a viewer's window): the bytes
// around it and between its rows stay as they were.
TEST(SampleFrame, WritesTheFramesPixelsAndNothingElse) {
  const RgbaImage texture = CoordinateTexture(16, 16);
  // Ten pixels a row for a frame of five, which leaves 20 bytes between the end of one frame row
  // and the start of the next.
  constexpr std::size_t kPitch = 4 * 10;
  constexpr std::uint8_t kUntouched = 0xA5;
  // The empty view is included because filling with black must respect the same bounds and pitch
  // as sampling does.
  for (const RgbaView& source : {ViewOf(texture), RgbaView{}}) {
    std::vector<std::uint8_t> buffer(kPitch * 8, kUntouched);
    const std::size_t start = 2 * kPitch + 4 * 3;  // the frame's top-left at (3, 2)
    SampleFrame(source, {4, 4, 8, 8}, RgbaTarget{buffer.data() + start, 5, 4, kPitch});
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::size_t x = (i % kPitch) / 4, y = i / kPitch;
      // The frame of 5 by 4 at (3, 2) covers columns 3 to 7 and rows 2 to 5 of the buffer.
      const bool inFrame = x >= 3 && x < 8 && y >= 2 && y < 6;
      if (!inFrame) {
        ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
      } else if (i % 4 == 3) {
        // Alpha must be 255 for both sources. As the buffer was filled with 0xA5, this also shows
        // that each pixel of the frame was written.
        ASSERT_EQ(buffer[i], 255) << "byte " << i;
      }
    }
    if (source.pixels != nullptr) {
      // Texel 4 + floor(x * 8 / 5) of the row 4 + y * 2.
      EXPECT_EQ(buffer[start + 4 * 4], 4 + 4 * 8 / 5);
      // The green byte of the frame's pixel (0, 3), which holds the texel row: 4 + 3 * 2 = 10. It
      // would be wrong if rows were stepped by the frame's width instead of the pitch.
      EXPECT_EQ(buffer[start + 3 * kPitch + 1], 4 + 3 * 2);
    }
  }
}

}  // namespace
}  // namespace sarkvane
