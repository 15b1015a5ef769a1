// Rendering a project's frames: queues of blank and movie clips, used ranges, warps, transitions,
// filters and overlays, checked by the pixels they leave and the sound blocks they hand on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <climits>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "effects/MyTransitions.h"
#include "media/MyPCMTrans.h"

using namespace kv;
using namespace kvtest;

namespace {

const QString kDimmingID = QStringLiteral("{71B4D000-6339-4E21-BD8F-E3045AF3A447}");
const QString kBrightnessID = QStringLiteral("{D472437A-CE58-42FB-9316-1795B4EED7BA}");
const QString kNegativeID = QStringLiteral("{1C285050-BEEF-4AED-8697-A49A53A2D6A1}");

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

// A project of 16 x 12 pixels at 10 frames per second, and two movies of 2 s (20 frames).
struct RenderFixture : ProjectFixture {
  TempDir dir;
  MovieSpec specA, specB;
  QString movieA, movieB;

  RenderFixture() {
    specB.green = 200;
    specB.blue = 150;
    movieA = makeMovie(dir, "a.avi", specA);
    movieB = makeMovie(dir, "b.avi", specB);
    project->SetFrameFormat(16, 12, 10);
  }
  bool ready() const { return !movieA.isEmpty() && !movieB.isEmpty(); }

  TMovieNode* addMovie(TTreeNodeData* parent, const QString& file) {
    auto* m = addNode<TMovieNode>(parent, nkMovie, QStringLiteral("movie"));
    m->SetFileName(file);
    return m;
  }
  template <typename T>
  T* addEffect(TTreeNodeData* parent, TNodeKind kind, const QString& id) {
    auto* n = addNode<T>(parent, kind, QStringLiteral("effect"));
    n->SetAddOn(id);
    return n;
  }
  // The frame as the display gets it; every pixel must be the same unless asked for one.
  TColor preview(int frame, int x = 0, int y = 0) {
    EXPECT_TRUE(project->PreviewFrame(frame, nullptr, QRect(), nullptr)) << frame;
    return project->CanvasBitmap.pixel(x, y);
  }
  bool uniform() const {
    const TBitmap& b = project->CanvasBitmap;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y) != b.pixel(0, 0)) return false;
    return true;
  }
};

std::string hex(TColor c) {
  return QString::number(c, 16).rightJustified(6, '0').toStdString();
}

}  // namespace

TEST(Render, QueueOfBlankAndMovieClips) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  // 0 .. 1 s red; movie A cut to 0.5 .. 1.5 s of its source at 1 .. 2 s; blue 2 .. 2.5 s; all
  // of movie B at 2.5 .. 4.5 s.
  addBlank(f.track(), 1)->BackColor = kRed;
  TMovieNode* a = f.addMovie(f.track(), f.movieA);
  a->Range = TPartialInfo{false, 0.5L, false, 1.5L};
  addBlank(f.track(), 0.5L)->BackColor = kBlue;
  f.addMovie(f.track(), f.movieB);
  f.project->Refresh();
  ASSERT_EQ(f.project->GetFrameCount(), 45);

  const struct {
    int frame;
    TColor colour;
  } cases[] = {
      {0, kRed},
      {5, kRed},
      {9, kRed},
      {10, movieColour(f.specA, 5)},   // the in point
      {15, movieColour(f.specA, 10)},  // the middle
      {19, movieColour(f.specA, 14)},  // the last frame before the out point
      {20, kBlue},
      {24, kBlue},
      {25, movieColour(f.specB, 0)},
      {35, movieColour(f.specB, 10)},
      {44, movieColour(f.specB, 19)},
      {45, movieColour(f.specB, 19)},  // at the end: the last frame
      {1000, movieColour(f.specB, 19)},
      {-3, kRed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(f.preview(c.frame)), hex(c.colour)) << "frame " << c.frame;
    EXPECT_TRUE(f.uniform()) << "frame " << c.frame;
  }
}

TEST(Render, WarpSpreadsTheWholeMovie) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  addBlank(f.track(), 1)->BackColor = kRed;
  auto* warp = addNode<TWarpNode>(f.track(), nkWarp, QStringLiteral("warp"));
  warp->SetFileName(f.movieB);  // 2 s spread over 4 s: half speed
  warp->DurationMs = 4000;
  f.project->Refresh();
  ASSERT_EQ(f.project->GetFrameCount(), 50);
  const struct {
    int frame, source;
  } cases[] = {{10, 0}, {14, 2}, {30, 10}, {46, 18}, {49, 20}};  // 20: beyond the file's 19
  for (const auto& c : cases)
    EXPECT_EQ(hex(f.preview(c.frame)), hex(movieColour(f.specB, std::min(c.source, 19))))
        << "frame " << c.frame;

  // A warp of no length shows the file's first frame and divides by nothing.
  warp->DurationMs = 0;
  f.project->Refresh();
  TBitmap frame(16, 12);
  EXPECT_TRUE(warp->RenderFrame(&frame, false, warp->GetStart(), true));
  EXPECT_EQ(hex(frame.pixel(0, 0)), hex(movieColour(f.specB, 0)));
}

