/*
 * Tests the JPEG encoder and decoder: the first quantisation step set by quality, how close
 * decoded pictures come to their source, and exchange of files with ffmpeg in both directions. It
 * also covers 4:2:0, 4:4:4 and grey files, failure with a message on empty, text, cut-short or
 * oversized input, and a warning on data cut short. Further checks cover the pixel limit set on
 * the decoder and the reuse of one encoder and one decoder across pictures of several sizes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "platform/Jpeg.h"

using namespace kv;

namespace {

TBitmap gradient(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.setPixel(x, y, RGB(uint8_t(x * 4), uint8_t(y * 5), 128));
  return b;
}

// Mean and largest absolute difference of the bytes of two pictures of one size.
std::pair<double, int> difference(const TBitmap& a, const TBitmap& b) {
  long long sum = 0;
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int i = 0; i < a.width() * 3; ++i) {
      const int d = std::abs(a.scanLine(y)[i] - b.scanLine(y)[i]);
      sum += d;
      most = std::max(most, d);
    }
  return {double(sum) / (a.width() * a.height() * 3.0), most};
}

// The first value of the first quantisation table (the luminance DC step).
int firstQuantStep(const QByteArray& jpeg) {
  const int at = jpeg.indexOf(QByteArray("\xFF\xDB", 2));
  // Offset 5 skips the two marker bytes, the two length bytes and the precision/table-id byte. -1
  // means no table was found.
  return at < 0 ? -1 : uint8_t(jpeg[at + 5]);
}

}  // namespace

TEST(Jpeg, EncodesAtTheAskedQualityAndDecodesBack) {
  const TBitmap in = gradient(61, 47);
  // Higher quality gives a finer step: 50 gives 16, 90 gives 3 and 100 gives the smallest step, 1.
  for (auto [quality, step] : {std::pair{90, 3}, {50, 16}, {100, 1}}) {
    JpegEncoder encoder;
    QByteArray data;
    ASSERT_TRUE(encoder.encode(in, data, quality)) << encoder.errorText().toStdString();
    EXPECT_EQ(firstQuantStep(data), step) << quality;
    TBitmap out;
    QString error;
    ASSERT_TRUE(jpegDecode(data, out, &error)) << error.toStdString();
    ASSERT_EQ(out.width(), 61);
    ASSERT_EQ(out.height(), 47);
    // Only quality 90 is held to closeness: a mean byte error under 1.5 and no byte off by 16 or
    // more.
    if (quality == 90) {
      const auto [mean, most] = difference(in, out);
      EXPECT_LT(mean, 1.5);
      EXPECT_LT(most, 16);
    }
  }
  // jpegEncode without a quality must produce the same step as quality 90.
  EXPECT_EQ(firstQuantStep(jpegEncode(in)), 3);  // the default is 90
}

TEST(Jpeg, OtherProgramsReadOurFilesAndWeReadTheirs) {
  if (!kvtest::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  kvtest::TempDir dir;
  const TBitmap in = gradient(64, 40);
  kvtest::writeAll(dir.file("ours.jpg"), jpegEncode(in));
  const TBitmap theirs = kvtest::decodeWithFfmpeg(dir.file("ours.jpg"), 64, 40);
  ASSERT_FALSE(theirs.empty());
  // Only the mean is bounded, since ffmpeg's colour conversion may round differently from ours.
  EXPECT_LT(difference(in, theirs).first, 2.0);

  // Colour (4:2:0 and progressive) and grey files made by ffmpeg.
  const struct {
    const char* name;
    QStringList args;
  } cases[] = {
      {"colour420.jpg", {"-i", "gradients=size=48x32:seed=3", "-pix_fmt", "yuvj420p"}},
      {"colour444.jpg", {"-i", "testsrc2=size=48x32", "-pix_fmt", "yuvj444p"}},
      {"grey.jpg", {"-i", "testsrc2=size=48x32", "-pix_fmt", "gray"}},
  };
  for (const auto& tc : cases) {
    QStringList args{"-v", "error", "-f", "lavfi"};
    args << tc.args.mid(0, 2) << "-frames:v"
         << "1" << tc.args.mid(2);
    args << "-y" << dir.file(tc.name);
    ASSERT_EQ(kvtest::runTool("ffmpeg", args).exitCode, 0) << tc.name;
    TBitmap out;
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.decode(kvtest::readAll(dir.file(tc.name)), out)) << tc.name;
    const TBitmap ref = kvtest::decodeWithFfmpeg(dir.file(tc.name), 48, 32);
    ASSERT_EQ(out.width(), 48);
    ASSERT_FALSE(ref.empty());
    // Our decode is judged against ffmpeg's decode of the same file, not against the generator's
    // source picture.
    EXPECT_LT(difference(out, ref).first, 3.0) << tc.name;
  }
}

TEST(Jpeg, BadDataGivesAMessageAndNoCrash) {
  const QByteArray good = jpegEncode(gradient(40, 30));
  QByteArray huge = good;
  const int sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
  ASSERT_GT(sof, 0);
  // In the SOF0 segment, offset 5 is the high byte of the height and offset 7 the high byte of the
  // width, after two marker bytes, two length bytes and one precision byte.
  huge[sof + 5] = char(0xFF);  // height 65xxx
  huge[sof + 7] = char(0xFF);  // width 65xxx
  const struct {
    const char* what;
    QByteArray data;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("this is no picture at all")},
      {"header only", good.left(20)},
      {"huge dimensions", huge},
  };
  JpegDecoder decoder;
  for (const auto& tc : cases) {
    TBitmap out;
    EXPECT_FALSE(decoder.decode(tc.data, out)) << tc.what;
    EXPECT_FALSE(decoder.errorText().isEmpty()) << tc.what;
  }
  // The same decoder still reads a good picture afterwards; one cut in its picture data is read
  // with a complaint.
  TBitmap out;
  // Earlier failures leave no state behind: a good picture decodes with no warning.
  EXPECT_TRUE(decoder.decode(good, out));
  EXPECT_TRUE(decoder.warningText().isEmpty());
  const QByteArray big = jpegEncode(gradient(64, 64));
  // Keeping three quarters of the bytes still decodes at full size, but with a warning.
  EXPECT_TRUE(decoder.decode(big.left(big.size() * 3 / 4), out));
  EXPECT_FALSE(decoder.warningText().isEmpty());
  EXPECT_EQ(out.width(), 64);
  // 40 * 30 = 1200 pixels. A limit of 1199 refuses the picture and a limit of 1200 accepts it, so
  // the limit is inclusive.
  decoder.setMaxPixels(40 * 30 - 1);
  EXPECT_FALSE(decoder.decode(good, out));
  EXPECT_EQ(decoder.errorText(), "The JPEG picture is too large");
  decoder.setMaxPixels(40 * 30);
  EXPECT_TRUE(decoder.decode(good, out));

  JpegEncoder encoder;
  QByteArray data;
  EXPECT_FALSE(encoder.encode(TBitmap(), data));
  EXPECT_FALSE(encoder.errorText().isEmpty());
  // One encoder serves pictures of several sizes.
  for (int w : {1, 17, 130}) {
    ASSERT_TRUE(encoder.encode(gradient(w, 9), data));
    EXPECT_TRUE(decoder.decode(data, out));
    EXPECT_EQ(out.width(), w);
  }
}
