// GIF reading of untrusted data with the program's own limits: any input gives images or a
// message, never a fault; what is read composes and draws within its bitmaps, and the pixels it
// may take stay within what the size of the input allows.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/GifReader.h"
#include "platform/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::GifReader reader;
  kv::GifPicture gif;
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!reader.read(bytes, gif)) {
    if (reader.errorText().isEmpty()) __builtin_trap();
    return 0;
  }
  const int64_t budget = kv::picturePixelBudget(int64_t(size));
  if (gif.PixelBudget > budget) __builtin_trap();
  // The still picture, as a picture clip or overlay shows a GIF.
  kv::TBitmap still;
  if (kv::gifFirstPicture(gif, still) &&
      (still.width() != gif.Width || still.height() != gif.Height))
    __builtin_trap();
  std::vector<kv::TBitmap> frames;
  QString error;
  if (composeGifFrames(gif, frames, error)) {
    if (frames.size() != gif.Images.size()) __builtin_trap();
    if (int64_t(frames.size()) * gif.Width * gif.Height > budget) __builtin_trap();
    for (const kv::TBitmap& f : frames)
      if (f.width() != gif.Width || f.height() != gif.Height) __builtin_trap();
  } else if (error.isEmpty() || !frames.empty()) {
    __builtin_trap();
  }
  return 0;
}
