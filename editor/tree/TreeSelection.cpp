/*
 * Reads and sets the selection by walking the items below the project's root in tree order and
 * testing or writing each node's Selected flag; Select marks first and fires the event after, so a
 * listener already sees the new flags.
 */
#include "editor/tree/TreeSelection.h"

#include "project/MyProjNode.h"

namespace kv {

namespace {

// Every item below the root's, in tree order.
template <typename F>
void eachBelowRoot(TProjectNode& project, F f) {
  TTreeNode* root = project.TreeNode;
  if (!root) return;
  for (TTreeNode* item = root->getNext(); item && item->hasAsParent(root); item = item->getNext())
    if (TTreeNodeData* node = NodeOf(item))
      if (f(node)) return;
}

}  // namespace

TTreeNodeData* SelectedNode(TProjectNode& project) {
  TTreeNodeData* selected = nullptr;
  eachBelowRoot(project, [&](TTreeNodeData* node) {
    if (node->Selected && node != project.VideoTrack) selected = node;
    // True ends the walk at the first flagged node.
    return selected != nullptr;
  });
  return selected;
}

void MarkSelected(TProjectNode& project, TTreeNodeData* node) {
  eachBelowRoot(project, [](TTreeNodeData* n) {
    n->Selected = false;
    return false;
  });
  if (node && node != &project) node->Selected = true;
}

void TTreeSelection::Select(TTreeNodeData* node) {
  MarkSelected(project_, node);
  if (event_) event_(node);
}

}  // namespace kv
