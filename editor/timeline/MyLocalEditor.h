#pragma once
// The key-point editor: edits the key points of one node's tracks. It has no window of its own.
// Its panel pEditor (the buttons and the track chooser cbMode) goes into the main window's editor
// panel, pbOnScreen lies over the display to catch presses on position markers, and the strip
// ImRubber lies over the selected node's bar in the timeline, where it shows the current track's
// key points as a curve of values -1..+1 over the node's time. Every edit asks the main window to
// render the current frame again. The timeline makes it, opens it on a node after a paint and
// closes it; the main window routes its Delete command and its enabling to it.
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "editor/timeline/MyTimeline.h"
#include "media/MyForm.h"
#include "platform/KvTypes.h"
#include "platform/TreeNodes.h"

class QAction;
class QComboBox;
class QImage;
class QToolButton;

namespace kv {

class TDataPoint;
class TProjectNode;
class TTimeData;
class TTreeNodeData;

class TLocalEditorForm : public QWidget,
                         public TMyForm,
                         public TTimelineEditor,
                         private TTreeObserver {
  Q_OBJECT
 public:
  // owner: the timeline, whose main window gets the render requests.
  explicit TLocalEditorForm(TTimeline* owner);
  ~TLocalEditorForm() override;

  // Remembers the project; pEditor moves into editorPanel, pbOnScreen over displayPanel (hidden).
  void Attach(TProjectNode* project, QWidget* editorPanel, QWidget* displayPanel);
  // Opens on node: its enabled tracks in cbMode (kept when it is the node already open), the
  // strip over rect of holder, the panel and the display catcher shown, a render asked for. A
  // node of no length is refused with a message.
  void EditObject(TTreeNodeData* node, QWidget* holder, const QRect& rect) override;
  // Closes: panel, catcher and strip put away, the project's edited node cleared.
  void CloseObject() override;
  // The point exactly at the cursor becomes the selection (unless a press is being handled).
  void RefreshSelection();
  // The main window's Delete in rubber-band mode: deletes the selected point when that may be.
  void DeleteSelectedPoint();
  // Renders the current frame again.
  void RequestRender();
  // The timeline to node-local time t (one frame on when adjust and the selected point is its
  // track's first), rendered.
  void GoToTime(bool adjust, Extended t);

  // ---- State
  TTreeNodeData* EditedNode() const { return node_; }
  TTimeData* CurrentTrack() const { return track_; }
  TDataPoint* SelectedPoint() const { return selected_; }
  // The timeline's cursor in the node's own time (0 before the node or when none is open).
  Extended GetLocalTime() const;
  // The strip as drawn last.
  const QImage& StripPicture() const;
  // The point whose marker (grown by inflate pixels) holds p of the strip, the last drawn first.
  TDataPoint* PointAt(const QPoint& p, int inflate) const;
  // The point whose square on the display catcher holds p (position tracks only).
  TDataPoint* OnScreenPointAt(const QPoint& p) const;
  // The first point after the cursor; the last one before it (frame-snapped times).
  TDataPoint* NextPoint() const;
  TDataPoint* PreviousPoint() const;

  // ---- Handlers (the controls run them; the tests and the main window may too)
  void sbAddClick();
  void sbDelClick();
  void cbModeChange();
  void LocatePoint(TDataPoint* point);
  void PopupMenu1Popup();
  void ImRubberMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& p,
                         bool doubleClick);
  void ImRubberMouseMove(Qt::KeyboardModifiers mods, const QPoint& p);
  void ImRubberMouseUp();
  void ImRubberDblClick();
  void pbOnScreenMouseDown(const QPoint& p);
  void pbOnScreenMouseMove(const QPoint& p);
  void pbOnScreenMouseUp();

  // ---- Controls, named as the form names them
  QWidget* pEditor;
  QToolButton* sbAdd;
  QToolButton* sbDel;
  QToolButton* sbText;
  QToolButton* sb100Procent;
  QToolButton* sbSameLevel;
  QToolButton* sbHide;
  QToolButton* sbFloat;
  QToolButton* sbColor;
  QToolButton* sbFont;
  QToolButton* sbPick;
  QComboBox* cbMode;
  QWidget* Panel3;
  QWidget* pbOnScreen;
  QWidget* TimeImageHolder;
  QWidget* ImRubber;
  QMenu* PopupMenu1;
  QAction* Locatecurrentnode1;
  QAction* Locatenextnode1;
  QAction* Locatenodebefore1;
  QAction* Clearnodes1;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class StripImage;
  class ScreenCatcher;

  void BuildControls();
  void SelectPoint(TDataPoint* point);
  bool ButtonEnabled(int index) const;
  void DrawNodes();
  void StripResize();
  void AddPoint();
  void DeletePoint();
  void DeriveClick(uint8_t mode);
  void sbHideClick();
  void sbTextClick();
  void EditText();
  void sbColorClick();
  void sbFontClick();
  void sbPickClick();
  void LocateClick(int which);  // 0 current, 1 next, 2 before
  void ClearNodesClick();
  Extended StripTime(bool toTrack, Extended t) const;
  Extended GetStripLength() const;
  int SelectedIndex() const;
  bool IsMarkerTrack() const;
  void FollowDisplay();

  // TTreeObserver: the editor lets go of a node that leaves the tree.
  void beforeRemove(TTreeNode* item) override;
  void beforeReset() override;
  void ForgetNode();

  TTimeline* owner_;
  TProjectNode* project_ = nullptr;
  TTreeNodes* observedTree_ = nullptr;
  QPointer<QWidget> editorPanel_;
  QPointer<QWidget> displayPanel_;
  QPointer<QWidget> holder_;
  TTreeNodeData* node_ = nullptr;  // not owned
  TTimeData* track_ = nullptr;
  TDataPoint* selected_ = nullptr;
  QPoint down_;       // mouse-down point of the strip
  QPoint pointDown_;  // the selected point's timeline pixel at mouse-down
  QPoint screenLast_;
  bool dragging_ = false;
  bool busy_ = false;
  bool screenDragging_ = false;
  bool updating_ = false;
};

}  // namespace kv
