/*
 * The timeline's context menu. Build makes PopTrack and its submenus once and wires every action.
 * The menu opens from a context-menu event on Image1 at the press's screen point, after
 * PopTrackPopup has chosen which items show and which are enabled, from the hovered node, the node
 * at the press point and the selected node. The mark submenu sets its own states each time it
 * opens. Commands work through TTimelineEdit (hover, pegs, stop points, the model's mark edits),
 * through the host (selection, deletion, locating, dialogs) and through the create callback for
 * new nodes, and those needing the host or callback do nothing while it is unset.
 */
#include "editor/timeline/TimelineMenu.h"

#include <QMenu>
#include <QTreeView>
#include <algorithm>
#include <cstdint>

#include "editor/base/EditorMessages.h"
#include "editor/base/FormControls.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/timeline/MyTimelineEdit.h"
#include "editor/tree/TreeModel.h"
#include "media/ConfirmDlg.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Refused as a track colour in SetTrackColorClick, since the picture uses grey for disabled
// objects; it is the same value as kRulerGrey.
constexpr TColor kGrey = 0x808080;

}  // namespace

// The filter routes Image1's context-menu events to eventFilter, where the menu is opened.
TTimelineMenu::TTimelineMenu(TTimeline& timeline) : tl_(timeline) {
  Build();
  tl_.Image1->installEventFilter(this);
}

// Each call replaces all three; the tree view is only read in RunAdd, to find the project node as
// a target.
void TTimelineMenu::Attach(TTimelineHost* host, TCreateObjectEvent onCreateObject,
                           QTreeView* treeView) {
  host_ = host;
  onCreateObject_ = std::move(onCreateObject);
  treeView_ = treeView;
}

