// Window services that do nothing, so that a benchmark (or a fuzz target)
// measures or exercises only the work.
#pragma once

#include <string_view>

#include "index/window_services.h"

namespace sarkvane::bench {

class SilentServices final : public WindowServices {
 public:
  // Every question gets this answer: Yes, so that the work always goes on.
  explicit SilentServices(Answer answer = Answer::kYes) : answer_(answer) {}

  void IndexReplaced(const TextureIndex&, const std::filesystem::path&) override {}
  void RecordsAppended(const TextureIndex&, std::int32_t, std::int32_t) override {}
  void SetLabel(Label, std::string_view) override {}
  void SetInfoText(std::string_view) override {}
  void SetBusyCursor(bool) override {}
  bool Yield() override { return true; }
  bool YieldsMayChangeArchive() const override { return false; }
  Answer ShowMessage(std::string_view, Buttons buttons, Icon, std::string_view) override {
    return buttons == Buttons::kOk ? Answer::kOk : answer_;
  }

 private:
  Answer answer_;
};

}  // namespace sarkvane::bench
