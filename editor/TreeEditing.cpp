// Editing the project tree in the main window: dragging items onto one another, the up and down
// buttons, the tree's menu (expand, collapse, begin and end position, sealed, delete), the Delete
// key, and the enabling of the buttons that depend on the selected node. What may go where is
// the project's rule (project/MyTreeEdit.h); this unit asks the user and moves.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QToolButton>

#include "editor/ActionTable.h"
#include "editor/EditorMessages.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "editor/MyLocalEditor.h"
#include "editor/MyTimeline.h"
#include "editor/TreeModel.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyTreeEdit.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");

}  // namespace

TTreeNodeData* TMainForm::SelectedTreeNode() const {
  return NodeOf(TTreeItemModel::itemOf(TreeView1->currentIndex()));
}

void TMainForm::InstallTreeEditing() {
  TTreeDragRules rules;
  rules.CanDrag = [](TTreeNode* item) { return CanDragNode(NodeOf(item)); };
  rules.CanDrop = [](TTreeNode* dragged, TTreeNode* target) {
    return CanDropNode(NodeOf(dragged), NodeOf(target));
  };
  // The move (and its question) runs once the drag has ended, not inside the drop.
  rules.Drop = [this](TTreeNode* dragged, TTreeNode* target) {
    const QPersistentModelIndex from(treeModel_->indexOf(dragged));
    const QPersistentModelIndex onto(treeModel_->indexOf(target));
    QMetaObject::invokeMethod(
        this,
        [this, from, onto] {
          guarded([&] {
            TTreeNodeData* d = NodeOf(TTreeItemModel::itemOf(from));
            TTreeNodeData* t = NodeOf(TTreeItemModel::itemOf(onto));
            if (d && t) TreeDrop(d, t);
          });
        },
        Qt::QueuedConnection);
    return true;
  };
  treeModel_->SetDragRules(rules);
  // A sealed node's item stays shut: it shows no expand arrow.
  treeModel_->SetShutItems([this](TTreeNode* item) {
    TTreeNodeData* node = NodeOf(item);
    return node && node != Project && node->GetSealed();
  });
  TreeView1->setDragEnabled(true);
  TreeView1->setDragDropMode(QAbstractItemView::DragDrop);
  TreeView1->setDefaultDropAction(Qt::MoveAction);
  TreeView1->installEventFilter(this);

  connect(TreeView1, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { guarded([&] { TreeView1Expanded(i, true); }); });
  connect(TreeView1, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { guarded([&] { TreeView1Expanded(i, false); }); });
  connect(TreeView1, &QTreeView::doubleClicked, this,
          [this](const QModelIndex&) { guarded([&] { LocateSelected(false); }); });

  // The commands of the tree and the buttons that follow the selected node.
  TActionTable& t = *Actions;
  const auto arrange = [this] { return sbArrange->isChecked(); };
  const auto selected = [this] { return Root().SelectedNode(); };
  const auto sealed = [selected] { return selected() && selected()->GetSealed(); };
  t.Row("sbUp").Handler([this] { sbUpClick(false); }).Rule([this, selected] {
    return TreeView1->hasFocus() && CanMoveUp(selected());
  });
  t.Row("sbDown").Handler([this] { sbUpClick(true); }).Rule([this, selected] {
    return TreeView1->hasFocus() && CanMoveDown(selected());
  });
  t.Row("Addvideo1").Rule([arrange, sealed] { return arrange() && !sealed(); });
  t.Row("sbAddEffect").Rule([this, arrange, selected, sealed] {
    const bool rootSelected = SelectedTreeNode() == Project;
    return arrange() && (rootSelected || (selected() && !sealed()));
  });
  t.Row("sbProp").Rule([arrange, selected] { return arrange() && selected(); });
  t.Row("sbRange").Rule([arrange, selected] { return arrange() && HasMovieRange(selected()); });
  t.Row("Expandall1").Handler([this] { Expandall1Click(); });
  t.Row("Collapseall1").Handler([this] { Collapseall1Click(); });
  t.Row("Sealed1").Handler([this] { Sealed1Click(); }).Rule([this] {
    return CanSeal(SelectedTreeNode());
  });
  t.Row("Delete1").Handler([this] { DeleteSelected(false); }).Rule([this] {
    return DeleteSelected(true);
  });
  t.Row("Property2").Rule([this] {
    TTreeNodeData* node = SelectedTreeNode();
    return node && !dynamic_cast<TQueueFolder*>(node);
  });
  connect(pmTree, &QMenu::aboutToShow, this, [this] {
    TTreeNodeData* node = SelectedTreeNode();
    Sealed1->setChecked(node && node != Project && node->GetSealed());
  });
}

bool TMainForm::TreeView1Event(QEvent* e) {
  switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Up and Down work only while the tree has the focus: they follow it both ways.
      UpdateMoveButtons();
      return false;
    default:
      if (!isDeleteKey(e)) return false;
      guarded([&] { DeleteSelected(false); });
      return true;
  }
}

