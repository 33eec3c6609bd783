// The hardware preview device: an OpenGL 3.3 core context on an offscreen
// surface drawing into a framebuffer object of the pane's client size. Present
// reads the frame back and shows it on the pane exactly as the reference device
// does, so the window's pane widget is the same for both devices.
//
// It follows the reference device's rules: a pixel samples at its integer
// position (not at its centre), the nearest texel is floor(t x size) clamped
// to the texture, texel x diffuse and the blend round as round(x / 255) (in
// the shader, with OpenGL's blending off). The preview's quad, an axis-aligned
// rectangle, is drawn pixel for pixel as the reference draws it: its covered
// pixels and texels come from the same rules (preview/quad_geometry.h),
// worked out per column and row on the CPU. Other strips go through the
// rasteriser and may part from the reference where an interpolated value lies
// exactly on a rounding boundary. DXT textures stay compressed on the device,
// and the GPU's decoder may round interpolated colours and alphas by one
// differently from ours.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QPoint>

#include "preview/preview_device_base.h"

namespace sarkvane {

struct QuadRectangle;

class GlPreviewDevice final : public PreviewDeviceBase {
 public:
  // nullptr when no usable context can be had or the pane is empty.
  static std::unique_ptr<GlPreviewDevice> Create(PreviewPane& pane, const PresentParameters& parameters);
  ~GlPreviewDevice() override;

  // Whether the platform offers OpenGL 3.3 core with S3TC textures. Creates and
  // drops a context, except on platforms without OpenGL (offscreen, minimal),
  // where none is even tried. Needs a QGuiApplication; false without one.
  static bool Available();

  // A lost OpenGL context makes the device lost for good.
  DeviceStatus TestCooperativeLevel() override;
  bool Clear(std::uint32_t argb) override;
  std::unique_ptr<DeviceTexture> CreateTexture(LoadedTexture texture) override;

  // For tests: whether a texture of this device holds compressed blocks.
  static bool IsCompressed(const DeviceTexture& texture);

 private:
  struct Gl;
  class Texture;

  GlPreviewDevice(PreviewPane& pane, std::unique_ptr<Gl> gl);
  bool MakeCurrent();
  bool ResizeBackBuffer(PaneSize size) override;
  PaneSize BackBufferSize() const override;
  bool DrawCheckedStrip(std::span<const QuadVertex> vertices) override;
  bool ShowOnPane(const PaneRect& area, const PaneRect& shownAt) override;
  bool DrawRectangle(const QuadRectangle& rectangle);
  // Draws with the current states; a rectangle's texels come from its tables,
  // whose first entries are for the pixel tablesFrom.
  bool DrawStrip(std::span<const QuadVertex> strip, std::optional<QPoint> tablesFrom);
  const Texture* BoundTexture() const;

  std::unique_ptr<Gl> gl_;
};

}  // namespace sarkvane
