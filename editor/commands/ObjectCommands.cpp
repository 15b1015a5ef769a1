/*
 * Wires the object commands into the shared action table and runs them against the host's project
 * root, tree and timeline. The constructor builds the gallery once, gives the timeline menu a
 * create-object callback that goes through AddObjectFromGallery, and registers five actions whose
 * enable rules are made from small lambdas. Adding a node runs in a fixed order: gallery,
 * selection, property dialog, then the project's frame and audio formats; a cancelled property
 * dialog undoes the add. ShowNodeProperties serves the gallery path, the Property button and the
 * tree's Property alike.
 */
#include "editor/commands/ObjectCommands.h"

#include <QPalette>

#include "editor/base/EditorMessages.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/commands/DisplayCommands.h"
#include "editor/commands/TreeCommands.h"
#include "editor/dialogs/DlgAddObject.h"
#include "editor/dialogs/MyMovieRangeDlg.h"
#include "editor/dialogs/MyPropDlg.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/timeline/TimelineMenu.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MySoundNode.h"
#include "project/MyTreeEdit.h"

namespace kv {

TObjectCommands::TObjectCommands(TCommandHost& host, TTreeCommands& tree, TDisplayCommands& display)
    : host_(host), tree_(tree), display_(display), AddObjectDlg(new TAddObjectDlg(host.Window())) {
  AddObjectDlg->SetProject(&host.Root().Node());
  // Nodes created from the timeline always refresh the window afterwards, and the timeline's
  // placement is passed on to the gallery.
  host.Timeline().Menu()->SetCreateObject([this](uint32_t kinds, const TPlaceNewNode& place) {
    return AddObjectFromGallery(kinds, true, place);
  });

  // Objects are added and edited in arrange mode only.
  const auto selected = [this] { return host_.Root().SelectedNode(); };
  // No selection counts as not sealed, so the rules that use it also check selected() where a node
  // is needed.
  const auto sealed = [selected] { return selected() && selected()->GetSealed(); };
  const auto arrange = [this] { return tree_.IsArrange(); };
  TActionTable& t = host.Actions();
  t.Add(nullptr, "Addvideo1", "Add video")
      .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_P))
      .Handler([this] { sbAddVideoClick(); })
      .Rule([arrange, sealed] { return arrange() && !sealed(); });
  t.Add(nullptr, "sbAddEffect")
      .Handler([this] { host_.Timeline().Menu()->AddEffect(); })
      .Rule([this, arrange, selected, sealed] {
        // An effect may go on the project itself, when the tree's current item is the root, even
        // with no node selected; otherwise the selected node must not be sealed.
        const bool rootSelected = tree_.CurrentItem() == host_.Root().Item();
        return arrange() && (rootSelected || (selected() && !sealed()));
      });
  t.Add(nullptr, "sbProp")
      .Handler([this, selected] {
        if (selected()) ShowNodeProperties(true);
      })
      .Rule([arrange, selected] { return arrange() && selected(); });
  t.Add(nullptr, "sbRange").Handler([this] { ShowMovieRange(); }).Rule([arrange, selected] {
    return arrange() && HasMovieRange(selected());
  });
  t.Add(nullptr, "Property2", "Property").Handler([this] { Property2Click(); }).Rule([this] {
    TTreeNodeData* node = tree_.SelectedTreeNode();
    // Queue folders have no Property; any other tree node, the root included, does.
    return node && !dynamic_cast<TQueueFolder*>(node);
  });
}

