#include "editor/commands/TreeCommands.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "editor/base/FormControls.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/timeline/MyLocalEditor.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/timeline/MyTrackDraw.h"
#include "editor/tree/TreeIcons.h"
#include "editor/tree/TreeModel.h"
#include "platform/Application.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyTreeEdit.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");

}  // namespace

TTreeCommands::TTreeCommands(TCommandHost& host, TTreeNodes& items, const TTreeControls& controls)
    : QObject(host.Window()),
      host_(host),
      items_(items),
      c_(controls),
      images_(BuildTreeImages(FolderIcons(), EffectIcons())),
      model_(new TTreeItemModel(items, this)) {
  setObjectName(QStringLiteral("TreeCommands"));
  // Whoever selects a node (the tree, the timeline, a command), the tree shows it selected, so
  // the commands that act on the tree's item act on the node shown selected.
  TProjectRoot& root = host.Root();
  root.SetSelectionEvent([this](TTreeNodeData* node) {
    ShowSelectionInTree(node);
    host_.Actions().Update();
  });
  model_->setImages(images_);
  TTreeItemView* view = c_.TreeView1;
  view->setModel(model_);
  connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { guarded([&] { TreeView1Change(current); }); });
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { guarded([&] { pmTreePopup(p); }); });
  connect(view, &QTreeView::expanded, this,
          [this](const QModelIndex& i) { guarded([&] { TreeView1Expanded(i, true); }); });
  connect(view, &QTreeView::collapsed, this,
          [this](const QModelIndex& i) { guarded([&] { TreeView1Expanded(i, false); }); });
  connect(view, &QTreeView::doubleClicked, this,
          [this](const QModelIndex&) { guarded([&] { LocateSelected(false); }); });
  view->installEventFilter(this);
  c_.VideoImage->installEventFilter(this);
  InstallDragRules();
  AddRows();
  connect(c_.sbAdjust, &QToolButton::toggled, this, [this](bool on) { RubberBandChanged(on); });

  root.SelectNode(nullptr);
  view->setCurrentIndex(model_->indexOf(root.Item()));
  ExpandItem(root.Item());
}

TTreeCommands::~TTreeCommands() {
  host_.Root().SetSelectionEvent(nullptr);
  c_.TreeView1->setModel(nullptr);
}

