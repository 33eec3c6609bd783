/*
 * Runs the main window: it builds the controls, opens an archive's index and turns clicks, menu
 * items, keys and drops into commands on the selected record or the whole list. Commands that must
 * not overlap go through RunExclusive, which runs them by way of RunGuarded so that an exception
 * becomes a message. The list and the gallery share one model and one selection, and the filter
 * narrows that model; a change of selection ends in ShowRecord or ShowNothing, which fill the info
 * panel, viewer and preview. After a write into the archive, ShowChangedRecords brings marks,
 * thumbnails and preview up to date.
 */
#include "ui/form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <exception>
#include <utility>

#include "common/utf8_path.h"
#include "import/make_pack.h"
#include "import/pack_manifest.h"
#include "import/replace_all.h"
#include "import/replace_command.h"
#include "import/restore_original.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/info_text.h"
#include "index/originals_store.h"
#include "ui/export_messages.h"
#include "ui/filter_field.h"
#include "ui/gallery_view.h"
#include "ui/preview_widget.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_window_services.h"
#include "ui/screen_fit.h"
#include "ui/texture_list_model.h"
#include "ui/texture_list_view.h"
#include "ui/thumbnail_cache.h"
#include "ui/ui_text.h"
#include "ui/viewer_window.h"
#include "ui/wrapping_button.h"

namespace sarkvane {
namespace {

// The window was laid out in twips, 15 to the pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
// Adding half a pixel's twips before dividing rounds to the nearest pixel: 22 twips give (22 + 7)
// / 15 = 1, 23 give 2. Meant for values from zero up, as integer division cuts toward zero.
constexpr int ToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

struct Placement {
  int left, top, width, height;  // twips
};

constexpr Placement kForm1{60, 450, 10245, 7410};  // the size is the client area's
constexpr Placement kCommand1{120, 120, 1215, 735};
constexpr Placement kLabel1{120, 960, 1215, 495};
constexpr Placement kLabel2{120, 1560, 1215, 495};
constexpr Placement kLabel3{120, 2160, 1215, 495};
constexpr Placement kLabel5{120, 2760, 1335, 735};
constexpr Placement kGalleryButton{120, 3600, 1215, 495};
constexpr Placement kLabel6{120, 6840, 1335, 255};
constexpr Placement kList1{1560, 120, 3015, 7080};
constexpr Placement kLabel4{4680, 120, 975, 255};
constexpr Placement kText1{4680, 360, 2415, 2775};
constexpr Placement kPicture1{4680, 3240, 5415, 3975};
constexpr Placement kCommand4{7320, 360, 1335, 735};
constexpr Placement kCommand2{7320, 1200, 1335, 735};
constexpr Placement kCommand3{7320, 2040, 1335, 735};
constexpr Placement kCommand6{8760, 1200, 1335, 735};
constexpr Placement kCommand5{8760, 2040, 1335, 735};

constexpr int kTimer1IntervalMs = 100;
constexpr int kProgressSteps = 1000;  // the progress bar's steps over the whole work
// The controls were sized for a small 8-point font: about 11 pixels at 96 dpi.
constexpr int kFontPixelSize = 11;
constexpr int kThumbnailSide = 96;  // the gallery's thumbnails, in pixels

QRect InPixels(const Placement& placement) {
  return QRect(ToPixels(placement.left), ToPixels(placement.top), ToPixels(placement.width),
               ToPixels(placement.height));
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, const Placement& placement) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(InPixels(placement));
  return widget;
}

// How each control follows the window's size beyond the layout: the shares of
// the extra width and height that move it and that grow it. The list takes a
// third of the width and all the height; the info panel and the pane the rest
// of the width, the pane two thirds of the height; the commands stay at the
// right, the credit line at the bottom.
struct Growth {
  // 0 leaves an edge alone, 1 moves it by all the extra pixels. LayOut applies moveX + growWidth
  // to the right edge, so the shares of neighbours must fit together, or they overlap or drift
  // apart as the window grows.
  double moveX, moveY, growWidth, growHeight;
};
constexpr double kListShare = 1.0 / 3;
constexpr Growth kStays{0, 0, 0, 0};
constexpr Growth kAtBottom{0, 1, 0, 0};
constexpr Growth kListGrowth{0, 0, kListShare, 1};
constexpr Growth kBesideList{kListShare, 0, 0, 0};
// The panel moves by the third the list grows and takes the other two thirds, so its right edge
// keeps its distance from the commands, which move by the whole width. Its third of the height is
// what kPaneGrowth moves the pane down by.
constexpr Growth kInfoGrowth{kListShare, 0, 1 - kListShare, 1.0 / 3};
constexpr Growth kPaneGrowth{kListShare, 1.0 / 3, 1 - kListShare, 2.0 / 3};
constexpr Growth kAtRight{1, 0, 0, 0};

// On a screen smaller than the layout, the list and the pane give up this much
// of their height at most, so that the window still fits.
constexpr int kMostHeightGivenUp = 160;

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption,
                        const Placement& placement) {
  return Place(new WrappingButton(QString::fromLatin1(caption), parent), name, placement);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const Placement& placement) {
  auto* label = Place(new QLabel(QString::fromLatin1(text), parent), name, placement);
  label->setTextFormat(Qt::PlainText);  // names and texts are shown as they are
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

std::int32_t ExtractModeOf(ExtractKind kind) {
  switch (kind) {
    case ExtractKind::kAll: return extract_mode::kAll;
    case ExtractKind::kDds: return extract_mode::kDds;
    case ExtractKind::kTga: return extract_mode::kTga;
    case ExtractKind::kShp: return extract_mode::kShp;
    case ExtractKind::kRaw: return extract_mode::kRaw;
  }
  return extract_mode::kAll;
}

}  // namespace