TTreeNodeData* TObjectCommands::AddObjectFromGallery(uint32_t kinds, bool refresh,
                                                     const TPlaceNewNode& place) {
  TTreeNode* item = tree_.CurrentItem();
  // Without a current tree item there is no target, so no gallery opens.
  if (!item) return nullptr;
  AddObjectDlg->TargetItem = item;
  AddObjectDlg->Kinds = kinds;
  // The gallery puts the node in its place itself, so that it refuses one that would not fit
  // there while the user can still choose another.
  AddObjectDlg->Place = place;
  // Place is reset however Execute ends, an exception included, so no later Execute calls a
  // placement left from an earlier one.
  const int result = [&] {
    ScopeExit forget([this] { AddObjectDlg->Place = nullptr; });
    return AddObjectDlg->Execute();
  }();
  if (result != mrOk || !AddObjectDlg->CreatedNode) return nullptr;
  TTreeNodeData* node = AddObjectDlg->CreatedNode;
  // A placed node is already in the tree, so the controls are refreshed before it is selected.
  if (place) host_.RefreshControls(false);
  ui().processMessages();
  TProjectRoot& root = host_.Root();
  root.SelectNode(node);
  if (!ShowNodeProperties(refresh)) {
    // A new node whose properties were not confirmed is not kept.
    root.DeleteNode(node->TreeNode);
    ui().processMessages();
    return nullptr;
  }
  // The first clip gives the project its frame format; clips with sound give their sound's.
  if (auto* clip = dynamic_cast<TMasterNode*>(node); clip && !root.FormatChanged())
    root.TakeFrameFormatOf(clip);
  root.TakeAudioFormatOf(node);
  return node;
}

bool TObjectCommands::ShowNodeProperties(bool refresh) {
  TTreeNodeData* node = host_.Root().SelectedNode();
  if (!node) return false;
  TTimeline& timeline = host_.Timeline();
  // The cursor's frame is read before the dialog, which may shorten the project: with the cursor
  // at 500 and the project cut to 300 frames, the cursor moves to 300, a render is posted and the
  // actions are evaluated again.
  const int32_t frame = timeline.FramePos();
  TPropDlg dialog(host_.Window());
  if (!dialog.Execute(node, &host_.Root().Node())) {
    // A cancelled dialog still asks the timeline to repaint.
    timeline.RequestRepaint();
    return false;
  }
  if (refresh) {
    host_.RefreshControls(true);
    if (timeline.MaxFrames() < frame) {
      timeline.SetFramePos(timeline.MaxFrames());
      PostMessage(host_.Window(), WM_RENDERFRAME);
      host_.Actions().Update();
    }
  }
  return true;
}

void TObjectCommands::Property2Click() {
  TTreeNodeData* node = tree_.SelectedTreeNode();
  if (!node) return;
  // The root runs the project settings action by its name instead of the node dialog.
  if (node->TreeNode == host_.Root().Item())
    host_.Actions().Run(QStringLiteral("Projectproperty1"));
  else
    ShowNodeProperties(true);
}

void TObjectCommands::sbAddVideoClick() {
  host_.Timeline().Menu()->AddVideo();
  // The project's first clip (the tree holds the project, its video track and the clip) gives
  // the project its frame format.
  TProjectRoot& root = host_.Root();
  auto* clip = dynamic_cast<TMasterNode*>(root.SelectedNode());
  // The controls are refreshed only when TakeFrameFormatOf reports true.
  if (clip && root.Item()->owner()->count() == 3 && root.TakeFrameFormatOf(clip))
    host_.RefreshControls(true);
}

void TObjectCommands::ShowMovieRange() {
  TTreeNodeData* node = host_.Root().SelectedNode();
  TPartialInfo* range = RangeOf(node);
  // A node without a source file has nothing to show: no dialog.
  if (!range || node->FileName.trimmed().isEmpty()) return;
  // Sound nodes open the range dialog at kSoundRangeRate; every other node passes 0.
  const bool sound = dynamic_cast<TCustomSoundNode*>(node) != nullptr;
  TMovieRangeDlg dialog(host_.Window());
  // The dialog's background panel takes the display's background colour.
  QPalette palette = dialog.pBackground->palette();
  palette.setColor(QPalette::Window, TCanvas::toQColor(display_.BackgroundColor()));
  dialog.pBackground->setPalette(palette);
  TTimeline& timeline = host_.Timeline();
  if (!dialog.Execute(node->FileName, *range, sound ? kSoundRangeRate : 0)) {
    timeline.RequestRepaint();
    return;
  }
  // Only a confirmed range refreshes the controls; both outcomes repaint the timeline.
  host_.RefreshControls(true);
  timeline.RequestRepaint();
}

}  // namespace kv
