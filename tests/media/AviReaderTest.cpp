/*
 * Checks TAviReader against ffmpeg's own decoding of fixture movies: pictures, frame counts and
 * rates, sound read period by period, sound saved to WAV, and what the reader shows the user. Many
 * cases build damaged copies of a fixture by editing its bytes in memory through damagedCopy,
 * finding chunks with findFourCC and rewriting 32-bit fields with putU32. They then check which
 * files open, what is said once through the scripted UI, and that reading every file runs to the
 * end. A reader is opened before GetFrame or PrepareAudio, and PrepareAudio comes before each run
 * of ReadAudio calls. Tests share the scripted UI's list of shown messages, so each clears it
 * right before the step whose messages it compares.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <random>

#include "AviFixtures.h"
#include "common/Fixtures.h"
#include "media/Globals.h"
#include "media/MyAVIReader.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using namespace kvtest;

namespace {

// The cast holds only while the installed ui() is a ScriptedUi. Through it tests read shown, the
// messages the reader displayed, and preset answers for its questions.
ScriptedUi& scripted() {
  return static_cast<ScriptedUi&>(ui());
}

// The refusal message as the reader shows it, with %1 the movie's path and %2 its description of
// the format. Tests compare shown lists to it word for word, so it must change together with the
// reader's text.
const QString kSoundRefused = QStringLiteral(
    "The sound of %1 is in a format that can not be played (%2). The movie is used without sound.");

// The source stays as it is: its bytes are read whole, edited in memory by change, and written to
// fixturePath(name), whose path comes back. A later call with the same name replaces that file.
QString damagedCopy(const QString& source, const QString& name,
                    const std::function<void(QByteArray&)>& change) {
  QByteArray bytes = kvtest::readAll(source);
  change(bytes);
  const QString file = fixturePath(name);
  writeAll(file, bytes);
  return file;
}

// Every sound chunk of stream n (its number as the chunk ids spell it) filled with zeros.
void zeroSoundChunks(QByteArray& d, char n) {
  // The four bytes before the list type hold the movi list's size, counted from the type, so end
  // is where the list stops. The walk begins after the type.
  const int movi = findFourCC(d, "movi");
  const int end = movi + int(getU32(d, movi - 4));
  // Each chunk is an id, a 32-bit size and data padded to an even length. A chunk of 417 bytes
  // takes 8 + 418, so the next id lies 426 bytes on. A nested list is stepped over as one chunk,
  // and the loop stops where no whole header fits before end.
  for (int at = movi + 4; at + 8 <= end;) {
    const int size = int(getU32(d, at + 4));
    // Ids read like "01wb": the second byte is the stream's digit and a 'w' third marks sound.
    // Video and other streams keep their data, and the chunk's size and length stay as they were.
    if (d[at + 1] == n && d[at + 2] == 'w') d.replace(at + 8, size, QByteArray(size, '\0'));
    at += 8 + ((size + 1) & ~1);
  }
}

}  // namespace

// Each parameter names a fixture known to aviSpec and aviFixture. The name generator turns it into
// the test's name, so a parameter must stay a valid gtest name.
class AviCodecs : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Fixtures, AviCodecs,
                         ::testing::Values("mjpeg", "xvid", "divx", "msmpeg4v3", "bgr24", "pal8",
                                           "huffyuv", "ffv1", "cinepak", "msvideo1", "wmv2"),
                         [](const auto& info) { return std::string(info.param); });

// Each fixture is 64 x 48 at 25 frames per second, its duration exactly frames / 25. It has sound
// exactly when its spec lists audio options.
TEST_P(AviCodecs, StreamFactsAndFramesEqualFfmpegDecode) {
  const AviSpec& spec = aviSpec(GetParam());
  const QString file = aviFixture(spec);
  ASSERT_FALSE(file.isEmpty());
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  // Some encoders leave gaps, which the muxer fills with empty chunks: each repeats a picture.
  const int frames = reader.GetFrameCount();
  // Every index entry, empty ones included, counts as a frame.
  ASSERT_EQ(size_t(frames), reader.FrameIndex.size());
  EXPECT_EQ(reader.GetFrameRate(), 25);
  EXPECT_EQ(reader.GetDuration(), Extended(frames) / 25);
  EXPECT_EQ(reader.GetWidth(), 64);
  EXPECT_EQ(reader.GetHeight(), 48);
  EXPECT_EQ(reader.HasAudio(), !spec.audio.isEmpty());
  // PCM is reported only when some ffmpeg audio option in the spec selects a pcm_ codec.
  EXPECT_EQ(reader.IsAudioPCM(), spec.audio.join(' ').contains(QStringLiteral(":a pcm_")));

  const std::vector<QByteArray> ours = readFrames(reader);
  ASSERT_EQ(ours.size(), size_t(frames));
  // The same decoders as the ffmpeg command line: every picture comes out identical.
  const int size = 64 * 48 * 3;
  // ffmpegFrames gives one 24-bit picture of 9216 bytes for each picture ffmpeg decodes, none for
  // an empty chunk. That is why shown walks through theirs apart from i and must end equal to the
  // picture count.
  const QByteArray theirs = ffmpegFrames(file);
  ASSERT_EQ(theirs.size() % size, 0);
  ASSERT_GE(theirs.size(), 20 * size);
  int shown = 0;
  for (int i = 0; i < frames; ++i) {
    if (reader.FrameIndex[size_t(i)].Size == 0) {
      // An empty first chunk would have no picture to repeat.
      ASSERT_GT(i, 0);
      EXPECT_TRUE(ours[size_t(i)] == ours[size_t(i - 1)]) << "frame " << i;
      continue;
    }
    EXPECT_TRUE(ours[size_t(i)] == theirs.mid(shown * size, size)) << "frame " << i;
    ++shown;
  }
  EXPECT_EQ(shown, theirs.size() / size);
}

// Every frame is first decoded in order. Then each is fetched by number, so the decoder must reach
// it from wherever the previous read left it, and every picture must match the sequential one.
TEST_P(AviCodecs, RandomReadsEqualSequentialReads) {
  const QString file = aviFixture(GetParam());
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  const std::vector<QByteArray> sequential = readFrames(reader);
  const int frames = reader.GetFrameCount();
  ASSERT_EQ(sequential.size(), size_t(frames));
  std::vector<int> order(static_cast<size_t>(frames));
  // Going back one step at a time means no read can carry on from the frame decoded before it.
  for (int i = 0; i < frames; ++i) order[size_t(i)] = frames - 1 - i;  // backwards first
  // A fixed seed keeps the shuffled order, and any failure, the same from run to run.
  std::mt19937 random(7);
  for (int round = 0; round < 2; ++round) {
    for (int i : order) {
      TBitmap b(64, 48);
      ASSERT_TRUE(reader.GetFrame(i, b)) << i;
      EXPECT_TRUE(packedPixels(b) == sequential[size_t(i)]) << "frame " << i;
    }
    std::shuffle(order.begin(), order.end(), random);
  }
  // Repeating a frame and stepping by two both keep their pictures.
  for (int i : {5, 5, 7, 9, 8, frames - 1, 0}) {
    TBitmap b(64, 48);
    ASSERT_TRUE(reader.GetFrame(i, b));
    EXPECT_TRUE(packedPixels(b) == sequential[size_t(i)]) << "frame " << i;
  }
}

TEST_P(AviCodecs, FramesAllFlaggedAsKeyFramesDecodeAsTheyAre) {
  // Some muxers flag every frame a key frame: read on and jumped to, each frame is the same.
  // MS Video 1 pictures do not tell whether they stand alone, so only its flags can.
  if (qstrcmp(GetParam(), "msvideo1") == 0) GTEST_SKIP();
  const QString source = aviFixture(GetParam());
  const QString file =
      damagedCopy(source, QStringLiteral("allkey-%1.avi").arg(GetParam()), [](QByteArray& d) {
        // idx1 is followed by its size, then by 16-byte entries of id, flags, offset and size, so
        // count is the size over 16. at points to each entry's flags, into which 0x10, the key
        // frame flag, is OR'ed so the other flags stay.
        const int idx1 = findFourCC(d, "idx1");
        const int count = int(getU32(d, idx1 + 4) / 16);
        for (int i = 0; i < count; ++i) {
          const int at = idx1 + 8 + 16 * i + 4;
          putU32(d, at, getU32(d, at) | 0x10);
        }
      });
  TAviReader original, flagged;
  ASSERT_TRUE(original.Open(source));
  ASSERT_TRUE(flagged.Open(file));
  const std::vector<QByteArray> expected = readFrames(original);
  ASSERT_EQ(expected.size(), size_t(original.GetFrameCount()));
  EXPECT_TRUE(readFrames(flagged) == expected);
  // Jumps out of order. Numbers beyond the fixture's frames are skipped rather than failed.
  for (int i : {13, 19, 4, 11, 12, 0, 17}) {
    if (i >= int(expected.size())) continue;
    TBitmap b(64, 48);
    ASSERT_TRUE(flagged.GetFrame(i, b)) << i;
    EXPECT_TRUE(packedPixels(b) == expected[size_t(i)]) << "frame " << i;
  }
}

// An empty bitmap is given the movie's 64 x 48. A 128 x 96 one gets the picture doubled, so target
// pixel (2, 2) comes from source pixel (1, 1).
TEST(AviReader, FramesAreStretchedOverTheTargetAndEmptyTargetsGetTheMovieSize) {
  TAviReader reader;
  ASSERT_TRUE(reader.Open(aviFixture("bgr24")));
  TBitmap empty;
  ASSERT_TRUE(reader.GetFrame(3, empty));
  EXPECT_EQ(empty.width(), 64);
  EXPECT_EQ(empty.height(), 48);
  TBitmap big(128, 96);
  ASSERT_TRUE(reader.GetFrame(3, big));
  // Doubling keeps flat areas: the top left corner of the test picture is one colour.
  EXPECT_EQ(big.pixel(2, 2), empty.pixel(1, 1));
}

TEST(AviReader, ZeroSizeChunkRepeatsThePictureBeforeIt) {
  // Frame 5 is dropped from the source; the muxer fills the gap with an empty chunk.
  const QString file =
      aviMade(QStringLiteral("gap"),
              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc=size=64x48:rate=25:duration=0.4")},
              {QStringLiteral("-vf"), QStringLiteral("select=not(eq(n\\,5))"),
               QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-c:v"),
               QStringLiteral("mpeg4"), QStringLiteral("-g"), QStringLiteral("4")});
  ASSERT_FALSE(file.isEmpty());
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  ASSERT_EQ(reader.FrameIndex.size(), 10u);
  ASSERT_EQ(reader.FrameIndex[5].Size, 0u);
  const std::vector<QByteArray> frames = readFrames(reader);
  ASSERT_EQ(frames.size(), 10u);
  EXPECT_TRUE(frames[5] == frames[4]);
  // testsrc changes from frame to frame, so frame 6 must not be a leftover repeat of frame 4.
  EXPECT_FALSE(frames[6] == frames[4]);
  TAviReader fresh;  // straight to the empty chunk, decoding from its key frame
  ASSERT_TRUE(fresh.Open(file));
  TBitmap b(64, 48);
  ASSERT_TRUE(fresh.GetFrame(5, b));
  EXPECT_TRUE(packedPixels(b) == frames[4]);
}

// Frame 20 lies past the end of the mjpeg fixture's frames.
TEST(AviReader, FramesPastTheEnd) {
  TAviReader reader;
  ASSERT_TRUE(reader.Open(aviFixture("mjpeg")));
  TBitmap b(64, 48);
  // Through the decoder: the whole picture in the brush colour, and success.
  EXPECT_TRUE(reader.GetFrame(20, b, clFuchsia));
  EXPECT_EQ(b.pixel(0, 0), clFuchsia);
  EXPECT_EQ(b.pixel(63, 47), clFuchsia);
  // A negative number is refused outright rather than filled with colour.
  EXPECT_FALSE(reader.GetFrame(-1, b));

  // An uncompressed stream named "DIB " is drawn by the reader itself, which refuses them.
  const QString dib =
      damagedCopy(aviFixture("bgr24"), QStringLiteral("dib.avi"),
                  [](QByteArray& d) { d.replace(findFourCC(d, "strh") + 12, 4, "DIB "); });
  TAviReader raw;
  ASSERT_TRUE(raw.Open(dib));
  EXPECT_EQ(raw.HandlerText, QStringLiteral("DIB "));
  EXPECT_TRUE(raw.GetFrame(19, b));
  // For these frames, which the reader draws itself, 19 is the last one given and 20 is refused,
  // unlike the decoder path above.
  EXPECT_FALSE(raw.GetFrame(20, b));
}

TEST(AviReader, MissingFileFailsSilently) {
  // A missing file is refused without the "Can not open" message that a cut file gets.
  scripted().shown.clear();
  TAviReader reader;
  EXPECT_FALSE(reader.Open(fixturePath(QStringLiteral("nothing-here.avi"))));
  EXPECT_TRUE(scripted().shown.isEmpty());
}

TEST(AviReader, UnknownCodecOpensButGivesNoFrames) {
  const QString file =
      damagedCopy(aviFixture("mjpeg"), QStringLiteral("zzzz.avi"), [](QByteArray& d) {
        // The tag appears twice. Each search starts from 0 and finds the first one not yet
        // replaced, so the two calls rename the first two occurrences.
        d.replace(findFourCC(d, "MJPG", 0), 4, "ZZZZ");
        d.replace(findFourCC(d, "MJPG", 0), 4, "ZZZZ");
      });
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  // CompressionText shows the new tag, no frame decodes, and the sound stream stays usable.
  EXPECT_EQ(reader.CompressionText, QStringLiteral("ZZZZ"));
  TBitmap b(64, 48);
  EXPECT_FALSE(reader.GetFrame(0, b));
  EXPECT_TRUE(reader.HasAudio());
}

TEST(AviReader, AbsoluteIndexOffsetsReadTheSameFrames) {
  const QString source = aviFixture("xvid");
  TAviReader relative;
  ASSERT_TRUE(relative.Open(source));
  ASSERT_TRUE(relative.RelativeOffsets);
  const std::vector<QByteArray> expected = readFrames(relative);
  const int64_t movi = relative.MoviPosition;
  // The fixture's idx1 offsets count from the movi list. Adding MoviPosition to each entry's
  // offset field, 8 bytes into the entry, turns them into file positions, which the reader must
  // notice and still read the same frames through.
  const QString file = damagedCopy(source, QStringLiteral("absolute.avi"), [&](QByteArray& d) {
    const int idx = findFourCC(d, "idx1");
    const int count = int(getU32(d, idx + 4) / 16);
    for (int i = 0; i < count; ++i) {
      const int at = idx + 8 + i * 16 + 8;
      putU32(d, at, getU32(d, at) + uint32_t(movi));
    }
  });
  TAviReader absolute;
  ASSERT_TRUE(absolute.Open(file));
  EXPECT_FALSE(absolute.RelativeOffsets);
  EXPECT_EQ(readFrames(absolute), expected);
}

// ---- Sound

namespace {

// All periods of sound from the start, as a player reads them.
QByteArray readSound(TAviReader& reader, const TFormatBlock& format, int periods) {
  // PrepareAudio(0, format, 25) sets up 25 periods a second in the output format. Period i is then
  // read naming time i / 25, and the buffers are appended in order. A failed read stops early,
  // which callers' size checks then catch.
  reader.PrepareAudio(0, format, 25);
  EXPECT_TRUE(reader.AudioReady);
  QByteArray all;
  for (int i = 0; i < periods; ++i) {
    std::vector<uint8_t> buffer;
    if (!reader.ReadAudio(i, buffer, Extended(i) / 25)) {
      ADD_FAILURE() << "period " << i;
      break;
    }
    all.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
  }
  return all;
}

}  // namespace

// The video fixtures minus wmv2, which has no sound track.
class AviSounds : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Fixtures, AviSounds,
                         ::testing::Values("mjpeg", "xvid", "divx", "msmpeg4v3", "bgr24", "pal8",
                                           "huffyuv", "ffv1", "cinepak", "msvideo1"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(AviSounds, SoundEqualsFfmpegDecode) {
  const AviSpec& spec = aviSpec(GetParam());
  const QString file = aviFixture(spec);
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  ASSERT_TRUE(reader.HasAudio());
  // Output is 16-bit at the stream's own rate and channels, so only decoding is under test.
  const int rate = int(reader.SourceFormat.samplesPerSec());
  const int channels = reader.SourceFormat.channels();
  const QByteArray ours = readSound(reader, pcmFormat(rate, channels, 16), 30);
  const QByteArray theirs = ffmpegSound(file, rate, channels);
  // More than rate times channels bytes, at two bytes a sample, is over half a second.
  ASSERT_GT(theirs.size(), rate * channels);  // more than half a second
  // Each period holds its share; past the end of the sound come silent periods.
  EXPECT_EQ(ours.size(), 30 * (rate / 25) * channels * 2);
  ASSERT_GE(ours.size(), theirs.size());
  EXPECT_TRUE(ours.left(theirs.size()) == theirs);
  // The byte loop adds where the two first part, which the comparison above does not tell.
  for (int i = 0; i < theirs.size(); ++i)
    if (ours[i] != theirs[i]) {
      ADD_FAILURE() << "first difference at " << i << " of " << theirs.size();
      break;
    }
  const QByteArray tail = ours.mid(theirs.size());
  EXPECT_EQ(tail.count('\0'), tail.size());
}

namespace {

// A movie with a sound stream of each codec given, each its own tone (440 Hz, 1000 Hz, ...).
QString soundStreamsMovie(const QString& name, const QStringList& codecs,
                          const QStringList& more = {}) {
  QStringList inputs = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=64x48:rate=25:duration=0.8")};
  QStringList outputs = {QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-c:v"),
                         QStringLiteral("mjpeg")};
  // Input 0 is the video. Sound input i + 1 becomes output sound stream i with codecs[i], so i = 1
  // gets a 1000 Hz tone. more goes after every map and codec option.
  for (int i = 0; i < codecs.size(); ++i) {
    inputs << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
           << QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=0.8").arg(440 + 560 * i);
    outputs << QStringLiteral("-map") << QStringLiteral("%1:a").arg(i + 1)
            << QStringLiteral("-c:a:%1").arg(i) << codecs[i];
  }
  return aviMade(name, inputs, outputs + more);
}

// The whole of ffmpeg's decode of a sound stream is what the reader gives, then silence.
void expectFfmpegSound(const QString& file, int channels, int stream) {
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  ASSERT_TRUE(reader.HasAudio());
  // 25 periods at 44100 Hz make one second. stream is ffmpeg's count among sound streams only.
  const QByteArray ours = readSound(reader, pcmFormat(44100, channels, 16), 25);
  const QByteArray theirs = ffmpegSound(file, 44100, channels, stream);
  ASSERT_GT(theirs.size(), 44100 * channels);
  ASSERT_GE(ours.size(), theirs.size());
  EXPECT_TRUE(ours.left(theirs.size()) == theirs) << qPrintable(file);
  const QByteArray tail = ours.mid(theirs.size());
  EXPECT_EQ(tail.count('\0'), tail.size()) << qPrintable(file);
}

}  // namespace

TEST(AviReader, OnlyTheFirstPlayableSoundStreamIsHeard) {
  // stream counts the video as 0, so ffmpeg's index is stream - 1 and the chunk ids read "0", the
  // stream's digit, "wb".
  struct {
    const char* name;
    QStringList codecs;
    int stream;                             // ours, counting the video as 0
    void (*damage)(QByteArray&) = nullptr;  // done to the first sound stream
  } cases[] = {
      {"two-pcm", {QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16le")}, 1},
      {"two-adpcm", {QStringLiteral("adpcm_ms"), QStringLiteral("adpcm_ms")}, 1},
      {"ac3-then-pcm", {QStringLiteral("ac3"), QStringLiteral("pcm_s16le")}, 1},
      // A first stream that cannot be played gives way to the next: a tag no decoder knows, or
      // frames its codec finds no sound in.
      {"unknown-then-pcm",
       {QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s16le")},
       2,
       [](QByteArray& d) {
         // The second strf belongs to the first sound stream. Its data starts 8 bytes in with the
         // two-byte format tag, overwritten here.
         d[findFourCC(d, "strf", 1) + 8] = 0x77;
         d[findFourCC(d, "strf", 1) + 9] = 0x77;
       }},
      {"zeros-then-pcm",
       {QStringLiteral("libmp3lame"), QStringLiteral("pcm_s16le")},
       2,
       [](QByteArray& d) { zeroSoundChunks(d, '1'); }},
  };
  for (const auto& c : cases) {
    QString file = soundStreamsMovie(QString::fromLatin1(c.name), c.codecs,
                                     {QStringLiteral("-ac"), QStringLiteral("1")});
    ASSERT_FALSE(file.isEmpty()) << c.name;
    // Damage goes to a copy named after the case.
    if (c.damage) file = damagedCopy(file, QStringLiteral("%1.avi").arg(c.name), c.damage);
    TAviReader reader;
    scripted().shown.clear();
    ASSERT_TRUE(reader.Open(file)) << c.name;
    // Falling back to a later stream is silent: no refusal is shown.
    EXPECT_TRUE(scripted().shown.isEmpty()) << c.name;
    EXPECT_EQ(reader.AudioStreamNumber, c.stream) << c.name;
    // Every sound chunk the reader indexed belongs to the chosen stream, none to the one passed
    // over.
    for (const TAudioInfo& a : reader.AudioIndex)
      EXPECT_EQ(a.ChunkId, MakeFourCC('0', char('0' + c.stream), 'w', 'b')) << c.name;
    expectFfmpegSound(file, 1, c.stream - 1);
  }
}

TEST(AviReader, TwentyFourBitPcmIsHeard) {
  // ffmpeg stores 24-bit sound in the extensible format; other writers as plain PCM.
  const QString extensible =
      soundStreamsMovie(QStringLiteral("pcm24x"), {QStringLiteral("pcm_s24le")},
                        {QStringLiteral("-ac"), QStringLiteral("2")});
  ASSERT_FALSE(extensible.isEmpty());
  const QString plain = damagedCopy(extensible, QStringLiteral("pcm24.avi"), [](QByteArray& d) {
    // In the sound format's data, bytes 0 and 1 are the tag, asserted to be the extensible one
    // before it becomes 1. Bytes 16 and 17 count the extra bytes, set to none.
    const int strf = findFourCC(d, "strf", 1) + 8;
    ASSERT_EQ(getU32(d, strf) & 0xFFFF, 0xFFFEu);
    d[strf] = 1;
    d[strf + 1] = 0;
    d[strf + 16] = 0;  // no extra bytes
    d[strf + 17] = 0;
  });
  for (const QString& file : {extensible, plain}) {
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file));
    EXPECT_TRUE(reader.IsAudioPCM());
    EXPECT_EQ(reader.PcmFormat.bitsPerSample(), 24);
    expectFfmpegSound(file, 2, 0);
    // The track as stored, in a WAV file of its own format.
    ASSERT_TRUE(reader.Open(file));
    const QString wav = file + QStringLiteral(".wav");
    // false asks for a WAV header. The empty callback means no progress texts.
    ASSERT_TRUE(reader.SaveAudioToWav(false, wav, {}));
    // ffmpeg decodes both at 44100 Hz stereo, so the WAV's header and data must give the same
    // sound as the movie's track.
    EXPECT_TRUE(ffmpegSound(wav, 44100, 2) == ffmpegSound(file, 44100, 2)) << qPrintable(file);
  }
}

TEST(AviReader, EverySoundFormatIsHeardMixedDownToTheOutput) {
  // The sound as ffmpeg decodes it, mixed down to the output's channels with the same matrix.
  const struct {
    const char* codec;
    int rate, channels;
  } cases[] = {
      {"pcm_s16le", 22050, 6}, {"pcm_f32le", 22050, 2}, {"pcm_f32le", 22050, 6},
      {"mp2", 44100, 2},       {"ac3", 48000, 6},       {"pcm_s24le", 22050, 6},
      {"pcm_u8", 22050, 2},    {"adpcm_g726", 8000, 1}, {"adpcm_yamaha", 22050, 2},
      {"pcm_s32le", 11025, 2},
  };
  for (const auto& c : cases) {
    const QString what = QStringLiteral("%1 %2").arg(QLatin1String(c.codec)).arg(c.channels);
    const QString file =
        aviMade(QStringLiteral("tone-%1-%2").arg(QLatin1String(c.codec)).arg(c.channels),
                QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=32x32:rate=25:duration=0.8")}
                    << toneInput(c.rate, c.channels, 0.8),
                {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-c:a"),
                 QString::fromLatin1(c.codec)});
    ASSERT_FALSE(file.isEmpty()) << qPrintable(what);
    scripted().shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << qPrintable(what);
    EXPECT_TRUE(scripted().shown.isEmpty()) << qPrintable(what);
    ASSERT_TRUE(reader.HasAudio()) << qPrintable(what);
    // At most two output channels: a 6-channel source is mixed to stereo, as ffmpegMixedSound
    // mixes it.
    const int channels = std::min(c.channels, 2);
    const QByteArray ours = readSound(reader, pcmFormat(c.rate, channels, 16), 25);
    const QByteArray theirs = ffmpegMixedSound(file, c.rate, channels);
    // The tone lasts 0.8 s, so both must give three quarters of a second of 16-bit sound: at 22050
    // Hz stereo that is 66150 bytes.
    ASSERT_GE(theirs.size(), c.rate * channels * 2 * 3 / 4) << qPrintable(what);
    ASSERT_GE(ours.size(), c.rate * channels * 2 * 3 / 4) << qPrintable(what);
    // A difference of one step per sample is allowed between the two mixes.
    EXPECT_LE(largestSampleDifference(ours, theirs), 1) << qPrintable(what);
    const QByteArray tail = ours.mid(theirs.size());
    EXPECT_EQ(tail.count('\0'), tail.size()) << qPrintable(what);
  }
}

TEST(AviReader, SoundThatCannotBePlayedIsSaidOnce) {
  // A tag no decoder knows, and PCM of a depth that is no whole number of bytes.
  const QString pcm = soundStreamsMovie(QStringLiteral("tone"), {QStringLiteral("pcm_s16le")});
  const QString unknown = damagedCopy(pcm, QStringLiteral("unknown-tag.avi"), [](QByteArray& d) {
    // Bytes 8 and 9 of the strf hold the tag, low byte first, as the expected text tag 0x1234
    // shows.
    d[findFourCC(d, "strf", 1) + 8] = 0x34;
    d[findFourCC(d, "strf", 1) + 9] = 0x12;
  });
  // Byte 14 of the format data is the bit depth, set to 12.
  const QString odd = damagedCopy(pcm, QStringLiteral("odd-depth.avi"),
                                  [](QByteArray& d) { d[findFourCC(d, "strf", 1) + 8 + 14] = 12; });
  // Formats a codec takes that give no sound: 5.1 AAC relabelled from the extensible format to
  // plain AAC, so that the extensible format's own bytes stand as AAC's configuration (every frame
  // is refused), and MP3 whose frames are all zeros (none is found).
  const QString aac51 =
      aviMade(QStringLiteral("tone-aac-5.1"),
              QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=size=64x48:rate=25:duration=0.8")}
                  << toneInput(44100, 6, 0.8),
              {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-c:a"),
               QStringLiteral("aac")});
  const QString refused =
      damagedCopy(aac51, QStringLiteral("aac-refusing-every-frame.avi"), [](QByteArray& d) {
        // The AAC writer used the extensible tag, asserted here. Writing 0xFF, 0 relabels the
        // stream with tag 0x00ff, as the expected text names it.
        const int strf = findFourCC(d, "strf", 1) + 8;
        ASSERT_EQ(getU32(d, strf) & 0xFFFF, 0xFFFEu);
        d[strf] = char(0xFF);
        d[strf + 1] = 0;
      });
  const QString mp3 = soundStreamsMovie(QStringLiteral("tone-mp3"), {QStringLiteral("libmp3lame")});
  const QString zeros = damagedCopy(mp3, QStringLiteral("mp3-of-zeros.avi"),
                                    [](QByteArray& d) { zeroSoundChunks(d, '1'); });
  struct Case {
    QString file, format;
  };
  std::vector<Case> cases = {
      {unknown, QStringLiteral("tag 0x1234")},
      {odd, QStringLiteral("PCM 12-bit, 1 channel, tag 0x0001")},
      {refused, QStringLiteral("AAC (Advanced Audio Coding), 6 channels, tag 0x00ff")},
      {zeros, QStringLiteral("MP3 (MPEG audio layer 3), 1 channel, tag 0x0055")}};
  // Formats that state a rate no sound has (a damaged header): coded sound (IMA ADPCM in blocks of
  // 4 KB, MP3) below 1000 Hz or above 768 kHz, PCM at 0 Hz or above 768 kHz (PCM at a low rate is
  // read as other PCM is).
  const Case rated[] = {
      {soundStreamsMovie(QStringLiteral("tone-ima"), {QStringLiteral("adpcm_ima_wav")},
                         {QStringLiteral("-block_size"), QStringLiteral("4096")}),
       QStringLiteral("ADPCM IMA WAV, 1 channel, tag 0x0011")},
      {mp3, QStringLiteral("MP3 (MPEG audio layer 3), 1 channel, tag 0x0055")},
      {pcm, QStringLiteral("PCM 16-bit, 1 channel, tag 0x0001")}};
  // Each rated movie gets its rate field, 12 bytes into the strf chunk, set to each of four
  // values. PCM keeps only 0 and 2147483647, since rates 1 and 999 are read as ordinary PCM, so
  // the three movies give 4 + 4 + 2 copies.
  for (const Case& c : rated)
    for (const uint32_t rate : {0u, 1u, 999u, 2147483647u}) {
      ASSERT_FALSE(c.file.isEmpty());
      if (c.format.startsWith(QStringLiteral("PCM")) && rate >= 1 && rate <= 768000) continue;
      // The base name fills %1 and leaves %2 for the rate, so a base "x" gives "x-at-999-Hz.avi".
      const QString name = QStringLiteral("%1-at-%2-Hz.avi").arg(QFileInfo(c.file).baseName());
      cases.push_back(
          {damagedCopy(c.file, name.arg(rate),
                       [rate](QByteArray& d) { putU32(d, findFourCC(d, "strf", 1) + 12, rate); }),
           c.format});
    }
  for (const auto& [file, format] : cases) {
    ASSERT_FALSE(file.isEmpty());
    SCOPED_TRACE(file.toStdString());
    scripted().shown.clear();
    TAviReader quiet;
    quiet.Quiet = true;  // a prober says nothing
    // A quiet reader opens but shows nothing, and does not use up the one message the next reader
    // shows.
    ASSERT_TRUE(quiet.Open(file));
    EXPECT_TRUE(scripted().shown.isEmpty());
    // shown is not cleared between the two readers, so the second Open must not repeat the
    // refusal: it is shown once per file, not once per reader.
    for (int i = 0; i < 2; ++i) {
      TAviReader reader;
      ASSERT_TRUE(reader.Open(file));
      // The stream is there (HasAudioStream) but not playable (HasAudio is false).
      EXPECT_TRUE(reader.HasAudioStream);
      EXPECT_FALSE(reader.HasAudio());
      EXPECT_EQ(scripted().shown, QStringList{kSoundRefused.arg(file, format)})
          << scripted().shown.join(QLatin1Char('|')).toStdString();
      // Nothing to read: the movie plays without sound.
      reader.PrepareAudio(0, pcmFormat(44100, 2, 16), 25);
      EXPECT_FALSE(reader.AudioReady);
      TBitmap b(64, 48);
      // Pictures still come with the sound refused.
      EXPECT_TRUE(reader.GetFrame(5, b));
    }
  }
}

TEST(AviReader, SoundIsConvertedToTheOutputFormat) {
  // 16-bit stereo 22050 Hz PCM read as 8-bit mono 11025 Hz: half the frames, one byte each.
  TAviReader reader;
  ASSERT_TRUE(reader.Open(aviFixture("pal8")));
  // 30 periods of 11025 / 25 = 441 one-byte mono frames: 13230 bytes.
  const QByteArray ours = readSound(reader, pcmFormat(11025, 1, 8), 30);
  EXPECT_EQ(ours.size(), 30 * 441);
  const QByteArray theirs = ffmpegSound(aviFixture("pal8"), 22050, 2);
  // At least ten output periods' worth, since each output byte stands for two source frames of
  // four bytes each.
  ASSERT_GE(theirs.size(), 10 * 441 * 8);
  // Every other frame, left and right averaged, narrowed to unsigned 8 bits.
  int mismatches = 0;
  for (int i = 0; i < theirs.size() / 8; ++i) {
    // Output byte i comes from source frame 2i, 8i bytes in, whose left and right are 16-bit, low
    // byte first. For l = 1000 and r = 3000 the mean 2000 over 256 gives 7, so the byte should be
    // 135, give or take one.
    const int at = i * 2 * 4;
    const int l = int16_t(uint8_t(theirs[at]) | uint8_t(theirs[at + 1]) << 8);
    const int r = int16_t(uint8_t(theirs[at + 2]) | uint8_t(theirs[at + 3]) << 8);
    if (std::abs(uint8_t(ours[i]) - (128 + (l + r) / 2 / 256)) > 1) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  // Past the end, silence of the output format: 0x80 for 8 bits.
  EXPECT_EQ(ours.right(441).count(char(0x80)), 441);
}

TEST(AviReader, SoundPastTheEndIsSilenceInTheOutputFormat) {
  struct {
    const char* fixture;
    int rate, channels, bits;
    char silence;
  } cases[] = {
      {"mjpeg", 22050, 1, 8, char(0x80)},  // PCM source
      {"bgr24", 44100, 2, 16, 0},          // 8-bit PCM source, 16-bit output
      {"xvid", 22050, 1, 8, char(0x80)},   // compressed source
      {"msmpeg4v3", 11025, 2, 16, 0},      // compressed source
  };
  for (const auto& c : cases) {
    TAviReader reader;
    ASSERT_TRUE(reader.Open(aviFixture(c.fixture)));
    const TFormatBlock out = pcmFormat(c.rate, c.channels, c.bits);
    reader.PrepareAudio(0, out, 25);
    // One period in bytes: 22050 / 25 = 882 frames of one byte, or 44100 / 25 x 2 channels x 2
    // bytes = 7056.
    const int period = c.rate / 25 * c.channels * c.bits / 8;
    std::vector<uint8_t> buffer;
    // Far past the end: a PCM stream is read from a start time there, a compressed one reads
    // its way there.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(reader.ReadAudio(i, buffer, 5.0)) << c.fixture;
    // The buffer holds one period, not forty, so each read replaces it. The last one must be all
    // silence bytes: 0x80 for unsigned 8-bit, 0 for 16-bit.
    ASSERT_EQ(int(buffer.size()), period) << c.fixture;
    EXPECT_EQ(int(std::count(buffer.begin(), buffer.end(), uint8_t(c.silence))), period)
        << c.fixture;
  }
}

TEST(AviReader, PcmReadingStartsAtTheStartTime) {
  const QString file = aviFixture("msvideo1");  // 11025 Hz mono 16-bit
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  const QByteArray theirs = ffmpegSound(file, 11025, 1);
  for (Extended start : {0.0L, 0.2L, 0.37L}) {
    // PrepareAudio is called again for each start, so reading begins anew each time.
    reader.PrepareAudio(0, reader.PcmFormat, 25);
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(reader.ReadAudio(0, buffer, start));
    // The sample frame the time names, two bytes each: 0.2 s gives 2205 frames and 4410 bytes,
    // 0.37 s gives int(4079.25) = 4079 frames and 8158 bytes.
    const int offset = int(start * 11025) * 2;
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(buffer.data()), 441 * 2) ==
                theirs.mid(offset, 441 * 2))
        << double(start);
    // Later reads go on from there, whatever time they name.
    ASSERT_TRUE(reader.ReadAudio(0, buffer, 0));
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(buffer.data()), 441 * 2) ==
                theirs.mid(offset + 441 * 2, 441 * 2));
  }
}

TEST(AviReader, CompressedReadingStartsAtTheSampleTheTimeNames) {
  // Whatever chunk holds it, and wherever its blocks begin, the first period read is the sound
  // from the sample frame the start time names.
  const QString file = aviFixture("xvid");  // MS ADPCM, 22050 Hz stereo
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  const TFormatBlock out = pcmFormat(22050, 2, 16);
  // all covers 30 periods, 1.2 s, so every start plus one period lies inside it.
  const QByteArray all = readSound(reader, out, 30);
  // 882 stereo frames of 4 bytes: 3528 bytes a period.
  const int period = 882 * 4;
  for (Extended start : {0.04L, 0.2L, 0.4L, 0.6123L}) {
    reader.PrepareAudio(0, out, 25);
    std::vector<uint8_t> buffer;
    ASSERT_TRUE(reader.ReadAudio(0, buffer, start));
    ASSERT_EQ(int(buffer.size()), period);
    // Round64 takes the nearest frame: 0.6123 s x 22050 = 13501.2, so frame 13501, at byte 54004
    // of the sequential read.
    const int at = int(Round64(start * 22050)) * 4;
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(buffer.data()), period) ==
                all.mid(at, period))
        << double(start);
  }
}

// ---- Damaged and hostile files

namespace {

// Opens the file and, when it opens, reads every frame and a second of sound: nothing may crash.
bool openAndReadEverything(const QString& file) {
  TAviReader reader;
  if (!reader.Open(file)) return false;
  TBitmap b(64, 48);
  // Frame numbers run from -1 to two past the last, with return values ignored. Then frame 3 is
  // asked for again, a jump back after the end. Sound is read for 25 periods, one second at 22050
  // Hz stereo, each naming time 0.
  for (int i = -1; i <= reader.GetFrameCount() + 1; ++i) reader.GetFrame(i, b);
  reader.GetFrame(3, b);
  if (reader.HasAudio()) {
    reader.PrepareAudio(0, pcmFormat(22050, 2, 16), 25);
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 25; ++i) reader.ReadAudio(i, buffer, 0);
  }
  // true means only that the file opened and every read returned.
  return true;
}

}  // namespace

TEST(AviReader, FilesCutInTheirHeaderAreRefusedWithTheMessage) {
  const QByteArray whole = kvtest::readAll(aviFixture("xvid"));
  const int movi = findFourCC(whole, "movi");
  // With movi past 1000 bytes, every cut in the loop falls inside the header. Steps of movi / 47 +
  // 1 give about 48 lengths from 0, and the fixed ones add short cuts near the start and one
  // inside the movi list's type, at movi + 3.
  ASSERT_GT(movi, 1000);
  std::vector<int> lengths;
  for (int n = 0; n < movi; n += movi / 47 + 1) lengths.push_back(n);
  for (int n : {12, 16, 24, 88, 100, 200, 1000, movi + 3}) lengths.push_back(n);
  const QString file = fixturePath(QStringLiteral("truncated.avi"));
  for (int n : lengths) {
    writeAll(file, whole.left(n));
    scripted().shown.clear();
    EXPECT_FALSE(openAndReadEverything(file)) << n;
    // Each cut shows exactly one message, naming the file.
    EXPECT_EQ(scripted().shown, QStringList{QStringLiteral("Can not open ") + file}) << n;
  }
  // A prober asks for quiet.
  TAviReader quiet;
  quiet.Quiet = true;
  scripted().shown.clear();
  EXPECT_FALSE(quiet.Open(file));
  EXPECT_TRUE(scripted().shown.isEmpty());
}

TEST(AviReader, HostileAndOddHeaders) {
  struct Case {
    const char* what;
    const char* fixture;
    std::function<void(QByteArray&)> change;
    bool opens;
    bool audio;
    const char* soundRefused = nullptr;  // the format of a sound that cannot be played (said once)
  };
  // Writes a 32-bit value offset bytes from the n-th occurrence of code: -4 reaches a list's size
  // before its type, 4 a chunk's size, and 8 onward its data. In the data, avih 0 is the frame
  // time and 32 and 36 the movie size. The video strf 4 is the picture width, strh 32 the stream
  // length, and idx1 entry n starts 16n in, its offset 8 and size 12 bytes into it.
  auto at = [](QByteArray& d, const char* code, int n, int offset, uint32_t value) {
    putU32(d, findFourCC(d, code, n) + offset, value);
  };
  // Writing 1 as a 32-bit value at the PCM tag leaves tag 1 with 0 channels, as the expected
  // description says. Shortening JUNK by one makes its size odd, so the next chunk follows a pad
  // byte. Renaming the second LIST to "list" leaves the movie opening without sound.
  const Case cases[] = {
      {"avih of 57 bytes", "mjpeg", [&](QByteArray& d) { at(d, "avih", 0, 4, 57); }, false, false},
      {"strh below 48 bytes", "mjpeg", [&](QByteArray& d) { at(d, "strh", 0, 4, 40); }, false,
       false},
      // A sound format of any length is taken whole (codecs keep their set-up in it).
      {"audio strf above 128 bytes", "mjpeg", [&](QByteArray& d) { at(d, "strf", 1, 4, 129); },
       true, true},
      {"header list past the file", "mjpeg",
       [&](QByteArray& d) { at(d, "hdrl", 0, -4, 0x7FFFFFF0); }, false, false},
      {"stream list past its header list", "mjpeg",
       [&](QByteArray& d) { at(d, "strl", 0, -4, 0x10000); }, false, false},
      {"strf past its stream list", "mjpeg", [&](QByteArray& d) { at(d, "strf", 0, 4, 5000); },
       false, false},
      // A list, an index or entries past the end: the chunks that are there make the movie.
      {"movie list past the file", "mjpeg",
       [&](QByteArray& d) { at(d, "movi", 0, -4, 0xFFFFFFF0); }, true, true},
      {"index past the file", "mjpeg", [&](QByteArray& d) { at(d, "idx1", 0, 4, 0x7FFFFFF0); },
       true, true},
      {"index entry offset past the file", "mjpeg",
       [&](QByteArray& d) { at(d, "idx1", 0, 8 + 16 * 3 + 8, 0xFFFFFF00); }, true, true},
      {"index entry size past the file", "mjpeg",
       [&](QByteArray& d) { at(d, "idx1", 0, 8 + 16 * 3 + 12, 0x7FFFFFFF); }, true, true},
      {"absurd movie width", "mjpeg", [&](QByteArray& d) { at(d, "avih", 0, 8 + 32, 100000); },
       false, false},
      {"absurd movie height", "mjpeg", [&](QByteArray& d) { at(d, "avih", 0, 8 + 36, 0xFFFFFFFF); },
       false, false},
      {"absurd frame width", "mjpeg", [&](QByteArray& d) { at(d, "strf", 0, 8 + 4, 0x7FFFFFFF); },
       false, false},
      {"negative frame width", "mjpeg",
       [&](QByteArray& d) { at(d, "strf", 0, 8 + 4, uint32_t(-5)); }, false, false},
      {"no index", "mjpeg", [&](QByteArray& d) { d.truncate(findFourCC(d, "idx1")); }, true, true},
      {"sound and no video chunk", "mjpeg",
       [&](QByteArray& d) {
         // Every "00dc", in the movie list and the index alike, becomes "00xc", searching again
         // from the start until none is left.
         for (int i = findFourCC(d, "00dc"); i >= 0; i = findFourCC(d, "00dc")) d[i + 2] = 'x';
       },
       false, false},
      {"movie list in capitals", "mjpeg",
       [&](QByteArray& d) { d.replace(findFourCC(d, "movi"), 4, "MOVI"); }, true, true},
      {"second stream list in small letters", "mjpeg",
       [&](QByteArray& d) { d.replace(findFourCC(d, "strl", 1) - 8, 4, "list"); }, true, false},
      {"odd chunk before the movie list", "mjpeg",
       [&](QByteArray& d) { at(d, "JUNK", 0, 4, getU32(d, findFourCC(d, "JUNK") + 4) - 1); }, true,
       true},
      {"no frame time", "mjpeg", [&](QByteArray& d) { at(d, "avih", 0, 8, 0); }, true, true},
      {"PCM of no channels", "mjpeg",
       [&](QByteArray& d) { putU32(d, findFourCC(d, "strf", 1) + 8, 0x00000001); }, true, false,
       "PCM 16-bit, 0 channels, tag 0x0001"},
      {"PCM of 0 bits", "mjpeg", [&](QByteArray& d) { d[findFourCC(d, "strf", 1) + 8 + 14] = 0; },
       true, false, "PCM 0-bit, 1 channel, tag 0x0001"},
      {"stream length 0", "xvid", [&](QByteArray& d) { at(d, "strh", 0, 8 + 32, 0); }, true, true},
      {"huge first sound chunk", "mjpeg",
       [&](QByteArray& d) {
         // Only the first entry whose id has 'w' third, a sound chunk, is changed. Offsets count
         // from the movi type, so list size - offset - 8 runs the chunk to the list's end: a list
         // size of 100000 and an offset of 5000 give 94992. The entry and the chunk header at movi
         // + offset + 4 both get it.
         const int idx = findFourCC(d, "idx1");
         for (int i = idx + 8; i + 16 <= d.size(); i += 16)
           if (d[i + 2] == 'w') {  // the entry and the chunk's header
             const int movi = findFourCC(d, "movi");
             const uint32_t size = getU32(d, movi - 4) - getU32(d, i + 8) - 8;
             putU32(d, i + 12, size);
             putU32(d, movi + int(getU32(d, i + 8)) + 4, size);
             break;
           }
       },
       true, true},
  };
  // n numbers the copies, so each case writes its own file.
  int n = 0;
  for (const Case& c : cases) {
    const QString file =
        damagedCopy(aviFixture(c.fixture), QStringLiteral("hostile%1.avi").arg(++n), c.change);
    scripted().shown.clear();
    TAviReader reader;
    EXPECT_EQ(reader.Open(file), c.opens) << c.what;
    // HasAudio is checked even after a failed Open, and must then be false.
    EXPECT_EQ(reader.HasAudio(), c.audio) << c.what;
    QStringList said;
    if (!c.opens) said << QStringLiteral("Can not open ") + file;
    if (c.soundRefused) said << kSoundRefused.arg(file, QString::fromLatin1(c.soundRefused));
    EXPECT_EQ(scripted().shown, said) << c.what;
    // A second reader opens the same file. For files that open, the messages stay as they were, so
    // a sound refusal is not shown again.
    EXPECT_EQ(openAndReadEverything(file), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(scripted().shown, said) << c.what << ": said once";
    }
  }
}

TEST(AviReader, GarbledChunkDataNeverCrashes) {
  std::mt19937 random(11);
  for (const char* fixture : {"mjpeg", "xvid", "divx", "msmpeg4v3", "huffyuv", "ffv1", "cinepak",
                              "msvideo1", "wmv2", "pal8"}) {
    const QString file = damagedCopy(
        aviFixture(fixture), QStringLiteral("garbled-%1.avi").arg(fixture), [&](QByteArray& d) {
          // Only chunk data past the first chunk header, up to the index, is changed. About one
          // byte in twenty is replaced, at positions and with values from a seeded generator that
          // repeat every run.
          const int from = findFourCC(d, "movi") + 4, to = findFourCC(d, "idx1");
          for (int i = 0; i < (to - from) / 20; ++i)
            d[from + 8 + int(random() % uint32_t(to - from - 8))] = char(random());
        });
    // Every garbled file must still open and be read to the end without a crash. What the pictures
    // show is not checked.
    EXPECT_TRUE(openAndReadEverything(file)) << fixture;
  }
}

// ---- Sound track into a WAV file

TEST(AviReader, SoundTrackIsCopiedIntoAWavFile) {
  // For three fixtures the track goes into a WAV with a header, and the progress callback collects
  // each text.
  for (const char* fixture : {"mjpeg", "xvid", "divx"}) {
    const QString file = aviFixture(fixture);
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file));
    const QString wav = fixturePath(QStringLiteral("track-%1.wav").arg(fixture));
    QStringList panel;
    ASSERT_TRUE(reader.SaveAudioToWav(false, wav, [&](const QString& t) { panel << t; }));
    // Progress starts at 0% and reaches 100% just before the last text, which names the finished
    // file.
    EXPECT_EQ(panel.first(), QStringLiteral("Progress: 0% (Press Escape to stop)"));
    EXPECT_EQ(panel.at(panel.size() - 2), QStringLiteral("Progress: 100% (Press Escape to stop)"));
    EXPECT_EQ(panel.last(), QStringLiteral("Done writing ") + wav);
    const int rate = int(reader.SourceFormat.samplesPerSec());
    const int channels = reader.SourceFormat.channels();
    // ffmpeg decodes both at the source's own rate and channels, so the WAV must give the same
    // samples as the movie's track.
    EXPECT_TRUE(ffmpegSound(wav, rate, channels) == ffmpegSound(file, rate, channels)) << fixture;
  }
}

TEST(AviReader, HeaderlessTrackIsTheStoredBytes) {
  const QString file = aviFixture("msvideo1");
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  const QString raw = fixturePath(QStringLiteral("track.raw"));
  // The single answer mrOk accepts the question the reader asks before writing PCM without a
  // header.
  scripted().answers = {mrOk};  // "Saving PCM data without header ..."
  ASSERT_TRUE(reader.SaveAudioToWav(true, raw, {}));
  // With no header the file is exactly the stored PCM, equal here to ffmpeg's 16-bit mono 11025 Hz
  // decode.
  EXPECT_TRUE(kvtest::readAll(raw) == ffmpegSound(file, 11025, 1));
}

TEST(AviReader, EscapeStopsTheCopyLeavingAValidFile) {
  const QString file = aviFixture("mjpeg");
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  // More than four chunks, so stopping at the third leaves some uncopied.
  ASSERT_GT(reader.AudioIndex.size(), 4u);
  const QString wav = fixturePath(QStringLiteral("stopped.wav"));
  QStringList panel;
  ASSERT_TRUE(reader.SaveAudioToWav(false, wav, [&](const QString& t) {
    panel << t;
    // Each text is a progress step. Set on the third, Escape makes the copy stop with two chunks
    // written.
    if (panel.size() == 3) EscapePressed = true;  // pressed while the third chunk is due
  }));
  // The copy clears EscapePressed once it has stopped.
  EXPECT_FALSE(EscapePressed);
  EXPECT_EQ(panel.last(), QStringLiteral("Done writing ") + wav);
  // Two chunks were copied, into a complete file.
  const QByteArray bytes = kvtest::readAll(wav);
  // A 44-byte header: the RIFF size at byte 4 is 36 plus the data, and the data size at byte 40 is
  // the two chunks' bytes.
  const uint32_t data = reader.AudioIndex[0].Size + reader.AudioIndex[1].Size;
  EXPECT_EQ(bytes.size(), 44 + int(data));
  EXPECT_EQ(getU32(bytes, 4), 36 + data);
  EXPECT_EQ(getU32(bytes, 40), data);
  // The copied data is the start of the track's decode, at the fixture's 22050 Hz mono.
  EXPECT_TRUE(ffmpegSound(wav, 22050, 1) == ffmpegSound(file, 22050, 1).left(int(data)));
}

TEST(AviReader, OneChunkTrackShowsZeroPercent) {
  // 0.01 s of 8000 Hz unsigned 8-bit sound is 80 bytes, held in one chunk, as the assertion below
  // demands.
  const QString file = aviMade(QStringLiteral("onechunk"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc=size=32x24:rate=25:duration=0.04"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=sample_rate=8000:duration=0.01")},
                               {QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                                QStringLiteral("-c:a"), QStringLiteral("pcm_u8")});
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  ASSERT_EQ(reader.AudioIndex.size(), 1u);
  QStringList panel;
  const QString wav = fixturePath(QStringLiteral("one.wav"));
  ASSERT_TRUE(reader.SaveAudioToWav(false, wav, [&](const QString& t) { panel << t; }));
  // With a single chunk, progress shows only 0% before the done text, with no 100% step.
  EXPECT_EQ(panel, (QStringList{QStringLiteral("Progress: 0% (Press Escape to stop)"),
                                QStringLiteral("Done writing ") + wav}));
}

TEST(AviReader, FailedCopyIsNotReportedDone) {
  TAviReader reader;
  ASSERT_TRUE(reader.Open(aviFixture("mjpeg")));
  // The folder does not exist, so the file cannot be created and the reader shows its write error.
  const QString wav = fixturePath(QStringLiteral("no-such-folder/track.wav"));
  QStringList panel;
  scripted().shown.clear();
  EXPECT_FALSE(reader.SaveAudioToWav(false, wav, [&](const QString& t) { panel << t; }));
  EXPECT_EQ(scripted().shown, QStringList{QStringLiteral("Can not write file ") + wav});
  for (const QString& t : panel) EXPECT_FALSE(t.startsWith(QStringLiteral("Done writing")));

  // A movie without sound has no track to copy.
  TAviReader silent;
  ASSERT_TRUE(silent.Open(aviFixture("wmv2")));
  // wmv2 has no sound track, so there is nothing to copy and the call fails.
  EXPECT_FALSE(silent.SaveAudioToWav(false, fixturePath(QStringLiteral("none.wav")), {}));
}

TEST(AviReader, OversizedCompressedChunkEndsWithTheErrorReport) {
  // A sound chunk that decodes to more than a megabyte is an internal error: reported, and the
  // read ends (EAbort), without a crash or a runaway buffer.
  const QString source =
      aviMade(QStringLiteral("bigmovie"),
              {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("testsrc=size=160x120:rate=25:duration=0.8"), QStringLiteral("-f"),
               QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("sine=sample_rate=22050:duration=0.8")},
              {QStringLiteral("-c:v"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
               QStringLiteral("bgr24"), QStringLiteral("-c:a"), QStringLiteral("adpcm_ms")});
  // The chunk's header and its index entry both say it runs to the end of the movie list.
  const QString file = damagedCopy(source, QStringLiteral("bigchunk.avi"), [](QByteArray& d) {
    // Raw 160 x 120 24-bit frames of 57600 bytes, 20 of them in 0.8 s, make a movie list of over
    // 1152000 bytes. The first sound chunk, stretched as in the hostile header case, spans most of
    // it, and decoding it gives more bytes than it holds.
    const int movi = findFourCC(d, "movi");
    const uint32_t moviEnd = getU32(d, movi - 4);  // relative to the list type
    for (int i = findFourCC(d, "idx1") + 8; i + 16 <= d.size(); i += 16)
      if (d[i + 2] == 'w') {
        const uint32_t size = moviEnd - getU32(d, i + 8) - 8;
        putU32(d, i + 12, size);
        putU32(d, movi + int(getU32(d, i + 8)) + 4, size);
        break;
      }
  });
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  // Output is 16-bit mono at 22050 Hz.
  reader.PrepareAudio(0, pcmFormat(22050, 1, 16), 25);
  ASSERT_TRUE(reader.AudioReady);
  scripted().shown.clear();
  std::vector<uint8_t> buffer;
  // The read ends in EAbort after the reader shows its error text, with no buffer handed out.
  EXPECT_THROW(reader.ReadAudio(0, buffer, 0), EAbort);
  EXPECT_EQ(scripted().shown, QStringList{QStringLiteral("Error encountered")});
}

// ---- Movies of our own writer

namespace {

// Fills each 24-bit row with bytes that depend on x, y and the frame number t, wrapping at 256, so
// every frame differs. At x 10, y 2, t 1 the bytes are 35, 9 and (10 ^ 2) + 7 = 15.
void paintFrame(TBitmap& bmp, int t) {
  for (int y = 0; y < bmp.height(); ++y) {
    uint8_t* row = bmp.scanLine(y);
    for (int x = 0; x < bmp.width(); ++x) {
      row[x * 3] = uint8_t(x * 3 + t * 5);
      row[x * 3 + 1] = uint8_t(y * 4 + t);
      row[x * 3 + 2] = uint8_t((x ^ y) + t * 7);
    }
  }
}

}  // namespace

TEST(AviReader, ReadsBackTheMoviesOurWriterMakes) {
  struct {
    const char* handler;
    uint16_t soundTag;
    bool lossless;
  } cases[] = {{"", 1, true}, {"FFV1", 2, true}, {"MJPG", 0x11, false}, {"XVID", 1, false}};
  for (const auto& c : cases) {
    // An empty handler becomes 0; others are packed into a four-character code.
    const uint32_t handler =
        c.handler[0] ? MakeFourCC(c.handler[0], c.handler[1], c.handler[2], c.handler[3]) : 0;
    const TFormatBlock pcm = pcmFormat(22050, 2, 16);
    TAudioCodec encoder;
    // 96 x 64 at 25 frames per second, 12 frames, with the sound format in AudioFormat.
    TMovieFormat format = movieFormat(96, 64, 25, 12, pcm);
    // Tag 1 stores the PCM as written. Any other tag gets its format from SuggestFormat and opens
    // a conversion into it from the PCM.
    if (c.soundTag != 1) {
      ASSERT_TRUE(encoder.SuggestFormat(c.soundTag, pcm, format.AudioFormat));
      ASSERT_TRUE(encoder.OpenConversion(pcm, format.AudioFormat));
    }
    TAviCompress compressor;
    ASSERT_TRUE(compressor.SelectCodec(handler)) << c.handler;
    const QString file = fixturePath(QStringLiteral("ours-%1.avi").arg(c.handler));
    TAviWriter writer;
    ASSERT_TRUE(writer.Open(0, file, format, &compressor)) << c.handler;
    std::vector<QByteArray> pictures;
    QByteArray sound;
    TMovieFrame frame;
    for (int i = 0; i < format.FrameCount; ++i) {
      TBitmap& bmp = *writer.GetFrameBitmap();
      paintFrame(bmp, i);
      pictures.push_back(packedPixels(bmp));
      // One period is 22050 / 25 = 882 stereo 16-bit frames, 3528 bytes, of values below 128 that
      // change with s and the frame i.
      std::vector<uint8_t> period(882 * 4);
      for (size_t s = 0; s < period.size(); ++s)
        period[s] = uint8_t((s * 7 + size_t(i) * 3) & 0x7F);
      sound.append(reinterpret_cast<const char*>(period.data()), qsizetype(period.size()));
      std::vector<uint8_t> chunk = period;
      if (c.soundTag != 1)
        encoder.Convert(i == format.FrameCount - 1, period.data(), chunk, int32_t(period.size()));
      if (!chunk.empty()) {
        ASSERT_TRUE(writer.WriteAudio(chunk.data(), int32_t(chunk.size()),
                                      int32_t(chunk.size() / format.AudioFormat.blockAlign())));
      }
      // Frames 0, 5 and 10 are key frames.
      frame.KeyFrame = i % 5 == 0;
      ASSERT_TRUE(writer.WriteFrame(frame));
      ++frame.FrameNumber;
      ++frame.FrameCounter;
    }
    ASSERT_TRUE(writer.Close(0));

    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.handler;
    EXPECT_EQ(reader.GetFrameCount(), 12);
    EXPECT_EQ(reader.GetFrameRate(), 25);
    EXPECT_EQ(reader.GetWidth(), 96);
    ASSERT_TRUE(reader.HasAudio()) << c.handler;
    const std::vector<QByteArray> frames = readFrames(reader);
    ASSERT_EQ(frames.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      // Lossless handlers give back the painted bytes exactly. Lossy ones must stay under a mean
      // difference of 12 per byte.
      if (c.lossless) {
        EXPECT_TRUE(frames[size_t(i)] == pictures[size_t(i)]) << c.handler << " frame " << i;
        continue;
      }
      double error = 0;  // lossy: close to the picture written
      for (qsizetype k = 0; k < frames[size_t(i)].size(); ++k)
        error += std::abs(uint8_t(frames[size_t(i)][k]) - uint8_t(pictures[size_t(i)][k]));
      EXPECT_LT(error / double(frames[size_t(i)].size()), 12) << c.handler << " frame " << i;
    }
    const QByteArray read = readSound(reader, pcm, 12);
    // PCM returns exactly the bytes written. Coded sound is compared with ffmpeg's decode, cut to
    // the length the reader gave.
    if (c.soundTag == 1) {
      EXPECT_TRUE(read == sound) << c.handler;
    } else {
      // The reader hands out what the codec gives back, as ffmpeg decodes it.
      EXPECT_TRUE(read == ffmpegSound(file, 22050, 2).left(read.size())) << c.handler;
    }
  }
}

TEST(AviReader, UncompressedDibsOfEveryDepth) {
  // 5 x 3 pictures, rows padded to 4 bytes, stored bottom-up (top-down for a negative height).
  auto header = [](int32_t height, uint16_t bits, uint32_t colours) {
    // A 40-byte header: its own size 40 at byte 0, width 5, the height (negative for top-down),
    // one plane at 12, bits per pixel at 14 and colours used at 32.
    QByteArray h(40, '\0');
    putU32(h, 0, 40);
    putU32(h, 4, 5);
    putU32(h, 8, uint32_t(height));
    h[12] = 1;
    h[14] = char(bits);
    putU32(h, 32, colours);
    return h;
  };
  // Colour table (B, G, R, 0): 0 black, 1 red, 2 green, 3 blue.
  const QByteArray palette = QByteArray::fromHex(
      "00000000"
      "0000ff00"
      "00ff0000"
      "ff000000");
  // Names for the four palette entries as the reader should draw them.
  const TColor black = clBlack, red = clRed, green = clLime, blue = clBlue;
  struct {
    const char* what;
    QByteArray strf;
    QByteArray frame;
    std::vector<TColor> top, bottom;  // rows 0 and 2 of the picture
  } cases[] = {
      {"4 bits",
       header(3, 4, 4) + palette,
       QByteArray::fromHex("12300000"
                           "00000000"
                           "32100000"),  // bottom row first
       {blue, green, red, black, black},
       {red, green, blue, black, black}},
      {"1 bit",
       header(3, 1, 2) + palette.left(8),
       QByteArray::fromHex("a8000000"
                           "00000000"
                           "50000000"),
       {black, red, black, red, black},
       {red, black, red, black, red}},
      {"8 bits top-down",
       header(-3, 8, 4) + palette,
       QByteArray::fromHex("0001020300000000"
                           "0000000000000000"
                           "0302010000000000"),
       {black, red, green, blue, black},
       {blue, green, red, black, black}},
      {"16 bits",
       header(3, 16, 0),
       QByteArray::fromHex("1f00e003007c0000ff7f0000"
                           "000000000000000000000000"
                           "007c00000000000000000000"),
       {red, black, black, black, black},
       {blue, green, red, black, TColor(0xFFFFFF)}},
      {"32 bits",
       header(3, 32, 0),
       QByteArray::fromHex("0000ff00"
                           "00ff0000"
                           "ff000000"
                           "00000000"
                           "ffffff00")
           .repeated(3),
       {red, green, blue, black, TColor(0xFFFFFF)},
       {red, green, blue, black, TColor(0xFFFFFF)}},
  };
  // n numbers the files, one per case.
  int n = 0;
  for (const auto& c : cases) {
    const QString file = fixturePath(QStringLiteral("dib%1.avi").arg(++n));
    // Two chunks: the whole picture, then its first third, one padded row, for the short-chunk
    // read. Row lengths follow the padding: 5 pixels of 4 bits take 3 bytes padded to 4, of 8 bits
    // 5 padded to 8, of 16 bits 10 padded to 12.
    writeAll(file, buildAvi(c.strf, {c.frame, c.frame.left(c.frame.size() / 3)}));
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.what;
    TBitmap b(5, 3);
    ASSERT_TRUE(reader.GetFrame(0, b)) << c.what;
    for (int x = 0; x < 5; ++x) {
      // Picture rows 0 and 2 are compared. For bottom-up data the bottom row is the one stored
      // first.
      EXPECT_EQ(b.pixel(x, 0), c.top[size_t(x)]) << c.what << " top " << x;
      EXPECT_EQ(b.pixel(x, 2), c.bottom[size_t(x)]) << c.what << " bottom " << x;
    }
    // A chunk shorter than a picture: the rows it lacks are black, nothing is read past it.
    ASSERT_TRUE(reader.GetFrame(1, b)) << c.what;
  }
}
