// Window services that do nothing, so that a benchmark measures only the work.
#pragma once

#include <string_view>

#include "common/window_services.h"

namespace sarkvane::bench {

class SilentServices final : public WindowServices {
 public:
  void IndexReplaced(const TextureIndex&, const std::filesystem::path&) override {}
  void RecordsAppended(const TextureIndex&, std::int32_t, std::int32_t) override {}
  void SetLabel(Label, std::string_view) override {}
  void SetInfoText(std::string_view) override {}
  void SetBusyCursor(bool) override {}
  bool Yield() override { return true; }
  // Every question is answered Yes, so the work always goes on.
  Answer ShowMessage(std::string_view, Buttons buttons, Icon, std::string_view) override {
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kYes;
  }
};

}  // namespace sarkvane::bench
