// GIF reading of untrusted data: any input gives images or a message, never a fault; what is read
// composes and draws within its bitmaps.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/GifReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::GifReader reader;
  reader.setMaxPixels(int64_t(1) << 22);
  kv::GifPicture gif;
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!reader.read(bytes, gif)) {
    if (reader.errorText().isEmpty()) __builtin_trap();
    return 0;
  }
  std::vector<kv::TBitmap> frames;
  QString error;
  if (composeGifFrames(gif, frames, error, int64_t(1) << 22)) {
    if (frames.size() != gif.Images.size()) __builtin_trap();
    for (const kv::TBitmap& f : frames)
      if (f.width() != gif.Width || f.height() != gif.Height) __builtin_trap();
  }
  return 0;
}
