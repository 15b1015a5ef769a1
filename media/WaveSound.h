#pragma once
// TWaveSound: the sound of a WAV file as PCM that the program's own conversions take (8 or 16
// bits in one or two channels, at the file's rate), whatever the file holds. Plain PCM of that
// kind is read as it is; other uncompressed sound (24 or 32 bits, floating point, more channels)
// is mixed down to 16 bits in the channels asked for, with the standard matrix of the audio codecs;
// compressed sound is decoded through them. Positions and counts are sample frames of Format().
#include <cstdint>
#include <vector>

#include "media/MyAudioCodec.h"
#include "media/MyWavWriter.h"
#include "media/WaveFormat.h"

namespace kv {

class TWaveSound {
 public:
  // Reads through stream, which must outlive it.
  explicit TWaveSound(TWaveStream& stream);
  TWaveSound(const TWaveSound&) = delete;
  TWaveSound& operator=(const TWaveSound&) = delete;

  // Sets up the sound in channels channels (1 or 2; plain PCM keeps its own). Asking again for the
  // same is free. False when the file's sound cannot be played.
  bool Open(int channels);
  // The format ReadAt gives (valid after a successful Open).
  const TFormatBlock& Format() const { return Format_; }
  // Sample frames of the sound: the data's, or for compressed sound what the file states (its
  // "fact" chunk, else its bytes at its stated byte rate).
  int64_t Length() const;
  // Up to count sample frames from position into buffer (count x Format().blockAlign() bytes);
  // fewer at the end of the sound. Compressed sound decodes on from the last read; a position
  // before it decodes again from the start.
  int32_t ReadAt(int64_t position, uint8_t* buffer, int32_t count);

 private:
  enum class Kind { None, Plain, Mixed, Coded };
  void Restart();     // decoding starts again at the first block
  bool DecodeMore();  // decodes the next blocks; false at the end of the sound

  TWaveStream& Stream;
  TFormatBlock Source;  // as the file states it
  TFormatBlock Format_;
  Kind Kind_ = Kind::None;
  TAudioCodec Codec;
  std::vector<uint8_t> Work;     // source frames or blocks on their way through the codec
  std::vector<uint8_t> Decoded;  // decoded sound from frame DecodedStart on
  int64_t DecodedStart = 0;
  int64_t NextByte = 0;   // where in the data decoding goes on
  bool Finished = false;  // every block was decoded and the codec emptied
};

}  // namespace kv
