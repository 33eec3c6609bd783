// Form1, the program's only window: the texture list, the info panel, the
// preview pane, the command buttons, the progress labels and the EXTRACT ALL
// menu. It owns the TextureIndex and the folders and wires each event to the
// core operation that does the work. The controls keep the names of the
// window's layout (Command1, List1, ...) as their object names.
#pragma once

#include <QRect>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "export/extract_commands.h"
#include "index/scanner.h"
#include "index/texture_record.h"
#include "index/window_services.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"
#include "ui/list_menu.h"
#include "ui/qt_window_services.h"
#include "ui/recorded_choices.h"
#include "ui/window_actions.h"
#include "ui/window_settings.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QProgressBar;
class QPushButton;
class QShortcut;
class QStatusBar;
class QTimer;
class QToolButton;

namespace sarkvane {

class FilterField;
class GalleryView;
class PreviewWidget;
class QtDialogs;
class ViewerWindow;
class TextureListModel;
class TextureListView;
class ThumbnailCache;

// The prompts the window asks through; null ones are Qt's own dialogs and
// message boxes. Tests pass scripted ones, which must outlive the window.
struct WindowPrompts {
  Dialogs* dialogs = nullptr;
  MessageBoxes* messages = nullptr;
};

// The items of the EXTRACT ALL menu, in menu order.
enum class ExtractKind { kAll, kDds, kTga, kShp, kRaw };

class Form1 : public QWidget, private IndexObserver {
  Q_OBJECT

 public:
  explicit Form1(WindowPrompts prompts = {}, QWidget* parent = nullptr);
  ~Form1() override;

  const TextureIndex& index() const { return index_; }
  // The folder the index and the list describe; empty before the first OPEN.
  const std::filesystem::path& archiveFolder() const { return archiveFolder_; }
  // The gallery of thumbnails, shown in place of the preview pane (Ctrl+G).
  GalleryView* gallery() const { return gallery_; }
  // The viewer window, once it was opened; null before.
  ViewerWindow* viewer() const { return viewer_; }
  void setScanOptions(const ScanOptions& options) { scanOptions_ = options; }
  // ListIndex: the selected texture's position in the whole list (its record
  // number - 1), -1 when none; a filter narrows what the list shows, not this.
  int ListIndex() const;
  // Opens folder as OPEN does after its prompt (at start, on a drop, on F5).
  void OpenFolder(const std::filesystem::path& folder);
  // Opens folder once the window is on the screen and painted (the folder named
  // at start): its questions and messages then stand over the window, wherever
  // the window system put it.
  void OpenFolderOnceShown(const std::filesystem::path& folder);
  // For tests: runs at every yield of a long operation, before the pending events.
  void setYieldHook(std::function<void()> hook);
  // The size of the window's layout as it was drawn: the smallest the window
  // takes on a screen that has the room.
  static QSize LayoutSize();

 protected:
  // Ends the program at once: the running scan or batch stops at its next yield.
  void closeEvent(QCloseEvent* event) override;
  // A folder, or any file inside one, dropped onto the window opens that folder.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The list and the pane take the room the window has beyond its layout.
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void BuildStatusBar();
  // Lays the controls out for the window's size.
  void LayOut();
  // The smallest size and the first size and place: the remembered ones, kept
  // inside the screen's available area.
  void FitToScreen();
  // Says what the last command did, in the status bar.
  void Tell(const QString& text);
  // The progress of the whole work of a long operation, with its Cancel.
  void ShowProgress(std::uint64_t done, std::uint64_t total);
  void HideProgress();
  void ConnectEvents();

  // The index hand-off: the folder, the list and the selection follow the index.
  void IndexReplaced(const TextureIndex& index, const std::filesystem::path& archivePath) override;
  void RecordsAppended(std::int32_t first, std::int32_t last) override;

  // OPEN, REPLACE and the batch exports change the index or the archive (or
  // yield while they run): none starts while another one runs, and their
  // buttons are disabled meanwhile.
  void RunExclusive(const std::function<void()>& command);
  // Enables each command when it can act: not during another exclusive one,
  // those on the selection only with a selection, the batches only with records.
  void UpdateCommandStates();
  // Runs a command; a failure that escapes the core is shown, not fatal.
  void RunGuarded(const std::function<void()>& command);

  void Open();
  // The folder prompt's title for what it chooses (the window's own prompts only).
  void SetFolderPromptTitle(const QString& title);
  void OpenFolderNow(const std::filesystem::path& folder);
  void ShowFolderInTitle();
  void ExtractSelected(ExportLayout layout);
  void ExtractAllOf(ExtractKind kind);
  void ExtractAllAsRaw();
  void ExtractAllAsPng();
  void ReportBatch(const BatchSummary& summary);
  void Replace();
  void ShowExtractAllMenu();
  // The list's context menu, its items enabled for the selected line.
  void ShowListMenu(const QPoint& globalPosition);
  void RestoreSelected();
  void RestoreAll();
  void ReplaceFromFolderCommand();
  void WriteBackFrom(const std::filesystem::path& folder);
  void MakePackCommand();
  void ApplyPackCommand();
  // Each of the records shows what the index holds now, the selection too.
  void ShowChangedRecords(const std::vector<std::int32_t>& recordNumbers);
  // Marks the textures that differ from their kept original, as list --changed finds them.
  void MarkChangedTextures();

