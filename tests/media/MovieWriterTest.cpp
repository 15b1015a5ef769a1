// The export sink: the fixed GIF palette and its error diffusion, and movies written through the
// sink as the export loop writes them, checked by ffprobe and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cmath>
#include <random>

#include "common/Fixtures.h"
#include "media/MyAVICompress.h"
#include "media/MyMovieWriter.h"

using namespace kv;

namespace {

// The delays of a GIF's graphic control blocks, in hundredths of a second.
QList<int> gifDelays(const QByteArray& gif) {
  QList<int> delays;
  for (int at = gif.indexOf("\x21\xF9\x04"); at >= 0; at = gif.indexOf("\x21\xF9\x04", at + 1))
    delays << (uint8_t(gif[at + 4]) | uint8_t(gif[at + 5]) << 8);
  return delays;
}

TMovieFormat movieFormat(int width, int height, Extended rate, bool withAudio) {
  TMovieFormat f;
  f.WithAudio = withAudio ? 1 : 0;
  f.FrameRate = rate;
  f.FrameDuration = 1 / rate;
  f.Width = width;
  f.Height = height;
  InitPcmFormat(f.AudioFormat, 22050, 2, 16);
  return f;
}

// Renders frame n of a small moving picture into the sink's bitmap.
void render(TBitmap& b, int n) {
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* row = b.scanLine(y);
    for (int x = 0; x < b.width(); ++x) {
      row[x * 3] = uint8_t(x * 4 + n * 9);
      row[x * 3 + 1] = uint8_t(y * 5);
      row[x * 3 + 2] = uint8_t(200 - x - y + n);
    }
  }
}

// Drives the sink as the export loop does: render, the frame's sound, the frame.
void exportFrames(TMovieWriter& w, int count, bool withSound) {
  std::vector<uint8_t> sound(size_t(22050 * 4 / 15), 0);
  for (int n = 0; n < count; ++n) {
    TBitmap* b = w.GetFrameBitmap();
    ASSERT_NE(b, nullptr);
    render(*b, n);
    if (withSound) {
      for (size_t i = 0; i < sound.size(); ++i) sound[i] = uint8_t(i * 7 + n);
      ASSERT_TRUE(w.WriteAudio(sound.data(), int32_t(sound.size()), int32_t(sound.size() / 4)));
    }
    TMovieFrame frame;
    frame.FrameNumber = n;
    frame.FrameCounter = n;
    frame.KeyFrame = n == 0;
    ASSERT_TRUE(w.WriteFrame(frame));
  }
}

TBitmap filled(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  TBitmap bitmap(width, height);
  bitmap.fill(RGB(r, g, b));
  return bitmap;
}

std::vector<uint8_t> reduce(const TBitmap& frame) {
  std::vector<uint8_t> indices(size_t(frame.width()) * size_t(frame.height()));
  TGifDither().Reduce(frame, indices.data(), frame.width());
  return indices;
}

}  // namespace

TEST(GifPalette, FixedSixLevelCube) {
  const std::vector<GifColor>& p = GifPalette();
  ASSERT_EQ(p.size(), 216u);
  struct Case {
    int index, r, g, b;
  } entries[] = {{0, 0, 0, 0},
                 {215, 255, 255, 255},
                 {51, 51, 102, 153},
                 {180, 255, 0, 0},
                 {30, 0, 255, 0},
                 {5, 0, 0, 255},
                 {36 * 2 + 6 * 4 + 1, 102, 204, 51}};
  for (const Case& c : entries) {
    EXPECT_EQ(p[size_t(c.index)].r, c.r) << c.index;
    EXPECT_EQ(p[size_t(c.index)].g, c.g) << c.index;
    EXPECT_EQ(p[size_t(c.index)].b, c.b) << c.index;
  }
  struct Mapping {
    uint8_t r, g, b;
    int index;
  } mappings[] = {
      {0, 0, 0, 0},      {255, 255, 255, 215}, {47, 0, 0, 0},        {48, 0, 0, 36},
      {0, 48, 0, 6},     {0, 0, 48, 1},        {0, 0, 47, 0},        {51, 102, 153, 51},
      {98, 99, 200, 51}, {252, 251, 0, 204},   {254, 253, 252, 215},
  };
  for (const Mapping& m : mappings)
    EXPECT_EQ(GifPaletteIndex(m.r, m.g, m.b), m.index)
        << int(m.r) << "," << int(m.g) << "," << int(m.b);
}

