// Where the window gets its preview system: the reference device, on a display
// of the primary screen's depth.
#pragma once

#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

// A QGuiApplication must exist. Without a screen the display counts as 32-bit.
std::unique_ptr<PreviewSystem> MakePreviewSystem();

}  // namespace sarkvane
