// The viewer on a replaced texture: its kept original, both side by side and
// their difference, at the same zoom and place as the current picture.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "export/texture_export.h"
#include "index/archive_set.h"
#include "ui/viewer_window.h"
#include "ui/window_fixture.h"

namespace sarkvane::testing {
namespace {

class ViewerCompareTest : public DemoSetWindowFixture {
 protected:
  void Select(int row) {
    List()->selectionModel()->setCurrentIndex(List()->model()->index(row, 0),
                                              QItemSelectionModel::ClearAndSelect);
  }
  ViewerWindow& OpenViewer() {
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_->viewer()));
    return *form_->viewer();
  }
  // REPLACE of record 4 (a 64 x 64 32-bit texture) with its export, each
  // pixel byte moved by 3.
  void ReplaceFourByAFaintEdit() {
    const auto file = temp_.path() / "four.tga";
    ASSERT_EQ(ExportTexture(form_->index(), ArchivePathOf(set_), 4, file).status,
              ExportStatus::kWritten);
    Bytes bytes = ReadFileBytes(file);
    for (std::size_t i = 18; i < bytes.size(); ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      bytes[i] = static_cast<std::byte>(b < 128 ? b + 3 : b - 3);
    }
    WriteFileBytes(file, bytes);
    Select(3);
    dialogs_.openFiles.push_back(file);
    Child<QPushButton>("Command4")->click();
    ASSERT_EQ(messages_.shown.back().text, QStringLiteral("Done."));
  }
  static void Key(ViewerWindow& viewer, Qt::Key key) { QTest::keyClick(&viewer, key); }
};

TEST_F(ViewerCompareTest, OSwitchesToTheOriginalAtTheSameZoomAndPlace) {
  Select(3);
  ViewerWindow& viewer = OpenViewer();
  EXPECT_FALSE(viewer.hasOriginal());
  Key(viewer, Qt::Key_O);  // nothing to compare with: stays the current picture
  EXPECT_EQ(viewer.compare(), ViewerWindow::Compare::kCurrent);
  viewer.ZoomAt(2.5, QPointF(40, 30));
  const ViewerView zoomed = viewer.view();
  const QImage before = viewer.Frame();

  ReplaceFourByAFaintEdit();
  ASSERT_TRUE(viewer.hasOriginal());
  EXPECT_TRUE(viewer.findChild<QComboBox*>(QStringLiteral("viewerCompare"))->isEnabled());
  const QImage edited = viewer.Frame();
  EXPECT_NE(edited, before);
  Key(viewer, Qt::Key_O);
  EXPECT_EQ(viewer.compare(), ViewerWindow::Compare::kOriginal);
  EXPECT_EQ(viewer.view(), zoomed);
  EXPECT_EQ(viewer.Frame(), before);  // the texture as it was, where it was
  EXPECT_TRUE(viewer.StatusText().endsWith(QStringLiteral(", the kept original")));
  Key(viewer, Qt::Key_O);
  EXPECT_EQ(viewer.Frame(), edited);
}

TEST_F(ViewerCompareTest, TheDifferenceShowsAFaintEditScaledAndSaysBy) {
  ReplaceFourByAFaintEdit();
  ViewerWindow& viewer = OpenViewer();
  Key(viewer, Qt::Key_D);
  EXPECT_EQ(viewer.compare(), ViewerWindow::Compare::kDifference);
  EXPECT_TRUE(viewer.StatusText().endsWith(
      QStringLiteral(", difference x85 (the largest, 3, shows as 255)")))
      << viewer.StatusText().toStdString();
  // Every colour channel moved by 3 shows at full strength in the middle of the picture.
  const QImage frame = viewer.Frame();
  EXPECT_EQ(frame.pixelColor(frame.rect().center()), QColor(255, 255, 255));

  // Side by side, each picture is fitted into its half; Page Down and back
  // keeps the comparison for the replaced texture.
  Key(viewer, Qt::Key_S);
  EXPECT_EQ(viewer.compare(), ViewerWindow::Compare::kSideBySide);
  const QWidget& canvas = *viewer.findChild<QWidget*>(QStringLiteral("viewerCanvas"));
  EXPECT_EQ(viewer.view(), FitView(64, 64, static_cast<std::uint32_t>((canvas.width() - 4) / 2),
                                   static_cast<std::uint32_t>(canvas.height())));
  const QImage both = viewer.Frame();
  const QRect left(0, 0, (canvas.width() - 4) / 2, canvas.height());
  EXPECT_NE(both.copy(left), both.copy(left.translated(left.width() + 4, 0)));
  Key(viewer, Qt::Key_PageDown);  // 5.dds, never replaced: the current picture alone
  EXPECT_FALSE(viewer.hasOriginal());
  EXPECT_FALSE(viewer.StatusText().contains(QStringLiteral("original")));
  Key(viewer, Qt::Key_PageUp);
  EXPECT_EQ(viewer.compare(), ViewerWindow::Compare::kSideBySide);
  EXPECT_TRUE(viewer.StatusText().endsWith(QStringLiteral(", the kept original | current")));
}

}  // namespace
}  // namespace sarkvane::testing
