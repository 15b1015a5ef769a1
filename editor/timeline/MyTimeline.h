#pragma once
// The timeline: the horizontal time axis under the display. It owns the cursor (the current frame,
// kept in pixels so that it always stands on a whole frame), the zoom, the coalesced repaint of the
// track picture (TTrackDraw) and the pieces that work on it: the scrolling (TTimelineScroll), the
// mouse editing on the picture (TTimelineEdit, which hands the edits to the project's
// TTimelineModel) and the popup menu PopTrack (TTimelineMenu). It asks the main window its
// questions through TTimelineHost and asks it for frames with WM_RENDERFRAME and WM_GOTOFRAME.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "editor/timeline/MyTrackDraw.h"
#include "editor/timeline/TimelineHost.h"
#include "media/MyForm.h"
#include "platform/KvTypes.h"

class QToolButton;
class QTreeView;

namespace kv {

class TLocalEditorForm;
class TTimelineEdit;
class TTimelineMenu;
class TTimelineScroll;
class TTreeNodeData;

// The timeline picture is never wider than this.
constexpr int64_t kMaxTimelinePixels = 131070;

class TTimeline : public QWidget, public TMyForm {
  Q_OBJECT
 public:
  explicit TTimeline(QWidget* parent = nullptr);
  ~TTimeline() override;

  // Takes the context, moves BasePanel into the host panel, reports the mouse position 0, makes
  // the track picture, its editing and the key-point editor (its panel into the context's editor
  // panel, its display catcher over the display panel). mainWindow receives the render requests.
  void Attach(const TTimelineContext& context, QObject* mainWindow, TTimelineHost* host,
              TCreateObjectEvent onCreateObject, QTreeView* treeView);
  const TTimelineContext& Context() const { return context_; }
  QObject* MainWindow() const { return mainWindow_; }
  // The key-point editor made by Attach; nullptr before.
  TLocalEditorForm* LocalEditor() const { return localEditor_.get(); }
  // The painter and the mouse editing made by Attach (nullptr before), the menu and the
  // scrolling made with the timeline.
  TTrackDraw* TrackDraw() const { return trackDraw_.get(); }
  TTimelineEdit* Edit() const { return edit_.get(); }
  TTimelineMenu* Menu() const { return menu_.get(); }
  TTimelineScroll* Scroll() const { return scroll_.get(); }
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
  bool RepeatMode = false;  // play between the stop points over and over

  // ---- The view
  // The one mapping between time and the picture's x, the scroll offset and the zoom.
  const TTimeAxis& Axis() const { return axis_; }
  // Places the cursor at pixel p of the whole timeline, snapped to a frame.
  void SetPixelPos(Extended p);
  Extended CursorPixels() const { return cursorPixels_; }
  int64_t TotalPixels() const;
  // Scrolls so that the cursor stands at the left edge (0), the right edge (1) or the middle (2).
  void ScrollToCursor(int mode);
  // After the main window moved the cursor: scrolls when the cursor has left the view.
  void KeepCursorVisible();
  // The node drawn at a point of the track area; nullptr for none.
  TTreeNodeData* ObjectAt(const QPoint& p) const;

  // ---- Painting
  // Paints once, however many changes ask for it before the queue runs.
  void RequestRepaint();
  int Repaints() const { return repaints_; }
  const QImage& Picture() const;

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

 protected:
  bool event(QEvent* e) override;

 private:
  friend class TTimelineScroll;  // moves the view: the scroll offset
  class TrackImage;

  void BuildControls();
  void Repaint();
  void AfterPaint();
  void ZoomButton(int which);  // 1 in, 0 normal, -1 out
  void ApplyZoomColor();

  QPointer<QWidget> basePanel_;
  TTimelineContext context_;
  QObject* mainWindow_ = nullptr;
  TTimelineEditor* editor_ = nullptr;
  std::unique_ptr<TLocalEditorForm> localEditor_;
  std::unique_ptr<TTrackDraw> trackDraw_;
  std::unique_ptr<TTimelineScroll> scroll_;
  std::unique_ptr<TTimelineMenu> menu_;
  std::unique_ptr<TTimelineEdit> edit_;
  TrackImage* image_ = nullptr;
  TTimeAxis axis_;
  Extended cursorPixels_ = 0;
  int repaints_ = 0;
  bool afterPaintQueued_ = false;
};

}  // namespace kv
