// Form1 driven through its controls, with scripted prompts and message boxes.
// Whatever must happen while a scan or a batch runs is triggered from the
// window's yield hook, on the state the operation has reached.
#include "ui/form1.h"
#include "ui/export_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <optional>

#include "export/texture_export.h"
#include "index/archive_set.h"
#include "index/info_text.h"
#include "sample_archive.h"
#include "support/recording_services.h"
#include "support/texture_files.h"
#include "ui/preview_widget.h"
#include "ui/ui_text.h"
#include "ui/window_fixture.h"
#include "ui/window_test_support.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

class Form1Test : public WindowFixture {
 protected:
  // OPEN with the folder prompt answered by folder and the cache question, if
  // one is asked, by answer.
  void Open(const std::filesystem::path& folder, std::optional<Answer> answer = std::nullopt) {
    // Queued before the click below, since click() runs OPEN to its end, prompts included, before
    // it returns.
    dialogs_.folders.push_back(folder);
    if (answer) messages_.answers.push_back(*answer);
    Child<QPushButton>("Command1")->click();
  }

  // Clicks command from the event loop and runs the loop until the program
  // ends it: what the program's main does around a close.
  void ClickInEventLoop(const char* command) {
    // The queued call is delivered once exec() below is running. A direct click would run the
    // whole operation before there was an event loop for the close to end.
    QMetaObject::invokeMethod(Child<QPushButton>(command), &QPushButton::click,
                              Qt::QueuedConnection);
    // Returns when the close quits the application, with 0 for a plain quit. If the close failed
    // to end the program, the test would hang here.
    EXPECT_EQ(QApplication::exec(), 0);
  }

  // Reads the rows through the model, so it sees the text the list is given whether or not the row
  // is scrolled into view.
  QStringList ListRows() const {
    const QAbstractItemModel* model = List()->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
      rows << model->data(model->index(row, 0)).toString();
    }
    return rows;
  }

  QStringList IndexNames() const {
    QStringList names;
    // Records are numbered from 1 to count() inclusive.
    for (std::int32_t k = 1; k <= form_->index().count(); ++k) {
      // Latin-1 turns each byte into one character, so padding and bytes above 127 survive the
      // comparison with ListRows().
      names << QString::fromLatin1(form_->index().record(k).name.str());
    }
    return names;
  }

  // The rectangle is in viewport coordinates, which is why clicks are sent to viewport() and not
  // to the list itself.
  QRect RowRect(int row) const { return List()->visualRect(List()->model()->index(row, 0)); }

  void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
    const QRect line = RowRect(row);
    // A failed ASSERT in a helper leaves only the helper. The calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(line.isValid()) << "row " << row << " is not laid out";
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, modifiers, line.center());
  }

  // The current line and the selection are one; the panel shows that line's record.
  void ExpectShowingSelectedLine(int row) {
    EXPECT_EQ(form_->ListIndex(), row);
    EXPECT_EQ(List()->currentIndex().row(), row);
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(InfoPanel(), ToDisplayText(PrintableInfoText(form_->index().record(row + 1))));
  }

  QString Text(const char* label) const { return Child<QLabel>(label)->text(); }
  QString InfoPanel() const { return Child<QPlainTextEdit>("Text1")->toPlainText(); }
  const QImage& PaneFrame() const { return Child<PreviewWidget>("Picture1")->frame(); }
};

// The number of records a scan of the sample should find, which leaves out the entries not marked
// findable.
int FindableCount(const std::vector<sample::SampleEntry>& entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const auto& entry) { return entry.findable; }));
}

// True for an image without pixels as well, so a test that needs a real frame has to check its
// size separately.
bool AllBlack(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // pixel() returns alpha in the top byte. The mask drops it, so opaque black, 0xFF000000,
      // counts as black.
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
    }
  }
  return true;
}

// Four DXT1 textures, at chunks 0, 10, 20 and 30 of a 40-chunk part, for a scan
// that yields after every chunk.
std::filesystem::path LongScanFolder(const TempFolder& temp) {
  auto folder = temp.Subfolder("long");
  WritePart(folder, 0, 40 * 2048,
            {{0, {'D', 'X', 'T', '1'}},
             {10 * 2048, {'D', 'X', 'T', '1'}},
             {20 * 2048, {'D', 'X', 'T', '1'}},
             {30 * 2048, {'D', 'X', 'T', '1'}}});
  return folder;
}

ScanOptions YieldAfterEveryChunk() {
  ScanOptions options;
  // The finest grain there is: the hook sees the state after single chunks, so a test can act at
  // an exact record count.
  options.chunksPerYield = 1;
  return options;
}

TEST_F(Form1Test, HasEveryControlWithItsCaptionAndTwipsGeometry) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sarkvane v1.1b"));
  // The layout is the window's smallest size, with the status bar below it.
  const int statusHeight = Child<QWidget>("statusBar")->height();
  EXPECT_EQ(form_->size(), QSize(683, 494 + statusHeight));
  EXPECT_EQ(form_->minimumSize(), form_->size());
  EXPECT_FALSE(form_->windowFlags() & Qt::WindowMaximizeButtonHint);
  struct Expected {
    const char* name;
    const char* caption;
    QRect pixels;
  };
  for (const Expected& control : {
           Expected{"Command1", "OPEN", {8, 8, 81, 49}},
           Expected{"Command4", "REPLACE", {488, 24, 89, 49}},
           Expected{"Command2", "EXTRACT", {488, 80, 89, 49}},
           Expected{"Command3", "EXTRACT ALL", {488, 136, 89, 49}},
           Expected{"Command6", "EXTRACT AS RAW", {584, 80, 89, 49}},
           Expected{"Command5", "EXTRACT ALL AS RAW", {584, 136, 89, 49}},
       }) {
    SCOPED_TRACE(control.name);
    auto* button = Child<QPushButton>(control.name);
    EXPECT_EQ(button->text(), QString::fromLatin1(control.caption));
    EXPECT_EQ(button->geometry(), control.pixels);
  }
  EXPECT_EQ(Text("Label4"), QStringLiteral("INFO"));
  EXPECT_FALSE(Text("Label6").isEmpty());
  for (const char* empty : {"Label1", "Label2", "Label3", "Label5"})
    EXPECT_TRUE(Text(empty).isEmpty());
  EXPECT_EQ(Child<QLabel>("Label5")->geometry(), QRect(8, 184, 89, 49));
  EXPECT_EQ(List()->geometry(), QRect(104, 8, 201, 472));
  EXPECT_TRUE(List()->uniformItemSizes());
  EXPECT_EQ(Child<QPlainTextEdit>("Text1")->geometry(), QRect(312, 24, 161, 185));
  EXPECT_TRUE(Child<QPlainTextEdit>("Text1")->isReadOnly());
  EXPECT_EQ(Child<QWidget>("Picture1")->geometry(), QRect(312, 216, 361, 265));

  auto* timer = Child<QTimer>("Timer1");
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 100);

  QStringList items;
  for (QAction* item : Child<QMenu>("mnuDrop")->actions()) {
    items << (item->isSeparator() ? QStringLiteral("-") : item->text());
  }
  EXPECT_EQ(items, (QStringList{QStringLiteral("Type"), QStringLiteral("-"), QStringLiteral("ALL"),
                                QStringLiteral("DDS"), QStringLiteral("TGA"), QStringLiteral("SHP"),
                                QStringLiteral("RAW"), QStringLiteral("-"),
                                QStringLiteral("ALL as PNG")}));
  EXPECT_FALSE(Child<QAction>("mnuType")->isEnabled());
}

