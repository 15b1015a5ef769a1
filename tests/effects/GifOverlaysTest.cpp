// The GIF animation overlays: frame timing, composition of partial frames, indexes past the
// colour table, the transparent variant, the file facts, damaged and oversized files, and
// animations written by the ffmpeg command line.
#include <gtest/gtest.h>

#include "FrameFixtures.h"
#include "OverlayFixtures.h"
#include "common/EffectHost.h"
#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "effects/MyGifOverlays.h"

using namespace kv;
using namespace kvtest;

namespace {

const std::vector<TColor> kColors = {clRed, clLime, clBlue, clWhite};

// A 4 x 3 animation of solid frames in colours 0, 1, 2 ... with the given delays.
QByteArray solidAnimation(std::vector<int> delays) {
  std::vector<GifFrameSpec> frames;
  for (size_t i = 0; i < delays.size(); ++i)
    frames.push_back({0, 0, 4, 3, std::vector<uint8_t>(12, uint8_t(i % 4)), {}, delays[i]});
  return gifBytes(4, 3, kColors, frames);
}

// An overlay loaded from bytes written to a file.
struct Loaded {
  TempDir dir;
  EffectHost host;
  TGIFAnimOverlay overlay{&host.bridge};
  explicit Loaded(const QByteArray& bytes) {
    writeAll(dir.file("a.gif"), bytes);
    overlay.SetFileName(dir.file("a.gif"));
  }
};

}  // namespace

TEST(GifOverlays, DeclareTheirParameters) {
  for (int trans = 0; trans < 2; ++trans) {
    EffectHost host;
    std::unique_ptr<TGIFAnimOverlay> overlay =
        trans ? std::make_unique<TGIFTransAnimOverlay>(&host.bridge)
              : std::make_unique<TGIFAnimOverlay>(&host.bridge);
    EXPECT_EQ(host.declared, (std::vector<std::pair<int, QString>>{{1, ""}}));
    EXPECT_EQ(overlay->SourceKind, 4);
    EXPECT_TRUE(overlay->UsesPicture);
    EXPECT_FALSE(overlay->HasDuration);
  }
}

// Each frame shows from the end of the one before; a time equal to a running sum already shows
// the next frame; after the last the animation is over. A delay of 0 counts as 10 hundredths.
TEST(GifOverlays, FrameTiming) {
  const struct {
    std::vector<int> delays;
    Extended duration;
    bool hasDuration;
    std::vector<std::pair<Extended, int>> times;  // time, frame (-1: nothing)
  } cases[] = {
      {{10, 20, 30},
       0.6L,
       true,
       {{-1, 0},
        {0, 0},
        {0.05L, 0},
        {0.1L, 1},
        {0.15L, 1},
        {0.29L, 1},
        {0.3L, 2},
        {0.31L, 2},
        {0.59L, 2},
        {0.6L, -1},
        {0.61L, -1},
        {100, -1}}},
      {{0, 0}, 0.2L, true, {{0.05L, 0}, {0.15L, 1}, {0.2L, -1}}},
      {{-1, 25}, 0.35L, true, {{0.09L, 0}, {0.1L, 1}, {0.34L, 1}, {0.35L, -1}}},  // no control
      {{50}, 0.5L, false, {{0.49L, 0}, {0.5L, -1}}},
  };
  for (const auto& c : cases) {
    Loaded gif(solidAnimation(c.delays));
    EXPECT_EQ(gif.overlay.SourceDuration, c.duration) << c.delays.size();
    EXPECT_EQ(gif.overlay.HasDuration, c.hasDuration) << c.delays.size();
    for (auto [time, frame] : c.times) {
      EXPECT_EQ(gif.overlay.FrameAt(time), frame) << "time " << double(time);
      TBitmap out = uniformFrame(10, 9, 7);
      gif.overlay.Frame = &out;
      ASSERT_TRUE(gif.overlay.RenderFrame(0, 0, time, 25));
      const TColor expected = frame < 0 ? RGB(7, 7, 7) : kColors[size_t(frame % 4)];
      EXPECT_EQ(out.pixel(5, 4), expected) << "time " << double(time);
      EXPECT_EQ(out.pixel(3, 3), expected) << "time " << double(time);  // the top-left corner
      EXPECT_EQ(out.pixel(2, 3), RGB(7, 7, 7));
    }
  }
}

// A frame covering part of the screen shows the frame before around it; its transparent
// pixels show the frame before; indexes past its colour table are black.
TEST(GifOverlays, PartialFramesAndIndexesPastTheTable) {
  GifFrameSpec first{0, 0, 4, 3, std::vector<uint8_t>(12, 0), {}, 10};
  GifFrameSpec second{1, 1, 2, 2, {1, 5, 3, 9}, {clBlack, clLime, clBlue, clWhite}, 10, 3};
  GifFrameSpec third{3, 0, 1, 1, {200}, {}, 10};  // global table of four colours
  Loaded gif(gifBytes(4, 3, kColors, {first, second, third}));
  ASSERT_EQ(gif.overlay.Frames.size(), 3u);
  const TColor r = clRed, g = clLime, k = clBlack;
  const TColor expected[3][3][4] = {
      {{r, r, r, r}, {r, r, r, r}, {r, r, r, r}},
      {{r, r, r, r}, {r, g, k, r}, {r, r, k, r}},
      {{r, r, r, k}, {r, g, k, r}, {r, r, k, r}},
  };
  for (int f = 0; f < 3; ++f) {
    TBitmap out(4, 3);
    gif.overlay.Frame = &out;
    ASSERT_TRUE(gif.overlay.RenderFrame(0, 0, f * 0.1L + 0.05L, 25));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out.pixel(x, y), expected[f][y][x]) << f << ": " << x << "," << y;
  }
}

