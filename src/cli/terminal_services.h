// The window services for a terminal: labels become one progress line on stderr
// (only when stderr is a terminal), messages go to stderr, and a Yes/No question
// is asked on the terminal or answered by --yes.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "index/window_services.h"

namespace sarkvane::cli {

class TerminalServices : public WindowServices {
 public:
  explicit TerminalServices(bool assumeYes);
  ~TerminalServices() override;

  void IndexReplaced(const TextureIndex&, const std::filesystem::path&) override {}
  void RecordsAppended(const TextureIndex&, std::int32_t, std::int32_t) override {}
  void SetLabel(Label label, std::string_view text) override;
  void SetInfoText(std::string_view) override {}
  void SetBusyCursor(bool busy) override;
  bool Yield() override { return true; }
  bool YieldsMayChangeArchive() const override { return false; }
  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title = {}) override;

 private:
  void EndProgressLine();

  bool assumeYes_;
  bool progressToTerminal_;
  bool progressShown_ = false;
  std::map<Label, std::string> labels_;
};

// Turns the CR LF breaks of a window text into one line with single spaces.
std::string OneLine(std::string_view text);

}  // namespace sarkvane::cli