TEST_F(Form1Test, OpenWithoutCacheAnsweredYesScansAndListsEveryFullName) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);

  Open(folder, Answer::kYes);

  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Create Cache"));
  EXPECT_EQ(messages_.shown[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(messages_.shown[0].icon, Icon::kNone);
  EXPECT_TRUE(messages_.shown[0].text.contains(QLatin1Char('\n')));  // CR LF shown as a line break
  EXPECT_FALSE(messages_.shown[0].text.contains(QLatin1Char('\r')));
  EXPECT_EQ(dialogs_.calls, std::vector<std::string>{"folder "});

  EXPECT_EQ(form_->archiveFolder(), folder);
  EXPECT_EQ(form_->index().count(), FindableCount(entries));
  EXPECT_EQ(ListRows(), IndexNames());
  EXPECT_EQ(ListRows().value(0), QStringLiteral("1.dds     "));  // trailing spaces kept
  EXPECT_TRUE(std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(folder)).cache()));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, OpenWithCacheListsWithoutAsking) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const QStringList scanned = ListRows();

  // A new window has no memory of the scan, so the rows compared below can only have come from the
  // cache on disk.
  form_ = NewWindow();
  messages_.shown.clear();
  Open(folder);

  // Neither the cache question nor an error was shown, so the cache was found and accepted.
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(form_->archiveFolder(), folder);
  EXPECT_EQ(ListRows(), scanned);
}

// After a scan, and after a load in a new window: line 1 is selected and shown,
// and EXTRACT writes record 1.
TEST_F(Form1Test, AfterOpenTheFirstLineIsSelectedAndExtractActsOnIt) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  struct Case {
    const char* opening;
    std::optional<Answer> cacheQuestion;
  };
  // The order matters: the scan writes the cache that the load then reads. Swapped, the load would
  // meet the cache question with no answer queued.
  for (const Case& c : {Case{"scan", Answer::kYes}, Case{"load", std::nullopt}}) {
    SCOPED_TRACE(c.opening);
    form_ = NewWindow();
    Open(folder, c.cacheQuestion);

    ExpectShowingSelectedLine(0);
    EXPECT_FALSE(AllBlack(PaneFrame()));  // the DXT1 gradient of record 1

    const auto exported = temp_ / (std::string(c.opening) + ".dds");
    dialogs_.saveFiles.push_back(exported);
    Child<QPushButton>("Command2")->click();
    // The save prompt proposes the record's name without the padding that the list row keeps.
    EXPECT_EQ(dialogs_.calls.back(), "save 1.dds");
    const auto expected = temp_ / (std::string(c.opening) + "-expected.dds");
    // The same export called directly with record 1. Equal bytes mean the button passed the right
    // index, archive and record number; the conversion itself is not judged here.
    ASSERT_EQ(ExportTexture(form_->index(), ArchivePathOf(folder), 1, expected).status,
              ExportStatus::kWritten);
    EXPECT_EQ(ReadFileBytes(exported), ReadFileBytes(expected));
  }
}

// Parts 0 to 5, part 5 without a texture: the scan counts every part, a load
// repeats the part of the last record.
TEST_F(Form1Test, LabelsAfterScanAndAfterLoad) {
  const auto folder = temp_.Subfolder("six");
  for (int part = 0; part < 5; ++part) WritePart(folder, part, 4096, {{0, {'D', 'X', 'T', '1'}}});
  WritePart(folder, 5, 4096, {});

  Open(folder, Answer::kYes);
  EXPECT_EQ(Text("Label1"), QStringLiteral("Percent\n 100%"));
  // The label shows part numbers, not a count: six parts numbered from 0 end at 5.
  EXPECT_EQ(Text("Label2"), QStringLiteral("Library\n 5 / 5"));
  EXPECT_EQ(Text("Label3"), QStringLiteral("Found\n 5"));

  form_ = NewWindow();
  Open(folder);
  EXPECT_EQ(Text("Label1"), QStringLiteral("Percent\n 100%"));
  // The five records lie in parts 0 to 4, so the part of the last record is 4, and part 5, which
  // holds no texture, leaves no trace in the cache.
  EXPECT_EQ(Text("Label2"), QStringLiteral("Library\n 4 / 4"));
  EXPECT_EQ(Text("Label3"), QStringLiteral("Found\n 5"));
}

