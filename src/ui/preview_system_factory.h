// Where the window gets its preview system: the one place to choose between
// the software reference device and a hardware one.
#pragma once

#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

std::unique_ptr<PreviewSystem> MakePreviewSystem();

}  // namespace sarkvane
