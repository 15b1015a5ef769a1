#include <gtest/gtest.h>

#include <functional>

#include "FrameFixtures.h"
#include "common/EffectHost.h"
#include "effects/MyFilters.h"
#include "platform/Jpeg.h"
#include "platform/Numbers.h"

using namespace kv;
using kvtest::allBytes;
using kvtest::eachByte;
using kvtest::EffectHost;
using kvtest::randomFrame;
using kvtest::sameBytes;
using kvtest::uniformFrame;
using kvtest::within255;

namespace {

// Runs one Apply of a filter of class T on a copy of `in` with the given parameters.
template <typename T>
TBitmap applied(const TBitmap& in, Extended level, Extended size = 0, TColor color = 0) {
  EffectHost host;
  host.params.Level = level;
  host.params.Size = size;
  host.params.Color = color;
  T filter(&host.bridge);
  TBitmap frame = in;
  filter.Frame = &frame;
  EXPECT_TRUE(filter.Apply(0, 0));
  return frame;
}

}  // namespace

TEST(Filters, DeclareTheirParametersInOrder) {
  using Decl = std::vector<std::pair<int, QString>>;
  const struct {
    const char* name;
    std::function<std::unique_ptr<TCustomFilter>(TAddOnBridge*)> make;
    Decl expected;
  } cases[] = {
      {"brightness",
       [](TAddOnBridge* b) { return std::make_unique<TBrightnessFilter>(b); },
       {{3, "Level"}}},
      {"colour",
       [](TAddOnBridge* b) { return std::make_unique<TColorFilter>(b); },
       {{3, "Level"}, {5, "Base enchanged color"}}},
      {"tv shop",
       [](TAddOnBridge* b) { return std::make_unique<TPolyFilter>(b); },
       {{3, "Number of windows"}}},
      {"zoom",
       [](TAddOnBridge* b) { return std::make_unique<TZoomFilter>(b); },
       {{3, "Zooming level"}, {1, "Zoom focus point"}}},
      {"sepia",
       [](TAddOnBridge* b) { return std::make_unique<TSepiaFilter>(b); },
       {{3, "Brightness"}, {2, "Sepia level"}}},
      {"mirror",
       [](TAddOnBridge* b) { return std::make_unique<TMirrorFilter>(b); },
       {{3, "Using left/right side"}}},
      {"sketch",
       [](TAddOnBridge* b) { return std::make_unique<TSketchFilter>(b); },
       {{3, "Level"}}},
      {"blur", [](TAddOnBridge* b) { return std::make_unique<TBlurFilter>(b); }, {}},
      {"negative", [](TAddOnBridge* b) { return std::make_unique<TNegativeFilter>(b); }, {}},
      {"freeze", [](TAddOnBridge* b) { return std::make_unique<TFreezeFilter>(b); }, {}},
      {"step back", [](TAddOnBridge* b) { return std::make_unique<TStepBackFilter>(b); }, {}},
  };
  for (const auto& tc : cases) {
    EffectHost host;
    auto filter = tc.make(&host.bridge);
    EXPECT_EQ(host.declared, tc.expected) << tc.name;
  }
}