TEST_F(Form1Test, ClickAndKeyboardShowTheRecordsInfoText) {
  const auto folder = temp_.Subfolder("info");
  WritePart(folder, 0, 3 * 2048,
            {{2044, {'D', 'X', 'T', '1'}, 64, 32},  // header at 0-based 2048
             {4196, FormatCode(21)},
             {8192, {'D', 'X', 'T', '5'}}});
  Open(folder, Answer::kYes);
  ASSERT_EQ(form_->index().count(), 3);

  struct Case {
    std::vector<QString> lines;
  };
  const std::vector<Case> cases = {
      {{QStringLiteral("ARCHIVE: BIGFILE.000"), QStringLiteral("OFFSET: 2048"),
        QStringLiteral("OFFSET HEX: 800"), QStringLiteral("TYPE: DXT1"),
        QStringLiteral("TYPE2: 827611204"), QStringLiteral("DIMENSION: 64 x 32")}},
      {{QStringLiteral("TYPE: \\x15   "),
        QStringLiteral("TYPE2: 21")}},  // the control character escaped, as the CLI lists it
      {{QStringLiteral("TYPE2: 894720068")}},
  };
  for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
    SCOPED_TRACE(row);
    if (row == 0) {
      ClickRow(0);
    } else {
      QTest::keyClick(List(), Qt::Key_Down);
    }
    EXPECT_EQ(form_->ListIndex(), row);
    const QStringList shown = InfoPanel().split(QLatin1Char('\n'));
    EXPECT_EQ(shown.size(), 15);  // fourteen lines, the last one ended too
    for (const QString& line : cases[row].lines)
      EXPECT_TRUE(shown.contains(line)) << line.toStdString();
    EXPECT_EQ(InfoPanel(), ToDisplayText(PrintableInfoText(form_->index().record(row + 1))));
  }
}

// Whatever the user does to the list, the line marked current is the selected
// one, and the panel shows it.
TEST_F(Form1Test, TheCurrentLineIsAlwaysTheSelectedAndShownOne) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);

  struct Step {
    const char* action;
    std::function<void()> run;
    int expectedRow;
  };
  // The steps share one window and each starts where the last one stopped: 2, 2, 3, 0, 0, 0.
  // Reordering them changes the expected rows. In an ordinary extended selection Ctrl+click would
  // deselect the line and Ctrl+Down would move the current line without selecting it.
  const std::vector<Step> steps = {
      {"click", [this] { ClickRow(2); }, 2},
      {"Ctrl+click on the selected line", [this] { ClickRow(2, Qt::ControlModifier); }, 2},
      {"Ctrl+Down", [this] { QTest::keyClick(List(), Qt::Key_Down, Qt::ControlModifier); }, 3},
      {"Ctrl+click on another line", [this] { ClickRow(0, Qt::ControlModifier); }, 0},
      {"click below the last line",
       [this] {
         // Five pixels above the lower edge has to be empty space. If the sample grew until its
         // rows filled the view, this click would land on a line.
         QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                           QPoint(5, List()->viewport()->height() - 5));
       },
       0},
      {"Ctrl+Space", [this] { QTest::keyClick(List(), Qt::Key_Space, Qt::ControlModifier); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    step.run();
    ExpectShowingSelectedLine(step.expectedRow);
  }
}

TEST_F(Form1Test, SelectionPreviewsTheTextureAndBlanksWhatHasNoPreview) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  // Pins what the End key reaches below. An entry added to the sample after this one would leave
  // the blank pane untested.
  ASSERT_EQ(entries.back().format, (std::array<char, 4>{'D', 'X', 'T', '2'}));  // the last line

  // Row 0 comes first so that the pane holds a picture. The black frame after End then proves that
  // the old picture was cleared.
  ClickRow(0);  // an opaque DXT1 gradient
  EXPECT_EQ(PaneFrame().size(), QSize(361, 265));
  EXPECT_FALSE(AllBlack(PaneFrame()));

  QTest::keyClick(List(), Qt::Key_End);
  EXPECT_EQ(form_->ListIndex(), form_->index().count() - 1);
  EXPECT_TRUE(AllBlack(PaneFrame()));
}

// Counts the repaints of one widget.
class PaintCounter : public QObject {
 public:
  // An event filter sees the widget's events before the widget does, so painting can be counted
  // without a subclass. Qt removes the filter when this object is destroyed.
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // Returning false passes the event on, so the widget still paints as usual while being
    // watched.
    return false;
  }
};

// Idle, the timer's ticks would present the frame on screen again and again:
// they repaint nothing. A new selection does.
TEST_F(Form1Test, IdleTicksRepaintNothingAndANewSelectionRepaintsThePane) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  auto* pane = Child<PreviewWidget>("Picture1");
  auto* timer = Child<QTimer>("Timer1");
  // Without this the repaint still pending from OPEN would be counted as one caused by the first
  // tick.
  QCoreApplication::processEvents();  // the repaint for the first line
  const QImage shown = pane->frame();

  PaintCounter counter(*pane);
  for (int tick = 0; tick < 5; ++tick) {
    // A QTimer reacts to a timer event carrying its own id by emitting timeout. Sending one gives
    // a tick at once, without waiting for the interval.
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
    // A repaint asked for with update() is only posted, so it has to be delivered before the
    // counter can see it. Doing so after each tick keeps requests of several ticks from merging.
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(pane->frame(), shown);

  QTest::keyClick(List(), Qt::Key_Down);
  QCoreApplication::processEvents();
  // At least one, because Qt is free to split or repeat the repaint for a new selection.
  EXPECT_GE(counter.paints, 1);
  EXPECT_NE(pane->frame(), shown);
}

// A second OPEN that does not load or scan leaves the folder, the list, the
// index, the labels, the selection and what the panel and pane show, so every
// command still acts on what the window shows (REPLACE writes where the list
// points).
struct UnchangedCase {
  // Becomes the last part of the test's name as well, so it may hold letters, digits and
  // underscores only.
  const char* name;
  // Prepares the second folder and returns what the folder prompt answers.
  std::function<std::filesystem::path(const TempFolder&)> prepare;
  // Left empty where no question is expected.
  std::optional<Answer> answer;
  std::size_t messages;  // shown by the second OPEN
};

// GoogleTest finds this by argument lookup and prints the case by name. Without it the struct
// would be printed as raw bytes.
void PrintTo(const UnchangedCase& unchanged, std::ostream* out) { *out << unchanged.name; }

