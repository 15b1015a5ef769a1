/*
 * Turns mouse and key events on the timeline picture into edits. The event filter sends each event
 * to Press, Move, Release or DoubleClick. Those handlers ask TTrackDraw what lies under the
 * pointer and keep it in the hover fields. Press picks a drag mode and the value being dragged.
 * Move then calls DragStep, which hands each step to TTimelineModel, asks the main window to
 * render and requests a repaint. Tree changes, and the commands on stop points and pegs, clear the
 * hover fields, so a removed object is never dragged afterwards.
 */
#include "editor/timeline/MyTimelineEdit.h"

#include <QMouseEvent>
#include <cmath>
#include <cstdint>

#include "editor/base/EditorMessages.h"
#include "editor/base/FormControls.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyTimeline.h"
#include "platform/Application.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Used as the drag threshold in DragStep as well as the reach of the edge tests here.
constexpr int kNear = 8;  // pixels within which edges, stop points and pegs are hit

bool isMovie(TTreeNodeData* n) {
  return dynamic_cast<TMovieNode*>(n) != nullptr;
}

// Where p lies on node's bar: within reach of its start, of its end (tested in that order), or on
// its body.
TBarZone zoneAt(const TTimeAxis& axis, TTreeNodeData* node, const QPoint& p) {
  // The start is tested first, so on a bar narrower than kNear pixels a press near both ends
  // chooses Start.
  if (std::abs(axis.SecondsToPixel(node->GetStart(), p.y()).x() - p.x()) < kNear)
    return TBarZone::Start;
  if (std::abs(axis.SecondsToPixel(node->GetEndTime(), p.y()).x() - p.x()) < kNear)
    return TBarZone::End;
  return TBarZone::Body;
}

// The pointer's shape over a node with Ctrl held: what a press there would drag.
Qt::CursorShape ctrlShape(const TTimeAxis& axis, TTreeNodeData* n, const QPoint& p) {
  // Only free-positioned nodes, transitions and movies get a drag shape; every other node keeps
  // the arrow.
  if (!(n->FreePosition || AsTransition(n) || isMovie(n))) return Qt::ArrowCursor;
  if (n->GetLocked()) return Qt::ForbiddenCursor;
  // Unlike zoneAt, the end is tested before the start here.
  if (std::abs(axis.SecondsToPixel(n->GetEndTime(), p.y()).x() - p.x()) < kNear)
    return Qt::SplitHCursor;
  if (std::abs(axis.SecondsToPixel(n->GetStart(), p.y()).x() - p.x()) < kNear)
    return isMovie(n) ? Qt::ArrowCursor : Qt::SplitHCursor;
  return isMovie(n) || n->FreePosition ? Qt::SizeHorCursor : Qt::ArrowCursor;
}

// The pointer's shape while a node's drag of mode goes on.
Qt::CursorShape dragShape(TDragMode mode, TEditResult result) {
  // A refused step shows the forbidden shape whatever the mode is.
  if (result == TEditResult::Refused) return Qt::ForbiddenCursor;
  return mode == TDragMode::Move || mode == TDragMode::Slip ? Qt::SizeHorCursor : Qt::SplitHCursor;
}

}  // namespace

// model_ edits the root's own node; with no root it gets nullptr.
TTimelineEdit::TTimelineEdit(TTimeline& timeline, TTrackDraw& draw, TProjectRoot* root,
                             TTimelineHost* host)
    : tl_(timeline), draw_(draw), root_(root), host_(host), model_(root ? &root->Node() : nullptr) {
  // Observing the tree that owns the root's item lets any insert, remove, move or reset clear the
  // hover pointers before they can dangle.
  if (root_ && root_->Item()) {
    observedTree_ = root_->Item()->owner();
    observedTree_->addObserver(this);
  }
  // Every mouse and key event of the picture reaches this object through eventFilter.
  tl_.Image1->installEventFilter(this);
}

// Stops observing the tree whose observer list this object was added to in the constructor.
TTimelineEdit::~TTimelineEdit() {
  if (observedTree_) observedTree_->removeObserver(this);
}

QPoint TTimelineEdit::PressPoint() const {
  // The press is stored in screen coordinates and mapped with the picture's current position, so
  // it stays correct if the picture moves.
  return tl_.Image1->mapFromGlobal(pressScreenPoint_);
}

// ---- What the pointer is over

void TTimelineEdit::ClearHover() {
  hoverStop_ = nullptr;
  hoverPeg_ = nullptr;
  hoverNode_ = nullptr;
  // A drag whose object went away drags nothing.
  dragMode_ = TDragMode::None;
}