// Prompts the caller passes are used but not owned; for a null one the window makes its own. The
// order below matters: services_ takes the labels BuildControls makes, ConnectEvents needs
// services_ and the controls, and FitToScreen lays out what both build steps made.
Form1::Form1(WindowPrompts prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      listModel_(std::make_unique<TextureListModel>(index_)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ApplicationTitle());
  QFont smallFont = font();
  smallFont.setPixelSize(kFontPixelSize);
  setFont(smallFont);
  setAcceptDrops(true);

  if (prompts.dialogs == nullptr) {
    auto dialogs = std::make_unique<QtDialogs>(this);
    // Kept beside the owning pointer for calls on the Qt dialogs themselves, such as
    // setFolderTitle. With the caller's dialogs it is not set, so the code that uses it tests for
    // null.
    qtDialogs_ = dialogs.get();
    ownDialogs_ = std::move(dialogs);
  }
  if (prompts.messages == nullptr) ownMessages_ = std::make_unique<QtMessageBoxes>(this);
  choices_.setPrompts(prompts.dialogs != nullptr ? *prompts.dialogs : *ownDialogs_);
  dialogs_ = &choices_;
  messages_ = prompts.messages != nullptr ? prompts.messages : ownMessages_.get();

  BuildControls();
  BuildStatusBar();
  services_ = std::make_unique<QtWindowServices>(
      WindowControls{scanProgressLabel_, partProgressLabel_, foundLabel_, batchProgressLabel_,
                     infoPanel_},
      *messages_, static_cast<IndexObserver&>(*this));
  services_->SetProgressShown(
      [this](std::uint64_t done, std::uint64_t total) { ShowProgress(done, total); });
  ConnectEvents();
  FitToScreen();

  // Initialize: the presenter's device on the pane, at the pane's size in pixels.
  presenter_ = std::make_unique<DXDDS>(*services_, MakePreviewSystem());
  // FitToScreen may already have given the pane another size; resizeEvent compares the two and
  // resizes the presenter when they differ.
  presenter_->InitPresenter(*previewPane_,
                            PaneRect{0, 0, ToPixels(kPicture1.width), ToPixels(kPicture1.height)});
  // Load: the temporary preview file; without one every preview shows black.
  try {
    previewTempFile_ = ReserveTempFile();
  } catch (const std::exception&) {
    // The system names no temporary folder: as when the reservation fails.
  }
  UpdateCommandStates();
  // The tick handler uses presenter_ and previewPane_, so the timer starts only once both exist.
  redrawTimer_->start();
}

Form1::~Form1() {
  delete viewer_;  // while everything it was shown from is still there
  viewer_ = nullptr;
  // The view lets go of the model before the model and the index go.
  disconnect(textureList_->selectionModel(), nullptr, this, nullptr);
  // The selection handler was cut off first: taking the model away could otherwise run it, and it
  // would show records through parts that are going.
  gallery_->setModel(nullptr);
  textureList_->setModel(nullptr);
}

// Makes the controls, then records in placed_ how the laid-out ones follow a resize. Later steps
// lean on earlier ones: the gallery takes the list's model and selection, the filter field sits
// inside the list and sizes itself from it, and the list menu is built from actions_.
void Form1::BuildControls() {
  openButton_ = MakeButton(this, "Command1", "OPEN", kCommand1);
  scanProgressLabel_ = MakeLabel(this, "Label1", "", kLabel1);
  partProgressLabel_ = MakeLabel(this, "Label2", "", kLabel2);
  foundLabel_ = MakeLabel(this, "Label3", "", kLabel3);
  batchProgressLabel_ = MakeLabel(this, "Label5", "", kLabel5);
  creditLabel_ = MakeLabel(this, "Label6", "Sarkvane tool", kLabel6);
  creditLabel_->setWordWrap(false);  // one line high

  textureList_ = Place(new TextureListView(this), "List1", kList1);
  textureList_->setModel(listModel_.get());
  textureList_->setUniformItemSizes(true);  // 100,000 names lay out at once
  textureList_->setSelectionMode(QAbstractItemView::SingleSelection);
  textureList_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  // The gallery shows the list's rows with the list's selection.
  thumbnails_ = new ThumbnailCache(kThumbnailSide, ThumbnailCache::kDefaultBound, 0, this);
  gallery_ = new GalleryView(*listModel_, index_, *thumbnails_, this);
  gallery_->setObjectName(QStringLiteral("Gallery"));
  gallery_->setModel(listModel_.get());
  // Must come after setModel, which gives a view a selection model of its own. This replaces it
  // with the list's, so a click in either view selects in both and one selectionChanged connection
  // serves them.
  gallery_->setSelectionModel(textureList_->selectionModel());
  gallery_->setSelectionMode(QAbstractItemView::SingleSelection);
  gallery_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gallery_->setContextMenuPolicy(Qt::CustomContextMenu);
  gallery_->hide();
  galleryButton_ = Place(new QToolButton(this), "galleryButton", kGalleryButton);

  infoHeading_ = MakeLabel(this, "Label4", "INFO", kLabel4);
  infoPanel_ = Place(new QPlainTextEdit(this), "Text1", kText1);
  infoPanel_->setReadOnly(true);
  previewPane_ = Place(new PreviewWidget(this), "Picture1", kPicture1);

  replaceButton_ = MakeButton(this, "Command4", "REPLACE", kCommand4);
  extractButton_ = MakeButton(this, "Command2", "EXTRACT", kCommand2);
  extractAllButton_ = MakeButton(this, "Command3", "EXTRACT ALL", kCommand3);
  extractRawButton_ = MakeButton(this, "Command6", "EXTRACT AS RAW", kCommand6);
  extractAllRawButton_ = MakeButton(this, "Command5", "EXTRACT ALL AS RAW", kCommand5);

  redrawTimer_ = new QTimer(this);
  redrawTimer_->setObjectName(QStringLiteral("Timer1"));
  redrawTimer_->setInterval(kTimer1IntervalMs);

  extractAllMenu_ = new QMenu(QStringLiteral("drop"), this);
  extractAllMenu_->setObjectName(QStringLiteral("mnuDrop"));
  const auto addItem = [this](const char* name, const char* caption) {
    QAction* item = extractAllMenu_->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  addItem("mnuType", "Type")->setEnabled(false);  // a caption only
  extractAllMenu_->addSeparator()->setObjectName(QStringLiteral("sep"));
  // The order must be that of ExtractKind's values: ConnectEvents finds each item by the kind cast
  // to an index.
  kindItems_ = {addItem("mnuALL", "ALL"), addItem("mnuDDS", "DDS"), addItem("mnuTGA", "TGA"),
                addItem("mnuSHP", "SHP"), addItem("mnuRAW", "RAW")};
  extractAllMenu_->addSeparator();
  pngItem_ = addItem("mnuPNG", "ALL as PNG");

  // Keeps the layout's rectangle, not the current one, so that LayOut starts from the same numbers
  // each time and rounding does not add up over many resizes.
  const auto follow = [this](QWidget* widget, const Placement& placement, const Growth& growth) {
    placed_.push_back({widget, InPixels(placement), growth.moveX, growth.moveY, growth.growWidth,
                       growth.growHeight});
  };
  for (auto [widget, placement] : {std::pair<QWidget*, Placement>{openButton_, kCommand1},
                                   {scanProgressLabel_, kLabel1},
                                   {partProgressLabel_, kLabel2},
                                   {foundLabel_, kLabel3},
                                   {batchProgressLabel_, kLabel5},
                                   {galleryButton_, kGalleryButton}}) {
    follow(widget, placement, kStays);
  }
  follow(creditLabel_, kLabel6, kAtBottom);
  follow(textureList_, kList1, kListGrowth);
  follow(infoHeading_, kLabel4, kBesideList);
  follow(infoPanel_, kText1, kInfoGrowth);
  follow(previewPane_, kPicture1, kPaneGrowth);
  for (auto [widget, placement] : {std::pair<QWidget*, Placement>{replaceButton_, kCommand4},
                                   {extractButton_, kCommand2},
                                   {extractAllButton_, kCommand3},
                                   {extractRawButton_, kCommand6},
                                   {extractAllRawButton_, kCommand5}}) {
    follow(widget, placement, kAtRight);
  }

  // Added around the window's own controls.
  filterField_ = new FilterField(textureList_);
  // Closes the filter while the keyboard is elsewhere in the window. It is enabled when the filter
  // is opened and goes off again with it.
  closeFilterKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  closeFilterKey_->setContext(Qt::WindowShortcut);
  closeFilterKey_->setEnabled(false);
  actions_ = MakeWindowActions(*this);
  listMenu_ = BuildListMenu(this, actions_);
  galleryButton_->setDefaultAction(actions_.gallery);
  textureList_->setContextMenuPolicy(Qt::CustomContextMenu);  // right click and the menu key
}

// The window is a plain QWidget, so the bar is an ordinary child that LayOut puts along the
// bottom. The progress bar and Cancel are permanent widgets, which a message from Tell does not
// cover.
void Form1::BuildStatusBar() {
  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("statusBar"));
  statusBar_->setSizeGripEnabled(false);
  progressBar_ = new QProgressBar(statusBar_);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setRange(0, kProgressSteps);
  progressBar_->setMaximumWidth(ToPixels(kPicture1.width) / 2);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), statusBar_);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  cancelButton_->setToolTip(
      QStringLiteral("Stops the work after the texture at hand; nothing is left half-written"));
  statusBar_->addPermanentWidget(progressBar_);
  statusBar_->addPermanentWidget(cancelButton_);
  progressBar_->hide();
  cancelButton_->hide();
}

