/*
 * Presents a TTreeNodes tree to Qt views as a single-column model whose indexes carry the
 * TTreeNode pointer, with the invalid index standing for the hidden root. The model observes the
 * tree and turns each before/after notification into Qt's begin/end insert, remove, move and reset
 * calls, so views stay right only if the tree announces every change. A drag carries the item's
 * path of rows plus the process id and the model's address, and decoding walks that path from the
 * hidden root. TTreeItemView checks each drop with canDropMimeData before dropMimeData hands it to
 * the owner's Drop rule.
 */
#include "editor/tree/TreeModel.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QIODevice>
#include <QMimeData>

namespace kv {

const QString TTreeItemModel::kItemMimeType = QStringLiteral("application/x-kinovanta-tree-item");

TTreeItemModel::TTreeItemModel(TTreeNodes& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  // The model stays registered for its lifetime; the destructor removes it, so the tree stops
  // notifying it.
  tree_.addObserver(this);
}

TTreeItemModel::~TTreeItemModel() {
  tree_.removeObserver(this);
}

void TTreeItemModel::setImages(const QList<QIcon>& images) {
  // A reset makes every view fetch the pictures again from the new list.
  beginResetModel();
  images_ = images;
  endResetModel();
}

TTreeNode* TTreeItemModel::itemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

TTreeNode* TTreeItemModel::nodeOf(const QModelIndex& index) const {
  // The invalid index stands for the hidden root, so top-level items are its rows.
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : tree_.hiddenRoot();
}

QModelIndex TTreeItemModel::indexOf(const TTreeNode* item) const {
  if (!item || item == tree_.hiddenRoot()) return QModelIndex();
  // The row is the item's place under its parent, and the item's pointer travels in the index.
  return createIndex(item->index(), 0, const_cast<TTreeNode*>(item));
}

QModelIndex TTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return QModelIndex();
  TTreeNode* p = nodeOf(parent);
  if (row >= p->count()) return QModelIndex();
  return createIndex(row, 0, p->item(row));
}

QModelIndex TTreeItemModel::parent(const QModelIndex& child) const {
  TTreeNode* item = itemOf(child);
  return item ? indexOf(item->parent()) : QModelIndex();
}

int TTreeItemModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return nodeOf(parent)->count();
}

bool TTreeItemModel::hasChildren(const QModelIndex& parent) const {
  // A shut item reports no children even when it has some, so views draw no expand arrow.
  if (isShut(itemOf(parent))) return false;
  return rowCount(parent) > 0;
}

bool TTreeItemModel::isShut(TTreeNode* item) const {
  return item && shut_ && shut_(item);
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
      // An index outside images_, -1 included, shows no picture.
      if (i >= 0 && i < images_.size()) return images_[i];
      return QVariant();
    }
    default:
      return QVariant();
  }
}

Qt::ItemFlags TTreeItemModel::flags(const QModelIndex& index) const {
  TTreeNode* item = itemOf(index);
  // The empty area below the items is marked for drops, but canDropMimeData refuses them because
  // they have no target item.
  if (!item) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  if (rules_.CanDrag && rules_.CanDrag(item)) f |= Qt::ItemIsDragEnabled;
  if (isShut(item)) f |= Qt::ItemNeverHasChildren;
  return f;
}

QStringList TTreeItemModel::mimeTypes() const {
  return {kItemMimeType};
}

// The item travels as its path of rows from the top, with the process and the model it belongs
// to, so that a drag from anywhere else is never taken for one of ours.
QMimeData* TTreeItemModel::mimeData(const QModelIndexList& indexes) const {
  // Only one item at a time can be dragged.
  if (indexes.size() != 1) return nullptr;
  TTreeNode* item = itemOf(indexes.first());
  if (!item) return nullptr;
  QList<qint32> path;
  // The loop climbs through the parents, prepending each row so that the path reads from the top
  // down.
  for (TTreeNode* i = item; i; i = i->parent()) path.prepend(i->index());
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << quint64(QCoreApplication::applicationPid()) << quint64(quintptr(this)) << path;
  auto* data = new QMimeData;
  data->setData(kItemMimeType, bytes);
  return data;
}

