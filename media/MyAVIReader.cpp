#include "media/MyAVIReader.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <new>

#include "media/ErrorReport.h"
#include "media/Globals.h"
#include "media/MyCommonParams.h"
#include "media/MyWavWriter.h"
#include "media/PreviewState.h"
#include "platform/Exceptions.h"
#include "platform/LittleEndian.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "platform/VideoDecoder.h"

namespace kv {

namespace {

bool sameId(const uint8_t* got, const char* want, bool exactCase) {
  for (int i = 0; i < 4; ++i) {
    char a = char(got[i]), b = want[i];
    if (!exactCase) {
      if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = char(b - 'a' + 'A');
    }
    if (a != b) return false;
  }
  return true;
}

// The largest video format kept (codec extras, palette); anything larger is not a real header.
constexpr uint32_t kMaxVideoFormat = 1 << 20;
// The largest sound buffer the compressed path keeps.
constexpr int32_t kMaxCompBuffer = 1048576;
// The largest period of sound one read hands out.
constexpr int64_t kMaxPeriodBytes = int64_t(64) << 20;

// Bytes of one frame period of sound; 0 when there is none or it is absurdly long.
int64_t PeriodBytes(const TFormatBlock& format, Extended frameRate) {
  try {
    const int64_t bytes = FrameSoundBytes(format, frameRate);
    return bytes <= kMaxPeriodBytes ? bytes : 0;
  } catch (const EIntOverflow&) {
    return 0;
  }
}

// Reads the RIFF structure, every position and size checked against the file in 64 bits.
class RiffInput {
 public:
  explicit RiffInput(QFile& f) : file(f), size(f.size()) {}
  int64_t pos() const { return file.pos(); }
  bool seek(int64_t p) { return p >= 0 && p <= size && file.seek(p); }
  bool read(void* data, int64_t n) {
    if (n < 0 || n > size - pos()) return false;
    return file.read(static_cast<char*>(data), n) == n;
  }
  bool u32(uint32_t& v) {
    uint8_t b[4];
    if (!read(b, 4)) return false;
    v = le32(b);
    return true;
  }
  // Reads four bytes and compares them with id, ignoring letter case.
  bool expect(const char* id) {
    uint8_t b[4];
    return read(b, 4) && sameId(b, id, false);
  }

