// JPEG decoding of untrusted data: any input gives a picture or a message, never a fault.
#include <cstddef>
#include <cstdint>

#include "platform/Jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::JpegDecoder decoder;
  decoder.setMaxPixels(4096 * 4096);
  kv::TBitmap out;
  if (decoder.decode(data, size, out) && (out.width() <= 0 || out.height() <= 0)) __builtin_trap();
  return 0;
}
