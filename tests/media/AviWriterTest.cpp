#include "media/MyAviWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <vector>

#include "common/Fixtures.h"
#include "common/SmallDisk.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

uint32_t u32(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const QByteArray& b, qsizetype at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
  return uint16_t(p[0] | p[1] << 8);
}
QString id(const QByteArray& b, qsizetype at) {
  return QString::fromLatin1(b.mid(at, 4));
}

// A movie made by the writer: frames with a slowly moving picture, optional PCM sound per frame.
struct Movie {
  uint32_t handler = 0;
  int width = 160;
  int height = 120;
  Extended rate = 25;
  int frames = 30;
  bool audio = false;
  int audioRate = 44100;
  int audioChannels = 2;
  int audioBits = 16;
  Extended closeRate = 0;
  void (*paint)(TBitmap&, int) = nullptr;  // the picture of frame t; paintPattern when none
};

void paintPattern(TBitmap& bmp, int t) {
  for (int y = 0; y < bmp.height(); ++y) {
    uint8_t* row = bmp.scanLine(y);
    for (int x = 0; x < bmp.width(); ++x) {
      row[x * 3] = uint8_t(x * 2 + t * 3);
      row[x * 3 + 1] = uint8_t(y * 2 + t);
      row[x * 3 + 2] = uint8_t((x ^ y) + t * 5);
    }
  }
}

// Smooth gradients, as most of a video picture is.
void paintSmooth(TBitmap& bmp, int t) {
  const int w = bmp.width(), h = bmp.height();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp.scanLine(y);
    for (int x = 0; x < w; ++x) {
      row[x * 3] = uint8_t(40 + x * 160 / w);
      row[x * 3 + 1] = uint8_t(200 - y * 150 / h);
      row[x * 3 + 2] = uint8_t(60 + (x + y + t * 4) * 120 / (w + h + 24));
    }
  }
}

TMovieFormat formatOf(const Movie& m) {
  TMovieFormat f;
  f.WithAudio = m.audio ? 1 : 0;
  f.FrameRate = m.rate;
  f.Width = m.width;
  f.Height = m.height;
  InitPcmFormat(f.AudioFormat, m.audioRate, m.audioChannels, m.audioBits);
  f.FrameDuration = 1 / m.rate;
  f.FrameCount = m.frames;
  return f;
}

// Writes the movie; returns the pictures given to the writer (top-down B,G,R rows).
std::vector<QByteArray> writeMovie(const QString& fileName, const Movie& m,
                                   TAviWriter* writer = nullptr) {
  TAviCompress compressor;
  EXPECT_TRUE(compressor.SelectCodec(m.handler));
  EXPECT_EQ(compressor.GetSelectedHandler(), m.handler);
  TAviWriter own;
  TAviWriter& w = writer ? *writer : own;
  std::vector<QByteArray> pictures;
  if (!w.Open(0, fileName, formatOf(m), &compressor)) {
    ADD_FAILURE() << "Open failed";
    return pictures;
  }
  TMovieFrame frame;
  frame.KeyFrame = true;
  const int samples = int(m.audioRate / m.rate);
  const int block = m.audioChannels * m.audioBits / 8;
  QByteArray sound(samples * block, '\0');
  for (int i = 0; i < m.frames; ++i) {
    TDIBBitmap* bmp = w.GetFrameBitmap();
    (m.paint ? m.paint : paintPattern)(*bmp, i);
    QByteArray pic;
    for (int y = 0; y < bmp->height(); ++y)
      pic.append(reinterpret_cast<const char*>(bmp->scanLine(y)), bmp->width() * 3);
    pictures.push_back(pic);
    if (m.audio) {
      for (int s = 0; s < sound.size(); ++s) sound[s] = char((s + i * 7) & 0x3F);
      if (!w.WriteAudio(sound.constData(), int32_t(sound.size()), samples)) break;
    }
    if (!w.WriteFrame(frame)) break;
    frame.KeyFrame = false;
    ++frame.FrameNumber;
    ++frame.FrameCounter;
  }
  if (w.IsOpen()) {
    EXPECT_TRUE(w.Close(m.closeRate));
  }
  return pictures;
}

