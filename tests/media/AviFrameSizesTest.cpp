// Compressed movies of every frame width: pictures equal ffmpeg's decode, and drawing never writes
// outside the picture's rows (checked against an inaccessible page, which the sanitizers cannot
// do for writes made inside libswscale).
#include <gtest/gtest.h>

#include <QFile>
#include <cstring>

#include "AviFixtures.h"
#include "common/Fixtures.h"
#include "common/GuardedMemory.h"
#include "media/MyAVICompress.h"
#include "media/MyAVIReader.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"
#include "platform/VideoDecoder.h"

using namespace kv;
using namespace kvtest;

namespace {

// Rows of B,G,R pixels without padding that end right where an inaccessible page begins.
class GuardedRows {
 public:
  // The stride is width * 3 with no row padding, so the buffer holds exactly width * 3 * height
  // bytes and its last row ends where the buffer ends; for 37x11 that is 111 bytes a row and 1221
  // in all. The size is computed in size_t.
  GuardedRows(int width, int height) : stride_(width * 3), bytes_(size_t(width) * 3 * height) {}
  uint8_t* bits() { return bytes_.data(); }
  int stride() const { return stride_; }
  bool bandIntact() const { return bytes_.bandIntact(); }
  // Copies the whole buffer, which is laid out as ffmpeg's bgr24 rawvideo, so a picture compares
  // with ffmpeg's output byte for byte.
  QByteArray pixels() const {
    return QByteArray(reinterpret_cast<const char*>(bytes_.data()), qsizetype(bytes_.size()));
  }

 private:
  int stride_;
  kvtest::GuardedBytes bytes_;
};

// Decodes the movie's chunks in order (one picture per chunk: no B-frames) and draws each into
// guarded rows of its own size and of other sizes; returns the pictures of its own size.
std::vector<QByteArray> drawGuarded(const QString& file, int width, int height) {
  std::vector<QByteArray> pictures;
  TAviReader reader;
  if (!reader.Open(file)) {
    ADD_FAILURE() << "open " << qPrintable(file);
    return pictures;
  }
  VideoDecoder decoder;
  EXPECT_TRUE(decoder.open(reader.VideoFormat.biCompression, reader.VideoHeader.fccHandler,
                           reader.VideoFormatBytes.data(), reader.VideoFormatBytes.size(), 1));
  QFile in(file);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly));
  // The first entry is the movie's own size, the only one kept. The others are wider, narrower and
  // taller, twice as wide, and fixed sizes unrelated to the movie, so that drawing into a
  // destination of any size is checked against the guard.
  const int sizes[][2] = {{width, height},     {width + 1, height}, {width - 3, height + 5},
                          {width * 2, height}, {100, 75},           {37, 11}};
  for (const TPictInfo& p : reader.FrameIndex) {
    // The index offset points at the chunk's header, and + 8 skips its id and size. With relative
    // offsets the offset counts from MoviPosition, so Offset 4 with MoviPosition 2048 is read at
    // 2060.
    const int64_t at = p.Offset + 8 + (reader.RelativeOffsets ? reader.MoviPosition : 0);
    uint8_t* chunk = decoder.chunkBuffer(p.Size);
    // The steps run in order and the first failure ends the loop. Each chunk must give a picture
    // at once, since there are no B-frames. The timestamp is the number of pictures so far.
    // Stopping early leaves fewer pictures, which the caller's count check reports.
    if (!chunk || !in.seek(at) || in.read(reinterpret_cast<char*>(chunk), p.Size) != p.Size ||
        !decoder.send(int64_t(pictures.size()), p.Size) ||
        decoder.receive() != VideoDecoder::Receive::Picture) {
      ADD_FAILURE() << "decoding " << qPrintable(file);
      break;
    }
    decoder.acceptWaiting();
    for (const auto& s : sizes) {
      GuardedRows rows(s[0], s[1]);
      EXPECT_TRUE(decoder.drawCurrent(rows.bits(), rows.stride(), s[0], s[1]));
      EXPECT_TRUE(rows.bandIntact()) << qPrintable(file) << " drawn at " << s[0] << "x" << s[1];
      // Picks the first entry by address, not by value, so a later entry that happens to equal the
      // movie's size is not kept twice.
      if (&s == &sizes[0]) pictures.push_back(rows.pixels());
    }
  }
  return pictures;
}

