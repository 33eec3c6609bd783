// Window services that do nothing, so that a benchmark measures only the work.
#pragma once

#include <string_view>

#include "common/window_services.h"

namespace sarkvane::bench {

class SilentServices final : public WindowServices {
 public:
  void ClearList() override {}
  void AppendToList(std::string_view) override {}
  void SetLabel(Label, std::string_view) override {}
  void SetInfoText(std::string_view) override {}
  void SetBusyCursor(bool) override {}
  void Yield() override {}
  // Every question is answered Yes, so the work always goes on.
  Answer ShowMessage(std::string_view, Buttons buttons, Icon, std::string_view) override {
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kYes;
  }
};

}  // namespace sarkvane::bench