// Each convolution filter runs its own kernel; a failing parameter query leaves the frame.
TEST(Filters, ConvolutionFiltersUseTheirKernels) {
  const struct {
    std::function<std::unique_ptr<TConvolveFilter>(TAddOnBridge*)> make;
    int kernel;
  } cases[] = {
      {[](TAddOnBridge* b) { return std::make_unique<TLaplaceFilter>(b); }, 0},
      {[](TAddOnBridge* b) { return std::make_unique<TEdgeFilter>(b); }, 2},
      {[](TAddOnBridge* b) { return std::make_unique<TSharpenFilter>(b); }, 3},
      {[](TAddOnBridge* b) { return std::make_unique<TEnchangeFilter>(b); }, 4},
      {[](TAddOnBridge* b) { return std::make_unique<TEmbossFilter>(b); }, 5},
      {[](TAddOnBridge* b) { return std::make_unique<TSoftenFilter>(b); }, 6},
      {[](TAddOnBridge* b) { return std::make_unique<TBlurFilter>(b); }, 7},
  };
  const TBitmap in = randomFrame(37, 23, 11);
  for (const auto& tc : cases) {
    EffectHost host;
    host.params.Level = 0.25L;
    auto filter = tc.make(&host.bridge);
    TBitmap frame = in, expected = in;
    filter->Frame = &frame;
    EXPECT_TRUE(filter->Apply(3, 3));
    TConvolve().Apply(&expected, uint8_t(tc.kernel), 0);
    EXPECT_TRUE(sameBytes(frame, expected)) << tc.kernel;
    EXPECT_EQ(filter->Engine.Kernel, tc.kernel);
    EXPECT_EQ(filter->Engine.Level, 0.25L);

    host.answer = false;
    frame = in;
    EXPECT_FALSE(filter->Apply(4, 4));
    EXPECT_TRUE(sameBytes(frame, in));
  }
}

TEST(Filters, SketchThresholdFollowsTheLevel) {
  const struct {
    Extended level;
    int threshold;
  } cases[] = {{-1, 0}, {0, 128}, {1, 255}, {0.5L, 191}, {-0.5L, 64}, {-7, -255}, {9, 510}};
  for (const auto& tc : cases)
    EXPECT_EQ(TSketchFilter::Threshold(tc.level), tc.threshold) << double(tc.level);

  const TBitmap in = randomFrame(29, 17, 4);
  EXPECT_TRUE(allBytes(applied<TSketchFilter>(in, -1), 255));  // threshold 0: all white
  // Level 1: white only where the Laplace response is 0 (a uniform frame everywhere).
  EXPECT_TRUE(allBytes(applied<TSketchFilter>(uniformFrame(5, 5, 90), 1), 255));
  for (Extended level : {-0.3L, 0.0L, 1.0L}) {
    TBitmap expected = in;
    TConvolve().Apply(&expected, 0, 0);
    const int t = TSketchFilter::Threshold(level);
    for (int y = 0; y < in.height(); ++y)
      for (int x = 0; x < in.width(); ++x) {
        uint8_t* p = expected.scanLine(y) + x * 3;
        p[0] = p[1] = p[2] = 255 - (p[0] + p[1] + p[2]) / 3 >= t ? 255 : 0;
      }
    EXPECT_TRUE(sameBytes(applied<TSketchFilter>(in, level), expected)) << double(level);
  }
}

TEST(Filters, Brightness) {
  const TBitmap in = randomFrame(31, 9, 2);
  EXPECT_TRUE(sameBytes(applied<TBrightnessFilter>(in, 0), in));
  const struct {
    Extended level;
    int factor;
  } cases[] = {{1, 1000}, {-1, 0}, {0.5L, 750}, {-0.001L, 500}, {-2, -500}, {3, 2000}};
  for (const auto& tc : cases) {
    EXPECT_EQ(TBrightnessFilter::Factor(tc.level), tc.factor);
    EXPECT_TRUE(sameBytes(
        applied<TBrightnessFilter>(in, tc.level),
        eachByte(in, [&](int b,
                         int) { return within255(static_cast<long long>(b) * tc.factor / 500); })))
        << double(tc.level);
  }
  EXPECT_TRUE(allBytes(applied<TBrightnessFilter>(in, -1), 0));
  EXPECT_TRUE(allBytes(applied<TBrightnessFilter>(uniformFrame(3, 3, 200), 1), 255));
  EXPECT_TRUE(allBytes(applied<TBrightnessFilter>(uniformFrame(3, 3, 100), 1), 200));
}

