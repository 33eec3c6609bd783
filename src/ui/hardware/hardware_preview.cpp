/*
 * Routes preview requests by device kind: hardware ones go to the OpenGL device, others to an
 * optional fallback system owned here. Without a fallback, those others get false or null.
 */
#include "ui/hardware/hardware_preview.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

#include "ui/hardware/gl_preview_device.h"

namespace sarkvane {
namespace {

// Inclusive limit: depth 8 gives {8, true}, depth 24 gives {24, false}.
constexpr int kDeepestPalettizedDepth = 8;

class HardwarePreviewSystem final : public PreviewSystem {
 public:
  explicit HardwarePreviewSystem(std::unique_ptr<PreviewSystem> fallback) : fallback_(std::move(fallback)) {}

  bool ProbeDevice(DeviceKind kind) override {
    if (kind != DeviceKind::kHardware) return fallback_ && fallback_->ProbeDevice(kind);
    // Creating a context to find out takes a while: once is enough.
    if (!hardwareAvailable_) hardwareAvailable_ = GlPreviewDevice::Available();
    return *hardwareAvailable_;
  }

  DisplayFormat GetDisplayFormat() override {
    const QScreen* screen = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
    if (screen == nullptr) return fallback_ ? fallback_->GetDisplayFormat() : DisplayFormat{};
    const int depth = screen->depth();
    return {depth, depth <= kDeepestPalettizedDepth};
  }

  std::unique_ptr<PreviewDevice> CreateDevice(DeviceKind kind, PreviewPane& pane,
                                              const PresentParameters& parameters) override {
    // The cached probe is not consulted: Create opens its own context and can still return null
    // after a successful probe, for instance when the parameters are not windowed.
    if (kind == DeviceKind::kHardware) return GlPreviewDevice::Create(pane, parameters);
    return fallback_ ? fallback_->CreateDevice(kind, pane, parameters) : nullptr;
  }

 private:
  std::unique_ptr<PreviewSystem> fallback_;
  // Empty until the first hardware probe; a false answer is kept too, so a failed probe is not
  // repeated.
  std::optional<bool> hardwareAvailable_;
};

}  // namespace

std::unique_ptr<PreviewSystem> MakeHardwarePreviewSystem(std::unique_ptr<PreviewSystem> fallback) {
  return std::make_unique<HardwarePreviewSystem>(std::move(fallback));
}

}  // namespace sarkvane
