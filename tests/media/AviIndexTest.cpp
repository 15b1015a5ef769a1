// Where the reader finds a movie's chunks: a cut-off file, a damaged or missing idx1, an export or
// recording that never finished, and OpenDML files made of several RIFF parts.
#include <gtest/gtest.h>

#include <QFile>

#include "AviFixtures.h"
#include "common/Fixtures.h"
#include "media/MyAVICompress.h"
#include "media/MyAVIReader.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using namespace kvtest;

namespace {

// ffmpeg's pictures of a fixture, one per frame.
std::vector<QByteArray> ffmpegPictures(const QString& file, int width, int height) {
  const QByteArray all = ffmpegFrames(file);
  const int size = width * height * 3;
  std::vector<QByteArray> pictures;
  for (int at = 0; at + size <= all.size(); at += size) pictures.push_back(all.mid(at, size));
  return pictures;
}

QString written(const QString& name, const QByteArray& bytes) {
  const QString file = fixturePath(name);
  writeAll(file, bytes);
  return file;
}

// Twenty periods of the movie's sound, as 16-bit stereo.
QByteArray sound(TAviReader& reader) {
  reader.PrepareAudio(0, pcmFormat(22050, 2, 16), 25);
  QByteArray all;
  std::vector<uint8_t> period;
  // Each period asked for at its own time, as clips ask.
  for (int i = 0; i < 20; ++i)
    if (reader.ReadAudio(i, period, Extended(i) / 25))
      all.append(reinterpret_cast<const char*>(period.data()), qsizetype(period.size()));
  return all;
}

// The end of a chunk's data in the file.
int64_t chunkEnd(const TAviReader& reader, int64_t offset, uint32_t size) {
  return offset + 8 + (reader.RelativeOffsets ? reader.MoviPosition : 0) + size;
}

}  // namespace

TEST(AviIndex, CutOffFilesShowTheWholeFramesBeforeTheCut) {
  ScopedScriptedUi scripted;
  for (const char* fixture : {"xvid", "mjpeg"}) {
    const QString source = aviFixture(fixture);
    const QByteArray whole = kvtest::readAll(source);
    TAviReader full;
    ASSERT_TRUE(full.Open(source));
    const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
    ASSERT_EQ(theirs.size(), full.FrameIndex.size());
    std::vector<int> lengths;
    for (int n = 0; n < whole.size(); n += whole.size() / 89 + 1) lengths.push_back(n);
    for (int back = 1; back <= 40; back += 3) lengths.push_back(int(whole.size()) - back);
    const QString file = fixturePath(QStringLiteral("cut-%1.avi").arg(fixture));
    for (int n : lengths) {
      writeAll(file, whole.left(n));
      // The frames that are there: those whose chunk is whole, however much of idx1 is left.
      size_t expected = 0;
      for (const TPictInfo& p : full.FrameIndex) expected += chunkEnd(full, p.Offset, p.Size) <= n;
      scripted->shown.clear();
      TAviReader reader;
      // With sound, a movie needs a frame to open.
      const bool opens = reader.Open(file);
      ASSERT_EQ(opens, expected > 0) << fixture << " cut at " << n;
      if (!opens) {
        EXPECT_EQ(scripted->shown, QStringList{QStringLiteral("Can not open ") + file});
        continue;
      }
      EXPECT_TRUE(scripted->shown.isEmpty()) << n;
      EXPECT_EQ(reader.GetFrameCount(), int(expected)) << fixture << " cut at " << n;
      const std::vector<QByteArray> ours = readFrames(reader);
      ASSERT_EQ(ours.size(), expected) << fixture << " cut at " << n;
      for (size_t i = 0; i < expected; ++i)
        EXPECT_TRUE(ours[i] == theirs[i]) << fixture << " cut at " << n << " frame " << i;
      // Sound reads stay inside what is there (with the sanitizers watching).
      reader.PrepareAudio(0, pcmFormat(22050, 2, 16), 25);
      std::vector<uint8_t> sound;
      for (int i = 0; i < 25; ++i) reader.ReadAudio(i, sound, 0);
    }
  }
}

TEST(AviIndex, DamagedOrMissingIdx1KeepsTheFramesThatAreThere) {
  const QString source = aviFixture("mjpeg");  // every frame a key frame
  const QByteArray whole = kvtest::readAll(source);
  const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
  ASSERT_EQ(theirs.size(), 20u);
  const int idx1 = findFourCC(whole, "idx1");
  // The index entry of the third frame.
  int third = -1;
  for (int at = idx1 + 8, frames = 0; at + 16 <= whole.size(); at += 16)
    if (whole[at + 2] == 'd' && ++frames == 3) third = at;
  ASSERT_GT(third, 0);
  struct Case {
    const char* what;
    std::function<void(QByteArray&)> change;
  };
  const Case cases[] = {
      {"no idx1", [&](QByteArray& d) { d.truncate(idx1); }},
      {"idx1 larger than the file", [&](QByteArray& d) { putU32(d, idx1 + 4, 0x7FFFFFF0); }},
      {"an entry past the end of the file",
       [&](QByteArray& d) { putU32(d, third + 8, 0xFFFFFF00); }},
      {"an entry of absurd size", [&](QByteArray& d) { putU32(d, third + 12, 0x7FFFFFFF); }},
      {"an entry before the movie list", [&](QByteArray& d) { putU32(d, third + 8, 0); }},
      {"sizes never written, no idx1",
       [&](QByteArray& d) {
         d.truncate(idx1);
         putU32(d, 4, 0);
         putU32(d, findFourCC(d, "movi") - 4, 0);
       }},
  };
  TAviReader original;
  ASSERT_TRUE(original.Open(source));
  int n = 0;
  for (const Case& c : cases) {
    QByteArray bytes = whole;
    c.change(bytes);
    const QString file = written(QStringLiteral("idx1-%1.avi").arg(++n), bytes);
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.what;
    EXPECT_TRUE(reader.IndexRepaired) << c.what;
    EXPECT_TRUE(reader.HasAudio()) << c.what;
    // The chunk an entry does not name rightly is found by walking the movie list.
    EXPECT_TRUE(readFrames(reader) == theirs) << c.what;
    // The sound is all there too.
    EXPECT_TRUE(sound(reader) == sound(original)) << c.what;
  }
}