// Nodes are not checked here; tree changes clear hoverNode_ through the observer callbacks.
void TTimelineEdit::CheckHover() {
  // Stop points and pegs are held in lists of two at most: look them up before any use.
  if (!root_) {
    ClearHover();
    return;
  }
  // A stop point that its list no longer holds is dropped, so it is never dereferenced after
  // deletion.
  if (hoverStop_ && !TTimelineModel::Holds(root_->StopPoints(), hoverStop_)) hoverStop_ = nullptr;
  // Pegs belong to the selected node, so the list itself may be missing; a peg is then dropped as
  // well.
  const TStopList* pegs = ListOf(true);
  if (hoverPeg_ && !(pegs && TTimelineModel::Holds(*pegs, hoverPeg_))) hoverPeg_ = nullptr;
}

TStopList* TTimelineEdit::ListOf(bool pegs) const {
  if (!root_) return nullptr;
  if (!pegs) return &root_->StopPoints();
  // With no selected node there is no peg list, and callers must accept nullptr.
  TTreeNodeData* node = root_->SelectedNode();
  return node ? &node->Pegs : nullptr;
}

void TTimelineEdit::ForgetPoint(bool pegs) {
  (pegs ? hoverPeg_ : hoverStop_) = nullptr;
  // A drag of the forgotten kind stops too; a drag of a node or of the other point kind goes on.
  if (dragMode_ == (pegs ? TDragMode::Peg : TDragMode::StopPoint)) dragMode_ = TDragMode::None;
}

// ---- The mouse on the picture

void TTimelineEdit::Move(Qt::KeyboardModifiers mods, const QPoint& p, const QPoint& global) {
  // Every move reports the frame under the pointer and the snapped time, even during a drag or a
  // rubber band.
  const TTimeAxis& axis = tl_.Axis();
  const Extended t = axis.PixelToSeconds(p);
  const TTimelineContext& context = tl_.Context();
  if (context.OnCursorPosition)
    context.OnCursorPosition(axis.SecondsToFrame(t), axis.SnapToFrame(t));
  // During a rubber band only the node under the pointer is tracked; no drag runs and the pointer
  // shape is left alone.
  if (host_ && host_->IsRubberBand()) {
    hoverNode_ = draw_.ObjectAt(p.y(), t);
    return;
  }
  if (dragPending_) {
    DragStep(t, global);
    return;
  }
  hoverStop_ = draw_.FindStopPoint(p.y(), t);
  hoverPeg_ = draw_.FindPeg(p.y(), t);
  hoverNode_ = draw_.ObjectAt(p.y(), t);
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Points take precedence over nodes for the pointer shape, in the same order Press uses to pick
  // the drag.
  if (hoverStop_ || hoverPeg_)
    shape = Qt::PointingHandCursor;
  else if (hoverNode_)
    shape = mods.testFlag(Qt::ControlModifier) ? ctrlShape(axis, hoverNode_, p)
                                               : Qt::PointingHandCursor;
  tl_.Image1->setCursor(shape);
}

