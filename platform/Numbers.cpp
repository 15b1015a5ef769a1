/*
 * Converts long double values to integers, to and from the 10-byte x87 extended layout, and to and
 * from Windows-1252 text. Rounding throws EIntOverflow for a result outside the target type
 * instead of wrapping. The byte form stores the 64-bit significand first and the sign and exponent
 * in the last two bytes, low byte first.
 */
#include "platform/Numbers.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace kv {

namespace {
template <typename T>
T roundChecked(Extended x) {
  const Extended r = nearbyintl(x);  // default rounding mode: half to even
  // Written as a negated range test so that NaN, which fails every comparison, also throws.
  if (!(r >= Extended(std::numeric_limits<T>::min()) &&
        r <= Extended(std::numeric_limits<T>::max())))
    throw EIntOverflow();
  return static_cast<T>(r);
}
}  // namespace

// Round(2.5) is 2 and Round(3.5) is 4; Round(3e9) throws.
int32_t Round(Extended x) {
  return roundChecked<int32_t>(x);
}
int64_t Round64(Extended x) {
  return roundChecked<int64_t>(x);
}
// Cuts toward zero first, so Trunc(-2.7) is -2.
int32_t Trunc(Extended x) {
  return roundChecked<int32_t>(truncl(x));
}

// 1.0 splits into m 0.5 and e 1, giving significand 2^63 with its explicit integer bit set and
// biased exponent 16383.
void extendedToBytes(Extended v, uint8_t out[10]) {
  uint64_t sig = 0;
  uint32_t exp = 0;
  const bool neg = std::signbit(v);
  if (std::isnan(v)) {
    exp = 0x7FFF;
    sig = 0xC000000000000000ull;
  } else if (std::isinf(v)) {
    exp = 0x7FFF;
    sig = 0x8000000000000000ull;
  } else if (v != 0) {
    int e = 0;
    const Extended m = frexpl(fabsl(v), &e);  // |v| = m * 2^e, m in [0.5, 1)
    sig = static_cast<uint64_t>(ldexpl(m, 64));
    int biased = e + 16382;
    // Biased -1, for example, shifts the significand right by 2.
    if (biased <= 0) {  // denormal: integer bit clear, exponent field 0
      const int shift = 1 - biased;
      sig = shift >= 64 ? 0 : sig >> shift;
      biased = 0;
    }
    exp = static_cast<uint32_t>(biased);
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(sig >> (8 * i));
  const uint32_t se = (exp & 0x7FFF) | (neg ? 0x8000u : 0u);
  out[8] = uint8_t(se);
  out[9] = uint8_t(se >> 8);
}

Extended extendedFromBytes(const uint8_t in[10]) {
  uint64_t sig = 0;
  for (int i = 0; i < 8; ++i) sig |= uint64_t(in[i]) << (8 * i);
  const uint32_t se = uint32_t(in[8]) | (uint32_t(in[9]) << 8);
  const bool neg = (se & 0x8000) != 0;
  const int exp = int(se & 0x7FFF);
  Extended v;
  if (exp == 0x7FFF) {
    // Shifting out the integer bit tells infinity, whose fraction is empty, from NaN.
    v = (sig << 1) == 0 ? std::numeric_limits<Extended>::infinity()
                        : std::numeric_limits<Extended>::quiet_NaN();
  } else if (exp == 0) {
    v = ldexpl(static_cast<Extended>(sig), -16382 - 63);
  } else {
    // The significand is an integer with its binary point after the top bit, hence the extra 63:
    // 2^63 with exponent 16383 gives 1.0.
    v = ldexpl(static_cast<Extended>(sig), exp - 16383 - 63);
  }
  return neg ? -v : v;
}

namespace {
// Code points of bytes 0x80..0x9F in Windows-1252; the five unassigned bytes map to themselves.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

QString fromCp1252(const char* data, qsizetype len) {
  QString s(len, Qt::Uninitialized);
  QChar* d = s.data();
  for (qsizetype i = 0; i < len; ++i) {
    const uint8_t b = uint8_t(data[i]);
    d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(char16_t(b));
  }
  return s;
}

// Characters outside Latin-1 and the table become '?', one byte for each UTF-16 unit.
QByteArray toCp1252(const QString& s) {
  QByteArray out(s.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s.at(i).unicode();
    char b = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      b = char(c);
    } else {
      for (int k = 0; k < 32; ++k)
        if (kCp1252High[k] == c) {
          b = char(0x80 + k);
          break;
        }
    }
    out[i] = b;
  }
  return out;
}

// True for an empty string.
bool isAscii(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return false;
  return true;
}

}  // namespace kv
