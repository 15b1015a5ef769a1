// The timeline picture drawn without a window: rulers, bars, the stop-point band, and the hit
// tests and edits made from what was drawn.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include "editor/timeline/MyTrackDraw.h"
#include "editor/tree/TreeSelection.h"
#include "platform/ScreenFonts.h"
#include "project/ProjectFixtures.h"
#include "project/TimelineModel.h"

namespace {

using namespace kv;
using kvtest::addBlank;
using kvtest::addNode;
using kvtest::addTransition;

class TrackDrawTest : public ::testing::Test {
 protected:
  TrackDrawTest() : draw(axis, f.project) {
    f.project->SetFrameFormat(320, 240, 25);
    axis.Project = f.project;
  }

  // Paints a picture of the given width at a zoom level (4 x zoom pixels a frame).
  void paint(Extended zoom = 1.0, bool seconds = true, int width = 800, int height = 300) {
    f.project->Refresh();
    picture = QImage(width, height, QImage::Format_RGB32);
    axis.PixelsPerFrame = 4 * zoom;
    TTrackDrawParams p;
    p.Bitmap = &picture;
    p.VisibleRect = QRect(0, 0, width, height).translated(int(axis.ScrollOffset), 0);
    p.ScrollOffset = axis.ScrollOffset;
    p.PixelsPerFrame = axis.PixelsPerFrame;
    p.PixelsPerSecond = axis.PixelsPerSecond();
    p.Duration = f.project->GetDuration();
    p.ShowSecond = seconds;
    p.FPS = 25;
    draw.Draw(p);
  }

  // The x of every ruler tick: black pixels in the middle of the ticks, under the labels (whose
  // font is the captions' size 8 once a bar has shown its caption).
  std::vector<int> ticks() {
    std::vector<int> xs;
    const int h =
        QFontMetrics(ScreenFont(QStringLiteral("Arial"), 8, false, false, false, false)).height();
    const int y = draw.RulerTop() + h + 3;
    for (int x = 0; x < picture.width(); ++x)
      if (picture.pixelColor(x, y) == Qt::black) xs.push_back(x);
    return xs;
  }

  kvtest::ProjectFixture f;
  TTimeAxis axis;
  TTrackDraw draw;
  QImage picture;
};

TEST_F(TrackDrawTest, RulerStepsAndLabels) {
  addBlank(f.track(), 60);
  // Frame numbers at zoom 1 and 25 frames a second: a label every 10 frames, 40 pixels apart.
  paint(1.0, false);
  std::vector<int> xs = ticks();
  ASSERT_GE(xs.size(), 10u);
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], 4 + 40 * int(i));
  // Time at zoom 1: one second (100 pixels) a step.
  paint(1.0, true);
  xs = ticks();
  ASSERT_GE(xs.size(), 5u);
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(xs[i], 4 + 100 * int(i));
  EXPECT_EQ(RulerTimeText(0, false), QStringLiteral("0:00:00"));
  EXPECT_EQ(RulerTimeText(1, false), QStringLiteral("0:00:01"));
  EXPECT_EQ(RulerTimeText(75.5, true), QStringLiteral("0:01:15:50"));
  EXPECT_EQ(RulerTimeText(3725, false), QStringLiteral("1:02:05"));

  // Above 6000 pixels a second the ruler's strip is grey and unlabelled; the bars stay.
  f.project->SetFrameFormat(320, 240, 100);
  paint(16.0, true);  // 64 pixels a frame at 100 frames a second: 6400 a second
  EXPECT_EQ(picture.pixelColor(300, draw.RulerTop() + 2), QColor(0x80, 0x80, 0x80));
  EXPECT_TRUE(ticks().empty());
  EXPECT_EQ(picture.pixelColor(300, draw.TrackTop() + 10), TCanvas::toQColor(kDefaultNodeColor));
}

