/*
 * Reads and writes RIFF WAVE sound files. TWaveStream works on a QIODevice. Given no format, it
 * parses the header, finding the fmt, fact and data chunks and treating unfinished or cut-off
 * sizes as running to the file's end. Given a format, it writes a header whose sizes of 0 Finish
 * patches later. Read, Write and Seek count in blocks of the format's alignment, and errors are
 * thrown as Exception. TFileWaveStream gives it an opened QFile. TWavWriter is a separate writer
 * of an optional header and raw bytes; it reports through the UI and ErrorText and patches the
 * sizes in CloseFile.
 */
#include "media/MyWavWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <cstring>

#include "media/MyCommonParams.h"
#include "platform/Exceptions.h"
#include "platform/FileWrites.h"
#include "platform/LittleEndian.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

const QString kInvalidBlockAlign = QStringLiteral("Invalid block alignment!");
// The largest RIFF file: its size field counts the bytes after the first eight.
constexpr int64_t kRiffLimit = int64_t(0xFFFFFFFF) + 8;

// Little-endian: 0x12345678 gives the bytes 78 56 34 12.
QByteArray le32Bytes(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}

// Every error of TWaveStream and its helpers leaves through here as an Exception.
[[noreturn]] void fail(const QString& message) {
  throw Exception(message);
}

// A short read counts as a failure, as does a read error.
bool readExact(QIODevice& d, void* out, int64_t n) {
  return d.read(static_cast<char*>(out), n) == n;
}
bool writeExact(QIODevice& d, const QByteArray& b) {
  return d.write(b) == b.size();
}

struct Chunk {
  int64_t dataPos = 0;  // file offset of the chunk's data
  uint32_t size = 0;
};

// Walks the chunks between from and end for the one with this id.
bool findChunk(QIODevice& d, int64_t from, int64_t end, const char id[4], Chunk& out) {
  // A chunk header needs 8 bytes before end. Chunks are visited in file order, and the first with
  // the id is taken.
  for (int64_t pos = from; pos + 8 <= end;) {
    uint8_t head[8];
    if (!d.seek(pos) || !readExact(d, head, 8)) return false;
    const uint32_t size = le32(head + 4);
    if (std::memcmp(head, id, 4) == 0) {
      out = {pos + 8, size};
      return true;
    }
    // An odd size is followed by a pad byte, so a chunk of size 7 at pos is followed by the next
    // at pos + 16. int64_t keeps a size near 0xFFFFFFFF from wrapping.
    pos += 8 + int64_t(size) + (size & 1);
  }
  return false;
}

void checkWritableFormat(const TFormatBlock& format) {
  if (format.cbSize() > TFormatBlock::kExtraCapacity)
    fail(QStringLiteral("Error writing wave format."));
  if (format.blockAlign() == 0) fail(kInvalidBlockAlign);
}

}  // namespace

// ---- TWaveStream ----

TWaveStream::TWaveStream(QIODevice& device, const TFormatBlock* format, const QString& name)
    : Handle(device), Name(name) {
  // A format means writing a new header; none means reading an existing one.
  if (format)
    WriteHeader(*format);
  else
    ReadHeader();
}

TWaveStream::~TWaveStream() {
  // Destructors must not throw, so anything Finish throws is dropped.
  try {
    Finish();
  } catch (...) {
  }
}

