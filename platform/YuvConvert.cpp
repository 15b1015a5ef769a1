#include "platform/YuvConvert.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_X86 1
#endif

namespace kv {

namespace {

// BT.601 in 15-bit fixed point. Luma: (yb B + yg G + yr R + yK x 16384) >> 15, the offset holding
// the black level and the rounding half. Chroma works on the sums of four pixels, so it shifts
// by two more bits: (cb sB + cg sG + cr sR + 1028 x 16384) >> 17, which is 128 plus the rounding
// half. The offsets are written as products so that the vector paths can add them in their
// 16-bit multiply-add pairs.
struct Coefficients {
  int16_t yb, yg, yr, yK;
  int16_t ub, ug, ur;
  int16_t vb, vg, vr;
};
constexpr int16_t kChromaK = 1028;
constexpr int32_t kHalfScale = 16384;

// Full range: Y = 0.299 R + 0.587 G + 0.114 B, the chroma scaled by 0.5 / (1 - K) so that they
// span 0..255 (pure blue and pure red round to 256 and are clamped).
constexpr Coefficients kFull{3735, 19235, 9798, 1, 16384, -10855, -5529, -2664, -13720, 16384};
// Limited range: luma scaled to 16..235 and chroma to 16..240.
constexpr Coefficients kLimited{3208, 16519, 8414, 33, 14392, -9535, -4857, -2340, -12052, 14392};

inline uint8_t clampByte(int32_t v) {
  return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline uint8_t luma(const uint8_t* p, const Coefficients& k) {
  return clampByte((k.yb * p[0] + k.yg * p[1] + k.yr * p[2] + k.yK * kHalfScale) >> 15);
}

inline uint8_t chroma(int sb, int sg, int sr, int16_t cb, int16_t cg, int16_t cr) {
  return clampByte((cb * sb + cg * sg + cr * sr + kChromaK * kHalfScale) >> 17);
}

// One pair of rows from column x0 (even) to the end. row1 is row0 again when the picture has an
// odd height and this is its last row; y1 is then not written.
void plainPair(const uint8_t* row0, const uint8_t* row1, int x0, int width, uint8_t* y0,
               uint8_t* y1, uint8_t* u, uint8_t* v, const Coefficients& k) {
  for (int x = x0; x < width; x += 2) {
    const int xr = x + 1 < width ? x + 1 : x;
    const uint8_t* a = row0 + 3 * x;
    const uint8_t* b = row0 + 3 * xr;
    const uint8_t* c = row1 + 3 * x;
    const uint8_t* d = row1 + 3 * xr;
    y0[x] = luma(a, k);
    if (xr != x) y0[xr] = luma(b, k);
    if (y1) {
      y1[x] = luma(c, k);
      if (xr != x) y1[xr] = luma(d, k);
    }
    const int sb = a[0] + b[0] + c[0] + d[0];
    const int sg = a[1] + b[1] + c[1] + d[1];
    const int sr = a[2] + b[2] + c[2] + d[2];
    u[x / 2] = chroma(sb, sg, sr, k.ub, k.ug, k.ur);
    v[x / 2] = chroma(sb, sg, sr, k.vb, k.vg, k.vr);
  }
}

using PairFunction = void (*)(const uint8_t*, const uint8_t*, int, uint8_t*, uint8_t*, uint8_t*,
                              uint8_t*, const Coefficients&);

void plainRows(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* y0, uint8_t* y1,
               uint8_t* u, uint8_t* v, const Coefficients& k) {
  plainPair(row0, row1, 0, width, y0, y1, u, v, k);
}

#ifdef KV_X86

// A pair of 16-bit coefficients as one 32-bit lane: the first one multiplies the even 16-bit
// element of a multiply-add pair, the second the odd one.
inline int32_t pairOf(int16_t first, int16_t second) {
  return int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16);
}

// Splits 16 packed B,G,R pixels into 16 blue, 16 green and 16 red bytes with SSE2 unpacks only.
inline void deinterleave16(const uint8_t* p, __m128i& b, __m128i& g, __m128i& r) {
  const __m128i t00 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i t02 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i t10 = _mm_unpacklo_epi8(t00, _mm_unpackhi_epi64(t01, t01));
  const __m128i t11 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t00, t00), t02);
  const __m128i t12 = _mm_unpacklo_epi8(t01, _mm_unpackhi_epi64(t02, t02));
  const __m128i t20 = _mm_unpacklo_epi8(t10, _mm_unpackhi_epi64(t11, t11));
  const __m128i t21 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t10, t10), t12);
  const __m128i t22 = _mm_unpacklo_epi8(t11, _mm_unpackhi_epi64(t12, t12));
  const __m128i t30 = _mm_unpacklo_epi8(t20, _mm_unpackhi_epi64(t21, t21));
  const __m128i t31 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t20, t20), t22);
  const __m128i t32 = _mm_unpacklo_epi8(t21, _mm_unpackhi_epi64(t22, t22));
  b = _mm_unpacklo_epi8(t30, _mm_unpackhi_epi64(t31, t31));
  g = _mm_unpacklo_epi8(_mm_unpackhi_epi64(t30, t30), t32);
  r = _mm_unpacklo_epi8(t31, _mm_unpackhi_epi64(t32, t32));
}

