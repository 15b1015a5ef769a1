// Editing on the timeline's track picture: hovering, pressing and dragging stop points, pegs and
// nodes, the double clicks and the popup menu PopTrack with its commands.
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/EditorMessages.h"
#include "editor/FormControls.h"
#include "editor/MyTimeline.h"
#include "editor/TreeModel.h"
#include "media/ConfirmDlg.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// A pointer closer than this to a node's start or end pixel grabs that edge; the same distance is
// the dead zone a drag must leave before DragStep moves anything.
constexpr int kNear = 8;  // pixels within which edges, stop points and pegs are hit
// The track-colour dialog refuses this colour and asks again, because the picture draws disabled
// nodes in it.
constexpr TColor kGrey = 0x808080;

bool isMovie(TTreeNodeData* n) {
  return dynamic_cast<TMovieNode*>(n) != nullptr;
}

bool isTransition(TTreeNodeData* n) {
  return dynamic_cast<TTransNode*>(n) != nullptr;
}

}  // namespace

// Builds PopTrack and its submenus and connects each item to its command. Which items are visible,
// enabled or ticked is worked out each time by PopTrackPopup and MarkMenuPopup, not here.
void TTimeline::BuildMenu() {
  PopTrack = new QMenu(this);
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
  // Checkable so that PopTrackPopup can tick them from the selected node's enabled and locked
  // state.
  Enabled1->setCheckable(true);
  Lockposition1->setCheckable(true);
  PopTrack->addSeparator();
  Properties1 = makeAction(PopTrack, "Properties1", QStringLiteral("Properties"));

  // Connects an action to a member command that takes no arguments, run through guarded like the
  // lambdas below.
  const auto on = [this](QAction* a, auto f) {
    connect(a, &QAction::triggered, this, [this, f] { guarded([&] { (this->*f)(); }); });
  };
  connect(Addvideo1, &QAction::triggered, this,
          [this] { guarded([&] { RunAdd(TAddCommand::Video); }); });
  connect(Addeffect1, &QAction::triggered, this,
          [this] { guarded([&] { RunAdd(TAddCommand::Effect); }); });
  connect(Insertbefore1, &QAction::triggered, this,
          [this] { guarded([&] { RunAdd(TAddCommand::Before); }); });
  connect(Insertafter1, &QAction::triggered, this,
          [this] { guarded([&] { RunAdd(TAddCommand::After); }); });
  connect(Replaceeffect1, &QAction::triggered, this,
          [this] { guarded([&] { RunAdd(TAddCommand::Replace); }); });
  connect(Beginingposition1, &QAction::triggered, this,
          [this] { guarded([&] { LocateClick(0); }); });
  connect(Endingposition1, &QAction::triggered, this, [this] { guarded([&] { LocateClick(1); }); });
  connect(Currentposition1, &QAction::triggered, this,
          [this] { guarded([&] { LocateClick(2); }); });
  on(Delete1, &TTimeline::DeleteClick);
  on(SetasMarkinpoint1, &TTimeline::MarkInClick);
  on(SetasMarkoutpoint1, &TTimeline::MarkOutClick);
  on(ReleaseMarkinpoint1, &TTimeline::ReleaseMarkInClick);
  on(ReleaseMarkoutpoint1, &TTimeline::ReleaseMarkOutClick);
  connect(Useviewerformarking1, &QAction::triggered, this, [this] {
    guarded([&] {
      if (host_) host_->ShowMovieRange();
    });
  });
  on(Addpeg1, &TTimeline::AddPegClick);
  on(Deletepeg1, &TTimeline::DeletePegClick);
  on(Clearpegs1, &TTimeline::ClearPegsClick);
  on(Addstoppoint1, &TTimeline::AddStopPointClick);
  on(Deletestoppoint1, &TTimeline::DeleteStopPointClick);
  on(Clearstoppoints1, &TTimeline::ClearStopPointsClick);
  on(Enabled1, &TTimeline::EnabledClick);
  on(Lockposition1, &TTimeline::LockPositionClick);
  on(Settrackcolor1, &TTimeline::SetTrackColorClick);
  on(Properties1, &TTimeline::PropertiesClick);
  // The mark submenu's states depend on the press point and the selected node, so they are
  // computed as it opens rather than when PopTrack opens.
  connect(MarkinandMarkout1, &QMenu::aboutToShow, this,
          [this] { guarded([&] { MarkMenuPopup(); }); });
}