// With the constants above this is 683 by 494 pixels, without the status bar: LayOut and
// FitToScreen account for its height themselves.
QSize Form1::LayoutSize() { return {ToPixels(kForm1.width), ToPixels(kForm1.height)}; }

// Works out each control afresh from its layout rectangle and the window's extra size. A narrower
// window counts as no extra width; the height may fall up to 160 pixels short, and the shares then
// work with a negative number: at -160 Picture1 moves up 53 pixels and its height goes from 265 to
// 158.
void Form1::LayOut() {
  const int statusHeight = statusBar_->sizeHint().height();
  const QSize extra = QSize(width(), height() - statusHeight) - LayoutSize();
  const int dx = std::max(extra.width(), 0);
  const int dy = std::max(extra.height(), -kMostHeightGivenUp);
  for (const Placed& control : placed_) {
    const QRect& at = control.layout;
    // With 100 extra pixels the list's right edge goes to 104 + 201 + 33 = 338 and Picture1's left
    // edge to 312 + 33 = 345, still 7 apart.
    const int left = at.left() + static_cast<int>(control.moveX * dx);
    const int top = at.top() + static_cast<int>(control.moveY * dy);
    // The right and bottom edges are rounded as their controls' edges are, so that
    // neighbours keep their gaps.
    const int right =
        at.left() + at.width() + static_cast<int>((control.moveX + control.growWidth) * dx);
    const int bottom =
        at.top() + at.height() + static_cast<int>((control.moveY + control.growHeight) * dy);
    control.widget->setGeometry(left, top, right - left, bottom - top);
  }
  if (galleryShown_) {
    // The gallery takes the pane's place and reaches left under the list. At the layout's size the
    // list shrinks from 472 to 216 - 8 - 8 = 200 pixels high. The hidden pane is still placed
    // above, as its rectangle is the measure here.
    const QRect list = textureList_->geometry();
    const QRect pane = previewPane_->geometry();
    const int gap = pane.left() - list.right();  // kept between the list and the gallery too
    gallery_->setGeometry(QRect(QPoint(list.left(), pane.top()), pane.bottomRight()));
    textureList_->setGeometry(list.left(), list.top(), list.width(), pane.top() - gap - list.top());
  }
  statusBar_->setGeometry(0, height() - statusHeight, width(), statusHeight);
  if (filterField_->isVisible()) filterField_->Place();
}

void Form1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  // The preview is drawn at the pane's new size.
  const PaneRect pane{0, 0, previewPane_->width(), previewPane_->height()};
  // presenter_ is null when a resize comes before the constructor has made it. The rectangle
  // starts at 0, 0, so right and bottom are the pane's width and height.
  if (presenter_ != nullptr && (presenter_->paneRect().right != pane.right ||
                                presenter_->paneRect().bottom != pane.bottom)) {
    presenter_->ResizePane(pane);
    // Marks the frame on screen as out of date before drawing; if this draw does not reach the
    // pane, TimerTick sees that and tries again.
    previewPane_->AwaitNewFrame();
    presenter_->RenderPreview();
  }
}

void Form1::FitToScreen() {
  const QSize layout = LayoutSize() + QSize(0, statusBar_->sizeHint().height());
  const QScreen* screen = this->screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), layout);
  // Room for the frame the window system adds, before the window has one.
  const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 2;
  const QSize frameExtra(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border);
  const QSize room = available.size() - frameExtra;
  // In a smaller room the smallest size follows it, but not below the layout's height less 160,
  // the least LayOut works with. With a status bar of 22 pixels the layout is 516 high: room for
  // 400 gives 400, room for 300 gives 356.
  setMinimumSize(
      std::min(layout.width(), room.width()),
      std::max(std::min(layout.height(), room.height()), layout.height() - kMostHeightGivenUp));
  const QByteArray remembered = settings_.windowGeometry();
  // restoreGeometry returns false for data it cannot read, which then counts as nothing
  // remembered.
  const bool restored = !remembered.isEmpty() && restoreGeometry(remembered);
  if (!restored) resize(layout);
  // The smallest size has the last word over the room. The size is settled before the move below,
  // which fits the whole frame into the screen.
  resize(size().boundedTo(room).expandedTo(minimumSize()));
  // A remembered place off this screen (another screen then, or a larger one) is moved onto it.
  if (restored) move(FitInside(QRect(pos(), size() + frameExtra), available).topLeft());
  // Called directly, since a hidden window gets its resize event only when it is shown.
  LayOut();
}

void Form1::Tell(const QString& text) { statusBar_->showMessage(text); }

// Turns done of total into the bar's 1000 steps: 250 of 800 gives 250 * 1000 / 800 = 312. A total
// of zero is dropped, as it would divide by zero, and done is capped at total so that the bar
// cannot pass its end. The first report of an operation brings the bar and an enabled Cancel
// button into view.
void Form1::ShowProgress(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  progressBar_->setValue(
      static_cast<int>(std::min<std::uint64_t>(done, total) * kProgressSteps / total));
  if (!progressBar_->isVisible()) {
    progressBar_->show();
    cancelButton_->show();
    cancelButton_->setEnabled(true);
  }
}

