#include <gtest/gtest.h>

#include "FrameFixtures.h"
#include "effects/MyConvolve.h"
#include "platform/ParallelRows.h"

using namespace kv;
using kvtest::allBytes;
using kvtest::greyFrame;
using kvtest::sameBytes;

namespace {

// The convolution written straight from its definition: a (W + 2) x (H + 2) copy with the edge
// pixels repeated around it, a 3 x 3 sum per byte, div toward zero, ClampByte.
TBitmap referenceConvolve(const TBitmap& in, const std::array<int32_t, 9>& k, int divisor) {
  const int w = in.width(), h = in.height();
  TBitmap work(w + 2, h + 2);
  for (int y = 0; y < h + 2; ++y)
    for (int x = 0; x < w + 2; ++x)
      work.setPixel(x, y, in.pixel(std::clamp(x - 1, 0, w - 1), std::clamp(y - 1, 0, h - 1)));
  TBitmap out(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int byte = 0; byte < 3; ++byte) {
        int s = 0;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) s += k[r * 3 + c] * work.scanLine(y + r)[(x + c) * 3 + byte];
        out.scanLine(y)[x * 3 + byte] = uint8_t(ClampByte(s / divisor));
      }
  return out;
}

struct RowThreadsScope {
  explicit RowThreadsScope(int n) { setRowThreads(n); }
  ~RowThreadsScope() { setRowThreads(0); }
};

}  // namespace

TEST(Convolve, SetKernelLoadsTableAndKeepsOldOnesForUnknownIndex) {
  TConvolve c;
  EXPECT_EQ(c.Kernel, 3);
  EXPECT_EQ(c.Divisor, 8);
  c.SetKernel(7, 0.5L);
  EXPECT_EQ(c.Divisor, 32);
  EXPECT_EQ(c.Coefficients[4], 8);
  EXPECT_EQ(c.Level, 0.5L);
  c.SetKernel(9, -1);
  EXPECT_EQ(c.Kernel, 9);
  EXPECT_EQ(c.Coefficients, kConvolveKernels[7].Coefficients);
  EXPECT_EQ(c.Divisor, 32);
  c.Divisor = 0;
  c.SetKernel(200, 0);
  EXPECT_EQ(c.Divisor, 1);
}

// Every way of computing, on one thread and on several, against the definition: all kernels,
// widths around the vector block sizes (5, 6, 10, 11 pixels are 15..33 bytes) and odd heights.
TEST(Convolve, EveryPathMatchesTheDefinitionOnRandomFrames) {
  const TConvolve::Path paths[] = {TConvolve::Path::Plain, TConvolve::Path::Sse2,
                                   TConvolve::Path::Avx2, TConvolve::Path::Avx512};
  const int sizes[][2] = {{1, 1},   {2, 1},   {1, 3},   {5, 2},    {6, 7},   {10, 4},
                          {11, 13}, {17, 33}, {64, 40}, {101, 67}, {333, 50}};
  for (int threads : {1, 3, 8}) {
    RowThreadsScope scope(threads);
    for (TConvolve::Path path : paths)
      for (int kernel = 0; kernel < kConvolveKernelCount; ++kernel)
        for (const auto& size : sizes) {
          const TBitmap in = kvtest::randomFrame(size[0], size[1], kernel * 1000 + size[0]);
          TBitmap frame = in;
          TConvolve c;
          c.setPath(path);
          c.Apply(&frame, uint8_t(kernel), 0);
          EXPECT_TRUE(sameBytes(frame, referenceConvolve(in, kConvolveKernels[kernel].Coefficients,
                                                         kConvolveKernels[kernel].Divisor)))
              << "kernel " << kernel << " size " << size[0] << "x" << size[1] << " path "
              << int(path) << " threads " << threads;
        }
  }
}

// Coefficients too large for 16-bit sums, and a divisor that is no power of two, take the plain
// way and still follow the definition.
TEST(Convolve, UnusualCoefficientsFallBackToThePlainWay) {
  TConvolve c;
  c.Coefficients = {100, -50, 0, 7, 300, 7, 0, -50, 100};
  c.Divisor = 3;
  EXPECT_EQ(c.effectivePath(), TConvolve::Path::Plain);
  const TBitmap in = kvtest::randomFrame(40, 9, 7);
  TBitmap frame = in;
  c.Convolve(frame);
  EXPECT_TRUE(sameBytes(frame, referenceConvolve(in, c.Coefficients, 3)));
  c.SetKernel(6, 0);
  EXPECT_NE(c.effectivePath(), TConvolve::Path::Plain);
  // A coefficient beyond a signed byte, within the 16-bit sums: the plain way too.
  for (int32_t centre : {128, -128}) {
    c.Coefficients = {0, 0, 0, 0, centre, 0, 0, 0, 0};
    c.Divisor = 1;
    frame = in;
    c.Convolve(frame);
    EXPECT_TRUE(sameBytes(frame, referenceConvolve(in, c.Coefficients, 1))) << centre;
  }
}

