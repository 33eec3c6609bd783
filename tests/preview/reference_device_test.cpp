#include "preview/reference_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include "preview/dxdds.h"
#include "preview/quad_geometry.h"
#include "support/recording_services.h"

namespace sarkvane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel PixelOf(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

template <class PixelFunction>
LoadedTexture TextureOf(std::uint32_t width, std::uint32_t height, PixelFunction pixelAt) {
  LoadedTexture texture;
  texture.image.width = width;
  texture.image.height = height;
  texture.image.rgba.resize(std::size_t{4} * width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel p = pixelAt(x, y);
      std::copy(p.begin(), p.end(), texture.image.rgba.begin() + 4 * (std::size_t{y} * width + x));
    }
  }
  return texture;
}

// The presenter on the reference device, as the window and the CLI run it.
struct ReferencePreview {
  explicit ReferencePreview(PaneSize size)
      : pane(size), presenter(services, std::make_unique<ReferenceSystem>()) {
    EXPECT_EQ(presenter.InitPresenter(pane, {0, 0, size.width, size.height}), PresenterResult::kOk);
  }
  void Show(LoadedTexture texture) {
    presenter.SetPreviewTexture(presenter.device()->CreateTexture(std::move(texture)));
    presenter.RenderPreview();
  }
  ReferenceDevice& device() { return dynamic_cast<ReferenceDevice&>(*presenter.device()); }

  testing::RecordingServices services;
  MemoryPane pane;
  DXDDS presenter;
};

// Texel (x, y) of the 64 x 64 test texture says where it is.
Pixel Coordinates(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(4 * y), 7, 255};
}

TEST(ReferenceDevice, StretchesTheTextureOverThePaneInXAndYApart) {
  ReferencePreview preview({361, 265});
  preview.Show(TextureOf(64, 64, Coordinates));
  const RgbaImage& frame = preview.pane.frame();
  ASSERT_EQ(frame.width, 361u);
  ASSERT_EQ(frame.height, 265u);
  // Pixel centres are not offset: pixel (x, y) samples u = x / 361, v = y / 265.
  for (std::uint32_t y = 0; y < 265; ++y) {
    for (std::uint32_t x = 0; x < 361; ++x) {
      ASSERT_EQ(PixelOf(frame, x, y), Coordinates(x * 64 / 361, y * 64 / 265)) << x << "," << y;
    }
  }
  // Where the texels change: column 1 starts at pixel 6 (5.64), row 1 at pixel 5 (4.14).
  EXPECT_EQ(PixelOf(frame, 5, 4), Coordinates(0, 0));
  EXPECT_EQ(PixelOf(frame, 6, 5), Coordinates(1, 1));
  EXPECT_EQ(PixelOf(frame, 360, 264), Coordinates(63, 63));
  EXPECT_TRUE(preview.services.messages.empty());
}

TEST(ReferenceDevice, AlphaDarkensInProportionOverBlack) {
  const int alphas[] = {0, 1, 64, 128, 254, 255};
  ReferencePreview preview({6, 2});
  preview.Show(TextureOf(6, 1, [&](std::uint32_t x, std::uint32_t) {
    return Pixel{200, 100, 50, static_cast<std::uint8_t>(alphas[x])};
  }));
  for (std::uint32_t x = 0; x < 6; ++x) {
    const auto scaled = [&](int c) { return static_cast<std::uint8_t>(std::lround(c * alphas[x] / 255.0)); };
    const Pixel expected{scaled(200), scaled(100), scaled(50), 255};
    EXPECT_EQ(PixelOf(preview.pane.frame(), x, 0), expected) << "alpha " << alphas[x];
    EXPECT_EQ(PixelOf(preview.pane.frame(), x, 1), expected) << "alpha " << alphas[x];
  }
  EXPECT_EQ(PixelOf(preview.pane.frame(), 0, 0), (Pixel{0, 0, 0, 255}));
}

TEST(ReferenceDevice, NoTextureLeavesThePaneBlack) {
  ReferencePreview preview({361, 265});
  preview.Show(TextureOf(2, 2, [](std::uint32_t, std::uint32_t) { return Pixel{255, 255, 255, 255}; }));
  preview.presenter.SetPreviewTexture(nullptr);
  const int shownBefore = preview.pane.framesShown();
  preview.presenter.RenderPreview();
  EXPECT_EQ(preview.pane.framesShown(), shownBefore + 1);
  EXPECT_EQ(preview.pane.frame().rgba, BlackImage(361, 265).rgba);
}

