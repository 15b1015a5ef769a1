/*
 * Tests the numeric and text helpers: rounding to integers, overflow-checked integer arithmetic
 * and casts, the ten-byte form of Extended values, and Cp1252 conversion. Failures of range are
 * expected as EIntOverflow exceptions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Numbers.h"

using namespace kv;

// Ties go to the even neighbour: 2.5 gives 2, 1.5 gives 2 and -1.5 gives -2, while 2.5001 rounds
// up to 3.
TEST(Numbers, RoundHalfToEven) {
  struct {
    Extended in;
    int32_t out;
  } cases[] = {{0.5L, 0},    {1.5L, 2},          {2.5L, 2},
               {-0.5L, 0},   {-1.5L, -2},        {2.4999L, 2},
               {2.5001L, 3}, {1e9L, 1000000000}, {-2147483648.0L, INT32_MIN}};
  for (auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << double(c.in);
}

// NaN has no integer value, so it throws like an out-of-range value; Round64 rounds the tie
// 4294967296.5 down to the even 4294967296.
TEST(Numbers, RoundOutOfRangeThrows) {
  EXPECT_THROW(Round(2147483648.0L), EIntOverflow);
  EXPECT_THROW(Round(std::numeric_limits<Extended>::quiet_NaN()), EIntOverflow);
  EXPECT_EQ(Round64(4294967296.5L), 4294967296LL);
}

TEST(Numbers, CheckedArithmeticTraps) {
  EXPECT_THROW(checkedAdd<int32_t>(INT32_MAX, 1), EIntOverflow);
  // 65536 squared is 2^32, which overflows int32 but fits in int64.
  EXPECT_THROW(checkedMul<int32_t>(65536, 65536), EIntOverflow);
  EXPECT_THROW(checkedSub<int32_t>(INT32_MIN, 1), EIntOverflow);
  EXPECT_THROW((checkedCast<int32_t, int64_t>(int64_t(1) << 40)), EIntOverflow);
  EXPECT_EQ(checkedMul<int64_t>(65536, 65536), int64_t(1) << 32);
}

TEST(Numbers, ExtendedBytes) {
  struct {
    Extended v;
    uint8_t bytes[10];
  } cases[] = {
      {1.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {0.0L, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-2.0L, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {25.0L, {0, 0, 0, 0, 0, 0, 0, 0xC8, 0x03, 0x40}},
  };
  // Each case is checked both ways: writing must give the listed bytes and reading those bytes
  // must give the value back.
  for (auto& c : cases) {
    uint8_t out[10];
    extendedToBytes(c.v, out);
    EXPECT_EQ(0, memcmp(out, c.bytes, 10)) << double(c.v);
    EXPECT_EQ(extendedFromBytes(c.bytes), c.v);
  }
  // Values that need all 64 bits, denormals and infinities survive a round trip.
  for (Extended v :
       {1.0L / 3.0L, 29.97L, -1e-4940L, 1e4000L, std::numeric_limits<Extended>::infinity()}) {
    uint8_t out[10];
    extendedToBytes(v, out);
    EXPECT_EQ(extendedFromBytes(out), v);
  }
  // NaN never compares equal to itself, so only isnan can confirm the round trip.
  uint8_t nan[10];
  extendedToBytes(std::numeric_limits<Extended>::quiet_NaN(), nan);
  EXPECT_TRUE(std::isnan(extendedFromBytes(nan)));
}

TEST(Numbers, Cp1252) {
  const QByteArray raw("\x80\xE9\x41\x9F", 4);
  const QString s = fromCp1252(raw);
  EXPECT_EQ(s, QString::fromUtf8("\u20AC\u00E9A\u0178"));
  EXPECT_EQ(toCp1252(s), raw);
  // A character with no Cp1252 byte is written as '?'.
  EXPECT_EQ(toCp1252(QString::fromUtf8("\u4E2D")), QByteArray("?"));
  EXPECT_TRUE(isAscii(QStringLiteral("abc")));
  EXPECT_FALSE(isAscii(s));
}
