// The Qt prompts and message boxes, answered from the event loop they run.
#include "ui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <fstream>

#include "ui/qt_window_services.h"
#include "ui/ui_text.h"
#include "ui/window_test_support.h"

namespace sarkvane::testing {
namespace {

// As if OK were pressed (QFileDialog::accept checks what was typed).
void Accept(QFileDialog& dialog) { static_cast<QDialog&>(dialog).accept(); }

// What a prompt showed, seen from inside it.
struct Seen {
  QString title;
  QStringList filters;
  // Read before the answer runs, so it holds the name the prompt proposes, not one the answer
  // selects afterwards.
  QString typedName;
  QString defaultSuffix;
  QString sentence;  // the label above the folder tree, empty without one
  bool sentenceAboveTree = false;
  // The starting values of this flag and of sentenceAboveTree are the ones the tests reject, so a
  // fresh Seen that was never filled in cannot pass for a good prompt.
  bool nativeDialog = true;
};

// Runs prompt; from inside it, records what it shows and then answers it with
// answer (which may type a name and accept, or reject).
template <typename Prompt>
std::filesystem::path Drive(Prompt prompt, Seen& seen,
                            const std::function<void(QFileDialog&)>& answer) {
  // Must be constructed before prompt() is called: it watches the application's events from here
  // on and acts on the first modal QFileDialog shown. The lambda runs later, while prompt() is
  // still blocked in the dialog's own loop.
  WhenShown<QFileDialog> inside([&](QFileDialog& dialog) {
    seen.title = dialog.windowTitle();
    seen.filters = dialog.nameFilters();
    seen.defaultSuffix = dialog.defaultSuffix();
    seen.nativeDialog = !dialog.testOption(QFileDialog::DontUseNativeDialog);
    // fileNameEdit here and listView below are object names inside Qt's own widget dialog. A
    // prompt without such a child leaves the matching fields as they were, so a Seen used for
    // several prompts can still hold an earlier prompt's values there.
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      seen.typedName = name->text();
    }
    auto* sentence = dialog.findChild<QLabel*>(QStringLiteral("folderPromptSentence"));
    auto* tree = dialog.findChild<QWidget*>(QStringLiteral("listView"));
    if (sentence != nullptr && tree != nullptr) {
      seen.sentence = sentence->text();
      // The label's geometry is relative to its parent, while the tree sits deeper and is mapped
      // to the dialog's coordinates. The two compare correctly as long as the label is a direct
      // child of the dialog.
      seen.sentenceAboveTree = sentence->isVisible() &&
                               sentence->geometry().bottom() < tree->mapTo(&dialog, QPoint()).y();
    }
    // Comes last because it may change the name, folder or filter recorded above. It has to close
    // the dialog, or WhenShown fails the test and rejects the dialog to let prompt() return.
    answer(dialog);
  });
  std::filesystem::path result = prompt();
  // Fails when no modal QFileDialog appeared; seen then describes no prompt of this call.
  EXPECT_TRUE(inside.ran());
  return result;
}

class QtDialogsTest : public ::testing::Test {
 protected:
  // Declared before dialogs_, which takes its address; members are destroyed in reverse order, so
  // the owner outlives the prompts.
  QWidget owner_;
  QtDialogs dialogs_{&owner_};
  TempFolder temp_;
};

TEST_F(QtDialogsTest, FolderPromptReturnsTheChosenFolderOrNothing) {
  const auto chosen = temp_.Subfolder("chosen");
  Seen seen;
  const auto result = Drive([&] { return dialogs_.BrowseForFolder({}); }, seen,
                            [&](QFileDialog& d) {
                              d.setDirectory(ToQString(chosen));
                              d.selectFile(ToQString(chosen));
                              // Accept goes through QDialog, where accept() is public; the virtual
                              // call still runs QFileDialog's own override and its checks.
                              Accept(d);
                            });
  // Both sides are resolved first, so a symbolic link or another spelling in the temporary
  // folder's path does not make equal folders differ.
  EXPECT_EQ(std::filesystem::weakly_canonical(result), std::filesystem::weakly_canonical(chosen));
  // The caption says what is chosen; the fixed sentence stands above the folders.
  EXPECT_EQ(seen.title, QStringLiteral("Choose a folder"));
  EXPECT_EQ(seen.sentence, QStringLiteral("Pre-selecting folder using the folder's string."));
  EXPECT_TRUE(seen.sentenceAboveTree);
  EXPECT_FALSE(seen.nativeDialog);
  dialogs_.setFolderTitle(QStringLiteral("Choose the folder to export into"));

  // A rejected prompt gives an empty path, which is how a caller tells that nothing was chosen.
  EXPECT_TRUE(
      Drive([&] { return dialogs_.BrowseForFolder({}); }, seen, [](QFileDialog& d) { d.reject(); })
          .empty());
  EXPECT_EQ(seen.title, QStringLiteral("Choose the folder to export into"));
}

TEST_F(QtDialogsTest, OpenPromptListsTheKindInBothCasesAndAddsItsExtension) {
  // The temporary stream closes at the end of this statement, so the file exists before the prompt
  // opens and has to find it.
  std::ofstream(temp_.path() / "picture.dds") << "x";
  Seen seen;
  const auto result = Drive([&] { return dialogs_.OpenFileOfType("DDS"); }, seen,
                            [&](QFileDialog& d) {
                              d.setDirectory(ToQString(temp_.path()));
                              d.selectFile(QStringLiteral("picture"));  // typed without extension
                              Accept(d);
                            });
  EXPECT_EQ(result, temp_.path() / "picture.dds");
  EXPECT_EQ(seen.title, QStringLiteral("Open File"));
  // Every kind REPLACE takes comes first, so that a PNG shows without a change of filter.
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("Picture (*.png *.PNG *.tga *.TGA *.dds *.DDS)"),
                         QStringLiteral("DDS File (*.DDS *.dds)")}));
  EXPECT_FALSE(seen.nativeDialog);

  EXPECT_TRUE(Drive([&] { return dialogs_.OpenFileOfType("TGA"); }, seen,
                    [](QFileDialog& d) { d.reject(); })
                  .empty());
  // The requested kind changes only the second filter; the Picture filter is the same as for DDS.
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("Picture (*.png *.PNG *.tga *.TGA *.dds *.DDS)"),
                         QStringLiteral("TGA File (*.TGA *.tga)")}));
  EXPECT_EQ(Drive([&] { return dialogs_.OpenFileOfType("SHP"); }, seen,
                  [](QFileDialog& d) { d.reject(); }),
            std::filesystem::path());
  // SHP is offered alone, without the Picture filter, and again in both cases.
  EXPECT_EQ(seen.filters, QStringList{QStringLiteral("SHP File (*.SHP *.shp)")});
}

