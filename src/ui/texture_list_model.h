// List1's rows: a view of the window's TextureIndex. Unfiltered, list position
// p shows the full ten-character name of record p + 1; a filter narrows the
// rows to the records that match its query, still in record order. Textures
// that differ from their kept original carry a mark beside their name, and the
// word "changed" in a query keeps only them.
//
// The model follows the index only through what the operations announce (the
// index replaced, records appended), so the view never sees a row that was not
// announced; a scan announces its new records before every yield.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "index/texture_record.h"

namespace sarkvane {

class TextureListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The index must outlive the model.
  explicit TextureListModel(const TextureIndex& index, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  // Without the base's virtual checks: the view asks for every row at each layout.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
  // The name as the display text, the record's facts as the tooltip, the mark
  // of a changed texture as the decoration (an empty one of the same size for
  // the others, so that every name starts at the same place).
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // The record a row shows, 0 for a row that is not there.
  std::int32_t recordAt(int row) const;
  // The row that shows recordNumber, -1 when none does.
  int rowOf(std::int32_t recordNumber) const;

  // The rows become the records matching query (every record for an empty one).
  void SetQuery(const std::string& query);
  // The records that differ from their kept original, in record order; their
  // rows show it, and a query with "changed" follows them.
  void SetChanged(std::vector<std::int32_t> recordNumbers);
  bool IsChanged(std::int32_t recordNumber) const;
  const std::string& query() const { return query_; }

  // The index was replaced: one row per record it holds now, no filter, nothing selected.
  void ShowReplacedIndex();
  // Records up to last were added to the index.
  void ShowAppendedRecords(std::int32_t last);
  // Record recordNumber changed in place: its row shows it anew.
  void ShowChangedRecord(std::int32_t recordNumber);

 private:
  bool filtering() const { return !query_.empty(); }
  // The records first to last that the query keeps.
  std::vector<std::int32_t> Matching(std::int32_t first, std::int32_t last) const;
  void Refilter();
  int rows() const { return filtering() ? static_cast<int>(matches_.size()) : announced_; }

  const TextureIndex& index_;
  std::int32_t announced_ = 0;  // records 1 to announced_ may be shown
  std::string query_;
  std::vector<std::int32_t> matches_;  // while filtering: the rows' records
  std::vector<std::int32_t> changed_;  // sorted
};

// The tooltip of a list line: type, size, mip levels, part and offset, and
// whether the texture differs from its kept original.
QString ListLineToolTip(const TextureIndex& index, std::int32_t recordNumber, bool changed = false);

// The query without its words "changed" (any case), and whether it had one.
std::pair<std::string, bool> WithoutChangedWord(const std::string& query);

}  // namespace sarkvane
