// What the window's tests share: scripted message boxes, a small archive-set
// writer and a driver that runs code while a modal prompt or a long operation
// runs its event loop; the temporary folder and file helpers of all tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "ui/qt_window_services.h"

namespace sarkvane::testing {

class ScriptedMessageBoxes : public MessageBoxes {
 public:
  struct Shown {
    QString text;
    Buttons buttons;
    Icon icon;
    QString caption;
  };

  Answer Show(const QString& text, Buttons buttons, Icon icon, const QString& caption) override {
    shown.push_back({text, buttons, icon, caption});
    if (buttons == Buttons::kOk) return Answer::kOk;
    if (answers.empty()) {
      ADD_FAILURE() << "unscripted question: " << text.toStdString();
      return Answer::kNo;
    }
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<Answer> answers;  // for the Yes/No questions, in order
  std::vector<Shown> shown;
};

// One resource to place in a part: "PCD9", the 20-byte header, the pixel data.
struct Resource {
  std::int64_t magicOffset;    // 0-based offset of "PCD9" in the part
  std::array<char, 4> format;  // header bytes 0-3
  std::int16_t width = 4;
  std::int16_t height = 4;
  std::int32_t length = 8;
};

// Writes bigfile.NNN of partSize bytes (zeros around the resources).
inline void WritePart(const std::filesystem::path& folder, int part, std::size_t partSize,
                      const std::vector<Resource>& resources) {
  Bytes bytes(partSize);
  for (const Resource& resource : resources) {
    const auto at = static_cast<std::size_t>(resource.magicOffset);
    const std::size_t end = at + 4 + 20 + static_cast<std::size_t>(resource.length);
    if (bytes.size() < end) bytes.resize(end);
    for (int i = 0; i < 4; ++i) {
      bytes[at + i] = static_cast<std::byte>("PCD9"[i]);
      bytes[at + 4 + i] = static_cast<std::byte>(resource.format[i]);
    }
    PutI32(bytes, at + 4 + 4, resource.length);
    PutI16(bytes, at + 4 + 12, resource.width);
    PutI16(bytes, at + 4 + 14, resource.height);
  }
  char name[16];
  std::snprintf(name, sizeof name, "bigfile.%03d", part);
  WriteFileBytes(folder / name, bytes);
}

// Runs action once from the event loop as soon as ready() holds; used from
// inside a modal prompt or a yield. Gives up after a few seconds so that no
// test waits for ever (onTimeout may then close what blocks).
class WhenReady {
 public:
  WhenReady(std::function<bool()> ready, std::function<void()> action,
            std::function<void()> onTimeout = {})
      : ready_(std::move(ready)), action_(std::move(action)), onTimeout_(std::move(onTimeout)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (ready_()) {
        timer_.stop();
        ran_ = true;
        action_();
      } else if (clock_.elapsed() > kPatienceMs) {
        timer_.stop();
        ADD_FAILURE() << "the awaited state never came";
        if (onTimeout_) onTimeout_();
      }
    });
    clock_.start();
    timer_.start(1);
  }
  bool ran() const { return ran_; }

 private:
  static constexpr qint64 kPatienceMs = 10000;
  std::function<bool()> ready_;
  std::function<void()> action_;
  std::function<void()> onTimeout_;
  QTimer timer_;
  QElapsedTimer clock_;
  bool ran_ = false;
};

}  // namespace sarkvane::testing
