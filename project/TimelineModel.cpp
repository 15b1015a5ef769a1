/*
 * Carries out the timeline's edits on project nodes and stop lists as plain calls, each reporting
 * done, clamped or refused. A press goes through StartDrag, which picks the mode and records the
 * dragged quantity. Each later pointer step calls Drag with that same start and the total delta,
 * so every step sets a value computed from the press rather than adding increments. Movies are
 * edited through their source range (in point and out point) instead of offset and length. Node
 * edits end in Placed, which refreshes the project unless the edit was refused.
 */
#include "project/TimelineModel.h"

#include <algorithm>

#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

int indexOf(const TStopList& list, const TStopPoint* point) {
  // Matches by pointer, not by time. A null point gives -1 without a scan, so nullptr is never
  // held.
  for (int i = 0; point && i < list.Count(); ++i)
    if (list.Get(i) == point) return i;
  return -1;
}

// The out point of a movie's used range as it stands: the source's end while it runs to the end.
Extended outPoint(TMovieNode& movie) {
  return movie.Range.ToEnd ? movie.GetNaturalDuration() : movie.Range.EndTime;
}

// Free-positioned nodes and transitions have edges that can be dragged; a lock holds them.
bool trimmable(TTreeNodeData* node) {
  // A transition passes even without FreePosition, and TrimStart relies on this to send its start
  // edge to TrimEnd.
  return node && !node->GetLocked() && (node->FreePosition || AsTransition(node));
}

}  // namespace

// ---- Stop lists

TEditResult TTimelineModel::AddPoint(TStopList& list, Extended t) {
  // The count is checked before adding, so the list never grows past two points, and a third add
  // changes nothing.
  if (list.Count() >= 2) return TEditResult::Refused;
  list.AddPoint(t);
  return TEditResult::Done;
}

TEditResult TTimelineModel::MovePoint(TStopList& list, TStopPoint* point, Extended t) {
  if (!Holds(list, point)) return TEditResult::Refused;
  TTreeNodeData* owner = list.Owner;
  // When the owner is the project itself, the list is its stop points, which have no span bound. A
  // list without an owner is unbounded as well.
  if (owner && owner != project_) {
    const TTreeNodeData::TSpan span = owner->GetSpan();
    // The bounds are inclusive: a peg on a node spanning 2 to 5 can move to 5 but not to 5.01.
    if (t < span.Start || t > span.End) return TEditResult::Refused;
  }
  point->SetTime(t);
  // Sorting after the time change keeps the list in time order, but the point's index may change.
  list.Sort();
  return TEditResult::Done;
}

TEditResult TTimelineModel::DeletePoint(TStopList& list, TStopPoint* point) {
  const int i = indexOf(list, point);
  if (i < 0) return TEditResult::Refused;
  list.Delete(i);
  return TEditResult::Done;
}

TEditResult TTimelineModel::ClearPoints(TStopList& list) {
  list.Clear();
  return TEditResult::Done;
}

void TTimelineModel::SelectPoint(TStopList& list, TStopPoint* point) {
  // Every flag is cleared first, so a point the list does not hold, or nullptr, leaves nothing
  // selected.
  for (int i = 0; i < list.Count(); ++i) list.Get(i)->Selected = false;
  if (Holds(list, point)) point->Selected = true;
}

bool TTimelineModel::Holds(const TStopList& list, const TStopPoint* point) {
  return indexOf(list, point) >= 0;
}

bool TTimelineModel::SnapToPoint(const TStopList& list, Extended& t, bool backward) {
  // Negative times never snap, and t is left as it is.
  if (t < 0) return false;
  bool found = false;
  Extended best = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const Extended st = list.Get(i)->GetTime();
    // Backward takes the latest point not after t; forward takes the earliest point not before it.
    // A point exactly at t wins either way. Example: with points at 1, 3 and 6, t = 4 snaps to 3
    // backward and to 6 forward, while t = 7 forward finds nothing and returns false.
    if (backward ? st <= t && (!found || st > best) : st >= t && (!found || st < best)) {
      best = st;
      found = true;
    }
  }
  if (found) t = best;
  return found;
}

// ---- Dragging a node