// ---- Hover pointers

void TTimeline::ClearHover() {
  // Called by the tree observer before any insert, remove, move or reset, so no hover pointer
  // outlives the node or point it names.
  hoverStop_ = nullptr;
  hoverPeg_ = nullptr;
  hoverNode_ = nullptr;
  // A drag whose object went away drags nothing.
  if (dragMode_ != 0) dragMode_ = 0;
}

// Drops hover pointers to stop points or pegs that are no longer in their lists; every command
// that uses them calls this first.
void TTimeline::CheckHover() {
  // Stop points and pegs are held in lists of two at most: look them up before any use.
  TProjectNode* project = context_.Project;
  if (!project) {
    ClearHover();
    return;
  }
  // Stop points are held in the project's own Pegs list.
  if (hoverStop_) {
    bool found = false;
    for (int i = 0; i < project->Pegs.Count(); ++i)
      found = found || project->Pegs.Get(i) == hoverStop_;
    if (!found) hoverStop_ = nullptr;
  }
  // Only the selected node's pegs count: a peg of any other node is dropped here.
  if (hoverPeg_) {
    TTreeNodeData* node = project->GetSelectedNode();
    bool found = false;
    for (int i = 0; node && i < node->Pegs.Count(); ++i)
      found = found || node->Pegs.Get(i) == hoverPeg_;
    if (!found) hoverPeg_ = nullptr;
  }
}

// The press is kept in screen coordinates, so commands run later from the menu or a double click
// can map it back into the image.
QPoint TTimeline::PressPoint() const {
  return Image1->mapFromGlobal(pressScreenPoint_);
}

// ---- Mouse on the picture

void TTimeline::Image1MouseMove(Qt::KeyboardModifiers mods, const QPoint& p, const QPoint& global) {
  // Reports the frame and snapped time under the pointer, then either updates the hover pointers
  // and cursor shape or, while a drag is armed, hands the move to DragStep.
  if (!trackDraw_) return;
  Extended t = PixelToSeconds(p);
  if (context_.OnCursorPosition) context_.OnCursorPosition(SecondsToFrame(t), SnapToFrame(t));
  // In rubber-band mode only the node under the pointer is tracked; stop points, pegs and the
  // cursor shape are left alone.
  if (host_ && host_->IsRubberBand()) {
    hoverNode_ = trackDraw_->ObjectAt(p.y(), t);
    return;
  }
  if (!dragPending_) {
    hoverStop_ = trackDraw_->FindStopPoint(p.y(), t);
    hoverPeg_ = trackDraw_->FindPeg(p.y(), t);
    hoverNode_ = trackDraw_->ObjectAt(p.y(), t);
    // Without Ctrl a node shows only the hand, matching Image1MouseDown, where a press without
    // Ctrl drags nothing. With Ctrl the shape shows what a drag would do: split at an edge, size
    // in the middle, forbidden when locked.
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (hoverStop_ || hoverPeg_) {
      shape = Qt::PointingHandCursor;
    } else if (TTreeNodeData* n = hoverNode_) {
      if (!mods.testFlag(Qt::ControlModifier)) {
        shape = Qt::PointingHandCursor;
      } else if (n->FreePosition || isTransition(n) || isMovie(n)) {
        const int startX = SecondsToPixel(n->GetStart(), p.y()).x();
        const int endX = SecondsToPixel(n->GetEndTime(), p.y()).x();
        if (n->GetLocked())
          shape = Qt::ForbiddenCursor;
        else if (std::abs(endX - p.x()) < kNear)
          shape = Qt::SplitHCursor;
        else if (std::abs(startX - p.x()) < kNear)
          shape = isMovie(n) ? Qt::ArrowCursor : Qt::SplitHCursor;
        else
          shape = isMovie(n) || n->FreePosition ? Qt::SizeHorCursor : Qt::ArrowCursor;
      }
    }
    Image1->setCursor(shape);
    return;
  }
  // A drag was armed by Image1MouseDown: the move edits the grabbed object instead of updating the
  // hover pointers.
  DragStep(t, global);
}