void TTimelineMenu::Build() {
  PopTrack = new QMenu(&tl_);
  PopTrack->setObjectName(QStringLiteral("PopTrack"));
  Addvideo1 = makeAction(PopTrack, "Addvideo1", QStringLiteral("Add video"));
  Addeffect1 = makeAction(PopTrack, "Addeffect1", QStringLiteral("Add effect"));
  Delete1 = makeAction(PopTrack, "Delete1", QStringLiteral("Delete"));
  Insertbefore1 = makeAction(PopTrack, "Insertbefore1", QStringLiteral("Insert before"));
  Insertafter1 = makeAction(PopTrack, "Insertafter1", QStringLiteral("Insert after"));
  Replaceeffect1 = makeAction(PopTrack, "Replaceeffect1", QStringLiteral("Replace effect"));
  Replaceeffect1->setVisible(false);
  PopTrack->addSeparator();
  MarkinandMarkout1 =
      makeMenu(PopTrack, "MarkinandMarkout1", QStringLiteral("Mark-in and Mark-out"));
  SetasMarkinpoint1 =
      makeAction(MarkinandMarkout1, "SetasMarkinpoint1", QStringLiteral("Set as Mark-in point"));
  SetasMarkoutpoint1 =
      makeAction(MarkinandMarkout1, "SetasMarkoutpoint1", QStringLiteral("Set as Mark-out point"));
  ReleaseMarkinpoint1 =
      makeAction(MarkinandMarkout1, "ReleaseMarkinpoint1", QStringLiteral("Release Mark-in point"));
  ReleaseMarkoutpoint1 = makeAction(MarkinandMarkout1, "ReleaseMarkoutpoint1",
                                    QStringLiteral("Release Mark-out point"));
  MarkinandMarkout1->addSeparator();
  Useviewerformarking1 = makeAction(MarkinandMarkout1, "Useviewerformarking1",
                                    QStringLiteral("Use viewer for marking"));
  Locate1 = makeMenu(PopTrack, "Locate1", QStringLiteral("Locate"));
  Beginingposition1 = makeAction(Locate1, "Beginingposition1", QStringLiteral("Begining position"));
  Endingposition1 = makeAction(Locate1, "Endingposition1", QStringLiteral("Ending position"));
  Locate1->addSeparator();
  Currentposition1 = makeAction(Locate1, "Currentposition1", QStringLiteral("Current position"));
  Peg1 = makeMenu(PopTrack, "Peg1", QStringLiteral("Peg"));
  Addpeg1 = makeAction(Peg1, "Addpeg1", QStringLiteral("Add peg"));
  Deletepeg1 = makeAction(Peg1, "Deletepeg1", QStringLiteral("Delete peg"));
  Clearpegs1 = makeAction(Peg1, "Clearpegs1", QStringLiteral("Clear pegs"));
  Stoppoint1 = makeMenu(PopTrack, "Stoppoint1", QStringLiteral("Stop point"));
  Addstoppoint1 = makeAction(Stoppoint1, "Addstoppoint1", QStringLiteral("Add stop point"));
  Deletestoppoint1 =
      makeAction(Stoppoint1, "Deletestoppoint1", QStringLiteral("Delete stop point"));
  Clearstoppoints1 =
      makeAction(Stoppoint1, "Clearstoppoints1", QStringLiteral("Clear stop points"));
  Settings1 = makeMenu(PopTrack, "Settings1", QStringLiteral("Settings"));
  Enabled1 = makeAction(Settings1, "Enabled1", QStringLiteral("Enabled"));
  Lockposition1 = makeAction(Settings1, "Lockposition1", QStringLiteral("Lock position"));
  Settrackcolor1 = makeAction(Settings1, "Settrackcolor1", QStringLiteral("Set track color"));
  Enabled1->setCheckable(true);
  Lockposition1->setCheckable(true);
  PopTrack->addSeparator();
  Properties1 = makeAction(PopTrack, "Properties1", QStringLiteral("Properties"));

  // Each action's triggered signal runs its command inside guarded, so every menu command goes
  // through the same wrapper.
  const auto on = [this](QAction* a, auto f) {
    connect(a, &QAction::triggered, this, [this, f] { guarded([&] { f(); }); });
  };
  on(Addvideo1, [this] { RunAdd(TAddCommand::Video); });
  on(Addeffect1, [this] { RunAdd(TAddCommand::Effect); });
  on(Insertbefore1, [this] { RunAdd(TAddCommand::Before); });
  on(Insertafter1, [this] { RunAdd(TAddCommand::After); });
  on(Replaceeffect1, [this] { RunAdd(TAddCommand::Replace); });
  on(Beginingposition1, [this] { LocateClick(0); });
  on(Endingposition1, [this] { LocateClick(1); });
  on(Currentposition1, [this] { LocateClick(2); });
  on(Delete1, [this] { DeleteClick(); });
  on(SetasMarkinpoint1, [this] { MarkInClick(); });
  on(SetasMarkoutpoint1, [this] { MarkOutClick(); });
  on(ReleaseMarkinpoint1, [this] { ReleaseMarkClick(false); });
  on(ReleaseMarkoutpoint1, [this] { ReleaseMarkClick(true); });
  on(Useviewerformarking1, [this] {
    if (host_) host_->ShowMovieRange();
  });
  // Pegs and stop points are edited where the pointer's hold on them is kept.
  for (const bool pegs : {true, false}) {
    on(pegs ? Addpeg1 : Addstoppoint1, [this, pegs] {
      if (TTimelineEdit* edit = tl_.Edit()) edit->AddPoint(pegs);
    });
    on(pegs ? Deletepeg1 : Deletestoppoint1, [this, pegs] {
      if (TTimelineEdit* edit = tl_.Edit()) edit->DeletePoint(pegs);
    });
    on(pegs ? Clearpegs1 : Clearstoppoints1, [this, pegs] {
      if (TTimelineEdit* edit = tl_.Edit()) edit->ClearPoints(pegs);
    });
  }
  on(Enabled1, [this] { EnabledClick(); });
  on(Lockposition1, [this] { LockPositionClick(); });
  on(Settrackcolor1, [this] { SetTrackColorClick(); });
  on(Properties1, [this] { PropertiesClick(); });
  // The mark items are set only as the submenu opens, since they depend on the selected node and
  // the press point at that moment.
  connect(MarkinandMarkout1, &QMenu::aboutToShow, this,
          [this] { guarded([&] { MarkMenuPopup(); }); });
}