void Form1::HideProgress() {
  progressBar_->hide();
  cancelButton_->hide();
  progressBar_->reset();
}

// Ties signals to commands. Those that open a folder, write into the archive or run a batch are
// exclusive, so that a second one cannot start while the first yields; extracting one texture and
// viewing use only RunGuarded and stay usable during a long operation.
void Form1::ConnectEvents() {
  connect(cancelButton_, &QPushButton::clicked, this, [this] {
    services_->Cancel();
    cancelButton_->setEnabled(false);  // once is enough; the work stops at its next yield
  });
  connect(closeFilterKey_, &QShortcut::activated, this, [this] { CloseFilter(); });
  const auto onClick = [this](QPushButton* command, auto handler) {
    connect(command, &QPushButton::clicked, this, handler);
  };
  onClick(openButton_, [this] { RunExclusive([this] { Open(); }); });
  onClick(extractButton_,
          [this] { RunGuarded([this] { ExtractSelected(ExportLayout::kConverted); }); });
  onClick(extractRawButton_,
          [this] { RunGuarded([this] { ExtractSelected(ExportLayout::kRaw); }); });
  onClick(extractAllButton_, [this] { RunExclusive([this] { ShowExtractAllMenu(); }); });
  for (const ExtractKind kind : {ExtractKind::kAll, ExtractKind::kDds, ExtractKind::kTga,
                                 ExtractKind::kShp, ExtractKind::kRaw}) {
    connect(kindItems_[static_cast<std::size_t>(kind)], &QAction::triggered, this,
            [this, kind] { RunExclusive([this, kind] { ExtractAllOf(kind); }); });
  }
  onClick(extractAllRawButton_, [this] { RunExclusive([this] { ExtractAllAsRaw(); }); });
  connect(pngItem_, &QAction::triggered, this,
          [this] { RunExclusive([this] { ExtractAllAsPng(); }); });
  onClick(replaceButton_, [this] { RunExclusive([this] { Replace(); }); });
  connect(textureList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateCommandStates();
    // A filter that keeps the selected texture selects it again: nothing to show anew.
    if (SelectedRecord() != shownRecord_) RunGuarded([this] { ShowSelection(); });
  });
  connect(redrawTimer_, &QTimer::timeout, this, [this] { TimerTick(); });

  connect(actions_.open, &QAction::triggered, this, [this] { RunExclusive([this] { Open(); }); });
  // Sent through the button, whose click() does nothing while it is disabled, so that the action
  // shares its state and its handler.
  connect(actions_.extract, &QAction::triggered, extractButton_, &QPushButton::click);
  connect(actions_.replace, &QAction::triggered, replaceButton_, &QPushButton::click);
  // OpenFolder is itself exclusive. Another RunExclusive around it would make the inner one turn
  // the command away, and nothing would open.
  connect(actions_.reopen, &QAction::triggered, this, [this] { OpenFolder(archiveFolder_); });
  connect(actions_.quit, &QAction::triggered, this, &QWidget::close);
  connect(actions_.filter, &QAction::triggered, this, [this] { FocusFilter(); });
  connect(actions_.view, &QAction::triggered, this,
          [this] { RunGuarded([this] { OpenViewer(); }); });
  OnDoubleClick(*previewPane_, [this] { actions_.view->trigger(); });
  for (TextureListView* view : {textureList_, static_cast<TextureListView*>(gallery_)}) {
    connect(view, &TextureListView::textTyped, this,
            [this](const QString& text) { TypeIntoFilter(text); });
    connect(view, &TextureListView::openRequested, actions_.view, &QAction::trigger);
    connect(view, &QAbstractItemView::doubleClicked, actions_.view, &QAction::trigger);
    // The position arrives in the viewport's coordinates, not the view's own, hence the mapping
    // through viewport().
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
      RunGuarded([this, view, at] { ShowListMenu(view->viewport()->mapToGlobal(at)); });
    });
  }
  connect(actions_.gallery, &QAction::toggled, this, [this](bool shown) { ShowGallery(shown); });
  connect(filterField_, &QLineEdit::textChanged, this,
          [this](const QString& query) { RunGuarded([this, query] { ApplyFilter(query); }); });
  connect(filterField_, &FilterField::closeRequested, this, [this] { CloseFilter(); });
  connect(filterField_, &FilterField::openRequested, actions_.view, &QAction::trigger);
  connect(listMenu_.restoreOriginal, &QAction::triggered, this,
          [this] { RunExclusive([this] { RestoreSelected(); }); });
  connect(listMenu_.restoreAll, &QAction::triggered, this,
          [this] { RunExclusive([this] { RestoreAll(); }); });
  connect(listMenu_.replaceFromFolder, &QAction::triggered, this,
          [this] { RunExclusive([this] { ReplaceFromFolderCommand(); }); });
  connect(listMenu_.makePack, &QAction::triggered, this,
          [this] { RunExclusive([this] { MakePackCommand(); }); });
  connect(listMenu_.applyPack, &QAction::triggered, this,
          [this] { RunExclusive([this] { ApplyPackCommand(); }); });
}

// A record number, counted from 1, or 0 with nothing selected. The row goes through the model
// because under a filter the third row need not be record 3.
std::int32_t Form1::SelectedRecord() const {
  return listModel_->recordAt(textureList_->selectedRow());
}

// The record's place in the whole list, not its row under the filter: record 1 gives 0, no
// selection gives -1. Callers add 1 to get back to the record.
int Form1::ListIndex() const { return SelectedRecord() - 1; }

void Form1::OpenFolder(const std::filesystem::path& folder) {
  RunExclusive([this, folder] { OpenFolderNow(folder); });
}

// Only notes the folder and asks for a paint; paintEvent does the opening, so that the window is
// on screen before a question or a scan begins.
void Form1::OpenFolderOnceShown(const std::filesystem::path& folder) {
  folderOnceShown_ = folder;
  update();
}

void Form1::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The folder is moved out as the call below is queued, so a second paint before that call runs
  // finds it empty and the folder is opened once.
  if (folderOnceShown_.empty()) return;
  // After this paint, from the event loop, as a click on OPEN would be.
  QMetaObject::invokeMethod(
      this, [this, folder = std::exchange(folderOnceShown_, {})] { OpenFolder(folder); },
      Qt::QueuedConnection);
}

void Form1::setYieldHook(std::function<void()> hook) { services_->SetYieldHook(std::move(hook)); }

