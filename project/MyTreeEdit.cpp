/*
 * Editing rules for the project tree: which nodes may be dragged, where they may land, how a drop
 * is planned, the nesting-depth limit, moving a node up or down, placing a newly added node,
 * replacing one node with another, and which nodes may be sealed or deleted. The checks (Can*,
 * PlanDrop, the *Refusal texts, where an empty string means allowed) are meant to run before the
 * movers, because MoveNode, MoveUp and MoveDown test only for missing items. The drag, move and
 * seal checks go through TreeEditAllowed, so nothing moves while the project is busy.
 */
#include "project/MyTreeEdit.h"

#include <algorithm>

#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

bool isTransable(TTreeNodeData* n) {
  return n && n->AsTransable();
}
bool isTransition(TTreeNodeData* n) {
  return AsTransition(n) != nullptr;
}
bool isProject(TTreeNodeData* n) {
  return dynamic_cast<TProjectNode*>(n) != nullptr;
}

// LastSibling, and any value not listed, falls through to naAdd, the attach mode that adds the
// node after its target's last sibling.
TNodeAttachMode attachMode(TDropMode mode) {
  switch (mode) {
    case TDropMode::LastChild:
      return TNodeAttachMode::naAddChild;
    case TDropMode::FirstChild:
      return TNodeAttachMode::naAddChildFirst;
    case TDropMode::Before:
      return TNodeAttachMode::naInsert;
    case TDropMode::LastSibling:
      break;
  }
  return TNodeAttachMode::naAdd;
}

}  // namespace

bool TreeEditAllowed(const TTreeNodeData* node) {
  // A node without a project is allowed; one whose project is busy is not, whatever its kind.
  return node && node->TreeNode && (!node->Project || !node->Project->IsBusy());
}

bool CanDragNode(TTreeNodeData* node) {
  // The project and queue folders never move; besides clips and transitions, only add-on nodes can
  // be dragged.
  if (!TreeEditAllowed(node) || isProject(node) || dynamic_cast<TQueueFolder*>(node)) return false;
  return isTransable(node) || dynamic_cast<TCustomAddOnsNode*>(node) != nullptr;
}

bool CanDropNode(TTreeNodeData* dragged, TTreeNodeData* target) {
  if (!CanDragNode(dragged) || !TreeEditAllowed(target) || target == dragged) return false;
  // A node never goes into its own subtree.
  if (target->TreeNode->hasAsParent(dragged->TreeNode)) return false;
  // Master nodes and transitions accept both kinds of dragged node, and they differ only in the
  // folders they also accept.
  const bool ontoClipOrTransition =
      dynamic_cast<TMasterNode*>(target) != nullptr || isTransition(target);
  if (isTransition(dragged) || isTransable(dragged))
    return ontoClipOrTransition || dynamic_cast<TQueueFolder*>(target) != nullptr;
  if (dynamic_cast<TCustomAddOnsNode*>(dragged))
    return ontoClipOrTransition ||
           (dynamic_cast<TCustomFolderNode*>(target) && !dynamic_cast<TQueueFolder*>(target));
  return false;
}

TDropPlan PlanDrop(TTreeNodeData* dragged, TTreeNodeData* target) {
  // The default is to add the node after the target's last sibling; each branch below may replace
  // the target, the mode, or ask the user instead.
  TDropPlan plan{target, TDropMode::LastSibling, false};
  if (isTransable(dragged) || isTransition(dragged)) {
    if (dynamic_cast<TQueueFolder*>(target))
      plan.Mode = TDropMode::LastChild;
    else if (isTransable(target))
      plan.Mode = TDropMode::Before;
  } else if (isProject(target)) {
    // An effect dropped on the project works on the whole video track: it goes first in it.
    TQueueFolder* track = target->Project ? target->Project->VideoTrack : nullptr;
    if (track && track->GetChildCount() > 0)
      plan = {track->GetChild(0), TDropMode::Before, false};
    else
      plan.Mode = TDropMode::LastChild;
  } else if (!isTransable(target) && !target->GetSealed()) {
    // A drop on an open folder-like node is ambiguous, so the caller asks with
    // SiblingOrChildQuestion.
    plan.AskSiblingOrChild = true;
  } else {
    plan.Mode = TDropMode::LastChild;
  }
  // Nothing goes into a sealed node; the project itself never gets a sibling.
  if (target->GetSealed() && !isProject(target)) plan = {target, TDropMode::LastSibling, false};
  return plan;
}

