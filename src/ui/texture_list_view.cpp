#include "ui/texture_list_view.h"

namespace sarkvane {

int TextureListView::selectedRow() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.constFirst().row();
}

void TextureListView::selectRow(int row) {
  const QModelIndex line = model()->index(row, 0);
  if (!line.isValid()) {
    selectionModel()->clear();
    return;
  }
  selectionModel()->setCurrentIndex(line, QItemSelectionModel::ClearAndSelect);
  scrollTo(line);
}

QItemSelectionModel::SelectionFlags TextureListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent*) const {
  return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
}

void TextureListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QListView::rowsInserted(parent, start, end);
  executeDelayedItemsLayout();
}

}  // namespace sarkvane