// REPLACE's prompt names the texture and opens where the last single export
// or replacement went.
TEST_F(QtDialogsTest, OpenPromptNamesItsTextureAndOpensWhereTheLastFileWent) {
  const auto exported = temp_.Subfolder("edited");
  Seen seen;
  // An assertion that stops the test, because the folder this save leaves behind is what the open
  // prompt below is checked against.
  ASSERT_EQ(Drive([&] { return dialogs_.SaveDdsFileAs("7.dds"); }, seen,
                  [&](QFileDialog& d) {
                    d.setDirectory(ToQString(exported));
                    d.selectFile(QStringLiteral("7.dds"));
                    Accept(d);
                  }),
            exported / "7.dds");
  dialogs_.setOpenSubject(QStringLiteral("7.dds"));
  std::filesystem::path opened;
  Drive([&] { return dialogs_.OpenFileOfType("DDS"); }, seen,
        [&](QFileDialog& d) {
          // Read while the dialog is still open and before anything moves it, so this is the
          // folder the prompt itself picked.
          opened = ToPath(d.directory().absolutePath());
          d.reject();
        });
  EXPECT_EQ(seen.title, QStringLiteral("Open File for 7.dds"));
  // As paths: Qt names a Windows folder with forward slashes.
  EXPECT_EQ(opened, exported);
  // The name goes with that one prompt only.
  Drive([&] { return dialogs_.OpenFileOfType("DDS"); }, seen, [](QFileDialog& d) { d.reject(); });
  EXPECT_EQ(seen.title, QStringLiteral("Open File"));
}

