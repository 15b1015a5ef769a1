/*
 * Writes twelve pictures, each with a matching block of sound, through AsfWriter into a file. It
 * then probes the file's video and audio streams and decodes the whole file to check codecs,
 * sizes, rates and frame count, and that both streams last about as long. The 64x48 pictures go
 * into a 160x120 stream, and mono 22050 Hz sound is written out as stereo 44100 Hz.
 */
#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "platform/AsfWriter.h"

using namespace kv;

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
  // 22050 / 15 = 1470 mono sample frames of 2 bytes each, so every picture gets exactly one
  // fifteenth of a second of sound.
  std::vector<uint8_t> sound(1470 * 2);
  for (int i = 0; i < 12; ++i) {
    picture.fill(RGB(uint8_t(i * 20), 80, 200));
    ASSERT_TRUE(w.writeAudio(sound.data(), int64_t(sound.size())));
    ASSERT_TRUE(w.writeVideo(picture, i));
  }
  EXPECT_FALSE(w.writeVideo(picture, 3));  // times only move forward
  EXPECT_TRUE(w.close());

  const auto v = kvtest::probeStream(file, "v");
  EXPECT_EQ(v["codec_name"], "wmv2");
  EXPECT_EQ(v["width"], "160");
  EXPECT_EQ(v["height"], "120");
  EXPECT_EQ(v["avg_frame_rate"], "15/1");
  EXPECT_EQ(v["nb_read_frames"], "12");
  const auto a = kvtest::probeStream(file, "a");
  EXPECT_EQ(a["codec_name"], "wmav2");
  EXPECT_EQ(a["sample_rate"], "44100");
  EXPECT_EQ(a["channels"], "2");
  // The two streams may differ by at most one picture time.
  EXPECT_NEAR(a["duration"].toDouble(), v["duration"].toDouble(), 1.0 / 15);
  QByteArray messages;
  EXPECT_TRUE(kvtest::decodesCleanly(file, &messages)) << messages.toStdString();
}