void TTreeCommands::InstallDragRules() {
  TTreeDragRules rules;
  rules.CanDrag = [](TTreeNode* item) { return CanDragNode(NodeOf(item)); };
  rules.CanDrop = [](TTreeNode* dragged, TTreeNode* target) {
    return CanDropNode(NodeOf(dragged), NodeOf(target));
  };
  // The move (and its question) runs once the drag has ended, not inside the drop.
  rules.Drop = [this](TTreeNode* dragged, TTreeNode* target) {
    const QPersistentModelIndex from(model_->indexOf(dragged));
    const QPersistentModelIndex onto(model_->indexOf(target));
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
  model_->SetDragRules(rules);
  // A sealed node's item stays shut: it shows no expand arrow.
  model_->SetShutItems([this](TTreeNode* item) {
    TTreeNodeData* node = NodeOf(item);
    return node && node->TreeNode != host_.Root().Item() && node->GetSealed();
  });
  c_.TreeView1->setDragEnabled(true);
  c_.TreeView1->setDragDropMode(QAbstractItemView::DragDrop);
  c_.TreeView1->setDefaultDropAction(Qt::MoveAction);
}

void TTreeCommands::AddRows() {
  TActionTable& t = host_.Actions();
  const auto selected = [this] { return host_.Root().SelectedNode(); };
  const TCommandRule nodeSelected = [selected] { return selected() != nullptr; };
  t.Add(nullptr, "miFindStartingPoint", "Selected object's starting point")
      .Handler([this] { LocateSelected(false); })
      .Rule(nodeSelected);
  t.Add(nullptr, "miFindEndingPoint", "Selected object's ending point")
      .Handler([this] { LocateSelected(true); })
      .Rule(nodeSelected);

  t.Add(nullptr, "Expandall1", "Expand all").Handler([this] {
    SetTreeExpanded(host_.Root().Item(), true, true);
  });
  t.Add(nullptr, "Collapseall1", "Collapse all").Handler([this] {
    SetTreeExpanded(host_.Root().Item(), false, true);
    ExpandItem(host_.Root().Item());
  });
  t.Add(nullptr, "Beginposition1", "Begin position")
      .Handler([this] { LocateSelected(false); })
      .Rule(nodeSelected);
  t.Add(nullptr, "Endposition1", "End position")
      .Handler([this] { LocateSelected(true); })
      .Rule(nodeSelected);
  Sealed1 = t.Add(nullptr, "Sealed1", "Sealed").Handler([this] { Sealed1Click(); }).Rule([this] {
    return CanSeal(SelectedTreeNode());
  });
  Sealed1->setCheckable(true);
  t.Add(nullptr, "Delete1", "Delete").Handler([this] { DeleteSelected(false); }).Rule([this] {
    return DeleteSelected(true);
  });
  connect(c_.pmTree, &QMenu::aboutToShow, this, [this] {
    TTreeNodeData* node = SelectedTreeNode();
    Sealed1->setChecked(node && node->TreeNode != host_.Root().Item() && node->GetSealed());
  });

  // Up and Down work only while the tree has the focus.
  t.Add(nullptr, "sbUp").Handler([this] { sbUpClick(false); }).Rule([this, selected] {
    return c_.TreeView1->hasFocus() && CanMoveUp(selected());
  });
  t.Add(nullptr, "sbDown").Handler([this] { sbUpClick(true); }).Rule([this, selected] {
    return c_.TreeView1->hasFocus() && CanMoveDown(selected());
  });
  for (const char* mode : {"sbArrange", "sbAdjust"})
    t.Add(nullptr, mode).Handler([this] { sbArrangeClick(); });
}

// ---- The current item

TTreeNodeData* TTreeCommands::SelectedTreeNode() const {
  return NodeOf(CurrentItem());
}

TTreeNode* TTreeCommands::CurrentItem() const {
  return TTreeItemModel::itemOf(c_.TreeView1->currentIndex());
}

void TTreeCommands::SetCurrentItem(TTreeNode* item) {
  c_.TreeView1->setCurrentIndex(model_->indexOf(item));
}

void TTreeCommands::SelectRootItem() {
  TProjectRoot& root = host_.Root();
  root.SelectNode(nullptr);
  SetCurrentItem(root.Item());
  ExpandItem(root.Item());
}

void TTreeCommands::ExpandItem(TTreeNode* item) {
  if (!item) return;
  item->setExpanded(true);
  c_.TreeView1->expand(model_->indexOf(item));
}

void TTreeCommands::ShowSelectionInTree(TTreeNodeData* node) {
  if (selecting_) return;
  // No node selected leaves the project's own item current: nothing else is shown selected.
  TTreeNode* item = node && node->TreeNode ? node->TreeNode : host_.Root().Item();
  if (!item || item->owner() != &items_) return;
  std::vector<TTreeNode*> above;
  for (TTreeNode* p = item->parent(); p; p = p->parent()) above.push_back(p);
  for (auto p = above.rbegin(); p != above.rend(); ++p) ExpandItem(*p);
  const QModelIndex index = model_->indexOf(item);
  selecting_ = true;
  ScopeExit done([this] { selecting_ = false; });
  c_.TreeView1->setCurrentIndex(index);
  c_.TreeView1->scrollTo(index);
}

void TTreeCommands::TreeView1Change(const QModelIndex& current) {
  if (host_.IsClosing() || selecting_) return;
  TTreeNode* item = TTreeItemModel::itemOf(current);
  if (!item) return;
  {
    // The tree chose the item itself: the selection need not come back to it.
    selecting_ = true;
    ScopeExit done([this] { selecting_ = false; });
    host_.Root().SelectNode(NodeOf(item));
  }
  item->setSelectedIndex(item->imageIndex());
  host_.Timeline().RequestRepaint();
}

// ---- Events of the tree and the display

bool TTreeCommands::eventFilter(QObject* watched, QEvent* e) {
  // Up and Down work only while the tree has the focus: they follow it both ways.
  if (watched == c_.TreeView1 && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
    host_.Actions().Update();
    return false;
  }
  if (!isDeleteKey(e)) return false;
  guarded([&] { DeleteSelected(false); });
  return true;
}

void TTreeCommands::TreeView1Expanded(const QModelIndex& index, bool expanded) {
  TTreeNode* item = TTreeItemModel::itemOf(index);
  TTreeNodeData* node = NodeOf(item);
  if (!item) return;
  const bool isRoot = item == host_.Root().Item();
  if (expanded && node && node->GetSealed() && !isRoot) {
    c_.TreeView1->collapse(index);  // a sealed node's item stays shut
    return;
  }
  if (!expanded && item->level() == 0) {
    c_.TreeView1->expand(index);  // the root stays open
    return;
  }
  item->setExpanded(expanded);
  if (!host_.IsClosing() && node) item->setImageIndex(TreeImageOf(node, ImageCount()));
}

void TTreeCommands::SetTreeExpanded(TTreeNode* item, bool expanded, bool withChildren) {
  if (!item) return;
  if (withChildren)
    for (int i = 0; i < item->count(); ++i) SetTreeExpanded(item->item(i), expanded, true);
  if (!item->hasChildren()) return;
  const QModelIndex index = model_->indexOf(item);
  if (expanded)
    c_.TreeView1->expand(index);
  else
    c_.TreeView1->collapse(index);
}

void TTreeCommands::pmTreePopup(const QPoint& p) {
  const QModelIndex index = c_.TreeView1->indexAt(p);
  if (index.isValid()) c_.TreeView1->setCurrentIndex(index);
  c_.pmTree->popup(c_.TreeView1->viewport()->mapToGlobal(p));
}

// ---- Commands

void TTreeCommands::LocateSelected(bool atEnd) {
  TTreeNodeData* node = host_.Root().SelectedNode();
  if (!node) return;
  // The node's first frame or its last one (the frame before its end frame): the frames the
  // render shows it on. A node on no frame at all is found at its first.
  const TFrameSpan frames = node->GetFrameSpan();
  const int64_t frame = atEnd && frames.End > frames.First ? frames.End - 1 : frames.First;
  TTimeline& timeline = host_.Timeline();
  timeline.SetFramePos(int32_t(std::clamp<int64_t>(frame, 0, INT32_MAX)));
  timeline.ScrollToCursor(2);
}

bool TTreeCommands::TreeDrop(TTreeNodeData* dragged, TTreeNodeData* target) {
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
  const QString refusal = MoveRefusal(dragged, plan.Target, plan.Mode);
  if (!refusal.isEmpty()) {
    ui().showMessage(refusal);
    return false;
  }
  MoveNode(dragged, plan.Target, plan.Mode);
  host_.RefreshControls(true);
  return true;
}

void TTreeCommands::sbUpClick(bool down) {
  TTreeNodeData* node = host_.Root().SelectedNode();
  if (!(down ? CanMoveDown(node) : CanMoveUp(node))) return;
  if (down)
    MoveDown(node);
  else
    MoveUp(node);
  host_.RefreshControls(true);
}

bool TTreeCommands::DeleteSelected(bool checkOnly) {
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
  if (IsRubberBand()) {
    if (TLocalEditorForm* editor = host_.Timeline().LocalEditor()) editor->DeleteSelectedPoint();
    return false;
  }
  const QString question =
      QStringLiteral("Delete selected object (") + node->GetCaption() + QStringLiteral(")?");
  if (ui().messageBox(question, kConfirmation, MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return false;
  if (!TreeEditAllowed(node)) return false;
  host_.Root().DeleteNode(node->TreeNode);
  ui().processMessages();
  host_.RefreshControls(true);
  return true;
}

void TTreeCommands::Sealed1Click() {
  TTreeNodeData* node = SelectedTreeNode();
  if (!CanSeal(node)) return;
  const bool seal = !node->GetSealed();
  // Shut while it still shows its children: once sealed, the tree shows it without any.
  if (seal) SetTreeExpanded(node->TreeNode, false, true);
  node->SetSealed(seal);
  items_.notifyChanged(node->TreeNode);  // the view shows or hides its expand arrow
  Sealed1->setChecked(node->GetSealed());
  host_.RefreshControls(false);
  // Back through the root, so that everything that follows the selection sees the change.
  SetCurrentItem(host_.Root().Item());
  SetCurrentItem(node->TreeNode);
  host_.Actions().Update();
  host_.Timeline().RequestRepaint();
}

// ---- Modes

bool TTreeCommands::IsArrange() const {
  return c_.sbArrange->isChecked();
}

bool TTreeCommands::IsRubberBand() const {
  return c_.sbAdjust->isChecked();
}

void TTreeCommands::SetArrangeMode() {
  c_.sbArrange->setChecked(true);
}

void TTreeCommands::sbArrangeClick() {
  host_.Root().StopPlayback();
  // Rubber-band mode opens the editor again on the selected node's row once the timeline paints.
  if (TLocalEditorForm* editor = host_.Timeline().LocalEditor()) editor->CloseObject();
  host_.Actions().Update();
  host_.Timeline().RequestRepaint();
}

void TTreeCommands::RubberBandChanged(bool on) {
  TTimeline& timeline = host_.Timeline();
  if (timeline.TrackDraw()) timeline.TrackDraw()->RubberBandMode = on;
  // Leaving rubber-band mode (arrange, a new or opened project) closes the key-point editor.
  if (!on)
    if (TLocalEditorForm* editor = timeline.LocalEditor()) editor->CloseObject();
  timeline.RequestRepaint();
}

}  // namespace kv