// Walks the movi list and checks that idx1 lists exactly its chunks: ids, offsets from the list
// type, true sizes, each chunk starting on an even offset. Returns the entries (id, flags, size).
struct IndexEntry {
  QString id;
  uint32_t flags;
  uint32_t size;
};
std::vector<IndexEntry> checkStructure(const QByteArray& b) {
  std::vector<IndexEntry> entries;
  EXPECT_EQ(id(b, 0), "RIFF");
  EXPECT_EQ(u32(b, 4), uint32_t(b.size() - 8));
  EXPECT_EQ(id(b, 8), "AVI ");
  // hdrl, then movi
  const qsizetype movi = 12 + 8 + u32(b, 16);
  EXPECT_EQ(id(b, movi), "LIST");
  EXPECT_EQ(id(b, movi + 8), "movi");
  const qsizetype moviEnd = movi + 8 + u32(b, movi + 4);
  struct Chunk {
    QString id;
    uint32_t offset, size;
  };
  std::vector<Chunk> chunks;
  for (qsizetype at = movi + 12; at < moviEnd;) {
    EXPECT_EQ(at % 2, 0);
    const uint32_t size = u32(b, at + 4);
    chunks.push_back({id(b, at), uint32_t(at - movi - 8), size});
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(id(b, moviEnd), "idx1");
  const uint32_t indexSize = u32(b, moviEnd + 4);
  EXPECT_EQ(moviEnd + 8 + indexSize, b.size());
  EXPECT_EQ(indexSize, chunks.size() * 16);
  for (size_t i = 0; i < chunks.size() && moviEnd + 8 + qsizetype(i) * 16 + 16 <= b.size(); ++i) {
    const qsizetype e = moviEnd + 8 + qsizetype(i) * 16;
    EXPECT_EQ(id(b, e), chunks[i].id) << i;
    EXPECT_EQ(u32(b, e + 8), chunks[i].offset) << i;
    EXPECT_EQ(u32(b, e + 12), chunks[i].size) << i;
    entries.push_back({id(b, e), u32(b, e + 4), u32(b, e + 12)});
  }
  return entries;
}

QMap<QString, QString> probe(const QString& file, const QString& stream) {
  const auto r = kvtest::runTool(
      "ffprobe", {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                  "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames,"
                  "sample_rate,channels,nb_frames",
                  "-of", "default=nw=1", file});
  QMap<QString, QString> values;
  for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts))
    values.insert(line.section('=', 0, 0), line.section('=', 1));
  return values;
}

// Decodes every frame; returns what ffmpeg said (nothing when all is well).
std::string decodeErrors(const QString& file) {
  const auto r = kvtest::runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
  return r.err.toStdString() + (r.exitCode == 0 ? "" : "exit code " + std::to_string(r.exitCode));
}

bool haveTools() {
  return kvtest::haveTool(QStringLiteral("ffmpeg")) && kvtest::haveTool(QStringLiteral("ffprobe"));
}

}  // namespace

