// The sound of AVI files in every format libavcodec decodes, against ffmpeg's decode of the same
// file: from the start to the last sample, from any time, and for several users of one reader.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "AviFixtures.h"
#include "common/Fixtures.h"
#include "media/MyAVIReader.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using namespace kvtest;

namespace {

// A chirp on the left and noise on the right: no stretch of it looks like another, so a sound
// that is a sample off does not match.
QStringList chirpAndNoise(int rate, double seconds) {
  return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("aevalsrc='0.5*sin(2*PI*(150+900*t)*t)|0.4*(random(0)-0.5)':s=%1:d=%2")
              .arg(rate)
              .arg(seconds)};
}

// Channels in the layout given (up to six), each a sound of its own at a level of its own, so
// that a channel fed to another speaker changes the mix.
QStringList manyChannels(const char* layout, int channels, int rate, double seconds) {
  const QStringList sounds = {QStringLiteral("0.5*sin(2*PI*(150+900*t)*t)"),
                              QStringLiteral("0.4*(random(0)-0.5)"),
                              QStringLiteral("0.3*sin(2*PI*440*t)"),
                              QStringLiteral("0.25*sin(2*PI*60*t)"),
                              QStringLiteral("0.2*(random(1)-0.5)"),
                              QStringLiteral("0.15*sin(2*PI*(1200-300*t)*t)")};
  return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("aevalsrc='%1':c=%2:s=%3:d=%4")
              .arg(sounds.mid(0, channels).join(QLatin1Char('|')), QLatin1String(layout))
              .arg(rate)
              .arg(seconds)};
}

QStringList fiveOne(int rate, double seconds) {
  return manyChannels("5.1", 6, rate, seconds);
}

// The movie with its sound's format stored again under the plain tag of its sub-format, without
// the channel mask, as writers that name no speakers store it: the extensible format's 22 bytes
// of its own go, and the JUNK chunk that follows the format grows by as many, so that nothing
// after it moves. Empty when the movie is not laid out so.
QString plainTagCopy(const QString& source, const QString& name) {
  QByteArray d = kvtest::readAll(source);
  const int strf = findFourCC(d, "strf", 1);
  if (strf < 0) return {};
  const int size = int(getU32(d, strf + 4)), at = strf + 8;
  const int junk = at + ((size + 1) & ~1);
  const int extra = int(getU32(d, at + 16) & 0xFFFF);
  if ((getU32(d, at) & 0xFFFF) != 0xFFFE || extra < 22 || size != 18 + extra ||
      d.mid(junk, 4) != "JUNK")
    return {};
  QByteArray format = d.mid(at, 18) + d.mid(at + 18 + 22, extra - 22);
  format[0] = d[at + 18 + 6];  // the sub-format's tag
  format[1] = d[at + 18 + 7];
  format[16] = char((extra - 22) & 0xFF);
  format[17] = char((extra - 22) >> 8);
  QByteArray chunks = "strf" + QByteArray(4, '\0') + format;
  putU32(chunks, 4, uint32_t(format.size()));
  if (format.size() % 2) chunks += '\0';
  const uint32_t junkSize = getU32(d, junk + 4) + 22;
  chunks += "JUNK" + QByteArray(4, '\0') + QByteArray(22, '\0');
  putU32(chunks, chunks.size() - 26, junkSize);
  d.replace(strf, junk + 8 - strf, chunks);
  const QString out = fixturePath(name + QStringLiteral(".avi"));
  writeAll(out, d);
  return out;
}

// A movie of 3 s at 25 frames a second with the sound given in the codec given (ffmpeg options).
QString soundMovie(const QString& name, const QStringList& codec,
                   const QStringList& sound = chirpAndNoise(44100, 3)) {
  return aviMade(name,
                 QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc=size=32x24:rate=25:duration=3")}
                     << sound,
                 QStringList{QStringLiteral("-c:v"), QStringLiteral("mjpeg")} << codec);
}

// The sound a player reads, period by period from the start at 25 periods a second, for as long
// as periods.
QByteArray readPeriods(TAviReader& reader, const TFormatBlock& format, int periods,
                       Extended from = 0, const void* user = nullptr) {
  QByteArray all;
  for (int i = 0; i < periods; ++i) {
    std::vector<uint8_t> buffer;
    if (!reader.ReadAudio(i, buffer, from + Extended(i) / 25, user)) {
      ADD_FAILURE() << "period " << i;
      break;
    }
    all.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
  }
  return all;
}