class Form1UnchangedTest : public Form1Test, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(Form1UnchangedTest, SecondOpenThatNeitherLoadsNorScansChangesNothing) {
  const auto first = temp_.Subfolder("first");
  sample::WriteSampleArchive(first);
  Open(first, Answer::kYes);
  ClickRow(1);
  const TextureIndex index = form_->index();
  const QStringList rows = ListRows();
  const QStringList labels = {Text("Label1"), Text("Label2"), Text("Label3")};
  const QImage frame = PaneFrame();
  messages_.shown.clear();

  const std::filesystem::path second = GetParam().prepare(temp_);
  Open(second, GetParam().answer);

  EXPECT_EQ(messages_.shown.size(), GetParam().messages);
  EXPECT_EQ(form_->archiveFolder(), first);
  EXPECT_EQ(form_->index(), index);
  EXPECT_EQ(ListRows(), rows);
  EXPECT_EQ((QStringList{Text("Label1"), Text("Label2"), Text("Label3")}), labels);
  ExpectShowingSelectedLine(1);
  EXPECT_EQ(PaneFrame(), frame);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  if (GetParam().answer == Answer::kNo) {
    EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(second)).cache()));
  }

  // EXTRACT writes the line shown, from the first folder.
  const auto exported = temp_ / "shown.dds";
  dialogs_.saveFiles.push_back(exported);
  Child<QPushButton>("Command2")->click();
  EXPECT_EQ(dialogs_.calls.back(), "save 2.dds");
  const auto expected = temp_ / "expected.dds";
  ASSERT_EQ(ExportTexture(index, ArchivePathOf(first), 2, expected).status, ExportStatus::kWritten);
  EXPECT_EQ(ReadFileBytes(exported), ReadFileBytes(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Form1UnchangedTest,
    ::testing::Values(
        UnchangedCase{"DeclinedCacheQuestion",
                      [](const TempFolder& temp) {
                        auto folder = temp.Subfolder("second");
                        sample::WriteSampleArchive(folder);
                        return folder;
                      },
                      Answer::kNo, 1},
        UnchangedCase{"CancelledPrompt", [](const TempFolder&) { return std::filesystem::path(); },
                      std::nullopt, 0},
        UnchangedCase{"OneCharacterResult",
                      [](const TempFolder&) { return std::filesystem::path("/"); }, std::nullopt,
                      0},
        UnchangedCase{
            "DamagedCache",
            [](const TempFolder& temp) {
              auto folder = temp.Subfolder("damaged");
              sample::WriteSampleArchive(folder);
              std::ofstream(ArchiveSetPaths(ArchivePathOf(folder)).cache(), std::ios::binary)
                  << "\x09";
              return folder;
            },
            std::nullopt, 1},
        UnchangedCase{"FolderWithoutParts",
                      [](const TempFolder& temp) { return temp.Subfolder("no parts"); },
                      std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An index replaced by an empty one leaves nothing of the old folder on screen:
// no line, an empty panel, a black pane, and nothing for the commands to act on.
TEST_F(Form1Test, AnEmptiedIndexBlanksThePanelAndThePane) {
  const auto first = temp_.Subfolder("first");
  sample::WriteSampleArchive(first);
  Open(first, Answer::kYes);
  ClickRow(1);
  // Both have to show something first, otherwise the checks for blankness below would pass without
  // anything having been cleared.
  ASSERT_FALSE(InfoPanel().isEmpty());
  ASSERT_FALSE(AllBlack(PaneFrame()));

  const auto empty = temp_.Subfolder("empty");
  // A part without textures is still a valid archive. The scan succeeds with 0 records and
  // replaces the index, unlike a folder without parts, which changes nothing.
  WritePart(empty, 0, 4096, {});
  Open(empty, Answer::kYes);

  EXPECT_EQ(form_->archiveFolder(), empty);
  EXPECT_EQ(form_->index().count(), 0);
  EXPECT_TRUE(ListRows().isEmpty());
  EXPECT_EQ(form_->ListIndex(), -1);
  EXPECT_TRUE(InfoPanel().isEmpty());
  EXPECT_TRUE(AllBlack(PaneFrame()));
  EXPECT_EQ(Text("Label3"), QStringLiteral("Found\n 0"));

  // Forgets the two folder prompts recorded by the calls of OPEN, so whatever is found afterwards
  // comes from the three commands.
  dialogs_.calls.clear();
  for (const char* name : {"Command2", "Command6", "Command4"}) Child<QPushButton>(name)->click();
  EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(Form1Test, CommandsOnTheSelectionDoNothingBeforeTheFirstOpen) {
  for (const char* name : {"Command2", "Command6", "Command4"}) Child<QPushButton>(name)->click();
  // The commands have to stop before their file prompt, not after it: with no record selected
  // there is no name to propose and nothing to write.
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(messages_.shown.empty());
}

// The rows of the view that show text (black on white) in a fresh rendering.
int DrawnRows(QListView& list) {
  // Asking for visualRect() first would make the view lay out pending rows and so hide a row that
  // had been added but could not yet be drawn.
  const QImage drawn = list.viewport()->grab().toImage();  // before anything lays the list out
  int rows = 0;
  for (int row = 0; row < list.model()->rowCount(); ++row) {
    // Clipping to the image keeps the pixel reads in range. A row wholly outside gives an empty
    // rectangle, the loops do not run, and it counts as not drawn.
    const QRect line = list.visualRect(list.model()->index(row, 0)) & drawn.rect();
    bool text = false;
    for (int y = line.top(); y <= line.bottom() && !text; ++y) {
      for (int x = line.left(); x <= line.right() && !text; ++x) {
        // One pixel darker than mid grey is enough, and both loops then stop through their
        // conditions.
        text = qGray(drawn.pixel(x, y)) < 128;
      }
    }
    if (text) ++rows;
  }
  return rows;
}

TEST_F(Form1Test, RowsAreDrawnAtEveryYieldOfAScan) {
  form_->setScanOptions(YieldAfterEveryChunk());
  std::vector<int> announced, drawn;
  form_->setYieldHook([&] {
    // Read before the rendering, so it records what the model announced and not what drawing might
    // have brought about.
    announced.push_back(List()->model()->rowCount());
    drawn.push_back(DrawnRows(*List()));
  });

  Open(LongScanFolder(temp_), Answer::kYes);

  ASSERT_EQ(announced.size(), 39u);  // after every chunk but the last
  // Chunk 0 holds the first texture, so the first yield already has a row. The others come with
  // chunks 10, 20 and 30, all before the last yield.
  EXPECT_EQ(announced.front(), 1);
  EXPECT_EQ(announced.back(), 4);
  // Compares all 39 pairs. A row announced at some yield but painted only later would make one of
  // them differ.
  EXPECT_EQ(drawn, announced);
}

// Rows the list can show are drawn at every yield; once it is full, the rows
// below grow only now and then (each growth lays out every row), and all of
// them are listed when the scan ends.
TEST_F(Form1Test, AFullListGrowsNowAndThenAndWhollyAtTheEndOfAScan) {
  constexpr int kRecords = 400;
  const auto folder = temp_.Subfolder("many");
  std::vector<Resource> resources;
  resources.reserve(kRecords);
  for (int r = 0; r < kRecords; ++r) resources.push_back({r * 2048, {'D', 'X', 'T', '1'}});
  WritePart(folder, 0, kRecords * 2048, resources);
  form_->setScanOptions(YieldAfterEveryChunk());
  struct Seen {
    int found, listed, drawn;
  };
  std::vector<Seen> seen;
  form_->setYieldHook([&] {
    seen.push_back({form_->index().count(), List()->model()->rowCount(), DrawnRows(*List())});
  });
  int growths = 0;
  QObject::connect(List()->model(), &QAbstractItemModel::rowsInserted, [&] { ++growths; });

  Open(folder, Answer::kYes);

  EXPECT_EQ(List()->model()->rowCount(), kRecords);
  const int shown = DrawnRows(*List());  // the rows a full list shows
  ASSERT_GT(shown, 4);
  ASSERT_LT(shown, 100);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kRecords - 1));
  for (const Seen& yield : seen) {
    EXPECT_EQ(yield.drawn, std::min(yield.found, shown)) << "with " << yield.found << " found";
    EXPECT_LE(yield.listed, yield.found);
  }
  // A row at a time until the list is full, then each time the records found
  // are twice the rows listed: 400 would be a growth at every yield.
  EXPECT_LE(growths, shown + 10);
}

// While a scan yields, a click on the list runs to its end and the scan goes
// on; OPEN, REPLACE and the batch exports do not start.
TEST_F(Form1Test, ListClickRunsDuringScanAndSecondOpenDoesNot) {
  const auto folder = LongScanFolder(temp_);
  form_->setScanOptions(YieldAfterEveryChunk());

  bool clicked = false;
  QString infoDuringScan;
  int countAtClick = 0;
  bool exclusiveCommandsDisabled = false;
  bool busyDuringScan = false;
  form_->setYieldHook([&] {
    // The hook is called after nearly every chunk, but acts once, at the first yield that has a
    // row to click.
    if (clicked || ListRows().isEmpty()) return;
    // Set before anything is clicked, so a hook call nested in the clicks below returns at once
    // and does not repeat them.
    clicked = true;
    ClickRow(0);
    infoDuringScan = InfoPanel();
    countAtClick = form_->index().count();
    // overrideCursor() is null when none is set, so it has to be tested before the shape is read.
    busyDuringScan = QApplication::overrideCursor() != nullptr &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // Starts true and is narrowed by each control. A single one still enabled makes it false for
    // good.
    exclusiveCommandsDisabled = true;
    for (const char* name : {"Command1", "Command3", "Command4", "Command5"}) {
      exclusiveCommandsDisabled &= !Child<QPushButton>(name)->isEnabled();
    }
    exclusiveCommandsDisabled &= !Child<QAction>("mnuALL")->isEnabled();
    // A click that reaches OPEN anyway (queued before the button was disabled).
    auto* open = Child<QPushButton>("Command1");
    // click() does nothing on a disabled button. Enabling it lets the click reach the handler, so
    // the handler's own refusal is tested and not just the greyed button.
    open->setEnabled(true);
    // With an answer waiting, a second OPEN that did start would get through its prompt and appear
    // as a second entry in calls.
    dialogs_.folders.push_back(folder);
    open->click();
  });

  Open(folder, Answer::kYes);

  ASSERT_TRUE(clicked);
  // The line break is part of the match, so an offset that merely begins with 4, such as 40, would
  // not pass.
  EXPECT_THAT(infoDuringScan.toStdString(), HasSubstr("OFFSET: 4\n"));
  // One record at the click and four at the end show that the click ran inside the scan and did
  // not stop it.
  EXPECT_EQ(countAtClick, 1);
  EXPECT_EQ(form_->index().count(), 4);  // the scan went on after the click
  EXPECT_EQ(ListRows(), IndexNames());
  ExpectShowingSelectedLine(0);  // the user's choice stays after the scan
  EXPECT_TRUE(busyDuringScan);
  EXPECT_TRUE(exclusiveCommandsDisabled);
  EXPECT_EQ(dialogs_.calls.size(), 1u) << "a second OPEN started during the scan";
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(Child<QPushButton>("Command1")->isEnabled());
  EXPECT_TRUE(Child<QAction>("mnuALL")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, ClosingDuringAScanEndsTheProgramAndSavesNoCache) {
  const auto folder = LongScanFolder(temp_);
  form_->setScanOptions(YieldAfterEveryChunk());
  int yieldsAfterClose = 0;
  bool closed = false;
  form_->setYieldHook([&] {
    if (closed) {
      ++yieldsAfterClose;
    } else if (form_->index().count() == 2) {
      closed = true;
      form_->close();
    }
  });
  dialogs_.folders.push_back(folder);
  messages_.answers.push_back(Answer::kYes);

  ClickInEventLoop("Command1");  // returns once the close has ended the event loop

  ASSERT_TRUE(closed);
  EXPECT_EQ(yieldsAfterClose, 0);
  EXPECT_EQ(form_->index().count(), 2);  // the scan stopped where the close found it
  EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(folder)).cache()));
  EXPECT_EQ(FileNames(folder), std::set<std::string>{"bigfile.000"});
  EXPECT_EQ(messages_.shown.size(), 1u);  // the cache question only
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(Form1Test, ClosingDuringABatchEndsItWithOnlyWholeFilesWritten) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  messages_.shown.clear();
  const auto out = temp_.Subfolder("out");
  bool closed = false;
  form_->setYieldHook([&] {
    // Needs a yield between the third file and the fourth. If several files were written between
    // two yields, the count could pass 3 unseen and the window would stay open.
    if (!closed && FileNames(out).size() == 3) {
      closed = true;
      form_->close();
    }
  });
  dialogs_.folders.push_back(out);

  ClickInEventLoop("Command5");  // EXTRACT ALL AS RAW

  ASSERT_TRUE(closed);
  // Three whole files, and no temporary one beside them.
  EXPECT_EQ(FileNames(out), (std::set<std::string>{"1.dds", "2.dds", "3.dds"}));
  const auto expected = temp_.Subfolder("expected");
  for (std::int32_t k = 1; k <= 3; ++k) {
    // Output files carry the record's name without padding, the same form the batch is expected to
    // use.
    const std::string name(form_->index().record(k).name.trimmed());
    ASSERT_EQ(ExportRaw(form_->index(), ArchivePathOf(folder), k, expected / name).status,
              ExportStatus::kWritten);
    // Byte equality with a direct export shows that the third file was finished and not cut short
    // by the close.
    EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(expected / name)) << name;
  }
  EXPECT_TRUE(messages_.shown.empty());  // no summary for a batch the close ended
  EXPECT_TRUE(Text("Label5").isEmpty());
}

