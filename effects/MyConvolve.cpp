#include "effects/MyConvolve.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ParallelRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_X86 1
#endif

namespace kv {

const std::array<TConvolveKernel, kConvolveKernelCount> kConvolveKernels = {{
    {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1},
    {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
    {{1, 1, 1, 1, -2, 1, -1, -1, -1}, 1},
    {{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8},
    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
    {{1, 0, 1, 0, 0, 0, 1, 0, -2}, 1},
    {{2, 2, 2, 2, 0, 2, 2, 2, 2}, 16},
    {{3, 3, 3, 3, 8, 3, 3, 3, 3}, 32},
}};

namespace {

constexpr int kRowsPerBandMin = 16;
constexpr int kSlotsPerBand = 5;  // three rolling rows, the row above the band, the row below it

// The taps with a coefficient other than 0: which of the three rows, and the byte offset of the
// neighbour within the padded row (0, 3 or 6 for the left, middle and right pixel).
struct Tap {
  int row;
  int offset;
  int coefficient;
};

struct TapList {
  Tap taps[9];
  int count = 0;
  int shift = 0;  // log2 of the divisor when the vector paths apply
};

TapList makeTaps(const std::array<int32_t, 9>& coefficients) {
  TapList list;
  for (int i = 0; i < 9; ++i)
    if (coefficients[i] != 0) list.taps[list.count++] = Tap{i / 3, (i % 3) * 3, coefficients[i]};
  return list;
}

// The vector paths add 16-bit products: they apply when no sum can leave the 16-bit range and
// the divisor is a power of two (an arithmetic shift then truncates toward zero for every sum
// that survives ClampByte: negative sums become 0 either way). The wider ones multiply bytes by
// coefficients held in signed bytes.
bool vectorFits(const std::array<int32_t, 9>& coefficients, int32_t divisor, int* shift) {
  int64_t magnitude = 0;
  for (int32_t c : coefficients) {
    if (c < -128 || c > 127) return false;
    magnitude += std::llabs(int64_t(c));
  }
  if (magnitude * 255 > 32767) return false;
  if (divisor < 1 || (divisor & (divisor - 1)) != 0 || divisor > 16384) return false;
  *shift = __builtin_ctz(unsigned(divisor));
  return true;
}

// Row functions: `rows` are the padded rows above, at and below the output row (each starts at the
// repeated pixel left of column 0); `count` is the number of output bytes (3 x width).
void plainRow(const uint8_t* const rows[3], uint8_t* out, int count, const TapList& taps,
              int32_t divisor) {
  for (int i = 0; i < count; ++i) {
    int64_t s = 0;  // 64 bits: the coefficients may be anything a caller loaded
    for (int t = 0; t < taps.count; ++t)
      s += int64_t(taps.taps[t].coefficient) * rows[taps.taps[t].row][i + taps.taps[t].offset];
    const int64_t q = s / divisor;
    out[i] = uint8_t(q > 254 ? 255 : (q >= 1 ? q : 0));
  }
}

#ifdef KV_X86
void sse2Row(const uint8_t* const rows[3], uint8_t* out, int count, const TapList& taps,
             int32_t divisor) {
  if (count < 16) return plainRow(rows, out, count, taps, divisor);
  const __m128i zero = _mm_setzero_si128();
  __m128i k[9];
  const uint8_t* src[9];
  for (int t = 0; t < taps.count; ++t) {
    k[t] = _mm_set1_epi16(int16_t(taps.taps[t].coefficient));
    src[t] = rows[taps.taps[t].row] + taps.taps[t].offset;
  }
  const __m128i shift = _mm_cvtsi32_si128(taps.shift);
  for (int i = 0;; i += 16) {
    if (i > count - 16) i = count - 16;  // the last block overlaps the one before
    __m128i lo = zero, hi = zero;
    for (int t = 0; t < taps.count; ++t) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[t] + i));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), k[t]));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), k[t]));
    }
    lo = _mm_sra_epi16(lo, shift);
    hi = _mm_sra_epi16(hi, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    if (i == count - 16) break;
  }
}

