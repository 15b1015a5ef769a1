// One editable GIF frame: its default, drawing, format changes and its stream.
#include <gtest/gtest.h>

#include <QBuffer>

#include "ProjectFixtures.h"
#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"
#include "project/MyGifFrameInfo.h"

using namespace kv;

namespace {

// The info is built with the addresses of both work bitmaps, and they are declared first, so they
// exist before it. A test checks that the first one becomes the shapes' scratch bitmap. A second
// test checks that the second one is the bitmap shapes are composed on.
struct Frame {
  TBitmap workA, workB;
  TGifFrameInfo info{&workA, &workB};
};

// The bytes that WriteData produces. Tests compare two of these to prove a stream stays the same
// after it is read and written again.
QByteArray streamOf(TGifFrameInfo& frame) {
  return kvtest::writtenBytes([&](TWriter& w) { frame.WriteData(w); });
}

// Feeds bytes to ReadData. A damaged stream ends in an EReadError thrown from here.
void readStream(TGifFrameInfo& frame, const QByteArray& bytes) {
  kvtest::readBytes(bytes, [&](TReader& r) { frame.ReadData(r); });
}

// The default picture: black with the blue rectangle (30, 30) to (200, 100), right and bottom out.
void expectDefaultPicture(const TBitmap& b) {
  ASSERT_EQ(b.width(), 320);
  ASSERT_EQ(b.height(), 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 30 && x < 200 && y >= 30 && y < 100;
      ASSERT_EQ(b.pixel(x, y), inside ? clBlue : clBlack) << x << "," << y;
    }
}

// ShapeGeometry is shared state, so it is reset before and after each test to keep one test's
// geometry out of the next.
class GifFrameInfo : public ::testing::Test {
 protected:
  void SetUp() override { ShapeGeometry() = TFloatGeometry(); }
  void TearDown() override { ShapeGeometry() = TFloatGeometry(); }
  kvtest::ProjectFixture f;
};

}  // namespace

TEST_F(GifFrameInfo, ANewFrameShowsTheBlueRectangle) {
  Frame fr;
  EXPECT_EQ(fr.info.Delay, 0.4L);
  EXPECT_EQ(fr.info.Mode, TGifFrameInfo::fmBoth);
  EXPECT_TRUE(fr.info.Shapes->Children.empty());
  EXPECT_EQ(fr.info.Shapes->Scratch, &fr.workA);
  expectDefaultPicture(fr.info.Picture);
  TBitmap target(320, 240);
  target.fill(clWhite);
  // The target starts white, so the default picture checked afterwards must have covered all of
  // it.
  fr.info.Draw(target);
  expectDefaultPicture(target);
}

// The red shape covers (250, 150) to (260, 160) and the blue picture rectangle covers (100, 50).
// In fmPicture the shape point stays the picture's black. In fmShapes the picture point keeps the
// target's white.
TEST_F(GifFrameInfo, ModesChooseTheLayers) {
  const struct {
    uint8_t mode;
    TColor atShape, atPicture;
  } cases[] = {{TGifFrameInfo::fmPicture, clBlack, clBlue},
               {TGifFrameInfo::fmShapes, clRed, clWhite},
               {TGifFrameInfo::fmBoth, clRed, clBlue}};
  for (const auto& c : cases) {
    Frame fr;
    TDotShape* rect = fr.info.Shapes->_AddShape(skRect);
    rect->AddDot(250, 150);
    rect->AddDot(260, 160);
    rect->FillColor = clRed;
    rect->Shadow = false;
    fr.info.Mode = c.mode;
    TBitmap target(320, 240);
    target.fill(clWhite);
    fr.info.Draw(target);
    EXPECT_EQ(target.pixel(255, 155), c.atShape) << int(c.mode);
    EXPECT_EQ(target.pixel(100, 50), c.atPicture) << int(c.mode);
    // Shapes are composed on the second work bitmap.
    EXPECT_EQ(fr.workB.width(), c.mode == TGifFrameInfo::fmPicture ? 0 : 320);
  }
}

// The mode is not part of the stream. Reading sets fmBoth, even though the writer used fmPicture
// and the reader was set to fmShapes.
TEST_F(GifFrameInfo, WrittenAndReadBack) {
  Frame a;
  a.info.Delay = 1.25L;
  a.info.Picture.setPixel(0, 0, 0x00FF80);
  TDotShape* circle = a.info.Shapes->_AddShape(skCircle);
  circle->AddDot(-10, -10);
  circle->AddDot(10, 10);
  a.info.Mode = TGifFrameInfo::fmPicture;
  const QByteArray first = streamOf(a.info);

  Frame b;
  b.info.Mode = TGifFrameInfo::fmShapes;
  readStream(b.info, first);
  EXPECT_EQ(b.info.Delay, 1.25L);
  EXPECT_TRUE(b.info.Picture.samePixels(a.info.Picture));
  EXPECT_EQ(b.info.Mode, TGifFrameInfo::fmBoth);
  ASSERT_EQ(b.info.Shapes->Children.size(), 1u);
  EXPECT_EQ(b.info.Shapes->Children[0]->Kind, skCircle);
  EXPECT_EQ(b.info.Shapes->Children[0]->Scratch, &b.workA);
  EXPECT_EQ(streamOf(b.info), first);

  // The picture is an 8-bit bitmap file with the picture's three colours.
  kvtest::readBytes(first, [](TReader& reader) {
    // The stream layout is a float delay, an int32 byte count, and the BMP bytes, followed by the
    // shapes' record that begins with "vad". Offsets 28 and 46 are the BMP header's bits-per-pixel
    // and colours-used fields. The three colours are black, blue and 0x00FF80.
    reader.ReadFloat();
    const int32_t n = reader.ReadInteger();
    QByteArray bmp(n, '\0');
    reader.Read(bmp.data(), n);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    EXPECT_EQ(uint8_t(bmp[28]), 8);
    EXPECT_EQ(uint8_t(bmp[46]), 3);
    EXPECT_EQ(reader.ReadString(), QStringLiteral("vad"));
  });
}

