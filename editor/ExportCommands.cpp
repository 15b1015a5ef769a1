// The main window's exports of pictures: the output settings, the movie export under its progress
// dialog (the frames written shown now and then in the display) and the frames as picture files.
#include <QWidget>

#include "editor/ActionTable.h"
#include "editor/EditorMessages.h"
#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "editor/MyExportProgress.h"
#include "editor/MyProjProp.h"
#include "editor/MySeqDlg.h"
#include "editor/TreeModel.h"
#include "media/ConfirmDlg.h"
#include "media/MyAVICompress.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyProjNode.h"

namespace kv {

void TMainForm::InstallExportCommands() {
  // The rows were added by BuildMenus, which the constructor runs before this.
  TActionTable& t = *Actions;
  t.Row("Export1").Handler([this] { Export1Click(); });
  t.Row("Projectproperty1").Handler([this] { Projectproperty1Click(); });
  t.Row("ExportClipBMP").Handler([this] { ExportClipBMPClick(); });
  // The sequence export dialog starts and stops playback through this link.
  SequenceLink.PlayControl = [this](bool play) { PlaybackControl(play); };
}

void TMainForm::Projectproperty1Click() {
  // The current item is kept so the tree can return to it after the root is selected for the
  // dialog.
  TTreeNode* item = TTreeItemModel::itemOf(TreeView1->currentIndex());
  SelectRootItem();
  TProjPropDlg dialog(this);
  if (dialog.Execute(Project)) RefreshControls(false);
  UpdateDisplayLayout();
  // LParam -1 renders the current frame again, with the layout just computed.
  SendMessage(this, WM_GOTOFRAME, 0, -1);
  if (item) TreeView1->setCurrentIndex(treeModel_->indexOf(item));
}

void TMainForm::ShowExportPreview(TBitmap* bitmap) {
  // A null preview is ignored; otherwise the frame is copied into the picture and repainted.
  if (!bitmap) return;
  VideoImage->Picture.assign(*bitmap);
  VideoImage->update();
}

void TMainForm::Export1Click() {
  {
    TProjPropDlg settings(this);
    if (!settings.Execute(Project)) return;
  }
  RefreshControls(false);
  UpdateDisplayLayout();
  TExportProgress dialog(this);
  if (OutputFileName.isEmpty())
    OutputFileName = MyRegistry().ReadString(kSecRecents, kValOutputFile, QString());
  if (Project->OutputKind == 0 && Project->AviCompress->GetSelectedHandler() == 0 &&
      !ShowConfirm(HugeOutput, this))
    return;
  if (!dialog.Prepare(
          Project, OutputFileName, [this](const TFrameNotify& info) { FrameStatusCallback(info); },
          [this](TBitmap* bitmap) { ShowExportPreview(bitmap); }, Project->OutputExtension))
    return;
  // The name is stored only once Prepare has accepted it.
  MyRegistry().WriteString(kSecRecents, kValOutputFile, OutputFileName);
  // The export moves the timeline through FrameStatusCallback, so the position is saved and
  // restored around it.
  const int32_t frame = Timeline->FramePos();
  ui().execModal(dialog);
  Timeline->SetFramePos(frame);
  pBackground->update();
  ui().processMessages();
  const int32_t frames = Root().FrameCount();
  // For example, a position of 300 in a project of 250 frames becomes 250.
  if (Timeline->FramePos() > frames) Timeline->SetFramePos(frames);
  // The display still shows export frames; -1 forces a fresh render of the current position.
  LastRenderedFrame = -1;
  PostMessage(this, WM_RENDERFRAME);
}

void TMainForm::ExportClipBMPClick() {
  TSeqDlg dialog(this);
  dialog.Setup(&SequenceLink, Timeline, Project);
  ui().execModal(dialog);
}

}  // namespace kv