// The last sample frame (of frameBytes bytes) that is not silent, plus one; 0 for silence.
qsizetype soundEnd(const QByteArray& s, int frameBytes) {
  for (qsizetype i = s.size() - 1; i >= 0; --i)
    if (s[i] != 0) return i / frameBytes + 1;
  return 0;
}

}  // namespace

TEST(AviSound, EveryDecodableFormatPlaysAsFfmpegDecodesItToItsLastSample) {
  struct Row {
    QString name;
    QString file;
    int frameSamples;  // samples of one codec frame
    int channels = 2;  // read in (a mono sound is compared as mono: ffmpeg lowers its level)
  };
  std::vector<Row> rows = {
      {QStringLiteral("aac"), soundMovie(QStringLiteral("aac"), {"-c:a", "aac"}), 1024},
      {QStringLiteral("eac3"), soundMovie(QStringLiteral("eac3"), {"-c:a", "eac3"}), 1536},
      {QStringLiteral("vorbis"), soundMovie(QStringLiteral("vorbis"), {"-c:a", "libvorbis"}), 2048},
      {QStringLiteral("flac"), soundMovie(QStringLiteral("flac"), {"-c:a", "flac"}), 4608},
      {QStringLiteral("pcm"), soundMovie(QStringLiteral("pcm"), {"-c:a", "pcm_s16le"}), 1},
      {QStringLiteral("mp3"), soundMovie(QStringLiteral("mp3"), {"-c:a", "libmp3lame"}), 1152},
      {QStringLiteral("mp2"), soundMovie(QStringLiteral("mp2"), {"-c:a", "mp2"}), 1152},
      {QStringLiteral("ac3"), soundMovie(QStringLiteral("ac3"), {"-c:a", "ac3"}), 1536},
      {QStringLiteral("aac mono"),
       soundMovie(QStringLiteral("aac-mono"), {"-c:a", "aac", "-ac", "1"}), 1024, 1},
      // More than two channels are stored in the extensible format, whose extra bytes (the
      // channel mask and the codec's sub-format) come before the codec's own set-up bytes.
      {QStringLiteral("aac 5.1"),
       soundMovie(QStringLiteral("aac-5.1"), {"-c:a", "aac"}, fiveOne(44100, 3)), 1024},
      {QStringLiteral("flac 5.1"),
       soundMovie(QStringLiteral("flac-5.1"), {"-c:a", "flac"}, fiveOne(44100, 3)), 4608},
      {QStringLiteral("vorbis 5.1"),
       soundMovie(QStringLiteral("vorbis-5.1"), {"-c:a", "libvorbis"}, fiveOne(44100, 3)), 2048},
      // Without a channel mask FLAC's own stream says which speakers its channels feed: 3.0 (the
      // third channel is the centre) and quad (the last two are behind).
      {QStringLiteral("flac 3.0 under its plain tag"),
       plainTagCopy(soundMovie(QStringLiteral("flac-3.0"), {"-c:a", "flac"},
                               manyChannels("3.0", 3, 44100, 3)),
                    QStringLiteral("flac-3.0-plain")),
       4608},
      {QStringLiteral("flac quad under its plain tag"),
       plainTagCopy(soundMovie(QStringLiteral("flac-quad"), {"-c:a", "flac"},
                               manyChannels("quad", 4, 44100, 3)),
                    QStringLiteral("flac-quad-plain")),
       4608},
  };
  if (haveTool(QStringLiteral("gst-launch-1.0"))) {
    // AAC as another muxer stores it; the row is left out when the pipeline cannot be made.
    const QString file = fixturePath(QStringLiteral("gst-aac.avi"));
    const ToolResult r =
        runTool(QStringLiteral("gst-launch-1.0"), {"-q",
                                                   "audiotestsrc",
                                                   "wave=white-noise",
                                                   "num-buffers=120",
                                                   "samplesperbuffer=1024",
                                                   "!",
                                                   "audio/x-raw,rate=44100,channels=2",
                                                   "!",
                                                   "avenc_aac",
                                                   "!",
                                                   "aacparse",
                                                   "!",
                                                   "avimux",
                                                   "name=m",
                                                   "!",
                                                   "filesink",
                                                   QStringLiteral("location=%1").arg(file),
                                                   "videotestsrc",
                                                   "num-buffers=70",
                                                   "!",
                                                   "video/x-raw,width=32,height=24,framerate=25/1",
                                                   "!",
                                                   "jpegenc",
                                                   "!",
                                                   "m."});
    if (r.exitCode == 0 && QFile(file).size() > 0)
      rows.push_back({QStringLiteral("aac by another muxer"), file, 1024});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    ASSERT_FALSE(row.file.isEmpty());
    dynamic_cast<ScriptedUi&>(ui()).shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(row.file));
    EXPECT_TRUE(dynamic_cast<ScriptedUi&>(ui()).shown.isEmpty());
    ASSERT_TRUE(reader.HasAudio());
    const TFormatBlock out = pcmFormat(44100, row.channels, 16);
    reader.PrepareAudio(0, out, 25);
    ASSERT_TRUE(reader.AudioReady);
    const QByteArray theirs = ffmpegSound(row.file, 44100, row.channels);
    const int frameBytes = 2 * row.channels;
    ASSERT_GT(theirs.size(), 44100 * frameBytes * 2);
    const QByteArray ours = readPeriods(reader, out, int(theirs.size() / (1764 * frameBytes)) + 20);
    // Sample for sample, and as long to within a codec frame.
    EXPECT_LE(largestSampleDifference(ours, theirs), 1);
    EXPECT_NEAR(double(soundEnd(ours, frameBytes)), double(soundEnd(theirs, frameBytes)),
                row.frameSamples);
  }
}