TEST(ReferenceDevice, TextureSurvivesAReset) {
  ReferencePreview preview({8, 8});
  preview.Show(TextureOf(1, 1, [](std::uint32_t, std::uint32_t) { return Pixel{9, 99, 199, 255}; }));
  preview.device().ForceStatus(DeviceStatus::kNotReset);
  preview.presenter.SetPreviewTexture(preview.presenter.device()->CreateTexture(
      TextureOf(1, 1, [](std::uint32_t, std::uint32_t) { return Pixel{1, 2, 3, 255}; })));
  preview.presenter.RenderPreview();
  EXPECT_EQ(preview.device().TestCooperativeLevel(), DeviceStatus::kOk);
  EXPECT_EQ(PixelOf(preview.pane.frame(), 7, 7), (Pixel{1, 2, 3, 255}));
}

TEST(ReferenceDevice, LostDeviceNeitherPresentsNorResets) {
  ReferencePreview preview({4, 4});
  ReferenceDevice& device = preview.device();
  const PresentParameters parameters{{32, false}, true, SwapEffect::kDiscard};
  device.ForceStatus(DeviceStatus::kLost);
  const int shown = preview.pane.framesShown();
  EXPECT_FALSE(device.Present({0, 0, 4, 4}, {0, 0, 4, 4}));
  EXPECT_EQ(preview.pane.framesShown(), shown);
  EXPECT_FALSE(device.Reset(parameters));
  device.ForceStatus(DeviceStatus::kNotReset);
  device.SetResetFails(true);
  EXPECT_FALSE(device.Reset(parameters));
  device.SetResetFails(false);
  EXPECT_TRUE(device.Reset(parameters));
  EXPECT_EQ(device.TestCooperativeLevel(), DeviceStatus::kOk);
}

// Drives a device on its own, with the presenter's states and any vertices.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : pane({10, 10}), device(ReferenceDevice::Create(pane, {{32, false}, true, SwapEffect::kDiscard})) {
    EXPECT_TRUE(device->SetVertexFormat(VertexFormat::kTransformedDiffuseSpecularTex1));
    device->SetSourceBlend(BlendFactor::kSrcAlpha);
    device->SetDestinationBlend(BlendFactor::kInvSrcAlpha);
    device->SetAlphaBlendEnabled(true);
  }

  RgbaImage Draw(std::vector<std::vector<QuadVertex>> strips, const DeviceTexture* texture,
                 std::uint32_t clear = 0x00000000) {
    device->Clear(clear);
    device->BeginScene();
    device->SetTexture(texture);
    for (const auto& strip : strips) EXPECT_TRUE(device->DrawTriangleStrip(strip));
    device->EndScene();
    return device->backBuffer();
  }

  static QuadVertex V(float x, float y, float tu, float tv) { return {x, y, 0, 1, 0x00FFFFFF, 0, tu, tv}; }

  MemoryPane pane;
  std::unique_ptr<ReferenceDevice> device;
};

