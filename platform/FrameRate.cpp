#include "platform/FrameRate.h"

#include <cmath>

namespace kv {

namespace {

constexpr Extended kLargest = Extended(UINT32_MAX);

// How far a television rate given to its usual digits lies from n x 1000/1001: 29.97 x 1.001 is
// 30 x (1 - 1e-6), and so are 23.976, 59.94 and the others, relative to n.
constexpr Extended kTelevisionSlack = 2e-6L;
// How near the fraction of any other rate comes to it.
constexpr Extended kFractionSlack = 1e-12L;

}  // namespace

Extended TFrameRate::Fps() const {
  return IsValid() ? Extended(Rate) / Extended(Scale) : 0;
}

Extended TFrameRate::Seconds(int64_t frames) const {
  return IsValid() ? Extended(frames) * Extended(Scale) / Extended(Rate) : 0;
}

uint32_t TFrameRate::MicroSecPerFrame() const {
  if (!IsValid()) return 0;
  const uint64_t num = uint64_t(1000000) * Scale;
  uint64_t q = num / Rate;
  const uint64_t r = num % Rate;
  if (2 * r > Rate || (2 * r == Rate && (q & 1))) ++q;
  return q <= UINT32_MAX ? uint32_t(q) : 0;
}

TFrameRate ExactFrameRate(Extended fps) {
  if (!std::isfinite(fps) || !(fps > 0) || fps > kLargest) return {};
  const Extended whole = std::nearbyint(fps);
  if (whole >= 1 && std::fabs(fps - whole) <= whole * kFractionSlack) return {uint32_t(whole), 1};
  const Extended n = std::nearbyint(fps * 1001 / 1000);
  if (n >= 1 && n * 1000 <= kLargest && std::fabs(fps * 1001 / 1000 - n) <= n * kTelevisionSlack)
    return {uint32_t(n) * 1000, 1001};

  // The convergents of the continued fraction of fps, up to the first near enough.
  Extended x = fps;
  uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  for (int step = 0; step < 64; ++step) {
    const Extended a = std::floor(x);
    if (a > kLargest) break;
    const uint64_t ai = uint64_t(a);
    const uint64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (h2 > UINT32_MAX || k2 > UINT32_MAX) break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    if (h1 > 0 && std::fabs(Extended(h1) / Extended(k1) - fps) <= fps * kFractionSlack) break;
    const Extended rest = x - a;
    if (!(rest > 0)) break;
    x = 1 / rest;
  }
  if (h1 == 0 || k1 == 0) return {};
  return {uint32_t(h1), uint32_t(k1)};
}

TFrameRate StreamFrameRate(uint32_t microSecPerFrame, uint32_t rate, uint32_t scale) {
  if (rate > 0 && scale > 0 && microSecPerFrame > 0) {
    // microseconds x rate against 1,000,000 x scale: less than one microsecond apart.
    const __int128 diff = __int128(microSecPerFrame) * rate - __int128(1000000) * scale;
    if ((diff < 0 ? -diff : diff) < __int128(rate)) return {rate, scale};
  }
  if (microSecPerFrame > 0) return {1000000, microSecPerFrame};
  return {};
}

}  // namespace kv
