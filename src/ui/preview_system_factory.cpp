#include "ui/preview_system_factory.h"

#include "preview/reference_device.h"

namespace sarkvane {

std::unique_ptr<PreviewSystem> MakePreviewSystem() { return std::make_unique<ReferenceSystem>(); }

}  // namespace sarkvane
