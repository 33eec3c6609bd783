// What every preview device keeps track of in the same way: the pipeline
// state, the scene, the device's status, stage 0's texture and which device a
// texture belongs to, with the checks the device interface promises. A device
// derives from PreviewDeviceBase and supplies its back buffer, its drawing and
// its textures.
#pragma once

#include <cstdint>
#include <span>

#include "preview/preview_device.h"

namespace sarkvane {

// A texture that knows the device it was made on, so that a device can refuse
// another's.
class OwnedTexture : public DeviceTexture {
 public:
  OwnedTexture(const PreviewDevice& owner, std::uint32_t width, std::uint32_t height)
      : owner_(&owner), width_(width), height_(height) {}
  std::uint32_t width() const final { return width_; }
  std::uint32_t height() const final { return height_; }
  bool BelongsTo(const PreviewDevice& device) const { return owner_ == &device; }

 private:
  const PreviewDevice* owner_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// A blend factor as k + m x sourceAlpha, on the 0..255 scale.
struct LinearFactor {
  std::int32_t k;
  std::int32_t m;
  std::int32_t at(std::int32_t alpha) const { return k + m * alpha; }
};

LinearFactor LinearFactorOf(BlendFactor factor);

class PreviewDeviceBase : public PreviewDevice {
 public:
  bool SetVertexFormat(VertexFormat format) final;
  bool SetLighting(bool enabled) final;
  bool SetSourceBlend(BlendFactor factor) final;
  bool SetDestinationBlend(BlendFactor factor) final;
  bool SetAlphaBlendEnabled(bool enabled) final;
  DeviceStatus TestCooperativeLevel() override;
  // Refused while lost, for a non-windowed device and when the pane is empty.
  bool Reset(const PresentParameters& parameters) final;
  bool BeginScene() final;
  bool EndScene() final;
  bool SetTexture(const DeviceTexture* texture) final;
  // Refused outside a scene, before the vertex format is set, for fewer than
  // three vertices and for vertices that are not finite numbers.
  bool DrawTriangleStrip(std::span<const QuadVertex> vertices) final;
  // Refused inside a scene and unless the device is operational; the source
  // rectangle is clipped to the back buffer.
  bool Present(const PaneRect& source, const PaneRect& destination) final;

  // For tests: what TestCooperativeLevel reports until a Reset succeeds (a
  // lost device refuses Reset), and whether every Reset fails.
  void ForceStatus(DeviceStatus status) { status_ = status; }
  void SetResetFails(bool fails) { resetFails_ = fails; }

 protected:
  struct PipelineState {
    bool vertexFormatSet = false;
    BlendFactor sourceBlend = BlendFactor::kOne;
    BlendFactor destinationBlend = BlendFactor::kZero;
    bool alphaBlend = false;
  };

  explicit PreviewDeviceBase(PreviewPane& pane) : pane_(pane) {}

  // Makes the back buffer the pane's client size; false for an empty pane.
  // Create and Reset call it.
  bool ResizeToPane();
  // A lost device stays lost: it can no longer be reset.
  void MarkLost() { status_ = DeviceStatus::kLost; }

  PreviewPane& pane() { return pane_; }
  const PipelineState& state() const { return state_; }
  DeviceStatus status() const { return status_; }
  // Stage 0's texture, which this device made (SetTexture refuses others).
  const OwnedTexture* texture() const { return texture_; }

  // Whether an image can become a texture: not empty, all its pixels there.
  static bool IsWholeImage(const RgbaImage& image);

 private:
  // A back buffer of this size, black; its earlier content is lost.
  virtual bool ResizeBackBuffer(PaneSize size) = 0;
  virtual PaneSize BackBufferSize() const = 0;
  // Draws a strip that has passed DrawTriangleStrip's checks.
  virtual bool DrawCheckedStrip(std::span<const QuadVertex> vertices) = 0;
  // Shows the area of the back buffer (within it, not empty) on the pane with
  // its top-left corner at (shownAt.left, shownAt.top).
  virtual bool ShowOnPane(const PaneRect& area, const PaneRect& shownAt) = 0;

  PreviewPane& pane_;
  PipelineState state_;
  DeviceStatus status_ = DeviceStatus::kOk;
  bool resetFails_ = false;
  bool inScene_ = false;
  const OwnedTexture* texture_ = nullptr;
};

}  // namespace sarkvane
