/*
 * Writes an AVI movie in one pass from start to end, then goes back to fill in the totals. Open
 * asks the compressor to begin, opens the file unbuffered and a temporary file for the index, and
 * writes the header lists with zero totals, followed by an open movi list. WriteFrame and
 * WriteAudio append sound and video chunks and log one 16-byte index entry per chunk in the
 * temporary file, and FitsLimit stops the movie before it would pass MaxFileSize. Close copies the
 * index to the end as idx1, recomputes the headers and writes them back over the same bytes, then
 * patches the RIFF and movi sizes. The first write failure is latched, and after it no frame,
 * sound or closing step writes.
 */
#include "media/MyAviWriter.h"

#include <QDir>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>

#include "platform/FileWrites.h"
#include "platform/FrameRate.h"
#include "platform/LittleEndian.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

constexpr uint32_t kRIFF = fourCCOf("RIFF");
constexpr uint32_t kLIST = fourCCOf("LIST");
constexpr uint32_t kJUNK = fourCCOf("JUNK");
// Each stream's format chunk is followed by this much zero padding, so a codec's extra format
// bytes can grow into it without moving later data.
constexpr int kStreamJunk = 4112;  // padding after each stream's format
constexpr int kHeaderJunk = 1528;  // padding at the end of the header list
constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kInterleaved = 0x100;
// One zero-filled block serves every JUNK chunk; it is as large as the largest chunk written from
// it.
const uint8_t kZeros[kStreamJunk] = {};

// A rate whose header values (its fraction, microseconds per frame) fit their 32-bit fields.
bool usableRate(Extended rate) {
  // NaN and infinities fail isfinite. The bounds and the microseconds check keep the header
  // fraction and the per-frame time in range, and a frame time that rounds to 0 also fails.
  return std::isfinite(double(rate)) && rate >= Extended(0.001) && rate <= Extended(100000) &&
         ExactFrameRate(rate).MicroSecPerFrame() > 0;
}

