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

}  // namespace

YuvConvert::Path YuvConvert::effectivePath(Path path) {
#ifdef KV_X86
  if (path == Path::Plain) return Path::Plain;
  if ((path == Path::Auto || path == Path::Avx2) && haveAvx2()) return Path::Avx2;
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

}  // namespace kv