// Running work may lie below this event on the stack. EndProgram tells the services, whose
// ending() ReportBatch, WriteBackFrom and MakePackCommand ask before they report a stop.
void Form1::closeEvent(QCloseEvent* event) {
  settings_.setWindowGeometry(saveGeometry());
  services_->EndProgram();
  event->accept();
  QCoreApplication::quit();  // also ends any prompt's own event loop
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* dropped = event->mimeData();
  if (dropped->hasUrls() && !dropped->urls().constFirst().toLocalFile().isEmpty()) {
    event->acceptProposedAction();
  }
}

void Form1::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || urls.constFirst().toLocalFile().isEmpty()) return;
  std::filesystem::path folder = ToPath(urls.constFirst().toLocalFile());
  std::error_code error;
  // A dropped file stands for the folder it lies in. With the error argument a failed check
  // returns false instead of throwing, and the path is then treated as a file's.
  if (!std::filesystem::is_directory(folder, error)) folder = folder.parent_path();
  event->acceptProposedAction();
  // Opened once the drop is over: the cache question and a scan must not hold it up.
  QMetaObject::invokeMethod(
      this, [this, folder] { OpenFolder(folder); }, Qt::QueuedConnection);
}

// Called through the observer the services were given, and by OpenFolderNow with an empty path
// after a cancelled scan, which leaves archiveFolder_ empty. What refers to the old index is
// dropped here: thumbnails, rows, the remembered record, the query and the record shown.
void Form1::IndexReplaced(const TextureIndex&, const std::filesystem::path& archivePath) {
  archiveFolder_ = archivePath.parent_path();
  thumbnails_->SetArchive(archivePath);
  listModel_->ShowReplacedIndex();  // no line is selected any more, and no filter holds
  rememberedRecord_ = 0;
  {
    // Closing the field clears its text, and textChanged would then run ApplyFilter in the middle
    // of the change of index. The braces end the silence right after.
    const QSignalBlocker quiet(filterField_);
    filterField_->Close();
  }
  closeFilterKey_->setEnabled(false);
  ShowNothing();
  ShowFolderInTitle();
  UpdateCommandStates();
}

// With 1,000 rows listed and the list filled, nothing is added until the last record is number
// 2,000; the next step is at 4,000. OpenFolderNow adds what is left at the end.
void Form1::RecordsAppended(std::int32_t, std::int32_t last) {
  // Records that can be seen are listed at once. Below a full list they are
  // listed only each time they are twice the rows listed, and the rest when
  // the scan ends: each time rows are added, the list lays out every row it
  // has, and at every yield a scan of a million textures would spend minutes
  // there.
  if (textureList_->filled() && last < 2 * listModel_->rowCount()) return;
  listModel_->ShowAppendedRecords(last);
}

// Runs one command at a time; a call made while another runs is dropped, not queued. So a command
// must not call another exclusive one: Open uses OpenFolderNow, not OpenFolder. RunGuarded catches
// the command's standard exceptions, so the flag and the buttons are set back after such a failure
// too.
void Form1::RunExclusive(const std::function<void()>& command) {
  if (longOperation_) return;  // a click delivered while a scan or a batch yields
  longOperation_ = true;
  services_->StartOperation();
  UpdateCommandStates();
  RunGuarded(command);
  longOperation_ = false;
  HideProgress();
  UpdateCommandStates();
}

// Follows three facts: no exclusive operation, a selection, records in the index. Extracting one
// texture and viewing need only a selection and stay on during a scan. To be called after
// longOperation_, the index or the selection has changed.
void Form1::UpdateCommandStates() {
  const bool free = !longOperation_;
  const bool selected = SelectedRecord() != 0;
  const bool records = index_.count() > 0;
  openButton_->setEnabled(free);
  actions_.open->setEnabled(free);
  actions_.reopen->setEnabled(free && !archiveFolder_.empty());
  replaceButton_->setEnabled(free && selected);
  actions_.replace->setEnabled(free && selected);
  extractButton_->setEnabled(selected);
  extractRawButton_->setEnabled(selected);
  actions_.extract->setEnabled(selected);
  actions_.view->setEnabled(selected);
  actions_.filter->setEnabled(records);
  extractAllButton_->setEnabled(free && records);
  extractAllRawButton_->setEnabled(free && records);
  for (QAction* item : kindItems_) item->setEnabled(free);
  pngItem_->setEnabled(free);
}

// Commands run from Qt signals, and an exception must not travel through Qt's event loop; a
// standard one ends here as a message.
void Form1::RunGuarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    // A command that threw may have left the busy cursor on.
    services_->SetBusyCursor(false);
    services_->ShowMessage(std::string("Error: ") + error.what(), Buttons::kOk, Icon::kCritical);
  }
}

void Form1::Open() {
  SetFolderPromptTitle(QStringLiteral("Choose the archive folder"));
  OpenFolderNow(dialogs_->BrowseForFolder(settings_.lastArchiveFolder()));
}

void Form1::SetFolderPromptTitle(const QString& title) {
  if (qtDialogs_ != nullptr) qtDialogs_->setFolderTitle(title);
}

// Shared by OPEN, Reopen, drops and the start folder, and run inside RunExclusive. IndexReplaced
// sets archiveFolder_ when the index is exchanged, and the last lines here save and show that
// folder.
void Form1::OpenFolderNow(const std::filesystem::path& folder) {
  if (!IsLongerThan(folder, 1)) return;
  const auto [outcome, notices] =
      OpenIndex(ArchivePathOf(folder), index_, *services_, scanOptions_);
  listModel_->ShowAppendedRecords(index_.count());  // those a scan found and did not list yet
  for (const Notice& notice : notices)
    services_->ShowMessage(notice.text, Buttons::kOk, notice.icon);
  if (outcome == OpenOutcome::kStopped && services_->cancelled()) {
    // What a cancelled scan found is no index of the folder: nothing was saved,
    // and the window holds no folder, so that nothing is written into one.
    index_.reset();
    // The empty path empties archiveFolder_ too, which switches Reopen and the commands of the
    // list menu off.
    IndexReplaced(index_, {});
    Tell(
        QStringLiteral("The scan of %1 was cancelled: no cache was saved.").arg(ToQString(folder)));
    return;
  }
  // A new index is shown from its first line, unless a line was chosen while it was scanned.
  const bool newIndex = outcome == OpenOutcome::kLoaded || outcome == OpenOutcome::kScanned;
  if (!newIndex) return;
  settings_.setLastArchiveFolder(archiveFolder_);
  MarkChangedTextures();
  if (ListIndex() < 0) textureList_->selectRow(0);
  Tell(QStringLiteral("%1 %2 in %3")
           .arg(GroupedNumber(index_.count()),
                index_.count() == 1 ? QStringLiteral("texture") : QStringLiteral("textures"),
                ToQString(archiveFolder_)));
}

void Form1::ShowFolderInTitle() {
  QString title = ApplicationTitle();
  if (!archiveFolder_.empty()) {
    const std::filesystem::path name = archiveFolder_.filename();
    title += QStringLiteral(" - ") + ToQString(name.empty() ? archiveFolder_ : name);
  }
  setWindowTitle(title);
}

