// Finding a texture in the window and seeing it: the filter field over the
// list, its selection rules, the list's tooltips, the shortcuts and the context
// menu, the commands' enabled states, the title, the remembered folders, a
// dropped folder, and the viewer window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>

#include "index/archive_set.h"
#include "index/info_text.h"
#include "preview/viewer_texture.h"
#include "sample_archive.h"
#include "support/recording_services.h"
#include "support/texture_files.h"
#include "ui/export_messages.h"
#include "ui/form1.h"
#include "ui/preview_widget.h"
#include "ui/screen_fit.h"
#include "ui/ui_text.h"
#include "ui/viewer_window.h"
#include "ui/window_fixture.h"
#include "ui/window_settings.h"
#include "ui/window_test_support.h"

namespace sarkvane::testing {
namespace {

using ::testing::ElementsAre;

// Drives the real main window against a small archive set of 11 textures on disk. Tests queue the
// answers to prompts and message boxes first, then click, type or trigger an action, and
// afterwards read the window's list, panel and status bar together with the recorded prompts and
// messages. A queued answer must be in place before the command that asks for it, since the
// command has run to its end by the time the click returns.
class FindTest : public WindowFixture {
 protected:
  // The archive files are written before the base fixture sets itself up, so the set is already on
  // disk for whatever the test does first with its window.
  void SetUp() override {
    sample::WriteSampleArchive(set_);
    WindowFixture::SetUp();
  }

  // OPEN of the sample set; the cache question, when one is asked, answered Yes.
  void OpenSet() {
    dialogs_.folders.push_back(set_);
    // The question comes only while the set has no cache file. Queuing a Yes regardless would
    // leave an unused answer behind for some later question, for example when a test calls OpenSet
    // a second time after the first call has saved the cache.
    if (!std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(set_)).cache())) {
      messages_.answers.push_back(Answer::kYes);
    }
    Child<QPushButton>("Command1")->click();
    // A failed ASSERT leaves only this helper, not the test that called it. The count is 11 for
    // the whole set, whatever the filter shows.
    ASSERT_EQ(form_->index().count(), 11);
  }

  QLineEdit* Field() const { return Child<QLineEdit>("FilterField"); }

  // The names the list shows, without their trailing spaces.
  std::vector<std::string> Rows() const {
    // Reads through the view's model, so the rows are those left by the filter, in the order the
    // user sees them.
    std::vector<std::string> rows;
    for (int row = 0; row < List()->model()->rowCount(); ++row) {
      rows.push_back(List()->model()->index(row, 0).data().toString().trimmed().toStdString());
    }
    return rows;
  }

  // The row is a position in the list as filtered at the moment, not a record number: under the
  // query "tga", row 1 is 10.tga. Current index and selection move together, as they do on a plain
  // click.
  void SelectRow(int row) {
    List()->selectionModel()->setCurrentIndex(List()->model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect);
  }

  // The record selected (0 for none) and the one the panel shows (0 for none).
  std::int32_t Selected() const { return form_->ListIndex() + 1; }
  // Works backwards from the panel's text: it formats the info of each record the way the window
  // does and returns the first that matches. This relies on the records having different info
  // texts; of two equal ones the lower number would be returned. An empty or foreign text matches
  // none and gives 0.
  std::int32_t Shown() const {
    const QString panel = Child<QPlainTextEdit>("Text1")->toPlainText();
    for (std::int32_t k = 1; k <= form_->index().count(); ++k) {
      if (panel == ToDisplayText(PrintableInfoText(form_->index().record(k)))) return k;
    }
    return 0;
  }

  // Sets the whole query at once without any key events, so tests of the filter do not depend on
  // where the keyboard is. Typing is tested separately with Press and QTest::keyClicks.
  void Filter(const char* query) { Field()->setText(QString::fromLatin1(query)); }
  QSize PaneFrameSize() const { return Child<PreviewWidget>("Picture1")->frame().size(); }

  // Initialised from temp_, which belongs to the base class and therefore exists already. The
  // folder's name is also what the window title is expected to end with.
  std::filesystem::path set_ = temp_.Subfolder("demo set");
};

// The words of a query must all match, in any part of what is searched, and case does not count.
// "dxt1 64" keeps 2.dds alone, because 1.dds is DXT1 too but measures 256 x 256.
TEST_F(FindTest, TheListShowsTheRecordsMatchingTheQuery) {
  OpenSet();
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  // The query "1" finds 2.dds and 5.dds by their type and 9.dds by its size of 128 x 128. It does
  // not find 4.tga, although that line's tooltip says "format 21" and "1 mip level": the tooltip's
  // wording is not what is searched. With an empty query the rows stand in archive order, so
  // 10.tga comes after 9.dds.
  for (const Case& c : {
           Case{"dxt5", {"7.dds", "9.dds"}},
           Case{"TGA", {"4.tga", "10.tga"}},
           Case{"64x64", {"2.dds", "4.tga"}},
           Case{"1",
                {"1.dds", "2.dds", "3.dds", "5.dds", "9.dds", "10.tga", "11.dds"}},  // DXT1 too
           Case{"dxt1 64", {"2.dds"}},
           Case{"nothing", {}},
           Case{"",
                {"1.dds", "2.dds", "3.dds", "4.tga", "5.dds", "6.shp", "7.dds", "8.raw", "9.dds",
                 "10.tga", "11.dds"}},
       }) {
    SCOPED_TRACE(c.query);
    Filter(c.query);
    EXPECT_EQ(Rows(), c.rows);
  }
}

// Follows one selection through four queries: still matching, hidden, no match at all, and
// cleared. Selected and Shown are checked side by side because the list and the info panel must
// agree after each step.
TEST_F(FindTest, TheSelectionFollowsTheTextureThroughTheFilter) {
  OpenSet();
  SelectRow(1);  // 2.dds, a 64 x 64 DXT1
  ASSERT_EQ(Shown(), 2);

  Filter("dxt1");  // still shown: stays selected
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1.dds", "2.dds", "5.dds"}));
  // Record 2 sits in row 1 of the filtered list as well as of the full one; the later steps, where
  // row and record part, tell the two apart.
  EXPECT_EQ(List()->currentIndex().row(), 1);
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Shown(), 2);

  Filter("dxt5");  // hidden: the first match is selected and shown
  // Row 0 of the filtered list is record 7. That Selected gives 7 and not 1 shows that ListIndex
  // counts in the whole index, not in the visible rows.
  EXPECT_EQ(Selected(), 7);
  EXPECT_EQ(Shown(), 7);

  Filter("dxt5 zz");  // no match: nothing is selected, nothing can be extracted
  // With nothing selected ListIndex is -1, which Selected turns into 0.
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Shown(), 0);
  EXPECT_FALSE(Child<QPushButton>("Command2")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("Command4")->isEnabled());

  Filter("");  // the whole list, with the texture selected last
  EXPECT_EQ(Rows().size(), 11);
  // The empty result in between must not make the window forget 7.dds. In the full list it is back
  // in row 6, one less than its record number.
  EXPECT_EQ(Selected(), 7);
  EXPECT_EQ(List()->currentIndex().row(), 6);
  EXPECT_EQ(Shown(), 7);
}

