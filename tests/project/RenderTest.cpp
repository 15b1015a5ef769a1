// Rendering a project's frames: queues of blank and movie clips, used ranges, warps, transitions,
// filters and overlays, checked by the pixels they leave and the sound blocks they hand on.
#include <gtest/gtest.h>

#include <QPainter>
#include <map>
#include <vector>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "effects/MyTransitions.h"
#include "media/MyPCMTrans.h"

using namespace kv;
using namespace kvtest;

namespace {

const QString kHorzSlideID = QStringLiteral("{7602E471-A8CA-46B2-B869-8AF956428110}");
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