  QFile& file;
  const int64_t size;
};

void parseMainHeader(const uint8_t* b, TAviMainHeader& h) {
  uint32_t* f[] = {
      &h.MicroSecPerFrame, &h.MaxBytesPerSec, &h.PaddingGranularity,  &h.Flags,      &h.TotalFrames,
      &h.InitialFrames,    &h.Streams,        &h.SuggestedBufferSize, &h.Width,      &h.Height,
      &h.Reserved[0],      &h.Reserved[1],    &h.Reserved[2],         &h.Reserved[3]};
  for (int i = 0; i < 14; ++i) *f[i] = le32(b + 4 * i);
}

void parseStreamHeader(const uint8_t* b, TAviStreamHeader& h) {
  h.fccType = le32(b);
  h.fccHandler = le32(b + 4);
  h.Flags = le32(b + 8);
  h.Priority = le16(b + 12);
  h.Language = le16(b + 14);
  h.InitialFrames = le32(b + 16);
  h.Scale = le32(b + 20);
  h.Rate = le32(b + 24);
  h.Start = le32(b + 28);
  h.Length = le32(b + 32);
  h.SuggestedBufferSize = le32(b + 36);
  h.Quality = le32(b + 40);
  h.SampleSize = le32(b + 44);
}

bool sizeIsSane(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= kMaxVideoSide && height <= kMaxVideoSide &&
         width * height <= kMaxVideoArea;
}

// "LIST" size "strl", then "strh" of at least 48 bytes: its first 48 bytes into header. listEnd
// receives the end of the stream list; the input stands after the strh data.
bool readStreamHeader(RiffInput& in, int64_t parentEnd, TAviStreamHeader& header,
                      int64_t& listEnd) {
  uint32_t listSize = 0, strhSize = 0;
  if (!in.expect("LIST") || !in.u32(listSize)) return false;
  listEnd = in.pos() + int64_t(listSize);
  if (listEnd > parentEnd) return false;
  if (!in.expect("strl") || !in.expect("strh") || !in.u32(strhSize)) return false;
  if (strhSize < 48) return false;
  const int64_t strhStart = in.pos();
  if (strhStart + int64_t(strhSize) > listEnd) return false;
  uint8_t b[48];
  if (!in.read(b, 48)) return false;
  parseStreamHeader(b, header);
  return in.seek(strhStart + int64_t(strhSize));
}

}  // namespace

// ---- TCompAudBuffer

void TCompAudBuffer::Reset() {
  std::vector<uint8_t>().swap(Data);
  FrameBytes = 0;
  ReadPos = WritePos = 0;
  NextChunk = 0;
  FirstRead = true;
}

void TCompAudBuffer::Compact() {
  if (ReadPos <= 0) return;
  const int32_t available = Available();
  if (available > 0) std::memmove(Data.data(), Data.data() + ReadPos, size_t(available));
  ReadPos = 0;
  WritePos = available;
}

void TCompAudBuffer::RaiseSize(int32_t NewSize) {
  Compact();
  if (NewSize < WritePos)
    ShowErrorReport(QStringLiteral("RaiseSize error. Too small newsize=") + QString::number(NewSize));
  Data.resize(size_t(NewSize));
}

// ---- TAVIMMIOReader

TAVIMMIOReader::TAVIMMIOReader() = default;
TAVIMMIOReader::~TAVIMMIOReader() = default;

bool TAVIMMIOReader::Open(const TAviReader& reader) {
  Close();
  FileName = reader.FileName;
  File.setFileName(FileName);
  if (!File.open(QIODevice::ReadOnly)) return false;
  Index = reader.FrameIndex;
  DataBase = reader.RelativeOffsets ? reader.MoviPosition : 0;
  const TAviStreamHeader& h = reader.VideoHeader;
  Length = int32_t(std::min<uint32_t>(h.Length, INT32_MAX));
  MsPerFrame = h.Rate ? Extended(h.Scale) * 1000 / Extended(h.Rate) : 0;
  const int64_t w = reader.VideoFormat.biWidth, hh = reader.VideoFormat.biHeight;
  Width = int32_t(std::min<int64_t>(std::abs(w), kMaxVideoSide));
  Height = int32_t(std::min<int64_t>(std::abs(hh), kMaxVideoSide));

  // Decoding of a frame starts at the last key frame at or before the last chunk with data at or
  // before it. Without any key frame marked, decoding starts at the first chunk.
  KeyBefore.assign(Index.size(), -1);
  DataBefore.assign(Index.size(), -1);
  bool anyKey = false;
  for (const TPictInfo& p : Index)
    if ((p.Flags & AVIIF_KEYFRAME) && p.Size > 0) anyKey = true;
  int32_t lastData = -1, lastKey = -1;
  for (size_t i = 0; i < Index.size(); ++i) {
    if (Index[i].Size > 0) {
      lastData = int32_t(i);
      if (lastKey < 0 || (anyKey && (Index[i].Flags & AVIIF_KEYFRAME))) lastKey = int32_t(i);
    }
    DataBefore[i] = lastData;
    KeyBefore[i] = lastKey;
  }

  Decoder = std::make_unique<VideoDecoder>();
  if (!Decoder->open(reader.VideoFormat.biCompression, reader.VideoHeader.fccHandler,
                     reader.VideoFormatBytes.data(), reader.VideoFormatBytes.size(), -1))
    Decoder.reset();  // the file opens; its frames cannot be drawn
  IsOpen = true;
  return true;
}

void TAVIMMIOReader::Close() {
  Decoder.reset();
  if (File.isOpen()) File.close();
  Index.clear();
  KeyBefore.clear();
  DataBefore.clear();
  IsOpen = false;
  LastFrame = 0;
  FileName.clear();
  NextSend = 0;
  StartKey = 0;
  Started = Ended = false;
}

bool TAVIMMIOReader::ReadChunk(int32_t index) {
  const TPictInfo& p = Index[size_t(index)];
  uint8_t* buffer = Decoder->chunkBuffer(p.Size);
  if (!buffer) return false;
  const int64_t at = DataBase + int64_t(p.Offset) + 8;
  return File.seek(at) && File.read(reinterpret_cast<char*>(buffer), p.Size) == int64_t(p.Size);
}

void TAVIMMIOReader::DecodeUpTo(int32_t target) {
  VideoDecoder& d = *Decoder;
  const int32_t count = int32_t(Index.size());
  for (;;) {
    if (d.hasWaiting()) {
      if (d.waitingSlot() > target) return;  // the picture before it stands for the target
      d.acceptWaiting();
      if (d.currentSlot() == target) return;
      continue;
    }
    const VideoDecoder::Receive r = d.receive();
    if (r == VideoDecoder::Receive::Picture) continue;
    if (r == VideoDecoder::Receive::Ended) {
      Ended = true;
      return;
    }
    if (NextSend >= count) {
      d.endOfStream();
      continue;
    }
    const int32_t c = NextSend++;
    if (Index[size_t(c)].Size == 0) continue;  // a repeated picture: nothing to decode
    if (ReadChunk(c)) d.send(c, Index[size_t(c)].Size);
  }
}

bool TAVIMMIOReader::DecodeFrame(int32_t n, TBitmap& Bitmap) {
  if (!Decoder || n < 0 || size_t(n) >= Index.size()) return false;
  const int32_t target = DataBefore[size_t(n)];
  if (target < 0) return false;
  VideoDecoder& d = *Decoder;
  if (!(d.hasCurrent() && d.currentSlot() == target)) {
    int32_t key = KeyBefore[size_t(target)];
    const bool forward = Started && target >= StartKey && key < NextSend &&
                         !(d.hasCurrent() && d.currentSlot() > target);
    bool restart = !forward;
    for (;;) {
      if (restart) {
        d.restart();
        NextSend = key;
        StartKey = key;
        Started = true;
        Ended = false;
      }
      DecodeUpTo(target);
      // The first picture of a key frame may show later than the frame asked for (B-frames of an
      // open group before it): decoding then starts at the key frame before.
      if (d.hasCurrent() || key <= 0 || !restart) break;
      const int32_t earlier = KeyBefore[size_t(key - 1)];
      if (earlier < 0 || earlier >= key) break;
      key = earlier;
    }
  }
  if (!d.hasCurrent() || d.currentSlot() > target) return false;
  if (!d.drawCurrent(Bitmap)) return false;
  LastFrame = n;
  return true;
}

bool TAVIMMIOReader::GetFrame(int32_t Index_, TBitmap& Bitmap, TColor brushColor) {
  if (!Decoder) return false;
  if (int64_t(Index_) > int64_t(Length) - 1) {
    Bitmap.fill(brushColor);
    LastFrame = Index_;
    return true;
  }
  return DecodeFrame(Index_, Bitmap);
}

// ---- TAviReader

TAviReader::TAviReader() = default;

TAviReader::~TAviReader() {
  Close();
}

bool TAviReader::IsOpen() const {
  return PreviewState.Active ? true : Opened;
}

int32_t TAviReader::GetWidth() const {
  return PreviewState.Active ? PreviewState.Params.PreviewWidth : int32_t(MainHeader.Width);
}

int32_t TAviReader::GetHeight() const {
  return PreviewState.Active ? PreviewState.Params.PreviewHeight : int32_t(MainHeader.Height);
}

int32_t TAviReader::GetFrameCount() const {
  return int32_t(std::min<uint32_t>(MainHeader.TotalFrames, INT32_MAX));
}

Extended TAviReader::GetFrameRate() const {
  if (MainHeader.MicroSecPerFrame == 0) return 0;
  return Extended(1000000) / Extended(MainHeader.MicroSecPerFrame);
}

Extended TAviReader::GetDuration() const {
  const int64_t micro = int64_t(MainHeader.TotalFrames) * int64_t(MainHeader.MicroSecPerFrame);
  return Extended(micro) / Extended(1000000);
}

int64_t TAviReader::ChunkData(uint32_t offset) const {
  return int64_t(offset) + 8 + (RelativeOffsets ? MoviPosition : 0);
}

bool TAviReader::ReadAt(int64_t position, void* data, int64_t size) {
  if (size == 0) return true;
  return FileHandle.isOpen() && FileHandle.seek(position) &&
         FileHandle.read(static_cast<char*>(data), size) == size;
}

bool TAviReader::Open(const QString& name) {
  Close();
  Tag = -1;
  FileName = name;
  EscapePressed = false;
  const QFileInfo info(name);
  if (!info.exists() || !info.isFile()) return false;
  bool ok = false;
  FileHandle.setFileName(name);
  if (FileHandle.open(QIODevice::ReadOnly)) {
    try {
      ok = ParseHeaders();
      if (ok) {
        FrameReader = std::make_unique<TAVIMMIOReader>();
        ok = FrameReader->Open(*this);
      }
    } catch (const EIntOverflow&) {
      ok = false;  // numbers of a damaged header
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) {
    Close();
    FileName = name;
    if (!Quiet) ui().showMessage(QStringLiteral("Can not open ") + name);
    return false;
  }
  Opened = true;
  return true;
}

void TAviReader::Close() {
  CloseAudio();
  if (FrameReader) FrameReader->Close();
  FrameReader.reset();
  if (FileHandle.isOpen()) FileHandle.close();
  Opened = false;
  HasAudioStream = AudioDecodable = false;
  AudioReady = false;
  LeadFrames = 0;
  RelativeOffsets = false;
  Tag = -1;
  AudioIndex.clear();
  FrameIndex.clear();
}

bool TAviReader::ParseHeaders() {
  MainHeader = {};
  VideoHeader = {};
  AudioHeader = {};
  VideoFormat = {};
  VideoFormatBytes.clear();
  SourceFormat.clear();
  PcmFormat.clear();
  MoviPosition = MoviEnd = 0;
  RiffInput in(FileHandle);

  uint32_t hdrlSize = 0, avihSize = 0;
  if (!in.expect("RIFF") || !in.u32(RiffSize) || !in.expect("AVI ") || !in.expect("LIST") ||
      !in.u32(hdrlSize))
    return false;
  const int64_t hdrlEnd = in.pos() + int64_t(hdrlSize);
  if (hdrlEnd > in.size) return false;
  if (!in.expect("hdrl") || !in.expect("avih") || !in.u32(avihSize) || avihSize != 56) return false;
  uint8_t avih[56];
  if (!in.read(avih, 56)) return false;
  parseMainHeader(avih, MainHeader);
  if (!sizeIsSane(MainHeader.Width, MainHeader.Height)) return false;

  // The first stream list is taken as the video.
  int64_t listEnd = 0;
  if (!readStreamHeader(in, hdrlEnd, VideoHeader, listEnd)) return false;
  HandlerText = FourCCToText(VideoHeader.fccHandler);
  uint32_t strfSize = 0;
  if (!in.expect("strf") || !in.u32(strfSize)) return false;
  if (strfSize > kMaxVideoFormat || in.pos() + int64_t(strfSize) > listEnd) return false;
  VideoFormatBytes.resize(std::max<size_t>(strfSize, 40), 0);
  if (!in.read(VideoFormatBytes.data(), strfSize)) return false;
  if (strfSize < 40) VideoFormatBytes.resize(strfSize);
  uint8_t bih[40] = {};
  std::memcpy(bih, VideoFormatBytes.data(), std::min<size_t>(strfSize, 40));
  VideoFormat = BitmapInfoHeader::fromBytes(bih);
  CompressionText = FourCCToText(VideoFormat.biCompression);
  if (!sizeIsSane(VideoFormat.biWidth, std::abs(int64_t(VideoFormat.biHeight)))) return false;
  if (!in.seek(listEnd)) return false;

  // A second stream only when the next list is exactly "LIST" ... "strl".
  const int64_t lookAt = in.pos();
  uint8_t ahead[12];
  const bool second =
      in.read(ahead, 12) && sameId(ahead, "LIST", true) && sameId(ahead + 8, "strl", true);
  if (!in.seek(lookAt)) return false;
  HasAudioStream = AudioDecodable = false;
  if (second) {
    if (!readStreamHeader(in, hdrlEnd, AudioHeader, listEnd)) return false;
    uint32_t size = 0;
    if (!in.expect("strf") || !in.u32(size)) return false;
    if (size > TFormatBlock::kSize || in.pos() + int64_t(size) > listEnd) return false;
    uint8_t wfx[TFormatBlock::kSize] = {};
    if (!in.read(wfx, size)) return false;
    SourceFormat = TFormatBlock::fromBytes(wfx, size);
    HasAudioStream = AudioDecodable = true;
    if (SourceFormat.formatTag() == 1) {
      PcmFormat = SourceFormat;
      PcmFormat.setCbSize(18);
      const int64_t align = int64_t(SourceFormat.channels()) * (SourceFormat.bitsPerSample() / 8);
      const int64_t avg = align * int64_t(SourceFormat.samplesPerSec());
      // A PCM header whose sample frame or byte rate cannot be stored is unusable.
      if (align <= 0 || align > 0xFFFF || avg <= 0 || avg > int64_t(UINT32_MAX)) {
        AudioDecodable = false;
        PcmFormat.setBlockAlign(0);
        PcmFormat.setAvgBytesPerSec(0);
      } else {
        PcmFormat.setBlockAlign(uint16_t(align));
        PcmFormat.setAvgBytesPerSec(uint32_t(avg));
      }
    } else {
      AudioDecodable = Decoder.FindPcmFormat(SourceFormat.formatTag(), SourceFormat, PcmFormat);
    }
    if (!in.seek(listEnd)) return false;
  }

  // The movie list: chunks and lists are passed over (sizes padded to even) until LIST movi.
  for (;;) {
    const int64_t at = in.pos();
    uint8_t id[4];
    uint32_t size = 0;
    if (!in.read(id, 4) || !in.u32(size)) return false;
    const int64_t padded = (int64_t(size) + 1) & ~int64_t(1);
    int64_t next = at + 8 + padded;
    if (sameId(id, "LIST", false)) {
      uint8_t type[4];
      if (!in.read(type, 4)) return false;
      if (sameId(type, "MOVI", false)) {
        if (!in.seek(at)) return false;
        break;
      }
      if (padded < 4) return false;
    }
    if (next > in.size || !in.seek(next)) return false;
  }
  uint32_t moviSize = 0, idxSize = 0;
  if (!in.expect("LIST") || !in.u32(moviSize)) return false;
  MoviPosition = in.pos();
  if (!in.expect("movi") || moviSize < 4) return false;
  MoviEnd = MoviPosition + int64_t(moviSize);
  if (MoviEnd > in.size || !in.seek(MoviEnd)) return false;
  if (!in.expect("idx1") || !in.u32(idxSize)) return false;
  if (int64_t(idxSize) > in.size - in.pos()) return false;
  const uint32_t count = idxSize >> 4;
  std::vector<uint8_t> entries(size_t(count) * 16);
  if (!in.read(entries.data(), int64_t(entries.size()))) return false;

  const uint32_t avg = PcmFormat.avgBytesPerSec();
  const uint16_t align = PcmFormat.blockAlign();
  int32_t videoFrames = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * 16;
    const uint32_t chunkId = le32(e), flags = le32(e + 4), offset = le32(e + 8),
                   size = le32(e + 12);
    if (i == 0) RelativeOffsets = int64_t(offset) < MoviPosition;
    const char kind = char(e[2]);
    if (kind != 'd' && kind != 'w') continue;
    // Every chunk the index names lies inside the movie list.
    const int64_t data = ChunkData(offset);
    if (data < MoviPosition + 4 + 8 || data + int64_t(size) > MoviEnd) return false;
    if (kind == 'd') {
      TPictInfo p;
      p.IndexEntry = int32_t(i);
      p.ChunkId = chunkId;
      p.Flags = flags;
      p.Offset = offset;
      p.Size = size;
      FrameIndex.push_back(p);
      videoFrames = checkedAdd(videoFrames, 1);
    } else {
      TAudioInfo a;
      a.ChunkId = chunkId;
      a.Flags = flags;
      a.Offset = offset;
      a.Size = size;
      a.IndexEntry = int32_t(i);
      if (avg) a.Duration = Extended(size) / Extended(avg);
      if (align) a.SampleCount = int32_t(size / align);
      a.FirstFrame = videoFrames;
      if (!AudioIndex.empty()) {
        TAudioInfo& prev = AudioIndex.back();
        prev.LastFrame = videoFrames - 1;
        if (prev.LastFrame == prev.FirstFrame - 1) prev.LastFrame = prev.FirstFrame;
      }
      AudioIndex.push_back(a);
    }
  }
  if (!AudioIndex.empty()) AudioIndex.back().LastFrame = videoFrames - 1;

  if (!HasAudioStream) return true;
  if (FrameIndex.empty()) return false;
  if (IsAudioPCM() && AudioDecodable) BuildAudioMap();
  return true;
}

void TAviReader::BuildAudioMap() {
  const Extended rate = GetFrameRate();
  const int64_t align = PcmFormat.blockAlign();
  if (!(rate > 0) || align <= 0 || AudioIndex.empty()) return;
  int64_t frameBytes = Round64(Extended(PcmFormat.avgBytesPerSec()) / rate);
  frameBytes = frameBytes / align * align;
  if (frameBytes <= 0 || frameBytes > INT32_MAX) return;
  const int64_t frames = int64_t(FrameIndex.size());

  const TAudioInfo& first = AudioIndex.front();
  if (first.FirstFrame == 0) {
    const Extended lead =
        (Extended(first.Size) - Extended(first.LastFrame - first.FirstFrame) * frameBytes) /
        Extended(frameBytes);
    // A lead beyond the movie only moves sound past its end.
    LeadFrames = Round(std::clamp<Extended>(lead, -Extended(frames), Extended(frames)));
  }
  if (LeadFrames > 0)
    for (size_t i = 0; i < AudioIndex.size(); ++i) {
      AudioIndex[i].LastFrame = checkedAdd(AudioIndex[i].LastFrame, LeadFrames);
      if (i > 0) AudioIndex[i].FirstFrame = checkedAdd(AudioIndex[i].FirstFrame, LeadFrames);
    }
  for (const TAudioInfo& a : AudioIndex)
    for (int64_t f = a.FirstFrame, k = 0; f <= a.LastFrame && f < frames; ++f, ++k) {
      if (f < 0) continue;
      FrameIndex[size_t(f)].AudioOffset = int64_t(a.Offset) + k * frameBytes;
      FrameIndex[size_t(f)].AudioSize = int32_t(frameBytes);
    }
}

bool TAviReader::GetFrame(int32_t Index, TBitmap& Bitmap, TColor brushColor) {
  if (!Opened || !FrameReader) return false;
  if (HandlerText == QStringLiteral("DIB ")) {
    if (Index < 0 || size_t(Index) >= FrameIndex.size()) return false;
    if (Bitmap.empty()) Bitmap.setSize(int(MainHeader.Width), int(MainHeader.Height));
    return FrameReader->DecodeFrame(Index, Bitmap);
  }
  if (Bitmap.empty()) Bitmap.setSize(int(MainHeader.Width), int(MainHeader.Height));
  return FrameReader->GetFrame(Index, Bitmap, brushColor);
}

// ---- Sound

void TAviReader::PrepareAudio(int32_t, const TFormatBlock& Format, Extended FrameRate) {
  CloseAudio();
  OutputFormat = Format;
  AudioFrameRate = FrameRate;
  ReadPositionSet = false;
  ReadCursor = 0;
  ReadCursorStart = 0;
  if (!Opened || !HasAudioStream || !AudioDecodable || !(FrameRate > 0) ||
      PcmKind(Format) == TPcmKind::Invalid)
    return;
  if (IsAudioPCM()) {
    AudioReady = true;
    return;
  }
  CompBuffer.Reset();
  PendingSkip = 0;
  const int64_t frameBytes = PeriodBytes(Format, FrameRate);
  if (frameBytes <= 0) return;
  CompBuffer.FrameBytes = int32_t(frameBytes);
  PcmFormat = OutputFormat;
  AudioReady = Decoder.FindPcmFormat(SourceFormat.formatTag(), SourceFormat, PcmFormat) &&
               Decoder.OpenConversion(SourceFormat, PcmFormat) &&
               Converter.OpenConversion(PcmFormat, OutputFormat);
}

void TAviReader::CloseAudio() {
  if (!IsAudioPCM()) Decoder.CloseConversion();
  Converter.CloseConversion();
  AudioReady = false;
}

bool TAviReader::ReadAudio(int32_t FrameIndex_, std::vector<uint8_t>& Buffer, Extended StartTime) {
  Buffer.clear();
  if (!AudioReady || !Opened) return false;
  return IsAudioPCM() ? ReadAudioFrame(Buffer, StartTime)
                      : ReadCompressedAudio(FrameIndex_, Buffer);
}

bool TAviReader::ReadAudioFrame(std::vector<uint8_t>& Buffer, Extended StartTime) {
  const int64_t align = PcmFormat.blockAlign();
  if (align <= 0) return false;
  if (!ReadPositionSet) {
    int64_t position = 0;
    if (StartTime > 0) {
      Extended rest = StartTime;
      for (const TAudioInfo& a : AudioIndex) {
        if (a.Duration > rest) {
          // Seconds into this chunk, as bytes of whole sample frames.
          int64_t inside = int64_t(rest * Extended(PcmFormat.avgBytesPerSec()));
          inside = std::clamp<int64_t>(inside / align * align, 0, a.Size);
          position += inside;
          break;
        }
        rest -= a.Duration;
        position += a.Size;
      }
    }
    ReadPosition = position;
    ReadPositionSet = true;
    ReadCursor = 0;
    ReadCursorStart = 0;
  }
  const int64_t size = PeriodBytes(PcmFormat, AudioFrameRate);
  if (size <= 0) return false;
  Buffer.resize(size_t(size));
  FillSilence(Buffer.data(), Buffer.size(), PcmFormat);

  // Find the chunk holding ReadPosition, walking on from the last one found.
  if (ReadPosition < ReadCursorStart) {
    ReadCursor = 0;
    ReadCursorStart = 0;
  }
  while (ReadCursor < AudioIndex.size() &&
         ReadCursorStart + int64_t(AudioIndex[ReadCursor].Size) <= ReadPosition) {
    ReadCursorStart += AudioIndex[ReadCursor].Size;
    ++ReadCursor;
  }
  // Past the end of the sound the period stays silent (converted like sound, so that it has the
  // output's format and length).
  int64_t missing = size, written = 0;
  int64_t inside = ReadPosition - ReadCursorStart;
  for (size_t r = ReadCursor; r < AudioIndex.size() && missing > 0; ++r) {
    const TAudioInfo& a = AudioIndex[r];
    const int64_t piece = std::min<int64_t>(int64_t(a.Size) - inside, missing);
    if (piece > 0) {
      if (!ReadAt(ChunkData(a.Offset) + inside, Buffer.data() + written, piece)) return false;
      written += piece;
      missing -= piece;
      ReadPosition += piece;
    }
    inside = 0;
  }
  if (missing < 0) ShowErrorReport(QStringLiteral("TAviReader.ReadAudioFrame, ReadTotal<0"));
  return PcmTrans.ConvertBuffer(PcmFormat, OutputFormat, Buffer);
}

bool TAviReader::ReadCompressedAudio(int32_t FrameIndex_, std::vector<uint8_t>& Buffer) {
  TCompAudBuffer& b = CompBuffer;
  const int32_t frameBytes = b.FrameBytes;
  if (frameBytes <= 0) return false;
  if (b.FirstRead) {
    b.NextChunk = -1;
    for (size_t i = 0; i < AudioIndex.size(); ++i)
      if (AudioIndex[i].LastFrame > FrameIndex_) {
        b.NextChunk = i > 0 ? int32_t(i - 1) : 0;
        break;
      }
    if (b.NextChunk < 0) return false;
    // Chunks stored before it that play with the same first frame (sound written ahead of the
    // first picture) belong to the same start: none of them is passed over.
    while (b.NextChunk > 0 && AudioIndex[size_t(b.NextChunk - 1)].FirstFrame ==
                                  AudioIndex[size_t(b.NextChunk)].FirstFrame)
      --b.NextChunk;
    // The decoded sound of the first chunk is dropped up to the frame asked for, whichever chunk
    // decoding starts with.
    int64_t start =
        (int64_t(FrameIndex_) - AudioIndex[size_t(b.NextChunk)].FirstFrame) * frameBytes;
    if (start < 0) {
      if (b.NextChunk > 0) ShowErrorReport(QStringLiteral("ReadCompressedAudio: Negative StartPos"));
      start = 0;  // the sound starts after this frame
    }
    PendingSkip = start;
  }
  const int32_t chunks = int32_t(AudioIndex.size());
  while (b.NextChunk < chunks && (PendingSkip > 0 || b.Available() < 2 * int64_t(frameBytes))) {
    if (!FillCompressData()) return false;
    const int64_t drop = std::min<int64_t>(PendingSkip, b.Available());
    b.ReadPos += int32_t(drop);
    PendingSkip -= drop;
    if (b.ReadPos == b.WritePos) b.ReadPos = b.WritePos = 0;
  }
  if (b.Capacity() > kMaxCompBuffer)
    ShowErrorReport(QStringLiteral("ReadCompressedAudio: Audio buffer is too big"));
  b.FirstRead = false;

  // At the end of the stream what is left is handed out, the rest of the period silent.
  Buffer.resize(size_t(frameBytes));
  FillSilence(Buffer.data(), Buffer.size(), OutputFormat);
  const int32_t n = std::min(b.Available(), frameBytes);
  if (n > 0) std::memcpy(Buffer.data(), b.Data.data() + b.ReadPos, size_t(n));
  b.ReadPos += n;
  if (b.ReadPos == b.WritePos) b.ReadPos = b.WritePos = 0;
  return true;
}

bool TAviReader::FillCompressData() {
  TCompAudBuffer& b = CompBuffer;
  const int32_t chunks = int32_t(AudioIndex.size());
  if (b.NextChunk >= chunks) return true;
  std::vector<uint8_t> pcm;
  for (int tries = 0; tries < 101 && b.NextChunk < chunks && pcm.empty(); ++tries) {
    const TAudioInfo& a = AudioIndex[size_t(b.NextChunk++)];
    ChunkBuffer.resize(a.Size);
    if (!ReadAt(ChunkData(a.Offset), ChunkBuffer.data(), a.Size)) return false;
    // The last chunk flushes the decoder: what it still holds belongs to the end of the sound.
    const bool last = b.NextChunk >= chunks;
    const bool ok = last ? Decoder.Convert(true, ChunkBuffer.data(), pcm, int32_t(a.Size))
                         : Decoder.ConvertBlock(ChunkBuffer.data(), int32_t(a.Size), pcm);
    if (!ok && !Decoder.Pending) return false;
  }
  const bool last = b.NextChunk >= chunks;
  if (pcm.empty() && !last) return true;
  std::vector<uint8_t> out;
  const bool ok = last ? Converter.Convert(true, pcm.data(), out, int32_t(pcm.size()))
                       : Converter.ConvertBlock(pcm.data(), int32_t(pcm.size()), out);
  if (!ok && !Converter.Pending) return false;
  if (out.empty()) return true;
  b.Compact();
  const int64_t need = int64_t(b.Available()) + int64_t(out.size());
  if (need > INT32_MAX)
    ShowErrorReport(QStringLiteral("ReadCompressedAudio: Audio buffer is too big"));
  if (int64_t(b.FreeSpace()) < int64_t(out.size())) b.RaiseSize(int32_t(need));
  std::memcpy(b.Data.data() + b.WritePos, out.data(), out.size());
  b.WritePos += int32_t(out.size());
  if (b.Available() < 0)
    ShowErrorReport(QStringLiteral("TAviReader.FillCompressData: Negative buffer position"));
  return true;
}

bool TAviReader::SaveAudioToWav(bool NoHeader, const QString& Name,
                                const std::function<void(const QString&)>& Panel) {
  auto panel = [&](const QString& text) {
    if (Panel) Panel(text);
  };
  if (!Opened || !HasAudioStream) return false;
  BusyCursor busy;
  std::vector<uint8_t> work(64000);
  const TFormatBlock& format = IsAudioPCM() ? PcmFormat : SourceFormat;
  TWavWriter writer;
  if (!writer.Init(Name, NoHeader, format)) {
    panel(QString());
    return false;
  }
  bool ok = true;
  EscapePressed = false;
  const int64_t n = int64_t(AudioIndex.size());
  for (int64_t i = 0; i < n && ok; ++i) {
    ui().processMessages();
    const int64_t percent = n > 1 ? i * 100 / (n - 1) : 0;
    panel(QStringLiteral("Progress: ") + QString::number(percent) +
          QStringLiteral("% (Press Escape to stop)"));
    if (EscapePressed) {
      EscapePressed = false;
      break;
    }
    const TAudioInfo& a = AudioIndex[size_t(i)];
    if (work.size() < a.Size) work.resize(a.Size);
    ok = ReadAt(ChunkData(a.Offset), work.data(), a.Size) && writer.WriteData(work.data(), a.Size);
  }
  // Whatever was copied stays a complete file; a failure is not reported as done.
  if (!writer.CloseFile()) ok = false;
  if (!writer.ErrorText.isEmpty())
    ui().showMessage(QStringLiteral("Can not write file ") + Name + QStringLiteral(": ") +
                     writer.ErrorText);
  panel(ok ? QStringLiteral("Done writing ") + Name : QString());
  return ok;
}

}  // namespace kv