uint32_t clampU32(int64_t v) {
  // Example: -5 gives 0 and 5,000,000,000 gives 4294967295, so totals past 32 bits stick at the
  // top instead of wrapping.
  return uint32_t(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

}  // namespace

// ---- chunks

TAviChunk::TAviChunk(uint32_t name, uint32_t size, const void* data, QFile* file)
    : Data(data), Size(size), Name(name), File(file) {}

// The first call writes at the current position and records DataPos just after the 8-byte head.
// Later calls seek back to DataPos - 8 and write head and data again over the old bytes, which
// keeps the file intact only because Size is the same each time. Data is read through the pointer
// on every call, so the buffer's current contents are what land.
bool TAviChunk::Write() {
  if (DataPos >= 0 && !File->seek(DataPos - 8)) return false;
  uint8_t head[8];
  put32(head, Name);
  put32(head + 4, Size);
  if (!writeAll(*File, head, 8)) return false;
  if (DataPos < 0) DataPos = File->pos();
  // An odd size gets one pad byte, the terminating zero of the empty literal, so the next chunk
  // starts on an even offset.
  return writeAll(*File, Data, Size) && ((Size & 1) == 0 || writeAll(*File, "", 1));
}

TAviList::TAviList(uint32_t name, QFile* file, uint32_t listType)
    : TAviChunk(name, 0, nullptr, file), ListType(listType) {}

TAviList* TAviList::AddList(uint32_t name, uint32_t listType) {
  // Children own the chunks; the raw pointers handed out stay valid until Clear or the list's
  // destruction.
  Children.push_back(std::make_unique<TAviList>(name, File, listType));
  // The child just pushed is the TAviList made on the line before, so the cast matches its real
  // type.
  return static_cast<TAviList*>(Children.back().get());
}

TAviChunk* TAviList::AddChunk(uint32_t name, const void* data, uint32_t size) {
  Children.push_back(std::make_unique<TAviChunk>(name, size, data, File));
  return Children.back().get();
}

bool TAviList::Write() {
  auto writeHead = [this] {
    uint8_t head[12];
    put32(head, Name);
    put32(head + 4, ListSize);
    put32(head + 8, ListType);
    return writeAll(*File, head, 12);
  };
  // The first failure ends the list: nothing is written back over what may not be there.
  ListPos = File->pos();
  if (!writeHead()) return false;
  for (auto& child : Children)
    if (!child->Write()) return false;
  const int64_t end = File->pos();
  // The size counts from the list type on. A list holding one chunk of 56 data bytes ends 12 + 64
  // = 76 bytes after ListPos, so ListSize is 68.
  ListSize = uint32_t(end - ListPos - 8);
  // The head is written again with the real size, and the position returns to the end so writing
  // can go on after the list.
  return File->seek(ListPos) && writeHead() && File->seek(end);
}

void TAviList::Clear() {
  Children.clear();
}

// ---- the writer

TAviWriter::TAviWriter() = default;

TAviWriter::~TAviWriter() {
  // A writer never opened, or already closed, has nothing to finish; any exception from Close is
  // kept from leaving the destructor.
  if (!opened_) return;
  try {
    Close(0);
  } catch (...) {
  }
}

TDIBBitmap* TAviWriter::GetFrameBitmap() {
  return compressor_ ? compressor_->GetFrameBitmap() : nullptr;
}

bool TAviWriter::Failed(QFileDevice& file) {
  // Only the first failure's text is kept. The result is always false, so a write expression can
  // end with || Failed(f).
  if (!writeFailed_) {
    writeFailed_ = true;
    errorText_ = writeFailureText(file);
  }
  return false;
}

// Called at Open with zero totals and again by Finish with the final counts. The header chunks
// point at these arrays, so the next Write of each chunk carries the new values into the file.
void TAviWriter::ComputeHeaders() {
  // The stream header holds the rate as its exact fraction; the main header's microseconds are
  // rounded from it.
  const TFrameRate rate = ExactFrameRate(headerFrameRate_);
  // The offsets follow the AVI main header layout; the zero fill leaves every field not set here
  // at 0.
  uint8_t* m = mainHeader_;
  std::fill(std::begin(mainHeader_), std::end(mainHeader_), 0);
  put32(m + 0, rate.MicroSecPerFrame());
  put32(m + 12, kHasIndex | kInterleaved);
  put32(m + 16, uint32_t(framesWritten_));
  put32(m + 24, uint32_t(streams_));
  put32(m + 32, uint32_t(width_));
  put32(m + 36, uint32_t(height_));

  uint8_t* v = videoHeader_;
  std::fill(std::begin(videoHeader_), std::end(videoHeader_), 0);
  put32(v + 0, fourCCOf("vids"));
  put32(v + 4, handler_);
  put32(v + 20, rate.Scale);
  put32(v + 24, rate.Rate);
  put32(v + 32, uint32_t(framesWritten_));
  put32(v + 36, maxVideoChunk_);
  put32(v + 40, videoQuality_);
  put16(v + 52, uint16_t(width_));
  put16(v + 54, uint16_t(height_));

  std::fill(std::begin(audioHeader_), std::end(audioHeader_), 0);
  if (withAudio_) {
    uint8_t* a = audioHeader_;
    // Open refuses sound whose block alignment is 0, so the division below is by a positive
    // number.
    const uint32_t blockAlign = audioFormat_.blockAlign();
    const bool pcm = audioFormat_.formatTag() == WAVE_FORMAT_PCM;
    put32(a + 0, fourCCOf("auds"));
    put32(a + 16, uint32_t(audioInitialFrames_));
    put32(a + 20, blockAlign);
    // Compressed sound: its bytes per second over the movie's length, at the same frame rate
    // as the video stream, so both streams last equally long.
    uint32_t bytesPerSec = audioFormat_.avgBytesPerSec();
    // Example: 3,000,000 bytes under 250 frames at 25 frames a second is 10 seconds, giving
    // 300000; with no frames written the rate is 0.
    if (!pcm)
      bytesPerSec = framesWritten_ > 0
                        ? clampU32(Round64(Extended(audioBytes_) / rate.Seconds(framesWritten_)))
                        : 0;
    put32(a + 24, bytesPerSec);
    // The length counts blocks: what the caller counted for PCM, bytes / block alignment else.
    put32(a + 32, clampU32(pcm ? audioLength_ : audioBytes_ / blockAlign));
    put32(a + 36, maxAudioChunk_);
    put32(a + 40, 10000);
    put32(a + 44, blockAlign);
  }
  // The OpenDML header's total counts the frames written.
  put32(dmlh_, uint32_t(framesWritten_));
}

bool TAviWriter::BuildAndWriteHeaders() {
  QFile* f = file_.get();
  // The tree is rebuilt on each call, with chunks pointing at the writer's header arrays and
  // format bytes; the four kept pointers let Finish rewrite just those chunks.
  riff_ = std::make_unique<TAviList>(kRIFF, f, fourCCOf("AVI "));
  TAviList* hdrl = riff_->AddList(kLIST, fourCCOf("hdrl"));
  avihChunk_ = hdrl->AddChunk(fourCCOf("avih"), mainHeader_, sizeof mainHeader_);
  TAviList* strl = hdrl->AddList(kLIST, fourCCOf("strl"));
  videoStrhChunk_ = strl->AddChunk(fourCCOf("strh"), videoHeader_, sizeof videoHeader_);
  strl->AddChunk(fourCCOf("strf"), videoFormat_.constData(), uint32_t(videoFormat_.size()));
  // A codec's extra format bytes take their room from the padding, so that every later offset
  // stays where it always is. Extra bytes beyond the padding push the rest down instead.
  const int extra = int(videoFormat_.size()) - BitmapInfoHeader::kSize;
  // Example: 5 extra bytes make strf 5 bytes longer plus a pad byte, so the JUNK shrinks to 4106;
  // 10 extra bytes give 4102. Past 4112 extra bytes, junk goes negative and no JUNK chunk is
  // written.
  const int junk = kStreamJunk - (extra + (extra & 1));
  if (junk >= 0) strl->AddChunk(kJUNK, kZeros, uint32_t(junk));
  audioStrhChunk_ = nullptr;
  if (withAudio_) {
    TAviList* strlA = hdrl->AddList(kLIST, fourCCOf("strl"));
    audioStrhChunk_ = strlA->AddChunk(fourCCOf("strh"), audioHeader_, sizeof audioHeader_);
    // The audio format always takes TFormatBlock::kSize bytes, so its padding stays full size.
    strlA->AddChunk(fourCCOf("strf"), audioFormat_.data(), TFormatBlock::kSize);
    strlA->AddChunk(kJUNK, kZeros, kStreamJunk);
  }
  TAviList* odml = hdrl->AddList(kLIST, fourCCOf("odml"));
  dmlhChunk_ = odml->AddChunk(fourCCOf("dmlh"), dmlh_, sizeof dmlh_);
  hdrl->AddChunk(kJUNK, kZeros, kHeaderJunk);
  // Seeking to 0 puts the header at the start of the file; the RIFF size written now covers only
  // the header lists and is patched in Finish.
  if (!f->seek(0) || !riff_->Write()) return Failed(*f);
  // moviListPos_ is where the movi list's head starts; index offsets and the movi size are
  // measured from it.
  moviListPos_ = f->pos();
  uint8_t movi[12];
  put32(movi, kLIST);
  // Finish writes the real size.
  put32(movi + 4, 0);
  put32(movi + 8, fourCCOf("movi"));
  return writeAll(*f, movi, 12) || Failed(*f);
}

void TAviWriter::Abandon() {
  // Used when Open fails after BeginCompress succeeded: the partly written file is removed from
  // disk and the compressor is ended so it is not left begun.
  if (file_) {
    file_->close();
    QFile::remove(fileName_);
  }
  file_.reset();
  index_.reset();
  riff_.reset();
  avihChunk_ = videoStrhChunk_ = audioStrhChunk_ = dmlhChunk_ = nullptr;
  opened_ = false;
  if (compressor_) compressor_->EndCompress();
}

bool TAviWriter::Open(int32_t reserved, const QString& fileName, const TMovieFormat& format,
                      TAviCompress* compressor) {
  // Opening again first finishes the movie that is already open.
  if (opened_) Close(0);
  format_ = format;
  compressor_ = compressor;
  reserved_ = reserved;
  fileName_ = fileName;
  // Counters and error state are reset before any check, so a failed Open leaves no totals from an
  // earlier movie.
  indexCount_ = 0;
  framesWritten_ = 0;
  audioBytes_ = 0;
  audioLength_ = 0;
  maxVideoChunk_ = 0;
  maxAudioChunk_ = 0;
  writeFailed_ = false;
  errorText_.clear();
  sizeLimitReached_ = false;
  std::fill(std::begin(dmlh_), std::end(dmlh_), 0);
  if (!compressor_) return false;
  if (!usableRate(format.FrameRate)) {
    ui().showMessage(QStringLiteral("Can not write a movie at this frame rate."));
    return false;
  }
  withAudio_ = format.WithAudio != 0;
  frameRate_ = format.FrameRate;
  frameCount_ = format.FrameCount;
  streams_ = withAudio_ ? 2 : 1;
  videoQuality_ = 10000;
  width_ = format.Width;
  height_ = format.Height;
  headerFrameRate_ = format.FrameRate;
  audioFormat_ = format.AudioFormat;
  audioInitialFrames_ = 0;
  if (withAudio_) {
    if (audioFormat_.blockAlign() == 0) {
      ui().showMessage(QStringLiteral("Can not write sound of this format."));
      return false;
    }
    // The sound's lead over the video, counted in frames: 25 frames a second times 0.4 seconds
    // gives 10. A negative, huge or non-finite product gives 0.
    const Extended initial = frameRate_ * format.FrameDuration;
    audioInitialFrames_ =
        std::isfinite(double(initial)) && initial >= 0 && initial < 1e6 ? Round(initial) : 0;
  }

  // The codec is asked first, so that a refusal leaves any existing file as it was.
  TCompressFormat cf;
  cf.FrameRate = frameRate_;
  cf.Width = width_;
  cf.Height = height_;
  cf.FrameCount = frameCount_;
  cf.PixelFormat = pf24bit;
  if (!compressor_->BeginCompress(cf)) {
    if (compressor_->SizeRefused())
      ui().showMessage(
          QStringLiteral("This codec can not encode frames of %1 x %2.").arg(width_).arg(height_));
    else
      ui().showMessage(QStringLiteral("Can not initiate encoding with this codec.\n") +
                       QStringLiteral("Most likely it can only be used for decoding."));
    return false;
  }
  // The video format is the codec's bitmap header followed by its extra bytes;
  // BuildAndWriteHeaders sizes the padding from the extra part.
  videoFormat_ = QByteArray(BitmapInfoHeader::kSize, '\0');
  cf.OutputHeader.toBytes(reinterpret_cast<uint8_t*>(videoFormat_.data()));
  videoFormat_ += cf.OutputExtra;
  const uint32_t selected = compressor_->GetSelectedHandler();
  // No selected handler means uncompressed frames, with handler DIB and chunk id 00db; a codec's
  // frames go in 00dc chunks.
  handler_ = selected ? selected : fourCCOf("DIB ");
  videoChunkId_ = selected ? fourCCOf("00dc") : fourCCOf("00db");

  // Unbuffered: a failed write is known at once, and no bytes wait in a buffer to land later
  // wherever the file position has moved to meanwhile.
  file_ = std::make_unique<QFile>(fileName);
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    errorText_ = file_->errorString();
    file_.reset();
    compressor_->EndCompress();
    return false;
  }
  // The index is kept outside the movie because idx1 must follow all the movie data, whose length
  // is known only at Close.
  index_ = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                            QStringLiteral("/kinovanta-index-XXXXXX.tmp"));
  if (!index_->open()) {
    errorText_ = QStringLiteral("the index can not be kept in ") + QDir::tempPath() +
                 QStringLiteral(": ") + index_->errorString();
    Abandon();
    return false;
  }
  opened_ = true;
  ComputeHeaders();
  if (!BuildAndWriteHeaders()) {
    Abandon();
    return false;
  }
  return true;
}

