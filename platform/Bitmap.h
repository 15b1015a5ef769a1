#pragma once
// TBitmap: a 24-bit picture, pixels B,G,R, rows top-down, each row padded to a multiple of 4 bytes.
// TCanvas: drawing on a TBitmap through QPainter (antialiasing off, so key colours stay exact).
// TSourcePicture: a picture that stands for a bitmap's pixels until they are needed.
#include <QImage>
#include <QPainter>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/KvTypes.h"

namespace kv {

// A picture kept in the form its producer made it in (a decoded video frame). A bitmap that
// holds one draws its pixels from it when they are first read or written; until then, and for
// as long as nothing is written into the bitmap, a consumer that takes the picture's own form
// (a video encoder) may use it as it is.
class TSourcePicture {
 public:
  virtual ~TSourcePicture() = default;
  // Writes the picture as height rows of width B,G,R pixels, stride bytes apart.
  virtual void draw(uint8_t* bits, int stride, int width, int height) const = 0;
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height) { setSize(width, height); }
  // Copies carry the source picture along as long as it stands for the pixels.
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  static int strideFor(int width) { return ((width * 3) + 3) & ~3; }

  // New sizes start black; the pixels that both sizes share are kept.
  void setSize(int width, int height);
  // Writable rows end what a source picture stood for; readable rows have its pixels drawn.
  uint8_t* scanLine(int y) {
    willWrite();
    return data_.data() + size_t(y) * size_t(stride_);
  }
  const uint8_t* scanLine(int y) const {
    willRead();
    return data_.data() + size_t(y) * size_t(stride_);
  }
  uint8_t* bits() {
    willWrite();
    return data_.data();
  }
  const uint8_t* bits() const {
    willRead();
    return data_.data();
  }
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

  // Whether setSourcePicture may keep a picture unconverted (off for new bitmaps). Only bitmaps
  // that pictures are rendered into for an encoder turn it on: rows written through a QImage
  // from asImage() go unseen, so a picture must never arrive while such an image is in use.
  void setAcceptsSourcePictures(bool accept) { acceptsSource_ = accept; }
  bool acceptsSourcePictures() const { return acceptsSource_; }
  // The bitmap's pixels become the picture (of the bitmap's size): kept as it is when the
  // bitmap accepts source pictures, else drawn at once.
  void setSourcePicture(std::shared_ptr<const TSourcePicture> picture);
  // The picture the pixels still are, or nullptr once anything may have been written.
  const TSourcePicture* sourcePicture() const;

 private:
  enum : uint8_t { kPending = 1, kSourced = 2 };  // pixels not drawn yet; pixels are the picture
  void willWrite() {
    if (state_.load(std::memory_order_acquire) != 0) forgetSource(true);
  }
  void willRead() const {
    if (state_.load(std::memory_order_acquire) & kPending) drawSource();
  }
  void forgetSource(bool keepPixels);  // draws a pending picture only when keepPixels
  void drawSource() const;
  void copyFrom(const TBitmap& other);

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  mutable std::vector<uint8_t> data_;  // drawn from a pending picture on first read
  std::shared_ptr<const TSourcePicture> source_;
  mutable std::atomic<uint8_t> state_{0};
  bool acceptsSource_ = false;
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
