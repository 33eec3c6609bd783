/*
 * Runs the software reference device against panes held in memory, first through DXDDS and then on
 * its own. In the presenter tests a picture goes in through SetPreviewTexture, RenderPreview draws
 * it, and the pane's last frame is compared with pixels worked out in the test. The bare-device
 * tests set the states, clear, set a texture, draw a strip and read the back buffer without
 * presenting it. ForceStatus and SetResetFails steer the device into the lost and not-reset paths.
 * Refusals are tested as closely as drawing, since the device takes one shape of quad under one
 * set of states.
 */
#include "preview/reference_device.h"

#include <gtest/gtest.h>

#include <cmath>

#include "preview/dxdds.h"
#include "support/pictures.h"
#include "support/recording_services.h"

namespace sarkvane {
namespace {

using testing::Pixel;
using testing::PixelOf;

// pixelAt is called with the column and the row and returns the Pixel for that texel.
template <class PixelFunction>
LoadedTexture TextureOf(std::uint32_t width, std::uint32_t height, PixelFunction pixelAt) {
  return LoadedTexture{testing::PictureOf(width, height, pixelAt)};
}

// The presenter on the reference device, as the window and the CLI run it.
struct ReferencePreview {
  explicit ReferencePreview(PaneSize size)
      : pane(size), presenter(services, std::make_unique<ReferenceSystem>()) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return from the function and a
    // constructor cannot use them.
    EXPECT_EQ(presenter.InitPresenter(pane, {0, 0, size.width, size.height}), PresenterResult::kOk);
  }
  // Hands the picture over to the presenter and renders at once, so on return the pane's frame
  // already shows it.
  void Show(LoadedTexture texture) {
    presenter.SetPreviewTexture(std::make_unique<const RgbaImage>(std::move(texture.image)));
    presenter.RenderPreview();
  }
  // Needs a presenter whose InitPresenter succeeded, as the device pointer is dereferenced. A
  // device of another type makes the cast throw std::bad_cast, which fails the test.
  ReferenceDevice& device() { return dynamic_cast<ReferenceDevice&>(*presenter.device()); }