bool TAviWriter::FitsLimit(std::initializer_list<int32_t> sizes) const {
  // The chunks, their index entries and the index's own header must all still fit.
  int64_t after = file_->pos() + 8 + 16 * int64_t(indexCount_);
  for (const int32_t size : sizes) after += 8 + int64_t(size) + (size & 1) + 16;
  return after <= MaxFileSize;
}

QString SizeLimitMessage(int32_t framesWritten) {
  return QStringLiteral(
             "The movie reached the largest size an AVI file can hold (2 GB). "
             "The file was closed after %1 frames.")
      .arg(framesWritten);
}

void TAviWriter::StopAtSizeLimit() {
  // The count is read before Close so the message names the frames in the finished file;
  // Background suppresses the message.
  const int32_t written = framesWritten_;
  Close(0);
  sizeLimitReached_ = true;
  if (!Background) ui().showMessage(SizeLimitMessage(written));
}

// The index entry is written first, with the chunk's offset from the movi list's type field: the
// first chunk, right after the 12-byte movi head, has offset 4. When the index write fails,
// nothing goes into the movie.
bool TAviWriter::WriteChunk(uint32_t id, uint32_t flags, const void* data, int32_t size) {
  uint8_t entry[16];
  put32(entry, id);
  put32(entry + 4, flags);
  put32(entry + 8, uint32_t(file_->pos() - moviListPos_ - 8));
  put32(entry + 12, uint32_t(size));
  if (!writeAll(*index_, entry, 16)) return Failed(*index_);
  // indexCount_ rises even if the chunk itself then fails; the latched failure keeps Finish from
  // running.
  ++indexCount_;
  uint8_t head[8];
  put32(head, id);
  put32(head + 4, uint32_t(size));
  QFile& f = *file_;
  return (writeAll(f, head, 8) && writeAll(f, data, size) &&
          ((size & 1) == 0 || writeAll(f, "", 1))) ||
         Failed(f);
}

