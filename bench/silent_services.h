// Window services and dialogs that do nothing, so that a benchmark measures only the work.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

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

// Prompts that always choose the same folder and cancel the file prompts.
class FixedFolderDialogs final : public Dialogs {
 public:
  explicit FixedFolderDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path BrowseForFolder(const std::filesystem::path&) override { return folder_; }
  std::filesystem::path OpenFileOfType(std::string_view) override { return {}; }
  std::filesystem::path SaveDdsFileAs(std::string_view) override { return {}; }

 private:
  std::filesystem::path folder_;
};

}  // namespace sarkvane::bench
