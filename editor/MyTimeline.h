#pragma once
// The timeline: the horizontal time axis under the display. This unit holds what the main window
// needs of it: the context record it is attached with, the cursor (the current frame, kept in
// pixels), the length in frames, the zoom level, the coalesced repaint and the track area pGraph,
// which also takes dropped movies.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "media/MyForm.h"
#include "platform/KvTypes.h"

class QTreeView;

namespace kv {

class TProjectNode;
class TTreeNodeData;

using TTimePositionEvent = std::function<void(int32_t frame, Extended seconds)>;

// What the main window hands the timeline when it attaches it (copied whole).
struct TTimelineContext {
  QWidget* HostPanel = nullptr;  // BasePanel moves into it; nullptr leaves it where it is
  int32_t MaxFrames = 0;
  TProjectNode* Project = nullptr;
  QWidget* EditorPanel = nullptr;
  QWidget* DisplayPanel = nullptr;
  QWidget* BottomPanel = nullptr;
  bool ShowSecond = false;  // ruler in time (true) or in frame numbers
  Extended ZoomLevel = 1.0;
  TTimePositionEvent OnFramePosition;   // the cursor was placed
  TTimePositionEvent OnCursorPosition;  // the mouse moved over the timeline
};

// Makes a node of a kind at the cursor (the gallery's callback); the main window provides it.
using TCreateObjectEvent = std::function<TTreeNodeData*(int32_t mode, bool refresh)>;

class TTimeline : public QWidget, public TMyForm {
  Q_OBJECT
 public:
  explicit TTimeline(QWidget* parent = nullptr);
  ~TTimeline() override;

  // Takes the context, moves BasePanel into the host panel and reports the mouse position 0.
  void Attach(const TTimelineContext& context, QObject* mainWindow,
              TCreateObjectEvent onCreateObject, QTreeView* treeView);
  const TTimelineContext& Context() const { return context_; }

  int32_t FramePos() const;
  // Negative frames place the cursor at 0, frames beyond the end at the end.
  void SetFramePos(int32_t frame);
  int32_t MaxFrames() const { return context_.MaxFrames; }
  void SetMaxFrames(int32_t frames);
  Extended ZoomLevel() const { return context_.ZoomLevel; }
  // Keeps the cursor on its frame.
  void SetZoomLevel(Extended zoom);
  bool ShowSecond() const { return context_.ShowSecond; }
  void SetShowSecond(bool on);
  // The project's frame rate; 0 without a project.
  Extended FPS() const;

  // Places the cursor at pixel p of the whole timeline, snapped to a frame.
  void SetPixelPos(Extended p);
  int64_t TotalPixels() const;
  // The node drawn at a point of the track area; nullptr for none.
  TTreeNodeData* ObjectAt(const QPoint& p) const;
  // Paints once, however many changes ask for it before the queue runs.
  void RequestRepaint();
  int Repaints() const { return repaints_; }

  QWidget* BasePanel;
  QWidget* pGraph;

 protected:
  bool event(QEvent* e) override;

 private:
  QPointer<QWidget> basePanel_;
  TTimelineContext context_;
  QObject* mainWindow_ = nullptr;
  TCreateObjectEvent onCreateObject_;
  QTreeView* treeView_ = nullptr;
  Extended cursorPixels_ = 0;
  Extended pixelsPerFrame_ = 4.0;
  int repaints_ = 0;
};

}  // namespace kv
