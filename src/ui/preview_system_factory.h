// Where the window gets its preview system: the one place to choose between
// the software reference device and a hardware one.
#pragma once

#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

// The hardware (OpenGL) system with the reference system behind it: the
// presenter probes the hardware device first and takes the reference device
// where the platform offers no usable OpenGL (Qt's offscreen platform, say).
std::unique_ptr<PreviewSystem> MakePreviewSystem();

}  // namespace sarkvane
