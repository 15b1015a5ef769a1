#include "platform/FrameRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kv;

// The fraction a rate asked for is written as, and the microseconds rounded from it.
TEST(FrameRate, RatesAskedForBecomeTheFractionsTheyStandFor) {
  const struct {
    Extended fps;
    uint32_t rate, scale, micro;
  } cases[] = {
      {15, 15, 1, 66667},
      {25, 25, 1, 40000},
      {1, 1, 1, 1000000},
      {29.97L, 30000, 1001, 33367},
      {30000.0L / 1001, 30000, 1001, 33367},
      {23.976L, 24000, 1001, 41708},
      {24000.0L / 1001, 24000, 1001, 41708},
      {59.94L, 60000, 1001, 16683},
      {14.985L, 15000, 1001, 66733},
      {12.5L, 25, 2, 80000},
      {29.971L, 29971, 1000, 33366},
      {0.5L, 1, 2, 2000000},
      // What a rate read from microseconds alone was: kept as it is, not taken for 15.
      {1000000.0L / 66667, 1000000, 66667, 66667},
      {1000000.0L / 66666, 500000, 33333, 66666},
  };
  for (const auto& c : cases) {
    const TFrameRate r = ExactFrameRate(c.fps);
    EXPECT_EQ(r.Rate, c.rate) << double(c.fps);
    EXPECT_EQ(r.Scale, c.scale) << double(c.fps);
    EXPECT_EQ(r.MicroSecPerFrame(), c.micro) << double(c.fps);
  }
  for (Extended bad : {Extended(0), Extended(-15), std::numeric_limits<Extended>::quiet_NaN(),
                       std::numeric_limits<Extended>::infinity(), Extended(1e12)}) {
    EXPECT_FALSE(ExactFrameRate(bad).IsValid()) << double(bad);
    EXPECT_EQ(ExactFrameRate(bad).Fps(), 0);
  }
}

// A stream header's rate counts when the main header's microseconds are it, rounded or cut.
TEST(FrameRate, AStreamsRateComesFromItsHeaderWhenTheMicrosecondsAgree) {
  const struct {
    uint32_t micro, rate, scale;
    uint32_t wantRate, wantScale;
  } cases[] = {
      {66666, 15, 1, 15, 1},                         // cut, as ffmpeg writes it
      {66667, 15, 1, 15, 1},                         // rounded
      {33366, 30000, 1001, 30000, 1001},             // cut
      {33367, 30000, 1001, 30000, 1001},             // rounded
      {40000, 25, 1, 25, 1},                         // exact
      {40000, 250000, 10000, 250000, 10000},         // the same rate with another scale
      {66667, 149999, 10000, 149999, 10000},         // a rate of 14.9999: as its header says
      {40001, 25, 1, 1000000, 40001},                // a microsecond off an exact value
      {40000, 15, 1, 1000000, 40000},                // disagreeing: the microseconds
      {66667, 0, 1, 1000000, 66667},                 // no stream rate
      {66667, 15, 0, 1000000, 66667},                // no stream scale
      {0, 15, 1, 0, 0},                              // no main header value: no rate
      {4294967295u, 1, 4295, 1000000, 4294967295u},  // large values do not overflow
  };
  for (const auto& c : cases) {
    const TFrameRate r = StreamFrameRate(c.micro, c.rate, c.scale);
    EXPECT_EQ(r.Rate, c.wantRate) << c.micro << " " << c.rate << "/" << c.scale;
    EXPECT_EQ(r.Scale, c.wantScale) << c.micro << " " << c.rate << "/" << c.scale;
  }
  EXPECT_EQ(StreamFrameRate(33366, 30000, 1001).Fps(), 30000.0L / 1001.0L);
  EXPECT_EQ(StreamFrameRate(33366, 30000, 1001).Seconds(30), 30.0L * 1001.0L / 30000.0L);
}
