#pragma once
// Animated GIF files over the frame: "GIF animation overlay" draws each animation frame as a
// rectangle, "Transparent GIF animation overlay" leaves out the colour of each frame's top-left
// pixel. A file is decoded once, when it is set, into fully composed pictures (each image drawn
// over the picture before it, at its place, whatever disposal the file asks for); each output
// frame then shows the picture due at the overlay's time. The animation plays once.
//
// A delay of 0 (and an image without a graphic control block) counts as 10 hundredths of a
// second, as such files are commonly shown; otherwise they would never show at all.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "effects/MyOverlays.h"
#include "platform/GifReader.h"

namespace kv {

// The hundredths an image of the file shows for.
int32_t GifShownDelay(const GifImage& image);

class TGIFAnimOverlay : public TOverlay {
 public:
  explicit TGIFAnimOverlay(TAddOnBridge* bridge);
  ~TGIFAnimOverlay() override;

  // Decodes the file into Frames (see the unit's notes). A missing file leaves no frames; a file
  // that is not a readable GIF, or whose composed frames would not fit the memory budget
  // (kMaxPicturePixels over all frames), throws EInvalidGraphic and leaves no frames.
  void SetFileName(const QString& fileName) override;
  // "GIF animation", its size, frames, duration, transparency, version, bits per pixel, colour
  // resolution and aspect byte; or why there is none (False).
  bool GetInfo(QStringList& lines) override;

  void ClearFrames();
  // The index of the picture due at time seconds: the first whose running end lies after time.
  // -1 once the animation is over, and without pictures.
  int32_t FrameAt(Extended time) const;

  GifPicture GIF;               // the file's facts; the images keep their places and delays only
  std::vector<TBitmap> Frames;  // one composed picture per image, of the screen's size

 protected:
  // The picture due at time; nullptr once the animation is over.
  const TBitmap* PictureAt(Extended time) override;
  // The picture as a rectangle of the screen's size.
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

class TGIFTransAnimOverlay : public TGIFAnimOverlay {
 public:
  using TGIFAnimOverlay::TGIFAnimOverlay;

 protected:
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

}  // namespace kv