TDragStart TTimelineModel::StartDrag(TTreeNodeData* node, TBarZone zone, bool ctrl) {
  TDragStart d;
  if (!node) return d;
  auto* movie = dynamic_cast<TMovieNode*>(node);
  switch (zone) {
    case TBarZone::Start:
      // A transition's start zone drags its length, because TrimStart hands it to TrimEnd with dt
      // negated. Other nodes drag their offset.
      d = {TDragMode::TrimStart, AsTransition(node) ? node->GetDuration() : node->GetOffset()};
      break;
    case TBarZone::End:
      if (movie)
        d = {TDragMode::OutPoint, outPoint(*movie)};
      else
        d = {TDragMode::TrimEnd, node->GetDuration()};
      break;
    case TBarZone::Body:
      if (movie)
        d = {TDragMode::Slip, movie->GetInPoint()};
      else
        d = {TDragMode::Move, node->GetOffset()};
      break;
  }
  // Without Ctrl only the mode becomes Select, and From still holds the quantity worked out above.
  if (!ctrl) d.Mode = TDragMode::Select;
  return d;
}

TEditResult TTimelineModel::Drag(TDragMode mode, TTreeNodeData* node, Extended from, Extended dt) {
  // from must be the quantity StartDrag gave for this mode, because each mode adds dt to it as an
  // absolute value.
  switch (mode) {
    case TDragMode::Move:
      return Move(node, from, dt);
    case TDragMode::TrimEnd:
      return TrimEnd(node, from, dt);
    case TDragMode::TrimStart:
      return TrimStart(node, from, dt);
    case TDragMode::Slip:
      return Slip(node, from, dt);
    case TDragMode::OutPoint:
      return MoveOutPoint(node, from, dt);
    default:
      return TEditResult::Refused;
  }
}

TEditResult TTimelineModel::Move(TTreeNodeData* node, Extended from, Extended dt) {
  if (!node || node->GetLocked() || !node->FreePosition) return TEditResult::Refused;
  const Extended v = from + dt;
  node->SetOffset(std::max<Extended>(0, v));
  // Clamped is judged on the value before clamping. Example: from 1 with dt -3 puts the offset at
  // 0 and returns Clamped.
  return Placed(v < 0 ? TEditResult::Clamped : TEditResult::Done);
}

TEditResult TTimelineModel::TrimStart(TTreeNodeData* node, Extended from, Extended dt) {
  if (!trimmable(node)) return TEditResult::Refused;
  // A transition's start edge: its length grows as the edge goes left.
  if (!node->FreePosition) return TrimEnd(node, from, -dt);
  bool clamped = from + dt < 0;
  Extended v = std::max<Extended>(0, from + dt);
  const Extended old = node->GetOffset();
  if (!node->UseNaturalDuration) {
    // The end stays where it is: the start keeps the shortest length before it.
    const Extended most = std::max(old, old + node->UserDuration - kMinTrimLength);
    if (v > most) {
      v = most;
      clamped = true;
    }
  }
  node->SetOffset(v);
  // The length changes by exactly what the offset lost, so the end stays at old + length. With
  // natural length the end follows the source instead, so no length is adjusted.
  if (!node->UseNaturalDuration) node->UserDuration += old - v;
  return Placed(clamped ? TEditResult::Clamped : TEditResult::Done);
}

TEditResult TTimelineModel::TrimEnd(TTreeNodeData* node, Extended from, Extended dt) {
  if (!trimmable(node)) return TEditResult::Refused;
  bool clamped = from + dt < kMinTrimLength;
  const Extended v = std::max(kMinTrimLength, from + dt);
  TTreeNodeData* parent = node->GetParentNode();
  // A drag past the parent's length gives up the user length: the node returns to its natural
  // length and the edit counts as clamped. A node without a parent has no such bound.
  if (parent && v > parent->GetDuration()) {
    node->UseNaturalDuration = true;
    node->UserDuration = 0;
    clamped = true;
  } else {
    node->UseNaturalDuration = false;
    node->UserDuration = v;
  }
  return Placed(clamped ? TEditResult::Clamped : TEditResult::Done);
}

