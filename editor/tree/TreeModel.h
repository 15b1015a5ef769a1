#pragma once
// The project tree as a Qt item model: one column over a TTreeNodes item tree, following its
// change notifications, so any QTreeView shows the tree as it is. Items are dragged within the
// tree under a MIME type of our own; what may be dragged, where it may go and what a drop does
// are the owner's rules (SetDragRules). TTreeItemView drops onto the item under the pointer.
#include <QAbstractItemModel>
#include <QIcon>
#include <QList>
#include <QTreeView>
#include <functional>

#include "platform/TreeNodes.h"

namespace kv {

// The rules of dragging items: each is asked with the items concerned.
struct TTreeDragRules {
  std::function<bool(TTreeNode* item)> CanDrag;
  std::function<bool(TTreeNode* dragged, TTreeNode* target)> CanDrop;
  // Carries the drop out (it may ask the user); true when something moved.
  std::function<bool(TTreeNode* dragged, TTreeNode* target)> Drop;
};

class TTreeItemModel : public QAbstractItemModel, private TTreeObserver {
  Q_OBJECT
 public:
  // The MIME type of an item dragged within the tree.
  static const QString kItemMimeType;

  explicit TTreeItemModel(TTreeNodes& tree, QObject* parent = nullptr);
  ~TTreeItemModel() override;

  TTreeNodes& tree() const { return tree_; }
  // The images shown by image index; an index outside the list shows none.
  void setImages(const QList<QIcon>& images);
  const QList<QIcon>& images() const { return images_; }

  QModelIndex indexOf(const TTreeNode* item) const;
  static TTreeNode* itemOf(const QModelIndex& index);

  // Without rules nothing is dragged.
  void SetDragRules(TTreeDragRules rules) { rules_ = std::move(rules); }
  // Items that keep their children out of sight: a view shows them without an expand arrow and
  // never opens them. Views learn of a change when the item's data changes.
  void SetShutItems(std::function<bool(TTreeNode* item)> shut) { shut_ = std::move(shut); }
  // The item a drag of this model carries; nullptr for data of any other source (another
  // model, another program) or for an item that is no longer in the tree.
  TTreeNode* draggedItem(const QMimeData* data) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  // Dropping onto the item parent (row -1); drops between items are not taken.
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  TTreeNode* nodeOf(const QModelIndex& index) const;
  bool isShut(TTreeNode* item) const;
  void beforeInsert(TTreeNode* parent, int row) override;
  void afterInsert(TTreeNode* item) override;
  void beforeRemove(TTreeNode* item) override;
  void afterRemove() override;
  void beforeMove(TTreeNode* item, TTreeNode* newParent, int newRow) override;
  void afterMove(TTreeNode* item) override;
  void changed(TTreeNode* item) override;
  void beforeReset() override;
  void afterReset() override;

  TTreeNodes& tree_;
  QList<QIcon> images_;
  TTreeDragRules rules_;
  std::function<bool(TTreeNode*)> shut_;
  bool moving_ = false;  // a move the model announced (a move onto its own place is not one)
};

// A tree view whose drops go onto the item under the pointer, whatever part of its row the
// pointer is over; the model decides whether and how.
class TTreeItemView : public QTreeView {
  Q_OBJECT
 public:
  using QTreeView::QTreeView;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  // The target of a drop at pos; invalid when the model does not take it there.
  QModelIndex dropTarget(const QMimeData* data, const QPoint& pos) const;
};

}  // namespace kv
