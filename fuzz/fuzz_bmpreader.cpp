// Windows bitmap reading of untrusted data: any input gives a picture of the stated size or a
// message, never a fault.
#include <cstddef>
#include <cstdint>

#include "platform/BmpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TBitmap out;
  QString error;
  if (kv::readBmp(data, size, out, error, int64_t(1) << 22)) {
    if (out.empty()) __builtin_trap();
  } else if (error.isEmpty()) {
    __builtin_trap();
  }
  return 0;
}