TEST_F(QtDialogsTest, SavePromptProposesTheNameWithoutTrailingSpaces) {
  Seen seen;
  const auto result = Drive([&] { return dialogs_.SaveDdsFileAs("12.dds    "); }, seen,
                            [&](QFileDialog& d) {
                              d.setDirectory(ToQString(temp_.path()));
                              // No name is selected here, so the accepted name is the prompt's own
                              // proposal: "12.dds" with its four trailing spaces gone.
                              Accept(d);
                            });
  EXPECT_EQ(seen.typedName, QStringLiteral("12.dds"));
  EXPECT_EQ(result, temp_.path() / "12.dds");
  EXPECT_EQ(seen.title, QStringLiteral("Save File As..."));
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("DDS File (*.dds)"), QStringLiteral("PNG File (*.png)")}));
  EXPECT_FALSE(seen.nativeDialog);

  // The PNG filter chosen: the proposed name takes .png.
  EXPECT_EQ(Drive([&] { return dialogs_.SaveDdsFileAs("12.dds"); }, seen,
                  [&](QFileDialog& d) {
                    d.setDirectory(ToQString(temp_.path()));
                    d.selectNameFilter(QStringLiteral("PNG File (*.png)"));
                    // The name is set to 12.dds again after the filter is chosen, so the .png in
                    // the result comes from the prompt's handling of the filter, not from the
                    // typed name.
                    d.selectFile(QStringLiteral("12.dds"));
                    Accept(d);
                  }),
            temp_.path() / "12.png");

  EXPECT_TRUE(Drive([&] { return dialogs_.SaveDdsFileAs("12.dds"); }, seen,
                    [](QFileDialog& d) { d.reject(); })
                  .empty());

  // A TGA texture's own kind, then PNG.
  EXPECT_TRUE(Drive([&] { return dialogs_.SaveDdsFileAs("4.tga"); }, seen,
                    [](QFileDialog& d) { d.reject(); })
                  .empty());
  // The first filter follows the proposed name's extension: 4.tga gives TGA where 12.dds gave DDS.
  EXPECT_EQ(seen.filters,
            (QStringList{QStringLiteral("TGA File (*.tga)"), QStringLiteral("PNG File (*.png)")}));
}

TEST_F(QtDialogsTest, SavePromptOpensInTheFolderItIsGiven) {
  const auto folder = temp_.Subfolder("last export");
  dialogs_.setSaveFolder(folder);
  Seen seen;
  std::filesystem::path opened;
  const auto result = Drive([&] { return dialogs_.SaveDdsFileAs("3.dds"); }, seen,
                            [&](QFileDialog& d) {
                              opened = ToPath(d.directory().absolutePath());
                              // Accepted with folder and name untouched, so the result shows that
                              // both came from the prompt: the folder set above and the name
                              // 3.dds.
                              Accept(d);
                            });
  // As paths: Qt names a Windows folder with forward slashes.
  EXPECT_EQ(opened, folder);
  EXPECT_EQ(result, folder / "3.dds");
}

// Yes is the default button: Enter answers Yes.
TEST(QtMessageBoxesTest, CaptionIconButtonsAndDefault) {
  QWidget owner;
  QtMessageBoxes boxes(&owner);
  struct Case {
    Buttons buttons;
    Icon icon;
    Answer expected;
    // The Qt icon that the box must show for the icon requested above.
    QMessageBox::Icon shownIcon;
  };
  for (const Case& c : {Case{Buttons::kYesNo, Icon::kNone, Answer::kYes, QMessageBox::NoIcon},
                        Case{Buttons::kOk, Icon::kCritical, Answer::kOk, QMessageBox::Critical}}) {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Made anew for each case, since one WhenShown acts on a single dialog only.
    WhenShown<QMessageBox> inside([&](QMessageBox& box) {
      caption = box.windowTitle();
      text = box.text();
      icon = box.icon();
      // Sent to the box and not to a button, so that the default button decides the answer: Yes in
      // the first case, OK in the second.
      QTest::keyClick(&box, Qt::Key_Return);
    });
    EXPECT_EQ(boxes.Show(QStringLiteral("line one\nline two"), c.buttons, c.icon,
                         QStringLiteral("Create Cache")),
              c.expected);
    // Tells a box that showed no icon from one that never appeared, as icon starts out as NoIcon.
    EXPECT_TRUE(inside.ran());
    EXPECT_EQ(caption, QStringLiteral("Create Cache"));
    EXPECT_EQ(text, QStringLiteral("line one\nline two"));
    EXPECT_EQ(icon, c.shownIcon);
  }
}

}  // namespace
}  // namespace sarkvane::testing