TEST(Render, WarpTimeFollowsTheSpeedKeys) {
  ProjectFixture f;
  TempDir dir;
  MovieSpec twenty;  // 20 s at one frame per second
  twenty.fps = 1;
  const QString file = makeMovie(dir, "twenty.avi", twenty);
  ASSERT_FALSE(file.isEmpty());
  auto* warp = addNode<TWarpNode>(f.track(), nkWarp, QStringLiteral("warp"));
  warp->SetFileName(file);
  f.project->Refresh();
  EXPECT_EQ(warp->GetDuration(), 10);  // the default length
  // Node time 5 s of the default 10 s shows source time 10 s.
  TBitmap frame(16, 12);
  ASSERT_TRUE(warp->RenderFrame(&frame, false, 5, true));
  EXPECT_EQ(hex(frame.pixel(0, 0)), hex(movieColour(twenty, 10)));

  EXPECT_EQ(TWarpNode::SpeedFactor(0), 1);
  EXPECT_EQ(TWarpNode::SpeedFactor(1), 8);
  EXPECT_EQ(TWarpNode::SpeedFactor(-1), 0.125L);
  EXPECT_EQ(TWarpNode::SpeedFactor(-0.5L), 0.25L);
  // Key points at 0 s (0), 5 s (1) and 6 s (0) on the speed track.
  TTimeData* speed = nullptr;
  for (int i = 0; i < warp->TimeData.Count(); ++i)
    if (warp->TimeData.GetTrack(i)->Kind == pkLevel) speed = warp->TimeData.GetTrack(i);
  ASSERT_TRUE(speed && speed->Stepped && !speed->Enabled());
  for (auto [t, v] : {std::pair<Extended, Extended>{5, 1}, {6, 0}}) {
    TDataPoint* p = speed->Add();
    p->Time = t;
    p->SetFloatValue(v);
  }
  const struct {
    Extended x, source;
  } cases[] = {{2, 2}, {5, 5}, {5.5L, 9}, {7, 14}, {10, 17}, {30, 20}};  // held to the file's 20 s
  for (const auto& c : cases) EXPECT_NEAR(double(warp->WarpTime(c.x)), double(c.source), 1e-9);
  // Still drawings follow the speed keys: 3.5 s of the node spread over the file are 7 s of
  // warp time, which reach source time 14 s.
  ASSERT_TRUE(warp->DrawAt(frame, warp->GetStart() + 3.5L));
  EXPECT_EQ(hex(frame.pixel(0, 0)), hex(movieColour(twenty, 14)));
}

TEST(Render, TransitionsAcrossTwoMovies) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  // A 0 .. 2 s, a 1 s transition, B 1 .. 3 s: B's head lies under the transition.
  f.addMovie(f.track(), f.movieA);
  auto* trans = f.addEffect<TTransNode>(f.track(), nkTransition, kHorzSlideID);
  trans->UserDuration = 1;
  f.addMovie(f.track(), f.movieB);
  f.project->Refresh();
  ASSERT_EQ(f.project->GetFrameCount(), 30);
  ASSERT_EQ(trans->GetStart(), 1);
  const TColor a = movieColour(f.specA, 15), b = movieColour(f.specB, 5);
  // Halfway (1.5 s) A has moved out by 8 of 16 columns and B in.
  f.preview(15);
  for (int x = 0; x < 16; ++x)
    EXPECT_EQ(hex(f.project->CanvasBitmap.pixel(x, 6)), hex(x < 8 ? a : b)) << x;
  // At the first frame of the transition B is not drawn yet; at its end B alone.
  EXPECT_EQ(hex(f.preview(10, 15)), hex(movieColour(f.specA, 10)));
  EXPECT_TRUE(f.uniform());
  EXPECT_EQ(hex(f.preview(20)), hex(movieColour(f.specB, 10)));
  EXPECT_EQ(hex(f.preview(9)), hex(movieColour(f.specA, 9)));

  // Dimming: A darkens to black by the middle, then B brightens.
  trans->SetAddOn(kDimmingID);
  const struct {
    int frame;
    TColor from;
    bool fromA;
    int level;
  } dims[] = {{12, movieColour(f.specA, 12), true, 102},  // p 0.2: Round(0.4 x 255)
              {15, movieColour(f.specA, 15), true, 255},
              {17, movieColour(f.specB, 7), false, 153}};  // p 0.7: Round(0.6 x 255)
  for (const auto& d : dims) {
    const auto dark = [&](int v) { return std::max(v - d.level, 0); };
    const TColor expected =
        RGB(dark(GetRValue(d.from)), dark(GetGValue(d.from)), dark(GetBValue(d.from)));
    EXPECT_EQ(hex(f.preview(d.frame)), hex(expected)) << d.frame;
    EXPECT_TRUE(f.uniform());
  }
}