TEST(AviIndex, MovieWrittenToAPipeIsWalked) {
  // Written where nothing can be rewritten: no idx1, and every size left at 0xFFFFFFFF.
  const ToolResult r = runTool(
      QStringLiteral("ffmpeg"),
      QStringLiteral("-v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.8 -f lavfi -i "
                     "sine=sample_rate=22050:duration=0.8 -c:v mpeg4 -g 6 -c:a pcm_s16le -f avi "
                     "pipe:")
          .split(QLatin1Char(' ')));
  ASSERT_EQ(r.exitCode, 0);
  const QString file = written(QStringLiteral("piped.avi"), r.out);
  ASSERT_EQ(findFourCC(r.out, "idx1"), -1);
  ASSERT_EQ(getU32(r.out, 4), 0xFFFFFFFFu);
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_TRUE(reader.IndexRepaired);
  EXPECT_EQ(reader.GetFrameCount(), 20);
  EXPECT_TRUE(readFrames(reader) == ffmpegPictures(file, 64, 48));
  reader.PrepareAudio(0, pcmFormat(22050, 1, 16), 25);
  QByteArray ours;
  std::vector<uint8_t> period;
  for (int i = 0; i < 20 && reader.ReadAudio(i, period, 0); ++i)
    ours.append(reinterpret_cast<const char*>(period.data()), qsizetype(period.size()));
  EXPECT_TRUE(ours == ffmpegSound(file, 22050, 1));
}

TEST(AviIndex, ExportThatNeverFinishedIsReadByWalkingItsMovieList) {
  // A copy taken while the export runs: no idx1, no list sizes, the last frame perhaps cut.
  TAviCompress compressor;
  ASSERT_TRUE(compressor.SelectCodec(MakeFourCC('M', 'J', 'P', 'G')));
  const TMovieFormat format = movieFormat(160, 120, 25, 100, pcmFormat(22050, 1, 16));
  const QString file = fixturePath(QStringLiteral("running.avi"));
  const QString copy = fixturePath(QStringLiteral("running-copy.avi"));
  TAviWriter writer;
  ASSERT_TRUE(writer.Open(0, file, format, &compressor));
  TMovieFrame frame;
  for (int i = 0; i < 30; ++i) {
    TBitmap& b = *writer.GetFrameBitmap();
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        b.setPixel(x, y, RGB((x * 3 + i * 8) & 255, (y * 2) & 255, ((x ^ y) + i) & 255));
    std::vector<uint8_t> period(882 * 2, uint8_t(i));
    ASSERT_TRUE(writer.WriteAudio(period.data(), int32_t(period.size()), 882));
    frame.KeyFrame = true;
    ASSERT_TRUE(writer.WriteFrame(frame));
    ++frame.FrameNumber;
    ++frame.FrameCounter;
  }
  QFile::remove(copy);
  ASSERT_TRUE(QFile::copy(file, copy));
  ASSERT_TRUE(writer.Close(0));

  TAviReader finished, running;
  ASSERT_TRUE(finished.Open(file));
  ASSERT_TRUE(running.Open(copy));
  EXPECT_EQ(findFourCC(kvtest::readAll(copy), "idx1"), -1);
  EXPECT_TRUE(running.IndexRepaired);
  const std::vector<QByteArray> all = readFrames(finished);
  const std::vector<QByteArray> some = readFrames(running);
  ASSERT_EQ(all.size(), 30u);
  ASSERT_GT(some.size(), 10u);
  EXPECT_EQ(running.GetFrameCount(), int(some.size()));
  for (size_t i = 0; i < some.size(); ++i) EXPECT_TRUE(some[i] == all[i]) << "frame " << i;
  ASSERT_TRUE(running.HasAudio());
  EXPECT_GE(running.AudioIndex.size(), some.size());
}

TEST(AviIndex, OpenDmlMoviesShowTheFramesOfEveryPart) {
  // 20 frames in parts of 7: the header counts the 7 of the first part, as in files past 1 GB.
  for (const char* fixture : {"xvid", "mjpeg"}) {
    const QString source = aviFixture(fixture);
    const QString file =
        written(QStringLiteral("odml-%1.avi").arg(fixture), openDmlLayout(source, 7));
    const QString stopped = written(QStringLiteral("odml-stopped-%1.avi").arg(fixture),
                                    openDmlLayout(source, 7, false));
    // The layout is sound: ffmpeg reads every frame of it.
    const std::vector<QByteArray> theirs = ffmpegPictures(file, 64, 48);
    ASSERT_EQ(theirs.size(), 20u) << fixture;
    EXPECT_TRUE(theirs == ffmpegPictures(source, 64, 48)) << fixture;

    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << fixture;
    EXPECT_EQ(reader.MainHeader.TotalFrames, 7u);
    EXPECT_TRUE(reader.OpenDmlIndex);
    EXPECT_EQ(reader.GetFrameCount(), 20);
    EXPECT_EQ(reader.GetDuration(), Extended(20) / 25);
    const std::vector<QByteArray> ours = readFrames(reader);
    EXPECT_TRUE(ours == theirs) << fixture;
    // Straight to a frame of the last part, and back into the first.
    for (int i : {17, 3, 15}) {
      TBitmap b(64, 48);
      ASSERT_TRUE(reader.GetFrame(i, b));
      EXPECT_TRUE(packedPixels(b) == theirs[size_t(i)]) << fixture << " frame " << i;
    }
    const int rate = int(reader.SourceFormat.samplesPerSec());
    const int channels = reader.SourceFormat.channels();
    TAviReader original;
    ASSERT_TRUE(original.Open(source));
    EXPECT_TRUE(sound(reader) == sound(original)) << fixture;
    EXPECT_TRUE(ffmpegSound(file, rate, channels) == ffmpegSound(source, rate, channels));

    // Cut in the last frame: the standard indexes of the last part are gone, its chunks are
    // walked.
    const TPictInfo& last = reader.FrameIndex.back();
    const QString cut =
        written(QStringLiteral("odml-cut-%1.avi").arg(fixture),
                kvtest::readAll(file).left(int(chunkEnd(reader, last.Offset, last.Size)) - 1));
    TAviReader partly;
    ASSERT_TRUE(partly.Open(cut)) << fixture;
    EXPECT_TRUE(partly.OpenDmlIndex);
    EXPECT_EQ(partly.GetFrameCount(), 19);
    EXPECT_TRUE(readFrames(partly) == std::vector<QByteArray>(theirs.begin(), theirs.end() - 1));

    // Without the super indexes: idx1 for the first part, the other parts walked.
    TAviReader walked;
    ASSERT_TRUE(walked.Open(stopped)) << fixture;
    EXPECT_FALSE(walked.OpenDmlIndex);
    EXPECT_EQ(walked.GetFrameCount(), 20);
    EXPECT_TRUE(readFrames(walked) == theirs) << fixture;
    EXPECT_TRUE(sound(walked) == sound(original)) << fixture;
  }
}

