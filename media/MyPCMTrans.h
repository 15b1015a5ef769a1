#pragma once
// PCM conversion between the four sample layouts the editor uses (8 or 16 bits, mono or stereo)
// and between sample rates, and the mixing of the sound blocks of all sounding nodes into one.
// 8-bit samples are unsigned bytes with silence at 0x80, as WAV and AVI files store them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/WaveFormat.h"
#include "platform/KvTypes.h"
#include "platform/Resampler.h"

namespace kv {

// Sample layouts, numbered as the program numbers them.
enum class TPcmKind : int { Invalid = -1, Mono8 = 0, Mono16 = 1, Stereo8 = 2, Stereo16 = 3 };
// The layout of a format: 8 or 16 bits with 1 or 2 channels at a rate of 1 to kMaxSampleRate;
// Invalid otherwise.
TPcmKind PcmKind(const TFormatBlock& format);

// One sounding node's block for one frame period, in the output format. The mixer takes the data.
struct TMixBlock {
  int32_t TreeIndex = 0;      // the sending node's index among its siblings
  std::vector<uint8_t> Data;  // PCM bytes
  Extended Balance = 0;       // -1 left .. 0 centre .. +1 right
  Extended Level = 0;         // 0 unchanged, -1 silent, +1 sixteen times louder
};

// The mixed block of one frame period.
struct TMixOutput {
  int32_t Frame = 0;          // the caller's audio frame number; the mixer does not read it
  TFormatBlock Format;        // the output format, set by the caller
  std::vector<uint8_t> Data;  // the mixed bytes (its capacity is reused from call to call)
  int32_t LevelLeft = 0;      // the first frame's channels as signed 8-bit values
  int32_t LevelRight = 0;
  bool Clipped = false;
};

class TPCMTrans {
 public:
  TPCMTrans();
  ~TPCMTrans();
  TPCMTrans(const TPCMTrans&) = delete;
  TPCMTrans& operator=(const TPCMTrans&) = delete;

  // Channels, sample rate and bits per sample equal.
  static bool SameFormat(const TFormatBlock& a, const TFormatBlock& b);
  // The next conversion starts a new sound: nothing of the sound converted before leaks into it.
  // Its first `skip` converted frames are passed over (see TakeUpAt).
  void Restart(int64_t skip = 0) {
    resampler_.reset();
    skip_ = std::max<int64_t>(skip, 0);
  }
  // Where the converted sound of a source, whose converted frame 0 falls on source frame `origin`,
  // is taken up at its converted frame `frame`, so that it goes on exactly as the whole
  // conversion from origin: Source, the source frame a whole number of the rates' common periods
  // after origin that the conversion starts on, and Skip, the converted frames it passes over
  // first (rates that are whole multiples have a period of one frame of the slower rate: a sound
  // repeated from a lower rate may start inside a source frame's repeats). False for formats that
  // are not converted, or resampled rates whose pattern repeats too rarely for the filter to start
  // on a period (a conversion then starts at the source frame nearest).
  struct TTakeUp {
    int64_t Source = 0, Skip = 0;
  };
  static bool TakeUpAt(const TFormatBlock& src, const TFormatBlock& dst, int64_t origin,
                       int64_t frame, TTakeUp& at);

  // Replaces buffer (whole source frames; a trailing partial frame is dropped) by the same sound in
  // dst. Rates that are whole multiples of one another repeat or drop frames; any other pair of
  // rates is resampled, continuing the sound of the previous call with the same formats. On failure
  // the buffer is emptied and false returned. The buffer is all that is left of the source: the
  // resampling gives out what it holds at its end.
  bool ConvertBuffer(const TFormatBlock& src, const TFormatBlock& dst,
                     std::vector<uint8_t>& buffer);
  // The same for a block cut from a longer source: buffer holds `before` frames of the source
  // before the block, the block, then `after` frames after it, and is replaced by the block's
  // sound alone. Resampling reads the source around the block (see SourceReach), so that the
  // blocks join into the sound of the whole source, from the block's first frame on. A negative
  // `after` says that the source ends that many frames before the block's end, the rest of the
  // block being silence.
  bool ConvertBuffer(const TFormatBlock& src, const TFormatBlock& dst, std::vector<uint8_t>& buffer,
                     int32_t before, int32_t after);
  // Source frames a conversion from src to dst reads before the first block of a sound and after
  // every block; 0 and 0 where the rates are whole multiples of one another.
  struct TReach {
    int32_t Before = 0, After = 0;
  };
  static TReach SourceReach(const TFormatBlock& src, const TFormatBlock& dst);
  // Frames that converting count source frames gives now; -1 when the formats are unsupported.
  int64_t ConvertedCount(const TFormatBlock& src, const TFormatBlock& dst, int64_t count) const;
  // The fewest source frames whose conversion gives at least `frames` frames now (0 for none);
  // -1 when the formats are unsupported.
  int64_t SourceFramesFor(const TFormatBlock& src, const TFormatBlock& dst, int64_t frames) const;
  // The sample loop: count source frames in, count destination frames out. dstFrames is the room
  // at dstBuffer; too little room fails without writing. The source's own frames around the
  // block, `before` frames before srcBuffer and `after` frames after the count (a negative count:
  // where the source ends inside it), are read when resampling, as ConvertBuffer's are.
  bool ConvertSamples(const TFormatBlock& src, const TFormatBlock& dst, uint8_t* dstBuffer,
                      int64_t dstFrames, const uint8_t* srcBuffer, int32_t& count,
                      int32_t before = 0, int32_t after = 0);

  bool AddBlock(TMixBlock block);  // always true
  bool HasBlocks() const { return !Blocks.empty(); }
  void ClearBlocks() { Blocks.clear(); }
  // Mixes the queued blocks (each taken to be in output.Format) into output and clears the queue.
  // Blocks shorter than the first are padded with silence, longer ones cut. False with no block or
  // an unsupported format.
  bool MixBlock(TMixOutput& output);

  bool Clipped = false;  // a sample was clipped during the last mix

 private:
  bool ResampleSamples(const TFormatBlock& src, const TFormatBlock& dst, uint8_t* dstBuffer,
                       int64_t dstFrames, const uint8_t* srcBuffer, int32_t& count, int32_t before,
                       int32_t after);

  std::vector<TMixBlock> Blocks;
  Resampler resampler_;
  std::vector<int16_t> wide_;  // source frames as 16-bit in the destination's channels
  std::vector<int16_t> resampled_;
  std::vector<uint8_t> spare_;  // the buffer a conversion replaced, kept for the next one
  int64_t skip_ = 0;            // converted frames the next resampled sound passes over
};

}  // namespace kv
