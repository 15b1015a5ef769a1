#include "media/MyAVIReader.h"

#include <malloc.h>

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

#include "media/ErrorReport.h"
#include "media/Globals.h"
#include "media/MyCommonParams.h"
#include "media/MyWavWriter.h"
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
// The largest sound format kept whole (Vorbis's headers are a few kilobytes).
constexpr uint32_t kMaxSoundFormat = 1 << 20;
// The largest sound buffer the compressed path keeps.
constexpr int32_t kMaxCompBuffer = 1048576;
// Indexes of this many chunks and more are long: the memory used to make them is given back.
constexpr size_t kLongIndex = 20000;

// Hands the memory the allocator holds free back to the system.
void releaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The largest period of sound one read hands out.
constexpr int64_t kMaxPeriodBytes = int64_t(64) << 20;

// Reads the RIFF structure, every position and size checked against the file in 64 bits. Small
// reads are served from a block read ahead, so that the headers of a part of the file take one
// read of it.
class RiffInput {
 public:
  explicit RiffInput(TAviFile& f) : file(f), size(f.size()) {}
  int64_t pos() const { return at; }
  bool seek(int64_t p) {
    if (p < 0 || p > size) return false;
    at = p;
    return true;
  }
  bool read(void* data, int64_t n) {
    if (n < 0 || n > size - at) return false;
    if (n == 0) return true;
    if (n > kAhead) {
      if (!file.readAt(at, data, n)) return false;
    } else {
      if (at < aheadAt || at + n > aheadAt + int64_t(ahead.size())) {
        ahead.resize(size_t(std::min<int64_t>(kAhead, size - at)));
        aheadAt = at;
        if (!file.readAt(at, ahead.data(), int64_t(ahead.size()))) {
          ahead.clear();
          return false;
        }
      }
      std::memcpy(data, ahead.data() + (at - aheadAt), size_t(n));
    }
    at += n;
    return true;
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

  TAviFile& file;
  const int64_t size;
  int64_t at = 0;

 private:
  static constexpr int64_t kAhead = 4096;
  std::vector<uint8_t> ahead;  // the bytes from aheadAt on
  int64_t aheadAt = 0;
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

// An id of four printable characters. The header lists hold chunks of many kinds (stream names,
// property headers, the writer's own): any such id.
bool plausibleId(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

// The two places the chunk after another may start at: after the pad byte that makes an odd size
// even, and right after the data, where writers that leave the pad byte out put it (one place when
// the size is even).
struct NextPlaces {
  int64_t padded = 0, unpadded = 0;
};

NextPlaces placesAfter(int64_t pos, uint32_t size) {
  const int64_t end = pos + 8 + int64_t(size);
  return {end + (size & 1), end};
}

NextPlaces placeAt(int64_t pos) {
  return {pos, pos};
}

// True for the ids of the chunks RIFF parts and their movie lists hold: a stream's chunk (two
// digits and two letters, as "00dc" or "01wb"), a standard index ("ix00"), "LIST", "JUNK", "idx1"
// and "RIFF".
bool movieListId(const uint8_t* id) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  auto letter = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (digit(id[0]) && digit(id[1])) return letter(id[2]) && letter(id[3]);
  if ((id[0] | 0x20) == 'i' && (id[1] | 0x20) == 'x') return digit(id[2]) && digit(id[3]);
  for (const char* known : {"LIST", "JUNK", "idx1", "RIFF"})
    if (sameId(id, known, false)) return true;
  return false;
}

// Which chunk ids a list holds.
using IdRule = bool (*)(const uint8_t*);

// What lies at pos: no chunk header whose id `known` accepts (0), the header of a chunk that runs
// past end (1), or that of a whole chunk before end (2).
int headerAt(RiffInput& in, int64_t pos, int64_t end, IdRule known) {
  uint8_t h[8];
  if (pos < 0 || !in.seek(pos) || !in.read(h, 8) || !known(h)) return 0;
  const uint32_t size = le32(h + 4);
  if (sameId(h, "LIST", false) && size < 4) return 0;
  return pos + 8 + int64_t(size) <= end ? 2 : 1;
}

// Where the next chunk starts, of those that end by end: after the pad byte, unless the place
// right after the data holds more of a chunk header than that place does. Movie lists and the
// header lists alike: writers that leave out pad bytes leave them out everywhere.
int64_t nextChunk(RiffInput& in, NextPlaces next, int64_t end, IdRule known = movieListId) {
  if (next.padded == next.unpadded) return next.padded;
  return headerAt(in, next.unpadded, end, known) > headerAt(in, next.padded, end, known)
             ? next.unpadded
             : next.padded;
}

// The place of the chunk after the one at pos in a header list.
int64_t nextHeaderChunk(RiffInput& in, int64_t pos, uint32_t size, int64_t end) {
  return nextChunk(in, placesAfter(pos, size), end, plausibleId);
}

// "LIST" size "strl", then "strh" of at least 48 bytes: its first 48 bytes into header. listEnd
// receives the end of the stream list; the input stands at the chunk after the strh.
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
  return in.seek(nextHeaderChunk(in, strhStart - 8, strhSize, listEnd));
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
    ShowErrorReport(QStringLiteral("RaiseSize error. Too small newsize=") +
                    QString::number(NewSize));
  Data.resize(size_t(NewSize));
}

// ---- TAVIMMIOReader

TFrameTables::TFrameTables(std::span<const TPictInfo> index) : Index(index) {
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
}

TAVIMMIOReader::TAVIMMIOReader() = default;
TAVIMMIOReader::~TAVIMMIOReader() = default;

bool TAVIMMIOReader::Open(TAviReader& reader) {
  Close();
  if (!reader.File.isOpen()) return false;
  Owner = &reader;
  FileName = reader.FileName;
  if (!reader.FrameTables)
    reader.FrameTables = std::make_shared<const TFrameTables>(reader.FrameIndex);
  Sync();
  const TAviStreamHeader& h = reader.VideoHeader;
  MsPerFrame = h.Rate ? Extended(h.Scale) * 1000 / Extended(h.Rate) : 0;
  const int64_t w = reader.VideoFormat.biWidth, hh = reader.VideoFormat.biHeight;
  Width = int32_t(std::min<int64_t>(std::abs(w), kMaxVideoSide));
  Height = int32_t(std::min<int64_t>(std::abs(hh), kMaxVideoSide));

  Decoder = std::make_unique<VideoDecoder>();
  if (!Decoder->open(reader.VideoFormat.biCompression, reader.VideoHeader.fccHandler,
                     reader.VideoFormatBytes.data(), reader.VideoFormatBytes.size(), -1))
    Decoder.reset();  // the file opens; its frames cannot be drawn
  IsOpen = true;
  return true;
}

void TAVIMMIOReader::Sync() {
  if (!Owner || Tables == Owner->FrameTables) return;
  Tables = Owner->FrameTables;
  KeyKnown.assign(Tables->Index.size(), 0);
  DataBase = Owner->RelativeOffsets ? Owner->MoviPosition : 0;
  Length = Owner->GetFrameCount();
  if (Decoder) Decoder->restart();
  NextSend = 0;
  StartKey = 0;
  Started = Ended = false;
  Stale = false;
}

void TAVIMMIOReader::Close() {
  Decoder.reset();
  Owner = nullptr;
  Stale = false;
  Tables.reset();
  KeyKnown.clear();
  IsOpen = false;
  LastFrame = 0;
  FileName.clear();
  NextSend = 0;
  StartKey = 0;
  Started = Ended = false;
}

bool TAVIMMIOReader::ReadChunk(int32_t index) {
  if (Stale) return false;
  const TPictInfo& p = Tables->Index[size_t(index)];
  uint8_t* buffer = Decoder->chunkBuffer(p.Size);
  if (!buffer) return false;
  const TAviFile::Chunk got =
      Owner->File.readChunk(DataBase + p.Offset, p.ChunkId, p.Size, 0, buffer, p.Size);
  if (got == TAviFile::Chunk::NotThere && Owner->SwitchToCheckedIndex()) Stale = true;
  return got == TAviFile::Chunk::Read;
}

void TAVIMMIOReader::DecodeUpTo(int32_t target) {
  VideoDecoder& d = *Decoder;
  const std::span<const TPictInfo> index = Tables->Index;
  const int32_t count = int32_t(index.size());
  for (;;) {
    if (Stale) return;  // what comes out is no longer known to be what Tables say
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
    const uint32_t size = index[size_t(c)].Size;
    if (size == 0) continue;  // a repeated picture: nothing to decode
    if (!ReadChunk(c)) continue;
    // A picture shown before the target that nothing else is made from need not be decoded.
    if (!d.passOver(c, size, target)) d.send(c, size);
  }
}

bool TAVIMMIOReader::TrueKey(int32_t chunk) {
  int8_t& known = KeyKnown[size_t(chunk)];
  if (known == 0) {
    // Taken as a key frame when the stream does not tell; decoding it shows whether it is one.
    const uint32_t size = Tables->Index[size_t(chunk)].Size;
    known = ReadChunk(chunk) && Decoder->keyChunk(size) == 0 ? -1 : 1;
  }
  return known > 0;
}

int32_t TAVIMMIOReader::KeyAtOrBefore(int32_t chunk) {
  const std::vector<int32_t>& keyBefore = Tables->KeyBefore;
  int32_t key = keyBefore[size_t(chunk)];
  // Muxers that flag every frame as a key frame: the flag is only a hint.
  while (key > 0 && !TrueKey(key)) {
    const int32_t earlier = keyBefore[size_t(key - 1)];
    if (earlier < 0) break;
    key = earlier;
  }
  return key;
}

bool TAVIMMIOReader::ReadsOnTo(int32_t target) {
  // Reading on: the decoder is fed the next chunks, whatever they are flagged as. A jump ahead
  // past the next key frame, or back, starts again at a key frame.
  const VideoDecoder& d = *Decoder;
  const bool ahead = Started && target >= StartKey && !(d.hasCurrent() && d.currentSlot() > target);
  return ahead && (target <= NextSend || Tables->KeyBefore[size_t(target)] < NextSend ||
                   KeyAtOrBefore(target) < NextSend);
}

int32_t TAVIMMIOReader::ChunksToReach(int32_t n) {
  if (!Decoder || n < 0 || int64_t(n) > int64_t(Length) - 1 || size_t(n) >= Tables->Index.size())
    return 0;  // drawn without decoding, or not at all
  const int32_t target = Tables->DataBefore[size_t(n)];
  if (target < 0 || (Decoder->hasCurrent() && Decoder->currentSlot() == target)) return 0;
  return ReadsOnTo(target) ? std::max(target - NextSend + 1, 0) : -1;
}

int32_t TAVIMMIOReader::HeldPast(int32_t n) const {
  if (!Decoder || !Decoder->hasCurrent() || n < 0 || size_t(n) >= Tables->Index.size()) return -1;
  const int32_t target = Tables->DataBefore[size_t(n)];
  const int64_t held = Decoder->currentSlot();
  if (target < 0 || held <= target || size_t(held) >= Tables->Index.size()) return -1;
  return Tables->KeyBefore[size_t(held)] == Tables->KeyBefore[size_t(target)] ? int32_t(held) : -1;
}

bool TAVIMMIOReader::DecodeFrame(int32_t n, TBitmap& Bitmap) {
  Sync();
  // A chunk found not to be what the index says replaces the index: the frame is decoded again
  // through the new one, and nothing decoded through the old one is shown.
  for (int tries = 0; tries < 2; ++tries) {
    const bool ok = DecodeOnce(n, Bitmap);
    if (!Stale) return ok;
    Sync();
  }
  return false;
}

bool TAVIMMIOReader::DecodeOnce(int32_t n, TBitmap& Bitmap) {
  if (!Decoder || n < 0 || size_t(n) >= Tables->Index.size()) return false;
  const std::vector<int32_t>& keyBefore = Tables->KeyBefore;
  const int32_t target = Tables->DataBefore[size_t(n)];
  if (target < 0) return false;
  VideoDecoder& d = *Decoder;
  if (!(d.hasCurrent() && d.currentSlot() == target)) {
    if (ReadsOnTo(target)) {
      DecodeUpTo(target);
    } else {
      int32_t key = KeyAtOrBefore(target);
      for (;;) {
        d.restart();
        NextSend = key;
        StartKey = key;
        Started = true;
        Ended = false;
        DecodeUpTo(target);
        if (Stale) return false;
        // A chunk flagged as a key frame whose picture is not one, or a key frame whose first
        // picture shows later than the frame asked for (B-frames of an open group before it):
        // decoding starts at the key frame before.
        const bool keyPicture = d.firstPictureKey();
        if (d.hasCurrent() && keyPicture) break;
        if (!keyPicture && d.hasCurrent()) KeyKnown[size_t(key)] = -1;
        if (key <= 0) break;
        const int32_t earlier = keyBefore[size_t(key - 1)];
        if (earlier < 0) break;
        key = KeyAtOrBefore(earlier);
      }
    }
  }
  if (Stale || !d.hasCurrent() || d.currentSlot() > target) return false;
  if (!d.drawCurrent(Bitmap)) return false;
  LastFrame = n;
  return true;
}

bool TAVIMMIOReader::GetFrame(int32_t Index_, TBitmap& Bitmap, TColor brushColor) {
  Sync();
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
  return Opened;
}

int32_t TAviReader::GetWidth() const {
  return int32_t(MainHeader.Width);
}

int32_t TAviReader::GetHeight() const {
  return int32_t(MainHeader.Height);
}

int32_t TAviReader::GetFrameCount() const {
  return int32_t(std::min<size_t>(FrameIndex.size(), INT32_MAX));
}

Extended TAviReader::GetFrameRate() const {
  return VideoRate.Fps();
}

Extended TAviReader::GetDuration() const {
  return VideoRate.Seconds(GetFrameCount());
}

int64_t TAviReader::ChunkData(int64_t offset) const {
  return offset + 8 + (RelativeOffsets ? MoviPosition : 0);
}

bool TAviReader::ReadSoundChunk(const TAudioInfo& chunk, int64_t inside, void* data, int64_t size) {
  if (size == 0) return true;
  const int64_t at = ChunkData(chunk.Offset) - 8;
  const TAviFile::Chunk got = File.readChunk(at, chunk.ChunkId, chunk.Size, inside, data, size);
  if (got == TAviFile::Chunk::Read) return true;
  if (got == TAviFile::Chunk::NotThere) SwitchToCheckedIndex();
  return false;
}

bool TAviReader::SwitchToCheckedIndex() {
  if (IndexChecked || !Opened) return false;
  IndexChecked = true;
  ++IndexSwitches;
  // What callers hold of the old indexes stays where it is; decoders hold the old tables until
  // they take up the new ones.
  RetiredFrames = std::move(FrameIndex);
  RetiredSound = std::move(AudioIndex);
  FrameIndex.clear();
  AudioIndex.clear();
  LeadFrames = 0;
  bool ok = false;
  try {
    ok = BuildIndex(HeaderEnd, true);
  } catch (const EIntOverflow&) {
  } catch (const std::bad_alloc&) {
  }
  if (!ok) {
    FrameIndex.clear();
    AudioIndex.clear();
  }
  if (HasAudioStream && AudioDecodable) BuildAudioMap();
  FrameTables = std::make_shared<const TFrameTables>(FrameIndex);
  if (FrameIndex.size() < RetiredFrames.size())
    LostFrames = int32_t(std::min<size_t>(RetiredFrames.size() - FrameIndex.size(), INT32_MAX));
  // Every clip's place in the sound named chunks of the old index: each starts again at the time
  // it asks for next (a read under way ends at the chunk that failed, so nothing of it is kept).
  for (TSoundUser& u : SoundUsers) u.Started = u.InStep = false;
  return true;
}

void TAviReader::Say(const QString& text) {
  if (Quiet) return;
  if (OnMessage)
    OnMessage(text);
  else
    ui().showMessage(text);
}

void TAviReader::TellDamage() {
  const auto tell = [this](const QString& text) { Say(text); };
  if (UnreadableBytes > UnreadableTold) {
    UnreadableTold = UnreadableBytes;
    tell(QStringLiteral("The movie list of ") + FileName +
         QStringLiteral(" can not be read from byte ") + QString::number(UnreadableAt) +
         QStringLiteral(" on (") + QString::number(UnreadableBytes) +
         QStringLiteral(" bytes): the frames and sound stored there can not be shown."));
  }
  if (const int64_t unfound = std::exchange(UnfoundFrames, 0); unfound > 0)
    tell(QStringLiteral("The headers of ") + FileName + QStringLiteral(" count ") +
         QString::number(HeaderFrames()) + QStringLiteral(" frames, ") + QString::number(unfound) +
         QStringLiteral(" of which can not be found in the file: they can not be shown."));
  if (const int32_t missing = std::exchange(MissingStreams, 0); missing > 0)
    tell(QStringLiteral("The header of ") + FileName + QStringLiteral(" counts ") +
         QString::number(MainHeader.Streams) + QStringLiteral(" streams, ") +
         QString::number(missing) +
         QStringLiteral(" of which can not be found in its stream lists: they can not be used."));
  if (const int32_t lost = std::exchange(LostFrames, 0); lost > 0)
    tell(QStringLiteral("The index of ") + FileName +
         QStringLiteral(" names chunks that are not in the file: ") + QString::number(lost) +
         QStringLiteral(" of its frames can not be shown."));
}

uint32_t TAviReader::HeaderFrames() const {
  // A count damaged upward claims no frames that are not there. The main header of an OpenDML
  // file counts those of its first part only.
  uint32_t n = 0;
  auto take = [&](uint32_t count) {
    if (count > 0 && (n == 0 || count < n)) n = count;
  };
  take(OdmlFrames);
  take(VideoHeader.Length);
  if (OdmlFrames == 0 && VideoIndx < 0) take(MainHeader.TotalFrames);
  return n;
}

bool TAviReader::IndexComplete() const {
  const uint32_t frames = HeaderFrames();
  if (frames == 0 || FrameIndex.size() < frames) return false;
  if (!HasAudioStream) return true;
  // The sound stream's length counts its chunks, or with a sample size its bytes in samples.
  const TAviStreamHeader& h = AudioHeader;
  if (h.Length == 0) return false;
  if (h.SampleSize == 0) return AudioIndex.size() >= h.Length;
  uint64_t bytes = 0;
  for (const TAudioInfo& a : AudioIndex) bytes += a.Size;
  return bytes / h.SampleSize >= h.Length;
}

bool TAviReader::Open(const QString& name) {
  Close();
  Tag = -1;
  FileName = name;
  EscapePressed = false;
  const QFileInfo info(name);
  if (!info.exists() || !info.isFile()) return false;
  SilentStreams.clear();
  bool ok = false;
  QString why;  // the system's, when the file itself does not open
  if (!File.open(name)) {
    why = QString::fromLocal8Bit(std::strerror(errno));
  } else {
    try {
      ok = ParseHeaders();
      if (ok) {
        FrameTables = std::make_shared<const TFrameTables>(FrameIndex);
        IntraOnly = VideoDecoder::intraOnly(VideoFormat.biCompression, VideoHeader.fccHandler);
        FrameReaders.emplace_back();
        FrameReaders.back().Reader = std::make_unique<TAVIMMIOReader>();
        ok = FrameReaders.back().Reader->Open(*this);
      }
    } catch (const EIntOverflow&) {
      ok = false;  // numbers of a damaged header
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // Indexing a long movie works through memory of the size of its index, given back here.
  if (FrameIndex.size() + AudioIndex.size() >= kLongIndex) releaseFreeMemory();
  if (!ok) {
    Close();
    FileName = name;
    Say(QStringLiteral("Can not open ") + name +
        (why.isEmpty() ? why : QStringLiteral(": ") + why));
    return false;
  }
  Opened = true;
  TellDamage();
  if (HasAudioStream && !AudioDecodable) TellUnplayable();
  return true;
}

void TAviReader::TellUnplayable() {
  if (!Quiet && FirstTimeUnplayable(FileName))
    Say(UnplayableSoundText(FileName, SourceFormat) +
        QStringLiteral(" The movie is used without sound."));
}

void TAviReader::DropSound() {
  AudioDecodable = false;
  AudioReady = false;
  TellUnplayable();
}

void TAviReader::Close() {
  CloseAudio();
  for (TUserDecoder& d : FrameReaders) d.Reader->Close();
  FrameReaders.clear();
  FrameTables.reset();
  IntraOnly = false;
  File.close();
  IndexChecked = false;
  LostFrames = 0;
  UnfoundFrames = 0;
  MissingStreams = 0;
  UnreadableAt = -1;
  UnreadableBytes = UnreadableTold = 0;
  RetiredFrames.clear();
  RetiredSound.clear();
  Opened = false;
  HasAudioStream = AudioDecodable = false;
  AudioReady = false;
  LeadFrames = 0;
  RelativeOffsets = false;
  AudioStreamNumber = -1;
  IndexRepaired = OpenDmlIndex = false;
  Tag = -1;
  AudioIndex.clear();
  FrameIndex.clear();
}

namespace {

// Looks for a chunk among those from `from` (the first at either place) to `to`: the position of
// its data and its size.
bool findChunk(RiffInput& in, NextPlaces from, int64_t to, const char* id, int64_t& data,
               uint32_t& size) {
  for (NextPlaces next = from;;) {
    const int64_t at = nextChunk(in, next, to, plausibleId);
    if (at + 8 > to) return false;
    uint8_t got[4];
    if (!in.seek(at) || !in.read(got, 4) || !in.u32(size)) return false;
    if (sameId(got, id, false)) {
      data = at + 8;
      return true;
    }
    next = placesAfter(at, size);
  }
}

// One stream list of the header: its stream header, format, and OpenDML index chunk.
struct StreamList {
  TAviStreamHeader header;
  int64_t end = 0;       // the end of the list
  int64_t formatAt = 0;  // the strf data
  uint32_t formatSize = 0;
  int64_t indx = -1;  // the indx data, -1 when none
  uint32_t indxSize = 0;
};

// "LIST" size "strl", "strh" of at least 48 bytes, then "strf" as the chunk after it; any chunk
// after those named "indx" is the stream's OpenDML index.
bool readStreamList(RiffInput& in, int64_t parentEnd, StreamList& s) {
  if (!readStreamHeader(in, parentEnd, s.header, s.end)) return false;
  if (!in.expect("strf") || !in.u32(s.formatSize)) return false;
  s.formatAt = in.pos();
  if (s.formatAt + int64_t(s.formatSize) > s.end) return false;
  uint32_t size = 0;
  if (findChunk(in, placesAfter(s.formatAt - 8, s.formatSize), s.end, "indx", s.indx, size))
    s.indxSize = uint32_t(std::min<int64_t>(size, s.end - s.indx));
  return in.seek(s.formatAt);
}

// The PCM format of an uncompressed sound stream, as its samples are stored; false when it
// cannot be played. Integer samples of 8 or 16 bits in one or two channels are plain PCM, which
// the program's own conversions take. Any other (24 or 32 bits, floating point, more channels)
// keeps its format, channel mask included, and is mixed down through the audio codecs. A rate
// outside those a movie's sound is taken at (kMinCodedRate to kMaxSampleRate) is a damaged
// header: at a few samples a second each sample would outlast a frame, and a frame's sound would
// be that one sample followed by silence.
bool pcmFormatOf(TAudioCodec& codecs, const TFormatBlock& source, TFormatBlock& pcm) {
  pcm = source;
  const int bits = source.bitsPerSample();
  const int64_t align = int64_t(source.channels()) * (bits / 8);
  const int64_t avg = align * int64_t(source.samplesPerSec());
  const bool sane = bits > 0 && bits % 8 == 0 && align > 0 && align <= UINT16_MAX && avg > 0 &&
                    avg <= int64_t(UINT32_MAX);
  pcm.setBlockAlign(sane ? uint16_t(align) : 0);
  pcm.setAvgBytesPerSec(sane ? uint32_t(avg) : 0);
  if (!sane) return false;
  const uint32_t rate = source.samplesPerSec();
  if (rate < kMinCodedRate || rate > uint32_t(kMaxSampleRate)) return false;
  const bool integer = source.formatTag() == WAVE_FORMAT_PCM ||
                       IsExtensiblePcm(source.formatTag(), source.extra(), source.cbSize());
  if (integer && (bits == 8 || bits == 16) && source.channels() <= 2) {
    pcm.setFormatTag(WAVE_FORMAT_PCM);
    pcm.setCbSize(18);
    return PcmKind(pcm) != TPcmKind::Invalid;
  }
  TFormatBlock wide;
  InitPcmFormat(wide, int32_t(rate), 2, 16);
  return codecs.CanConvert(pcm, wide);
}

// The stream number of a chunk id ("01wb" is stream 1); -1 when it does not start with two digits.
int streamNumber(uint32_t id) {
  const char a = char(id & 0xFF), b = char(id >> 8 & 0xFF);
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

// A chunk of the movie as an index names it: its header at pos, its data at pos + 8.
struct FoundChunk {
  uint32_t id = 0, flags = 0, size = 0;
  bool checked = false;  // its header was read with the index (an index chunk)
  int64_t pos = 0;
  int64_t alt = -1;  // the other place an idx1 offset may mean, -1 when none
};

bool isVideo(const FoundChunk& c) {
  return streamNumber(c.id) == 0 && (c.id >> 16 & 0xFF) == 'd';
}

uint64_t le64(const uint8_t* p) {
  return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

bool byPlace(const FoundChunk& a, const FoundChunk& b) {
  return a.pos < b.pos;
}

// Sorts chunks by place, keeping the order of those at one place. Indexes list them in runs
// already in order (each stream's, each part's), which are merged.
void sortByPlace(std::vector<FoundChunk>& chunks) {
  std::vector<size_t> runs{0};
  for (size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i].pos < chunks[i - 1].pos) runs.push_back(i);
  if (runs.size() > 16) {
    std::stable_sort(chunks.begin(), chunks.end(), byPlace);
    return;
  }
  runs.push_back(chunks.size());
  for (size_t r = 2; r < runs.size(); ++r)
    std::inplace_merge(chunks.begin(), chunks.begin() + ptrdiff_t(runs[r - 1]),
                       chunks.begin() + ptrdiff_t(runs[r]), byPlace);
}

// Walks the chunks from `from` (the first at either place) to `to` in file order, adding those of
// streams (two digits and two letters), entering "rec " lists and passing over everything else.
// Walking ends at the first chunk that is not whole (a cut-off file) or where no chunk follows (an
// id that is no FourCC): then the end of the data before is returned (with the pad byte after odd
// data, unless the writer is known to leave pad bytes out: `unpadded`, or a chunk walked that lies
// right after odd data), else -1. Video chunks get videoFlags: the key frames are not known without
// an index.
int64_t walkChunks(RiffInput& in, NextPlaces from, int64_t to, uint32_t videoFlags,
                   std::vector<FoundChunk>& out, bool unpadded = false, int depth = 0) {
  for (NextPlaces next = from;;) {
    const int64_t at = nextChunk(in, next, to);
    if (at != next.padded) unpadded = true;
    if (at + 8 > to) return -1;
    const int64_t dataEnd = unpadded ? next.unpadded : next.padded;
    uint8_t id[4];
    uint32_t size = 0;
    if (!in.seek(at) || !in.read(id, 4) || !in.u32(size)) return -1;
    if (!plausibleId(id)) return dataEnd;
    const int64_t end = at + 8 + int64_t(size);
    if (sameId(id, "LIST", false)) {
      uint8_t type[4];
      if (size < 4) return dataEnd;
      if (!in.read(type, 4)) return -1;
      if (sameId(type, "rec ", false) && depth < 4) {
        walkChunks(in, placeAt(at + 12), std::min(end, to), videoFlags, out, unpadded, depth + 1);
        if (end > to) return -1;
      }
    } else if (end > to) {
      return -1;
    } else if (streamNumber(le32(id)) >= 0) {
      FoundChunk c;
      c.id = le32(id);
      c.size = size;
      c.pos = at;
      c.flags = id[2] == 'd' ? videoFlags : 0;
      out.push_back(c);
    }
    next = placesAfter(at, size);
  }
}

// The chunks of one RIFF part's movie list lie in [first, end).
struct MoviPart {
  int64_t first = 0, end = 0;
  bool holds(int64_t pos, uint32_t size) const {
    return pos >= first && pos <= end - 8 - int64_t(size);
  }
};

// A RIFF "AVIX" part: its movie list (a part cut off runs to the end of the file), whether the part
// is whole, and the places after it.
struct PartHeader {
  bool hasMovi = false;
  MoviPart movi;
  bool whole = false;
  NextPlaces after;
};

// The RIFF "AVIX" part whose header is at `at`; false when there is none there.
bool partAt(RiffInput& in, int64_t at, PartHeader& part) {
  if (at < 0 || at + 24 > in.size) return false;
  uint8_t id[4], type[4];
  uint32_t size = 0;
  if (!in.seek(at) || !in.read(id, 4) || !in.u32(size) || !in.read(type, 4)) return false;
  if (!sameId(id, "RIFF", false) || !sameId(type, "AVIX", false)) return false;
  part.whole = size >= 4 && at + 8 + int64_t(size) <= in.size;
  part.after = placesAfter(at, size);
  const int64_t end = part.whole ? at + 8 + int64_t(size) : in.size;
  for (NextPlaces inside = placeAt(at + 12);;) {
    const int64_t p = nextChunk(in, inside, end);
    if (p + 12 > end) break;
    uint8_t cid[4], ctype[4];
    uint32_t csize = 0;
    if (!in.seek(p) || !in.read(cid, 4) || !in.u32(csize) || !in.read(ctype, 4)) break;
    if (sameId(cid, "LIST", false) && sameId(ctype, "movi", false)) {
      const int64_t movi = p + 12;
      part.hasMovi = true;
      part.movi = {movi, csize >= 4 ? std::min(movi - 4 + int64_t(csize), end) : end};
      break;
    }
    inside = placesAfter(p, csize);
  }
  return true;
}

// The first place from `from` on and before `to` that holds a RIFF "AVIX" header; -1 when none.
int64_t findPartHeader(RiffInput& in, int64_t from, int64_t to) {
  constexpr int64_t kBlock = 1 << 16;
  std::vector<uint8_t> block;
  for (int64_t at = from; at < to && at + 12 <= in.size;) {
    const int64_t n = std::min<int64_t>(kBlock + 11, in.size - at);
    block.resize(size_t(n));
    if (!in.seek(at) || !in.read(block.data(), n)) return -1;
    for (int64_t i = 0; i + 12 <= n && at + i < to; ++i)
      if ((block[size_t(i)] | 0x20) == 'r' && sameId(&block[size_t(i)], "RIFF", false) &&
          sameId(&block[size_t(i) + 8], "AVIX", false))
        return at + i;
    at += n - 11;
  }
  return -1;
}

// The movie lists of the RIFF "AVIX" parts that follow the first one (an OpenDML file), whose
// movie list ends at moviEnd. Each part is looked for where the part before says it ends (the
// first at `from`); when its header is not there, the bytes from the end of the movie list before
// up to `reach` are searched for it (a part's size written a few bytes off either way). A part cut
// off runs to the end of the file.
std::vector<MoviPart> followingParts(RiffInput& in, NextPlaces from, int64_t moviEnd,
                                     int64_t reach) {
  std::vector<MoviPart> parts;
  int64_t searchFrom = moviEnd;
  for (NextPlaces next = from;;) {
    PartHeader part;
    const int64_t declared = nextChunk(in, next, in.size);
    bool found = declared >= searchFrom && partAt(in, declared, part);
    while (!found && searchFrom < reach) {
      const int64_t at = findPartHeader(in, searchFrom, reach);
      if (at < 0) break;
      found = partAt(in, at, part) && part.hasMovi;
      searchFrom = at + 1;
    }
    if (!found) break;
    if (part.hasMovi) {
      parts.push_back(part.movi);
      searchFrom = part.movi.end;
    }
    if (!part.whole) break;
    next = part.after;
  }
  return parts;
}

// What a stream's OpenDML index names: a super index of standard index chunks (or a standard
// index itself). chunks receives the stream's chunks, filler the standard index chunks (which lie
// in the movie lists among them). Each standard index is read with its header in one read; an
// index chunk that is not one of this stream, and entries whose chunk cannot lie whole in the
// file, are left out (dropped is set). False when it is no such index.
bool readOpenDml(RiffInput& in, int64_t indx, uint32_t indxSize, int stream,
                 std::vector<FoundChunk>& chunks, std::vector<FoundChunk>& filler, bool& dropped) {
  if (indxSize < 24) return false;
  std::vector<uint8_t> super(indxSize);
  if (!in.seek(indx) || !in.read(super.data(), indxSize)) return false;
  const uint8_t* h = super.data();
  // A damaged super index may name the same standard indexes again and again: no more than the
  // file's size of them is read.
  int64_t budget = in.size;
  std::vector<int64_t> seen;
  std::vector<uint8_t> ix;

  // The standard index chunk whose header is at `at` (sizeHint: its whole size as the super
  // index gives it): a header (entry size, type 1, count, chunk id, base), then entries of
  // (offset from the base, size with bit 31 set for frames that are not key frames).
  auto standard = [&](int64_t at, int64_t sizeHint) {
    if (at < 0 || at > in.size - 32 || std::find(seen.begin(), seen.end(), at) != seen.end()) {
      dropped = true;
      return;
    }
    seen.push_back(at);
    const int64_t first =
        std::clamp<int64_t>(sizeHint, 32, std::min<int64_t>(in.size - at, budget));
    ix.resize(size_t(first));
    if (!in.seek(at) || !in.read(ix.data(), first) || !plausibleId(ix.data())) {
      dropped = true;
      return;
    }
    const uint32_t chunkSize = le32(ix.data() + 4);
    int64_t whole = 8 + int64_t(chunkSize);
    if (whole > in.size - at) {
      whole = in.size - at;  // cut off: the entries that are there
      dropped = true;
    }
    budget -= whole;
    if (budget < 0 || chunkSize < 24) {
      dropped = true;
      return;
    }
    if (whole > first) {
      ix.resize(size_t(whole));
      if (!in.read(ix.data() + first, whole - first)) {
        dropped = true;
        return;
      }
    }
    const uint8_t* sh = ix.data() + 8;
    const uint32_t id = le32(sh + 8);
    if (sh[3] != 1 || le16(sh) < 2 || streamNumber(id) != stream) {
      dropped = true;
      return;
    }
    FoundChunk self;
    self.id = le32(ix.data());
    self.size = chunkSize;
    self.pos = at;
    self.checked = true;
    filler.push_back(self);
    const int64_t entrySize = 4 * int64_t(le16(sh));
    const uint64_t base = le64(sh + 12);
    const int64_t count = std::min<int64_t>(le32(sh + 4), (whole - 32) / entrySize);
    if (count < int64_t(le32(sh + 4))) dropped = true;
    chunks.reserve(chunks.size() + size_t(count));
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* e = sh + 24 + i * entrySize;
      const uint32_t raw = le32(e + 4);
      const uint64_t data = base + le32(e);
      const uint32_t size = raw & 0x7FFFFFFF;
      if (base > uint64_t(in.size) || data < 8 || int64_t(data) > in.size - int64_t(size)) {
        dropped = true;
        continue;
      }
      FoundChunk c;
      c.id = id;
      c.size = size;
      c.pos = int64_t(data) - 8;
      c.flags = (raw & 0x80000000u) ? 0 : AVIIF_KEYFRAME;
      chunks.push_back(c);
    }
  };

  if (h[3] == 1) {
    standard(indx - 8, int64_t(indxSize) + 8);
    return true;
  }
  if (h[3] != 0 || le16(h) != 4) return false;
  const uint32_t inUse = le32(h + 4);
  const uint32_t count = std::min<uint32_t>(inUse, (indxSize - 24) / 16);
  if (count < inUse) dropped = true;
  for (uint32_t i = 0; i < count && budget >= 0; ++i) {
    const uint8_t* e = h + 24 + size_t(i) * 16;
    const uint64_t at = le64(e);
    if (at > uint64_t(in.size)) {
      dropped = true;
      continue;
    }
    standard(int64_t(at), int64_t(le32(e + 8)));
  }
  return true;
}

// The place of the furthest standard index chunk a super index names that lies in the file (0
// when it names none).
int64_t superIndexReach(RiffInput& in, int64_t indx, uint32_t indxSize) {
  uint8_t h[24];
  if (indx < 0 || indxSize < 24 || !in.seek(indx) || !in.read(h, 24) || h[3] != 0 || le16(h) != 4)
    return 0;
  const uint32_t count = std::min<uint32_t>(le32(h + 4), (indxSize - 24) / 16);
  std::vector<uint8_t> entries(size_t(count) * 16);
  if (!in.read(entries.data(), int64_t(entries.size()))) return 0;
  int64_t reach = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = le64(entries.data() + size_t(i) * 16);
    if (at < uint64_t(in.size)) reach = std::max(reach, int64_t(at));
  }
  return reach;
}

// True when the chunk header at pos carries this id and size and the chunk lies whole between
// first and end.
bool chunkIs(RiffInput& in, int64_t pos, uint32_t id, uint32_t size, int64_t first, int64_t end) {
  uint8_t h[8];
  return pos >= first && pos + 8 + int64_t(size) <= end && in.seek(pos) && in.read(h, 8) &&
         le32(h) == id && le32(h + 4) == size;
}

// The idx1 entries of stream chunks as chunks of the movie list, without reading them: each at
// the place its offset names, counted from the movie list or from the start of the file as the
// index counts (the first entries whose chunk is there tell; relative receives it), the other
// reading kept as alt where it also fits. Entries whose chunk cannot lie whole in the list are
// left out (dropped is set).
void readIdx1(RiffInput& in, const std::vector<uint8_t>& entries, int64_t moviPosition,
              const MoviPart& part, std::vector<FoundChunk>& out, bool& relative, bool& dropped) {
  // Without a chunk to tell, offsets below the movie list count from it.
  relative = true;
  for (size_t i = 0; i + 16 <= entries.size(); i += 16)
    if (streamNumber(le32(entries.data() + i)) >= 0) {
      relative = le32(entries.data() + i + 8) < moviPosition;
      break;
    }
  bool told = false;
  for (size_t i = 0, tries = 0; i + 16 <= entries.size() && !told && tries < 4; i += 16) {
    const uint8_t* e = entries.data() + i;
    if (streamNumber(le32(e)) < 0) continue;
    ++tries;
    const int64_t offset = le32(e + 8);
    for (const bool rel : {offset < moviPosition, offset >= moviPosition})
      if (!told && chunkIs(in, rel ? moviPosition + offset : offset, le32(e), le32(e + 12),
                           part.first, part.end)) {
        relative = rel;
        told = true;
      }
  }
  for (size_t i = 0; i + 16 <= entries.size(); i += 16) {
    const uint8_t* e = entries.data() + i;
    FoundChunk c;
    c.id = le32(e);
    if (streamNumber(c.id) < 0) continue;  // "rec " lists and the like
    c.flags = le32(e + 4);
    c.size = le32(e + 12);
    const int64_t offset = le32(e + 8);
    const int64_t mine = relative ? moviPosition + offset : offset;
    const int64_t other = relative ? offset : moviPosition + offset;
    if (part.holds(mine, c.size)) {
      c.pos = mine;
      if (part.holds(other, c.size)) c.alt = other;
    } else if (part.holds(other, c.size)) {
      c.pos = other;
    } else {
      dropped = true;
      continue;
    }
    out.push_back(c);
  }
}

// A stretch of a movie list that is walked.
struct Gap {
  NextPlaces from;  // where its first chunk may start
  int64_t end = 0;
};

// How the chunks an index names lie in a movie list. They are sorted by place and each named
// twice is kept once. consistent: no two overlap and no room between two is too small to hold a
// chunk (an index whose places are off shows that way); gaps: the stretches that may hold chunks
// the index does not name; unpadded: a chunk lies right after odd data (the writer leaves pad
// bytes out).
struct Tiling {
  bool consistent = true;
  std::vector<Gap> gaps;
  int64_t gapBytes = 0;
  bool unpadded = false;
};

Tiling tile(std::vector<FoundChunk>& chunks, const MoviPart& part) {
  Tiling t;
  sortByPlace(chunks);
  size_t kept = 0;
  NextPlaces next = placeAt(part.first);  // where the next chunk may start
  for (size_t i = 0; i < chunks.size(); ++i) {
    const FoundChunk& c = chunks[i];
    if (kept > 0 && c.pos == chunks[kept - 1].pos) {
      if (c.id != chunks[kept - 1].id || c.size != chunks[kept - 1].size) t.consistent = false;
      continue;
    }
    if (c.pos < next.padded && c.pos != next.unpadded) t.consistent = false;
    if (c.pos == next.unpadded && c.pos != next.padded) t.unpadded = true;
    if (c.pos > next.padded) {
      if (c.pos - next.padded < 8) t.consistent = false;
      t.gaps.push_back({next, c.pos});
      t.gapBytes += c.pos - next.padded;
    }
    next = placesAfter(c.pos, c.size);
    chunks[kept++] = c;
  }
  chunks.resize(kept);
  if (part.end - next.padded >= 8) {
    t.gaps.push_back({next, part.end});
    t.gapBytes += part.end - next.padded;
  }
  return t;
}

// Walks the gaps of a part. Returns the place from which walking the gap that runs to the end of
// the part found no chunk (the rest of the part cannot be read), -1 when none.
int64_t walkGaps(RiffInput& in, const Tiling& t, const MoviPart& part, uint32_t videoFlags,
                 std::vector<FoundChunk>& walked) {
  int64_t unreadable = -1;
  for (const Gap& gap : t.gaps) {
    const int64_t stop = walkChunks(in, gap.from, gap.end, videoFlags, walked, t.unpadded);
    if (gap.end == part.end) unreadable = stop;
  }
  return unreadable;
}

// Reads the headers of a few of the chunks, spread over them: true when each carries its id and
// size.
bool spotCheck(RiffInput& in, const std::vector<FoundChunk>& chunks, const MoviPart& part) {
  constexpr size_t kChecks = 8;
  const size_t n = chunks.size();
  for (size_t k = 0; k < std::min(n, kChecks); ++k) {
    const FoundChunk& c = chunks[n <= kChecks ? k : k * (n - 1) / (kChecks - 1)];
    if (!c.checked && !chunkIs(in, c.pos, c.id, c.size, part.first, part.end)) return false;
  }
  return true;
}

// The chunks of a movie list whose indexes do not hold (first and second: what each names, in
// any order): a named chunk is taken only where the
// chunk header at its place (or at its other place) carries its id and size; the gaps the chunks
// taken leave are walked, from each to the next and from the last one to the end of the list, so
// every whole chunk of the list is found, each with the flags its entry gives (walked video
// chunks get videoFlags). True when the names were all right and named every chunk. unreadable
// receives the place from which the rest of the list cannot be read (see walkGaps).
bool checkPart(RiffInput& in, const std::vector<FoundChunk>& first,
               const std::vector<FoundChunk>& second, const MoviPart& part, uint32_t videoFlags,
               std::vector<FoundChunk>& out, int64_t& unreadable) {
  // Each place and name once: indexes that agree are read once.
  std::vector<FoundChunk> named;
  named.reserve(first.size() + second.size());
  named.insert(named.end(), first.begin(), first.end());
  named.insert(named.end(), second.begin(), second.end());
  std::stable_sort(named.begin(), named.end(), [](const FoundChunk& a, const FoundChunk& b) {
    return std::tie(a.pos, a.id, a.size, a.alt) < std::tie(b.pos, b.id, b.size, b.alt);
  });
  named.erase(std::unique(named.begin(), named.end(),
                          [](const FoundChunk& a, const FoundChunk& b) {
                            return a.pos == b.pos && a.id == b.id && a.size == b.size &&
                                   a.alt == b.alt;
                          }),
              named.end());
  bool whole = true;
  std::vector<FoundChunk> taken;
  for (FoundChunk c : named) {
    if (c.checked || chunkIs(in, c.pos, c.id, c.size, part.first, part.end)) {
    } else if (c.alt >= 0 && chunkIs(in, c.alt, c.id, c.size, part.first, part.end)) {
      c.pos = c.alt;
    } else {
      whole = false;
      continue;
    }
    taken.push_back(c);
  }
  const Tiling t = tile(taken, part);
  if (!t.consistent) whole = false;
  std::vector<FoundChunk> walked;
  unreadable = walkGaps(in, t, part, videoFlags, walked);
  if (!walked.empty()) whole = false;
  for (const FoundChunk& c : taken)
    if (streamNumber(c.id) >= 0) out.push_back(c);
  out.insert(out.end(), walked.begin(), walked.end());
  return whole;
}

}  // namespace

bool TAviReader::ParseHeaders() {
  MainHeader = {};
  VideoHeader = {};
  VideoRate = {};
  AudioHeader = {};
  VideoFormat = {};
  VideoFormatBytes.clear();
  SourceFormat.clear();
  SourceFormatBytes.clear();
  PcmFormat.clear();
  SamplesPerByte = 0;
  MoviPosition = MoviEnd = 0;
  FrameIndex.clear();
  AudioIndex.clear();
  LeadFrames = 0;
  AudioStreamNumber = -1;
  IndexRepaired = OpenDmlIndex = false;
  VideoIndx = AudioIndx = -1;
  VideoIndxSize = AudioIndxSize = 0;
  OdmlFrames = 0;
  MissingStreams = 0;
  RiffInput in(File);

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
  StreamList video;
  if (!readStreamList(in, hdrlEnd, video)) return false;
  VideoHeader = video.header;
  VideoRate = StreamFrameRate(MainHeader.MicroSecPerFrame, VideoHeader.Rate, VideoHeader.Scale);
  VideoIndx = video.indx;
  VideoIndxSize = video.indxSize;
  HandlerText = FourCCToText(VideoHeader.fccHandler);
  const uint32_t strfSize = video.formatSize;
  if (strfSize > kMaxVideoFormat) return false;
  VideoFormatBytes.resize(std::max<size_t>(strfSize, 40), 0);
  if (!in.read(VideoFormatBytes.data(), strfSize)) return false;
  if (strfSize < 40) VideoFormatBytes.resize(strfSize);
  uint8_t bih[40] = {};
  std::memcpy(bih, VideoFormatBytes.data(), std::min<size_t>(strfSize, 40));
  VideoFormat = BitmapInfoHeader::fromBytes(bih);
  CompressionText = FourCCToText(VideoFormat.biCompression);
  if (!sizeIsSane(VideoFormat.biWidth, std::abs(int64_t(VideoFormat.biHeight)))) return false;

  // The other stream lists, numbered in order. Sound comes only from lists spelt exactly "LIST"
  // ... "strl" of type "auds": the first that can be played, else the first of them.
  HasAudioStream = AudioDecodable = false;
  int32_t streams = 1;
  for (NextPlaces next{(video.end + 1) & ~int64_t(1), video.end};;) {
    const int64_t at = nextChunk(in, next, hdrlEnd, plausibleId);
    if (at + 12 > hdrlEnd) break;
    uint8_t id[4], type[4];
    uint32_t size = 0;
    if (!in.seek(at) || !in.read(id, 4) || !in.u32(size) || !in.read(type, 4)) return false;
    next = placesAfter(at, size);
    if (sameId(id, "LIST", false) && sameId(type, "odml", false)) {
      // The frame count of every part of an OpenDML file.
      uint8_t dmlh[4];
      uint32_t dmlhSize = 0;
      if (size >= 16 && in.expect("dmlh") && in.u32(dmlhSize) && dmlhSize >= 4 && in.read(dmlh, 4))
        OdmlFrames = le32(dmlh);
    }
    if (!sameId(id, "LIST", false) || !sameId(type, "strl", false)) continue;
    const int32_t number = streams++;
    if (AudioDecodable || !sameId(id, "LIST", true) || !sameId(type, "strl", true)) continue;
    StreamList s;
    if (!in.seek(at) || !readStreamList(in, hdrlEnd, s)) return false;
    if (s.header.fccType != fourCCOf("auds")) continue;
    // The whole format: codecs keep their set-up in its extra bytes, of any length (Vorbis's
    // headers run to kilobytes). A format too long to be one is kept for its facts only.
    const bool sane = s.formatSize <= kMaxSoundFormat;
    std::vector<uint8_t> wfx(sane ? s.formatSize : TFormatBlock::kSize);
    if (!in.read(wfx.data(), int64_t(wfx.size()))) return false;
    const TFormatBlock format = TFormatBlock::fromBytes(wfx.data(), wfx.size());
    const bool pcm = IsUncompressedSound(format);
    TFormatBlock decoded;
    bool usable = false;
    const bool silent =
        std::find(SilentStreams.begin(), SilentStreams.end(), number) != SilentStreams.end();
    if (pcm) {
      usable = pcmFormatOf(Decoder, format, decoded);
    } else if (sane && !silent && SoundTrackDecoder::decodes(wfx.data(), wfx.size())) {
      // Decoded to 16 bits at the stream's rate, in one or two channels.
      InitPcmFormat(decoded, int32_t(format.samplesPerSec()), format.channels() == 1 ? 1 : 2, 16);
      usable = true;
    }
    if (HasAudioStream && !usable) continue;  // the first unusable one stays
    HasAudioStream = true;
    AudioDecodable = usable;
    AudioStreamNumber = number;
    AudioHeader = s.header;
    SourceFormat = format;
    SourceFormatBytes = std::move(wfx);
    PcmFormat = decoded;
    AudioIndx = s.indx;
    AudioIndxSize = s.indxSize;
  }
  // Streams the main header counts that no stream list gives are told (a count beyond the hundred
  // streams chunk ids can name is no count).
  if (MainHeader.Streams > uint32_t(streams) && MainHeader.Streams <= 100)
    MissingStreams = int32_t(MainHeader.Streams) - streams;
  HeaderEnd = hdrlEnd;
  if (!BuildIndex(hdrlEnd, false)) return false;
  // Frames an OpenDML file's headers count that no part found holds are told.
  UnfoundFrames = 0;
  if (OdmlFrames > 0 || VideoIndx >= 0)
    UnfoundFrames = std::max<int64_t>(int64_t(HeaderFrames()) - int64_t(FrameIndex.size()), 0);
  if (!HasAudioStream) return true;
  if (FrameIndex.empty()) return false;
  if (AudioDecodable) BuildAudioMap();
  if (AudioDecodable && !IsAudioPCM()) {
    // A codec that takes the format and gives no sound from the first chunks (a set-up that does
    // not fit its frames) cannot play the stream: it is passed over like a format no codec knows,
    // for the next sound stream if there is one.
    SoundTrackDecoder track;
    if (track.open(SourceFormatBytes.data(), SourceFormatBytes.size(), PcmFormat.data(),
                   SamplesPerByte)) {
      const TSoundProbe probe = ProbeSound(track);
      if (probe.Judged && !probe.Gave) {
        SilentStreams.push_back(AudioStreamNumber);
        // (Each such stream parses the headers and builds the index once more: a few at most.)
        if (AudioStreamNumber + 1 < streams && SilentStreams.size() < 8) return ParseHeaders();
        AudioDecodable = false;
      }
    }
  }
  return true;
}

bool TAviReader::BuildIndex(int64_t hdrlEnd, bool checkAll) {
  RiffInput in(File);
  OpenDmlIndex = false;

  // The movie list: chunks and lists are passed over until LIST movi.
  int64_t at = 0;
  for (NextPlaces next{(hdrlEnd + 1) & ~int64_t(1), hdrlEnd};;) {
    at = nextChunk(in, next, in.size, plausibleId);
    uint8_t id[4];
    uint32_t size = 0;
    if (!in.seek(at) || !in.read(id, 4) || !in.u32(size)) return false;
    if (sameId(id, "LIST", false)) {
      uint8_t type[4];
      if (!in.read(type, 4)) return false;
      if (sameId(type, "MOVI", false)) break;
      if (size < 4) return false;
    }
    next = placesAfter(at, size);
    if (next.unpadded > in.size) return false;
  }
  uint32_t moviSize = 0;
  if (!in.seek(at + 4) || !in.u32(moviSize)) return false;
  MoviPosition = at + 8;
  // An unfinished recording has never had the list's size written, a cut-off file holds only
  // part of the list: either way the list runs to the end of the file.
  const bool sized = moviSize >= 4 && MoviPosition + int64_t(moviSize) <= in.size;
  MoviEnd = sized ? MoviPosition + int64_t(moviSize) : in.size;
  const int64_t riffEnd = 8 + int64_t(RiffSize) <= in.size ? 8 + int64_t(RiffSize) : in.size;
  const uint32_t videoFlags =
      VideoDecoder::intraOnly(VideoFormat.biCompression, VideoHeader.fccHandler) ? AVIIF_KEYFRAME
                                                                                 : 0;
  // The first part's movie list, then those of the parts after it (an OpenDML file).
  // A part is looked for where the part before says it ends; the parts whose headers are not
  // there (a part size a few bytes off) are searched for up to the furthest standard index the
  // super indexes name, or to the end of the file when dmlh counts more frames than the main header
  // (which counts those of the first part).
  std::vector<MoviPart> parts{{MoviPosition + 4, MoviEnd}};
  if (sized) {
    int64_t reach = std::max(superIndexReach(in, VideoIndx, VideoIndxSize),
                             superIndexReach(in, AudioIndx, AudioIndxSize));
    if (OdmlFrames > MainHeader.TotalFrames) reach = in.size;
    const std::vector<MoviPart> more = followingParts(in, placesAfter(0, RiffSize), MoviEnd, reach);
    parts.insert(parts.end(), more.begin(), more.end());
  }
  bool dropped = false;
  RelativeOffsets = false;

  // idx1, after the first movie list: read whole when the first part needs it.
  int64_t idx1 = -1;
  uint32_t idx1Size = 0;
  const bool haveIdx1 = sized && findChunk(in, placesAfter(at, moviSize),
                                           std::max(riffEnd, MoviEnd + 8), "idx1", idx1, idx1Size);
  bool idx1Read = false;
  std::vector<FoundChunk> fromIdx1;
  auto readIdx1Now = [&]() -> bool {
    if (!haveIdx1 || idx1Read) return true;
    idx1Read = true;
    const int64_t count = std::min<int64_t>(idx1Size, in.size - idx1) / 16;
    if (count < int64_t(idx1Size / 16)) dropped = true;  // cut off
    std::vector<uint8_t> entries(size_t(count) * 16);
    if (!in.seek(idx1) || !in.read(entries.data(), int64_t(entries.size()))) return false;
    fromIdx1.reserve(size_t(count));
    bool relative = false;
    readIdx1(in, entries, MoviPosition, parts[0], fromIdx1, relative, dropped);
    RelativeOffsets = relative && !fromIdx1.empty();
    return true;
  };

  // The OpenDML indexes of the video and of the sound, part by part, when the video has one.
  std::vector<std::vector<FoundChunk>> byOpenDml(parts.size()), fillers(parts.size());
  auto partOf = [&](const FoundChunk& c) -> int {
    const auto after =
        std::upper_bound(parts.begin(), parts.end(), c.pos,
                         [](int64_t pos, const MoviPart& part) { return pos < part.first; });
    if (after == parts.begin()) return -1;
    const size_t p = size_t(after - parts.begin()) - 1;
    return parts[p].holds(c.pos, c.size) ? int(p) : -1;
  };
  if (VideoIndx >= 0) {
    std::vector<FoundChunk> named, filler;
    bool odmlDropped = false;
    if (readOpenDml(in, VideoIndx, VideoIndxSize, 0, named, filler, odmlDropped) &&
        std::any_of(named.begin(), named.end(), isVideo)) {
      OpenDmlIndex = true;
      if (AudioIndx >= 0) {
        readOpenDml(in, AudioIndx, AudioIndxSize, AudioStreamNumber, named, filler, odmlDropped);
      } else {
        // The sound of the first part as idx1 names it.
        if (!readIdx1Now()) return false;
        for (const FoundChunk& c : fromIdx1)
          if (streamNumber(c.id) == AudioStreamNumber) named.push_back(c);
      }
      dropped = dropped || odmlDropped;
      std::vector<size_t> counts(parts.size());
      for (const FoundChunk& c : named)
        if (const int p = partOf(c); p >= 0) ++counts[size_t(p)];
      for (size_t p = 0; p < parts.size(); ++p) byOpenDml[p].reserve(counts[p]);
      for (const FoundChunk& c : named) {
        if (const int p = partOf(c); p >= 0)
          byOpenDml[size_t(p)].push_back(c);
        else
          dropped = true;
      }
      for (const FoundChunk& c : filler)
        if (const int p = partOf(c); p >= 0) fillers[size_t(p)].push_back(c);
    }
  }

  // The chunks become the index in file order, part after part.
  const uint32_t avg = PcmFormat.avgBytesPerSec();
  const uint16_t align = PcmFormat.blockAlign();
  int32_t videoFrames = 0;
  auto add = [&](const FoundChunk& c) {
    const int stream = streamNumber(c.id);
    const char kind = char(c.id >> 16 & 0xFF);
    const int64_t offset = c.pos - (RelativeOffsets ? MoviPosition : 0);
    const int32_t entry =
        int32_t(std::min<size_t>(FrameIndex.size() + AudioIndex.size(), INT32_MAX));
    if (stream == 0 && kind == 'd') {
      TPictInfo p;
      p.ChunkId = c.id;
      p.Flags = c.flags;
      p.Offset = offset;
      p.Size = c.size;
      FrameIndex.push_back(p);
      videoFrames = checkedAdd(videoFrames, 1);
    } else if (stream == AudioStreamNumber && stream > 0 && kind == 'w') {
      TAudioInfo a;
      a.ChunkId = c.id;
      a.Flags = c.flags;
      a.Offset = offset;
      a.Size = c.size;
      a.IndexEntry = entry;
      if (avg) a.Duration = Extended(c.size) / Extended(avg);
      if (align) a.SampleCount = int32_t(c.size / align);
      a.FirstFrame = videoFrames;
      if (!AudioIndex.empty()) {
        TAudioInfo& prev = AudioIndex.back();
        prev.LastFrame = videoFrames - 1;
        if (prev.LastFrame == prev.FirstFrame - 1) prev.LastFrame = prev.FirstFrame;
      }
      AudioIndex.push_back(a);
    }
  };
  // Room for what the indexes name, once.
  auto reserve = [&](const std::vector<FoundChunk>& named, size_t firstPart) {
    size_t frames = 0, sound = 0;
    auto count = [&](const std::vector<FoundChunk>& v) {
      for (const FoundChunk& c : v) {
        frames += isVideo(c);
        sound += streamNumber(c.id) == AudioStreamNumber;
      }
    };
    count(named);
    for (size_t p = firstPart; p < parts.size(); ++p) count(byOpenDml[p]);
    FrameIndex.reserve(FrameIndex.size() + frames);
    if (HasAudioStream) AudioIndex.reserve(AudioIndex.size() + sound);
  };

  // The rest of a part from a place that holds no chunk cannot be read: it is told, unless it
  // follows the chunks an index that holds names and the index has every frame and sound chunk
  // the headers count (filler a writer left).
  struct Unreadable {
    int64_t at = 0, bytes = 0;
    bool afterIndex = false;
  };
  std::vector<Unreadable> unreadable;
  auto unreadableFrom = [&](int64_t at, const MoviPart& part, bool afterIndex = false) {
    if (at >= 0) unreadable.push_back({at, part.end - at, afterIndex});
  };

  // Each part by the index that holds for it: OpenDML's, else (for the first part) idx1. An index
  // holds when the chunks it names fill the movie list without overlapping and those of a few of
  // them read now are what it says; the room it leaves is walked. A part no index holds for is
  // checked entry by entry (checkPart); a part without any index is walked.
  bool trusted = false;  // a part was taken by its index without checking every entry
  for (size_t p = 0; p < parts.size(); ++p) {
    const MoviPart& part = parts[p];
    std::vector<FoundChunk>& odml = byOpenDml[p];
    std::vector<FoundChunk>* best = nullptr;
    Tiling bestTiling;
    auto consider = [&](std::vector<FoundChunk>& named) {
      if (named.empty()) return;
      named.insert(named.end(), fillers[p].begin(), fillers[p].end());
      if (checkAll) return;
      Tiling t = tile(named, part);
      if (!t.consistent || (best && t.gapBytes >= bestTiling.gapBytes)) return;
      if (!spotCheck(in, named, part)) return;
      best = &named;
      bestTiling = std::move(t);
    };
    consider(odml);
    if (p == 0 && !(best && bestTiling.gaps.empty())) {
      if (!readIdx1Now()) return false;
      consider(fromIdx1);
    }
    std::vector<FoundChunk> none;
    std::vector<FoundChunk>& idx1Named = p == 0 ? fromIdx1 : none;
    if (best) {
      trusted = true;
      reserve(*best, p + 1);
      std::vector<FoundChunk> walked;
      unreadableFrom(walkGaps(in, bestTiling, part, videoFlags, walked), part, true);
      if (!walked.empty()) dropped = true;
      // The chunks named and those walked between them, in file order.
      size_t w = 0;
      for (const FoundChunk& c : *best) {
        for (; w < walked.size() && walked[w].pos < c.pos; ++w) add(walked[w]);
        if (streamNumber(c.id) >= 0) add(c);
      }
      for (; w < walked.size(); ++w) add(walked[w]);
    } else if (!odml.empty() || !idx1Named.empty()) {
      std::vector<FoundChunk> found;
      found.reserve(odml.size() + idx1Named.size());
      int64_t unreadableAt = -1;
      if (!checkPart(in, odml, idx1Named, part, videoFlags, found, unreadableAt)) dropped = true;
      unreadableFrom(unreadableAt, part);
      sortByPlace(found);
      reserve(found, p + 1);
      for (const FoundChunk& c : found) add(c);
    } else {
      // No index names a chunk of it: the list is walked.
      std::vector<FoundChunk> walked;
      unreadableFrom(walkChunks(in, placeAt(part.first), part.end, videoFlags, walked), part);
      if (p > 0 || !walked.empty() || !haveIdx1) dropped = true;
      reserve(walked, p + 1);
      for (const FoundChunk& c : walked) add(c);
    }
    std::vector<FoundChunk>().swap(odml);
    std::vector<FoundChunk>().swap(idx1Named);
  }
  if (!AudioIndex.empty()) AudioIndex.back().LastFrame = videoFrames - 1;

  // An index that holds names as many frames as the headers count (a chunk it calls a picture
  // that is none, or the other way round, shows that way); else it is checked entry by entry.
  const int64_t frames = videoFrames;
  if (trusted && frames != VideoHeader.Length && frames != MainHeader.TotalFrames &&
      (OdmlFrames == 0 || frames != OdmlFrames)) {
    FrameIndex.clear();
    AudioIndex.clear();
    return BuildIndex(hdrlEnd, true);
  }
  const bool complete = IndexComplete();
  UnreadableAt = -1;
  UnreadableBytes = 0;
  for (const Unreadable& u : unreadable) {
    if (u.afterIndex && complete) continue;
    if (UnreadableAt < 0) UnreadableAt = u.at;
    UnreadableBytes += u.bytes;
  }
  IndexRepaired = dropped;
  IndexChecked = checkAll;
  return true;
}

void TAviReader::BuildAudioMap() {
  PlaceSoundChunks();
  if (IsAudioPCM()) MapFrameSound();
}

void TAviReader::PlaceSoundChunks() {
  // Where each chunk's sound lies in the decoded track. PCM is a stream of sample frames. Other
  // sound is placed as the stream header counts it: a stream of bytes at a constant rate (a
  // sample size), where a byte lasts Scale / (Rate x SampleSize) seconds, or else one block of
  // Scale / Rate seconds a chunk, empty chunks included (they hold the places of the blocks
  // between packets that last longer).
  const Extended rate = SourceFormat.samplesPerSec();
  const TAviStreamHeader& h = AudioHeader;
  Extended perByte = 0, perChunk = 0;
  if (IsAudioPCM()) {
    if (PcmFormat.blockAlign() > 0) perByte = 1 / Extended(PcmFormat.blockAlign());
  } else if (h.SampleSize > 0) {
    if (h.Scale > 0 && h.Rate > 0)
      perByte = Extended(h.Scale) * rate / (Extended(h.Rate) * Extended(h.SampleSize));
    else if (SourceFormat.avgBytesPerSec() > 0)
      perByte = rate / Extended(SourceFormat.avgBytesPerSec());
  } else if (h.Scale > 0 && h.Rate > 0) {
    perChunk = Extended(h.Scale) * rate / Extended(h.Rate);
  }
  // Nonsense numbers leave the places unknown: the sound is then decoded from its start.
  if (!(perByte > 0 && perByte < 1e6L)) perByte = 0;
  if (!(perChunk > 0 && perChunk < 1e9L)) perChunk = 0;
  SamplesPerByte = IsAudioPCM() ? 0 : double(perByte);
  int64_t byte = 0;
  for (size_t i = 0; i < AudioIndex.size(); ++i) {
    TAudioInfo& a = AudioIndex[i];
    a.StartByte = byte;
    Extended place = -1;
    if (i == 0)
      place = 0;
    else if (perByte > 0)
      place = Extended(byte) * perByte;
    else if (perChunk > 0)
      place = Extended(i) * perChunk;
    a.StartSample = place >= 0 && place < 9e18L ? Round64(place) : -1;
    byte = checkedAdd<int64_t>(byte, a.Size);
  }
}

void TAviReader::MapFrameSound() {
  const Extended rate = GetFrameRate();
  const int64_t align = PcmFormat.blockAlign();
  const uint32_t samples = PcmFormat.samplesPerSec();
  if (!(rate > 0) || align <= 0 || samples == 0 || AudioIndex.empty()) return;
  // Frame f's slice of the sound starts at sample frame floor(f x samples / rate), as every period
  // of sound does; the lead is counted in frames of the mean length.
  const Extended meanBytes = Extended(samples) * Extended(align) / rate;
  if (!(meanBytes >= 1) || meanBytes > Extended(INT32_MAX)) return;
  const int64_t frames = int64_t(FrameIndex.size());

  const TAudioInfo& first = AudioIndex.front();
  if (first.FirstFrame == 0) {
    const Extended lead =
        (Extended(first.Size) - Extended(first.LastFrame - first.FirstFrame) * meanBytes) /
        meanBytes;
    // A lead beyond the movie only moves sound past its end.
    LeadFrames = Round(std::clamp<Extended>(lead, -Extended(frames), Extended(frames)));
  }
  if (LeadFrames > 0)
    for (size_t i = 0; i < AudioIndex.size(); ++i) {
      AudioIndex[i].LastFrame = checkedAdd(AudioIndex[i].LastFrame, LeadFrames);
      if (i > 0) AudioIndex[i].FirstFrame = checkedAdd(AudioIndex[i].FirstFrame, LeadFrames);
    }
  for (const TAudioInfo& a : AudioIndex) {
    const int64_t base = FrameSoundStart(samples, rate, a.FirstFrame);
    for (int64_t f = std::max<int64_t>(a.FirstFrame, 0); f <= a.LastFrame && f < frames; ++f) {
      const int64_t from = FrameSoundStart(samples, rate, f);
      const int64_t to = FrameSoundStart(samples, rate, f + 1);
      FrameIndex[size_t(f)].AudioOffset = int64_t(a.Offset) + (from - base) * align;
      FrameIndex[size_t(f)].AudioSize = int32_t((to - from) * align);
    }
  }
}

std::shared_ptr<TAviReader> TAviReader::OpenShared(
    const QString& name, const std::function<void(const QString&)>& onMessage) {
  static std::mutex lock;
  static std::map<QString, std::weak_ptr<TAviReader>> open;
  const QFileInfo info(name);
  // The same file as it is now: where it really is, its size and its time.
  const QString key = info.isFile() ? info.canonicalFilePath() + QLatin1Char('|') +
                                          QString::number(info.size()) + QLatin1Char('|') +
                                          QString::number(info.lastModified().toMSecsSinceEpoch())
                                    : QString();
  const auto known = [&]() -> std::shared_ptr<TAviReader> {
    if (key.isEmpty()) return nullptr;
    const auto it = open.find(key);
    if (it == open.end()) return nullptr;
    std::shared_ptr<TAviReader> reader = it->second.lock();
    return reader && reader->Opened ? reader : nullptr;
  };
  {
    std::lock_guard<std::mutex> guard(lock);
    if (std::shared_ptr<TAviReader> reader = known()) return reader;
  }
  // Opened without the lock: opening may show a message, whose event loop may open files too.
  auto reader = std::make_shared<TAviReader>();
  reader->OnMessage = onMessage;
  if (reader->Open(name) && !key.isEmpty()) {
    std::lock_guard<std::mutex> guard(lock);
    // Another opening of the same file may have come first: every clip shares that one.
    if (std::shared_ptr<TAviReader> first = known()) return first;
    for (auto it = open.begin(); it != open.end();)
      it = it->second.expired() ? open.erase(it) : ++it;
    open[key] = reader;
  }
  return reader;
}

TAVIMMIOReader* TAviReader::DecoderFor(const void* user, int32_t frame) {
  if (FrameReaders.empty()) return nullptr;
  // The user's decoder that reaches the frame by reading on with the fewest chunks.
  TUserDecoder* pick = nullptr;
  TUserDecoder* oldestOwn = nullptr;
  TUserDecoder* justPast = nullptr;  // the user's decoder standing nearest after the frame
  int32_t justPastAt = -1;
  int owned = 0;
  int32_t fewest = -1;
  for (TUserDecoder& d : FrameReaders) {
    d.Reader->Sync();
    if (!d.Claimed || d.User != user) continue;
    ++owned;
    if (!oldestOwn || d.LastUse < oldestOwn->LastUse) oldestOwn = &d;
    const int32_t chunks = d.Reader->ChunksToReach(frame);
    if (chunks >= 0 && (fewest < 0 || chunks < fewest)) {
      pick = &d;
      fewest = chunks;
    }
    const int32_t held = d.Reader->HeldPast(frame);
    if (held >= 0 && (justPastAt < 0 || held < justPastAt)) {
      justPast = &d;
      justPastAt = held;
    }
  }
  // None does: one of the user's decoders starts again, or, while the user has fewer than
  // kParkedDecoders, another one, so that those standing where they stood may read on later.
  // The one to start again is one standing a little after the frame, before the next key frame:
  // the new place serves nearly all it served (reading on from the frame passes it), while any
  // other would leave its stretch of the movie to be decoded from its key frame again. Else it
  // is the one used longest ago.
  if (!pick && oldestOwn && (owned >= kParkedDecoders || IntraOnly))
    pick = justPast ? justPast : oldestOwn;
  if (!pick)
    for (TUserDecoder& d : FrameReaders)
      if (!d.Claimed) {
        pick = &d;
        break;
      }
  if (!pick && FrameReaders.size() < kFrameDecoders) {
    auto decoder = std::make_unique<TAVIMMIOReader>();
    if (decoder->Open(*this)) {
      FrameReaders.emplace_back();
      FrameReaders.back().Reader = std::move(decoder);
      pick = &FrameReaders.back();
    }
  }
  if (!pick && oldestOwn) pick = oldestOwn;
  if (!pick)
    pick = &*std::min_element(
        FrameReaders.begin(), FrameReaders.end(),
        [](const TUserDecoder& a, const TUserDecoder& b) { return a.LastUse < b.LastUse; });
  pick->Claimed = true;
  pick->User = user;
  pick->LastUse = ++DecoderClock;
  return pick->Reader.get();
}

bool TAviReader::GetFrame(int32_t Index, TBitmap& Bitmap, TColor brushColor, const void* user) {
  if (!Opened) return false;
  TAVIMMIOReader* decoder = DecoderFor(user, Index);
  if (!decoder) return false;
  const bool dib = HandlerText == QStringLiteral("DIB ");
  if (dib && (Index < 0 || size_t(Index) >= FrameIndex.size())) return false;
  if (Bitmap.empty()) Bitmap.setSize(int(MainHeader.Width), int(MainHeader.Height));
  const bool ok =
      dib ? decoder->DecodeFrame(Index, Bitmap) : decoder->GetFrame(Index, Bitmap, brushColor);
  TellDamage();
  return ok;
}

// ---- Sound

namespace {

// The sample frame a time names at a rate: the nearest (a time past any real movie names one past
// its end).
int64_t SampleAt(Extended time, uint32_t rate) {
  const Extended x = time * Extended(rate);
  if (!(x > 0)) return 0;
  return x < 1e15L ? Round64(x) : int64_t(1e15);
}

// The frame period a time falls in (the lengths of the periods that follow go by it).
int64_t PeriodAt(Extended time, Extended frameRate) {
  const Extended x = time * frameRate;
  return x > 0 && x < 1e15L ? Round64(x) : 0;
}

// The sample frame, at the source's rate, where a sound taken up at a place of a run stands: the
// run's output frames from its origin on, counted at the source's rate.
int64_t TakenUpSample(const TSoundTakeUp& takeUp, uint32_t sourceRate, uint32_t outputRate) {
  const Extended x = Extended(takeUp.Frames) * Extended(sourceRate) / Extended(outputRate);
  return SampleAt(takeUp.OriginTime, sourceRate) + (x < 1e15L ? Round64(x) : int64_t(1e15));
}

}  // namespace

int64_t TAviReader::PeriodFrames(TSoundUser& u, const TSoundTakeUp* takeUp) {
  const int64_t period = u.Period++;
  int64_t due = 0;
  if (takeUp && takeUp->End > 0) {
    due = takeUp->End - u.RunBefore - u.Produced;
  } else {
    try {
      const uint32_t rate = OutputFormat.samplesPerSec();
      due = FrameSoundStart(rate, AudioFrameRate, period + 1) -
            FrameSoundStart(rate, AudioFrameRate, u.FirstPeriod) - u.Produced;
    } catch (const EIntOverflow&) {
      return -1;
    }
  }
  const int64_t align = std::max<int64_t>(OutputFormat.blockAlign(), 1);
  if (due > kMaxPeriodBytes / align) return -1;
  return std::max<int64_t>(due, 0);
}

void TAviReader::PrepareAudio(int32_t, const TFormatBlock& Format, Extended FrameRate) {
  // The clips of a shared reader prepare it one after the other for the same run: each starts
  // again at its next read, none loses its decoder.
  if (AudioReady && Format == OutputFormat && FrameRate == AudioFrameRate) {
    for (TSoundUser& u : SoundUsers) u.Started = false;
    return;
  }
  SetUpAudio(Format, FrameRate);
}

void TAviReader::SetUpAudio(const TFormatBlock& Format, Extended FrameRate) {
  CloseAudio();
  OutputFormat = Format;
  AudioFrameRate = FrameRate;
  if (!Opened || !HasAudioStream || !AudioDecodable || !(FrameRate > 0) ||
      PcmKind(Format) == TPcmKind::Invalid)
    return;
  if (IsAudioPCM()) {
    if (PcmKind(PcmFormat) != TPcmKind::Invalid) {
      AudioReady = true;
      return;
    }
    // Mixed down to 16 bits in the output's channels, then converted as plain PCM.
    InitPcmFormat(MixedFormat, int32_t(PcmFormat.samplesPerSec()), Format.channels(), 16);
    AudioReady = Converter.OpenConversion(PcmFormat, MixedFormat);
    return;
  }
  // The longest period: a frame's sound is this long or one sample frame shorter.
  const Extended perFrame = std::ceil(Extended(Format.samplesPerSec()) / FrameRate);
  const Extended frameBytes = perFrame * Extended(Format.blockAlign());
  if (!(frameBytes > 0) || frameBytes > Extended(kMaxPeriodBytes)) return;
  CompFrameBytes = int32_t(frameBytes);
  SoundTrackDecoder probe;
  AudioReady =
      probe.open(SourceFormatBytes.data(), SourceFormatBytes.size(), Format.data(), SamplesPerByte);
  // Where the decoded sound begins: a codec that gives nothing for its first frame (Vorbis) starts
  // it at the place of the next one, and every time counts from there.
  SoundOrigin = AudioReady ? ProbeSound(probe).Origin : 0;
  if (probe.outgrown()) DropSound();
}

TAviReader::TSoundProbe TAviReader::ProbeSound(SoundTrackDecoder& track) {
  // Codecs give their first sound within a few frames: one that gave none from 64 chunks and
  // 128 KB of the stream (two of the largest blocks a format can name), or from all of a shorter
  // one, gives none at all.
  TSoundProbe probe;
  std::vector<uint8_t> out;
  size_t i = 0, chunks = 0;
  int64_t bytes = 0;
  bool read = true;
  for (; read && out.empty() && i < AudioIndex.size() && chunks < 4096 &&
         (chunks < 64 || bytes < 131072);
       ++i) {
    const TAudioInfo& a = AudioIndex[i];
    if (a.Size == 0) continue;
    ChunkBuffer.resize(a.Size);
    read = ReadSoundChunk(a, 0, ChunkBuffer.data(), a.Size) &&
           track.decode(ChunkBuffer.data(), a.Size, a.StartSample, a.StartByte, out);
    ++chunks;
    bytes += a.Size;
  }
  if (read && out.empty() && i == AudioIndex.size()) read = track.finish(out);
  probe.Judged = read && chunks > 0;
  probe.Gave = !out.empty();
  probe.Origin = std::max<int64_t>(track.firstPlace(), 0);
  return probe;
}

void TAviReader::CloseAudio() {
  Converter.CloseConversion();
  SoundUsers.clear();
  AudioReady = false;
}

TAviReader::TSoundUser& TAviReader::SoundUserFor(const void* user) {
  TSoundUser* found = nullptr;
  for (TSoundUser& u : SoundUsers)
    if (u.User == user) found = &u;
  if (!found) {
    if (SoundUsers.size() < kSoundUsers) {
      SoundUsers.emplace_back();
      found = &SoundUsers.back();
    } else {
      // The one read longest ago gives way; it starts again where it asks when it comes back.
      found = &*std::min_element(
          SoundUsers.begin(), SoundUsers.end(),
          [](const TSoundUser& a, const TSoundUser& b) { return a.LastUse < b.LastUse; });
      *found = TSoundUser();
    }
    found->User = user;
  }
  found->LastUse = ++SoundClock;
  return *found;
}

bool TAviReader::ReadAudio(int32_t, std::vector<uint8_t>& Buffer, Extended StartTime,
                           const void* user, const TSoundTakeUp* takeUp) {
  Buffer.clear();
  if (!AudioReady || !Opened) return false;
  const uint64_t switches = IndexSwitches;
  bool ok = ReadSoundPeriod(user, Buffer, StartTime, takeUp);
  if (!ok && IndexSwitches != switches) {
    // A chunk was not what the index said: the checked index now stands, and the period is read
    // again through it from the time asked for.
    Buffer.clear();
    ok = AudioReady && ReadSoundPeriod(user, Buffer, StartTime, takeUp);
  }
  TellDamage();
  return ok;
}

bool TAviReader::ReadSoundPeriod(const void* user, std::vector<uint8_t>& Buffer, Extended StartTime,
                                 const TSoundTakeUp* takeUp) {
  TSoundUser& u = SoundUserFor(user);
  return IsAudioPCM() ? ReadAudioFrame(u, Buffer, StartTime, takeUp)
                      : ReadCompressedAudio(u, Buffer, StartTime, takeUp);
}

int64_t TAviReader::ReadPcmBytes(TSoundUser& u, int64_t from, uint8_t* data, int64_t size) {
  // Find the chunk holding the first byte, walking on from the last one found.
  if (from < u.CursorStart) {
    u.Cursor = 0;
    u.CursorStart = 0;
  }
  while (u.Cursor < AudioIndex.size() &&
         u.CursorStart + int64_t(AudioIndex[u.Cursor].Size) <= from) {
    u.CursorStart += AudioIndex[u.Cursor].Size;
    ++u.Cursor;
  }
  int64_t read = 0;
  int64_t inside = from - u.CursorStart;
  for (size_t r = u.Cursor; r < AudioIndex.size() && read < size; ++r) {
    const TAudioInfo& a = AudioIndex[r];
    const int64_t piece = std::min<int64_t>(int64_t(a.Size) - inside, size - read);
    if (piece > 0) {
      if (!ReadSoundChunk(a, inside, data + read, piece)) return -1;
      read += piece;
    }
    inside = 0;
  }
  return read;
}

bool TAviReader::ReadAudioFrame(TSoundUser& u, std::vector<uint8_t>& Buffer, Extended StartTime,
                                const TSoundTakeUp* takeUp) {
  const int64_t align = PcmFormat.blockAlign();
  if (align <= 0) return false;
  // A rate conversion reads the sound around the period: the sound before the first one (the
  // filter's history) and after every one (what it reads ahead), so that the periods join into
  // the conversion of the whole sound, from the first period's first sample on.
  const bool plain = PcmKind(PcmFormat) != TPcmKind::Invalid;
  const TFormatBlock& converted = plain ? PcmFormat : MixedFormat;
  const TPCMTrans::TReach reach = TPCMTrans::SourceReach(converted, OutputFormat);
  const bool first = !u.Started;
  if (first) {
    int64_t total = 0;
    for (const TAudioInfo& a : AudioIndex) total += a.Size;
    int64_t sample = SampleAt(StartTime, PcmFormat.samplesPerSec());
    u.Trans = std::make_unique<TPCMTrans>();
    // Sound taken up after its origin starts its conversion on the period of the rates
    // that holds the read's first output frame, so that it is the origin's conversion to the bit.
    TPCMTrans::TTakeUp at;
    if (takeUp && takeUp->Frames > 0 &&
        TPCMTrans::TakeUpAt(converted, OutputFormat,
                            SampleAt(takeUp->OriginTime, PcmFormat.samplesPerSec()), takeUp->Frames,
                            at)) {
      sample = at.Source;
      u.Trans->Restart(at.Skip);
    }
    u.Position = sample < total / align ? sample * align : total;
    u.Cursor = 0;
    u.CursorStart = 0;
    StartPeriods(u, StartTime, takeUp);
  }
  // The source frames whose conversion brings the output to the end of the frame; what a
  // conversion gives over (whole source frames' worth, or the resampler's running share) is the
  // next frame's start.
  const int64_t due = PeriodFrames(u, takeUp);
  const int64_t frames = due < 0 ? -1 : u.Trans->SourceFramesFor(converted, OutputFormat, due);
  if (frames < 0 || frames > kMaxPeriodBytes / align) return false;
  const int64_t size = frames * align;
  const int64_t before = first ? std::min<int64_t>(reach.Before, u.Position / align) : 0;
  const int64_t window = before * align + size + int64_t(reach.After) * align;
  Buffer.resize(size_t(window));
  // Past the end of the sound the period stays silent (converted like sound, so that it has the
  // output's format and length).
  FillSilence(Buffer.data(), Buffer.size(), PcmFormat);
  const int64_t got = ReadPcmBytes(u, u.Position - before * align, Buffer.data(), window);
  if (got < 0) return false;
  u.Position += size;
  // Less than asked for after the period: the sound ends there (inside the period when negative).
  const int64_t after = std::min<int64_t>(
      std::max<int64_t>(got - before * align, 0) / align - size / align, reach.After);
  Buffer.resize(size_t(before * align + size + std::max<int64_t>(after, 0) * align));
  if (!plain) {
    // Other uncompressed sound is mixed down first (every period is whole sample frames).
    if (!Converter.ConvertBlock(Buffer.data(), int32_t(Buffer.size()), ChunkBuffer)) return false;
    Buffer.swap(ChunkBuffer);
  }
  if (!u.Trans->ConvertBuffer(converted, OutputFormat, Buffer, int32_t(before), int32_t(after)))
    return false;
  u.Produced += int64_t(Buffer.size() / std::max<size_t>(OutputFormat.blockAlign(), 1));
  return true;
}

size_t TAviReader::FirstChunkFor(int64_t sample) const {
  // The last chunk whose sound starts at or before the sample; none is known but the first one's
  // when the headers give no places.
  size_t at = 0;
  if (AudioIndex.size() > 1 && AudioIndex[1].StartSample >= 0) {
    const auto after =
        std::upper_bound(AudioIndex.begin(), AudioIndex.end(), sample,
                         [](int64_t s, const TAudioInfo& a) { return s < a.StartSample; });
    at = after == AudioIndex.begin() ? 0 : size_t(after - AudioIndex.begin()) - 1;
  }
  // Decoding starts a quarter of a second and 2 KB of the stream before it: enough for a codec's
  // overlap with the frame before and for the frames an MP3 frame takes its data from.
  const int64_t roll = int64_t(SourceFormat.samplesPerSec() / 4);
  int64_t bytes = 0;
  while (at > 0 && (sample - AudioIndex[at].StartSample < roll || bytes < 2048)) {
    --at;
    bytes += AudioIndex[at].Size;
  }
  return at;
}

void TAviReader::StartPeriods(TSoundUser& u, Extended StartTime, const TSoundTakeUp* takeUp) {
  u.Period = PeriodAt(StartTime, AudioFrameRate);
  u.FirstPeriod = u.Period;
  u.RunBefore = takeUp ? takeUp->Frames : 0;
  u.Produced = 0;
  u.Started = true;
}

bool TAviReader::ReadCompressedAudio(TSoundUser& u, std::vector<uint8_t>& Buffer,
                                     Extended StartTime, const TSoundTakeUp* takeUp) {
  TCompAudBuffer& b = u.Buffer;
  if (!u.Started) {
    if (!u.Track) {
      u.Track = std::make_unique<SoundTrackDecoder>();
      if (!u.Track->open(SourceFormatBytes.data(), SourceFormatBytes.size(), OutputFormat.data(),
                         SamplesPerByte))
        return false;
    }
    const uint32_t rate = SourceFormat.samplesPerSec();
    const int64_t sample =
        (takeUp && takeUp->Frames > 0 ? TakenUpSample(*takeUp, rate, OutputFormat.samplesPerSec())
                                      : SampleAt(StartTime, rate)) +
        SoundOrigin;
    // A codec that carries its state from the track's first sample is decoded from there, or on
    // from where this user's decoder stands when that is not past the sample (a start further on,
    // as playing on after a stop). A start before it decodes the track from its start again.
    const bool whole = u.Track->needsWholeTrack();
    const size_t next = size_t(b.NextChunk);
    const bool goOn = whole && u.InStep && !u.TrackEnded && next < AudioIndex.size() &&
                      AudioIndex[next].StartSample >= 0 && AudioIndex[next].StartSample <= sample;
    b.Reset();
    b.FrameBytes = CompFrameBytes;
    if (goOn) {
      b.NextChunk = int32_t(next);
      u.Track->goOnTo(sample);
    } else {
      b.NextChunk = whole ? 0 : int32_t(std::min<size_t>(FirstChunkFor(sample), INT32_MAX));
      u.Track->restart(sample);
    }
    u.InStep = true;
    u.TrackEnded = false;
    StartPeriods(u, StartTime, takeUp);
  }
  // At the end of the stream what is left is handed out, the rest of the period silent.
  const int64_t due = PeriodFrames(u, takeUp);
  if (due < 0) return false;
  const int32_t period = int32_t(due * OutputFormat.blockAlign());
  u.Produced += due;
  while (b.Available() < period && !u.TrackEnded)
    if (!FillCompressData(u)) {
      u.InStep = false;  // the chunk that failed was passed over
      // Sound too large to hold ends with what came before it; the movie goes on without sound.
      if (AudioDecodable) return false;
      break;
    }
  if (b.Capacity() > kMaxCompBuffer)
    ShowErrorReport(QStringLiteral("ReadCompressedAudio: Audio buffer is too big"));
  b.FirstRead = false;
  Buffer.resize(size_t(period));
  FillSilence(Buffer.data(), Buffer.size(), OutputFormat);
  const int32_t n = std::min(b.Available(), period);
  if (n > 0) std::memcpy(Buffer.data(), b.Data.data() + b.ReadPos, size_t(n));
  b.ReadPos += n;
  if (b.ReadPos == b.WritePos) b.ReadPos = b.WritePos = 0;
  return true;
}

bool TAviReader::FailedDecode(const SoundTrackDecoder& track) {
  if (track.outgrown()) DropSound();
  return false;
}

bool TAviReader::FillCompressData(TSoundUser& u) {
  TCompAudBuffer& b = u.Buffer;
  const int32_t chunks = int32_t(std::min<size_t>(AudioIndex.size(), INT32_MAX));
  std::vector<uint8_t> out;
  if (b.NextChunk >= chunks) {
    // The end of the track: the decoder gives out what it still holds.
    u.TrackEnded = true;
    if (!u.Track->finish(out)) return FailedDecode(*u.Track);
  }
  for (int tries = 0; tries < 101 && b.NextChunk < chunks && out.empty(); ++tries) {
    const TAudioInfo& a = AudioIndex[size_t(b.NextChunk++)];
    ChunkBuffer.resize(a.Size);
    if (!ReadSoundChunk(a, 0, ChunkBuffer.data(), a.Size)) return false;
    if (!u.Track->decode(ChunkBuffer.data(), a.Size, a.StartSample, a.StartByte, out))
      return FailedDecode(*u.Track);
  }
  if (out.empty()) return true;
  b.Compact();
  const int64_t need = int64_t(b.Available()) + int64_t(out.size());
  // Blocks that each fit, seconds long at a low rate and converted to a high one, can give more
  // than the buffer keeps though the chunk's sound at its own rate would fit: such sound can not
  // be played at these rates. (A chunk too large at its own rate is damage the buffer's bound
  // reports.)
  const Extended ownRate = Extended(out.size()) * Extended(SourceFormat.samplesPerSec()) /
                           Extended(OutputFormat.samplesPerSec());
  if (need > kMaxCompBuffer && ownRate <= Extended(kMaxCompBuffer)) {
    DropSound();
    return false;
  }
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
                                const std::function<void(const QString&)>& Panel, bool* Stopped) {
  auto panel = [&](const QString& text) {
    if (Panel) Panel(text);
  };
  if (Stopped) *Stopped = false;
  if (!Opened || !HasAudioStream) return false;
  BusyCursor busy;
  std::vector<uint8_t> work(64000);
  // PCM that cannot be played is copied under its own header, as the other formats are.
  const TFormatBlock& format = IsAudioPCM() && AudioDecodable ? PcmFormat : SourceFormat;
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
      if (Stopped) *Stopped = true;
      break;
    }
    const TAudioInfo& a = AudioIndex[size_t(i)];
    if (work.size() < a.Size) work.resize(a.Size);
    ok = ReadSoundChunk(a, 0, work.data(), a.Size) && writer.WriteData(work.data(), a.Size);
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
