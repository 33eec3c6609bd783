// The gallery: thumbnails of List1's rows with the list's filter, selection
// and commands, and its cache, which stays within its bound however far the
// gallery scrolls.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <set>

#include "export/texture_export.h"
#include "index/archive_set.h"
#include "index/info_text.h"
#include "preview/thumbnail.h"
#include "support/archive_builder.h"
#include "support/test_files.h"
#include "ui/export_messages.h"
#include "ui/gallery_view.h"
#include "ui/texture_list_model.h"
#include "ui/texture_list_view.h"
#include "ui/thumbnail_cache.h"
#include "ui/ui_text.h"
#include "ui/window_fixture.h"

namespace sarkvane::testing {
namespace {

// Returns once every thumbnail asked for is stored: a state the cache
// announces, however long the workers take.
void WaitUntilSettled(ThumbnailCache& cache) {
  if (cache.pending() == 0) return;
  QEventLoop loop;
  QObject::connect(&cache, &ThumbnailCache::settled, &loop, &QEventLoop::quit);
  if (cache.pending() != 0) loop.exec();
}

// Paints what is on screen now (asking for its thumbnails) and waits for them.
void ShowAndSettle(GalleryView& gallery) {
  gallery.viewport()->repaint();
  WaitUntilSettled(gallery.cache());
  gallery.viewport()->repaint();
}

bool SameImage(const QImage& image, const RgbaImage& picture) {
  if (image.width() != static_cast<int>(picture.width) ||
      image.height() != static_cast<int>(picture.height)) {
    return false;
  }
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    if (std::memcmp(rgba.constScanLine(static_cast<int>(y)), picture.pixel(0, y),
                    picture.pitch()) != 0) {
      return false;
    }
  }
  return true;
}

class GalleryTest : public DemoSetWindowFixture {
 protected:
  GalleryView& Gallery() const { return *form_->gallery(); }
  std::int32_t Shown() const {
    const QString panel = Child<QPlainTextEdit>("Text1")->toPlainText();
    for (std::int32_t k = 1; k <= form_->index().count(); ++k) {
      if (panel == ToDisplayText(PrintableInfoText(form_->index().record(k)))) return k;
    }
    return 0;
  }
  void ClickGalleryRow(int row) {
    const QRect cell = Gallery().visualRect(Gallery().model()->index(row, 0));
    QTest::mouseClick(Gallery().viewport(), Qt::LeftButton, {}, cell.center());
  }
};

TEST_F(GalleryTest, CtrlGAndTheButtonShowTheGalleryInPlaceOfThePane) {
  EXPECT_FALSE(Gallery().isVisible());
  QTest::keyClick(form_.get(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(Gallery().isVisible());
  EXPECT_FALSE(Child<QWidget>("Picture1")->isVisible());
  EXPECT_TRUE(List()->isVisible());
  EXPECT_FALSE(Gallery().geometry().intersects(List()->geometry()));
  Child<QToolButton>("galleryButton")->click();
  EXPECT_FALSE(Gallery().isVisible());
  EXPECT_TRUE(Child<QWidget>("Picture1")->isVisible());
}

// The list is shorter beside the gallery: the selected line stays in view in
// both, whichever was scrolled to it.
TEST_F(GalleryTest, TheSelectedLineStaysInViewInTheShorterList) {
  const auto folder = temp_.Subfolder("many");
  std::vector<Resource> resources;
  resources.reserve(80);
  for (int r = 0; r < 80; ++r) resources.push_back({r * 2048, {'D', 'X', 'T', '1'}});
  WritePart(folder, 0, 80 * 2048, resources);
  dialogs_.folders.push_back(folder);
  messages_.answers.push_back(Answer::kYes);
  Child<QPushButton>("Command1")->click();
  ASSERT_EQ(form_->index().count(), 80);
  auto* list = static_cast<TextureListView*>(List());
  const auto shows = [](QListView& view, int row) {
    return view.viewport()->rect().contains(view.visualRect(view.model()->index(row, 0)));
  };
  const auto inView = [&](QListView& view) { return shows(view, view.currentIndex().row()); };
  // The lowest line the full-height list shows from its top.
  list->scrollToTop();
  int row = 0;
  while (row + 1 < 80 && shows(*list, row + 1)) ++row;
  ASSERT_LT(row, 79);
  list->selectRow(row);
  ASSERT_EQ(list->verticalScrollBar()->value(), 0);
  ASSERT_TRUE(inView(*list));

  Child<QToolButton>("galleryButton")->click();
  EXPECT_TRUE(inView(*list));
  EXPECT_TRUE(inView(Gallery()));
  Child<QToolButton>("galleryButton")->click();
  EXPECT_TRUE(inView(*list));
}

TEST_F(GalleryTest, TheGallerySharesTheListsRowsSelectionAndCommands) {
  Child<QToolButton>("galleryButton")->click();
  ClickGalleryRow(3);  // 4.tga
  EXPECT_EQ(form_->ListIndex(), 3);
  EXPECT_EQ(List()->currentIndex().row(), 3);
  EXPECT_EQ(Shown(), 4);

  // The filter narrows both; a line chosen in the list is the gallery's too.
  Child<QLineEdit>("FilterField")->setText(QStringLiteral("dxt5"));
  ASSERT_EQ(Gallery().model()->rowCount(), 2);
  EXPECT_EQ(Gallery().model()->index(1, 0).data().toString().trimmed(), QStringLiteral("9.dds"));
  List()->selectionModel()->setCurrentIndex(List()->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(Gallery().currentIndex().row(), 1);
  ClickGalleryRow(0);  // 7.dds
  EXPECT_EQ(form_->ListIndex(), 6);
  EXPECT_EQ(List()->currentIndex().row(), 0);

  // A command acts on what the gallery selected.
  dialogs_.saveFiles.push_back({});
  QTest::keyClick(form_.get(), Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dialogs_.calls.back(), "save 7.dds");
}

TEST_F(GalleryTest, TheScreensThumbnailsAreMadeFromTheTexturesThemselves) {
  Child<QToolButton>("galleryButton")->click();
  ShowAndSettle(Gallery());
  ThumbnailCache& cache = Gallery().cache();
  PartFiles parts;
  for (const std::int32_t record : {1, 4, 10}) {
    SCOPED_TRACE(record);
    const ThumbnailCache::Entry* entry = cache.Find(record);
    ASSERT_NE(entry, nullptr);
    const Thumbnail made =
        MakeThumbnail(form_->index().record(record), ArchivePathOf(set_), cache.side(), parts);
    EXPECT_TRUE(SameImage(entry->image, made.image));
  }
  // A kind without a picture says so in its place.
  ASSERT_NE(cache.Find(6), nullptr);
  EXPECT_TRUE(cache.Find(6)->image.isNull());
  EXPECT_EQ(cache.Find(6)->message, QStringLiteral("SHP"));
}

TEST_F(GalleryTest, AReplacedTexturesThumbnailIsMadeAnew) {
  Child<QToolButton>("galleryButton")->click();
  ShowAndSettle(Gallery());
  ThumbnailCache& cache = Gallery().cache();
  ASSERT_NE(cache.Find(4), nullptr);
  const QImage before = cache.Find(4)->image;

  // REPLACE of 4.tga with its export turned upside down.
  const auto file = temp_.path() / "four.tga";
  ASSERT_EQ(ExportTexture(form_->index(), ArchivePathOf(set_), 4, file).status,
            ExportStatus::kWritten);
  Bytes bytes = ReadFileBytes(file);
  std::reverse(bytes.begin() + 18, bytes.end());
  WriteFileBytes(file, bytes);
  ClickGalleryRow(3);
  dialogs_.openFiles.push_back(file);
  Child<QPushButton>("Command4")->click();
  ASSERT_EQ(messages_.shown.back().text, QStringLiteral("Done."));

  ShowAndSettle(Gallery());
  ASSERT_NE(cache.Find(4), nullptr);
  PartFiles parts;
  const Thumbnail now =
      MakeThumbnail(form_->index().record(4), ArchivePathOf(set_), cache.side(), parts);
  EXPECT_TRUE(SameImage(cache.Find(4)->image, now.image));
  EXPECT_NE(cache.Find(4)->image, before);
}

// 50,000 small textures in a gallery of its own, with a cache far smaller than
// their thumbnails: scrolled through from top to bottom, the cache never holds
// more than its bound, and each screen at rest shows only made thumbnails.
TEST(GalleryCache, StaysWithinItsBoundThroughAScrollOf50000Textures) {
  TempFolder temp;
  ArchiveBuilder set(temp.Subfolder("large"));
  constexpr std::int32_t kTextures = 50000;
  for (std::int32_t k = 0; k < kTextures; ++k) {
    set.Add({FourCc("DXT1"), 16, 16, 0, 128}, 0, 4);
  }
  set.Write();

  constexpr int kSide = 32;
  const std::uint64_t entryCost = std::uint64_t{16} * 16 * 4 + 256;
  ThumbnailCache cache(kSide, 200 * entryCost);
  TextureListModel model(set.index);
  model.ShowReplacedIndex();
  cache.SetArchive(set.archivePath());
  std::set<std::int32_t> made;
  QObject::connect(&cache, &ThumbnailCache::made, [&](std::int32_t recordNumber) {
    made.insert(recordNumber);
    ASSERT_LE(cache.bytes(), cache.bound());
  });
  GalleryView gallery(model, set.index, cache);
  gallery.setModel(&model);
  gallery.resize(400, 300);
  gallery.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));

  QScrollBar& bar = *gallery.verticalScrollBar();
  ASSERT_GT(bar.maximum(), 0);
  int steps = 0;
  for (int value = 0;; value = std::min(bar.maximum(), value + bar.pageStep())) {
    bar.setValue(value);
    ShowAndSettle(gallery);
    ++steps;
    const auto [first, last] = gallery.visibleRows();
    ASSERT_GE(first, 0);
    for (int row = first; row <= last; ++row) {
      ASSERT_NE(cache.Find(model.recordAt(row)), nullptr) << "row " << row << " at " << value;
    }
    ASSERT_LE(cache.bytes(), cache.bound());
    if (value == bar.maximum()) {
      EXPECT_EQ(last, kTextures - 1);
      break;
    }
  }
  // Every texture's thumbnail was made on the way, far more than the cache holds.
  EXPECT_EQ(made.size(), static_cast<std::size_t>(kTextures));
  EXPECT_LE(cache.kept(), 200u);
  EXPECT_GT(steps, 100);
}

}  // namespace
}  // namespace sarkvane::testing
