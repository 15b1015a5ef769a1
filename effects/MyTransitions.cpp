/*
 * Renders one step of each transition into Frame. Each Execute first clamps progress with
 * progressWithin, then picks a branch by which of the two source bitmaps exist, and draws through
 * the kernels of FrameKernels. The fading transitions darken their source bitmaps in place before
 * copying them, so a source bitmap is changed by the call.
 */
#include "effects/MyTransitions.h"

#include <algorithm>

#include "effects/FrameKernels.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

// Clamps to 0 .. 1; a NaN fails both tests and gives 0.
Extended progressWithin(Extended p) {
  return p > 1 ? 1 : (p >= 0 ? p : 0);
}

// The slides: From moved by -offset, To by extent - offset along one axis.
void slide(TBitmap& frame, TBitmap* from, TBitmap* to, Extended p, bool horizontal) {
  const int32_t extent = horizontal ? frame.width() : frame.height();
  // Example: width 640 and p 0.25 give offset 160, so From is drawn at x -160 and To at x 480.
  const int32_t offset = Round(extent * p);
  if (from) {
    // When both bitmaps are present they tile the frame between them, so black is filled in only
    // when one side is missing.
    if (!to) frame.fill(clBlack);
    drawBitmap(frame, horizontal ? -offset : 0, horizontal ? 0 : -offset, *from);
  }
  if (to) {
    if (!from) frame.fill(clBlack);
    const int32_t at = extent - offset;
    drawBitmap(frame, horizontal ? at : 0, horizontal ? 0 : at, *to);
  }
}

}  // namespace

bool TTransHorzSlide::Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) {
  if (Frame) slide(*Frame, fromBitmap, toBitmap, progressWithin(progress), true);
  return true;
}

bool TTransVertSlide::Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) {
  if (Frame) slide(*Frame, fromBitmap, toBitmap, progressWithin(progress), false);
  return true;
}

void TTransDimmed::Darken(int32_t level, TBitmap* bitmap) {
  if (bitmap) darkenBitmap(*bitmap, level);
}

bool TTransDimmed::Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) {
  if (!Frame) return true;
  const Extended p = progressWithin(progress);
  TBitmap* shown = nullptr;
  // With one side missing, the fade spans the whole progress. With both, From darkens over the
  // first half (p x 2) and To brightens over the second; p 0.75 gives level Round(0.5 x 255) =
  // 128.
  if (fromBitmap && !toBitmap) {
    Darken(Round(p * 255), shown = fromBitmap);
  } else if (fromBitmap && toBitmap && p <= 0.5L) {
    Darken(Round((p * 2) * 255), shown = fromBitmap);
  } else if (toBitmap && !fromBitmap) {
    Darken(Round((1 - p) * 255), shown = toBitmap);
  } else if (fromBitmap && toBitmap) {
    Darken(Round((1 - (p - 0.5L) * 2) * 255), shown = toBitmap);
  }
  // With neither bitmap, nothing is drawn and Frame keeps its previous contents.
  if (shown) drawBitmap(*Frame, 0, 0, *shown);
  return true;
}

void TTransEyesOpen::CopyBand(int32_t cut, const TBitmap* source, TBitmap* dest) {
  if (source && dest) copyBand(cut, *source, *dest);
}

bool TTransEyesOpen::Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) {
  if (!Frame || (!fromBitmap && !toBitmap)) return true;
  const Extended p = progressWithin(progress);
  const int32_t h = Frame->height();
  // Black goes first because CopyBand writes only the rows of the band.
  FillBitmap(Frame, clBlack);
  // The last branch is both sources with p above 0.5, since the case of neither was ruled out
  // above. Example: h 480 and p 0.25 with both sources give cut 240, so rows 120 .. 359 are
  // copied.
  if (fromBitmap && !toBitmap)
    CopyBand(Round(h * p), fromBitmap, Frame);
  else if (fromBitmap && toBitmap && p <= 0.5L)
    CopyBand(Round(h * (p * 2)), fromBitmap, Frame);
  else if (toBitmap && !fromBitmap)
    CopyBand(Round(h * (1 - p)), toBitmap, Frame);
  else
    CopyBand(Round(h * (1 - (p - 0.5L) * 2)), toBitmap, Frame);
  return true;
}

void TTransDissolve::Blend(const TBitmap* fromBitmap, const TBitmap* toBitmap, Extended progress) {
  if (Frame && fromBitmap && toBitmap) blendBitmaps(*fromBitmap, *toBitmap, progress, *Frame);
}

bool TTransDissolve::Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) {
  if (!Frame) return true;
  const Extended p = progressWithin(progress);
  // Darken is inherited from TTransDimmed, so a one-sided dissolve is the same fade as dimming and
  // also darkens the source in place.
  if (fromBitmap && !toBitmap) {
    Darken(Round(p * 255), fromBitmap);
    drawBitmap(*Frame, 0, 0, *fromBitmap);
  } else if (toBitmap && !fromBitmap) {
    Darken(Round((1 - p) * 255), toBitmap);
    drawBitmap(*Frame, 0, 0, *toBitmap);
  } else if (fromBitmap && toBitmap) {
    Blend(fromBitmap, toBitmap, p);
  }
  return true;
}

}  // namespace kv
