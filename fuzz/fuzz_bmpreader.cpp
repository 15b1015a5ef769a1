// Windows bitmap reading of untrusted data with the program's own limits: any input gives a
// picture of the stated size or a message, never a fault, and never more pixels than the size of
// the input allows.
#include <cstddef>
#include <cstdint>

#include "platform/BmpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TBitmap out;
  QString error;
  if (kv::readBmp(data, size, out, error)) {
    if (out.empty()) __builtin_trap();
    if (int64_t(out.width()) * out.height() > kv::picturePixelBudget(int64_t(size)))
      __builtin_trap();
  } else if (error.isEmpty()) {
    __builtin_trap();
  }
  return 0;
}