TEST_F(TrackDrawTest, BarsRowsAndHitTests) {
  TBlankNode* a = addBlank(f.track(), 4, QStringLiteral("a"));
  TTransNode* trans = addTransition(f.track(), 1);
  TBlankNode* b = addBlank(f.track(), 4, QStringLiteral("b"));
  auto* filter = addNode<TFilterNode>(a, nkFilter, QStringLiteral("filter"));
  filter->UseNaturalDuration = false;
  filter->UserDuration = 2;
  auto* folder = addNode<TUserFolder>(f.track(), nkUserFolder, QStringLiteral("folder"));
  auto* queue = addNode<TQueueFolder>(folder, nkQueueFolder, QStringLiteral("Queue"));
  TBlankNode* hidden = addBlank(queue, 3, QStringLiteral("hidden"));
  paint(1.0, true, 1200);

  // One shared row for the video track with the transition over the clips it joins; under each
  // clip its own effects and contents, rows shared along the track.
  const int top = draw.TrackTop();
  EXPECT_EQ(a->TimelineRect, QRect(4, top, 400, 20));
  EXPECT_EQ(trans->TimelineRect, QRect(304, top, 100, 20));
  EXPECT_EQ(b->TimelineRect, QRect(304, top, 400, 20));
  EXPECT_EQ(folder->TimelineRect, QRect(704, top, 300, 20));
  EXPECT_EQ(filter->TimelineRect, QRect(4, top + 24, 200, 20));
  EXPECT_EQ(hidden->TimelineRect, QRect(704, top + 24, 300, 20));
  EXPECT_TRUE(queue->TimelineRect.isNull());  // a sequence has no bar of its own
  // The transition wins where it lies over a clip; clips and effects are found where they are.
  const auto hit = [&](int x, int y) { return draw.ObjectAt(y, axis.PixelToSeconds({x, y})); };
  EXPECT_EQ(hit(350, top + 5), trans);
  EXPECT_EQ(hit(250, top + 5), a);
  EXPECT_EQ(hit(500, top + 5), b);
  EXPECT_EQ(hit(100, top + 30), filter);
  EXPECT_EQ(hit(800, top + 30), hidden);
  EXPECT_EQ(hit(300, top + 30), nullptr);
  // Sealing the folder hides its contents: they get no row and are never hit, however they were
  // drawn before.
  folder->Sealed = true;
  paint(1.0, true, 1200);
  EXPECT_TRUE(hidden->TimelineRect.isNull());
  EXPECT_EQ(hit(800, top + 30), nullptr);
  EXPECT_EQ(hit(800, top + 5), folder);
  // A clip's caption stands after the transition that brings it in, not under it.
  const auto textIn = [&](int from, int to) {
    for (int x = from; x < to; ++x)
      for (int y = top + 2; y < top + 18; ++y)
        if (picture.pixelColor(x, y) == Qt::black) return true;
    return false;
  };
  EXPECT_TRUE(textIn(trans->TimelineRect.right() + 2, trans->TimelineRect.right() + 30));
  // A bar's caption and the red outline of a locked node.
  a->Locked = true;
  paint(1.0, true, 1200);
  EXPECT_EQ(picture.pixelColor(4, top + 5), QColor(0xFF, 0, 0));
  EXPECT_EQ(picture.pixelColor(1004, top + 5), TCanvas::toQColor(kTrackBackground));
}

TEST_F(TrackDrawTest, BarsCoverTheFramesTheNodesShowOn) {
  // 1.25 frames at 25 frames a second: the first clip shows on frames 0 and 1, the next from
  // frame 2 (its start, 0.05 s, lies between frames 1 and 2) to frame 26.
  TBlankNode* a = addBlank(f.track(), 0.05L);
  TBlankNode* b = addBlank(f.track(), 1);
  paint();
  const int top = draw.TrackTop();
  EXPECT_EQ(a->TimelineRect, QRect(4, top, 8, 20));
  EXPECT_EQ(b->TimelineRect, QRect(4 + 8, top, 100, 20));
  EXPECT_EQ(b->GetFirstFrame(), 2);
  EXPECT_EQ(b->GetEndFrame(), 27);
}

TEST_F(TrackDrawTest, ChildrenOutsideTheirParentAndScrolling) {
  TBlankNode* a = addBlank(f.track(), 4);
  auto* early = addNode<TFilterNode>(a, nkFilter, QStringLiteral("late"));
  early->UseNaturalDuration = false;
  early->UserDuration = 2;
  early->SetOffset(3);  // runs past its clip's end: drawn up to it
  paint();
  EXPECT_EQ(early->TimelineRect, QRect(304, draw.TrackTop() + 24, 100, 20));
  // Scrolled by 50 pixels everything moves left by 50: bars, stop points and the times that
  // hit tests take share one mapping.
  axis.ScrollOffset = 50;
  f.project->Pegs.AddPoint(1);
  paint();
  EXPECT_EQ(a->TimelineRect.left(), 4 - 50);
  EXPECT_EQ(early->TimelineRect.left(), 304 - 50);
  EXPECT_EQ(axis.SecondsToPixel(1, 0).x(), 104 - 50);
  EXPECT_DOUBLE_EQ(double(axis.PixelToSeconds({104 - 50, 0})), 1.0);
  // The stop point's square is centred there (its white dot two rows above the centre).
  EXPECT_EQ(picture.pixelColor(104 - 50, draw.StopBandTop()), QColor(Qt::white));
}

TEST_F(TrackDrawTest, ATopLevelFolderAfterTheTrackTakesNoRow) {
  addBlank(f.track(), 4);
  // Laid after the video track, the folder lies beyond the project's end: nothing of it shows.
  auto* folder = addNode<TUserFolder>(f.project, nkUserFolder, QStringLiteral("folder"));
  auto* queue = addNode<TQueueFolder>(folder, nkQueueFolder, QStringLiteral("Queue"));
  addBlank(queue, 2);
  auto* effect = addNode<TFilterNode>(f.project, nkFilter, QStringLiteral("effect"));
  effect->UseNaturalDuration = false;
  effect->UserDuration = 2;
  paint();
  EXPECT_TRUE(folder->TimelineRect.isNull());
  EXPECT_EQ(effect->TimelineRect.top(), draw.TrackTop() + 24);
}

