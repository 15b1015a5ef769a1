#pragma once
// Bytes that end right where an inaccessible page begins, after a band of marked bytes: a read or
// a write past their end faults, and a write just before their start changes the band. The
// sanitizers see only what our own code does; the page also catches vector loads and stores, and
// the libraries'.
#include <cstddef>
#include <cstdint>

namespace kvtest {

class GuardedBytes {
 public:
  static constexpr size_t kBand = 256;
  static constexpr uint8_t kMark = 0xA5;
  explicit GuardedBytes(size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  // The band before the bytes holds its marks.
  bool bandIntact() const;

 private:
  size_t size_, total_ = 0;
  uint8_t* mem_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

}  // namespace kvtest