// The header tree sits where it always has: with and without sound, no frames written.
TEST(AviWriter, HeaderOffsets) {
  struct Item {
    qsizetype offset;
    const char* id;
    uint32_t size;          // 0xFFFFFFFF: not checked here
    const char* type = "";  // list type or stream type
  };
  const std::vector<Item> withAudio = {{0, "RIFF", 0xFFFFFFFF, "AVI "},
                                       {12, "LIST", 10448, "hdrl"},
                                       {24, "avih", 56},
                                       {88, "LIST", 4236, "strl"},
                                       {100, "strh", 56, "vids"},
                                       {164, "strf", 40},
                                       {212, "JUNK", 4112},
                                       {4332, "LIST", 4324, "strl"},
                                       {4344, "strh", 56, "auds"},
                                       {4408, "strf", 128},
                                       {4544, "JUNK", 4112},
                                       {8664, "LIST", 260, "odml"},
                                       {8676, "dmlh", 248},
                                       {8932, "JUNK", 1528},
                                       {10468, "LIST", 4, "movi"},
                                       {10480, "idx1", 0}};
  const std::vector<Item> withoutAudio = {{0, "RIFF", 0xFFFFFFFF, "AVI "},
                                          {12, "LIST", 6116, "hdrl"},
                                          {24, "avih", 56},
                                          {88, "LIST", 4236, "strl"},
                                          {100, "strh", 56, "vids"},
                                          {164, "strf", 40},
                                          {212, "JUNK", 4112},
                                          {4332, "LIST", 260, "odml"},
                                          {4344, "dmlh", 248},
                                          {4600, "JUNK", 1528},
                                          {6136, "LIST", 4, "movi"},
                                          {6148, "idx1", 0}};
  kvtest::TempDir dir;
  for (bool audio : {true, false}) {
    SCOPED_TRACE(audio ? "with audio" : "without audio");
    Movie m;
    m.audio = audio;
    m.frames = 0;
    const QString file = dir.file(audio ? "a.avi" : "v.avi");
    writeMovie(file, m);
    const QByteArray b = kvtest::readAll(file);
    const auto& items = audio ? withAudio : withoutAudio;
    ASSERT_EQ(b.size(), items.back().offset + 8);
    for (const Item& it : items) {
      EXPECT_EQ(id(b, it.offset), it.id) << it.offset;
      if (it.size != 0xFFFFFFFF) {
        EXPECT_EQ(u32(b, it.offset + 4), it.size) << it.offset;
      }
      if (*it.type) {
        EXPECT_EQ(id(b, it.offset + 8), it.type) << it.offset;
      }
    }
    EXPECT_EQ(u32(b, 4), uint32_t(b.size() - 8));
    checkStructure(b);
    // Main header: 40000 us per frame, index and interleaved, no frames, streams, size.
    EXPECT_EQ(u32(b, 32), 40000u);
    EXPECT_EQ(u32(b, 32 + 12), 0x110u);
    EXPECT_EQ(u32(b, 32 + 16), 0u);
    EXPECT_EQ(u32(b, 32 + 24), audio ? 2u : 1u);
    EXPECT_EQ(u32(b, 32 + 32), 160u);
    EXPECT_EQ(u32(b, 32 + 36), 120u);
    // The uncompressed video stream.
    EXPECT_EQ(id(b, 108 + 4), "DIB ");
    EXPECT_EQ(u32(b, 108 + 20), 1u);  // 25 / 1 frames per second
    EXPECT_EQ(u32(b, 108 + 24), 25u);
    EXPECT_EQ(u32(b, 108 + 40), 10000u);
    EXPECT_EQ(u16(b, 108 + 48), 0);
    EXPECT_EQ(u16(b, 108 + 52), 160);
    EXPECT_EQ(u16(b, 108 + 54), 120);
    EXPECT_EQ(u32(b, 172 + 16), 0u);                // no compression
    EXPECT_EQ(u32(b, 172 + 20), 160u * 120u * 3u);  // image size
  }
}