// The hand-written 24-bit stream is read back exactly. Writing it reduces it to 8 bits, and from
// then on it no longer changes. Pixel (39, 29) is RGB(234, 232, 77), and after the reduction it
// reads back as (255, 255, 102).
TEST_F(GifFrameInfo, AnyBitmapFormIsReadAndRichPicturesAreReducedOnce) {
  // A 24-bit picture of many colours, stored by another writer.
  TBitmap rich(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) rich.setPixel(x, y, RGB(uint8_t(x * 6), uint8_t(y * 8), 77));
  Frame a;
  const QByteArray stream = kvtest::writtenBytes([&](TWriter& w) {
    const QByteArray bmp = encodeBmp24(rich);
    w.WriteFloat(0.5L);
    w.WriteInteger(int32_t(bmp.size()));
    w.Write(bmp.constData(), int32_t(bmp.size()));
    a.info.Shapes->WriteData(w);
  });
  readStream(a.info, stream);
  EXPECT_TRUE(a.info.Picture.samePixels(rich));
  // Written in 8 bits, then stable from the first write on.
  const QByteArray first = streamOf(a.info);
  Frame b;
  readStream(b.info, first);
  EXPECT_FALSE(b.info.Picture.samePixels(rich));
  EXPECT_EQ(streamOf(b.info), first);
  EXPECT_EQ(b.info.Picture.pixel(39, 29), RGB(255, 255, 102));  // the nearest levels
}

TEST_F(GifFrameInfo, DamagedFramesAreReadErrors) {
  Frame a;
  const QByteArray good = streamOf(a.info);
  // Each variant changes one thing in an otherwise good stream: the signature, the picture's "BM",
  // or the delay's sign. The last one is cut off inside the signature. Every variant must fail
  // with EReadError.
  const int vad = good.indexOf("\x06\x03vad");
  ASSERT_GT(vad, 0);
  QByteArray noSignature = good;
  noSignature.replace(vad + 2, 3, "wad");
  QByteArray notABitmap = good;
  notABitmap[11 + 5] = 'X';  // "BM" of the picture
  QByteArray negativeDelay = good;
  negativeDelay[10] = char(0xBF);  // the sign bit of the delay
  for (const QByteArray& bytes : {noSignature, notABitmap, negativeDelay, good.left(vad + 4)}) {
    Frame b;
    EXPECT_THROW(readStream(b.info, bytes), EReadError);
  }
}

// Resizing keeps pixels where they are. Growing to 640 x 480 leaves the blue rectangle ending at
// (199, 99) and fills the new area with black. Shrinking to 100 x 50 crops, so (99, 49) is still
// inside the rectangle.
TEST_F(GifFrameInfo, SetFormatResizesWithoutScaling) {
  Frame fr;
  fr.info.Shapes->_AddShape(skRect);
  fr.info.SetFormat(640, 480, 0.1L);
  EXPECT_EQ(fr.info.Picture.width(), 640);
  EXPECT_EQ(fr.info.Picture.height(), 480);
  EXPECT_EQ(fr.info.Delay, 0.1L);
  EXPECT_EQ(fr.info.Picture.pixel(199, 99), clBlue);
  EXPECT_EQ(fr.info.Picture.pixel(200, 99), clBlack);
  EXPECT_EQ(fr.info.Picture.pixel(639, 479), clBlack);
  EXPECT_FALSE(fr.info.Shapes->Children[0]->Selected);
  fr.info.SetFormat(100, 50, 0.1L);
  EXPECT_EQ(fr.info.Picture.pixel(99, 49), clBlue);
}

// The copied shapes point at the target's own first work bitmap, not at the source's.
TEST_F(GifFrameInfo, AssignCopiesDelayPictureAndShapes) {
  Frame a, b;
  a.info.Delay = 2;
  a.info.Picture.setSize(10, 10);
  a.info.Shapes->_AddShape(skPoly)->AddDot(1, 1);
  b.info.Assign(a.info);
  EXPECT_EQ(b.info.Delay, 2);
  EXPECT_TRUE(b.info.Picture.samePixels(a.info.Picture));
  ASSERT_EQ(b.info.Shapes->Children.size(), 1u);
  EXPECT_EQ(b.info.Shapes->Children[0]->Dots.size(), 1u);
  EXPECT_EQ(b.info.Shapes->Children[0]->Scratch, &b.workA);
}
