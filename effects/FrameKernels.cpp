/*
 * Pixel kernels over 24-bit frames, three bytes per pixel in blue, green, red order. Most of them
 * build a small lookup table once per call and then map bytes row by row. overRows splits the rows
 * into bands that run on several threads, and each band copies its bounds into locals before
 * looping. Each call works only on the bitmaps it is given and keeps nothing afterwards.
 * stretchDraw is the one exception: it grows the caller's columnMap.
 */
#include "effects/FrameKernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Numbers.h"
#include "platform/ParallelRows.h"

namespace kv {

namespace {

// The least rows one band gets; bandCount and parallelRows both take it, so short pictures run in
// fewer bands.
constexpr int kMinRows = 16;

// Runs f(firstRow, endRow) over the rows of a picture of `rows` rows, split over the threads.
// Bands copy the bounds they loop to into locals first: byte stores may alias anything captured,
// which would keep the compiler from vectorising the loops.
template <typename F>
void overRows(int rows, F&& f) {
  parallelRows(rows, bandCount(rows, 0, kMinRows), kMinRows,
               [&](int, int y0, int y1) { f(y0, y1); });
}

inline uint8_t clampToByte(int64_t v) {
  return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Maps every byte of the frame through one table.
void mapBytes(TBitmap& frame, const std::array<uint8_t, 256>& table) {
  // A row holds width x 3 bytes, and one table serves all three channels alike.
  const int count = frame.width() * 3;
  overRows(frame.height(), [&](int y0, int y1) {
    const int n = count;
    const uint8_t* map = table.data();
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = frame.scanLine(y);
      for (int i = 0; i < n; ++i) p[i] = map[p[i]];
    }
  });
}

}  // namespace

void darkenBitmap(TBitmap& bitmap, int level) {
  if (bitmap.empty()) return;
  level = std::clamp(level, 0, 255);
  // Level 0 maps every byte to itself, so the pass is skipped.
  if (level == 0) return;
  std::array<uint8_t, 256> table;
  for (int b = 0; b < 256; ++b) table[b] = uint8_t(std::max(b - level, 0));
  mapBytes(bitmap, table);
}

void copyBand(int cut, const TBitmap& source, TBitmap& dest) {
  // Rows half .. dest height - half - 1 are copied: cut 10 on 100 rows copies rows 5 .. 94. A
  // negative cut starts at row 0, and the plain dest height in the min still caps the end.
  const int half = cut / 2;
  const int first = std::max(half, 0);
  const int end = std::min({dest.height() - half, dest.height(), source.height()});
  const size_t bytes = size_t(std::min(dest.width(), source.width())) * 3;
  if (bytes == 0) return;
  for (int y = first; y < end; ++y) std::memcpy(dest.scanLine(y), source.scanLine(y), bytes);
}

void blendBitmaps(const TBitmap& from, const TBitmap& to, Extended p, TBitmap& dest) {
  const int width = std::min({from.width(), to.width(), dest.width()});
  const int height = std::min({from.height(), to.height(), dest.height()});
  if (width <= 0 || height <= 0) return;
  // Both parts within 0 .. 255 once p is within 0 .. 1: byte tables and one limit suffice.
  const bool bytes = p >= 0 && p <= 1;
  std::array<int32_t, 256> a, b;
  std::array<uint8_t, 256> a8, b8;
  for (int v = 0; v < 256; ++v) {
    a[v] = Round(Extended(v) * (1 - p));
    b[v] = Round(Extended(v) * p);
    a8[v] = uint8_t(a[v]);
    b8[v] = uint8_t(b[v]);
  }
  const int count = width * 3;
  overRows(height, [&](int y0, int y1) {
    const int n = count;
    for (int y = y0; y < y1; ++y) {
      const uint8_t* f = from.scanLine(y);
      const uint8_t* t = to.scanLine(y);
      uint8_t* d = dest.scanLine(y);
      if (bytes) {
        for (int i = 0; i < n; ++i) {
          const unsigned s = unsigned(a8[f[i]]) + b8[t[i]];
          // Both parts are rounded separately: with p = 0.5 each half of 255 is 127.5, and the two
          // can round to 256 together.
          d[i] = uint8_t(s > 255 ? 255 : s);
        }
      } else {
        // p = 1.5 makes a[v] = Round(-0.5 v) and b[v] above 255; the 64-bit sum is clamped into a
        // byte.
        for (int i = 0; i < n; ++i) d[i] = clampToByte(int64_t(a[f[i]]) + b[t[i]]);
      }
    }
  });
}

void scaleBytes(TBitmap& frame, int32_t factor) {
  if (frame.empty()) return;
  std::array<uint8_t, 256> table;
  // Factor 500 keeps bytes as they are, 250 halves them, and 1000 doubles them: 200 becomes 400,
  // clamped to 255.
  for (int b = 0; b < 256; ++b) table[b] = clampToByte(int64_t(b) * factor / 500);
  mapBytes(frame, table);
}

void blendTowardColor(TBitmap& frame, TColor color, int32_t weight) {
  if (frame.empty()) return;
  // weight is out of 10000: 2500 takes byte 200 toward a channel of 0 as (0 x 2500 + 200 x 7500) /
  // 10000 = 150.
  weight = std::clamp(weight, 0, 10000);
  const int32_t rest = 10000 - weight;
  // The per-channel tables follow the pixel's byte order: p[0] is blue, so table[0] is built from
  // the blue value.
  const uint8_t channel[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  std::array<std::array<uint8_t, 256>, 3> table;
  for (int c = 0; c < 3; ++c)
    for (int b = 0; b < 256; ++b) table[c][b] = uint8_t((channel[c] * weight + b * rest) / 10000);
  const int width = frame.width();
  overRows(frame.height(), [&](int y0, int y1) {
    const int w = width;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = frame.scanLine(y);
      for (int x = 0; x < w; ++x, p += 3) {
        p[0] = table[0][p[0]];
        p[1] = table[1][p[1]];
        p[2] = table[2][p[2]];
      }
    }
  });
}

void sepiaTone(TBitmap& frame, int32_t brightness, int32_t blueLevel) {
  if (frame.empty()) return;
  // B + G + R runs from 0 to 765, so the 766 entries cover every sum.
  std::array<uint8_t, 766> grey;  // by B + G + R
  // The sum is divided by 3 before scaling: s = 300 with brightness 1200 gives 100 x 1200 / 1000 =
  // 120.
  for (int s = 0; s < 766; ++s) grey[s] = clampToByte(int64_t(s / 3) * brightness / 1000);
  std::array<uint8_t, 256> blue;
  for (int g = 0; g < 256; ++g) blue[g] = clampToByte(int64_t(g) * blueLevel / 1000);
  const int width = frame.width();
  overRows(frame.height(), [&](int y0, int y1) {
    const int w = width;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = frame.scanLine(y);
      for (int x = 0; x < w; ++x, p += 3) {
        // The grey value sets green and red directly, and blue passes through a second table
        // scaled by blueLevel.
        const uint8_t g = grey[p[0] + p[1] + p[2]];
        p[0] = blue[g];
        p[1] = g;
        p[2] = g;
      }
    }
  });
}

