#pragma once
// Splitting the rows of a picture into bands worked on by a small pool of threads that lives as
// long as the program. A call returns when every band is done; the calling thread works on one
// band itself. Nothing is allocated per call, so per-frame paths may use it.
#include <type_traits>

namespace kv {

// Threads available for row work (the machine's cores, at least 1).
int hardwareThreads();

// The number of bands parallelRows uses by default: 0 means every core. Benchmarks and tests set
// it to compare one thread with all of them; results never depend on it.
int rowThreads();
void setRowThreads(int threads);

using BandFunction = void (*)(void* context, int band, int firstRow, int endRow);

// Calls fn(context, band, firstRow, endRow) for `bands` consecutive bands covering rows
// 0 .. rows - 1 (endRow excluded), each at least minRows high. Bands run at the same time on the
// pool; a nested call from inside a band, or a call while another thread uses the pool, runs its
// bands one after the other on the calling thread. fn must not throw.
void forEachBand(int rows, int bands, int minRows, BandFunction fn, void* context);

// The number of bands forEachBand will actually make for these arguments (so that callers can
// prepare per-band state first). threads <= 0 takes rowThreads().
int bandCount(int rows, int threads, int minRows);

// Convenience over forEachBand for a callable f(band, firstRow, endRow).
template <typename F>
void parallelRows(int rows, int bands, int minRows, F&& f) {
  using Fn = std::remove_reference_t<F>;
  forEachBand(
      rows, bands, minRows,
      [](void* ctx, int band, int y0, int y1) { (*static_cast<Fn*>(ctx))(band, y0, y1); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

// First row of band `band` when `rows` rows are cut into `bands` bands.
inline int bandStart(int rows, int bands, int band) {
  return int((long long)rows * band / bands);
}

}  // namespace kv