void TTimelineEdit::DragStep(Extended t, const QPoint& global) {
  // processMessages below can deliver another move while a step is still running; that nested step
  // is skipped.
  if (inDragStep_) return;
  // Nothing moves until the pointer is kNear pixels from the press.
  if (std::abs(global.x() - dragStartX_) < kNear) return;
  CheckHover();
  inDragStep_ = true;
  ScopeExit stepDone([this] { inDragStep_ = false; });
  const TTimeAxis& axis = tl_.Axis();
  // dt is measured in unsnapped seconds from the press, so a node moves by the pointer's full
  // travel. Only the target time of a point is snapped.
  const Extended dt = t - axis.PixelToSeconds(PressPoint());
  t = axis.SnapToFrame(t);
  bool changed = false;
  switch (dragMode_) {
    case TDragMode::None:
    case TDragMode::Select:
      break;
    case TDragMode::StopPoint:
    case TDragMode::Peg: {
      const bool pegs = dragMode_ == TDragMode::Peg;
      TStopPoint* point = pegs ? hoverPeg_ : hoverStop_;
      TStopList* list = ListOf(pegs);
      // A point follows the snapped time; a refused move counts as no change.
      if (point && list) changed = model_.MovePoint(*list, point, t) != TEditResult::Refused;
      break;
    }
    default: {
      // Once a node's own drag has begun, it follows the pointer wherever it goes.
      if (dragMode_ == TDragMode::Move || dragMode_ == TDragMode::TrimEnd ||
          dragMode_ == TDragMode::TrimStart)
        dragStartX_ = -1000;
      TTreeNodeData* node = hoverNode_;
      if (!node) break;
      auto* movie = dynamic_cast<TMovieNode*>(node);
      // The end time before the drag shows whether an out-point drag really moved the end.
      const Extended endBefore = movie ? movie->Range.EndTime : 0;
      // pressValue_ is the dragged quantity taken at the press, so each step applies the total dt
      // to it rather than adding up increments.
      const TEditResult result = model_.Drag(dragMode_, node, pressValue_, dt);
      tl_.Image1->setCursor(dragShape(dragMode_, result));
      changed = result != TEditResult::Refused;
      if (!movie || !changed) break;
      // A movie's in point dragged to its source's start, or its out point to the source's end,
      // uses the source from its start or to its end again.
      if (result == TEditResult::Clamped &&
          ((dragMode_ == TDragMode::Slip && movie->Range.FromStart) ||
           (dragMode_ == TDragMode::OutPoint && movie->Range.ToEnd)))
        ui().beep();
      // The cursor follows a movie's end as its out point moves.
      if (dragMode_ == TDragMode::OutPoint && movie->Range.EndTime != endBefore)
        tl_.SetPixelPos(movie->GetEndTime() * axis.PixelsPerSecond());
      break;
    }
  }
  // Pending events are handled before the frame is requested. The render request is posted on
  // every step, even an unchanged one, while the picture repaints only on change.
  ui().processMessages();
  if (QObject* window = tl_.MainWindow()) PostMessage(window, WM_RENDERFRAME);
  if (changed) tl_.RequestRepaint();
}

void TTimelineEdit::Press(Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& p,
                          const QPoint& global) {
  // While the preview plays, a press neither starts a drag nor allows the popup menu.
  if (host_ && host_->IsPlaying()) {
    dragMode_ = TDragMode::None;
    popupAllowed_ = false;
    return;
  }
  popupAllowed_ = true;
  pressScreenPoint_ = global;
  // Hover may be stale since the last move, so it is checked before choosing the drag.
  CheckHover();
  dragMode_ = TDragMode::None;
  pressValue_ = 0;
  // Stop points win over pegs, and pegs over nodes, matching the pointer shape set in Move.
  if (hoverStop_) {
    dragMode_ = TDragMode::StopPoint;
  } else if (hoverPeg_) {
    dragMode_ = TDragMode::Peg;
  } else if (hoverNode_) {
    // The zone under the press and Ctrl decide the node's drag mode and its starting value.
    const TDragStart start = TTimelineModel::StartDrag(
        hoverNode_, zoneAt(tl_.Axis(), hoverNode_, p), mods.testFlag(Qt::ControlModifier));
    dragMode_ = start.Mode;
    pressValue_ = start.From;
  }
  // Other buttons still leave the drag mode and hover set, for the menu to read, but select
  // nothing and arm no drag.
  if (button != Qt::LeftButton || !root_) return;
  TTimelineModel::SelectPoint(root_->StopPoints(), hoverStop_);
  if (TStopList* pegs = ListOf(true)) TTimelineModel::SelectPoint(*pegs, hoverPeg_);
  // A press on empty space clears the node selection.
  if (!hoverNode_) {
    root_->SelectNode(nullptr);
    tl_.RequestRepaint();
  }
  // Only an armed press makes Move run drag steps, and only it makes Release select.
  if (dragMode_ != TDragMode::None) {
    dragStartX_ = global.x();
    dragPending_ = true;
  }
}

void TTimelineEdit::Release() {
  // A release with no armed left press changes nothing.
  if (!dragPending_) return;
  dragPending_ = false;
  CheckHover();
  // The point dragged was selected at the press; the release deselects it.
  if (hoverStop_)
    hoverStop_->Selected = false;
  else if (hoverPeg_)
    hoverPeg_->Selected = false;
  // The node under the pointer becomes the selection; nullptr clears it.
  if (root_) root_->SelectNode(hoverNode_);
  if (hoverNode_) {
    // The tree view selects the same node, and the main window is told to go to a frame.
    if (host_) host_->SelectTreeNode(hoverNode_);
    if (QObject* window = tl_.MainWindow()) PostMessage(window, WM_GOTOFRAME, 0, -1);
  }
  tl_.Image1->setCursor(Qt::ArrowCursor);
  tl_.RequestRepaint();
}