void TWaveStream::ReadHeader() {
  const int64_t fileSize = Handle.size();
  uint8_t riff[12];
  if (!Handle.seek(0) || !readExact(Handle, riff, 8))
    fail(QStringLiteral("Invalid multimedia file!"));
  if (std::memcmp(riff, "RIFF", 4) != 0 || !readExact(Handle, riff + 8, 4) ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    fail(QStringLiteral("Not a wave file!"));
  // A recording that was never finished has sizes of 0 (or of -1, written to a pipe): the file
  // then runs to its end, as it does when a size is past the end of a cut-off file.
  const uint32_t riffSize = le32(riff + 4);
  // riffSize 0 takes the whole file. 0xFFFFFFFF would give 4294967303, which is cut to fileSize.
  // 1000 in a 2000-byte file ends the chunks at 1008.
  const int64_t riffEnd =
      riffSize == 0 ? fileSize : std::min<int64_t>(8 + int64_t(riffSize), fileSize);

  Chunk fmt;
  // The search starts at 12, after "RIFF", its size and "WAVE". fmt, fact and data are each
  // searched from there, so their order does not matter.
  if (!findChunk(Handle, 12, riffEnd, "fmt ", fmt))
    fail(QStringLiteral("Couldn't find 'fmt' chunk!"));
  if (fmt.size < 16) fail(QStringLiteral("Abnormal 'fmt' size!"));
  // Zero-filled, so any field past the 16 bytes read stays 0.
  uint8_t head[kWaveFormatExSize] = {};
  if (!Handle.seek(fmt.dataPos) || !readExact(Handle, head, 16))
    fail(QStringLiteral("Error reading 'fmt' chunk!"));
  TFormatBlock f = TFormatBlock::fromBytes(head, 16);
  QByteArray extra;
  // Only non-PCM formats read cbSize and extra bytes; the rest of a longer PCM fmt chunk is
  // ignored.
  if (f.formatTag() != WAVE_FORMAT_PCM) {
    uint8_t cb[2];
    if (fmt.size < 18 || !readExact(Handle, cb, 2))
      fail(QStringLiteral("Error reading 'waveformatex' length!"));
    const uint16_t cbSize = le16(cb);
    // fmt.size is at least 18 here, so fmt.size - 18 cannot wrap, and cbSize must fit inside the
    // chunk.
    if (cbSize > fmt.size - 18) fail(QStringLiteral("Error reading 'waveformatex'!"));
    extra.resize(cbSize);
    if (!readExact(Handle, extra.data(), cbSize))
      fail(QStringLiteral("Error reading 'waveformatex'!"));
    // A codec's extra bytes as far as the format block holds them.
    const int kept = std::min<int>(cbSize, TFormatBlock::kExtraCapacity);
    // Extra bytes beyond kExtraCapacity are dropped, and cbSize records only what was kept.
    std::memcpy(f.extra(), extra.constData(), size_t(kept));
    f.setCbSize(uint16_t(kept));
  }
  // Integer PCM of 8 or 16 bits in one or two channels described by the extensible format is
  // plain PCM; more channels keep the extensible format, whose mask names their speakers.
  const auto* x = reinterpret_cast<const uint8_t*>(extra.constData());
  // IsExtensiblePcm is evaluated first with extra's length. le16(x) is then the extensible
  // format's valid bits per sample, which must equal bitsPerSample.
  if (IsExtensiblePcm(f.formatTag(), x, size_t(extra.size())) &&
      (f.bitsPerSample() == 8 || f.bitsPerSample() == 16) && le16(x) == f.bitsPerSample() &&
      f.channels() <= 2) {
    // Rebuilt from the first 16 bytes, dropping the extra bytes and cbSize, then marked plain PCM.
    f = TFormatBlock::fromBytes(head, 16);
    f.setFormatTag(WAVE_FORMAT_PCM);
  }
  // Uncompressed sound is read in sample frames, anything else in the blocks of its codec.
  if (f.blockAlign() == 0 ||
      (IsUncompressedSound(f) && f.blockAlign() != f.channels() * ((f.bitsPerSample() + 7) / 8)))
    fail(kInvalidBlockAlign);
  Format_ = f;

  // Compressed sound states its length in sample frames in a "fact" chunk.
  Chunk fact;
  uint8_t samples[4];
  // Only compressed formats look for fact. A missing or short chunk leaves FactLength_ unchanged.
  if (!IsUncompressedSound(f) && findChunk(Handle, 12, riffEnd, "fact", fact) && fact.size >= 4 &&
      Handle.seek(fact.dataPos) && readExact(Handle, samples, 4))
    FactLength_ = le32(samples);

  Chunk data;
  if (!findChunk(Handle, 12, riffEnd, "data", data))
    fail(QStringLiteral("Couldn't find 'data' chunk!"));
  // A data size of 0 or beyond the end of the file (a cut or unfinished file): the data is what
  // is there.
  const int64_t there = std::max<int64_t>(fileSize - data.dataPos, 0);
  const int64_t bytes = data.size == 0 ? there : std::min<int64_t>(there, data.size);
  DataStart_ = data.dataPos;
  // DataSize_ counts whole blocks and DataEnd_ counts bytes, so a trailing partial block can be
  // reached by ReadBytes but not by Read.
  DataSize_ = bytes / Align();
  DataEnd_ = DataStart_ + bytes;
  // Leaves the device at the first data byte.
  if (!Handle.seek(DataStart_)) fail(QStringLiteral("Error seeking data!"));
}

void TWaveStream::WriteHeader(const TFormatBlock& format) {
  checkWritableFormat(format);
  // The fmt chunk is the WAVEFORMATEX part plus cbSize extra bytes. An odd size gets a pad byte
  // that the chunk size does not count.
  const int fmtSize = kWaveFormatExSize + format.cbSize();
  QByteArray fmtBytes = format.toBytes(fmtSize);
  if (fmtSize & 1) fmtBytes.append('\0');
  // The RIFF and data sizes are written as 0 and stay so until Finish. An unfinished file reads
  // back through the size-0 rule of ReadHeader.
  if (!Handle.seek(0) || !writeExact(Handle, "RIFF" + le32Bytes(0) + "WAVE") ||
      !writeExact(Handle, "fmt " + le32Bytes(uint32_t(fmtSize))))
    fail(QStringLiteral("Error creating chunk."));
  if (!writeExact(Handle, fmtBytes)) fail(QStringLiteral("Error writing wave format."));
  if (!writeExact(Handle, "data" + le32Bytes(0))) fail(QStringLiteral("Error creating chunk."));
  Format_ = TFormatBlock::fromBytes(format.data(), kWaveFormatExSize);
  // Just after the data chunk's size field, which Finish finds at DataStart_ - 4.
  DataStart_ = Handle.pos();
  Writing = true;
}

void TWaveStream::Finish() {
  if (!Writing) return;
  // Cleared first, so a later call, such as the destructor's, does nothing.
  Writing = false;
  bool ok = true;
  // Example with DataStart_ 44 and 1001 data bytes: a pad byte goes at 1045 and end is 1046,
  // giving a data size of 1001 and a RIFF size of 1038.
  int64_t end = DataStart_ + DataBytes_;
  if (DataBytes_ & 1) {
    ok = Handle.seek(end) && Handle.write("\0", 1) == 1;
    ++end;
  }
  ok = ok && Handle.seek(DataStart_ - 4) && writeExact(Handle, le32Bytes(uint32_t(DataBytes_))) &&
       Handle.seek(4) && writeExact(Handle, le32Bytes(uint32_t(end - 8)));
  // Shown rather than thrown, since Finish also runs from the destructor.
  if (!ok) {
    ui().showMessage(QStringLiteral("Cannot ascend chunk."));
    return;
  }
  // Only a QFile is flushed.
  if (auto* file = qobject_cast<QFile*>(&Handle); file && !file->flush())
    ui().showMessage(QStringLiteral("Cannot flush."));
}

int32_t TWaveStream::Read(void* buffer, int32_t count) {
  if (count < 0) fail(QStringLiteral("Error reading from file."));
  // While writing, reads stop at DataBytes_; otherwise they stop at the whole blocks of DataSize_.
  const int64_t end = DataStart_ + (Writing ? DataBytes_ : DataSize_ * Align());
  const int64_t avail = std::max<int64_t>(0, end - Handle.pos());
  // count is in blocks, and bytes are cut to whole blocks of what is left. At 4 bytes per block,
  // asking for 10 with 30 bytes left reads 28 bytes and returns 7.
  int64_t bytes = std::min<int64_t>(int64_t(count) * Align(), avail);
  bytes -= bytes % Align();
  const int64_t got = bytes ? Handle.read(static_cast<char*>(buffer), bytes) : 0;
  if (got < 0) fail(QStringLiteral("Error reading from file."));
  return int32_t(got / Align());
}

int32_t TWaveStream::Write(const void* buffer, int32_t count) {
  // Writing before a header or after Finish throws.
  if (!Writing || count < 0) fail(QStringLiteral("Error writing to file."));
  const int64_t bytes = int64_t(count) * Align();
  const int64_t pos = Handle.pos();
  // The +1 leaves room for the pad byte Finish may add.
  if (pos + bytes + 1 > kRiffLimit) fail(QStringLiteral("Error writing to file."));
  if (Handle.write(static_cast<const char*>(buffer), bytes) != bytes)
    fail(QStringLiteral("Error writing to file."));
  // The max keeps the size when earlier data is rewritten after a Seek.
  DataBytes_ = std::max(DataBytes_, pos + bytes - DataStart_);
  DataSize_ = DataBytes_ / Align();
  return int32_t(bytes / Align());
}

int64_t TWaveStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = Handle.pos();
  if (origin == TSeekOrigin::soBeginning)
    base = DataStart_;
  else if (origin == TSeekOrigin::soEnd)
    base = DataStart_ + (Writing ? DataBytes_ : DataSize_ * Align());
  int64_t target;
  // offset is in blocks. An overflow of offset × Align, of the sum, or a target before the data
  // throws.
  if (__builtin_mul_overflow(offset, int64_t(Align()), &target) ||
      __builtin_add_overflow(target, base, &target) || target < DataStart_ || !Handle.seek(target))
    fail(QStringLiteral("Seeking to an invalid location in the file."));
  // The new position in blocks from the data start.
  return (target - DataStart_) / Align();
}