void mirrorHalf(TBitmap& frame, bool rightOntoLeft) {
  // With width 5, half is 2: pixels 0 and 1 pair with 4 and 3, and column 2 is left alone.
  const int width = frame.width(), half = width / 2;
  overRows(frame.height(), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = frame.scanLine(y);
      for (int x = 0; x < half; ++x) {
        // Left onto right copies pixel x to W - 1 - x; right onto left the other way round.
        uint8_t* left = row + x * 3;
        uint8_t* right = row + (width - 1 - x) * 3;
        if (rightOntoLeft)
          std::memcpy(left, right, 3);
        else
          std::memcpy(right, left, 3);
      }
    }
  });
}

void negateBytes(TBitmap& frame) {
  const int count = frame.width() * 3;
  overRows(frame.height(), [&](int y0, int y1) {
    const int n = count;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = frame.scanLine(y);
      for (int i = 0; i < n; ++i) p[i] = uint8_t(255 - p[i]);
    }
  });
}

void sketchThreshold(TBitmap& frame, int32_t threshold) {
  std::array<uint8_t, 766> table;
  // s = 600 gives 255 - 200 = 55, so the pixel turns white for any threshold up to 55.
  for (int s = 0; s < 766; ++s) table[s] = 255 - s / 3 >= threshold ? 255 : 0;
  const int width = frame.width();
  overRows(frame.height(), [&](int y0, int y1) {
    const int w = width;
    for (int y = y0; y < y1; ++y) {
      uint8_t* p = frame.scanLine(y);
      for (int x = 0; x < w; ++x, p += 3) p[0] = p[1] = p[2] = table[p[0] + p[1] + p[2]];
    }
  });
}