// A command has to translate the filtered row into a record. Row 1 here is record 10; used
// directly as a position in the whole set it would be 2.dds.
TEST_F(FindTest, CommandsActOnTheSelectedTextureOfAFilteredList) {
  OpenSet();
  Filter("tga");
  SelectRow(1);  // 10.tga, record 10
  // An empty path names no file. Only the prompt matters: its recorded text shows which name was
  // proposed, and so which texture the command took.
  dialogs_.saveFiles.push_back({});
  Child<QPushButton>("Command2")->click();
  EXPECT_EQ(dialogs_.calls.back(), "save 10.tga");
  dialogs_.openFiles.push_back({});
  Child<QPushButton>("Command4")->click();
  // The kind of file asked for follows from the selected texture's own format.
  EXPECT_EQ(dialogs_.calls.back(), "open TGA");
}

TEST_F(FindTest, TypingOpensTheFieldAndEscClosesItKeepingTheSelection) {
  OpenSet();
  EXPECT_FALSE(Field()->isVisible());
  List()->setFocus();
  // All four keys are sent to the list, although the field takes the keyboard after the first. The
  // query must still come out whole, so keys that reach the list while the field is open have to
  // be passed on as well.
  QTest::keyClicks(List(), QStringLiteral("dxt5"));
  ASSERT_TRUE(Field()->isVisible());
  EXPECT_EQ(Field()->text(), QStringLiteral("dxt5"));
  EXPECT_TRUE(Field()->hasFocus());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"7.dds", "9.dds"}));
  // The field lies over the list's top; the first line is laid out below it.
  EXPECT_LE(Field()->geometry().bottom(), List()->viewport()->geometry().top());

  QTest::keyClick(Field(), Qt::Key_Down);  // back to the list, where Down moves among the matches
  EXPECT_TRUE(List()->hasFocus());
  // The first Down only handed the keyboard over and left 7.dds selected; this second one moves to
  // the next match, record 9.
  QTest::keyClick(List(), Qt::Key_Down);
  EXPECT_EQ(Selected(), 9);

  QTest::keyClick(Field(), Qt::Key_Escape);
  EXPECT_FALSE(Field()->isVisible());
  EXPECT_EQ(Rows().size(), 11);
  EXPECT_EQ(Selected(), 9);
  // The space made for the field above the first line is given back: the viewport starts directly
  // below the list's frame again.
  EXPECT_EQ(List()->viewport()->geometry().top(), List()->frameWidth());
}

// Keys as a user types them: each one goes where the keyboard is at that moment.
struct Keys {
  // Either this or the key is set, through Typed and Key below. Press would send the text first if
  // both were.
  QString text;                   // typed one character at a time, or
  Qt::Key key = Qt::Key_unknown;  // one key
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
// The key stays Key_unknown, which Press takes as no key to send.
Keys Typed(const char* text) { return {QString::fromLatin1(text)}; }
Keys Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  return {{}, key, modifiers};
}

// The focus widget is looked up again for each character, because a key can move the keyboard. Of
// "10" typed in the list, the "1" goes to the list and opens the field, and the "0" goes to the
// field. Some widget must have the focus, and the text must be Latin-1, since toLatin1 gives 0 for
// anything else.
void Press(const Keys& keys) {
  for (const QChar c : keys.text) {
    QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  }
  if (keys.key != Qt::Key_unknown) {
    QTest::keyClick(QApplication::focusWidget(), keys.key, keys.modifiers);
  }
}

TEST_F(FindTest, EveryKeyGoesIntoTheQueryAndEscCtrlFAndTheArrowsDoWhatTheySay) {
  OpenSet();
  struct Case {
    const char* what;
    std::vector<Keys> keys;
    QString query;  // what the field holds; empty: closed
    bool fieldHasKeyboard;
    std::int32_t selected;
  };
  // In the Esc case, "tga" selects 4.tga, the first Down moves only the keyboard, the second
  // selects 10.tga, and Esc closes the field with record 10 kept. In "typing again", the "5" typed
  // in the list is added to the "dxt" already there instead of starting a new query. The last case
  // also sets up the checks after the loop.
  const Case cases[] = {
      {"two keys in a row", {Typed("10")}, QStringLiteral("10"), true, 10},
      {"a type", {Typed("dxt5")}, QStringLiteral("dxt5"), true, 7},
      {"typing again from the list",
       {Typed("dxt"), Key(Qt::Key_Down), Typed("5")},
       QStringLiteral("dxt5"),
       true,
       7},
      {"Esc after arrowing into the list",
       {Typed("tga"), Key(Qt::Key_Down), Key(Qt::Key_Down), Key(Qt::Key_Escape)},
       {},
       false,
       10},
      {"Ctrl+F keeps the query, and what is typed next replaces it",
       {Typed("dxt"), Key(Qt::Key_Down), Key(Qt::Key_F, Qt::ControlModifier), Typed("tga")},
       QStringLiteral("tga"),
       true,
       4},
      {"Ctrl+F from the list",
       {Typed("dxt5"), Key(Qt::Key_Down), Key(Qt::Key_F, Qt::ControlModifier)},
       QStringLiteral("dxt5"),
       true,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left. It must come before SelectRow(0), since row 0 is record
    // 1 only in the unfiltered list.
    QTest::keyClick(Field(), Qt::Key_Escape);  // as the user found the window
    SelectRow(0);
    List()->setFocus();
    for (const Keys& keys : c.keys) Press(keys);
    // An open field and a query go together in these cases, so an empty expected query also means
    // a hidden field.
    EXPECT_EQ(Field()->isVisible(), !c.query.isEmpty());
    EXPECT_EQ(Field()->text(), c.query);
    EXPECT_EQ(Field()->hasFocus(), c.fieldHasKeyboard);
    EXPECT_EQ(Selected(), c.selected);
  }
  // Ctrl+F leaves the query selected: the next key replaces it.
  EXPECT_EQ(Field()->selectedText(), QStringLiteral("dxt5"));

  // Esc closes it from anywhere in the window, the info panel too.
  Child<QPlainTextEdit>("Text1")->setFocus();
  // Goes to the info panel, which was just given the focus, so the key has to be handled for the
  // window as a whole and not by the field or the list alone.
  Press(Key(Qt::Key_Escape));
  EXPECT_FALSE(Field()->isVisible());
  EXPECT_EQ(Selected(), 7);
}

// The filter selects the first match, 4.tga, without any arrow key, and Enter acts on that
// selection while the keyboard is still in the field.
TEST_F(FindTest, EnterInTheFieldOpensTheViewerOnTheSelectedTexture) {
  OpenSet();
  List()->setFocus();
  Press(Typed("tga"));
  Press(Key(Qt::Key_Return));
  ASSERT_NE(form_->viewer(), nullptr);
  EXPECT_TRUE(form_->viewer()->isVisible());
  EXPECT_EQ(form_->viewer()->windowTitle(), QStringLiteral("Viewer - 4.tga"));
}

TEST_F(FindTest, CtrlFOpensTheFieldOnlyWhenThereIsSomethingToFind) {
  form_->activateWindow();
  // Qt matches a window's shortcuts only while that window is active, so the key must wait for the
  // activation to arrive.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_FALSE(Field()->isVisible());  // no index

  OpenSet();
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Field()->isVisible());
  EXPECT_TRUE(Field()->hasFocus());
  QTest::keyClicks(Field(), QStringLiteral("tga"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"4.tga", "10.tga"}));
  QTest::keyClick(Field(), Qt::Key_Escape);
  // Esc dropped the query "tga", so the reopened field is empty and the list is whole. This
  // differs from Ctrl+F on an open field, which keeps the text.
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(Field()->isVisible());
  EXPECT_TRUE(Field()->text().isEmpty());
  EXPECT_EQ(Rows().size(), 11u);
}

