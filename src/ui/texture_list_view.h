// List1's view. Two things set it apart from a plain QListView:
// - the current line and the selected line are one and the same: whatever makes
//   a line current selects it (Ctrl does not deselect, nor move the focus alone),
//   so a command never acts on another line than the one the user sees marked;
// - rows appended during a scan are laid out at once, so that the paint of the
//   next yield draws them (a layout left for later would be put off again by
//   the rows of every following yield, and the list would stay blank).
#pragma once

#include <QListView>

namespace sarkvane {

class TextureListView : public QListView {
  Q_OBJECT

 public:
  using QListView::QListView;

  // The selected line (the current one), -1 when none.
  int selectedRow() const;
  // Makes row current and selected; -1 clears both.
  void selectRow(int row);
  // Whether the rows reach past the bottom of the view: rows appended below
  // them cannot be seen until the list is scrolled.
  bool filled() const;
  // Room above the lines, for a field laid over the list's top.
  void setTopMargin(int pixels) { setViewportMargins(0, pixels, 0, 0); }

 signals:
  void textTyped(const QString& text);
  void openRequested();

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace sarkvane