// Every context-menu event of Image1 is consumed, even when no menu shows; other events and
// widgets pass on. The menu pops only if at least one visible item that is not a separator
// remains, so in rubber-band mode, where every top item is hidden, nothing opens.
bool TTimelineMenu::eventFilter(QObject* watched, QEvent* e) {
  if (watched != tl_.Image1 || e->type() != QEvent::ContextMenu) return false;
  guarded([&] {
    TTimelineEdit* edit = tl_.Edit();
    if (!edit || !edit->PopupAllowed()) return;
    PopTrackPopup();
    bool any = false;
    for (QAction* a : PopTrack->actions()) any = any || (a->isVisible() && !a->isSeparator());
    if (any) PopTrack->popup(edit->PressScreenPoint());
  });
  return true;
}

// ---- Opening

void TTimelineMenu::PopTrackPopup() {
  // Three cases: the stop-point band with no node under the pointer shows just the stop-point
  // submenu; rubber-band mode or empty space outside the band hides everything; over a node every
  // top item shows with its state set below.
  TTimelineEdit* edit = tl_.Edit();
  TTrackDraw* draw = tl_.TrackDraw();
  if (!edit || !draw) return;
  // Hover is refreshed first so HoverNode and HoverStop match the pointer now.
  edit->CheckHover();
  TTreeNodeData* hover = edit->HoverNode();
  const QList<QAction*> top = PopTrack->actions();
  const QPoint press = edit->PressPoint();
  // Over the stop-point band, where no node lies, the menu holds the stop points' commands.
  if (!draw->RubberBandMode && !hover && draw->InStopBand(press)) {
    for (QAction* a : top) a->setVisible(a == Stoppoint1->menuAction());
    Deletestoppoint1->setEnabled(edit->HoverStop() != nullptr);
    return;
  }
  if (draw->RubberBandMode || !hover) {
    for (QAction* a : top) a->setVisible(false);
    return;
  }
  for (QAction* a : top) a->setVisible(true);
  TProjectRoot* root = tl_.Context().Root;
  // The node at the press point becomes the selected node before the states are read, so
  // SelectedNode below returns it.
  TTreeNodeData* atPress = tl_.ObjectAt(press);
  if (atPress && root) {
    root->SelectNode(atPress);
    tl_.RequestRepaint();
  }
  TTreeNodeData* selected = SelectedNode();
  Addvideo1->setEnabled(true);
  // Items about one node need a node at the press point itself, not only a hovered one.
  for (QAction* a :
       {Properties1, Peg1->menuAction(), MarkinandMarkout1->menuAction(), Settings1->menuAction()})
    a->setEnabled(atPress != nullptr);
  for (QAction* a : {Settrackcolor1, Delete1, Addeffect1, Insertafter1}) a->setEnabled(true);
  Deletestoppoint1->setEnabled(edit->HoverStop() != nullptr);
  if (selected) {
    // The master node keeps its enabled and lock settings: both items show its state but can't be
    // changed.
    const bool master = dynamic_cast<TMasterNode*>(selected) != nullptr;
    Enabled1->setChecked(selected->GetEnabled());
    Lockposition1->setChecked(selected->GetLocked());
    Enabled1->setEnabled(!master);
    Lockposition1->setEnabled(!master);
    if (selected->GetSealed()) {
      Addvideo1->setEnabled(false);
      Addeffect1->setEnabled(false);
    }
    Useviewerformarking1->setEnabled(HasMovieRange(selected));
  } else {
    for (QAction* a : {Enabled1, Lockposition1, Addeffect1, Useviewerformarking1}) {
      a->setChecked(false);
      a->setEnabled(false);
    }
  }
  Locate1->menuAction()->setEnabled(selected != nullptr);
  Insertbefore1->setEnabled(atPress != nullptr);
  Insertafter1->setEnabled(Insertbefore1->isEnabled());
  // Replace is offered only when the hovered node has FreePosition set.
  Replaceeffect1->setEnabled(hover->FreePosition);
}