  // The order matters: the presenter reports to services and draws into the pane, and members are
  // destroyed in reverse, so the presenter goes first.
  testing::RecordingServices services;
  MemoryPane pane;
  DXDDS presenter;
};

// Texel (x, y) of the 64 x 64 test texture says where it is.
Pixel Coordinates(std::uint32_t x, std::uint32_t y) {
  // 4 * 63 = 252 still fits a byte, so no two texels of the 64 x 64 picture share a colour and a
  // wrong sample tells its own position.
  return {static_cast<std::uint8_t>(4 * x), static_cast<std::uint8_t>(4 * y), 7, 255};
}

TEST(ReferenceDevice, StretchesTheTextureOverThePaneInXAndYApart) {
  // Neither side is a multiple of 64 and the two differ, so a single scale for both axes, or one
  // that keeps proportions, would fail.
  ReferencePreview preview({361, 265});
  preview.Show(TextureOf(64, 64, Coordinates));
  const RgbaImage& frame = preview.pane.frame();
  ASSERT_EQ(frame.width, 361u);
  ASSERT_EQ(frame.height, 265u);
  // Pixel centres are not offset: pixel (x, y) samples u = x / 361, v = y / 265.
  for (std::uint32_t y = 0; y < 265; ++y) {
    for (std::uint32_t x = 0; x < 361; ++x) {
      // The integer division is the floor of the texture coordinate: pixel 100 gives 6400 / 361 =
      // 17.7, so column 17.
      ASSERT_EQ(PixelOf(frame, x, y), Coordinates(x * 64 / 361, y * 64 / 265)) << x << "," << y;
    }
  }
  // Where the texels change: column 1 starts at pixel 6 (5.64), row 1 at pixel 5 (4.14).
  EXPECT_EQ(PixelOf(frame, 5, 4), Coordinates(0, 0));
  EXPECT_EQ(PixelOf(frame, 6, 5), Coordinates(1, 1));
  // The last pixel stays inside the texture: 360 * 64 / 361 = 63.8 and 264 * 64 / 265 = 63.8, both
  // texel 63.
  EXPECT_EQ(PixelOf(frame, 360, 264), Coordinates(63, 63));
  EXPECT_TRUE(preview.services.messages.empty());
}

TEST(ReferenceDevice, AlphaDarkensInProportionOverBlack) {
  const int alphas[] = {0, 1, 64, 128, 254, 255};
  // Six texels over six pixels give each alpha a column of its own; the texture's one row fills
  // both rows of the pane.
  ReferencePreview preview({6, 2});
  preview.Show(TextureOf(6, 1, [&](std::uint32_t x, std::uint32_t) {
    return Pixel{200, 100, 50, static_cast<std::uint8_t>(alphas[x])};
  }));
  for (std::uint32_t x = 0; x < 6; ++x) {
    const auto scaled = [&](int c) {
      // Over black the destination adds nothing, so the result is colour times alpha: 200 at alpha
      // 64 is 50.2, stored as 50, and 200 at alpha 1 is 0.78, stored as 1. Ties cannot occur,
      // because 255 is odd.
      return static_cast<std::uint8_t>(std::lround(c * alphas[x] / 255.0));
    };
    const Pixel expected{scaled(200), scaled(100), scaled(50), 255};
    EXPECT_EQ(PixelOf(preview.pane.frame(), x, 0), expected) << "alpha " << alphas[x];
    EXPECT_EQ(PixelOf(preview.pane.frame(), x, 1), expected) << "alpha " << alphas[x];
  }
  // Stated as plain numbers too, so that alpha 0 is checked without the formula above.
  EXPECT_EQ(PixelOf(preview.pane.frame(), 0, 0), (Pixel{0, 0, 0, 255}));
}

TEST(ReferenceDevice, NoTextureLeavesThePaneBlack) {
  ReferencePreview preview({361, 265});
  // A white frame comes first, so that black afterwards cannot be what was there from the start.
  preview.Show(TextureOf(2, 2, [](std::uint32_t, std::uint32_t) {
    return Pixel{255, 255, 255, 255};
  }));
  preview.presenter.SetPreviewTexture(nullptr);
  // Counted after the texture is taken away, so the difference below belongs to RenderPreview
  // alone: with no texture it still shows a frame.
  const int shownBefore = preview.pane.framesShown();
  preview.presenter.RenderPreview();
  EXPECT_EQ(preview.pane.framesShown(), shownBefore + 1);
  EXPECT_EQ(preview.pane.frame().rgba, BlackImage(361, 265).rgba);
}

TEST(ReferenceDevice, TextureSurvivesAReset) {
  ReferencePreview preview({8, 8});
  preview.Show(TextureOf(1, 1, [](std::uint32_t, std::uint32_t) {
    return Pixel{9, 99, 199, 255};
  }));
  // From here the device wants a reset, and the next texture arrives while it is in that state. By
  // the end of RenderPreview the device must be operational again and the new texture drawn; its
  // colour differs from the first one's, so an old frame would be noticed.
  preview.device().ForceStatus(DeviceStatus::kNotReset);
  preview.presenter.SetPreviewTexture(
      std::make_unique<const RgbaImage>(TextureOf(1, 1, [](std::uint32_t, std::uint32_t) {
                                          return Pixel{1, 2, 3, 255};
                                        }).image));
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
  // A lost device refuses a reset as well; one is accepted only once the status has moved on to
  // kNotReset.
  EXPECT_FALSE(device.Reset(parameters));
  device.ForceStatus(DeviceStatus::kNotReset);
  device.SetResetFails(true);
  EXPECT_FALSE(device.Reset(parameters));
  device.SetResetFails(false);
  // No ForceStatus comes before this call, so the failed reset must have left the device in a
  // state that can still be reset.
  EXPECT_TRUE(device.Reset(parameters));
  EXPECT_EQ(device.TestCooperativeLevel(), DeviceStatus::kOk);
}

// There is no hardware device: the presenter takes the reference path, and the
// display the window reports decides as on any other system.
TEST(ReferenceSystem, ProbesNoHardwareAndReportsTheDisplayItIsGiven) {
  ReferenceSystem system({16, false});
  EXPECT_FALSE(system.ProbeDevice(DeviceKind::kHardware));
  EXPECT_TRUE(system.ProbeDevice(DeviceKind::kReference));
  EXPECT_EQ(system.GetDisplayFormat(), (DisplayFormat{16, false}));
  MemoryPane pane({4, 4});
  const PresentParameters parameters{{16, false}, true, SwapEffect::kDiscard};
  EXPECT_EQ(system.CreateDevice(DeviceKind::kHardware, pane, parameters), nullptr);
  EXPECT_NE(system.CreateDevice(DeviceKind::kReference, pane, parameters), nullptr);

  testing::RecordingServices services;
  // With this display InitPresenter fails: it reports two messages and leaves device() null.
  DXDDS presenter(services, std::make_unique<ReferenceSystem>(DisplayFormat{8, true}));
  EXPECT_EQ(presenter.InitPresenter(pane, {0, 0, 4, 4}), PresenterResult::kInvalidDevice);
  EXPECT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(presenter.device(), nullptr);
}

// Drives a device on its own, with the presenter's states and any vertices.
class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() : pane({10, 10}), device(ReferenceDevice::Create(pane, kParameters)) {
    SetPresenterStates();
  }

