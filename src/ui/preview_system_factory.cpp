#include "ui/preview_system_factory.h"

#include "preview/reference_device.h"
#include "ui/hardware/hardware_preview.h"

namespace sarkvane {

std::unique_ptr<PreviewSystem> MakePreviewSystem() {
  return MakeHardwarePreviewSystem(std::make_unique<ReferenceSystem>());
}

}  // namespace sarkvane
