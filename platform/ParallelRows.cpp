#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

thread_local bool tInsideBand = false;
std::atomic<int> gRowThreads{0};

// How long a worker keeps looking for the next job before it sleeps: effects run one after the
// other on a frame, and frame after frame, so the next job usually comes within this time and
// finds the workers awake.
constexpr auto kSpinTime = std::chrono::microseconds(50);
// The band part of a closed job's ticket: past every band, so no band is taken from it.
constexpr uint64_t kClosed = 0x7FFFFFFF;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Workers stay alive between jobs. A job is published by storing its number in the upper half
// of `ticket_`; the lower half counts the bands handed out, and a band is taken by a
// compare-and-swap on the whole, so a worker still busy with an older job can never take a band
// of a newer one. The caller works on bands too, then waits for the ones under way.
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lk(sleepMutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  bool tryRun(int rows, int bands, BandFunction fn, void* context) {
    std::unique_lock<std::mutex> call(callMutex_, std::try_to_lock);
    if (!call.owns_lock()) return false;
    startWorkers(bands - 1);
    // The last job is closed before its fields change: a worker still holding one of its
    // tickets would otherwise find this job's band count and take a band of the last job that
    // does not exist, against this job's rows.
    ticket_.store((uint64_t(jobs_) << 32) | kClosed, std::memory_order_seq_cst);
    fn_.store(fn, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    rows_.store(rows, std::memory_order_relaxed);
    bands_.store(bands, std::memory_order_seq_cst);
    remaining_.store(bands, std::memory_order_relaxed);
    const uint32_t job = ++jobs_;
    ticket_.store(uint64_t(job) << 32, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lk(sleepMutex_);
      if (sleepers_ > 0) wake_.notify_all();
    }
    runBands(job);
    for (int spins = 0; remaining_.load(std::memory_order_acquire) > 0; ++spins) {
      if (spins < 4096)
        relax();
      else
        std::this_thread::yield();  // a worker with a band was taken off its core
    }
    return true;
  }

 private:
  void startWorkers(int wanted) {
    const int limit = hardwareThreads() - 1;
    wanted = std::min(wanted, limit);
    while (int(workers_.size()) < wanted) workers_.emplace_back([this] { workerLoop(); });
  }

  // Takes bands of the job until none is left.
  void runBands(uint32_t job) {
    uint64_t t = ticket_.load(std::memory_order_acquire);
    for (;;) {
      if (uint32_t(t >> 32) != job) return;
      const int band = int(uint32_t(t));
      // Seen with the count of a newer job, the ticket is closed already, and the swap fails.
      if (band >= bands_.load(std::memory_order_seq_cst)) return;
      if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_seq_cst)) continue;
      // The job cannot end before this band does, so its fields stay those of this job.
      const int rows = rows_.load(std::memory_order_relaxed);
      const int bands = bands_.load(std::memory_order_relaxed);
      tInsideBand = true;
      fn_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), band,
                                          bandStart(rows, bands, band),
                                          bandStart(rows, bands, band + 1));
      tInsideBand = false;
      remaining_.fetch_sub(1, std::memory_order_acq_rel);
      t = ticket_.load(std::memory_order_acquire);
    }
  }

  void workerLoop() {
    uint32_t seen = 0;
    for (;;) {
      uint32_t job;
      auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
      for (int spins = 0;; ++spins) {
        job = uint32_t(ticket_.load(std::memory_order_acquire) >> 32);
        if (job != seen) break;
        if ((spins & 63) != 63 || std::chrono::steady_clock::now() < spinUntil) {
          relax();
          continue;
        }
        std::unique_lock<std::mutex> lk(sleepMutex_);
        ++sleepers_;
        wake_.wait(lk, [&] {
          return stop_ || uint32_t(ticket_.load(std::memory_order_acquire) >> 32) != seen;
        });
        --sleepers_;
        if (stop_) return;
        spinUntil = std::chrono::steady_clock::now() + kSpinTime;
      }
      seen = job;
      runBands(job);
    }
  }

  std::mutex callMutex_;  // one job at a time
  std::atomic<uint64_t> ticket_{0};
  std::atomic<int> remaining_{0};  // bands of the job not yet done
  uint32_t jobs_ = 0;              // the last job's number (the caller's only)
  // The job, published by the store of its ticket.
  std::atomic<BandFunction> fn_{nullptr};
  std::atomic<void*> context_{nullptr};
  std::atomic<int> rows_{0}, bands_{0};
  std::mutex sleepMutex_;
  std::condition_variable wake_;
  int sleepers_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

int hardwareThreads() {
  static const int n = std::max(1, int(std::thread::hardware_concurrency()));
  return n;
}

int rowThreads() {
  const int n = gRowThreads.load(std::memory_order_relaxed);
  return n > 0 ? n : hardwareThreads();
}

void setRowThreads(int threads) {
  gRowThreads.store(std::max(threads, 0));
}

int bandCount(int rows, int threads, int minRows) {
  if (threads <= 0) threads = rowThreads();
  minRows = std::max(minRows, 1);
  if (rows <= 0) return 0;
  return std::max(1, std::min(threads, rows / minRows));
}

void forEachBand(int rows, int bands, int minRows, BandFunction fn, void* context) {
  if (rows <= 0) return;
  bands = std::max(1, std::min(bands, rows / std::max(minRows, 1)));
  if (bands > 1 && !tInsideBand && pool().tryRun(rows, bands, fn, context)) return;
  for (int b = 0; b < bands; ++b)
    fn(context, b, bandStart(rows, bands, b), bandStart(rows, bands, b + 1));
}

}  // namespace kv