namespace {

// The sound of the first `periods` frames, in the stream's own rate and channels at 16 bits, read
// as a player reads it.
QByteArray periodsOfSound(TAviReader& reader, int periods) {
  const int rate = int(reader.SourceFormat.samplesPerSec());
  reader.PrepareAudio(0, pcmFormat(rate, reader.SourceFormat.channels(), 16), 25);
  QByteArray all;
  std::vector<uint8_t> period;
  for (int i = 0; i < periods; ++i) {
    if (!reader.ReadAudio(i, period, Extended(i) / 25)) break;
    all.append(reinterpret_cast<const char*>(period.data()), qsizetype(period.size()));
  }
  return all;
}

// Bytes of 16-bit sound that a sound chunk of the reader's stream decodes to.
int64_t decodedBytes(const TAviReader& reader, const TAudioInfo& chunk) {
  const TFormatBlock& f = reader.SourceFormat;
  if (f.formatTag() != 2) return chunk.Size;              // 16-bit PCM
  const int perBlock = f.extra()[0] | f.extra()[1] << 8;  // MS ADPCM: samples per block
  return int64_t(chunk.Size / f.blockAlign()) * perBlock * f.channels() * 2;
}

}  // namespace

// Movies whose idx1 was cut, lists half the movie, names its chunks wrongly or in the wrong order,
// or flags every frame a key frame, and a header that claims 2^32 - 1 frames: the reader shows
// what ffmpeg shows of the same file, picture for picture, and plays the same sound.
TEST(AviIndex, DamagedIndexesShowWhatFfmpegShows) {
  const QStringList source = {
      QStringLiteral("-f"), QStringLiteral("lavfi"),
      QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=25:duration=2.4"),
      QStringLiteral("-f"), QStringLiteral("lavfi"),
      QStringLiteral("-i"), QStringLiteral("sine=sample_rate=22050:duration=2.4")};
  const struct {
    const char* name;
    const char* options;
  } movies[] = {
      {"index-mjpeg", "-c:v mjpeg -q:v 4 -c:a pcm_s16le"},
      {"index-xvid", "-c:v mpeg4 -vtag XVID -g 8 -c:a adpcm_ms"},
      {"index-h264", "-c:v libx264 -g 12 -c:a pcm_s16le"},
  };
  for (const auto& movie : movies) {
    const QString original = aviMade(QString::fromLatin1(movie.name), source,
                                     QString::fromLatin1(movie.options).split(QLatin1Char(' '))
                                         << QStringLiteral("-ac") << QStringLiteral("1"));
    ASSERT_FALSE(original.isEmpty()) << movie.name;
    TAviReader full;
    ASSERT_TRUE(full.Open(original));
    ASSERT_EQ(full.GetFrameCount(), 60) << movie.name;
    const QByteArray whole = kvtest::readAll(original);
    const int movi = findFourCC(whole, "movi");
    const int idx1 = findFourCC(whole, "idx1");
    const int count = int(getU32(whole, idx1 + 4) / 16);
    std::vector<int> video;  // where the entries of video chunks are
    for (int i = 0; i < count; ++i)
      if (whole[idx1 + 8 + 16 * i + 2] == 'd') video.push_back(idx1 + 8 + 16 * i);
    ASSERT_EQ(video.size(), 60u);

    struct Damage {
      QString what;
      std::function<void(QByteArray&)> change;
      int length = 0;  // the file is cut there (0: not cut)
    };
    std::vector<Damage> damages;
    const int cuts[] = {movi + 4 + (idx1 - movi) / 7,
                        movi + (idx1 - movi) / 3,
                        movi + (idx1 - movi) / 2 + 1,
                        movi + (idx1 - movi) * 5 / 6,
                        idx1 - 3,
                        idx1 + 6,
                        idx1 + 8 + 16 * 3 + 5,
                        idx1 + 8 + 16 * (count / 2),
                        int(whole.size()) - 16,
                        int(whole.size()) - 1};
    for (int n : cuts)
      damages.push_back(
          {QStringLiteral("cut at %1").arg(n), [n](QByteArray& d) { d.truncate(n); }, n});
    auto eachEntry = [&](QByteArray& d, const std::function<void(int)>& f) {
      for (int i = 0; i < count; ++i) f(idx1 + 8 + 16 * i);
    };
    damages.push_back({QStringLiteral("half the entries"), [&](QByteArray& d) {
                         putU32(d, idx1 + 4, uint32_t(count / 2 * 16));
                         d.truncate(idx1 + 8 + count / 2 * 16);
                         putU32(d, 4, uint32_t(d.size() - 8));
                       }});
    damages.push_back({QStringLiteral("every offset 4 bytes on"), [&](QByteArray& d) {
                         eachEntry(d, [&](int e) { putU32(d, e + 8, getU32(d, e + 8) + 4); });
                       }});
    damages.push_back({QStringLiteral("sizes overstated"), [&](QByteArray& d) {
                         for (size_t i = 0; i < video.size(); i += 3)
                           putU32(d, video[i] + 12, getU32(d, video[i] + 12) + 100);
                       }});
    damages.push_back({QStringLiteral("one entry oversized"), [&](QByteArray& d) {
                         putU32(d, video[10] + 12, getU32(d, video[10] + 12) + 2000);
                       }});
    damages.push_back({QStringLiteral("every entry flagged key"), [&](QByteArray& d) {
                         eachEntry(d, [&](int e) { putU32(d, e + 4, getU32(d, e + 4) | 0x10); });
                       }});
    damages.push_back({QStringLiteral("two video entries swapped"), [&](QByteArray& d) {
                         const QByteArray a = d.mid(video[10], 16);
                         d.replace(video[10], 16, d.mid(video[12], 16));
                         d.replace(video[12], 16, a);
                       }});
    damages.push_back({QStringLiteral("header frame count 0xFFFFFFFF"), [&](QByteArray& d) {
                         putU32(d, findFourCC(d, "avih") + 8 + 16, 0xFFFFFFFF);
                       }});

    int n = 0;
    for (const Damage& damage : damages) {
      const QString what = QString::fromLatin1(movie.name) + QStringLiteral(", ") + damage.what;
      QByteArray bytes = whole;
      damage.change(bytes);
      const QString file = written(QStringLiteral("%1-%2.avi").arg(movie.name).arg(++n), bytes);
      // What is whole in the file: every chunk unless it was cut.
      const int64_t end = damage.length ? damage.length : whole.size();
      size_t frames = 0;
      for (const TPictInfo& p : full.FrameIndex) frames += chunkEnd(full, p.Offset, p.Size) <= end;
      int64_t soundBytes = 0;
      for (const TAudioInfo& a : full.AudioIndex)
        if (chunkEnd(full, a.Offset, a.Size) <= end) soundBytes += decodedBytes(full, a);

      TAviReader reader;
      ASSERT_TRUE(reader.Open(file)) << qPrintable(what);
      EXPECT_EQ(reader.GetFrameCount(), int(frames)) << qPrintable(what);
      const std::vector<QByteArray> theirs = ffmpegPictures(file, 64, 48);
      const std::vector<QByteArray> ours = readFrames(reader);
      ASSERT_EQ(ours.size(), frames) << qPrintable(what);
      // ffmpeg may show a picture of a chunk cut short as well.
      ASSERT_GE(theirs.size(), frames) << qPrintable(what);
      for (size_t i = 0; i < frames; ++i)
        EXPECT_TRUE(ours[i] == theirs[i]) << qPrintable(what) << ", frame " << i;
      // Straight to each frame, last first, with a reader of its own.
      TAviReader jumping;
      ASSERT_TRUE(jumping.Open(file));
      for (int i = int(frames) - 1; i >= 0; i -= 3) {
        TBitmap b(64, 48);
        ASSERT_TRUE(jumping.GetFrame(i, b)) << qPrintable(what) << ", frame " << i;
        EXPECT_TRUE(packedPixels(b) == theirs[size_t(i)]) << qPrintable(what) << ", frame " << i;
      }

      // The sound of the frames found: ffmpeg's, up to what is whole of it, then silence.
      const QByteArray sound = periodsOfSound(reader, int(frames));
      const QByteArray theirSound = ffmpegSound(file, 22050, 1, 0);
      const int64_t same = std::min<int64_t>({sound.size(), theirSound.size(), soundBytes});
      ASSERT_GT(same, 0) << qPrintable(what);
      EXPECT_TRUE(sound.left(same) == theirSound.left(same)) << qPrintable(what);
      const QByteArray rest = sound.mid(same);
      EXPECT_EQ(rest.count('\0'), rest.size()) << qPrintable(what);
      if (!damage.length) {
        EXPECT_EQ(same, sound.size()) << qPrintable(what);
      }
    }
  }
}