TEST(GifPalette, DiffusionKeepsExactColoursAndSpreadsTheRest) {
  // Palette colours carry no error: every pixel keeps its entry.
  for (const auto& c : {GifColor{0, 0, 0}, GifColor{255, 255, 255}, GifColor{51, 102, 153}}) {
    const std::vector<uint8_t> out = reduce(filled(9, 7, c.r, c.g, c.b));
    const int expected = GifPaletteIndex(c.r, c.g, c.b);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t i) { return i == expected; }));
  }
  // A pixel on its own (nothing carried to it) takes the plain mapping: 47 is level 0, 48 level 1.
  EXPECT_EQ(reduce(filled(1, 1, 47, 47, 47))[0], 0);
  EXPECT_EQ(reduce(filled(1, 1, 48, 48, 48))[0], 36 + 6 + 1);
  // A grey between two levels: the plain mapping would give black everywhere; diffusion mixes
  // black and the first level so that the area keeps its brightness.
  const std::vector<uint8_t> grey = reduce(filled(32, 32, 25, 25, 25));
  int lit = 0;
  for (uint8_t i : grey) {
    ASSERT_TRUE(i == 0 || i == 43) << int(i);
    lit += i == 43;
  }
  EXPECT_NEAR(51.0 * lit / grey.size(), 25.0, 1.0);
  // Grey 40 in 2 x 2, worked by hand with the weights 7, 3, 5, 1 sixteenths:
  //   (0,0) 40 -> 0, error 40;  (1,0) 40 + 17.5 -> 58 -> 51, error 7;
  //   (0,1) 40 + 12.5 + 1.3 -> 54 -> 51, error 3;  (1,1) 40 + 2.5 + 2.2 + 1.3 -> 46 -> 0.
  EXPECT_EQ(reduce(filled(2, 2, 40, 40, 40)), (std::vector<uint8_t>{0, 43, 43, 0}));
}

TEST(GifPalette, NoiseAndExtremesStayInsideThePalette) {
  TBitmap noise(40, 30);
  std::mt19937 random(7);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width() * 3; ++x)
      noise.scanLine(y)[x] = (random() & 1) ? uint8_t(random() % 6) : uint8_t(250 + random() % 6);
  const std::vector<uint8_t> out = reduce(noise);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t i) { return i < 216; }));
}

// The table-driven diffusion gives the step-by-step one's indices, byte for byte: noise,
// extremes, gradients, and pictures one pixel wide or high.
TEST(GifPalette, TableDiffusionEqualsTheStepByStepOne) {
  const int sizes[][2] = {{1, 1}, {2, 2}, {1, 17}, {23, 1}, {40, 30}, {97, 61}, {720, 8}};
  std::mt19937 random(11);
  for (const auto& size : sizes)
    for (int kind = 0; kind < 3; ++kind) {
      TBitmap frame(size[0], size[1]);
      for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width() * 3; ++x) {
          uint8_t& v = frame.scanLine(y)[x];
          if (kind == 0) v = uint8_t(random());
          if (kind == 1) v = (random() & 1) ? uint8_t(random() % 6) : uint8_t(250 + random() % 6);
          if (kind == 2) v = uint8_t((x * 7 + y * 3) / 5);
        }
      SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " kind " << kind);
      const int stride = size[0] + 3;
      std::vector<uint8_t> fast(size_t(stride) * size_t(size[1]), 0xEE), plain = fast;
      TGifDither dither;
      dither.Reduce(frame, fast.data(), stride);
      dither.ReducePlain(frame, plain.data(), stride);
      EXPECT_EQ(fast, plain);
      dither.Reduce(frame, fast.data(), stride);  // the same again with the rows it keeps
      EXPECT_EQ(fast, plain);
    }
}