void Form1::ExtractSelected(ExportLayout layout) {
  const int listPosition = ListIndex();
  if (qtDialogs_ != nullptr) qtDialogs_->setSaveFolder(settings_.lastExportFolder());
  const std::optional<ExportResult> result =
      Extract(index_, archiveFolder_, listPosition, *dialogs_, layout);
  if (!result) return;  // nothing selected, or the prompt was cancelled
  const std::string_view name = index_.record(listPosition + 1).name.trimmed();
  if (const auto failure = ExportFailureText(name, *result)) {
    Tell(ToDisplayText(PrintableText(name)) + QStringLiteral(" was not exported."));
    services_->ShowMessage(*failure, Buttons::kOk, Icon::kCritical);
    return;
  }
  Tell(ToDisplayText(PrintableText(name)) + QStringLiteral(" written to ") +
       ToQString(choices_.lastPath()));
}

// A folder already used in this window wins over the remembered one, which only fills the gap the
// first time. The three batch commands share exportState_, so they share that folder too.
void Form1::ExtractAllOf(ExtractKind kind) {
  SetFolderPromptTitle(QStringLiteral("Choose the folder to export into"));
  if (exportState_.exportFolder.empty()) exportState_.exportFolder = settings_.lastExportFolder();
  ReportBatch(sarkvane::ExtractAll(ExtractModeOf(kind), index_, archiveFolder_, exportState_,
                                   *dialogs_, *services_));
}

void Form1::ExtractAllAsPng() {
  SetFolderPromptTitle(QStringLiteral("Choose the folder to export into"));
  if (exportState_.exportFolder.empty()) exportState_.exportFolder = settings_.lastExportFolder();
  // Inside the class the member of the same name is found first, and it takes no arguments;
  // sarkvane:: reaches the free function.
  ReportBatch(sarkvane::ExtractAllAsPng(extract_mode::kAll, index_, archiveFolder_, exportState_,
                                        *dialogs_, *services_));
}

void Form1::ExtractAllAsRaw() {
  SetFolderPromptTitle(QStringLiteral("Choose the folder to export into"));
  if (exportState_.exportFolder.empty()) exportState_.exportFolder = settings_.lastExportFolder();
  ReportBatch(
      sarkvane::ExtractAllAsRaw(index_, archiveFolder_, exportState_, *dialogs_, *services_));
}

// The folder is remembered before any return, so it is kept even for a batch cut short. The cases
// then go in order: nothing is said when the program is ending or the prompt was cancelled, a
// stopped batch gets only the status line, and a finished one also a box if there is something to
// explain.
void Form1::ReportBatch(const BatchSummary& summary) {
  if (IsLongerThan(exportState_.exportFolder, 1)) {
    settings_.setLastExportFolder(exportState_.exportFolder);
  }
  if (summary.stopped && services_->ending()) return;
  if (!IsLongerThan(exportState_.exportFolder, 1)) return;  // the prompt was cancelled
  const QString written = BatchWrittenText(summary.written, ToQString(exportState_.exportFolder));
  if (summary.stopped) {
    Tell(QStringLiteral("Cancelled: ") + written);
    return;
  }
  const std::size_t notWritten = summary.skipped() + summary.failed.size();
  Tell(notWritten == 0 ? written
                       : written + QStringLiteral(", %1 not written")
                                       .arg(GroupedNumber(static_cast<std::int64_t>(notWritten))));
  if (const auto text = BatchSummaryText(summary)) {
    services_->ShowMessage(*text, Buttons::kOk, BatchSummaryIcon(summary));
  }
}

// ReplaceCommand is called even with nothing selected; the position checks keep that case away
// from the lines that need a record. An empty result gives no status line, but the record is still
// shown anew.
void Form1::Replace() {
  const int listPosition = ListIndex();
  if (qtDialogs_ != nullptr && listPosition >= 0 && listPosition < index_.count()) {
    qtDialogs_->setOpenSubject(ToDisplayText(index_.record(listPosition + 1).name.trimmed()));
  }
  std::filesystem::path source;
  const std::optional<ReplaceResult> result =
      ReplaceCommand(index_, archiveFolder_, listPosition, *dialogs_, *services_, &source);
  if (listPosition < 0) return;
  if (result) {
    const ReplaceOutcome outcome = ShowReplaceResult(*result, *services_);
    const QString name =
        ToDisplayText(PrintableText(index_.record(listPosition + 1).name.trimmed()));
    Tell(outcome == ReplaceOutcome::kDone
             ? name + QStringLiteral(" replaced from ") + ToQString(source)
             : name + QStringLiteral(" was not replaced."));
  }
  // The record now holds what was written.
  ShowChangedRecords({listPosition + 1});
}

// popup returns at once, unlike exec, so the RunExclusive around this call is over before an item
// is chosen, and the item's own one is not turned away.
void Form1::ShowExtractAllMenu() { extractAllMenu_->popup(QCursor::pos()); }

void Form1::TypeIntoFilter(const QString& typed) {
  if (index_.count() == 0) return;  // nothing to find
  filterField_->Type(typed);
  closeFilterKey_->setEnabled(true);
}

void Form1::FocusFilter() {
  if (index_.count() == 0) return;
  filterField_->Focus();
  closeFilterKey_->setEnabled(true);
}

// Steps through the rows the filter shows, not through record numbers, and stops at either end.
// The first test matters for +1 with nothing selected: row would be -1 + 1 = 0 and pass the other
// two.
void Form1::StepSelection(int delta) {
  const int row = textureList_->selectedRow() + delta;
  if (textureList_->selectedRow() < 0 || row < 0 || row >= listModel_->rowCount()) return;
  textureList_->selectRow(row);
}

// The selected texture stays selected while the filter shows it; when it hides
// it, the first match is selected, and with no match at all nothing is, until
// a query that shows the texture again (the empty one shows every texture).
void Form1::ApplyFilter(const QString& query) {
  // Read before SetQuery, which may change the selection along with the rows.
  const std::int32_t selected = SelectedRecord();
  if (selected != 0) rememberedRecord_ = selected;
  listModel_->SetQuery(query.toLatin1().toStdString());
  // Say record 7 is selected and a query matches nothing: no row is selected and 7 stays
  // remembered. When a letter is erased and 7 matches again, its row is found here. Had a first
  // match been selected instead, that record would be the one remembered at the next change.
  int row = listModel_->rowOf(rememberedRecord_);
  if (row < 0 && !listModel_->query().empty()) row = listModel_->rowCount() > 0 ? 0 : -1;
  textureList_->selectRow(row);
  // selectRow may already have run the selection handler, and shownRecord_ then agrees; this
  // catches a change that came without the signal.
  if (SelectedRecord() != shownRecord_) ShowSelection();
  UpdateCommandStates();
}