namespace {

uint64_t getU64(const QByteArray& d, int at) {
  return uint64_t(getU32(d, at)) | uint64_t(getU32(d, at + 4)) << 32;
}

void putU64(QByteArray& d, int at, uint64_t v) {
  putU32(d, at, uint32_t(v));
  putU32(d, at + 4, uint32_t(v >> 32));
}

// In a file of openDmlLayout: the super index entry of a stream (0 video, 1 sound) for a part,
// and the header of the standard index chunk it names (count at + 12, entries of 8 bytes from
// + 32, each an offset and a size).
int superEntry(const QByteArray& d, int stream, int part) {
  return findFourCC(d, "indx", stream) + 8 + 24 + 16 * part;
}

int standardIndex(const QByteArray& d, int stream, int part) {
  return int(getU64(d, superEntry(d, stream, part)));
}

}  // namespace

// Damaged OpenDML indexes of a movie in two RIFF parts, each with idx1 for the first part only:
// the reader finds every frame and the whole sound as in the undamaged file, through the index
// that holds for each part or by walking its movie list; a cut file shows the frames that are
// there.
TEST(AviIndex, DamagedOpenDmlIndexesLoseNoFrameAndNoSound) {
  for (const char* fixture : {"xvid", "mjpeg"}) {
    const QString source = aviFixture(fixture);
    const QByteArray whole = openDmlLayout(source, 10);
    const QString healthy = written(QStringLiteral("odml2-%1.avi").arg(fixture), whole);
    const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
    ASSERT_EQ(theirs.size(), 20u);
    TAviReader original, layout;
    ASSERT_TRUE(original.Open(source));
    ASSERT_TRUE(layout.Open(healthy));
    ASSERT_TRUE(layout.OpenDmlIndex);
    EXPECT_FALSE(layout.IndexRepaired);
    const QByteArray originalSound = sound(original);
    ASSERT_FALSE(originalSound.isEmpty());
    const int size = int(whole.size());
    const int moviOfFirst = findFourCC(whole, "movi");

    struct Damage {
      const char* what;
      std::function<void(QByteArray&)> change;
      bool cut;
    };
    auto shiftEntries = [](QByteArray& d, int ix) {
      for (uint32_t i = 0; i < getU32(d, ix + 12); ++i)
        putU32(d, ix + 32 + 8 * int(i), getU32(d, ix + 32 + 8 * int(i)) + 4);
    };
    const Damage damages[] = {
        {"first part's video super-index entry past the end",
         [&](QByteArray& d) { putU64(d, superEntry(d, 0, 0), uint64_t(size) + 4096); }, false},
        {"second part's video super-index entry past the end",
         [&](QByteArray& d) { putU64(d, superEntry(d, 0, 1), uint64_t(size) + 4096); }, false},
        {"first part's video standard index offsets moved by 4",
         [&](QByteArray& d) { shiftEntries(d, standardIndex(d, 0, 0)); }, false},
        {"second part's video standard index offsets moved by 4",
         [&](QByteArray& d) { shiftEntries(d, standardIndex(d, 0, 1)); }, false},
        {"first part's video standard index count huge",
         [&](QByteArray& d) { putU32(d, standardIndex(d, 0, 0) + 12, 0x7FFFFFF0); }, false},
        {"second part's sound standard index count huge",
         [&](QByteArray& d) { putU32(d, standardIndex(d, 1, 1) + 12, 0x7FFFFFF0); }, false},
        {"first part's sound super-index entry naming the video's standard index",
         [&](QByteArray& d) { putU64(d, superEntry(d, 1, 0), uint64_t(standardIndex(d, 0, 0))); },
         false},
        {"second part's sound super-index entry moved by 4",
         [&](QByteArray& d) { putU64(d, superEntry(d, 1, 1), getU64(d, superEntry(d, 1, 1)) + 4); },
         false},
        {"video super index counting more entries than it holds",
         [&](QByteArray& d) { putU32(d, findFourCC(d, "indx") + 12, 100000); }, false},
        {"cut inside the first part",
         [&](QByteArray& d) {
           d.truncate(moviOfFirst + (standardIndex(d, 0, 0) - moviOfFirst) / 2);
         },
         true},
        {"cut inside the second part",
         [&](QByteArray& d) { d.truncate(standardIndex(d, 0, 1) - 3000); }, true},
    };
    int n = 0;
    for (const Damage& damage : damages) {
      const std::string what = std::string(fixture) + ", " + damage.what;
      QByteArray bytes = whole;
      damage.change(bytes);
      ASSERT_NE(bytes, whole) << what;
      const QString file = written(QStringLiteral("odml2-%1-%2.avi").arg(fixture).arg(++n), bytes);
      size_t frames = 0;
      for (const TPictInfo& p : layout.FrameIndex)
        frames += chunkEnd(layout, p.Offset, p.Size) <= bytes.size();
      ASSERT_GT(frames, 0u) << what;
      if (!damage.cut) {
        ASSERT_EQ(frames, 20u) << what;
      }
      const std::vector<QByteArray> expected(theirs.begin(), theirs.begin() + ptrdiff_t(frames));

      TAviReader reader;
      ASSERT_TRUE(reader.Open(file)) << what;
      EXPECT_EQ(reader.GetFrameCount(), int(frames)) << what;
      EXPECT_TRUE(readFrames(reader) == expected) << what;
      if (!damage.cut) {
        EXPECT_TRUE(sound(reader) == originalSound) << what;
      }
      // Straight to each frame, last first, with a reader of its own.
      TAviReader jumping;
      ASSERT_TRUE(jumping.Open(file)) << what;
      for (int i = int(frames) - 1; i >= 0; i -= 3) {
        TBitmap b(64, 48);
        ASSERT_TRUE(jumping.GetFrame(i, b)) << what << ", frame " << i;
        EXPECT_TRUE(packedPixels(b) == theirs[size_t(i)]) << what << ", frame " << i;
      }
    }
  }
}