TEST(MovieWriter, GifExportWritesEveryFrameWithItsDelayAndOneLoopBlock) {
  kvtest::TempDir dir;
  const QString file = dir.file("movie.gif");
  TMovieWriter w;
  ASSERT_TRUE(w.Open(kOutputGif, 0, file, nullptr, movieFormat(64, 48, 15, false)));
  EXPECT_EQ(w.GetFrameBitmap(), &w.GifFrame);
  EXPECT_EQ(w.GifFrame.width(), 64);
  exportFrames(w, 12, false);
  ASSERT_TRUE(w.Close(15));
  EXPECT_EQ(w.GifFrame.width(), 8);  // memory given back

  const QByteArray bytes = kvtest::readAll(file);
  EXPECT_EQ(bytes.count("NETSCAPE2.0"), 1);
  // The loop block comes before the first frame, with a loop count of 0 (endless).
  const int loop = bytes.indexOf("NETSCAPE2.0");
  EXPECT_LT(loop, bytes.indexOf("\x21\xF9\x04"));
  EXPECT_EQ(bytes.mid(loop + 11, 4), QByteArray("\x03\x01\x00\x00", 4));
  EXPECT_EQ(gifDelays(bytes), (QList<int>{7, 6, 7, 7, 6, 7, 7, 6, 7, 7, 6, 7}));
  const auto v = kvtest::probeStream(file, "v");
  EXPECT_EQ(v["codec_name"], "gif");
  EXPECT_EQ(v["width"], "64");
  EXPECT_EQ(v["height"], "48");
  EXPECT_EQ(v["nb_read_frames"], "12");
  EXPECT_TRUE(kvtest::decodesCleanly(file));
  // Every decoded colour is one of the palette's.
  const kvtest::ToolResult raw = kvtest::runTool(
      "ffmpeg",
      {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(raw.out.size(), 64 * 48 * 3);
  EXPECT_TRUE(
      std::all_of(raw.out.begin(), raw.out.end(), [](char c) { return uint8_t(c) % 51 == 0; }));
}

// Frames reduced side by side reach the file in the order they were handed over, each the
// diffusion of its own picture.
TEST(MovieWriter, GifFramesAreTheirOwnPicturesInOrder) {
  kvtest::TempDir dir;
  const QString file = dir.file("order.gif");
  const int w = 37, h = 23, count = 16;
  TMovieWriter writer;
  ASSERT_TRUE(writer.Open(kOutputGif, 0, file, nullptr, movieFormat(w, h, 25, false)));
  exportFrames(writer, count, false);
  ASSERT_TRUE(writer.Close(25));
  const kvtest::ToolResult raw = kvtest::runTool(
      "ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(raw.out.size(), w * h * 3 * count);
  TBitmap picture(w, h);
  std::vector<uint8_t> indices(size_t(w) * size_t(h));
  for (int n = 0; n < count; ++n) {
    render(picture, n);
    TGifDither().ReducePlain(picture, indices.data(), w);
    QByteArray expected;
    for (uint8_t i : indices)
      for (int level : {i / 36, i / 6 % 6, i % 6}) expected += char(level * 51);
    EXPECT_TRUE(raw.out.mid(n * w * h * 3, w * h * 3) == expected) << "frame " << n;
  }
}

TEST(MovieWriter, GifDelaysCarryTheirRoundingSoTheAnimationKeepsItsRate) {
  kvtest::TempDir dir;
  const int n = 46;
  for (const Extended rate : {15.0L, 24.0L, 29.97L, 30.0L, 25.0L, 8.0L}) {
    SCOPED_TRACE(double(rate));
    const QString file = dir.file("d.gif");
    TMovieWriter w;
    ASSERT_TRUE(w.Open(kOutputGif, 0, file, nullptr, movieFormat(16, 8, rate, false)));
    exportFrames(w, n, false);
    ASSERT_TRUE(w.Close(rate));
    // The delays as ffprobe reads them: each frame rounds up or down, and the first k frames
    // together last k / rate within half a hundredth.
    const kvtest::ToolResult r =
        kvtest::runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                    "frame=pkt_duration", "-of", "csv=p=0", file});
    ASSERT_EQ(r.exitCode, 0);
    const QList<QByteArray> delays = r.out.trimmed().split('\n');
    ASSERT_EQ(delays.size(), n);
    EXPECT_EQ(gifDelays(kvtest::readAll(file)).size(), n);
    int sum = 0;
    for (int k = 0; k < n; ++k) {
      const int d = delays[k].trimmed().toInt();
      EXPECT_GE(d, int(100 / rate)) << "frame " << k;
      EXPECT_LE(d, int(100 / rate) + 1) << "frame " << k;
      sum += d;
      EXPECT_LE(std::fabs(sum - double((k + 1) * 100 / rate)), 0.5) << "frame " << k;
    }
  }
  // Without a rate the frames have no delay.
  const QString file = dir.file("none.gif");
  TMovieWriter w;
  ASSERT_TRUE(w.Open(kOutputGif, 0, file, nullptr, movieFormat(16, 8, 0, false)));
  exportFrames(w, 2, false);
  ASSERT_TRUE(w.Close(0));
  EXPECT_EQ(gifDelays(kvtest::readAll(file)), QList<int>(2, 0));
}

TEST(MovieWriter, StoppedOrEmptyGifExportsLeaveValidFiles) {
  kvtest::TempDir dir;
  // Stopped after four frames and never closed: the sink's end still finishes the file.
  const QString stopped = dir.file("stopped.gif");
  {
    TMovieWriter w;
    ASSERT_TRUE(w.Open(kOutputGif, 0, stopped, nullptr, movieFormat(64, 48, 25, false)));
    exportFrames(w, 4, false);
  }
  EXPECT_EQ(kvtest::probeStream(stopped, "v")["nb_read_frames"], "4");
  EXPECT_TRUE(kvtest::decodesCleanly(stopped));
  // No frames at all: a GIF with no images.
  const QString empty = dir.file("empty.gif");
  TMovieWriter w;
  ASSERT_TRUE(w.Open(kOutputGif, 0, empty, nullptr, movieFormat(64, 48, 25, false)));
  EXPECT_TRUE(w.Close(25));
  const QByteArray bytes = kvtest::readAll(empty);
  EXPECT_TRUE(bytes.startsWith("GIF89a"));
  EXPECT_TRUE(bytes.endsWith(';'));
  EXPECT_EQ(bytes.count(','), 0);  // no image descriptor
  // A file that cannot be saved: the export fails instead of reporting success, and says why.
  EXPECT_FALSE(w.Open(kOutputGif, 0, "/dev/full", nullptr, movieFormat(64, 48, 25, false)));
  EXPECT_EQ(w.ErrorText(), "the disk is full");
  render(w.GifFrame, 0);
  TMovieFrame frame;
  EXPECT_FALSE(w.WriteFrame(frame));
  EXPECT_FALSE(w.Close(25));
  EXPECT_FALSE(
      w.Open(kOutputGif, 0, dir.file("no/folder/x.gif"), nullptr, movieFormat(64, 48, 25, false)));
  EXPECT_FALSE(w.Close(25));
}

TEST(MovieWriter, WindowsMediaExportWithAndWithoutSound) {
  kvtest::TempDir dir;
  TWMFBase base;
  QUuid pocket;
  base.GetProfileByIdx(0, pocket);  // 208 x 160, 15 fps, 22050 Hz stereo
  for (bool withSound : {true, false}) {
    SCOPED_TRACE(withSound);
    const QString file = dir.file(withSound ? "sound.wmv" : "silent.wmv");
    TMovieWriter w;
    w.SetProfile(pocket.toString(QUuid::WithBraces));
    ASSERT_TRUE(w.Open(kOutputWindowsMedia, 0, file, nullptr, movieFormat(64, 48, 15, withSound)));
    EXPECT_EQ(w.GetFrameBitmap(), &w.WmvWriter.GetFrameBitmap());
    EXPECT_EQ(w.GetFrameBitmap()->width(), 64);
    exportFrames(w, 15, withSound);
    ASSERT_TRUE(w.Close(15));
    const auto v = kvtest::probeStream(file, "v");
    EXPECT_EQ(v["codec_name"], "wmv2");
    EXPECT_EQ(v["width"], "208");
    EXPECT_EQ(v["height"], "160");
    EXPECT_EQ(v["avg_frame_rate"], "15/1");
    EXPECT_EQ(v["nb_read_frames"], "15");
    EXPECT_NEAR(kvtest::probeStream(file, "a")["duration"].toDouble(), v["duration"].toDouble(),
                0.2);
    EXPECT_TRUE(kvtest::decodesCleanly(file));
  }
}

TEST(MovieWriter, AviExportPassesThrough) {
  kvtest::TempDir dir;
  const QString file = dir.file("movie.avi");
  TAviCompress compressor;
  ASSERT_TRUE(compressor.SelectCodec(0));  // uncompressed
  TMovieWriter w;
  ASSERT_TRUE(w.Open(kOutputAvi, 0, file, &compressor, movieFormat(64, 48, 15, true)));
  EXPECT_EQ(w.GetFrameBitmap(), compressor.GetFrameBitmap());
  exportFrames(w, 10, true);
  ASSERT_TRUE(w.Close(15));
  const auto v = kvtest::probeStream(file, "v");
  EXPECT_EQ(v["width"], "64");
  EXPECT_EQ(v["height"], "48");
  EXPECT_EQ(v["r_frame_rate"], "15/1");
  EXPECT_EQ(v["nb_read_frames"], "10");
  EXPECT_TRUE(kvtest::decodesCleanly(file));
}

TEST(MovieWriter, OtherKindsOpenNothing) {
  TMovieWriter w;
  ASSERT_TRUE(w.Open(7, 0, "unused", nullptr, movieFormat(64, 48, 15, false)));
  EXPECT_EQ(w.GetFrameBitmap(), nullptr);
  TMovieFrame frame;
  EXPECT_TRUE(w.WriteFrame(frame));
  EXPECT_TRUE(w.WriteAudio(nullptr, 0, 0));
  EXPECT_TRUE(w.Close(15));
  EXPECT_FALSE(QFileInfo::exists("unused"));
}
