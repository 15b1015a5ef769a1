#include "platform/ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

namespace {

thread_local bool tInsideBand = false;
std::atomic<int> gRowThreads{0};

// Workers wait for a job; bands are handed out under the lock (there are only a few per job, so
// the lock costs nothing next to the band's work and keeps stale workers off a newer job).
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  bool tryRun(int rows, int bands, BandFunction fn, void* context) {
    std::unique_lock<std::mutex> call(callMutex_, std::try_to_lock);
    if (!call.owns_lock()) return false;
    startWorkers(bands - 1);
    std::unique_lock<std::mutex> lk(mutex_);
    fn_ = fn;
    context_ = context;
    rows_ = rows;
    bands_ = bands;
    next_ = 0;
    pending_ = bands;
    lk.unlock();
    wake_.notify_all();
    lk.lock();
    while (next_ < bands_) runOne(lk);
    done_.wait(lk, [&] { return pending_ == 0; });
    bands_ = 0;
    return true;
  }

 private:
  void startWorkers(int wanted) {
    const int limit = hardwareThreads() - 1;
    wanted = std::min(wanted, limit);
    while (int(workers_.size()) < wanted) workers_.emplace_back([this] { workerLoop(); });
  }

  // Runs the next band; called with the lock held, returns with it held.
  void runOne(std::unique_lock<std::mutex>& lk) {
    const int band = next_++;
    const BandFunction fn = fn_;
    void* const context = context_;
    const int y0 = bandStart(rows_, bands_, band), y1 = bandStart(rows_, bands_, band + 1);
    lk.unlock();
    tInsideBand = true;
    fn(context, band, y0, y1);
    tInsideBand = false;
    lk.lock();
    if (--pending_ == 0) done_.notify_all();
  }

  void workerLoop() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
      wake_.wait(lk, [&] { return stop_ || next_ < bands_; });
      if (stop_) return;
      runOne(lk);
    }
  }

  std::mutex callMutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  bool stop_ = false;
  BandFunction fn_ = nullptr;
  void* context_ = nullptr;
  int rows_ = 0, bands_ = 0, next_ = 0, pending_ = 0;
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
