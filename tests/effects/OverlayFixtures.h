#pragma once
// Shared by the overlay tests: distinct-coloured pictures, the plain placement of a picture on a
// frame as a reference, and a host that counts the children it renders.
#include <gtest/gtest.h>

#include <QPoint>
#include <functional>

#include "common/EffectHost.h"
#include "effects/MyCustomAddOn.h"
#include "platform/Bitmap.h"

namespace kvtest {

// A picture whose every pixel differs from black and from its neighbours.
inline kv::TBitmap patternPicture(int w, int h, int seed = 0) {
  kv::TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.setPixel(x, y,
                 kv::RGB(uint8_t(40 + (x * 7 + seed) % 200), uint8_t(40 + (y * 11) % 200),
                         uint8_t(1 + (x + y + seed) % 250)));
  return b;
}

// frame with picture drawn at p, pixel by pixel, skipping pixels equal to key when it is given.
inline kv::TBitmap placedOver(const kv::TBitmap& frame, const kv::TBitmap& picture, QPoint p,
                              const kv::TColor* key = nullptr) {
  kv::TBitmap out = frame;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const int tx = p.x() + x, ty = p.y() + y;
      if (tx < 0 || ty < 0 || tx >= frame.width() || ty >= frame.height()) continue;
      if (key && picture.pixel(x, y) == *key) continue;
      out.setPixel(tx, ty, picture.pixel(x, y));
    }
  return out;
}

// A bridge whose children rendering is a negative filter, counted.
inline void negativeChildren(kv::TAddOnBridge& bridge, int& calls) {
  bridge.OnSourceFrame = [&calls](kv::TBitmap* b, kv::Extended) {
    ++calls;
    for (int y = 0; y < b->height(); ++y)
      for (int i = 0; i < b->width() * 3; ++i) b->scanLine(y)[i] = uint8_t(255 - b->scanLine(y)[i]);
    return true;
  };
}

inline kv::TBitmap negative(const kv::TBitmap& in) {
  kv::TBitmap out = in;
  for (int y = 0; y < out.height(); ++y)
    for (int i = 0; i < out.width() * 3; ++i)
      out.scanLine(y)[i] = uint8_t(255 - out.scanLine(y)[i]);
  return out;
}

}  // namespace kvtest
