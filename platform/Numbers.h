#pragma once
// Rounding, checked integer arithmetic, the stored 10-byte extended float and Windows-1252 text.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/KvTypes.h"

namespace kv {

// Round half to even into a checked 32-bit integer; throws EIntOverflow out of range (or NaN).
int32_t Round(Extended x);
// Round half to even into a checked 64-bit integer.
int64_t Round64(Extended x);
// Truncate toward zero into a checked 32-bit integer.
int32_t Trunc(Extended x);

template <typename T>
inline T checkedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
template <typename T>
inline T checkedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
template <typename T>
inline T checkedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}
// Narrowing with a range check.
template <typename To, typename From>
inline To checkedCast(From v) {
  To r;
  if (__builtin_add_overflow(v, From(0), &r)) throw EIntOverflow();
  return r;
}

// The 80-bit IEEE extended format as stored: 64-bit significand with explicit integer bit,
// then 15-bit biased exponent and the sign in the top bit, little-endian. Portable, no memcpy
// of long double.
void extendedToBytes(Extended v, uint8_t out[10]);
Extended extendedFromBytes(const uint8_t in[10]);

// Windows-1252: the code page of stored single-byte text.
QString fromCp1252(const char* data, qsizetype len);
inline QString fromCp1252(const QByteArray& b) {
  return fromCp1252(b.constData(), b.size());
}
// Characters with no Windows-1252 form become '?'.
QByteArray toCp1252(const QString& s);
// True when every character of s is 7-bit ASCII.
bool isAscii(const QString& s);

}  // namespace kv
