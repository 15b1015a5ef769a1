/*
 * Builds and caches the AVI files and reference data the media tests compare against. Sample
 * movies come from ffmpeg, fed a generated test picture and a sine tone per named spec. They are
 * written into one temporary folder made on first use and cached by name. ffmpegFrames and
 * ffmpegSound decode a file with ffmpeg into raw reference bytes. buildAvi assembles a minimal
 * single-stream AVI by hand, and openDmlLayout rewrites a file TAviReader opens into several RIFF
 * parts with per-part indexes and an optional super index; both rely on the little-endian helpers
 * at the end.
 */
#include "AviFixtures.h"

#include <QFile>
#include <QMap>
#include <algorithm>
#include <memory>

#include "common/Fixtures.h"
#include "media/MyAVIReader.h"

namespace kvtest {

namespace {

// One folder for the whole run, made on the first call and kept by the static until the process
// ends.
QString folder() {
  static std::unique_ptr<TempDir> dir;
  if (!dir) dir = std::make_unique<TempDir>();
  return dir->path();
}

// 0.8 s at 25 frames per second gives 20 frames of 64x48.
const QStringList kPictureSource = {QStringLiteral("-f"), QStringLiteral("lavfi"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("testsrc=size=64x48:rate=25:duration=0.8")};

QStringList soundSource(int rate, int channels) {
  // Any channel count other than 2 gets the mono layout.
  const QString layout = channels == 2 ? QStringLiteral("stereo") : QStringLiteral("mono");
  return {
      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
      QStringLiteral("sine=frequency=440:sample_rate=%1:duration=0.8,aformat=channel_layouts=%2")
          .arg(rate)
          .arg(layout)};
}

}  // namespace

const std::vector<AviSpec>& aviSpecs() {
  // Splits on single spaces, so no argument in a spec may itself contain a space.
  auto s = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
  static const std::vector<AviSpec> specs = {
      {"mjpeg", s("-c:v mjpeg -q:v 4"), s("-c:a pcm_s16le -ar 22050 -ac 1"), false},
      {"xvid", s("-c:v mpeg4 -vtag XVID -g 8"), s("-c:a adpcm_ms -ar 22050 -ac 2"), false},
      {"divx", s("-c:v mpeg4 -vtag DIVX -g 10 -bf 2"),
       s("-c:a libmp3lame -ar 44100 -ac 2 -b:a 64k"), false},
      {"msmpeg4v3", s("-c:v msmpeg4 -g 6"), s("-c:a adpcm_ima_wav -ar 11025 -ac 1"), false},
      {"bgr24", s("-c:v rawvideo -pix_fmt bgr24"), s("-c:a pcm_u8 -ar 11025 -ac 2"), true},
      {"pal8", s("-c:v rawvideo -pix_fmt pal8"), s("-c:a pcm_s16le -ar 22050 -ac 2"), true},
      {"huffyuv", s("-c:v huffyuv"), s("-c:a adpcm_ms -ar 11025 -ac 1"), true},
      {"ffv1", s("-c:v ffv1 -g 5"), s("-c:a adpcm_ima_wav -ar 22050 -ac 2"), true},
      {"cinepak", s("-c:v cinepak"), s("-c:a libmp3lame -ar 22050 -ac 1 -b:a 32k"), false},
      {"msvideo1", s("-c:v msvideo1"), s("-c:a pcm_s16le -ar 11025 -ac 1"), false},
      {"wmv2", s("-c:v wmv2 -g 7"), QStringList(), false},
  };
  // The wmv2 spec has no audio arguments, so its file is video only.
  return specs;
}

const AviSpec& aviSpec(const char* name) {
  for (const AviSpec& s : aviSpecs())
    if (qstrcmp(s.name, name) == 0) return s;
  // An unknown name ends the whole test process instead of returning.
  std::abort();
}

QString fixturePath(const QString& name) {
  return folder() + QLatin1Char('/') + name;
}

QString aviMade(const QString& name, const QStringList& inputs, const QStringList& outputs) {
  static QMap<QString, QString> made;
  // Results are cached by name alone, failures included as an empty string, so ffmpeg runs at most
  // once per name. A later call with other arguments under the same name gets the first result.
  if (made.contains(name)) return made[name];
  const QString file = fixturePath(name + QStringLiteral(".avi"));
  // -y lets ffmpeg overwrite a file left from an earlier attempt.
  QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
  args << inputs << outputs << file;
  const ToolResult r = runTool(QStringLiteral("ffmpeg"), args);
  made[name] = r.exitCode == 0 ? file : QString();
  if (r.exitCode != 0) qWarning("ffmpeg failed for %s: %s", qPrintable(name), r.err.constData());
  return made[name];
}

QString aviFixture(const AviSpec& spec) {
  QStringList inputs = kPictureSource;
  QStringList outputs = spec.video;
  if (!spec.audio.isEmpty()) {
    // Each audio spec must carry -ar and -ac, so the generated tone matches the rate and channels
    // the file is encoded with.
    const int rate = spec.audio.at(spec.audio.indexOf(QStringLiteral("-ar")) + 1).toInt();
    const int channels = spec.audio.at(spec.audio.indexOf(QStringLiteral("-ac")) + 1).toInt();
    inputs << soundSource(rate, channels);
    outputs << spec.audio;
  }
  return aviMade(QString::fromLatin1(spec.name), inputs, outputs);
}

QString aviFixture(const char* name) {
  return aviFixture(aviSpec(name));
}

QByteArray ffmpegFrames(const QString& file) {
  // Decodes every video frame to packed BGR, 3 bytes per pixel, concatenated, with audio dropped.
  // passthrough keeps ffmpeg from duplicating or dropping frames to fit a rate. An empty array
  // means ffmpeg failed.
  const ToolResult r =
      runTool(QStringLiteral("ffmpeg"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
               QStringLiteral("-an"), QStringLiteral("-vsync"), QStringLiteral("passthrough"),
               QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
               QStringLiteral("bgr24"), QStringLiteral("-")});
  return r.exitCode == 0 ? r.out : QByteArray();
}

QByteArray ffmpegSound(const QString& file, int rate, int channels, int stream) {
  QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file};
  // A negative stream leaves the choice of audio stream to ffmpeg; otherwise that audio stream
  // (counted from 0) is taken.
  if (stream >= 0) args << QStringLiteral("-map") << QStringLiteral("0:a:%1").arg(stream);
  // The sound is resampled to the given rate and channels as signed 16-bit little-endian.
  args << QStringLiteral("-vn") << QStringLiteral("-f") << QStringLiteral("s16le")
       << QStringLiteral("-ac") << QString::number(channels) << QStringLiteral("-ar")
       << QString::number(rate) << QStringLiteral("-");
  const ToolResult r = runTool(QStringLiteral("ffmpeg"), args);
  return r.exitCode == 0 ? r.out : QByteArray();
}

kv::TFormatBlock pcmFormat(int rate, int channels, int bits) {
  kv::TFormatBlock f;
  kv::InitPcmFormat(f, rate, channels, bits);
  return f;
}

kv::TMovieFormat movieFormat(int width, int height, int rate, int frames,
                             const kv::TFormatBlock& sound) {
  kv::TMovieFormat f;
  // A block with zero channels makes a movie without sound.
  f.WithAudio = sound.channels() > 0 ? 1 : 0;
  f.FrameRate = rate;
  // The frame length in seconds, for example 1/25 = 0.04.
  f.FrameDuration = 1 / kv::Extended(rate);
  f.Width = width;
  f.Height = height;
  f.FrameCount = frames;
  f.AudioFormat = sound;
  return f;
}

QByteArray packedPixels(const kv::TBitmap& bitmap) {
  QByteArray out;
  // Copies width * 3 bytes of each row, top to bottom, dropping any row padding. A 64x48 bitmap
  // gives 9216 bytes.
  for (int y = 0; y < bitmap.height(); ++y)
    out.append(reinterpret_cast<const char*>(bitmap.scanLine(y)), bitmap.width() * 3);
  return out;
}

std::vector<QByteArray> readFrames(kv::TAviReader& reader) {
  std::vector<QByteArray> frames;
  for (int i = 0; i < reader.GetFrameCount(); ++i) {
    kv::TBitmap b(reader.GetWidth(), reader.GetHeight());
    // Stops at the first frame the reader refuses, so the result can be shorter than
    // GetFrameCount.
    if (!reader.GetFrame(i, b)) break;
    frames.push_back(packedPixels(b));
  }
  return frames;
}

namespace {
QByteArray le32(uint32_t v) {
  QByteArray b(4, '\0');
  putU32(b, 0, v);
  return b;
}
// The stored size excludes the pad byte: 5 data bytes give 4 + 4 + 5 + 1 = 14 bytes. id must have
// at least four characters.
QByteArray chunk(const char* id, const QByteArray& data) {
  QByteArray c = QByteArray(id, 4) + le32(uint32_t(data.size())) + data;
  if (data.size() % 2) c.append('\0');
  return c;
}
QByteArray list(const char* type, const QByteArray& body) {
  // The list type counts in the LIST size, since it goes in as part of the data.
  return chunk("LIST", QByteArray(type, 4) + body);
}
}  // namespace

QByteArray buildAvi(const QByteArray& strf, const std::vector<QByteArray>& frames) {
  // The width is at byte 4 of strf and the height at byte 8. The height's absolute value is taken,
  // so a negative height gives the same frame size.
  const uint32_t width = getU32(strf, 4);
  const uint32_t height = uint32_t(std::abs(int32_t(getU32(strf, 8))));
  QByteArray avih;
  // The frame count and size are placed among fixed header values.
  for (uint32_t v :
       {40000u, 0u, 0u, 0x10u, uint32_t(frames.size()), 0u, 1u, 0u, width, height, 0u, 0u, 0u, 0u})
    avih += le32(v);
  // Four zero bytes follow the stream type, then ten 32-bit fields with the frame count, then 8
  // more zero bytes, 56 bytes in all.
  QByteArray strh = QByteArray("vids") + QByteArray(4, '\0');
  for (uint32_t v : {0u, 0u, 0u, 1u, 25u, 0u, uint32_t(frames.size()), 0u, 0u, 0u}) strh += le32(v);
  strh += QByteArray(8, '\0');
  const QByteArray hdrl =
      list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
  QByteArray movi, idx1;
  for (const QByteArray& f : frames) {
    // Offsets count from the movi list's type field, so the first chunk sits at 4. Every frame
    // gets the flag value openDmlLayout writes for key frames.
    idx1 += QByteArray("00db") + le32(0x10) + le32(uint32_t(4 + movi.size())) +
            le32(uint32_t(f.size()));
    movi += chunk("00db", f);
  }
  const QByteArray body = QByteArray("AVI ") + hdrl + list("movi", movi) + chunk("idx1", idx1);
  // The RIFF size covers everything after itself, "AVI " included.
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

namespace {
QByteArray le64(uint64_t v) {
  // The low word is written first, as the file's little-endian fields need.
  return le32(uint32_t(v)) + le32(uint32_t(v >> 32));
}
// A whole chunk of the file (header, data, pad byte) found at its id.
QByteArray chunkAt(const QByteArray& file, int at) {
  // at must point at a chunk id. An odd size adds its pad byte, as chunk writes it.
  const int size = int(getU32(file, at + 4));
  return file.mid(at, 8 + size + (size & 1));
}
}  // namespace

// Returns an empty array if the reader cannot open source, finds no video frames, or partFrames is
// below 1. Chunks are copied byte for byte from source. Only the headers, indexes and RIFF framing
// are rebuilt.
QByteArray openDmlLayout(const QString& source, int partFrames, bool superIndex) {
  kv::TAviReader reader;
  if (!reader.Open(source) || reader.FrameIndex.empty() || partFrames < 1) return QByteArray();
  const QByteArray file = readAll(source);
  // Index offsets either count from the movi list or are already file offsets, depending on what
  // the reader found.
  const int64_t base = reader.RelativeOffsets ? reader.MoviPosition : 0;
  // Every chunk of the two streams, in file order, each given its part.
  struct Piece {
    int64_t offset;
    int stream;
    bool key;
    QByteArray bytes;  // the whole chunk
    int part;
  };
  std::vector<Piece> pieces;
  for (const kv::TPictInfo& p : reader.FrameIndex)
    pieces.push_back(
        {p.Offset, 0, (p.Flags & kv::AVIIF_KEYFRAME) != 0, chunkAt(file, int(base + p.Offset)), 0});
  for (const kv::TAudioInfo& a : reader.AudioIndex)
    pieces.push_back({a.Offset, 1, true, chunkAt(file, int(base + a.Offset)), 0});
  // The stable sort keeps chunks with equal offsets in index order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
  const int frames = int(reader.FrameIndex.size());
  // Rounds up: 20 frames in parts of 8 give 3 parts.
  const int parts = (frames + partFrames - 1) / partFrames;
  int seen = 0;
  for (Piece& piece : pieces) {
    // A chunk goes to the part of the video frames seen before it, so audio after frame 7 with
    // parts of 8 lands in part 1. The min keeps trailing audio in the last part.
    piece.part = std::min(seen / partFrames, parts - 1);
    if (piece.stream == 0) ++seen;
  }
  const int streams = reader.AudioIndex.empty() ? 1 : 2;
  // The chunk ids come from each stream's first index entry and are written little-endian.
  const QByteArray ids[2] = {le32(reader.FrameIndex[0].ChunkId),
                             streams > 1 ? le32(reader.AudioIndex[0].ChunkId) : QByteArray()};

  // The header: the stream lists as stored, each with room for its super index.
  const int indxSize = 24 + 16 * parts;
  // Without a super index the same room is kept as JUNK, so the file layout is the same either
  // way.
  const char* indxId = superIndex ? "indx" : "JUNK";
  QByteArray avih = chunkAt(file, findFourCC(file, "avih"));
  // Bytes 8 + 16 of the chunk are the field where buildAvi puts the frame count; here it holds the
  // frames of the first part only.
  putU32(avih, 8 + 16, uint32_t(std::min(partFrames, frames)));
  QByteArray hdrl = avih;
  for (int s = 0; s < streams; ++s)
    hdrl += list("strl", chunkAt(file, findFourCC(file, "strh", s)) +
                             chunkAt(file, findFourCC(file, "strf", s)) +
                             chunk(indxId, QByteArray(indxSize, '\0')));
  // The extended header carries the total frame count across all parts.
  hdrl += list("odml", chunk("dmlh", le32(uint32_t(frames)) + QByteArray(244, '\0')));

  QByteArray out;
  QByteArray superEntries[2];
  for (int part = 0; part < parts; ++part) {
    const int riffAt = int(out.size());
    // The RIFF size starts as 0 and is patched once the part is complete.
    out += QByteArray("RIFF") + le32(0) + QByteArray(part == 0 ? "AVI " : "AVIX");
    if (part == 0) out += list("hdrl", hdrl);
    const int moviAt = int(out.size()) + 8;  // the list type: offsets count from it
    QByteArray movi, idx1, entries[2];
    int counts[2] = {0, 0};
    for (const Piece& piece : pieces) {
      if (piece.part != part) continue;
      // The chunk's file offset in the output: past the movi type, after the chunks already
      // placed.
      const int at = moviAt + 4 + int(movi.size());
      const uint32_t size = getU32(piece.bytes, 4);
      // A part index entry points at chunk data (past the 8-byte header), relative to moviAt, and
      // sets the top size bit on chunks that are not key frames.
      entries[piece.stream] +=
          le32(uint32_t(at + 8 - moviAt)) + le32(size | (piece.key ? 0u : 0x80000000u));
      ++counts[piece.stream];
      // idx1 points at the chunk header instead, also relative to moviAt, and holds entries only
      // for part 0 since it is written only there.
      idx1 += piece.bytes.left(4) + le32(piece.key ? 0x10 : 0) + le32(uint32_t(at - moviAt)) +
              le32(size);
      movi += piece.bytes;
    }
    for (int s = 0; s < streams; ++s) {
      // Each part's index gives its count, the stream's chunk id, moviAt as the base, and the
      // entries relative to that base.
      const QByteArray ix = chunk(s == 0 ? "ix00" : "ix01",
                                  QByteArray::fromHex("02000001") + le32(uint32_t(counts[s])) +
                                      ids[s] + le64(uint64_t(moviAt)) + le32(0) + entries[s]);
      // Taken before the index chunk is appended, so the 64-bit file offset is where that chunk
      // will start. Its recorded size includes the 8-byte header.
      superEntries[s] += le64(uint64_t(moviAt + 4 + movi.size())) + le32(uint32_t(ix.size())) +
                         le32(uint32_t(counts[s]));
      movi += ix;
    }
    out += list("movi", movi);
    if (part == 0) out += chunk("idx1", idx1);
    // Fills the placeholder with the bytes that follow the RIFF id and size.
    putU32(out, riffAt + 4, uint32_t(out.size() - riffAt - 8));
  }
  if (superIndex)
    for (int s = 0; s < streams; ++s) {
      const QByteArray indx = QByteArray::fromHex("04000000") + le32(uint32_t(parts)) + ids[s] +
                              QByteArray(12, '\0') + superEntries[s];
      // Overwrites the zero bytes of the s-th indx chunk in place with a block of the same length,
      // so no offset written earlier moves.
      out.replace(findFourCC(out, "indx", s) + 8, int(indx.size()), indx);
    }
  return out;
}

// Returns the offset of the n-th match (n counts from 0), each search starting one byte past the
// previous match, or -1 if there are fewer. The search is over raw bytes, so matches inside chunk
// data count too.
int findFourCC(const QByteArray& data, const char* code, int n) {
  int at = -1;
  for (int i = 0; i <= n; ++i) {
    at = data.indexOf(QByteArray(code, 4), at + 1);
    if (at < 0) return -1;
  }
  return at;
}

void putU32(QByteArray& data, int at, uint32_t value) {
  // Writes little-endian over bytes that must already exist: 0x01020304 gives 04 03 02 01.
  for (int i = 0; i < 4; ++i) data[at + i] = char(uint8_t(value >> (8 * i)));
}

uint32_t getU32(const QByteArray& data, int at) {
  uint32_t v = 0;
  // Reads four bytes little-endian, the inverse of putU32.
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(data[at + i])) << (8 * i);
  return v;
}

}  // namespace kvtest
