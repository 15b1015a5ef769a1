#pragma once
// Sample-rate conversion of 16-bit interleaved PCM over libswresample. The filter's history is
// kept between calls, so consecutive blocks of one sound join without clicks, and each call gives
// exactly the number of frames that keeps the running total at round(input total x out / in).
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
  // they are refused.
  bool configure(int32_t inRate, int32_t outRate, int32_t channels);
  bool matches(int32_t inRate, int32_t outRate, int32_t channels) const;
  bool configured() const;
  void reset();  // forgets the configuration and the history

  // Frames that the next convert of inFrames gives.
  int64_t outputFrames(int64_t inFrames) const;
  // Converts inFrames frames into exactly outFrames == outputFrames(inFrames) frames. The very
  // first output starts with the filter's few frames of delay as silence.
  bool convert(const int16_t* in, int32_t inFrames, int16_t* out, int32_t outFrames);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
