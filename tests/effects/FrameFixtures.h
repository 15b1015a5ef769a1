#pragma once
// Small frames for the effect tests: random, uniform and hand-made ones, and a comparison that
// names the first differing byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/Bitmap.h"

namespace kvtest {

inline kv::TBitmap randomFrame(int w, int h, uint32_t seed) {
  kv::TBitmap b(w, h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * 3; ++i) b.scanLine(y)[i] = uint8_t(rng());
  return b;
}

inline kv::TBitmap uniformFrame(int w, int h, uint8_t v) {
  kv::TBitmap b(w, h);
  b.fill(kv::RGB(v, v, v));
  return b;
}

// A frame whose pixel (x, y) has all three bytes set to values[y * w + x].
inline kv::TBitmap greyFrame(int w, int h, std::initializer_list<int> values) {
  kv::TBitmap b(w, h);
  auto it = values.begin();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, ++it)
      b.setPixel(x, y, kv::RGB(uint8_t(*it), uint8_t(*it), uint8_t(*it)));
  return b;
}

// A copy of `in` with every byte b replaced by f(b, index of the byte within its pixel): the
// plain form of a byte map.
template <typename F>
kv::TBitmap eachByte(const kv::TBitmap& in, F f) {
  kv::TBitmap out = in;
  for (int y = 0; y < in.height(); ++y)
    for (int i = 0; i < in.width() * 3; ++i)
      out.scanLine(y)[i] = uint8_t(f(in.scanLine(y)[i], i % 3));
  return out;
}

inline int within255(long long v) {
  return int(std::clamp<long long>(v, 0, 255));
}

inline ::testing::AssertionResult sameBytes(const kv::TBitmap& a, const kv::TBitmap& b) {
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << "sizes " << a.width() << "x" << a.height() << " and "
                                         << b.width() << "x" << b.height();
  for (int y = 0; y < a.height(); ++y)
    for (int i = 0; i < a.width() * 3; ++i)
      if (a.scanLine(y)[i] != b.scanLine(y)[i])
        return ::testing::AssertionFailure()
               << "first difference at x " << i / 3 << " y " << y << " byte " << i % 3 << ": "
               << int(a.scanLine(y)[i]) << " vs " << int(b.scanLine(y)[i]);
  return ::testing::AssertionSuccess();
}

// Every byte of the frame equals v.
inline ::testing::AssertionResult allBytes(const kv::TBitmap& a, int v) {
  for (int y = 0; y < a.height(); ++y)
    for (int i = 0; i < a.width() * 3; ++i)
      if (a.scanLine(y)[i] != v)
        return ::testing::AssertionFailure() << "byte at x " << i / 3 << " y " << y << " is "
                                             << int(a.scanLine(y)[i]) << ", not " << v;
  return ::testing::AssertionSuccess();
}

}  // namespace kvtest