bool TAviWriter::WriteFrame(TMovieFrame& frame) {
  return WriteFrame(frame, nullptr, 0, 0);
}

// Every check runs before the compressor is called. A frame that compresses but would pass the
// size limit is dropped, and the movie is closed at its previous frame.
bool TAviWriter::WriteFrame(TMovieFrame& frame, const void* sound, int32_t soundSize,
                            int32_t soundCount) {
  if (!opened_ || writeFailed_) return false;
  if (soundSize < 0 || (soundSize > 0 && (!sound || !withAudio_))) return false;
  if (!compressor_->CompressFrame(frame)) return false;
  const int32_t size = frame.OutputSize;
  if (size < 0 || (size > 0 && !frame.OutputData)) return false;
  // Sound and frame are checked together, so both go in or neither does.
  if (!(soundSize > 0 ? FitsLimit({soundSize, size}) : FitsLimit({size}))) {
    StopAtSizeLimit();
    return false;
  }
  bool ok = true;
  // Sound is written before its frame, and if it fails the frame is not written.
  if (soundSize > 0) {
    audioLength_ += soundCount;
    audioBytes_ += soundSize;
    maxAudioChunk_ = std::max(maxAudioChunk_, uint32_t(soundSize));
    ok = WriteChunk(fourCCOf("01wb"), 0, sound, soundSize);
  }
  const uint32_t padded = uint32_t(size) + uint32_t(size & 1);
  maxVideoChunk_ = std::max(maxVideoChunk_, padded);
  // Uncompressed frames stand alone: every one is a key frame.
  const uint32_t flags = handler_ == fourCCOf("DIB ") ? kKeyFrameFlag : frame.OutputFlags;
  ok = ok && WriteChunk(videoChunkId_, flags, frame.OutputData, size);
  // Yields to the interface between frames unless working in the background, pausing briefly after
  // large frames.
  if (!Background) {
    ui().processMessages();
    if (padded > 50000) ui().sleep(2);
  }
  if (!ok) return false;
  // Only a frame whose chunks all went in is counted; this count fills the headers at Close.
  ++framesWritten_;
  return true;
}