// A chunk that idx1 names by a wrong id: wherever it is, no frame or sound is handed out of the
// wrong chunk, whether the few chunks read at open or the reading of that chunk finds it.
TEST(AviIndex, ChunksThatAreNotWhatIdx1SaysAreFoundBeforeTheyAreShown) {
  for (const char* fixture : {"xvid", "mjpeg"}) {
    const QString source = aviFixture(fixture);
    const QByteArray whole = kvtest::readAll(source);
    const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
    TAviReader original;
    ASSERT_TRUE(original.Open(source));
    const QByteArray originalSound = sound(original);
    const int idx1 = findFourCC(whole, "idx1");
    int foundLate[2] = {0, 0};  // damages found only when the chunk was read: frames, sound
    for (int at = idx1 + 8, n = 0; at + 16 <= whole.size(); at += 16) {
      const char kind = whole[at + 2];
      if (kind != 'd' && kind != 'w') continue;
      const std::string what = std::string(fixture) + ", entry " + std::to_string((at - idx1) / 16);
      QByteArray bytes = whole;
      bytes[at + 3] = char(bytes[at + 3] ^ 0x20);  // "00dc" becomes "00dC"
      const QString file =
          written(QStringLiteral("idx1-id-%1-%2.avi").arg(fixture).arg(++n), bytes);
      TAviReader reader;
      ASSERT_TRUE(reader.Open(file)) << what;
      const bool foundAtOpen = reader.IndexRepaired;
      if (kind == 'd') {
        for (int i = 19; i >= 0; --i) {
          TBitmap b(64, 48);
          ASSERT_TRUE(reader.GetFrame(i, b)) << what << ", frame " << i;
          EXPECT_TRUE(packedPixels(b) == theirs[size_t(i)]) << what << ", frame " << i;
        }
        EXPECT_TRUE(readFrames(reader) == theirs) << what;
      } else {
        EXPECT_TRUE(sound(reader) == originalSound) << what;
      }
      EXPECT_TRUE(reader.IndexRepaired) << what;
      EXPECT_EQ(reader.GetFrameCount(), 20) << what;
      if (!foundAtOpen) ++foundLate[kind == 'd' ? 0 : 1];
    }
    EXPECT_GT(foundLate[0], 0) << fixture;
    EXPECT_GT(foundLate[1], 0) << fixture;
  }
}

// Opening a movie reads its indexes and a few chunk headers: a movie of 85,000 chunks takes as
// many reads of the file as one of 8,500, with idx1 and as an OpenDML file of three parts, and both
// show the frames they hold.
TEST(AviIndex, OpeningReadsNoMoreForMoreChunks) {
  QByteArray strf(40, '\0');
  putU32(strf, 0, 40);
  putU32(strf, 4, 4);  // 4 x 2 pixels of 24 bits: 12 bytes a row
  putU32(strf, 8, 2);
  strf[12] = 1;
  strf[14] = 24;
  auto picture = [](int k) {
    QByteArray p(24, '\0');
    for (int i = 0; i < 24; ++i) p[i] = char((k >> (8 * (i % 3))) + i);
    return p;
  };
  struct Opened {
    uint64_t reads = 0;
    int frames = 0;
  };
  auto open = [&](const QString& file, int frames) {
    Opened o;
    TAviReader reader;
    EXPECT_TRUE(reader.Open(file));
    TBitmap b(4, 2);
    EXPECT_TRUE(reader.GetFrame(0, b));
    o.reads = reader.FileReads();
    o.frames = reader.GetFrameCount();
    EXPECT_FALSE(reader.IndexRepaired);
    for (int k : {0, frames / 2 + 1, frames - 1}) {
      EXPECT_TRUE(reader.GetFrame(k, b)) << k;
      // Rows are stored bottom-up.
      const QByteArray p = picture(k);
      EXPECT_TRUE(packedPixels(b) == p.mid(12) + p.left(12)) << file.toStdString() << " " << k;
    }
    return o;
  };
  Opened results[2][2];  // [small, large][idx1, OpenDML]
  const int counts[2] = {8500, 85000};
  for (int s = 0; s < 2; ++s) {
    std::vector<QByteArray> frames;
    for (int k = 0; k < counts[s]; ++k) frames.push_back(picture(k));
    const QString idx1 =
        written(QStringLiteral("chunks-%1.avi").arg(counts[s]), buildAvi(strf, frames));
    const QString odml = written(QStringLiteral("chunks-%1-odml.avi").arg(counts[s]),
                                 openDmlLayout(idx1, counts[s] / 3 + 1));
    results[s][0] = open(idx1, counts[s]);
    results[s][1] = open(odml, counts[s]);
    EXPECT_EQ(results[s][0].frames, counts[s]);
    EXPECT_EQ(results[s][1].frames, counts[s]);
  }
  for (int kind = 0; kind < 2; ++kind) {
    EXPECT_EQ(results[1][kind].reads, results[0][kind].reads) << (kind ? "OpenDML" : "idx1");
    EXPECT_LT(results[1][kind].reads, 64u) << (kind ? "OpenDML" : "idx1");
  }
}

// idx1 calls a sound chunk a frame, and the header counts that frame too: read in order, every
// frame is the right one, and the frame that is not there is told once.
TEST(AviIndex, AFrameTheIndexNamesWronglyIsToldOnceAndNeverShown) {
  ScopedScriptedUi scripted;
  for (const char* fixture : {"xvid", "mjpeg"}) {
    const QString source = aviFixture(fixture);
    const QByteArray whole = kvtest::readAll(source);
    const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
    const int idx1 = findFourCC(whole, "idx1");
    const int length = findFourCC(whole, "strh") + 8 + 32;  // the video stream's frame count
    int toldLate = 0;
    for (int at = idx1 + 8, n = 0; at + 16 <= whole.size(); at += 16) {
      if (whole[at + 2] != 'w') continue;
      const std::string what = std::string(fixture) + ", entry " + std::to_string((at - idx1) / 16);
      QByteArray bytes = whole;
      bytes.replace(at, 4, "00dc");
      putU32(bytes, length, getU32(bytes, length) + 1);
      const QString file =
          written(QStringLiteral("idx1-frame-%1-%2.avi").arg(fixture).arg(++n), bytes);
      scripted->shown.clear();
      TAviReader reader;
      ASSERT_TRUE(reader.Open(file)) << what;
      const bool foundAtOpen = reader.GetFrameCount() == 20;
      EXPECT_TRUE(readFrames(reader) == theirs) << what;
      EXPECT_EQ(reader.GetFrameCount(), 20) << what;
      if (foundAtOpen) {
        EXPECT_TRUE(scripted->shown.isEmpty()) << what;
      } else {
        ++toldLate;
        ASSERT_EQ(scripted->shown.size(), 1) << what;
        EXPECT_TRUE(
            scripted->shown[0].contains(QStringLiteral(": 1 of its frames can not be shown.")))
            << what;
      }
    }
    EXPECT_GT(toldLate, 0) << fixture;
  }
}