// Clearing a query runs ApplyFilter with an empty one, which lists every texture again and keeps
// the selected one selected.
void Form1::CloseFilter() {
  closeFilterKey_->setEnabled(false);
  filterField_->Close();
}

void Form1::OpenViewer() {
  const std::int32_t recordNumber = SelectedRecord();
  if (recordNumber == 0) return;
  if (viewer_ == nullptr) {
    viewer_ = new ViewerWindow(this);
    // The window's keys work in the viewer too.
    viewer_->addActions({actions_.open, actions_.extract, actions_.replace, actions_.filter,
                         actions_.reopen, actions_.quit});
    connect(viewer_, &ViewerWindow::stepRequested, this,
            [this](int delta) { RunGuarded([this, delta] { StepSelection(delta); }); });
    // Over the main window at first, all of it on the screen.
    viewer_->move(frameGeometry().topLeft() + QPoint(24, 24));
    KeepInsideScreen(*viewer_);
  }
  viewer_->ShowRecord(index_, ArchivePathOf(archiveFolder_), recordNumber);
  viewer_->show();
  viewer_->raise();
  viewer_->activateWindow();
}

// Works out the items' states each time the menu opens, since replacing and restoring change which
// originals are kept. While an exclusive operation runs or no folder is open they are all off, and
// the store is not asked, because && stops at open.
void Form1::ShowListMenu(const QPoint& globalPosition) {
  const bool open = !longOperation_ && index_.exists() && !archiveFolder_.empty();
  const int listPosition = ListIndex();
  const std::filesystem::path archivePath = ArchivePathOf(archiveFolder_);
  listMenu_.restoreOriginal->setEnabled(open && listPosition >= 0 &&
                                        HasKeptOriginal(archivePath, listPosition + 1));
  const bool anyKept = open && !KeptOriginalNumbers(archivePath).empty();
  listMenu_.restoreAll->setEnabled(anyKept);
  listMenu_.replaceFromFolder->setEnabled(open);
  listMenu_.makePack->setEnabled(anyKept);
  listMenu_.applyPack->setEnabled(open);
  listMenu_.menu->popup(globalPosition);
}

void Form1::RestoreSelected() {
  const int listPosition = ListIndex();
  if (listPosition < 0 || !index_.holds(listPosition + 1)) return;
  const std::int32_t recordNumber = listPosition + 1;
  // A copy, so that the name is still good for the status line after RestoreOriginal has worked on
  // the index.
  const std::string name(index_.record(recordNumber).name.trimmed());
  if (services_->ShowMessage("Put " + name +
                                 " back as it was before it was first replaced? "
                                 "This writes into the archive.",
                             Buttons::kYesNo, Icon::kNone) != Answer::kYes) {
    return;
  }
  const RestoreResult result =
      RestoreOriginal(index_, ArchivePathOf(archiveFolder_), recordNumber, *services_);
  ShowChangedRecords({recordNumber});
  const bool restored = result.outcome == RestoreOutcome::kRestored;
  Tell(ToDisplayText(PrintableText(name)) +
       (restored ? QStringLiteral(" put back as it was") : QStringLiteral(" was not put back.")));
  // A restore can succeed and still have something to say: the text is then "Restored. " and the
  // message, with the critical icon.
  services_->ShowMessage(
      restored ? ("Restored." + (result.message.empty() ? std::string() : " " + result.message))
               : result.message,
      Buttons::kOk, restored && result.message.empty() ? Icon::kNone : Icon::kCritical);
}

void Form1::RestoreAll() {
  const std::filesystem::path archivePath = ArchivePathOf(archiveFolder_);
  // Listed before the restore, so that ShowChangedRecords gets every record it may touch,
  // including those it fails to put back.
  const std::vector<std::int32_t> kept = KeptOriginalNumbers(archivePath);
  if (kept.empty()) {
    services_->ShowMessage("Nothing to restore.", Buttons::kOk, Icon::kNone);
    return;
  }
  const std::string question =
      kept.size() == 1 ? "Put the replaced texture back as it was before it was first replaced?"
                       : "Put the " + std::to_string(kept.size()) +
                             " replaced textures back as they were before they were first "
                             "replaced?";
  if (services_->ShowMessage(question + " This writes into the archive.", Buttons::kYesNo,
                             Icon::kNone) != Answer::kYes) {
    return;
  }
  const RestoreAllResult result = RestoreAllOriginals(index_, archivePath, *services_);
  ShowChangedRecords(kept);
  Tell(QStringLiteral("%1 put back as they were")
           .arg(result.restored == 1
                    ? QStringLiteral("1 texture")
                    : GroupedNumber(result.restored) + QStringLiteral(" textures")));
  std::string text = "Restored " + std::to_string(result.restored) +
                     (result.restored == 1 ? " texture." : " textures.");
  for (const RestoreResult& problem : result.problems) text += "\r\n" + problem.message;
  services_->ShowMessage(text, Buttons::kOk,
                         result.problems.empty() ? Icon::kNone : Icon::kCritical);
}

void Form1::ReplaceFromFolderCommand() {
  if (!index_.exists()) return;
  SetFolderPromptTitle(QStringLiteral("Choose the folder of edited textures"));
  // packFolder_ is shared with the two pack commands, so the folder chosen in one is where the
  // next prompt starts; before the first choice that is the archive folder.
  const std::filesystem::path folder =
      dialogs_->BrowseForFolder(packFolder_.empty() ? archiveFolder_ : packFolder_);
  if (!IsLongerThan(folder, 1)) return;  // cancelled
  packFolder_ = folder;
  WriteBackFrom(folder);
}

// The common end of Replace from folder and Apply pack. It collects the records whose lines say
// written, so that just those are refreshed; a stopped run returns before that, as nothing went
// in.
void Form1::WriteBackFrom(const std::filesystem::path& folder) {
  const FolderReport report =
      ReplaceFromFolder(index_, ArchivePathOf(archiveFolder_), folder, false, *services_);
  std::vector<std::int32_t> written;
  for (const FolderLine& line : report.lines) {
    if (line.written) written.push_back(line.recordNumber);
  }
  if (report.stopped) {
    if (!services_->ending()) {
      Tell(QStringLiteral("Cancelled: nothing was written back from ") + ToQString(folder));
    }
    return;
  }
  ShowChangedRecords(written);
  Tell(QStringLiteral("%1 written back from %2")
           .arg(written.size() == 1 ? QStringLiteral("1 texture")
                                    : GroupedNumber(static_cast<std::int64_t>(written.size())) +
                                          QStringLiteral(" textures"),
                ToQString(folder)));
  // A box holds a few dozen lines; the summary names every file that did not go in.
  constexpr std::size_t kMostLines = 30;
  std::string text;
  // 42 lines give the first 30 and "(12 more)"; the report's own summary follows in either case.
  for (std::size_t i = 0; i < report.lines.size() && i < kMostLines; ++i) {
    text += report.lines[i].files + ": " + report.lines[i].text + "\r\n";
  }
  if (report.lines.size() > kMostLines) {
    text += "(" + std::to_string(report.lines.size() - kMostLines) + " more)\r\n";
  }
  services_->ShowMessage(text + report.summary, Buttons::kOk,
                         report.allWent() ? Icon::kNone : Icon::kCritical);
}

