// Prompts answered in advance, for callers without a window: the folder prompt
// always chooses one folder and the file prompts are cancelled.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "index/window_services.h"

namespace sarkvane {

class FixedFolderDialogs final : public Dialogs {
 public:
  explicit FixedFolderDialogs(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path BrowseForFolder(const std::filesystem::path&) override { return folder_; }
  std::filesystem::path OpenFileOfType(std::string_view) override { return {}; }
  std::filesystem::path SaveDdsFileAs(std::string_view) override { return {}; }

 private:
  std::filesystem::path folder_;
};

}  // namespace sarkvane