TEST(Filters, LightTemperature) {
  const TBitmap in = randomFrame(19, 13, 3);
  const TColor color = RGB(250, 128, 3);
  const int channel[3] = {3, 128, 250};
  const struct {
    Extended level;
    int weight;
  } cases[] = {{-1, 0}, {1, 4000}, {0, 2000}, {0.5L, 3000}, {-3, 0}, {5, 10000}, {9, 10000}};
  for (const auto& tc : cases) {
    EXPECT_EQ(TColorFilter::Weight(tc.level), tc.weight) << double(tc.level);
    EXPECT_TRUE(sameBytes(applied<TColorFilter>(in, tc.level, 0, color),
                          eachByte(in,
                                   [&](int b, int c) {
                                     return (channel[c] * tc.weight + b * (10000 - tc.weight)) /
                                            10000;
                                   })))
        << double(tc.level);
  }
  EXPECT_TRUE(sameBytes(applied<TColorFilter>(in, -1, 0, color), in));
}

TEST(Filters, TvShopWall) {
  const struct {
    Extended level;
    int width, height, count;
  } counts[] = {{-1, 100, 100, 1}, {0, 100, 100, 5}, {1, 100, 100, 10}, {1, 4, 30, 4},
                {1, 30, 3, 3},     {50, 20, 20, 20}, {-5, 50, 50, -17}};
  for (const auto& tc : counts)
    EXPECT_EQ(TPolyFilter::Count(tc.level, tc.width, tc.height), tc.count) << double(tc.level);

  const TBitmap in = randomFrame(11, 12, 8);
  EXPECT_TRUE(sameBytes(applied<TPolyFilter>(in, -1), in));
  // Level 0: 5 x 5 cells of 2 x 2; each cell shows the pixels under the centres of the frame's
  // 5 x 5 parts; column 10 and rows 10, 11 keep the frame.
  const TBitmap wall = applied<TPolyFilter>(in, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 11; ++x) {
      const TColor expected = (x >= 10 || y >= 10) ? in.pixel(x, y)
                                                   : in.pixel(((2 * (x % 2) + 1) * 11) / 4,
                                                              ((2 * (y % 2) + 1) * 12) / 4);
      EXPECT_EQ(wall.pixel(x, y), expected) << x << "," << y;
    }
  // More windows than pixels: every pixel becomes its own 1 x 1 cell of the frame's centre.
  EXPECT_TRUE(allBytes(applied<TPolyFilter>(uniformFrame(3, 2, 40), 1), 40));
}

