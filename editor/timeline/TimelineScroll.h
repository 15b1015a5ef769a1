#pragma once
// The timeline's scrolling: the horizontal thumb in its track (paging by clicks on the track, the
// small steps of the arrow buttons and their repeat), the drags of the cursor button and of both
// thumbs, and the rows' vertical offset from where the vertical thumb stands. It watches those
// controls and the sizes of the view itself.
#include <QObject>
#include <QPoint>
#include <cstdint>

#include "platform/KvTypes.h"

class QToolButton;

namespace kv {

class TTimeline;

// The horizontal thumb's least width.
constexpr int kMinThumbWidth = 16;

// Pixels of the whole timeline held within a bound, so absurd lengths never overflow.
inline Extended ClampPixels(Extended v) {
  return v < -1e12L ? -1e12L : v > 1e12L ? 1e12L : v;
}

class TTimelineScroll : public QObject {
 public:
  explicit TTimelineScroll(TTimeline& timeline);

  // Width and left of the thumb in its track, in pixels.
  Extended ThumbPos() const { return thumbPos_; }
  Extended ThumbWidth() const { return thumbWidth_; }
  // 0 idle, 10 left, 11 left to the start, 20 right, 21 right to the end.
  int RepeatMode() const { return repeatMode_; }
  // Sizes the thumb for the timeline's length; true when the timeline is wider than the view
  // (false: nothing to scroll, or no timeline).
  bool UpdateScrollbar();
  // The thumb to p (never before the track's start); the view follows.
  void SetThumbPos(Extended p);
  // One step of 1 % of the free track, or to the start or end.
  void SmallScroll(bool left, bool toEnd);
  // A click on the scroll track at x.
  void PageScroll(int x);
  // The rows' vertical offset from where the vertical thumb stands in its track; true when it
  // changed.
  bool ApplyVerticalThumb();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void SmallTimerTick();
  // Drags of the cursor button, the thumb and the vertical thumb.
  void ButtonPress(QToolButton* b, const QPoint& global);
  void ButtonMove(QToolButton* b, const QPoint& global);

  TTimeline& tl_;
  Extended thumbWidth_ = 0;
  Extended thumbPos_ = 0;
  int repeatMode_ = 0;
  bool firstTickDone_ = false;

  QToolButton* dragControl_ = nullptr;  // while a button is dragged
  QPoint dragPress_;
  int64_t dragStart_ = 0;
  int64_t dragMax_ = 0;
  bool inDragStep_ = false;
};

}  // namespace kv
