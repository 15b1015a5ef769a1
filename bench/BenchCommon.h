#pragma once
// Clocks shared by the benchmarks: CPU seconds of this process or of its finished children, and
// wall-clock seconds.
#include <sys/resource.h>

#include <chrono>

#include "platform/ScriptedUi.h"

inline double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Installs a scripted UI for the run, so message pumping and the loops' rests between frames stay
// out of the measurement.
class QuietUi {
 public:
  QuietUi() {
    ui_.pumpEvents = false;
    kv::setUi(&ui_);
  }
  ~QuietUi() { kv::setUi(nullptr); }
  QuietUi(const QuietUi&) = delete;
  QuietUi& operator=(const QuietUi&) = delete;

 private:
  kv::ScriptedUi ui_;
};
