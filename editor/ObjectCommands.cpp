// The main window's commands that add objects through the gallery and edit their properties:
// Add video, Add effect, the timeline's create-object callback and its properties question, the
// tree's Property and the Property button.
#include <QTreeView>

#include "editor/ActionTable.h"
#include "editor/DlgAddObject.h"
#include "editor/EditorMessages.h"
#include "editor/MainForm.h"
#include "editor/MyPropDlg.h"
#include "editor/TimelineMenu.h"
#include "editor/TreeModel.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyProjNode.h"

namespace kv {

void TMainForm::InstallObjectCommands() {
  AddObjectDlg = new TAddObjectDlg(this);
  AddObjectDlg->SetProject(Project);
  Timeline->Menu()->SetCreateObject([this](uint32_t kinds, const TPlaceNewNode& place) {
    return AddObjectFromGallery(kinds, true, place);
  });
  TActionTable& t = *Actions;
  t.Row("Addvideo1").Handler([this] { sbAddVideoClick(); });
  t.Row("sbAddEffect").Handler([this] { Timeline->Menu()->AddEffect(); });
  t.Row("sbProp").Handler([this] {
    if (Root().SelectedNode()) ShowNodeProperties(true);
  });
  t.Row("Property2").Handler([this] { Property2Click(); });
}

TTreeNodeData* TMainForm::AddObjectFromGallery(uint32_t kinds, bool refresh,
                                               const TPlaceNewNode& place) {
  TTreeNode* item = TTreeItemModel::itemOf(TreeView1->currentIndex());
  if (!item || !AddObjectDlg) return nullptr;
  AddObjectDlg->TargetItem = item;
  AddObjectDlg->Kinds = kinds;
  if (AddObjectDlg->Execute() != mrOk || !AddObjectDlg->CreatedNode) return nullptr;
  TTreeNodeData* node = AddObjectDlg->CreatedNode;
  if (place) {
    place(node);
    RefreshControls(false);
  }
  ui().processMessages();
  SelectNode(node);
  if (!ShowNodeProperties(refresh)) {
    // A new node whose properties were not confirmed is not kept.
    Project->DeleteNode(node->TreeNode);
    ui().processMessages();
    return nullptr;
  }
  // The first clip gives the project its frame format; clips with sound give their sound's.
  if (auto* clip = dynamic_cast<TMasterNode*>(node); clip && Project->FormatChanged == 0)
    Project->TakeFrameFormatOf(clip);
  Project->TakeAudioFormatOf(node);
  return node;
}

bool TMainForm::ShowNodeProperties(bool refresh) {
  TTreeNodeData* node = Root().SelectedNode();
  if (!node) return false;
  const int32_t frame = Timeline->FramePos();
  TPropDlg dialog(this);
  if (!dialog.Execute(node, Project)) {
    Timeline->RequestRepaint();
    return false;
  }
  if (refresh) {
    RefreshControls(true);
    if (Timeline->MaxFrames() < frame) {
      Timeline->SetFramePos(Timeline->MaxFrames());
      PostMessage(this, WM_RENDERFRAME);
      UpdateSelectionControls();
    }
  }
  return true;
}

void TMainForm::ShowProperties() {
  ShowNodeProperties(true);
}

void TMainForm::Property2Click() {
  TTreeNodeData* node = SelectedTreeNode();
  if (!node) return;
  if (node == Project)
    Actions->Run(QStringLiteral("Projectproperty1"));
  else
    ShowNodeProperties(true);
}

void TMainForm::sbAddVideoClick() {
  Timeline->Menu()->AddVideo();
  // The project's first clip (the tree holds the project, its video track and the clip) gives
  // the project its frame format.
  auto* clip = dynamic_cast<TMasterNode*>(Root().SelectedNode());
  if (clip && tree_.count() == 3 && Project->TakeFrameFormatOf(clip)) RefreshControls(true);
}

}  // namespace kv
