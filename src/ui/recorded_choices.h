// The prompts as the window asks them, with the last path the user chose kept,
// so that the window can say where an export went.
#pragma once

#include <filesystem>
#include <string_view>

#include "index/window_services.h"

namespace sarkvane {

class RecordedChoices final : public Dialogs {
 public:
  void setPrompts(Dialogs& prompts) { prompts_ = &prompts; }

  std::filesystem::path BrowseForFolder(const std::filesystem::path& initialPath) override {
    return Keep(prompts_->BrowseForFolder(initialPath));
  }
  std::filesystem::path OpenFileOfType(std::string_view kind) override {
    return Keep(prompts_->OpenFileOfType(kind));
  }
  std::filesystem::path SaveDdsFileAs(std::string_view proposedName) override {
    return Keep(prompts_->SaveDdsFileAs(proposedName));
  }

  // The answer of the last prompt; empty when it was cancelled.
  const std::filesystem::path& lastPath() const { return last_; }

 private:
  std::filesystem::path Keep(std::filesystem::path chosen) {
    last_ = chosen;
    return chosen;
  }

  Dialogs* prompts_ = nullptr;
  std::filesystem::path last_;
};

}  // namespace sarkvane