  void SetPresenterStates() { SetPresenterStates(*device); }
  // The draw depends on these states: the tests below show it refused with blending off or with
  // another source factor. A reset drops them, so they have to be set again after one.
  static void SetPresenterStates(ReferenceDevice& device) {
    EXPECT_TRUE(device.SetVertexFormat(VertexFormat::kTransformedDiffuseSpecularTex1));
    device.SetSourceBlend(BlendFactor::kSrcAlpha);
    device.SetDestinationBlend(BlendFactor::kInvSrcAlpha);
    device.SetAlphaBlendEnabled(true);
  }

  bool Draw(const std::vector<QuadVertex>& strip, const RgbaImage* texture) {
    return Draw(*device, strip, texture);
  }
  // Clears first, since a second draw without a clear is refused. Clear and SetTexture are
  // expected to succeed here, so the returned value speaks for DrawTriangleStrip alone.
  static bool Draw(ReferenceDevice& device, const std::vector<QuadVertex>& strip,
                   const RgbaImage* texture) {
    EXPECT_TRUE(device.Clear(0x00000000));
    EXPECT_TRUE(device.SetTexture(texture));
    return device.DrawTriangleStrip(strip);
  }

  // The diffuse colour is white with an alpha byte of 0, yet opaque textures are expected at full
  // brightness: transparency comes from the texture, not from the vertices.
  static QuadVertex V(float x, float y, float tu, float tv) {
    return {x, y, 0, 1, 0x00FFFFFF, 0, tu, tv};
  }
  // The presenter's quad of w x h: a strip from the bottom-left corner.
  static std::vector<QuadVertex> Quad(float w, float h) {
    // The order is bottom-left, top-left, bottom-right, top-right, so the strip's two triangles
    // share the diagonal from (0, 0) to (w, h). Tests that alter one corner rely on these indices.
    return {V(0, h, 0, 1), V(0, 0, 0, 0), V(w, h, 1, 1), V(w, 0, 1, 0)};
  }

  static constexpr PresentParameters kParameters{{32, false}, true, SwapEffect::kDiscard};
  // Declared before the device, which is created on it and must be destroyed before it.
  MemoryPane pane;
  std::unique_ptr<ReferenceDevice> device;
};

