#include "platform/YuvConvert.h"

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/GuardedMemory.h"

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

namespace {

const YuvConvert::Path kAllPaths[] = {YuvConvert::Path::Plain, YuvConvert::Path::Sse2,
                                      YuvConvert::Path::Avx2, YuvConvert::Path::Avx512};

// A 4:2:0 picture of noise, each plane's rows `pad` bytes longer than its samples.
struct Yuv420 {
  int width, height;
  std::vector<uint8_t> planes[3];
  int strides[3];
  Yuv420(int w, int h, int pad, unsigned seed) : width(w), height(h) {
    const int sizes[3][2] = {{w, h}, {(w + 1) / 2, (h + 1) / 2}, {(w + 1) / 2, (h + 1) / 2}};
    for (int i = 0; i < 3; ++i) {
      strides[i] = sizes[i][0] + pad;
      planes[i] = noise(size_t(strides[i]) * size_t(sizes[i][1]), seed + unsigned(i));
      pointers[i] = planes[i].data();
    }
  }
  Yuv420(const Yuv420&) = delete;
  const uint8_t* const* data() const { return pointers; }
  const uint8_t* pointers[3] = {};
};

// libswscale's picture, converted as the decoder's fall-back conversion asks for it.
std::vector<uint8_t> swscaleBgr(const Yuv420& p, int space, bool fullRange) {
  std::unique_ptr<SwsContext, void (*)(SwsContext*)> sws(
      sws_getContext(p.width, p.height, AV_PIX_FMT_YUV420P, p.width, p.height, AV_PIX_FMT_BGR24,
                     SWS_BICUBIC, nullptr, nullptr, nullptr),
      sws_freeContext);
  EXPECT_TRUE(sws);
  sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  // libswscale's vector converter writes whole groups of pixels: rows with room after them.
  const int stride = (p.width + 64) * 3;
  std::vector<uint8_t> rows(size_t(stride) * size_t(p.height));
  uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {stride, 0, 0, 0};
  const int srcStride[4] = {p.strides[0], p.strides[1], p.strides[2], 0};
  sws_scale(sws.get(), p.data(), srcStride, 0, p.height, dst, dstStride);
  std::vector<uint8_t> packed;
  for (int y = 0; y < p.height; ++y)
    packed.insert(packed.end(), rows.begin() + ptrdiff_t(y) * stride,
                  rows.begin() + ptrdiff_t(y) * stride + p.width * 3);
  return packed;
}

std::vector<uint8_t> oursBgr(const Yuv420& p, const YuvToBgrFactors& f, YuvConvert::Path path) {
  std::vector<uint8_t> packed(size_t(p.width) * 3 * size_t(p.height));
  YuvConvert::yuv420ToBgr(p.data(), p.strides, p.width, p.height, packed.data(), p.width * 3, f,
                          path);
  return packed;
}

}  // namespace

// Every path gives the bytes libswscale gives (at even heights, where it takes its own vector
// converter) for widths around the vector blocks, both ranges and two colour matrices, and the
// plain path's bytes at any height.
TEST(YuvToBgr, EveryPathGivesLibswscalesBytes) {
  const int sizes[][2] = {{1, 2},    {2, 2},   {7, 4},    {31, 2}, {32, 2}, {33, 6},
                          {63, 2},   {64, 4},  {65, 2},   {95, 2}, {97, 8}, {128, 2},
                          {161, 24}, {720, 8}, {1366, 4}, {17, 1}, {65, 3}, {720, 5}};
  unsigned seed = 7;
  for (const auto& s : sizes) {
    const Yuv420 picture(s[0], s[1], 13, seed += 3);
    for (int space : {SWS_CS_ITU601, SWS_CS_ITU709})
      for (bool full : {false, true}) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " matrix " << space
                                        << (full ? " full" : " limited"));
        const YuvToBgrFactors f = YuvConvert::yuvToBgrFactors(sws_getCoefficients(space), full);
        const std::vector<uint8_t> plain = oursBgr(picture, f, YuvConvert::Path::Plain);
        if (s[1] % 2 == 0) {
          EXPECT_EQ(plain, swscaleBgr(picture, space, full));
        }
        for (YuvConvert::Path path : kAllPaths)
          EXPECT_EQ(oursBgr(picture, f, path), plain)
              << "path " << int(YuvConvert::yuvToBgrPath(path));
      }
  }
}

