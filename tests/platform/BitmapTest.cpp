#include <gtest/gtest.h>

#include "platform/Bitmap.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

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

namespace {

// A source picture of one colour that counts how often it was drawn.
struct CountingPicture : TSourcePicture {
  TColor colour;
  mutable std::atomic<int> draws{0};
  explicit CountingPicture(TColor c) : colour(c) {}
  void draw(uint8_t* bits, int stride, int width, int height) const override {
    ++draws;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t* p = bits + y * stride + x * 3;
        p[0] = GetBValue(colour);
        p[1] = GetGValue(colour);
        p[2] = GetRValue(colour);
      }
  }
};

}  // namespace

// A picture kept unconverted is drawn once, on the first read, and stands for the pixels until
// anything may have written them; copies carry it along.
TEST(Bitmap, SourcePictureStandsForThePixelsUntilAWrite) {
  auto picture = std::make_shared<CountingPicture>(RGB(10, 20, 30));
  TBitmap b(4, 3);
  b.setAcceptsSourcePictures(true);
  b.setSourcePicture(picture);
  EXPECT_EQ(picture->draws, 0);
  EXPECT_EQ(b.sourcePicture(), picture.get());
  const TBitmap& reading = b;
  EXPECT_EQ(reading.pixel(3, 2), RGB(10, 20, 30));
  EXPECT_EQ(reading.scanLine(1)[0], 30);
  EXPECT_EQ(picture->draws, 1);
  EXPECT_EQ(b.sourcePicture(), picture.get());
  TBitmap copy = b, assigned;
  assigned.assign(b);
  EXPECT_EQ(copy.sourcePicture(), picture.get());
  EXPECT_EQ(assigned.sourcePicture(), picture.get());
  EXPECT_TRUE(copy.samePixels(b));
  TBitmap moved = std::move(copy);
  EXPECT_EQ(moved.sourcePicture(), picture.get());

  // Every way of writing ends it, and a pending picture is drawn before a write that keeps
  // pixels; full overwrites skip drawing it.
  const struct {
    const char* what;
    std::function<void(TBitmap&)> write;
    bool drawsFirst;
  } writes[] = {
      {"scanLine", [](TBitmap& t) { t.scanLine(0)[0] = 1; }, true},
      {"bits", [](TBitmap& t) { t.bits()[0] = 1; }, true},
      {"setPixel", [](TBitmap& t) { t.setPixel(0, 0, clWhite); }, true},
      {"asImage", [](TBitmap& t) { t.asImage(); }, true},
      {"canvas", [](TBitmap& t) { TCanvas(t).fillRect(0, 0, 1, 1, clRed); }, true},
      {"setSize", [](TBitmap& t) { t.setSize(5, 3); }, true},
      {"fill", [](TBitmap& t) { t.fill(clRed); }, false},
      {"assign", [](TBitmap& t) { t.assign(TBitmap(4, 3)); }, false},
      {"fromImage", [](TBitmap& t) { t.fromImage(QImage(4, 3, QImage::Format_RGB32)); }, false},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    auto p = std::make_shared<CountingPicture>(RGB(1, 2, 3));
    TBitmap t(4, 3);
    t.setAcceptsSourcePictures(true);
    t.setSourcePicture(p);
    w.write(t);
    EXPECT_EQ(t.sourcePicture(), nullptr);
    EXPECT_EQ(p->draws, w.drawsFirst ? 1 : 0);
    if (w.drawsFirst) {
      EXPECT_EQ(t.pixel(2, 2), RGB(1, 2, 3));
    }
  }

  // A bitmap that does not take pictures unconverted draws them at once and keeps nothing.
  TBitmap plain(4, 3);
  auto p = std::make_shared<CountingPicture>(RGB(7, 8, 9));
  plain.setSourcePicture(p);
  EXPECT_EQ(p->draws, 1);
  EXPECT_EQ(plain.sourcePicture(), nullptr);
  EXPECT_EQ(plain.pixel(0, 0), RGB(7, 8, 9));
}

// Rows asked for from several threads at once see the picture drawn exactly once.
TEST(Bitmap, SourcePictureIsDrawnOnceWhateverThreadAsksFirst) {
  for (int round = 0; round < 20; ++round) {
    auto picture = std::make_shared<CountingPicture>(RGB(200, 100, 50));
    TBitmap b(64, 64);
    b.setAcceptsSourcePictures(true);
    b.setSourcePicture(picture);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int y = t; y < 64; y += 4)
          if (b.scanLine(y)[63 * 3 + 2] != 200) ++wrong;
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(picture->draws, 1);
  }
}
