#include "ui/form1.h"

#include <QAction>
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <exception>

#include "import/replace_command.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/info_text.h"
#include "ui/preview_system_factory.h"
#include "ui/preview_widget.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_window_services.h"
#include "ui/texture_list_model.h"
#include "ui/wrapping_button.h"

namespace sarkvane {
namespace {

// The window was laid out in twips, 15 to the pixel at 96 dots per inch.
constexpr int kTwipsPerPixel = 15;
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
// The controls were sized for a small 8-point font: about 11 pixels at 96 dpi.
constexpr int kFontPixelSize = 11;

template <typename Widget>
Widget* Place(Widget* widget, const char* name, const Placement& placement) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(ToPixels(placement.left), ToPixels(placement.top), ToPixels(placement.width),
                      ToPixels(placement.height));
  return widget;
}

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

}  // namespace

Form1::Form1(WindowPrompts prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(ApplicationTitle());
  setFixedSize(ToPixels(kForm1.width), ToPixels(kForm1.height));
  QFont smallFont = font();
  smallFont.setPixelSize(kFontPixelSize);
  setFont(smallFont);

  if (prompts.dialogs == nullptr) ownDialogs_ = std::make_unique<QtDialogs>(this);
  if (prompts.messages == nullptr) ownMessages_ = std::make_unique<QtMessageBoxes>(this);
  dialogs_ = prompts.dialogs != nullptr ? prompts.dialogs : ownDialogs_.get();
  messages_ = prompts.messages != nullptr ? prompts.messages : ownMessages_.get();

  BuildControls();
  services_ = std::make_unique<QtWindowServices>(
      WindowControls{listModel_, label1_, label2_, label3_, label5_, text1_}, *messages_, [this] {
        // The index is being replaced: from now on it describes the folder being opened.
        if (!openingFolder_.empty()) archiveFolder_ = openingFolder_;
      });
  ConnectEvents();

  // Initialize: the presenter's device on the pane, at the pane's size in pixels.
  presenter_ = std::make_unique<DXDDS>(*services_, MakePreviewSystem());
  presenter_->InitPresenter(*picture1_,
                            PaneRect{0, 0, ToPixels(kPicture1.width), ToPixels(kPicture1.height)});
  // Load: the temporary preview file; without one every preview shows black.
  try {
    previewTempFile_ = ReserveTempFile();
  } catch (const std::exception&) {
    // The system names no temporary folder: as when the reservation fails.
  }
  timer1_->start();
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  command1_ = MakeButton(this, "Command1", "OPEN", kCommand1);
  label1_ = MakeLabel(this, "Label1", "", kLabel1);
  label2_ = MakeLabel(this, "Label2", "", kLabel2);
  label3_ = MakeLabel(this, "Label3", "", kLabel3);
  label5_ = MakeLabel(this, "Label5", "", kLabel5);
  label6_ = MakeLabel(this, "Label6", "Sarkvane tool", kLabel6);
  label6_->setWordWrap(false);  // one line high

  list1_ = Place(new QListView(this), "List1", kList1);
  listModel_ = new TextureListModel(index_, list1_);
  list1_->setModel(listModel_);
  list1_->setUniformItemSizes(true);  // 100,000 names lay out at once
  list1_->setSelectionMode(QAbstractItemView::SingleSelection);
  list1_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  label4_ = MakeLabel(this, "Label4", "INFO", kLabel4);
  text1_ = Place(new QPlainTextEdit(this), "Text1", kText1);
  text1_->setReadOnly(true);
  picture1_ = Place(new PreviewWidget(this), "Picture1", kPicture1);

  command4_ = MakeButton(this, "Command4", "REPLACE", kCommand4);
  command2_ = MakeButton(this, "Command2", "EXTRACT", kCommand2);
  command3_ = MakeButton(this, "Command3", "EXTRACT ALL", kCommand3);
  command6_ = MakeButton(this, "Command6", "EXTRACT AS RAW", kCommand6);
  command5_ = MakeButton(this, "Command5", "EXTRACT ALL AS RAW", kCommand5);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(kTimer1IntervalMs);

  mnuDrop_ = new QMenu(QStringLiteral("drop"), this);
  mnuDrop_->setObjectName(QStringLiteral("mnuDrop"));
  const auto addItem = [this](const char* name, const char* caption) {
    QAction* item = mnuDrop_->addAction(QString::fromLatin1(caption));
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  addItem("mnuType", "Type")->setEnabled(false);  // a caption only
  mnuDrop_->addSeparator()->setObjectName(QStringLiteral("sep"));
  kindItems_ = {addItem("mnuALL", "ALL"), addItem("mnuDDS", "DDS"), addItem("mnuTGA", "TGA"),
                addItem("mnuSHP", "SHP"), addItem("mnuRAW", "RAW")};
}

void Form1::ConnectEvents() {
  const auto onClick = [this](QPushButton* command, auto handler) {
    connect(command, &QPushButton::clicked, this, handler);
  };
  onClick(command1_, [this] { RunExclusive([this] { Open(); }); });
  onClick(command2_, [this] {
    RunGuarded([this] {
      Extract(index_, archiveFolder_, ListIndex(), *dialogs_, ExportLayout::kConverted);
    });
  });
  onClick(command6_, [this] {
    RunGuarded(
        [this] { Extract(index_, archiveFolder_, ListIndex(), *dialogs_, ExportLayout::kRaw); });
  });
  onClick(command3_, [this] { RunExclusive([this] { ShowExtractAllMenu(); }); });
  for (int mode = 0; mode < kindItems_.size(); ++mode) {
    connect(kindItems_[mode], &QAction::triggered, this, [this, mode] {
      RunExclusive([this, mode] {
        ExtractAll(mode, index_, archiveFolder_, exportState_, *dialogs_, *services_);
      });
    });
  }
  onClick(command5_, [this] {
    RunExclusive(
        [this] { ExtractAllAsRaw(index_, archiveFolder_, exportState_, *dialogs_, *services_); });
  });
  onClick(command4_, [this] { RunExclusive([this] { Replace(); }); });
  connect(list1_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            RunGuarded([this, row = current.row()] { ShowRecord(row); });
          });
  connect(timer1_, &QTimer::timeout, this, [this] { TimerTick(); });
}

