#pragma once
// JPEG pictures in memory: compressing a TBitmap and decompressing into one. The encoder and the
// decoder keep their library state between pictures, so a per-frame caller allocates nothing but
// what the output itself needs.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"

namespace kv {

constexpr int kJpegQuality = 90;

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Compresses the bitmap (baseline, 4:2:0) into out, replacing its contents and reusing its
  // memory. False for an empty bitmap or when the library fails; errorText() then says why.
  bool encode(const TBitmap& bitmap, QByteArray& out, int quality = kJpegQuality);
  const QString& errorText() const { return error_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  QString error_;
};

class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decompresses a whole JPEG file image into out (24-bit, resized to the picture). Colour and
  // grey pictures are read; CMYK ones are refused. False for data that is not a readable JPEG or a
  // picture of more than maxPixels(); errorText() then says why and out may have been resized.
  // Damaged data the library can still read gives True, with the first complaint in warningText().
  bool decode(const uint8_t* data, size_t size, TBitmap& out);
  bool decode(const QByteArray& data, TBitmap& out) {
    return decode(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()), out);
  }
  const QString& errorText() const { return error_; }
  const QString& warningText() const { return warning_; }

  int64_t maxPixels() const { return maxPixels_; }
  void setMaxPixels(int64_t pixels) { maxPixels_ = pixels; }

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  QString error_, warning_;
  int64_t maxPixels_ = int64_t(1) << 26;

  bool resizeTarget(TBitmap& out, int width, int height);
};

// One-off forms of the above.
QByteArray jpegEncode(const TBitmap& bitmap, int quality = kJpegQuality);
bool jpegDecode(const QByteArray& data, TBitmap& out, QString* error = nullptr);

}  // namespace kv
