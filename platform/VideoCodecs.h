#pragma once
// Video compressors over libavcodec: a fixed table of the codecs an AVI file can carry (FourCC,
// short name, description as the codec gives it), of which those whose encoder the linked
// libavcodec has are installed; per codec a few options that the user sets in our options dialog;
// and an encoder session that turns one 24-bit B,G,R picture into one compressed frame.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

class QWidget;

namespace kv {

// A FourCC as files store it: the first character in the lowest byte.
constexpr uint32_t fourCCOf(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}
// The four characters of a FourCC, lowest byte first.
QString fourCCText(uint32_t code);

// Index flag of a key frame, as AVI index entries carry it.
constexpr uint32_t kKeyFrameFlag = 0x10;

// The 40-byte BITMAPINFOHEADER that describes a video stream's frames.
struct BitmapInfoHeader {
  static constexpr int kSize = 40;
  uint32_t biSize = kSize;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // 0 uncompressed RGB, else the codec's FourCC
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;

  void toBytes(uint8_t out[kSize]) const;  // little-endian, as files store it
  static BitmapInfoHeader fromBytes(const uint8_t in[kSize]);
  bool operator==(const BitmapInfoHeader&) const = default;
};

struct VideoCodecInfo {
  uint32_t fourCC = 0;  // the stream handler and the frames' compression
  QString name;         // short name
  QString description;  // as the codec describes itself
};

// A video decoder of the linked libavcodec, listed under the FourCC that AVI streams of its codec
// carry.
struct VideoDecoderInfo {
  uint32_t fourCC = 0;   // upper case
  QString name;          // the decoder's short name
  QString description;   // the decoder's long name
  uint32_t version = 0;  // libavcodec's version: major in the high word, minor in the low word
  QString driver;        // what provides it: "libavcodec", or the library it wraps
};

// What the user can set for a codec; zeros mean the codec's defaults.
struct VideoCodecOptions {
  int quality = 0;      // 1..100 (100 best); 0 = the default quality
  int bitRateKbps = 0;  // above 0: aim at this bit rate instead of a fixed quality
  int keyInterval = 0;  // frames from one key frame to the next; 0 = one a second
  bool operator==(const VideoCodecOptions&) const = default;
};

class VideoCodecs {
 public:
  // The table entries whose encoder the linked libavcodec has, in table order.
  static const std::vector<VideoCodecInfo>& installed();
  static bool isInstalled(uint32_t fourCC);
  // The entry of an installed codec; false when none.
  static bool find(uint32_t fourCC, VideoCodecInfo& info);

  // True when the codec has options that our dialog sets (quality or bit rate, key interval).
  static bool canConfigure(uint32_t fourCC);
  // Shows the options dialog through ui().execModal; true when closed with OK (options kept).
  static bool configure(uint32_t fourCC, QWidget* parent);
  // Options in force for the codec for the rest of the session.
  static VideoCodecOptions options(uint32_t fourCC);
  static void setOptions(uint32_t fourCC, const VideoCodecOptions& options);

  // The quality used when the options leave it at 0.
  static constexpr int kDefaultQuality = 90;
  // The quantizer (1 best .. 31) that a quality of 1..100 selects for quantizer-driven codecs.
  static int quantizerForQuality(int quality);

  // True when the linked libavcodec has a decoder for the codec that AVI video streams of this
  // FourCC carry; the letter case of the FourCC does not matter.
  static bool canDecode(uint32_t fourCC);
  // Every video decoder of the linked libavcodec whose codec AVI streams carry, in libavcodec's
  // order, each under its codec's first FourCC of the AVI tag table (upper-cased): a codec with
  // several decoders (its own and wrapped libraries) is listed once for each of them.
  static const std::vector<VideoDecoderInfo>& decoders();
};

// One compression run: open for a frame size and rate, then one picture in, one frame out.
// Nothing is allocated per frame once the first frames have gone through.
class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Opens the installed codec for frames of this size at this rate (frames per second, kept to
  // four decimals). The key-frame interval is the codec's option, or round(rate). False with
  // lastError() set when the codec refuses the size, the rate or the options.
  bool open(uint32_t fourCC, int width, int height, Extended frameRate);
  // After open() failed: true when it was the frame size that the codec refused (it takes
  // frames of another size with the same rate and options).
  bool refusedSize() const;
  bool isOpen() const;
  void close();
  QString lastError() const;

  // The stream's format: a BitmapInfoHeader followed by the codec's extra data, when it has
  // any (biSize counts both).
  const QByteArray& outputFormat() const;
  // A size that frames rarely exceed; frames larger than this are still handed out whole.
  int32_t maxCompressedSize() const;

  // Compresses one picture of the opened size: rows of B,G,R bytes, firstRow the top row and
  // rowStep the byte distance to the row below (negative for bottom-up pictures). A requested
  // key frame is always made one. Returns 0, or a negative error code from the codec; the frame
  // stays valid until the next call or close().
  int compress(const uint8_t* firstRow, ptrdiff_t rowStep, bool keyFrame);
  // Compresses a bitmap of the opened size. A bitmap whose pixels are still a decoded picture in
  // the format, size and colours the codec is fed goes to the codec as it is, unconverted.
  int compress(const TBitmap& picture, bool keyFrame);
  // The pictures compressed as they came from a decoder since open().
  int64_t passedThrough() const;
  const uint8_t* data() const;
  int32_t size() const;
  uint32_t flags() const;  // kKeyFrameFlag for key frames, else 0

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
