#pragma once
// The edits the timeline makes to a project, without any widget: moving a node, trimming its
// start or its end, slipping a movie's in point, moving its out point, setting and releasing
// mark-in and mark-out, and adding, moving, deleting and clearing the points of a stop list (the
// project's stop points and a node's pegs are edited by the same operations).
//
// Every edit says how it went: done as asked, done up to a limit (clamped), or refused. A refused
// edit changes nothing at all. An edit of a node's times ends with the project's Refresh, so the
// tree is placed again when it returns.
#include <cstdint>

#include "platform/KvTypes.h"

namespace kv {

class TProjectNode;
class TStopList;
class TStopPoint;
class TTreeNodeData;

enum class TEditResult : uint8_t { Done, Clamped, Refused };

// What a press on the timeline starts. The numbers are the ones the timeline has always used.
enum class TDragMode : uint8_t {
  None = 0,       // nothing under the pointer, or the preview plays
  Select = 1,     // a node pressed without Ctrl: selected on release, never moved
  StopPoint = 2,  // a stop point of the project
  Peg = 3,        // a peg of the selected node
  Move = 4,       // Ctrl on a node's body (not a movie)
  TrimEnd = 5,    // Ctrl near a node's end (not a movie)
  TrimStart = 6,  // Ctrl near a node's start
  Slip = 7,       // Ctrl on a movie's body: its in point
  OutPoint = 8,   // Ctrl near a movie's end: its out point
};

// Where a node's bar was pressed: near its start, near its end, or on its body.
enum class TBarZone : uint8_t { Start, End, Body };

// A drag as a press starts it: its mode and the dragged quantity at the press.
struct TDragStart {
  TDragMode Mode = TDragMode::None;
  Extended From = 0;
};

// The shortest a trim leaves a node, in seconds.
constexpr Extended kMinTrimLength = 0.05L;

class TTimelineModel {
 public:
  explicit TTimelineModel(TProjectNode* project) : project_(project) {}
  TProjectNode* Project() const { return project_; }

  // ---- Stop lists: the project's stop points, or a node's pegs
  // A point at time t; refused when the list holds two already.
  TEditResult AddPoint(TStopList& list, Extended t);
  // The point to time t, the list kept in time order. A node's pegs stay within the node's span
  // (refused outside it); the project's stop points go anywhere. Refused for a point the list
  // does not hold.
  TEditResult MovePoint(TStopList& list, TStopPoint* point, Extended t);
  // Refused for a point the list does not hold.
  TEditResult DeletePoint(TStopList& list, TStopPoint* point);
  TEditResult ClearPoints(TStopList& list);
  // Only point (none for nullptr) keeps its Selected flag.
  static void SelectPoint(TStopList& list, TStopPoint* point);
  static bool Holds(const TStopList& list, const TStopPoint* point);
  // The nearest point at or before t (backward) or at or after it: t becomes its time.
  static bool SnapToPoint(const TStopList& list, Extended& t, bool backward);

  // ---- Dragging a node
  // The drag that a press in zone of node starts (ctrl: Ctrl held), and the quantity it drags
  // as it stands at the press. A press asks nothing of the project and changes nothing.
  static TDragStart StartDrag(TTreeNodeData* node, TBarZone zone, bool ctrl);
  // One step of a drag: the pointer has moved dt seconds since the press. Modes that move no
  // node (none, select, stop points, pegs) are refused.
  TEditResult Drag(TDragMode mode, TTreeNodeData* node, Extended from, Extended dt);
  // A free-positioned node's offset to from + dt, not before its parent's start. Refused for a
  // locked node or one its parent lays out.
  TEditResult Move(TTreeNodeData* node, Extended from, Extended dt);
  // A free-positioned node's start edge to offset from + dt while its end stays, not before its
  // parent's start and not closer to its end than kMinTrimLength; a transition's start edge
  // (from is then its length): moved left, the transition grows. Refused for a locked node and
  // for nodes of other kinds.
  TEditResult TrimStart(TTreeNodeData* node, Extended from, Extended dt);
  // A free-positioned node's or a transition's length to from + dt, at least kMinTrimLength;
  // past its parent's length the node takes its natural length again. Refused as TrimStart.
  TEditResult TrimEnd(TTreeNodeData* node, Extended from, Extended dt);
  // A movie's in point to from - dt (the picture follows the pointer); at or before the source's
  // start the movie is used from its start again (clamped), and the in point keeps
  // kMinTrimLength before the out point. Refused for anything but a movie; a lock does not hold
  // it.
  TEditResult Slip(TTreeNodeData* node, Extended from, Extended dt);
  // A movie's out point to from + dt, at least kMinTrimLength after its in point (and after the
  // source's start); at or past the source's end the movie runs to its end again (clamped).
  // Refused as Slip.
  TEditResult MoveOutPoint(TTreeNodeData* node, Extended from, Extended dt);

  // ---- Mark-in and mark-out at time t of the timeline (a clip's used range, another node's
  // offset and length). Each clears the node's pegs. Refused without a node.
  TEditResult SetMarkIn(TTreeNodeData* node, Extended t);
  TEditResult SetMarkOut(TTreeNodeData* node, Extended t);
  TEditResult ReleaseMarkIn(TTreeNodeData* node);
  TEditResult ReleaseMarkOut(TTreeNodeData* node);

 private:
  // The project placed again after node's times changed.
  TEditResult Placed(TEditResult result);

  TProjectNode* project_;
};

}  // namespace kv