// The preview's private temporary folder lives as long as the window.
TEST(Form1LifetimeTest, TheWindowRemovesItsTemporaryFolderWhenItGoes) {
  TempFolder temp;
  // Where the system's temporary folder is looked for first.
#if defined(_WIN32)
  const char* const variable = "TMP";
#else
  const char* const variable = "TMPDIR";
#endif
  const bool wasSet = qEnvironmentVariableIsSet(variable);
  const QByteArray saved = qgetenv(variable);
  qputenv(variable, QFile::encodeName(ToQString(temp.path())));
  {
    ScriptedDialogs dialogs;
    ScriptedMessageBoxes messages;
    Form1 form(WindowPrompts{&dialogs, &messages});
    EXPECT_EQ(FileNames(temp.path()).size(), 1u);
  }
  if (wasSet) {
    qputenv(variable, saved);
  } else {
    qunsetenv(variable);
  }
  EXPECT_TRUE(FileNames(temp.path()).empty());
}

TEST_F(Form1Test, ExtractThenReplaceTheSelectedRecord) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  messages_.shown.clear();
  const auto exported = temp_.path() / "first.dds";

  dialogs_.saveFiles.push_back(exported);
  Child<QPushButton>("Command2")->click();
  ASSERT_TRUE(std::filesystem::exists(exported));
  EXPECT_EQ(dialogs_.calls.back(), "save 1.dds");
  EXPECT_TRUE(messages_.shown.empty());  // nothing to say about an export that worked

  // The file just exported goes back in unchanged, so its format and size are bound to suit the
  // record.
  dialogs_.openFiles.push_back(exported);
  Child<QPushButton>("Command4")->click();
  EXPECT_EQ(dialogs_.calls.back(), "open DDS");
  // Only the last message is checked, so others may come before it.
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown.back().text, QStringLiteral("Done."));
  EXPECT_EQ(messages_.shown.back().caption, QStringLiteral("Sarkvane v1.1b"));
  ExpectShowingSelectedLine(0);
}

