/*
 * Loads an animated GIF once, when its file name is set, and then picks the picture due at the
 * overlay's time from running sums of the images' delays. SetFileName clears the frames, the facts
 * and the duration before it checks the file, so no earlier file's data survives it. FrameAt and
 * PictureAt read GIF.Images and Frames together. DrawPicture copies the chosen picture onto Frame,
 * and the transparent variant keys out that picture's top-left colour.
 */
#include "effects/MyGifOverlays.h"

#include <QFileInfo>
#include <cstring>

#include "media/MyCommonParams.h"

namespace kv {

int32_t GifShownDelay(const GifImage& image) {
  // A delay of 0 or below counts as 10 hundredths, so such an image still takes up time in the
  // sums of SetFileName and FrameAt.
  return image.Delay > 0 ? image.Delay : 10;
}

TGIFAnimOverlay::TGIFAnimOverlay(TAddOnBridge* bridge) : TOverlay(bridge) {
  SourceKind = 4;
  DeclareParam(pkPosition, QString());
  UsesPicture = true;
}

TGIFAnimOverlay::~TGIFAnimOverlay() {
  ClearFrames();
}

void TGIFAnimOverlay::ClearFrames() {
  Frames.clear();
}

void TGIFAnimOverlay::SetFileName(const QString& fileName) {
  TCustomOverlay::SetFileName(fileName);
  ClearFrames();
  GIF = GifPicture();
  HasDuration = false;
  SourceDuration = 0;
  // A name that is not an existing file returns here without throwing, and leaves no frames and no
  // duration.
  if (!QFileInfo(fileName).isFile()) return;

  QString error;
  GifPicture gif;
  if (!loadGifAnimation(fileName, gif, Frames, error)) throw EInvalidGraphic(error);
  // Only the facts stay; the pictures hold the pixels.
  int64_t hundredths = 0;
  for (GifImage& image : gif.Images) {
    image.Pixels = std::vector<uint8_t>();
    image.Colors = std::vector<uint8_t>();
    // Summing whole hundredths keeps the total exact: delays 0, 5 and 20 give 10 + 5 + 20 = 35, a
    // duration of 0.35 s.
    hundredths += GifShownDelay(image);
  }
  GIF = std::move(gif);
  SourceDuration = Extended(hundredths) / 100;
  // One image, or none, gives no duration, so a still GIF does not set the overlay's length.
  HasDuration = SourceDuration > 0 && GIF.Images.size() > 1;
}

int32_t TGIFAnimOverlay::FrameAt(Extended time) const {
  // Whole hundredths are summed, so a time equal to a frame's end is exactly that end.
  int64_t end = 0;
  for (size_t i = 0; i < GIF.Images.size() && i < Frames.size(); ++i) {
    end += GifShownDelay(GIF.Images[i]);
    // With delays 10 and 10, time 0.15 passes the first end (0.1) and stops at the second (0.2),
    // giving index 1; time 0.2 gives -1.
    if (time < Extended(end) / 100) return int32_t(i);
  }
  return -1;
}

const TBitmap* TGIFAnimOverlay::PictureAt(Extended time) {
  const int32_t index = FrameAt(time);
  // Only a negative index from FrameAt, with no frame due, gives nullptr.
  return index < 0 ? nullptr : &Frames[size_t(index)];
}

void TGIFAnimOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t) {
  // The picture is placed by the screen's size (GIF.Width x GIF.Height), and a null key copies
  // every pixel.
  KeyedCopy(*Frame, PlacePicture(CenterOf(params), GIF.Width, GIF.Height), picture, nullptr);
}

bool TGIFAnimOverlay::GetInfo(QStringList& lines) {
  lines.clear();
  if (GIF.Width > 0 && GIF.Height > 0) {
    // Version 1 shows "87a", 2 shows "89a", 0 shows "Unknown", and any other value shows an empty
    // string.
    const QString version = GIF.Version == 1   ? QStringLiteral("87a")
                            : GIF.Version == 2 ? QStringLiteral("89a")
                            : GIF.Version == 0 ? QStringLiteral("Unknown")
                                               : QString();
    lines << QStringLiteral("GIF animation") << QStringLiteral("Width:  %1").arg(GIF.Width)
          << QStringLiteral("Height: %1").arg(GIF.Height)
          << QStringLiteral("Frames: %1").arg(GIF.Images.size())
          << QStringLiteral("Duration: ") + FormatTimeMs(SourceDuration)
          << QStringLiteral("Transparent: ") +
                 (GIF.Transparent ? QStringLiteral("Yes") : QStringLiteral("No"))
          << QStringLiteral("GIF version : ") + version
          << QStringLiteral("BitsPerPixel:  %1").arg(GIF.BitsPerPixel)
          << QStringLiteral("ColorResolution:  %1").arg(GIF.ColorResolution)
          << QStringLiteral("AspectRatio:  %1").arg(GIF.AspectRatio);
    return true;
  }
  // With no size known, an empty file name means nothing was loaded; otherwise the set file could
  // not be read.
  lines << (FileName.isEmpty() ? QStringLiteral("GIF animation is not yet loaded.")
                               : QStringLiteral("GIF animation format is unknown."));
  return false;
}

void TGIFTransAnimOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params,
                                       int32_t) {
  // An empty picture has no top-left pixel to take the key from, so nothing is drawn.
  if (picture.empty()) return;
  uint8_t key[3];
  // The first three bytes of row 0 are the top-left pixel, and its colour is the one left out.
  std::memcpy(key, picture.scanLine(0), 3);
  KeyedCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture, key,
            Frame->width());
}

}  // namespace kv
