// Form1, the program's only window: the texture list, the info panel, the
// preview pane, the command buttons, the progress labels and the EXTRACT ALL
// menu. It owns the TextureIndex and the folders and wires each event to the
// core operation that does the work.
#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/window_services.h"
#include "export/extract_commands.h"
#include "index/scanner.h"
#include "index/texture_record.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace sarkvane {

class MessageBoxes;
class PreviewWidget;
class QtWindowServices;
class TextureListModel;

// The prompts the window asks through; null ones are Qt's own dialogs and
// message boxes. Tests pass scripted ones, which must outlive the window.
struct WindowPrompts {
  Dialogs* dialogs = nullptr;
  MessageBoxes* messages = nullptr;
};

class Form1 : public QWidget {
  Q_OBJECT

 public:
  explicit Form1(WindowPrompts prompts = {}, QWidget* parent = nullptr);
  ~Form1() override;

  const TextureIndex& index() const { return index_; }
  // The folder the index and the list describe; empty before the first OPEN.
  const std::filesystem::path& archiveFolder() const { return archiveFolder_; }
  // True while a scan or a batch export yields to the event loop.
  bool longOperationRunning() const { return longOperation_; }
  void setScanOptions(const ScanOptions& options) { scanOptions_ = options; }
  // ListIndex: the selected list position, -1 when none.
  int ListIndex() const;

 private:
  void BuildControls();
  void ConnectEvents();

  // OPEN, REPLACE and the batch exports change the index or the archive (or
  // yield while they run): none starts while another one runs, and their
  // buttons are disabled meanwhile.
  void RunExclusive(const std::function<void()>& command);
  void SetExclusiveCommandsEnabled(bool enabled);
  // Runs a command; a failure that escapes the core is shown, not fatal.
  void RunGuarded(const std::function<void()>& command);

  void Open();
  void Replace();
  void ShowExtractAllMenu();
  void ShowRecord(int listPosition);
  void TimerTick();

  TextureIndex index_;
  std::filesystem::path archiveFolder_;
  std::filesystem::path openingFolder_;  // set while OPEN runs
  BatchExportState exportState_;         // exportFolder
  ScanOptions scanOptions_;
  bool longOperation_ = false;

  std::unique_ptr<Dialogs> ownDialogs_;
  std::unique_ptr<MessageBoxes> ownMessages_;
  Dialogs* dialogs_ = nullptr;
  MessageBoxes* messages_ = nullptr;

  QPushButton* command1_ = nullptr;  // OPEN
  QPushButton* command2_ = nullptr;  // EXTRACT
  QPushButton* command3_ = nullptr;  // EXTRACT ALL
  QPushButton* command4_ = nullptr;  // REPLACE
  QPushButton* command5_ = nullptr;  // EXTRACT ALL AS RAW
  QPushButton* command6_ = nullptr;  // EXTRACT AS RAW
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  QLabel* label4_ = nullptr;
  QLabel* label5_ = nullptr;
  QLabel* label6_ = nullptr;
  QListView* list1_ = nullptr;
  TextureListModel* listModel_ = nullptr;
  QPlainTextEdit* text1_ = nullptr;
  PreviewWidget* picture1_ = nullptr;
  QTimer* timer1_ = nullptr;
  QMenu* mnuDrop_ = nullptr;
  QList<QAction*> kindItems_;  // mnuALL .. mnuRAW, in mode order

  std::unique_ptr<QtWindowServices> services_;
  std::unique_ptr<DXDDS> presenter_;  // after services_ and before the pane goes
  PreviewTempFile previewTempFile_;   // reserved at load, for the window's life
};

}  // namespace sarkvane
