#include <gtest/gtest.h>

#include <QFileInfo>

#include "common/Fixtures.h"
#include "platform/GifReader.h"
#include "platform/GifWriter.h"

using namespace kv;

static std::vector<GifColor> greys() {
  std::vector<GifColor> p;
  for (int i = 0; i < 5; ++i) p.push_back({uint8_t(i * 60), uint8_t(i * 60), uint8_t(i * 60)});
  return p;
}

TEST(GifWriter, WritesFramesAsTheyComeWithOneLoopBlock) {
  kvtest::TempDir dir;
  const QString file = dir.file("a.gif");
  GifWriter w;
  ASSERT_TRUE(w.open(file, 8, 6, greys(), 0));
  uint8_t pixels[6][10] = {};
  for (int frame = 0; frame < 3; ++frame) {
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) pixels[y][x] = uint8_t((x + y + frame) % 5);
    ASSERT_TRUE(w.addFrame(&pixels[0][0], 10, 7 + frame));
  }
  EXPECT_TRUE(w.close());
  const QByteArray bytes = kvtest::readAll(file);
  EXPECT_TRUE(bytes.startsWith("GIF89a"));
  EXPECT_TRUE(bytes.endsWith(';'));
  EXPECT_EQ(bytes.count("NETSCAPE2.0"), 1);
  const kvtest::ToolResult r = kvtest::runTool(
      "ffprobe", {"-v", "error", "-show_entries", "frame=pkt_duration", "-of", "csv=p=0", file});
  EXPECT_EQ(r.out.trimmed().split('\n'), (QList<QByteArray>{"7", "8", "9"}));
}

TEST(GifWriter, FailuresAreReported) {
  kvtest::TempDir dir;
  GifWriter w;
  EXPECT_FALSE(w.open(dir.file("no/such/folder/a.gif"), 8, 6, greys(), 0));
  EXPECT_FALSE(w.close());
  // A device that takes nothing: not even the header goes in, nor any frame, and the cause is
  // told in words a user knows.
  EXPECT_FALSE(w.open("/dev/full", 8, 6, greys(), 0));
  EXPECT_EQ(w.lastError(), "the disk is full");
  const uint8_t pixels[48] = {};
  EXPECT_FALSE(w.addFrame(pixels, 8, 4));
  EXPECT_FALSE(w.close());
  EXPECT_EQ(w.frameCount(), 0);
  // No frames: a file with no images is still a whole GIF.
  const QString empty = dir.file("empty.gif");
  ASSERT_TRUE(w.open(empty, 8, 6, greys(), 0));
  EXPECT_TRUE(w.close());
  const QByteArray bytes = kvtest::readAll(empty);
  EXPECT_TRUE(bytes.startsWith("GIF89a"));
  EXPECT_EQ(bytes.size(), 13 + 8 * 3 + 1);  // header, screen, 8-entry table, trailer
}

// Frames after the first hold only the box of changed pixels, the unchanged ones in long runs
// transparent and those among changed ones as they show: the pictures decoded are those given,
// pixel for pixel, from a smaller file than whole frames make.
TEST(GifWriter, UnchangedPixelsAreTransparentAndThePicturesStayTheSame) {
  kvtest::TempDir dir;
  const int w = 100, h = 30, frames = 24;
  std::vector<GifColor> full(256);  // no free entry: every frame is written whole
  for (int i = 0; i < 256; ++i) full[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
  std::vector<GifColor> palette(full.begin(), full.begin() + 200);
  std::vector<std::vector<uint8_t>> pictures;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> p(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[size_t(y * w + x)] = uint8_t((x * 3 + y * 7) % 200);
    // A square that moves; frame 3 is like the one before it.
    const int at = ((f == 3 ? 2 : f) * 5) % 35;
    for (int y = 5; y < 12; ++y)
      for (int x = 0; x < 6; ++x) p[size_t(y * w + x + at)] = 199;
    // Far to its right, on the same rows, pixels that change every few columns.
    if (f != 3)
      for (int y = 8; y < 16; ++y)
        for (int x = 70 + f % 3; x < w; x += 3 + y % 4)
          p[size_t(y * w + x)] = uint8_t(f * 11 % 200);
    pictures.push_back(p);
  }
  auto write = [&](const QString& file, const std::vector<GifColor>& colours) {
    GifWriter g;
    EXPECT_TRUE(g.open(file, w, h, colours, 0));
    for (const auto& p : pictures) EXPECT_TRUE(g.addFrame(p.data(), w, 5));
    EXPECT_TRUE(g.close());
    EXPECT_EQ(g.frameCount(), frames);
  };
  const QString partial = dir.file("partial.gif"), whole = dir.file("whole.gif");
  write(partial, palette);
  write(whole, full);
  EXPECT_LT(QFileInfo(partial).size(), QFileInfo(whole).size());
  const kvtest::ToolResult r = kvtest::runTool(
      "ffmpeg", {"-v", "error", "-i", partial, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(r.out.size(), frames * w * h * 3) << r.err.toStdString();
  for (int f = 0; f < frames; ++f)
    for (int i = 0; i < w * h; ++i) {
      const GifColor c = palette[pictures[size_t(f)][size_t(i)]];
      const auto* got = reinterpret_cast<const uint8_t*>(r.out.constData()) + (f * w * h + i) * 3;
      ASSERT_TRUE(got[0] == c.r && got[1] == c.g && got[2] == c.b)
          << "frame " << f << " pixel " << i;
    }
}
