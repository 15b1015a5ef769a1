#include <gtest/gtest.h>

#include <QFile>

#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "platform/BmpReader.h"
#include "platform/GifReader.h"
#include "platform/Pictures.h"

using namespace kv;
using kvtest::BmpForm;
using kvtest::BmpSpec;
using kvtest::GifFrameSpec;

namespace {

TColor patternColor(int x, int y) {
  return RGB(uint8_t(x * 30 + 5), uint8_t(y * 40 + 3), uint8_t((x + y) * 10 + 1));
}

TBitmap pattern(int w, int h) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.setPixel(x, y, patternColor(x, y));
  return b;
}

::testing::AssertionResult samePicture(const TBitmap& a, const TBitmap& b) {
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << "sizes " << a.width() << "x" << a.height() << " and "
                                         << b.width() << "x" << b.height();
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex
                                             << a.pixel(x, y) << " vs " << b.pixel(x, y);
  return ::testing::AssertionSuccess();
}

bool decodeBmp(const QByteArray& bytes, TBitmap& out, QString& error) {
  return readBmp(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), out,
                 error);
}

// A picture of palette indexes and its table: index (x + 2y) mod colours.
BmpSpec paletted(BmpForm form, int bits, int w, int h) {
  BmpSpec s;
  s.form = form;
  s.bits = bits;
  s.width = w;
  s.height = h;
  const int colours = 1 << bits;
  for (int i = 0; i < colours; ++i) s.palette.push_back(RGB(uint8_t(i * 7), uint8_t(255 - i), 9));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.indexes.push_back(uint8_t((x + 2 * y) % colours));
  return s;
}

TBitmap palettedPicture(const BmpSpec& s) {
  TBitmap b(s.width, s.height);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) b.setPixel(x, y, s.palette[s.indexes[y * s.width + x]]);
  return b;
}

BmpSpec trueColour(BmpForm form, int bits, int w, int h, bool topDown = false) {
  BmpSpec s;
  s.form = form;
  s.bits = bits;
  s.width = w;
  s.height = h;
  s.topDown = topDown;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s.pixels.push_back(patternColor(x, y));
  return s;
}

}  // namespace

// Every header form and pixel layout we read, with odd widths so that row padding matters.
TEST(BmpReader, ReadsEveryHeaderFormAndLayout) {
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  std::vector<Case> cases = {
      {"core 24", trueColour(BmpForm::Core, 24, 7, 5)},
      {"core 8", paletted(BmpForm::Core, 8, 7, 5)},
      {"core 1", paletted(BmpForm::Core, 1, 13, 3)},
      {"v3 1", paletted(BmpForm::V3, 1, 37, 4)},
      {"v3 4", paletted(BmpForm::V3, 4, 9, 5)},
      {"v3 8", paletted(BmpForm::V3, 8, 7, 5)},
      {"v3 24", trueColour(BmpForm::V3, 24, 7, 5)},
      {"v3 24 top-down", trueColour(BmpForm::V3, 24, 7, 5, true)},
      {"v3 32", trueColour(BmpForm::V3, 32, 7, 5)},
      {"v3 32 masks", trueColour(BmpForm::V3Masks, 32, 7, 5)},
      {"v4 32 masks", trueColour(BmpForm::V4, 32, 7, 5)},
      {"v5 32 masks top-down", trueColour(BmpForm::V5, 32, 7, 5, true)},
      {"v5 24", trueColour(BmpForm::V5, 24, 6, 3)},
      {"v5 8", paletted(BmpForm::V5, 8, 5, 5)},
  };
  BmpSpec rle = paletted(BmpForm::V3, 8, 11, 4);
  rle.rle8 = true;
  for (int x = 0; x < 6; ++x) rle.indexes[x] = 3;  // a run, then a literal stretch
  cases.push_back({"v3 rle8", rle});
  for (const Case& c : cases) {
    const TBitmap expected = c.spec.bits <= 8 ? palettedPicture(c.spec) : [&] {
      TBitmap b(c.spec.width, c.spec.height);
      for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.setPixel(x, y, patternColor(x, y));
      return b;
    }();
    TBitmap out;
    QString error;
    ASSERT_TRUE(decodeBmp(kvtest::bmpBytes(c.spec), out, error))
        << c.name << ": " << error.toStdString();
    EXPECT_TRUE(samePicture(out, expected)) << c.name;
  }
}