// Runs one step of the drag chosen by dragMode_. It passes the pointer's shift in seconds and the
// value recorded at the press to TTrackDraw, compares the edited value with its value before the
// step, and repaints only when something changed.
void TTimeline::DragStep(Extended t, const QPoint& global) {
  // processMessages below can deliver another mouse move while a step is still running; that
  // nested move is ignored.
  if (inImageDrag_) return;
  // Dead zone: moves within kNear pixels of dragStartX_ do nothing, so a plain click does not
  // nudge the object.
  if (std::abs(global.x() - dragStartX_) < kNear) return;
  CheckHover();
  // Sets inImageDrag_ for the rest of the step and clears it on every way out, exceptions
  // included.
  struct Step {
    bool& flag;
    explicit Step(bool& f) : flag(f) { flag = true; }
    ~Step() { flag = false; }
  } step(inImageDrag_);
  TProjectNode* project = context_.Project;
  // Shift measured from the press point, not from the previous move, so each step starts over from
  // pressValue_. Example: pressed at 3.00 s, pointer now at 3.48 s gives dt 0.48.
  const Extended dt = t - PixelToSeconds(PressPoint());
  t = SnapToFrame(t);
  TTreeNodeData* node = hoverNode_;
  bool changed = false;
  const auto refresh = [&] {
    if (project) project->Refresh();
  };
  switch (dragMode_) {
    case 2:
      if (hoverStop_) {
        const Extended before = hoverStop_->GetTime();
        trackDraw_->MoveStopPoint(hoverStop_, t);
        changed = hoverStop_->GetTime() != before;
      }
      break;
    case 3:
      if (hoverPeg_) {
        const Extended before = hoverPeg_->GetTime();
        trackDraw_->MovePeg(hoverPeg_, t);
        changed = hoverPeg_->GetTime() != before;
      }
      break;
    case 4:
      // Once a node drag has started the dead zone is dropped, so the node can come back to within
      // kNear pixels of where it was pressed.
      dragStartX_ = -1000;
      if (!node) break;
      if (node->GetLocked()) {
        Image1->setCursor(Qt::ForbiddenCursor);
      } else if (node->FreePosition) {
        Image1->setCursor(Qt::SizeHorCursor);
        const Extended before = node->GetOffset();
        trackDraw_->MoveObject(node, dt, pressValue_);
        changed = node->GetOffset() != before;
        if (changed) refresh();
      } else {
        Image1->setCursor(Qt::ForbiddenCursor);
      }
      break;
    case 5:
    case 6: {
      dragStartX_ = -1000;
      if (!node) break;
      // Only free-positioned nodes and transitions can have their edges dragged; a locked node
      // cannot.
      if (node->GetLocked() || !(node->FreePosition || isTransition(node))) {
        Image1->setCursor(Qt::ForbiddenCursor);
        break;
      }
      Image1->setCursor(Qt::SplitHCursor);
      const Extended beforeOffset = node->GetOffset();
      const Extended beforeLength = node->UserDuration;
      const bool beforeNatural = node->UseNaturalDuration;
      if (dragMode_ == 5)
        trackDraw_->ResizeEnd(node, dt, pressValue_);
      else if (node->FreePosition)
        trackDraw_->MoveStart(node, dt, pressValue_);
      else  // dragging a transition's start to the left lengthens it
        trackDraw_->ResizeEnd(node, -dt, pressValue_);
      changed = node->GetOffset() != beforeOffset || node->UserDuration != beforeLength ||
                node->UseNaturalDuration != beforeNatural;
      refresh();
      break;
    }
    case 7:
      if (auto* movie = dynamic_cast<TMovieNode*>(node)) {
        Image1->setCursor(Qt::SizeHorCursor);
        const TPartialInfo before = movie->Range;
        // The picture follows the pointer: dragging right brings the in point earlier.
        trackDraw_->MoveStart(movie, -dt, pressValue_);
        changed = !(movie->Range == before);
        refresh();
      }
      break;
    case 8:
      if (auto* movie = dynamic_cast<TMovieNode*>(node)) {
        Image1->setCursor(Qt::SplitHCursor);
        const TPartialInfo before = movie->Range;
        trackDraw_->ResizeEnd(movie, dt, pressValue_);
        refresh();
        changed = !(movie->Range == before);
        if (movie->Range.EndTime != before.EndTime)
          SetPixelPos(movie->GetEndTime() * axis_.PixelsPerSecond());
      }
      break;
    default:
      break;
  }
  // Lets the picture and the project catch up before the main window is asked to render the frame.
  ui().processMessages();
  if (mainWindow_) PostMessage(mainWindow_, WM_RENDERFRAME);
  if (changed) RequestRepaint();
}

