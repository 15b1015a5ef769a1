#pragma once
// The PCM format block: a WAVEFORMATEX in a zero-filled block of 128 bytes, the form every stored
// audio format takes (project files, AVI stream headers, WAV "fmt " chunks). The block keeps the
// bytes exactly as files store them (little-endian), so writing it out is a plain copy.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/KvTypes.h"
#include "platform/LittleEndian.h"

namespace kv {

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The fields of a WAVEFORMATEX, decoded.
struct TWaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;  // bytes of extra format data after these 18
  bool operator==(const TWaveFormatEx&) const = default;
};

// The 18 bytes of a WAVEFORMATEX as files store them.
constexpr int kWaveFormatExSize = 18;
void waveFormatToBytes(const TWaveFormatEx& f, uint8_t out[kWaveFormatExSize]);
TWaveFormatEx waveFormatFromBytes(const uint8_t in[kWaveFormatExSize]);

class TFormatBlock {
 public:
  static constexpr int kSize = 128;
  static constexpr int kExtraCapacity =
      kSize - kWaveFormatExSize;  // room for a codec's extra bytes

  TFormatBlock() = default;  // all zero
  explicit TFormatBlock(const TWaveFormatEx& f) { setFormat(f); }
  // The first min(size, 128) bytes of a stored block; the rest stays zero.
  static TFormatBlock fromBytes(const void* data, size_t size);
  static TFormatBlock fromBytes(const QByteArray& b) {
    return fromBytes(b.constData(), size_t(b.size()));
  }
  // The whole 128 bytes, or the first count of them.
  QByteArray toBytes(int count = kSize) const;

  const uint8_t* data() const { return bytes_; }
  uint8_t* data() { return bytes_; }
  const uint8_t* extra() const { return bytes_ + kWaveFormatExSize; }
  uint8_t* extra() { return bytes_ + kWaveFormatExSize; }

  TWaveFormatEx format() const { return waveFormatFromBytes(bytes_); }
  void setFormat(const TWaveFormatEx& f) { waveFormatToBytes(f, bytes_); }  // extra bytes kept
  void clear();

  uint16_t formatTag() const { return u16(0); }
  uint16_t channels() const { return u16(2); }
  uint32_t samplesPerSec() const { return u32(4); }
  uint32_t avgBytesPerSec() const { return u32(8); }
  uint16_t blockAlign() const { return u16(12); }
  uint16_t bitsPerSample() const { return u16(14); }
  uint16_t cbSize() const { return u16(16); }
  void setFormatTag(uint16_t v) { setU16(0, v); }
  void setChannels(uint16_t v) { setU16(2, v); }
  void setSamplesPerSec(uint32_t v) { setU32(4, v); }
  void setAvgBytesPerSec(uint32_t v) { setU32(8, v); }
  void setBlockAlign(uint16_t v) { setU16(12, v); }
  void setBitsPerSample(uint16_t v) { setU16(14, v); }
  void setCbSize(uint16_t v) { setU16(16, v); }

  bool operator==(const TFormatBlock& o) const;

 private:
  uint16_t u16(int at) const { return le16(bytes_ + at); }
  uint32_t u32(int at) const { return le32(bytes_ + at); }
  void setU16(int at, uint16_t v) { put16(bytes_ + at, v); }
  void setU32(int at, uint32_t v) { put32(bytes_ + at, v); }

  uint8_t bytes_[kSize] = {};
};
static_assert(sizeof(TFormatBlock) == TFormatBlock::kSize);

// Zeroes the block and sets uncompressed PCM: block alignment (Bits div 8) x Channels, bytes per
// second block alignment x Rate, extra size 18 (the value stored files have always carried).
// Throws EIntOverflow when a value does not fit its field.
void InitPcmFormat(TFormatBlock& format, int32_t rate, int32_t channels, int32_t bits);
// Reads a text of the format lists ("44100, 16 bits Stereo"); unrecognised parts keep 44100 Hz,
// 8 bits, mono.
void PcmFormatFromText(const QString& text, TFormatBlock& format);
// "44100, 16 bits Stereo", "22050, 8  bits Mono", "32000, 16 bits Mono"; a rate of 0, depths
// other than 8, 16 and 0 (read as 16) and channel counts other than 1 and 2 leave their part out.
QString PcmFormatText(const TFormatBlock& format);
// Bytes of one sample frame: (bits div 8) x channels.
int32_t PcmBlockSize(const TFormatBlock& format);
// True for the extensible format whose sub-type is integer PCM; extra holds the extraSize bytes
// that follow the 18-byte header.
bool IsExtensiblePcm(uint16_t formatTag, const uint8_t* extra, size_t extraSize);
// True for uncompressed sound: integer PCM (tag 1) or floating point (tag 3), plain or in the
// extensible format.
bool IsUncompressedSound(const TFormatBlock& format);

// The sound of video frame n covers the sample frames from FrameSoundStart(rate, fps, n) up to
// FrameSoundStart(rate, fps, n + 1): floor(n x rate / fps). Blocks of consecutive frames differ by
// one sample frame at most, and however many frames are made their sound never drifts from the
// pictures (at 29.97 fps a frame of 22050 Hz sound is 735 or 736 sample frames). Where rate / fps
// is whole every frame has that many. 0 for a frame rate that is not above 0 or finite.
int64_t FrameSoundStart(uint32_t samplesPerSec, Extended frameRate, int64_t frame);
// Where a sound under way stands at a frame: the time in its source (seconds) whose sample frame
// its first output frame fell on, the output sample frames from there to the frame's sound, and
// those from there to the end of the frame's sound (0 when there are no frames: no frame rate).
// Each frame thus takes the source sound its place in the run names, on the run's own frames.
struct TSoundTakeUp {
  Extended OriginTime = 0;
  int64_t Frames = 0;
  int64_t End = 0;
};
// Bytes of frame n's sound in the format: every block that a node, a reader or the mixer hands on
// for that frame has this size. 0 for a frame rate that is not above 0 or a format without sample
// frames; EIntOverflow when it does not fit 32 bits.
int32_t FrameSoundBytes(const TFormatBlock& format, Extended frameRate, int64_t frame);
// Fills bytes with the format's silence: 0x80 for 8-bit samples (unsigned), 0 otherwise.
void FillSilence(uint8_t* data, size_t size, const TFormatBlock& format);
// block := frame n's period of silence in the format (FrameSoundBytes long).
void SilentFrame(std::vector<uint8_t>& block, const TFormatBlock& format, Extended frameRate,
                 int64_t frame);

}  // namespace kv
