#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "media/WaveFormat.h"
#include "platform/Exceptions.h"

using namespace kv;

TEST(WaveFormat, InitPcmFormatFieldsAndBytes) {
  TFormatBlock f;
  f.data()[100] = 0x55;  // stale bytes from an earlier format are cleared
  InitPcmFormat(f, 44100, 2, 16);
  const uint8_t head[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 18, 0};
  EXPECT_EQ(f.toBytes(18), QByteArray(reinterpret_cast<const char*>(head), 18));
  EXPECT_EQ(f.toBytes().size(), 128);
  EXPECT_EQ(f.toBytes().mid(18), QByteArray(110, '\0'));
  EXPECT_EQ(f.avgBytesPerSec(), 176400u);
  EXPECT_EQ(PcmBlockSize(f), 4);

  // Byte form and decoded fields are the same thing.
  TFormatBlock g = TFormatBlock::fromBytes(f.toBytes(18));
  EXPECT_EQ(g, f);
  EXPECT_EQ(TFormatBlock(f.format()), f);
  // A stored block longer than 128 bytes is cut; a short one leaves zeros behind.
  EXPECT_EQ(TFormatBlock::fromBytes(QByteArray(200, '\x7F')).toBytes(), QByteArray(128, '\x7F'));
}

TEST(WaveFormat, InitPcmFormatRejectsValuesOutsideTheFields) {
  TFormatBlock f;
  EXPECT_THROW(InitPcmFormat(f, 44100, 70000, 16), EIntOverflow);
  EXPECT_THROW(InitPcmFormat(f, -1, 2, 16), EIntOverflow);
  EXPECT_THROW(InitPcmFormat(f, 2000000000, 2, 32), EIntOverflow);  // bytes per second
}

TEST(WaveFormat, TextRoundTrip) {
  struct {
    const char* text;
    uint32_t rate;
    uint16_t channels, bits, align;
    uint32_t avg;
    const char* back;  // PcmFormatText of the parsed block
  } cases[] = {
      {"48000, 16 bits Stereo", 48000, 2, 16, 4, 192000, "48000, 16 bits Stereo"},
      {"22050, 8  bits Mono", 22050, 1, 8, 1, 22050, "22050, 8  bits Mono"},
      {"11025, 16 bits Mono", 11025, 1, 16, 2, 22050, "11025, 16 bits Mono"},
      {"44100, 8  bits Stereo", 44100, 2, 8, 2, 88200, "44100, 8  bits Stereo"},
      {"", 44100, 1, 8, 1, 44100, "44100, 8  bits Mono"},  // nothing recognised
      {"96000, 24 bits Stereo", 44100, 2, 8, 2, 88200, "44100, 8  bits Stereo"},
      // The rates are tested in a fixed order: 48000 wins over 44100 wherever it stands.
      {"44100 48000 16 bits", 48000, 1, 16, 2, 96000, "48000, 16 bits Mono"},
  };
  for (auto& c : cases) {
    TFormatBlock f;
    PcmFormatFromText(QString::fromLatin1(c.text), f);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(f.formatTag(), WAVE_FORMAT_PCM);
    EXPECT_EQ(f.samplesPerSec(), c.rate);
    EXPECT_EQ(f.channels(), c.channels);
    EXPECT_EQ(f.bitsPerSample(), c.bits);
    EXPECT_EQ(f.blockAlign(), c.align);
    EXPECT_EQ(f.avgBytesPerSec(), c.avg);
    EXPECT_EQ(f.cbSize(), 18);
    EXPECT_EQ(PcmFormatText(f), QString::fromLatin1(c.back));
  }
}

