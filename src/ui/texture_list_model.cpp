#include "ui/texture_list_model.h"

#include <algorithm>

namespace sarkvane {

TextureListModel::TextureListModel(const TextureIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

int TextureListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant TextureListModel::data(const QModelIndex& index, int role) const {
  const int recordNumber = index.row() + 1;
  if (role != Qt::DisplayRole || index.row() >= rows_ || !index_.holds(recordNumber)) return {};
  const auto& name = index_.record(recordNumber).name;
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void TextureListModel::ShowReplacedIndex() {
  beginResetModel();
  rows_ = index_.count();
  endResetModel();
}

void TextureListModel::ShowAppendedRecords(std::int32_t last) {
  // The rows grow up to the last record announced that the index holds.
  const int rows = std::min(last, index_.count());
  if (rows <= rows_) return;
  beginInsertRows({}, rows_, rows - 1);
  rows_ = rows;
  endInsertRows();
}

void TextureListModel::ShowChangedRecord(std::int32_t recordNumber) {
  if (recordNumber < 1 || recordNumber > rows_) return;
  const QModelIndex row = index(recordNumber - 1);
  emit dataChanged(row, row, {Qt::DisplayRole});
}

}  // namespace sarkvane