TEST_F(FindTest, EachListLineTellsItsFactsInATooltip) {
  OpenSet();
  // The tooltip is read through the model by visible row, so the same row number means another
  // texture once a filter is set.
  const auto tip = [this](int row) {
    return List()->model()->index(row, 0).data(Qt::ToolTipRole).toString();
  };
  EXPECT_EQ(tip(6), QStringLiteral("DXT5, 60 x 36, 6 mip levels\nbigfile.001 at offset 2152"));
  EXPECT_EQ(tip(3), QStringLiteral("format 21, 64 x 64, 1 mip level\nbigfile.000 at offset 59392"));
  Filter("tga");
  // Row 1 was 2.dds in the full list and is 10.tga here. Together the three examples cover all
  // three parts of the set, 000, 001 and 002.
  EXPECT_EQ(tip(1), QStringLiteral("format 21, 64 x 32, 1 mip level\nbigfile.002 at offset 24580"));
}

TEST_F(FindTest, CommandsThatCannotActAreDisabled) {
  // Collects the object names of what is enabled, buttons first and then actions, each in the
  // order written here. The expected lists below must keep that order.
  const auto enabled = [this] {
    std::vector<std::string> names;
    for (const char* name :
         {"Command1", "Command2", "Command3", "Command4", "Command5", "Command6"}) {
      if (Child<QPushButton>(name)->isEnabled()) names.push_back(name);
    }
    for (const char* name : {"actionOpen", "actionExtract", "actionReplace", "actionView",
                             "actionFilter", "actionReopen", "actionQuit"}) {
      if (Child<QAction>(name)->isEnabled()) names.push_back(name);
    }
    return names;
  };
  EXPECT_THAT(enabled(), ElementsAre("Command1", "actionOpen", "actionQuit"));
  OpenSet();
  // All six buttons and all seven actions: an open set with its first texture selected allows
  // everything.
  EXPECT_EQ(enabled().size(), 13u);
  // Takes the selection away but leaves the set open. What drops out are the three buttons and
  // three actions that need one texture; extracting the whole set, finding and reopening stay.
  List()->selectionModel()->clear();
  EXPECT_THAT(enabled(), ElementsAre("Command1", "Command3", "Command5", "actionOpen",
                                     "actionFilter", "actionReopen", "actionQuit"));
}

TEST_F(FindTest, TheContextMenuHoldsTheCommandsWithTheirShortcuts) {
  QStringList items;
  for (QAction* item : Child<QMenu>("mnuList")->actions()) {
    // Each entry is its text, a space and its shortcut, so an entry without a shortcut ends in a
    // space. "View" carries "Enter" inside its text after a tab and has no shortcut set. The
    // portable form keeps the key names the same on every platform and in every language.
    items << (item->isSeparator() ? QStringLiteral("-")
                                  : item->text() + QLatin1Char(' ') +
                                        item->shortcut().toString(QKeySequence::PortableText));
  }
  EXPECT_EQ(items,
            (QStringList{QStringLiteral("View\tEnter "), QStringLiteral("Find… Ctrl+F"),
                         QStringLiteral("Gallery Ctrl+G"), QStringLiteral("-"),
                         QStringLiteral("Extract… Ctrl+E"), QStringLiteral("Replace… Ctrl+R"),
                         QStringLiteral("-"), QStringLiteral("Restore original "),
                         QStringLiteral("Restore all originals "),
                         QStringLiteral("Replace from folder… "), QStringLiteral("Make a pack… "),
                         QStringLiteral("Apply a pack… "), QStringLiteral("-"),
                         QStringLiteral("Open folder… Ctrl+O"), QStringLiteral("Reopen folder F5"),
                         QStringLiteral("-"), QStringLiteral("Quit Ctrl+Q")}));

  // The keys reach the commands from anywhere in the window.
  OpenSet();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  dialogs_.saveFiles.push_back({});
  QTest::keyClick(form_.get(), Qt::Key_E, Qt::ControlModifier);
  // Opening a set selects its first texture, so Ctrl+E proposes 1.dds without a click in the list.
  EXPECT_EQ(dialogs_.calls.back(), "save 1.dds");
  dialogs_.folders.push_back({});
  QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs_.calls.back(), "folder " + set_.string());  // the last folder, proposed
  QTest::keyClick(form_.get(), Qt::Key_F5);                     // reopens without asking
  EXPECT_EQ(dialogs_.calls.back(), "folder " + set_.string());
  // After reopening, the first texture is selected again.
  EXPECT_EQ(form_->ListIndex(), 0);
}

TEST_F(FindTest, TheTitleNamesTheOpenFolder) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sarkvane v1.1b"));
  OpenSet();
  // Only the folder's own name follows the program's, not its full path.
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sarkvane v1.1b - demo set"));
}

TEST_F(FindTest, TheLastFoldersAreRememberedAcrossRunsAndProposed) {
  const auto exportFolder = temp_.Subfolder("out");
  OpenSet();
  dialogs_.folders.push_back(exportFolder);
  Child<QPushButton>("Command5")->click();  // EXTRACT ALL AS RAW
  ASSERT_TRUE(std::filesystem::exists(exportFolder / "1.dds"));

  // The new window shares no object with the old one, so the folders it proposes can only come
  // from the stored settings.
  form_ = NewWindow();  // as the next run of the program
  dialogs_.calls.clear();
  dialogs_.folders.push_back({});
  Child<QPushButton>("Command1")->click();
  OpenSet();
  dialogs_.folders.push_back({});
  Child<QPushButton>("Command5")->click();
  // The first entry is the prompt answered with an empty path, the second is OpenSet's, and the
  // third is the export prompt. Each shows the folder proposed at the time, read before the answer
  // was given.
  EXPECT_THAT(dialogs_.calls, ElementsAre("folder " + set_.string(), "folder " + set_.string(),
                                          "folder " + exportFolder.string()));

  WindowSettings settings;
  EXPECT_EQ(settings.lastArchiveFolder(), set_);
  EXPECT_EQ(settings.lastExportFolder(), exportFolder);
  settings.setLastArchiveFolder(temp_ / "élsewhere");
  // Read back through a new WindowSettings object, so the value has gone through the store. The
  // name has a letter outside ASCII and the folder was never created: neither may change what is
  // remembered.
  EXPECT_EQ(WindowSettings().lastArchiveFolder(), temp_ / "élsewhere");
}