// Every frame read through the reader into a bitmap of the movie's size.
std::vector<QByteArray> readFrames(const QString& file) {
  TAviReader reader;
  // A movie that fails to open gives no frames, and the caller's size check reports that.
  return reader.Open(file) ? kvtest::readFrames(reader) : std::vector<QByteArray>();
}

// ffmpeg's decode of each movie as packed 24-bit BGR, all with one run of ffmpeg.
std::vector<QByteArray> ffmpegFramesOf(const QStringList& files) {
  QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
  for (const QString& f : files) args << QStringLiteral("-i") << f;
  // Input i is mapped to its own output, files[i] + ".raw". Passthrough timing keeps each decoded
  // frame once, neither duplicated nor dropped, so the byte count is frames * width * height * 3.
  for (int i = 0; i < files.size(); ++i)
    args << QStringLiteral("-map") << QStringLiteral("%1:v").arg(i) << QStringLiteral("-fps_mode")
         << QStringLiteral("passthrough") << QStringLiteral("-f") << QStringLiteral("rawvideo")
         << QStringLiteral("-pix_fmt") << QStringLiteral("bgr24")
         << files[i] + QStringLiteral(".raw");
  const ToolResult r = runTool(QStringLiteral("ffmpeg"), args);
  EXPECT_EQ(r.exitCode, 0) << r.err.constData();
  std::vector<QByteArray> frames;
  for (const QString& f : files) frames.push_back(kvtest::readAll(f + QStringLiteral(".raw")));
  return frames;
}

void expectFfmpegPictures(const QString& file, const QByteArray& theirs, int width, int height,
                          int frames) {
  // One picture's bytes: at 160x24 that is 11520, so three frames of ffmpeg's decode must be
  // 34560.
  const int size = width * height * 3;
  ASSERT_EQ(theirs.size(), frames * size) << qPrintable(file);
  const std::vector<QByteArray> read = readFrames(file);
  const std::vector<QByteArray> drawn = drawGuarded(file, width, height);
  ASSERT_EQ(read.size(), size_t(frames)) << qPrintable(file);
  ASSERT_EQ(drawn.size(), size_t(frames)) << qPrintable(file);
  for (int i = 0; i < frames; ++i) {
    const QByteArray expected = theirs.mid(i * size, size);
    EXPECT_TRUE(read[size_t(i)] == expected) << qPrintable(file) << " frame " << i;
    EXPECT_TRUE(drawn[size_t(i)] == expected) << qPrintable(file) << " frame " << i;
  }
}

struct FrameSize {
  int width, height;
};

std::vector<FrameSize> frameSizes() {
  std::vector<FrameSize> sizes;
  // 17 even widths from 160 to 192, 5 odd widths, and 3 large sizes: 25 sizes in all.
  for (int w = 160; w <= 192; w += 2) sizes.push_back({w, 24});
  for (int w : {161, 167, 171, 185, 191}) sizes.push_back({w, 23});
  for (FrameSize s : {FrameSize{426, 240}, FrameSize{854, 480}, FrameSize{1366, 768}})
    sizes.push_back(s);
  return sizes;
}

}  // namespace

