/*
 * Registers the output commands: project settings, export as video, and export of clips as
 * bitmaps. The two exports are available only while the project has frames. A video export runs
 * the settings dialog first, then the progress dialog, which reports each frame through the host
 * and sends preview pictures to the display. Afterwards the timeline's position is restored and
 * the display is rendered again. The bitmap export hands the sequence dialog the link, the
 * timeline and the project root.
 */
#include "editor/commands/ExportCommands.h"

#include "editor/base/EditorMessages.h"
#include "editor/base/EditorSettings.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/commands/DisplayCommands.h"
#include "editor/commands/TreeCommands.h"
#include "editor/dialogs/MyExportProgress.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MySeqDlg.h"
#include "editor/timeline/MyTimeline.h"
#include "media/ConfirmDlg.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"

namespace kv {

TExportCommands::TExportCommands(TCommandHost& host, TTreeCommands& tree, TDisplayCommands& display,
                                 TSequenceLink& link)
    : host_(host), tree_(tree), display_(display), link_(link) {
  const TCommandRule hasFrames = [this] { return host_.Root().HasFrames(); };
  TActionTable& t = host.Actions();
  // Tree labels are never edited in place here, so Ctrl+X is always the export.
  t.Add(nullptr, "Export1", "Export as Video...")
      .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_X))
      .Handler([this] { Export1Click(); })
      .Rule(hasFrames);
  t.Add(nullptr, "ExportClipBMP", "Export clips as bitmaps")
      .Handler([this] { ExportClipBMPClick(); })
      .Rule(hasFrames);
  t.Add(nullptr, "Projectproperty1", "Project settings").Handler([this] {
    Projectproperty1Click();
  });
}

void TExportCommands::Projectproperty1Click() {
  // The settings dialog works on the root item, so the current item is remembered and restored
  // afterwards when there was one.
  TTreeNode* item = tree_.CurrentItem();
  tree_.SelectRootItem();
  TProjPropDlg dialog(host_.Window());
  if (dialog.Execute(&host_.Root().Node())) host_.RefreshControls(false);
  display_.UpdateDisplayLayout();
  // SendMessage delivers this at once, so the display is redrawn at its new layout before the old
  // item is reselected.
  SendMessage(host_.Window(), WM_GOTOFRAME, 0, -1);
  if (item) tree_.SetCurrentItem(item);
}

void TExportCommands::Export1Click() {
  QWidget* window = host_.Window();
  TProjectRoot& root = host_.Root();
  {
    TProjPropDlg settings(window);
    // Cancelling the settings abandons the export.
    if (!settings.Execute(&root.Node())) return;
  }
  host_.RefreshControls(false);
  display_.UpdateDisplayLayout();
  TExportProgress dialog(window);
  // The last target is read from the recent files only on the first export of this session.
  if (OutputFileName.isEmpty())
    OutputFileName = MyRegistry().ReadString(kSecRecents, kValOutputFile, QString());
  if (root.OutputsUncompressedAvi() && !ShowConfirm(HugeOutput, window)) return;
  if (!dialog.Prepare(
          &root.Node(), OutputFileName,
          [this](const TFrameNotify& info) { host_.FrameStatusCallback(info); },
          [this](TBitmap* bitmap) { display_.ShowExportPreview(bitmap); }, root.OutputExtension()))
    return;
  // The target is remembered only once Prepare has accepted it.
  MyRegistry().WriteString(kSecRecents, kValOutputFile, OutputFileName);
  TTimeline& timeline = host_.Timeline();
  // The export moves the timeline, so its position is saved and put back afterwards. If the
  // project has become shorter, the position is clamped to the frame count.
  const int32_t frame = timeline.FramePos();
  ui().execModal(dialog);
  timeline.SetFramePos(frame);
  display_.Repaint();
  ui().processMessages();
  const int32_t frames = root.FrameCount();
  if (timeline.FramePos() > frames) timeline.SetFramePos(frames);
  // The display has been showing export previews, so the next render must redraw even the frame it
  // thinks is shown.
  display_.ForgetRenderedFrame();
  PostMessage(window, WM_RENDERFRAME);
}

void TExportCommands::ExportClipBMPClick() {
  TSeqDlg dialog(host_.Window());
  dialog.Setup(&link_, &host_.Timeline(), &host_.Root().Node());
  ui().execModal(dialog);
}

}  // namespace kv
