// Form1 driven through its controls, with scripted prompts and message boxes.
#include "ui/form1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <optional>

#include "index/archive_set.h"
#include "index/info_text.h"
#include "sample_archive.h"
#include "support/recording_services.h"
#include "ui/preview_widget.h"
#include "ui/ui_text.h"
#include "ui/window_test_support.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override { form_ = NewWindow(); }

  std::unique_ptr<Form1> NewWindow() {
    auto form = std::make_unique<Form1>(WindowPrompts{&dialogs_, &messages_});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  template <typename Widget>
  Widget* Child(const char* name) const {
    auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) ADD_FAILURE() << "no control " << name;
    return widget;
  }

  // OPEN with the folder prompt answered by folder and the cache question, if
  // one is asked, by answer.
  void Open(const std::filesystem::path& folder, std::optional<Answer> answer = std::nullopt) {
    dialogs_.folders.push_back(folder);
    if (answer) messages_.answers.push_back(*answer);
    Child<QPushButton>("Command1")->click();
  }

  QStringList ListRows() const {
    const QAbstractItemModel* model = Child<QListView>("List1")->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
      rows << model->data(model->index(row, 0)).toString();
    }
    return rows;
  }

  QStringList IndexNames() const {
    QStringList names;
    for (std::int32_t k = 1; k <= form_->index().count(); ++k) {
      names << QString::fromLatin1(form_->index().record(k).name.str());
    }
    return names;
  }

  void ClickRow(int row) {
    auto* list = Child<QListView>("List1");
    const QRect line = list->visualRect(list->model()->index(row, 0));
    ASSERT_TRUE(line.isValid()) << "row " << row << " is not laid out";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
  }

  QString Text(const char* label) const { return Child<QLabel>(label)->text(); }
  QString InfoPanel() const { return Child<QPlainTextEdit>("Text1")->toPlainText(); }

  ScriptedDialogs dialogs_;
  ScriptedMessageBoxes messages_;
  TempFolder temp_;
  std::unique_ptr<Form1> form_;
};

int FindableCount(const std::vector<sample::SampleEntry>& entries) {
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const auto& entry) { return entry.findable; }));
}

TEST_F(Form1Test, HasEveryControlWithItsCaptionAndTwipsGeometry) {
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Sarkvane v1.1b"));
  EXPECT_EQ(form_->size(), QSize(683, 494));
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
  EXPECT_EQ(Child<QListView>("List1")->geometry(), QRect(104, 8, 201, 472));
  EXPECT_TRUE(Child<QListView>("List1")->uniformItemSizes());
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
                                QStringLiteral("RAW")}));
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
  EXPECT_TRUE(std::filesystem::exists(cachePath(ArchivePathOf(folder))));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, OpenWithCacheListsWithoutAsking) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  const QStringList scanned = ListRows();

  form_ = NewWindow();
  messages_.shown.clear();
  Open(folder);

  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(form_->archiveFolder(), folder);
  EXPECT_EQ(ListRows(), scanned);
}

// Parts 0 to 5, part 5 without a texture: the scan counts every part, a load
// repeats the part of the last record.
TEST_F(Form1Test, LabelsAfterScanAndAfterLoad) {
  const auto folder = temp_.Subfolder("six");
  for (int part = 0; part < 5; ++part) WritePart(folder, part, 4096, {{0, {'D', 'X', 'T', '1'}}});
  WritePart(folder, 5, 4096, {});

  Open(folder, Answer::kYes);
  EXPECT_EQ(Text("Label1"), QStringLiteral("Percent\n 100%"));
  EXPECT_EQ(Text("Label2"), QStringLiteral("Library\n 5 / 5"));
  EXPECT_EQ(Text("Label3"), QStringLiteral("Found\n 5"));

  form_ = NewWindow();
  Open(folder);
  EXPECT_EQ(Text("Label1"), QStringLiteral("Percent\n 100%"));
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
      {{QStringLiteral("TYPE: \x15   "),
        QStringLiteral("TYPE2: 21")}},  // the control character as stored
      {{QStringLiteral("TYPE2: 894720068")}},
  };
  for (int row = 0; row < static_cast<int>(cases.size()); ++row) {
    SCOPED_TRACE(row);
    if (row == 0) {
      ClickRow(0);
    } else {
      QTest::keyClick(Child<QListView>("List1"), Qt::Key_Down);
    }
    EXPECT_EQ(form_->ListIndex(), row);
    const QStringList shown = InfoPanel().split(QLatin1Char('\n'));
    EXPECT_EQ(shown.size(), 15);  // fourteen lines, the last one ended too
    for (const QString& line : cases[row].lines)
      EXPECT_TRUE(shown.contains(line)) << line.toStdString();
    EXPECT_EQ(InfoPanel(), ToDisplayText(InfoText(form_->index().record(row + 1))));
  }
}