// A single export that writes nothing says so, naming the texture and why.
TEST_F(Form1Test, AFailedExtractIsShownInAMessage) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  // The last row is chosen for its type: DXT2 cannot be written by EXTRACT, and the message is
  // expected to point to EXTRACT AS RAW.
  const int lastRow = form_->index().count() - 1;  // 11.dds, a DXT2 texture

  struct Case {
    const char* name;
    int row;
    const char* command;
    std::filesystem::path target;
    std::vector<std::string> said;
  };
  // Never created, so a write into it fails on the file system although the texture itself can be
  // exported.
  const auto missing = temp_ / "missing folder";
  for (const Case& c : {
           Case{"into a missing folder",
                0,
                "Command2",
                missing / "1.dds",
                {"1.dds was not exported: ", "missing folder"}},
           Case{"raw into a missing folder",
                0,
                "Command6",
                missing / "1.raw",
                {"1.dds was not exported: ", "missing folder"}},
           Case{"a type without converted form",
                lastRow,
                "Command2",
                temp_ / "11.dds",
                {"11.dds was not exported: ", "DXT2", "EXTRACT AS RAW"}},
       }) {
    SCOPED_TRACE(c.name);
    ClickRow(c.row);
    messages_.shown.clear();
    dialogs_.saveFiles.push_back(c.target);
    Child<QPushButton>(c.command)->click();

    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].icon, Icon::kCritical);
    EXPECT_EQ(messages_.shown[0].buttons, Buttons::kOk);
    EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Sarkvane v1.1b"));
    // Fragments and not whole texts, so the wording around the name, the reason and the advice may
    // change. The texture goes by its list name 1.dds even when the target is 1.raw.
    for (const std::string& part : c.said) {
      EXPECT_THAT(messages_.shown[0].text.toStdString(), HasSubstr(part));
    }
    // A failed export must not leave an empty or partial file under the chosen name.
    EXPECT_FALSE(std::filesystem::exists(c.target));
  }
}

