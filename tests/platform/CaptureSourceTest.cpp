/*
 * Tests the capture layer with its built-in test pattern device, which is listed only when
 * KINOVANTA_CAPTURE_TEST is set. A `take` helper drives `CaptureSource::read` in a loop until
 * enough pictures arrive, a deadline passes or the source reports something other than a picture,
 * sound or nothing. It collects picture times, sound bytes and whether a picture had detail. The
 * tests check the listing and formats, picture timing and audio amounts, the end of a stream that
 * stops on its own, interrupting a read, refusal of bad settings and an unknown device, and the
 * audio input's frame-aligned reads and device naming.
 */
#include "platform/CaptureSource.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/Fixtures.h"
#include "platform/AudioIn.h"

using namespace kv;

namespace {

// Returns the first test pattern device, or a default-constructed device when none is listed.
CaptureDevice testPattern() {
  for (const CaptureDevice& d : CaptureSource::devices())
    if (d.isTestPattern()) return d;
  return {};
}

// Reads until `pictures` pictures came (or the source stops); returns their times and the sound.
struct Taken {
  std::vector<int64_t> times;
  QByteArray sound;
  CaptureSource::Item last = CaptureSource::Item::Nothing;
  bool patterned = false;  // a picture was not one flat colour
};

// The deadline bounds the loop even if pictures stop coming. Any item other than Picture, Sound or
// Nothing ends it at once, and that item stays in `last`.
Taken take(CaptureSource& source, size_t pictures) {
  Taken t;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kvtest::kEventBoundMs);
  while (t.times.size() < pictures && std::chrono::steady_clock::now() < end) {
    t.last = source.read();
    if (t.last == CaptureSource::Item::Picture) {
      t.times.push_back(source.pictureTimeUs());
      const TBitmap& p = source.picture();
      // A flat picture would have equal top-left and centre pixels, so one difference over all
      // pictures marks the output as patterned.
      t.patterned = t.patterned || p.pixel(0, 0) != p.pixel(p.width() / 2, p.height() / 2);
    } else if (t.last == CaptureSource::Item::Sound) {
      t.sound += source.sound();
    } else if (t.last != CaptureSource::Item::Nothing) {
      break;
    }
  }
  return t;
}

}  // namespace

TEST(CaptureSource, TheTestPatternIsOfferedOnlyWhenAskedFor) {
  {
    // Inside this block the variable has no value, and no listed device may be the test pattern.
    kvtest::ScopedEnv off("KINOVANTA_CAPTURE_TEST", nullptr);
    for (const CaptureDevice& d : CaptureSource::devices()) EXPECT_FALSE(d.isTestPattern());
  }
  kvtest::ScopedEnv on("KINOVANTA_CAPTURE_TEST", "1");
  const std::vector<CaptureDevice> list = CaptureSource::devices();
  ASSERT_FALSE(list.empty());
  // The test pattern is appended after any real devices.
  EXPECT_TRUE(list.back().isTestPattern());
  EXPECT_EQ(list.back().name, QStringLiteral("Test pattern"));
  EXPECT_FALSE(list.back().version.isEmpty());
  const std::vector<CaptureFormat> formats = CaptureSource::formats(list.back());
  ASSERT_EQ(formats.size(), 1u);
  EXPECT_EQ(formats[0].name, QStringLiteral("rgb24"));
  EXPECT_NE(std::find(formats[0].sizes.begin(), formats[0].sizes.end(), QSize(320, 240)),
            formats[0].sizes.end());
}

TEST(CaptureSource, TheTestPatternGivesPicturesOnItsClockAndSoundOfTheFormatAsked) {
  kvtest::ScopedEnv on("KINOVANTA_CAPTURE_TEST", "1");
  const struct { int rate, channels, bits; } formats[] = {{11025, 1, 8}, {22050, 2, 16}};
  for (const auto& f : formats) {
    CaptureSource source;
    CaptureSettings s;
    s.size = QSize(160, 120);
    s.framesPerSecond = 25;
    s.audio = true;
    s.rate = f.rate;
    s.channels = f.channels;
    s.bits = f.bits;
    ASSERT_TRUE(source.open(testPattern(), s)) << source.lastError().toStdString();
    EXPECT_EQ(source.pictureSize(), QSize(160, 120));
    const Taken t = take(source, 10);
    ASSERT_EQ(t.times.size(), 10u);
    // At 25 frames per second each picture is 1000000 / 25 = 40000 µs after the one before, so
    // picture 9 is stamped 360000 µs.
    for (size_t i = 0; i < t.times.size(); ++i) EXPECT_EQ(t.times[i], int64_t(i) * 40000);
    EXPECT_TRUE(t.patterned);
    EXPECT_EQ(source.picture().width(), 160);
    // Ten pictures span 0.4 s; the tone comes in pieces of its own, whole sample frames each.
    const int frameBytes = f.channels * f.bits / 8;
    EXPECT_EQ(t.sound.size() % frameBytes, 0);
    const double seconds = double(t.sound.size()) / frameBytes / f.rate;
    // The bounds of 0.2 to 0.6 s around the 0.4 s of pictures allow sound to run ahead of or lag
    // the pictures.
    EXPECT_GT(seconds, 0.2);
    EXPECT_LT(seconds, 0.6);
  }
}