bool AllBlack(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) != 0) return false;
    }
  }
  return true;
}

TEST_F(Form1Test, SelectionPreviewsTheTextureAndBlanksWhatHasNoPreview) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  auto* pane = Child<PreviewWidget>("Picture1");
  ASSERT_EQ(entries.back().format, (std::array<char, 4>{'D', 'X', 'T', '2'}));  // the last line

  ClickRow(0);  // an opaque DXT1 gradient
  EXPECT_EQ(pane->frame().size(), QSize(361, 265));
  EXPECT_FALSE(AllBlack(pane->frame()));

  QTest::keyClick(Child<QListView>("List1"), Qt::Key_End);
  EXPECT_EQ(form_->ListIndex(), form_->index().count() - 1);
  EXPECT_TRUE(AllBlack(pane->frame()));
}

// A second OPEN that does not load or scan leaves the folder, the list, the
// index and the labels of the first one, so REPLACE still writes where the
// list points.
struct UnchangedCase {
  const char* name;
  // Prepares the second folder and returns what the folder prompt answers.
  std::function<std::filesystem::path(const TempFolder&)> prepare;
  std::optional<Answer> answer;
  std::size_t messages;  // shown by the second OPEN
};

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
  messages_.shown.clear();

  const std::filesystem::path second = GetParam().prepare(temp_);
  Open(second, GetParam().answer);

  EXPECT_EQ(messages_.shown.size(), GetParam().messages);
  EXPECT_EQ(form_->archiveFolder(), first);
  EXPECT_EQ(form_->index(), index);
  EXPECT_EQ(ListRows(), rows);
  EXPECT_EQ((QStringList{Text("Label1"), Text("Label2"), Text("Label3")}), labels);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  if (GetParam().answer == Answer::kNo) {
    EXPECT_FALSE(std::filesystem::exists(cachePath(ArchivePathOf(second))));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Form1UnchangedTest,
    ::testing::Values(
        UnchangedCase{"DeclinedCacheQuestion",
                      [](const TempFolder& temp) {
                        const auto folder = temp.Subfolder("second");
                        sample::WriteSampleArchive(folder);
                        return folder;
                      },
                      Answer::kNo, 1},
        UnchangedCase{"CancelledPrompt", [](const TempFolder&) { return std::filesystem::path(); },
                      std::nullopt, 0},
        UnchangedCase{"OneCharacterResult",
                      [](const TempFolder&) { return std::filesystem::path("/"); }, std::nullopt,
                      0},
        UnchangedCase{"DamagedCache",
                      [](const TempFolder& temp) {
                        const auto folder = temp.Subfolder("damaged");
                        sample::WriteSampleArchive(folder);
                        std::ofstream(cachePath(ArchivePathOf(folder)), std::ios::binary) << "\x09";
                        return folder;
                      },
                      std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// While a scan yields, a click on the list runs to its end and the scan goes
// on; OPEN, REPLACE and the batch exports do not start.
TEST_F(Form1Test, ListClickRunsDuringScanAndSecondOpenDoesNot) {
  const auto folder = temp_.Subfolder("long");
  WritePart(folder, 0, 40 * 2048,
            {{0, {'D', 'X', 'T', '1'}},
             {10 * 2048, {'D', 'X', 'T', '1'}},
             {20 * 2048, {'D', 'X', 'T', '1'}},
             {30 * 2048, {'D', 'X', 'T', '1'}}});
  ScanOptions everyChunk;
  everyChunk.chunksPerYield = 1;
  form_->setScanOptions(everyChunk);

  QString infoDuringScan;
  int countAtClick = 0;
  bool exclusiveCommandsDisabled = false;
  bool busyDuringScan = false;
  WhenReady duringScan([&] { return form_->longOperationRunning() && ListRows().size() >= 1; },
                       [&] {
                         ClickRow(0);
                         infoDuringScan = InfoPanel();
                         countAtClick = form_->index().count();
                         busyDuringScan = QApplication::overrideCursor() != nullptr &&
                                          QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                         exclusiveCommandsDisabled = true;
                         for (const char* name : {"Command1", "Command3", "Command4", "Command5"}) {
                           exclusiveCommandsDisabled &= !Child<QPushButton>(name)->isEnabled();
                         }
                         exclusiveCommandsDisabled &= !Child<QAction>("mnuALL")->isEnabled();
                         // A click that reaches OPEN anyway (queued before the button was
                         // disabled).
                         auto* open = Child<QPushButton>("Command1");
                         open->setEnabled(true);
                         dialogs_.folders.push_back(folder);
                         open->click();
                       });

  Open(folder, Answer::kYes);

  ASSERT_TRUE(duringScan.ran());
  EXPECT_THAT(infoDuringScan.toStdString(), HasSubstr("OFFSET: 4\n"));
  EXPECT_LT(countAtClick, 4);  // the scan went on after the click
  EXPECT_EQ(form_->index().count(), 4);
  EXPECT_EQ(ListRows(), IndexNames());
  EXPECT_TRUE(busyDuringScan);
  EXPECT_TRUE(exclusiveCommandsDisabled);
  EXPECT_EQ(dialogs_.calls.size(), 1u) << "a second OPEN started during the scan";
  EXPECT_EQ(messages_.shown.size(), 1u);
  EXPECT_TRUE(Child<QPushButton>("Command1")->isEnabled());
  EXPECT_TRUE(Child<QAction>("mnuALL")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Form1Test, CommandsOnTheSelectionDoNothingWithoutOne) {
  const auto click = [this] {
    for (const char* name : {"Command2", "Command6", "Command4"}) Child<QPushButton>(name)->click();
  };
  click();  // no index yet
  EXPECT_TRUE(dialogs_.calls.empty());

  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  ASSERT_EQ(form_->ListIndex(), -1);
  dialogs_.calls.clear();
  messages_.shown.clear();
  click();
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(Form1Test, ExtractThenReplaceTheSelectedRecord) {
  const auto folder = temp_.Subfolder("set");
  sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);
  ClickRow(0);
  const auto exported = temp_.path() / "first.dds";

  dialogs_.saveFiles.push_back(exported);
  Child<QPushButton>("Command2")->click();
  ASSERT_TRUE(std::filesystem::exists(exported));
  EXPECT_EQ(dialogs_.calls.back(), "save 1.dds");

  dialogs_.openFiles.push_back(exported);
  Child<QPushButton>("Command4")->click();
  EXPECT_EQ(dialogs_.calls.back(), "open DDS");
  ASSERT_FALSE(messages_.shown.empty());
  EXPECT_EQ(messages_.shown.back().text, QStringLiteral("Done."));
  EXPECT_EQ(messages_.shown.back().caption, QStringLiteral("Sarkvane v1.1b"));
}

TEST_F(Form1Test, ExtractAllMenuAndExtractAllAsRawWriteIntoTheChosenFolder) {
  const auto folder = temp_.Subfolder("set");
  const auto entries = sample::WriteSampleArchive(folder);
  Open(folder, Answer::kYes);

  Child<QPushButton>("Command3")->click();
  auto* menu = Child<QMenu>("mnuDrop");
  EXPECT_TRUE(menu->isVisible());
  menu->hide();

  const auto filesIn = [](const std::filesystem::path& dir) {
    return std::distance(std::filesystem::directory_iterator(dir),
                         std::filesystem::directory_iterator());
  };
  const auto tga = temp_.Subfolder("tga");
  dialogs_.folders.push_back(tga);
  Child<QAction>("mnuTGA")->trigger();
  EXPECT_EQ(filesIn(tga), 2);  // the two format-21 textures
  EXPECT_TRUE(Text("Label5").isEmpty());

  const auto raw = temp_.Subfolder("raw");
  dialogs_.folders.push_back(raw);
  Child<QPushButton>("Command5")->click();
  EXPECT_EQ(filesIn(raw), FindableCount(entries));
}

}  // namespace
}  // namespace sarkvane::testing
