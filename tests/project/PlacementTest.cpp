// Placement in time: sequences with transitions, used ranges, free-positioned nodes, stop points
// and pegs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr Extended kEps = 1e-9L;

// One child of a queue: a blank clip of `len` seconds or (trans) a transition of that length.
struct Item {
  bool trans;
  Extended len;
  bool enabled = true;
};
Item clip(Extended len) {
  return {false, len};
}
Item trans(Extended len, bool enabled = true) {
  return {true, len, enabled};
}

struct QueueCase {
  const char* name;
  std::vector<Item> items;
  Extended queueLength;
  std::vector<Extended> starts;  // GetStart of each item
  std::vector<Extended> ends;    // GetStart + GetDuration of each item
};

}  // namespace

TEST(Placement, QueuesWithTransitions) {
  const QueueCase cases[] = {
      // A transition overlaps both neighbours and adds nothing: the second clip ends at 6 s and
      // so does the queue.
      {"3s, 1s transition, 4s", {clip(3), trans(1), clip(4)}, 6, {0, 2, 2}, {3, 3, 6}},
      {"clips only", {clip(3), clip(4), clip(0.5)}, 7.5, {0, 3, 7}, {3, 7, 7.5}},
      // The first clip is shorter than the transition: the transition lets go of it (not of
      // the clip after it), so nothing starts before the queue.
      {"0.5s, 2s transition, 4s",
       {clip(0.5), trans(2), clip(4)},
       4.5,
       {0, 0.5, 0.5},
       {0.5, 2.5, 4.5}},
      {"4s, 2s transition, 0.5s", {clip(4), trans(2), clip(0.5)}, 4.5, {0, 2, 4}, {4, 4, 4.5}},
      // A transition as first child has no previous clip: it starts where it is laid.
      {"transition first", {trans(1), clip(4)}, 4, {0, 0}, {1, 4}},
      {"transition last", {clip(3), trans(1)}, 3, {0, 2}, {3, 3}},
      {"disabled transition", {clip(3), trans(1, false), clip(4)}, 7, {0, 3, 3}, {3, 3, 7}},
      {"two transitions in a row",
       {clip(3), trans(1), trans(0.5), clip(4)},
       7,
       {0, 2, 3, 3},
       {3, 3, 3.5, 7}},
      {"chain",
       {clip(3), trans(1), clip(4), trans(2), clip(5)},
       9,
       {0, 2, 2, 4, 4},
       {3, 3, 6, 6, 9}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectFixture f;
    std::vector<TTreeNodeData*> nodes;
    for (const Item& i : c.items) {
      TTreeNodeData* n = i.trans ? static_cast<TTreeNodeData*>(addTransition(f.track(), i.len))
                                 : addBlank(f.track(), i.len);
      n->Enabled = i.enabled;
      nodes.push_back(n);
    }
    f.project->CalcTimes();
    EXPECT_NEAR(double(f.track()->GetDuration()), double(c.queueLength), kEps);
    EXPECT_NEAR(double(f.project->GetDuration()), double(c.queueLength), kEps);
    for (size_t k = 0; k < nodes.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_NEAR(double(nodes[k]->GetStart()), double(c.starts[k]), kEps);
      EXPECT_NEAR(double(nodes[k]->GetStart() + nodes[k]->GetDuration()), double(c.ends[k]), kEps);
      // Nothing lies outside its queue.
      EXPECT_GE(nodes[k]->GetStart(), -kEps);
      EXPECT_LE(nodes[k]->GetEndTime(), f.track()->GetEndTime());
    }
  }
}

TEST(Placement, TheShortClipIsTheOneLetGo) {
  ProjectFixture f;
  TBlankNode* a = addBlank(f.track(), 0.5);
  TTransNode* x = addTransition(f.track(), 2);
  TBlankNode* b = addBlank(f.track(), 4);
  f.project->CalcTimes();
  EXPECT_EQ(a->OutTransition, nullptr);
  EXPECT_EQ(x->PrevNode, nullptr);
  EXPECT_EQ(x->NextNode, b);
  EXPECT_EQ(b->InTransition, x);
  EXPECT_EQ(x->GetDuration(), 2);
  // Recomputing gives the same answer.
  f.project->CalcTimes();
  EXPECT_EQ(b->GetStart(), 0.5L);
}

TEST(Placement, FolderAfterATransitionKeepsItsChildrenInside) {
  ProjectFixture f;
  TTransNode* x = addTransition(f.track(), 1);
  auto* folder = addNode<TUserFolder>(f.track(), nkUserFolder);
  auto* inner = addNode<TQueueFolder>(folder, nkQueueFolder);
  TBlankNode* b = addBlank(inner, 4);
  f.project->CalcTimes();
  ASSERT_EQ(folder->InTransition, x);
  EXPECT_EQ(folder->GetStart(), 0);
  EXPECT_EQ(inner->GetStart(), 0);
  EXPECT_EQ(b->GetStart(), 0);
  EXPECT_EQ(folder->GetDuration(), 4);
  EXPECT_EQ(f.project->GetDuration(), 4);
}

TEST(Placement, UsedRangeLimitsTheDuration) {
  const struct {
    bool fromStart;
    Extended in;
    bool toEnd;
    Extended out;
    Extended duration;
  } cases[] = {
      {false, 2, false, 5, 3},   // in 2 s, out 5 s of a 10 s source
      {false, 2, false, 12, 8},  // out beyond the source
      {false, 6, false, 5, 0},   // in after out
      {false, 4, true, 0, 6},    // to the end
      {true, 0, false, 2.5, 2.5}, {true, 0, true, 0, 10},
  };
  ProjectFixture f;
  TBlankNode* n = addBlank(f.track(), 10);
  n->UseNaturalDuration = true;
  n->NaturalDuration = 10;
  for (const auto& c : cases) {
    n->Range = TPartialInfo{c.fromStart, c.in, c.toEnd, c.out};
    EXPECT_EQ(n->GetDuration(), c.duration);
    EXPECT_EQ(n->GetAbsoluteOffset(), c.fromStart ? 0 : c.in);
  }
}

TEST(Placement, ChildEndNeverLiesOutsideItsParent) {
  ProjectFixture f;
  addBlank(f.track(), 2);
  TBlankNode* b = addBlank(f.track(), 3);
  auto* filter = addNode<TFilterNode>(b, nkFilter);
  filter->UseNaturalDuration = false;
  filter->UserDuration = 10;
  auto* early = addNode<TFilterNode>(b, nkFilter);
  f.project->CalcTimes();
  EXPECT_NEAR(double(filter->GetEndTime()), double(b->GetEndTime()), kEps);
  EXPECT_NEAR(double(b->GetEndTime()), 5 - 1e-7, kEps);
  // A filter with no offset follows its clip; its natural length runs to the clip's end.
  EXPECT_EQ(early->GetStart(), 2);
  EXPECT_NEAR(double(early->GetDuration()), 3 - 1e-7, kEps);
}

TEST(Placement, FreePositionedNodesFollowTheirParent) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ProjectFixture f;
  TempDir dir;
  MovieSpec eightSeconds;
  eightSeconds.fps = 1;
  eightSeconds.frames = 8;
  addBlank(f.track(), 2);
  auto* movie = addNode<TMovieNode>(f.track(), nkMovie);
  movie->SetFileName(makeMovie(dir, "eight.avi", eightSeconds));
  ASSERT_TRUE(movie->SourceReadable);
  movie->Range = TPartialInfo{false, 1.5, true, 0};  // in point 1.5 s: offsets count source time
  auto* overlay = addNode<TOverlayNode>(movie, nkOverlay);
  overlay->SetOffset(2.5);
  auto* filter = addNode<TFilterNode>(movie, nkFilter);
  filter->SetOffset(2.5);
  auto* sound = addNode<TSoundNode>(f.project, nkSound);
  sound->SetOffset(2);
  f.project->CalcTimes();
  EXPECT_EQ(movie->GetStart(), 2);
  EXPECT_EQ(movie->GetAbsoluteOffset(), 1.5L);
  EXPECT_EQ(overlay->GetStart(), 2 + 2.5L - 1.5L);
  EXPECT_EQ(filter->GetStart(), 2 + 2.5L - 1.5L);
  EXPECT_EQ(sound->GetStart(), 2);
  // An overlay without a length of its own runs to its parent's end, as the filter does,
  // whatever the parent's in point.
  EXPECT_NEAR(double(overlay->GetEndTime()), double(movie->GetEndTime()), 1e-6);
  EXPECT_EQ(overlay->GetDuration(), filter->GetDuration());
  EXPECT_EQ(overlay->GetEndFrame(), movie->GetEndFrame());
  // With an effect that has a length, that length limited by its own range, from its start; the
  // parent's end when that comes first.
  f.project->AddOnFactory = testAddOnFactory;
  overlay->SetAddOn(kTestOverlayID);
  overlay->Range = TPartialInfo{false, 1, true, 0};
  EXPECT_EQ(overlay->GetDuration(), 4);
  EXPECT_EQ(overlay->NaturalDuration, 5);
  overlay->SetOffset(6);
  EXPECT_NEAR(double(overlay->GetEndTime()), double(movie->GetEndTime()), 1e-6);
  overlay->SetOffset(12);  // past the parent's end
  EXPECT_EQ(overlay->GetDuration(), 0);
}

