/*
 * Checks the BMP writer by encoding banded test pictures as 8-bit palette and 24-bit files, then
 * checking header fields, reading them back with the project's reader and, when ffmpeg is present,
 * with ffmpeg. Further tests pin down the 8-bit palette order and the byte layout for a tiny
 * picture, and show that encoding fails, leaving the output alone, when more than 256 colours
 * appear.
 */
#include <gtest/gtest.h>

#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"

using namespace kv;

namespace {

// Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the shift by 24
// so that bytes of 128 or more do not overflow the promoted int.
uint32_t u32At(const QByteArray& b, int at) {
  return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// A picture of n colours (n <= 256 x 256), each colour in its own column band; odd width so rows
// need padding.
TBitmap bands(int colours, int w = 13, int h = 5) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Colour index runs over pixels in row order and wraps at `colours`. With 256 colours the
      // red channel steps down from 255 while green stays 0. With one colour every pixel is
      // RGB(255, 0, 77).
      const int i = (x + y * w) % colours;
      b.setPixel(x, y, RGB(uint8_t(255 - i % 256), uint8_t(i / 256), 77));
    }
  return b;
}

}  // namespace

TEST(BmpWriter, WritesPicturesThatWeAndFfmpegReadBack) {
  kvtest::TempDir dir;
  struct Case {
    const char* name;
    int colours;
    bool eightBit;
  } cases[] = {{"one colour", 1, true}, {"256 colours", 256, true}, {"24 bits", 256, false}};
  for (const Case& c : cases) {
    const TBitmap in = bands(c.colours, 37, 9);
    QByteArray bytes;
    if (c.eightBit) {
      ASSERT_TRUE(encodeBmp8(in, bytes)) << c.name;
    } else {
      bytes = encodeBmp24(in);
    }
    // Byte 28 is the bits-per-pixel field: 14 bytes of file header plus offset 14 in the 40-byte
    // info header.
    EXPECT_EQ(uint8_t(bytes[28]), c.eightBit ? 8 : 24) << c.name;
    // Offset 2 holds the whole file size, so it must match the encoded length, padding included.
    EXPECT_EQ(u32At(bytes, 2), uint32_t(bytes.size())) << c.name;
    if (c.eightBit) {
      // Offset 46 is the colours-used count, which must equal the number of distinct colours.
      EXPECT_EQ(u32At(bytes, 46), uint32_t(c.colours)) << c.name;
    }
    TBitmap out;
    QString error;
    ASSERT_TRUE(readBmp(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                        out, error))
        << c.name << error.toStdString();
    EXPECT_TRUE(out.samePixels(in)) << c.name;
    if (kvtest::haveTool("ffmpeg")) {
      kvtest::writeAll(dir.file("p.bmp"), bytes);
      EXPECT_TRUE(kvtest::decodeWithFfmpeg(dir.file("p.bmp"), 37, 9).samePixels(in)) << c.name;
    }
  }
}

TEST(BmpWriter, EightBitTableIsTheSortedColoursAndTheBytesAreStable) {
  TBitmap in(3, 1);
  in.setPixel(0, 0, 0x00FF00);
  in.setPixel(1, 0, 0x000001);
  in.setPixel(2, 0, 0x00FF00);
  QByteArray a, b;
  ASSERT_TRUE(encodeBmp8(in, a));
  ASSERT_TRUE(encodeBmp8(in, b));
  // Encoding the same picture twice must give identical bytes, so nothing depends on hash or
  // memory order.
  EXPECT_EQ(a, b);
  // Table: 0x000001 then 0x00FF00 (blue, green, red, 0 each); row: 1 0 1 and a pad byte.
  EXPECT_EQ(a.mid(54, 8), QByteArray("\x00\x00\x01\x00\x00\xFF\x00\x00", 8));
  EXPECT_EQ(a.mid(62), QByteArray("\x01\x00\x01\x00", 4));
}

TEST(BmpWriter, MoreThan256ColoursAreNotWrittenInEightBits) {
  QByteArray out("untouched");
  // A 30 x 10 picture has 300 pixels, so every index from 0 to 256 appears: 257 colours.
  EXPECT_FALSE(encodeBmp8(bands(257, 30, 10), out));
  // A refused encode leaves the output buffer as it was.
  EXPECT_EQ(out, QByteArray("untouched"));
}