// The wider paths take the taps two by two: the bytes of both neighbours interleaved, each pair
// multiplied by its two coefficients and added in one step (no pair's sum leaves the 16-bit
// range, since no whole sum does). An odd tap is paired with itself at a coefficient of 0.
struct TapPairs {
  int count = 0;
  const uint8_t* first[5];
  const uint8_t* second[5];
  int16_t coefficients[5];  // the first's in the low byte, the second's in the high one
  TapPairs(const uint8_t* const rows[3], const TapList& taps) {
    for (int t = 0; t < taps.count; t += 2, ++count) {
      const Tap& a = taps.taps[t];
      const bool alone = t + 1 == taps.count;
      const Tap& b = alone ? a : taps.taps[t + 1];
      first[count] = rows[a.row] + a.offset;
      second[count] = rows[b.row] + b.offset;
      coefficients[count] = int16_t(uint16_t(uint8_t(int8_t(a.coefficient))) |
                                    uint16_t(uint8_t(int8_t(alone ? 0 : b.coefficient))) << 8);
    }
  }
};

__attribute__((target("avx2"))) void avx2Row(const uint8_t* const rows[3], uint8_t* out, int count,
                                             const TapList& taps, int32_t divisor) {
  if (count < 32) return sse2Row(rows, out, count, taps, divisor);
  const TapPairs pairs(rows, taps);
  __m256i k[5];
  for (int p = 0; p < pairs.count; ++p) k[p] = _mm256_set1_epi16(pairs.coefficients[p]);
  const __m128i shift = _mm_cvtsi32_si128(taps.shift);
  for (int i = 0;; i += 32) {
    if (i > count - 32) i = count - 32;  // the last block overlaps the one before
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
    for (int p = 0; p < pairs.count; ++p) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.first[p] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.second[p] + i));
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a, b), k[p]));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a, b), k[p]));
    }
    // The unpacks and the pack work within each 128-bit half alike: the bytes come back in order.
    const __m256i packed =
        _mm256_packus_epi16(_mm256_sra_epi16(lo, shift), _mm256_sra_epi16(hi, shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    if (i == count - 32) break;
  }
}

__attribute__((target("avx512f,avx512bw"))) void avx512Row(const uint8_t* const rows[3],
                                                           uint8_t* out, int count,
                                                           const TapList& taps, int32_t divisor) {
  if (count < 64) return avx2Row(rows, out, count, taps, divisor);
  const TapPairs pairs(rows, taps);
  __m512i k[5];
  for (int p = 0; p < pairs.count; ++p) k[p] = _mm512_set1_epi16(pairs.coefficients[p]);
  const __m128i shift = _mm_cvtsi32_si128(taps.shift);
  for (int i = 0;; i += 64) {
    if (i > count - 64) i = count - 64;
    __m512i lo = _mm512_setzero_si512(), hi = _mm512_setzero_si512();
    for (int p = 0; p < pairs.count; ++p) {
      const __m512i a = _mm512_loadu_si512(pairs.first[p] + i);
      const __m512i b = _mm512_loadu_si512(pairs.second[p] + i);
      lo = _mm512_add_epi16(lo, _mm512_maddubs_epi16(_mm512_unpacklo_epi8(a, b), k[p]));
      hi = _mm512_add_epi16(hi, _mm512_maddubs_epi16(_mm512_unpackhi_epi8(a, b), k[p]));
    }
    _mm512_storeu_si512(
        out + i, _mm512_packus_epi16(_mm512_sra_epi16(lo, shift), _mm512_sra_epi16(hi, shift)));
    if (i == count - 64) break;
  }
}

bool haveAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}

bool haveAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

using RowFunction = void (*)(const uint8_t* const[3], uint8_t*, int, const TapList&, int32_t);

// Copies a source row into a padded slot, repeating its first and last pixel outside.
inline void padRow(const uint8_t* src, uint8_t* slot, int width) {
  const size_t bytes = size_t(width) * 3;
  std::memcpy(slot + 3, src, bytes);
  std::memcpy(slot, src, 3);
  std::memcpy(slot + 3 + bytes, src + bytes - 3, 3);
}

struct Job {
  TBitmap* bitmap;
  TBitmap* work;
  const TapList* taps;
  int32_t divisor;
  RowFunction row;
  int bands;
};