void TTimelineMenu::MarkMenuPopup() {
  // Every item is disabled unless the press point lies in the selected node's bar as last painted.
  // Durable nodes may release a mark while their range doesn't already run from the start or to
  // the end; other nodes while they have an offset or don't use their natural duration.
  TTimelineEdit* edit = tl_.Edit();
  TTreeNodeData* selected = SelectedNode();
  const QList<QAction*> items = {SetasMarkinpoint1, SetasMarkoutpoint1, ReleaseMarkinpoint1,
                                 ReleaseMarkoutpoint1, Useviewerformarking1};
  if (!selected || !edit || !selected->TimelineRect.contains(edit->PressPoint())) {
    for (QAction* a : items) a->setEnabled(false);
    return;
  }
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(selected)) {
    ReleaseMarkinpoint1->setEnabled(!durable->Range.FromStart);
    ReleaseMarkoutpoint1->setEnabled(!durable->Range.ToEnd);
  } else {
    ReleaseMarkinpoint1->setEnabled(selected->GetOffset() > 0);
    ReleaseMarkoutpoint1->setEnabled(!selected->UseNaturalDuration);
  }
  SetasMarkinpoint1->setEnabled(true);
  SetasMarkoutpoint1->setEnabled(true);
  // Only a source the viewer can show: a clip without one has nothing to mark in there.
  Useviewerformarking1->setEnabled(HasMovieRange(selected));
}

// ---- Adding, inserting and replacing

void TTimelineMenu::RunAdd(TAddCommand command) {
  // The target is the selected node, or the project's own node when nothing is selected and the
  // tree's current item is the root's item.
  TProjectRoot* root = tl_.Context().Root;
  TTimelineEdit* edit = tl_.Edit();
  TTrackDraw* draw = tl_.TrackDraw();
  if (!root || !edit || !draw) return;
  edit->CheckHover();
  TTreeNodeData* hover = edit->HoverNode();
  TTreeNodeData* target = root->SelectedNode();
  if (!target && treeView_ && TTreeItemModel::itemOf(treeView_->currentIndex()) == root->Item())
    target = &root->Node();
  // Video kinds are added for Add video, and for Insert before or after on the master node; every
  // other case adds an effect, which needs a target.
  const bool video = command == TAddCommand::Video ||
                     ((command == TAddCommand::Before || command == TAddCommand::After) &&
                      dynamic_cast<TMasterNode*>(target));
  if (!video && !target) return;
  if ((command == TAddCommand::Before || command == TAddCommand::After ||
       command == TAddCommand::Replace) &&
      !hover)
    return;
  // Adding an effect to a node without pegs asks first; declining cancels the whole command.
  if (!video && target->Pegs.Count() == 0 && !ShowConfirm(NoStopPoint, &tl_)) return;
  if (!onCreateObject_) return;

  TTreeNodes* tree = root->Item()->owner();
  TTreeNodeData* node = nullptr;
  // Painting and the tree stay suspended while the node is made; the catch ends both before
  // rethrowing so a failing creation can't leave Draw doing nothing for good.
  draw->BeginUpdate();
  tree->beginUpdate();
  try {
    // The new node takes its place as soon as it is made, so it shows there while its
    // properties are asked and stays there once they are confirmed.
    node = onCreateObject_(video ? kVideoKinds : kEffectKinds, [&](TTreeNodeData* made) {
      PlaceNewNode(made, command, target, hover);
    });
    // Replacing is finished only once a node was actually made; a cancelled gallery leaves the
    // hovered node untouched.
    if (node && command == TAddCommand::Replace) FinishReplace(node, hover);
  } catch (...) {
    tree->endUpdate();
    draw->EndUpdate();
    throw;
  }
  tree->endUpdate();
  draw->EndUpdate();
  if (!node) return;
  // Once updates resume, the new node fits its pegs, is selected, the project refreshed and the
  // cursor moved to its start.
  node->FitToPegs();
  if (host_) {
    host_->SelectTreeNode(node);
    host_->RefreshProject();
    host_->LocateSelected(false);
  }
  tl_.RequestRepaint();
}

// ---- The node under the pointer

void TTimelineMenu::DeleteClick() {
  TTimelineEdit* edit = tl_.Edit();
  if (!edit || !host_) return;
  edit->CheckHover();
  if (!edit->HoverNode()) return;
  // DeleteSelected acts on the selection, so the hovered node is selected first.
  host_->SelectTreeNode(edit->HoverNode());
  host_->DeleteSelected();
  tl_.RequestRepaint();
}

void TTimelineMenu::LocateClick(int which) {
  // 0 locates the start, 1 the end and 2 only scrolls to where the cursor already is.
  if (host_ && which < 2) host_->LocateSelected(which == 1);
  tl_.ScrollToCursor(2);
}

