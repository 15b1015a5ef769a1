#pragma once
// Conversions between 24-bit B,G,R pictures and planar 4:2:0 Y,Cb,Cr pictures, in fixed point.
//
// To the encoders (BT.601 colours): luma is rounded per pixel; each chroma sample is the rounded
// value of the average of its 2 x 2 pixels. At an odd width or height the last chroma column or
// row covers the one pixel column or row that is left (the edge is repeated), so every plane is
// written over its whole size and nothing beyond it.
//
// From the decoders: each pixel takes the chroma sample of its 2 x 2 block as it is, in the
// 16-bit arithmetic of libswscale's vector converters (operands scaled by 8, products keeping
// their high 16 bits), so that pictures come out byte for byte as the ffmpeg command line makes
// them where it takes that way (4:2:0 at the same size and an even height).
//
// The vector paths give exactly the bytes of the plain one, and read and write nothing outside
// the pixels and samples of the picture.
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

// The 16-bit factors of a conversion to B,G,R (see yuvToBgrFactors).
struct YuvToBgrFactors {
  int16_t y = 0, yOffset = 0;  // luma factor, and black's level x 8
  int16_t vr = 0, ub = 0;      // Cr to red, Cb to blue
  int16_t ug = 0, vg = 0;      // Cb and Cr to green
};

class YuvConvert {
 public:
  enum class Path { Auto, Plain, Sse2, Avx2, Avx512 };

  // Converts width x height pixels: rows of B,G,R bytes, firstRow the top row and rowStep the
  // byte distance to the row below (negative for bottom-up pictures). The planes hold at least
  // width x height luma and ((width + 1) / 2) x ((height + 1) / 2) chroma samples.
  static void bgrToYuv420(const uint8_t* firstRow, ptrdiff_t rowStep, int width, int height,
                          const YuvPlanes& planes, YuvRange range, Path path = Path::Auto);

  // The path bgrToYuv420 takes for a request on this processor (Avx512 goes the AVX2 way).
  static Path effectivePath(Path path);

  // The factors for a colour matrix given as libswscale gives it (Cr to red, Cb to blue, and the
  // magnitudes of Cb and Cr to green, in 16.16 fixed point for limited-range chroma) and the
  // range of the source.
  static YuvToBgrFactors yuvToBgrFactors(const int coefficients[4], bool fullRange);
  // Converts width x height pixels of planes Y, Cb, Cr (chroma row y / 2 and column x / 2 for
  // pixel x, y) into rows of B,G,R bytes, stride bytes apart.
  static void yuv420ToBgr(const uint8_t* const planes[3], const int strides[3], int width,
                          int height, uint8_t* bits, ptrdiff_t stride,
                          const YuvToBgrFactors& factors, Path path = Path::Auto);
  // The path yuv420ToBgr takes for a request on this processor: AVX-512 (with its byte
  // permutes), else AVX2, else the plain one (Sse2 goes the plain way).
  static Path yuvToBgrPath(Path path);
};

}  // namespace kv