// Frames and sound: chunk ids, index flags, padding of odd sizes, and the totals written back.
TEST(AviWriter, ChunksIndexAndTotals) {
  kvtest::TempDir dir;
  struct Case {
    uint32_t handler;
    int width;
    const char* chunk;
    bool allKeys;
  } cases[] = {{0, 33, "00db", true}, {fourCCOf("XVID"), 32, "00dc", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    Movie m;
    m.handler = c.handler;
    m.width = c.width;
    m.height = 24;
    m.frames = 30;
    m.audio = true;
    m.audioRate = 11025;  // 441 mono 8-bit samples a frame: odd chunks
    m.audioChannels = 1;
    m.audioBits = 8;
    m.closeRate = 29.97L;
    const QString file = dir.file("m.avi");
    writeMovie(file, m);
    const QByteArray b = kvtest::readAll(file);
    const auto entries = checkStructure(b);
    ASSERT_EQ(entries.size(), 60u);
    int keys = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i % 2 == 0) {
        EXPECT_EQ(entries[i].id, "01wb");
        EXPECT_EQ(entries[i].flags, 0u);
        EXPECT_EQ(entries[i].size, 441u);
      } else {
        EXPECT_EQ(entries[i].id, c.chunk);
        if (entries[i].flags == kKeyFrameFlag)
          ++keys;
        else
          EXPECT_EQ(entries[i].flags, 0u);
      }
    }
    EXPECT_EQ(keys, c.allKeys ? 30 : 2);  // asked for at 0, then one a second
    // Totals, at the rate given to Close.
    EXPECT_EQ(u32(b, 32), 33367u);  // round(1000000 / 29.97)
    EXPECT_EQ(u32(b, 32 + 16), 30u);
    EXPECT_EQ(u32(b, 108 + 20), 1001u);  // 29.97 stands for 30000 / 1001
    EXPECT_EQ(u32(b, 108 + 24), 30000u);
    EXPECT_EQ(u32(b, 108 + 32), 30u);
    EXPECT_GT(u32(b, 108 + 36), 0u);  // largest video chunk
    // Sound: blocks of 1 byte, 11025 per second, 30 x 441 long, one initial frame.
    EXPECT_EQ(u32(b, 4352 + 16), 1u);
    EXPECT_EQ(u32(b, 4352 + 20), 1u);
    EXPECT_EQ(u32(b, 4352 + 24), 11025u);
    EXPECT_EQ(u32(b, 4352 + 32), 30u * 441u);
    EXPECT_EQ(u32(b, 4352 + 36), 441u);
    EXPECT_EQ(u32(b, 4352 + 44), 1u);
    EXPECT_EQ(u32(b, 8684), 30u);  // dmlh total frames
  }
}

// Compressed sound: the length counts blocks (bytes / block alignment), the rate is bytes per
// second over the video's length at the video's rate.
TEST(AviWriter, CompressedSoundHeader) {
  kvtest::TempDir dir;
  TAviCompress compressor;
  TAviWriter w;
  TMovieFormat f;
  f.WithAudio = 1;
  f.FrameRate = 25;
  f.Width = 32;
  f.Height = 32;
  TWaveFormatEx wf{0x55, 2, 44100, 16000, 4, 0, 0};
  f.AudioFormat = TFormatBlock(wf);
  f.FrameDuration = 1 / f.FrameRate;
  ASSERT_TRUE(w.Open(0, dir.file("c.avi"), f, &compressor));
  TMovieFrame frame;
  const QByteArray chunk(640, '\x11');
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(w.WriteAudio(chunk.constData(), 640, 7));
    ASSERT_TRUE(w.WriteFrame(frame));
  }
  ASSERT_TRUE(w.Close(50));  // the project says 50 frames per second after all
  const QByteArray b = kvtest::readAll(dir.file("c.avi"));
  EXPECT_EQ(u32(b, 108 + 20), 1u);
  EXPECT_EQ(u32(b, 108 + 24), 50u);
  EXPECT_EQ(u32(b, 4352 + 20), 4u);             // scale: block alignment
  EXPECT_EQ(u32(b, 4352 + 24), 32000u);         // 32000 bytes in 1 s of video at 50 fps
  EXPECT_EQ(u32(b, 4352 + 32), 50u * 640 / 4);  // blocks, not the callers' counts
  checkStructure(b);
}

