// The presenter: owns the preview device, created on the pane, and draws the
// preview texture stretched over the whole pane, on every timer tick and after
// every change of the texture.
#pragma once

#include <array>
#include <memory>

#include "index/window_services.h"
#include "preview/preview_device.h"

namespace sarkvane {

// Anything but kOk makes InitPresenter say "D3D Init Error".
enum class PresenterResult {
  kOk,
  kNoSystem,       // no PreviewSystem was available
  kNotAvailable,   // neither the hardware nor the reference device can be had
  kInvalidDevice,  // a palettized display (below 16 bits per pixel)
  kCreateFailed,   // both attempts to create a device failed
};

class DXDDS {
 public:
  // The system may be null (none could be had).
  DXDDS(WindowServices& services, std::unique_ptr<PreviewSystem> system)
      : services_(services), system_(std::move(system)) {}

  // paneRect is {0, 0, pane width, pane height}, kept for the presenter's
  // life. The pane outlives the presenter.
  PresenterResult InitPresenter(PreviewPane& pane, const PaneRect& paneRect);

  // The pane was resized to paneRect: the device's buffers and the quad follow it.
  void ResizePane(const PaneRect& paneRect);
  const PaneRect& paneRect() const { return paneRect_; }

  // Clears to black, draws the quad with the texture (or none) and presents.
  // A lost device shows "lost!" once per loss and draws nothing; one that can
  // be reset is reset and drawn in the same call.
  void RenderPreview();

  PreviewDevice* device() { return device_.get(); }  // null when creation failed
  // The texture drawn from the next RenderPreview on (null: none).
  void SetPreviewTexture(std::unique_ptr<const RgbaImage> texture) {
    texture_ = std::move(texture);
  }
  const RgbaImage* previewTexture() const { return texture_.get(); }

 private:
  PresenterResult CreatePreviewDevice(PreviewPane& pane);
  bool SetPreviewDeviceState();
  bool ResetPreviewDevice();
  void Tell(std::string_view text, Icon icon);

  WindowServices& services_;
  std::unique_ptr<PreviewSystem> system_;
  PaneRect paneRect_;
  PresentParameters presentParams_;
  std::unique_ptr<PreviewDevice> device_;
  std::unique_ptr<const RgbaImage> texture_;
  std::array<QuadVertex, 4> previewQuad_{};
  bool lostShown_ = false;    // "lost!" was shown for the current loss
  bool messageOpen_ = false;  // a message box of ours is open (it is modal; the timer still ticks)
};

}  // namespace sarkvane
