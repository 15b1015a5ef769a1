#pragma once
// TAviFile: a movie file as the AVI reader reaches it, read at given places. Reads carry no
// position of their own, so the reader, its frame decoders and its sound share one open file. A
// chunk comes with its 8-byte header in the same read and is handed out only when that header is
// the one its index named. The file counts its reads, so that what opening a movie costs can be
// seen.
#include <QString>
#include <cstdint>
#include <vector>

namespace kv {

class TAviFile {
 public:
  TAviFile() = default;
  ~TAviFile();
  TAviFile(const TAviFile&) = delete;
  TAviFile& operator=(const TAviFile&) = delete;

  bool open(const QString& name);  // read-only; the size is taken now
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int64_t size() const { return size_; }

  // n bytes at pos; false unless all of them lie in the file and were read.
  bool readAt(int64_t pos, void* data, int64_t n);

  enum class Chunk { Read, NotThere, Failed };
  // Bytes [inside, inside + n) of the data of the chunk whose header is at pos, read with that
  // header in one read. NotThere when the header does not carry id and size or the chunk does not
  // lie whole in the file (whatever named it there is wrong); Failed when reading failed.
  Chunk readChunk(int64_t pos, uint32_t id, uint32_t size, int64_t inside, void* data, int64_t n);

  uint64_t reads() const { return reads_; }  // read calls made since it was opened

 private:
  bool readParts(int64_t pos, void* const* parts, const int64_t* sizes, int count);

  int fd_ = -1;
  int64_t size_ = 0;
  uint64_t reads_ = 0;
  std::vector<uint8_t> skip_;  // the start of a chunk's data read past with its header
};

}  // namespace kv
