#include "ui/qt_window_services.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "ui/texture_list_model.h"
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
  return box.exec() == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

QtWindowServices::QtWindowServices(WindowControls controls, MessageBoxes& messages,
                                   std::function<void()> listCleared)
    : controls_(controls), messages_(messages), listCleared_(std::move(listCleared)) {}

QtWindowServices::~QtWindowServices() { SetBusyCursor(false); }

void QtWindowServices::IndexReplaced(const TextureIndex&, const std::filesystem::path&) {
  controls_.list->Clear();
  if (listCleared_) listCleared_();
  controls_.list->ShowWholeIndex();
}

// The model shows the records the index now holds.
void QtWindowServices::RecordsAppended(const TextureIndex&, std::int32_t first, std::int32_t last) {
  for (std::int32_t k = first; k <= last; ++k) controls_.list->NoteAppended();
}

void QtWindowServices::SetLabel(Label label, std::string_view text) {
  LabelFor(label)->setText(ToDisplayText(text));
}

void QtWindowServices::SetInfoText(std::string_view text) {
  controls_.info->setPlainText(ToDisplayText(text));
}

void QtWindowServices::SetBusyCursor(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

bool QtWindowServices::Yield() {
  controls_.list->ShowPendingRows();
  QCoreApplication::processEvents();
  return true;
}

Answer QtWindowServices::ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                                     std::string_view title) {
  const QString caption = title.empty() ? ApplicationTitle() : ToDisplayText(title);
  return messages_.Show(ToDisplayText(text), buttons, icon, caption);
}

QLabel* QtWindowServices::LabelFor(Label label) const {
  switch (label) {
    case Label::kLabel1:
      return controls_.label1;
    case Label::kLabel2:
      return controls_.label2;
    case Label::kLabel3:
      return controls_.label3;
    case Label::kLabel5:
      return controls_.label5;
  }
  return controls_.label1;
}

}  // namespace sarkvane
