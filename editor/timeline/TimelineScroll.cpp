/*
 * Keeps the timeline's horizontal thumb, its scroll offset and the cursor in step. UpdateScrollbar
 * sizes the thumb from how much of the timeline the view shows, and SetThumbPos turns the thumb's
 * left edge into the axis' ScrollOffset and places the cursor again. Clicks on the track page the
 * view, and the arrow buttons step it through a single-shot timer that restarts itself while the
 * button is held. Drags of the cursor button and of both thumbs move them by the pointer's travel
 * since the press, and the vertical thumb's place sets the rows' offset. One event filter on the
 * controls drives all of this and never consumes an event.
 */
#include "editor/timeline/TimelineScroll.h"

#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

#include "editor/base/EditorMessages.h"
#include "editor/timeline/MyTimeline.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"

namespace kv {

// Every control listed is watched by eventFilter; Image1 and pTrackBox are watched only for their
// resizes.
TTimelineScroll::TTimelineScroll(TTimeline& timeline) : tl_(timeline) {
  for (QWidget* w :
       {static_cast<QWidget*>(tl_.sbPos), static_cast<QWidget*>(tl_.sbScroll),
        static_cast<QWidget*>(tl_.sbVertScroll), static_cast<QWidget*>(tl_.sbSmallLeft),
        static_cast<QWidget*>(tl_.sbSmallRight), tl_.pPos, tl_.Panel2, tl_.pScroll, tl_.Image1,
        tl_.pTrackBox})
    w->installEventFilter(this);
  // Each tick of the arrow buttons' timer runs inside guarded.
  connect(tl_.tmSmallHorz, &QTimer::timeout, this, [this] { guarded([&] { SmallTimerTick(); }); });
}

// ---- The horizontal thumb

bool TTimelineScroll::UpdateScrollbar() {
  const int64_t total = tl_.TotalPixels();
  // A timeline of zero width leaves the thumb as it is.
  if (total == 0) return false;
  bool result = true;
  const Extended track = tl_.pScroll->width();
  // The thumb takes the share of the track that the view takes of the timeline: a 400-pixel view
  // of a 2000-pixel timeline in a 500-pixel track gives 100, raised to kMinThumbWidth if smaller.
  thumbWidth_ = Extended(tl_.Image1->width()) / Extended(total) * track;
  if (thumbWidth_ < kMinThumbWidth) thumbWidth_ = kMinThumbWidth;
  if (thumbWidth_ > track) {
    thumbWidth_ = track;
    result = false;  // the whole timeline is narrower than the view
  }
  // A thumb that would run past the track's end is pulled back first. It is then placed at
  // ScrollOffset's share of the total, mapped onto the free track, and a full-width thumb sits at
  // 0.
  if (thumbPos_ + thumbWidth_ >= track) SetThumbPos(Extended(Round64(track - thumbWidth_)));
  if (thumbWidth_ == track)
    SetThumbPos(0);
  else
    SetThumbPos(Extended(
        Round64(Extended(tl_.axis_.ScrollOffset) / Extended(total) * (track - thumbWidth_))));
  // The button is resized to the rounded width and SetThumbPos runs again from its actual left
  // edge, so ScrollOffset follows where the button really stands.
  tl_.sbScroll->resize(int(Round64(thumbWidth_)), tl_.sbScroll->height());
  SetThumbPos(tl_.sbScroll->x());
  tl_.RequestRepaint();
  return result;
}

void TTimelineScroll::SetThumbPos(Extended p) {
  // Only NaN is unequal to itself; it is taken as 0.
  if (!(p == p)) p = 0;
  thumbPos_ = p < 0 ? 0 : p;
  tl_.sbScroll->move(int(Round64(ClampPixels(thumbPos_))), 0);
  const Extended free = Extended(tl_.pScroll->width()) - thumbWidth_;
  int64_t offset = 0;
  // ScrollOffset is the thumb's share of the free track times the total: a thumb at 115 of 460
  // free pixels on a 2000-pixel timeline gives 500. With no free track the offset is 0.
  if (free != 0) offset = Round64(ClampPixels(Extended(tl_.TotalPixels()) * thumbPos_ / free));
  tl_.axis_.ScrollOffset = offset < 0 ? 0 : offset;
  // The cursor keeps its pixel position on the timeline and is placed again for the new offset.
  tl_.SetPixelPos(tl_.CursorPixels());
  tl_.RequestRepaint();
}

void TTimelineScroll::PageScroll(int x) {
  const Extended track = tl_.pScroll->width();
  if (track <= 0) return;
  const int thumb = tl_.sbScroll->width();
  // A thumb wider than a tenth of the track pages by its own width, and a narrower one by a tenth
  // of the free track: track 500 and thumb 40 give a step of 46.
  const Extended step = thumbWidth_ / track > 0.1 ? Extended(thumb) : 0.1L * (track - thumbWidth_);
  Extended pos;
  // A click at or right of the thumb pages forward, stopping with the thumb at the track's end; a
  // click left of it pages back, to no less than 0. Either does nothing when the view is already
  // at that end.
  if (x >= thumbPos_) {
    if (thumbWidth_ == track) return;
    pos = thumb + step + thumbPos_ <= track ? thumbPos_ + step : track - thumb;
  } else {
    if (tl_.axis_.ScrollOffset == 0) return;
    pos = std::max<Extended>(0, thumbPos_ - step);
  }
  SetThumbPos(pos);
}

void TTimelineScroll::SmallScroll(bool left, bool toEnd) {
  const Extended track = tl_.pScroll->width();
  const int thumb = tl_.sbScroll->width();
  // 1 % of the free track: track 500 and thumb 100 give 4 pixels per step.
  const Extended step = 0.01L * (track - thumbWidth_);
  Extended pos;
  if (toEnd) {
    // toEnd puts the thumb at either end of the track in one move.
    pos = left ? 0 : track - thumb;
  } else if (left) {
    if (tl_.axis_.ScrollOffset == 0) return;
    pos = std::max<Extended>(0, thumbPos_ - step);
  } else {
    if (thumbWidth_ == track) return;
    pos = thumbPos_ + step + thumb <= track ? thumbPos_ + step : track - thumb;
  }
  SetThumbPos(pos);
}

void TTimelineScroll::SmallTimerTick() {
  // The timer runs one shot at a time and is started again below while the button is held.
  tl_.tmSmallHorz->stop();
  const auto step = [this] {
    switch (repeatMode_) {
      case 10:
      case 11:
        SmallScroll(true, repeatMode_ == 11);
        break;
      case 20:
      case 21:
        SmallScroll(false, repeatMode_ == 21);
        break;
      default:
        break;
    }
  };
  // The press starts the timer at 10 ms for an immediate first step, then waits 600 ms before
  // repeating every 100 ms.
  int interval = 100;
  if (!firstTickDone_) {
    step();
    interval = 600;
    firstTickDone_ = true;
  } else if (repeatMode_ != 0) {
    step();
  }
  // A jump to the start or the end happens once, however long the button is held.
  if (repeatMode_ == 11 || repeatMode_ == 21) repeatMode_ = 0;
  // Release sets repeatMode_ to 0 in eventFilter, so the chain stops at the next tick.
  if (repeatMode_ > 0) tl_.tmSmallHorz->start(interval);
}

// ---- The vertical thumb

bool TTimelineScroll::ApplyVerticalThumb() {
  TTrackDraw* draw = tl_.TrackDraw();
  if (!draw) return false;
  // The thumb's track stands for all the rows: at its foot the last row is in view, whatever
  // the height of the view and the number of rows.
  QToolButton* thumb = tl_.sbVertScroll;
  // Example: a 200-pixel box and a 20-pixel thumb give a range of 180. Rows ending at 1000 in a
  // 400-pixel picture hide 600, so a thumb at 90 gives offset -300. A thumb left below the range
  // after a resize is pulled back first.
  const int range = tl_.pVertBox->height() - thumb->height();
  if (range > 0 && thumb->y() > range) thumb->move(thumb->x(), range);
  const int hidden = std::max(0, draw->RowsBottom() - tl_.Image1->height());
  const int offset = range > 0 ? -int(Round64(Extended(thumb->y()) * hidden / range)) : 0;
  // It returns false when the offset is unchanged, so callers can skip a repaint.
  if (offset == draw->VerticalOffset()) return false;
  draw->SetVerticalOffset(offset);
  return true;
}

// ---- Button drags

void TTimelineScroll::ButtonPress(QToolButton* b, const QPoint& global) {
  dragControl_ = b;
  dragPress_ = global;
  const bool vertical = b == tl_.sbVertScroll;
  // The press records the pointer, the button's start on the drag's axis and the farthest it may
  // go in its parent; each move adds the pointer's travel to that start.
  dragStart_ = vertical ? b->y() : b->x();
  dragMax_ = vertical ? b->parentWidget()->height() - b->height()
                      : b->parentWidget()->width() - b->width();
}

void TTimelineScroll::ButtonMove(QToolButton* b, const QPoint& global) {
  const TTimelineContext& context = tl_.Context();
  // Every move over a dragged button clears the cursor position report.
  if (context.OnCursorPosition) context.OnCursorPosition(0, 0.0);
  // processMessages below can deliver another move while this one runs; inDragStep_ drops it, and
  // the ScopeExit clears the flag on any return.
  if (dragControl_ != b || inDragStep_) return;
  inDragStep_ = true;
  ScopeExit stepDone([this] { inDragStep_ = false; });
  if (b == tl_.sbVertScroll) {
    const int64_t top = std::clamp<int64_t>(dragStart_ + global.y() - dragPress_.y(), 0,
                                            std::max<int64_t>(0, dragMax_));
    b->move(b->x(), int(top));
    ApplyVerticalThumb();
    tl_.RequestRepaint();
    ui().processMessages();
    return;
  }
  int64_t left = dragStart_ + global.x() - dragPress_.x();
  // Dragging the cursor button past either edge scrolls one small step instead and holds the
  // button at the edge, until the cursor reaches 0 or the timeline's end.
  if (b == tl_.sbPos) {
    if (left < 0) {
      if (tl_.CursorPixels() == 0) return;
      SmallScroll(true, false);
      left = 0;
    } else if (left > dragMax_) {
      if (tl_.CursorPixels() >= Extended(tl_.TotalPixels())) return;
      SmallScroll(false, false);
      left = dragMax_;
    }
    // The cursor's timeline pixel is the button's left edge plus ScrollOffset.
    tl_.SetPixelPos(Extended(tl_.axis_.ScrollOffset + left));
  } else {
    left = std::clamp<int64_t>(left, 0, std::max<int64_t>(0, dragMax_));
    b->move(int(left), 0);
    SetThumbPos(Extended(left));
  }
  ui().processMessages();
  // Posting WM_RENDERFRAME asks the main window for the frame at the new position.
  if (QObject* window = tl_.MainWindow()) PostMessage(window, WM_RENDERFRAME);
}

// ---- Events of the controls

bool TTimelineScroll::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type == QEvent::Resize && (watched == tl_.pTrackBox || watched == tl_.Image1)) {
    guarded([&] {
      UpdateScrollbar();
      tl_.RequestRepaint();
    });
    return false;
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
      type != QEvent::MouseButtonRelease)
    return false;
  auto* m = static_cast<QMouseEvent*>(e);
  const bool left = m->button() == Qt::LeftButton;
  auto* button = qobject_cast<QToolButton*>(watched);
  if (button == tl_.sbPos || button == tl_.sbScroll || button == tl_.sbVertScroll) {
    if (type == QEvent::MouseButtonPress && left)
      guarded([&] { ButtonPress(button, m->globalPosition().toPoint()); });
    else if (type == QEvent::MouseMove)
      guarded([&] { ButtonMove(button, m->globalPosition().toPoint()); });
    else if (type == QEvent::MouseButtonRelease)
      dragControl_ = nullptr;
    return false;
  }
  if (button == tl_.sbSmallLeft || button == tl_.sbSmallRight) {
    if (type == QEvent::MouseButtonPress && left) {
      // The mode is 10 for left and 20 for right, plus 1 with Ctrl for a single jump to that end;
      // see SmallTimerTick.
      repeatMode_ = (button == tl_.sbSmallLeft ? 10 : 20) +
                    (m->modifiers().testFlag(Qt::ControlModifier) ? 1 : 0);
      firstTickDone_ = false;
      tl_.tmSmallHorz->start(10);
    } else if (type == QEvent::MouseButtonRelease) {
      repeatMode_ = 0;
    }
    return false;
  }
  if (watched != tl_.pPos && watched != tl_.Panel2 && watched != tl_.pScroll) return false;
  if (type == QEvent::MouseMove) {
    guarded([&] {
      const TTimelineContext& context = tl_.Context();
      if (context.OnCursorPosition) context.OnCursorPosition(0, 0.0);
    });
    static_cast<QWidget*>(watched)->unsetCursor();
  } else if (type == QEvent::MouseButtonPress && left) {
    const int x = m->position().toPoint().x();
    if (watched == tl_.pPos)
      guarded([&] {
        // The click centres the cursor button: with a button 9 wide, a click at 100 with offset
        // 500 gives 596.
        tl_.SetPixelPos(Extended(x + tl_.axis_.ScrollOffset - (tl_.sbPos->width() - 1) / 2));
        ui().processMessages();
        if (QObject* window = tl_.MainWindow()) PostMessage(window, WM_RENDERFRAME);
      });
    else if (watched == tl_.pScroll)
      guarded([&] { PageScroll(x); });
  }
  return false;
}

}  // namespace kv