// The multiply-add constants of one output: (R, G) pairs and (B, offset factor) pairs.
struct SseWeights {
  __m128i rg, bk, k;
  int shift;
  SseWeights(int16_t cb, int16_t cg, int16_t cr, int16_t factor, int shiftBits)
      : rg(_mm_set1_epi32(pairOf(cr, cg))),
        bk(_mm_set1_epi32(pairOf(cb, int16_t(kHalfScale)))),
        k(_mm_set1_epi16(factor)),
        shift(shiftBits) {}
};

// Eight 16-bit results of one output from eight 16-bit B, G, R values (or sums).
inline __m128i weigh8(__m128i b, __m128i g, __m128i r, const SseWeights& w) {
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), w.rg),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(b, w.k), w.bk));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), w.rg),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(b, w.k), w.bk));
  const __m128i s = _mm_cvtsi32_si128(w.shift);
  return _mm_packs_epi32(_mm_sra_epi32(lo, s), _mm_sra_epi32(hi, s));
}

// Sixteen luma bytes of sixteen pixels.
inline __m128i luma16(__m128i b, __m128i g, __m128i r, const SseWeights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo =
      weigh8(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero), w);
  const __m128i hi =
      weigh8(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero), w);
  return _mm_packus_epi16(lo, hi);
}

// The sums of neighbouring bytes: eight 16-bit sums of sixteen bytes.
inline __m128i pairSums(__m128i v) {
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
}

void sse2Rows(const uint8_t* row0, const uint8_t* row1, int width, uint8_t* y0, uint8_t* y1,
              uint8_t* u, uint8_t* v, const Coefficients& k) {
  const SseWeights wy(k.yb, k.yg, k.yr, k.yK, 15);
  const SseWeights wu(k.ub, k.ug, k.ur, kChromaK, 17);
  const SseWeights wv(k.vb, k.vg, k.vr, kChromaK, 17);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i b0, g0, r0, b1, g1, r1;
    deinterleave16(row0 + 3 * x, b0, g0, r0);
    deinterleave16(row1 + 3 * x, b1, g1, r1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), luma16(b0, g0, r0, wy));
    if (y1) _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), luma16(b1, g1, r1, wy));
    const __m128i sb = _mm_add_epi16(pairSums(b0), pairSums(b1));
    const __m128i sg = _mm_add_epi16(pairSums(g0), pairSums(g1));
    const __m128i sr = _mm_add_epi16(pairSums(r0), pairSums(r1));
    const __m128i cu = weigh8(sb, sg, sr, wu);
    const __m128i cv = weigh8(sb, sg, sr, wv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(cu, cu));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(cv, cv));
  }
  plainPair(row0, row1, x, width, y0, y1, u, v, k);
}

// ---- AVX2: sixteen pixels per row at a time in 256-bit lanes of 16-bit values