// The vector paths of both directions read and write nothing outside the pixels and samples of
// the picture: each plane and each picture ends right where an inaccessible page begins, for
// widths around the vector blocks and for rows in either order (so that both rows of a pair, and
// the first and the last row, end at the page), and the bytes are the plain path's.
TEST(YuvConvert, VectorPathsStayInsideThePicturesTheyReadAndWrite) {
  using kvtest::GuardedBytes;
  const YuvToBgrFactors f = YuvConvert::yuvToBgrFactors(sws_getCoefficients(SWS_CS_ITU601), false);
  // The first row of rows of `stride` bytes: at the start, or at the end going backwards.
  auto first = [](uint8_t* data, int rows, int stride, bool backwards) {
    return backwards ? data + ptrdiff_t(rows - 1) * stride : data;
  };
  unsigned seed = 40;
  for (int w = 1; w <= 140; ++w)
    for (int h : {1, 2, 3})
      for (bool backwards : {false, true}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << (backwards ? " backwards" : ""));
        const int cw = (w + 1) / 2, ch = (h + 1) / 2, step = backwards ? -1 : 1;
        const int dims[3][2] = {{w, h}, {cw, ch}, {cw, ch}};
        const std::vector<uint8_t> bgr = noise(size_t(w) * 3 * size_t(h), seed++);
        std::vector<uint8_t> yuv[3];
        for (int i = 0; i < 3; ++i) yuv[i] = noise(size_t(dims[i][0]) * size_t(dims[i][1]), seed++);

        std::vector<uint8_t> plainBgr, plainYuv[3];
        for (YuvConvert::Path path : kAllPaths) {
          // To B,G,R: planes read from guarded memory into a guarded picture.
          std::unique_ptr<GuardedBytes> in[3];
          const uint8_t* planes[3];
          int strides[3];
          for (int i = 0; i < 3; ++i) {
            in[i] = std::make_unique<GuardedBytes>(yuv[i].size());
            std::copy(yuv[i].begin(), yuv[i].end(), in[i]->data());
            planes[i] = first(in[i]->data(), dims[i][1], dims[i][0], backwards);
            strides[i] = step * dims[i][0];
          }
          GuardedBytes out(bgr.size());
          YuvConvert::yuv420ToBgr(planes, strides, w, h, first(out.data(), h, w * 3, backwards),
                                  step * w * 3, f, path);
          EXPECT_TRUE(out.bandIntact()) << "to B,G,R, path " << int(path);
          const std::vector<uint8_t> got(out.data(), out.data() + out.size());
          if (path == YuvConvert::Path::Plain) plainBgr = got;
          EXPECT_EQ(got, plainBgr) << "to B,G,R, path " << int(path);

          // To Y,Cb,Cr: a guarded picture read into guarded planes.
          GuardedBytes source(bgr.size());
          std::copy(bgr.begin(), bgr.end(), source.data());
          std::unique_ptr<GuardedBytes> planesOut[3];
          YuvPlanes yp;
          for (int i = 0; i < 3; ++i) {
            planesOut[i] = std::make_unique<GuardedBytes>(yuv[i].size());
            yp.data[i] = planesOut[i]->data();
            yp.stride[i] = dims[i][0];
          }
          YuvConvert::bgrToYuv420(first(source.data(), h, w * 3, backwards), step * w * 3, w, h, yp,
                                  YuvRange::Limited, path);
          for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(planesOut[i]->bandIntact())
                << "to Y,Cb,Cr, plane " << i << " path " << int(path);
            const std::vector<uint8_t> plane(planesOut[i]->data(),
                                             planesOut[i]->data() + planesOut[i]->size());
            if (path == YuvConvert::Path::Plain) plainYuv[i] = plane;
            EXPECT_EQ(plane, plainYuv[i]) << "to Y,Cb,Cr, plane " << i << " path " << int(path);
          }
        }
      }
}