// A drop opens the folder once the drop event has returned.
TEST_F(FindTest, DroppingAFolderOrAFileInsideOneOpensTheFolder) {
  struct Case {
    const char* what;
    std::filesystem::path dropped;
  };
  for (const Case& c : {Case{"a file inside", set_ / "bigfile.001"}, Case{"the folder", set_}}) {
    SCOPED_TRACE(c.what);
    // Each case gets a window with no folder open, otherwise the second could pass on what the
    // first had opened. The cache is saved in the first case, so only that one has a question to
    // answer.
    form_ = NewWindow();
    if (!std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(set_)).cache())) {
      messages_.answers.push_back(Answer::kYes);
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(ToQString(c.dropped))});
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &drop);
    // The drop itself must open nothing yet. The opening may ask a question, and the program the
    // folder was dragged from should not have to wait for its answer.
    EXPECT_TRUE(form_->archiveFolder().empty());

    QCoreApplication::processEvents();  // the queued opening
    EXPECT_EQ(form_->archiveFolder(), set_);
    EXPECT_EQ(form_->index().count(), 11);
    EXPECT_EQ(form_->ListIndex(), 0);
  }
  EXPECT_TRUE(dialogs_.calls.empty());  // no prompt was asked
}

TEST_F(FindTest, TheListAndThePaneGrowWithTheWindowWhichRemembersItsSize) {
  OpenSet();
  const int statusHeight = Child<QWidget>("statusBar")->height();
  const QSize smallest = form_->minimumSize();
  // The smallest size is the fixed layout plus the status bar below it.
  EXPECT_EQ(smallest, Form1::LayoutSize() + QSize(0, statusHeight));
  const auto at = [this](const char* name) { return Child<QWidget>(name)->geometry(); };
  // These places are the base for the differences checked below, which are counted from the
  // smallest size. They hold only if they are taken before the window is resized.
  const QRect list = at("List1"), info = at("Text1"), pane = at("Picture1"),
              extract = at("Command2"), open = at("Command1"), credit = at("Label6");

  form_->resize(smallest + QSize(300, 240));
  // A third of the width and all the height to the list, the rest to the panel and the pane.
  EXPECT_EQ(at("List1"), list.adjusted(0, 0, 100, 240));
  // Of the 300 extra pixels in width, 100 go to the list, so the panel moves right by 100 and
  // becomes 200 wider. Of the 240 in height it takes a third, 80, and the pane below starts 80
  // lower and grows by the other 160.
  EXPECT_EQ(at("Text1"), info.adjusted(100, 0, 300, 80));
  EXPECT_EQ(at("Picture1"), pane.adjusted(100, 80, 300, 240));
  EXPECT_EQ(at("Command2"), extract.translated(300, 0));
  EXPECT_EQ(at("Command1"), open);
  EXPECT_EQ(at("Label6"), credit.translated(0, 240));
  EXPECT_EQ(at("statusBar"),
            QRect(0, form_->height() - statusHeight, form_->width(), statusHeight));
  // The preview is drawn at the pane's new size.
  EXPECT_EQ(PaneFrameSize(), at("Picture1").size());

  const QSize remembered = smallest + QSize(60, 30);
  form_->resize(remembered);
  form_->close();
  form_ = NewWindow();  // as the next run of the program
  EXPECT_EQ(form_->size(), remembered);
  // The same shares at the remembered size: 60 / 3 = 20 to the right, 30 / 3 = 10 down. The second
  // run lays its controls out for the restored size and does not only resize the frame.
  EXPECT_EQ(at("Picture1"), pane.adjusted(20, 10, 60, 30));
}

TEST(ScreenFitTest, AWindowIsMadeToFitTheAvailableAreaAndMovedOntoIt) {
  // Covers x from 0 to 799 and y from 30 to 499, so its top edge is not 0 and a plain comparison
  // with the size would not do.
  const QRect available(0, 30, 800, 470);  // a panel above
  struct Case {
    const char* what;
    QRect frame, fitted;
  };
  // A window is first cut to the area's size and then moved as little as needed. The tall one
  // keeps its width and shrinks from 1120 to 470. The one past the corner keeps its size and moves
  // to x = 800 - 300 = 500 and y = 30 + 470 - 200 = 300.
  for (const Case& c : {
           Case{"inside", {10, 40, 400, 300}, {10, 40, 400, 300}},
           Case{"taller than the area", {0, 0, 720, 1120}, {0, 30, 720, 470}},
           Case{"past the right and bottom", {600, 400, 300, 200}, {500, 300, 300, 200}},
           Case{"above and left of it", {-50, 0, 300, 200}, {0, 30, 300, 200}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitInside(c.frame, available), c.fitted);
  }
}

TEST(GroupedNumberTest, GroupsThousandsWithCommas) {
  struct Case {
    std::int64_t number;
    const char* text;
  };
  // The values lie on both sides of where a comma appears, 999 and 1000, and include one with two
  // commas. In -1234 the sign must not be counted as a digit.
  for (const Case& c : {Case{0, "0"}, Case{999, "999"}, Case{1000, "1,000"}, Case{39994, "39,994"},
                        Case{1000000, "1,000,000"}, Case{-1234, "-1,234"}}) {
    EXPECT_EQ(GroupedNumber(c.number), QString::fromLatin1(c.text));
  }
  // One file is written in the singular; the batch text also passes its count through the
  // grouping.
  EXPECT_EQ(BatchWrittenText(1, QStringLiteral("out")), QStringLiteral("1 file written to out"));
  EXPECT_EQ(BatchWrittenText(39994, QStringLiteral("out")),
            QStringLiteral("39,994 files written to out"));
}

TEST_F(FindTest, TheStatusBarSaysWhatEachCommandDid) {
  auto* bar = Child<QStatusBar>("statusBar");
  const auto out = temp_.Subfolder("out");
  OpenSet();
  EXPECT_EQ(bar->currentMessage(), QStringLiteral("11 textures in ") + ToQString(set_));

  SelectRow(1);  // 2.dds
  dialogs_.saveFiles.push_back(out / "two.dds");
  Child<QPushButton>("Command2")->click();
  EXPECT_EQ(bar->currentMessage(),
            QStringLiteral("2.dds written to ") + ToQString(out / "two.dds"));

  dialogs_.folders.push_back(out);
  Child<QPushButton>("Command5")->click();  // EXTRACT ALL AS RAW
  EXPECT_EQ(bar->currentMessage(), QStringLiteral("11 files written to ") + ToQString(out));
  dialogs_.folders.push_back(out);
  Child<QAction>("mnuTGA")->trigger();
  // Of the 11 textures only 4.tga and 10.tga are of this kind, so the batch writes two files.
  EXPECT_EQ(bar->currentMessage(), QStringLiteral("2 files written to ") + ToQString(out));

  // The picture exported, with its pixels changed, written back.
  InvertDdsPixels(out / "two.dds");
  dialogs_.openFiles.push_back(out / "two.dds");
  Child<QPushButton>("Command4")->click();
  // Guards the back() below, which must not be called on an empty list.
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown.back().text, QStringLiteral("Done."));
  EXPECT_EQ(bar->currentMessage(),
            QStringLiteral("2.dds replaced from ") + ToQString(out / "two.dds"));
  dialogs_.openFiles.push_back(out / "10.tga");  // 64 x 32: not the texture's size
  Child<QPushButton>("Command4")->click();
  // 2.dds is still selected from above. A refused file must give another message than "Done." and
  // must also replace the success text in the status bar.
  EXPECT_NE(messages_.shown.back().text, QStringLiteral("Done."));
  EXPECT_EQ(bar->currentMessage(), QStringLiteral("2.dds was not replaced."));
}

