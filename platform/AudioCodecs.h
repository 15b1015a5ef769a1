#pragma once
// AudioCodecs: the audio codecs the program offers, over libavcodec and libswresample.
// - A fixed catalogue of wave format tags (PCM 1, MS ADPCM 2, IMA ADPCM 0x11, A-law 6, mu-law 7,
//   GSM 6.10 0x31, MPEG Layer-3 0x55, WMA 2 0x161); a codec is listed when both its encoder and
//   its decoder are present.
// - The format block a codec makes from a PCM format, with its extra bytes.
// - A conversion stream between two formats: PCM to PCM (any rate; from 8 to 32-bit integer or
//   floating-point samples in any number of channels, mixed down with libswresample's standard
//   matrix, to 8 or 16 bits), any format libavcodec decodes to PCM, PCM to a codec. Formats are the
//   128-byte wave format blocks stored everywhere (WAVEFORMATEX: tag, channels, rate, bytes per
//   second, block alignment, bits, extra size, extra bytes).
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

constexpr size_t kAudioFormatBlockSize = 128;

// The rates a movie's sound track is taken at, coded (decoded by SoundTrackDecoder) or
// uncompressed: from 1000 samples a second (no codec codes fewer; a sound of fewer holds nothing
// above 500 Hz) to kMaxSampleRate. A format that states another rate is damaged, and its track can
// not be played: decoded at the rate it states, each block would grow by the ratio of the rates on
// its way to the output's, and each sample of PCM at a few samples a second would outlast a frame.
constexpr uint32_t kMinCodedRate = 1000;

// The most bytes one decoded block of a sound track gives once converted to the output's format:
// seconds of sound at any rate the output has. A block that would give more (a block of seconds
// at a low rate, converted to a high one) is not converted, and the track can not be played at
// those rates.
constexpr size_t kMaxConvertedBlock = size_t(1) << 20;

struct AudioCodecTagInfo {
  uint16_t formatTag = 0;
  QString name;           // the tag's name
  int maxFormatSize = 0;  // the largest format this tag needs, extra bytes included
};

// One codec of the catalogue, with the details the codec report shows.
struct AudioCodecDriverInfo {
  int driverId = 0;
  QString shortName;
  QString longName;
  QString copyright;
  QString licensing;
  QString features;
  std::vector<AudioCodecTagInfo> tags;
};

// The codecs usable here, in catalogue order (PCM first).
std::vector<AudioCodecDriverInfo> AudioCodecDrivers();

// True when the catalogue lists the tag (and its codec is present).
bool AudioCodecHasTag(uint16_t formatTag);

// The format the codec of formatTag makes from the PCM format src: rate and channels of src where
// the codec takes them (the nearest it offers otherwise), and the block the codec itself writes
// (block alignment, bytes per second, extra bytes). False when the codec cannot compress src.
bool SuggestAudioFormat(uint16_t formatTag, const uint8_t* src, uint8_t* dst);

// The name of a sound format for messages: its codec as libavcodec names it and its tag
// ("ATSC A/52A (AC-3), tag 0x2000"), or the tag alone when no codec is known for it.
QString AudioFormatName(const uint8_t* format);

// One running conversion from one format block to another.
class AudioConverter {
 public:
  AudioConverter();
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // PCM to PCM, any decodable format to PCM, or PCM to a catalogued codec. False when the formats
  // are not such a pair or the codec refuses them.
  bool open(const uint8_t* src, const uint8_t* dst);
  void close();
  bool isOpen() const;

  // An upper bound of the bytes that inputSize more bytes of input would give now; 0 when they
  // give nothing yet (less than one block or codec frame is at hand). With final, what the codec
  // still holds counts too.
  size_t outputSizeFor(size_t inputSize, bool final) const;
  // Converts input and appends the result to output. consumed tells how many input bytes were
  // used; the caller hands the rest again with the next call. final ends the stream: the codec
  // gives out what it holds (a part block is padded with silence) and starts afresh afterwards.
  // False on a codec error (output then holds nothing new).
  bool convert(const uint8_t* input, size_t inputSize, bool final, size_t& consumed,
               std::vector<uint8_t>& output);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// A movie's sound track decoded chunk by chunk as its file stores it, into PCM, on the track's own
// clock: each chunk comes with its place (the sample frame its sound starts at, at the track's
// rate), and after restart(n) the first sound given out is the one at place n, whichever chunk
// decoding starts from. The
// format is the stream's whole format as stored, of any size: the codec's set-up bytes follow the
// 18-byte header (AAC's configuration, Vorbis's headers, FLAC's stream information), and the
// extensible format names the codec by its sub-format. Chunks are split into codec frames where
// the codec's frames may straddle chunks; AAC with its configuration, FLAC and Vorbis are a frame
// a chunk.
class SoundTrackDecoder {
 public:
  SoundTrackDecoder();
  ~SoundTrackDecoder();
  SoundTrackDecoder(const SoundTrackDecoder&) = delete;
  SoundTrackDecoder& operator=(const SoundTrackDecoder&) = delete;

  // pcm: the 128-byte PCM format given out (8 or 16 bits, 1 or 2 channels, any rate).
  // samplesPerByte: for a track stored as a stream of bytes at a constant rate, the sample frames
  // one byte lasts (a codec frame's place comes from its byte, on the grid of the codec's
  // frames); 0 when chunks are placed by the sample given with each. False for a format whose
  // rate is not a coded sound's (kMinCodedRate to kMaxSampleRate).
  bool open(const uint8_t* format, size_t formatSize, const uint8_t* pcm, double samplesPerByte);
  void close();
  bool isOpen() const;
  // True when libavcodec decodes the format.
  static bool decodes(const uint8_t* format, size_t formatSize);

  // Starts over with a fresh codec; the next sound given out is sample frame wanted on. Decoded
  // sound before it is dropped (the chunks from a little before it fill the codec), a gap before
  // the first decoded sound after it is silence. From 0, all the codec gives is given out.
  void restart(int64_t wanted);
  // Goes on with the codec as it stands, the chunks that follow being the next of the track; the
  // next sound given out is sample frame wanted on, the sound decoded before it is dropped.
  void goOnTo(int64_t wanted);
  // True for a codec each of whose samples depends on all decoded before it, back to the track's
  // first (nothing in the stream sets its state again, and an error in it never dies away):
  // decoding that starts at a later chunk never comes right, so its track is decoded from the
  // start, or on from where a decoder stands.
  bool needsWholeTrack() const;
  // One chunk: its bytes, the sample frame its sound starts at (-1 when not known) and the byte of
  // the track it starts at. Appends the PCM it gives. False on a failure of the conversion (a
  // damaged frame gives no sound and is no failure).
  bool decode(const uint8_t* data, size_t size, int64_t sample, int64_t byte,
              std::vector<uint8_t>& out);
  // The end of the track: appends what the codec still holds.
  bool finish(std::vector<uint8_t>& out);
  // True once a decode or finish failed because a block's conversion would have given more than
  // kMaxConvertedBlock bytes: at these rates the track can not be played.
  bool outgrown() const;
  // The place of the first sound decoded since the start (-1 while none): decoded from the start
  // of the track, the place its sample frame 0 has (later than 0 for a codec that gives nothing
  // for its first frame, as Vorbis).
  int64_t firstPlace() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