TEST_F(TrackDrawTest, StopPointsAndPegs) {
  TBlankNode* a = addBlank(f.track(), 8);
  paint();
  TTimelineModel model(f.project);
  TStopList& stops = f.project->Pegs;
  const int band = draw.StopBandTop() + 1;
  const auto t = [&](int x) { return axis.PixelToSeconds({x, 0}); };
  model.AddPoint(stops, 2);
  ASSERT_EQ(f.project->Pegs.Count(), 1);
  // 8 pixels away is found, 9 is not (the stop point stands at x 204).
  EXPECT_NE(draw.FindStopPoint(band, t(212)), nullptr);
  EXPECT_NE(draw.FindStopPoint(band, t(196)), nullptr);
  EXPECT_EQ(draw.FindStopPoint(band, t(213)), nullptr);
  EXPECT_EQ(draw.FindStopPoint(draw.TrackTop() + 5, t(204)), nullptr);
  model.AddPoint(stops, 6);
  EXPECT_EQ(model.AddPoint(stops, 7), TEditResult::Refused);  // a third one
  EXPECT_EQ(f.project->Pegs.Count(), 2);

  // Snapping to the stop points, before and after a time.
  struct Snap {
    Extended t;
    bool backward;
    bool found;
    Extended to;
  } snaps[] = {{4, true, true, 2}, {4, false, true, 6},  {1, true, false, 1},
               {6, true, true, 6}, {7, false, false, 7}, {-1, false, false, -1}};
  for (const Snap& s : snaps) {
    Extended v = s.t;
    EXPECT_EQ(TTimelineModel::SnapToPoint(stops, v, s.backward), s.found) << double(s.t);
    EXPECT_EQ(double(v), double(s.to)) << double(s.t);
  }

  // Moving a stop point past the other keeps the list in time order.
  model.MovePoint(stops, stops.Get(0), 7);
  EXPECT_DOUBLE_EQ(double(f.project->Pegs.Get(0)->GetTime()), 6.0);

  // Pegs go on the selected node's bar only, and move only within its span.
  const int row = draw.TrackTop() + 10;
  EXPECT_EQ(draw.SelectedBarAt(row, 1), nullptr);
  MarkSelected(*f.project, a);
  EXPECT_EQ(draw.SelectedBarAt(row, 1), a);
  EXPECT_EQ(draw.SelectedBarAt(draw.TrackTop() + 40, 2), nullptr);  // below the bar
  model.AddPoint(a->Pegs, 1);
  ASSERT_EQ(a->Pegs.Count(), 1);
  EXPECT_EQ(draw.FindPeg(row, t(110)), a->Pegs.Get(0));
  EXPECT_EQ(model.MovePoint(a->Pegs, a->Pegs.Get(0), 9), TEditResult::Refused);
  EXPECT_DOUBLE_EQ(double(a->Pegs.Get(0)->GetTime()), 1.0);
  model.MovePoint(a->Pegs, a->Pegs.Get(0), 5);
  EXPECT_DOUBLE_EQ(double(a->Pegs.Get(0)->GetTime()), 5.0);
  TTimelineModel::SelectPoint(a->Pegs, a->Pegs.Get(0));
  EXPECT_TRUE(a->Pegs.Get(0)->Selected);
  TTimelineModel::SelectPoint(stops, stops.Get(1));
  EXPECT_FALSE(f.project->Pegs.Get(0)->Selected);
  EXPECT_TRUE(f.project->Pegs.Get(1)->Selected);

  // The band, the yellow span between two stop points and the squares.
  paint();
  EXPECT_EQ(picture.pixelColor(100, draw.StopBandTop()), QColor(0x40, 0x80, 0x80));
  EXPECT_EQ(picture.pixelColor(650, draw.StopBandTop() + 1), QColor(0xFF, 0xFF, 0));
  EXPECT_EQ(picture.pixelColor(604, draw.StopBandTop() + 2), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(picture.pixelColor(704, draw.StopBandTop() + 2), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(picture.pixelColor(504, row + 2), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(TrackDrawTest, CoordinatesWithoutAFrameRate) {
  addBlank(f.track(), 10);
  // Coordinates at a frame rate of 0 move nothing and divide by nothing.
  f.project->FPS = 0;
  EXPECT_EQ(double(axis.PixelToSeconds({400, 0})), 0.0);
  EXPECT_EQ(axis.SecondsToFrame(3), 0);
  EXPECT_EQ(double(axis.SnapToFrame(3.3)), 3.3);
  paint();
  EXPECT_EQ(picture.pixelColor(300, draw.RulerTop() + 2), QColor(0x80, 0x80, 0x80));
}

}  // namespace
