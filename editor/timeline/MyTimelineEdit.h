#pragma once
// Editing with the mouse on the timeline's track picture: what the pointer is over (a stop point,
// a peg, a node) and the pointer's shape, the press that chooses the drag, the drag's steps handed
// to the project's TTimelineModel, the release that selects, and the double click that adds or
// deletes a stop point or a peg. The commands on stop points and pegs are here too; the popup
// menu runs them as well.
#include <QObject>
#include <QPoint>

#include "platform/KvTypes.h"
#include "platform/TreeNodes.h"
#include "project/TimelineModel.h"

namespace kv {

class TProjectRoot;
class TStopList;
class TStopPoint;
class TTimeline;
class TTimelineHost;
class TTrackDraw;
class TTreeNodeData;

class TTimelineEdit : public QObject, private TTreeObserver {
 public:
  // Watches the timeline's picture and the project's tree; root may be nullptr (no project).
  TTimelineEdit(TTimeline& timeline, TTrackDraw& draw, TProjectRoot* root, TTimelineHost* host);
  ~TTimelineEdit() override;

  TTimelineModel& Model() { return model_; }
  // What the pointer was last over (looked up again in their lists before any use), and the drag
  // the last press started.
  TStopPoint* HoverStop() const { return hoverStop_; }
  TStopPoint* HoverPeg() const { return hoverPeg_; }
  TTreeNodeData* HoverNode() const { return hoverNode_; }
  TDragMode DragMode() const { return dragMode_; }
  // The last press in screen coordinates; the commands take their time from it.
  QPoint PressScreenPoint() const { return pressScreenPoint_; }
  // The last press in the picture's coordinates.
  QPoint PressPoint() const;
  // False after a press while the preview plays: no menu opens then.
  bool PopupAllowed() const { return popupAllowed_; }
  // Forgets a stop point or a peg the pointer was over that its list no longer holds.
  void CheckHover();

  // ---- The project's stop points (pegs false) or the selected node's pegs (pegs true)
  // One at the time of the last press, on its frame; with two there already the user is asked
  // whether to delete them first. A peg goes on the selected node's bar only, never on a sealed
  // node.
  void AddPoint(bool pegs);
  // The one the pointer is over.
  void DeletePoint(bool pegs);
  void ClearPoints(bool pegs);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Press(Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& p,
             const QPoint& global);
  void Move(Qt::KeyboardModifiers mods, const QPoint& p, const QPoint& global);
  void DragStep(Extended t, const QPoint& global);
  void Release();
  void DoubleClick(const QPoint& p);
  // The project's stop points, or the selected node's pegs; nullptr for none.
  TStopList* ListOf(bool pegs) const;
  // The pointer no longer holds the stop point (or the peg) it was over, nor drags it.
  void ForgetPoint(bool pegs);
  void ClearHover();

  // TTreeObserver: any change of the tree's shape forgets what the pointer was over.
  void beforeInsert(TTreeNode*, int) override { ClearHover(); }
  void beforeRemove(TTreeNode*) override { ClearHover(); }
  void beforeMove(TTreeNode*, TTreeNode*, int) override { ClearHover(); }
  void beforeReset() override { ClearHover(); }

  TTimeline& tl_;
  TTrackDraw& draw_;
  TProjectRoot* root_;
  TTimelineHost* host_;
  TTimelineModel model_;
  TTreeNodes* observedTree_ = nullptr;

  TStopPoint* hoverStop_ = nullptr;
  TStopPoint* hoverPeg_ = nullptr;
  TTreeNodeData* hoverNode_ = nullptr;
  QPoint pressScreenPoint_;
  TDragMode dragMode_ = TDragMode::None;
  bool dragPending_ = false;
  int dragStartX_ = 0;       // the press's screen x; far away once a node's drag has begun
  Extended pressValue_ = 0;  // the dragged quantity at the press
  bool popupAllowed_ = true;
  bool inDragStep_ = false;
};

}  // namespace kv
