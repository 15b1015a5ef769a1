// JPEG decoding of untrusted data as a picture file is decoded, with the program's own limits: any
// input gives a picture or a message, never a fault, and never more pixels than the size of the
// input allows.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "platform/Pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  kv::TBitmap out;
  QString error;
  switch (kv::decodePicture(bytes, kv::PictureKind::Jpeg, out, error)) {
    case kv::PictureResult::Loaded:
      if (out.width() <= 0 || out.height() <= 0 ||
          int64_t(out.width()) * out.height() > kv::picturePixelBudget(int64_t(size)))
        __builtin_trap();
      break;
    case kv::PictureResult::Failed:
      if (error.isEmpty() || !out.empty()) __builtin_trap();
      break;
    case kv::PictureResult::Empty:
      __builtin_trap();
  }
  return 0;
}
