#pragma once
// WAV files, two independent ways. TWaveStream and TFileWaveStream read (and can create) RIFF WAVE
// files in units of sample frames; sound nodes read their WAV sources through them. TWavWriter
// writes a WAV file from a format block and raw data appended in pieces, then patches the sizes.
#include <QString>
#include <cstdint>
#include <memory>

#include "media/WaveFormat.h"

class QFile;
class QIODevice;

namespace kv {

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Counts, offsets and positions are in sample frames (bytes = frames x block alignment). Failures
// raise kv::Exception with the message of the failure.
class TWaveStream {
 public:
  // Reads the header of the WAV on device and stands at the first frame. Any format is taken:
  // uncompressed sound is counted in sample frames (8 and 16-bit extensible PCM of one or two
  // channels is taken as plain PCM), compressed sound in the blocks of its codec. Sizes of 0 or
  // past the end of the file (a recording that was never finished, a cut-off file) are read as
  // running to the end of the file. With a format, writes the header of a new file instead and
  // stands at the start of its empty data. name is the file's name for messages.
  TWaveStream(QIODevice& device, const TFormatBlock* format, const QString& name);
  // A written file gets its chunk sizes (data padded to an even length); failures are shown,
  // never thrown.
  virtual ~TWaveStream();
  TWaveStream(const TWaveStream&) = delete;
  TWaveStream& operator=(const TWaveStream&) = delete;

  // Reads up to count frames, never past the end of the sample data; gives the frames read.
  virtual int32_t Read(void* buffer, int32_t count);
  // From the beginning or the end of the sample data, or from the current position. A target
  // before the first frame raises and leaves the position as it was.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin);
  virtual int32_t Write(const void* buffer, int32_t count);
  // Reads at a frame position; 0 at or beyond the end of the data.
  virtual int32_t ReadAt(int64_t position, void* buffer, int32_t count);
  // Reads up to count bytes of the data from offset (a compressed stream's last block may be
  // cut short); gives the bytes read. Moves the position.
  int32_t ReadBytes(int64_t offset, void* buffer, int32_t count);
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }

  const TFormatBlock& Format() const { return Format_; }
  int64_t DataStart() const { return DataStart_; }  // file offset of the first frame
  int64_t DataSize() const { return DataSize_; }    // frames in the data chunk
  // Sample frames of compressed sound as its "fact" chunk states them; -1 without one.
  int64_t FactLength() const { return FactLength_; }

 private:
  void ReadHeader();
  void WriteHeader(const TFormatBlock& format);
  void Finish();
  int32_t Align() const { return Format_.blockAlign(); }

  QIODevice& Handle;
  QString Name;
  TFormatBlock Format_;
  int64_t DataStart_ = 0;
  int64_t DataSize_ = 0;
  int64_t DataBytes_ = 0;  // bytes of data written (a created file)
  int64_t FactLength_ = -1;
  int64_t DataEnd_ = 0;  // file offset of the end of the data read
  bool Writing = false;
};

namespace detail {
struct WaveFileHolder {
  WaveFileHolder(const QString& fileName, bool create);
  ~WaveFileHolder();
  std::unique_ptr<QFile> File;
};
}  // namespace detail

class TFileWaveStream : private detail::WaveFileHolder, public TWaveStream {
 public:
  // A format creates the file (reading and writing); nil opens it for reading.
  TFileWaveStream(const QString& fileName, const TFormatBlock* format);
  ~TFileWaveStream() override;
  const QString FileName;
};

class TWavWriter {
 public:
  // The largest file the 32-bit sizes of a RIFF file describe.
  static constexpr int64_t kMaxFileSize = int64_t(0xFFFFFFFF) + 8;
  explicit TWavWriter(int64_t maxFileSize = kMaxFileSize);
  ~TWavWriter();  // closes an open file as CloseFile does; never throws
  TWavWriter(const TWavWriter&) = delete;
  TWavWriter& operator=(const TWavWriter&) = delete;

  // Asks before writing headerless PCM and before replacing a file (the old one goes to the trash),
  // creates the file and writes the header unless noHeader. Throws when a file is still open.
  bool Init(const QString& fileName, bool noHeader, const TFormatBlock& format);
  // Appends bytes. Data that would take the file past its largest size is not written: the file
  // is closed, complete, and the user told. After a failed write nothing more is written.
  bool WriteData(const void* buffer, int64_t size);
  // Pads odd data, patches the sizes and closes; false when no file was open or any write since
  // Init failed. A file whose writing failed keeps the whole sample frames it got, with sizes
  // that say so. Write failures are the caller's to tell, with ErrorText.
  bool CloseFile();
  bool IsOpen() const { return FileHandle != nullptr; }

  bool NoHeader = false;
  // Why the first write failed ("the disk is full"); empty while none has.
  QString ErrorText;

 private:
  bool Failed();  // notes the cause of a failed write; false

  std::unique_ptr<QFile> FileHandle;
  int64_t DataSizePos = 0;
  int BlockAlign = 1;
  int64_t MaxFileSize;
};

}  // namespace kv
