#pragma once
// The timeline: the horizontal time axis under the display. It owns the cursor (the current frame,
// kept in pixels so that it always stands on a whole frame), the zoom, the horizontal and vertical
// scrolling, the coalesced repaint of the track picture (TTrackDraw) and the editing on it: the
// hover and drag of stop points, pegs and nodes, the double clicks, the popup menu PopTrack and the
// toggles of its left strip. It asks the main window its questions through TTimelineHost and asks
// it for frames with WM_RENDERFRAME and WM_GOTOFRAME.
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "editor/MyTrackDraw.h"
#include "media/MyForm.h"
#include "platform/KvTypes.h"
#include "platform/TreeNodes.h"
#include "project/MyTreeEdit.h"

class QAction;
class QMenu;
class QToolButton;
class QTreeView;

namespace kv {

class TLocalEditorForm;
class TProjectNode;
class TStopPoint;
class TTreeNodeData;

using TTimePositionEvent = std::function<void(int32_t frame, Extended seconds)>;

// What the main window hands the timeline when it attaches it (copied whole).
struct TTimelineContext {
  QWidget* HostPanel = nullptr;  // BasePanel moves into it; nullptr leaves it where it is
  int32_t MaxFrames = 0;
  TProjectNode* Project = nullptr;
  QWidget* EditorPanel = nullptr;
  QWidget* DisplayPanel = nullptr;
  QWidget* BottomPanel = nullptr;  // made taller when an open key-point row needs room
  bool ShowSecond = false;         // ruler in time (true) or in frame numbers
  Extended ZoomLevel = 1.0;
  TTimePositionEvent OnFramePosition;   // the cursor was placed
  TTimePositionEvent OnCursorPosition;  // the mouse moved over the timeline
};

// The questions the timeline asks the main window and the commands it leaves to it.
class TTimelineHost {
 public:
  virtual ~TTimelineHost() = default;
  virtual bool IsPlaying() = 0;     // a press on the timeline does nothing while the preview plays
  virtual bool IsRubberBand() = 0;  // key-point mode: only the node under the pointer is tracked
  virtual void RefreshProject() = 0;  // after a node was added
  // The cursor to the selected node's start or end.
  virtual void LocateSelected(bool atEnd) = 0;
  virtual void DeleteSelected() = 0;  // with its question
  virtual void ShowProperties() = 0;  // the selected node's property dialog
  virtual void ShowMovieRange() = 0;  // the selected movie's range dialog
  // node becomes the selected node, in the project and in the tree (nullptr clears it).
  virtual void SelectTreeNode(TTreeNodeData* node) = 0;
};

// The key-point editor as the timeline drives it: opened on the selected node's bar in rubber-band
// mode (holder is the control the bar is drawn in), closed when no row needs it.
class TTimelineEditor {
 public:
  virtual ~TTimelineEditor() = default;
  virtual void EditObject(TTreeNodeData* node, QWidget* holder, const QRect& rect) = 0;
  virtual void CloseObject() = 0;
};

// Puts a node just made in its place in the tree.
using TPlaceNewNode = std::function<void(TTreeNodeData* node)>;
// Makes a node of one of the kinds in kindMask (bit n = kind n) through the gallery and hands it
// to place before anything else (its properties) is asked. nullptr when nothing was made or kept.
using TCreateObjectEvent =
    std::function<TTreeNodeData*(uint32_t kindMask, const TPlaceNewNode& place)>;

constexpr uint32_t kVideoKinds = 0x1F254;  // folders, clips, transitions, sub-projects, music
constexpr uint32_t kEffectKinds = 0x8A0;   // filters, overlays, sounds
// The timeline picture is never wider than this.
constexpr int64_t kMaxTimelinePixels = 131070;

class TTimeline : public QWidget, public TMyForm, private TTreeObserver {
  Q_OBJECT
 public:
  explicit TTimeline(QWidget* parent = nullptr);
  ~TTimeline() override;

  // Takes the context, moves BasePanel into the host panel, reports the mouse position 0, makes
  // the track picture and the key-point editor (its panel into the context's editor panel, its
  // display catcher over the display panel). mainWindow receives the render requests.
  void Attach(const TTimelineContext& context, QObject* mainWindow, TTimelineHost* host,
              TCreateObjectEvent onCreateObject, QTreeView* treeView);
  const TTimelineContext& Context() const { return context_; }
  QObject* MainWindow() const { return mainWindow_; }
  // The key-point editor made by Attach; nullptr before.
  TLocalEditorForm* LocalEditor() const { return localEditor_.get(); }
  TTrackDraw* TrackDraw() const { return trackDraw_.get(); }
  // The gallery's callback in place of the one given to Attach.
  void SetCreateObject(TCreateObjectEvent onCreateObject) {
    onCreateObject_ = std::move(onCreateObject);
  }
  // The key-point editor the paints open and close (not owned; Attach sets its own); nullptr for
  // none.
  void SetEditor(TTimelineEditor* editor) { editor_ = editor; }

