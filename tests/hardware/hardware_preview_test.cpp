// The OpenGL device must draw exactly what the reference device draws, through
// the presenter and through the device interface, and the probe must stay away
// from OpenGL on platforms that have none.
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "export/header_synthesis.h"
#include "preview/dxdds.h"
#include "preview/dxt_decode.h"
#include "preview/reference_device.h"
#include "preview/texture_loader.h"
#include "support/recording_services.h"
#include "ui/hardware/gl_preview_device.h"
#include "ui/hardware/hardware_preview.h"

namespace sarkvane {
namespace {

constexpr PaneSize kPaneSize{361, 265};
constexpr PaneRect kPaneRect{0, 0, 361, 265};

// Raw mt19937 output: the same bytes on every platform.
Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(count);
  for (std::byte& b : bytes) b = static_cast<std::byte>(engine() & 0xFF);
  return bytes;
}

Bytes Concatenate(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Random blocks cover every mode: DXT1 three-colour blocks with transparent
// texels, both DXT5 alpha modes.
Bytes MakeDds(std::string_view type, BlockFormat format, std::uint16_t width, std::uint16_t height,
              std::uint32_t seed) {
  return Concatenate(MakeDdsHeader(type, width, height, 0),
                     RandomBytes(BlockImageSize(format, width, height), seed));
}

Bytes MakeTga(std::uint16_t width, std::uint16_t height, std::uint32_t seed) {
  return Concatenate(MakeTgaHeader(width, height), RandomBytes(std::size_t{4} * width * height, seed));
}

LoadedTexture Load(const Bytes& file) {
  std::optional<LoadedTexture> texture = LoadTexture(ByteSpan(file));
  if (!texture) throw std::runtime_error("a test texture did not load");
  return *texture;
}

bool AnyAlpha(const RgbaImage& image, bool (*test)(std::uint8_t)) {
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    if (test(image.rgba[i])) return true;
  }
  return false;
}

// How two frames differ, for a readable failure.
struct FrameDifference {
  std::size_t pixels = 0;  // pixels that differ at all
  int largest = 0;         // the largest difference in one channel
  std::string first;       // where the first one is
};

FrameDifference Compare(const RgbaImage& expected, const RgbaImage& actual) {
  FrameDifference difference;
  if (expected.width != actual.width || expected.height != actual.height) {
    difference.pixels = SIZE_MAX;
    difference.largest = 255;
    difference.first = "the sizes differ";
    return difference;
  }
  for (std::uint32_t y = 0; y < expected.height; ++y) {
    for (std::uint32_t x = 0; x < expected.width; ++x) {
      const std::uint8_t* e = expected.pixel(x, y);
      const std::uint8_t* a = actual.pixel(x, y);
      int largest = 0;
      for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(e[c] - a[c]));
      if (largest == 0) continue;
      if (difference.pixels++ == 0) {
        std::ostringstream text;
        text << "first at (" << x << ", " << y << "): expected " << +e[0] << "," << +e[1] << "," << +e[2]
             << ", got " << +a[0] << "," << +a[1] << "," << +a[2];
        difference.first = text.str();
      }
      difference.largest = std::max(difference.largest, largest);
    }
  }
  return difference;
}

// Frames that differ by at most maxChannel in any channel, in at most maxPixels pixels.
#define EXPECT_FRAMES_WITHIN(expected, actual, maxChannel, maxPixels)                            \
  do {                                                                                           \
    const FrameDifference difference_ = Compare(expected, actual);                               \
    EXPECT_LE(difference_.largest, maxChannel) << difference_.pixels << " pixels differ, " << difference_.first; \
    EXPECT_LE(difference_.pixels, maxPixels) << "the largest difference is " << difference_.largest << ", " \
                                             << difference_.first;                               \
  } while (false)

#define EXPECT_SAME_FRAME(expected, actual) EXPECT_FRAMES_WITHIN(expected, actual, 0, 0u)

constexpr std::size_t kAnyNumber = SIZE_MAX;

class HardwarePreview : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GlPreviewDevice::Available()) GTEST_SKIP() << "no OpenGL 3.3 core context with S3TC here";
  }
};

// One presenter on its own pane, drawing what the window would draw.
struct PresenterRun {
  explicit PresenterRun(std::unique_ptr<PreviewSystem> system) : presenter(services, std::move(system)) {
    result = presenter.InitPresenter(pane, kPaneRect);
  }
  void Show(const std::optional<Bytes>& file) {
    if (file) presenter.SetPreviewTexture(presenter.device()->CreateTexture(Load(*file)));
    presenter.RenderPreview();
  }