__attribute__((target("avx2"))) inline void deinterleave16Shuffle(const uint8_t* p, __m128i& b,
                                                                  __m128i& g, __m128i& r) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  // For each channel, the bytes it takes from each of the three loads (-1: none).
  const __m128i b0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i b2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i g1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i g2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i r0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i r1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i r2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1)),
                   _mm_shuffle_epi8(v2, b2));
  g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, g0), _mm_shuffle_epi8(v1, g1)),
                   _mm_shuffle_epi8(v2, g2));
  r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, r0), _mm_shuffle_epi8(v1, r1)),
                   _mm_shuffle_epi8(v2, r2));
}

struct AvxWeights {
  __m256i rg, bk, k;
  __m128i shift;
};

__attribute__((target("avx2"))) inline AvxWeights avxWeights(int16_t cb, int16_t cg, int16_t cr,
                                                             int16_t factor, int shift) {
  return AvxWeights{_mm256_set1_epi32(pairOf(cr, cg)),
                    _mm256_set1_epi32(pairOf(cb, int16_t(kHalfScale))), _mm256_set1_epi16(factor),
                    _mm_cvtsi32_si128(shift)};
}

// Sixteen results, in order, as bytes. The unpacks and packs work within each 128-bit half, so
// the order they break is put back by the pack that follows.
__attribute__((target("avx2"))) inline __m128i weigh16(__m256i b, __m256i g, __m256i r,
                                                       const AvxWeights& w) {
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), w.rg),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(b, w.k), w.bk));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), w.rg),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(b, w.k), w.bk));
  const __m256i words =
      _mm256_packs_epi32(_mm256_sra_epi32(lo, w.shift), _mm256_sra_epi32(hi, w.shift));
  return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

__attribute__((target("avx2"))) inline __m128i luma16Avx(__m128i b, __m128i g, __m128i r,
                                                         const AvxWeights& w) {
  return weigh16(_mm256_cvtepu8_epi16(b), _mm256_cvtepu8_epi16(g), _mm256_cvtepu8_epi16(r), w);
}

// The sums of 2 x 2 pixels of one channel for sixteen chroma samples: c holds the first and the
// second sixteen pixels of row 0, then those of row 1.
__attribute__((target("avx2"))) inline __m256i blockSums(const __m128i* c) {
  const __m128i first = _mm_add_epi16(pairSums(c[0]), pairSums(c[2]));
  const __m128i second = _mm_add_epi16(pairSums(c[1]), pairSums(c[3]));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}

__attribute__((target("avx2"))) void avx2Rows(const uint8_t* row0, const uint8_t* row1, int width,
                                              uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v,
                                              const Coefficients& k) {
  const AvxWeights wy = avxWeights(k.yb, k.yg, k.yr, k.yK, 15);
  const AvxWeights wu = avxWeights(k.ub, k.ug, k.ur, kChromaK, 17);
  const AvxWeights wv = avxWeights(k.vb, k.vg, k.vr, kChromaK, 17);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m128i b[4], g[4], r[4];  // the first and the second sixteen pixels of row 0, then of row 1
    deinterleave16Shuffle(row0 + 3 * x, b[0], g[0], r[0]);
    deinterleave16Shuffle(row0 + 3 * x + 48, b[1], g[1], r[1]);
    deinterleave16Shuffle(row1 + 3 * x, b[2], g[2], r[2]);
    deinterleave16Shuffle(row1 + 3 * x + 48, b[3], g[3], r[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), luma16Avx(b[0], g[0], r[0], wy));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x + 16), luma16Avx(b[1], g[1], r[1], wy));
    if (y1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), luma16Avx(b[2], g[2], r[2], wy));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x + 16), luma16Avx(b[3], g[3], r[3], wy));
    }
    const __m256i sb = blockSums(b), sg = blockSums(g), sr = blockSums(r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), weigh16(sb, sg, sr, wu));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), weigh16(sb, sg, sr, wv));
  }
  if (x + 16 <= width) {
    sse2Rows(row0 + 3 * x, row1 + 3 * x, width - x, y0 + x, y1 ? y1 + x : nullptr, u + x / 2,
             v + x / 2, k);
    return;
  }
  plainPair(row0, row1, x, width, y0, y1, u, v, k);
}

bool haveAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

// ---- Y,Cb,Cr to B,G,R

