// The movie source over AVI files made by the ffmpeg command line, and the movie overlays over a
// source of our own: displayed sizes, blends, the round cut, failures, information lines.
#include <gtest/gtest.h>

#include <QRect>
#include <functional>

#include "FrameFixtures.h"
#include "OverlayFixtures.h"
#include "common/EffectHost.h"
#include "common/Fixtures.h"
#include "effects/MyMovieInterface.h"
#include "effects/MyMovieOverlays.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using namespace kvtest;

namespace {

// A movie source in memory: every picture is one colour.
class FakeMovie : public TMovieInterface {
 public:
  int32_t width = 320, height = 240, count = 50;
  Extended rate = 25;
  bool open = false, fail = false;
  QString name;
  TColor colour = RGB(200, 200, 200);
  std::vector<Extended> times;

  bool IsOpen() override { return open; }
  Extended GetFrameRate() override { return rate; }
  int32_t GetFrameCount() override { return count; }
  int32_t GetTag() override { return -1; }
  QString GetFileName() override { return name; }
  int32_t GetWidth() override { return width; }
  int32_t GetHeight() override { return height; }
  Extended GetDuration() override { return count / rate; }
  bool Open(const QString& fileName) override {
    name = fileName;
    open = !fileName.contains("bad");
    return open;
  }
  void Close() override { open = false; }
  bool GetFrame(TBitmap& bitmap, Extended time, Extended) override {
    times.push_back(time);
    if (fail) return false;
    bitmap.fill(colour);
    return true;
  }
};

// An effect node with one movie source.
struct MovieHost {
  EffectHost host;
  FakeMovie movie;
  TCustomAddOn* owner = nullptr;
  int freed = 0;
  MovieHost() {
    host.bridge.OnCreateMovie = [this](TCustomAddOn* o) -> TMovieInterface* {
      owner = o;
      return &movie;
    };
    host.bridge.OnFreeMovie = [this](TMovieInterface* m) { freed += m == &movie; };
  }
};

// The rectangle of pixels that differ between two frames (empty when none).
QRect changed(const TBitmap& a, const TBitmap& b) {
  QRect r;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) r |= QRect(x, y, 1, 1);
  return r;
}

// Makes an MJPEG AVI of testsrc2 pictures.
QString makeAvi(TempDir& dir, const QString& name, const QString& size, int rate, int frames) {
  const QString file = dir.file(name);
  const ToolResult r =
      runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=%1:rate=%2").arg(size).arg(rate),
                         "-frames:v", QString::number(frames), "-c:v", "mjpeg", "-q:v", "3", file});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  return file;
}

}  // namespace

// ---- The movie source

// Frame Round(rate x time), halves to even; a time before the start fails; spaces around the
// name are dropped.
TEST(MovieInterface, FramesByTimeAtTheMoviesOwnRate) {
  TempDir dir;
  const QString file = makeAvi(dir, "ten.avi", "64x48", 10, 12);
  TLocalMovieInterface movie(nullptr);
  EXPECT_FALSE(movie.IsOpen());
  EXPECT_EQ(movie.GetTag(), -1);
  ASSERT_TRUE(movie.Open("  " + file + " \t"));
  EXPECT_TRUE(movie.IsOpen());
  EXPECT_EQ(movie.GetFileName(), file);
  EXPECT_EQ(movie.GetFrameRate(), 10);
  EXPECT_EQ(movie.GetFrameCount(), 12);
  EXPECT_EQ(movie.GetDuration(), 1.2L);
  EXPECT_EQ(movie.GetWidth(), 64);
  EXPECT_EQ(movie.GetHeight(), 48);
  EXPECT_EQ(movie.GetTag(), -1);

  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  const auto frameOf = [&](int index) {
    TBitmap b(64, 48);
    EXPECT_TRUE(reader.GetFrame(index, b));
    return b;
  };
  const struct {
    Extended time;
    int frame;
  } cases[] = {{0, 0}, {0.25L, 2}, {0.75L, 8}, {0.34L, 3}, {0.36L, 4}, {1.1L, 11}};
  for (const auto& c : cases) {
    TBitmap got(64, 48);
    ASSERT_TRUE(movie.GetFrame(got, c.time, 25)) << double(c.time);
    EXPECT_TRUE(sameBytes(got, frameOf(c.frame))) << double(c.time);
    if (c.frame > 0) {
      EXPECT_FALSE(sameBytes(got, frameOf(c.frame - 1))) << double(c.time);
    }
  }
  // Pictures at another size are scaled over the whole bitmap.
  TBitmap half(32, 24);
  EXPECT_TRUE(movie.GetFrame(half, 0.5L, 25));
  EXPECT_FALSE(allBytes(half, 0));
  TBitmap any(8, 8);
  EXPECT_FALSE(movie.GetFrame(any, -0.1L, 25));
  EXPECT_FALSE(movie.GetFrame(any, -1e30L, 25));
  EXPECT_TRUE(movie.GetFrame(any, 1e30L, 25));  // past the end: the reader's fill

  movie.Close();
  EXPECT_FALSE(movie.IsOpen());
  auto& scripted = static_cast<ScriptedUi&>(ui());
  const auto shown = scripted.shown.size();
  writeAll(dir.file("bad.avi"), QByteArray("RIFF\x04\x00\x00\x00"
                                           "AVI ",
                                           12));
  EXPECT_FALSE(movie.Open(dir.file("bad.avi")));
  EXPECT_EQ(scripted.shown.size(), shown + 1);
  EXPECT_EQ(movie.GetFileName(), dir.file("bad.avi"));
}

