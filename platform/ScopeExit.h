#pragma once
// Runs a piece of clean-up however a scope ends (a return, an exception):
//   Busy = 1;
//   ScopeExit notBusy([this] { Busy = 0; });
// The clean-up must not throw.
#include <utility>

namespace kv {

template <typename F>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace kv