// The high 16 bits of a 16 x 16-bit product, as the vector multiply gives them.
inline int mulHigh(int a, int b) {
  return (a * b) >> 16;
}

inline int saturate16(int v) {
  return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

// One pixel: luma y and chroma cb, cr into out[0..2] (B, G, R).
inline void bgrPixel(int y, int cb, int cr, uint8_t* out, const YuvToBgrFactors& f) {
  const int u = cb * 8 - 1024, v = cr * 8 - 1024;
  const int luma = mulHigh(int16_t(y * 8 - f.yOffset), f.y);
  const int green = saturate16(mulHigh(u, f.ug) + mulHigh(v, f.vg));
  out[0] = clampByte(saturate16(luma + mulHigh(u, f.ub)));
  out[1] = clampByte(saturate16(luma + green));
  out[2] = clampByte(saturate16(luma + mulHigh(v, f.vr)));
}

// Pixels x0 .. width - 1 of one or two rows that share a chroma row (y1 null: one row).
void plainBgrRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int x0,
                  int width, uint8_t* out0, uint8_t* out1, const YuvToBgrFactors& f) {
  for (int x = x0; x < width; ++x) {
    bgrPixel(y0[x], u[x / 2], v[x / 2], out0 + 3 * x, f);
    if (y1) bgrPixel(y1[x], u[x / 2], v[x / 2], out1 + 3 * x, f);
  }
}

using BgrRowsFunction = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                                 int, uint8_t*, uint8_t*, const YuvToBgrFactors&);

void plainBgr(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, int width,
              uint8_t* out0, uint8_t* out1, const YuvToBgrFactors& f) {
  plainBgrRows(y0, y1, u, v, 0, width, out0, out1, f);
}

#ifdef KV_X86

// Where byte i of the k-th 16 output bytes of sixteen pixels comes from, for each channel: the
// channel's bytes hold the even pixels, then the odd ones; -1 where another channel goes.
struct BgrShuffles {
  int8_t index[3][3][16];  // [channel][k][i]
  constexpr BgrShuffles() : index() {
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
          const int byte = 16 * k + i, pixel = byte / 3;
          index[c][k][i] = int8_t(byte % 3 != c ? -1 : (pixel % 2 ? 8 : 0) + pixel / 2);
        }
  }
};
constexpr BgrShuffles kBgrShuffles;

// Thirty-two pixels of a row from their 16-bit luma terms (even and odd pixels, the first sixteen
// in the low half) and the chroma terms they share, stored as 96 bytes.
__attribute__((target("avx2"))) inline void storeBgr32(__m256i yEven, __m256i yOdd, __m256i blue,
                                                       __m256i green, __m256i red,
                                                       const __m256i (&shuffle)[3][3],
                                                       uint8_t* out) {
  const __m256i b =
      _mm256_packus_epi16(_mm256_adds_epi16(yEven, blue), _mm256_adds_epi16(yOdd, blue));
  const __m256i g =
      _mm256_packus_epi16(_mm256_adds_epi16(yEven, green), _mm256_adds_epi16(yOdd, green));
  const __m256i r =
      _mm256_packus_epi16(_mm256_adds_epi16(yEven, red), _mm256_adds_epi16(yOdd, red));
  __m256i part[3];
  for (int k = 0; k < 3; ++k)
    part[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, shuffle[0][k]),
                                              _mm256_shuffle_epi8(g, shuffle[1][k])),
                              _mm256_shuffle_epi8(r, shuffle[2][k]));
  // Each half holds 48 bytes of one group of sixteen pixels.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(part[0], part[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_permute2x128_si256(part[2], part[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                      _mm256_permute2x128_si256(part[1], part[2], 0x31));
}

// The luma terms of 32 pixels, even and odd ones apart. Full-range luma keeps its value (its
// factor is 8192 without an offset, which gives the byte back exactly).
template <bool kLumaAsIs>
__attribute__((target("avx2"))) inline void lumaTerms(const uint8_t* y, __m256i factor,
                                                      __m256i offset, __m256i& even, __m256i& odd) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  even = _mm256_and_si256(bytes, _mm256_set1_epi16(0xFF));
  odd = _mm256_srli_epi16(bytes, 8);
  if (kLumaAsIs) return;
  even = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(even, 3), offset), factor);
  odd = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(odd, 3), offset), factor);
}

