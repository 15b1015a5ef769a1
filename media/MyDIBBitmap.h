#pragma once
// TDIBBitmap: the frame bitmap that also keeps a packed device-independent copy of its pixels (a
// BITMAPINFOHEADER block and the bits, rows bottom-up, each padded to 32 bits), the form in which
// the AVI writer stores uncompressed frames.
// InitBitmapInfoHeader: the header that describes a bitmap at a pixel depth.
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/VideoCodecs.h"

namespace kv {

// Pixel formats of bitmaps, numbered as the program stores them.
enum TPixelFormat : uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

// Bits per pixel of a pixel format; 0 for the device-dependent, 15-bit and custom formats.
int BitCountOf(TPixelFormat pixelFormat);

// The header of bitmap at pixelFormat: size 40, its width and height, 1 plane, the bit count, no
// compression, image size = row bytes (padded to 32 bits) x height. No bitmap is the internal
// error "Invalid bitmap", a format without a bit count "Invalid pixel format" (both reported
// through the error report, which ends the operation).
void InitBitmapInfoHeader(const TBitmap* bitmap, TPixelFormat pixelFormat,
                          BitmapInfoHeader& header);

class TDIBBitmap : public TBitmap {
 public:
  TDIBBitmap();  // 480 x 320 at 24 bits

  // Resizes the bitmap and its packed copy and copies the pixels in. Our bitmaps hold 24-bit
  // pixels; other formats are the internal error "Invalid pixel format".
  void SetSize(int width, int height, TPixelFormat pixelFormat);
  // Copies the current pixels into the packed copy (following any size change since).
  void SyncDib();

  TPixelFormat PixelFormat() const { return pixelFormat_; }
  const BitmapInfoHeader& DibHeader() const { return header_; }
  // The header block: the header, then its colour table or masks when the depth has them.
  const std::vector<uint8_t>& DibHeaderBlock() const { return headerBlock_; }
  const uint8_t* DibBits() const { return dibBits_.data(); }
  uint32_t ImageSize() const { return header_.biSizeImage; }
  // Bytes from one packed row to the next.
  int DibStride() const;

 private:
  void layoutDib();

  TPixelFormat pixelFormat_ = pf24bit;
  BitmapInfoHeader header_;
  std::vector<uint8_t> headerBlock_;
  std::vector<uint8_t> dibBits_;
};

}  // namespace kv