TEST(Placement, StopListSortsAndHoldsTwo) {
  ProjectFixture f;
  addBlank(f.track(), 10);
  f.project->CalcTimes();
  TStopList& stops = f.project->Pegs;
  stops.AddPoint(5);
  TStopPoint* second = stops.AddPoint(2);
  EXPECT_EQ(stops.Get(0), second);
  EXPECT_EQ(stops.Get(0)->GetTime(), 2);
  EXPECT_EQ(stops.Get(1)->GetTime(), 5);
  try {
    stops.AddPoint(7);
    ADD_FAILURE() << "a third point was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), kStopListFull);
  }
  EXPECT_EQ(stops.Count(), 2);
}

TEST(Placement, PegIsClampedIntoItsNodesSpan) {
  ProjectFixture f;
  addBlank(f.track(), 1);
  TBlankNode* b = addBlank(f.track(), 4);
  f.project->CalcTimes();
  TStopPoint* p = b->Pegs.AddPoint(4.5);  // 3.5 s into b
  EXPECT_EQ(p->GetTime(), 4.5L);
  b->UserDuration = 2;
  f.project->CalcTimes();
  EXPECT_EQ(p->GetTime(), 3);
  TStopPoint* q = b->Pegs.AddPoint(0.5);  // before b starts
  EXPECT_EQ(q->GetTime(), 1);
}