template <bool kLumaAsIs>
__attribute__((target("avx2"))) void avx2BgrRows(const uint8_t* y0, const uint8_t* y1,
                                                 const uint8_t* u, const uint8_t* v, int width,
                                                 uint8_t* out0, uint8_t* out1,
                                                 const YuvToBgrFactors& f) {
  __m256i shuffle[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      shuffle[c][k] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBgrShuffles.index[c][k])));
  const __m256i yFactor = _mm256_set1_epi16(f.y), yOffset = _mm256_set1_epi16(f.yOffset);
  const __m256i half = _mm256_set1_epi16(1024);
  const __m256i ub = _mm256_set1_epi16(f.ub), vr = _mm256_set1_epi16(f.vr);
  const __m256i ug = _mm256_set1_epi16(f.ug), vg = _mm256_set1_epi16(f.vg);
  if (width < 32) return plainBgrRows(y0, y1, u, v, 0, width, out0, out1, f);
  // The last block of 32 overlaps the one before it (and starts at an even pixel, so that it
  // pairs pixels with chroma samples as the others do); a last odd pixel is left to the plain way.
  const int last = (width - 32) & ~1;
  for (int x = 0;; x += 32) {
    if (x > last) x = last;
    // Sixteen chroma samples, the first eight for the low half's pixels.
    const __m256i cb = _mm256_subs_epi16(
        _mm256_slli_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), 3),
        half);
    const __m256i cr = _mm256_subs_epi16(
        _mm256_slli_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), 3),
        half);
    const __m256i blue = _mm256_mulhi_epi16(cb, ub), red = _mm256_mulhi_epi16(cr, vr);
    const __m256i green = _mm256_adds_epi16(_mm256_mulhi_epi16(cb, ug), _mm256_mulhi_epi16(cr, vg));
    __m256i even, odd;
    lumaTerms<kLumaAsIs>(y0 + x, yFactor, yOffset, even, odd);
    storeBgr32(even, odd, blue, green, red, shuffle, out0 + 3 * x);
    if (y1) {
      lumaTerms<kLumaAsIs>(y1 + x, yFactor, yOffset, even, odd);
      storeBgr32(even, odd, blue, green, red, shuffle, out1 + 3 * x);
    }
    if (x == last) break;
  }
  plainBgrRows(y0, y1, u, v, last + 32, width, out0, out1, f);
}

// ---- AVX-512 (with VBMI's byte permutes): sixty-four pixels at a time

#define KV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// For each 64 output bytes k of 64 pixels: where the blue and green bytes come from (blue's
// bytes first, then green's), where the red ones do, and which bytes are red. A channel's bytes
// hold, for each sixteen pixels, the even ones and then the odd ones.
struct BgrPermutes {
  uint8_t blueGreen[3][64];
  uint8_t red[3][64];
  uint64_t redBytes[3];
  constexpr BgrPermutes() : blueGreen(), red(), redBytes() {
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 64; ++i) {
        const int byte = 64 * k + i, pixel = byte / 3, channel = byte % 3;
        const int at = 16 * (pixel / 16) + (pixel % 2 ? 8 : 0) + (pixel % 16) / 2;
        blueGreen[k][i] = uint8_t(channel == 1 ? 64 + at : at);
        red[k][i] = uint8_t(at);
        if (channel == 2) redBytes[k] |= uint64_t(1) << i;
      }
  }
};
constexpr BgrPermutes kBgrPermutes;

KV_AVX512 inline void storeBgr64(__m512i yEven, __m512i yOdd, __m512i blue, __m512i green,
                                 __m512i red, const __m512i (&blueGreen)[3],
                                 const __m512i (&redAt)[3], uint8_t* out) {
  const __m512i b =
      _mm512_packus_epi16(_mm512_adds_epi16(yEven, blue), _mm512_adds_epi16(yOdd, blue));
  const __m512i g =
      _mm512_packus_epi16(_mm512_adds_epi16(yEven, green), _mm512_adds_epi16(yOdd, green));
  const __m512i r =
      _mm512_packus_epi16(_mm512_adds_epi16(yEven, red), _mm512_adds_epi16(yOdd, red));
  for (int k = 0; k < 3; ++k) {
    const __m512i bg = _mm512_permutex2var_epi8(b, blueGreen[k], g);
    _mm512_storeu_si512(out + 64 * k,
                        _mm512_mask_permutexvar_epi8(bg, kBgrPermutes.redBytes[k], redAt[k], r));
  }
}

