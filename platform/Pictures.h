#pragma once
// Still pictures from files: JPEG, GIF (the first image) and Windows bitmaps, read into 24-bit
// TBitmaps. Every size a file states is checked against the limits below before anything is
// allocated for it, and a failed load leaves the target bitmap as it was.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

namespace kv {

// The largest picture a file may give us: its sides, its pixels, and the bytes of the file.
// Decoded animations share the pixel budget over all their frames.
constexpr int32_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t(256) << 20;
constexpr int64_t kMaxPictureFileBytes = int64_t(1) << 30;

// A file of a few bytes can state a huge picture: a GIF's screen holding one tiny image (or many
// frames of it), a run-length bitmap that skips most of its pixels, a flat JPEG. So the pixels a
// file may make us hold (a picture's, or an animation's screen times its frames) also grow with
// its size: every file may have kPictureBasePixels (a 24-bit picture of 96 MB), and each of its
// bytes adds kPicturePixelsPerByte, up to kMaxPicturePixels.
constexpr int64_t kPictureBasePixels = int64_t(32) << 20;
constexpr int64_t kPicturePixelsPerByte = 1024;
int64_t picturePixelBudget(int64_t fileBytes);

// A picture file that can not be read (not a picture, damaged, too large).
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

enum class PictureKind { Bmp, Jpeg, Gif };

enum class PictureResult {
  Loaded,  // the target holds the picture
  Empty,   // a readable GIF without any image; the target is unchanged
  Failed,  // the target is unchanged and the error says why
};

// True when width x height is a picture size within the limits (both sides at least 1).
bool pictureSizeAllowed(int64_t width, int64_t height, int64_t maxPixels = kMaxPicturePixels);

// Reads a whole file for decoding; false with error for a missing, unreadable or too large file.
bool readPictureFile(const QString& fileName, QByteArray& data, QString& error);

struct GifPicture;
// Reads a GIF animation file: gif gets its images and frames one picture per image, composed as
// composeGifFrames does. False with error; the errors after the file was read name the file.
bool loadGifAnimation(const QString& fileName, GifPicture& gif, std::vector<TBitmap>& frames,
                      QString& error);

// Decodes a picture of the given kind held in memory into out. A GIF gives its first image
// drawn at its place on a black screen of the file's screen size.
PictureResult decodePicture(const QByteArray& data, PictureKind kind, TBitmap& out, QString& error);
// The same for a file.
PictureResult loadPicture(const QString& fileName, PictureKind kind, TBitmap& out, QString& error);

}  // namespace kv
