#pragma once
// Sample-rate conversion of 16-bit interleaved PCM over libswresample, with the filter's default
// settings. A sound is converted block by block, each call giving exactly the number of frames
// that keeps the running total at round(input total x out / in), and the blocks join into the
// conversion of the whole sound: output frame k lies k x in / out source frames after the first
// block's first frame, with nothing in front of it. For that the filter reads the source around
// the blocks: the frames before the first block (its history) and those after every block (what
// it reads ahead), which the caller hands in with the block.
#include <cstdint>
#include <memory>

namespace kv {

// The highest rate sound is taken at. A header of a few bytes can state any rate, and the
// resampler's filter grows with the ratio of the rates (a quarter of a gigabyte from 200 MHz to
// 22050 Hz), so higher rates are refused as damaged rather than converted.
constexpr int32_t kMaxSampleRate = 768000;

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Starts a new sound with these rates (1 to kMaxSampleRate) and channels (1 or 2); false when
  // they are refused. Its first `skip` converted frames are passed over: the blocks then give the
  // conversion of the sound from its output frame `skip` on, each its share of that running
  // length (round(input total x out / in) - skip, never below 0).
  bool configure(int32_t inRate, int32_t outRate, int32_t channels, int64_t skip = 0);
  bool matches(int32_t inRate, int32_t outRate, int32_t channels) const;
  bool configured() const;
  void reset();  // forgets the configuration and the history

  // Source frames the filter wants before the first block (0: none is used at these rates) and
  // after every block; both 0 for rates that are not both valid.
  static int32_t historyFrames(int32_t inRate, int32_t outRate);
  static int32_t lookaheadFrames(int32_t inRate, int32_t outRate);

  // Frames that the next convert of inFrames gives.
  int64_t outputFrames(int64_t inFrames) const;
  // The fewest frames whose next convert gives at least outFrames (0 for none).
  int64_t inputFramesFor(int64_t outFrames) const;
  // Converts the block of inFrames frames at in into exactly outFrames == outputFrames(inFrames)
  // frames. The source's own frames around the block are readable too: `before` frames before in
  // (read on the first block only) and `after` frames after the block. Fewer than
  // lookaheadFrames() after it say that the source ends there, a negative count that it ends that
  // many frames before the block's end (the rest of the block is silence): the filter then gives
  // out what it holds, as at the end of a whole sound, and silence after it. A block with sound
  // that still follows starts the filter afresh.
  bool convert(const int16_t* in, int32_t inFrames, int32_t before, int32_t after, int16_t* out,
               int32_t outFrames);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
