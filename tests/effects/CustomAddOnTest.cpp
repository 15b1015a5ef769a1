// The effect object model: the bridge and its callbacks, parameter declarations and the parameter
// query, the effect stream, freeing order, the nil frame and the positioning markers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>
#include <functional>

#include "OverlayFixtures.h"
#include "TrackFixtures.h"
#include "effects/MyCustomAddOn.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"

using namespace kv;
using namespace kvtest;

namespace {

// What an effect node provides: a track set, a bridge wired to it, a frame.
struct Host {
  TTimeDataSet tracks;
  std::unique_ptr<TAddOnBridge> bridge = std::make_unique<TAddOnBridge>();
  bool selected = true;
  int created = 0;
  int freed = 0;

  Host() {
    fillTracks(tracks);
    bridge->AddOnID = "{EFFECT}";
    bridge->OnDeclareParam = [this](TParamKind kind, const QString& caption) {
      return tracks.EnableTrack(kind, caption);
    };
    bridge->OnGetParams = [this](TAddOnParams& p) {
      return FillAddOnParams(p, &tracks, 40, 30, selected);
    };
    bridge->OnCreateMovie = [this](TCustomAddOn*) {
      ++created;
      return reinterpret_cast<TMovieInterface*>(this);
    };
    bridge->OnFreeMovie = [this](TMovieInterface*) { ++freed; };
  }
  TTimeData& track(uint8_t kind) { return trackOf(tracks, kind); }
};

class LevelFilter : public TCustomFilter {
 public:
  explicit LevelFilter(TAddOnBridge* bridge) : TCustomFilter(bridge) {
    DeclareParam(pkLevel, "Brightness");
    DeclareParam(pkSize, "*");
  }
  int applied = 0;
  bool Apply(int32_t, int32_t) override {
    ++applied;
    Frame->fill(clGray);
    return true;
  }
};

// An overlay that takes a movie source for its life, like the movie overlays do.
class MovieOverlay : public TCustomOverlay {
 public:
  explicit MovieOverlay(TAddOnBridge* bridge) : TCustomOverlay(bridge) {
    DeclareParam(pkPosition, "");
    movie = Bridge->OnCreateMovie(this);
  }
  ~MovieOverlay() override {
    if (movie) Bridge->OnFreeMovie(movie);
  }
  TMovieInterface* movie = nullptr;
  int drawn = 0;
  QString idWhenLoaded;
  bool failLoad = false;
  void SetFileName(const QString& name) override {
    TCustomOverlay::SetFileName(name);
    idWhenLoaded = InstanceID;
    if (failLoad) throw Exception("Image format is unknown.");
  }
  bool Draw(int32_t, int32_t, Extended, Extended) override {
    ++drawn;
    return true;
  }
};

}  // namespace

TEST(AddOnBridge, CallbacksAndBitmap) {
  TAddOnBridge bridge;
  EXPECT_TRUE(bridge.AddOnID.isEmpty());
  EXPECT_EQ(bridge.GetBitmap(), &bridge.WorkBitmap);

  // Unassigned callbacks are safe to call.
  TCustomFilter bare(&bridge);
  TAddOnParams params;
  EXPECT_FALSE(bare.GetParams(params));
  EXPECT_EQ(bare.DeclareParam(pkLevel, "x"), nullptr);
  EXPECT_EQ(bridge.OnCreateMovie(&bare), nullptr);
  bridge.OnFreeMovie(nullptr);
  EXPECT_FALSE(bridge.OnSourceFrame(nullptr, 0));

  // The gallery's example picture while the bridge runs an example.
  TPreviewState preview;
  bridge.Preview = &preview;
  EXPECT_EQ(bridge.GetBitmap(), &preview.Source);
  EXPECT_EQ(bare.GetBridgeBitmap(), &preview.Source);
  bridge.Preview = nullptr;
  EXPECT_EQ(bare.GetBridgeBitmap(), &bridge.WorkBitmap);

  // An effect takes the declaration and query callbacks as they are when it is made.
  Host host;
  LevelFilter filter(host.bridge.get());
  host.bridge->OnGetParams = nullptr;
  EXPECT_TRUE(filter.GetParams(params));
  EXPECT_EQ(filter.GetAddOnID(), "{EFFECT}");
  EXPECT_EQ(filter.SourceKind, 0);
  EXPECT_FALSE(filter.UsesPicture);
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$")
                  .match(filter.InstanceID)
                  .hasMatch())
      << filter.InstanceID.toStdString();
  EXPECT_NE(filter.InstanceID, bare.InstanceID);
}

