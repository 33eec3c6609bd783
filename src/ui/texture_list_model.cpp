/*
 * Translates between list rows and record numbers, by plain arithmetic without a filter and
 * through matches_ with one. announced_ bounds both ways, because the index may already hold
 * records that the view has not been told of. Changes to the set of rows happen between Qt's begin
 * and end calls, so attached views stay in step, and matches_ must stay in ascending order for
 * rowOf() to search it.
 */
#include "ui/texture_list_model.h"

#include <algorithm>
#include <cstdio>

#include "export/texture_export.h"
#include "index/record_facts.h"
#include "index/texture_filter.h"

namespace sarkvane {

TextureListModel::TextureListModel(const TextureIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

int TextureListModel::rowCount(const QModelIndex& parent) const {
  // A list's rows have no children, so a valid parent has none.
  return parent.isValid() ? 0 : rows();
}

QModelIndex TextureListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || row >= rows() || column != 0 || parent.isValid()) return {};
  return createIndex(row, column);
}

std::int32_t TextureListModel::recordAt(int row) const {
  if (row < 0 || row >= rows()) return 0;
  return filtering() ? matches_[static_cast<std::size_t>(row)] : row + 1;
}

int TextureListModel::rowOf(std::int32_t recordNumber) const {
  if (recordNumber < 1 || recordNumber > announced_) return -1;
  if (!filtering()) return recordNumber - 1;
  // With matches_ {3, 7, 12}, record 7 is found at row 1; for record 8 the search stops at 12,
  // which differs, so no row shows it.
  const auto found = std::lower_bound(matches_.begin(), matches_.end(), recordNumber);
  if (found == matches_.end() || *found != recordNumber) return -1;
  return static_cast<int>(found - matches_.begin());
}

QVariant TextureListModel::data(const QModelIndex& index, int role) const {
  const std::int32_t recordNumber = recordAt(index.row());
  // announced_ is only as new as the last announcement, so the index is asked as well.
  if (recordNumber == 0 || !index_.holds(recordNumber)) return {};
  if (role == Qt::DisplayRole) {
    const auto& name = index_.record(recordNumber).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  }
  if (role == Qt::ToolTipRole) return ListLineToolTip(index_, recordNumber);
  return {};
}

void TextureListModel::SetQuery(const std::string& query) {
  // A reset makes the views drop their selection and current line; a caller that wants to keep a
  // line must select it again afterwards.
  beginResetModel();
  query_ = query;
  matches_ =
      filtering() ? MatchingRecords(index_, query_, 1, announced_) : std::vector<std::int32_t>{};
  endResetModel();
}

void TextureListModel::ShowReplacedIndex() {
  beginResetModel();
  announced_ = index_.count();
  query_.clear();
  matches_.clear();
  endResetModel();
}

void TextureListModel::ShowAppendedRecords(std::int32_t last) {
  // The rows grow up to the last record announced that the index holds.
  const std::int32_t newLast = std::min(last, index_.count());
  // An announcement that brings nothing new, such as a repeated one, leaves the rows alone.
  if (newLast <= announced_) return;
  const std::int32_t first = announced_ + 1;
  if (!filtering()) {
    // Qt wants the first and last new row, both included: going from 100 records to 150 inserts
    // rows 100 to 149.
    beginInsertRows({}, announced_, newLast - 1);
    announced_ = newLast;
    endInsertRows();
    return;
  }
  const std::vector<std::int32_t> added = MatchingRecords(index_, query_, first, newLast);
  // Moves even when nothing matches, so that the next call does not search these records again. It
  // may move before beginInsertRows because the filtered row count comes from matches_.
  announced_ = newLast;
  if (added.empty()) return;
  const int row = static_cast<int>(matches_.size());
  beginInsertRows({}, row, row + static_cast<int>(added.size()) - 1);
  // The new numbers are all above the old ones, so the order is kept.
  matches_.insert(matches_.end(), added.begin(), added.end());
  endInsertRows();
}

void TextureListModel::ShowChangedRecord(std::int32_t recordNumber) {
  const int row = rowOf(recordNumber);
  if (row < 0) return;
  const QModelIndex line = index(row);
  emit dataChanged(line, line, {Qt::DisplayRole, Qt::ToolTipRole});
}

QString ListLineToolTip(const TextureIndex& index, std::int32_t recordNumber) {
  const RecordFacts facts = FactsOf(index, recordNumber);
  // A type of control characters (format 21 stores the character 21) says nothing.
  const bool printableType = !facts.type.empty() && PrintableText(facts.type) == facts.type;
  const std::string kind = printableType ? facts.type : "format " + std::to_string(facts.format);
  const std::string levels =
      std::to_string(facts.mipLevels) + (facts.mipLevels == 1 ? " mip level" : " mip levels");
  char part[16];
  // Part 2 reads "bigfile.002"; the buffer has room for any 32-bit number.
  std::snprintf(part, sizeof part, "%03d", static_cast<int>(facts.part));
  const std::string text = kind + ", " + std::to_string(facts.width) + " x " +
                           std::to_string(facts.height) + ", " + levels + "\nbigfile." + part +
                           " at offset " + std::to_string(facts.offset);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace sarkvane
