/*
 * Checks each pixel kernel against a reference computed byte by byte, on random frames with row
 * threads set to one and then to eight, so splitting the rows across threads must not change any
 * byte. The byte-map kernels (darken, scale, blend toward a colour, negate, sepia, blend of two
 * frames) are compared with eachByte or hand-built references. The geometric kernels (mirror, band
 * copy, stretch, tile, plain draw) are checked pixel by pixel, including clipping when source,
 * destination and target rectangles differ in size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FrameFixtures.h"
#include "effects/FrameKernels.h"
#include "platform/Numbers.h"
#include "platform/ParallelRows.h"

using namespace kv;
using kvtest::allBytes;
using kvtest::eachByte;
using kvtest::randomFrame;
using kvtest::sameBytes;

namespace {

// Random frames of a few sizes, on one thread and on several.
template <typename Check>
void onRandomFrames(Check check) {
  // The seed mixes width and thread count, so the two thread counts see different frames of the
  // same size.
  for (int threads : {1, 8}) {
    setRowThreads(threads);
    for (const auto& s : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 48}, std::pair{93, 71}})
      check(randomFrame(s.first, s.second, uint32_t(s.first * 31 + threads)));
  }
  // Sets row threads back to 0 so later tests do not keep running on eight threads.
  setRowThreads(0);
}

}  // namespace

TEST(FrameKernels, ByteMapsMatchTheirFormulas) {
  onRandomFrames([](const TBitmap& in) {
    for (int level : {-5, 0, 1, 128, 255, 300}) {
      TBitmap f = in;
      darkenBitmap(f, level);
      // Levels outside 0..255 are held at the ends: -5 leaves the bytes alone, and 300 acts as
      // 255, which turns every byte to 0.
      const int l = std::clamp(level, 0, 255);
      EXPECT_TRUE(sameBytes(f, eachByte(in, [&](int b, int) { return std::max(b - l, 0); })))
          << "darken " << level;
    }
    for (int factor : {-500, 0, 250, 499, 500, 501, 1000, 127500, 2000000000}) {
      TBitmap f = in;
      scaleBytes(f, factor);
      EXPECT_TRUE(sameBytes(f, eachByte(in,
                                        [&](int b, int) {
                                          // The factor is per 500, so 250 halves and 1000 doubles.
                                          // The product is taken in long long because 255 *
                                          // 2000000000 overflows int; within255 then holds the
                                          // result in 0..255.
                                          return kvtest::within255(static_cast<long long>(b) *
                                                                   factor / 500);
                                        })))
          << "factor " << factor;
    }
    for (int weight : {-1, 0, 1, 4000, 9999, 10000, 20000}) {
      const TColor color = RGB(200, 17, 99);
      TBitmap f = in;
      blendTowardColor(f, color, weight);
      const int w = std::clamp(weight, 0, 10000);
      // Bytes are stored B, G, R, so index 0 is the blue 99 of RGB(200, 17, 99).
      const int channel[3] = {99, 17, 200};  // B, G, R
      // For example, weight 4000 on a blue byte of 50 gives (99 * 4000 + 50 * 6000) / 10000 = 69,
      // since integer division drops the .6.
      EXPECT_TRUE(sameBytes(
          f,
          eachByte(in, [&](int b, int c) { return (channel[c] * w + b * (10000 - w)) / 10000; })))
          << "weight " << weight;
    }
    TBitmap f = in;
    negateBytes(f);
    EXPECT_TRUE(sameBytes(f, eachByte(in, [](int b, int) { return 255 - b; })));
    negateBytes(f);
    // Negating twice must give back the input exactly.
    EXPECT_TRUE(sameBytes(f, in));
  });
}

TEST(FrameKernels, SepiaMatchesItsFormula) {
  onRandomFrames([](const TBitmap& in) {
    for (auto [bright, blue] :
         {std::pair{1000, 1000}, {500, 0}, {1000, 500}, {2000, 1000}, {-500, 1000}, {1000, 3000}}) {
      TBitmap f = in;
      sepiaTone(f, bright, blue);
      TBitmap ref = in;
      for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
          const uint8_t* p = in.scanLine(y) + x * 3;
          // The mean is divided by 3 before scaling: bytes 10, 10 and 11 give 10, then bright 2000
          // gives 20.
          const int g = kvtest::within255((p[0] + p[1] + p[2]) / 3 * bright / 1000);
          uint8_t* r = ref.scanLine(y) + x * 3;
          // Only blue is scaled again by blue / 1000; green and red keep the grey.
          r[0] = uint8_t(kvtest::within255(g * blue / 1000));
          r[1] = r[2] = uint8_t(g);
        }
      EXPECT_TRUE(sameBytes(f, ref)) << bright << " " << blue;
    }
  });
}

TEST(FrameKernels, BlendMatchesItsFormulaAndStaysWithinShareSize) {
  onRandomFrames([](const TBitmap& from) {
    const TBitmap to = randomFrame(from.width(), from.height(), 99);
    for (Extended p : {0.0L, 0.1L, 0.25L, 0.5L, 0.7L, 1.0L}) {
      TBitmap dest(from.width(), from.height());
      blendBitmaps(from, to, p, dest);
      TBitmap ref = from;
      for (int y = 0; y < from.height(); ++y)
        for (int i = 0; i < from.width() * 3; ++i)
          ref.scanLine(y)[i] = uint8_t(
              std::min(Round(from.scanLine(y)[i] * (1 - p)) + Round(to.scanLine(y)[i] * p), 255));
      EXPECT_TRUE(sameBytes(dest, ref)) << double(p);
    }
  });
  // Two halves of 255 can each round to 128, so this checks the cap at 255.
  TBitmap white = kvtest::uniformFrame(4, 4, 255), dest(4, 4);
  blendBitmaps(white, white, 0.5L, dest);
  EXPECT_TRUE(allBytes(dest, 255));
  // A smaller source: only the shared 2 x 3 corner is written.
  TBitmap small = kvtest::uniformFrame(2, 3, 200), big(5, 5);
  big.fill(RGB(9, 9, 9));
  blendBitmaps(small, white, 0.0L, big);
  // (1, 2) is the far corner of the 2 x 3 source; (2, 2) and (1, 3) lie just outside it.
  EXPECT_EQ(big.pixel(1, 2), RGB(200, 200, 200));
  EXPECT_EQ(big.pixel(2, 2), RGB(9, 9, 9));
  EXPECT_EQ(big.pixel(1, 3), RGB(9, 9, 9));
}

TEST(FrameKernels, MirrorHalves) {
  // width, right onto left, row before, row after (one byte value per pixel)
  const struct {
    bool rightOntoLeft;
    std::vector<int> before, after;
  } cases[] = {
      {false, {1, 2, 3, 4}, {1, 2, 2, 1}},
      {true, {1, 2, 3, 4}, {4, 3, 3, 4}},
      {false, {1, 2, 3, 4, 5}, {1, 2, 3, 2, 1}},
      {true, {1, 2, 3, 4, 5}, {5, 4, 3, 4, 5}},
      {false, {7}, {7}},
  };
  for (const auto& tc : cases) {
    const int w = int(tc.before.size());
    TBitmap f(w, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x) f.setPixel(x, y, RGB(uint8_t(tc.before[x]), 0, uint8_t(y)));
    // With false, the left half is mirrored onto the right; an odd width keeps its middle pixel.
    mirrorHalf(f, tc.rightOntoLeft);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < w; ++x)
        EXPECT_EQ(f.pixel(x, y), RGB(uint8_t(tc.after[x]), 0, uint8_t(y))) << w << " x " << x;
  }
}

// Threshold on 255 - (B + G + R) div 3 of uniform pixels.
TEST(FrameKernels, SketchThresholds) {
  const struct {
    int value, threshold, expected;
  } cases[] = {{255, 0, 255}, {0, 0, 255}, {127, 128, 255}, {128, 128, 0}, {0, 255, 255},
               {1, 255, 0},   {255, 1, 0}, {200, 56, 0},    {199, 56, 255}};
  for (const auto& tc : cases) {
    TBitmap f = kvtest::uniformFrame(3, 2, uint8_t(tc.value));
    sketchThreshold(f, tc.threshold);
    // A pixel is white when g = 255 - mean is at least the threshold: value 127 gives g 128 >= 128
    // and turns white, while value 128 gives g 127 and turns black.
    EXPECT_TRUE(allBytes(f, tc.expected)) << tc.value << " " << tc.threshold;
  }
  TBitmap mixed(1, 1);
  mixed.setPixel(0, 0, RGB(0, 0, 2));  // sum 2, div 3 = 0 -> g = 255
  sketchThreshold(mixed, 255);
  EXPECT_EQ(mixed.pixel(0, 0), clWhite);
}

TEST(FrameKernels, CopyBandCopiesTheMiddleRowsWithinBothSizes) {
  const TBitmap src = randomFrame(6, 7, 3);
  for (int cut : {0, 1, 2, 3, 6, 7, 8, 20}) {
    TBitmap dest(6, 7);
    dest.fill(clBlack);
    copyBand(cut, src, dest);
    for (int y = 0; y < 7; ++y) {
      // cut / 2 rows are dropped at the top and at the bottom: cut 3 keeps rows 1..5, and cut 8
      // keeps none, since 4 > 7 - 4 - 1.
      const bool inside = y >= cut / 2 && y <= 7 - cut / 2 - 1;
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(dest.pixel(x, y), inside ? src.pixel(x, y) : clBlack) << cut << " " << y;
    }
  }
  TBitmap smallSrc = kvtest::uniformFrame(2, 2, 50), dest(4, 4);
  copyBand(0, smallSrc, dest);
  // Only the 2 x 2 overlap of the two bitmaps is copied.
  EXPECT_EQ(dest.pixel(1, 1), RGB(50, 50, 50));
  EXPECT_EQ(dest.pixel(2, 1), clBlack);
  EXPECT_EQ(dest.pixel(1, 2), clBlack);
}

TEST(FrameKernels, DrawAndStretchDraw) {
  const TBitmap src = randomFrame(8, 6, 5);
  std::vector<int32_t> map;
  // Stretching to the same size at the origin is a copy.
  TBitmap same(8, 6);
  stretchDraw(same, 0, 0, 8, 6, src, map);
  EXPECT_TRUE(sameBytes(same, src));
  // Halving takes the pixel under each target pixel's centre: source column 2x + 1.
  TBitmap half(4, 3);
  stretchDraw(half, 0, 0, 4, 3, src, map);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(half.pixel(x, y), src.pixel(2 * x + 1, 2 * y + 1));
  // Doubling repeats each source pixel twice; only the part inside the target is drawn.
  TBitmap twice(10, 10);
  twice.fill(clRed);
  // The 16 x 12 target is twice the 8 x 6 source. Target column 0 is offset 3 into it, so it shows
  // source column 1; (9, 9) is offset (12, 7) and shows source (6, 3).
  stretchDraw(twice, -3, 2, 16, 12, src, map);
  EXPECT_EQ(twice.pixel(0, 2), src.pixel(1, 0));
  EXPECT_EQ(twice.pixel(9, 9), src.pixel(6, 3));
  EXPECT_EQ(twice.pixel(0, 1), clRed);
  // Tiles repeat from the origin and are cut at the edge of the target or after the count.
  TBitmap tiled(7, 5);
  tiled.fill(clRed);
  const TBitmap tile = randomFrame(3, 2, 6);
  // Rows 0..3 get two tile rows and row 4 keeps red; the columns stop at the target's edge.
  tileBitmap(tiled, tile, 5, 2);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(tiled.pixel(x, y), y < 4 ? tile.pixel(x % 3, y % 2) : clRed) << x << "," << y;
  // Plain drawing clips to both bitmaps.
  TBitmap d(5, 5);
  // The y offset of -2 puts source row 2 on row 0, and only two source columns fit from x = 3.
  drawBitmap(d, 3, -2, src);
  EXPECT_EQ(d.pixel(3, 0), src.pixel(0, 2));
  EXPECT_EQ(d.pixel(4, 3), src.pixel(1, 5));
  // (4, 4) would need source row 6, which is past the source's height of 6.
  EXPECT_EQ(d.pixel(4, 4), clBlack);
  EXPECT_EQ(d.pixel(2, 0), clBlack);
}
