// The gallery: a second view of List1's rows, a grid of thumbnails over the
// same model and the same selection model, so that the filter, the selection
// and every command are the list's. A texture not yet made shows a
// placeholder; the thumbnails come from a ThumbnailCache, asked for as rows
// are painted, and for one screen above and below, so that scrolling finds
// them made.
#pragma once

#include <utility>

#include "index/texture_record.h"
#include "ui/texture_list_view.h"

namespace sarkvane {

class TextureListModel;
class ThumbnailCache;

class GalleryView : public TextureListView {
  Q_OBJECT

 public:
  // The model, its index and the cache must outlive the view.
  GalleryView(const TextureListModel& model, const TextureIndex& index, ThumbnailCache& cache,
              QWidget* parent = nullptr);

  ThumbnailCache& cache() const { return cache_; }
  // The rows on screen now, first and last; -1, -1 when none.
  std::pair<int, int> visibleRows() const;

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Asks for the thumbnails of the screens just below and just above.
  void RequestAround();

  const TextureListModel& model_;
  const TextureIndex& index_;
  ThumbnailCache& cache_;
};

}  // namespace sarkvane