// A batch that leaves textures out says how many and names the first ones;
// one that wrote everything says nothing.
TEST_F(Form1Test, ABatchThatLeftTexturesOutShowsASummary) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const int count = form_->index().count();
  const auto notAFolder = temp_ / "a file";
  WriteFileBytes(notAFolder, {});

  struct Case {
    const char* name;
    const char* item;  // an EXTRACT ALL menu item, or EXTRACT ALL AS RAW
    std::filesystem::path folder;
    std::optional<Icon> icon;  // none: no message
    std::vector<std::string> said;
  };
  for (const Case& c : {
           Case{"all, with a DXT2 texture",
                "mnuALL",
                temp_.Subfolder("all"),
                Icon::kNone,
                {std::to_string(count - 1) + " files written, 1 skipped:",
                 "11.dds (record 11) skipped: ", "DXT2", "EXTRACT ALL AS RAW"}},
           Case{"the TGA textures", "mnuTGA", temp_.Subfolder("tga"), std::nullopt, {}},
           Case{"raw into a file",
                "Command5",
                notAFolder,
                Icon::kCritical,
                // One message for the folder, not one failure per texture.
                {"No file can be written into the folder (",
                 "The batch stopped there, with 0 files written."}},
       }) {
    SCOPED_TRACE(c.name);
    messages_.shown.clear();
    dialogs_.folders.push_back(c.folder);
    if (auto* item = form_->findChild<QAction*>(QString::fromLatin1(c.item))) {
      item->trigger();
    } else {
      Child<QPushButton>(c.item)->click();
    }

    if (!c.icon) {
      EXPECT_TRUE(messages_.shown.empty());
      continue;
    }
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].icon, *c.icon);
    EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Sarkvane v1.1b"));
    for (const std::string& part : c.said) {
      EXPECT_THAT(messages_.shown[0].text.toStdString(), HasSubstr(part));
    }
  }
}

TEST_F(Form1Test, ExtractAllMenuAndExtractAllAsRawWriteIntoTheChosenFolder) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);

  Child<QPushButton>("Command3")->click();
  auto* menu = Child<QMenu>("mnuDrop");
  // click() has returned while the menu is still open, so the menu is shown without waiting for a
  // choice. A blocking menu would hang the test on the line before.
  EXPECT_TRUE(menu->isVisible());
  menu->hide();

  const auto tga = temp_.Subfolder("tga");
  dialogs_.folders.push_back(tga);
  Child<QAction>("mnuTGA")->trigger();
  EXPECT_EQ(FileNames(tga), (std::set<std::string>{"4.tga", "10.tga"}));  // format 21
  EXPECT_TRUE(Text("Label5").isEmpty());

  const auto raw = temp_.Subfolder("raw");
  dialogs_.folders.push_back(raw);
  Child<QPushButton>("Command5")->click();
  // Raw export has no type filter, so it also writes the DXT2 texture that the converted exports
  // leave out.
  EXPECT_EQ(static_cast<int>(FileNames(raw).size()), FindableCount(entries));

  // Every texture with a picture, named after its list entry with .png.
  const auto png = temp_.Subfolder("png");
  dialogs_.folders.push_back(png);
  Child<QAction>("mnuPNG")->trigger();
  // The expected names are worked out from the index: format 21 and DXT1, DXT3 and DXT5 count as
  // having a picture. The padding is trimmed and the extension replaced, so 4.tga becomes 4.png.
  std::set<std::string> pictures;
  for (std::int32_t r = 1; r <= form_->index().count(); ++r) {
    const TextureRecord& record = form_->index().record(r);
    const std::string_view type = record.type.view();
    if (record.format == 21 || type == "DXT1" || type == "DXT3" || type == "DXT5") {
      pictures.insert(std::filesystem::path(std::string(record.name.trimmed()))
                          .replace_extension(".png")
                          .string());
    }
  }
  // Keeps the comparison below from passing on two empty or nearly empty sets.
  EXPECT_GE(pictures.size(), 4u);
  EXPECT_EQ(FileNames(png), pictures);
}

// Links planted in the export folder under the names of the outputs, to the
// archive's parts, to its cache and to files elsewhere: a batch changes none
// of the files they lead to.
TEST_F(Form1Test, ABatchIntoPlantedLinksLeavesWhatTheyLeadToUnchanged) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const auto archivePath = ArchivePathOf(folder);
  const auto outside = temp_.Subfolder("outside");
  WriteFileBytes(outside / "precious", AsBytes(std::string_view("keep me")));
  WriteFileBytes(outside / "treasured", AsBytes(std::string_view("and me")));

  struct Planted {
    const char* name;  // an output name of the batch
    std::filesystem::path target;
    bool hard;
  };
  const std::vector<Planted> planted = {
      {"1.dds", ArchiveSetPaths(archivePath).part(0), false},
      {"2.dds", ArchiveSetPaths(archivePath).part(1), true},
      {"3.dds", ArchiveSetPaths(archivePath).cache(), false},
      {"5.dds", ArchiveSetPaths(archivePath).cache(), true},
      {"4.tga", outside / "precious", false},
      {"7.dds", outside / "treasured", true},
  };
  std::vector<std::filesystem::path> guarded = {ArchiveSetPaths(archivePath).part(0),
                                                ArchiveSetPaths(archivePath).part(1),
                                                ArchiveSetPaths(archivePath).part(2),
                                                ArchiveSetPaths(archivePath).cache(),
                                                outside / "precious",
                                                outside / "treasured"};
  std::vector<Bytes> before;
  before.reserve(guarded.size());
  for (const auto& path : guarded) before.push_back(ReadFileBytes(path));

  for (const char* batch : {"mnuALL", "Command5"}) {
    SCOPED_TRACE(batch);
    const auto out = temp_.Subfolder(std::string("out-") + batch);
    for (const Planted& link : planted) {
      if (link.hard) {
        std::filesystem::create_hard_link(link.target, out / link.name);
      } else if (kCanMakeSymbolicLinks) {  // Windows: the hard links alone
        std::filesystem::create_symlink(link.target, out / link.name);
      }
    }
    dialogs_.folders.push_back(out);
    if (auto* item = form_->findChild<QAction*>(QString::fromLatin1(batch))) {
      item->trigger();
    } else {
      Child<QPushButton>(batch)->click();
    }
    for (std::size_t i = 0; i < guarded.size(); ++i) {
      EXPECT_EQ(ReadFileBytes(guarded[i]), before[i]) << guarded[i];
    }
  }
}