int32_t TWaveStream::ReadAt(int64_t position, void* buffer, int32_t count) {
  // Seeks only when the position differs, then returns 0 for a position at or past DataSize_.
  if (Position() != position) Seek(position, TSeekOrigin::soBeginning);
  if (position >= DataSize_) return 0;
  return Read(buffer, count);
}

int32_t TWaveStream::ReadBytes(int64_t offset, void* buffer, int32_t count) {
  const int64_t at = DataStart_ + offset;
  // Offsets are in bytes from the data start and work in reading mode only. Out-of-range requests
  // return 0 instead of throwing.
  if (Writing || offset < 0 || count < 0 || at >= DataEnd_) return 0;
  // Clipped at DataEnd_, which can include a partial final block.
  const int64_t bytes = std::min<int64_t>(count, DataEnd_ - at);
  if (!Handle.seek(at)) fail(QStringLiteral("Error reading from file."));
  const int64_t got = Handle.read(static_cast<char*>(buffer), bytes);
  if (got < 0) fail(QStringLiteral("Error reading from file."));
  return int32_t(got);
}

// ---- TFileWaveStream ----

detail::WaveFileHolder::WaveFileHolder(const QString& fileName, bool create)
    : File(std::make_unique<QFile>(fileName)) {
  // Creating truncates an existing file and also allows reading; otherwise the file is read-only.
  const auto mode = create ? QIODevice::ReadWrite | QIODevice::Truncate : QIODevice::ReadOnly;
  if (!File->open(mode)) fail(QStringLiteral("Can't open file stream."));
}

