#pragma once
// The timeline's picture and its hit tests, without any widget: TTrackDraw paints the rulers, the
// stop-point band, one bar per node and the pegs into an image from the project tree and the view
// state, keeps each painted node's rectangle in its TimelineRect and finds stop points, pegs and
// nodes under the pointer from what it painted. It changes nothing in the project: the edits are
// the project's TTimelineModel. TTimeAxis is the mapping between time and the timeline's pixels
// that the drawing, the hit tests and the timeline share.
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>

#include "platform/KvTypes.h"

class QPainter;

namespace kv {

class TProjectNode;
class TStopPoint;
class TTreeNodeData;

// The x in the view of time t: the one mapping between time and x that the bars, the ruler, the
// stop points, the pegs, the cursor (whose middle stands on its frame) and every hit test share,
// scrolled or not.
int64_t TimelineX(Extended t, Extended pixelsPerSecond, int32_t halfCursor, int64_t scrollOffset);

// The view of the whole timeline: where it is scrolled to and how many pixels a frame takes.
struct TTimeAxis {
  TProjectNode* Project = nullptr;
  int64_t ScrollOffset = 0;       // the absolute pixel at the view's left edge, never negative
  Extended PixelsPerFrame = 4.0;  // 4 x the zoom level
  int32_t HalfCursorWidth = 4;    // half the width of the cursor button

  // The project's frame rate; 0 without a project.
  Extended FPS() const;
  Extended PixelsPerSecond() const { return FPS() * PixelsPerFrame; }
  // Where time 0 stands in the view while it is in view: HalfCursorWidth, down to 0 as the view
  // scrolls its first pixels.
  int64_t LeftMargin() const;
  // The time under an x of the view (TimelineX the other way); 0 at a frame rate of 0.
  Extended PixelToSeconds(const QPoint& p) const;
  QPoint SecondsToPixel(Extended t, int y) const;
  // Round(t x rate), never negative.
  int32_t SecondsToFrame(Extended t) const;
  // t on a whole frame, never negative; t itself at a frame rate of 0.
  Extended SnapToFrame(Extended t) const;
};

// What one paint needs, filled by the timeline for each paint.
struct TTrackDrawParams {
  QImage* Bitmap = nullptr;
  QRect VisibleRect;  // the image's rectangle moved right by the scroll offset
  Extended CursorPixels = 0;
  int64_t ScrollOffset = 0;
  Extended PixelsPerFrame = 4.0;
  Extended PixelsPerSecond = 0;
  int32_t RulerSpacing = 10;
  Extended Duration = 0;  // seconds
  int32_t HalfCursorWidth = 4;
  int32_t RulerScale = 4;
  bool ShowSecond = true;  // time ruler, else frame numbers
  Extended FPS = 0;
};

// Colours ($BBGGRR) of the timeline picture.
constexpr TColor kTrackBackground = 0xC0DCC0;
constexpr TColor kStopBandColor = 0x808040;
constexpr TColor kSpanColor = 0x00FFFF;
constexpr TColor kRulerGrey = 0x808080;

class TTrackDraw {
 public:
  TTrackDraw(const TTimeAxis& axis, TProjectNode* project);

  // The whole picture. Nothing while updating or while a paint is already under way.
  void Draw(const TTrackDrawParams& params);
  void BeginUpdate() { updating_ = true; }
  void EndUpdate() { updating_ = false; }
  bool Updating() const { return updating_; }
  int Paints() const { return paints_; }

  // Rows move up as the vertical thumb moves down (0 or negative).
  void SetVerticalOffset(int32_t v) { verticalOffset_ = v; }
  int32_t VerticalOffset() const { return verticalOffset_; }
  int StopBandTop() const { return 28 + verticalOffset_; }
  int RulerTop() const { return 4 + verticalOffset_; }
  int TrackTop() const { return kTrackBase + verticalOffset_; }
  // How far down the rows of the last paint reach, as if not scrolled (the gap under the last
  // row included).
  int RowsBottom() const { return rowsBottom_; }
  // Band top <= y <= band top + 4 (the pointer), band top <= y < band top + 4 (double click).
  bool InStopBand(const QPoint& p) const;
  bool InStopBandRow(int y) const;

  // ---- Hit tests at row y and time t (the time under the pointer)
  // The first stop point within 8 pixels, in the band only.
  TStopPoint* FindStopPoint(int y, Extended t) const;
  // The selected node when its bar holds the point: where its pegs are found and added.
  TTreeNodeData* SelectedBarAt(int y, Extended t) const;
  // The first peg of the selected node within 8 pixels, over that node's bar only.
  TStopPoint* FindPeg(int y, Extended t) const;
  // The node painted there; transitions win over the clips they lie on.
  TTreeNodeData* ObjectAt(int y, Extended t) const;

  bool RubberBandMode = false;  // the selected node's row opens for its key points

  // What the last paint asks of the key-point editor, to be done once the paint is over: the
  // node to open and its bar (moved 4 pixels left), and the height the bottom panel needs.
  TTreeNodeData* EditNode = nullptr;
  QRect EditRect;
  int EditBottom = 0;
  bool EditorShown = false;

 private:
  void DrawChildren(bool stacked, TTreeNodeData* parent, int& y, int& maxY);
  void DrawNode(TTreeNodeData* node, int& y, int& maxY);
  void DrawPegs(TTreeNodeData* node);
  // The right edge of the transition drawn over node's start; INT32_MIN for none.
  int IncomingTransitionEnd(TTreeNodeData* node) const;
  void DrawStopBar();
  void DrawSquare(int x, int y, bool selected);
  void DrawRuler();
  void DrawFrameRuler(int textHeight);
  void DrawTimeRuler(int textHeight);
  void DrawLabel(int x, const QString& text, int textHeight);
  // x of a time in the picture being painted.
  int PaintX(Extended t) const;
  void ResetRects();

  static constexpr int kTrackBase = 36;

  const TTimeAxis& axis_;
  TProjectNode* project_;
  TTrackDrawParams params_;
  QPainter* painter_ = nullptr;
  QFont font_;
  int32_t verticalOffset_ = 0;
  int rowsBottom_ = kTrackBase;
  bool updating_ = false;
  bool drawing_ = false;
  int paints_ = 0;
};

// The label of a time on the ruler: h:mm:ss, with hundredths (h:mm:ss:cc) for steps below 1 s.
QString RulerTimeText(Extended seconds, bool hundredths);

}  // namespace kv