TEST(AddOnBridge, DeclaredParametersEnableTheNodesTracks) {
  Host host;
  LevelFilter filter(host.bridge.get());
  EXPECT_TRUE(host.track(pkLevel).Enabled());
  EXPECT_EQ(host.track(pkLevel).Name, "Brightness");
  EXPECT_FALSE(host.track(pkSize).Enabled());
  EXPECT_TRUE(host.track(pkSize).Name.isEmpty());
  EXPECT_EQ(host.tracks.GetEnabledTrack(0), &host.track(pkLevel));
  EXPECT_EQ(host.tracks.GetEnabledTrack(1), nullptr);
}

TEST(AddOnBridge, ParameterQuery) {
  Host host;
  for (uint8_t kind = pkPosition; kind <= pkFont; ++kind) host.tracks.EnableTrack(kind, "");
  host.track(pkPosition).GetPoint(0)->SetPointValue({0.25L, -0.5L});
  host.track(pkLevel).GetPoint(0)->SetFloatValue(1.5L);
  host.track(pkSize).GetPoint(0)->SetFloatValue(1.5L);
  host.track(pkColor).GetPoint(0)->Value = int32_t(clRed);
  host.track(pkPick).GetPoint(0)->Value = int32_t(clLime);
  host.track(pkText).GetPoint(0)->Lines = QStringList{"title"};
  host.track(pkFont).GetPoint(0)->Font.Size = 40;
  host.tracks.SetTime(0);

  TAddOnParams p;
  p.PreviewWidth = 11;
  p.PreviewHeight = 12;
  ASSERT_TRUE(FillAddOnParams(p, &host.tracks, 40, 30, true));
  EXPECT_EQ(p.X, 10);                    // Round(40 x 1638 x 10 / 65535)
  EXPECT_EQ(p.Y, -15);                   // Round(30 x -3277 x 10 / 65535)
  EXPECT_EQ(p.Level, 98302.0L / 65535);  // 1.5 as stored, not limited
  EXPECT_EQ(p.Size, 1.0L);
  EXPECT_EQ(p.Color, clLime);  // the picked colour wins
  ASSERT_NE(p.Lines, nullptr);
  EXPECT_EQ(p.Lines, &host.track(pkText).CurrentPoint.Lines);
  EXPECT_EQ(*p.Lines, QStringList{"title"});
  ASSERT_NE(p.Font, nullptr);
  EXPECT_EQ(p.Font->Size, 40);
  EXPECT_TRUE(p.Selected);
  EXPECT_EQ(p.TimeData, &host.tracks);
  EXPECT_EQ(p.PreviewWidth, 11);
  EXPECT_EQ(p.PreviewHeight, 12);

  struct {
    Extended size, expected;
  } const sizes[] = {{-3, -1}, {-1, -1}, {-0.5L, -0.5L}, {0.75L, 0.75L}, {1, 1}, {1.7L, 1}};
  for (const auto& c : sizes) {
    host.track(pkSize).GetPoint(0)->SetFloatValue(c.size);
    host.tracks.SetTime(0);
    FillAddOnParams(p, &host.tracks, 40, 30, false);
    EXPECT_EQ(p.Size, Extended(Round(c.expected * 65535)) / 65535) << double(c.size);
  }

  // Disabled tracks leave the reset values.
  for (uint8_t kind = pkPosition; kind <= pkFont; ++kind) host.tracks.EnableTrack(kind, "*");
  FillAddOnParams(p, &host.tracks, 40, 30, false);
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
  EXPECT_EQ(p.Size, 0);
  EXPECT_EQ(p.Level, 0);
  EXPECT_EQ(p.Color, 0u);
  EXPECT_EQ(p.Lines, nullptr);
  EXPECT_EQ(p.Font, nullptr);
  EXPECT_FALSE(p.Selected);
}

