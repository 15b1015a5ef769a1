#include "platform/YuvConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace kv;

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 64;

// The three planes of one picture, each exactly its size with guard bytes after it.
struct Planes {
  int width, height, cw, ch;
  std::vector<uint8_t> buffers[3];
  YuvPlanes planes;
  Planes(int w, int h) : width(w), height(h), cw((w + 1) / 2), ch((h + 1) / 2) {
    const int sizes[3][2] = {{w, h}, {cw, ch}, {cw, ch}};
    for (int i = 0; i < 3; ++i) {
      buffers[i].assign(size_t(sizes[i][0]) * size_t(sizes[i][1]) + kGuardBytes, kGuard);
      planes.data[i] = buffers[i].data();
      planes.stride[i] = sizes[i][0];
    }
  }
  bool guardsIntact() const {
    for (const auto& b : buffers)
      for (size_t i = b.size() - kGuardBytes; i < b.size(); ++i)
        if (b[i] != kGuard) return false;
    return true;
  }
  uint8_t at(int plane, int x, int y) const {
    return buffers[plane][size_t(y) * size_t(planes.stride[plane]) + size_t(x)];
  }
};

std::vector<uint8_t> noise(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(bytes);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// BT.601 in floating point: the value a converter should round to.
struct Exact {
  double y, u, v;
};
Exact exactYuv(double b, double g, double r, YuvRange range) {
  if (range == YuvRange::Full)
    return {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
            128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
  return {16 + 0.256788 * r + 0.504129 * g + 0.0979059 * b,
          128 - 0.148223 * r - 0.290993 * g + 0.439216 * b,
          128 + 0.439216 * r - 0.367788 * g - 0.0714274 * b};
}

}  // namespace

// Every vector path writes the plain path's bytes, for widths around the vector blocks, odd and
// even heights, bottom-up rows, both ranges, and never past the planes.
TEST(YuvConvert, VectorPathsGiveThePlainBytesAndStayInsideThePlanes) {
  const int sizes[][2] = {{1, 1},   {2, 2},  {3, 1},  {15, 3},    {16, 2},   {17, 5},
                          {31, 7},  {32, 4}, {33, 9}, {47, 3},    {48, 2},   {63, 5},
                          {64, 64}, {65, 3}, {97, 2}, {161, 121}, {163, 97}, {720, 6}};
  std::vector<YuvConvert::Path> paths{YuvConvert::Path::Sse2, YuvConvert::Path::Avx2};
  unsigned seed = 1;
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const int stride = w * 3 + 5;  // rows farther apart than the pixels, like padded bitmaps
    const std::vector<uint8_t> src = noise(size_t(stride) * size_t(h), seed++);
    for (YuvRange range : {YuvRange::Limited, YuvRange::Full})
      for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << (range == YuvRange::Full ? " full" : "")
                                        << (bottomUp ? " bottom-up" : ""));
        const uint8_t* first = bottomUp ? src.data() + size_t(h - 1) * stride : src.data();
        const ptrdiff_t step = bottomUp ? -stride : stride;
        Planes plain(w, h);
        YuvConvert::bgrToYuv420(first, step, w, h, plain.planes, range, YuvConvert::Path::Plain);
        EXPECT_TRUE(plain.guardsIntact());
        for (YuvConvert::Path path : paths) {
          Planes vec(w, h);
          YuvConvert::bgrToYuv420(first, step, w, h, vec.planes, range, path);
          EXPECT_TRUE(vec.guardsIntact());
          for (int i = 0; i < 3; ++i)
            EXPECT_EQ(vec.buffers[i], plain.buffers[i])
                << "plane " << i << " path " << int(YuvConvert::effectivePath(path));
        }
      }
  }
}

// Luma within half a level of the exact value plus the fixed point's rounding; chroma the exact
// value of the 2 x 2 average, the edge pixel repeated at an odd width and height.
TEST(YuvConvert, ValuesFollowTheColourFormulasWithTheEdgeRepeated) {
  const int w = 37, h = 11;
  const std::vector<uint8_t> src = noise(size_t(w) * 3 * size_t(h), 99);
  auto px = [&](int x, int y, int c) { return double(src[(size_t(y) * w + size_t(x)) * 3 + c]); };
  for (YuvRange range : {YuvRange::Limited, YuvRange::Full}) {
    Planes out(w, h);
    YuvConvert::bgrToYuv420(src.data(), w * 3, w, h, out.planes, range);
    double worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Exact e = exactYuv(px(x, y, 0), px(x, y, 1), px(x, y, 2), range);
        worst = std::max(worst, std::abs(out.at(0, x, y) - e.y));
      }
    for (int cy = 0; cy < out.ch; ++cy)
      for (int cx = 0; cx < out.cw; ++cx) {
        double b = 0, g = 0, r = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int x = std::min(cx * 2 + dx, w - 1), y = std::min(cy * 2 + dy, h - 1);
            b += px(x, y, 0) / 4;
            g += px(x, y, 1) / 4;
            r += px(x, y, 2) / 4;
          }
        const Exact e = exactYuv(b, g, r, range);
        worst = std::max(worst, std::abs(out.at(1, cx, cy) - std::clamp(e.u, 0.0, 255.0)));
        worst = std::max(worst, std::abs(out.at(2, cx, cy) - std::clamp(e.v, 0.0, 255.0)));
      }
    EXPECT_LE(worst, 0.51) << (range == YuvRange::Full ? "full" : "limited");
  }

  // Black, white and the primaries land on the levels of each range.
  struct Case {
    uint8_t b, g, r;
    YuvRange range;
    int y, u, v;
  } cases[] = {
      {0, 0, 0, YuvRange::Full, 0, 128, 128},
      {255, 255, 255, YuvRange::Full, 255, 128, 128},
      {0, 0, 0, YuvRange::Limited, 16, 128, 128},
      {255, 255, 255, YuvRange::Limited, 235, 128, 128},
      {255, 0, 0, YuvRange::Full, 29, 255, 107},
      {0, 0, 255, YuvRange::Full, 76, 85, 255},
      {255, 0, 0, YuvRange::Limited, 41, 240, 110},
      {0, 0, 255, YuvRange::Limited, 81, 90, 240},
  };
  for (const Case& c : cases) {
    const uint8_t pixel[12] = {c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r};
    Planes out(2, 2);
    YuvConvert::bgrToYuv420(pixel, 6, 2, 2, out.planes, c.range);
    EXPECT_EQ(out.at(0, 1, 1), c.y) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(out.at(1, 0, 0), c.u) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    EXPECT_EQ(out.at(2, 0, 0), c.v) << int(c.b) << "," << int(c.g) << "," << int(c.r);
  }
}
