/*
 * Keeps a progress line that is redrawn in place and ordinary messages from running into each
 * other on stderr. SetLabel draws the line and marks it as shown; EndProgressLine closes it with a
 * newline before a message, when the busy state ends and on destruction. Questions are settled by
 * --yes first, then by No without a terminal on stdin, then by the typed reply.
 */
#include "cli/terminal_services.h"

#include <iostream>

#include "common/console.h"

namespace sarkvane::cli {

std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      // "A\r\n\r\nB" becomes "A B": the second break finds the space already there.
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
  }
  return out;
}

TerminalServices::TerminalServices(bool assumeYes)
    : assumeYes_(assumeYes), progressToTerminal_(IsTerminal(StandardStream::kError)) {}

TerminalServices::~TerminalServices() { EndProgressLine(); }

void TerminalServices::SetLabel(Label label, std::string_view text) {
  labels_[label] = OneLine(text);
  if (!progressToTerminal_) return;
  std::string line;
  for (const auto& [ignored, labelText] : labels_) {
    if (labelText.empty()) continue;
    if (!line.empty()) line += "  ";
    line += labelText;
  }
  // The escape erases to the end of the line, so a shorter text leaves no rest of a longer one.
  std::cerr << "\r\033[K" << line << std::flush;
  progressShown_ = true;
}

void TerminalServices::SetBusyCursor(bool busy) {
  if (!busy) EndProgressLine();
}

void TerminalServices::EndProgressLine() {
  if (progressShown_) std::cerr << "\n" << std::flush;
  progressShown_ = false;
}

Answer TerminalServices::ShowMessage(std::string_view text, Buttons buttons, Icon,
                                     std::string_view title) {
  EndProgressLine();
  std::string shown;
  for (char c : text) {
    if (c != '\r') shown += c;
  }
  if (!title.empty()) std::cerr << title << ": ";
  std::cerr << shown << "\n";
  if (buttons == Buttons::kOk) return Answer::kOk;

  if (assumeYes_) {
    std::cerr << "(answered Yes by --yes)\n";
    return Answer::kYes;
  }
  if (!IsTerminal(StandardStream::kInput)) {
    std::cerr << "No terminal to answer this question: run again with --yes to answer Yes.\n";
    return Answer::kNo;
  }
  std::cerr << "[Y/n] " << std::flush;
  std::string reply;
  // End of input counts as No, a bare Enter as Yes.
  if (!std::getline(std::cin, reply)) return Answer::kNo;
  return (reply.empty() || reply[0] == 'y' || reply[0] == 'Y') ? Answer::kYes : Answer::kNo;
}

}  // namespace sarkvane::cli