TEST(Filters, Zoom) {
  const TBitmap in = randomFrame(40, 20, 5);
  for (Extended level : {-1.0L, -1.5L, -30.0L})
    EXPECT_TRUE(allBytes(applied<TZoomFilter>(in, level), 0)) << double(level);

  EffectHost host;
  TZoomFilter zoom(&host.bridge);
  TBitmap frame = in;
  zoom.Frame = &frame;
  // Factor 1 at the centre: once the bridge bitmap has the frame's size, the frame is redrawn as
  // it is (the first frame on a new bridge is offset by half of the empty bitmap: nothing).
  ASSERT_TRUE(zoom.Apply(0, 0));
  EXPECT_EQ(host.bridge.WorkBitmap.width(), 40);
  frame = in;
  ASSERT_TRUE(zoom.Apply(1, 1));
  EXPECT_TRUE(sameBytes(frame, in));
  // Factor 0.5: a 20 x 10 picture centred on black, from the second frame on.
  host.params.Level = -0.5L;
  for (int i = 0; i < 2; ++i) {
    frame = in;
    ASSERT_TRUE(zoom.Apply(2 + i, 2 + i));
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
      EXPECT_EQ(frame.pixel(x, y), inside ? in.pixel((x - 10) * 2 + 1, (y - 5) * 2 + 1) : clBlack)
          << x << "," << y;
    }
  // Factor 2 with the point 5 pixels right of the centre: the top-left corner of the doubled
  // frame sits at x = 5, y = 0 (again from the second frame on, the bridge bitmap having been
  // left at 20 x 10).
  host.params.Level = 1;
  host.params.X = 5;
  for (int i = 0; i < 2; ++i) {
    frame = in;
    ASSERT_TRUE(zoom.Apply(4 + i, 4 + i));
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      EXPECT_EQ(frame.pixel(x, y), x < 5 ? clBlack : in.pixel((x - 5) / 2, y / 2)) << x << "," << y;
}

TEST(Filters, Sepia) {
  const TBitmap in = randomFrame(23, 7, 6);
  const struct {
    Extended level, size;
    int b, s;
  } cases[] = {{0, -1, 500, 1000}, {0, 1, 500, 0},       {1, 0, 1000, 500},
               {-1, 0, 0, 500},    {-2, -1, -500, 1000}, {2, -1, 1500, 1000}};
  for (const auto& tc : cases) {
    TBitmap expected = in;
    for (int y = 0; y < in.height(); ++y)
      for (int x = 0; x < in.width(); ++x) {
        uint8_t* p = expected.scanLine(y) + x * 3;
        const int g = within255((p[0] + p[1] + p[2]) / 3 * tc.b / 1000);
        p[0] = uint8_t(within255(g * tc.s / 1000));
        p[1] = p[2] = uint8_t(g);
      }
    EXPECT_TRUE(sameBytes(applied<TSepiaFilter>(in, tc.level, tc.size), expected))
        << double(tc.level) << " " << double(tc.size);
  }
  // Size -1 and level 1: plain grey at full brightness.
  const TBitmap grey = applied<TSepiaFilter>(in, 1, -1);
  for (int x = 0; x < in.width(); ++x) {
    const uint8_t* p = in.scanLine(3) + x * 3;
    const uint8_t g = uint8_t((p[0] + p[1] + p[2]) / 3);
    EXPECT_EQ(grey.pixel(x, 3), RGB(g, g, g));
  }
}

TEST(Filters, MirrorAndNegative) {
  TBitmap in(5, 1);
  for (int x = 0; x < 5; ++x) in.setPixel(x, 0, RGB(uint8_t(x), 0, 0));
  const struct {
    Extended level;
    int after[5];
  } cases[] = {{-1, {0, 1, 2, 1, 0}}, {0, {0, 1, 2, 1, 0}}, {0.01L, {4, 3, 2, 3, 4}}};
  for (const auto& tc : cases) {
    const TBitmap out = applied<TMirrorFilter>(in, tc.level);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.pixel(x, 0), RGB(uint8_t(tc.after[x]), 0, 0));
  }
  // Negative asks for no parameters: it works even when the query would fail.
  const TBitmap frame = randomFrame(13, 5, 9);
  EffectHost host;
  host.answer = false;
  TNegativeFilter negative(&host.bridge);
  TBitmap f = frame;
  negative.Frame = &f;
  negative.Apply(0, 0);
  EXPECT_TRUE(sameBytes(f, eachByte(frame, [](int b, int) { return 255 - b; })));
  negative.Apply(1, 1);
  EXPECT_TRUE(sameBytes(f, frame));
  EXPECT_EQ(host.queries, 0);
}

TEST(Filters, FreezeHoldsTheFirstFrameLargerThan32) {
  EffectHost host;
  TFreezeFilter freeze(&host.bridge);
  // Before any Prepare nothing is held and nothing changes.
  TBitmap f = randomFrame(40, 40, 1);
  const TBitmap f0 = f;
  freeze.Frame = &f;
  freeze.Apply(0, 0);
  EXPECT_TRUE(sameBytes(f, f0));

  freeze.Prepare(100);
  EXPECT_EQ(freeze.State, -1);
  // Frames of 32 pixels or fewer in either direction pass and are not held.
  for (auto [w, h] : {std::pair{40, 30}, {32, 100}, {100, 32}}) {
    TBitmap small = randomFrame(w, h, uint32_t(w + h));
    const TBitmap small0 = small;
    freeze.Frame = &small;
    freeze.Apply(1, 1);
    EXPECT_TRUE(sameBytes(small, small0));
    EXPECT_EQ(freeze.State, -1);
  }
  const TBitmap first = randomFrame(320, 240, 2);
  for (int position = 0; position < 4; ++position) {
    TBitmap frame = position == 0 ? first : randomFrame(320, 240, uint32_t(10 + position));
    freeze.Frame = &frame;
    freeze.Apply(position, position);
    EXPECT_TRUE(sameBytes(frame, first)) << position;
  }
  EXPECT_EQ(freeze.State, 0);
  // The 33 x 33 frame after a new Prepare is held.
  freeze.Prepare(10);
  TBitmap edge = randomFrame(33, 33, 3);
  const TBitmap edge0 = edge;
  freeze.Frame = &edge;
  freeze.Apply(0, 0);
  TBitmap later = randomFrame(33, 33, 4);
  freeze.Frame = &later;
  freeze.Apply(1, 1);
  EXPECT_TRUE(sameBytes(later, edge0));
}

