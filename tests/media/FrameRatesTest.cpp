// Frame rates as exact fractions: movies made by ffmpeg read at the rate their stream header
// holds, a header whose main and stream rates disagree falls back to the microseconds, and every
// movie we write carries the rate asked for, as ffprobe and our reader see it.
#include <gtest/gtest.h>

#include <QFile>

#include "AviFixtures.h"
#include "common/Fixtures.h"
#include "media/MyAVICompress.h"
#include "media/MyAVIReader.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"

using namespace kv;
using namespace kvtest;

namespace {

// Both tools are needed, because files are made with ffmpeg and their headers are read back with
// ffprobe.
bool haveTools() {
  return haveTool(QStringLiteral("ffmpeg")) && haveTool(QStringLiteral("ffprobe"));
}

// The exact quotient as Extended, for example 30000 and 1001 giving about 29.97, so equality with
// the reader's rate is tested without tolerance.
Extended fraction(uint32_t rate, uint32_t scale) {
  return Extended(rate) / Extended(scale);
}

}  // namespace

TEST(FrameRates, FfmpegMoviesReadAtTheExactRateOfTheirStreamHeader) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    const char* rate;  // as ffmpeg is asked for it
    uint32_t num, den;
  } cases[] = {
      {"15", 15, 1}, {"25", 25, 1}, {"30000/1001", 30000, 1001}, {"24000/1001", 24000, 1001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The rate goes into the file name with its slash turned into a dash, so each case gets its
    // own file.
    const QString file =
        aviMade(QStringLiteral("rate-%1").arg(QString::fromLatin1(c.rate).replace('/', '-')),
                {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=64x48:rate=%1").arg(c.rate)},
                {"-frames:v", "30", "-c:v", "mjpeg"});
    // An empty path means ffmpeg could not make the movie.
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(probeStream(file, QStringLiteral("v")).value(QStringLiteral("r_frame_rate")),
              QStringLiteral("%1/%2").arg(c.num).arg(c.den));
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file));
    EXPECT_EQ(reader.GetFrameCount(), 30);
    EXPECT_EQ(reader.GetFrameRate(), fraction(c.num, c.den));
    // For example, 30 frames at 30000/1001 last 30 * 1001 / 30000 = 1.001 seconds.
    EXPECT_EQ(reader.GetDuration(), Extended(30) * Extended(c.den) / Extended(c.num));
  }
}

// These bytes fill in the standard 40-byte bitmap header: 2 x 2 pixels, one plane and 24 bits.
// Rows of 6 bytes pad to 8, giving a 16-byte image.
TEST(FrameRates, AStreamRateTheMainHeaderContradictsGivesWayToItsMicroseconds) {
  QByteArray strf(40, '\0');
  putU32(strf, 0, 40);
  putU32(strf, 4, 2);
  putU32(strf, 8, 2);
  strf[12] = 1;
  strf[14] = 24;
  putU32(strf, 20, 16);
  const QByteArray plain = buildAvi(strf, std::vector<QByteArray>(10, QByteArray(16, '\x40')));
  // Adding 8 skips the chunk's id and size. The main header's first dword is microseconds per
  // frame, and the stream header holds scale at 20 and rate at 24.
  const int avih = findFourCC(plain, "avih") + 8;
  const int strh = findFourCC(plain, "strh") + 8;
  // 1e6 * 1001 / 30000 = 33366.7, truncated to 33366, still agrees with the stream rate, and 66667
  // is 1e6 / 15 rounded. A 40000 main header denies a rate of 15, so 1e6 / 40000 = 25 wins, and it
  // also wins when rate and scale are 0. A frame time of 0 gives no rate.
  const struct {
    uint32_t micro, rate, scale;
    Extended fps;
  } cases[] = {
      {33366, 30000, 1001, fraction(30000, 1001)},  // microseconds cut from the stream rate
      {66667, 15, 1, 15},                           // rounded from it
      {40000, 15, 1, 25},                           // a stream rate the main header denies
      {40000, 0, 0, 25},                            // none at all
      {0, 15, 1, 0},                                // no frame time: no rate
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.micro);
    QByteArray bytes = plain;
    putU32(bytes, avih, c.micro);
    putU32(bytes, strh + 20, c.scale);
    putU32(bytes, strh + 24, c.rate);
    const QString file = dir.file(QStringLiteral("rate.avi"));
    writeAll(file, bytes);
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file));
    EXPECT_EQ(reader.GetFrameRate(), c.fps);
    // Ten frames over the rate, or 0 when there is no rate.
    EXPECT_EQ(reader.GetDuration(), c.fps > 0 ? 10 / c.fps : 0);
  }
}

TEST(FrameRates, MoviesWeWriteCarryTheRateAskedForAsItsExactFraction) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    Extended fps;
    const char* codec;
    uint32_t rate, scale, micro;
  } cases[] = {
      {15, "", 15, 1, 66667},
      {25, "MJPG", 25, 1, 40000},
      {29.97L, "", 30000, 1001, 33367},
      {29.97L, "XVID", 30000, 1001, 33367},
      {23.976L, "MJPG", 24000, 1001, 41708},
      {59.94L, "", 60000, 1001, 16683},
      {12.5L, "", 25, 2, 80000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << double(c.fps) << " " << c.codec);
    const uint32_t handler =
        *c.codec ? MakeFourCC(c.codec[0], c.codec[1], c.codec[2], c.codec[3]) : 0;
    TAviCompress compressor;
    ASSERT_TRUE(compressor.SelectCodec(handler));
    TAviWriter writer;
    const QString file = dir.file(QStringLiteral("written.avi"));
    TMovieFormat format = movieFormat(32, 24, 1, 6);
    format.FrameRate = c.fps;
    // FrameDuration is kept as the inverse of FrameRate.
    format.FrameDuration = 1 / c.fps;
    ASSERT_TRUE(writer.Open(0, file, format, &compressor));
    for (int i = 0; i < 6; ++i) {
      writer.GetFrameBitmap()->fill(RGB(uint8_t(i * 40), 90, 200));
      TMovieFrame frame;
      frame.KeyFrame = i == 0;
      frame.FrameNumber = frame.FrameCounter = i;
      ASSERT_TRUE(writer.WriteFrame(frame));
    }
    ASSERT_TRUE(writer.Close(c.fps));
    const QByteArray b = readAll(file);
    // The writer rounds microseconds: 1e6 / 29.97 = 33366.7 becomes 33367, 1e6 / 23.976 = 41708.3
    // becomes 41708, and 1e6 / 12.5 gives exactly 80000. The offsets assume the header layout this
    // writer produces.
    EXPECT_EQ(getU32(b, 32), c.micro);        // main header: microseconds per frame
    EXPECT_EQ(getU32(b, 108 + 20), c.scale);  // video stream header: scale, rate
    EXPECT_EQ(getU32(b, 108 + 24), c.rate);
    const auto probed = probeStream(file, QStringLiteral("v"));
    EXPECT_EQ(probed.value(QStringLiteral("r_frame_rate")),
              QStringLiteral("%1/%2").arg(c.rate).arg(c.scale));
    EXPECT_EQ(probed.value(QStringLiteral("nb_read_frames")), QStringLiteral("6"));
    TAviReader reader;
    ASSERT_TRUE(reader.Open(file));
    // The exact fraction, such as 25/2 for 12.5, must come back from our own reader as well as
    // from ffprobe.
    EXPECT_EQ(reader.GetFrameRate(), fraction(c.rate, c.scale));
  }
}
