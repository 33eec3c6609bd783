#include "ui/texture_list_model.h"

#include <algorithm>

namespace sarkvane {

TextureListModel::TextureListModel(const TextureIndex& index, QObject* parent)
    : QAbstractListModel(parent), index_(index) {}

int TextureListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

QVariant TextureListModel::data(const QModelIndex& index, int role) const {
  const int recordNumber = index.row() + 1;
  if (role != Qt::DisplayRole || index.row() >= shownRows_ || !index_.holds(recordNumber)) {
    return {};
  }
  const auto& name = index_.record(recordNumber).name;
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

void TextureListModel::Clear() {
  beginResetModel();
  shownRows_ = 0;
  pendingRows_ = 0;
  endResetModel();
}

void TextureListModel::ShowPendingRows() {
  if (pendingRows_ == 0) return;
  // An operation may announce a row before the record is in the index.
  ShowRowsUpTo(std::min(shownRows_ + pendingRows_, index_.count()));
}

void TextureListModel::ShowWholeIndex() {
  if (index_.count() < shownRows_) {
    beginResetModel();
    shownRows_ = index_.count();
    endResetModel();
  } else {
    ShowRowsUpTo(index_.count());
  }
  pendingRows_ = 0;
}

void TextureListModel::ShowRowsUpTo(int rows) {
  if (rows <= shownRows_) return;
  pendingRows_ = std::max(0, pendingRows_ - (rows - shownRows_));
  beginInsertRows({}, shownRows_, rows - 1);
  shownRows_ = rows;
  endInsertRows();
}

}  // namespace sarkvane