// Run-length pictures: a delta leaves colour 0 of the table, an end of line moves on, pixels past
// the right edge are dropped, and the end-of-picture code ends it.
TEST(BmpReader, RunLengthCodesMoveTheCursor) {
  BmpSpec s = paletted(BmpForm::V3, 8, 4, 3);
  s.palette = {RGB(1, 2, 3), RGB(200, 0, 0), RGB(0, 200, 0)};
  QByteArray file = kvtest::bmpBytes(s);
  const int offBits = uint8_t(file[10]) | (uint8_t(file[11]) << 8);
  file.truncate(offBits);
  file[30] = 1;  // compression: RLE8
  // Bottom row: 6 pixels of 1 (two past the edge); next row: delta (2, 0) then 1 pixel of 2;
  // then the end of the picture before the top row.
  file.append(QByteArray("\x06\x01\x00\x00\x00\x02\x02\x00\x01\x02\x00\x01", 12));
  TBitmap out;
  QString error;
  ASSERT_TRUE(decodeBmp(file, out, error)) << error.toStdString();
  const TColor c0 = RGB(1, 2, 3), c1 = RGB(200, 0, 0), c2 = RGB(0, 200, 0);
  const TColor expected[3][4] = {{c0, c0, c0, c0}, {c0, c0, c2, c0}, {c1, c1, c1, c1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out.pixel(x, y), expected[y][x]) << x << "," << y;
}

// Indexes past a short colour table draw black instead of reading past it.
TEST(BmpReader, IndexesPastTheTableAreBlack) {
  BmpSpec s = paletted(BmpForm::V3, 8, 4, 1);
  s.palette = {RGB(10, 20, 30), RGB(40, 50, 60)};
  s.indexes = {0, 1, 2, 255};
  TBitmap out;
  QString error;
  ASSERT_TRUE(decodeBmp(kvtest::bmpBytes(s), out, error)) << error.toStdString();
  EXPECT_EQ(out.pixel(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(out.pixel(1, 0), RGB(40, 50, 60));
  EXPECT_EQ(out.pixel(2, 0), clBlack);
  EXPECT_EQ(out.pixel(3, 0), clBlack);
}

// Damaged and hostile files end in a message and leave the target as it was.
TEST(BmpReader, RefusesDamagedFilesWithAMessage) {
  const QByteArray good = kvtest::bmpBytes(trueColour(BmpForm::V3, 24, 7, 5));
  const auto with = [&](int at, std::initializer_list<uint8_t> bytes) {
    QByteArray b = good;
    int i = at;
    for (uint8_t v : bytes) b[i++] = char(v);
    return b;
  };
  const struct {
    const char* name;
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {"empty", QByteArray(), "Not a bitmap file"},
      {"not a bitmap", QByteArray("GIF89a and some more bytes here....."), "Not a bitmap file"},
      {"header cut", good.left(30), "cut short"},
      {"pixels cut", good.left(good.size() - 30), "cut short"},
      {"unknown header", with(14, {64, 0, 0, 0}), "Unsupported bitmap header"},
      {"16 bits", with(28, {16, 0}), "Unsupported bitmap format"},
      {"rle4", with(30, {2, 0, 0, 0}), "Unsupported bitmap format"},
      {"zero width", with(18, {0, 0, 0, 0}), "Unsupported bitmap size"},
      {"huge width", with(18, {0xA0, 0x86, 0x01, 0x00}), "Unsupported bitmap size"},
      {"huge height", with(22, {0xA0, 0x86, 0x01, 0x00}), "Unsupported bitmap size"},
      {"most negative height", with(22, {0x00, 0x00, 0x00, 0x80}), "Unsupported bitmap size"},
      {"pixels past the end", with(10, {0xFF, 0xFF, 0x00, 0x00}), "missing"},
  };
  for (const auto& c : cases) {
    TBitmap out = pattern(3, 2);
    QString error;
    EXPECT_FALSE(decodeBmp(c.bytes, out, error)) << c.name;
    EXPECT_TRUE(error.contains(QLatin1String(c.message))) << c.name << ": " << error.toStdString();
    EXPECT_TRUE(samePicture(out, pattern(3, 2))) << c.name;
  }
}

// ---- GIF

TEST(GifReader, ReadsTheScreenAndEveryImage) {
  const std::vector<TColor> global = {clRed, clLime, clBlue};
  GifFrameSpec a{0, 0, 4, 3, std::vector<uint8_t>(12, 1), {}, 10, -1};
  GifFrameSpec b{1, 1, 2, 2, {0, 1, 2, 3}, {clWhite, clGray, clFuchsia, 0x123456}, 20, 3};
  GifFrameSpec c{3, 2, 1, 1, {2}, {}, -1, -1};  // no control block
  const QByteArray bytes = kvtest::gifBytes(4, 3, global, {a, b, c});
  GifReader reader;
  GifPicture gif;
  ASSERT_TRUE(reader.read(bytes, gif)) << reader.errorText().toStdString();
  EXPECT_TRUE(reader.warningText().isEmpty());
  EXPECT_EQ(gif.Width, 4);
  EXPECT_EQ(gif.Height, 3);
  EXPECT_EQ(gif.Version, 2);
  EXPECT_EQ(gif.BitsPerPixel, 2);
  EXPECT_EQ(gif.ColorResolution, 8);
  EXPECT_TRUE(gif.Transparent);
  ASSERT_EQ(gif.Images.size(), 3u);
  EXPECT_EQ(gif.Images[0].Delay, 10);
  EXPECT_EQ(gif.Images[1].Delay, 20);
  EXPECT_EQ(gif.Images[1].TransparentIndex, 3);
  EXPECT_EQ(gif.Images[1].ColorCount(), 4);
  EXPECT_FALSE(gif.Images[2].HasControl);
  EXPECT_EQ(gif.Images[2].Delay, 0);
  EXPECT_EQ(gif.Images[2].ColorCount(), 4);  // the global table, padded to four entries

  for (const auto& [stamp, version] : {std::pair{"GIF87a", 1}, {"GIF89a", 2}, {"GIF88a", 0}}) {
    ASSERT_TRUE(reader.read(kvtest::gifBytes(4, 3, global, {a}, stamp), gif)) << stamp;
    EXPECT_EQ(gif.Version, version) << stamp;
    EXPECT_FALSE(gif.Transparent);
  }
}

// Composition: places, local tables over the global one, transparency, the screen's edges, and
// indexes that no table covers.
TEST(GifReader, ComposesImagesAtTheirPlaces) {
  const std::vector<TColor> global = {clRed, clLime};
  GifFrameSpec first{0, 0, 3, 2, {0, 1, 0, 1, 0, 1}, {}, 10};
  // Partly beyond the screen's right and bottom edges; index 2 is transparent, 7 is past the
  // local table of four colours.
  GifFrameSpec second{1, 1, 4, 2, {0, 2, 7, 1, 1, 1, 1, 1}, {clWhite, clBlue, 0, 0}, 10, 2};
  GifReader reader;
  GifPicture gif;
  ASSERT_TRUE(reader.read(kvtest::gifBytes(3, 2, global, {first, second}), gif));
  std::vector<TBitmap> frames;
  QString error;
  ASSERT_TRUE(composeGifFrames(gif, frames, error));
  ASSERT_EQ(frames.size(), 2u);
  const TColor r = clRed, g = clLime, w = clWhite, k = clBlack;
  const TColor expected[2][2][3] = {
      {{r, g, r}, {g, r, g}},
      {{r, g, r}, {g, w, g}},  // (2, 1) transparent keeps the first frame's green
  };
  for (int f = 0; f < 2; ++f)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(frames[f].pixel(x, y), expected[f][y][x]) << f << ": " << x << "," << y;

  // Index 7 of the second image lies off screen; on a wider screen it shows black.
  ASSERT_TRUE(reader.read(kvtest::gifBytes(5, 3, global, {first, second}), gif));
  ASSERT_TRUE(composeGifFrames(gif, frames, error));
  EXPECT_EQ(frames[1].pixel(3, 1), k);
  EXPECT_EQ(frames[1].pixel(4, 1), clBlue);

  // Interlaced rows come back in their places (stored as rows 0, 4, 2, 1, 3).
  GifFrameSpec interlaced{0, 0, 1, 5, {0, 1, 1, 0, 1}, {}, 10};
  interlaced.interlaced = true;
  ASSERT_TRUE(reader.read(kvtest::gifBytes(1, 5, global, {interlaced}), gif));
  ASSERT_TRUE(composeGifFrames(gif, frames, error));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(frames[0].pixel(0, y), interlaced.pixels[y] ? g : r) << y;

  // Without any colour table every index draws black; the still picture starts black too.
  GifFrameSpec bare{1, 0, 2, 1, {0, 1}, {}, 10};
  ASSERT_TRUE(reader.read(kvtest::gifBytes(3, 1, {}, {bare}), gif));
  TBitmap still = pattern(2, 2);
  ASSERT_TRUE(gifFirstPicture(gif, still));
  EXPECT_TRUE(samePicture(still, TBitmap(3, 1)));
}

TEST(GifReader, DamagedFilesFailOrKeepTheCompleteImages) {
  const std::vector<TColor> global = {clRed, clLime};
  GifFrameSpec a{0, 0, 20, 20, std::vector<uint8_t>(400, 1), {}, 10};
  const QByteArray good = kvtest::gifBytes(20, 20, global, {a, a});
  GifReader reader;
  GifPicture gif;
  // Cut inside the first image: nothing to show.
  EXPECT_FALSE(reader.read(good.left(60), gif));
  EXPECT_TRUE(reader.errorText().startsWith("The GIF picture is damaged"))
      << reader.errorText().toStdString();
  // Cut inside the second image: the first is kept, with a warning.
  ASSERT_TRUE(reader.read(good.left(good.size() - 40), gif));
  EXPECT_EQ(gif.Images.size(), 1u);
  EXPECT_FALSE(reader.warningText().isEmpty());
  // No trailer: everything is kept without a word.
  ASSERT_TRUE(reader.read(good.left(good.size() - 1), gif));
  EXPECT_EQ(gif.Images.size(), 2u);

  EXPECT_FALSE(reader.read(QByteArray("BM not a gif at all"), gif));
  EXPECT_EQ(reader.errorText(), "Not a GIF picture");
  EXPECT_FALSE(reader.read(kvtest::gifBytes(0, 5, global, {a}), gif));
  EXPECT_FALSE(reader.read(kvtest::gifBytes(20000, 5, global, {a}), gif));
  EXPECT_TRUE(reader.errorText().contains("screen size")) << reader.errorText().toStdString();

  // Images larger than the budget are refused before their pixels are decoded.
  reader.setMaxPixels(500);
  EXPECT_FALSE(reader.read(good, gif));
  EXPECT_TRUE(reader.errorText().contains("too large"));
  reader.setMaxPixels(kMaxPicturePixels);
  ASSERT_TRUE(reader.read(good, gif));
  // So are composed frames beyond the budget.
  std::vector<TBitmap> frames;
  QString error;
  EXPECT_FALSE(composeGifFrames(gif, frames, error, 799));
  EXPECT_TRUE(frames.empty());
  EXPECT_TRUE(error.contains("too large"));
  EXPECT_TRUE(composeGifFrames(gif, frames, error, 800));
}

// ---- Pictures made by the ffmpeg command line

TEST(Pictures, LoadsWhatFfmpegWrites) {
  kvtest::TempDir dir;
  const QString source = dir.file("source.png");
  const kvtest::ToolResult made =
      kvtest::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                 "-frames:v", "1", "-vf", "scale=53:37", source});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  const struct {
    const char* file;
    QStringList options;
    PictureKind kind;
    int tolerance;  // largest difference from ffmpeg's own decoding
  } cases[] = {
      {"bgr24.bmp", {"-pix_fmt", "bgr24"}, PictureKind::Bmp, 0},
      {"bgra.bmp", {"-pix_fmt", "bgra"}, PictureKind::Bmp, 0},
      {"pal8.bmp", {"-pix_fmt", "pal8"}, PictureKind::Bmp, 0},
      {"gray.bmp", {"-pix_fmt", "gray"}, PictureKind::Bmp, 0},
      {"mono.bmp", {"-pix_fmt", "monob"}, PictureKind::Bmp, 0},
      {"still.gif", {}, PictureKind::Gif, 0},
      {"q2.jpg", {"-pix_fmt", "yuvj444p", "-q:v", "2"}, PictureKind::Jpeg, 3},
  };
  for (const auto& c : cases) {
    const QString file = dir.file(c.file);
    QStringList args{"-v", "error", "-i", source};
    args << c.options << file;
    const kvtest::ToolResult r = kvtest::runTool("ffmpeg", args);
    ASSERT_EQ(r.exitCode, 0) << c.file << r.err.toStdString();
    TBitmap out;
    QString error;
    ASSERT_EQ(loadPicture(file, c.kind, out, error), PictureResult::Loaded)
        << c.file << ": " << error.toStdString();
    const TBitmap theirs = kvtest::ffmpegPicture(file, 53, 37);
    ASSERT_FALSE(theirs.empty()) << c.file;
    ASSERT_EQ(out.width(), 53);
    ASSERT_EQ(out.height(), 37);
    int most = 0;
    for (int y = 0; y < 37; ++y)
      for (int i = 0; i < 53 * 3; ++i)
        most = std::max(most, std::abs(out.scanLine(y)[i] - theirs.scanLine(y)[i]));
    EXPECT_LE(most, c.tolerance) << c.file;
  }
}

TEST(Pictures, DamagedOrMissingFilesEndInAMessage) {
  kvtest::TempDir dir;
  const QString jpeg = dir.file("cut.jpg");
  ASSERT_EQ(kvtest::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48",
                                       "-frames:v", "1", jpeg})
                .exitCode,
            0);
  const QByteArray whole = kvtest::readAll(jpeg);
  kvtest::writeAll(jpeg, whole.left(20));
  kvtest::writeAll(dir.file("noise.gif"), QByteArray(300, '\x5A'));
  kvtest::writeAll(dir.file("empty.bmp"), QByteArray());
  kvtest::writeAll(dir.file("noimage.gif"), kvtest::gifBytes(4, 4, {clRed}, {}));
  const struct {
    QString file;
    PictureKind kind;
    PictureResult result;
  } cases[] = {
      {jpeg, PictureKind::Jpeg, PictureResult::Failed},
      {dir.file("noise.gif"), PictureKind::Gif, PictureResult::Failed},
      {dir.file("empty.bmp"), PictureKind::Bmp, PictureResult::Failed},
      {dir.file("missing.bmp"), PictureKind::Bmp, PictureResult::Failed},
      {dir.file("noimage.gif"), PictureKind::Gif, PictureResult::Empty},
  };
  for (const auto& c : cases) {
    TBitmap out = pattern(2, 2);
    QString error;
    EXPECT_EQ(loadPicture(c.file, c.kind, out, error), c.result) << c.file.toStdString();
    if (c.result == PictureResult::Failed) {
      EXPECT_FALSE(error.isEmpty()) << c.file.toStdString();
    }
    EXPECT_TRUE(samePicture(out, pattern(2, 2))) << c.file.toStdString();
  }
}

