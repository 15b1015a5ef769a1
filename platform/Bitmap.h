#pragma once
// TBitmap: a 24-bit picture, pixels B,G,R, rows top-down, each row padded to a multiple of 4 bytes.
// TCanvas: drawing on a TBitmap through QPainter (antialiasing off, so key colours stay exact).
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/KvTypes.h"

namespace kv {

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { setSize(width, height); }

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  static int strideFor(int width) { return ((width * 3) + 3) & ~3; }

  // New sizes start black; the pixels that both sizes share are kept.
  void setSize(int width, int height);
  uint8_t* scanLine(int y) { return data_.data() + size_t(y) * size_t(stride_); }
  const uint8_t* scanLine(int y) const { return data_.data() + size_t(y) * size_t(stride_); }
  uint8_t* bits() { return data_.data(); }
  const uint8_t* bits() const { return data_.data(); }
  size_t sizeBytes() const { return data_.size(); }

  TColor pixel(int x, int y) const;
  void setPixel(int x, int y, TColor c);
  void fill(TColor c);
  // Copies size and pixels of another bitmap (no reallocation when the size is unchanged).
  void assign(const TBitmap& other);
  bool samePixels(const TBitmap& other) const;

  // A QImage over this bitmap's own memory (valid until the next setSize).
  QImage asImage();
  // Copies a QImage of any format into this bitmap, resizing it.
  void fromImage(const QImage& image);

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  std::vector<uint8_t> data_;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& bitmap);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QPainter& painter() { return painter_; }
  TBitmap& bitmap() { return bitmap_; }

  void fillRect(int left, int top, int right, int bottom, TColor color);  // right/bottom excluded
  // Copies src into this bitmap at x, y, clipped to both bitmaps.
  void draw(int x, int y, const TBitmap& src);

  static QColor toQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

 private:
  TBitmap& bitmap_;
  QImage image_;
  QPainter painter_;
};

}  // namespace kv