// One AVI per listed codec, with and without PCM sound: ffprobe sees the codec, size, rate and
// every frame; ffmpeg decodes all of it without a word.
TEST(AviWriter, EveryListedCodecMakesAFileThatPlays) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg/ffprobe";
  const QMap<QString, QString> codecNames = {
      {"DIB ", "rawvideo"}, {"MJPG", "mjpeg"},     {"DIVX", "mpeg4"},     {"XVID", "mpeg4"},
      {"DX50", "mpeg4"},    {"DIV3", "msmpeg4v3"}, {"MP43", "msmpeg4v3"}, {"MP42", "msmpeg4v2"},
      {"WMV1", "wmv1"},     {"WMV2", "wmv2"},      {"CVID", "cinepak"},   {"MSVC", "msvideo1"},
      {"FFV1", "ffv1"}};
  kvtest::TempDir dir;
  TAviCompress list;
  QStringList items;
  list.FillCodecList(items);
  for (const TCodecEntry& codec : list.Codecs()) {
    const QString tag = codec.fccHandler ? fourCCText(codec.fccHandler) : QStringLiteral("DIB ");
    for (bool audio : {false, true}) {
      SCOPED_TRACE((tag + (audio ? " with sound" : "")).toStdString());
      Movie m;
      m.handler = codec.fccHandler;
      m.audio = audio;
      m.frames = 30;
      const QString file = dir.file(QStringLiteral("out.avi"));
      writeMovie(file, m);
      checkStructure(kvtest::readAll(file));
      const auto v = probe(file, "v:0");
      ASSERT_TRUE(codecNames.contains(tag)) << "no expectation for this codec";
      EXPECT_EQ(v.value("codec_name"), codecNames.value(tag));
      EXPECT_EQ(v.value("width"), "160");
      EXPECT_EQ(v.value("height"), "120");
      EXPECT_EQ(v.value("r_frame_rate"), "25/1");
      EXPECT_EQ(v.value("nb_read_frames"), "30");
      if (audio) {
        const auto a = probe(file, "a:0");
        EXPECT_EQ(a.value("codec_name"), "pcm_s16le");
        EXPECT_EQ(a.value("sample_rate"), "44100");
        EXPECT_EQ(a.value("channels"), "2");
        EXPECT_EQ(a.value("nb_frames"), "52920");  // 30 frames of 1764 samples: 1.2 s
      }
      EXPECT_EQ(decodeErrors(file), "");
    }
  }
}

// Lossless output gives back exactly the pictures rendered (rows the right way up, row padding
// of odd widths dropped).
TEST(AviWriter, LosslessFramesComeBackExactly) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  kvtest::TempDir dir;
  for (uint32_t handler : {0u, fourCCOf("FFV1")}) {
    SCOPED_TRACE(handler);
    Movie m;
    m.handler = handler;
    m.width = 37;
    m.height = 21;
    m.frames = 5;
    const QString file = dir.file("l.avi");
    const auto pictures = writeMovie(file, m);
    const auto r = kvtest::runTool(
        "ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QByteArray expected;
    for (const QByteArray& p : pictures) expected += p;
    ASSERT_EQ(r.out.size(), expected.size());
    EXPECT_TRUE(r.out == expected);
  }
}

