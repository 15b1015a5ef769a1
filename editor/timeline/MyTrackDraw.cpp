/*
 * Paints the timeline picture: node bars in rows, pegs, the ruler and the stop band. It also
 * answers hit tests from the rectangles that painting leaves on each node. TTimeAxis and the free
 * function TimelineX share one mapping from seconds to picture x, x = round(t·pps) + half cursor −
 * scroll offset. Painting uses the params_ copy, and the hit tests use the live axis. Draw must
 * run before the hit tests, because ObjectAt, SelectedBarAt and FindPeg read the TimelineRect that
 * Draw sets. Draw first clears every rectangle, so nodes left unpainted are never hit.
 */
#include "editor/timeline/MyTrackDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/tree/TreeSelection.h"
#include "platform/Bitmap.h"
#include "platform/Numbers.h"
#include "platform/ScreenFonts.h"
#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Pixels far outside any view are held at a bound, so absurd times never overflow.
constexpr Extended kPixelBound = 1e9;

// NaN (the only value unequal to itself) maps to 0; infinities and huge values are held at ±1e9
// before rounding.
int toPixel(Extended v) {
  if (!(v == v)) return 0;
  return Round(std::clamp<Extended>(v, -kPixelBound, kPixelBound));
}

int64_t toPixel64(Extended v) {
  if (!(v == v)) return 0;
  return Round64(std::clamp<Extended>(v, -kPixelBound, kPixelBound));
}

QColor qc(TColor c) {
  return TCanvas::toQColor(c);
}