void TTimelineEdit::DoubleClick(const QPoint& p) {
  // Setting the press point lets AddPoint and DeletePoint take their time from the double click.
  pressScreenPoint_ = tl_.Image1->mapToGlobal(p);
  const Extended t = tl_.Axis().PixelToSeconds(p);
  // In the stop band row the click works on stop points; anywhere else it works on the selected
  // node's pegs.
  const bool band = draw_.InStopBandRow(p.y());
  TStopPoint* point = band ? draw_.FindStopPoint(p.y(), t) : draw_.FindPeg(p.y(), t);
  (band ? hoverStop_ : hoverPeg_) = point;
  if (point)
    DeletePoint(!band);
  else
    AddPoint(!band);
}

// ---- Stop points and pegs

void TTimelineEdit::AddPoint(bool pegs) {
  if (!root_) return;
  TTreeNodeData* owner = pegs ? root_->SelectedNode() : &root_->Node();
  if (!owner) return;
  // A project with zero duration takes no stop points.
  if (!pegs && root_->Duration() == 0) return;
  if (pegs && owner->GetSealed()) {
    ui().showMessage(QStringLiteral("Sealed object can not have peg."));
    return;
  }
  // The limit is two per list; the two are cleared only after the user confirms.
  if (owner->Pegs.Count() >= 2) {
    const QString question =
        pegs ? QStringLiteral("There are already two pegs exists. Delete these pegs first?")
             : QStringLiteral(
                   "There are already two stop-points exist. Delete these stop-points first?");
    if (ui().messageBox(question, QStringLiteral("Confirmation"), MsgButtons::OkCancel,
                        MsgType::Question) != mrOk)
      return;
    // Hover pointers to the points about to be deleted are forgotten first.
    ForgetPoint(pegs);
    model_.ClearPoints(owner->Pegs);
  }
  // At the time pointed at: a stop point from the band or from any row, a peg from its node's bar.
  const QPoint press = PressPoint();
  const TTimeAxis& axis = tl_.Axis();
  // For example, with 25 fps a press at 1.03 s snaps to frame 26, 1.04 s.
  const Extended t = axis.SnapToFrame(axis.PixelToSeconds(press));
  // A peg goes in only when the press lies on the selected node's own bar; otherwise only a
  // repaint follows.
  if (!pegs || draw_.SelectedBarAt(press.y(), t) == owner) {
    if (model_.AddPoint(owner->Pegs, t) == TEditResult::Refused) ui().beep();
  }
  tl_.RequestRepaint();
}

void TTimelineEdit::DeletePoint(bool pegs) {
  // A stale hover pointer is removed before the list is asked to delete it.
  CheckHover();
  TStopList* list = ListOf(pegs);
  TStopPoint* point = pegs ? hoverPeg_ : hoverStop_;
  if (!list || !point) return;
  // The pointer is forgotten before the deletion, so nothing keeps the freed point.
  ForgetPoint(pegs);
  model_.DeletePoint(*list, point);
  tl_.RequestRepaint();
}

void TTimelineEdit::ClearPoints(bool pegs) {
  TStopList* list = ListOf(pegs);
  if (!list) return;
  ForgetPoint(pegs);
  model_.ClearPoints(*list);
  tl_.RequestRepaint();
}

// ---- Events of the picture

bool TTimelineEdit::eventFilter(QObject* watched, QEvent* e) {
  // Other widgets' events pass through untouched.
  if (watched != tl_.Image1) return false;
  bool handled = false;
  // The handlers run inside guarded; handled is set only by the cases below.
  guarded([&] {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        // Press, move and release are not consumed, so the picture still receives them.
        Press(m->button(), m->modifiers(), m->position().toPoint(), m->globalPosition().toPoint());
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        Move(m->modifiers(), m->position().toPoint(), m->globalPosition().toPoint());
        break;
      }
      case QEvent::MouseButtonRelease:
        Release();
        break;
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        // The double click is consumed for every button, though only the left one adds or deletes
        // a point.
        if (m->button() == Qt::LeftButton) DoubleClick(m->position().toPoint());
        handled = true;
        break;
      }
      case QEvent::KeyPress:
        // The Delete key is consumed only when a host is there to delete the selection.
        if (isDeleteKey(e) && host_) {
          handled = true;
          host_->DeleteSelected();
          tl_.RequestRepaint();
        }
        break;
      default:
        break;
    }
  });
  return handled;
}

}  // namespace kv
