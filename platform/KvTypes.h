/*
 * Basic numeric and colour types; a TColor keeps red in its lowest byte, green next and blue
 * above, and the Get*Value helpers and RGB take it apart and build it with shifts.
 */
#pragma once
// The program's basic value types.
#include <cstdint>

namespace kv {

using Extended = long double;  // 80-bit x87 extended on x86-64
using TColor = uint32_t;       // 0x00BBGGRR

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clFuchsia = 0xFF00FF;

inline constexpr uint8_t GetRValue(TColor c) {
  return uint8_t(c & 0xFF);
}
inline constexpr uint8_t GetGValue(TColor c) {
  return uint8_t((c >> 8) & 0xFF);
}
inline constexpr uint8_t GetBValue(TColor c) {
  return uint8_t((c >> 16) & 0xFF);
}
// RGB(0x12, 0x34, 0x56) gives 0x563412.
inline constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}

}  // namespace kv