void TTimeline::Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& p,
                                const QPoint& global) {
  // Picks the drag mode from what lies under the pointer: stop point 2, peg 3, and on a node its
  // start edge 6, its end edge 8 for a clip or 5 otherwise, its body 7 for a clip or 4 otherwise.
  // pressValue_ keeps the value that mode edits.
  if (!trackDraw_) return;
  // While the preview plays a press selects and drags nothing.
  if (host_ && host_->IsPlaying()) {
    dragMode_ = 0;
    popupEnabled_ = false;
    return;
  }
  popupEnabled_ = true;
  pressScreenPoint_ = global;
  CheckHover();
  dragMode_ = 0;
  pressValue_ = 0;
  if (hoverStop_) {
    dragMode_ = 2;
  } else if (hoverPeg_) {
    dragMode_ = 3;
  } else if (TTreeNodeData* n = hoverNode_) {
    const bool movie = isMovie(n);
    const int startX = SecondsToPixel(n->GetStart(), p.y()).x();
    const int endX = SecondsToPixel(n->GetEndTime(), p.y()).x();
    // The start edge is tested first, so on a node narrower than twice kNear a press near both
    // edges grabs the start. Example: a 10-pixel node pressed 4 pixels from each edge gives mode
    // 6.
    if (std::abs(startX - p.x()) < kNear) {
      dragMode_ = 6;
      pressValue_ = isTransition(n) ? n->GetDuration() : n->GetOffset();
    } else if (std::abs(endX - p.x()) < kNear) {
      if (auto* mv = dynamic_cast<TMovieNode*>(n)) {
        dragMode_ = 8;
        // An end time of 0 is replaced by the clip's natural duration, so the drag begins from a
        // real end value.
        if (mv->Range.EndTime == 0) mv->Range.EndTime = mv->GetNaturalDuration();
        pressValue_ = mv->Range.EndTime;
      } else {
        dragMode_ = 5;
        pressValue_ = n->GetDuration();
      }
    } else if (movie) {
      dragMode_ = 7;
      pressValue_ = static_cast<TMovieNode*>(n)->Range.StartTime;
    } else {
      dragMode_ = 4;
      pressValue_ = n->GetOffset();
    }
    // Without Ctrl a press on a node arms mode 1, which DragStep passes over; the release still
    // selects the node.
    if (!mods.testFlag(Qt::ControlModifier)) dragMode_ = 1;
  }
  // Other buttons keep the mode just chosen but select nothing and arm no drag.
  if (button != Qt::LeftButton) return;
  trackDraw_->SelectStopPoint(hoverStop_);
  trackDraw_->SelectPeg(hoverPeg_);
  if (!hoverNode_) {
    trackDraw_->SelectObject(nullptr);
    RequestRepaint();
  }
  if (dragMode_ != 0) {
    dragStartX_ = global.x();
    dragPending_ = true;
  }
}

void TTimeline::Image1MouseUp() {
  // Only a press that armed a drag ends here. The stop point or peg that was dragged is
  // deselected, and the node under the pointer becomes the selection in the picture and in the
  // tree.
  if (!dragPending_ || !trackDraw_) return;
  dragPending_ = false;
  CheckHover();
  if (hoverStop_)
    hoverStop_->Selected = false;
  else if (hoverPeg_)
    hoverPeg_->Selected = false;
  trackDraw_->SelectObject(hoverNode_);
  if (hoverNode_) {
    if (host_) host_->SelectTreeNode(hoverNode_);
    if (mainWindow_) PostMessage(mainWindow_, WM_GOTOFRAME, 0, -1);
  }
  Image1->setCursor(Qt::ArrowCursor);
  RequestRepaint();
}

