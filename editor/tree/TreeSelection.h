#pragma once
// Which node is selected. The choice is the Selected flag of the project's nodes, which the
// timeline paints and the commands act on; whoever shows it (the tree) hears of each choice
// through the selection's event, wherever the node was chosen: in the tree, on the timeline or by
// a command.
#include <functional>

namespace kv {

class TProjectNode;
class TTreeNodeData;

// The first node below the root in tree order, the video track left out, whose Selected flag is
// set; nullptr when none.
TTreeNodeData* SelectedNode(TProjectNode& project);
// Only node (none for nullptr or the root) carries the Selected flag afterwards. Nobody hears of
// it: the editor chooses through a TTreeSelection (the window's, behind TProjectRoot).
void MarkSelected(TProjectNode& project, TTreeNodeData* node);

using TSelectionEvent = std::function<void(TTreeNodeData* node)>;

class TTreeSelection {
 public:
  explicit TTreeSelection(TProjectNode& project) : project_(project) {}

  TTreeNodeData* Node() const { return SelectedNode(project_); }
  // Marks node as the only one selected (none for nullptr or the root), then the event tells of
  // it (also of none).
  void Select(TTreeNodeData* node);
  void SetEvent(TSelectionEvent event) { event_ = std::move(event); }

 private:
  TProjectNode& project_;
  TSelectionEvent event_;
};

}  // namespace kv