bool TAviWriter::WriteAudio(const void* buffer, int32_t size, int32_t count) {
  // Sound chunks written between frames; a size of 0 still writes an empty chunk and an index
  // entry.
  if (!opened_ || !withAudio_ || writeFailed_) return false;
  if (size < 0 || (size > 0 && !buffer)) return false;
  if (!FitsLimit({size})) {
    StopAtSizeLimit();
    return false;
  }
  audioLength_ += count;
  audioBytes_ += size;
  maxAudioChunk_ = std::max(maxAudioChunk_, uint32_t(size));
  return WriteChunk(fourCCOf("01wb"), 0, buffer, size);
}

bool TAviWriter::Close(Extended frameRate) {
  // Closing again, including after StopAtSizeLimit's own Close, only reports whether a write
  // failed.
  if (!opened_) return !writeFailed_;
  // A usable rate given here replaces the rate only in the headers Finish writes; 0 keeps the rate
  // given to Open.
  if (frameRate > 0 && usableRate(frameRate)) headerFrameRate_ = frameRate;
  compressor_->EndCompress();
  // After a failed write the file stays as it stands: its headers are those of a movie still
  // being written, which readers take as "read the chunks up to the end of the file". Going
  // back over them could only make things worse.
  if (!writeFailed_) Finish();
  file_->close();
  file_.reset();
  index_.reset();
  riff_.reset();
  avihChunk_ = videoStrhChunk_ = audioStrhChunk_ = dmlhChunk_ = nullptr;
  opened_ = false;
  return !writeFailed_;
}