TEST(CaptureSource, AnUnpluggedPatternEndsAndBadSettingsAreRefused) {
  // The pattern stops after 0.2 s. At 30 frames per second that is about 6 pictures, hence the 5
  // to 7 bounds below.
  kvtest::ScopedEnv on("KINOVANTA_CAPTURE_TEST", "stop-after=0.2");
  CaptureSource source;
  CaptureSettings s;
  s.framesPerSecond = 30;
  ASSERT_TRUE(source.open(testPattern(), s));
  // Asking for 1000 pictures means only the end of the stream or the deadline stops the loop.
  const Taken t = take(source, 1000);
  EXPECT_EQ(t.last, CaptureSource::Item::Ended);
  EXPECT_GE(t.times.size(), 5u);
  EXPECT_LE(t.times.size(), 7u);

  // A read asked to stop comes back at once.
  ASSERT_TRUE(source.open(testPattern(), s));
  source.interrupt();
  // After interrupt(), read returns Nothing without waiting for the next picture.
  EXPECT_EQ(source.read(), CaptureSource::Item::Nothing);
  source.clearInterrupt();

  const struct {
    int fps, rate, channels, bits;
  } bad[] = {{0, 11025, 1, 8}, {15, 11025, 3, 8}, {15, 11025, 1, 12}, {15, 0, 1, 8}};
  for (const auto& b : bad) {
    CaptureSettings wrong;
    wrong.framesPerSecond = b.fps;
    wrong.audio = true;
    wrong.rate = b.rate;
    wrong.channels = b.channels;
    wrong.bits = b.bits;
    // A failed open leaves the source closed, even though it was open before, and sets a message.
    EXPECT_FALSE(source.open(testPattern(), wrong));
    EXPECT_FALSE(source.isOpen());
    EXPECT_FALSE(source.lastError().isEmpty());
  }
  CaptureDevice missing{QStringLiteral("gone"), QStringLiteral("1.0.0"),
                        QStringLiteral("/dev/kv-no-such-camera")};
  EXPECT_FALSE(source.open(missing, s));
  // The error text names the device path that could not be opened.
  EXPECT_TRUE(source.lastError().contains(QStringLiteral("/dev/kv-no-such-camera")));
}

TEST(AudioIn, RecordsFromTheNamedDeviceInWholeSampleFrames) {
  AudioIn in;
  ASSERT_EQ(in.open(QStringLiteral("null"), 11025, 2, 16), AudioOutResult::Ok);
  EXPECT_EQ(in.frameBytes(), 4);
  // 403 is not a multiple of the 4-byte frame, so the read must return fewer bytes rather than
  // split a frame.
  uint8_t buffer[403];
  const int64_t n = in.read(buffer, sizeof buffer);
  EXPECT_GE(n, 0);
  EXPECT_EQ(n % 4, 0);
  in.close();
  // A closed input reads -1, which tells it apart from a read of zero bytes.
  EXPECT_EQ(in.read(buffer, sizeof buffer), -1);

  // 24-bit samples are refused as a format, and an unknown device is refused as a device.
  EXPECT_EQ(in.open(QStringLiteral("null"), 11025, 1, 24), AudioOutResult::BadFormat);
  EXPECT_EQ(in.open(QStringLiteral("kv-no-such-device"), 11025, 1, 8), AudioOutResult::NoDevice);
  {
    kvtest::ScopedEnv device("KINOVANTA_CAPTURE_AUDIO_DEVICE", "null");
    EXPECT_EQ(AudioIn::deviceName(), QStringLiteral("null"));
  }
  kvtest::ScopedEnv none("KINOVANTA_CAPTURE_AUDIO_DEVICE", nullptr);
  // With the variable unset, the device name falls back to "default".
  EXPECT_EQ(AudioIn::deviceName(), QStringLiteral("default"));
}
