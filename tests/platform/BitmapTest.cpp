#include <gtest/gtest.h>

#include "platform/Bitmap.h"

using namespace kv;

TEST(Bitmap, LayoutAndResizeKeepsSharedPixels) {
  TBitmap b(5, 3);
  EXPECT_EQ(b.stride(), 16);
  b.fill(RGB(1, 2, 3));
  EXPECT_EQ(b.scanLine(2)[0], 3);  // blue first
  EXPECT_EQ(b.pixel(4, 2), RGB(1, 2, 3));
  b.setSize(7, 4);
  EXPECT_EQ(b.pixel(4, 2), RGB(1, 2, 3));
  EXPECT_EQ(b.pixel(6, 3), clBlack);
}

TEST(Bitmap, CanvasDrawClipsAndPainterWritesThrough) {
  TBitmap dst(4, 4), src(3, 3);
  src.fill(clWhite);
  {
    TCanvas c(dst);
    c.draw(2, -1, src);
    c.painter().fillRect(0, 3, 1, 1, TCanvas::toQColor(clRed));
  }
  EXPECT_EQ(dst.pixel(2, 0), clWhite);
  EXPECT_EQ(dst.pixel(3, 1), clWhite);
  EXPECT_EQ(dst.pixel(2, 2), clBlack);
  EXPECT_EQ(dst.pixel(1, 0), clBlack);
  EXPECT_EQ(dst.pixel(0, 3), clRed);
}

TEST(Bitmap, AssignToAndFromEmpty) {
  TBitmap empty, picture(3, 2);
  picture.fill(clRed);
  TBitmap copy;
  copy.assign(empty);  // nothing to copy from nothing
  EXPECT_TRUE(copy.empty());
  copy.assign(picture);
  EXPECT_TRUE(copy.samePixels(picture));
  copy.assign(empty);
  EXPECT_TRUE(copy.empty());
  // A bitmap with rows but no width grows again from nothing.
  TBitmap column(0, 5);
  column.setSize(2, 5);
  EXPECT_EQ(column.pixel(1, 4), clBlack);
}
