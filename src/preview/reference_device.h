// The program's one device: renders in software into a back buffer of the
// pane's size and hands each presented frame to the pane. It draws only what
// the presenter draws: the texture stretched over the preview's quad, blended
// over black by its alpha, sampled as the pane's frame is (preview_frame.h).
#pragma once

#include <algorithm>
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
  bool Reset(const PresentParameters& parameters) override;
  bool Clear(std::uint32_t argb) override;  // black only
  bool BeginScene() override { return true; }
  bool EndScene() override { return true; }
  bool SetTexture(const RgbaImage* texture) override;
  // Only PreviewQuad of any size, onto a buffer cleared since the last draw,
  // with the vertex format set and source alpha over inverse source alpha on.
  // It covers the pixels up to ceil(w) x ceil(h), each sampled at its integer
  // coordinate.
  bool DrawTriangleStrip(std::span<const QuadVertex> vertices) override;
  // Shows the whole buffer with the source's corner on the destination's.
  bool Present(const PaneRect& source, const PaneRect& destination) override;

  // For tests: the status until a Reset succeeds (a lost device refuses
  // Reset), and whether every Reset fails.
  void ForceStatus(DeviceStatus status) { status_ = status; }
  void SetResetFails(bool fails) { resetFails_ = fails; }

  const RgbaImage& backBuffer() const { return backBuffer_; }

 private:
  // What was set since creation or the last Reset; the defaults are a new device's.
  struct PipelineState {
    bool vertexFormatSet = false;
    BlendFactor sourceBlend = BlendFactor::kOne, destinationBlend = BlendFactor::kZero;
    bool alphaBlend = false;
    bool operator==(const PipelineState&) const = default;
  };

  explicit ReferenceDevice(PreviewPane& pane) : pane_(pane) {}
  bool ResizeToPane();  // false for an empty pane

  PreviewPane& pane_;
  RgbaImage backBuffer_;
  PipelineState state_;
  DeviceStatus status_ = DeviceStatus::kOk;
  bool resetFails_ = false;
  bool cleared_ = false;  // black, nothing drawn since the last Clear
  const RgbaImage* texture_ = nullptr;
};

// Offers the reference device only, on the display given.
class ReferenceSystem final : public PreviewSystem {
 public:
  explicit ReferenceSystem(DisplayFormat display = {}) : display_(display) {}
  bool ProbeDevice(DeviceKind kind) override { return kind == DeviceKind::kReference; }
  DisplayFormat GetDisplayFormat() override { return display_; }
  std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                              const PresentParameters& parameters) override {
    if (kind != DeviceKind::kReference) return nullptr;
    return ReferenceDevice::Create(pane, parameters);
  }

 private:
  DisplayFormat display_;
};

// A pane in memory that keeps the last frame shown on it whole, black at first.
class MemoryPane final : public PreviewPane {
 public:
  explicit MemoryPane(PaneSize size)
      : size_(size), frame_(BlackImage(std::max(size.width, 0), std::max(size.height, 0))) {}
  PaneSize ClientSize() const override { return size_; }
  void ShowFrame(const RgbaImage& frame, const PaneRect&) override {
    ++framesShown_;
    frame_ = frame;
  }

  const RgbaImage& frame() const { return frame_; }
  int framesShown() const { return framesShown_; }

 private:
  PaneSize size_;
  RgbaImage frame_;
  int framesShown_ = 0;
};

}  // namespace sarkvane