void Form1::MakePackCommand() {
  if (!index_.exists()) return;
  SetFolderPromptTitle(QStringLiteral("Choose the folder for the pack"));
  const std::filesystem::path folder =
      dialogs_->BrowseForFolder(packFolder_.empty() ? archiveFolder_ : packFolder_);
  if (!IsLongerThan(folder, 1)) return;  // cancelled
  packFolder_ = folder;
  const PackReport report =
      MakePack(index_, ArchivePathOf(archiveFolder_), folder, PackLayout::kAsExtract, *services_);
  if (report.packed == 0 && services_->ending()) return;
  Tell(report.packed == 0 ? QStringLiteral("No pack was made in ") + ToQString(folder)
                          : QStringLiteral("%1 packed into %2")
                                .arg(report.packed == 1 ? QStringLiteral("1 texture")
                                                        : GroupedNumber(report.packed) +
                                                              QStringLiteral(" textures"),
                                     ToQString(folder)));
  std::string text;
  for (const std::string& problem : report.problems) text += problem + "\r\n";
  services_->ShowMessage(text + report.summary, Buttons::kOk,
                         report.madeWhole() ? Icon::kNone : Icon::kCritical);
}

void Form1::ApplyPackCommand() {
  if (!index_.exists()) return;
  SetFolderPromptTitle(QStringLiteral("Choose the folder of the pack"));
  const std::filesystem::path folder =
      dialogs_->BrowseForFolder(packFolder_.empty() ? archiveFolder_ : packFolder_);
  if (!IsLongerThan(folder, 1)) return;  // cancelled
  packFolder_ = folder;
  // Checked here because WriteBackFrom also takes plain folders of edited files and does not ask
  // for a manifest itself.
  if (!RegularFileExists(folder / kPackManifestName)) {
    // A folder of files named after the list is written back by Replace from folder.
    Tell(QStringLiteral("No pack was applied"));
    services_->ShowMessage(Utf8Of(folder) +
                               " holds no pack.json: it is not a texture pack. Nothing was "
                               "written.",
                           Buttons::kOk, Icon::kCritical);
    return;
  }
  WriteBackFrom(folder);
}

// To be called after a write into the archive. The old thumbnail is forgotten before the row is
// announced as changed, so that a repaint does not pick it up again. Numbers the index does not
// hold get no row update.
void Form1::ShowChangedRecords(const std::vector<std::int32_t>& recordNumbers) {
  MarkChangedTextures();
  for (const std::int32_t recordNumber : recordNumbers) {
    thumbnails_->Forget(recordNumber);
    if (index_.holds(recordNumber)) listModel_->ShowChangedRecord(recordNumber);
  }
  // Called directly: the selection has not changed, so its signal stays silent, while the selected
  // record's picture may be new.
  ShowSelection();
}

// Hands the model a whole new list each time, not additions, so that a mark can also go away after
// a restore. With no folder open the list is empty.
void Form1::MarkChangedTextures() {
  std::vector<std::string> problems;  // an entry that cannot be read marks nothing
  listModel_->SetChanged(index_.exists() && !archiveFolder_.empty()
                             ? ChangedTextures(index_, ArchivePathOf(archiveFolder_), problems)
                             : std::vector<std::int32_t>{});
}

void Form1::ShowGallery(bool shown) {
  if (shown == galleryShown_) return;
  galleryShown_ = shown;
  previewPane_->setVisible(!shown);
  gallery_->setVisible(shown);
  LayOut();
  // The list is shorter beside the gallery: the selected line is brought into
  // view in both.
  for (TextureListView* view : {textureList_, static_cast<TextureListView*>(gallery_)}) {
    if (view->isVisible() && view->currentIndex().isValid()) view->scrollTo(view->currentIndex());
  }
  TextureListView* view = shown ? static_cast<TextureListView*>(gallery_) : textureList_;
  // An open filter keeps the keyboard, so that typing goes on in the query.
  if (!filterField_->isVisible()) view->setFocus();
}

void Form1::ShowSelection() {
  const int listPosition = ListIndex();
  if (listPosition < 0) {
    ShowNothing();
  } else {
    ShowRecord(listPosition + 1);
  }
}

void Form1::ShowRecord(std::int32_t recordNumber) {
  if (!index_.holds(recordNumber)) return ShowNothing();
  // The selection handler and ApplyFilter compare with this, so that a record already shown is not
  // read and drawn again.
  shownRecord_ = recordNumber;
  services_->SetInfoText(PrintableInfoText(index_.record(recordNumber)));
  // A hidden viewer is left alone; OpenViewer gives it the record when it is shown again.
  if (viewer_ != nullptr && viewer_->isVisible()) {
    viewer_->ShowRecord(index_, ArchivePathOf(archiveFolder_), recordNumber);
  }
  previewPane_->AwaitNewFrame();
  // The pane shows black for a texture that cannot be previewed, with no message.
  static_cast<void>(PreviewTexture(index_, ArchivePathOf(archiveFolder_), recordNumber, *presenter_,
                                   previewTempFile_.path()));
}

// Zero is also what SelectedRecord gives for no selection, so the selection handler sees no
// difference and does not run this twice. Drawing with a null texture takes the last picture off
// the pane.
void Form1::ShowNothing() {
  shownRecord_ = 0;
  if (viewer_ != nullptr) viewer_->ShowNothing();
  services_->SetInfoText("");
  previewPane_->AwaitNewFrame();
  presenter_->SetPreviewTexture(nullptr);
  presenter_->RenderPreview();
}

// A tick draws only when its frame may differ from the one on screen: the last
// change of the picture has not reached the pane yet, or the device was lost or
// needs a reset (which the presenter tells or does). Failures of a redraw are
// silent; the next tick tries again.
void Form1::TimerTick() {
  PreviewDevice* device = presenter_->device();
  if (device == nullptr) return;  // the presenter has nothing to draw with
  // Both must hold to skip the draw: the frame can be up to date while the device is lost, and a
  // working device may still owe the pane its frame.
  if (previewPane_->showsCurrentFrame() && device->TestCooperativeLevel() == DeviceStatus::kOk) {
    return;
  }
  presenter_->RenderPreview();
}

}  // namespace sarkvane
