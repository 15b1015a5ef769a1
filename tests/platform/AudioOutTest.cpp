/*
 * Checks that AudioOut takes only whole sample frames and hands them to the device in order. It
 * also checks that failed opens are told apart as no device or bad format, and that the device
 * name comes from KINOVANTA_AUDIO_DEVICE, or "default" when that is unset.
 */
#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "platform/AudioOut.h"

using namespace kv;

// The sound system's "file" output records what it is given into a file, through the "null" one.
static QString recordingDevice(const QString& file) {
  return QStringLiteral("file:FILE=%1,FORMAT=raw").arg(file);
}

TEST(AudioOut, WritesWholeSampleFramesInOrder) {
  kvtest::TempDir dir;
  const QString file = dir.file("out.raw");
  QByteArray expected;
  {
    AudioOut out;
    ASSERT_EQ(out.open(recordingDevice(file), 22050, 2, 16), AudioOutResult::Ok);
    EXPECT_EQ(out.frameBytes(), 4);
    uint8_t block[43];
    for (int i = 0; i < 43; ++i) block[i] = uint8_t(i * 7 + 1);
    // 43 bytes hold ten frames of four; the piece of the eleventh is not taken.
    EXPECT_EQ(out.write(block, 43), 40);
    // Three bytes are less than one 4-byte sample frame, so nothing is taken.
    EXPECT_EQ(out.write(block, 3), 0);
    EXPECT_EQ(out.framesPlayed(), 10);
    expected.append(reinterpret_cast<const char*>(block), 40);
    out.close();
    EXPECT_FALSE(out.isOpen());
    // Once the output is closed, a write is refused with -1 rather than 0.
    EXPECT_EQ(out.write(block, 4), -1);
  }
  EXPECT_EQ(kvtest::readAll(file), expected);
}

TEST(AudioOut, OpenFailuresAreClassified) {
  EXPECT_TRUE(AudioOut::deviceExists("null"));
  EXPECT_FALSE(AudioOut::deviceExists("kv-no-such-device"));
  struct Case {
    const char* device;
    int rate, channels, bits;
    AudioOutResult expected;
  } cases[] = {
      {"null", 44100, 2, 16, AudioOutResult::Ok},
      {"null", 8000, 1, 8, AudioOutResult::Ok},
      {"null", 44100, 2, 12, AudioOutResult::BadFormat},
      {"null", 44100, 0, 16, AudioOutResult::BadFormat},
      {"null", 0, 2, 16, AudioOutResult::BadFormat},
      {"kv-no-such-device", 44100, 2, 16, AudioOutResult::NoDevice},
  };
  for (const Case& c : cases) {
    AudioOut out;
    EXPECT_EQ(out.open(c.device, c.rate, c.channels, c.bits), c.expected)
        << c.device << " " << c.rate << " " << c.channels << " " << c.bits;
    // A failed open leaves the output closed.
    EXPECT_EQ(out.isOpen(), c.expected == AudioOutResult::Ok);
  }
}

TEST(AudioOut, DeviceNameComesFromTheEnvironment) {
  const QByteArray saved = qgetenv("KINOVANTA_AUDIO_DEVICE");
  qunsetenv("KINOVANTA_AUDIO_DEVICE");
  EXPECT_EQ(AudioOut::deviceName(), "default");
  qputenv("KINOVANTA_AUDIO_DEVICE", "null");
  EXPECT_EQ(AudioOut::deviceName(), "null");
  // The earlier value is put back so that later tests keep their own device.
  qputenv("KINOVANTA_AUDIO_DEVICE", saved);
}