// An export stopped half-way, and one that reaches the largest size: both leave a finished file.
TEST(AviWriter, StoppedWritersLeaveAPlayableFile) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  kvtest::TempDir dir;
  {
    Movie m;
    m.handler = fourCCOf("MJPG");
    m.audio = true;
    m.frames = 12;  // of the 30 announced below
    TAviCompress compressor;
    compressor.SelectCodec(m.handler);
    TAviWriter w;
    TMovieFormat f = formatOf(m);
    f.FrameCount = 30;
    ASSERT_TRUE(w.Open(0, dir.file("half.avi"), f, &compressor));
    TMovieFrame frame;
    for (int i = 0; i < 12; ++i) {
      paintPattern(*w.GetFrameBitmap(), i);
      frame.KeyFrame = i == 0;
      ASSERT_TRUE(w.WriteFrame(frame));
    }
    ASSERT_TRUE(w.Close(0));
    EXPECT_EQ(probe(dir.file("half.avi"), "v:0").value("nb_read_frames"), "12");
    EXPECT_EQ(decodeErrors(dir.file("half.avi")), "");
  }
  for (uint32_t handler : {0u, fourCCOf("MJPG")}) {
    SCOPED_TRACE(handler);
    ScopedScriptedUi ui;
    TAviWriter w;
    w.MaxFileSize = 200000;
    Movie m;
    m.handler = handler;
    m.audio = true;
    m.frames = 400;
    const QString file = dir.file("full.avi");
    writeMovie(file, m, &w);
    EXPECT_FALSE(w.IsOpen());
    EXPECT_TRUE(w.Close(0));  // already finished
    ASSERT_EQ(ui->shown.size(), 1);
    EXPECT_TRUE(ui->shown[0].startsWith("The movie reached the largest size an AVI file can hold"));
    const QByteArray b = kvtest::readAll(file);
    EXPECT_LE(b.size(), 200000);
    EXPECT_GT(b.size(), 200000 - 60000);
    checkStructure(b);
    const int written = int(u32(b, 32 + 16));
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 400);
    EXPECT_TRUE(ui->shown[0].contains(QStringLiteral("after %1 frames").arg(written)));
    EXPECT_EQ(probe(file, "v:0").value("nb_read_frames"), QString::number(written));
    EXPECT_EQ(decodeErrors(file), "");
  }
}

TEST(AviWriter, CodecsRefusingTheFrameSizeSaySo) {
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
  struct {
    uint32_t codec;
    int width, height;
  } cases[] = {{fourCCOf("CVID"), 162, 122}, {fourCCOf("CVID"), 161, 121},
               {fourCCOf("MSVC"), 162, 122}, {fourCCOf("MSVC"), 161, 121},
               {fourCCOf("WMV1"), 161, 121}, {fourCCOf("WMV2"), 161, 121}};
  for (const auto& c : cases) {
    TAviCompress compressor;
    ASSERT_TRUE(compressor.SelectCodec(c.codec));
    Movie m;
    m.width = c.width;
    m.height = c.height;
    TAviWriter w;
    ui->shown.clear();
    EXPECT_FALSE(w.Open(0, dir.file("refused.avi"), formatOf(m), &compressor)) << c.codec;
    EXPECT_EQ(ui->shown, QStringList{QStringLiteral("This codec can not encode frames of %1 x %2.")
                                         .arg(c.width)
                                         .arg(c.height)})
        << c.codec;
    // The same codec takes a size it can code.
    m.width = 160;
    m.height = 120;
    ui->shown.clear();
    EXPECT_TRUE(w.Open(0, dir.file("taken.avi"), formatOf(m), &compressor)) << c.codec;
    EXPECT_TRUE(w.Close(0));
    EXPECT_TRUE(ui->shown.isEmpty());
  }
}

TEST(AviWriter, FailedOpenLeavesNothingBehind) {
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
  TAviCompress compressor;
  ASSERT_TRUE(compressor.SelectCodec(fourCCOf("MSVC")));
  TAviWriter w;
  Movie m;
  m.width = 30;  // Video 1 takes sizes of whole 4 x 4 blocks only
  m.height = 30;
  const QString file = dir.file("keep.avi");
  kvtest::writeAll(file, "an earlier movie");
  EXPECT_FALSE(w.Open(0, file, formatOf(m), &compressor));
  EXPECT_EQ(ui->shown, QStringList{"This codec can not encode frames of 30 x 30."});
  EXPECT_EQ(kvtest::readAll(file), QByteArray("an earlier movie"));
  TMovieFrame frame;
  EXPECT_FALSE(w.WriteFrame(frame));

  // A file that cannot be made: false without a word, the codec released.
  ui->shown.clear();
  m.width = 32;
  m.height = 32;
  EXPECT_FALSE(w.Open(0, dir.file("no/such/folder/x.avi"), formatOf(m), &compressor));
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_FALSE(compressor.IsCompressing());

  // Sound written to a movie without a sound stream is refused.
  ASSERT_TRUE(w.Open(0, dir.file("v.avi"), formatOf(m), &compressor));
  EXPECT_FALSE(w.WriteAudio("abcd", 4, 1));
  EXPECT_TRUE(w.Close(0));
}

