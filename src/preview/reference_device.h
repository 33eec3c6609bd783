// The reference device: renders in software into an RGBA back buffer of the
// pane's client size and hands each presented frame to the pane. It samples
// the nearest texel and blends with the factors set, which is all the preview
// needs. Its status can be forced, so tests can drive the presenter through a
// lost device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "preview/preview_device.h"
#include "preview/preview_device_base.h"

namespace sarkvane {

struct QuadRectangle;

class ReferenceDevice final : public PreviewDeviceBase {
 public:
  // The back buffer takes the pane's client size; use Create, which fails for
  // an empty pane.
  static std::unique_ptr<ReferenceDevice> Create(PreviewPane& pane,
                                                 const PresentParameters& parameters);

  bool Clear(std::uint32_t argb) override;
  std::unique_ptr<DeviceTexture> CreateTexture(LoadedTexture texture) override;

  // Opaque RGBA, top row first (the back buffer has no alpha of its own).
  const RgbaImage& backBuffer() const { return backBuffer_; }

 private:
  class Texture;

  explicit ReferenceDevice(PreviewPane& pane) : PreviewDeviceBase(pane) {}
  bool ResizeBackBuffer(PaneSize size) override;
  PaneSize BackBufferSize() const override;
  bool DrawCheckedStrip(std::span<const QuadVertex> vertices) override;
  bool ShowOnPane(const PaneRect& area, const PaneRect& shownAt) override;
  // The preview's quad, an axis-aligned rectangle: only its covered pixels.
  void DrawRectangle(const QuadRectangle& rectangle);
  void DrawTriangle(const QuadVertex& a, const QuadVertex& b, const QuadVertex& c);
  const Texture* BoundTexture() const;

  RgbaImage backBuffer_;
  std::vector<std::uint32_t> texelColumns_;  // per pane column: byte offset of its texel in a row
  std::vector<const std::uint8_t*> texelRows_;  // per pane row: the texture row it samples
};

// Offers the reference device only: no hardware, a 32-bit display.
class ReferenceSystem final : public PreviewSystem {
 public:
  bool ProbeDevice(DeviceKind kind) override { return kind == DeviceKind::kReference; }
  DisplayFormat GetDisplayFormat() override { return {}; }
  std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                              const PresentParameters& parameters) override;
};

// A pane in memory: it keeps the last frame shown on it (black at first).
class MemoryPane final : public PreviewPane {
 public:
  explicit MemoryPane(PaneSize size);
  PaneSize ClientSize() const override { return size_; }
  void ShowFrame(const RgbaImage& frame, const PaneRect& destination) override;

  const RgbaImage& frame() const { return frame_; }
  int framesShown() const { return framesShown_; }

 private:
  PaneSize size_;
  RgbaImage frame_;
  int framesShown_ = 0;
};

// Opaque black RGBA pixels of that size.
RgbaImage BlackImage(std::uint32_t width, std::uint32_t height);

}  // namespace sarkvane