TEST(WaveFormat, TextOfUnlistedValuesLeavesTheirPartOut) {
  struct {
    uint32_t rate;
    uint16_t channels, bits;
    const char* text;
  } cases[] = {
      {8000, 1, 16, "8000, 16 bits Mono"},  // every rate is shown, as the lists show theirs
      {32000, 2, 8, "32000, 8  bits Stereo"},
      {0, 1, 16, "16 bits Mono"},  // no rate
      {44100, 6, 24, "44100, "},
      {22050, 2, 0, "22050, 16 bits Stereo"},  // depth 0 reads as 16 bits
  };
  for (auto& c : cases) {
    TFormatBlock f;
    f.setSamplesPerSec(c.rate);
    f.setChannels(c.channels);
    f.setBitsPerSample(c.bits);
    EXPECT_EQ(PcmFormatText(f), QString::fromLatin1(c.text)) << c.rate;
  }
}

TEST(WaveFormat, OneFrameOfSoundAndItsSilence) {
  struct {
    int32_t rate, channels, bits;
    Extended fps;
    int64_t frame;
    int32_t bytes;
  } cases[] = {
      {22050, 2, 16, 15.0L, 0, 5880},       // 1470 sample frames, every frame
      {22050, 2, 16, 15.0L, 123456, 5880},  //
      {44100, 1, 16, 15.0L, 7, 5880},       // 2940 sample frames of 2 bytes
      {22050, 1, 8, 15.0L, 3, 1470},        //
      {44100, 2, 16, 29.97L, 0, 5884},      // 0 .. 1471.47: 1471 sample frames
      {44100, 2, 16, 29.97L, 2, 5888},      // 2942.94 .. 4414.41: 1472
      {22050, 2, 16, 29.97L, 0, 2940},      // 735.74: frames of 735 and 736
      {22050, 2, 16, 29.97L, 1, 2944},      //
      {48000, 2, 16, 23.976L, 0, 8008},     // 2002.002 a frame: 2002, 2003 now and then
      {22050, 2, 16, 44100.0L, 0, 0},       // half a sample frame: frame 0 has none
      {22050, 2, 16, 44100.0L, 1, 4},       // frame 1 has the one that starts in it
      {44100, 2, 16, 0.0L, 5, 0},           // no frame rate, no frame
      {44100, 2, 16, -25.0L, 5, 0},
  };
  for (const auto& c : cases) {
    TFormatBlock f;
    InitPcmFormat(f, c.rate, c.channels, c.bits);
    EXPECT_EQ(FrameSoundBytes(f, c.fps, c.frame), c.bytes)
        << c.rate << " " << c.bits << " " << double(c.fps) << " frame " << c.frame;
    std::vector<uint8_t> block(3, 0x11);
    SilentFrame(block, f, c.fps, c.frame);
    ASSERT_EQ(block.size(), size_t(c.bytes));
    const uint8_t silence = c.bits == 8 ? 0x80 : 0x00;
    for (uint8_t b : block) ASSERT_EQ(b, silence);
  }
  EXPECT_EQ(FrameSoundBytes(TFormatBlock(), 25.0L, 0), 0);  // no sample frames
  TFormatBlock f;
  InitPcmFormat(f, 48000, 2, 16);
  EXPECT_THROW(FrameSoundBytes(f, 1e-6L, 0), EIntOverflow);
}

// However many frames are made, their sound is as long as their pictures, to a sample frame:
// blocks never drift, whether the rate divides evenly or not.
TEST(WaveFormat, FramesOfSoundAddUpToTheirTime) {
  for (const uint32_t rate : {11025u, 22050u, 44100u, 48000u})
    for (const Extended fps : {29.97L, 23.976L, 25.0L, 30000.0L / 1001, 24000.0L / 1001, 12.5L}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz at " + std::to_string(double(fps)));
      TFormatBlock f;
      InitPcmFormat(f, int32_t(rate), 2, 16);
      const int64_t nominal = int64_t(rate / fps);
      int64_t total = 0;
      for (int64_t n = 0; n < 20000; ++n) {
        const int64_t frames = FrameSoundBytes(f, fps, n) / 4;
        ASSERT_GE(frames, nominal);
        ASSERT_LE(frames, nominal + 1);
        total += frames;
        ASSERT_LE(std::fabs(double(total - Extended(n + 1) * rate / fps)), 1.0) << n;
      }
    }
}