  // ---- Published properties
  int32_t FramePos() const;
  // Negative frames place the cursor at 0, frames beyond the end at the end.
  void SetFramePos(int32_t frame);
  int32_t MaxFrames() const { return context_.MaxFrames; }
  void SetMaxFrames(int32_t frames);
  Extended ZoomLevel() const { return context_.ZoomLevel; }
  // Refused with a beep above 16, beyond the widest picture, or zooming out when the thumb
  // already covers half its track; keeps the cursor on its frame.
  void SetZoomLevel(Extended zoom);
  bool ShowSecond() const { return context_.ShowSecond; }
  void SetShowSecond(bool on);
  // The project's frame rate; 0 without a project.
  Extended FPS() const { return axis_.FPS(); }
  bool RepeatMode = false;  // play between the stop points over and over

  // ---- The view
  // Places the cursor at pixel p of the whole timeline, snapped to a frame.
  void SetPixelPos(Extended p);
  Extended CursorPixels() const { return cursorPixels_; }
  int64_t TotalPixels() const;
  int64_t ScrollOffset() const { return axis_.ScrollOffset; }
  Extended PixelsPerFrame() const { return axis_.PixelsPerFrame; }
  Extended ThumbPos() const { return thumbPos_; }
  Extended ThumbWidth() const { return thumbWidth_; }
  int ScrollRepeatMode() const { return scrollRepeatMode_; }
  // Scrolls so that the cursor stands at the left edge (0), the right edge (1) or the middle (2).
  void ScrollToCursor(int mode);
  // After the main window moved the cursor: scrolls when the cursor has left the view.
  void KeepCursorVisible();
  // True when the timeline is wider than the view (false: nothing to scroll, or no timeline).
  bool UpdateScrollbar();
  void SetThumbPos(Extended p);
  // One step of 1 % of the free track, or to the start or end.
  void SmallScroll(bool left, bool toEnd);
  // A click on the scroll track at x.
  void PageScroll(int x);

  // ---- Coordinates (the image's x and time)
  int64_t LeftMargin() const { return axis_.LeftMargin(); }
  Extended PixelToSeconds(const QPoint& p) const { return axis_.PixelToSeconds(p); }
  QPoint SecondsToPixel(Extended t, int y) const { return axis_.SecondsToPixel(t, y); }
  int32_t SecondsToFrame(Extended t) const { return axis_.SecondsToFrame(t); }
  Extended SnapToFrame(Extended t) const { return axis_.SnapToFrame(t); }
  // The nearest stop point at or before t (backward) or at or after it; t becomes its time.
  bool SnapToStopPoint(Extended& t, bool backward) const;
  // The node drawn at a point of the track area; nullptr for none.
  TTreeNodeData* ObjectAt(const QPoint& p) const;

  // ---- Painting
  // Paints once, however many changes ask for it before the queue runs.
  void RequestRepaint();
  int Repaints() const { return repaints_; }
  const QImage& Picture() const;

  // ---- Editing (the menu's commands, also run by the main window)
  void AddVideo();
  void AddEffect();
  TStopPoint* HoverStop() const { return hoverStop_; }
  TStopPoint* HoverPeg() const { return hoverPeg_; }
  TTreeNodeData* HoverNode() const { return hoverNode_; }
  int DragMode() const { return dragMode_; }
  // Works out the menu's items for a popup at the last press (visible, enabled, ticked).
  void PopTrackPopup();

  // ---- Controls, named as the form names them
  QWidget* BasePanel;
  QWidget* Panel2;
  QToolButton* sbLocate;
  QToolButton* sbZoomIn;
  QToolButton* sbZoomNormal;
  QToolButton* sbZoomOut;
  QToolButton* sbMode2;
  QToolButton* sbMode1;
  QToolButton* sbRepeat;
  QToolButton* sbSoundSuppress;
  QToolButton* sbPreviewVideo;
  QWidget* pTrackBox;
  QWidget* pPosBack;
  QWidget* pPos;
  QToolButton* sbPos;
  QWidget* pGraph;
  QWidget* Image1;
  QWidget* pVertBox;
  QToolButton* sbVertScroll;
  QWidget* Panel4;
  QToolButton* sbSmallLeft;
  QToolButton* sbSmallRight;
  QWidget* pScroll;
  QToolButton* sbScroll;
  QTimer* tmSmallHorz;

