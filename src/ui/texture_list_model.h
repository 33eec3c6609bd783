// List1's rows: a view of the window's TextureIndex, list position p showing the
// full ten-character name of record p + 1.
//
// The operations fill the index and announce each new record with AppendToList.
// Announcing 100,000 rows one by one would make the view lay itself out 100,000
// times, so appended rows are counted and shown together when the operation
// yields and when it ends.
#pragma once

#include <QAbstractListModel>

#include "index/texture_record.h"

namespace sarkvane {

class TextureListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TextureListModel(const TextureIndex& index, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // ClearList: no rows, nothing selected.
  void Clear();
  // AppendToList: the index holds one more record to show.
  void NoteAppended() { ++pendingRows_; }
  // Shows the announced rows that the index already holds.
  void ShowPendingRows();
  // After an operation: exactly one row per record of the index.
  void ShowWholeIndex();

 private:
  void ShowRowsUpTo(int rows);

  const TextureIndex& index_;
  int shownRows_ = 0;
  int pendingRows_ = 0;
};

}  // namespace sarkvane
