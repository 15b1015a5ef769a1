/*
 * Tests TAudioCodec's catalogue and conversions: which format tags and PCM formats it offers, the
 * blocks it suggests for each tag, its list and report texts, and encoding and decoding through
 * every compressed tag. Sources are synthetic 440 Hz tones from tone, with format blocks from
 * kvtest::pcmFormat. Each conversion is opened with OpenConversion before Convert or ConvertBlock
 * is called on that object. Encoder and decoder are separate objects, so the leftover bytes one
 * holds never reach the other. Unknown tags are checked through the messages a ScriptedUi
 * collects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AviFixtures.h"
#include "media/MyAudioCodec.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

// Builds a PCM format block through InitPcmFormat, for example pcm(44100, 2, 16) for CD sound.
const auto pcm = kvtest::pcmFormat;

// A 440 Hz tone at half scale, 16-bit.
std::vector<uint8_t> tone(int rate, int channels, int frames) {
  // The buffer is interleaved, little-endian 16-bit: frames * channels * 2 bytes, so tone(22050,
  // 1, 22050) is one second in 44100 bytes.
  std::vector<uint8_t> b;
  for (int i = 0; i < frames; ++i) {
    // An amplitude of 16000 is about half of the 16-bit range. Frame 0 is always 0, and each
    // channel of a frame gets the same sample.
    const auto v = int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * i / rate)));
    for (int c = 0; c < channels; ++c) {
      // The low byte comes first. For example, -1 gives 0xFF, 0xFF through the unsigned shift.
      b.push_back(uint8_t(v));
      b.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  return b;
}

// EXPECT rather than ASSERT, so a refused tag is recorded with its number and the caller still
// gets a default-built block.
TFormatBlock suggested(TAudioCodec& codec, uint16_t tag, const TFormatBlock& src) {
  TFormatBlock f;
  EXPECT_TRUE(codec.SuggestFormat(tag, src, f)) << tag;
  return f;
}

}  // namespace

// Walks every driver's kinds in order. Each kind carries the same 12-entry PCM list, and its Owner
// must point back at the driver that holds it.
TEST(AudioCodec, CatalogueListsTheCodecsWithTwelvePcmFormats) {
  TAudioCodec codec;
  std::vector<uint16_t> tags;
  for (const auto& driver : codec.Drivers)
    for (const auto& kind : driver->Kinds) {
      tags.push_back(kind->FormatTag);
      ASSERT_EQ(kind->Details.size(), 12u);
      // Catalogue texts keep two leading spaces and pad the bits and mode columns; the lists
      // FillPcmFormatList gives drop the leading spaces.
      EXPECT_EQ(kind->Details[0].Text, QStringLiteral("  48000, 16 bits Stereo"));
      EXPECT_EQ(kind->Details[3].Text, QStringLiteral("  48000, 8  bits Mono  "));
      EXPECT_EQ(kind->Details[11].Pcm, pcm(22050, 1, 8));
      EXPECT_EQ(kind->Owner, driver.get());
    }
  EXPECT_EQ(tags, (std::vector<uint16_t>{1, 2, 0x11, 6, 7, 0x31, 0x55, 0x161}));
  EXPECT_EQ(codec.GetFormatTagName(2), QStringLiteral("ADPCM Microsoft"));
  // A tag outside the catalogue, here the one the decoding test uses for AC-3, has no name.
  EXPECT_EQ(codec.GetFormatTagName(0x2000), QString());
}

// A blockAlign of 0 in a case leaves that field unchecked.
TEST(AudioCodec, SuggestedFormatsAreTheCodecsOwnBlocks) {
  TAudioCodec codec;
  const TFormatBlock cd = pcm(44100, 2, 16);
  struct {
    uint16_t tag;
    int channels, rate, blockAlign, bits, cbSize;
  } cases[] = {
      {2, 2, 44100, 2048, 4, 32},    // samples per block and the 7 coefficient pairs
      {0x11, 2, 44100, 2048, 4, 2},  // samples per block
      {6, 2, 44100, 2, 8, 0},       {7, 2, 44100, 2, 8, 0},
      {0x31, 1, 8000, 65, 0, 2},  // GSM 6.10 is 8000 Hz mono whatever the source
      {0x55, 2, 44100, 1, 0, 12},   {0x161, 2, 44100, 0, 16, 10},
      {1, 2, 44100, 4, 16, 0},
  };
  for (const auto& c : cases) {
    const TFormatBlock f = suggested(codec, c.tag, cd);
    EXPECT_EQ(f.formatTag(), c.tag);
    EXPECT_EQ(f.channels(), c.channels) << c.tag;
    EXPECT_EQ(f.samplesPerSec(), uint32_t(c.rate)) << c.tag;
    if (c.blockAlign) {
      EXPECT_EQ(f.blockAlign(), c.blockAlign) << c.tag;
    }
    EXPECT_EQ(f.bitsPerSample(), c.bits) << c.tag;
    EXPECT_EQ(f.cbSize(), c.cbSize) << c.tag;
    EXPECT_GT(f.avgBytesPerSec(), 0u) << c.tag;
  }
  const TFormatBlock adpcm = suggested(codec, 2, cd);
  // The first two extra bytes are read as a little-endian 16-bit count.
  EXPECT_EQ(adpcm.extra()[0] | adpcm.extra()[1] << 8, 2036);  // samples per 2048-byte block
  EXPECT_EQ(adpcm.extra()[2], 7);                             // coefficient pairs
  const TFormatBlock mp3 = suggested(codec, 0x55, cd);
  EXPECT_EQ(mp3.avgBytesPerSec(), 16000u);
  EXPECT_EQ(mp3.extra()[0], 1);  // MPEG id
}

TEST(AudioCodec, FormatListsAndReport) {
  TAudioCodec codec;
  QStringList items;
  QList<int32_t> objects;
  // objects runs parallel to items, one tag per entry, in catalogue order.
  EXPECT_FALSE(codec.FillFormatTagList(items, objects));
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.first(), QStringLiteral("Uncompressed PCM"));
  EXPECT_EQ(objects, (QList<int32_t>{1, 2, 0x11, 6, 7, 0x31, 0x55, 0x161}));

  QStringList pcmTexts;
  // Eight of the twelve catalogue formats are offered, without the catalogue's leading spaces.
  EXPECT_TRUE(codec.FillPcmFormatList(1, pcmTexts));
  EXPECT_EQ(pcmTexts.size(), 8);
  EXPECT_EQ(pcmTexts.at(1), QStringLiteral("44100, 8  bits Stereo"));

  // The 48000 Hz formats are in the catalogue but never offered for a compressed tag; every text
  // reads back as the format it names.
  QStringList adpcm;
  EXPECT_TRUE(codec.FillPcmFormatList(2, adpcm));
  EXPECT_EQ(adpcm.size(), 8);
  for (const QString& t : adpcm) {
    EXPECT_FALSE(t.startsWith(QStringLiteral("48000")));
    TFormatBlock f;
    // Parsing a text and formatting the result must give the same text back, so the two functions
    // agree on every offered format.
    PcmFormatFromText(t, f);
    EXPECT_EQ(PcmFormatText(f), t);
  }

  QStringList report;
  EXPECT_TRUE(codec.CodecReport(report));
  EXPECT_EQ(report.at(0), QStringLiteral("1.PCM converter"));
  EXPECT_EQ(report.at(1), QStringLiteral("  Shortname:PCM"));
  EXPECT_EQ(report.at(5), QString());
  EXPECT_EQ(report.at(6), QStringLiteral("  Available format"));
  EXPECT_EQ(report.at(7), QString());  // the next codec; PCM itself lists no format
  // The offsets below count from the codec's own heading line: +6 is the "Available format"
  // heading, +7 the format line with tag and header size, +8 "Compress:", and +9 the first PCM
  // text.
  const int adpcmLine = int(report.indexOf(QStringLiteral("2.ADPCM Microsoft")));
  ASSERT_GT(adpcmLine, 0);
  EXPECT_EQ(report.at(adpcmLine + 6), QStringLiteral("  Available format"));
  EXPECT_EQ(
      report.at(adpcmLine + 7),
      QStringLiteral("     1. \"ADPCM Microsoft\"                  Tag:2        Header:   50"));
  EXPECT_EQ(report.at(adpcmLine + 8), QStringLiteral("       Compress:"));
  EXPECT_EQ(report.at(adpcmLine + 9), QStringLiteral("         48000, 16 bits Stereo"));
}

TEST(AudioCodec, SourcesOutsideTheCatalogueDecodeAndUnknownTagsAreReported) {
  // Depends on the test ui() being a ScriptedUi. Clearing shown keeps messages from earlier tests
  // out of the checks below.
  auto& shown = static_cast<ScriptedUi&>(ui()).shown;
  shown.clear();
  TAudioCodec codec;
  // AC-3 is not offered for export, but it decodes, to 16-bit PCM at its own rate.
  TFormatBlock ac3;
  ac3.setFormatTag(0x2000);
  ac3.setChannels(6);
  ac3.setSamplesPerSec(48000);
  // The source has 6 channels, yet the conversion opens to stereo 16-bit at the source's 48000 Hz.
  EXPECT_TRUE(codec.OpenConversion(ac3, pcm(48000, 2, 16)));
  TFormatBlock found;
  EXPECT_TRUE(codec.FindPcmFormat(0x2000, ac3, found));
  EXPECT_TRUE(found == pcm(48000, 2, 16));
  EXPECT_TRUE(shown.isEmpty());
  TFormatBlock unknown = ac3;
  unknown.setFormatTag(0x1234);
  EXPECT_FALSE(codec.OpenConversion(unknown, pcm(48000, 2, 16)));
  EXPECT_EQ(shown, QStringList{QStringLiteral("Debug: No decoder available for audio export!")});
  found = pcm(44100, 2, 16);
  EXPECT_FALSE(codec.FindPcmFormat(0x1234, unknown, found));
}

// Feeds a decoder encoded bytes in pieces that cut across block edges: 300 + 468 = 768 (one block
// and a half), + 256 = 1024, + 512 = 1536, three whole blocks in all.
TEST(AudioCodec, BlocksCarryTheirLeftoverToTheNextCall) {
  TAudioCodec encoder, decoder;
  const TFormatBlock src = pcm(22050, 1, 16);
  const TFormatBlock adpcm = suggested(encoder, 2, src);  // 512-byte blocks
  ASSERT_EQ(adpcm.blockAlign(), 512);
  ASSERT_TRUE(encoder.OpenConversion(src, adpcm));
  const std::vector<uint8_t> sound = tone(22050, 1, 22050);
  std::vector<uint8_t> coded;
  ASSERT_TRUE(encoder.Convert(true, sound.data(), coded, int32_t(sound.size())));
  ASSERT_GE(coded.size(), 4u * 512);
  ASSERT_EQ(coded.size() % 512, 0u);

  ASSERT_TRUE(decoder.OpenConversion(adpcm, src));
  // The source is mono 16-bit, so each decoded sample takes 2 bytes.
  const int perBlock = 2 * (adpcm.extra()[0] | adpcm.extra()[1] << 8);  // bytes of PCM
  std::vector<uint8_t> out;
  // Less than a block: nothing yet, and the bytes wait.
  EXPECT_FALSE(decoder.ConvertBlock(coded.data(), 300, out));
  // out is never cleared between the calls below, yet each call is expected to hold exactly one
  // block. Each ConvertBlock therefore replaces out rather than appending to it.
  EXPECT_TRUE(decoder.Pending);
  EXPECT_TRUE(out.empty());
  // With the next 468 bytes the first block is whole; 256 bytes of the second wait.
  ASSERT_TRUE(decoder.ConvertBlock(coded.data() + 300, 468, out));
  EXPECT_EQ(int(out.size()), perBlock);
  ASSERT_TRUE(decoder.ConvertBlock(coded.data() + 768, 256, out));
  EXPECT_EQ(int(out.size()), perBlock);  // exactly the second block
  ASSERT_TRUE(decoder.ConvertBlock(coded.data() + 1024, 512, out));
  EXPECT_EQ(int(out.size()), perBlock);

  // The decoded tone is the source within ADPCM's error.
  std::vector<uint8_t> all;
  // A fresh decoder, so the bytes the first one still holds do not shift this stream.
  TAudioCodec again;
  ASSERT_TRUE(again.OpenConversion(adpcm, src));
  ASSERT_TRUE(again.Convert(true, coded.data(), all, int32_t(coded.size())));
  ASSERT_GE(all.size(), sound.size());
  double error = 0;
  // Only the first sound.size() bytes are compared, since the decoded stream may be longer by its
  // last block. The result is an RMS error over 16-bit samples, checked against 300 for a tone of
  // amplitude 16000.
  for (size_t i = 0; i + 1 < sound.size(); i += 2) {
    const int a = int16_t(sound[i] | sound[i + 1] << 8), b = int16_t(all[i] | all[i + 1] << 8);
    error += double(a - b) * double(a - b);
  }
  EXPECT_LT(std::sqrt(error / double(sound.size() / 2)), 300);
}

TEST(AudioCodec, FinalCallFlushesWithoutInput) {
  // The MP3 encoder holds a frame and its delay: only the final call gives them out.
  TAudioCodec codec;
  const TFormatBlock src = pcm(44100, 2, 16);
  const TFormatBlock mp3 = suggested(codec, 0x55, src);
  ASSERT_TRUE(codec.OpenConversion(src, mp3));
  // 1000 stereo frames are 4000 bytes, under one encoder frame, so ConvertBlock gives nothing.
  const std::vector<uint8_t> sound = tone(44100, 2, 1000);
  std::vector<uint8_t> out;
  EXPECT_FALSE(codec.ConvertBlock(sound.data(), int32_t(sound.size()), out));
  EXPECT_TRUE(out.empty());
  // A final call with no input and a null pointer flushes what the encoder holds.
  ASSERT_TRUE(codec.Convert(true, nullptr, out, 0));
  EXPECT_GT(out.size(), 100u);
  // The stream starts afresh afterwards.
  std::vector<uint8_t> more;
  // After the flush, the same object encodes a new stream without being opened again.
  ASSERT_TRUE(codec.Convert(true, sound.data(), more, int32_t(sound.size())));
  EXPECT_GT(more.size(), 100u);
}

TEST(AudioCodec, RoundTripsThroughEveryCodec) {
  TAudioCodec codec;
  const TFormatBlock src = pcm(22050, 2, 16);
  // 11025 frames at 22050 Hz stereo are half a second, 44100 bytes.
  const std::vector<uint8_t> sound = tone(22050, 2, 11025);
  // GSM's coded form is 8000 Hz mono. The size bounds below are in src's bytes, so each decoder is
  // expected to give back 22050 Hz stereo.
  for (uint16_t tag : {2, 0x11, 6, 7, 0x31, 0x55, 0x161}) {
    const TFormatBlock coded = suggested(codec, tag, src);
    TAudioCodec encoder, decoder;
    ASSERT_TRUE(encoder.OpenConversion(src, coded)) << tag;
    std::vector<uint8_t> bytes, back;
    ASSERT_TRUE(encoder.Convert(true, sound.data(), bytes, int32_t(sound.size()))) << tag;
    ASSERT_TRUE(decoder.OpenConversion(coded, src)) << tag;
    ASSERT_TRUE(decoder.Convert(true, bytes.data(), back, int32_t(bytes.size()))) << tag;
    // Half a second of sound comes back, with at most the codec's delay and last block added.
    EXPECT_GE(back.size(), sound.size() * 9 / 10) << tag;
    EXPECT_LE(back.size(), sound.size() + 22050u) << tag;
    double energy = 0;
    for (size_t i = 0; i + 1 < back.size(); i += 2)
      energy += std::abs(int16_t(back[i] | back[i + 1] << 8));
    // The mean absolute sample of a pure sine of amplitude 16000 is about 10186, so 3000 leaves
    // room for codec loss while telling the tone from silence.
    EXPECT_GT(energy / double(back.size() / 2), 3000) << tag;  // the tone, not silence
  }
}