  QMenu* PopTrack;
  QAction* Addvideo1;
  QAction* Addeffect1;
  QAction* Delete1;
  QAction* Insertbefore1;
  QAction* Insertafter1;
  QAction* Replaceeffect1;
  QMenu* MarkinandMarkout1;
  QAction* SetasMarkinpoint1;
  QAction* SetasMarkoutpoint1;
  QAction* ReleaseMarkinpoint1;
  QAction* ReleaseMarkoutpoint1;
  QAction* Useviewerformarking1;
  QMenu* Locate1;
  QAction* Beginingposition1;
  QAction* Endingposition1;
  QAction* Currentposition1;
  QMenu* Peg1;
  QAction* Addpeg1;
  QAction* Deletepeg1;
  QAction* Clearpegs1;
  QMenu* Stoppoint1;
  QAction* Addstoppoint1;
  QAction* Deletestoppoint1;
  QAction* Clearstoppoints1;
  QMenu* Settings1;
  QAction* Enabled1;
  QAction* Lockposition1;
  QAction* Settrackcolor1;
  QAction* Properties1;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class TrackImage;

  void BuildControls();
  void BuildMenu();
  void Repaint();
  void AfterPaint();
  void ZoomButton(int which);  // 1 in, 0 normal, -1 out
  void ApplyZoomColor();
  int PosParentWidth() const;

  // Button drags (cursor, thumb, vertical thumb).
  void ButtonPress(QToolButton* b, const QPoint& global);
  void ButtonMove(QToolButton* b, const QPoint& global);
  void ButtonRelease();
  void SmallButtonPress(bool left, bool ctrl);
  void SmallTimerTick();
  void CursorOverStrip();
  // The rows' vertical offset from where the vertical thumb stands in its track; true when it
  // changed.
  bool ApplyVerticalThumb();

  // Mouse on the track picture.
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, const QPoint& p,
                       const QPoint& global);
  void Image1MouseMove(Qt::KeyboardModifiers mods, const QPoint& p, const QPoint& global);
  void Image1MouseUp();
  void Image1DblClick(const QPoint& p);
  void DragStep(Extended t, const QPoint& global);
  QPoint PressPoint() const;  // the last press, in the image's coordinates

  // Menu commands.
  void RunAdd(TAddCommand command);
  void DeleteClick();
  void LocateClick(int which);  // 0 start, 1 end, 2 the cursor as it is
  void AddStopPointClick();
  void DeleteStopPointClick();
  void ClearStopPointsClick();
  void AddPegClick();
  void DeletePegClick();
  void ClearPegsClick();
  void EnabledClick();
  void LockPositionClick();
  void SetTrackColorClick();
  void PropertiesClick();
  void MarkInClick();
  void MarkOutClick();
  void ReleaseMarkInClick();
  void ReleaseMarkOutClick();
  void MarkMenuPopup();
  void PumpAndRender();

  // Hover pointers that still name something alive.
  void ClearHover();
  void CheckHover();

  // TTreeObserver: any change of the tree's shape forgets what the pointer was over.
  void beforeInsert(TTreeNode*, int) override { ClearHover(); }
  void beforeRemove(TTreeNode*) override { ClearHover(); }
  void beforeMove(TTreeNode*, TTreeNode*, int) override { ClearHover(); }
  void beforeReset() override { ClearHover(); }

  QPointer<QWidget> basePanel_;
  TTimelineContext context_;
  QObject* mainWindow_ = nullptr;
  TTimelineHost* host_ = nullptr;
  TCreateObjectEvent onCreateObject_;
  QTreeView* treeView_ = nullptr;
  TTreeNodes* observedTree_ = nullptr;
  TTimelineEditor* editor_ = nullptr;
  std::unique_ptr<TLocalEditorForm> localEditor_;
  std::unique_ptr<TTrackDraw> trackDraw_;
  TrackImage* image_ = nullptr;
  TTimeAxis axis_;
  Extended cursorPixels_ = 0;
  Extended thumbWidth_ = 0;
  Extended thumbPos_ = 0;
  int repaints_ = 0;
  bool afterPaintQueued_ = false;

  // Button drags.
  QToolButton* dragControl_ = nullptr;
  QPoint dragPress_;
  int64_t dragStart_ = 0;
  int64_t dragMin_ = 0;
  int64_t dragMax_ = 0;
  bool buttonDragging_ = false;
  bool inDragStep_ = false;
  int scrollRepeatMode_ = 0;
  bool firstTickDone_ = false;

  // Editing.
  TStopPoint* hoverStop_ = nullptr;
  TStopPoint* hoverPeg_ = nullptr;
  TTreeNodeData* hoverNode_ = nullptr;
  QPoint pressScreenPoint_;
  int dragMode_ = 0;
  bool dragPending_ = false;
  int dragStartX_ = 0;
  Extended pressValue_ = 0;
  bool popupEnabled_ = true;
  bool inImageDrag_ = false;
};

}  // namespace kv
