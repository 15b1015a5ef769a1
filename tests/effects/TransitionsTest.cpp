/*
 * Tests five frame transitions by running each through a test host and checking the frame pixel by
 * pixel against what each source should show. The execute helper builds a transition on the host's
 * bridge, fills a fresh frame with a stale colour, points Frame at it and calls Execute. Coded
 * sources put column, row and source number into every pixel, so any expected pixel can be
 * computed from its position alone. The tests also check nil sources, progress outside 0 to 1,
 * sources of other sizes, and which sources a transition darkens in place.
 */
#include <gtest/gtest.h>

#include "FrameFixtures.h"
#include "common/EffectHost.h"
#include "effects/MyTransitions.h"

using namespace kv;
using kvtest::allBytes;
using kvtest::EffectHost;
using kvtest::sameBytes;
using kvtest::uniformFrame;

namespace {

// A pixel still holding this colour was never written by the transition; it differs from black so
// that "drew black" and "drew nothing" can be told apart.
constexpr TColor kStale = RGB(1, 2, 3);  // what the frame held before

// Pixel (x, y) of a source: its column and row, and which source it is (1 from, 2 to).
TBitmap coded(int w, int h, uint8_t which) {
  TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.setPixel(x, y, RGB(uint8_t(x % 256), uint8_t(y + x / 256), which));
  return b;
}
// Must match the formula in coded exactly, since every expected pixel is built from it.
TColor codeOf(int x, int y, uint8_t which) {
  return RGB(uint8_t(x % 256), uint8_t(y + x / 256), which);
}

template <typename T>
TBitmap execute(TBitmap* from, TBitmap* to, Extended p, int w, int h) {
  EffectHost host;
  T t(&host.bridge);
  TBitmap frame(w, h);
  frame.fill(kStale);
  t.Frame = &frame;
  // Every case here, including those with nil sources, expects Execute to report success.
  EXPECT_TRUE(t.Execute(from, to, p));
  return frame;
}

}  // namespace

// What each column (row) shows: the source's column it comes from, or black.
TEST(Transitions, SlideOffsets) {
  const struct {
    bool from, to;
    Extended p;
  } cases[] = {{true, true, 0},     {true, true, 1},     {true, true, 0.5L}, {true, true, 0.3L},
               {true, false, 0.5L}, {false, true, 0.5L}, {true, false, 1},   {false, true, 0},
               {true, true, -2},    {true, true, 7}};
  for (bool horizontal : {true, false})
    for (const auto& tc : cases) {
      // 720 by 2 and 3 by 576 give the sliding axis many steps while keeping the other axis small.
      const int w = horizontal ? 720 : 3, h = horizontal ? 2 : 576;
      TBitmap from = coded(w, h, 1), to = coded(w, h, 2);
      const TBitmap frame = horizontal
                                ? execute<TTransHorzSlide>(tc.from ? &from : nullptr,
                                                           tc.to ? &to : nullptr, tc.p, w, h)
                                : execute<TTransVertSlide>(tc.from ? &from : nullptr,
                                                           tc.to ? &to : nullptr, tc.p, w, h);
      const int extent = horizontal ? w : h;
      const Extended p = std::clamp<Extended>(tc.p, 0, 1);
      // Progress is clamped to 0..1, then extent * p is rounded to the nearest integer: 576 * 0.3
      // = 172.8 gives 173, and p = -2 gives 0.
      const int offset = int(std::nearbyint(double(extent * p)));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int along = horizontal ? x : y;
          TColor expected = clBlack;
          // From, shifted by offset, covers positions below extent - offset, and To enters over
          // the last offset positions. The two ranges never overlap, and anything in neither is
          // black.
          if (tc.from && along + offset < extent)
            expected = horizontal ? codeOf(x + offset, y, 1) : codeOf(x, y + offset, 1);
          if (tc.to && along >= extent - offset)
            expected = horizontal ? codeOf(x - (extent - offset), y, 2)
                                  : codeOf(x, y - (extent - offset), 2);
          ASSERT_EQ(frame.pixel(x, y), expected)
              << (horizontal ? "horizontal" : "vertical") << " p " << double(tc.p) << " from "
              << tc.from << " to " << tc.to << " at " << x << "," << y;
        }
    }
  // At 0.5 on 720 pixels: From's right half on the left, To's left half on the right.
  TBitmap from = coded(720, 1, 1), to = coded(720, 1, 2);
  const TBitmap half = execute<TTransHorzSlide>(&from, &to, 0.5L, 720, 1);
  // 720 * 0.5 = 360, so frame column 0 is From's column 360 and column 360 is To's column 0.
  EXPECT_EQ(half.pixel(0, 0), codeOf(360, 0, 1));
  EXPECT_EQ(half.pixel(360, 0), codeOf(0, 0, 2));
}

