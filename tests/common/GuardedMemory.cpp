/*
 * Maps the bytes flush against a PROT_NONE guard page, after a marked band that bandIntact checks.
 */
#include "GuardedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kvtest {

GuardedBytes::GuardedBytes(size_t size) : size_(size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Rounds size plus band up to whole pages and adds the guard: 100 bytes on 4096-byte pages give
  // 8192, with bytes_ at offset 3996.
  total_ = (size + kBand + page - 1) / page * page + page;
  void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) std::abort();
  mem_ = static_cast<uint8_t*>(m);
  if (mprotect(mem_ + total_ - page, page, PROT_NONE) != 0) std::abort();
  bytes_ = mem_ + total_ - page - size;
  std::memset(bytes_ - kBand, kMark, kBand);
}

GuardedBytes::~GuardedBytes() {
  munmap(mem_, total_);
}

bool GuardedBytes::bandIntact() const {
  for (size_t i = 1; i <= kBand; ++i)
    if (bytes_[-ptrdiff_t(i)] != kMark) return false;
  return true;
}

}  // namespace kvtest
