/*
 * Converts WAVE format headers to and from bytes, builds and names PCM formats, tells which
 * formats carry uncompressed sound, and sizes the sound of one video frame. FrameSoundBytes takes
 * the difference of two consecutive frame starts from FrameSoundStart, so the sizes of consecutive
 * frames add up without drift. SilentFrame fills a block of that size with silence.
 */
#include "media/WaveFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Numbers.h"

namespace kv {

// Lays the fields at fixed offsets, so the layout does not depend on the struct's padding;
// waveFormatFromBytes reads the same offsets back.
void waveFormatToBytes(const TWaveFormatEx& f, uint8_t out[kWaveFormatExSize]) {
  put16(out + 0, f.wFormatTag);
  put16(out + 2, f.nChannels);
  put32(out + 4, f.nSamplesPerSec);
  put32(out + 8, f.nAvgBytesPerSec);
  put16(out + 12, f.nBlockAlign);
  put16(out + 14, f.wBitsPerSample);
  put16(out + 16, f.cbSize);
}

TWaveFormatEx waveFormatFromBytes(const uint8_t in[kWaveFormatExSize]) {
  TWaveFormatEx f;
  f.wFormatTag = le16(in + 0);
  f.nChannels = le16(in + 2);
  f.nSamplesPerSec = le32(in + 4);
  f.nAvgBytesPerSec = le32(in + 8);
  f.nBlockAlign = le16(in + 12);
  f.wBitsPerSample = le16(in + 14);
  f.cbSize = le16(in + 16);
  return f;
}

// Copies at most kSize bytes, so a longer format is cut off; null data or a size of 0 copies
// nothing.
TFormatBlock TFormatBlock::fromBytes(const void* data, size_t size) {
  TFormatBlock b;
  if (data && size) std::memcpy(b.bytes_, data, std::min<size_t>(size, kSize));
  return b;
}

QByteArray TFormatBlock::toBytes(int count) const {
  count = std::clamp(count, 0, kSize);
  return QByteArray(reinterpret_cast<const char*>(bytes_), count);
}

void TFormatBlock::clear() {
  std::memset(bytes_, 0, kSize);
}

bool TFormatBlock::operator==(const TFormatBlock& o) const {
  return std::memcmp(bytes_, o.bytes_, kSize) == 0;
}

// Example: 44100 Hz, 2 channels and 16 bits give a block alignment of 2 x 2 = 4 bytes and 176400
// bytes a second; the checked casts and products guard against values their fields cannot hold.
void InitPcmFormat(TFormatBlock& format, int32_t rate, int32_t channels, int32_t bits) {
  TWaveFormatEx f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = checkedCast<uint16_t>(channels);
  f.nSamplesPerSec = checkedCast<uint32_t>(rate);
  f.wBitsPerSample = checkedCast<uint16_t>(bits);
  f.nBlockAlign = checkedCast<uint16_t>(checkedMul<int32_t>(bits / 8, channels));
  f.nAvgBytesPerSec = checkedMul<uint32_t>(f.nBlockAlign, f.nSamplesPerSec);
  f.cbSize = 18;
  format.clear();
  format.setFormat(f);
}

// Takes the first listed rate found anywhere in the text, else 44100. For example, "48000, 16 bits
// Stereo" gives 48000 Hz, 16 bits and 2 channels; without "16 bits" it is 8 bits.
void PcmFormatFromText(const QString& text, TFormatBlock& format) {
  int32_t rate = 44100;
  for (int32_t r : {48000, 44100, 22050, 11025}) {
    if (text.contains(QString::number(r))) {
      rate = r;
      break;
    }
  }
  const int32_t bits = text.contains(QLatin1String("16 bits")) ? 16 : 8;
  const int32_t channels = text.contains(QLatin1String("tereo")) ? 2 : 1;
  InitPcmFormat(format, rate, channels, bits);
}

// Gives texts such as "44100, 16 bits Stereo" that PcmFormatText's counterpart reads back; 0 bits
// is written as 16, and other depths or channel counts leave their part out.
QString PcmFormatText(const TFormatBlock& format) {
  QString s;
  if (format.samplesPerSec() > 0) s = QString::number(format.samplesPerSec()) + QLatin1String(", ");
  switch (format.bitsPerSample()) {
    case 8:
      s += QLatin1String("8  bits ");
      break;
    case 0:
    case 16:
      s += QLatin1String("16 bits ");
      break;
    default:
      break;
  }
  if (format.channels() == 1)
    s += QLatin1String("Mono");
  else if (format.channels() == 2)
    s += QLatin1String("Stereo");
  return s;
}

bool IsExtensiblePcm(uint16_t formatTag, const uint8_t* extra, size_t extraSize) {
  // The sub-type GUID of integer PCM.
  static constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  return formatTag == WAVE_FORMAT_EXTENSIBLE && extraSize >= 22 &&
         std::memcmp(extra + 6, kPcmSubFormat, 16) == 0;
}

// Besides the plain PCM and float tags, takes the extensible format when it has at least 22 extra
// bytes and a PCM or float sub-type with the fixed tail.
bool IsUncompressedSound(const TFormatBlock& format) {
  const uint16_t tag = format.formatTag();
  if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT) return true;
  // The extensible format's sub-type GUID: the format's tag, then a fixed tail.
  static constexpr uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  const uint8_t* x = format.extra();
  const uint16_t sub = le16(x + 6);
  return tag == WAVE_FORMAT_EXTENSIBLE && format.cbSize() >= 22 &&
         (sub == WAVE_FORMAT_PCM || sub == WAVE_FORMAT_IEEE_FLOAT) &&
         std::memcmp(x + 8, kTail, sizeof kTail) == 0;
}

int32_t PcmBlockSize(const TFormatBlock& format) {
  return int32_t(format.bitsPerSample() / 8) * int32_t(format.channels());
}

// Example: frame 1 at 44100 Hz and 25 fps starts at 1 x 44100 / 25 = 1764. A zero, negative or
// non-finite frame rate gives 0.
int64_t FrameSoundStart(uint32_t samplesPerSec, Extended frameRate, int64_t frame) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) return 0;
  const Extended x = Extended(frame) * Extended(samplesPerSec) / frameRate;
  if (!(std::fabs(x) < 9.2e18L)) throw EIntOverflow();
  int64_t start = int64_t(std::floor(x));
  // A product that is whole but came out a hair below it (a rate like 29.97 is not exact in
  // binary) still counts as whole.
  if (x - Extended(start) >= 1 - 1e-6L) ++start;
  return start;
}

int32_t FrameSoundBytes(const TFormatBlock& format, Extended frameRate, int64_t frame) {
  const int32_t align = format.blockAlign();
  if (!(frameRate > 0) || align <= 0 || format.samplesPerSec() == 0) return 0;
  const uint32_t rate = format.samplesPerSec();
  const int64_t frames =
      FrameSoundStart(rate, frameRate, frame + 1) - FrameSoundStart(rate, frameRate, frame);
  return checkedMul<int32_t>(checkedCast<int32_t>(frames), align);
}

// 8-bit PCM is unsigned, so its silence is 0x80; other depths are silent at 0.
void FillSilence(uint8_t* data, size_t size, const TFormatBlock& format) {
  if (!data || size == 0) return;
  std::memset(data, format.bitsPerSample() == 8 ? 0x80 : 0, size);
}

void SilentFrame(std::vector<uint8_t>& block, const TFormatBlock& format, Extended frameRate,
                 int64_t frame) {
  block.resize(size_t(FrameSoundBytes(format, frameRate, frame)));
  FillSilence(block.data(), block.size(), format);
}

}  // namespace kv