  testing::RecordingServices services;
  MemoryPane pane{kPaneSize};
  DXDDS presenter;
  PresenterResult result;
};

std::unique_ptr<PreviewSystem> WindowSystem() {
  return MakeHardwarePreviewSystem(std::make_unique<ReferenceSystem>());
}

struct TextureCase {
  std::string name;
  std::optional<Bytes> file;  // none: no texture
  // The GPU decodes DXT blocks itself and rounds the interpolated colours and
  // alphas its own way: Mesa's llvmpipe differs from our decoder by one in
  // some texels, which the blend can make two.
  int decodeTolerance = 0;
};

void PrintTo(const TextureCase& textureCase, std::ostream* out) { *out << textureCase.name; }

class PresenterFrame : public HardwarePreview, public ::testing::WithParamInterface<TextureCase> {};

TEST_P(PresenterFrame, EqualsTheReferenceFrame) {
  PresenterRun reference(std::make_unique<ReferenceSystem>());
  PresenterRun hardware(WindowSystem());
  ASSERT_EQ(hardware.result, PresenterResult::kOk);
  ASSERT_NE(dynamic_cast<GlPreviewDevice*>(hardware.presenter.device()), nullptr) << "the hardware device was not chosen";

  reference.Show(GetParam().file);
  hardware.Show(GetParam().file);

  ASSERT_EQ(hardware.pane.framesShown(), 1);
  if (GetParam().file && GetParam().file->front() == std::byte{'D'}) {
    EXPECT_TRUE(GlPreviewDevice::IsCompressed(*hardware.presenter.previewTexture()));
  }
  EXPECT_FRAMES_WITHIN(reference.pane.frame(), hardware.pane.frame(), GetParam().decodeTolerance, kAnyNumber);
  EXPECT_TRUE(hardware.services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Textures, PresenterFrame,
    ::testing::Values(TextureCase{"NoTexture", std::nullopt},
                      TextureCase{"Dxt1", MakeDds("DXT1", BlockFormat::kDxt1, 64, 64, 1), 2},
                      TextureCase{"Dxt3", MakeDds("DXT3", BlockFormat::kDxt3, 64, 64, 2), 2},
                      TextureCase{"Dxt5", MakeDds("DXT5", BlockFormat::kDxt5, 64, 64, 3), 2},
                      // Not a multiple of 4: the edge blocks are cut.
                      TextureCase{"Dxt5OddSize", MakeDds("DXT5", BlockFormat::kDxt5, 30, 18, 4), 2},
                      TextureCase{"TgaNonSquare", MakeTga(40, 24, 5)},
                      // Twice the pane: every pixel samples at an exact texel boundary.
                      TextureCase{"TgaTwiceThePane", MakeTga(722, 530, 6)},
                      TextureCase{"TgaLargerThanThePane", MakeTga(1000, 3, 7)}),
    [](const ::testing::TestParamInfo<TextureCase>& info) { return info.param.name; });

// The cases hold what they claim to: DXT1 transparent texels, DXT5 partial alpha.
TEST(HardwarePreviewCases, ExerciseTransparencyAndPartialAlpha) {
  const LoadedTexture dxt1 = Load(MakeDds("DXT1", BlockFormat::kDxt1, 64, 64, 1));
  EXPECT_TRUE(AnyAlpha(dxt1.image, [](std::uint8_t a) { return a == 0; }));
  const LoadedTexture dxt5 = Load(MakeDds("DXT5", BlockFormat::kDxt5, 64, 64, 3));
  EXPECT_TRUE(AnyAlpha(dxt5.image, [](std::uint8_t a) { return a > 0 && a < 255; }));
}

// The two devices side by side, driven through the device interface.
class DevicePair : public HardwarePreview {
 protected:
  void SetUp() override {
    HardwarePreview::SetUp();
    if (IsSkipped()) return;
    reference_ = ReferenceDevice::Create(referencePane_, {});
    hardware_ = GlPreviewDevice::Create(hardwarePane_, {});
    ASSERT_NE(reference_, nullptr);
    ASSERT_NE(hardware_, nullptr);
  }

  // Clears to clearArgb, then draws each strip with texture (the presenter's
  // states), and presents the whole pane on both devices.
  void DrawOnBoth(std::uint32_t clearArgb, const std::optional<Bytes>& textureFile,
                  std::initializer_list<std::vector<QuadVertex>> strips) {
    for (PreviewDevice* device : {static_cast<PreviewDevice*>(reference_.get()),
                                  static_cast<PreviewDevice*>(hardware_.get())}) {
      std::unique_ptr<DeviceTexture> texture = textureFile ? device->CreateTexture(Load(*textureFile)) : nullptr;
      ASSERT_TRUE(device->SetVertexFormat(VertexFormat::kTransformedDiffuseSpecularTex1));
      device->SetSourceBlend(BlendFactor::kSrcAlpha);
      device->SetDestinationBlend(BlendFactor::kInvSrcAlpha);
      device->Clear(clearArgb);
      device->BeginScene();
      ASSERT_TRUE(device->SetTexture(texture.get()));
      device->SetAlphaBlendEnabled(true);
      for (const std::vector<QuadVertex>& strip : strips) ASSERT_TRUE(device->DrawTriangleStrip(strip));
      device->EndScene();
      ASSERT_TRUE(device->Present(kPaneRect, kPaneRect));
    }
  }

  MemoryPane referencePane_{kPaneSize};
  MemoryPane hardwarePane_{kPaneSize};
  std::unique_ptr<ReferenceDevice> reference_;
  std::unique_ptr<GlPreviewDevice> hardware_;
};

QuadVertex Vertex(float x, float y, float tu, float tv, std::uint32_t diffuse = 0xFFFFFFFF, float rhw = 1) {
  return QuadVertex{x, y, 0, rhw, diffuse, 0, tu, tv};
}

// An axis-aligned rectangle as the presenter orders its quad.
std::vector<QuadVertex> Rectangle(float left, float top, float right, float bottom, std::uint32_t diffuse) {
  return {Vertex(left, bottom, 0, 1, diffuse), Vertex(left, top, 0, 0, diffuse),
          Vertex(right, bottom, 1, 1, diffuse), Vertex(right, top, 1, 0, diffuse)};
}

TEST_F(DevicePair, BlendOverAColouredFrameAndRectanglesAtFractionalEdges) {
  DrawOnBoth(0x00336699, MakeTga(40, 24, 5),
             {Rectangle(0, 0, 361, 265, 0xFFFFFFFF), Rectangle(10.5f, 20.25f, 200.75f, 99.5f, 0x80C08040),
              Rectangle(-30, -7.5f, 50, 300, 0xFF40FF80)});
  EXPECT_SAME_FRAME(referencePane_.frame(), hardwarePane_.frame());
}

// A DXT1 block's transparent texels let the frame behind show, whatever the
// GPU's rounding of the interpolated colours.
TEST_F(DevicePair, Dxt1TransparentTexelsShowTheFrameBehind) {
  DrawOnBoth(0x00336699, MakeDds("DXT1", BlockFormat::kDxt1, 64, 64, 1), {Rectangle(0, 0, 361, 265, 0xFFFFFFFF)});
  EXPECT_FRAMES_WITHIN(referencePane_.frame(), hardwarePane_.frame(), 2, kAnyNumber);
}

// Strips that are not the preview's rectangle go through the GPU's rasteriser
// and interpolation: the same pixels are covered, but where an interpolated
// colour or texture coordinate falls exactly on a rounding boundary, float and
// the reference's double arithmetic may part; at most 1 pixel in 1000.
TEST_F(DevicePair, GeneralStripsWithInterpolatedColourAndPerspective) {
  const std::vector<QuadVertex> fan = {Vertex(12, 250, 0, 1, 0xFFFF0000), Vertex(40.5f, 8, 0.2f, 0, 0xC000FF00),
                                       Vertex(300, 200, 1, 0.9f, 0xFF0000FF),
                                       Vertex(350, 30.25f, 0.8f, 0.1f, 0x80FFFFFF), Vertex(180, 5, 0.5f, 0.5f, 0xFF808080)};
  const std::vector<QuadVertex> perspective = {Vertex(20, 260, 0, 1, 0xFFFFFFFF, 1.0f),
                                               Vertex(60, 40, 0, 0, 0xFFFFFFFF, 0.25f),
                                               Vertex(340, 250, 1, 1, 0xFFFFFFFF, 1.0f),
                                               Vertex(280, 60, 1, 0, 0xFFFFFFFF, 0.25f)};
  const std::size_t fewPixels = std::size_t{kPaneSize.width} * kPaneSize.height / 1000;
  for (const std::optional<Bytes>& texture : {std::optional<Bytes>(), std::optional<Bytes>(MakeTga(40, 24, 5))}) {
    SCOPED_TRACE(texture ? "textured" : "untextured");
    DrawOnBoth(0x00000000, texture, {fan, perspective});
    EXPECT_FRAMES_WITHIN(referencePane_.frame(), hardwarePane_.frame(), 255, fewPixels);
  }
}

TEST_F(DevicePair, RefusesAnotherDevicesTexture) {
  const std::unique_ptr<DeviceTexture> foreign = reference_->CreateTexture(Load(MakeTga(4, 4, 8)));
  EXPECT_FALSE(hardware_->SetTexture(foreign.get()));
  const std::unique_ptr<DeviceTexture> own = hardware_->CreateTexture(Load(MakeTga(4, 4, 8)));
  EXPECT_TRUE(hardware_->SetTexture(own.get()));
}

// A pane whose client size can change between frames.
class ResizablePane final : public PreviewPane {
 public:
  PaneSize ClientSize() const override { return size; }
  void ShowFrame(const RgbaImage& frame, const PaneRect&) override { lastFrame = frame; }

  PaneSize size = kPaneSize;
  RgbaImage lastFrame;
};

TEST_F(HardwarePreview, ResetRedrawsTheKeptTextureAtThePanesNewSize) {
  const Bytes file = MakeTga(40, 24, 5);
  testing::RecordingServices referenceServices, hardwareServices;
  ResizablePane referencePane, hardwarePane;
  DXDDS reference(referenceServices, std::make_unique<ReferenceSystem>());
  DXDDS hardware(hardwareServices, WindowSystem());
  reference.InitPresenter(referencePane, kPaneRect);
  ASSERT_EQ(hardware.InitPresenter(hardwarePane, kPaneRect), PresenterResult::kOk);
  auto* device = dynamic_cast<GlPreviewDevice*>(hardware.device());
  ASSERT_NE(device, nullptr);
  reference.SetPreviewTexture(reference.device()->CreateTexture(Load(file)));
  hardware.SetPreviewTexture(hardware.device()->CreateTexture(Load(file)));

  // A lost device cannot be reset and draws nothing.
  device->ForceStatus(DeviceStatus::kLost);
  EXPECT_FALSE(device->Reset({}));
  hardware.RenderPreview();
  EXPECT_EQ(hardwarePane.lastFrame.width, 0u);

  // Once it can be reset, the same tick resets it at the pane's new size and draws.
  referencePane.size = hardwarePane.size = PaneSize{200, 100};
  dynamic_cast<ReferenceDevice*>(reference.device())->ForceStatus(DeviceStatus::kNotReset);
  device->ForceStatus(DeviceStatus::kNotReset);
  reference.RenderPreview();
  hardware.RenderPreview();
  EXPECT_EQ(device->TestCooperativeLevel(), DeviceStatus::kOk);
  EXPECT_EQ(hardwarePane.lastFrame.width, 200u);
  EXPECT_EQ(hardwarePane.lastFrame.height, 100u);
  EXPECT_SAME_FRAME(referencePane.lastFrame, hardwarePane.lastFrame);
}

TEST(HardwarePreviewSystem, ReportsTheScreensDepth) {
  // ctest starts Xvfb with a 24-bit screen.
  EXPECT_EQ(WindowSystem()->GetDisplayFormat(), (DisplayFormat{24, false}));
}

// Run with QT_QPA_PLATFORM=offscreen (a ctest test of its own).
TEST(OffscreenPlatform, ProbeFailsWithoutOpenGlAndThePresenterFallsBack) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    GTEST_SKIP() << "needs QT_QPA_PLATFORM=offscreen";
  }
  const std::unique_ptr<PreviewSystem> system = WindowSystem();
  EXPECT_FALSE(system->ProbeDevice(DeviceKind::kHardware));
  EXPECT_TRUE(system->ProbeDevice(DeviceKind::kReference));
  MemoryPane pane(kPaneSize);
  EXPECT_EQ(system->CreateDevice(DeviceKind::kHardware, pane, {}), nullptr);

  PresenterRun run(WindowSystem());
  EXPECT_EQ(run.result, PresenterResult::kOk);
  EXPECT_NE(dynamic_cast<ReferenceDevice*>(run.presenter.device()), nullptr);
  const Bytes file = MakeTga(40, 24, 5);
  run.Show(file);
  PresenterRun reference(std::make_unique<ReferenceSystem>());
  reference.Show(file);
  EXPECT_SAME_FRAME(reference.pane.frame(), run.pane.frame());
}

}  // namespace
}  // namespace sarkvane