TEST(Transitions, DimmingLevels) {
  // from set, to set, p, which source is shown (1 from, 2 to), bytes lowered by
  const struct {
    bool from, to;
    Extended p;
    int shown, level;
  } cases[] = {
      {true, true, 0, 1, 0},       {true, true, 0.25L, 1, 128}, {true, true, 0.5L, 1, 255},
      {true, true, 0.75L, 2, 128}, {true, true, 1, 2, 0},       {true, true, 0.6L, 2, 204},
      {true, false, 0.3L, 1, 76},  {true, false, 1, 1, 255},    {false, true, 0.3L, 2, 178},
      {false, true, 1, 2, 0},
  };
  for (const auto& tc : cases) {
    TBitmap from = uniformFrame(6, 4, 200), to = uniformFrame(6, 4, 150);
    const TBitmap frame =
        execute<TTransDimmed>(tc.from ? &from : nullptr, tc.to ? &to : nullptr, tc.p, 6, 4);
    // The shown source's byte lowered by level, floored at 0: at p 0.25, 200 - 128 = 72.
    const int value = std::max((tc.shown == 1 ? 200 : 150) - tc.level, 0);
    EXPECT_TRUE(allBytes(frame, value)) << double(tc.p);
    // The shown source itself was darkened; the other one is untouched.
    EXPECT_TRUE(allBytes(tc.shown == 1 ? from : to, value));
    // The source that is not shown keeps its original value.
    EXPECT_TRUE(allBytes(tc.shown == 1 ? to : from, tc.shown == 1 ? 150 : 200));
  }
  TBitmap untouched(6, 4);
  untouched.fill(kStale);
  // With both sources nil, nothing is drawn and the frame keeps its stale fill.
  EXPECT_TRUE(sameBytes(execute<TTransDimmed>(nullptr, nullptr, 0.5L, 6, 4), untouched));
}

TEST(Transitions, OpeningEyesBands) {
  // height, from set, to set, p, first and last visible row (-1: none), source shown
  const struct {
    int h;
    bool from, to;
    Extended p;
    int first, last, shown;
  } cases[] = {
      {5, true, false, 1, 2, 2, 1},    // only the middle row of an odd height
      {4, true, false, 1, -1, -1, 1},  // nothing of an even one
      {10, true, false, 0, 0, 9, 1},    {10, true, true, 0.25L, 2, 7, 1},
      {10, true, true, 0.5L, 5, 4, 1},  // cut 10: rows 5 .. 4, none
      {10, true, true, 0.75L, 2, 7, 2}, {10, true, true, 1, 0, 9, 2},
      {10, false, true, 0.3L, 3, 6, 2},  // cut Round(7) = 7, half 3
  };
  for (const auto& tc : cases) {
    TBitmap from = coded(4, tc.h, 1), to = coded(4, tc.h, 2);
    TBitmap* f = tc.from ? &from : nullptr;
    TBitmap* t = tc.to ? &to : nullptr;
    const TBitmap frame = execute<TTransEyesOpen>(f, t, tc.p, 4, tc.h);
    for (int y = 0; y < tc.h; ++y)
      for (int x = 0; x < 4; ++x) {
        // When first is greater than last, as in the 0.5 case (rows 5 to 4), no row is visible.
        const bool inside = y >= tc.first && y <= tc.last;
        EXPECT_EQ(frame.pixel(x, y), inside ? codeOf(x, y, uint8_t(tc.shown)) : clBlack)
            << "h " << tc.h << " p " << double(tc.p) << " row " << y;
      }
  }
}

