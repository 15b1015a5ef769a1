/*
 * Implements TBitmap's lazy pixels and TCanvas's direct drawing. A bitmap may hold a source
 * picture with two state bits: kSourced while the pixels still are exactly that picture, and
 * kPending while they have not been drawn from it yet. Reads go through willRead, which draws a
 * pending picture once under a process-wide mutex. Writes go through willWrite, which draws first
 * if needed and then drops the picture, since written pixels no longer match it. Copies and assign
 * carry the picture along only while kSourced holds. TCanvas wraps the bitmap's memory in a QImage
 * for QPainter, and it also writes rows directly.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Numbers.h"

namespace kv {

namespace {

// Drawing a pending picture happens once per picture, but rows may be asked for from several
// threads at once (bands of an effect): the first draws, the others wait for it.
std::mutex& sourceMutex() {
  // One mutex serves every bitmap, so drawing is serialised across all bitmaps, not only within
  // one.
  static std::mutex m;
  return m;
}

}  // namespace

TBitmap::TBitmap(const TBitmap& other) {
  copyFrom(other);
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) {
    // The old picture is dropped without drawing, since copyFrom overwrites every byte.
    forgetSource(false);
    copyFrom(other);
  }
  return *this;
}

// The state moves over and is cleared in the source, which is left empty with no picture.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      data_(std::move(other.data_)),
      source_(std::move(other.source_)),
      state_(other.state_.exchange(0)),
      acceptsSource_(other.acceptsSource_) {
  other.width_ = other.height_ = other.stride_ = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this != &other) {
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    data_ = std::move(other.data_);
    // Clearing makes the moved-from vector empty for certain, matching its zeroed size.
    other.data_.clear();
    source_ = std::move(other.source_);
    state_.store(other.state_.exchange(0));
    acceptsSource_ = other.acceptsSource_;
  }
  return *this;
}

void TBitmap::copyFrom(const TBitmap& other) {
  // This draws a pending picture in other first, so the copied bytes are real pixels. The copy
  // then keeps only kSourced, never kPending.
  other.willRead();
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  data_ = other.data_;
  const uint8_t sourced = other.state_.load(std::memory_order_acquire) & kSourced;
  source_ = sourced ? other.source_ : nullptr;
  state_.store(sourced, std::memory_order_release);
}

void TBitmap::setSourcePicture(std::shared_ptr<const TSourcePicture> picture) {
  if (!picture || empty()) return;
  // Without acceptance, the picture is drawn straight in through bits(), which first ends any
  // earlier picture.
  if (!acceptsSource_) {
    picture->draw(bits(), stride_, width_, height_);
    return;
  }
  // Stored as pending and sourced, so nothing is drawn until a read or write asks for the pixels.
  // Any earlier picture is simply replaced.
  std::lock_guard<std::mutex> lock(sourceMutex());
  source_ = std::move(picture);
  state_.store(kPending | kSourced, std::memory_order_release);
}

const TSourcePicture* TBitmap::sourcePicture() const {
  return (state_.load(std::memory_order_acquire) & kSourced) ? source_.get() : nullptr;
}

void TBitmap::forgetSource(bool keepPixels) {
  // With no picture this returns without locking. keepPixels draws a still pending picture before
  // it is dropped, so the bytes match what it stood for.
  if (state_.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> lock(sourceMutex());
  if (keepPixels && (state_.load(std::memory_order_relaxed) & kPending))
    source_->draw(data_.data(), stride_, width_, height_);
  source_.reset();
  state_.store(0, std::memory_order_release);
}

void TBitmap::drawSource() const {
  std::lock_guard<std::mutex> lock(sourceMutex());
  // The state is checked again under the lock: another thread may have drawn the picture while
  // this one waited.
  const uint8_t s = state_.load(std::memory_order_relaxed);
  if (!(s & kPending)) return;
  source_->draw(data_.data(), stride_, width_, height_);
  state_.store(s & ~kPending, std::memory_order_release);
}

void TBitmap::setSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // A pending picture is drawn first so the kept region holds its pixels; at the new size it no
  // longer matches the bitmap.
  forgetSource(true);
  const int newStride = strideFor(width);
  std::vector<uint8_t> data(checkedMul<size_t>(size_t(newStride), size_t(height)), 0);
  // A bitmap without width or height holds no bytes to keep.
  const int rows = std::min(width, width_) > 0 ? std::min(height, height_) : 0;
  // Growing 2x2 to 3x1: rows = min(1, 2) = 1 and rowBytes = 2 * 3 = 6, copied into a row of stride
  // strideFor(3) = 12.
  const size_t rowBytes = size_t(std::min(width, width_)) * 3;
  for (int y = 0; y < rows; ++y)
    std::memcpy(data.data() + size_t(y) * newStride, data_.data() + size_t(y) * stride_, rowBytes);
  data_.swap(data);
  width_ = width;
  height_ = height;
  stride_ = newStride;
}

TColor TBitmap::pixel(int x, int y) const {
  // There is no bounds check, so x and y must lie inside the bitmap. Bytes are stored B,G,R, so
  // RGB takes them reversed.
  const uint8_t* p = scanLine(y) + x * 3;
  return RGB(p[2], p[1], p[0]);
}

void TBitmap::setPixel(int x, int y, TColor c) {
  uint8_t* p = scanLine(y) + x * 3;
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
}

void TBitmap::fill(TColor c) {
  if (empty()) return;
  forgetSource(false);  // every pixel is written
  const uint8_t b = GetBValue(c), g = GetGValue(c), r = GetRValue(c);
  uint8_t* row0 = scanLine(0);
  // Only the first row is built pixel by pixel; the rest are memcpy'd from it.
  for (int x = 0; x < width_; ++x) {
    row0[x * 3] = b;
    row0[x * 3 + 1] = g;
    row0[x * 3 + 2] = r;
  }
  for (int y = 1; y < height_; ++y) std::memcpy(scanLine(y), row0, size_t(width_) * 3);
}

void TBitmap::assign(const TBitmap& other) {
  if (this == &other) return;
  forgetSource(false);
  other.willRead();
  // At an unchanged size the buffer is reused. The stride follows from the width through
  // strideFor, so it matches too.
  if (other.width_ != width_ || other.height_ != height_) {
    width_ = other.width_;
    height_ = other.height_;
    stride_ = other.stride_;
    data_.resize(other.data_.size());
  }
  if (!data_.empty()) std::memcpy(data_.data(), other.data_.data(), data_.size());
  // A picture held here before was already dropped. Another is taken only if other's pixels still
  // are its picture.
  const uint8_t sourced = other.state_.load(std::memory_order_acquire) & kSourced;
  if (sourced) {
    std::lock_guard<std::mutex> lock(sourceMutex());
    source_ = other.source_;
    state_.store(sourced, std::memory_order_release);
  }
}

bool TBitmap::samePixels(const TBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  for (int y = 0; y < height_; ++y)
    if (std::memcmp(scanLine(y), other.scanLine(y), size_t(width_) * 3) != 0) return false;
  return true;
}

QImage TBitmap::asImage() {
  if (empty()) return QImage();
  // The picture is dropped first, because writes through the QImage bypass scanLine and would go
  // unnoticed.
  willWrite();
  return QImage(data_.data(), width_, height_, stride_, QImage::Format_BGR888);
}

void TBitmap::fromImage(const QImage& image) {
  const QImage src = image.convertToFormat(QImage::Format_BGR888);
  forgetSource(false);  // every pixel is written
  setSize(src.width(), src.height());
  for (int y = 0; y < height_; ++y)
    std::memcpy(scanLine(y), src.constScanLine(y), size_t(width_) * 3);
}

// image_ is built before painter_ in declaration order. An empty bitmap gives a null image and
// leaves the painter inactive.
TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap), image_(bitmap.asImage()) {
  if (!image_.isNull()) {
    painter_.begin(&image_);
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
}

TCanvas::~TCanvas() {
  if (painter_.isActive()) painter_.end();
}

// The rectangle is clipped to the bitmap and written byte by byte, not through the painter, so the
// colour stays exact.
void TCanvas::fillRect(int left, int top, int right, int bottom, TColor color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, bitmap_.width());
  bottom = std::min(bottom, bitmap_.height());
  if (left >= right || top >= bottom) return;
  const uint8_t b = GetBValue(color), g = GetGValue(color), r = GetRValue(color);
  for (int y = top; y < bottom; ++y) {
    uint8_t* p = bitmap_.scanLine(y) + left * 3;
    for (int x = left; x < right; ++x, p += 3) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
}

void TCanvas::draw(int x, int y, const TBitmap& src) {
  // Drawing a 4-wide src at x = -1 into a 10-wide bitmap: sx0 = 1 and w = min(4, 11) - 1 = 3, so
  // source columns 1..3 land on columns 0..2.
  const int sx0 = std::max(0, -x), sy0 = std::max(0, -y);
  const int w = std::min(src.width(), bitmap_.width() - x) - sx0;
  const int h = std::min(src.height(), bitmap_.height() - y) - sy0;
  if (w <= 0 || h <= 0) return;
  for (int row = 0; row < h; ++row)
    std::memcpy(bitmap_.scanLine(y + sy0 + row) + (x + sx0) * 3, src.scanLine(sy0 + row) + sx0 * 3,
                size_t(w) * 3);
}

}  // namespace kv
