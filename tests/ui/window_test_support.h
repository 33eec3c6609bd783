// What the window's tests share: scripted message boxes, parts written with
// the shared archive builder, and a driver that answers a modal dialog from
// inside its event loop; the temporary folder and file helpers of all tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "index/archive_set.h"
#include "support/archive_builder.h"
#include "support/temp_folder.h"
#include "support/test_files.h"
#include "ui/qt_window_services.h"

namespace sarkvane::testing {

// Every test's window starts remembering nothing (the test program keeps the
// settings in a temporary folder of its own).
inline void ForgetWindowSettings() {
  QSettings(QSettings::UserScope, QStringLiteral("Sarkvane"), QStringLiteral("sarkvane")).clear();
}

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

// One resource to place in a part: "PCD9", the 20-byte header (zeros past its
// format, length and size), the pixel data (zeros: a black picture).
struct Resource {
  std::int64_t magicOffset;    // 0-based offset of "PCD9" in the part
  std::array<char, 4> format;  // header bytes 0-3
  std::int16_t width = 4;
  std::int16_t height = 4;
  std::int32_t length = 8;
};

// Writes bigfile.NNN of partSize bytes (zeros around the resources), longer
// where a resource's pixels reach past partSize.
inline void WritePart(const std::filesystem::path& folder, int part, std::size_t partSize,
                      const std::vector<Resource>& resources) {
  PartBuilder builder(PartBuilder::Filler::kZeros);
  builder.Resize(partSize);
  for (const Resource& resource : resources) {
    builder.Put(
        static_cast<std::uint64_t>(resource.magicOffset),
        MakeHeader(
            {resource.format, resource.length, resource.width, resource.height, {0, 0, 0, 0}, 0}),
        Bytes(static_cast<std::size_t>(resource.length)));
  }
  builder.Write(ArchiveSetPaths(ArchivePathOf(folder)).part(part));
}

// Runs action once on the first modal Dialog shown while this object lives,
// from inside that dialog's own event loop: the dialog's Show event queues the
// action, which runs as soon as the loop turns. The action must close the
// dialog; one that leaves it open fails the test and the dialog is rejected.
template <typename Dialog>
class WhenShown : public QObject {
 public:
  explicit WhenShown(std::function<void(Dialog&)> action) : action_(std::move(action)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~WhenShown() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool ran() const { return ran_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<Dialog*>(watched);
    if (queued_ || event->type() != QEvent::Show || dialog == nullptr || !dialog->isModal()) {
      return false;
    }
    queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, shown = QPointer<Dialog>(dialog)] {
          if (shown.isNull()) return;
          ran_ = true;
          action_(*shown);
          if (!shown.isNull() && shown->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open";
            shown->reject();
          }
        },
        Qt::QueuedConnection);
    return false;
  }

 private:
  std::function<void(Dialog&)> action_;
  bool queued_ = false;
  bool ran_ = false;
};

}  // namespace sarkvane::testing