namespace {

// The file laid out again as writers that leave out the pad byte after odd-sized data lay it out:
// each chunk directly after the one before, the sizes of lists and RIFF parts made to fit, and the
// offsets of idx1 moved with their chunks (idx1 is left out when dropIdx1). OpenDML indexes are
// not moved.
QByteArray withoutPadBytes(const QByteArray& file, bool dropIdx1) {
  QMap<int, int> moved;  // the place of each chunk in the file, and in the new one
  QByteArray out;
  std::function<void(int, int)> copy = [&](int from, int to) {
    for (int at = from; at + 8 <= to;) {
      const QByteArray id = file.mid(at, 4);
      const int size = int(getU32(file, at + 4));
      const int next = at + 8 + size + (size & 1);
      if (!(dropIdx1 && id == QByteArray("idx1"))) {
        moved[at] = int(out.size());
        if (id == QByteArray("RIFF") || id == QByteArray("LIST")) {
          const int start = int(out.size());
          out += file.mid(at, 12);
          copy(at + 12, at + 8 + size);
          putU32(out, start + 4, uint32_t(out.size() - start - 8));
        } else {
          out += file.mid(at, 8 + size);
        }
      }
      at = next;
    }
  };
  copy(0, int(file.size()));
  const int idx1 = findFourCC(out, "idx1");
  if (idx1 >= 0) {
    const int oldMovi = findFourCC(file, "movi"), newMovi = findFourCC(out, "movi");
    for (int e = idx1 + 8; e + 16 <= idx1 + 8 + int(getU32(out, idx1 + 4)); e += 16)
      putU32(out, e + 8, uint32_t(moved.value(oldMovi + int(getU32(out, e + 8))) - newMovi));
  }
  return out;
}

// The places of the chunks of the file's (first) movie list, stepped over with or without the pad
// bytes after odd-sized data.
std::vector<int> movieChunks(const QByteArray& file, bool padded) {
  std::vector<int> chunks;
  const int movi = findFourCC(file, "movi");
  const int end = std::min(movi + int(getU32(file, movi - 4)), int(file.size()));
  for (int at = movi + 4; at + 8 <= end;) {
    chunks.push_back(at);
    const int size = int(getU32(file, at + 4));
    at += 8 + size + (padded ? size & 1 : 0);
  }
  return chunks;
}

// A movie of 60 frames whose chunks are mostly of odd sizes (JPEG pictures, and 441 bytes of
// 8-bit sound a frame), with its pictures and sound as the reader shows them through its idx1.
struct OddSizedMovie {
  QString file;
  std::vector<QByteArray> frames;
  QByteArray sound;  // 16-bit, a period a frame
};

OddSizedMovie oddSizedMovie() {
  OddSizedMovie m;
  m.file = aviMade(QStringLiteral("odd-sized"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=64x48:rate=25:duration=2.4"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("sine=sample_rate=11025:samples_per_frame=441:duration=2.4")},
                   QStringLiteral("-c:v mjpeg -q:v 4 -c:a pcm_u8 -ac 1").split(QLatin1Char(' ')));
  TAviReader reader;
  if (m.file.isEmpty() || !reader.Open(m.file)) return m;
  m.frames = readFrames(reader);
  m.sound = periodsOfSound(reader, 60);
  return m;
}

}  // namespace

// Odd-sized chunks written without their pad byte, in a file whose idx1 is missing or names only
// part of the movie: walking the movie list finds every chunk, and the file shows every frame and
// plays all its sound, as the same file with its whole idx1 does.
TEST(AviIndex, ChunksWrittenWithoutPadBytesAreAllWalked) {
  ScopedScriptedUi scripted;
  const OddSizedMovie movie = oddSizedMovie();
  ASSERT_EQ(movie.frames.size(), 60u);
  ASSERT_EQ(movie.sound.size(), 60 * 441 * 2);

  const QByteArray indexed = withoutPadBytes(kvtest::readAll(movie.file), false);
  const QByteArray bare = withoutPadBytes(kvtest::readAll(movie.file), true);
  ASSERT_EQ(findFourCC(bare, "idx1"), -1);
  int odd = 0;
  for (int at : movieChunks(bare, false)) odd += getU32(bare, at + 4) & 1;
  ASSERT_GT(odd, 80);
  // The bare file is whole: ffmpeg shows its 60 frames.
  EXPECT_EQ(ffmpegPictures(written(QStringLiteral("unpadded-bare.avi"), bare), 64, 48).size(), 60u);

  // idx1 naming the chunks up to an odd-sized one past the middle: the rest is walked from there.
  QByteArray half = indexed;
  const int idx1 = findFourCC(half, "idx1");
  const int entries = int(getU32(half, idx1 + 4) / 16);
  int kept = entries / 2;
  while (getU32(half, idx1 + 8 + 16 * (kept - 1) + 12) % 2 == 0) ++kept;
  half.truncate(idx1 + 8 + 16 * kept);
  putU32(half, idx1 + 4, uint32_t(16 * kept));
  putU32(half, 4, uint32_t(half.size() - 8));

  const struct {
    const char* what;
    const QByteArray& bytes;
  } cases[] = {{"with idx1", indexed}, {"without idx1", bare}, {"idx1 cut short", half}};
  for (const auto& c : cases) {
    const QString file = written(QStringLiteral("unpadded-%1.avi").arg(&c - cases), c.bytes);
    scripted->shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.what;
    EXPECT_EQ(reader.GetFrameCount(), 60) << c.what;
    EXPECT_EQ(reader.AudioIndex.size(), 60u) << c.what;
    EXPECT_TRUE(readFrames(reader) == movie.frames) << c.what;
    EXPECT_TRUE(periodsOfSound(reader, 60) == movie.sound) << c.what;
    EXPECT_TRUE(scripted->shown.isEmpty()) << c.what;
  }
}

// A stream name of odd size in the video's stream list, in a file laid out without pad bytes:
// the header lists are walked as the movie list is, so the sound's stream list right after it is
// found and the movie plays as the same file with its pad bytes does. A stream list the main
// header counts that is not there is told once, and the movie shows without its sound.
TEST(AviIndex, StreamListsAfterChunksWrittenWithoutPadBytesAreFound) {
  ScopedScriptedUi scripted;
  const OddSizedMovie movie = oddSizedMovie();
  ASSERT_EQ(movie.frames.size(), 60u);
  QByteArray named = kvtest::readAll(movie.file);
  const int videoStrf = findFourCC(named, "strf");
  const int afterStrf = videoStrf + 8 + int(getU32(named, videoStrf + 4));
  named.insert(afterStrf, QByteArray("strn\x09\0\0\0Camera 1\0\0", 18));
  for (const int list : {findFourCC(named, "strl") - 8, findFourCC(named, "hdrl") - 8, 0})
    putU32(named, list + 4, getU32(named, list + 4) + 18);
  const QByteArray unpadded = withoutPadBytes(named, false);
  // The sound's stream list starts right after the video's list of odd size.
  const int videoList = findFourCC(unpadded, "strl") - 8;
  const int videoListSize = int(getU32(unpadded, videoList + 4));
  ASSERT_EQ(videoListSize % 2, 1);
  ASSERT_EQ(findFourCC(unpadded, "strl", 1) - 8, videoList + 8 + videoListSize);
  // Only the header lists without pad bytes: the stream name's and that of the header list's last
  // chunk (made odd), so the lists after the header stay where they were.
  QByteArray headerOnly = named;
  const int hdrl = findFourCC(headerOnly, "hdrl") - 8;
  const int hdrlEnd = hdrl + 8 + int(getU32(headerOnly, hdrl + 4));
  int last = -1;
  for (int n = 0, at = 0; (at = findFourCC(headerOnly, "JUNK", n)) >= 0; ++n)
    if (at + 8 + int(getU32(headerOnly, at + 4)) == hdrlEnd) last = at;
  ASSERT_GT(last, 0);
  putU32(headerOnly, last + 4, getU32(headerOnly, last + 4) - 1);
  headerOnly.remove(last + 8, 1);
  headerOnly.remove(afterStrf + 17, 1);
  putU32(headerOnly, findFourCC(headerOnly, "strl") - 4,
         getU32(named, findFourCC(named, "strl") - 4) - 1);
  for (const int list : {hdrl, 0}) putU32(headerOnly, list + 4, getU32(named, list + 4) - 2);
  QByteArray lost = named;
  lost.replace(findFourCC(lost, "strl", 1) - 8, 4, "JUNK");

  const struct {
    const char* what;
    const QByteArray& bytes;
    bool sound;
  } cases[] = {{"padded", named, true},
               {"unpadded", unpadded, true},
               {"header lists unpadded", headerOnly, true},
               {"sound's list lost", lost, false}};
  for (const auto& c : cases) {
    const QString file = written(QStringLiteral("strn-%1.avi").arg(&c - cases), c.bytes);
    scripted->shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.what;
    EXPECT_EQ(reader.HasAudio(), c.sound) << c.what;
    EXPECT_TRUE(readFrames(reader) == movie.frames) << c.what;
    if (c.sound) {
      EXPECT_TRUE(periodsOfSound(reader, 60) == movie.sound) << c.what;
      EXPECT_TRUE(scripted->shown.isEmpty()) << c.what;
    } else {
      EXPECT_EQ(scripted->shown,
                QStringList{QStringLiteral("The header of %1 counts 2 streams, 1 of which can not "
                                           "be found in its stream lists: they can not be used.")
                                .arg(file)})
          << c.what;
    }
  }
}

// Filler after the last chunk of a movie list whose idx1 names every frame and sound chunk the
// headers count is no damage: every frame and all the sound, and no word. When the headers count
// a frame more, the filler may hold it: it is told, from the end of the last chunk's pad byte.
TEST(AviIndex, FillerAfterTheLastChunkIsNoDamage) {
  ScopedScriptedUi scripted;
  const OddSizedMovie movie = oddSizedMovie();
  ASSERT_EQ(movie.frames.size(), 60u);
  QByteArray bytes = kvtest::readAll(movie.file);
  const int movi = findFourCC(bytes, "movi");
  const int end = movi + int(getU32(bytes, movi - 4));
  const std::vector<int> chunks = movieChunks(bytes, true);
  const int last = chunks.back();
  ASSERT_EQ(getU32(bytes, last + 4) % 2, 1u);  // followed by its pad byte
  const int lastEnd = last + 8 + int(getU32(bytes, last + 4)) + 1;
  ASSERT_EQ(lastEnd, end);
  bytes.insert(end, QByteArray(2048, '\0'));
  putU32(bytes, movi - 4, getU32(bytes, movi - 4) + 2048);
  putU32(bytes, 4, getU32(bytes, 4) + 2048);
  QByteArray oneMore = bytes;  // the frame counts of the main and the stream header one up
  for (const int count :
       {findFourCC(oneMore, "avih") + 8 + 16, findFourCC(oneMore, "strh") + 8 + 32})
    putU32(oneMore, count, getU32(oneMore, count) + 1);
  for (const bool counted : {false, true}) {
    const QString file =
        written(QStringLiteral("filler-%1.avi").arg(counted), counted ? oneMore : bytes);
    scripted->shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << counted;
    EXPECT_EQ(reader.GetFrameCount(), 60) << counted;
    EXPECT_TRUE(readFrames(reader) == movie.frames) << counted;
    EXPECT_TRUE(periodsOfSound(reader, 60) == movie.sound) << counted;
    if (!counted) {
      EXPECT_TRUE(scripted->shown.isEmpty());
    } else {
      EXPECT_EQ(scripted->shown,
                QStringList{QStringLiteral("The movie list of %1 can not be read from byte %2 on "
                                           "(2048 bytes): the frames and sound stored there can "
                                           "not be shown.")
                                .arg(file)
                                .arg(lastEnd)});
    }
  }
}

// An OpenDML movie of three RIFF parts laid out without pad bytes, each part of an odd size and
// each "AVIX" part with an odd-sized chunk before its movie list, none indexed: every part is
// found and walked.
TEST(AviIndex, OpenDmlPartsWrittenWithoutPadBytesAreAllFound) {
  ScopedScriptedUi scripted;
  const QString source = aviFixture("mjpeg");
  TAviReader original;
  ASSERT_TRUE(original.Open(source));
  const QByteArray unpadded = withoutPadBytes(openDmlLayout(source, 7, false), true);
  QByteArray bytes;
  int parts = 0;
  for (int at = 0; at + 12 <= unpadded.size(); at += 8 + int(getU32(unpadded, at + 4)), ++parts) {
    QByteArray part = unpadded.mid(at, 8 + int(getU32(unpadded, at + 4)));
    if (parts > 0) part.insert(12, QByteArray("JUNK\x03\0\0\0abc", 11));
    if (part.size() % 2 == 0) part += QByteArray("JUNK\x01\0\0\0z", 9);
    putU32(part, 4, uint32_t(part.size() - 8));
    bytes += part;
  }
  ASSERT_EQ(parts, 3);
  const QString file = written(QStringLiteral("odml-unpadded.avi"), bytes);
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_FALSE(reader.OpenDmlIndex);
  EXPECT_EQ(reader.GetFrameCount(), 20);
  EXPECT_TRUE(readFrames(reader) == readFrames(original));
  EXPECT_TRUE(sound(reader) == sound(original));
  EXPECT_TRUE(scripted->shown.isEmpty());
}

// A movie in two RIFF parts whose first part's size is a few bytes off either way, with its super
// indexes and without them (a recording that stopped before writing them): the second part is
// found, and the movie shows every frame and plays all its sound as the undamaged file does,
// without a word. A second part whose header is gone cannot be found: the first part's frames
// show, and the frames the headers count that are not there are told once.
TEST(AviIndex, OpenDmlPartsAreFoundWhenTheSizeBeforeThemIsOff) {
  ScopedScriptedUi scripted;
  const QString source = aviFixture("mjpeg");
  const std::vector<QByteArray> theirs = ffmpegPictures(source, 64, 48);
  ASSERT_EQ(theirs.size(), 20u);
  TAviReader original;
  ASSERT_TRUE(original.Open(source));
  const QByteArray originalSound = sound(original);
  ASSERT_FALSE(originalSound.isEmpty());
  for (const bool superIndex : {true, false}) {
    const QByteArray whole = openDmlLayout(source, 10, superIndex);
    const int second = findFourCC(whole, "AVIX") - 8;
    ASSERT_GT(second, 0);
    ASSERT_EQ(8 + int(getU32(whole, 4)), second);
    const struct {
      const char* what;
      int delta;  // added to the first part's size
      bool headerGone;
    } cases[] = {{"size 2 over", 2, false},
                 {"size 8 under", -8, false},
                 {"size 16 over", 16, false},
                 {"second part's header gone", 0, true}};
    for (const auto& c : cases) {
      const std::string what =
          std::string(superIndex ? "super indexes, " : "no super index, ") + c.what;
      QByteArray bytes = whole;
      putU32(bytes, 4, uint32_t(int(getU32(bytes, 4)) + c.delta));
      if (c.headerGone) bytes.replace(second, 12, QByteArray(12, '\0'));
      const QString file =
          written(QStringLiteral("odml-off-%1-%2.avi").arg(superIndex).arg(&c - cases), bytes);
      scripted->shown.clear();
      TAviReader reader;
      ASSERT_TRUE(reader.Open(file)) << what;
      EXPECT_EQ(reader.OpenDmlIndex, superIndex) << what;
      if (c.headerGone) {
        EXPECT_EQ(reader.GetFrameCount(), 10) << what;
        EXPECT_TRUE(readFrames(reader) ==
                    std::vector<QByteArray>(theirs.begin(), theirs.begin() + 10))
            << what;
        EXPECT_EQ(scripted->shown,
                  QStringList{QStringLiteral("The headers of %1 count 20 frames, 10 of which can "
                                             "not be found in the file: they can not be shown.")
                                  .arg(file)})
            << what;
        continue;
      }
      EXPECT_EQ(reader.GetFrameCount(), 20) << what;
      EXPECT_EQ(reader.AudioIndex.size(), original.AudioIndex.size()) << what;
      EXPECT_TRUE(readFrames(reader) == theirs) << what;
      EXPECT_TRUE(sound(reader) == originalSound) << what;
      EXPECT_TRUE(scripted->shown.isEmpty()) << what;
    }
  }
}

// A place after a chunk that holds no chunk header (after an odd-sized chunk, neither where its
// pad byte leads nor right after its data): the frames before it show, their sound plays, and the
// rest of the movie list is told once as unreadable, a pad byte after the chunk not counted.
TEST(AviIndex, MovieDataThatIsNoChunkIsToldUnreadable) {
  ScopedScriptedUi scripted;
  const OddSizedMovie movie = oddSizedMovie();
  ASSERT_EQ(movie.frames.size(), 60u);
  QByteArray padded = kvtest::readAll(movie.file);
  padded.truncate(findFourCC(padded, "idx1"));

  const struct {
    const char* what;
    QByteArray bytes;
    bool padded;
    int size;  // the parity of the size of the video chunk before the damage
  } cases[] = {{"without pad bytes", withoutPadBytes(kvtest::readAll(movie.file), true), false, 1},
               {"with pad bytes", padded, true, 0},
               {"with pad bytes, after an odd-sized chunk", padded, true, 1}};
  for (const auto& c : cases) {
    // The video chunk of frame 30 or after whose size has that parity: the 9 bytes after it (and
    // its pad byte) are cleared.
    QByteArray bytes = c.bytes;
    int frame = 0, after = -1;
    for (int at : movieChunks(bytes, c.padded)) {
      const int size = int(getU32(bytes, at + 4));
      if (bytes.mid(at, 4) == QByteArray("00dc") && frame++ >= 30 && size % 2 == c.size) {
        after = at + 8 + size + (c.padded ? size & 1 : 0);
        break;
      }
    }
    ASSERT_GT(after, 0) << c.what;
    bytes.replace(after, 9, QByteArray(9, '\0'));
    const QString file = written(QStringLiteral("unreadable-%1.avi").arg(&c - cases), bytes);
    scripted->shown.clear();
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file)) << c.what;
    ASSERT_EQ(reader.GetFrameCount(), frame) << c.what;
    EXPECT_TRUE(readFrames(reader) ==
                std::vector<QByteArray>(movie.frames.begin(), movie.frames.begin() + frame))
        << c.what;
    int64_t held = 0;  // 16-bit sound of the chunks before the damage
    for (const TAudioInfo& a : reader.AudioIndex) held += 2 * int64_t(a.Size);
    ASSERT_GT(held, 0) << c.what;
    const QByteArray played = periodsOfSound(reader, 60);
    EXPECT_TRUE(played.left(held) == movie.sound.left(held)) << c.what;
    EXPECT_EQ(played.mid(held).count('\0'), played.size() - held) << c.what;
    // Told from the end of the last chunk (with its pad byte) to the end of the movie list.
    const int movi = findFourCC(bytes, "movi");
    const int end = movi + int(getU32(bytes, movi - 4));
    EXPECT_EQ(scripted->shown,
              QStringList{QStringLiteral("The movie list of %1 can not be read from byte %2 on (%3 "
                                         "bytes): the frames and sound stored there can not be "
                                         "shown.")
                              .arg(file)
                              .arg(after)
                              .arg(end - after)})
        << c.what;
  }
}