void TTimelineMenu::EnabledClick() {
  TTreeNodeData* node = HoverNode();
  if (!node) return;
  // Toggles the hovered node, not the selected one, then sends the main window WM_GOTOFRAME.
  node->Enabled = !node->GetEnabled();
  Enabled1->setChecked(node->GetEnabled());
  tl_.RequestRepaint();
  if (QObject* window = tl_.MainWindow()) SendMessage(window, WM_GOTOFRAME, 0, -1);
}

void TTimelineMenu::LockPositionClick() {
  TTreeNodeData* node = HoverNode();
  if (!node) return;
  node->Locked = !node->GetLocked();
  Lockposition1->setChecked(node->GetLocked());
  tl_.RequestRepaint();
}

void TTimelineMenu::SetTrackColorClick() {
  TTreeNodeData* node = HoverNode();
  if (!node) return;
  // The picker reopens, on the node's colour, after each grey choice; only cancelling or another
  // colour ends the loop.
  for (;;) {
    TColor color = node->GetDisplayColor();
    if (!ui().pickColor(color)) return;
    if (color == kGrey) {
      ui().showMessage(
          QStringLiteral("Gray is used for disabled object. Please choose another color."));
      continue;
    }
    node->Color = color;
    tl_.RequestRepaint();
    return;
  }
}

void TTimelineMenu::PropertiesClick() {
  if (host_) host_->ShowProperties();
  // The root is refreshed after the property dialog so the tree shows what it changed.
  if (TProjectRoot* root = tl_.Context().Root) root->Refresh();
  PumpAndRender();
}

TTreeNodeData* TTimelineMenu::HoverNode() const {
  TTimelineEdit* edit = tl_.Edit();
  return edit ? edit->HoverNode() : nullptr;
}

TTreeNodeData* TTimelineMenu::SelectedNode() const {
  TProjectRoot* root = tl_.Context().Root;
  return root ? root->SelectedNode() : nullptr;
}

// Pending events are processed so the repaint happens before WM_GOTOFRAME is posted with the
// current frame.
void TTimelineMenu::PumpAndRender() {
  tl_.RequestRepaint();
  ui().processMessages();
  if (QObject* window = tl_.MainWindow()) PostMessage(window, WM_GOTOFRAME, 0, tl_.FramePos());
}

// ---- Mark-in and mark-out

void TTimelineMenu::MarkInClick() {
  TTimelineEdit* edit = tl_.Edit();
  TTreeNodeData* node = SelectedNode();
  if (!edit || !node) return;
  // The press point's x gives the mark-in time; the cursor then goes to the node's first frame,
  // clamped to 0..INT32_MAX, so a first frame of -3 puts it at frame 0.
  edit->Model().SetMarkIn(node, tl_.Axis().PixelToSeconds(edit->PressPoint()));
  // CheckHover comes before the cursor moves because the node's pegs are gone.
  edit->CheckHover();  // the node's pegs are gone
  tl_.SetFramePos(int32_t(std::clamp<int64_t>(node->GetFirstFrame(), 0, INT32_MAX)));
  PumpAndRender();
}

void TTimelineMenu::MarkOutClick() {
  TTimelineEdit* edit = tl_.Edit();
  TTreeNodeData* node = SelectedNode();
  if (!edit || !node) return;
  const Extended t = tl_.Axis().PixelToSeconds(edit->PressPoint());
  edit->Model().SetMarkOut(node, t);
  edit->CheckHover();
  // The cursor moves to the mark-out time in pixels: 2 s at 25 frames per second and 4 pixels per
  // frame gives 2 x 100 = 200 pixels.
  tl_.SetPixelPos(t * tl_.Axis().PixelsPerSecond());
  PumpAndRender();
}

void TTimelineMenu::ReleaseMarkClick(bool out) {
  TTimelineEdit* edit = tl_.Edit();
  TTreeNodeData* node = SelectedNode();
  if (!edit || !node) return;
  if (out)
    edit->Model().ReleaseMarkOut(node);
  else
    edit->Model().ReleaseMarkIn(node);
  // Hover is refreshed after the release, since the node's bar has changed under the pointer.
  edit->CheckHover();
  tl_.RequestRepaint();
}

}  // namespace kv
