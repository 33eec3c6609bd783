// The preview system of the window: the hardware device through OpenGL when the
// platform offers a usable context with S3TC textures, and a fallback system
// (the reference one) for the reference device.
#pragma once

#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

// ProbeDevice(kHardware) and CreateDevice(kHardware) use OpenGL (a
// QGuiApplication must exist); ProbeDevice(kReference) and
// CreateDevice(kReference) go to fallback, which may be null (no reference
// device then). GetDisplayFormat reports the primary screen's depth.
std::unique_ptr<PreviewSystem> MakeHardwarePreviewSystem(std::unique_ptr<PreviewSystem> fallback);

}  // namespace sarkvane