TEST(Convolve, UniformFramesAndSinglePixels) {
  // kernel, expected for value v: -1 means v itself, otherwise the constant.
  const struct {
    int kernel;
    int expected;
  } cases[] = {{7, -1}, {6, -1}, {0, 0}, {2, 0}, {3, -1}, {5, -1}, {4, -1}, {1, -1}};
  for (const auto& tc : cases)
    for (int v : {0, 1, 77, 128, 254, 255})
      for (const auto& size : {std::pair{1, 1}, std::pair{9, 5}, std::pair{40, 3}}) {
        TBitmap frame = kvtest::uniformFrame(size.first, size.second, uint8_t(v));
        TConvolve().Apply(&frame, uint8_t(tc.kernel), 0);
        EXPECT_TRUE(allBytes(frame, tc.expected < 0 ? v : tc.expected))
            << "kernel " << tc.kernel << " v " << v << " size " << size.first;
      }
}

// Sums around zero and the divisor: the centre pixel of a 3 x 3 frame under sharpen (divisor 8).
TEST(Convolve, TruncationAndClampingOfSums) {
  const struct {
    int centre, neighbours[8];
    int expected;
  } cases[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 0}, 0},                  // sum -7: div 8 truncates to 0
      {1, {1, 1, 1, 1, 1, 1, 1, 2}, 0},                  // 16 - 9 = 7 -> 0
      {1, {0, 0, 0, 0, 0, 0, 0, 1}, 1},                  // 15 -> 1
      {1, {1, 1, 1, 1, 0, 0, 0, 0}, 1},                  // 12 -> 1
      {0, {255, 255, 255, 255, 255, 255, 255, 255}, 0},  // very negative
      {255, {0, 0, 0, 0, 0, 0, 0, 0}, 255},              // 4080 -> 510 -> 255
      {130, {0, 0, 0, 0, 0, 0, 0, 0}, 255},              // 2080 -> 260 -> 255
      {127, {0, 0, 0, 0, 0, 0, 0, 0}, 254},              // 2032 -> 254
  };
  for (const auto& tc : cases)
    for (TConvolve::Path path : {TConvolve::Path::Plain, TConvolve::Path::Auto}) {
      const int* n = tc.neighbours;
      TBitmap frame = greyFrame(3, 3, {n[0], n[1], n[2], n[3], tc.centre, n[4], n[5], n[6], n[7]});
      TConvolve c;
      c.setPath(path);
      c.Apply(&frame, 3, 0);
      EXPECT_EQ(frame.pixel(1, 1), RGB(tc.expected, tc.expected, tc.expected))
          << "centre " << tc.centre;
    }
}

// The border repeats the edge pixels: Laplace at the corners of a 2 x 2 frame (a b / c d) is
// 8a - 3a - 2b - 2c - d, and the neighbourhoods are read before anything is written.
TEST(Convolve, EdgeReplication) {
  TBitmap frame = greyFrame(2, 2, {50, 10, 20, 30});
  TConvolve().Apply(&frame, 0, 0);
  EXPECT_EQ(GetRValue(frame.pixel(0, 0)), 5 * 50 - 2 * 10 - 2 * 20 - 30);  // 160
  EXPECT_EQ(GetRValue(frame.pixel(1, 0)), 0);  // 5 * 10 - 2 * 50 - 2 * 30 - 20 < 0
  EXPECT_EQ(GetRValue(frame.pixel(1, 1)), 5 * 30 - 2 * 20 - 2 * 10 - 50);  // 40
}

TEST(Convolve, NilAndEmptyFramesAreLeftAlone) {
  TConvolve c;
  c.Apply(nullptr, 7, 0);
  TBitmap empty;
  c.Apply(&empty, 7, 0);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(c.Kernel, 7);
}

// The work rows keep their size for frames of one size and follow a new size.
TEST(Convolve, WorkRowsFollowTheFrameWidth) {
  TConvolve c;
  TBitmap a = kvtest::randomFrame(30, 20, 1), b = kvtest::randomFrame(50, 70, 2);
  const TBitmap a0 = a, b0 = b;
  c.Apply(&a, 7, 0);
  EXPECT_EQ(c.WorkBitmap.width(), 32);
  c.Apply(&b, 7, 0);
  EXPECT_EQ(c.WorkBitmap.width(), 52);
  EXPECT_TRUE(sameBytes(a, referenceConvolve(a0, kConvolveKernels[7].Coefficients, 32)));
  EXPECT_TRUE(sameBytes(b, referenceConvolve(b0, kConvolveKernels[7].Coefficients, 32)));
}
