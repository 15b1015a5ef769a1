#pragma once
// The built-in overlays' common base, the placement and pixel-copy rules they share, and the four
// overlays whose source is a still picture (plain, keyed on its top-left colour, focus frame,
// rotating).
//
// Placement: a picture of W x H goes with its top-left corner at the keyed centre minus
// (W div 2, H div 2). Copies are clipped to the frame row by row and column by column; a keyed
// copy leaves the frame's pixel wherever the picture's pixel equals the key.
//
// Children of the overlay node (effects under it) are rendered once per frame onto a copy of the
// picture being placed, never onto the loaded picture itself, so they do not build up from frame
// to frame.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <climits>
#include <cstdint>
#include <vector>

#include "effects/MyCustomAddOn.h"
#include "platform/Bitmap.h"
#include "platform/Pictures.h"

namespace kv {

// ---- Placement and copies

// The top-left corner of a width x height picture centred on centre.
QPoint PlacePicture(const QPoint& centre, int32_t width, int32_t height);

// Copies src onto dest with its top-left corner at p, clipped to dest, visiting only the first
// maxColumns columns of each source row. Source pixels equal to key (three bytes B, G, R) stay
// out; without a key every pixel is copied.
void KeyedCopy(TBitmap& dest, const QPoint& p, const TBitmap& src, const uint8_t* key,
               int32_t maxColumns = INT32_MAX);

// As KeyedCopy, but every byte of dest under a copied pixel := (src byte x weight + dest byte x
// (10000 - weight)) div 10000. weight is taken within 0 .. 10000.
void BlendCopy(TBitmap& dest, const QPoint& p, const TBitmap& src, int32_t weight,
               const uint8_t* key, int32_t maxColumns = INT32_MAX);

// The weight of a blended overlay for a level: Round((level + 1) / 2 x 10000) within 0 .. 10000,
// so level -1 shows only the frame and 1 only the overlay.
int32_t BlendWeightOfLevel(Extended level);

// Turns the pixel grey: every byte := (blue + green + red) div 3.
void GreyPixel(uint8_t* pixel);

// source turned by angle degrees (positive turns anticlockwise on the screen) about its centre into
// result, of source's size; pixels whose origin lies outside source take fillColor.
void RotateBitmap(const TBitmap& source, TColor fillColor, Extended angle, TBitmap& result);

// ---- Picture files

// How a picture overlay reads a file: JPEG for the extensions ".jpg", ".jpeg" and ".jpe" in any
// case, GIF for ".gif", a Windows bitmap for anything else (an empty extension too).
PictureKind PictureKindOfFile(const QString& fileName);

// Loads a picture overlay's file into bitmap. A missing file, and a GIF without images, load
// nothing and leave bitmap as it was (False). A file that can not be read as its kind throws
// EInvalidGraphic with the reason, leaving bitmap as it was.
bool LoadOverlayPicture(const QString& fileName, PictureKind kind, TBitmap& bitmap);

// ---- Overlays

// The base of the built-in overlays.
class TOverlay : public TCustomOverlay {
 public:
  explicit TOverlay(TAddOnBridge* bridge);
  // The built-in overlays have the children rendered inside Draw, onto a copy of the picture
  // they place (SourcePicture), so nothing is rendered before Draw.
  void GetSourceFrame() override;
  // Places the picture that PictureAt gives for the time: asks for the parameters and, with a
  // frame to draw on, hands DrawPicture the picture to place (SourcePicture). Without a picture
  // or the parameters the frame stays as it is; always True. The movie and text overlays draw
  // their own way.
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;

 protected:
  // The picture to place at time (seconds since the overlay's start); nullptr for none, as in
  // the base.
  virtual const TBitmap* PictureAt(Extended time);
  // Draws picture onto Frame (never nil here) with this frame's parameters; the base draws
  // nothing.
  virtual void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex);
  // ShownPicture when it has pixels, else nullptr: for the overlays keyed on the colour of the
  // picture's top-left pixel.
  const TBitmap* ShownPictureWithPixels();
  // The picture to place this frame: the picture itself when the host renders no children,
  // otherwise a copy with the children rendered onto it at CurrentTime.
  const TBitmap& SourcePicture(const TBitmap& picture);
  // Has the host render the children onto a bitmap that is already this frame's own.
  void RenderChildrenOnto(TBitmap& bitmap);
  // The bridge's work bitmap (an overlay always has a bridge; a bare one gets a bitmap of its own).
  TBitmap& WorkBitmap();
  // The picture a picture overlay shows: the gallery's while its preview runs, else the work
  // bitmap.
  TBitmap& ShownPicture();
  // GetInfo of an overlay whose source is the work bitmap's picture: caption and the picture's
  // size (True); without a picture the line `unknown` when a file is named, else `notLoaded`.
  bool PictureInfo(QStringList& lines, const QString& caption, const QString& unknown,
                   const QString& notLoaded);

 private:
  TBitmap childFrame_;
  TBitmap ownBitmap_;
};

// "Still image overlay": the picture drawn as it is, centred on the keyed point.
class TBitmapOverlay : public TOverlay {
 public:
  explicit TBitmapOverlay(TAddOnBridge* bridge);
  // Loads the picture into the work bitmap (see LoadOverlayPicture).
  void SetFileName(const QString& fileName) override;
  // "Still image", its width and height; or why there is no picture (False).
  bool GetInfo(QStringList& lines) override;

 protected:
  const TBitmap* PictureAt(Extended time) override;
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

// "Transparent image overlay": the picture without the pixels of its top-left pixel's colour.
class TOpaqueBitmapOverlay : public TBitmapOverlay {
 public:
  using TBitmapOverlay::TBitmapOverlay;

 protected:
  const TBitmap* PictureAt(Extended time) override;
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

// "Focus frame image overlay": the picture is a frame around a window; the frame outside the
// picture's inside turns grey, and so do the picture's pixels of the "Color as opaque" colour.
class TFocusOverlay : public TBitmapOverlay {
 public:
  explicit TFocusOverlay(TAddOnBridge* bridge);

 protected:
  const TBitmap* PictureAt(Extended time) override;
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

// "Rotating opaque overlay": the picture scaled by its size, turned by its level, keyed on the
// "Color as opaque" colour.
class TRotateOverlay : public TBitmapOverlay {
 public:
  explicit TRotateOverlay(TAddOnBridge* bridge);
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;

  bool Busy = false;  // a Draw is running

 protected:
  const TBitmap* PictureAt(Extended time) override;
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;

 private:
  TBitmap scaled_, rotated_;
  std::vector<int32_t> columnMap_;
};

}  // namespace kv