TEST(CustomAddOn, EffectIsFreedBeforeItsBridge) {
  Host host;
  auto overlay = std::make_unique<MovieOverlay>(host.bridge.get());
  EXPECT_EQ(host.created, 1);
  overlay.reset();  // the node frees its effect first: the movie goes back through the bridge
  EXPECT_EQ(host.freed, 1);
  host.bridge.reset();

  // A host that frees the bridge first is caught in debug builds.
  EXPECT_DEBUG_DEATH(
      {
        auto bridge = std::make_unique<TAddOnBridge>();
        TCustomFilter filter(bridge.get());
        bridge.reset();
      },
      "an effect outlives its bridge");
}

TEST(CustomAddOn, NilFrameDoesNothing) {
  Host host;
  LevelFilter filter(host.bridge.get());
  EXPECT_EQ(filter.GetFrameWidth(), 0);
  EXPECT_EQ(filter.GetFrameHeight(), 0);
  TAddOnParams p;
  p.X = 7;
  p.Y = -3;
  EXPECT_EQ(filter.CenterOf(p), QPoint(7, -3));
  EXPECT_FALSE(filter.RenderFrame(0, 0));
  EXPECT_EQ(filter.applied, 0);

  MovieOverlay overlay(host.bridge.get());
  int sourceFrames = 0;
  host.bridge->OnSourceFrame = [&](TBitmap*, Extended) { return ++sourceFrames > 0; };
  EXPECT_FALSE(overlay.RenderFrame(1, 1, 0.5L, 25));
  EXPECT_EQ(overlay.drawn, 0);
  EXPECT_EQ(sourceFrames, 0);

  TBitmap frame(41, 31);
  filter.Frame = &frame;
  EXPECT_EQ(filter.CenterOf(p), QPoint(27, 12));
  EXPECT_TRUE(filter.RenderFrame(0, 0));
  EXPECT_EQ(filter.applied, 1);

  overlay.Frame = &frame;
  TBitmap* asked = nullptr;
  Extended askedAt = -1;
  host.bridge->OnSourceFrame = [&](TBitmap* b, Extended t) {
    asked = b;
    askedAt = t;
    return true;
  };
  EXPECT_TRUE(overlay.RenderFrame(1, 1, 0.5L, 25));
  EXPECT_EQ(overlay.drawn, 1);
  EXPECT_EQ(overlay.CurrentTime, 0.5L);
  EXPECT_EQ(asked, &host.bridge->WorkBitmap);
  EXPECT_EQ(askedAt, 0.5L);

  TCustomTransition transition(host.bridge.get());
  EXPECT_TRUE(transition.Execute(nullptr, nullptr, 0.5L));
  TCustomTransition::FillBitmap(&frame, clBlue);
  EXPECT_EQ(frame.pixel(40, 30), clBlue);
  TCustomTransition::FillBitmap(nullptr, clBlue);
}