uint8_t* slot(const Job& job, int band, int index) {
  return job.work->scanLine(band * kSlotsPerBand + index);
}

// Works down one band. Every source row is copied into a slot before its output row is written,
// and the rows just outside the band were copied before any band started, so no written value
// feeds another sum.
void convolveBand(void* context, int band, int y0, int y1) {
  const Job& job = *static_cast<const Job*>(context);
  TBitmap& bmp = *job.bitmap;
  const int width = bmp.width(), height = bmp.height(), count = width * 3;
  uint8_t* rolling[3] = {slot(job, band, 0), slot(job, band, 1), slot(job, band, 2)};
  uint8_t* cur = rolling[0];
  padRow(bmp.scanLine(y0), cur, width);
  uint8_t* above = y0 == 0 ? cur : slot(job, band, 3);
  for (int y = y0; y < y1; ++y) {
    uint8_t* below;
    if (y + 1 < y1) {
      below = rolling[0] != above && rolling[0] != cur
                  ? rolling[0]
                  : (rolling[1] != above && rolling[1] != cur ? rolling[1] : rolling[2]);
      padRow(bmp.scanLine(y + 1), below, width);
    } else {
      below = y + 1 < height ? slot(job, band, 4) : cur;
    }
    const uint8_t* rows[3] = {above, cur, below};
    job.row(rows, bmp.scanLine(y), count, *job.taps, job.divisor);
    above = cur;
    cur = below;
  }
}

}  // namespace

TConvolve::TConvolve() {
  SetKernel(3, 0);
}

void TConvolve::SetKernel(uint8_t kernel, Extended level) {
  Kernel = kernel;
  Level = level;
  if (kernel < kConvolveKernelCount) {
    Coefficients = kConvolveKernels[kernel].Coefficients;
    Divisor = kConvolveKernels[kernel].Divisor;
  }
  if (Divisor <= 1) Divisor = 1;
}

void TConvolve::Apply(TBitmap* bitmap, uint8_t kernel, Extended level) {
  SetKernel(kernel, level);
  if (bitmap && !bitmap->empty()) Convolve(*bitmap);
}

TConvolve::Path TConvolve::effectivePath() const {
  int shift = 0;
  if (path_ == Path::Plain || !vectorFits(Coefficients, Divisor, &shift)) return Path::Plain;
#ifdef KV_X86
  if ((path_ == Path::Auto || path_ == Path::Avx512) && haveAvx512()) return Path::Avx512;
  if ((path_ == Path::Auto || path_ == Path::Avx512 || path_ == Path::Avx2) && haveAvx2())
    return Path::Avx2;
  return Path::Sse2;
#else
  return Path::Plain;
#endif
}

void TConvolve::Convolve(TBitmap& bitmap) {
  if (bitmap.empty()) return;
  const int32_t divisor = std::max(Divisor, 1);
  TapList taps = makeTaps(Coefficients);
  RowFunction row = plainRow;
#ifdef KV_X86
  switch (effectivePath()) {
    case Path::Avx512:
      row = avx512Row;
      break;
    case Path::Avx2:
      row = avx2Row;
      break;
    case Path::Sse2:
      row = sse2Row;
      break;
    default:
      break;
  }
  if (row != plainRow) vectorFits(Coefficients, divisor, &taps.shift);
#endif
  const int width = bitmap.width(), height = bitmap.height();
  const int bands = bandCount(height, 0, kRowsPerBandMin);
  WorkBitmap.setSize(width + 2, bands * kSlotsPerBand);
  Job job{&bitmap, &WorkBitmap, &taps, divisor, row, bands};
  for (int b = 0; b < bands; ++b) {
    const int y0 = bandStart(height, bands, b), y1 = bandStart(height, bands, b + 1);
    if (y0 > 0) padRow(bitmap.scanLine(y0 - 1), slot(job, b, 3), width);
    if (y1 < height) padRow(bitmap.scanLine(y1), slot(job, b, 4), width);
  }
  forEachBand(height, bands, kRowsPerBandMin, convolveBand, &job);
}

}  // namespace kv