// Exports at odd frame sizes through every YUV codec read back as close to the pictures as
// ffmpeg's own encode of the same pictures with the same quantizer, and the last two columns and
// rows as close as the rest (the last chroma samples cover the one column or row left).
TEST(AviWriter, YuvCodecsAtOddSizesStayWithinFfmpegsOwnError) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    uint32_t handler;
    const char* encoder;
    const char* pixFormat;
  } codecs[] = {
      {fourCCOf("MJPG"), "mjpeg", "yuvj420p"},    {fourCCOf("DIVX"), "mpeg4", "yuv420p"},
      {fourCCOf("XVID"), "mpeg4", "yuv420p"},     {fourCCOf("DX50"), "mpeg4", "yuv420p"},
      {fourCCOf("DIV3"), "msmpeg4", "yuv420p"},   {fourCCOf("MP43"), "msmpeg4", "yuv420p"},
      {fourCCOf("MP42"), "msmpeg4v2", "yuv420p"}, {fourCCOf("WMV1"), "wmv1", "yuv420p"},
      {fourCCOf("WMV2"), "wmv2", "yuv420p"}};
  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  kvtest::TempDir dir;
  // Mean absolute difference per byte, over the whole picture and over its last two columns and
  // last two rows.
  struct Error {
    double all = 0, edges = 0;
  };
  auto errorOf = [](const QByteArray& decoded, const std::vector<QByteArray>& pictures, int w,
                    int h) {
    Error e;
    const int frameBytes = w * h * 3;
    if (decoded.size() != frameBytes * int(pictures.size())) return Error{1e9, 1e9};
    int64_t all = 0, edges = 0, edgeCount = 0;
    for (size_t f = 0; f < pictures.size(); ++f)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
          const int at = y * w * 3 + x;
          const int d =
              std::abs(uint8_t(decoded[int(f) * frameBytes + at]) - uint8_t(pictures[f][at]));
          all += d;
          if (x >= (w - 2) * 3 || y >= h - 2) {
            edges += d;
            ++edgeCount;
          }
        }
    e.all = double(all) / (double(frameBytes) * double(pictures.size()));
    e.edges = double(edges) / double(edgeCount);
    return e;
  };
  auto decode = [](const QString& file) {
    return kvtest::runTool("ffmpeg",
                           {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
        .out;
  };
  for (const auto& size : {std::pair{161, 121}, std::pair{163, 97}}) {
    for (const auto& c : codecs) {
      const uint32_t handler = c.handler;
      if (!VideoCodecs::isInstalled(handler)) continue;
      const QString tag = fourCCText(handler);
      SCOPED_TRACE(testing::Message()
                   << tag.toStdString() << " " << size.first << "x" << size.second);
      VideoEncoder probeSize;
      if (!probeSize.open(handler, size.first, size.second, 25)) continue;  // refuses the size
      Movie m;
      m.handler = handler;
      m.width = size.first;
      m.height = size.second;
      m.frames = 4;
      m.paint = paintSmooth;
      const QString ours = dir.file("ours.avi"), raw = dir.file("src.bgr"),
                    theirs = dir.file("theirs.avi");
      const auto pictures = writeMovie(ours, m);
      QByteArray all;
      for (const QByteArray& p : pictures) all += p;
      kvtest::writeAll(raw, all);
      QStringList args = QStringLiteral("-y -v error -f rawvideo -pix_fmt bgr24 -r 25").split(' ');
      args << "-s" << QStringLiteral("%1x%2").arg(size.first).arg(size.second) << "-i" << raw
           << "-c:v" << c.encoder << "-q:v" << QString::number(q) << "-pix_fmt" << c.pixFormat
           << "-vtag" << tag << theirs;
      const auto r = kvtest::runTool("ffmpeg", args);
      ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
      const Error e = errorOf(decode(ours), pictures, size.first, size.second);
      const Error ref = errorOf(decode(theirs), pictures, size.first, size.second);
      EXPECT_LE(e.all, ref.all * 1.1 + 0.3) << "ffmpeg " << ref.all;
      EXPECT_LE(e.edges, ref.edges * 1.1 + 0.3) << "ffmpeg " << ref.edges;
      // The edges are no worse than the rest of a smooth picture.
      EXPECT_LE(e.edges, e.all * 2 + 0.5) << "whole picture " << e.all;
    }
  }
}

// A disk that fills up: the write that fails ends the movie, Close says so and leaves the file as
// it stands. The headers stay as Open wrote them (nothing is written back over the start of the
// file), and the chunks that went in are whole and in order.
TEST(AviWriter, AFailedWriteLeavesTheHeadersAndTheWrittenChunksAlone) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  ScopedScriptedUi ui;
  Movie m;
  m.audio = true;
  m.frames = 100;
  TAviCompress compressor;
  ASSERT_TRUE(compressor.SelectCodec(0));
  // What Open writes, on a disk with room.
  kvtest::TempDir dir;
  QByteArray header;
  {
    TAviWriter w;
    ASSERT_TRUE(w.Open(0, dir.file("start.avi"), formatOf(m), &compressor));
    header = kvtest::readAll(dir.file("start.avi"));
    ASSERT_TRUE(w.Close(0));
  }
  kvtest::SmallDisk disk(200 * 1024);
  const QString file = disk.file("full.avi");
  const QStringList out = disk.run([&] {
    TAviWriter w;
    if (!w.Open(0, file, formatOf(m), &compressor)) return QStringList{"not opened"};
    TMovieFrame frame;
    QByteArray sound(1764 * 4, '\x11');
    for (int i = 0; i < m.frames; ++i) {
      paintPattern(*w.GetFrameBitmap(), i);
      if (!w.WriteAudio(sound.constData(), int32_t(sound.size()), 1764) || !w.WriteFrame(frame))
        break;
    }
    const bool closed = w.Close(0);
    return QStringList{QString::number(w.FramesWritten()), w.ErrorText(),
                       closed ? "closed" : "failed", QString::number(w.IsOpen())} +
           ui->shown;
  });
  ASSERT_EQ(out.size(), 4) << out.join('|').toStdString();
  const int written = out[0].toInt();
  EXPECT_EQ(out[1],
            disk.mounted() ? "the disk is full" : "the file is larger than the disk allows");
  EXPECT_EQ(out[2], "failed");
  EXPECT_EQ(out[3], "0");
  const QByteArray b = kvtest::readAll(file);
  ASSERT_GT(b.size(), header.size());
  EXPECT_EQ(b.left(header.size()), header);
  // Sound, then its frame, for every frame written; then a chunk cut short by the full disk.
  qsizetype at = header.size();
  int chunks = 0, frames = 0;
  while (at + 8 <= b.size()) {
    const uint32_t size = u32(b, at + 4);
    if (at + 8 + size > b.size()) break;
    const QString expected = chunks % 2 == 0 ? "01wb" : "00db";
    EXPECT_EQ(id(b, at), expected) << at;
    frames += expected == "00db";
    ++chunks;
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(frames, written);
  EXPECT_GT(written, 1);
  EXPECT_EQ(probe(file, "v:0").value("nb_read_frames"), QString::number(written));
}