namespace {

// A movie's header (all before its movie list), and the data of its pictures and of its sound
// chunks, in order.
struct MovieParts {
  QByteArray head;
  QList<QByteArray> pictures, sound;
};

MovieParts partsOf(const QString& source) {
  const QByteArray d = kvtest::readAll(source);
  const int movi = findFourCC(d, "movi");
  const int moviEnd = movi + int(getU32(d, movi - 4));
  MovieParts parts{d.left(movi - 8), {}, {}};
  for (int at = movi + 4; at + 8 <= moviEnd;) {
    const int size = int(getU32(d, at + 4));
    if (d[at + 2] == 'd') parts.pictures << d.mid(at + 8, size);
    if (d[at + 2] == 'w') parts.sound << d.mid(at + 8, size);
    at += 8 + ((size + 1) & ~1);
  }
  return parts;
}

// The movie of parts.head laid out again with its pictures and the sound chunks given: after
// picture i the sound up to chunk due[i] (spread evenly when due is empty), and an index of them
// all. Written to the fixture folder under name.
QString laidOut(const MovieParts& parts, const QList<QByteArray>& sound, const QString& name,
                QList<qsizetype> due = {}) {
  QByteArray list = "movi", index;
  const auto add = [&](const char* id, const QByteArray& data, uint32_t flags) {
    QByteArray entry(id, 4);
    entry.append(QByteArray(12, '\0'));
    putU32(entry, 4, flags);
    putU32(entry, 8, uint32_t(list.size()));
    putU32(entry, 12, uint32_t(data.size()));
    index += entry;
    QByteArray chunk(id, 4);
    chunk.append(QByteArray(4, '\0'));
    putU32(chunk, 4, uint32_t(data.size()));
    list += chunk + data;
    if (data.size() % 2) list += '\0';
  };
  const QList<QByteArray>& pictures = parts.pictures;
  for (qsizetype i = due.size(); i < pictures.size(); ++i)
    due << sound.size() * (i + 1) / pictures.size();
  qsizetype given = 0;
  for (qsizetype i = 0; i < pictures.size(); ++i) {
    add("00dc", pictures[i], 0x10);
    for (; given < due[i]; ++given) add("01wb", sound[given], 0);
  }
  const QByteArray& head = parts.head;
  QByteArray file =
      head + "LIST" + QByteArray(4, '\0') + list + "idx1" + QByteArray(4, '\0') + index;
  putU32(file, int(head.size()) + 4, uint32_t(list.size()));
  putU32(file, int(head.size() + 8 + list.size()) + 4, uint32_t(index.size()));
  putU32(file, 4, uint32_t(file.size() - 8));
  const QString out = fixturePath(name + QStringLiteral(".avi"));
  writeAll(out, file);
  return out;
}

// The movie laid out again as older muxers store MP3: one stream of bytes at a constant rate
// (sample size 1, Scale 1, Rate the bytes a second), cut into chunks of `piece` bytes that split
// the codec's frames, after each picture as much sound as plays with it.
QString constantRateCopy(const QString& source, const QString& name, qsizetype piece) {
  MovieParts parts = partsOf(source);
  const QByteArray sound = parts.sound.join();
  QByteArray& head = parts.head;
  const int strh = findFourCC(head, "strh", 1) + 8, strf = findFourCC(head, "strf", 1) + 8;
  const uint32_t bytesPerSecond = 16000;  // 128 kbit/s
  putU32(head, strh + 20, 1);             // Scale
  putU32(head, strh + 24, bytesPerSecond);
  putU32(head, strh + 32, uint32_t(sound.size()));  // Length
  putU32(head, strh + 44, 1);                       // SampleSize
  putU32(head, strf + 8, bytesPerSecond);
  head[strf + 12] = 1;  // block alignment
  head[strf + 13] = 0;
  // Each picture's share of the stream, in pieces.
  QList<QByteArray> pieces;
  QList<qsizetype> due;
  qsizetype given = 0;
  for (qsizetype i = 0; i < parts.pictures.size(); ++i) {
    const qsizetype end = sound.size() * (i + 1) / parts.pictures.size();
    for (; given < end; given += pieces.last().size())
      pieces << sound.mid(given, std::min(piece, end - given));
    due << pieces.size();
  }
  return laidOut(parts, pieces, name, due);
}

}  // namespace

