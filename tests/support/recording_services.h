// Window services and dialogs for tests: answers are scripted in advance and
// every label text, list change and message is kept in order.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane::testing {

struct RecordedMessage {
  std::string text;
  Buttons buttons;
  Icon icon;
  std::string title;
};

struct RecordedLabel {
  Label label;
  std::string text;
};

// Each kind of call has its own field, and events interleaves most of them in one sequence, so a
// test can check order across kinds. SetInfoText and RecordsAppended add nothing to events; they
// show only in infoText and list.
class RecordingServices : public WindowServices {
 public:
  // list mirrors List1: the names of the records announced so far.
  void IndexReplaced(const TextureIndex& index, const std::filesystem::path& archivePath) override {
    // Record numbers start at 1, so after this rebuild record k's name is list[k - 1].
    list.clear();
    for (std::int32_t k = 1; k <= index.count(); ++k) list.push_back(index.record(k).name.str());
    replacedWith.push_back(archivePath);
    events.push_back("index replaced");
  }
  void RecordsAppended(const TextureIndex& index, std::int32_t first, std::int32_t last) override {
    // A new range must start right after the names already in list, hold at least one record and
    // end within the index. With 3 names listed and an index of 5, first must be 4 and last 4 or
    // 5. A gap, a repeat or an empty range throws before list changes.
    if (first != static_cast<std::int32_t>(list.size()) + 1 || last < first ||
        last > index.count()) {
      throw std::logic_error("records " + std::to_string(first) + " to " + std::to_string(last) +
                             " announced after " + std::to_string(list.size()) + " of " +
                             std::to_string(index.count()));
    }
    for (std::int32_t k = first; k <= last; ++k) list.push_back(index.record(k).name.str());
  }
  void SetLabel(Label label, std::string_view text) override {
    // The text is copied, because a string_view may not outlive the call.
    labels.push_back({label, std::string(text)});
    events.push_back("label " + std::to_string(static_cast<int>(label)) + " " + std::string(text));
  }
  void SetInfoText(std::string_view text) override { infoText = std::string(text); }
  void SetBusyCursor(bool busy) override {
    this->busy = busy;
    events.push_back(busy ? "busy on" : "busy off");
  }
  bool Yield() override {
    ++yields;
    events.push_back("yield");
    // The hook runs after the count goes up and before the answer is worked out, so it sees its
    // own yield counted and can still set stopAtYield for this one.
    if (onYield) onYield();
    // With stopAtYield at 3, yields 1 and 2 return true, and the third and later ones return
    // false.
    return !stopAtYield || yields < stopAtYield;
  }
  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title = {}) override {
    messages.push_back({std::string(text), buttons, icon, std::string(title)});
    events.push_back("message " + std::string(text));
    // A message with only an OK button takes nothing from answers, so a test scripts entries for
    // the other questions alone. The message is recorded before an unscripted question throws.
    if (buttons == Buttons::kOk) return Answer::kOk;
    if (answers.empty()) throw std::logic_error("unscripted question: " + std::string(text));
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  // The texts set on one label, in order.
  std::vector<std::string> LabelTexts(Label label) const {
    std::vector<std::string> out;
    for (const auto& entry : labels) {
      if (entry.label == label) out.push_back(entry.text);
    }
    return out;
  }
  // The text set last on one label; empty when it was never set.
  std::string LastLabel(Label label) const {
    // Searching from the back finds the newest entry for the label first.
    const auto last =
        std::find_if(labels.rbegin(), labels.rend(),
                     [label](const RecordedLabel& entry) { return entry.label == label; });
    return last == labels.rend() ? std::string() : last->text;
  }

  std::deque<Answer> answers;  // for the Yes/No questions, in order
  std::function<void()> onYield;
  int stopAtYield = 0;  // this yield and every later one say stop (0: never)
  std::vector<std::filesystem::path> replacedWith;  // every IndexReplaced, in order
  std::vector<std::string> list;
  std::vector<RecordedLabel> labels;
  std::vector<RecordedMessage> messages;
  std::vector<std::string> events;
  std::string infoText;
  bool busy = false;
  int yields = 0;
};

class ScriptedDialogs : public Dialogs {
 public:
  std::filesystem::path BrowseForFolder(const std::filesystem::path& initialPath) override {
    calls.push_back("folder " + initialPath.string());
    return Next(folders);
  }
  std::filesystem::path OpenFileOfType(std::string_view kind) override {
    calls.push_back("open " + std::string(kind));
    return Next(openFiles);
  }
  std::filesystem::path SaveDdsFileAs(std::string_view proposedName) override {
    calls.push_back("save " + std::string(proposedName));
    return Next(saveFiles);
  }

  std::deque<std::filesystem::path> folders, openFiles, saveFiles;  // empty path = cancel
  std::vector<std::string> calls;

 private:
  static std::filesystem::path Next(std::deque<std::filesystem::path>& queue) {
    // A queue that has run out gives the same empty path as a scripted cancel, so an unplanned
    // dialog doesn't throw here as an unscripted question does; calls still records it.
    if (queue.empty()) return {};
    // The path is copied out first, since pop_front destroys the front element.
    auto path = queue.front();
    queue.pop_front();
    return path;
  }
};

}  // namespace sarkvane::testing
