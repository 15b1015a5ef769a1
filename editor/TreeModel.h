#pragma once
// The project tree as a Qt item model: one column over a TTreeNodes item tree, following its
// change notifications, so any QTreeView shows the tree as it is.
#include <QAbstractItemModel>
#include <QIcon>
#include <QList>

#include "platform/TreeNodes.h"

namespace kv {

class TTreeItemModel : public QAbstractItemModel, private TTreeObserver {
  Q_OBJECT
 public:
  explicit TTreeItemModel(TTreeNodes& tree, QObject* parent = nullptr);
  ~TTreeItemModel() override;

  TTreeNodes& tree() const { return tree_; }
  // The images shown by image index; an index outside the list shows none.
  void setImages(const QList<QIcon>& images);
  const QList<QIcon>& images() const { return images_; }

  QModelIndex indexOf(const TTreeNode* item) const;
  static TTreeNode* itemOf(const QModelIndex& index);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  TTreeNode* nodeOf(const QModelIndex& index) const;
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
  bool moving_ = false;  // a move the model announced (a move onto its own place is not one)
};

}  // namespace kv