// ---- Files of a few bytes that state huge pictures

namespace {

// How far the memory the process holds rose above where it stood while work ran, in MiB.
int64_t peakGrowthMiB(const std::function<void()>& work) {
  return kvtest::peakGrowthKiB(work) / 1024;
}

}  // namespace

TEST(Pictures, TinyFilesStatingHugePicturesAreRefusedBeforeAnyPixelIsHeld) {
  const std::vector<TColor> colors = {clRed, clLime};
  const GifFrameSpec dot{0, 0, 1, 1, {1}, {}, 10};
  QByteArray rle = kvtest::bmpBytes({BmpForm::V3, 1, 1, 8, false, true, {}, {1}, colors});
  for (int at : {18, 22}) {  // width, height: 16384 each
    rle[at] = 0;
    rle[at + 1] = char(0x40);
  }
  const struct {
    const char* name;
    QByteArray bytes;
    PictureKind kind;
  } cases[] = {
      {"GIF: 16384 x 16384 screen, one 1 x 1 image", kvtest::gifBytes(16384, 16384, colors, {dot}),
       PictureKind::Gif},
      {"GIF: 8192 x 8192 screen, four 1 x 1 images",
       kvtest::gifBytes(8192, 8192, colors, {dot, dot, dot, dot}), PictureKind::Gif},
      {"run-length bitmap of 16384 x 16384 that ends at once", rle, PictureKind::Bmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.bytes.size(), 2000);
    const int64_t grown = peakGrowthMiB([&] {
      TBitmap out;
      QString error;
      EXPECT_EQ(decodePicture(c.bytes, c.kind, out, error), PictureResult::Failed);
      EXPECT_TRUE(error.contains("size")) << error.toStdString();
      EXPECT_TRUE(out.empty());
      // Nor does the animation's reader hand its frames to composing.
      GifReader reader;
      GifPicture gif;
      if (c.kind == PictureKind::Gif) {
        EXPECT_FALSE(reader.read(c.bytes, gif));
        EXPECT_TRUE(reader.errorText().contains(QString::number(c.bytes.size()) + " bytes"));
      }
    });
    EXPECT_LT(grown, 32) << "MiB";
  }

  // The budget grows with the file: three frames of 4096 x 4096 need more than a file of a few
  // bytes may hold, so they are refused when composed.
  GifReader reader;
  GifPicture gif;
  const QByteArray three = kvtest::gifBytes(4096, 4096, colors, {dot, dot, dot});
  ASSERT_TRUE(reader.read(three, gif));
  EXPECT_EQ(gif.PixelBudget, picturePixelBudget(three.size()));
  std::vector<TBitmap> frames;
  QString error;
  EXPECT_FALSE(composeGifFrames(gif, frames, error));
  EXPECT_TRUE(error.contains("too large")) << error.toStdString();
  EXPECT_EQ(picturePixelBudget(0), kPictureBasePixels);
  EXPECT_EQ(picturePixelBudget(1000), kPictureBasePixels + 1000 * kPicturePixelsPerByte);
  EXPECT_EQ(picturePixelBudget(int64_t(1) << 40), kMaxPicturePixels);
}
