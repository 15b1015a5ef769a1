#pragma once
// Frame rates as movie files hold them: a fraction, Rate / Scale frames per second, as in a
// stream header. The rates people ask for (15, 25, 29.97, 23.976) become the fractions they stand
// for, so that a movie's frames lie exactly where the asked rate puts them, and a rate read from a
// file is that fraction, not the main header's microseconds per frame rounded to whole ones.
#include <cstdint>

#include "platform/KvTypes.h"

namespace kv {

struct TFrameRate {
  uint32_t Rate = 0;
  uint32_t Scale = 0;

  bool IsValid() const { return Rate > 0 && Scale > 0; }
  // Rate / Scale in frames per second; 0 when not valid.
  Extended Fps() const;
  // The length of frames frames in seconds: frames x Scale / Rate; 0 when not valid.
  Extended Seconds(int64_t frames) const;
  // 1,000,000 x Scale / Rate rounded half to even, as a main header holds it; 0 when not valid
  // or when it does not fit 32 bits.
  uint32_t MicroSecPerFrame() const;
  bool operator==(const TFrameRate& o) const { return Rate == o.Rate && Scale == o.Scale; }
};

// The fraction a rate asked for stands for: a whole rate is n/1; the television rates n x
// 1000/1001 (29.97, 23.976, 59.94, 14.985...) are n000/1001 whether given to their usual digits
// or exactly; any other rate is the fraction of smallest terms within 1e-12 of it (12.5 is
// 25/2, 29.971 is 29971/1000). Invalid for a rate that is not finite and above 0, or whose fraction
// does not fit 32 bits.
TFrameRate ExactFrameRate(Extended fps);

// The rate of a video stream: the stream header's rate / scale when the main header's
// microseconds per frame agree with it to their rounding (rounded either way), otherwise
// 1,000,000 / microseconds. Invalid when neither gives a rate.
TFrameRate StreamFrameRate(uint32_t microSecPerFrame, uint32_t rate, uint32_t scale);

}  // namespace kv