TEST(Render, TransitionDrawsIntoTheBitmapItIsGiven) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  addBlank(f.track(), 2)->BackColor = kRed;
  auto* trans = f.addEffect<TTransNode>(f.track(), nkTransition, kHorzSlideID);
  trans->UserDuration = 1;
  addBlank(f.track(), 2)->BackColor = kBlue;
  f.project->Refresh();
  f.project->SetBackColor(0x00FF00);
  // Rendered into another bitmap (an overlay's source, say), of another size: the canvas stays.
  TBitmap other(8, 4);
  ASSERT_TRUE(f.project->RenderFrame(&other, false, 1.5L, true));
  EXPECT_EQ(hex(other.pixel(0, 0)), hex(kRed));
  EXPECT_EQ(hex(other.pixel(7, 3)), hex(kBlue));
  EXPECT_EQ(hex(f.project->CanvasBitmap.pixel(0, 0)), hex(0x00FF00));
  EXPECT_EQ(trans->FromBitmap.width(), 8);
  EXPECT_EQ(trans->ToBitmap.height(), 4);

  // A transition of no length that is called anyway shows the next clip, without dividing by 0.
  trans->UserDuration = 0;
  TBitmap frame(16, 12);
  EXPECT_TRUE(trans->RenderFrame(&frame, false, trans->GetStart() + 0.1L, true));
  EXPECT_EQ(hex(frame.pixel(0, 0)), hex(kBlue));
}

TEST(Render, TransitionSoundComesFromOneNeighbour) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  TBlankNode* a = addBlank(f.track(), 2);
  auto* trans = f.addEffect<TTransNode>(f.track(), nkTransition, kHorzSlideID);
  trans->UserDuration = 1;
  TBlankNode* b = addBlank(f.track(), 2);
  f.project->Refresh();
  std::vector<int> senders;
  for (TBlankNode* n : {a, b})
    n->SetAudioSink([&senders](TMixBlock& block) {
      senders.push_back(block.TreeIndex);
      return true;
    });
  const struct {
    Extended t;
    std::vector<int> senders;
  } cases[] = {{0.5L, {0}}, {1.0L, {0}}, {1.4L, {0}}, {1.5L, {2}}, {1.9L, {2}}, {2.5L, {2}}};
  for (const auto& c : cases) {
    senders.clear();
    ASSERT_TRUE(f.project->RenderFrame(&f.project->CanvasBitmap, true, c.t, true));
    EXPECT_EQ(senders, c.senders) << double(c.t);
  }
  // Without video a transition still hands on the sound but draws nothing.
  f.project->CanvasBitmap.fill(0x00FF00);
  senders.clear();
  ASSERT_TRUE(f.project->RenderFrame(&f.project->CanvasBitmap, true, 1.2L, false));
  EXPECT_EQ(senders, std::vector<int>{0});
  EXPECT_EQ(hex(f.project->CanvasBitmap.pixel(0, 0)), hex(0x00FF00));
}

namespace {

// A test overlay that shows what its host gives it: it paints its source picture (the overlay
// node's children rendered over a grey picture) over the frame and notes the times it was asked.
class SourceShowingOverlay : public TCustomOverlay {
 public:
  explicit SourceShowingOverlay(TAddOnBridge* bridge) : TCustomOverlay(bridge) {}
  std::vector<Extended> times;
  bool Draw(int32_t, int32_t, Extended time, Extended) override {
    times.push_back(time);
    TBitmap* source = Bridge->GetBitmap();
    source->setSize(Frame->width(), Frame->height());
    source->fill(RGB(60, 60, 60));
    GetSourceFrame();
    Frame->assign(*source);
    return true;
  }
};
const QString kSourceOverlayID = QStringLiteral("{7E570001-0000-0000-0000-0000000000A1}");

}  // namespace