// The gallery example's movie is open at the example's size and gives the example's picture
// scaled over any bitmap, even that picture itself, without a file; a reader that opened
// nothing stays closed meanwhile.
TEST(MovieInterface, GalleryExampleGivesItsPicture) {
  TPreviewState preview;
  preview.Params.PreviewWidth = 80;
  preview.Params.PreviewHeight = 60;
  preview.Source = patternPicture(4, 2);
  TPreviewMovieInterface movie(preview);
  EXPECT_TRUE(movie.IsOpen());
  EXPECT_EQ(movie.GetWidth(), 80);
  EXPECT_EQ(movie.GetHeight(), 60);
  TBitmap doubled(8, 4);
  ASSERT_TRUE(movie.GetFrame(doubled, 3.5L, 1));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(doubled.pixel(x, y), preview.Source.pixel(x / 2, y / 2)) << x << "," << y;
  const TBitmap before = preview.Source;
  ASSERT_TRUE(movie.GetFrame(preview.Source, 0, 1));
  EXPECT_TRUE(sameBytes(preview.Source, before));

  TLocalMovieInterface closed(nullptr);
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_EQ(closed.GetWidth(), 0);
}

// ---- The movie overlays

TEST(MovieOverlays, DeclareTheirParametersAndHoldTheirSource) {
  using Decl = std::vector<std::pair<int, QString>>;
  const struct {
    const char* name;
    std::function<std::unique_ptr<TMovieOverlay>(TAddOnBridge*)> make;
    Decl expected;
  } cases[] = {
      {"movie",
       [](TAddOnBridge* b) { return std::make_unique<TMovieOverlay>(b); },
       {{1, ""}, {2, ""}}},
      {"opaque",
       [](TAddOnBridge* b) { return std::make_unique<TTransMovieOverlay>(b); },
       {{1, ""}, {2, ""}, {3, "Opacity level"}}},
      {"round",
       [](TAddOnBridge* b) { return std::make_unique<TRoundMovieOverlay>(b); },
       {{1, ""}, {2, ""}}},
  };
  for (const auto& c : cases) {
    MovieHost m;
    {
      auto overlay = c.make(&m.host.bridge);
      EXPECT_EQ(m.host.declared, c.expected) << c.name;
      EXPECT_EQ(overlay->SourceKind, 3) << c.name;
      EXPECT_FALSE(overlay->UsesPicture) << c.name;
      EXPECT_EQ(overlay->LastFrame, -1) << c.name;
      EXPECT_EQ(overlay->Movie, &m.movie) << c.name;
      EXPECT_EQ(m.owner, overlay.get()) << c.name;
      EXPECT_EQ(m.freed, 0);
    }
    EXPECT_EQ(m.freed, 1) << c.name;
  }
}

// Size scales the movie (-1 .. 1: nothing to full size) keeping its aspect, centred on the keyed
// point; the plain overlay covers its rectangle.
TEST(MovieOverlays, DisplayedSizes) {
  const TBitmap frame = uniformFrame(400, 300, 100);
  const struct {
    int32_t width, height;
    Extended size;
    QRect expected;
  } cases[] = {
      {320, 240, 0, {120, 90, 160, 120}},    {320, 240, 1, {40, 30, 320, 240}},
      {320, 240, -1, {200, 150, 1, 1}},      {0, 0, 1, {200, 150, 1, 1}},
      {320, 240, -0.5L, {160, 120, 80, 60}}, {100, 7, 0, {175, 148, 50, 4}},  // 3.5 rounds to 4
      {600, 300, 1, {0, 0, 400, 300}},  // cut at the frame's edges
  };
  for (const auto& c : cases) {
    MovieHost m;
    m.movie.width = c.width;
    m.movie.height = c.height;
    m.host.params.Size = c.size;
    TMovieOverlay overlay(&m.host.bridge);
    overlay.SetFileName("movie.avi");
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(7, 9, 0.28L, 25));
    EXPECT_EQ(changed(out, frame), c.expected)
        << c.width << "x" << c.height << " " << double(c.size);
    EXPECT_EQ(overlay.LastFrame, 9);
    EXPECT_EQ(m.movie.times, std::vector<Extended>{0.28L});
  }
}

