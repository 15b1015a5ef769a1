#include "media/MyDIBBitmap.h"

#include <cstring>

#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "platform/Numbers.h"

namespace kv {

int BitCountOf(TPixelFormat pixelFormat) {
  switch (pixelFormat) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

void InitBitmapInfoHeader(const TBitmap* bitmap, TPixelFormat pixelFormat,
                          BitmapInfoHeader& header) {
  if (!bitmap) ShowErrorReport(QStringLiteral("Invalid bitmap"));
  const int bits = BitCountOf(pixelFormat);
  if (bits == 0) ShowErrorReport(QStringLiteral("Invalid pixel format"));
  header = BitmapInfoHeader{};
  header.biSize = BitmapInfoHeader::kSize;
  header.biWidth = bitmap->width();
  header.biHeight = bitmap->height();
  header.biPlanes = 1;
  header.biBitCount = uint16_t(bits);
  header.biCompression = 0;
  header.biSizeImage = uint32_t(
      checkedMul<int64_t>(BytesPerScanline(bitmap->width(), bits, 32),
                          header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight));
}

TDIBBitmap::TDIBBitmap() {
  SetSize(480, 320, pf24bit);
}

int TDIBBitmap::DibStride() const {
  return BytesPerScanline(header_.biWidth, header_.biBitCount, 32);
}

void TDIBBitmap::SetSize(int width, int height, TPixelFormat pixelFormat) {
  // Our bitmaps hold B,G,R pixels only; a packed copy at another depth has no user.
  if (pixelFormat != pf24bit) ShowErrorReport(QStringLiteral("Invalid pixel format"));
  setSize(width, height);
  pixelFormat_ = pixelFormat;
  layoutDib();
  SyncDib();
}

void TDIBBitmap::layoutDib() {
  InitBitmapInfoHeader(this, pixelFormat_, header_);
  // The header block: the header, then a colour table for palette depths, or three colour masks
  // when the compression says bit fields.
  size_t blockSize = BitmapInfoHeader::kSize;
  if (header_.biBitCount <= 8)
    blockSize += size_t(4) << header_.biBitCount;
  else if (header_.biCompression & 3)
    blockSize += 12;
  headerBlock_.resize(blockSize);
  header_.toBytes(headerBlock_.data());
  dibBits_.resize(header_.biSizeImage);
}

void TDIBBitmap::SyncDib() {
  if (headerBlock_.empty() || header_.biWidth != width() || header_.biHeight != height())
    layoutDib();
  // Packed rows run bottom-up; ours run top-down with the same 32-bit padding.
  const size_t stride = size_t(DibStride());
  for (int y = 0; y < height(); ++y)
    std::memcpy(dibBits_.data() + size_t(height() - 1 - y) * stride, scanLine(y), stride);
}

}  // namespace kv