// The transparent variant leaves the frame wherever the animation frame has its top-left colour.
TEST(GifOverlays, TransparentVariantKeysTheTopLeftColour) {
  GifFrameSpec first{0, 0, 4, 3, {0, 1, 0, 2, 1, 0, 0, 0, 3, 3, 0, 0}, {}, 10};
  const QByteArray bytes = gifBytes(4, 3, kColors, {first});
  TempDir dir;
  writeAll(dir.file("t.gif"), bytes);
  EffectHost host;
  host.params.X = -1;
  TGIFTransAnimOverlay overlay(&host.bridge);
  overlay.SetFileName(dir.file("t.gif"));
  const TBitmap frame = randomFrame(12, 9, 13);
  TBitmap out = frame;
  overlay.Frame = &out;
  ASSERT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
  const TColor key = clRed;
  EXPECT_TRUE(sameBytes(out, placedOver(frame, overlay.Frames[0], {3, 3}, &key)));
  EXPECT_FALSE(sameBytes(out, frame));
}

TEST(GifOverlays, InfoAndDamagedFiles) {
  GifFrameSpec a{0, 0, 4, 3, std::vector<uint8_t>(12, 1), {}, 10, 2};
  GifFrameSpec b{0, 0, 2, 2, {0, 1, 2, 3}, {}, 20};
  TempDir dir;
  writeAll(dir.file("a.gif"), gifBytes(4, 3, kColors, {a, b, b}, "GIF87a"));
  writeAll(dir.file("cut.gif"), gifBytes(4, 3, kColors, {a}).left(30));
  writeAll(dir.file("text.gif"), QByteArray("no picture in here at all"));
  // A screen of 16384 x 16384 and three tiny images: the composed frames would not fit.
  writeAll(dir.file("huge.gif"), gifBytes(16384, 16384, kColors, {b, b, b}));

  EffectHost host;
  TGIFAnimOverlay overlay(&host.bridge);
  QStringList lines;
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"GIF animation is not yet loaded."});
  overlay.SetFileName(dir.file("a.gif"));
  EXPECT_TRUE(overlay.GetInfo(lines));
  EXPECT_EQ(lines,
            QStringList({"GIF animation", "Width:  4", "Height: 3", "Frames: 3",
                         "Duration: 0h:00m:00s:50ms", "Transparent: Yes", "GIF version : 87a",
                         "BitsPerPixel:  2", "ColorResolution:  8", "AspectRatio:  0"}));

  for (const char* name : {"cut.gif", "text.gif", "huge.gif"}) {
    EXPECT_THROW(overlay.SetFileName(dir.file(name)), EInvalidGraphic) << name;
    EXPECT_TRUE(overlay.Frames.empty()) << name;
    EXPECT_EQ(overlay.SourceDuration, 0) << name;
    EXPECT_FALSE(overlay.GetInfo(lines));
    EXPECT_EQ(lines, QStringList{"GIF animation format is unknown."});
    TBitmap out = uniformFrame(4, 4, 9);
    overlay.Frame = &out;
    EXPECT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
    EXPECT_TRUE(allBytes(out, 9));
  }
  overlay.SetFileName(dir.file("missing.gif"));
  EXPECT_TRUE(overlay.Frames.empty());
  EXPECT_FALSE(overlay.GetInfo(lines));
}

// An animation from the ffmpeg command line (frames cut to what changed, unchanged pixels
// transparent) composes into the pictures ffmpeg itself decodes.
TEST(GifOverlays, AnimationsFromFfmpeg) {
  TempDir dir;
  const QString file = dir.file("anim.gif");
  const ToolResult made = runTool(
      "ffmpeg",
      {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=40x30:rate=10", "-frames:v", "5", file});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  const ToolResult decoded =
      runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  ASSERT_EQ(decoded.exitCode, 0);
  ASSERT_EQ(decoded.out.size(), 5 * 40 * 30 * 3);

  EffectHost host;
  TGIFAnimOverlay overlay(&host.bridge);
  overlay.SetFileName(file);
  ASSERT_EQ(overlay.Frames.size(), 5u);
  EXPECT_EQ(overlay.SourceDuration, 0.5L);
  EXPECT_TRUE(overlay.HasDuration);
  for (int f = 0; f < 5; ++f) {
    TBitmap theirs(40, 30);
    for (int y = 0; y < 30; ++y)
      std::memcpy(theirs.scanLine(y), decoded.out.constData() + (f * 30 + y) * 40 * 3, 40 * 3);
    TBitmap out(40, 30);
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(f, f, f * 0.1L + 0.01L, 25));
    EXPECT_TRUE(sameBytes(out, theirs)) << "frame " << f;
  }
}