  // The viewer window, made on first use; it follows the selection while shown.
  void OpenViewer();

  // The gallery takes the preview pane's place and the room below the list's top.
  void ShowGallery(bool shown);

  // Steps the selection by delta lines of the list as it is filtered.
  void StepSelection(int delta);

  // The filter field over the list: typing or Ctrl+F opens it, Esc closes it.
  void TypeIntoFilter(const QString& typed);
  void FocusFilter();
  void ApplyFilter(const QString& query);
  void CloseFilter();
  std::int32_t SelectedRecord() const;  // 0 when none

  // What the info panel and the pane show: always the selected line, or nothing.
  void ShowSelection();
  void ShowRecord(std::int32_t recordNumber);
  void ShowNothing();
  void TimerTick();

  // The list model reads the index: it is declared after it, so it goes first.
  TextureIndex index_;
  std::unique_ptr<TextureListModel> listModel_;
  std::filesystem::path archiveFolder_;
  BatchExportState exportState_;  // exportFolder
  ScanOptions scanOptions_;
  bool longOperation_ = false;
  bool galleryShown_ = false;
  WindowSettings settings_;
  std::int32_t shownRecord_ = 0;       // what the panel and the pane show, 0 for nothing
  std::int32_t rememberedRecord_ = 0;  // the selection a filter without matches put aside

  std::unique_ptr<Dialogs> ownDialogs_;
  QtDialogs* qtDialogs_ = nullptr;  // ownDialogs_, when the window asks through Qt
  std::unique_ptr<MessageBoxes> ownMessages_;
  RecordedChoices choices_;  // the prompts below, keeping the last answer
  Dialogs* dialogs_ = nullptr;
  MessageBoxes* messages_ = nullptr;

  // Children of the window, deleted by Qt after the members above and below.
  QPushButton* openButton_ = nullptr;           // Command1
  QPushButton* extractButton_ = nullptr;        // Command2
  QPushButton* extractAllButton_ = nullptr;     // Command3
  QPushButton* replaceButton_ = nullptr;        // Command4
  QPushButton* extractAllRawButton_ = nullptr;  // Command5
  QPushButton* extractRawButton_ = nullptr;     // Command6
  QLabel* scanProgressLabel_ = nullptr;         // Label1
  QLabel* partProgressLabel_ = nullptr;         // Label2
  QLabel* foundLabel_ = nullptr;                // Label3
  QLabel* infoHeading_ = nullptr;               // Label4
  QLabel* batchProgressLabel_ = nullptr;        // Label5
  QLabel* creditLabel_ = nullptr;               // Label6
  TextureListView* textureList_ = nullptr;      // List1
  ThumbnailCache* thumbnails_ = nullptr;        // before the gallery, which paints from it
  GalleryView* gallery_ = nullptr;              // List1's rows as thumbnails
  QToolButton* galleryButton_ = nullptr;
  QPlainTextEdit* infoPanel_ = nullptr;   // Text1
  PreviewWidget* previewPane_ = nullptr;  // Picture1
  QTimer* redrawTimer_ = nullptr;         // Timer1
  QMenu* extractAllMenu_ = nullptr;       // mnuDrop
  std::array<QAction*, 5> kindItems_{};   // mnuALL .. mnuRAW, by ExtractKind
  QAction* pngItem_ = nullptr;            // mnuPNG: ALL as PNG
  FilterField* filterField_ = nullptr;
  QShortcut* closeFilterKey_ = nullptr;  // Esc, anywhere in the window while the filter is open
  QStatusBar* statusBar_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  ViewerWindow* viewer_ = nullptr;
  WindowActions actions_;
  ListMenu listMenu_;                 // mnuList
  std::filesystem::path packFolder_;  // the last folder written back
  std::filesystem::path folderOnceShown_;

  // Each control with its rectangle in the layout and the shares of the room
  // beyond the layout (x and y, in width and height) that move and grow it.
  struct Placed {
    QWidget* widget;
    QRect layout;
    double moveX, moveY, growWidth, growHeight;
  };
  std::vector<Placed> placed_;

  std::unique_ptr<QtWindowServices> services_;
  std::unique_ptr<DXDDS> presenter_;  // after services_, which it tells its messages
  // Reserved at load, for the window's life; registered for removal should a
  // second termination signal end the process before the window's own cleanup.
  PreviewTempFile previewTempFile_;
};

}  // namespace sarkvane
