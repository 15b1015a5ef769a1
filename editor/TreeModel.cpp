/*
 * Shows a TTreeNodes tree as a one-column Qt item model. Each index carries its node as the
 * internal pointer, and the tree's hidden root stands for the invalid index. The model signs up as
 * the tree's observer while it exists, so the tree's before/after notices turn into Qt's begin/end
 * calls. The tree must call each before* ahead of its change and the matching after* once the
 * change is done.
 */
#include "editor/TreeModel.h"

namespace kv {

TTreeItemModel::TTreeItemModel(TTreeNodes& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  tree_.addObserver(this);
}

TTreeItemModel::~TTreeItemModel() {
  tree_.removeObserver(this);
}

void TTreeItemModel::setImages(const QList<QIcon>& images) {
  // A reset, because a new list can change the decoration of every row.
  beginResetModel();
  images_ = images;
  endResetModel();
}

TTreeNode* TTreeItemModel::itemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

TTreeNode* TTreeItemModel::nodeOf(const QModelIndex& index) const {
  // An invalid index means the hidden root, so the top-level rows are the root's children.
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : tree_.hiddenRoot();
}

QModelIndex TTreeItemModel::indexOf(const TTreeNode* item) const {
  // The hidden root is not a row itself, so it maps to the invalid index, as null does.
  if (!item || item == tree_.hiddenRoot()) return QModelIndex();
  return createIndex(item->index(), 0, const_cast<TTreeNode*>(item));
}

QModelIndex TTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return QModelIndex();
  TTreeNode* p = nodeOf(parent);
  // A row past the parent's count gives no index.
  if (row >= p->count()) return QModelIndex();
  return createIndex(row, 0, p->item(row));
}

QModelIndex TTreeItemModel::parent(const QModelIndex& child) const {
  TTreeNode* item = itemOf(child);
  return item ? indexOf(item->parent()) : QModelIndex();
}

int TTreeItemModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children, as Qt requires.
  if (parent.column() > 0) return 0;
  return nodeOf(parent)->count();
}

int TTreeItemModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TTreeItemModel::data(const QModelIndex& index, int role) const {
  TTreeNode* item = itemOf(index);
  if (!item) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return item->text();
    case Qt::DecorationRole: {
      const int i = item->imageIndex();
      // An index of -1, or one past the list, shows no icon.
      if (i >= 0 && i < images_.size()) return images_[i];
      return QVariant();
    }
    default:
      return QVariant();
  }
}

void TTreeItemModel::beforeInsert(TTreeNode* parent, int row) {
  beginInsertRows(indexOf(parent), row, row);
}

void TTreeItemModel::afterInsert(TTreeNode*) {
  endInsertRows();
}

void TTreeItemModel::beforeRemove(TTreeNode* item) {
  const int row = item->index();
  // The row is read before the removal, while the item still sits at it.
  beginRemoveRows(indexOf(item->parent()), row, row);
}

void TTreeItemModel::afterRemove() {
  endRemoveRows();
}

void TTreeItemModel::beforeMove(TTreeNode* item, TTreeNode* newParent, int newRow) {
  const int row = item->index();
  // Qt refuses a move that changes nothing and returns false. endMoveRows must then not be called,
  // which moving_ keeps track of.
  moving_ = beginMoveRows(indexOf(item->parent()), row, row, indexOf(newParent), newRow);
}

void TTreeItemModel::afterMove(TTreeNode*) {
  if (moving_) endMoveRows();
  moving_ = false;
}

void TTreeItemModel::changed(TTreeNode* item) {
  const QModelIndex i = indexOf(item);
  emit dataChanged(i, i);
}

void TTreeItemModel::beforeReset() {
  beginResetModel();
}

void TTreeItemModel::afterReset() {
  endResetModel();
}

}  // namespace kv