TEST_F(FindTest, ChangedTexturesCarryAMarkAndTheWordChangedKeepsOnlyThem) {
  OpenSet();
  const auto out = temp_.Subfolder("out");
  // Converted to QImage because images can be compared by content with ==, which QPixmap does not
  // offer.
  const auto mark = [this](int row) {
    return List()->model()->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
  };
  // The mark of an untouched texture is the measure for all later comparisons. It is taken before
  // anything is replaced.
  const QImage unchanged = mark(0);
  SelectRow(1);  // 2.dds
  dialogs_.saveFiles.push_back(out / "2.dds");
  Child<QPushButton>("Command2")->click();
  InvertDdsPixels(out / "2.dds");
  dialogs_.openFiles.push_back(out / "2.dds");
  Child<QPushButton>("Command4")->click();
  ASSERT_EQ(messages_.shown.back().text, QStringLiteral("Done."));

  EXPECT_NE(mark(1), unchanged);
  EXPECT_EQ(mark(0), unchanged);
  EXPECT_EQ(mark(2), unchanged);
  EXPECT_EQ(mark(1).size(), unchanged.size());  // every name starts at the same place
  // The mark is a picture beside the name; the text of the line stays the same.
  EXPECT_EQ(List()->model()->index(1, 0).data().toString().trimmed(), QStringLiteral("2.dds"));
  EXPECT_TRUE(List()
                  ->model()
                  ->index(1, 0)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .contains(QStringLiteral("changed")));
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  // "changed" is one more word of the query: it combines with a size or a type in either order and
  // ignores case. "changed tga" is empty because the only replaced texture is a DXT1.
  for (const Case& c : {Case{"changed", {"2.dds"}}, Case{"CHANGED 64x64", {"2.dds"}},
                        Case{"dxt1 changed", {"2.dds"}}, Case{"changed tga", {}}}) {
    SCOPED_TRACE(c.query);
    Filter(c.query);
    EXPECT_EQ(Rows(), c.rows);
  }

  // Put back as it was, it is no longer changed.
  Filter("");
  // The filter is cleared first so that row 1 means 2.dds again; the last query above left the
  // list empty.
  SelectRow(1);
  messages_.answers.push_back(Answer::kYes);
  Child<QAction>("mnuRestore")->trigger();
  EXPECT_EQ(mark(1), unchanged);
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("2.dds put back as it was"));
  // The restored texture must lose the word as well as the mark, so the query now finds nothing.
  Filter("changed");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(FindTest, CancelStopsABatchAtTheNextTextureAndEveryFileWrittenIsWhole) {
  OpenSet();
  const auto out = temp_.Subfolder("out");
  auto* progress = Child<QProgressBar>("progressBar");
  auto* cancel = Child<QPushButton>("cancelButton");
  std::vector<int> values;
  // Runs inside the batch whenever the window yields, and stands in for a user who clicks Cancel
  // while files are being written. It captures the local list of values by reference, so it is
  // taken off the window again before the next batch.
  form_->setYieldHook([&] {
    if (!progress->isVisible()) return;  // shown from the first texture on
    values.push_back(progress->value());
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    if (values.size() == 2) cancel->click();
  });
  dialogs_.folders.push_back(out);
  Child<QPushButton>("Command5")->click();  // EXTRACT ALL AS RAW

  // The bar counts in thousandths of the batch: after one of 11 textures 1000 / 11 = 90, after two
  // 2000 / 11 = 181. No third value follows, because Cancel was clicked at the second.
  EXPECT_THAT(values, ElementsAre(1000 / 11, 2000 / 11));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  // Cancel was clicked at the second yield; the third texture is still finished and the fourth is
  // not begun.
  EXPECT_THAT(files, ElementsAre("1.dds", "2.dds", "3.dds"));  // no half-made file beside them
  const auto whole = temp_.Subfolder("whole");
  for (std::int32_t k = 1; k <= 3; ++k) {
    const std::string name(form_->index().record(k).name.trimmed());
    // Exports the same three records directly, without the window, as the reference for a complete
    // file. Comparing bytes shows that the cancelled batch cut none of them short.
    ASSERT_EQ(ExportRaw(form_->index(), ArchivePathOf(set_), k, whole / name).status,
              ExportStatus::kWritten);
    EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(whole / name)) << name;
  }
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("Cancelled: 3 files written to ") + ToQString(out));
  EXPECT_FALSE(progress->isVisible());
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_TRUE(Child<QPushButton>("Command5")->isEnabled());

  // The next batch is not cancelled by the last one's Cancel.
  form_->setYieldHook({});
  dialogs_.folders.push_back(out);
  Child<QPushButton>("Command5")->click();
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("11 files written to ") + ToQString(out));
}

TEST_F(FindTest, ABatchIntoAFolderThatTakesNoMoreFilesEndsWithOneMessage) {
  OpenSet();
  const auto out = temp_.Subfolder("out");
  form_->setYieldHook([&] { std::filesystem::remove_all(out); });  // gone after the first file
  dialogs_.folders.push_back(out);
  // Drops the messages of opening the set, so that the count below is that of the batch alone. One
  // message, and not one for each remaining texture, is the point of the test.
  messages_.shown.clear();
  Child<QAction>("mnuALL")->trigger();  // EXTRACT ALL: the DXT2 has no converted form
  ASSERT_EQ(messages_.shown.size(), 1u);
  const QString text = messages_.shown[0].text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("No file can be written into the folder (")))
      << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("). The batch stopped there, with 1 file written.")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("AS RAW")));  // no hint that does not apply
  EXPECT_EQ(messages_.shown[0].icon, Icon::kCritical);
}

