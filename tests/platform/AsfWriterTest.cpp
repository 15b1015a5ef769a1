#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "platform/AsfWriter.h"

using namespace kv;

namespace {

struct Probe {
  QString codec;
  int width = 0, height = 0;
  QString rate;
  int frames = 0;
  double duration = 0;
};

// Counts the decoded frames of one stream ("v:0", "a:0") and reads its format.
Probe probe(const QString& file, const QString& stream) {
  const kvtest::ToolResult r = kvtest::runTool(
      "ffprobe",
      {"-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
       "stream=codec_name,width,height,avg_frame_rate,sample_rate,nb_read_frames,duration", "-of",
       "default=noprint_wrappers=1", file});
  Probe p;
  for (const QByteArray& line : r.out.split('\n')) {
    const QList<QByteArray> kv = line.trimmed().split('=');
    if (kv.size() != 2) continue;
    if (kv[0] == "codec_name") p.codec = kv[1];
    if (kv[0] == "width") p.width = kv[1].toInt();
    if (kv[0] == "height") p.height = kv[1].toInt();
    if (kv[0] == "avg_frame_rate" && kv[1] != "0/0") p.rate = kv[1];
    if (kv[0] == "sample_rate") p.rate = kv[1];
    if (kv[0] == "nb_read_frames") p.frames = kv[1].toInt();
    if (kv[0] == "duration") p.duration = kv[1].toDouble();
  }
  return p;
}

}  // namespace

TEST(AsfWriter, WritesScaledPicturesAndConvertedSound) {
  ASSERT_TRUE(AsfWriter::available());
  kvtest::TempDir dir;
  const QString file = dir.file("out.wmv");
  AsfStreams s;
  s.width = 160;
  s.height = 120;
  s.frameRate = 15;
  s.videoBitRate = 100000;
  s.inRate = 22050;
  s.inChannels = 1;
  s.inBits = 16;
  s.outRate = 44100;
  s.outChannels = 2;
  s.audioBitRate = 64000;
  AsfWriter w;
  ASSERT_TRUE(w.open(file, s)) << w.lastError().toStdString();
  TBitmap picture(64, 48);
  std::vector<uint8_t> sound(1470 * 2);
  for (int i = 0; i < 12; ++i) {
    picture.fill(RGB(uint8_t(i * 20), 80, 200));
    ASSERT_TRUE(w.writeAudio(sound.data(), int64_t(sound.size())));
    ASSERT_TRUE(w.writeVideo(picture, i));
  }
  EXPECT_FALSE(w.writeVideo(picture, 3));  // times only move forward
  EXPECT_TRUE(w.close());

  const Probe v = probe(file, "v:0");
  EXPECT_EQ(v.codec, "wmv2");
  EXPECT_EQ(v.width, 160);
  EXPECT_EQ(v.height, 120);
  EXPECT_EQ(v.rate, "15/1");
  EXPECT_EQ(v.frames, 12);
  const Probe a = probe(file, "a:0");
  EXPECT_EQ(a.codec, "wmav2");
  EXPECT_EQ(a.rate, "44100");
  EXPECT_NEAR(a.duration, v.duration, 1.0 / 15);
  const kvtest::ToolResult decode =
      kvtest::runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_TRUE(decode.err.isEmpty()) << decode.err.toStdString();
}