int Form1::ListIndex() const {
  const QModelIndex current = list1_->currentIndex();
  return current.isValid() && list1_->selectionModel()->isSelected(current) ? current.row() : -1;
}

void Form1::RunExclusive(const std::function<void()>& command) {
  if (longOperation_) return;  // a click delivered while a scan or a batch yields
  longOperation_ = true;
  SetExclusiveCommandsEnabled(false);
  RunGuarded(command);
  listModel_->ShowWholeIndex();
  SetExclusiveCommandsEnabled(true);
  longOperation_ = false;
}

void Form1::SetExclusiveCommandsEnabled(bool enabled) {
  for (QPushButton* command : {command1_, command3_, command4_, command5_}) {
    command->setEnabled(enabled);
  }
  for (QAction* item : kindItems_) item->setEnabled(enabled);
}

void Form1::RunGuarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::exception& error) {
    services_->SetBusyCursor(false);
    services_->ShowMessage(std::string("Error: ") + error.what(), Buttons::kOk, Icon::kCritical);
  }
}

void Form1::Open() {
  const std::filesystem::path folder = dialogs_->BrowseForFolder({});
  if (!IsLongerThan(folder, 1)) return;
  openingFolder_ = folder;
  struct ClearOnExit {
    std::filesystem::path& path;
    ~ClearOnExit() { path.clear(); }
  } openingEnds{openingFolder_};
  const OpenOutcome outcome = OpenIndex(ArchivePathOf(folder), index_, *services_, scanOptions_);
  if (outcome == OpenOutcome::kLoaded || outcome == OpenOutcome::kScanned) {
    archiveFolder_ = folder;
  }
}

void Form1::Replace() {
  ReplaceCommand(index_, archiveFolder_, ListIndex(), *dialogs_, *services_);
  ShowRecord(ListIndex());  // the record now holds what was written
}

void Form1::ShowExtractAllMenu() { mnuDrop_->popup(QCursor::pos()); }

void Form1::ShowRecord(int listPosition) {
  const std::int32_t recordNumber = listPosition + 1;
  if (!index_.holds(recordNumber)) return;
  services_->SetInfoText(InfoText(index_.record(recordNumber)));
  PreviewTexture(index_, ArchivePathOf(archiveFolder_), recordNumber, *presenter_,
                 previewTempFile_.path());
}

// Failures of a redraw are silent; the next tick tries again.
void Form1::TimerTick() { presenter_->RenderPreview(); }

}  // namespace sarkvane