bool TMainForm::TreeDrop(TTreeNodeData* dragged, TTreeNodeData* target) {
  if (!CanDropNode(dragged, target)) return false;
  TDropPlan plan = PlanDrop(dragged, target);
  if (plan.AskSiblingOrChild) {
    const QString question = SiblingOrChildQuestion(dragged->GetCaption(), target->GetCaption());
    switch (ui().messageBox(question, kConfirmation, MsgButtons::YesNoCancel, MsgType::Question)) {
      case mrYes:
        plan.Mode = TDropMode::LastSibling;
        break;
      case mrNo:
        plan.Mode = TDropMode::FirstChild;
        break;
      default:
        return false;
    }
    // The answer took a while: the project may have started work meanwhile.
    if (!CanDropNode(dragged, target)) return false;
  }
  MoveNode(dragged, plan.Target, plan.Mode);
  RefreshControls(true);
  return true;
}

void TMainForm::sbUpClick(bool down) {
  TTreeNodeData* node = Root().SelectedNode();
  if (!(down ? CanMoveDown(node) : CanMoveUp(node))) return;
  if (down)
    MoveDown(node);
  else
    MoveUp(node);
  RefreshControls(true);
}

void TMainForm::UpdateMoveButtons() {
  Actions->Update();
}

void TMainForm::DeleteSelected() {
  DeleteSelected(false);
}

bool TMainForm::DeleteSelected(bool checkOnly) {
  TTreeNodeData* node = SelectedTreeNode();
  if (!node) return false;
  const QString refusal = DeleteRefusal(node);
  if (!refusal.isEmpty()) {
    if (!checkOnly) ui().showMessage(refusal);
    return false;
  }
  if (!TreeEditAllowed(node)) return false;
  if (checkOnly) return true;
  // In rubber-band mode Delete belongs to the key-point editor's selected point.
  if (sbAdjust->isChecked()) {
    if (TLocalEditorForm* editor = Timeline->LocalEditor()) editor->DeleteSelectedPoint();
    return false;
  }
  const QString question =
      QStringLiteral("Delete selected object (") + node->GetCaption() + QStringLiteral(")?");
  if (ui().messageBox(question, kConfirmation, MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return false;
  if (!TreeEditAllowed(node)) return false;
  Project->DeleteNode(node->TreeNode);
  ui().processMessages();
  RefreshControls(true);
  return true;
}

void TMainForm::Sealed1Click() {
  TTreeNodeData* node = SelectedTreeNode();
  if (!CanSeal(node)) return;
  const bool seal = !node->GetSealed();
  // Shut while it still shows its children: once sealed, the tree shows it without any.
  if (seal) SetTreeExpanded(node->TreeNode, false, true);
  node->SetSealed(seal);
  tree_.notifyChanged(node->TreeNode);  // the view shows or hides its expand arrow
  Sealed1->setChecked(node->GetSealed());
  RefreshControls(false);
  // Back through the root, so that everything that follows the selection sees the change.
  TreeView1->setCurrentIndex(treeModel_->indexOf(Project->TreeNode));
  TreeView1->setCurrentIndex(treeModel_->indexOf(node->TreeNode));
  UpdateSelectionControls();
  Timeline->RequestRepaint();
}

void TMainForm::TreeView1Expanded(const QModelIndex& index, bool expanded) {
  TTreeNode* item = TTreeItemModel::itemOf(index);
  TTreeNodeData* node = NodeOf(item);
  if (!item) return;
  if (expanded && node && node->GetSealed() && node != Project) {
    TreeView1->collapse(index);  // a sealed node's item stays shut
    return;
  }
  if (!expanded && item->level() == 0) {
    TreeView1->expand(index);  // the root stays open
    return;
  }
  item->setExpanded(expanded);
  if (!Closing && node) item->setImageIndex(Project->TreeImageOf(node));
}

void TMainForm::SetTreeExpanded(TTreeNode* item, bool expanded, bool withChildren) {
  if (!item) return;
  if (withChildren)
    for (int i = 0; i < item->count(); ++i) SetTreeExpanded(item->item(i), expanded, true);
  if (!item->hasChildren()) return;
  const QModelIndex index = treeModel_->indexOf(item);
  if (expanded)
    TreeView1->expand(index);
  else
    TreeView1->collapse(index);
}

void TMainForm::Expandall1Click() {
  SetTreeExpanded(Project->TreeNode, true, true);
}

void TMainForm::Collapseall1Click() {
  SetTreeExpanded(Project->TreeNode, false, true);
  ExpandItem(Project->TreeNode);
}

void TMainForm::pmTreePopup(const QPoint& p) {
  const QModelIndex index = TreeView1->indexAt(p);
  if (index.isValid()) TreeView1->setCurrentIndex(index);
  pmTree->popup(TreeView1->viewport()->mapToGlobal(p));
}

}  // namespace kv