TEST(AviSound, SoundFromAnyTimeStartsAtTheSampleThatTimeNames) {
  const struct {
    const char* name;
    QStringList codec;
    int pieces = 0;  // laid out again as a stream of bytes at a constant rate in chunks this long
    int tag = 0;     // the sound's bytes relabelled as those of another codec of this tag
  } codecs[] = {
      {"mp3-cbr", {"-c:a", "libmp3lame", "-b:a", "128k"}, 1000},
      {"mp3", {"-c:a", "libmp3lame"}},
      {"mp2", {"-c:a", "mp2"}},
      {"ac3", {"-c:a", "ac3"}},
      {"pcm", {"-c:a", "pcm_s16le"}},
      {"aac", {"-c:a", "aac"}},
      {"eac3", {"-c:a", "eac3"}},
      {"flac", {"-c:a", "flac"}},
      {"vorbis", {"-c:a", "libvorbis"}},
      // Codecs whose every sample depends on all before it, back to the first.
      {"yamaha", {"-c:a", "adpcm_yamaha"}},
      {"oki", {"-c:a", "adpcm_yamaha"}, 0, 0x10},
  };
  const TFormatBlock out = pcmFormat(44100, 2, 16);
  for (const auto& c : codecs) {
    QString file = soundMovie(QLatin1String(c.name), c.codec);
    if (c.pieces) file = constantRateCopy(file, QStringLiteral("relaid-%1").arg(c.name), c.pieces);
    if (c.tag) {
      QByteArray bytes = kvtest::readAll(file);
      const int strf = findFourCC(bytes, "strf", 1) + 8;
      bytes[strf] = char(c.tag & 0xFF);
      bytes[strf + 1] = char(c.tag >> 8);
      file = fixturePath(QStringLiteral("relabelled-%1.avi").arg(c.name));
      writeAll(file, bytes);
    }
    ASSERT_FALSE(file.isEmpty()) << c.name;
    const QByteArray theirs = ffmpegSound(file, 44100, 2);
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.name;
    // On frame times and off them; in this order a start comes after where the reads before it
    // stopped, and others before it.
    for (Extended start : {0.0L, 2.0L, 1.12L, 0.6L, 0.8137L}) {
      SCOPED_TRACE(QStringLiteral("%1 from %2 s")
                       .arg(QLatin1String(c.name))
                       .arg(double(start))
                       .toStdString());
      reader.PrepareAudio(0, out, 25);
      const QByteArray ours = readPeriods(reader, out, 30, start);
      const qsizetype at = qsizetype(Round64(start * 44100));
      // The first samples (no silence fading in), and a second on.
      for (const qsizetype from : {qsizetype(0), qsizetype(44100)}) {
        if ((at + from + 2048) * 4 > theirs.size()) continue;  // past the end of the sound
        const SoundAlignment a = alignSound(ours, from, theirs, at + from, 2048, 2);
        EXPECT_EQ(a.lag, 0) << "at " << from;
        // AC-3 and E-AC-3 dither what they code with no bits from a generator whose state
        // depends on all decoded before: a few per cent from the decode of the whole track.
        EXPECT_LT(a.error, 0.08) << "at " << from;
      }
    }
  }
}

