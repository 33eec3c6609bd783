/*
 * Presents the texture index as a flat list, whole or narrowed by a query. Records are numbered
 * from 1 and rows from 0; recordAt and rowOf translate between them, directly or through matches_
 * when filtering. announced_ is the last record the list accounts for, and it moves only when the
 * window reports a replaced index or appended records. Changes to the rows are bracketed by Qt's
 * begin and end calls, which views need to stay in step.
 */
#include "ui/texture_list_model.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "export/texture_export.h"
#include "index/record_facts.h"
#include "index/texture_filter.h"

namespace sarkvane {
namespace {

constexpr int kMarkSize = 8;

// The mark of a changed texture: an orange dot; the others get a clear square.
const QPixmap& Mark(bool changed) {
  // Drawn once, at the first call, because a QPixmap needs the application object to exist.
  static const QPixmap marks[2] = {[] {
                                     QPixmap none(kMarkSize, kMarkSize);
                                     none.fill(Qt::transparent);
                                     return none;
                                   }(),
                                   [] {
                                     QPixmap dot(kMarkSize, kMarkSize);
                                     dot.fill(Qt::transparent);
                                     QPainter painter(&dot);
                                     painter.setRenderHint(QPainter::Antialiasing);
                                     painter.setPen(Qt::NoPen);
                                     painter.setBrush(QColor(0xE0, 0x70, 0x10));
                                     painter.drawEllipse(0, 0, kMarkSize, kMarkSize);
                                     return dot;
                                   }()};
  return marks[changed ? 1 : 0];
}

}  // namespace

// Splits the query at spaces and takes out the word "changed" in any case: "Changed  wall stone"
// gives {"wall stone", true}. Only the whole word counts, so "unchanged" stays in the rest. The
// remaining words keep their case and are joined by single spaces.
std::pair<std::string, bool> WithoutChangedWord(const std::string& query) {
  std::string rest;
  bool changed = false;
  std::size_t at = 0;
  while (at < query.size()) {
    const std::size_t start = query.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    // For the last word find() returns npos, which min() turns into the end of the query.
    const std::size_t end = std::min(query.find(' ', start), query.size());
    std::string word = query.substr(start, end - start);
    std::string lower = word;
    // tolower is undefined for negative values, which a plain char above 127 can be.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "changed") {
      changed = true;
    } else {
      rest += (rest.empty() ? "" : " ") + word;
    }
    at = end;
  }
  return {rest, changed};
}

TextureListModel::TextureListModel(const TextureIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

int TextureListModel::rowCount(const QModelIndex& parent) const {
  // A list has no children: only the invisible root has rows.
  return parent.isValid() ? 0 : rows();
}

QModelIndex TextureListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || row >= rows() || column != 0 || parent.isValid()) return {};
  return createIndex(row, column);
}

std::int32_t TextureListModel::recordAt(int row) const {
  // 0 is no record's number and stands for "no such row"; an invalid QModelIndex has row -1 and
  // ends here as well.
  if (row < 0 || row >= rows()) return 0;
  return filtering() ? matches_[static_cast<std::size_t>(row)] : row + 1;
}

int TextureListModel::rowOf(std::int32_t recordNumber) const {
  if (recordNumber < 1 || recordNumber > announced_) return -1;
  if (!filtering()) return recordNumber - 1;
  // The binary search relies on matches_ being in ascending order. Records hidden by the filter
  // give -1, as unknown ones do.
  const auto found = std::lower_bound(matches_.begin(), matches_.end(), recordNumber);
  if (found == matches_.end() || *found != recordNumber) return -1;
  return static_cast<int>(found - matches_.begin());
}

QVariant TextureListModel::data(const QModelIndex& index, int role) const {
  const std::int32_t recordNumber = recordAt(index.row());
  // The list can still have rows for records the index no longer holds, until it is told of the
  // change; those show nothing.
  if (recordNumber == 0 || !index_.holds(recordNumber)) return {};
  if (role == Qt::DisplayRole) {
    const auto& name = index_.record(recordNumber).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  }
  if (role == Qt::ToolTipRole) {
    return ListLineToolTip(index_, recordNumber, IsChanged(recordNumber));
  }
  if (role == Qt::DecorationRole) return Mark(IsChanged(recordNumber));
  return {};
}

// Applies the current query to the records first to last. Refilter passes the whole announced
// range, ShowAppendedRecords just the new records, so that growing the list does not search the
// old ones again.
std::vector<std::int32_t> TextureListModel::Matching(std::int32_t first, std::int32_t last) const {
  const auto [words, changedOnly] = WithoutChangedWord(query_);
  std::vector<std::int32_t> matches = MatchingRecords(index_, words, first, last);
  if (changedOnly) {
    std::erase_if(matches, [this](std::int32_t recordNumber) { return !IsChanged(recordNumber); });
  }
  return matches;
}