TEST(CustomAddOn, EffectStreams) {
  Host host;
  LevelFilter filter(host.bridge.get());
  filter.InstanceID = "{ID}";
  EXPECT_EQ(written([&](TWriter& w) { filter.WriteData(w); }), QByteArray("\x06\x04{ID}"));

  MovieOverlay overlay(host.bridge.get());
  const QString longName = "/clips/" + QString(300, 'a') + ".bmp";  // names are never cut
  overlay.FileName = longName;
  overlay.InstanceID = "{OV}";
  QByteArray bytes = written([&](TWriter& w) {
    overlay.WriteData(w);
    w.WriteInteger(77);  // whatever the project writes next
  });
  EXPECT_EQ(bytes.mid(5, longName.size()), longName.toLatin1());

  struct {
    bool failLoad;
    bool readable;
  } const cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    MovieOverlay back(host.bridge.get());
    const QString ownId = back.InstanceID;
    back.failLoad = c.failLoad;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TReader reader(buffer);
    ASSERT_NO_THROW(back.ReadData(reader));  // a source that fails to load ends nothing
    EXPECT_EQ(back.FileName, longName);
    EXPECT_EQ(back.SourceReadable, c.readable);
    EXPECT_EQ(back.idWhenLoaded, ownId);  // the source is loaded before the id is read
    EXPECT_EQ(back.InstanceID, "{OV}");
    EXPECT_EQ(reader.ReadInteger(), 77);
  }
}

namespace {

// A 40 x 30 black frame and an effect whose node has a positioning track.
struct Markers {
  Host host;
  TBitmap frame{40, 30};
  MovieOverlay overlay{host.bridge.get()};
  TTimeData& track = host.track(pkPosition);
  Markers() { overlay.Frame = &frame; }
  void addPoint(Extended t, TPointValue v) { addAt(track, t, 0)->SetPointValue(v); }
};

constexpr TColor kCyan = 0xFFFF00;

}  // namespace

TEST(CustomAddOn, MotionPath) {
  Markers m;
  m.addPoint(1, {0.25L, 0});  // key points at the centre (20, 15) and at (30, 15)
  m.host.tracks.SetTime(0);
  m.overlay.DrawMotionPath();
  EXPECT_EQ(m.frame.pixel(20, 15), kCyan);    // the current point's ellipse
  EXPECT_EQ(m.frame.pixel(30, 15), clWhite);  // a key point's square
  EXPECT_EQ(m.frame.pixel(27, 12), clRed);    // and its frame
  EXPECT_EQ(m.frame.pixel(33, 18), clRed);
  EXPECT_EQ(m.frame.pixel(34, 19), clBlack);  // 7 x 7 only
  EXPECT_EQ(m.frame.pixel(25, 15), clRed);    // the path between them
  EXPECT_EQ(m.frame.pixel(25, 14), clBlack);
  EXPECT_EQ(m.frame.pixel(17, 12), clRed);  // the first square's frame over the ellipse

  // No markers: not the edited node, flagged off, or no enabled positioning track.
  const std::function<void(Markers&)> noMarkers[] = {
      [](Markers& x) { x.host.selected = false; },
      [](Markers& x) { x.host.bridge->NoMarkers = true; },
      [](Markers& x) { x.host.tracks.EnableTrack(pkPosition, "*"); },
      [](Markers& x) { x.overlay.GetParams = nullptr; },
  };
  for (const auto& setUp : noMarkers) {
    Markers n;
    setUp(n);
    n.host.tracks.SetTime(0);
    n.overlay.DrawMotionPath();
    EXPECT_TRUE(n.frame.samePixels(TBitmap(40, 30)));
  }
}

TEST(CustomAddOn, MotionPathOfOneKeyPoint) {
  Markers m;
  m.track.GetPoint(0)->SetPointValue({-0.25L, 0.2L});  // (10, 21)
  m.host.tracks.SetTime(0);
  m.overlay.DrawMotionPath();
  EXPECT_EQ(m.frame.pixel(10, 21), kCyan);
  EXPECT_EQ(m.frame.pixel(7, 18), clRed);
  EXPECT_EQ(m.frame.pixel(13, 24), clRed);
  // Nothing but the 7 x 7 square is drawn: no path from a single point.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inSquare = x >= 7 && x <= 13 && y >= 18 && y <= 24;
      EXPECT_EQ(m.frame.pixel(x, y) != clBlack, inSquare) << x << "," << y;
    }
}
