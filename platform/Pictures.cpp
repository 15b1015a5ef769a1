/*
 * Reads picture files whole and decodes them by kind into a TBitmap. readPictureFile applies the
 * file-size limit and serves both loadPicture and loadGifAnimation. decodePicture picks the
 * decoder and gives JPEG a pixel budget that grows with the data's size. A JPEG is decoded into a
 * local bitmap that replaces out only once its size passes, and loadPicture puts the file's name
 * before failures.
 */
#include "platform/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/BmpReader.h"
#include "platform/GifReader.h"
#include "platform/Jpeg.h"

namespace kv {

bool pictureSizeAllowed(int64_t width, int64_t height, int64_t maxPixels) {
  // The sides are checked first, so width * height is reached only with both at most 16384 and
  // cannot overflow.
  return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= maxPixels;
}

int64_t picturePixelBudget(int64_t fileBytes) {
  // Clamping the byte count first keeps bytes * kPicturePixelsPerByte in range. For 1000 bytes the
  // budget is 33,554,432 + 1,024,000 = 34,578,432 pixels; from 229,376 bytes on it is the full
  // kMaxPicturePixels.
  const int64_t bytes = std::clamp<int64_t>(fileBytes, 0, kMaxPicturePixels);
  return std::min(kMaxPicturePixels, kPictureBasePixels + bytes * kPicturePixelsPerByte);
}

bool readPictureFile(const QString& fileName, QByteArray& data, QString& error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("Can not open %1: %2").arg(fileName, file.errorString());
    return false;
  }
  // The size is checked before readAll, so an oversize file is never read into memory.
  if (file.size() > kMaxPictureFileBytes) {
    error = QStringLiteral("The picture file %1 is too large").arg(fileName);
    return false;
  }
  data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    error = QStringLiteral("Can not read %1: %2").arg(fileName, file.errorString());
    return false;
  }
  return true;
}

bool loadGifAnimation(const QString& fileName, GifPicture& gif, std::vector<TBitmap>& frames,
                      QString& error) {
  QByteArray data;
  if (!readPictureFile(fileName, data, error)) return false;
  const QString name = QFileInfo(fileName).fileName() + QStringLiteral(": ");
  GifReader reader;
  if (!reader.read(data, gif)) {
    error = name + reader.errorText();
    return false;
  }
  data.clear();  // the images hold what is needed now
  if (!composeGifFrames(gif, frames, error)) {
    error = name + error;
    return false;
  }
  return true;
}

PictureResult decodePicture(const QByteArray& data, PictureKind kind, TBitmap& out,
                            QString& error) {
  switch (kind) {
    case PictureKind::Jpeg: {
      JpegDecoder decoder;
      decoder.setMaxPixels(picturePixelBudget(data.size()));
      TBitmap pic;
      if (!decoder.decode(data, pic)) {
        error = decoder.errorText();
        return PictureResult::Failed;
      }
      // The decoder's budget bounds the pixel count; this also holds each side to kMaxPictureSide
      // before out is replaced.
      if (!pictureSizeAllowed(pic.width(), pic.height())) {
        error = QStringLiteral("Unsupported JPEG picture size %1 x %2")
                    .arg(pic.width())
                    .arg(pic.height());
        return PictureResult::Failed;
      }
      out = std::move(pic);
      return PictureResult::Loaded;
    }
    case PictureKind::Gif: {
      GifReader reader;
      GifPicture gif;
      if (!reader.read(data, gif)) {
        error = reader.errorText();
        return PictureResult::Failed;
      }
      return gifFirstPicture(gif, out) ? PictureResult::Loaded : PictureResult::Empty;
    }
    // Bmp breaks out of the switch, so it, and any kind value outside the enum, is read by readBmp
    // below.
    case PictureKind::Bmp:
      break;
  }
  return readBmp(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), out,
                 error)
             ? PictureResult::Loaded
             : PictureResult::Failed;
}

PictureResult loadPicture(const QString& fileName, PictureKind kind, TBitmap& out, QString& error) {
  QByteArray data;
  if (!readPictureFile(fileName, data, error)) return PictureResult::Failed;
  const PictureResult result = decodePicture(data, kind, out, error);
  // Only Failed gets the file-name prefix; Empty carries no error text.
  if (result == PictureResult::Failed)
    error = QStringLiteral("%1: %2").arg(QFileInfo(fileName).fileName(), error);
  return result;
}

}  // namespace kv
