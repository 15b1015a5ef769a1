#pragma once
// The frame filters: the convolution filters over the 3x3 engine, the colour and geometry filters,
// and the freeze and step-back filters that show earlier frames. The filter node calls Apply once
// per output frame with Frame set; a nil or empty Frame is left alone. Apply returns False only
// when the parameter query fails (the frame is then untouched), True otherwise. The base filter's
// Apply does that and hands the frame to Filter; the filters without parameters (negative, freeze,
// step back) override Apply itself.
#include <QByteArray>
#include <cstdint>
#include <deque>
#include <vector>

#include "effects/MyConvolve.h"
#include "effects/MyCustomAddOn.h"
#include "platform/Jpeg.h"

namespace kv {

// --- convolution filters ---

// Owns one engine and convolves the frame with its kernel at the node's level.
class TConvolveFilter : public TCustomFilter {
 public:
  TConvolveFilter(TAddOnBridge* bridge, uint8_t kernel);

  TConvolve Engine;

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
  uint8_t kernel_;
};

class TSharpenFilter : public TConvolveFilter {
 public:
  explicit TSharpenFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 3) {}
};
class TSoftenFilter : public TConvolveFilter {
 public:
  explicit TSoftenFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 6) {}
};
class TEmbossFilter : public TConvolveFilter {
 public:
  explicit TEmbossFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 5) {}
};
class TBlurFilter : public TConvolveFilter {
 public:
  explicit TBlurFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 7) {}
};
class TEdgeFilter : public TConvolveFilter {
 public:
  explicit TEdgeFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 2) {}
};
class TLaplaceFilter : public TConvolveFilter {
 public:
  explicit TLaplaceFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 0) {}
};
class TEnchangeFilter : public TConvolveFilter {
 public:
  explicit TEnchangeFilter(TAddOnBridge* bridge) : TConvolveFilter(bridge, 4) {}
};

// Black lines on white from the Laplace response: a pixel is white when 255 - (B + G + R) div 3
// of the response reaches Round((Level + 1) x 255 / 2). Parameter: level "Level".
class TSketchFilter : public TConvolveFilter {
 public:
  explicit TSketchFilter(TAddOnBridge* bridge);
  static int32_t Threshold(Extended level);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
};

// --- colour and geometry filters ---

// Every byte b := (b x f) div 500 within 0 .. 255, f = Round((Level + 1) x 500); level 0 leaves
// the frame as it is. Parameter: level "Level".
class TBrightnessFilter : public TCustomFilter {
 public:
  explicit TBrightnessFilter(TAddOnBridge* bridge);
  static int32_t Factor(Extended level);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
};

// "Light temperature adjustment": blends the frame toward Color with the weight
// w = Round((Level + 1) x 0.2 x 10000) of 10000 (0 .. 4000 for levels -1 .. 1, never beyond
// 0 .. 10000). Parameters: level "Level", colour "Base enchanged color".
class TColorFilter : public TCustomFilter {
 public:
  explicit TColorFilter(TAddOnBridge* bridge);
  static int32_t Weight(Extended level);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
};

// "TV shop filter": n x n small copies of the frame, n = Round((Level + 1) x 0.5 x 9) + 1, at most
// as many as leave every cell 1 x 1; rows and columns beyond the cells keep the frame. Uses the
// bridge's bitmap as the cell. Parameter: level "Number of windows".
class TPolyFilter : public TCustomFilter {
 public:
  explicit TPolyFilter(TAddOnBridge* bridge);
  static int32_t Count(Extended level, int32_t width, int32_t height);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;

 private:
  TBitmap ownCell_;  // without a bridge
  std::vector<int32_t> columns_;
};

// Zooms by Level + 1 around the positioning point: below 1 the shrunk frame sits on black centred
// on the point, from 1 up the enlarged frame has its top-left corner at the point's offset from the
// centre. The offset is corrected by half the bridge bitmap's size as the previous frame left it.
// A factor of 0 or below gives a black frame. Parameters: level "Zooming level", point
// "Zoom focus point".
class TZoomFilter : public TCustomFilter {
 public:
  explicit TZoomFilter(TAddOnBridge* bridge);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;

 private:
  TBitmap ownWork_;  // without a bridge
  std::vector<int32_t> columns_;
};

// Grey scaled by b = Round((Level + 1) x 500) / 1000, blue by s = |Round((Size + 1) x 500) - 1000|
// / 1000. Parameters: level "Brightness", size "Sepia level".
class TSepiaFilter : public TCustomFilter {
 public:
  explicit TSepiaFilter(TAddOnBridge* bridge);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
};

// Level <= 0 mirrors the left half onto the right, above 0 the right half onto the left.
// Parameter: level "Using left/right side".
class TMirrorFilter : public TCustomFilter {
 public:
  explicit TMirrorFilter(TAddOnBridge* bridge);

 protected:
  void Filter(TBitmap& frame, const TAddOnParams& params) override;
};

// Every byte b := 255 - b; no parameters.
class TNegativeFilter : public TCustomFilter {
 public:
  using TCustomFilter::TCustomFilter;
  bool Apply(int32_t position, int32_t position2) override;
};

// --- filters that show earlier frames ---

// Holds the first frame of more than 32 x 32 pixels after Prepare and draws it over every later
// frame. Smaller frames pass until a large enough one comes.
class TFreezeFilter : public TCustomFilter {
 public:
  using TCustomFilter::TCustomFilter;
  void Prepare(int32_t frameCount) override;
  bool Apply(int32_t position, int32_t position2) override;

  TBitmap Held;
  int32_t State = 0;  // -1 after Prepare until a frame is held, then 0
};

// With t = FrameCount div 3: positions 0 .. t - 1 play as they are, t .. 2t - 1 play the first
// third backwards, and from 2t on position p shows frame p - t. Frames are kept as JPEG copies
// (quality 90) and shown from them; only the copies still to be shown are kept. A position of 0
// again, or one before the last, starts a new run.
class TStepBackFilter : public TCustomFilter {
 public:
  using TCustomFilter::TCustomFilter;
  void Prepare(int32_t frameCount) override;
  bool Apply(int32_t position, int32_t position2) override;

  int32_t PlayIndex = -1;  // the index of the stored frame shown last
  // The stored copies still to be shown; Frames[i] has the index FirstIndex + i.
  std::deque<QByteArray> Frames;
  int32_t FirstIndex = 0;

 private:
  void restart();
  QByteArray takeBuffer();
  void dropShown();

  int32_t lastPosition_ = -1;
  JpegEncoder encoder_;
  JpegDecoder decoder_;
  TBitmap shown_;
  std::vector<QByteArray> spare_;  // buffers of dropped copies, reused
};

}  // namespace kv