TEST(AviSound, UsersOfOneReaderReadingInTurnEachGetWhatTheyGetAlone) {
  const TFormatBlock out = pcmFormat(44100, 2, 16);
  for (const char* codec : {"libmp3lame", "pcm_s16le", "ac3", "aac", "adpcm_yamaha"}) {
    SCOPED_TRACE(codec);
    const QString file =
        soundMovie(QStringLiteral("turns-%1").arg(QLatin1String(codec)), {"-c:a", codec});
    ASSERT_FALSE(file.isEmpty());
    const Extended starts[] = {0.6L, 1.12L};
    // Each alone, on a reader of its own.
    QByteArray alone[2];
    for (int u = 0; u < 2; ++u) {
      TAviReader own;
      ASSERT_TRUE(own.Open(file));
      own.PrepareAudio(0, out, 25);
      alone[u] = readPeriods(own, out, 40, starts[u], &starts[u]);
    }
    // Both on one reader, a period each in turn.
    TAviReader shared;
    ASSERT_TRUE(shared.Open(file));
    shared.PrepareAudio(0, out, 25);
    QByteArray turns[2];
    for (int i = 0; i < 40; ++i)
      for (int u = 0; u < 2; ++u) {
        std::vector<uint8_t> buffer;
        ASSERT_TRUE(shared.ReadAudio(i, buffer, starts[u] + Extended(i) / 25, &starts[u]));
        turns[u].append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
      }
    for (int u = 0; u < 2; ++u) EXPECT_TRUE(turns[u] == alone[u]) << "user " << u;
  }
}

// PCM at a rate that is no whole multiple of the output's, in the layouts the program converts
// itself and in one it mixes down first: read period by period from the start and from an in
// point, it is ffmpeg's resampled decode of the file from the first sample on, to its last.
TEST(AviSound, PcmAtAnotherRateIsFfmpegsResampledDecodeFromTheFirstSample) {
  const struct {
    const char* codec;
    int rate;
    int tolerance;  // in the least bit: ffmpeg resamples 24-bit sound before it cuts it to 16
  } rows[] = {{"pcm_s16le", 48000, 1}, {"pcm_u8", 32000, 1}, {"pcm_s24le", 48000, 4}};
  const TFormatBlock out = pcmFormat(44100, 2, 16);
  for (const auto& row : rows) {
    const QString file = soundMovie(QStringLiteral("rate-%1").arg(QLatin1String(row.codec)),
                                    {"-c:a", row.codec}, chirpAndNoise(row.rate, 3));
    ASSERT_FALSE(file.isEmpty()) << row.codec;
    const QByteArray theirs = ffmpegSound(file, 44100, 2);
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << row.codec;
    for (const Extended start : {0.0L, 0.6L}) {
      SCOPED_TRACE(QStringLiteral("%1 at %2 Hz from %3 s")
                       .arg(QLatin1String(row.codec))
                       .arg(row.rate)
                       .arg(double(start))
                       .toStdString());
      reader.PrepareAudio(0, out, 25);
      const qsizetype at = qsizetype(Round64(start * 44100));
      const QByteArray ours = readPeriods(reader, out, int(Round64((3 - start) * 25)), start);
      const qsizetype frames = theirs.size() / 4 - at;
      ASSERT_GE(ours.size() / 4, frames);
      EXPECT_EQ(alignSound(ours, 0, theirs, at, 2048, 2).lag, 0);
      EXPECT_LE(largestSampleDifference(ours.left(frames * 4), theirs.mid(at * 4)), row.tolerance);
    }
  }
}