TEST(Render, FiltersWorkInTreeOrderAndDisabledNodesAreSkipped) {
  RenderFixture f;
  // A blank clip with: a negative filter that has a half-brightness filter under it, then a
  // second negative filter. In tree order each byte b becomes 255 - (255 - b) div 2.
  TBlankNode* clip = addBlank(f.track(), 2);
  clip->BackColor = RGB(200, 100, 40);
  auto* first = f.addEffect<TFilterNode>(clip, nkFilter, kNegativeID);
  auto* half = f.addEffect<TFilterNode>(first, nkFilter, kBrightnessID);
  auto* second = f.addEffect<TFilterNode>(clip, nkFilter, kNegativeID);
  ASSERT_TRUE(first->AddOn && half->AddOn && second->AddOn);
  TTimeData* level = half->TimeData.FindByKind(pkLevel);
  ASSERT_TRUE(level);
  level->GetPoint(0)->SetFloatValue(-0.5L);  // factor 250 of 500
  f.project->Refresh();
  const auto tree = [](int b) { return 255 - (255 - b) / 2; };
  EXPECT_EQ(hex(f.preview(5)), hex(RGB(tree(200), tree(100), tree(40))));

  second->Enabled = false;
  EXPECT_EQ(hex(f.preview(5)), hex(RGB(55 / 2, 155 / 2, 215 / 2)));
  first->Enabled = false;  // its child goes with it
  EXPECT_EQ(hex(f.preview(5)), hex(RGB(200, 100, 40)));
  clip->Enabled = false;  // nothing active: the canvas keeps the last frame drawn
  f.project->CanvasBitmap.fill(0x123456);
  EXPECT_EQ(hex(f.preview(5)), hex(0x123456));
}