void TAviWriter::Finish() {
  QFile& f = *file_;
  // The index.
  const int64_t moviEnd = f.pos();
  // Taken before idx1 is appended, so the movi size covers the movie chunks only.
  const uint32_t moviSize = uint32_t(moviEnd - moviListPos_ - 8);
  uint8_t head[8];
  put32(head, fourCCOf("idx1"));
  put32(head + 4, uint32_t(indexCount_) * 16);
  if (!writeAll(f, head, 8)) {
    Failed(f);
    return;
  }
  // The temporary file is flushed and rewound before its entries are copied back.
  if (!index_->flush() || !index_->seek(0)) {
    Failed(*index_);
    return;
  }
  // Copied in pieces of up to 64 KiB: 10000 entries are 160000 bytes, read as 65536, 65536 and
  // 28928.
  int64_t left = int64_t(indexCount_) * 16;
  char buffer[65536];
  while (left > 0) {
    const int64_t n = index_->read(buffer, std::min<int64_t>(left, sizeof buffer));
    if (n <= 0) {
      Failed(*index_);
      return;
    }
    if (!writeAll(f, buffer, n)) {
      Failed(f);
      return;
    }
    left -= n;
  }

  // The headers, now with their totals.
  ComputeHeaders();
  // The file's full length after the index. The RIFF size is that length minus its own 8-byte
  // head, written at offset 4; the movi size goes right after the movi list's LIST id.
  const int64_t length = f.size();
  uint8_t size[4];
  put32(size, uint32_t(length - 8));
  uint8_t movi[4];
  put32(movi, moviSize);
  // Each header chunk rewrites itself at the DataPos it recorded on its first write; their sizes
  // are unchanged, so nothing else moves.
  const bool ok = avihChunk_->Write() && videoStrhChunk_->Write() &&
                  (!audioStrhChunk_ || audioStrhChunk_->Write()) && dmlhChunk_->Write() &&
                  f.seek(4) && writeAll(f, size, 4) && f.seek(moviListPos_ + 4) &&
                  writeAll(f, movi, 4);
  if (!ok) Failed(f);
}

}  // namespace kv