// Coded sound far from the output's rate. IMA ADPCM whose 4 KB blocks are said to hold a sample a
// second (each would become 4089 s of sound at 44.1 kHz) is told on opening; blocks at the lowest
// rate taken, 1000 Hz, that would each give more than a megabyte at 44.1 kHz (8 KB mono: 16 s of
// sound) are told when the output's rate is known; chunks of two blocks that each fit, but give
// more together than the reader keeps, are told when they are read. Each once, the movie then used
// without sound, and no more than a few megabytes taken. Single 4 KB blocks at 1000 Hz fit and play
// as ffmpeg decodes them. PCM said to be at 1 Hz is told on opening as well.
TEST(AviSound, SoundFarFromTheOutputsRateIsToldOnceWithinBoundedMemory) {
  enum Told { Never, OnOpening, OnPreparing, OnReading };
  const QStringList ima = {"-c:a", "adpcm_ima_wav", "-block_size", "4096"};
  const struct {
    const char* name;
    QStringList codec;
    uint32_t rate;
    bool paired;  // two blocks a chunk
    Told told;
    const char* format;  // as told
  } rows[] = {
      {"ima-at-1-Hz", ima, 1, false, OnOpening, "ADPCM IMA WAV, 2 channels, tag 0x0011"},
      {"ima-mono-8k-at-1000-Hz",
       {"-c:a", "adpcm_ima_wav", "-block_size", "8192", "-ac", "1"},
       1000,
       false,
       OnPreparing,
       "ADPCM IMA WAV, 1 channel, tag 0x0011"},
      {"ima-paired-at-1000-Hz", ima, 1000, true, OnReading,
       "ADPCM IMA WAV, 2 channels, tag 0x0011"},
      {"ima-at-1000-Hz", ima, 1000, false, Never, nullptr},
      {"pcm-at-1-Hz",
       {"-c:a", "pcm_s16le"},
       1,
       false,
       OnOpening,
       "PCM 16-bit, 2 channels, tag 0x0001"},
  };
  const TFormatBlock out = pcmFormat(44100, 2, 16);
  auto& shown = dynamic_cast<ScriptedUi&>(ui()).shown;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString made = soundMovie(QLatin1String(row.name), row.codec);
    ASSERT_FALSE(made.isEmpty());
    MovieParts parts = partsOf(made);
    putU32(parts.head, findFourCC(parts.head, "strf", 1) + 12, row.rate);
    QList<QByteArray> sound;
    for (qsizetype i = 0; i < parts.sound.size(); i += row.paired ? 2 : 1)
      sound << parts.sound.mid(i, row.paired ? 2 : 1).join();
    const QString file = laidOut(parts, sound, QStringLiteral("%1-relaid").arg(row.name));
    shown.clear();
    TAviReader reader;
    bool soundOnOpening = false, soundWhenPrepared = false;
    QByteArray ours;
    // Opened and read as a clip reads its movie: sound while the reader has it, a whole period at a
    // time.
    const int64_t grownKiB = peakGrowthKiB([&] {
      ASSERT_TRUE(reader.Open(file));
      soundOnOpening = reader.HasAudio();
      reader.PrepareAudio(0, out, 25);
      soundWhenPrepared = reader.HasAudio();
      for (int i = 0; i < 50 && reader.HasAudio(); ++i) {
        std::vector<uint8_t> buffer;
        ASSERT_TRUE(reader.ReadAudio(i, buffer, Extended(i) / 25));
        ASSERT_EQ(buffer.size(), 1764u * 4);
        ours.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
      }
    });
    EXPECT_LT(grownKiB, 32 * 1024);
    EXPECT_EQ(soundOnOpening, row.told != OnOpening);
    EXPECT_EQ(soundWhenPrepared, row.told == Never || row.told == OnReading);
    EXPECT_EQ(reader.HasAudio(), row.told == Never);
    const QStringList told =
        row.told == Never
            ? QStringList()
            : QStringList{QStringLiteral("The sound of %1 is in a format that can not be played "
                                         "(%2). The movie is used without sound.")
                              .arg(file, QLatin1String(row.format))};
    EXPECT_EQ(shown, told);
    // Told once: another reader of the file says nothing more.
    TAviReader again;
    ASSERT_TRUE(again.Open(file));
    again.PrepareAudio(0, out, 25);
    std::vector<uint8_t> buffer;
    if (again.HasAudio()) again.ReadAudio(0, buffer, 0);
    EXPECT_EQ(shown, told);
    // Told while read: that period is silent.
    if (row.told == OnReading) {
      EXPECT_TRUE(ours == QByteArray(1764 * 4, '\0'));
    }
    if (row.told != Never) continue;
    // ffmpeg's decode of the first two seconds.
    const ToolResult theirs = runTool(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", file, "-t", "2", "-f", "s16le", "-ac", "2", "-ar", "44100", "-"});
    ASSERT_EQ(theirs.exitCode, 0);
    ASSERT_EQ(theirs.out.size(), ours.size());
    EXPECT_LE(largestSampleDifference(ours, theirs.out), 1);
  }
}