template <bool kLumaAsIs>
KV_AVX512 inline void lumaTerms64(const uint8_t* y, __m512i factor, __m512i offset, __m512i& even,
                                  __m512i& odd) {
  const __m512i bytes = _mm512_loadu_si512(y);
  even = _mm512_and_si512(bytes, _mm512_set1_epi16(0xFF));
  odd = _mm512_srli_epi16(bytes, 8);
  if (kLumaAsIs) return;
  even = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(even, 3), offset), factor);
  odd = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(odd, 3), offset), factor);
}

KV_AVX512 inline __m512i chromaTerms64(const uint8_t* c, __m512i half) {
  const __m512i words =
      _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)));
  return _mm512_subs_epi16(_mm512_slli_epi16(words, 3), half);
}

template <bool kLumaAsIs>
KV_AVX512 void avx512BgrRows(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                             const uint8_t* v, int width, uint8_t* out0, uint8_t* out1,
                             const YuvToBgrFactors& f) {
  if (width < 64) return avx2BgrRows<kLumaAsIs>(y0, y1, u, v, width, out0, out1, f);
  __m512i blueGreen[3], redAt[3];
  for (int k = 0; k < 3; ++k) {
    blueGreen[k] = _mm512_loadu_si512(kBgrPermutes.blueGreen[k]);
    redAt[k] = _mm512_loadu_si512(kBgrPermutes.red[k]);
  }
  const __m512i yFactor = _mm512_set1_epi16(f.y), yOffset = _mm512_set1_epi16(f.yOffset);
  const __m512i half = _mm512_set1_epi16(1024);
  const __m512i ub = _mm512_set1_epi16(f.ub), vr = _mm512_set1_epi16(f.vr);
  const __m512i ug = _mm512_set1_epi16(f.ug), vg = _mm512_set1_epi16(f.vg);
  const int last = (width - 64) & ~1;  // as in the AVX2 way
  for (int x = 0;; x += 64) {
    if (x > last) x = last;
    const __m512i cb = chromaTerms64(u + x / 2, half), cr = chromaTerms64(v + x / 2, half);
    const __m512i blue = _mm512_mulhi_epi16(cb, ub), red = _mm512_mulhi_epi16(cr, vr);
    const __m512i green = _mm512_adds_epi16(_mm512_mulhi_epi16(cb, ug), _mm512_mulhi_epi16(cr, vg));
    __m512i even, odd;
    lumaTerms64<kLumaAsIs>(y0 + x, yFactor, yOffset, even, odd);
    storeBgr64(even, odd, blue, green, red, blueGreen, redAt, out0 + 3 * x);
    if (y1) {
      lumaTerms64<kLumaAsIs>(y1 + x, yFactor, yOffset, even, odd);
      storeBgr64(even, odd, blue, green, red, blueGreen, redAt, out1 + 3 * x);
    }
    if (x == last) break;
  }
  plainBgrRows(y0, y1, u, v, last + 64, width, out0, out1, f);
}

bool haveAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

#endif

}  // namespace

YuvConvert::Path YuvConvert::effectivePath(Path path) {
#ifdef KV_X86
  if (path == Path::Plain) return Path::Plain;
  if ((path == Path::Auto || path == Path::Avx2 || path == Path::Avx512) && haveAvx2())
    return Path::Avx2;
  return Path::Sse2;
#else
  (void)path;
  return Path::Plain;
#endif
}