detail::WaveFileHolder::~WaveFileHolder() = default;

namespace {
// A format that cannot be written is refused before the file is created or emptied.
bool checkedForCreation(const TFormatBlock* format) {
  // Runs before the holder opens the file with Truncate, so a refused format throws while an
  // existing file still has its contents.
  if (format) checkWritableFormat(*format);
  return format != nullptr;
}
}  // namespace

// *File, opened by WaveFileHolder, must already be open when TWaveStream's constructor reads or
// writes the header through it.
TFileWaveStream::TFileWaveStream(const QString& fileName, const TFormatBlock* format)
    : WaveFileHolder(fileName, checkedForCreation(format)),
      TWaveStream(*File, format, fileName),
      FileName(fileName) {}

TFileWaveStream::~TFileWaveStream() = default;

// ---- TWavWriter ----

TWavWriter::TWavWriter(int64_t maxFileSize) : MaxFileSize(std::min(maxFileSize, kRiffLimit)) {}

// Exceptions from CloseFile are dropped so the destructor never throws.
TWavWriter::~TWavWriter() {
  try {
    CloseFile();
  } catch (...) {
  }
}

bool TWavWriter::Init(const QString& fileName, bool noHeader, const TFormatBlock& format) {
  // A second Init while a file is open throws instead of losing that file.
  if (FileHandle)
    throw Exception(QStringLiteral("TWavWriter: Calling Initiation again before CloseFile"));
  NoHeader = noHeader;
  ErrorText.clear();
  const bool pcm = format.formatTag() == WAVE_FORMAT_PCM;
  // Only headerless PCM asks; other headerless formats go ahead. Cancel returns false before
  // anything on disk changes.
  if (NoHeader && pcm &&
      ui().messageBox(QStringLiteral("Saving PCM data without header will most likely unreadable. "
                                     "Continue?"),
                      QString(), MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return false;
  // With a header, an alignment of 0 is refused; without one, it passes and becomes 1 below.
  if (!NoHeader && format.blockAlign() == 0) {
    ui().showMessage(QStringLiteral("Can not write file ") + fileName +
                     QStringLiteral(": the sound format has no block alignment."));
    return false;
  }
  // The user confirms first, then the file goes to the recycle bin. Declining or a failed move
  // returns false.
  if (QFileInfo::exists(fileName)) {
    if (ui().messageBox(QStringLiteral("File ") + fileName + QStringLiteral(" overwrite it?"),
                        QString(), MsgButtons::OkCancel, MsgType::Question) != mrOk)
      return false;
    if (!DeleteToRecycleBin(fileName)) {
      ui().showMessage(QStringLiteral("File ") + fileName + QStringLiteral(" is in use."));
      return false;
    }
  }
  // Unbuffered: a failed write is known at once, and nothing waits in a buffer to land where
  // the sizes are patched.
  auto file = std::make_unique<QFile>(fileName);
  // NewOnly fails if a file has appeared under the name since the check.
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
    ui().showMessage(QStringLiteral("Can not write file ") + fileName);
    return false;
  }
  BlockAlign = std::max<int>(format.blockAlign(), 1);
  if (!NoHeader) {
    // PCM gets the 16-byte format; anything else gets the full TFormatBlock::kSize bytes.
    const int f = pcm ? 16 : TFormatBlock::kSize;
    const QByteArray header = "RIFF" + le32Bytes(0) + "WAVE" + "fmt " + le32Bytes(uint32_t(f)) +
                              format.toBytes(f) + "data" + le32Bytes(0);
    // A header that cannot be written takes the file with it, so no empty file is left.
    if (!writeAll(*file, header.constData(), header.size())) {
      const QString why = writeFailureText(*file);
      file->remove();
      ui().showMessage(QStringLiteral("Can not write file ") + fileName + QStringLiteral(": ") +
                       why);
      return false;
    }
    // The offset of the data chunk's size field: with a 16-byte format, the header is 44 bytes and
    // this is 40.
    DataSizePos = header.size() - 4;
  }
  FileHandle = std::move(file);
  return true;
}

bool TWavWriter::Failed() {
  // Always returns false, so write || Failed() records the first reason and yields false; later
  // failures keep that reason.
  if (ErrorText.isEmpty()) ErrorText = writeFailureText(*FileHandle);
  return false;
}

bool TWavWriter::WriteData(const void* buffer, int64_t size) {
  // After any error, nothing more is written.
  if (!FileHandle || size < 0 || !ErrorText.isEmpty()) return false;
  if (!NoHeader) {
    const int64_t end = FileHandle->pos() + size;
    // The data is padded to an even length at close, so an odd length counts one byte more. A file
    // that would exceed MaxFileSize is closed and the write refused.
    if (end + (end - DataSizePos - 4) % 2 > MaxFileSize) {
      CloseFile();
      ui().showMessage(QStringLiteral("The sound file reached the largest size a WAV file holds."));
      return false;
    }
  }
  return writeAll(*FileHandle, buffer, size) || Failed();
}

bool TWavWriter::CloseFile() {
  if (!FileHandle) return false;
  QFile& file = *FileHandle;
  bool ok = ErrorText.isEmpty();
  if (!NoHeader) {
    // After a failed write the sizes say what is in the file: its whole sample frames.
    int64_t dataSize = file.size() - DataSizePos - 4;
    if (!ok) dataSize -= dataSize % BlockAlign;
    // Only a file still without an error gets a pad byte.
    if (ok && (dataSize & 1) && !writeAll(file, "\0", 1)) ok = Failed();
    // Capped at the file's size, since no pad byte is written after a failure.
    const int64_t end = std::min<int64_t>(file.size(), DataSizePos + 4 + dataSize + (dataSize & 1));
    const QByteArray riffSize = le32Bytes(uint32_t(end - 8));
    const QByteArray dataSizeBytes = le32Bytes(uint32_t(dataSize));
    if (!(file.seek(4) && writeAll(file, riffSize.constData(), 4) && file.seek(DataSizePos) &&
          writeAll(file, dataSizeBytes.constData(), 4)))
      ok = Failed();
  }
  file.close();
  // An error from close also makes the result false.
  if (file.error() != QFileDevice::NoError) ok = Failed();
  FileHandle.reset();
  return ok;
}

}  // namespace kv