// The folder named at start is opened once the window is painted, so that the
// cache question stands over a window that the window system has placed.
TEST_F(FindTest, TheFolderNamedAtStartOpensOnceTheWindowIsPainted) {
  // Built directly and left unshown, so that the request to open the folder is made before the
  // window is on screen.
  form_ = std::make_unique<Form1>(WindowPrompts{&dialogs_, &messages_});
  messages_.answers.push_back(Answer::kYes);
  form_->OpenFolderOnceShown(set_);
  // Gives a queued opening every chance to run. Nothing may happen yet, neither the folder opened
  // nor the question asked, because the window has not been painted.
  QCoreApplication::processEvents();
  EXPECT_TRUE(form_->archiveFolder().empty());
  EXPECT_TRUE(messages_.shown.empty());
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  // Being exposed is only the trigger; the opening itself may still be waiting as a posted event,
  // so the queue is run before the result is checked.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->archiveFolder(), set_);
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Create Cache"));
}

TEST_F(FindTest, CancelWhileAFolderIsReadForWritingBackWritesNothing) {
  OpenSet();
  const auto pack = temp_.Subfolder("pack");
  // Prepares a folder of two edited textures, each under its record's own name. Inverting the
  // pixels makes them differ from the set, so there would really be something to write back.
  for (const int row : {0, 1}) {
    SelectRow(row);
    const std::string name(form_->index().record(row + 1).name.trimmed());
    dialogs_.saveFiles.push_back(pack / name);
    Child<QPushButton>("Command2")->click();
    InvertDdsPixels(pack / name);
  }
  // Reads all three parts whole, so a change of even one byte anywhere in the set would show.
  const auto partsOfSet = [this] {
    std::vector<Bytes> parts;
    parts.reserve(3);
    for (int p = 0; p < 3; ++p)
      parts.push_back(ReadFileBytes(ArchiveSetPaths(ArchivePathOf(set_)).part(p)));
    return parts;
  };
  const std::vector<Bytes> before = partsOfSet();
  int yields = 0;
  form_->setYieldHook([&] {
    ++yields;
    auto* cancel = Child<QPushButton>("cancelButton");
    EXPECT_TRUE(cancel->isVisible());
    cancel->click();
  });
  messages_.shown.clear();
  dialogs_.folders.push_back(pack);
  Child<QAction>("mnuReplaceFolder")->trigger();

  // Cancel was clicked at the first yield and the work ended there; a second yield would mean that
  // it had gone on.
  EXPECT_EQ(yields, 1);
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(partsOfSet(), before);
  // The status text alone would not prove that the write was never begun: the parts must be byte
  // for byte the same and no journal may lie beside them.
  EXPECT_FALSE(std::filesystem::exists(set_ / "bigfile.journal"));
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("Cancelled: nothing was written back from ") + ToQString(pack));
}

TEST_F(FindTest, CancelOfAScanSavesNoCacheAndLeavesNoFolderOpen) {
  ScanOptions everyChunk;
  // Yields after every chunk, so that even this small set gives the hook several chances to look
  // at the bar and to cancel.
  everyChunk.chunksPerYield = 1;
  form_->setScanOptions(everyChunk);
  auto* progress = Child<QProgressBar>("progressBar");
  std::vector<int> values;
  form_->setYieldHook([&] {
    if (progress->isVisible()) values.push_back(progress->value());
    // The index fills while the scan runs. Waiting for three records makes sure the cancel comes
    // in the middle, with something already found that has to be dropped.
    if (form_->index().count() >= 3) Child<QPushButton>("cancelButton")->click();
  });
  dialogs_.folders.push_back(set_);
  messages_.answers.push_back(Answer::kYes);
  Child<QPushButton>("Command1")->click();

  ASSERT_GE(values.size(), 2u);
  // Progress may stand still but never go back, and at the end it lies strictly between 0 and
  // 1000, since the scan was stopped part way.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GT(values.back(), 0);
  EXPECT_LT(values.back(), 1000);
  EXPECT_FALSE(std::filesystem::exists(ArchiveSetPaths(ArchivePathOf(set_)).cache()));
  // The records found before the cancel are discarded: a partial index would look like a complete
  // but smaller set, and a cache made from it would keep that for later runs.
  EXPECT_EQ(form_->index().count(), 0);
  EXPECT_TRUE(form_->archiveFolder().empty());
  EXPECT_EQ(List()->model()->rowCount(), 0);
  EXPECT_FALSE(Child<QPushButton>("Command4")->isEnabled());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_EQ(Child<QStatusBar>("statusBar")->currentMessage(),
            QStringLiteral("The scan of ") + ToQString(set_) +
                QStringLiteral(" was cancelled: no cache was saved."));
}

// What OPEN could not do is told after its question, and the window goes on
// with what it found; a folder without part 000 is told and opens nothing.
TEST_F(FindTest, OpenTellsWhatItCouldNotDoOnceItsQuestionIsAnswered) {
  // A folder in the place of the cache file makes saving it fail on every platform. OpenSet cannot
  // be used here: it would see that the path exists and queue no Yes.
  std::filesystem::create_directory(ArchiveSetPaths(ArchivePathOf(set_)).cache());
  dialogs_.folders.push_back(set_);
  messages_.answers.push_back(Answer::kYes);
  Child<QPushButton>("Command1")->click();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[0].caption, QStringLiteral("Create Cache"));
  EXPECT_TRUE(messages_.shown[1].text.contains(QStringLiteral(" cannot be written: ")))
      << messages_.shown[1].text.toStdString();
  EXPECT_EQ(messages_.shown[1].icon, Icon::kCritical);
  // The scan's result is used although it could not be saved.
  EXPECT_EQ(List()->model()->rowCount(), 11);

  const auto empty = temp_.Subfolder("no set");
  messages_.shown.clear();
  dialogs_.folders.push_back(empty);
  Child<QPushButton>("Command1")->click();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(messages_.shown[0].text.contains(QStringLiteral(" holds no archive set: ")))
      << messages_.shown[0].text.toStdString();
  // A failed opening leaves the earlier set open instead of closing it first.
  EXPECT_EQ(form_->archiveFolder(), set_);
}

TEST_F(FindTest, EachFolderPromptSaysWhatItChooses) {
  form_.reset();
  // Without a dialog object to answer them, the window shows real file dialogs, so their titles
  // can be read. The set is opened by path below, which needs no prompt.
  form_ = std::make_unique<Form1>(WindowPrompts{nullptr, &messages_});  // Qt's own prompts
  form_->show();
  messages_.answers.push_back(Answer::kYes);
  form_->OpenFolder(set_);
  ASSERT_EQ(form_->index().count(), 11);
  struct Case {
    const char* what;
    std::function<void()> command;
    const char* title;
  };
  for (const Case& c : {
           Case{"OPEN", [this] { Child<QPushButton>("Command1")->click(); },
                "Choose the archive folder"},
           Case{"EXTRACT ALL AS RAW", [this] { Child<QPushButton>("Command5")->click(); },
                "Choose the folder to export into"},
           Case{"EXTRACT ALL", [this] { Child<QAction>("mnuDDS")->trigger(); },
                "Choose the folder to export into"},
           Case{"replace from folder", [this] { Child<QAction>("mnuReplaceFolder")->trigger(); },
                "Choose the folder of edited textures"},
       }) {
    SCOPED_TRACE(c.what);
    QString title;
    // Set up before the command, which does not return until its dialog is closed. Rejecting the
    // dialog chooses no folder, so the set stays open for the next case.
    WhenShown<QFileDialog> inside([&](QFileDialog& dialog) {
      title = dialog.windowTitle();
      dialog.reject();
    });
    c.command();
    EXPECT_TRUE(inside.ran());
    EXPECT_EQ(title, QString::fromLatin1(c.title));
  }
}

