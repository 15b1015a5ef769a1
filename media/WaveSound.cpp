/*
 * Gives a WAV stream's sound as PCM by one of three paths chosen in Open: plain PCM is read
 * straight from the stream, other uncompressed sound goes through the codec block by block, and
 * compressed sound is decoded in order into a buffer. For compressed sound, NextByte marks where
 * decoding goes on, and Decoded holds output starting at sample frame DecodedStart. ReadAt trims
 * that buffer and decodes on, and Restart begins again from the start. Until an Open succeeds,
 * Kind_ is None and ReadAt gives 0.
 */
#include "media/WaveSound.h"

#include <algorithm>
#include <cstring>

#include "media/MyPCMTrans.h"
#include "platform/Exceptions.h"

namespace kv {

namespace {
// Compressed sound is read about this many bytes at a time.
constexpr int64_t kDecodeBytes = 16384;
}  // namespace

TWaveSound::TWaveSound(TWaveStream& stream) : Stream(stream), Source(stream.Format()) {}

bool TWaveSound::Open(int channels) {
  if (Source.formatTag() == WAVE_FORMAT_PCM && PcmKind(Source) != TPcmKind::Invalid) {
    Kind_ = Kind::Plain;
    Format_ = Source;
    return true;
  }
  channels = std::clamp(channels, 1, 2);
  // A repeat with the same channel count keeps the open conversion and what was decoded so far.
  if (Kind_ != Kind::None && Format_.channels() == channels) return true;
  Kind_ = Kind::None;
  const uint32_t rate = Source.samplesPerSec();
  // The upper bound also keeps the cast to int32_t below exact.
  if (rate < 1 || rate > uint32_t(kMaxSampleRate)) return false;
  InitPcmFormat(Format_, int32_t(rate), channels, 16);
  // Probed first: opening a conversion the codecs refuse would say so.
  if (!Codec.CanConvert(Source, Format_) || !Codec.OpenConversion(Source, Format_)) return false;
  Kind_ = IsUncompressedSound(Source) ? Kind::Mixed : Kind::Coded;
  Restart();
  return true;
}

int64_t TWaveSound::Length() const {
  if (Kind_ != Kind::Coded) return Stream.DataSize();
  if (Stream.FactLength() >= 0) return Stream.FactLength();
  const uint32_t bytesPerSecond = Source.avgBytesPerSec();
  if (bytesPerSecond == 0) return 0;
  // DataSize counts blocks here: times blockAlign gives bytes, divided by the byte rate gives
  // seconds, times the rate gives sample frames; e.g. 1000 blocks of 2048 bytes at 11025 bytes/s
  // and 22050 Hz give 4096000. The long double keeps the product from overflowing.
  const long double bytes = (long double)(Stream.DataSize()) * Source.blockAlign();
  return int64_t(bytes * Source.samplesPerSec() / bytesPerSecond);
}

void TWaveSound::Restart() {
  if (Kind_ == Kind::Coded) Codec.OpenConversion(Source, Format_);
  Decoded.clear();
  DecodedStart = 0;
  NextByte = 0;
  Finished = false;
}

bool TWaveSound::DecodeMore() {
  if (Finished) return false;
  // Whole blocks, and what the data holds of a last one cut short.
  const int64_t align = Source.blockAlign();
  // E.g. align 2048 reads 8 blocks (16384 bytes), align 6000 reads 2 (12000), and align 20000
  // still reads 1.
  const int32_t bytes = int32_t(std::max<int64_t>(kDecodeBytes / align, 1) * align);
  Work.resize(size_t(bytes));
  int32_t got = -1;
  try {
    // A read that throws leaves got at -1 and is taken as the end of the data.
    got = Stream.ReadBytes(NextByte, Work.data(), bytes);
  } catch (const Exception&) {
  }
  std::vector<uint8_t> out;
  bool ok;
  if (got > 0) {
    NextByte += got;
    // A block the codec keeps pending for more input does not end the sound.
    ok = Codec.ConvertBlock(Work.data(), got, out) || Codec.Pending;
  } else {
    // The end of the data: what the codec still holds.
    ok = Codec.Convert(true, nullptr, out, 0);
    Finished = true;
  }
  // A codec that fails ends the sound there.
  if (!ok) Finished = true;
  Decoded.insert(Decoded.end(), out.begin(), out.end());
  // True even when nothing came out; the next call sees Finished and returns false.
  return true;
}

int32_t TWaveSound::ReadAt(int64_t position, uint8_t* buffer, int32_t count) {
  if (count <= 0 || position < 0) return 0;
  switch (Kind_) {
    case Kind::None:
      return 0;
    case Kind::Plain:
      return Stream.ReadAt(position, buffer, count);
    case Kind::Mixed: {
      // count is in source sample frames, so the buffer holds count source blocks.
      Work.resize(size_t(count) * Source.blockAlign());
      const int32_t got = Stream.ReadAt(position, Work.data(), count);
      if (got <= 0) return got;
      std::vector<uint8_t> out;
      if (!Codec.ConvertBlock(Work.data(), int32_t(size_t(got) * Source.blockAlign()), out))
        return -1;
      const int32_t frames =
          int32_t(std::min<size_t>(size_t(got), out.size() / Format_.blockAlign()));
      if (frames > 0) std::memcpy(buffer, out.data(), size_t(frames) * Format_.blockAlign());
      return frames;
    }
    case Kind::Coded:
      break;
  }
  // Decoded only runs forward, so a position before it decodes again from the first block.
  if (position < DecodedStart) Restart();
  const size_t align = Format_.blockAlign();
  for (;;) {
    // What lies before the position is not wanted again.
    const int64_t drop =
        std::min<int64_t>(position - DecodedStart, int64_t(Decoded.size() / align));
    if (drop > 0) {
      Decoded.erase(Decoded.begin(), Decoded.begin() + ptrdiff_t(size_t(drop) * align));
      DecodedStart += drop;
    }
    if (DecodedStart == position && Decoded.size() / align >= size_t(count)) break;
    if (!DecodeMore()) break;
  }
  // Decoding ran out before reaching the position.
  if (DecodedStart != position) return 0;  // past the end of the sound
  const int32_t frames = int32_t(std::min<size_t>(size_t(count), Decoded.size() / align));
  if (frames > 0) std::memcpy(buffer, Decoded.data(), size_t(frames) * align);
  return frames;
}

}  // namespace kv
