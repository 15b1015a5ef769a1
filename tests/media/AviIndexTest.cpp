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
  for (int i = 0; i < 20; ++i)
    if (reader.ReadAudio(i, period, 0))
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
    const int idx1 = findFourCC(whole, "idx1") + 8;

    std::vector<int> lengths;
    for (int n = 0; n < whole.size(); n += whole.size() / 89 + 1) lengths.push_back(n);
    for (int back = 1; back <= 40; back += 3) lengths.push_back(int(whole.size()) - back);
    const QString file = fixturePath(QStringLiteral("cut-%1.avi").arg(fixture));
    for (int n : lengths) {
      writeAll(file, whole.left(n));
      // The frames that are there: those whose chunk is whole, or, while part of idx1 is left,
      // those its whole entries name.
      size_t expected = 0;
      if (n >= idx1 + 16) {
        const int entries = (n - idx1) / 16;
        for (const TPictInfo& p : full.FrameIndex) expected += p.IndexEntry < entries;
      } else {
        for (const TPictInfo& p : full.FrameIndex)
          expected += chunkEnd(full, p.Offset, p.Size) <= n;
      }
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
    std::vector<int> frames;  // of ffmpeg's decode
  };
  std::vector<int> all(20), allButThird;
  for (int i = 0; i < 20; ++i) {
    all[size_t(i)] = i;
    if (i != 2) allButThird.push_back(i);
  }
  const Case cases[] = {
      {"no idx1", [&](QByteArray& d) { d.truncate(idx1); }, all},
      {"idx1 larger than the file", [&](QByteArray& d) { putU32(d, idx1 + 4, 0x7FFFFFF0); }, all},
      {"an entry past the end of the file",
       [&](QByteArray& d) { putU32(d, third + 8, 0xFFFFFF00); }, allButThird},
      {"an entry of absurd size", [&](QByteArray& d) { putU32(d, third + 12, 0x7FFFFFFF); },
       allButThird},
      {"an entry before the movie list", [&](QByteArray& d) { putU32(d, third + 8, 0); },
       allButThird},
      {"sizes never written, no idx1",
       [&](QByteArray& d) {
         d.truncate(idx1);
         putU32(d, 4, 0);
         putU32(d, findFourCC(d, "movi") - 4, 0);
       },
       all},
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
    EXPECT_TRUE(reader.FramesFromIndex) << c.what;
    EXPECT_TRUE(reader.HasAudio()) << c.what;
    const std::vector<QByteArray> ours = readFrames(reader);
    ASSERT_EQ(ours.size(), c.frames.size()) << c.what;
    for (size_t i = 0; i < ours.size(); ++i)
      EXPECT_TRUE(ours[i] == theirs[size_t(c.frames[i])]) << c.what << " frame " << i;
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
  EXPECT_TRUE(reader.FramesFromIndex);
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
  EXPECT_TRUE(running.FramesFromIndex);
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