// The old canvas' rectangle: the outline inside the right and bottom edges, filled with brush.
void rectangle(QPainter& p, const QRect& r, TColor pen, TColor brush) {
  // Empty or inverted rectangles are skipped, so callers can pass spans whose end lies before
  // their start.
  if (r.width() <= 0 || r.height() <= 0) return;
  p.fillRect(r, qc(brush));
  p.setPen(qc(pen));
  p.setBrush(Qt::NoBrush);
  // QPainter draws a rect outline one pixel past its size; shrinking it by one keeps the outline
  // inside r.
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// The outline of r, one pixel wide, inside r.
void frame(QPainter& p, const QRect& r, TColor pen) {
  if (r.width() <= 0 || r.height() <= 0) return;
  p.setPen(qc(pen));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Children of a sealed node are neither drawn nor given pegs.
bool parentSealed(TTreeNodeData* node) {
  TTreeNodeData* parent = node->GetParentNode();
  return parent && parent->GetSealed();
}

}  // namespace

// ---- TTimeAxis

Extended TTimeAxis::FPS() const {
  // Without a project FPS is 0, which SnapToFrame and the frame ruler treat as having no frames.
  return Project ? Project->GetFPS() : 0;
}

// For example, t 2 s at 50 px/s with half cursor 5 and offset 30 gives 100 + 5 − 30 = 75.
int64_t TimelineX(Extended t, Extended pixelsPerSecond, int32_t halfCursor, int64_t scrollOffset) {
  const int64_t x = toPixel64(t * pixelsPerSecond) + halfCursor - scrollOffset;
  return std::clamp<int64_t>(x, -int64_t(kPixelBound), int64_t(kPixelBound));
}

int64_t TTimeAxis::LeftMargin() const {
  // The blank strip left of time 0 shrinks as the view scrolls right, and is gone once the offset
  // reaches the half cursor width.
  return std::max<int64_t>(0, HalfCursorWidth - ScrollOffset);
}

Extended TTimeAxis::PixelToSeconds(const QPoint& p) const {
  const Extended pps = PixelsPerSecond();
  if (!(pps > 0)) return 0;
  // This inverts TimelineX: x 75 with half 5, offset 30, 50 px/s gives (75 − 5 + 30) / 50 = 2 s.
  // Zero or NaN pps gives 0.
  return (Extended(p.x()) - Extended(HalfCursorWidth) + Extended(ScrollOffset)) / pps;
}

QPoint TTimeAxis::SecondsToPixel(Extended t, int y) const {
  return QPoint(int(TimelineX(t, PixelsPerSecond(), HalfCursorWidth, ScrollOffset)), y);
}

int32_t TTimeAxis::SecondsToFrame(Extended t) const {
  // Negative times give frame 0.
  const int32_t f = toPixel(t * FPS());
  return f < 0 ? 0 : f;
}

Extended TTimeAxis::SnapToFrame(Extended t) const {
  const Extended fps = FPS();
  if (fps == 0) return t;
  // With 25 fps, 1.03 s → 25.75 → frame 26 → 1.04 s. Results below 0 become 0.
  const Extended r = Extended(toPixel64(fps * t)) / fps;
  return r < 0 ? 0 : r;
}

// ---- Drawing

TTrackDraw::TTrackDraw(const TTimeAxis& axis, TProjectNode* project)
    : axis_(axis),
      project_(project),
      font_(ScreenFont(QStringLiteral("Arial"), 7, false, false, false, false)) {}

void TTrackDraw::ResetRects() {
  if (!project_ || !project_->TreeNode) return;
  TTreeNode* root = project_->TreeNode;
  // Walks the root and its descendants in tree order and stops at the first node outside the root.
  for (TTreeNode* i = root; i && (i == root || i->hasAsParent(root)); i = i->getNext())
    if (TTreeNodeData* n = NodeOf(i)) n->TimelineRect = QRect();
}

void TTrackDraw::Draw(const TTrackDrawParams& params) {
  // A repaint during an update or during a paint is skipped, as is one without a usable bitmap.
  if (updating_ || drawing_ || !params.Bitmap || params.Bitmap->isNull()) return;
  drawing_ = true;
  ++paints_;
  params_ = params;
  // The key-point editor's place is recomputed on every paint; it stays empty unless an expanded
  // bar is reached.
  EditNode = nullptr;
  EditRect = QRect();
  EditBottom = 0;
  EditorShown = false;
  // Nodes not painted this time (hidden or too short) must not be hit by a stale rectangle.
  ResetRects();
  QPainter p(params_.Bitmap);
  painter_ = &p;
  try {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setFont(font_);
    p.fillRect(params_.Bitmap->rect(), qc(kTrackBackground));
    rowsBottom_ = kTrackBase;
    if (project_) {
      // The video track's children share one row; the project's other children are then stacked
      // below the tallest of them.
      int y = TrackTop(), maxY = y;
      DrawChildren(false, project_->VideoTrack, y, maxY);
      y = maxY;
      DrawChildren(true, project_, y, maxY);
      // rowsBottom_ does not include the vertical scroll.
      rowsBottom_ = maxY - verticalOffset_;
    }
    DrawRuler();
    DrawStopBar();
  } catch (...) {
    // Both flags are reset before rethrowing; otherwise drawing_ would refuse every later Draw and
    // painter_ would point at the destroyed painter.
    painter_ = nullptr;
    drawing_ = false;
    throw;
  }
  painter_ = nullptr;
  drawing_ = false;
}

int TTrackDraw::PaintX(Extended t) const {
  return int(TimelineX(t, params_.PixelsPerSecond, params_.HalfCursorWidth, params_.ScrollOffset));
}

void TTrackDraw::DrawChildren(bool stacked, TTreeNodeData* parent, int& y, int& maxY) {
  if (!parent || !parent->TreeNode) return;
  TTreeNode* item = parent->TreeNode;
  const int top = y;
  for (int i = 0; i < item->count(); ++i) {
    TTreeNodeData* child = NodeOf(item->item(i));
    if (!child || dynamic_cast<TTransNode*>(child)) continue;
    // Top-level queue folders are skipped in this pass.
    if (dynamic_cast<TQueueFolder*>(child) && item->item(i)->level() == 1) continue;
    // When not stacked, every child starts at the same top, and only maxY records the tallest.
    int rowY = stacked ? y : top;
    DrawNode(child, rowY, maxY);
    if (stacked) y = rowY;
  }
  // Transitions are drawn after the clips, so their bars lie over them and their captions are not
  // covered.
  if (!stacked) {
    // Transitions over the clips they join.
    for (int i = 0; i < item->count(); ++i) {
      auto* trans = dynamic_cast<TTransNode*>(NodeOf(item->item(i)));
      if (!trans) continue;
      int rowY = top;
      DrawNode(trans, rowY, maxY);
    }
  }
  // The caller carries on below the lowest row that was drawn.
  y = std::max(y, maxY);
}

void TTrackDraw::DrawNode(TTreeNodeData* node, int& y, int& maxY) {
  if (parentSealed(node)) return;
  if (dynamic_cast<TQueueFolder*>(node)) {
    DrawChildren(false, node, y, maxY);
    return;
  }
  // A selected node in rubber-band mode with an enabled track gets an 80-pixel bar, which the
  // key-point editor occupies.
  const bool expanded = RubberBandMode && node->Selected && node->TimeData.HasEnabledTrack();
  const int height = expanded ? 80 : 20;
  const TTreeNodeData::TSpan span = node->GetSpan();
  if (!(span.Duration > 0)) return;
  Extended start = span.Start, dur = span.Duration;
  if (TTreeNodeData* parent = node->GetParentNode()) {
    const TTreeNodeData::TSpan ps = parent->GetSpan();
    // Trimmed to its parent's span: with a parent over 2–10 s, a child over 1–5 s shows 2–6 s. A
    // child over 8–14 s shows 8–10 s. The 0.0001 s tolerance stops rounding noise from trimming.
    if (ps.Start > start) {
      dur -= ps.Start - start;
      start = ps.Start;
    }
    if (ps.End < start + dur - 0.0001) dur = ps.End - start;
  }
  // Wholly outside its parent's span (a top-level folder laid after the video track): nothing
  // of it shows, so it takes no row either.
  if (!(dur > 0)) return;
  const int top = y;
  // Rows are 4 pixels apart.
  y += height + 4;
  maxY = std::max(maxY, y);

  int left = PaintX(start);
  int width = toPixel(dur * params_.PixelsPerSecond);
  if (params_.FPS > 0) {
    // The bar covers the frames the node shows on: its edges lie where the cursor stands on the
    // node's first frame and on the frame after its last.
    const TFrameSpan frames = node->GetFrameSpan();
    // With 4 px per frame and frames 10 to 25, the edges lie at 40 and 100 pixels, 60 wide.
    // Adjacent clips then share an edge exactly.
    const int64_t from = toPixel64(Extended(frames.First) * params_.PixelsPerFrame);
    const int64_t to = toPixel64(Extended(frames.End) * params_.PixelsPerFrame);
    left = int(std::clamp<int64_t>(from + params_.HalfCursorWidth - params_.ScrollOffset,
                                   -int64_t(kPixelBound), int64_t(kPixelBound)));
    width = int(std::clamp<int64_t>(to - from, 0, int64_t(kPixelBound)));
  }
  const QRect bar(left, top, width, height);
  // The rectangle is stored even for bars outside the picture, so the hit tests still see them.
  node->TimelineRect = bar;

  QPainter& p = *painter_;
  const QRect image = params_.Bitmap->rect();
  // Bars outside the picture cost only their place.
  if (bar.adjusted(-1, -1, 1, 1).intersects(image)) {
    const TColor pen = node->GetLocked() ? 0x0000FF : 0x000000;
    const TColor color = node->GetDisplayColor();
    rectangle(p, bar, pen, expanded ? 0xFFFFFF : color);
    if (expanded) {
      EditNode = node;
      EditRect = bar.translated(-4, 0);
      EditBottom = bar.bottom() + 1 + 80;
      EditorShown = true;
    } else {
      // The font becomes 8 points at the first caption and stays there for the ruler too.
      if (font_.pointSize() != 8) {
        font_ = ScreenFont(QStringLiteral("Arial"), 8, false, false, false, false);
        p.setFont(font_);
      }
      const QString caption = node->GetCaption();
      const QFontMetrics fm(font_);
      // The transition that brings a clip in lies over its first part: the caption goes after it.
      const int textLeft = std::clamp(IncomingTransitionEnd(node), left, left + width);
      const int room = left + width - textLeft;
      // The caption is drawn only when it fits in the room left with 4 pixels to spare; it is
      // never clipped.
      if (room > 4 && fm.horizontalAdvance(caption) < room - 4) {
        p.setPen(Qt::black);
        // The opaque background in the bar's colour keeps the text readable over anything drawn
        // below it.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(qc(color));
        p.drawText(textLeft + 8, top + 1 + fm.ascent(), caption);
        p.setBackgroundMode(Qt::TransparentMode);
      }
    }
    if (node->Selected) frame(p, bar.adjusted(-1, -1, 1, 1), pen);
    DrawPegs(node);
  } else if (expanded) {
    EditNode = node;
    EditRect = bar.translated(-4, 0);
    EditBottom = bar.bottom() + 1 + 80;
    EditorShown = true;
  }

  TTreeNode* item = node->TreeNode;
  // Children are drawn below their parent, each on a new row through the shared y.
  for (int i = 0; item && i < item->count(); ++i)
    if (TTreeNodeData* child = NodeOf(item->item(i))) DrawNode(child, y, maxY);
}

int TTrackDraw::IncomingTransitionEnd(TTreeNodeData* node) const {
  TCustomTransableNode* clip = node->AsTransable();
  TTransNode* in = clip ? clip->InTransition : nullptr;
  // INT32_MIN lets the caller's clamp fall back to the bar's left edge.
  if (!in || !in->PrevNode) return INT32_MIN;
  const TTreeNodeData::TSpan span = in->GetSpan();
  return PaintX(span.Start) + toPixel(span.Duration * params_.PixelsPerSecond);
}

void TTrackDraw::DrawPegs(TTreeNodeData* node) {
  if (parentSealed(node)) return;
  QPainter& p = *painter_;
  const int y = node->TimelineRect.top() + 10;
  TStopList& pegs = node->Pegs;
  // With exactly two pegs, a strip joins them.
  if (pegs.Count() == 2) {
    const int x1 = PaintX(pegs.Get(0)->GetTime()), x2 = PaintX(pegs.Get(1)->GetTime());
    rectangle(p, QRect(QPoint(x1, y + 1), QPoint(x2 - 1, y + 3)), 0x000000, kSpanColor);
  }
  const Extended end = node->GetEndTime();
  for (int i = 0; i < pegs.Count(); ++i) {
    TStopPoint* peg = pegs.Get(i);
    const int x = PaintX(peg->GetTime());
    // Pegs later than the node's end, or left of the picture, get no square.
    if (peg->GetTime() <= end && x >= 0) DrawSquare(x, y + 2, peg->Selected);
  }
}

void TTrackDraw::DrawStopBar() {
  if (!project_) return;
  QPainter& p = *painter_;
  // The band spans the picture minus the blank margin at each side.
  const int margin = int(std::max<int64_t>(0, params_.HalfCursorWidth - params_.ScrollOffset));
  const int top = StopBandTop();
  const int w = params_.Bitmap->width();
  p.fillRect(QRect(QPoint(margin, top), QPoint(w - margin - 1, top + 3)), qc(kStopBandColor));
  TStopList& stops = project_->Pegs;
  if (stops.Count() == 2) {
    const int x1 = PaintX(stops.Get(0)->GetTime()), x2 = PaintX(stops.Get(1)->GetTime());
    // The strip between the two stop points is drawn only when the second lies right of the first.
    if (x2 > x1) p.fillRect(QRect(QPoint(x1, top + 1), QPoint(x2 - 1, top + 2)), qc(kSpanColor));
  }
  for (int i = 0; i < stops.Count(); ++i) {
    TStopPoint* sp = stops.Get(i);
    const int x = PaintX(sp->GetTime());
    if (x >= 0) DrawSquare(x, top + 2, sp->Selected);
  }
}

void TTrackDraw::DrawSquare(int x, int y, bool selected) {
  QPainter& p = *painter_;
  // A 9×9 square centred on (x, y), lighter when selected.
  const QRect r(x - 4, y - 4, 9, 9);
  if (selected)
    rectangle(p, r, 0x808080, 0xC0C0C0);
  else
    rectangle(p, r, 0x000000, 0x808080);
  p.setPen(Qt::white);
  p.drawPoint(r.left() + 4, r.top() + 2);
  p.drawPoint(r.left() + 2, r.top() + 2);
  p.drawPoint(r.left() + 2, r.top() + 4);
}

// ---- Rulers

void TTrackDraw::DrawRuler() {
  QPainter& p = *painter_;
  p.setFont(font_);
  const int textHeight = QFontMetrics(font_).height();
  if (params_.ShowSecond)
    DrawTimeRuler(textHeight);
  else
    DrawFrameRuler(textHeight);
}

void TTrackDraw::DrawLabel(int x, const QString& text, int textHeight) {
  QPainter& p = *painter_;
  const QFontMetrics fm(font_);
  // Labels are centred where the cursor's middle stands, half a cursor width right of x.
  const int cx = x + params_.HalfCursorWidth;
  const int w = fm.horizontalAdvance(text);
  const QRect box(cx - w / 2, RulerTop(), w, textHeight);
  // The label's box is cleared first, so overlapping labels do not mix.
  p.fillRect(box, qc(kTrackBackground));
  p.setPen(Qt::black);
  p.drawText(box.left(), box.top() + fm.ascent(), text);
  p.drawLine(cx, RulerTop() + textHeight, cx, RulerTop() + textHeight + 7);
}

void TTrackDraw::DrawFrameRuler(int textHeight) {
  QPainter& p = *painter_;
  const Extended ppf = params_.PixelsPerFrame;
  // f is the fewest frames that fit the ruler spacing: 60 px × scale 1 at 4 px per frame needs 15
  // frames, so the step is 25 frames, 100 pixels apart.
  const int32_t f =
      ppf > 0 ? toPixel(Extended(params_.RulerSpacing) * params_.RulerScale / ppf) : 0;
  if (f <= 0) {
    // Frames too close to label turn the ruler strip grey.
    p.fillRect(QRect(0, 0, params_.Bitmap->width(), StopBandTop()), qc(kRulerGrey));
    return;
  }
  static constexpr int32_t kSteps[] = {1, 5, 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000};
  // Beyond the largest listed step, 25000 frames are used.
  int32_t step = 25000;
  for (int32_t s : kSteps)
    if (s >= f) {
      step = s;
      break;
    }
  const Extended pixelsPerStep = ppf * step;
  const int width = params_.Bitmap->width();
  // Starts one step left of the view, so a label cut by the left edge is still drawn in part.
  int64_t k = toPixel64(Extended(params_.ScrollOffset) / pixelsPerStep) - 1;
  int64_t last = -100;
  for (;;) {
    const int64_t x = toPixel64(Extended(k) * pixelsPerStep) - params_.ScrollOffset;
    if (x > width) break;
    // Subtracting 0.49 before rounding keeps the integer product unchanged whatever way Round
    // breaks ties.
    const int64_t label = toPixel64(Extended(k) * step - 0.49L);
    // A label equal to the previous one is not drawn again.
    if (label != last) {
      DrawLabel(int(x), QString::number(label), textHeight);
      last = label;
    }
    ++k;
  }
}

void TTrackDraw::DrawTimeRuler(int textHeight) {
  QPainter& p = *painter_;
  const Extended pps = params_.PixelsPerSecond;
  // s is the number of seconds spanned by 60 pixels. At 100 px/s that is 0.6 s, so the step is 1
  // s, 100 pixels apart, without hundredths.
  const Extended s = pps > 0 ? 60 / pps : 0;
  if (s <= 0.01) {
    // Too close to label: the ruler's own strip is grey.
    p.fillRect(QRect(0, 0, params_.Bitmap->width(), StopBandTop()), qc(kRulerGrey));
    return;
  }
  static constexpr Extended kSteps[] = {0.025, 0.05, 0.1, 0.25, 0.5, 1, 3, 5, 15, 30, 60, 120, 360};
  // Beyond the largest listed step, 720 s is used.
  Extended step = 720;
  for (Extended c : kSteps)
    if (c >= s) {
      step = c;
      break;
    }
  const Extended pixelsPerStep = step * pps;
  const int width = params_.Bitmap->width();
  int64_t k = toPixel64(Extended(params_.ScrollOffset) / pixelsPerStep) - 1;
  for (;;) {
    ++k;
    const int64_t x = toPixel64(Extended(k) * pixelsPerStep) - params_.ScrollOffset;
    // Steps left of the picture are skipped rather than drawn.
    if (x < 0) continue;
    if (x > width) break;
    DrawLabel(int(x), RulerTimeText(Extended(k) * step, step < 1), textHeight);
  }
}

QString RulerTimeText(Extended seconds, bool hundredths) {
  // 3725.5 s gives 3725500 ms, which is 1 h 2 min 5 s 50 cs: "1:02:05", plus ":50" with
  // hundredths. Negative times show as zero.
  int64_t ms = toPixel64(seconds * 1000);
  if (ms < 0) ms = 0;
  const int64_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, cs = ms % 1000 / 10;
  QString text = QStringLiteral("%1:%2:%3")
                     .arg(h)
                     .arg(m, 2, 10, QLatin1Char('0'))
                     .arg(s, 2, 10, QLatin1Char('0'));
  if (hundredths) text += QStringLiteral(":%1").arg(cs, 2, 10, QLatin1Char('0'));
  return text;
}

// ---- Hit tests

bool TTrackDraw::InStopBand(const QPoint& p) const {
  // Five rows count as the band for the hit tests, one more than InStopBandRow.
  return p.y() >= StopBandTop() && p.y() <= StopBandTop() + 4;
}

bool TTrackDraw::InStopBandRow(int y) const {
  return y >= StopBandTop() && y < StopBandTop() + 4;
}

TStopPoint* TTrackDraw::FindStopPoint(int y, Extended t) const {
  if (!project_) return nullptr;
  // The time is turned back into a pixel so that the comparison below is made in pixels.
  const QPoint p = axis_.SecondsToPixel(t, y);
  if (!InStopBand(p)) return nullptr;
  TStopList& stops = project_->Pegs;
  for (int i = 0; i < stops.Count(); ++i) {
    const QPoint sp = axis_.SecondsToPixel(stops.Get(i)->GetTime(), y);
    // The first stop point within 8 pixels is returned, in list order.
    if (std::abs(sp.x() - p.x()) <= 8) return stops.Get(i);
  }
  return nullptr;
}

TTreeNodeData* TTrackDraw::SelectedBarAt(int y, Extended t) const {
  TTreeNodeData* node = project_ ? SelectedNode(*project_) : nullptr;
  // Only the selected node's bar as last painted is tested.
  return node && node->TimelineRect.contains(axis_.SecondsToPixel(t, y)) ? node : nullptr;
}

TStopPoint* TTrackDraw::FindPeg(int y, Extended t) const {
  TTreeNodeData* node = SelectedBarAt(y, t);
  if (!node) return nullptr;
  const QPoint p = axis_.SecondsToPixel(t, y);
  for (int i = 0; i < node->Pegs.Count(); ++i) {
    const QPoint pp = axis_.SecondsToPixel(node->Pegs.Get(i)->GetTime(), y);
    // Pegs are hit only on the selected node's bar, within 8 pixels, the first in list order.
    if (std::abs(pp.x() - p.x()) <= 8) return node->Pegs.Get(i);
  }
  return nullptr;
}

TTreeNodeData* TTrackDraw::ObjectAt(int y, Extended t) const {
  if (!project_ || !project_->TreeNode) return nullptr;
  const QPoint p = axis_.SecondsToPixel(t, y);
  TTreeNode* root = project_->TreeNode;
  TTreeNodeData* other = nullptr;
  // The root itself is never hit; the walk covers its descendants in tree order.
  for (TTreeNode* i = root->getNext(); i && i->hasAsParent(root); i = i->getNext()) {
    TTreeNodeData* n = NodeOf(i);
    if (!n || !n->TimelineRect.contains(p)) continue;
    // A transition wins over the clips it lies on; otherwise the first node in tree order is
    // returned.
    if (dynamic_cast<TTransNode*>(n)) return n;
    if (!other) other = n;
  }
  return other;
}

}  // namespace kv
