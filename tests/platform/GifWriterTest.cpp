#include <gtest/gtest.h>

#include <QFileInfo>

#include "common/Fixtures.h"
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
    // Already in the file: nothing is held back until the end.
    EXPECT_GT(QFileInfo(file).size(), 13 + 3 * 8 + frame * 20);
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