TEST(Transitions, DissolveBlendsAndFadesOneSide) {
  TBitmap white = uniformFrame(4, 3, 255), white2 = uniformFrame(4, 3, 255);
  // Blending two identical sources gives back the same value at any progress.
  EXPECT_TRUE(allBytes(execute<TTransDissolve>(&white, &white2, 0.5L, 4, 3), 255));
  const struct {
    int from, to;
    Extended p;
    int expected;
  } cases[] = {{100, 200, 0.25L, 125}, {100, 200, 0, 100}, {100, 200, 1, 200},
               {101, 201, 0.5L, 150},  // Round(50.5) + Round(100.5) = 50 + 100
               {1, 3, 0.5L, 2},        // Round(0.5) + Round(1.5) = 0 + 2
               {255, 255, 0.25L, 255}};
  for (const auto& tc : cases) {
    TBitmap from = uniformFrame(4, 3, uint8_t(tc.from)), to = uniformFrame(4, 3, uint8_t(tc.to));
    EXPECT_TRUE(allBytes(execute<TTransDissolve>(&from, &to, tc.p, 4, 3), tc.expected))
        << double(tc.p);
    EXPECT_TRUE(allBytes(from, tc.from));  // a blend leaves the sources alone
  }
  TBitmap from = uniformFrame(4, 3, 200);
  // With To nil, From is darkened in place by the same 76 that dimming uses at 0.3; with From nil,
  // To's side is lowered by 178.
  EXPECT_TRUE(allBytes(execute<TTransDissolve>(&from, nullptr, 0.3L, 4, 3), 200 - 76));
  EXPECT_TRUE(allBytes(from, 200 - 76));
  TBitmap to = uniformFrame(4, 3, 200);
  EXPECT_TRUE(allBytes(execute<TTransDissolve>(nullptr, &to, 0.3L, 4, 3), 200 - 178));
}

// Sources of another size are read only where they overlap the frame; a nil frame draws nothing.
TEST(Transitions, OtherSizesAndNilFrame) {
  TBitmap smallFrom = uniformFrame(3, 2, 90), bigTo = uniformFrame(9, 7, 30);
  // At p 0 only From shows, and the 3 by 2 source covers just the frame's top-left corner. The
  // dissolve leaves the rest stale, while opening eyes and the slide draw black there.
  const TBitmap dissolved = execute<TTransDissolve>(&smallFrom, &bigTo, 0, 6, 4);
  EXPECT_EQ(dissolved.pixel(2, 1), RGB(90, 90, 90));
  EXPECT_EQ(dissolved.pixel(3, 1), kStale);
  EXPECT_EQ(dissolved.pixel(2, 2), kStale);
  const TBitmap dimmed = execute<TTransDimmed>(&smallFrom, &bigTo, 1, 6, 4);
  // At p 1 only To shows, and the 9 by 7 source covers the whole 6 by 4 frame.
  EXPECT_TRUE(allBytes(dimmed, 30));
  const TBitmap eyes = execute<TTransEyesOpen>(&smallFrom, nullptr, 0, 6, 4);
  EXPECT_EQ(eyes.pixel(2, 1), RGB(90, 90, 90));
  EXPECT_EQ(eyes.pixel(3, 1), clBlack);
  const TBitmap slid = execute<TTransHorzSlide>(&smallFrom, nullptr, 0, 6, 4);
  EXPECT_EQ(slid.pixel(2, 1), RGB(90, 90, 90));
  EXPECT_EQ(slid.pixel(3, 1), clBlack);

  EffectHost host;
  TBitmap a = uniformFrame(4, 4, 10), b = uniformFrame(4, 4, 20);
  TTransHorzSlide h(&host.bridge);
  TTransVertSlide v(&host.bridge);
  TTransDimmed d(&host.bridge);
  TTransEyesOpen e(&host.bridge);
  TTransDissolve s(&host.bridge);
  // Frame is never assigned here, yet each transition still returns true and neither source
  // changes, so none of them darkens or fades a source in place.
  for (TCustomTransition* t : std::initializer_list<TCustomTransition*>{&h, &v, &d, &e, &s})
    EXPECT_TRUE(t->Execute(&a, &b, 0.4L));
  EXPECT_TRUE(allBytes(a, 10));
  EXPECT_TRUE(allBytes(b, 20));
}