// Adds the viewer window to the fixture: opening it from the list, reaching its canvas and buttons
// by object name, and sending it mouse events. Expected pictures and views are computed beside it
// with the same functions the viewer's results are compared to, so the tests check how the window
// uses them.
class ViewerTest : public FindTest {
 protected:
  // Opens the set, selects row and opens the viewer with Enter in the list.
  ViewerWindow& OpenViewerOn(int row) {
    OpenSet();
    SelectRow(row);
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Return);
    ViewerWindow* viewer = form_->viewer();
    // EXPECT and not ASSERT, because GoogleTest's fatal checks can only be used in functions that
    // return void. The next line tests the pointer again before using it.
    EXPECT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer != nullptr && viewer->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer));
    return *viewer;
  }
  static QWidget& Canvas(ViewerWindow& viewer) {
    return *viewer.findChild<QWidget*>(QStringLiteral("viewerCanvas"));
  }
  static void Toggle(ViewerWindow& viewer, const char* name) {
    viewer.findChild<QToolButton*>(QString::fromLatin1(name))->click();
  }
  // Delivers one mouse event straight to the widget. The buttons argument is what is held at that
  // moment, which is how a drag is told from a plain move; the position is relative to the widget.
  static void Send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }
  // The top level of record recordNumber, as the viewer reads it.
  RgbaImage TopLevel(std::int32_t recordNumber) const {
    // Loads the texture anew from the archive, independently of the open viewer. The level is
    // returned by value because the texture it belongs to ends with this function.
    ViewerTexture texture = ViewerTexture::Load(form_->index(), ArchivePathOf(set_), recordNumber);
    return texture.Level(0);
  }
};

TEST_F(ViewerTest, OpensFromTheListOrThePaneAndFollowsTheSelection) {
  ViewerWindow& viewer = OpenViewerOn(6);  // 7.dds: 60 x 36, 6 levels
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 7.dds"));
  const QSize canvas = Canvas(viewer).size();
  EXPECT_EQ(viewer.view(), FitView(60, 36, canvas.width(), canvas.height()));
  EXPECT_EQ(viewer.findChild<QComboBox*>(QStringLiteral("viewerLevel"))->count(), 6);

  // The viewer is open, so a change of selection in the main window is enough to change its
  // picture.
  SelectRow(8);  // 9.dds
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 9.dds"));
  EXPECT_EQ(viewer.StatusText(),
            QStringLiteral("128 x 128, level 0, %1%").arg(viewer.view().zoom * 100, 0, 'f', 0));

  viewer.close();
  // The line's place is asked of the view, since the double click must land on row 1 whatever the
  // font and row height are.
  const QPoint line = List()->visualRect(List()->model()->index(1, 0)).center();
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, line);  // the first click of two
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, line);
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 2.dds"));
  viewer.close();
  SelectRow(0);  // a closed viewer does not follow
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 2.dds"));
  // Opening again takes up the selection made while the viewer was closed: 1.dds, not the 2.dds
  // its title still showed.
  QTest::mouseDClick(Child<PreviewWidget>("Picture1"), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(viewer.isVisible());
  EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 1.dds"));
}