namespace {

// Frame k of a run: uniform grey 20 + 20 k, which a JPEG copy keeps within a step or two.
TBitmap numbered(int k) {
  return uniformFrame(48, 40, uint8_t(20 + 20 * k));
}

// The number of the frame a picture shows (-1 when none is close).
int numberOf(const TBitmap& b) {
  const int v = GetRValue(b.pixel(20, 20));
  for (int k = 0; k < 12; ++k)
    if (std::abs(v - (20 + 20 * k)) <= 3) return k;
  return -1;
}

std::vector<int> run(TStepBackFilter& filter, const std::vector<int>& positions) {
  std::vector<int> shown;
  for (int p : positions) {
    TBitmap frame = numbered(p);
    filter.Frame = &frame;
    filter.Apply(p, p);
    shown.push_back(numberOf(frame));
  }
  return shown;
}

}  // namespace

TEST(Filters, StepBackOrder) {
  const struct {
    int frameCount;
    std::vector<int> positions, shown;
  } cases[] = {
      {9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 2, 1, 0, 3, 4, 5}},
      {2, {0, 1}, {0, 1}},
      {6, {0, 1, 2, 3, 4, 5}, {0, 1, 1, 0, 2, 3}},
      // Back to 0 restarts the run; so does a position before the last one.
      {9, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5}, {0, 1, 2, 2, 1, 0, 1, 2, 2, 1, 0}},
      {9, {0, 1, 2, 3, 4, 2, 3, 4}, {0, 1, 2, 2, 1, 2, 2, 3}},
      {9, {-1, 0, 1}, {-1, 0, 1}},  // a negative position does nothing (frame -1 is no number)
  };
  for (const auto& tc : cases) {
    EffectHost host;
    TStepBackFilter filter(&host.bridge);
    filter.Prepare(tc.frameCount);
    EXPECT_EQ(run(filter, tc.positions), tc.shown) << tc.frameCount;
  }
}

TEST(Filters, StepBackKeepsOnlyTheCopiesStillToBeShown) {
  EffectHost host;
  TStepBackFilter filter(&host.bridge);
  filter.Prepare(90);
  const TBitmap first = randomFrame(64, 48, 1);
  size_t most = 0;
  for (int p = 0; p < 90; ++p) {
    TBitmap frame = p == 0 ? first : numbered(p % 12);
    filter.Frame = &frame;
    filter.Apply(p, p);
    if (p == 0) {
      EXPECT_TRUE(sameBytes(frame, first));  // the first third is shown as it is
      ASSERT_EQ(filter.Frames.size(), 1u);
      // Copies are JPEG at quality 90 (a luminance DC step of 3).
      const QByteArray& copy = filter.Frames.front();
      EXPECT_EQ(uint8_t(copy[copy.indexOf(QByteArray("\xFF\xDB", 2)) + 5]), 3);
    }
    most = std::max(most, filter.Frames.size());
  }
  EXPECT_EQ(most, 30u);
  EXPECT_EQ(filter.PlayIndex, 59);
  EXPECT_EQ(filter.FirstIndex, 60);
  filter.Prepare(90);
  EXPECT_TRUE(filter.Frames.empty());
  EXPECT_EQ(filter.PlayIndex, -1);
}