TEST_F(DeviceTest, QuadCoversWhatItsVerticesSayWithTheirTextureCoordinates) {
  auto texture = device->CreateTexture(TextureOf(4, 2, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(10 * y), 1, 255};
  }));
  // x 2..6 with u from 1 down to 0 (mirrored); y 3..5.
  const RgbaImage frame = Draw({{V(2, 5, 1, 1), V(2, 3, 1, 0), V(6, 5, 0, 1), V(6, 3, 0, 0)}}, texture.get(),
                               0x00FF0000);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
      // u = 1 - (x - 2) / 4 -> texel floor(4u) clamped: 3, 3, 2, 1 for x = 2..5.
      const std::uint32_t texelX = std::min(3u, 4 - (x - 2));
      const Pixel expected = inside ? Pixel{static_cast<std::uint8_t>(10 * texelX),
                                            static_cast<std::uint8_t>(10 * (y - 3)), 1, 255}
                                    : Pixel{255, 0, 0, 255};
      EXPECT_EQ(PixelOf(frame, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, TrianglesFollowTheTopLeftRule) {
  auto white = device->CreateTexture(TextureOf(1, 1, [](std::uint32_t, std::uint32_t) { return Pixel{255, 255, 255, 255}; }));
  // One triangle, the lower left half of the pane: the left edge is in, the
  // diagonal (a right edge) and the bottom edge are out.
  const RgbaImage frame = Draw({{V(0, 0, 0, 0), V(0, 10, 0, 1), V(10, 10, 1, 1)}}, white.get());
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      EXPECT_EQ(PixelOf(frame, x, y)[0], x < y ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(DeviceTest, TwoSeparateTrianglesDrawEveryPixelOnceLikeTheQuad) {
  // Partial alpha shows a pixel drawn twice (it would be blended twice).
  auto texture = device->CreateTexture(TextureOf(3, 3, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(80 * x), static_cast<std::uint8_t>(80 * y), 200, 128};
  }));
  const std::vector<QuadVertex> quad = {V(1, 9, 0, 1), V(1, 1, 0, 0), V(8, 9, 1, 1), V(8, 1, 1, 0)};
  const RgbaImage asQuad = Draw({quad}, texture.get());
  const RgbaImage asTriangles = Draw({{quad[0], quad[1], quad[2]}, {quad[1], quad[2], quad[3]}}, texture.get());
  EXPECT_EQ(asTriangles.rgba, asQuad.rgba);
  EXPECT_NE(asQuad.rgba, BlackImage(10, 10).rgba);
}

TEST_F(DeviceTest, RefusesWhatItCannotDraw) {
  const std::vector<QuadVertex> quad = {V(0, 10, 0, 1), V(0, 0, 0, 0), V(10, 10, 1, 1), V(10, 0, 1, 0)};
  EXPECT_FALSE(device->DrawTriangleStrip(quad));  // outside a scene
  device->BeginScene();
  EXPECT_FALSE(device->DrawTriangleStrip(std::span(quad).first(2)));
  std::vector<QuadVertex> broken = quad;
  broken[1].tu = std::nanf("");
  EXPECT_FALSE(device->DrawTriangleStrip(broken));
  EXPECT_FALSE(device->Present({0, 0, 10, 10}, {0, 0, 10, 10}));  // inside a scene
  device->EndScene();

  MemoryPane otherPane({2, 2});
  auto other = ReferenceDevice::Create(otherPane, {{32, false}, true, SwapEffect::kDiscard});
  auto foreign = other->CreateTexture(TextureOf(1, 1, [](std::uint32_t, std::uint32_t) { return Pixel{}; }));
  EXPECT_FALSE(device->SetTexture(foreign.get()));
  EXPECT_FALSE(device->CreateTexture(LoadedTexture{}));

  MemoryPane empty({0, 0});
  EXPECT_FALSE(ReferenceDevice::Create(empty, {{32, false}, true, SwapEffect::kDiscard}));
}


// The rules both devices draw the preview's quad by (quad_geometry.h).
QuadVertex Corner(float x, float y, float tu, float tv, std::uint32_t diffuse = 0x00FFFFFF, float rhw = 1) {
  return {x, y, 0, rhw, diffuse, 0, tu, tv};
}

struct StripCase {
  const char* name;
  std::vector<QuadVertex> strip;
};

TEST(QuadGeometry, EveryCornerOrderOfAStripGivesTheSameRectangle) {
  // x 10..20 with u 0.25..0.75, y 30..50 with v 1..0 (upside down).
  const QuadVertex leftTop = Corner(10, 30, 0.25f, 1), rightTop = Corner(20, 30, 0.75f, 1);
  const QuadVertex leftBottom = Corner(10, 50, 0.25f, 0), rightBottom = Corner(20, 50, 0.75f, 0);
  const StripCase cases[] = {
      {"the presenter's order", {leftBottom, leftTop, rightBottom, rightTop}},
      {"middle corners swapped", {leftBottom, rightBottom, leftTop, rightTop}},
      {"reversed", {rightTop, rightBottom, leftTop, leftBottom}},
      {"from the top left", {leftTop, rightTop, leftBottom, rightBottom}},
  };
  for (const StripCase& c : cases) {
    const std::optional<QuadRectangle> rectangle = AsRectangle(c.strip);
    ASSERT_TRUE(rectangle) << c.name;
    EXPECT_EQ(rectangle->left, 10) << c.name;
    EXPECT_EQ(rectangle->right, 20) << c.name;
    EXPECT_EQ(rectangle->top, 30) << c.name;
    EXPECT_EQ(rectangle->bottom, 50) << c.name;
    EXPECT_EQ(rectangle->uLeft, 0.25) << c.name;
    EXPECT_EQ(rectangle->uRight, 0.75) << c.name;
    EXPECT_EQ(rectangle->vTop, 1) << c.name;
    EXPECT_EQ(rectangle->vBottom, 0) << c.name;
    EXPECT_EQ(rectangle->diffuse, 0x00FFFFFFu) << c.name;
  }
}

TEST(QuadGeometry, StripsThatAreNotThePreviewsKindOfRectangle) {
  const std::vector<QuadVertex> quad = {Corner(0, 10, 0, 1), Corner(0, 0, 0, 0), Corner(10, 10, 1, 1),
                                        Corner(10, 0, 1, 0)};
  ASSERT_TRUE(AsRectangle(quad));
  const auto changed = [&](std::size_t index, auto change) {
    std::vector<QuadVertex> strip = quad;
    change(strip[index]);
    return strip;
  };
  const StripCase cases[] = {
      {"three vertices", {quad[0], quad[1], quad[2]}},
      {"five vertices", {quad[0], quad[1], quad[2], quad[3], quad[3]}},
      {"a corner moved", changed(1, [](QuadVertex& v) { v.x = 1; })},
      {"no width", {Corner(0, 10, 0, 1), Corner(0, 0, 0, 0), Corner(0, 10, 1, 1), Corner(0, 0, 1, 0)}},
      {"u along y (turned texture)", changed(1, [](QuadVertex& v) { v.tu = 1; })},
      {"v along x", changed(2, [](QuadVertex& v) { v.tv = 0; })},
      {"two colours", changed(3, [](QuadVertex& v) { v.diffuse = 0xFF000000; })},
      {"perspective", changed(3, [](QuadVertex& v) { v.rhw = 0.5f; })},
  };
  for (const StripCase& c : cases) EXPECT_FALSE(AsRectangle(c.strip)) << c.name;
}

TEST(QuadGeometry, CoveredPixelsRunFromCeilToCeilClippedToTheBackBuffer) {
  const auto covered = [](double left, double top, double right, double bottom) {
    return CoveredPixels(QuadRectangle{left, right, top, bottom, 0, 1, 0, 1, 0}, PaneSize{361, 265});
  };
  EXPECT_EQ(covered(0, 0, 361, 265), (PaneRect{0, 0, 361, 265}));
  EXPECT_EQ(covered(10.5, 20.25, 200.75, 99.5), (PaneRect{11, 21, 201, 100}));
  EXPECT_EQ(covered(-30, -7.5, 50, 300), (PaneRect{0, 0, 50, 265}));
  EXPECT_EQ(covered(400, 10, 500, 20), (PaneRect{361, 10, 361, 20}));  // right of the buffer: empty
}

TEST(QuadGeometry, TexelsAtExactBoundariesAreNotRoundedBelow) {
  // A texture twice the pane: pixel x lies exactly on texel 2x, where
  // floor((x / 361) x 722) gives 2x - 1 for some x.
  const QuadRectangle pane{0, 361, 0, 265, 0, 1, 0, 1, 0};
  for (std::int32_t x = 0; x < 361; ++x) ASSERT_EQ(pane.TexelColumn(x, 722), static_cast<std::uint32_t>(2 * x)) << x;
  for (std::int32_t y = 0; y < 265; ++y) ASSERT_EQ(pane.TexelRow(y, 530), static_cast<std::uint32_t>(2 * y)) << y;
  // Mirrored and beyond the texture: clamped to its edges.
  const QuadRectangle mirrored{0, 4, 0, 2, 1, -0.5, 0, 1, 0};
  EXPECT_EQ(mirrored.TexelColumn(0, 4), 3u);
  EXPECT_EQ(mirrored.TexelColumn(3, 4), 0u);
  EXPECT_EQ(NearestTexel(1.0, 64), 63u);
  EXPECT_EQ(NearestTexel(-0.1, 64), 0u);
  EXPECT_EQ(NearestTexel(0.5, 64), 32u);
}

}  // namespace
}  // namespace sarkvane
