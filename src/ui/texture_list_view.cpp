/*
 * Reads and sets the list's one selected row, tells whether the rows fill the view, and turns
 * Enter and typed text into the signals openRequested and textTyped, leaving other keys to
 * QListView.
 */
#include "ui/texture_list_view.h"

#include <QKeyEvent>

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

bool TextureListView::filled() const {
  // A last row that shows by even one pixel counts as not filled: in a view 400 high, a top of 399
  // gives false and 400 gives true. An empty list is not filled.
  const int rows = model()->rowCount();
  return rows > 0 && visualRect(model()->index(rows - 1, 0)).top() >= viewport()->height();
}

QItemSelectionModel::SelectionFlags TextureListView::selectionCommand(const QModelIndex& index,
                                                                      const QEvent*) const {
  // A click below the last row gives an invalid index and leaves the selection as it was.
  return index.isValid() ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate;
}

void TextureListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QListView::rowsInserted(parent, start, end);
  executeDelayedItemsLayout();
}

void TextureListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    emit openRequested();
    return;
  }
  const QString text = event->text();
  const bool plainText =
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
      !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace();
  if (plainText) {
    emit textTyped(text);  // instead of jumping to a line that starts with it
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace sarkvane