TEST(Render, KeyFramedLevelFollowsTheFilterStart) {
  RenderFixture f;
  addBlank(f.track(), 1)->BackColor = kRed;
  TBlankNode* clip = addBlank(f.track(), 2);
  clip->BackColor = RGB(200, 200, 200);
  auto* filter = f.addEffect<TFilterNode>(clip, nkFilter, kBrightnessID);
  // Level 0 at the filter's start, -1 (black) one second later: the key times count from the
  // node's own start (1 s on the timeline).
  TTimeData* level = filter->TimeData.FindByKind(pkLevel);
  TDataPoint* p = level->Add();
  p->Time = 1;
  p->SetFloatValue(-1);
  f.project->Refresh();
  ASSERT_EQ(filter->GetStart(), 1);
  const struct {
    int frame;
    int value;
  } cases[] = {{10, 200}, {15, 200 * 250 / 500}, {20, 0}, {25, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(hex(f.preview(c.frame)), hex(RGB(c.value, c.value, c.value)));
  // A filter asked for sound only draws nothing, nor do its children.
  auto* negative = f.addEffect<TFilterNode>(filter, nkFilter, kNegativeID);
  f.project->Refresh();
  TBitmap frame(16, 12);
  frame.fill(0x102030);
  ASSERT_TRUE(filter->RenderFrame(&frame, true, 1.5L, false));
  EXPECT_EQ(hex(frame.pixel(0, 0)), hex(0x102030));
  ASSERT_TRUE(negative->AddOn);
}

TEST(Render, OverlayChildrenAndOutPoint) {
  RenderFixture f;
  f.project->AddOnFactory = [](TAddOnBridge* bridge) -> std::unique_ptr<TCustomAddOn> {
    if (bridge->AddOnID == kSourceOverlayID) return std::make_unique<SourceShowingOverlay>(bridge);
    return nullptr;
  };
  addBlank(f.track(), 1);
  TBlankNode* clip = addBlank(f.track(), 3);  // 1 .. 4 s
  auto* overlay = f.addEffect<TOverlayNode>(clip, nkOverlay, kSourceOverlayID);
  overlay->SetOffset(0.5L);                                   // from 1.5 s
  overlay->Range = TPartialInfo{false, 0.25L, false, 1.25L};  // in point 0.25 s, out point 1.25 s
  // The overlay's child filter starts with the overlay; it must see the overlay's time on the
  // project's timeline to be active.
  f.project->AddOnFactory = [base = f.project->AddOnFactory,
                             manager = f.project->AddOnManager.get()](TAddOnBridge* b) {
    auto a = base(b);
    return a ? std::move(a) : manager->CreateAddOn(b);
  };
  auto* child = f.addEffect<TFilterNode>(overlay, nkFilter, kNegativeID);
  ASSERT_TRUE(child->AddOn);
  f.project->Refresh();
  ASSERT_EQ(overlay->GetStart(), 1.5L);
  auto* effect = static_cast<SourceShowingOverlay*>(overlay->AddOn.get());

  // At 2 s: 0.5 s into the overlay, 0.75 s into its source; the grey source turned negative.
  EXPECT_EQ(hex(f.preview(20)), hex(RGB(195, 195, 195)));
  ASSERT_EQ(effect->times.size(), 1u);
  EXPECT_NEAR(double(effect->times[0]), 0.75, 1e-9);
  // Past the out point (source 1.25 s, at 2.5 s on the timeline) nothing is drawn.
  clip->BackColor = kBlue;
  EXPECT_EQ(hex(f.preview(24)), hex(RGB(195, 195, 195)));
  EXPECT_EQ(hex(f.preview(26)), hex(kBlue));
  EXPECT_EQ(effect->times.size(), 2u);
  EXPECT_FALSE(overlay->RenderFrame(&f.project->CanvasBitmap, false, 2.6L, true));
  // Without video the overlay does nothing at all.
  EXPECT_TRUE(overlay->RenderFrame(&f.project->CanvasBitmap, false, 2.0L, false));
  EXPECT_EQ(effect->times.size(), 2u);
}

TEST(Render, MovieSoundBlocksAreOneFrameLong) {
  RenderFixture f;
  MovieSpec withSound = f.specA;
  withSound.sound = true;
  const QString sounding = makeMovie(f.dir, "sound.avi", withSound);
  MovieSpec fast = withSound;
  fast.rate = 44100;  // decimated to the project's 22050 Hz
  const QString fastSound = makeMovie(f.dir, "fast.avi", fast);
  ASSERT_FALSE(sounding.isEmpty() || fastSound.isEmpty());

  struct Case {
    const char* what;
    QString file;
    bool useAudio;
    Extended fps;
    int rate, channels, bits;
    size_t bytes;
    int left, right;  // 16-bit values of the first sample frame, or the 8-bit silence
  };
  const Case cases[] = {
      {"sound, 10 fps", sounding, true, 10, 22050, 2, 16, 8820, 8192, -8192},
      {"sound, 15 fps", sounding, true, 15, 22050, 2, 16, 5880, 8192, -8192},
      {"44100 Hz sound", fastSound, true, 10, 22050, 2, 16, 8820, 8192, -8192},
      // A movie without sound (or whose sound is off) sends silence sized by the project's rate,
      // not the movie's (10 fps here: 4410 bytes would be a frame and a half).
      {"no sound", f.movieA, true, 15, 22050, 1, 16, 2940, 0, 0},
      {"sound off", sounding, false, 15, 22050, 1, 16, 2940, 0, 0},
      {"8-bit silence", f.movieA, true, 15, 22050, 1, 8, 1470, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    ProjectFixture p;
    p.project->SetFrameFormat(16, 12, c.fps);
    p.project->SetAudioFormat(1, c.channels, c.rate, c.bits, 18);
    auto* movie = addNode<TMovieNode>(p.track(), nkMovie);
    movie->SetFileName(c.file);
    movie->UseAudio = c.useAudio;
    p.project->Refresh();
    std::vector<TMixBlock> blocks;
    movie->SetAudioSink([&blocks](TMixBlock& b) {
      blocks.push_back(std::move(b));
      return true;
    });
    movie->StartAudio();
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(p.project->RenderFrame(&p.project->CanvasBitmap, true, i / c.fps, false))
          << c.what;
    movie->StopAudio();
    ASSERT_EQ(blocks.size(), 3u) << c.what;
    for (const TMixBlock& b : blocks) {
      ASSERT_EQ(b.Data.size(), c.bytes) << c.what;
      EXPECT_EQ(b.TreeIndex, 0);
      if (c.bits == 8) {
        EXPECT_EQ(b.Data.front(), 0x80) << c.what;
        EXPECT_EQ(b.Data.back(), 0x80) << c.what;
      } else {
        EXPECT_EQ(int16_t(b.Data[0] | b.Data[1] << 8), c.left) << c.what;
        const size_t last = b.Data.size() - 2;
        EXPECT_EQ(int16_t(b.Data[last] | b.Data[last + 1] << 8), c.channels == 2 ? c.right : c.left)
            << c.what;
      }
    }
  }
}

TEST(Render, StillDrawingsAndTheLocalTimePass) {
  RenderFixture f;
  ASSERT_TRUE(f.ready());
  addBlank(f.track(), 1)->BackColor = kRed;
  TMovieNode* movie = f.addMovie(f.track(), f.movieA);
  movie->Range = TPartialInfo{false, 0.5L, true, 0};
  f.project->Refresh();
  // DrawAt shows the frame of in point + (t - start): 0.5 + 0.7 s is frame 12.
  TBitmap still(16, 12);
  ASSERT_TRUE(movie->DrawAt(still, 1.7L));
  EXPECT_EQ(hex(still.pixel(0, 0)), hex(movieColour(f.specA, 12)));
  ASSERT_TRUE(movie->DrawAt(still, 99));  // never a frame past the file's last
  EXPECT_EQ(hex(still.pixel(0, 0)), hex(movieColour(f.specA, 19)));
  // Start frames: deeper nodes first, each at its own start; the video track comes last and
  // draws all its clips at its start (0 s), where the movie is before its first frame.
  ASSERT_TRUE(f.project->DrawStartFrames(still));
  EXPECT_EQ(hex(still.pixel(0, 0)), hex(movieColour(f.specA, 0)));
  f.project->FPS = 0;
  EXPECT_FALSE(f.project->DrawStartFrames(still));
  EXPECT_FALSE(f.project->RenderFrame(&still, false, 0.5L, true));
  f.project->FPS = 10;

  // The movie's own picture, before its filters, for the raw-footage view.
  f.addEffect<TFilterNode>(movie, nkFilter, kNegativeID);
  f.project->Refresh();
  TBitmap original;
  f.project->SetShowOriginalImage(&original);
  const TColor source = movieColour(f.specA, 10);
  EXPECT_EQ(hex(f.preview(15)),
            hex(RGB(255 - GetRValue(source), 255 - GetGValue(source), 255 - GetBValue(source))));
  EXPECT_EQ(original.width(), 16);
  EXPECT_EQ(hex(original.pixel(15, 11)), hex(source));
  f.project->SetShowOriginalImage(nullptr);
  EXPECT_EQ(movie->OriginalImage, nullptr);

  // The local-time pass reaches a node half a frame before its start, so its first frame sees
  // its first key value; tracks take the time from the node's start.
  f.project->SetLocalTime(0.96L);
  EXPECT_NEAR(double(movie->TimeData.CurrentTime), -0.04, 1e-9);
  f.project->SetLocalTime(0.5L);
  EXPECT_NEAR(double(movie->TimeData.CurrentTime), -0.04, 1e-9);  // not reached
}

// The gallery's example runs on its node's bridge alone: that node takes the example's
// parameters, picture and target, while every other node of the same project renders from its
// own tracks and sources at the project's own rate.
TEST(Render, GalleryExampleRunsOnItsOwnBridge) {
  RenderFixture f;
  TBlankNode* clip = addBlank(f.track(), 2);
  clip->BackColor = RGB(200, 200, 200);
  auto* real = f.addEffect<TFilterNode>(clip, nkFilter, kBrightnessID);
  f.project->Refresh();

  TPreviewState example;
  example.Params.Level = -1;  // the example's brightness: black
  example.Params.PreviewWidth = 6;
  example.Params.PreviewHeight = 4;
  example.Source.setSize(6, 4);
  example.Source.fill(kRed);
  TBitmap demo(16, 12);
  demo.fill(kBlue);
  example.Target = &demo;
  const auto exampleOf = [&](TNodeKind kind, const QString& id) {
    auto* n = addNode<TCustomAddOnsNode>(clip, kind, QStringLiteral("example"));
    n->Bridge->Preview = &example;
    n->SetAddOn(id);
    n->Enabled = false;  // as if in a tree of its own: the project's walk leaves it out
    return n;
  };
  TCustomAddOnsNode* filter = exampleOf(nkFilter, kBrightnessID);
  TCustomAddOnsNode* slide = exampleOf(nkTransition, kHorzSlideID);
  TCustomAddOnsNode* movie =
      exampleOf(nkOverlay, QStringLiteral("{F3C34695-8149-4D2C-AE86-DAA65EF943E9}"));
  f.project->Refresh();
  ASSERT_TRUE(real->AddOn && filter->AddOn && slide->AddOn && movie->AddOn);

  TAddOnParams p;
  ASSERT_TRUE(filter->GetParams(p));
  EXPECT_EQ(p.Level, -1);
  ASSERT_TRUE(real->GetParams(p));
  EXPECT_EQ(p.Level, 0);

  TBitmap frame(16, 12);
  frame.fill(RGB(200, 200, 200));
  ASSERT_TRUE(filter->RenderFrame(&frame, false, 0, true));
  EXPECT_EQ(hex(frame.pixel(3, 3)), hex(0));
  // The transition draws into the example's target with its picture on both sides.
  ASSERT_TRUE(slide->RenderFrame(&frame, false, 0.5L, true));
  EXPECT_EQ(hex(demo.pixel(2, 2)), hex(kRed));
  // A movie overlay of the example opens no file: its movie is the example's picture.
  auto* overlay = dynamic_cast<TOverlayNode*>(movie)->Overlay();
  ASSERT_TRUE(overlay);
  frame.fill(kBlue);
  ASSERT_TRUE(movie->RenderFrame(&frame, false, 0, true));
  EXPECT_EQ(hex(frame.pixel(8, 6)), hex(kRed));

  // The project itself is untouched by all of it.
  EXPECT_EQ(f.project->GetFPS(), 10);
  EXPECT_EQ(hex(f.preview(5)), hex(RGB(200, 200, 200)));
  EXPECT_TRUE(f.uniform());
}

// A track of many clips and a project of many sounds find what lies at a time through their
// children's placement instead of asking every child: the frames, the sound blocks and every
// node's key-point time are what asking every child gives, also after the tree was edited.
TEST(Render, ManyChildrenGiveTheSameFramesThroughTheirPlacement) {
  RenderFixture f;
  MovieSpec withSound = f.specA;
  withSound.sound = true;
  const QString sounding = makeMovie(f.dir, "sound.avi", withSound);
  ASSERT_FALSE(sounding.isEmpty());
  TProjectNode& p = *f.project;
  p.SetAudioFormat(1, 2, 22050, 16, 18);
  for (int i = 0; i < 120; ++i) {
    if (i % 10 == 9) {
      f.addEffect<TTransNode>(f.track(), nkTransition, kHorzSlideID)->UserDuration = 0.3L;
    } else if (i % 11 == 5) {
      TMovieNode* m = f.addMovie(f.track(), sounding);
      m->Range = TPartialInfo{false, 0.2L, false, 1.1L};
      f.addEffect<TFilterNode>(m, nkFilter, kNegativeID);
    } else {
      TBlankNode* b = addBlank(f.track(), 0.2L + Extended(i % 7) * 0.15L);
      b->BackColor = RGB(uint8_t(i * 2), uint8_t(255 - i), uint8_t(i * 7));
      b->Enabled = i % 13 != 4;
    }
  }
  for (int i = 0; i < 40; ++i) {
    auto* s = addNode<TSoundNode>(&p, nkSound);
    s->SetFileName(sounding);
    s->SetOffset(Extended(i) * 1.7L);
    s->UseNaturalDuration = false;
    s->UserDuration = 0.5L + Extended(i % 3) * 0.5L;
  }
  p.Refresh();
  ASSERT_GE(p.VideoTrack->GetChildCount(), TTreeNodeData::TimedChildrenFrom);
  ASSERT_GE(p.GetChildCount(), TTreeNodeData::TimedChildrenFrom);

  struct Frame {
    QByteArray picture;
    std::vector<std::pair<int, std::vector<uint8_t>>> sound;  // tree index and bytes
    std::vector<double> times;                                // every node's key-point time
    bool operator==(const Frame&) const = default;
  };
  const auto run = [&p] {
    std::vector<TTreeNodeData*> nodes;
    for (TTreeNode* i = p.TreeNode->getNext(); i; i = i->getNext())
      nodes.push_back(dynamic_cast<TTreeNodeData*>(i->data()));
    std::vector<std::pair<int, std::vector<uint8_t>>> blocks;
    for (TTreeNodeData* n : nodes) {
      n->TimeData.SetTime(0);
      if (auto* d = dynamic_cast<TCustomDurableNode*>(n)) {
        d->SetAudioSink([&blocks](TMixBlock& b) {
          blocks.emplace_back(b.TreeIndex, b.Data);
          return true;
        });
        d->StartAudio();
      }
    }
    p.PrepareFrames();
    std::vector<Frame> frames;
    for (int i = 0; i < p.GetFrameCount(); ++i) {
      blocks.clear();
      p.RenderFrame(&p.CanvasBitmap, true, Extended(i) / 10, true);
      Frame frame;
      const TBitmap& c = p.CanvasBitmap;
      frame.picture = QByteArray(reinterpret_cast<const char*>(c.scanLine(0)),
                                 qsizetype(c.stride()) * c.height());
      frame.sound = blocks;
      for (TTreeNodeData* n : nodes) frame.times.push_back(double(n->TimeData.CurrentTime));
      frames.push_back(std::move(frame));
    }
    for (TTreeNodeData* n : nodes)
      if (auto* d = dynamic_cast<TCustomDurableNode*>(n)) d->StopAudio();
    return frames;
  };
  const auto compare = [&run] {
    const std::vector<Frame> placed = run();
    const int from = TTreeNodeData::TimedChildrenFrom;
    TTreeNodeData::TimedChildrenFrom = INT_MAX;  // every child asked
    const std::vector<Frame> asked = run();
    TTreeNodeData::TimedChildrenFrom = from;
    ASSERT_EQ(placed.size(), asked.size());
    std::set<QByteArray> pictures;
    size_t sounding = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
      ASSERT_TRUE(placed[i] == asked[i]) << "frame " << i;
      pictures.insert(placed[i].picture);
      sounding += placed[i].sound.size();
    }
    // The frames tell the clips apart, and the sounds were there.
    EXPECT_GT(pictures.size(), 60u);
    EXPECT_GT(sounding, placed.size());
  };
  compare();
  if (HasFatalFailure()) return;
  // The project's bytes come back as they were through a save and a load.
  const QByteArray bytes = projectBytes(p);
  ProjectFixture again;
  ASSERT_TRUE(readProject(*again.project, bytes));
  EXPECT_TRUE(projectBytes(*again.project) == bytes);
  // Edits: clips go and come in the middle; the placement follows after the refresh.
  for (int i = 0; i < 5; ++i) p.DeleteNode(p.VideoTrack->GetChild(30 + i)->TreeNode);
  auto* inserted = dynamic_cast<TBlankNode*>(
      p.VideoTrack->GetChild(10)->_AddNode(QStringLiteral("new"), amBefore, nkBlank));
  inserted->BackColor = 0x123456;
  p.Refresh();
  compare();
}

// Clips of one file share its reader: it is opened once however many clips show it, and every
// clip still draws its own frames (two of them under one transition too) and reads its sound from
// its own place, as clips of copies of the file, each with a reader of its own, do.
TEST(Render, ClipsOfOneFileShareItsReader) {
  RenderFixture f;
  // Pictures that tell their frame, sound whose samples count up.
  const QString movie = f.dir.file(QStringLiteral("ramp.avi"));
  ASSERT_EQ(
      runTool(QStringLiteral("ffmpeg"),
              {"-v", "error", "-f", "lavfi", "-i",
               "color=c=black:s=16x12:r=10:d=3,format=rgb24,"
               "geq=r='mod(N*8+3\\,256)':g='100':b='50'",
               "-f", "lavfi", "-i", "aevalsrc='mod(floor(t*22050+0.5)\\,20000)/32768':s=22050:d=3",
               "-c:v", "mjpeg", "-g", "10", "-c:a", "pcm_s16le", "-frames:v", "30", movie})
          .exitCode,
      0);
  TProjectNode& p = *f.project;
  p.SetAudioFormat(1, 1, 22050, 16, 18);
  const Extended ins[] = {0, 0.5L, 1.2L, 0.3L, 2.0L, 0.1L};
  std::vector<TMovieNode*> clips;
  for (size_t i = 0; i < std::size(ins); ++i) {
    if (i % 2 == 1)
      f.addEffect<TTransNode>(f.track(), nkTransition, kHorzSlideID)->UserDuration = 0.4L;
    TMovieNode* m = f.addMovie(f.track(), movie);
    m->Range = TPartialInfo{false, ins[i], true, 0};
    clips.push_back(m);
  }
  p.Refresh();
  for (TMovieNode* m : clips) EXPECT_EQ(m->Reader, clips.front()->Reader);

  const auto run = [&p, &clips] {
    std::vector<std::pair<QByteArray, std::vector<std::vector<uint8_t>>>> frames;
    std::vector<std::vector<uint8_t>> blocks;
    for (TMovieNode* m : clips) {
      m->SetAudioSink([&blocks](TMixBlock& b) {
        blocks.push_back(b.Data);
        return true;
      });
      m->StartAudio();
    }
    for (int i = 0; i < p.GetFrameCount(); ++i) {
      blocks.clear();
      p.RenderFrame(&p.CanvasBitmap, true, Extended(i) / 10, true);
      const TBitmap& c = p.CanvasBitmap;
      frames.emplace_back(QByteArray(reinterpret_cast<const char*>(c.scanLine(0)),
                                     qsizetype(c.stride()) * c.height()),
                          blocks);
    }
    for (TMovieNode* m : clips) m->StopAudio();
    return frames;
  };
  const auto shared = run();
  // The same clips on copies of the file: a reader each.
  for (size_t i = 0; i < clips.size(); ++i) {
    const QString copy = f.dir.file(QStringLiteral("copy%1.avi").arg(i));
    ASSERT_TRUE(QFile::copy(movie, copy));
    clips[i]->SetFileName(copy);
  }
  EXPECT_NE(clips[0]->Reader, clips[1]->Reader);
  const auto own = run();
  ASSERT_EQ(shared.size(), own.size());
  for (size_t i = 0; i < shared.size(); ++i) {
    EXPECT_TRUE(shared[i].first == own[i].first) << "picture of frame " << i;
    EXPECT_TRUE(shared[i].second == own[i].second) << "sound of frame " << i;
  }
  // Each clip's sound starts at its in point: sample value = sample number.
  ASSERT_FALSE(shared[0].second.empty());
  const std::vector<uint8_t>& first = shared[0].second.front();
  EXPECT_EQ(int16_t(first[0] | first[1] << 8), 0);

  // However many clips show it, the file is open once.
  const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
  const auto before = openFiles();
  for (int i = 0; i < 200; ++i) f.addMovie(f.track(), movie);
  EXPECT_LT(openFiles(), before + 8);
}
