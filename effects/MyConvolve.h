#pragma once
// TConvolve: the 3x3 convolution engine of the convolution filters. A 24-bit frame is convolved in
// place, each of the three bytes of a pixel on its own, with the edge pixels repeated beyond the
// border: byte := ClampByte(sum of coefficient x neighbour byte, div Divisor).
#include <array>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

// 255 above 254, V from 1 up, else 0.
inline int ClampByte(int V) {
  return V > 254 ? 255 : (V >= 1 ? V : 0);
}

struct TConvolveKernel {
  std::array<int32_t, 9> Coefficients;  // row by row, top-left first
  int32_t Divisor;
};

constexpr int kConvolveKernelCount = 8;
// 0 Laplace (and sketch), 1 unused, 2 edge, 3 sharpen, 4 enhance, 5 emboss, 6 soften, 7 blur.
extern const std::array<TConvolveKernel, kConvolveKernelCount> kConvolveKernels;

class TConvolve {
 public:
  // How the sums are computed; every way gives the same bytes. Auto takes the widest vector unit
  // the processor has. A way the processor lacks falls back to the next narrower one.
  enum class Path { Auto, Plain, Sse2, Avx2, Avx512 };

  TConvolve();

  // Loads the coefficients and divisor of kernel index `kernel` (an index above 7 keeps the ones
  // loaded before); stores both arguments; a divisor below 1 becomes 1.
  void SetKernel(uint8_t kernel, Extended level);
  // SetKernel, then convolves the bitmap in place. A nil or empty bitmap is left alone. Rows are
  // split over rowThreads() threads.
  void Apply(TBitmap* bitmap, uint8_t kernel, Extended level);
  // Convolves with the coefficients and divisor as they are now.
  void Convolve(TBitmap& bitmap);

  void setPath(Path path) { path_ = path; }
  // The way the next Convolve will actually use for these coefficients (never Auto).
  Path effectivePath() const;

  uint8_t Kernel = 3;
  Extended Level = 0;
  std::array<int32_t, 9> Coefficients{};
  int32_t Divisor = 1;

  // Padded copies of source rows (one pixel of repeated edge on either side): five rows per band,
  // three rolling ones and the two neighbours that belong to other bands. Kept between frames.
  TBitmap WorkBitmap;

 private:
  Path path_ = Path::Auto;
};

}  // namespace kv