// Plain copies are bound by memory, not by the processor: one thread does them as fast as several
// and without waking any.
void drawBitmap(TBitmap& dest, int x, int y, const TBitmap& src) {
  // x = -4 skips the first 4 source columns. The bounds are taken in 64 bits, so a dest width
  // minus a large x cannot overflow. Dest 100 wide, src 50 wide, x = 80 gives right = 20 and w =
  // 20.
  const int sx0 = std::max(0, -x), sy0 = std::max(0, -y);
  const int64_t right = std::min<int64_t>(src.width(), int64_t(dest.width()) - x);
  const int64_t bottom = std::min<int64_t>(src.height(), int64_t(dest.height()) - y);
  const int w = int(std::max<int64_t>(right - sx0, 0)), h = int(std::max<int64_t>(bottom - sy0, 0));
  if (w <= 0 || h <= 0) return;
  for (int r = 0; r < h; ++r)
    std::memcpy(dest.scanLine(y + sy0 + r) + size_t(x + sx0) * 3, src.scanLine(sy0 + r) + sx0 * 3,
                size_t(w) * 3);
}

void tileBitmap(TBitmap& dest, const TBitmap& tile, int across, int down) {
  const int tw = tile.width(), th = tile.height();
  if (tw <= 0 || th <= 0) return;
  // Rows and columns stop at the dest size even when across x tile width reaches past it; y % th
  // repeats the tile's rows.
  const int rows = int(std::min<int64_t>(int64_t(th) * down, dest.height()));
  const int cols = int(std::min<int64_t>(int64_t(tw) * across, dest.width()));
  for (int y = 0; y < rows; ++y) {
    const uint8_t* s = tile.scanLine(y % th);
    uint8_t* d = dest.scanLine(y);
    for (int x = 0; x < cols; x += tw)
      std::memcpy(d + size_t(x) * 3, s, size_t(std::min(tw, cols - x)) * 3);
  }
}

void stretchDraw(TBitmap& dest, int x, int y, int w, int h, const TBitmap& src,
                 std::vector<int32_t>& columnMap) {
  if (w <= 0 || h <= 0 || src.empty() || dest.empty()) return;
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + w, dest.width());
  const int64_t bottom = std::min<int64_t>(int64_t(y) + h, dest.height());
  if (left >= right || top >= bottom) return;
  const int cols = int(right - left);
  // columnMap only grows, so later calls that are as wide or narrower reuse it without allocating.
  if (columnMap.size() < size_t(cols)) columnMap.resize(size_t(cols));
  for (int c = 0; c < cols; ++c) {
    const int64_t dx = left + c - x;  // column within the w-wide target
    // Picks the source column under the centre of target column dx, as a byte offset. For src 100
    // wide drawn 50 wide, dx 0 gives 100 / 100 = column 1 and dx 49 gives 9900 / 100 = column 99.
    columnMap[size_t(c)] = int32_t((2 * dx + 1) * src.width() / (2 * int64_t(w))) * 3;
  }
  const int32_t* map = columnMap.data();
  overRows(int(bottom - top), [&](int r0, int r1) {
    const int n = cols;
    const int32_t* m = map;
    for (int r = r0; r < r1; ++r) {
      const int64_t dy = top + r - y;
      // Rows use the same centre rule, computed once per output row.
      const uint8_t* s = src.scanLine(int((2 * dy + 1) * src.height() / (2 * int64_t(h))));
      uint8_t* d = dest.scanLine(int(top) + r) + left * 3;
      for (int c = 0; c < n; ++c, d += 3) std::memcpy(d, s + m[c], 3);
    }
  });
}

}  // namespace kv