TEST(Placement, PegTimeComesBackExactly) {
  // Starts and times whose difference is not exact in binary: the point still gives its time
  // back, so a project that is saved and read again does not move it.
  const Extended starts[] = {0.1L, 0.3L, 1.0L / 3, 1e-5L, 123.456L, 7.7L};
  const Extended times[] = {0.2L, 0.7L, 2.0L / 3, 1e6L / 7, 123.4567L, 7.71L};
  ProjectFixture f;
  TBlankNode* lead = addBlank(f.track(), 0);
  TBlankNode* b = addBlank(f.track(), 1e7L);
  for (Extended s : starts) {
    lead->UserDuration = s;
    f.project->CalcTimes();
    ASSERT_EQ(b->GetStart(), s);
    for (Extended t : times) {
      if (t < s) continue;
      b->Pegs.Clear();
      EXPECT_EQ(b->Pegs.AddPoint(t)->GetTime(), t) << double(s) << " " << double(t);
    }
  }
}

TEST(Placement, FitToPegs) {
  const struct {
    int pegs;
    int answer;
    Extended peg0, peg1;
    bool natural;
    Extended offset, duration;
  } cases[] = {
      {1, mrYes, 3, 0, false, 0, 1},  // the peg ends the node
      {1, mrNo, 3, 0, true, 1, 0},    // the peg starts the node
      {2, mrOk, 2.5, 4, false, 0.5, 1.5},
      {1, mrYes, 1, 0, false, 0, 0},  // a peg before the parent's start gives no negative length
  };
  for (const auto& c : cases) {
    ProjectFixture f;
    addBlank(f.track(), 2);
    TBlankNode* parent = addBlank(f.track(), 5);
    f.project->CalcTimes();
    parent->Pegs.AddPoint(c.peg0);
    if (c.pegs == 2) parent->Pegs.AddPoint(c.peg1);
    auto* filter = addNode<TFilterNode>(parent, nkFilter);
    f.scripted().answers.push_back(c.answer);
    filter->FitToPegs();
    EXPECT_EQ(filter->UseNaturalDuration, c.natural);
    EXPECT_EQ(filter->GetOffset(), c.offset);
    EXPECT_EQ(filter->UserDuration, c.duration);
    EXPECT_EQ(f.scripted().shown.contains(kPegEndQuestion), c.pegs == 1);
  }
  // Nodes in the video track and nodes whose parent has no pegs are left alone.
  ProjectFixture f;
  f.project->Pegs.AddPoint(1);
  TBlankNode* b = addBlank(f.track(), 2);
  f.track()->Pegs.AddPoint(1);
  b->FitToPegs();
  auto* filter = addNode<TFilterNode>(b, nkFilter);
  filter->FitToPegs();
  EXPECT_TRUE(b->UseNaturalDuration == false && b->UserDuration == 2);
  EXPECT_TRUE(filter->UseNaturalDuration);
  EXPECT_TRUE(f.scripted().shown.isEmpty());
}

TEST(Placement, SnapToFrame) {
  ProjectFixture f;
  f.project->FPS = 10;
  EXPECT_EQ(f.project->SnapToFrame(0.26L), 0.3L);
  EXPECT_EQ(f.project->SnapToFrame(0.25L), 0.2L);  // halves to even
  EXPECT_EQ(f.project->SnapToFrame(-1), 0);
  f.project->FPS = 0;
  EXPECT_EQ(f.project->SnapToFrame(3), 0);
}

TEST(Placement, DeepEffectChainsArePlacedInReasonableTime) {
  // Filters and overlays nested as deep as a file may hold them: each level asks its parent once,
  // so this finishes at once rather than after 2^60 steps.
  ProjectFixture f;
  TTreeNodeData* n = addBlank(f.track(), 10);
  for (int i = 0; i < kMaxNodeDepth - 4; ++i) {
    n = i % 2 ? static_cast<TTreeNodeData*>(addNode<TOverlayNode>(n, nkOverlay))
              : addNode<TFilterNode>(n, nkFilter);
    n->SetOffset(0.01L);
  }
  f.project->CalcTimes();
  EXPECT_LE(n->GetEndTime(), f.track()->GetEndTime());
  EXPECT_GE(n->GetEndTime(), f.track()->GetStart());
}
