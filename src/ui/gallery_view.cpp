#include "ui/gallery_view.h"

#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/texture_list_model.h"
#include "ui/thumbnail_cache.h"

namespace sarkvane {
namespace {

constexpr int kPadding = 6;

// Draws a row as its thumbnail (or a placeholder) over its name, asking the
// cache for what it does not hold yet.
class ThumbnailDelegate : public QStyledItemDelegate {
 public:
  ThumbnailDelegate(const TextureListModel& model, const TextureIndex& index, ThumbnailCache& cache,
                    QObject* parent)
      : QStyledItemDelegate(parent), model_(model), index_(index), cache_(cache) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return CellSize(cache_.side(), option.fontMetrics.height());
  }

  static QSize CellSize(int side, int fontHeight) {
    return {side + 2 * kPadding, side + 3 * kPadding + fontHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& row) const override {
    painter->save();
    const QPalette& palette = option.palette;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    if (selected) painter->fillRect(option.rect, palette.highlight());
    const int side = cache_.side();
    const QRect square(option.rect.left() + (option.rect.width() - side) / 2,
                       option.rect.top() + kPadding, side, side);
    painter->fillRect(square, QColor(40, 40, 40));

    const std::int32_t recordNumber = model_.recordAt(row.row());
    const ThumbnailCache::Entry* entry = cache_.Find(recordNumber);
    if (entry == nullptr && index_.holds(recordNumber)) {
      cache_.Request(recordNumber, index_.record(recordNumber));
    }
    if (entry != nullptr && !entry->image.isNull()) {
      // Small textures are drawn larger, texel by texel; proportions kept.
      QSize fitted = entry->image.size().scaled(square.size(), Qt::KeepAspectRatio);
      const QRect at(square.left() + (side - fitted.width()) / 2,
                     square.top() + (side - fitted.height()) / 2, fitted.width(), fitted.height());
      painter->drawImage(at, entry->image);
    } else {
      painter->setPen(QColor(170, 170, 170));
      painter->drawText(square, Qt::AlignCenter | Qt::TextWordWrap,
                        entry != nullptr ? entry->message : QStringLiteral("\u2026"));
    }
    const QIcon mark = qvariant_cast<QIcon>(row.data(Qt::DecorationRole));
    if (!mark.isNull()) {
      const QSize markSize = option.decorationSize;
      mark.paint(painter, QRect(square.topLeft(), markSize));
    }
    const QRect nameRect(option.rect.left() + 2, square.bottom() + kPadding,
                         option.rect.width() - 4, option.fontMetrics.height());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(row.data().toString().trimmed(), Qt::ElideRight,
                                                    nameRect.width()));
    painter->restore();
  }

 private:
  const TextureListModel& model_;
  const TextureIndex& index_;
  ThumbnailCache& cache_;
};

}  // namespace

GalleryView::GalleryView(const TextureListModel& model, const TextureIndex& index,
                         ThumbnailCache& cache, QWidget* parent)
    : TextureListView(parent), model_(model), index_(index), cache_(cache) {
  // The list's mode laid out in rows that wrap: a grid whose layout of
  // uniform cells costs little even for 100,000 rows.
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setItemDelegate(new ThumbnailDelegate(model, index, cache, this));
  setGridSize(ThumbnailDelegate::CellSize(cache.side(), fontMetrics().height()));
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(gridSize().height() / 3);
  connect(&cache_, &ThumbnailCache::made, this, [this](std::int32_t recordNumber) {
    const int row = model_.rowOf(recordNumber);
    if (row >= 0) viewport()->update(visualRect(model_.index(row)));
  });
}

std::pair<int, int> GalleryView::visibleRows() const {
  const QRect area = viewport()->rect();
  const QSize cell = gridSize();
  const QModelIndex first = indexAt(QPoint(cell.width() / 2, 0));
  if (!first.isValid() || cell.isEmpty()) return {-1, -1};
  const int columns = std::max(1, area.width() / cell.width());
  const int firstRow = first.row() - first.row() % columns;
  // The first line may be partly scrolled off: the lines that reach into the area.
  const int hidden = area.top() - visualRect(first).top();
  const int lines = (hidden + area.height() + cell.height() - 1) / cell.height();
  const int last = std::min(model_.rowCount() - 1, firstRow + columns * lines - 1);
  return {firstRow, last};
}

void GalleryView::RequestAround() {
  const auto [first, last] = visibleRows();
  if (first < 0) return;
  const int screen = last - first + 1;
  // The screen above first, then the one below, so that the one below (where
  // scrolling usually goes) is made before it; those on screen are asked for
  // as they are painted, after these, and so before them.
  const auto request = [this](int row) {
    const std::int32_t recordNumber = model_.recordAt(row);
    if (index_.holds(recordNumber)) cache_.Request(recordNumber, index_.record(recordNumber));
  };
  for (int row = std::max(0, first - screen); row < first; ++row) request(row);
  for (int row = std::min(model_.rowCount(), last + 1 + screen) - 1; row > last; --row) {
    request(row);
  }
}

void GalleryView::scrollContentsBy(int dx, int dy) {
  TextureListView::scrollContentsBy(dx, dy);
  RequestAround();
}

void GalleryView::resizeEvent(QResizeEvent* event) {
  TextureListView::resizeEvent(event);
  RequestAround();
}

}  // namespace sarkvane