TTreeNode* TTreeItemModel::draggedItem(const QMimeData* data) const {
  if (!data || !data->hasFormat(kItemMimeType)) return nullptr;
  QDataStream in(data->data(kItemMimeType));
  quint64 pid = 0, model = 0;
  QList<qint32> path;
  in >> pid >> model >> path;
  if (in.status() != QDataStream::Ok || path.isEmpty() ||
      pid != quint64(QCoreApplication::applicationPid()) || model != quint64(quintptr(this)))
    return nullptr;
  TTreeNode* item = tree_.hiddenRoot();
  for (qint32 row : path) {
    // A row out of range, as when the tree changed after the drag began, yields nullptr.
    if (row < 0 || row >= item->count()) return nullptr;
    item = item->item(row);
  }
  return item;
}

bool TTreeItemModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int column, const QModelIndex& parent) const {
  if (action != Qt::MoveAction || row != -1 || !rules_.CanDrop) return false;
  TTreeNode* dragged = draggedItem(data);
  TTreeNode* target = itemOf(parent);
  // An item can't be dropped onto itself or into its own descendant, which would cut it off from
  // the tree.
  if (!dragged || !target || target == dragged || target->hasAsParent(dragged)) return false;
  return rules_.CanDrop(dragged, target);
}

bool TTreeItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
  // The checks run again before the drop goes to the owner's Drop rule; the tree's own
  // notifications then update the views.
  if (!canDropMimeData(data, action, row, column, parent) || !rules_.Drop) return false;
  return rules_.Drop(draggedItem(data), itemOf(parent));
}

void TTreeItemModel::beforeInsert(TTreeNode* parent, int row) {
  beginInsertRows(indexOf(parent), row, row);
}

void TTreeItemModel::afterInsert(TTreeNode*) {
  endInsertRows();
}

void TTreeItemModel::beforeRemove(TTreeNode* item) {
  const int row = item->index();
  beginRemoveRows(indexOf(item->parent()), row, row);
}

void TTreeItemModel::afterRemove() {
  endRemoveRows();
}

void TTreeItemModel::beforeMove(TTreeNode* item, TTreeNode* newParent, int newRow) {
  const int row = item->index();
  // beginMoveRows returns false for moves Qt won't represent; moving_ keeps endMoveRows from
  // running without its begin.
  moving_ = beginMoveRows(indexOf(item->parent()), row, row, indexOf(newParent), newRow);
}

void TTreeItemModel::afterMove(TTreeNode*) {
  if (moving_) endMoveRows();
  moving_ = false;
}

void TTreeItemModel::changed(TTreeNode* item) {
  const QModelIndex i = indexOf(item);
  // This is also how views learn of a change in SetShutItems' answer.
  emit dataChanged(i, i);
}

void TTreeItemModel::beforeReset() {
  beginResetModel();
}

void TTreeItemModel::afterReset() {
  endResetModel();
}

// ---- TTreeItemView

QModelIndex TTreeItemView::dropTarget(const QMimeData* data, const QPoint& pos) const {
  const QModelIndex target = indexAt(pos);
  // Row -1 asks about a drop onto the item, since the model takes no drops between items.
  if (!target.isValid() || !model() ||
      !model()->canDropMimeData(data, Qt::MoveAction, -1, 0, target))
    return QModelIndex();
  return target;
}

void TTreeItemView::dragEnterEvent(QDragEnterEvent* e) {
  // Any data of our type is accepted on entry so that move events keep arriving; the real check is
  // in dragMoveEvent.
  if (e->mimeData() && e->mimeData()->hasFormat(TTreeItemModel::kItemMimeType)) {
    e->setDropAction(Qt::MoveAction);
    e->accept();
    return;
  }
  e->ignore();
}

void TTreeItemView::dragMoveEvent(QDragMoveEvent* e) {
  const QPoint pos = e->position().toPoint();
  const QModelIndex target = dropTarget(e->mimeData(), pos);
  if (!target.isValid()) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  // Accepting with the item's rectangle tells Qt that further moves inside that row are also
  // acceptable.
  e->accept(visualRect(target));
}

void TTreeItemView::dropEvent(QDropEvent* e) {
  const QModelIndex target = dropTarget(e->mimeData(), e->position().toPoint());
  if (!target.isValid()) {
    e->ignore();
    return;
  }
  model()->dropMimeData(e->mimeData(), Qt::MoveAction, -1, 0, target);
  // The tree moved the item itself: the view that started the drag has nothing to remove.
  e->setDropAction(Qt::IgnoreAction);
  e->accept();
}

}  // namespace kv
