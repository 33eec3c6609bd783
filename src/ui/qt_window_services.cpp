/*
 * Carries out what a running operation asks of the window: texts, progress, busy cursor, questions
 * and a turn for the event loop. Index events are passed straight on to the observer. Two flags
 * steer a running operation: ending_ stays set for good and also silences the message boxes, while
 * cancelled_ lasts until the next StartOperation(). Yield() reports both.
 */
#include "ui/qt_window_services.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "ui/ui_text.h"

namespace sarkvane {

Answer QtMessageBoxes::Show(const QString& text, Buttons buttons, Icon icon,
                            const QString& caption) {
  QMessageBox box(icon == Icon::kCritical ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::NoButton, owner_);
  if (buttons == Buttons::kOk) {
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return Answer::kOk;
  }
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  // Anything but a click on Yes counts as No, including closing the box.
  return box.exec() == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

QtWindowServices::QtWindowServices(WindowControls controls, MessageBoxes& messages,
                                   IndexObserver& observer)
    : controls_(controls), messages_(messages), observer_(observer) {}

// An operation cut short may leave the cursor busy; the override is application-wide and would
// outlast this object.
QtWindowServices::~QtWindowServices() { SetBusyCursor(false); }

void QtWindowServices::IndexReplaced(const TextureIndex& index,
                                     const std::filesystem::path& archivePath) {
  observer_.IndexReplaced(index, archivePath);
}

void QtWindowServices::RecordsAppended(const TextureIndex&, std::int32_t first, std::int32_t last) {
  observer_.RecordsAppended(first, last);
}

void QtWindowServices::SetLabel(Label label, std::string_view text) {
  LabelFor(label)->setText(ToDisplayText(text));
}

void QtWindowServices::ShowProgress(std::uint64_t done, std::uint64_t total) {
  if (progressShown_) progressShown_(done, total);
}

void QtWindowServices::SetInfoText(std::string_view text) {
  controls_.info->setPlainText(ToDisplayText(text));
}

void QtWindowServices::SetBusyCursor(bool busy) {
  // Qt stacks override cursors, so a second set would need a second restore. Repeated calls with
  // the same value therefore stop here.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool QtWindowServices::Yield() {
  // Checked before the events too, so that a stopped operation does not run the hook or deliver
  // further input.
  if (ending_ || cancelled_) return false;
  if (yieldHook_) yieldHook_();
  // Handlers run here while the operation is still on the call stack, so they can call
  // EndProgram() or Cancel() on this object.
  QCoreApplication::processEvents();
  return !ending_ &&
         !cancelled_;  // a close or a Cancel among the events ends the operation at once
}

Answer QtWindowServices::ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                                     std::string_view title) {
  // Answered without a box; an OK box has only one possible answer.
  if (ending_) return buttons == Buttons::kOk ? Answer::kOk : Answer::kNo;
  const QString caption = title.empty() ? ApplicationTitle() : ToDisplayText(title);
  return messages_.Show(ToDisplayText(text), buttons, icon, caption);
}

QLabel* QtWindowServices::LabelFor(Label label) const {
  switch (label) {
    case Label::kLabel1: return controls_.label1;
    case Label::kLabel2: return controls_.label2;
    case Label::kLabel3: return controls_.label3;
    case Label::kLabel5: return controls_.label5;
  }
  // A value not handled above falls back to label1.
  return controls_.label1;
}

}  // namespace sarkvane
