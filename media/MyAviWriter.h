#pragma once
// TAviWriter: writes an exported movie as a RIFF AVI file with one video stream (compressed by
// the codec selected in a TAviCompress, or uncompressed 24-bit frames) and optionally one audio
// stream of ready-made chunks. The header tree is written once at the start with generous JUNK
// padding, so that it can be rewritten in place at the end; the idx1 entries are spooled to a
// temporary file while the frames stream out and appended at close. Sizes and offsets are
// 32-bit: the writer stops cleanly before the file passes 2 GiB.
//
// Layout with audio (without it the audio stream list is absent and everything after it moves
// up by 4332 bytes):
//      0 RIFF  size  "AVI "
//     12 LIST  10448 "hdrl"
//     24   avih  56    main header
//     88   LIST  4236  "strl"
//    100     strh  56    video stream header
//    164     strf  40    BITMAPINFOHEADER (plus the codec's extra bytes, taken from the JUNK)
//    212     JUNK  4112
//   4332   LIST  4324  "strl"
//   4344     strh  56    audio stream header
//   4408     strf  128   the 128-byte audio format block
//   4544     JUNK  4112
//   8664   LIST  260   "odml"
//   8676     dmlh  248   total frames, then zeros
//   8932   JUNK  1528
//  10468 LIST  size  "movi"  data chunks: 00dc (00db uncompressed) video, 01wb audio
//        idx1  16 bytes per chunk: id, flags, offset from the "movi" list type, size
#include <QFile>
#include <QFileDevice>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "media/MyAVICompress.h"
#include "media/MyMovieFrame.h"

class QTemporaryFile;

namespace kv {

// One RIFF chunk; its data is padded to an even length, its size field keeps the true length.
class TAviChunk {
 public:
  TAviChunk(uint32_t name, uint32_t size, const void* data, QFile* file);
  virtual ~TAviChunk() = default;
  // Writes the chunk at the current position, or over itself once it has been written.
  virtual bool Write();

  const void* Data;
  uint32_t Size;
  int64_t DataPos = -1;  // file position of the data, -1 until first written
  uint32_t Name;
  QFile* File;
};

// A RIFF or LIST chunk with children.
class TAviList : public TAviChunk {
 public:
  TAviList(uint32_t name, QFile* file, uint32_t listType);
  TAviList* AddList(uint32_t name, uint32_t listType);
  TAviChunk* AddChunk(uint32_t name, const void* data, uint32_t size);
  // Writes the header, every child, then the header again with the size the children took.
  bool Write() override;
  void Clear();

  int64_t ListPos = -1;  // file position of the list's header, -1 until written
  uint32_t ListSize = 0;
  uint32_t ListType;
  std::vector<std::unique_ptr<TAviChunk>> Children;
};

// What the user is told when a movie reached the largest size an AVI file can hold.
QString SizeLimitMessage(int32_t framesWritten);

class TAviWriter {
 public:
  // The largest AVI file we write (2 GiB).
  static constexpr int64_t kMaxAviFileSize = int64_t(1) << 31;

  TAviWriter();
  ~TAviWriter();  // closes an open file cleanly
  TAviWriter(const TAviWriter&) = delete;
  TAviWriter& operator=(const TAviWriter&) = delete;

  // Begins compression with compressor and writes the header tree. False when the codec refuses
  // (after saying so) or the file cannot be made; a failed Open leaves no file behind.
  bool Open(int32_t reserved, const QString& fileName, const TMovieFormat& format,
            TAviCompress* compressor);
  // Compresses the frame bitmap and writes it. At the size limit the file is closed, the user is
  // told, and the result is false.
  bool WriteFrame(TMovieFrame& frame);
  // The same, with the sound that plays with the frame (soundSize bytes, soundCount adding to the
  // stream length), written just before it: both go into the file or neither does.
  bool WriteFrame(TMovieFrame& frame, const void* sound, int32_t soundSize, int32_t soundCount);
  // Writes one audio chunk of size bytes; count adds to the stream length. False without audio.
  bool WriteAudio(const void* buffer, int32_t size, int32_t count);
  // Appends the index and rewrites the headers; frameRate above 0 replaces the rate given to
  // Open. True when every write succeeded. After a failed write nothing more is written: the
  // file keeps the chunks written before, readable by walking the movie list.
  bool Close(Extended frameRate);
  // Why the first write (or the creation of the file) failed; empty when none did.
  const QString& ErrorText() const { return errorText_; }
  // Video frames completely in the file.
  int32_t FramesWritten() const { return framesWritten_; }
  TDIBBitmap* GetFrameBitmap();  // the compressor's frame bitmap: render each frame there
  bool IsOpen() const { return opened_; }

  // The size at which the writer stops; lowered by tests.
  int64_t MaxFileSize = kMaxAviFileSize;
  // A writer used on a worker thread: it lets no messages run between frames and does not tell
  // the user itself that the size limit was reached; its owner asks SizeLimitReached.
  bool Background = false;
  bool SizeLimitReached() const { return sizeLimitReached_; }

 private:
  void ComputeHeaders();
  bool BuildAndWriteHeaders();
  bool WriteChunk(uint32_t id, uint32_t flags, const void* data, int32_t size);
  // Whether chunks of these sizes still fit below MaxFileSize with their index entries.
  bool FitsLimit(std::initializer_list<int32_t> sizes) const;
  void StopAtSizeLimit();
  void Abandon();  // a failed Open: close and remove what it created
  // Appends the index and puts the totals into the headers.
  void Finish();
  // Notes the first failed write and its cause; false.
  bool Failed(QFileDevice& file);

  int32_t indexCount_ = 0;
  TAviCompress* compressor_ = nullptr;
  int32_t reserved_ = 0;
  std::unique_ptr<QFile> file_;
  std::unique_ptr<QTemporaryFile> index_;
  bool opened_ = false;
  bool writeFailed_ = false;
  QString errorText_;
  bool sizeLimitReached_ = false;
  std::unique_ptr<TAviList> riff_;
  // Working values of the open file.
  bool withAudio_ = false;
  Extended frameRate_ = 0;
  int32_t frameCount_ = 0;
  int32_t streams_ = 1;
  uint32_t maxVideoChunk_ = 0;
  uint32_t videoQuality_ = 10000;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Extended headerFrameRate_ = 0;
  TFormatBlock audioFormat_;
  uint32_t maxAudioChunk_ = 0;
  int32_t audioInitialFrames_ = 0;
  uint32_t handler_ = 0;
  uint32_t videoChunkId_ = 0;
  TAviChunk* avihChunk_ = nullptr;
  TAviChunk* videoStrhChunk_ = nullptr;
  TAviChunk* audioStrhChunk_ = nullptr;
  TAviChunk* dmlhChunk_ = nullptr;
  int64_t moviListPos_ = 0;
  int32_t framesWritten_ = 0;
  int64_t audioBytes_ = 0;
  int64_t audioLength_ = 0;
  // The header records as written (little-endian bytes).
  uint8_t mainHeader_[56] = {};
  uint8_t videoHeader_[56] = {};
  uint8_t audioHeader_[56] = {};
  uint8_t dmlh_[248] = {};
  QByteArray videoFormat_;  // BITMAPINFOHEADER and the codec's extra bytes
  TMovieFormat format_;
  QString fileName_;
};

}  // namespace kv