// The quad and the back buffer may differ in size (the quad follows the pane's
// outer size, the buffer its client area): the quad's pixels sample as on a
// pane of the quad's size, the rest stays black.
TEST_F(DeviceTest, TheQuadsPixelsSampleAsOnAPaneOfItsSize) {
  const LoadedTexture texture = TextureOf(12, 8, [](std::uint32_t x, std::uint32_t y) {
    return Pixel{static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(10 * y), 1, 255};
  });
  // One smaller than the 10 x 10 buffer, one equal, one larger, of which only the top-left part
  // shows, and one with fractional sides.
  const struct { float w, h; } quads[] = {{6, 4}, {10, 10}, {20, 16}, {5.5f, 3.25f}};
  for (const auto& q : quads) {
    SCOPED_TRACE(::testing::Message() << q.w << "x" << q.h);
    ASSERT_TRUE(Draw(Quad(q.w, q.h), &texture.image));
    const RgbaImage& frame = device->backBuffer();
    for (std::uint32_t y = 0; y < 10; ++y) {
      for (std::uint32_t x = 0; x < 10; ++x) {
        // Covered: from 0 up to ceil(w); the texel floor(x * 12 / w).
        const bool inside = x < std::ceil(q.w) && y < std::ceil(q.h);
        // For a width of 5.5 the covered pixels are 0 to 5, and pixel 5 takes floor(5 * 12 / 5.5)
        // = 10, stored as 100. Covered pixels lie below the side, so the minimum only guards
        // against rounding up to size.
        const auto texel = [](std::uint32_t p, float side, std::uint32_t size) {
          return static_cast<std::uint8_t>(10 *
                                           std::min<double>(std::floor(p * size / side), size - 1));
        };
        // The clear colour passed is 0x00000000, but uncovered pixels are expected to read back
        // with alpha 255.
        const Pixel expected =
            inside ? Pixel{texel(x, q.w, 12), texel(y, q.h, 8), 1, 255} : Pixel{0, 0, 0, 255};
        ASSERT_EQ(PixelOf(frame, x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(DeviceTest, DrawsThePresentersQuadAndNothingElse) {
  const LoadedTexture white = TextureOf(1, 1, [](std::uint32_t, std::uint32_t) {
    return Pixel{255, 255, 255, 255};
  });
  // Alters one corner of a fresh valid quad, so that each such case has a single reason to be
  // refused.
  const auto changed = [](std::size_t index, auto change) {
    std::vector<QuadVertex> strip = Quad(10, 10);
    change(strip[index]);
    return strip;
  };
  const std::vector<QuadVertex> quad = Quad(10, 10);
  // The reordered corners span the same rectangle and are refused all the same: the device goes by
  // the order of the vertices and not by the area they cover.
  const struct {
    const char* name;
    std::vector<QuadVertex> strip;
    bool drawn;
  } cases[] = {
      {"the presenter's quad", quad, true},
      {"its corners in another order", {quad[1], quad[3], quad[0], quad[2]}, false},
      {"three vertices", {quad[0], quad[1], quad[2]}, false},
      {"mirrored", changed(2, [](QuadVertex& v) { v.tu = 0; }), false},
      {"moved off the origin", changed(1, [](QuadVertex& v) { v.x = 1; }), false},
      {"coloured", changed(3, [](QuadVertex& v) { v.diffuse = 0xFF00FF00; }), false},
      {"perspective", changed(3, [](QuadVertex& v) { v.rhw = 0.5f; }), false},
      {"not a number", changed(2, [](QuadVertex& v) { v.x = std::nanf(""); }), false},
      {"no width", Quad(0, 10), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Draw(c.strip, &white.image), c.drawn);
    // The pixel farthest from the origin: the full quad must reach it, and after a refused strip
    // it must still be black from the clear.
    EXPECT_EQ(PixelOf(device->backBuffer(), 9, 9),
              c.drawn ? (Pixel{255, 255, 255, 255}) : (Pixel{0, 0, 0, 255}));
  }
}

TEST_F(DeviceTest, RefusesWhatThePresenterNeverAsksFor) {
  const LoadedTexture texture = TextureOf(2, 2, [](std::uint32_t, std::uint32_t) {
    return Pixel{1, 2, 3, 255};
  });
  ASSERT_TRUE(Draw(Quad(10, 10), &texture.image));
  EXPECT_FALSE(device->DrawTriangleStrip(Quad(10, 10)));  // not cleared since the last draw
  EXPECT_FALSE(device->Clear(0x00FF0000));                // black is the only clear colour
  // Neither refusal touched the buffer: the first draw is still there.
  EXPECT_EQ(PixelOf(device->backBuffer(), 0, 0), (Pixel{1, 2, 3, 255}));

  device->SetAlphaBlendEnabled(false);
  EXPECT_FALSE(Draw(Quad(10, 10), &texture.image));
  // Restored after each refusal, so that the next one has only its own cause.
  SetPresenterStates();
  device->SetSourceBlend(BlendFactor::kOne);
  EXPECT_FALSE(Draw(Quad(10, 10), &texture.image));
  SetPresenterStates();
  EXPECT_TRUE(device->Reset(kParameters));  // the states are gone with a reset
  EXPECT_FALSE(Draw(Quad(10, 10), &texture.image));
  SetPresenterStates();
  EXPECT_TRUE(Draw(Quad(10, 10), &texture.image));

  RgbaImage partial = texture.image;
  partial.rgba.pop_back();  // its pixels are not all there
  EXPECT_FALSE(device->SetTexture(&partial));
  RgbaImage empty;
  EXPECT_FALSE(device->SetTexture(&empty));

  MemoryPane emptyPane({0, 0});
  EXPECT_FALSE(ReferenceDevice::Create(emptyPane, kParameters));
  EXPECT_FALSE(ReferenceDevice::Create(pane, {{32, false}, false, SwapEffect::kDiscard}));
}

// A pane that notes where each frame was shown.
class PlacingPane final : public PreviewPane {
 public:
  // Gives the device a 10 x 10 back buffer, the size of the plain source rectangles below.
  PaneSize ClientSize() const override { return {10, 10}; }
  void ShowFrame(const RgbaImage&, const PaneRect& destination) override {
    shownAt.push_back({destination.left, destination.top});
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> shownAt;
};

// Present places the back buffer so that the source's corner falls on the
// destination's; a device that is not operational shows nothing.
TEST(ReferenceDevicePresent, PlacesTheBufferByTheSourceAndTheDestination) {
  PlacingPane pane;
  auto device = ReferenceDevice::Create(pane, {{32, false}, true, SwapEffect::kDiscard});
  EXPECT_TRUE(device->Present({0, 0, 10, 10}, {0, 0, 10, 10}));
  // The offset is destination corner minus source corner: 0 - (-3) = 3 and 0 - (-1) = 1. Both
  // rectangles are 13 x 11, so nothing is scaled.
  EXPECT_TRUE(device->Present({-3, -1, 10, 10}, {0, 0, 13, 11}));
  EXPECT_TRUE(device->Present({0, 0, 10, 10}, {5, 6, 15, 16}));
  device->ForceStatus(DeviceStatus::kNotReset);
  EXPECT_FALSE(device->Present({0, 0, 10, 10}, {0, 0, 10, 10}));
  // Three entries for four calls: the refused Present never reached the pane.
  EXPECT_EQ(pane.shownAt,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}, {3, 1}, {5, 6}}));
}

}  // namespace
}  // namespace sarkvane
