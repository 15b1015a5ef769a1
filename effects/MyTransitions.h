#pragma once
// Transitions between neighbouring clips. The transition node renders the outgoing clip into
// fromBitmap and the incoming one into toBitmap, sets Frame and calls Execute with the progress
// from 0 (all outgoing) to 1 (all incoming). A missing neighbour is nil and the transition works
// against black. Progress is taken within 0 .. 1. Source bitmaps of another size than Frame are
// read only where they overlap it. Execute returns True; with a nil Frame it draws nothing.
#include "effects/MyCustomAddOn.h"

namespace kv {

// The outgoing frame leaves to the left while the incoming one enters from the right.
class TTransHorzSlide : public TCustomTransition {
 public:
  using TCustomTransition::TCustomTransition;
  bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) override;
};

// The outgoing frame leaves upward while the incoming one enters from below.
class TTransVertSlide : public TCustomTransition {
 public:
  using TCustomTransition::TCustomTransition;
  bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) override;
};

// Fade through black: the outgoing frame darkens to black by the middle, the incoming one
// brightens after it. The source bitmaps are darkened in place.
class TTransDimmed : public TCustomTransition {
 public:
  using TCustomTransition::TCustomTransition;
  bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) override;
  // Every byte b := max(b - level, 0), level within 0 .. 255.
  static void Darken(int32_t level, TBitmap* bitmap);
};

// The outgoing frame closes to a horizontal slit, then the incoming one opens from it, on black.
class TTransEyesOpen : public TCustomTransition {
 public:
  using TCustomTransition::TCustomTransition;
  bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) override;
  // Copies rows cut div 2 .. dest height - cut div 2 - 1 of source into dest.
  static void CopyBand(int32_t cut, const TBitmap* source, TBitmap* dest);
};

// Cross-fade; with one side missing, the same fade to black as dimming.
class TTransDissolve : public TTransDimmed {
 public:
  using TTransDimmed::TTransDimmed;
  bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress) override;
  // Frame byte := min(Round(from byte x (1 - p)) + Round(to byte x p), 255).
  void Blend(const TBitmap* fromBitmap, const TBitmap* toBitmap, Extended progress);
};

}  // namespace kv