// The opaque movie mixes movie and frame by its level: bytes 200 and 100 give 150 at Level 0;
// weights beyond 0 .. 10000 are held there.
TEST(MovieOverlays, BlendsByLevel) {
  const TBitmap frame = uniformFrame(60, 40, 100);
  for (auto [level, byte] :
       {std::pair{0.0L, 150}, {1.0L, 200}, {-1.0L, 100}, {0.5L, 175}, {3.0L, 200}, {-7.0L, 100}}) {
    MovieHost m;
    m.movie.width = 20;
    m.movie.height = 10;
    m.host.params.Size = 1;
    m.host.params.Level = level;
    TTransMovieOverlay overlay(&m.host.bridge);
    overlay.SetFileName("movie.avi");
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(0, 3, 0, 25));
    EXPECT_EQ(out.pixel(20, 15), RGB(uint8_t(byte), uint8_t(byte), uint8_t(byte))) << double(level);
    EXPECT_EQ(out.pixel(39, 24), out.pixel(20, 15)) << double(level);
    EXPECT_EQ(out.pixel(19, 15), RGB(100, 100, 100));
    EXPECT_EQ(out.pixel(40, 15), RGB(100, 100, 100));
    EXPECT_EQ(overlay.LastFrame, 3);
  }
}

// A 160 x 120 round overlay shows a circle 120 across, starting 20 pixels from the picture's left
// edge; the corners leave the frame.
TEST(MovieOverlays, RoundOverlayCutsACircle) {
  const TBitmap frame = uniformFrame(200, 160, 100);
  MovieHost m;
  m.host.params.Size = 0;  // 320 x 240 shown at 160 x 120, corner at (20, 20)
  TRoundMovieOverlay overlay(&m.host.bridge);
  overlay.SetFileName("movie.avi");
  TBitmap out = frame;
  overlay.Frame = &out;
  ASSERT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
  const TColor movie = RGB(200, 200, 200), bg = RGB(100, 100, 100);
  EXPECT_EQ(changed(out, frame), QRect(40, 20, 120, 120));
  const struct {
    int x, y;
    TColor expected;
  } cases[] = {
      {40, 80, movie},  {39, 80, bg},      {159, 80, movie}, {160, 80, bg},
      {100, 20, movie}, {100, 139, movie}, {100, 19, bg},    {100, 140, bg},
      {20, 20, bg},     {179, 139, bg},    {44, 24, bg},     {100, 80, movie},
  };
  for (const auto& c : cases) EXPECT_EQ(out.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  // The circle is round: as many rows as columns, mirrored both ways.
  std::vector<std::pair<int32_t, int32_t>> spans;
  TRoundMovieOverlay::CircleSpans(9, 5, spans);
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {3, 5}, {2, 6}, {2, 6}, {2, 6}, {3, 5}};
  EXPECT_EQ(spans, expected);
  TRoundMovieOverlay::CircleSpans(1, 1, spans);
  EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
}

