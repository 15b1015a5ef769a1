#pragma once
// The rules of editing the project tree by hand: which node may be dragged onto which, where a
// dropped node goes, moving a node up and down among its siblings, sealing and what may not be
// deleted. The editor asks these before it changes anything; nothing here asks the user. While
// the project is busy (a render, playback or export uses the tree) every edit is refused.
#include <QString>
#include <cstdint>

namespace kv {

class TTreeNodeData;

// Whether the tree may be edited now (the project of node is not busy).
bool TreeEditAllowed(const TTreeNodeData* node);

// ---- Dragging one node onto another
// The project and sequence folders stay where they are; sound and music nodes are not dragged.
bool CanDragNode(TTreeNodeData* node);
// Clips, folders, sub-projects and transitions go onto clips, transitions and sequences (never
// onto the project); filters and overlays onto clips, transitions and any folder but a sequence.
// Never onto the node itself or into its own subtree.
bool CanDropNode(TTreeNodeData* dragged, TTreeNodeData* target);

enum class TDropMode { LastChild, FirstChild, Before, LastSibling };
struct TDropPlan {
  TTreeNodeData* Target = nullptr;  // the node Mode places the dragged one against
  TDropMode Mode = TDropMode::LastSibling;
  // The user chooses: last sibling of Target (yes) or its first child (no).
  bool AskSiblingOrChild = false;
};
// Where a node dropped onto target goes (CanDropNode said yes).
TDropPlan PlanDrop(TTreeNodeData* dragged, TTreeNodeData* target);
// The question of AskSiblingOrChild, naming both items.
QString SiblingOrChildQuestion(const QString& dragged, const QString& target);
// Why node may not move as mode says against target: its subtree would lie deeper than a
// project may nest (the depth limit's message). Empty when it may.
QString MoveRefusal(TTreeNodeData* node, TTreeNodeData* target, TDropMode mode);
// Moves node's item (with its subtree) as mode says; the caller refreshes the project.
void MoveNode(TTreeNodeData* node, TTreeNodeData* target, TDropMode mode);

// ---- Up and down among the siblings
// Nothing moves above the project's video track's row, nor above a user folder's first child;
// sequence folders do not move down.
bool CanMoveUp(TTreeNodeData* node);
bool CanMoveDown(TTreeNodeData* node);
// Before the previous sibling.
void MoveUp(TTreeNodeData* node);
// Past the next sibling: before the one after it, or the parent's last child.
void MoveDown(TTreeNodeData* node);

// ---- The depth limit (kMaxNodeDepth)
// Why something height levels deep (0: a single node) may not go in as parent's child: its
// deepest node would lie past the limit. Empty when it fits.
QString ChildDepthRefusal(const TTreeNodeData* parent, int32_t height = 0);
// Why node, where it lies now, lies deeper than the limit or holds nodes that do. Empty when
// its whole subtree fits.
QString DepthRefusal(const TTreeNodeData* node);

// ---- Adding
// Whether a new node may go in as node's child: folders (the project among them) that are not
// sealed. Clips and effects take their effects through the timeline, which moves them there.
bool CanHaveChildren(TTreeNodeData* node);

// The timeline's commands that add a node.
enum class TAddCommand { Video, Effect, Before, After, Replace };
// Puts a node just made where the command adding it places it, before its properties are asked,
// so that it shows there all along. target is the selected node (the project when its item is
// the current one), pointed the node under the pointer. Video: a new group first gets its
// sequence "Queue"; the node goes last into a selected sequence or into a selected group's
// sequence; a transition goes right after a selected clip or transition of a sequence; anything
// else last into the video track. Effect: target's last child. Before and Replace: before
// pointed. After: right after pointed.
void PlaceNewNode(TTreeNodeData* node, TAddCommand command, TTreeNodeData* target,
                  TTreeNodeData* pointed);
// Once a replacing node is kept: the replaced node's children move under it, in their order, and
// the replaced node goes.
void FinishReplace(TTreeNodeData* node, TTreeNodeData* replaced);

// ---- Sealing and deleting
// A node other than the project that has children.
bool CanSeal(TTreeNodeData* node);
// Why node may not be deleted (the project, its video track, a sequence folder); empty when it may.
QString DeleteRefusal(TTreeNodeData* node);

}  // namespace kv