// The list's context menu: a texture exported, edited and written back from a
// folder, then restored alone and with all the others, each after a question.
TEST_F(Form1Test, ListMenuWritesAFolderBackAndRestoresTheOriginals) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const auto filesOfSet = [&] {
    std::vector<Bytes> files;
    for (const char* name : {"bigfile.000", "bigfile.001", "bigfile.002", "bigfile.cache"}) {
      files.push_back(ReadFileBytes(folder / name));
    }
    return files;
  };
  const std::vector<Bytes> pristine = filesOfSet();
  auto* menu = Child<QMenu>("mnuList");
  QAction* restore = Child<QAction>("mnuRestore");
  QAction* restoreAll = Child<QAction>("mnuRestoreAll");
  QAction* fromFolder = Child<QAction>("mnuReplaceFolder");
  // A right click on a line, or the menu key on the selected one, opens the menu for it.
  bool byKey = false;
  const auto openMenuOn = [&](int row) {
    ClickRow(row);
    byKey = !byKey;
    if (byKey) {
      // What a display makes of the menu key; the offscreen platform makes nothing of it.
      const QPoint at = RowRect(row).center();
      QContextMenuEvent key(QContextMenuEvent::Keyboard, at, List()->viewport()->mapToGlobal(at));
      QApplication::sendEvent(List()->viewport(), &key);
    } else {
      QTest::mouseClick(form_->windowHandle(), Qt::RightButton, {},
                        List()->viewport()->mapTo(form_.get(), RowRect(row).center()));
    }
    EXPECT_TRUE(menu->isVisible()) << (byKey ? "menu key" : "right click");
    menu->hide();
  };
  openMenuOn(0);
  EXPECT_FALSE(restore->isEnabled());
  EXPECT_FALSE(restoreAll->isEnabled());
  EXPECT_TRUE(fromFolder->isEnabled());

  const auto pack = temp_.Subfolder("pack");
  dialogs_.saveFiles.push_back(pack / "1.dds");
  Child<QPushButton>("Command2")->click();
  InvertDdsPixels(pack / "1.dds");
  messages_.shown.clear();
  dialogs_.folders.push_back(pack);
  fromFolder->trigger();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, QStringLiteral("1.dds: Done.\nReplaced 1 of 1 textures."));
  EXPECT_NE(filesOfSet(), pristine);
  ExpectShowingSelectedLine(0);

  openMenuOn(1);
  EXPECT_FALSE(restore->isEnabled());
  EXPECT_TRUE(restoreAll->isEnabled());
  openMenuOn(0);
  EXPECT_TRUE(restore->isEnabled());
  for (const Answer answer : {Answer::kNo, Answer::kYes}) {
    messages_.shown.clear();
    messages_.answers.push_back(answer);
    restore->trigger();
    ASSERT_FALSE(messages_.shown.empty());
    EXPECT_TRUE(messages_.shown[0].text.startsWith(QStringLiteral("Put 1.dds back as it was")));
    EXPECT_EQ(messages_.shown[0].buttons, Buttons::kYesNo);
    EXPECT_EQ(filesOfSet() == pristine, answer == Answer::kYes);
  }
  EXPECT_EQ(messages_.shown.back().text, QStringLiteral("Restored."));
  openMenuOn(0);
  EXPECT_FALSE(restore->isEnabled());

  dialogs_.folders.push_back(pack);
  fromFolder->trigger();
  openMenuOn(2);
  EXPECT_TRUE(restoreAll->isEnabled());
  messages_.shown.clear();
  messages_.answers.push_back(Answer::kYes);
  restoreAll->trigger();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_TRUE(messages_.shown[0].text.startsWith(QStringLiteral("Put the replaced texture back")));
  EXPECT_EQ(messages_.shown[1].text, QStringLiteral("Restored 1 texture."));
  EXPECT_EQ(filesOfSet(), pristine);
  ExpectShowingSelectedLine(2);
}

// A pack made from the list's menu and applied back: the same summary as the
// command line's, and a folder without a manifest refused.
TEST_F(Form1Test, ListMenuMakesAPackAndAppliesIt) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const std::filesystem::path part0 = folder / "bigfile.000";
  QAction* makePack = Child<QAction>("mnuMakePack");
  QAction* applyPack = Child<QAction>("mnuApplyPack");
  auto* menu = Child<QMenu>("mnuList");
  const auto showMenu = [&] {
    ClickRow(0);
    QTest::mouseClick(form_->windowHandle(), Qt::RightButton, {},
                      List()->viewport()->mapTo(form_.get(), RowRect(0).center()));
    menu->hide();
  };
  showMenu();
  EXPECT_FALSE(makePack->isEnabled());  // nothing differs from an original yet
  EXPECT_TRUE(applyPack->isEnabled());

  const auto edits = temp_.Subfolder("edits");
  dialogs_.saveFiles.push_back(edits / "1.dds");
  Child<QPushButton>("Command2")->click();
  const Bytes edited = InvertDdsPixels(edits / "1.dds");
  dialogs_.folders.push_back(edits);
  Child<QAction>("mnuReplaceFolder")->trigger();
  const Bytes changedPart = ReadFileBytes(part0);
  showMenu();
  ASSERT_TRUE(makePack->isEnabled());

  const auto pack = temp_.Subfolder("pack");
  messages_.shown.clear();
  dialogs_.folders.push_back(pack);
  makePack->trigger();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, QStringLiteral("Packed 1 of 1 changed textures into ") +
                                         ToQString(pack) + QStringLiteral("."));
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("1 texture packed into ") + ToQString(pack));
  EXPECT_EQ(ReadFileBytes(pack / "1.dds"), edited);

  // Back to the original, then the pack puts the edit in again, found by its original.
  messages_.answers.push_back(Answer::kYes);
  Child<QAction>("mnuRestoreAll")->trigger();
  ASSERT_NE(ReadFileBytes(part0), changedPart);
  messages_.shown.clear();
  dialogs_.folders.push_back(pack);
  applyPack->trigger();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text,
            QStringLiteral("1.dds (texture 1): Done.\nReplaced 1 of 1 textures."));
  EXPECT_EQ(ReadFileBytes(part0), changedPart);

  messages_.shown.clear();
  dialogs_.folders.push_back(edits);
  applyPack->trigger();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(
      messages_.shown[0].text,
      ToQString(edits) +
          QStringLiteral(" holds no pack.json: it is not a texture pack. Nothing was written."));
  EXPECT_EQ(ReadFileBytes(part0), changedPart);
}

}  // namespace
}  // namespace sarkvane::testing