QString SiblingOrChildQuestion(const QString& dragged, const QString& target) {
  const QString a = QLatin1Char('"') + dragged + QLatin1Char('"');
  const QString b = QLatin1Char('"') + target + QLatin1Char('"');
  return QStringLiteral("Place ") + a + QStringLiteral(" as sibling of ") + b +
         QStringLiteral("?\nPress [No] to place ") + a + QStringLiteral(" as child of ") + b +
         QLatin1Char('.');
}

QString ChildDepthRefusal(const TTreeNodeData* parent, int32_t height) {
  if (!parent) return QString();
  // A negative level counts as 0. For example, a parent at level 3 and a moved subtree of height 2
  // put its deepest node at depth 6, which is then compared with kMaxNodeDepth.
  return std::max(parent->GetLevel(), 0) + 1 + height > kMaxNodeDepth ? NestingLimitText()
                                                                      : QString();
}

QString DepthRefusal(const TTreeNodeData* node) {
  if (!node) return QString();
  return std::max(node->GetLevel(), 0) + SubtreeHeight(node) > kMaxNodeDepth ? NestingLimitText()
                                                                             : QString();
}

QString MoveRefusal(TTreeNodeData* node, TTreeNodeData* target, TDropMode mode) {
  if (!node || !target) return QString();
  const bool intoTarget = mode == TDropMode::LastChild || mode == TDropMode::FirstChild;
  // Everything a sub-project brought from its file moves with it and counts.
  return ChildDepthRefusal(intoTarget ? target : target->GetParentNode(), SubtreeHeight(node));
}

void MoveNode(TTreeNodeData* node, TTreeNodeData* target, TDropMode mode) {
  if (!node || !target || !node->TreeNode || !target->TreeNode) return;
  node->TreeNode->moveTo(target->TreeNode, attachMode(mode));
}

bool CanMoveUp(TTreeNodeData* node) {
  if (!TreeEditAllowed(node) || !node->GetParentNode()) return false;
  const int level = node->GetLevel(), index = node->GetIndex();
  if (level < 1 || index <= 0) return false;
  // At level 1, and in a user folder, the node at index 1 cannot move up, so whatever sits at
  // index 0 stays first.
  if (level == 1 && index == 1) return false;
  return !(index == 1 && dynamic_cast<TUserFolder*>(node->GetParentNode()));
}

bool CanMoveDown(TTreeNodeData* node) {
  if (!TreeEditAllowed(node) || !node->GetParentNode() || node->GetLevel() < 1) return false;
  // Queue folders keep their place at the end of their parent, so they never move down.
  if (dynamic_cast<TQueueFolder*>(node)) return false;
  return node->TreeNode->getNextSibling() != nullptr;
}

void MoveUp(TTreeNodeData* node) {
  TTreeNode* prev = node && node->TreeNode ? node->TreeNode->getPrevSibling() : nullptr;
  if (prev) node->TreeNode->moveTo(prev, TNodeAttachMode::naInsert);
}

void MoveDown(TTreeNodeData* node) {
  if (!node || !node->TreeNode || !node->TreeNode->parent()) return;
  TTreeNode* item = node->TreeNode;
  TTreeNode* next = item->getNextSibling();
  TTreeNode* afterNext = next ? next->getNextSibling() : nullptr;
  // Being inserted before the sibling after next puts the node right after its next sibling. When
  // that next sibling is the last one, the node is added as the parent's last child instead.
  if (afterNext)
    item->moveTo(afterNext, TNodeAttachMode::naInsert);
  else
    item->moveTo(item->parent(), TNodeAttachMode::naAddChild);
}

bool CanHaveChildren(TTreeNodeData* node) {
  return dynamic_cast<TCustomFolderNode*>(node) && !node->GetSealed();
}