// What each overlay answers when something is missing or fails.
TEST(MovieOverlays, FailuresAndTheirAnswers) {
  const TBitmap frame = uniformFrame(40, 30, 100);
  const auto run = [&](const std::function<std::unique_ptr<TMovieOverlay>(TAddOnBridge*)>& make,
                       const std::function<void(MovieHost&)>& setUp) {
    MovieHost m;
    auto overlay = make(&m.host.bridge);
    overlay->SetFileName("movie.avi");
    setUp(m);
    TBitmap out = frame;
    overlay->Frame = &out;
    const bool result = overlay->RenderFrame(0, 5, 0, 25);
    EXPECT_TRUE(sameBytes(out, frame));
    EXPECT_EQ(overlay->LastFrame, -1);
    return result;
  };
  using Make = std::function<std::unique_ptr<TMovieOverlay>(TAddOnBridge*)>;
  const Make plain = [](TAddOnBridge* b) { return std::make_unique<TMovieOverlay>(b); };
  const Make trans = [](TAddOnBridge* b) { return std::make_unique<TTransMovieOverlay>(b); };
  const Make round = [](TAddOnBridge* b) { return std::make_unique<TRoundMovieOverlay>(b); };
  for (const Make& make : {plain, trans, round}) {
    EXPECT_TRUE(run(make, [](MovieHost& m) { m.movie.open = false; }));
    EXPECT_FALSE(run(make, [](MovieHost& m) { m.host.answer = false; }));
  }
  EXPECT_FALSE(run(plain, [](MovieHost& m) { m.movie.fail = true; }));
  EXPECT_TRUE(run(trans, [](MovieHost& m) { m.movie.fail = true; }));
  EXPECT_FALSE(run(round, [](MovieHost& m) { m.movie.fail = true; }));

  // Without a movie source (a host that makes none) the overlays answer False.
  EffectHost bare;
  TMovieOverlay overlay(&bare.bridge);
  EXPECT_EQ(overlay.Movie, nullptr);
  TBitmap out = frame;
  overlay.Frame = &out;
  EXPECT_FALSE(overlay.RenderFrame(0, 0, 0, 25));
  QStringList lines{"kept?"};
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_TRUE(lines.isEmpty());
}

TEST(MovieOverlays, InfoAndDuration) {
  MovieHost m;
  m.movie.count = 250;
  TMovieOverlay overlay(&m.host.bridge);
  QStringList lines;
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Movie is not yet loaded."});
  overlay.SetFileName("movie.avi");
  EXPECT_TRUE(overlay.HasDuration);
  EXPECT_EQ(overlay.SourceDuration, 10);
  EXPECT_EQ(m.host.bridge.WorkBitmap.width(), 320);
  EXPECT_EQ(m.host.bridge.WorkBitmap.height(), 240);
  EXPECT_TRUE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList({"Video", "Duration:     0h:00m:10s:00ms", "Frame width:  320",
                                "Frame height: 240", "Frame rate:   25", "Frame count:  250", "",
                                "Sound will not be included"}));
  m.movie.rate = 30000.0L / 1001;
  EXPECT_TRUE(overlay.GetInfo(lines));
  EXPECT_EQ(lines[4], "Frame rate:   29.97");

  overlay.SetFileName("bad.avi");
  EXPECT_FALSE(overlay.HasDuration);
  EXPECT_EQ(overlay.SourceDuration, 0);
  EXPECT_EQ(overlay.LastFrame, -1);
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Movie format is unknown."});
}

// The children render once per frame, onto this frame's movie picture.
TEST(MovieOverlays, ChildrenRenderOncePerFrame) {
  MovieHost m;
  m.host.params.Size = 1;
  m.movie.width = 10;
  m.movie.height = 6;
  int calls = 0;
  negativeChildren(m.host.bridge, calls);
  TMovieOverlay overlay(&m.host.bridge);
  overlay.SetFileName("movie.avi");
  const TBitmap frame = uniformFrame(20, 12, 100);
  for (int n = 1; n <= 3; ++n) {
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(n, n, n / 25.0L, 25));
    EXPECT_EQ(calls, n);
    EXPECT_EQ(out.pixel(10, 6), RGB(55, 55, 55));
  }
}

// A movie overlay over a real AVI through the local source: the placed picture is the movie's
// frame for the time, at the displayed size.
TEST(MovieOverlays, OverARealMovie) {
  TempDir dir;
  const QString file = makeAvi(dir, "pip.avi", "80x60", 10, 10);
  EffectHost host;
  TLocalMovieInterface* made = nullptr;
  host.bridge.OnCreateMovie = [&](TCustomAddOn* owner) -> TMovieInterface* {
    made = new TLocalMovieInterface(owner);
    return made;
  };
  host.bridge.OnFreeMovie = [&](TMovieInterface* movie) { delete movie; };
  host.params.Size = 0;
  TMovieOverlay overlay(&host.bridge);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Owner, &overlay);
  overlay.SetFileName(file);
  EXPECT_EQ(overlay.SourceDuration, 1);
  const TBitmap frame = uniformFrame(100, 80, 0);
  TBitmap out = frame;
  overlay.Frame = &out;
  ASSERT_TRUE(overlay.RenderFrame(0, 0, 0.45L, 25));  // frame 4 (4.5 rounds to even)
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  TBitmap expected(40, 30);
  ASSERT_TRUE(reader.GetFrame(4, expected));
  EXPECT_TRUE(sameBytes(out, placedOver(frame, expected, {30, 25})));
}
