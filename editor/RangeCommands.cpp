// The main window's movie range command: the range dialog on the selected clip's source, from
// the Range button and from the timeline's "Use viewer for marking".
#include <QPalette>

#include "editor/ActionTable.h"
#include "editor/MainForm.h"
#include "editor/MyMovieRangeDlg.h"
#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kv {

void TMainForm::InstallRangeCommands() {
  Actions->Row("sbRange").Handler([this] { ShowMovieRange(); });
}

void TMainForm::ShowMovieRange() {
  TTreeNodeData* node = Root().SelectedNode();
  TPartialInfo* range = RangeOf(node);
  // A node without a source file has nothing to show: no dialog.
  if (!range || node->FileName.trimmed().isEmpty()) return;
  const bool sound = dynamic_cast<TCustomSoundNode*>(node) != nullptr;
  TMovieRangeDlg dialog(this);
  QPalette palette = dialog.pBackground->palette();
  palette.setColor(QPalette::Window, pBackground->palette().color(QPalette::Window));
  dialog.pBackground->setPalette(palette);
  if (!dialog.Execute(node->FileName, *range, sound ? kSoundRangeRate : 0)) {
    Timeline->RequestRepaint();
    return;
  }
  RefreshControls(true);
  Timeline->RequestRepaint();
}

}  // namespace kv
