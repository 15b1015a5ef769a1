#pragma once
// Conversion of 24-bit B,G,R pictures to the planar 4:2:0 pictures that the YUV video encoders
// take (BT.601 colours), in fixed point. Luma is rounded per pixel; each chroma sample is the
// rounded value of the average of its 2 x 2 pixels. At an odd width or height the last chroma
// column or row covers the one pixel column or row that is left (the edge is repeated), so
// every plane is written over its whole size and nothing beyond it.
//
// The vector paths give exactly the bytes of the plain one.
#include <cstddef>
#include <cstdint>

namespace kv {

enum class YuvRange {
  Limited,  // Y 16..235, chroma 16..240 (MPEG-4 and most codecs)
  Full      // 0..255 (Motion JPEG)
};

struct YuvPlanes {
  uint8_t* data[3] = {};  // Y, U (Cb), V (Cr)
  int stride[3] = {};     // bytes from one row of a plane to the next
};

class YuvConvert {
 public:
  enum class Path { Auto, Plain, Sse2, Avx2 };

  // Converts width x height pixels: rows of B,G,R bytes, firstRow the top row and rowStep the
  // byte distance to the row below (negative for bottom-up pictures). The planes hold at least
  // width x height luma and ((width + 1) / 2) x ((height + 1) / 2) chroma samples.
  static void bgrToYuv420(const uint8_t* firstRow, ptrdiff_t rowStep, int width, int height,
                          const YuvPlanes& planes, YuvRange range, Path path = Path::Auto);

  // The path Auto takes on this processor, and the one a requested path falls back to.
  static Path effectivePath(Path path);
};

}  // namespace kv