void TTimeline::Image1DblClick(const QPoint& p) {
  if (!trackDraw_) return;
  // Stored as the press point so that the add commands place the new stop point or peg where the
  // double click was.
  pressScreenPoint_ = Image1->mapToGlobal(p);
  const Extended t = PixelToSeconds(p);
  // In the stop-point row a double click removes the stop point under the pointer or adds one
  // there; on other rows it does the same with pegs.
  if (trackDraw_->InStopBandRow(p.y())) {
    hoverStop_ = trackDraw_->FindStopPoint(p.y(), t);
    if (hoverStop_)
      DeleteStopPointClick();
    else
      AddStopPointClick();
  } else {
    hoverPeg_ = trackDraw_->FindPeg(p.y(), t);
    if (hoverPeg_)
      DeletePegClick();
    else
      AddPegClick();
  }
}

// ---- The popup menu

void TTimeline::PopTrackPopup() {
  if (!trackDraw_) return;
  CheckHover();
  const QList<QAction*> top = PopTrack->actions();
  const QPoint press = PressPoint();
  // Over the stop-point band, where no node lies, the menu holds the stop points' commands.
  if (!trackDraw_->RubberBandMode && !hoverNode_ && trackDraw_->InStopBand(press)) {
    for (QAction* a : top) a->setVisible(a == Stoppoint1->menuAction());
    Deletestoppoint1->setEnabled(hoverStop_ != nullptr);
    return;
  }
  // In rubber-band mode, or on empty track, nothing is shown.
  if (trackDraw_->RubberBandMode || !hoverNode_) {
    for (QAction* a : top) a->setVisible(false);
    return;
  }
  for (QAction* a : top) a->setVisible(true);
  // The node under the press becomes the selected one in the picture before the items are enabled.
  TTreeNodeData* atPress = ObjectAt(press);
  if (atPress) {
    trackDraw_->SelectObject(atPress);
    RequestRepaint();
  }
  TTreeNodeData* selected = context_.Project ? context_.Project->GetSelectedNode() : nullptr;
  Addvideo1->setEnabled(true);
  for (QAction* a :
       {Properties1, Peg1->menuAction(), MarkinandMarkout1->menuAction(), Settings1->menuAction()})
    a->setEnabled(atPress != nullptr);
  for (QAction* a : {Settrackcolor1, Delete1, Addeffect1, Insertafter1})
    a->setEnabled(hoverNode_ != nullptr);
  Deletestoppoint1->setEnabled(hoverStop_ != nullptr);
  if (selected) {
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
    // Runs after the loop above, so with no selected node Add effect is disabled even over a node.
    for (QAction* a : {Enabled1, Lockposition1, Addeffect1, Useviewerformarking1}) {
      a->setChecked(false);
      a->setEnabled(false);
    }
  }
  Locate1->menuAction()->setEnabled(selected != nullptr);
  Insertbefore1->setEnabled(atPress != nullptr);
  // Copies Insert before's state, overriding the one set above from hoverNode_.
  Insertafter1->setEnabled(Insertbefore1->isEnabled());
  Replaceeffect1->setEnabled(hoverNode_ && hoverNode_->FreePosition);
}