void YuvConvert::bgrToYuv420(const uint8_t* firstRow, ptrdiff_t rowStep, int width, int height,
                             const YuvPlanes& planes, YuvRange range, Path path) {
  if (width <= 0 || height <= 0) return;
  const Coefficients& k = range == YuvRange::Full ? kFull : kLimited;
  PairFunction rows = plainRows;
#ifdef KV_X86
  switch (effectivePath(path)) {
    case Path::Avx2:
      rows = avx2Rows;
      break;
    case Path::Sse2:
      rows = sse2Rows;
      break;
    default:
      break;
  }
#endif
  for (int y = 0; y < height; y += 2) {
    const bool pair = y + 1 < height;
    const uint8_t* row0 = firstRow + ptrdiff_t(y) * rowStep;
    const uint8_t* row1 = pair ? row0 + rowStep : row0;
    uint8_t* y0 = planes.data[0] + ptrdiff_t(y) * planes.stride[0];
    uint8_t* y1 = pair ? y0 + planes.stride[0] : nullptr;
    uint8_t* u = planes.data[1] + ptrdiff_t(y / 2) * planes.stride[1];
    uint8_t* v = planes.data[2] + ptrdiff_t(y / 2) * planes.stride[2];
    rows(row0, row1, width, y0, y1, u, v, k);
  }
}

namespace {

int16_t roundedHigh16(int64_t f) {
  const int64_t r = (f + (1 << 15)) >> 16;
  return int16_t(r < -0x7FFF ? -0x8000 : (r > 0x7FFF ? 0x7FFF : r));
}

}  // namespace

YuvToBgrFactors YuvConvert::yuvToBgrFactors(const int coefficients[4], bool fullRange) {
  int64_t cr = coefficients[0], cb = coefficients[1];
  int64_t cbGreen = -coefficients[2], crGreen = -coefficients[3];
  int64_t luma = 1 << 16, black = 0;
  if (fullRange) {
    // Full-range chroma spans 255 levels where the matrix expects 224.
    cr = cr * 224 / 255;
    cb = cb * 224 / 255;
    cbGreen = cbGreen * 224 / 255;
    crGreen = crGreen * 224 / 255;
  } else {
    luma = luma * 255 / 219;
    black = 16 << 16;
  }
  YuvToBgrFactors f;
  f.y = roundedHigh16(luma * 8192);
  f.yOffset = roundedHigh16(black * 8);
  f.vr = roundedHigh16(cr * 8192);
  f.ub = roundedHigh16(cb * 8192);
  f.ug = roundedHigh16(cbGreen * 8192);
  f.vg = roundedHigh16(crGreen * 8192);
  return f;
}

YuvConvert::Path YuvConvert::yuvToBgrPath(Path path) {
#ifdef KV_X86
  if ((path == Path::Auto || path == Path::Avx512) && haveAvx512()) return Path::Avx512;
  if ((path == Path::Auto || path == Path::Avx512 || path == Path::Avx2) && haveAvx2())
    return Path::Avx2;
#endif
  (void)path;
  return Path::Plain;
}

void YuvConvert::yuv420ToBgr(const uint8_t* const planes[3], const int strides[3], int width,
                             int height, uint8_t* bits, ptrdiff_t stride,
                             const YuvToBgrFactors& factors, Path path) {
  if (width <= 0 || height <= 0) return;
  BgrRowsFunction rows = plainBgr;
#ifdef KV_X86
  const bool lumaAsIs = factors.y == 8192 && factors.yOffset == 0;
  switch (yuvToBgrPath(path)) {
    case Path::Avx512:
      rows = lumaAsIs ? avx512BgrRows<true> : avx512BgrRows<false>;
      break;
    case Path::Avx2:
      rows = lumaAsIs ? avx2BgrRows<true> : avx2BgrRows<false>;
      break;
    default:
      break;
  }
#endif
  for (int y = 0; y < height; y += 2) {
    const bool pair = y + 1 < height;
    const uint8_t* y0 = planes[0] + ptrdiff_t(y) * strides[0];
    uint8_t* out0 = bits + ptrdiff_t(y) * stride;
    rows(y0, pair ? y0 + strides[0] : nullptr, planes[1] + ptrdiff_t(y / 2) * strides[1],
         planes[2] + ptrdiff_t(y / 2) * strides[2], width, out0, pair ? out0 + stride : nullptr,
         factors);
  }
}

}  // namespace kv
