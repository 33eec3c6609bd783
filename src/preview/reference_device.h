// The reference device, the program's one device: renders in software into an
// RGBA back buffer of the pane's client size and hands each presented frame to
// the pane. It draws what the presenter draws and nothing more: the preview's
// quad, the texture stretched over it and blended by its alpha over the black
// the buffer was cleared to, sampled as the pane's frame is (preview_frame.h).
// Its status can be forced, so that tests can drive the presenter through a
// lost device.
#pragma once

#include <cstdint>
#include <memory>

#include "preview/preview_device.h"
#include "preview/preview_frame.h"

namespace sarkvane {

class ReferenceDevice final : public PreviewDevice {
 public:
  // Fails for an empty pane and for a device that is not windowed.
  static std::unique_ptr<ReferenceDevice> Create(PreviewPane& pane,
                                                 const PresentParameters& parameters);

  bool SetVertexFormat(VertexFormat format) override;
  bool SetLighting(bool) override { return true; }  // pre-transformed vertices are never lit
  bool SetSourceBlend(BlendFactor factor) override;
  bool SetDestinationBlend(BlendFactor factor) override;
  bool SetAlphaBlendEnabled(bool enabled) override;
  DeviceStatus TestCooperativeLevel() override { return status_; }
  // Refused while lost, and as Create refuses.
  bool Reset(const PresentParameters& parameters) override;
  // Black only, the one colour the preview clears to.
  bool Clear(std::uint32_t argb) override;
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  // Refuses an image whose pixels are not all there.
  bool SetTexture(const RgbaImage* texture) override;
  // The preview's quad (PreviewQuad) of any size, each pixel sampling at its
  // integer coordinate; the pixels it covers from the buffer's corner up to
  // ceil(w) x ceil(h). Refused for any other strip, unless the buffer was
  // cleared since the last draw, and unless the vertex format is set and the
  // blend is source alpha over inverse source alpha, switched on.
  bool DrawTriangleStrip(std::span<const QuadVertex> vertices) override;
  // Refused unless operational. Shows the whole back buffer, placed so that
  // the source's corner falls on the destination's (the presenter's source
  // is the pane, which the buffer never exceeds).
  bool Present(const PaneRect& source, const PaneRect& destination) override;

  // For tests: what TestCooperativeLevel reports until a Reset succeeds (a
  // lost device refuses Reset), and whether every Reset fails.
  void ForceStatus(DeviceStatus status) { status_ = status; }
  void SetResetFails(bool fails) { resetFails_ = fails; }

  const RgbaImage& backBuffer() const { return backBuffer_; }

 private:
  struct PipelineState {
    bool vertexFormatSet = false;
    BlendFactor sourceBlend = BlendFactor::kOne;
    BlendFactor destinationBlend = BlendFactor::kZero;
    bool alphaBlend = false;
    bool operator==(const PipelineState&) const = default;
  };

  explicit ReferenceDevice(PreviewPane& pane) : pane_(pane) {}
  // A black back buffer of the pane's client size; false for an empty pane.
  bool ResizeToPane();

  PreviewPane& pane_;
  RgbaImage backBuffer_;
  PipelineState state_;
  DeviceStatus status_ = DeviceStatus::kOk;
  bool resetFails_ = false;
  bool cleared_ = false;  // black, nothing drawn since the last Clear
  const RgbaImage* texture_ = nullptr;
};

// Offers the reference device only: the hardware probe fails. The display
// format is the one given (a 32-bit display by default).
class ReferenceSystem final : public PreviewSystem {
 public:
  explicit ReferenceSystem(DisplayFormat display = {}) : display_(display) {}
  bool ProbeDevice(DeviceKind kind) override { return kind == DeviceKind::kReference; }
  DisplayFormat GetDisplayFormat() override { return display_; }
  std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                              const PresentParameters& parameters) override;

 private:
  DisplayFormat display_;
};

// A pane in memory that keeps the last frame shown on it, black at first. It
// takes the frame whole: the device shows it at the pane's corner.
class MemoryPane final : public PreviewPane {
 public:
  explicit MemoryPane(PaneSize size);
  PaneSize ClientSize() const override { return size_; }
  void ShowFrame(const RgbaImage& frame, const PaneRect&) override;

  const RgbaImage& frame() const { return frame_; }
  int framesShown() const { return framesShown_; }

 private:
  PaneSize size_;
  RgbaImage frame_;
  int framesShown_ = 0;
};

}  // namespace sarkvane
