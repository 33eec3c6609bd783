// The window services for Qt: the labels, Text1, the application-wide busy
// cursor, yielding to the event loop and message boxes. The index events go to
// the window, which keeps its folder, list and selection in step with the index.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "index/window_services.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace sarkvane {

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

// Where the index events go.
class IndexObserver {
 public:
  virtual void IndexReplaced(const TextureIndex& index,
                             const std::filesystem::path& archivePath) = 0;
  virtual void RecordsAppended(std::int32_t first, std::int32_t last) = 0;

 protected:
  ~IndexObserver() = default;
};

struct WindowControls {
  QLabel* label1 = nullptr;
  QLabel* label2 = nullptr;
  QLabel* label3 = nullptr;
  QLabel* label5 = nullptr;
  QPlainTextEdit* info = nullptr;
};

class QtWindowServices final : public WindowServices {
 public:
  QtWindowServices(WindowControls controls, MessageBoxes& messages, IndexObserver& observer);
  ~QtWindowServices() override;
  QtWindowServices(const QtWindowServices&) = delete;
  QtWindowServices& operator=(const QtWindowServices&) = delete;

  void IndexReplaced(const TextureIndex& index, const std::filesystem::path& archivePath) override;
  void RecordsAppended(const TextureIndex& index, std::int32_t first, std::int32_t last) override;
  void SetLabel(Label label, std::string_view text) override;
  void ShowProgress(std::uint64_t done, std::uint64_t total) override;
  void SetInfoText(std::string_view text) override;
  void SetBusyCursor(bool busy) override;
  // False once the program is ending or the running operation was cancelled;
  // otherwise runs the pending events.
  bool Yield() override;
  // Once the program is ending nothing is shown any more: a question is
  // answered No, which never lets an operation write.
  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title = {}) override;

  // The program is ending: the running operation stops at its next yield.
  void EndProgram() { ending_ = true; }
  bool ending() const { return ending_; }
  // Cancel: the running operation stops at its next yield. Each new operation
  // starts uncancelled.
  void Cancel() { cancelled_ = true; }
  void StartOperation() { cancelled_ = false; }
  bool cancelled() const { return cancelled_; }
  // Where the progress of the whole work goes.
  void SetProgressShown(std::function<void(std::uint64_t, std::uint64_t)> shown) {
    progressShown_ = std::move(shown);
  }

  // For tests: runs at every yield, before the pending events.
  void SetYieldHook(std::function<void()> hook) { yieldHook_ = std::move(hook); }

 private:
  QLabel* LabelFor(Label label) const;

  WindowControls controls_;
  MessageBoxes& messages_;
  IndexObserver& observer_;
  std::function<void()> yieldHook_;
  std::function<void(std::uint64_t, std::uint64_t)> progressShown_;
  bool busy_ = false;  // the override cursor is set once and restored once
  bool ending_ = false;
  bool cancelled_ = false;
};

}  // namespace sarkvane
