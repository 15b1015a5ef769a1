/*
 * Implements the concrete frame filters on top of TCustomFilter. Each constructor declares the
 * tracks its filter reads. Filter, or Apply for filters that need no parameters, turns Level,
 * Size, Color and Position into integer factors over clamped ranges and then hands the pixel work
 * to the frame kernel helpers. The polygon and zoom filters draw through the bridge's bitmap when
 * there is one, otherwise through a bitmap of their own. Freeze and step-back keep state across
 * frames, which Prepare resets before playback.
 */
#include "effects/MyFilters.h"

#include <algorithm>

#include "effects/FrameKernels.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

bool hasPixels(const TBitmap* frame) {
  return frame && !frame->empty();
}

// Levels from tracks stay within about -32768 .. 32768; beyond the ranges below a filter's result
// no longer changes (its factor saturates every byte), so clamping first keeps Round in range for
// any value a caller passes.
Extended within(Extended v, Extended lo, Extended hi) {
  return std::clamp(v, lo, hi);
}

}  // namespace

// --- convolution filters ---

TConvolveFilter::TConvolveFilter(TAddOnBridge* bridge, uint8_t kernel)
    : TCustomFilter(bridge), kernel_(kernel) {}

void TConvolveFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  // Engine.Apply reloads the kernel and level on every frame, so a level change needs no extra
  // step.
  Engine.Apply(&frame, kernel_, params.Level);
}

TSketchFilter::TSketchFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 0) {
  DeclareParam(pkLevel, QStringLiteral("Level"));
}

int32_t TSketchFilter::Threshold(Extended level) {
  // This maps level -1 to 0 and level 1 to 255; clamping caps the result at level 3, which gives
  // 510.
  return Round((within(level, -3, 3) + 1) * 255 / 2);
}

void TSketchFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  const int32_t threshold = Threshold(params.Level);
  Engine.Apply(&frame, kernel_, params.Level);
  // The threshold runs on the result of kernel 0.
  sketchThreshold(frame, threshold);
}

// --- colour and geometry filters ---

TBrightnessFilter::TBrightnessFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Level"));
}

int32_t TBrightnessFilter::Factor(Extended level) {
  // Level 1 gives 1000, level -1 gives 0 and level -3 gives -1000.
  return Round((within(level, -3, 1000) + 1) * 500);
}

void TBrightnessFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  // A zero level skips the pass over the bytes, since it would give the neutral factor 500.
  if (params.Level != 0) scaleBytes(frame, Factor(params.Level));
}

TColorFilter::TColorFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Level"));
  DeclareParam(pkColor, QStringLiteral("Base enchanged color"));
}

int32_t TColorFilter::Weight(Extended level) {
  // The weight is in ten-thousandths: level -1 gives 0, level 0 gives 2000, level 4 gives 10000,
  // and anything beyond is held to 0..10000.
  return std::clamp(Round((within(level, -10, 10) + 1) * 0.2L * 10000), 0, 10000);
}

// The colour is the same for every pixel, so it is blended in directly rather than through a
// bitmap filled with it.
void TColorFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  blendTowardColor(frame, params.Color, Weight(params.Level));
}

TPolyFilter::TPolyFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Number of windows"));
}

int32_t TPolyFilter::Count(Extended level, int32_t width, int32_t height) {
  // Level -1 gives one cell per side and level 1 gives 10. Round64 is needed because the upper
  // clamp times 4.5 exceeds int32.
  const int64_t n = Round64((within(level, -10, 1e9L) + 1) * 0.5L * 9) + 1;
  // Capping by width and height keeps every cell at least one pixel.
  return int32_t(std::min<int64_t>({n, width, height}));
}

void TPolyFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  const int32_t n = Count(params.Level, frame.width(), frame.height());
  // With one cell the picture would be the frame itself.
  if (n <= 1) return;
  // Integer division can leave n x cw short of the width by up to n - 1 pixels.
  const int32_t ch = frame.height() / n, cw = frame.width() / n;
  TBitmap* cell = GetBridgeBitmap();
  if (!cell) cell = &ownCell_;
  // The bitmap is resized only when the cell size changes, so it is reused across frames.
  if (cell->width() != cw || cell->height() != ch) cell->setSize(cw, ch);
  stretchDraw(*cell, 0, 0, cw, ch, frame, columns_);
  tileBitmap(frame, *cell, n, n);
}

TZoomFilter::TZoomFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Zooming level"));
  DeclareParam(pkPosition, QStringLiteral("Zoom focus point"));
}

void TZoomFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  // Level 0 gives z = 1 (no zoom); -0.5 halves the picture and 1 doubles it.
  const Extended z = params.Level + 1;
  // Writing the test as !(> 0) also blacks out a NaN level.
  if (!(z > 0)) {
    frame.fill(clBlack);
    return;
  }
  TBitmap* work = GetBridgeBitmap();
  if (!work) work = &ownWork_;
  QPoint p = CenterOf(params);
  p -= QPoint(work->width() / 2, work->height() / 2);
  const int32_t width = frame.width(), height = frame.height();
  const int32_t h = Round(height * z), w = Round(width * z);
  // The picture is shrunk into work and drawn onto black at p; when enlarging, it is stretched
  // into a full-size work at p and copied back. Either way the frame is never the source and
  // target of one stretch.
  if (z < 1) {
    if (work->width() != w || work->height() != h) work->setSize(w, h);
    stretchDraw(*work, 0, 0, w, h, frame, columns_);
    frame.fill(clBlack);
    drawBitmap(frame, p.x(), p.y(), *work);
  } else {
    if (work->width() != width || work->height() != height) work->setSize(width, height);
    work->fill(clBlack);
    stretchDraw(*work, p.x(), p.y(), w, h, frame, columns_);
    drawBitmap(frame, 0, 0, *work);
  }
}

TSepiaFilter::TSepiaFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Brightness"));
  DeclareParam(pkSize, QStringLiteral("Sepia level"));
}

void TSepiaFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  // This is the same factor as TBrightnessFilter::Factor, so level 0 gives 500.
  const int32_t b = Round((within(params.Level, -3, 1000) + 1) * 500);
  // Size 0 gives 500, and size 1 or -1 gives 0 or 1000.
  const int32_t s = std::abs(Round((within(params.Size, -1000, 1000) + 1) * 500) - 1000);
  sepiaTone(frame, b, s);
}

TMirrorFilter::TMirrorFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Using left/right side"));
}

void TMirrorFilter::Filter(TBitmap& frame, const TAddOnParams& params) {
  mirrorHalf(frame, params.Level > 0);
}

bool TNegativeFilter::Apply(int32_t, int32_t) {
  // This filter needs no parameters, so it overrides Apply and skips the GetParams query.
  if (hasPixels(Frame)) negateBytes(*Frame);
  return true;
}

// --- filters that show earlier frames ---

void TFreezeFilter::Prepare(int32_t frameCount) {
  TCustomFilter::Prepare(frameCount);
  // A State of -1 means no frame is held yet.
  State = -1;
  Held.setSize(8, 8);
}

bool TFreezeFilter::Apply(int32_t, int32_t) {
  if (!hasPixels(Frame)) return true;
  if (State < 0) {
    // Frames 32 pixels or less in either direction pass through unheld, so the first larger frame
    // is the one frozen.
    if (Frame->width() <= 32 || Frame->height() <= 32) return true;
    State = 0;
    Held.assign(*Frame);
    return true;  // drawing the frame just held onto itself changes nothing
  }
  // Every later frame is covered by the held one, starting at its top-left.
  drawBitmap(*Frame, 0, 0, Held);
  return true;
}

void TStepBackFilter::Prepare(int32_t frameCount) {
  TCustomFilter::Prepare(frameCount);
  restart();
}

void TStepBackFilter::restart() {
  // Buffers go to spare_ rather than being freed, so takeBuffer can hand them to later encodes.
  for (QByteArray& copy : Frames) spare_.push_back(std::move(copy));
  Frames.clear();
  FirstIndex = 0;
  PlayIndex = -1;
  lastPosition_ = -1;
}

QByteArray TStepBackFilter::takeBuffer() {
  if (spare_.empty()) return QByteArray();
  QByteArray b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

// Copies at PlayIndex and before are never shown again.
void TStepBackFilter::dropShown() {
  while (!Frames.empty() && FirstIndex <= PlayIndex) {
    spare_.push_back(std::move(Frames.front()));
    Frames.pop_front();
    ++FirstIndex;
  }
}

bool TStepBackFilter::Apply(int32_t position, int32_t) {
  if (position < 0 || !hasPixels(Frame)) return true;
  // A jump back, or position 0 after earlier frames, restarts the queue; a first call at 0 does
  // not.
  if (lastPosition_ >= 0 && (position == 0 || position < lastPosition_)) restart();
  lastPosition_ = position;
  QByteArray copy = takeBuffer();
  // A failed encode still stores an empty copy, so the queue keeps one slot per frame.
  if (!encoder_.encode(*Frame, copy, kJpegQuality)) copy.clear();
  // With FrameCount 90, positions 0..29 are only stored; position 30 shows frame 29, position 59
  // shows frame 0, and position 60 shows frame 30.
  const int32_t third = FrameCount / 3;
  if (position < third) {
    // The first third, newest first; FirstIndex is 0 here, since nothing is shown before.
    Frames.push_front(std::move(copy));
    return true;
  }
  Frames.push_back(std::move(copy));
  ++PlayIndex;
  // Slots count from FirstIndex, because dropShown removes shown copies from the front.
  const int64_t slot = int64_t(PlayIndex) - FirstIndex;
  if (slot >= 0 && slot < int64_t(Frames.size()) && decoder_.decode(Frames[size_t(slot)], shown_))
    drawBitmap(*Frame, 0, 0, shown_);
  dropShown();
  return true;
}

}  // namespace kv
