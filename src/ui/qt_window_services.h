// The window services for Qt: List1 through its model, the labels, Text1, the
// application-wide busy cursor, yielding to the event loop and message boxes.
#pragma once

#include <QString>
#include <functional>

#include "common/window_services.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace sarkvane {

class TextureListModel;

// The message-box part of the services, apart so that tests can answer it.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // text and caption are ready to show; the caption is never empty.
  virtual Answer Show(const QString& text, Buttons buttons, Icon icon, const QString& caption) = 0;
};

// Modal QMessageBoxes over the window; with Yes and No, Yes is the default.
class QtMessageBoxes final : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* owner) : owner_(owner) {}
  Answer Show(const QString& text, Buttons buttons, Icon icon, const QString& caption) override;

 private:
  QWidget* owner_;
};

// The caption of every message box that names no title of its own, and the window's title.
inline QString ApplicationTitle() { return QStringLiteral("Sarkvane v1.1b"); }

struct WindowControls {
  TextureListModel* list = nullptr;
  QLabel* label1 = nullptr;
  QLabel* label2 = nullptr;
  QLabel* label3 = nullptr;
  QLabel* label5 = nullptr;
  QPlainTextEdit* info = nullptr;
};

class QtWindowServices final : public WindowServices {
 public:
  // listCleared runs after every ClearList: the index is being replaced.
  QtWindowServices(WindowControls controls, MessageBoxes& messages,
                   std::function<void()> listCleared = {});
  ~QtWindowServices() override;
  QtWindowServices(const QtWindowServices&) = delete;
  QtWindowServices& operator=(const QtWindowServices&) = delete;

  void IndexReplaced(const TextureIndex& index, const std::filesystem::path& archivePath) override;
  void RecordsAppended(const TextureIndex& index, std::int32_t first, std::int32_t last) override;
  void SetLabel(Label label, std::string_view text) override;
  void SetInfoText(std::string_view text) override;
  void SetBusyCursor(bool busy) override;
  bool Yield() override;
  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title = {}) override;

  bool busy() const { return busy_; }

 private:
  QLabel* LabelFor(Label label) const;

  WindowControls controls_;
  MessageBoxes& messages_;
  std::function<void()> listCleared_;
  bool busy_ = false;  // the override cursor is set once and restored once
};

}  // namespace sarkvane