void TTimeline::MarkMenuPopup() {
  TTreeNodeData* selected = context_.Project ? context_.Project->GetSelectedNode() : nullptr;
  const QList<QAction*> items = {SetasMarkinpoint1, SetasMarkoutpoint1, ReleaseMarkinpoint1,
                                 ReleaseMarkoutpoint1, Useviewerformarking1};
  // The mark items apply only when the press lies inside the selected node's bar.
  if (!selected || !selected->TimelineRect.contains(PressPoint())) {
    for (QAction* a : items) a->setEnabled(false);
    return;
  }
  // Nodes with a source range release a mark by setting FromStart or ToEnd back. Other nodes count
  // a mark-in as a positive offset and a mark-out as a user duration in place of the natural one.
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

// ---- Commands

void TTimeline::AddVideo() {
  RunAdd(TAddCommand::Video);
}

void TTimeline::AddEffect() {
  RunAdd(TAddCommand::Effect);
}

// Adds a video or effect node through the gallery callback and places it by command relative to
// the selected node and the node under the pointer. The new node is fitted to its pegs, selected,
// and the cursor goes to its start.
void TTimeline::RunAdd(TAddCommand command) {
  TProjectNode* project = context_.Project;
  if (!project || !trackDraw_) return;
  CheckHover();
  TTreeNodeData* hover = hoverNode_;
  TTreeNodeData* target = project->GetSelectedNode();
  // With no selected node, a tree whose current item is the project itself makes the project the
  // target.
  if (!target && treeView_ &&
      TTreeItemModel::itemOf(treeView_->currentIndex()) == project->TreeNode)
    target = project;
  // Insert before or after on a master node adds video; every other command except Video adds an
  // effect.
  const bool video = command == TAddCommand::Video ||
                     ((command == TAddCommand::Before || command == TAddCommand::After) &&
                      dynamic_cast<TMasterNode*>(target));
  if (!video && !target) return;
  if ((command == TAddCommand::Before || command == TAddCommand::After ||
       command == TAddCommand::Replace) &&
      !hover)
    return;
  // An effect added to a target without pegs first asks the NoStopPoint question; a refusal
  // cancels the add.
  if (!video && target->Pegs.Count() == 0 && !ShowConfirm(NoStopPoint, this)) return;
  if (!onCreateObject_) return;

  TTreeNodes* tree = project->TreeNode->owner();
  TTreeNodeData* node = nullptr;
  // Both update brackets are closed on the normal path and on an exception, which is then passed
  // on.
  trackDraw_->BeginUpdate();
  tree->beginUpdate();
  try {
    // The new node takes its place as soon as it is made, so it shows there while its
    // properties are asked and stays there once they are confirmed.
    node = onCreateObject_(video ? kVideoKinds : kEffectKinds, [&](TTreeNodeData* made) {
      PlaceNewNode(made, command, target, hover);
    });
    if (node && command == TAddCommand::Replace) FinishReplace(node, hover);
  } catch (...) {
    tree->endUpdate();
    trackDraw_->EndUpdate();
    throw;
  }
  tree->endUpdate();
  trackDraw_->EndUpdate();
  if (!node) return;
  node->FitToPegs();
  if (host_) {
    host_->SelectTreeNode(node);
    host_->RefreshProject();
    host_->LocateSelected(false);
  }
  RequestRepaint();
}

void TTimeline::DeleteClick() {
  CheckHover();
  if (!hoverNode_ || !host_) return;
  // The host deletes the selected node, so the node under the pointer is selected first.
  host_->SelectTreeNode(hoverNode_);
  host_->DeleteSelected();
  RequestRepaint();
}

void TTimeline::LocateClick(int which) {
  // Start (0) and end (1) move the cursor through the host; 2 leaves the cursor where it is and
  // only scrolls it into the middle of the view.
  if (host_ && which < 2) host_->LocateSelected(which == 1);
  ScrollToCursor(2);
}

// Repaints, lets pending events run, then asks the main window for the frame at the cursor.
void TTimeline::PumpAndRender() {
  RequestRepaint();
  ui().processMessages();
  if (mainWindow_) PostMessage(mainWindow_, WM_GOTOFRAME, 0, FramePos());
}

void TTimeline::AddStopPointClick() {
  TProjectNode* project = context_.Project;
  // A project with no duration takes no stop point.
  if (!project || !trackDraw_ || project->GetDuration() == 0) return;
  // At most two stop points are kept: a third replaces both, after a question.
  if (project->Pegs.Count() >= 2) {
    if (ui().messageBox(
            QStringLiteral(
                "There are already two stop-points exist. Delete these stop-points first?"),
            QStringLiteral("Confirmation"), MsgButtons::OkCancel, MsgType::Question) != mrOk)
      return;
    // Both pointers to the points being cleared are dropped first, so neither the hover nor a
    // running drag names a cleared point.
    hoverStop_ = nullptr;
    if (dragMode_ == 2) dragMode_ = 0;
    project->Pegs.Clear();
  }
  // At the time pointed at, from the band or from any row.
  trackDraw_->AddStopPoint(SnapToFrame(PixelToSeconds(PressPoint())));
  RequestRepaint();
}

void TTimeline::DeleteStopPointClick() {
  TProjectNode* project = context_.Project;
  CheckHover();
  if (!project || !hoverStop_) return;
  for (int i = 0; i < project->Pegs.Count(); ++i)
    if (project->Pegs.Get(i) == hoverStop_) {
      // The hover pointer and a running stop-point drag are dropped before the entry is removed.
      hoverStop_ = nullptr;
      if (dragMode_ == 2) dragMode_ = 0;
      project->Pegs.Delete(i);
      break;
    }
  RequestRepaint();
}

void TTimeline::ClearStopPointsClick() {
  if (!context_.Project) return;
  hoverStop_ = nullptr;
  if (dragMode_ == 2) dragMode_ = 0;
  context_.Project->Pegs.Clear();
  RequestRepaint();
}

void TTimeline::AddPegClick() {
  TProjectNode* project = context_.Project;
  if (!project || !trackDraw_) return;
  TTreeNodeData* node = project->GetSelectedNode();
  if (!node) return;
  if (node->GetSealed()) {
    ui().showMessage(QStringLiteral("Sealed object can not have peg."));
    return;
  }
  // A node keeps at most two pegs: a third replaces both, after a question.
  if (node->Pegs.Count() >= 2) {
    if (ui().messageBox(
            QStringLiteral("There are already two pegs exists. Delete these pegs first?"),
            QStringLiteral("Confirmation"), MsgButtons::OkCancel, MsgType::Question) != mrOk)
      return;
    hoverPeg_ = nullptr;
    if (dragMode_ == 3) dragMode_ = 0;
    node->Pegs.Clear();
  }
  const QPoint press = PressPoint();
  trackDraw_->AddPeg(press.y(), SnapToFrame(PixelToSeconds(press)));
  RequestRepaint();
}

void TTimeline::DeletePegClick() {
  TProjectNode* project = context_.Project;
  CheckHover();
  TTreeNodeData* node = project ? project->GetSelectedNode() : nullptr;
  if (!node || !hoverPeg_) return;
  for (int i = 0; i < node->Pegs.Count(); ++i)
    if (node->Pegs.Get(i) == hoverPeg_) {
      hoverPeg_ = nullptr;
      if (dragMode_ == 3) dragMode_ = 0;
      node->Pegs.Delete(i);
      break;
    }
  RequestRepaint();
}

void TTimeline::ClearPegsClick() {
  TTreeNodeData* node = context_.Project ? context_.Project->GetSelectedNode() : nullptr;
  if (!node) return;
  hoverPeg_ = nullptr;
  if (dragMode_ == 3) dragMode_ = 0;
  node->Pegs.Clear();
  RequestRepaint();
}

void TTimeline::EnabledClick() {
  CheckHover();
  if (!hoverNode_) return;
  hoverNode_->Enabled = !hoverNode_->GetEnabled();
  Enabled1->setChecked(hoverNode_->GetEnabled());
  RequestRepaint();
  // Asks the main window for a new frame, since enabling or disabling a node changes what is
  // rendered.
  if (mainWindow_) SendMessage(mainWindow_, WM_GOTOFRAME, 0, -1);
}

void TTimeline::LockPositionClick() {
  CheckHover();
  if (!hoverNode_) return;
  hoverNode_->Locked = !hoverNode_->GetLocked();
  Lockposition1->setChecked(hoverNode_->GetLocked());
  RequestRepaint();
}

void TTimeline::SetTrackColorClick() {
  CheckHover();
  TTreeNodeData* node = hoverNode_;
  if (!node) return;
  // Asks again until a colour other than kGrey is picked or the dialog is cancelled.
  for (;;) {
    TColor color = node->GetDisplayColor();
    if (!ui().pickColor(color)) return;
    if (color == kGrey) {
      ui().showMessage(
          QStringLiteral("Gray is used for disabled object. Please choose another color."));
      continue;
    }
    node->Color = color;
    RequestRepaint();
    return;
  }
}

void TTimeline::PropertiesClick() {
  if (host_) host_->ShowProperties();
  // The dialog may have changed the node, so the project is refreshed before the frame is
  // rendered.
  if (context_.Project) context_.Project->Refresh();
  PumpAndRender();
}

// Sets the selected node's in point to the pressed time, clears its pegs, and puts the cursor on
// the node's first frame, clamped to the int32 range.
void TTimeline::MarkInClick() {
  TProjectNode* project = context_.Project;
  TTreeNodeData* node = project ? project->GetSelectedNode() : nullptr;
  if (!node) return;
  const Extended t = PixelToSeconds(PressPoint());
  Extended s = node->GetStart();
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    // s becomes the timeline time of the source's time 0. Example: node at 10 s with StartTime 2
    // gives s 8; a press at 12 s sets StartTime to 4.
    if (!durable->Range.FromStart) s -= durable->Range.StartTime;
    durable->Range.FromStart = false;
    durable->Range.StartTime = t - s;
  } else {
    TTreeNodeData* parent = node->GetParentNode();
    const Extended old = node->GetOffset();
    node->SetOffset(t - (parent ? parent->GetStart() : 0));
    // Shrinks the duration by the offset's growth, so the node's end stays put. Example: parent at
    // 5 s, old offset 1, press at 8 s gives offset 3 and a duration 2 s shorter.
    node->UserDuration -= node->GetOffset() - old;
  }
  node->Pegs.Clear();
  hoverPeg_ = nullptr;
  project->Refresh();
  SetFramePos(int32_t(std::clamp<int64_t>(node->GetFirstFrame(), 0, INT32_MAX)));
  PumpAndRender();
}