TEST_F(ViewerTest, TheWheelZoomsAboutThePointerAndADragPans) {
  ViewerWindow& viewer = OpenViewerOn(0);  // 1.dds: 256 x 256
  QWidget& canvas = Canvas(viewer);
  const ViewerView fitted = viewer.view();
  const QPointF at(100, 80);
  // A wheel notch is 120 units, so 240 are two notches. Each multiplies the zoom by 1.25, which
  // makes 1.5625 in one event, with the texel under the pointer held in place.
  QWheelEvent wheel(at, canvas.mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &wheel);
  const ViewerView zoomed = ZoomAround(fitted, 1.25 * 1.25, at.x(), at.y());
  EXPECT_EQ(viewer.view(), zoomed);

  Send(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Send(canvas, QEvent::MouseMove, at + QPointF(30, -20), Qt::LeftButton);
  // The second move is 20 right and 10 down from the first. Added up, the drag comes to (50, -10)
  // from where it was pressed; adding each move's distance from the press would give (80, -30).
  Send(canvas, QEvent::MouseMove, at + QPointF(50, -10), Qt::LeftButton);
  Send(canvas, QEvent::MouseButtonRelease, at + QPointF(50, -10), Qt::NoButton);
  Send(canvas, QEvent::MouseMove, at + QPointF(90, 0), Qt::NoButton);  // no button: no pan
  const ViewerView panned = PanBy(zoomed, 50, -10);
  // The viewer panned in two steps and the expected view in one, so the sums may differ in the
  // last bits. The zoom is not touched by a pan and is compared exactly.
  EXPECT_DOUBLE_EQ(viewer.view().left, panned.left);
  EXPECT_DOUBLE_EQ(viewer.view().top, panned.top);
  EXPECT_EQ(viewer.view().zoom, zoomed.zoom);

  // The status names the texel under the pointer and its values.
  const auto texel = TexelUnder(viewer.view(), 256, 256, canvas.width(), canvas.height(), 190, 80);
  ASSERT_TRUE(texel);
  const RgbaImage top = TopLevel(1);
  const std::uint8_t* p = top.pixel(texel->x, texel->y);
  EXPECT_TRUE(viewer.StatusText().startsWith(QStringLiteral("x %1, y %2: R %3 G %4 B %5 A %6 ")
                                                 .arg(texel->x)
                                                 .arg(texel->y)
                                                 .arg(p[0])
                                                 .arg(p[1])
                                                 .arg(p[2])
                                                 .arg(p[3])))
      << viewer.StatusText().toStdString();

  viewer.findChild<QPushButton*>(QStringLiteral("viewerActual"))->click();
  EXPECT_EQ(viewer.view(), ActualSizeView(256, 256, canvas.width(), canvas.height()));
  viewer.resize(viewer.size() + QSize(40, 30));  // a zoomed view stays as it is
  viewer.findChild<QPushButton*>(QStringLiteral("viewerFit"))->click();
  // The canvas size is read again after the resize, so the fit must be to the new size.
  EXPECT_EQ(viewer.view(), FitView(256, 256, canvas.width(), canvas.height()));
}

// What the window shows is the viewer's frame of the chosen level with the
// chosen channels: the checks on the channels themselves are the frame's own tests.
TEST_F(ViewerTest, TogglesAndTheLevelChangeWhatIsShown) {
  ViewerWindow& viewer = OpenViewerOn(6);  // 7.dds, DXT5 with alpha
  QWidget& canvas = Canvas(viewer);
  // Draws the frame the viewer should show: the same level, the viewer's current view and the
  // given options, at the canvas's size. QImage may pad its lines, so the line length in bytes is
  // passed along with the width.
  const auto expected = [&](int level, const ViewerOptions& options) {
    ViewerTexture texture = ViewerTexture::Load(form_->index(), ArchivePathOf(set_), 7);
    const RgbaImage& image = texture.Level(level);
    QImage frame(canvas.size(), QImage::Format_RGBA8888);
    RenderViewerFrame(ViewOf(image), viewer.view(), options,
                      RgbaTarget{frame.bits(), static_cast<std::uint32_t>(frame.width()),
                                 static_cast<std::uint32_t>(frame.height()),
                                 static_cast<std::size_t>(frame.bytesPerLine())});
    return frame;
  };
  EXPECT_EQ(viewer.Frame(), expected(0, {}));
  Toggle(viewer, "viewerRed");
  Toggle(viewer, "viewerChecker");
  // Both options are on by default, so one click each turns them off.
  EXPECT_EQ(viewer.options(), (ViewerOptions{.red = false, .checkerboard = false}));
  EXPECT_EQ(viewer.Frame(), expected(0, {.red = false, .checkerboard = false}));
  Toggle(viewer, "viewerAlphaOnly");
  EXPECT_TRUE(viewer.options().alphaOnly);

  viewer.findChild<QComboBox*>(QStringLiteral("viewerLevel"))->setCurrentIndex(2);
  EXPECT_EQ(viewer.level(), 2);
  // Level 2 of 60 x 36 measures 60 / 4 = 15 by 36 / 4 = 9. The view is fitted to the level's own
  // size, not to that of the top level.
  EXPECT_EQ(viewer.view(), FitView(15, 9, canvas.width(), canvas.height()));
  EXPECT_EQ(viewer.Frame(), expected(2, viewer.options()));
  EXPECT_TRUE(viewer.StatusText().startsWith(QStringLiteral("15 x 9, level 2, ")));
}

TEST_F(ViewerTest, PageDownAndTheMouseButtonsStepThroughTheListAsFiltered) {
  ViewerWindow& viewer = OpenViewerOn(0);
  // 1.dds matches, so the viewer stays on it while the list it steps through shrinks to three.
  Filter("dxt1");  // 1.dds, 2.dds, 5.dds
  viewer.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  const auto title = [&] { return viewer.windowTitle(); };
  QTest::keyClick(&viewer, Qt::Key_PageDown);
  EXPECT_EQ(title(), QStringLiteral("Viewer - 2.dds"));
  QTest::keyClick(&viewer, Qt::Key_PageDown);
  EXPECT_EQ(title(), QStringLiteral("Viewer - 5.dds"));
  QTest::keyClick(&viewer, Qt::Key_PageDown);  // the last match: it stays
  EXPECT_EQ(title(), QStringLiteral("Viewer - 5.dds"));
  // Stepping in the viewer moves the main window's selection too. Record 5 is row 2 of the
  // filtered list.
  EXPECT_EQ(Selected(), 5);
  QTest::mouseClick(&Canvas(viewer), Qt::BackButton, {}, QPoint(50, 50));
  EXPECT_EQ(title(), QStringLiteral("Viewer - 2.dds"));
  QTest::mouseClick(&Canvas(viewer), Qt::ForwardButton, {}, QPoint(50, 50));
  EXPECT_EQ(title(), QStringLiteral("Viewer - 5.dds"));
  // From 5.dds the three keys lead to 2.dds and 1.dds, and the last one finds no earlier match and
  // stays.
  QTest::keyClick(&viewer, Qt::Key_PageUp);
  QTest::keyClick(&viewer, Qt::Key_PageUp);
  QTest::keyClick(&viewer, Qt::Key_PageUp);
  EXPECT_EQ(title(), QStringLiteral("Viewer - 1.dds"));
  EXPECT_EQ(Selected(), 1);

  // The main window's keys act on the texture the viewer shows.
  dialogs_.saveFiles.push_back({});
  QTest::keyClick(&viewer, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dialogs_.calls.back(), "save 1.dds");
}

TEST_F(ViewerTest, ZoomAndPlaceStayWhenTheNextTextureHasTheSameSize) {
  ViewerWindow& viewer = OpenViewerOn(1);  // 2.dds, 64 x 64
  // Puts 2.dds and 4.tga, both 64 x 64, next to each other, so that one Page Down goes between
  // textures of equal size.
  Filter("64x64");                         // 2.dds, 4.tga
  viewer.ZoomAt(2, QPointF(30, 20));
  viewer.PanBy(QPointF(7, -5));
  const ViewerView zoomed = viewer.view();
  viewer.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&viewer));
  QTest::keyClick(&viewer, Qt::Key_PageDown);
  ASSERT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 4.tga"));
  // The whole view is kept, zoom and place, so the same spot of two textures can be compared.
  EXPECT_EQ(viewer.view(), zoomed);
  Filter("");  // 4.tga, then 5.dds of another size: fitted afresh
  QTest::keyClick(&viewer, Qt::Key_PageDown);
  ASSERT_EQ(viewer.windowTitle(), QStringLiteral("Viewer - 5.dds"));
  const QSize canvas = Canvas(viewer).size();
  // The expected size comes from the texture itself, so the test holds whatever size record 5 has.
  const RgbaImage top = TopLevel(5);
  EXPECT_EQ(viewer.view(), FitView(top.width, top.height, canvas.width(), canvas.height()));
}

TEST_F(ViewerTest, KindsWithoutAPictureAreNamedInsteadOfShownBlack) {
  ViewerWindow& viewer = OpenViewerOn(5);  // 6.shp
  EXPECT_EQ(viewer.Message(), QStringLiteral("SHP textures have no picture to show."));
  EXPECT_EQ(viewer.StatusText(), viewer.Message());
  const QImage frame = viewer.Frame();
  // The middle of the canvas would be covered by a fitted picture. It has the colour of the
  // surround, so nothing was drawn there, not even a black rectangle.
  EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2),
            QColor(kViewerSurround, kViewerSurround, kViewerSurround));
  SelectRow(10);
  EXPECT_EQ(viewer.Message(), QStringLiteral("DXT2 textures have no picture to show."));
  SelectRow(7);
  EXPECT_EQ(viewer.Message(), QStringLiteral("Raw (format 22) textures have no picture to show."));
  SelectRow(0);
  EXPECT_TRUE(viewer.Message().isEmpty());
  // Without a match the selection is empty while the viewer stays open, and it must say so instead
  // of keeping the last picture.
  Filter("nothing at all");
  EXPECT_EQ(viewer.Message(), QStringLiteral("Nothing is selected."));
}

}  // namespace
}  // namespace sarkvane::testing