TEditResult TTimelineModel::Slip(TTreeNodeData* node, Extended from, Extended dt) {
  auto* movie = dynamic_cast<TMovieNode*>(node);
  if (!movie) return TEditResult::Refused;
  // The minus makes a drag of the body to the right move the in point earlier, so the picture
  // under the pointer follows it.
  Extended v = from - dt;
  bool clamped = false;
  const Extended most = outPoint(*movie) - kMinTrimLength;
  if (v > most) {
    v = most;
    clamped = true;
  }
  // At or before 0 the range starts at the source's start again. This branch keeps the pegs and
  // reports Clamped, even when v is exactly 0.
  if (v <= 0) {
    movie->Range.FromStart = true;
    return Placed(TEditResult::Clamped);
  }
  movie->Range.FromStart = false;
  movie->Range.StartTime = v;
  movie->Pegs.Clear();
  return Placed(clamped ? TEditResult::Clamped : TEditResult::Done);
}

TEditResult TTimelineModel::MoveOutPoint(TTreeNodeData* node, Extended from, Extended dt) {
  auto* movie = dynamic_cast<TMovieNode*>(node);
  if (!movie) return TEditResult::Refused;
  // The outer max differs from the inner sum only when GetInPoint is below 0.
  const Extended least = std::max(kMinTrimLength, movie->GetInPoint() + kMinTrimLength);
  const bool clamped = from + dt < least;
  const Extended v = std::max(least, from + dt);
  // Reaching the source's natural duration sets ToEnd and zeroes EndTime. As in Slip, this branch
  // keeps the pegs.
  if (v >= movie->GetNaturalDuration()) {
    movie->Range.ToEnd = true;
    movie->Range.EndTime = 0;
    return Placed(TEditResult::Clamped);
  }
  movie->Range.ToEnd = false;
  movie->Range.EndTime = v;
  movie->Pegs.Clear();
  return Placed(clamped ? TEditResult::Clamped : TEditResult::Done);
}

// ---- Mark-in and mark-out

TEditResult TTimelineModel::SetMarkIn(TTreeNodeData* node, Extended t) {
  if (!node) return TEditResult::Refused;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    // The in point is kept in the source's time.
    const Extended sourceStart = node->GetStart() - durable->GetInPoint();
    durable->Range.FromStart = false;
    durable->Range.StartTime = t - sourceStart;
  } else {
    TTreeNodeData* parent = node->GetParentNode();
    const Extended old = node->GetOffset();
    // The offset is relative to the parent's start, and the length shrinks by what the offset
    // grew, so the end stays in place. UseNaturalDuration is left as it is.
    node->SetOffset(t - (parent ? parent->GetStart() : 0));
    node->UserDuration -= node->GetOffset() - old;
  }
  node->Pegs.Clear();
  return Placed(TEditResult::Done);
}

TEditResult TTimelineModel::SetMarkOut(TTreeNodeData* node, Extended t) {
  if (!node) return TEditResult::Refused;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    // The out point is kept in the source's time.
    durable->Range.ToEnd = false;
    // Example: for a clip at 10 with in point 2, a mark-out at 15 gives EndTime 7 in the source's
    // time.
    durable->Range.EndTime = t - node->GetStart() + durable->GetInPoint();
  } else {
    TTreeNodeData* parent = node->GetParentNode();
    node->UseNaturalDuration = false;
    // Example: with the parent at 4 and an offset of 1, a mark-out at 9 gives a length of 4.
    node->UserDuration = t - (parent ? parent->GetStart() : 0) - node->GetOffset();
  }
  node->Pegs.Clear();
  return Placed(TEditResult::Done);
}

TEditResult TTimelineModel::ReleaseMarkIn(TTreeNodeData* node) {
  if (!node) return TEditResult::Refused;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) {
    durable->Range.FromStart = true;
  } else {
    // The old offset is added to the length before the offset goes to 0, so the end stays where it
    // was.
    node->UserDuration += node->GetOffset();
    node->SetOffset(0);
  }
  node->Pegs.Clear();
  return Placed(TEditResult::Done);
}

TEditResult TTimelineModel::ReleaseMarkOut(TTreeNodeData* node) {
  if (!node) return TEditResult::Refused;
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node))
    durable->Range.ToEnd = true;
  else
    node->UseNaturalDuration = true;
  node->Pegs.Clear();
  return Placed(TEditResult::Done);
}

TEditResult TTimelineModel::Placed(TEditResult result) {
  // Refused edits skip Refresh, which keeps them free of any change. A model without a project
  // never refreshes.
  if (result != TEditResult::Refused && project_) project_->Refresh();
  return result;
}

}  // namespace kv