namespace {

// The sequence a folder lays its contents in: its last sequence folder, as its length says.
TTreeNodeData* sequenceOf(TTreeNodeData* folder) {
  if (!dynamic_cast<TUserFolder*>(folder)) return nullptr;
  for (int i = folder->GetChildCount() - 1; i >= 0; --i)
    if (auto* queue = dynamic_cast<TQueueFolder*>(folder->GetChild(i))) return queue;
  return nullptr;
}

void moveItem(TTreeNodeData* node, TTreeNodeData* dest, TNodeAttachMode mode) {
  // A move into the node itself or its own subtree would detach the subtree from the tree, so it
  // is skipped silently.
  if (dest && dest != node && dest->TreeNode && !dest->TreeNode->hasAsParent(node->TreeNode))
    node->TreeNode->moveTo(dest->TreeNode, mode);
}

// Right after anchor among its siblings.
void placeAfter(TTreeNodeData* node, TTreeNodeData* anchor) {
  if (!anchor || !anchor->TreeNode || anchor == node) return;
  TTreeNode* next = anchor->TreeNode->getNextSibling();
  // When the node already follows the anchor, nothing moves.
  if (next == node->TreeNode) return;
  if (next)
    node->TreeNode->moveTo(next, TNodeAttachMode::naInsert);
  else
    moveItem(node, anchor, TNodeAttachMode::naAdd);
}

}  // namespace

void PlaceNewNode(TTreeNodeData* node, TAddCommand command, TTreeNodeData* target,
                  TTreeNodeData* pointed) {
  if (!node || !node->TreeNode || !node->Project) return;
  TProjectNode* project = node->Project;
  switch (command) {
    case TAddCommand::Video: {
      // A new user folder gets its own sequence folder, named "Queue", before it is placed.
      if (dynamic_cast<TUserFolder*>(node))
        project->AddNode(amLastChild, nkQueueFolder, QStringLiteral("Queue"), node->TreeNode);
      // A queue folder target takes the node directly; a user folder passes it on to its last
      // queue folder; any other target has no queue here.
      TTreeNodeData* queue = dynamic_cast<TQueueFolder*>(target) ? target : sequenceOf(target);
      if (queue) {
        moveItem(node, queue, TNodeAttachMode::naAddChild);
      } else if (isTransition(node) && isTransable(target) &&
                 dynamic_cast<TQueueFolder*>(target->GetParentNode())) {
        // A transition joins the selected clip to whatever follows it.
        placeAfter(node, target);
      } else {
        moveItem(node, project->VideoTrack, TNodeAttachMode::naAddChild);
      }
      break;
    }
    case TAddCommand::Effect:
      moveItem(node, target, TNodeAttachMode::naAddChild);
      break;
    case TAddCommand::Before:
    case TAddCommand::Replace:
      // Replace places the new node before the node being replaced; FinishReplace then moves that
      // node's children over and deletes it.
      moveItem(node, pointed, TNodeAttachMode::naInsert);
      break;
    case TAddCommand::After:
      placeAfter(node, pointed);
      break;
  }
}

void FinishReplace(TTreeNodeData* node, TTreeNodeData* replaced) {
  if (!node || !replaced || node == replaced || !replaced->TreeNode || !replaced->Project) return;
  // If node lay inside the replaced subtree, deleting that subtree would delete node too, so
  // nothing is done.
  if (node->TreeNode->hasAsParent(replaced->TreeNode)) return;
  // The children move over, last first, so they keep their order.
  while (TTreeNode* child = replaced->TreeNode->getLastChild())
    child->moveTo(node->TreeNode, TNodeAttachMode::naAddChildFirst);
  replaced->Project->DeleteNode(replaced->TreeNode);
}

bool CanSeal(TTreeNodeData* node) {
  // Sealing needs children to seal; the project is never sealed.
  return TreeEditAllowed(node) && !isProject(node) && node->GetChildCount() > 0;
}

QString DeleteRefusal(TTreeNodeData* node) {
  if (!node) return QString();
  if (isProject(node)) return QStringLiteral("Can not delete project node");
  // The video track is itself a queue folder, so this check comes before the queue-folder check
  // and gets its own message.
  if (node->Project && node == node->Project->VideoTrack)
    return QStringLiteral("Can not delete Master folder node");
  if (dynamic_cast<TQueueFolder*>(node)) return QStringLiteral("Can not delete Queue node");
  return QString();
}

}  // namespace kv