TEST(AviFrameSizes, MoviesOfEveryWidthEqualFfmpegDecode) {
  struct Movie {
    FrameSize size;
    QString file;
  };
  const char* const codecs[][2] = {
      {"mjpeg420", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3"},
      {"mjpeg422", "-c:v mjpeg -pix_fmt yuvj422p -q:v 3"},
      {"mpeg4", "-c:v mpeg4 -q:v 3"},
  };
  // One run of ffmpeg makes them all: an input of each size, an output of each codec.
  std::vector<Movie> movies;
  QStringList inputs, outputs;
  int input = 0;
  // Each size is one lavfi input, numbered by input. testsrc at 15 fps for 0.2 s gives 3 frames,
  // and -frames:v 3 caps the output at that.
  for (const FrameSize s : frameSizes()) {
    inputs << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
           << QStringLiteral("testsrc=size=%1x%2:rate=15:duration=0.2").arg(s.width).arg(s.height);
    for (const auto& c : codecs) {
      // 4:2:2 keeps to a few widths: its converter is the 4:2:0 one reading other chroma rows.
      if (QByteArray(c[0]) == "mjpeg422" && s.width % 8 == 0) continue;
      const QString file =
          fixturePath(QStringLiteral("size-%1-%2x%3.avi").arg(c[0]).arg(s.width).arg(s.height));
      outputs << QStringLiteral("-map") << QStringLiteral("%1:v").arg(input)
              << QString::fromLatin1(c[1]).split(QLatin1Char(' ')) << QStringLiteral("-frames:v")
              << QStringLiteral("3") << file;
      // Movies are pushed in the same order as the outputs and later the raw files, so theirs[i]
      // belongs to movies[i].
      movies.push_back({s, file});
    }
    ++input;
  }
  const ToolResult made =
      runTool(QStringLiteral("ffmpeg"),
              QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} +
                  inputs + outputs);
  ASSERT_EQ(made.exitCode, 0) << made.err.constData();
  QStringList files;
  for (const Movie& m : movies) files << m.file;
  const std::vector<QByteArray> theirs = ffmpegFramesOf(files);
  for (size_t i = 0; i < movies.size(); ++i)
    expectFfmpegPictures(movies[i].file, theirs[i], movies[i].size.width, movies[i].size.height, 3);
}

TEST(AviFrameSizes, OurOwnExportsReadBackAsFfmpegDecodesThem) {
  std::vector<FrameSize> sizes;
  QStringList files;
  for (const FrameSize s : frameSizes())
    for (const char* handler : {"MJPG", "XVID"}) {
      // Only areas up to 426 * 240 = 102240 are exported, which drops 854x480 and 1366x768.
      if (s.width * s.height > 426 * 240) continue;  // the large sizes are covered above
      TAviCompress compressor;
      ASSERT_TRUE(
          compressor.SelectCodec(MakeFourCC(handler[0], handler[1], handler[2], handler[3])));
      // The frame rate is 15 and the count is 3. The sound format is left without channels, so the
      // movie has no sound.
      const TMovieFormat format = movieFormat(s.width, s.height, 15, 3);
      const QString file =
          fixturePath(QStringLiteral("ours-%1-%2x%3.avi").arg(handler).arg(s.width).arg(s.height));
      TAviWriter writer;
      ASSERT_TRUE(writer.Open(0, file, format, &compressor)) << handler << " " << s.width;
      TMovieFrame frame;
      for (int i = 0; i < 3; ++i) {
        TBitmap& b = *writer.GetFrameBitmap();
        for (int y = 0; y < b.height(); ++y)
          for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, RGB((x * 5 + i * 9) & 255, (y * 7) & 255, ((x ^ y) * 3) & 255));
        // Only the first frame is flagged as a key frame; the rest are written as plain frames.
        frame.KeyFrame = i == 0;
        ASSERT_TRUE(writer.WriteFrame(frame));
        ++frame.FrameNumber;
        ++frame.FrameCounter;
      }
      // The writer is closed before anything reads the file, so ffmpeg and the reader both see the
      // finished movie.
      ASSERT_TRUE(writer.Close(0));
      // Sizes and files are pushed together only after a movie is written, which keeps theirs[i]
      // paired with sizes[i].
      sizes.push_back(s);
      files << file;
    }
  const std::vector<QByteArray> theirs = ffmpegFramesOf(files);
  for (size_t i = 0; i < sizes.size(); ++i)
    expectFfmpegPictures(files[qsizetype(i)], theirs[i], sizes[i].width, sizes[i].height, 3);
}