void TTimeline::MarkOutClick() {
  TProjectNode* project = context_.Project;
  TTreeNodeData* node = project ? project->GetSelectedNode() : nullptr;
  if (!node) return;
  const QPoint press = PressPoint();
  const Extended t = PixelToSeconds(press);
  const Extended s = node->GetStart();
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    durable->Range.ToEnd = false;
    // The out point is kept in the source's time.
    durable->Range.EndTime = t - s + (durable->Range.FromStart ? 0 : durable->Range.StartTime);
  } else {
    TTreeNodeData* parent = node->GetParentNode();
    node->UseNaturalDuration = false;
    // Example: parent at 5 s, offset 1, press at 9 s gives a duration of 3 s.
    node->UserDuration = t - (parent ? parent->GetStart() : 0) - node->GetOffset();
  }
  node->Pegs.Clear();
  hoverPeg_ = nullptr;
  project->Refresh();
  // The cursor moves to the new out point.
  SetPixelPos(t * axis_.PixelsPerSecond());
  PumpAndRender();
}

void TTimeline::ReleaseMarkInClick() {
  TProjectNode* project = context_.Project;
  TTreeNodeData* node = project ? project->GetSelectedNode() : nullptr;
  if (!node) return;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    durable->Range.FromStart = true;
  } else {
    // Lengthens the node by its offset as the offset goes to 0, so the end stays put. Example:
    // offset 2 and duration 3 give offset 0 and duration 5.
    node->UserDuration += node->GetOffset();
    node->SetOffset(0);
  }
  node->Pegs.Clear();
  hoverPeg_ = nullptr;
  project->Refresh();
  RequestRepaint();
}

void TTimeline::ReleaseMarkOutClick() {
  TProjectNode* project = context_.Project;
  TTreeNodeData* node = project ? project->GetSelectedNode() : nullptr;
  if (!node) return;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node))
    durable->Range.ToEnd = true;
  else
    node->UseNaturalDuration = true;
  node->Pegs.Clear();
  hoverPeg_ = nullptr;
  project->Refresh();
  RequestRepaint();
}

}  // namespace kv