void TextureListModel::Refilter() {
  // A reset makes views drop their selection and current row, so a caller that wants to keep them
  // has to restore them afterwards, for instance through rowOf.
  beginResetModel();
  matches_ = filtering() ? Matching(1, announced_) : std::vector<std::int32_t>{};
  endResetModel();
}

void TextureListModel::SetQuery(const std::string& query) {
  query_ = query;
  Refilter();
}

void TextureListModel::SetChanged(std::vector<std::int32_t> recordNumbers) {
  // Sorted for the binary search in IsChanged, and so that the comparison below ignores the order
  // in which the numbers came.
  std::sort(recordNumbers.begin(), recordNumbers.end());
  if (recordNumbers == changed_) return;
  changed_ = std::move(recordNumbers);
  if (WithoutChangedWord(query_).second) {
    Refilter();  // the rows themselves change
  } else if (rows() > 0) {
    // The same rows stay, so only their marks and tooltips are announced and the selection
    // survives.
    emit dataChanged(index(0), index(rows() - 1), {Qt::DecorationRole, Qt::ToolTipRole});
  }
}

bool TextureListModel::IsChanged(std::int32_t recordNumber) const {
  return std::binary_search(changed_.begin(), changed_.end(), recordNumber);
}

void TextureListModel::ShowReplacedIndex() {
  beginResetModel();
  // Record numbers of the old index mean nothing in the new one, so the query, matches and changed
  // marks all go; the marks return with the next SetChanged.
  announced_ = index_.count();
  query_.clear();
  matches_.clear();
  changed_.clear();
  endResetModel();
}

// With 10 records announced, last = 15 and 13 in the index, newLast is 13 and rows 10 to 12 are
// added. A call that brings nothing new returns early, so repeated or late reports do no harm.
void TextureListModel::ShowAppendedRecords(std::int32_t last) {
  // The rows grow up to the last record announced that the index holds.
  const std::int32_t newLast = std::min(last, index_.count());
  if (newLast <= announced_) return;
  const std::int32_t first = announced_ + 1;
  if (!filtering()) {
    // announced_ has to change between the begin and end calls, as the unfiltered row count
    // follows from it.
    beginInsertRows({}, announced_, newLast - 1);
    announced_ = newLast;
    endInsertRows();
    return;
  }
  const std::vector<std::int32_t> added = Matching(first, newLast);
  // Moved on even when no new record matches; otherwise the next call would search these again.
  announced_ = newLast;
  if (added.empty()) return;
  // The new matches have higher numbers than all earlier ones, so adding them at the end keeps the
  // order rowOf needs.
  const int row = static_cast<int>(matches_.size());
  beginInsertRows({}, row, row + static_cast<int>(added.size()) - 1);
  matches_.insert(matches_.end(), added.begin(), added.end());
  endInsertRows();
}

void TextureListModel::ShowChangedRecord(std::int32_t recordNumber) {
  const int row = rowOf(recordNumber);
  // A record that is filtered out or not yet announced has no line to redraw.
  if (row < 0) return;
  const QModelIndex line = index(row);
  emit dataChanged(line, line, {Qt::DisplayRole, Qt::ToolTipRole, Qt::DecorationRole});
}

// Builds up to three lines, such as "DXT1, 256 x 128, 9 mip levels", then "bigfile.002 at offset
// 4096", then the note on a changed texture.
QString ListLineToolTip(const TextureIndex& index, std::int32_t recordNumber, bool changed) {
  const RecordFacts facts = FactsOf(index, recordNumber);
  // A type of control characters (format 21 stores the character 21) says nothing.
  const bool printableType = !facts.type.empty() && PrintableText(facts.type) == facts.type;
  const std::string kind = printableType ? facts.type : "format " + std::to_string(facts.format);
  const std::string levels =
      std::to_string(facts.mipLevels) + (facts.mipLevels == 1 ? " mip level" : " mip levels");
  // Part 2 becomes "002"; 16 bytes hold any 32-bit int with its sign and the terminator.
  char part[16];
  std::snprintf(part, sizeof part, "%03d", static_cast<int>(facts.part));
  const std::string text = kind + ", " + std::to_string(facts.width) + " x " +
                           std::to_string(facts.height) + ", " + levels + "\nbigfile." + part +
                           " at offset " + std::to_string(facts.offset) +
                           (changed ? "\nchanged: differs from its kept original" : "");
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace sarkvane
