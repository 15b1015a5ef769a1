/*
 * Reads an AVI file at absolute offsets, so no read depends on a shared file position. open takes
 * the size once, and every read is checked against it. readAt and readChunk both pass through
 * readParts, which gathers up to three buffers into one preadv and carries on after short reads.
 * readChunk reads a chunk's header together with the part of its data asked for, and reports Read
 * only when the header matches the expected id and size.
 */
#include "media/AviFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/LittleEndian.h"

namespace kv {

namespace {

// Up to this many bytes of a chunk's data before the part asked for are read along with its
// header; past that, the header is read on its own.
constexpr int64_t kMaxSkip = 65536;

}  // namespace

TAviFile::~TAviFile() {
  close();
}

bool TAviFile::open(const QString& name) {
  close();
  const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = int64_t(st.st_size);
  reads_ = 0;
  return true;
}

void TAviFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  std::vector<uint8_t>().swap(skip_);
}

bool TAviFile::readParts(int64_t pos, void* const* parts, const int64_t* sizes, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += sizes[i];
  // The bound is written as total > size_ - pos so that a large pos cannot overflow, and vec has
  // three entries, so count must not exceed three.
  if (fd_ < 0 || pos < 0 || total > size_ - pos) return false;
  iovec vec[3];
  int first = 0;
  int64_t done = 0;  // bytes of part `first` already read
  while (first < count) {
    int n = 0;
    for (int i = first; i < count; ++i) {
      const int64_t skip = i == first ? done : 0;
      if (sizes[i] - skip == 0) continue;
      vec[n].iov_base = static_cast<uint8_t*>(parts[i]) + skip;
      vec[n].iov_len = size_t(sizes[i] - skip);
      ++n;
    }
    if (n == 0) return true;
    ++reads_;
    const ssize_t got = ::preadv(fd_, vec, n, off_t(pos));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file got shorter
    pos += got;
    int64_t left = got;
    // For sizes {8, 100, 50}, a first read of 110 bytes finishes parts 0 and 1 and leaves first =
    // 2 and done = 2, so the next preadv asks for the last 48 bytes.
    while (first < count && left >= sizes[first] - done) {
      left -= sizes[first] - done;
      ++first;
      done = 0;
    }
    done += left;
  }
  return true;
}

bool TAviFile::readAt(int64_t pos, void* data, int64_t n) {
  if (n == 0) return true;
  void* parts[1] = {data};
  const int64_t sizes[1] = {n};
  return n > 0 && readParts(pos, parts, sizes, 1);
}

TAviFile::Chunk TAviFile::readChunk(int64_t pos, uint32_t id, uint32_t size, int64_t inside,
                                    void* data, int64_t n) {
  if (inside < 0 || n < 0 || inside + n > int64_t(size)) return Chunk::Failed;
  // The header and all size bytes of data must lie within the size taken at open; otherwise
  // whatever named this position is wrong.
  if (pos < 0 || pos > size_ - 8 - int64_t(size)) return Chunk::NotThere;
  uint8_t header[8];
  bool ok = false;
  if (inside <= kMaxSkip) {
    if (skip_.size() < size_t(inside)) skip_.resize(size_t(inside));
    void* parts[3] = {header, skip_.data(), data};
    const int64_t sizes[3] = {8, inside, n};
    ok = readParts(pos, parts, sizes, 3);
  } else {
    ok = readAt(pos, header, 8) && readAt(pos + 8 + inside, data, n);
  }
  if (!ok) return Chunk::Failed;
  return le32(header) == id && le32(header + 4) == size ? Chunk::Read : Chunk::NotThere;
}

}  // namespace kv
