#pragma once
// GIF pictures and animations read through giflib into our own records: the logical screen and
// every image with its place on the screen, the colour table in force for it (its own, else the
// file's global one), its delay and its transparent index. Drawing an image honours its place,
// its transparent index and the edges of the target; an index past the colour table, and every
// index of an image without any colour table, draws black.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Pictures.h"

namespace kv {

struct GifImage {
  int32_t Left = 0, Top = 0;  // place on the screen
  int32_t Width = 0, Height = 0;
  bool HasControl = false;        // a graphic control block came before the image
  int32_t Delay = 0;              // hundredths of a second; 0 without a control block
  int32_t TransparentIndex = -1;  // -1: none
  int32_t Disposal = 0;           // as stored; the program composes without it
  std::vector<uint8_t> Colors;    // the colour table in force: blue, green, red per entry
  std::vector<uint8_t> Pixels;    // Width x Height indexes, rows top-down (interlacing undone)

  int ColorCount() const { return int(Colors.size() / 3); }
};

struct GifPicture {
  int32_t Width = 0, Height = 0;  // the logical screen
  int32_t Version = 0;            // 1 for "GIF87a", 2 for "GIF89a", 0 for any other stamp
  int32_t BitsPerPixel = 0;       // of the global colour table (of the first image's without one)
  int32_t ColorResolution = 0;    // the screen descriptor's colour resolution, 1 .. 8
  int32_t AspectRatio = 0;        // the screen descriptor's aspect byte
  bool Transparent = false;       // some image has a transparent index
  std::vector<GifImage> Images;
  // The pixels the picture may take: its images, and its screen times the frames composed.
  // The reader sets it from the size of the file (picturePixelBudget) and its own limit.
  int64_t PixelBudget = kMaxPicturePixels;
};

class GifReader {
 public:
  // Reads a whole GIF file image. False with errorText() when the data is not a GIF, the screen
  // is empty or too large, the image data is damaged before the first image is complete, or the
  // images together hold more than the picture's budget (maxPixels(), and no more than the size
  // of the data allows). Damage after a complete image ends the reading there: the images read
  // so far are kept and warningText() says what happened.
  bool read(const QByteArray& data, GifPicture& out);
  const QString& errorText() const { return error_; }
  const QString& warningText() const { return warning_; }

  int64_t maxPixels() const { return maxPixels_; }
  void setMaxPixels(int64_t pixels) { maxPixels_ = pixels; }

 private:
  QString error_, warning_;
  int64_t maxPixels_ = kMaxPicturePixels;
};

// Draws the image at its place onto target, leaving target's pixels under transparent indexes
// and outside the image as they are; the parts beyond target's edges are cut off.
void drawGifImage(const GifImage& image, TBitmap& target);

// The first image at its place on a black screen. False (and out unchanged) without images.
bool gifFirstPicture(const GifPicture& picture, TBitmap& out);

// One picture per image: each image drawn over a copy of the picture before it, the first over a
// black screen, whatever disposal the file asks for. False with error when the pictures would
// hold more than maxPixels or the picture's budget together; frames is then empty, and nothing
// was allocated for them.
bool composeGifFrames(const GifPicture& picture, std::vector<TBitmap>& frames, QString& error,
                      int64_t maxPixels = kMaxPicturePixels);

}  // namespace kv
