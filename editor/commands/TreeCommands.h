#pragma once
// Editing the project tree: the tree view over the project's items (its pictures, the selection
// shown both ways, items that stay shut or open), dragging items onto one another, the up and
// down buttons, the tree's menu (expand, collapse, begin and end position, sealed, delete), the
// Delete key, finding the selected node's start or end on the timeline, and the arrange and
// rubber-band modes. What may go where is the project's rule (project/MyTreeEdit.h); this group
// asks the user and moves.
#include <QIcon>
#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QModelIndex;
class QPoint;
class QToolButton;

namespace kv {

class TCommandHost;
class TTreeItemModel;
class TTreeItemView;
class TTreeNode;
class TTreeNodeData;
class TTreeNodes;

// The controls tree editing works on.
struct TTreeControls {
  TTreeItemView* TreeView1 = nullptr;
  QMenu* pmTree = nullptr;  // the tree's menu
  QToolButton* sbArrange = nullptr;
  QToolButton* sbAdjust = nullptr;  // rubber-band mode
  QWidget* VideoImage = nullptr;    // the display, where Delete deletes the selected node too
};

class TTreeCommands : public QObject {
 public:
  // Shows items in the view; the project's item is its first.
  TTreeCommands(TCommandHost& host, TTreeNodes& items, const TTreeControls& controls);
  ~TTreeCommands() override;

  // The images of the tree's items (sealed nodes take the second half).
  int ImageCount() const { return int(images_.size()); }
  TTreeItemModel* Model() const { return model_; }

  // ---- The tree's current item
  // Its node (the project and the video track included).
  TTreeNodeData* SelectedTreeNode() const;
  TTreeNode* CurrentItem() const;
  void SetCurrentItem(TTreeNode* item);
  // The project's item current, and expanded; no node selected.
  void SelectRootItem();
  // Opens item in the view.
  void ExpandItem(TTreeNode* item);

  // ---- Commands
  // The cursor to the selected node's start or end.
  void LocateSelected(bool atEnd);
  // Refuses the project, its video track and sequences (with a message unless checkOnly), asks,
  // deletes. True when the node may go (checkOnly) or went.
  bool DeleteSelected(bool checkOnly);
  // Moves dragged as the tree's rules say for a drop onto target, asking where the rules leave
  // it to the user. False when nothing moved.
  bool TreeDrop(TTreeNodeData* dragged, TTreeNodeData* target);
  // The tree's menu at p (in the tree's viewport): the item there becomes the current one.
  void pmTreePopup(const QPoint& p);

  // ---- Modes: arrange (objects are added and moved) or rubber band (key points).
  bool IsArrange() const;
  bool IsRubberBand() const;
  void SetArrangeMode();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void InstallDragRules();
  void AddRows();
  // The project's selection event: node's item (the project's own for none) becomes the tree's
  // current item, its folders opened.
  void ShowSelectionInTree(TTreeNodeData* node);
  void TreeView1Change(const QModelIndex& current);
  // The tree follows its items' expanded state; sealed items stay shut, the root stays open.
  void TreeView1Expanded(const QModelIndex& index, bool expanded);
  void SetTreeExpanded(TTreeNode* item, bool expanded, bool withChildren);
  void sbUpClick(bool down);
  void Sealed1Click();
  void sbArrangeClick();
  void RubberBandChanged(bool on);

  TCommandHost& host_;
  TTreeNodes& items_;
  TTreeControls c_;
  QList<QIcon> images_;
  TTreeItemModel* model_;
  QAction* Sealed1 = nullptr;
  bool selecting_ = false;  // the tree's current item is being set from the project
};

}  // namespace kv
