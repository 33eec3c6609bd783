// List1's rows: a view of the window's TextureIndex, list position p showing the
// full ten-character name of record p + 1.
//
// The model follows the index only through what the operations announce (the
// index replaced, records appended), so the view never sees a row that was not
// announced; a scan announces its new records before every yield.
#pragma once

#include <QAbstractListModel>
#include <cstdint>

#include "index/texture_record.h"

namespace sarkvane {

class TextureListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The index must outlive the model.
  explicit TextureListModel(const TextureIndex& index, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The index was replaced: one row per record it holds now, nothing selected.
  void ShowReplacedIndex();
  // Records up to last were added to the index.
  void ShowAppendedRecords(std::int32_t last);
  // Record recordNumber changed in place: its row shows it anew.
  void ShowChangedRecord(std::int32_t recordNumber);

 private:
  const TextureIndex& index_;
  int rows_ = 0;
};

}  // namespace sarkvane
