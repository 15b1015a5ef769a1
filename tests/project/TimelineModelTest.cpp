// The timeline's edits without any widget: each row starts from the same small project, makes one
// edit through TTimelineModel and checks how it went and what it left; a refused edit leaves the
// project's bytes as they were.
#include <gtest/gtest.h>

#include <functional>

#include "project/ProjectFixtures.h"
#include "project/RenderFixtures.h"
#include "project/TimelineModel.h"

namespace {

using namespace kv;
using kvtest::addBlank;
using kvtest::addNode;
using kvtest::addTransition;

// A queue of a 10 s clip a, a 1 s transition t, a 4 s clip b and a movie m of 2 s (so a lies at
// 0..10, b at 9..13, m at 13..15); under a a filter f at offset 2 lasting 4 s. One stop point at
// 1 s, one peg of a at 2 s.
struct Tree {
  // model is built from f.project, so f must stay declared before model for the project to exist
  // when the model is constructed.
  explicit Tree(const QString& movieFile) : model(f.project) {
    a = addBlank(f.track(), 10, QStringLiteral("a"));
    t = addTransition(f.track(), 1);
    b = addBlank(f.track(), 4, QStringLiteral("b"));
    m = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("m"));
    m->SetFileName(movieFile);
    flt = addNode<TFilterNode>(a, nkFilter, QStringLiteral("f"));
    flt->UseNaturalDuration = false;
    flt->UserDuration = 4;
    flt->SetOffset(2);
    // Lays out the queue so the times in the tree's description (a at 0..10, b at 9..13, m at
    // 13..15) hold before any row runs.
    f.project->Refresh();
    // This list is the project's Pegs, which stops() returns; rows treat it as the stop points.
    f.project->Pegs.AddPoint(1);
    a->Pegs.AddPoint(2);
  }
  TStopList& stops() { return f.project->Pegs; }

  kvtest::ProjectFixture f;
  // The model under test edits f.project; each row gets a fresh one with its tree.
  TTimelineModel model;
  TBlankNode* a;
  TTransNode* t;
  TBlankNode* b;
  TMovieNode* m;
  TFilterNode* flt;
};

// Short names for the three outcomes the rows expect from an edit.
constexpr TEditResult kDone = TEditResult::Done;
constexpr TEditResult kClamped = TEditResult::Clamped;
constexpr TEditResult kRefused = TEditResult::Refused;

// One table entry: an optional setup, the single edit, the outcome it must return, and an optional
// check run only when the edit was not refused.
struct Row {
  const char* what;
  std::function<void(Tree&)> setup;  // from the common tree to the row's own; may be empty
  std::function<TEditResult(Tree&)> edit;
  // Compared with what edit returns; kRefused also makes run compare the project's bytes with
  // those taken before the edit.
  TEditResult expected;
  std::function<void(Tree&)> check;  // what a done or clamped edit leaves
};

// Runs tables of Rows against fresh Trees that share one movie file, made once for the whole
// suite.
class TimelineModelTest : public ::testing::Test {
 protected:
  // Both are heap objects held in statics so the directory and the movie outlive every test in the
  // suite.
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir;
    movie_ = new QString(kvtest::makeMovie(*dir_, QStringLiteral("m.avi"), kvtest::MovieSpec{}));
  }
  // The path is deleted before the directory that holds the file.
  static void TearDownTestSuite() {
    delete movie_;
    delete dir_;
  }

  // For each row: build a Tree, apply the setup and refresh, snapshot the project, make the edit,
  // then either compare bytes (refused) or run the check.
  void run(const std::vector<Row>& rows) {
    // An empty path stops the rows before any tree is built.
    ASSERT_FALSE(movie_->isEmpty());
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      Tree tree(*movie_);
      // The rows' numbers assume the movie lasts exactly 2 s, putting m at 13..15.
      ASSERT_NEAR(double(tree.m->GetDuration()), 2.0, 1e-9);
      if (row.setup) {
        row.setup(tree);
        // Refresh recomputes times from fields the setup changed; rows without a setup skip it.
        tree.f.project->Refresh();
      }
      // Taken after the setup, so a refused edit is compared with the row's own starting tree.
      const QByteArray before = kvtest::projectBytes(*tree.f.project);
      EXPECT_EQ(row.edit(tree), row.expected);
      // A refused row never runs its check, so its check is left empty.
      if (row.expected == kRefused)
        EXPECT_EQ(kvtest::projectBytes(*tree.f.project), before);
      else if (row.check)
        row.check(tree);
    }
  }

  static kvtest::TempDir* dir_;
  static QString* movie_;
};

kvtest::TempDir* TimelineModelTest::dir_ = nullptr;
QString* TimelineModelTest::movie_ = nullptr;

// The count is asserted first so the loop never indexes past times; times are compared in list
// order within 1e-9, each failure tagged with its index.
void expectTimes(const TStopList& list, std::vector<double> times) {
  ASSERT_EQ(list.Count(), int(times.size()));
  for (int i = 0; i < list.Count(); ++i)
    EXPECT_NEAR(double(list.Get(i)->GetTime()), times[size_t(i)], 1e-9) << i;
}

// Points are kept in time order, and a list already holding two points refuses a third; pegs may
// not leave their node, and a point given with the wrong list is refused.
TEST_F(TimelineModelTest, StopPointsAndPegs) {
  run({
      {"a stop point goes in time order",
       {},
       [](Tree& x) { return x.model.AddPoint(x.stops(), 0.5); },
       kDone,
       [](Tree& x) {
         // 0.5 lands before the existing stop at 1.
         expectTimes(x.stops(), {0.5, 1});
       }},
      {"a peg the same way",
       {},
       [](Tree& x) { return x.model.AddPoint(x.a->Pegs, 7); },
       kDone,
       [](Tree& x) {
         // The new peg follows a's existing peg at 2.
         expectTimes(x.a->Pegs, {2, 7});
       }},
      {"a third stop point",
       [](Tree& x) { x.stops().AddPoint(5); },
       [](Tree& x) { return x.model.AddPoint(x.stops(), 3); },
       kRefused,
       {}},
      {"a third peg",
       [](Tree& x) { x.a->Pegs.AddPoint(6); },
       [](Tree& x) { return x.model.AddPoint(x.a->Pegs, 3); },
       kRefused,
       {}},
      {"a stop point moved past the other", [](Tree& x) { x.stops().AddPoint(5); },
       [](Tree& x) { return x.model.MovePoint(x.stops(), x.stops().Get(0), 7); }, kDone,
       [](Tree& x) {
         // Moving the stop at 1 to 7 carries it past the one at 5, and the list is reordered to 5,
         // 7.
         expectTimes(x.stops(), {5, 7});
       }},
      {"a stop point moved anywhere, past any node",
       {},
       [](Tree& x) { return x.model.MovePoint(x.stops(), x.stops().Get(0), 14); },
       kDone,
       [](Tree& x) { expectTimes(x.stops(), {14}); }},
      {"a peg moved within its node",
       {},
       [](Tree& x) { return x.model.MovePoint(x.a->Pegs, x.a->Pegs.Get(0), 9.5); },
       kDone,
       [](Tree& x) { expectTimes(x.a->Pegs, {9.5}); }},
      {"a peg moved out of its node",
       {},
       [](Tree& x) { return x.model.MovePoint(x.a->Pegs, x.a->Pegs.Get(0), 10.5); },
       kRefused,
       {}},
      {"a point of another list moved",
       {},
       [](Tree& x) { return x.model.MovePoint(x.stops(), x.a->Pegs.Get(0), 3); },
       kRefused,
       {}},
      {"a point of another list deleted",
       {},
       [](Tree& x) { return x.model.DeletePoint(x.a->Pegs, x.stops().Get(0)); },
       kRefused,
       {}},
      {"a stop point deleted",
       {},
       [](Tree& x) { return x.model.DeletePoint(x.stops(), x.stops().Get(0)); },
       kDone,
       [](Tree& x) { expectTimes(x.stops(), {}); }},
      {"pegs cleared", [](Tree& x) { x.a->Pegs.AddPoint(6); },
       [](Tree& x) { return x.model.ClearPoints(x.a->Pegs); }, kDone,
       [](Tree& x) {
         // Clearing a's pegs leaves the project's stop point at 1 untouched, as the next line
         // checks.
         expectTimes(x.a->Pegs, {});
         expectTimes(x.stops(), {1});
       }},
  });
}

// The second argument of each edit matches the From that StartDrag reports for that press (the
// filter's offset 2, its end 4, the transition's length 1); the third is the shift.
TEST_F(TimelineModelTest, MovingAndTrimmingNodes) {
  run({
      {"move",
       {},
       [](Tree& x) { return x.model.Move(x.flt, 2, 1.5); },
       kDone,
       [](Tree& x) {
         // Offset 2 shifted by 1.5 gives 3.5; a starts at 0, so the start matches.
         EXPECT_EQ(double(x.flt->GetOffset()), 3.5);
         EXPECT_NEAR(double(x.flt->GetStart()), 3.5, 1e-9);
       }},
      {"move before the parent's start",
       {},
       [](Tree& x) { return x.model.Move(x.flt, 2, -5); },
       kClamped,
       [](Tree& x) { EXPECT_EQ(double(x.flt->GetOffset()), 0.0); }},
      {"move a locked node",
       [](Tree& x) { x.flt->Locked = true; },
       [](Tree& x) { return x.model.Move(x.flt, 2, 1); },
       kRefused,
       {}},
      {"move a node under a locked parent",
       [](Tree& x) { x.a->Locked = true; },
       [](Tree& x) { return x.model.Move(x.flt, 2, 1); },
       kRefused,
       {}},
      {"move a clip its track lays out",
       {},
       [](Tree& x) { return x.model.Move(x.a, 0, 1); },
       kRefused,
       {}},

      {"trim the start: the end stays",
       {},
       [](Tree& x) { return x.model.TrimStart(x.flt, 2, 1); },
       kDone,
       [](Tree& x) {
         // Start shifted by 1 to 3 while the end stays at 6, so the length drops from 4 to 3.
         EXPECT_EQ(double(x.flt->GetOffset()), 3.0);
         EXPECT_EQ(double(x.flt->UserDuration), 3.0);
         EXPECT_NEAR(double(x.flt->GetStart() + x.flt->GetDuration()), 6.0, 1e-9);
       }},
      {"trim the start past the end",
       {},
       [](Tree& x) { return x.model.TrimStart(x.flt, 2, 10); },
       kClamped,
       [](Tree& x) {
         // The shift of 10 is clamped to leave the shortest length, 0.05 s: the end at 6 minus
         // 0.05 gives offset 5.95.
         EXPECT_NEAR(double(x.flt->GetOffset()), 5.95, 1e-9);
         EXPECT_NEAR(double(x.flt->UserDuration), 0.05, 1e-9);
       }},
      {"trim the start before the parent's",
       {},
       [](Tree& x) { return x.model.TrimStart(x.flt, 2, -3); },
       kClamped,
       [](Tree& x) {
         // Offset 2 - 3 is clamped to the parent's start 0, and the length grows to 6 so the end
         // stays at 6.
         EXPECT_EQ(double(x.flt->GetOffset()), 0.0);
         EXPECT_EQ(double(x.flt->UserDuration), 6.0);
       }},
      {"a transition's start dragged a second left",
       {},
       [](Tree& x) { return x.model.TrimStart(x.t, 1, -1); },
       kDone,
       [](Tree& x) {
         // The transition grows from 1 to 2 s, so b starts at a's end minus 2 (10 - 2 = 8) and m
         // after b's 4 s at 12.
         EXPECT_EQ(double(x.t->UserDuration), 2.0);
         EXPECT_NEAR(double(x.b->GetStart()), 8.0, 1e-9);
         EXPECT_NEAR(double(x.m->GetStart()), 12.0, 1e-9);
       }},
      {"a locked transition",
       [](Tree& x) { x.t->Locked = true; },
       [](Tree& x) { return x.model.TrimStart(x.t, 1, -1); },
       kRefused,
       {}},
      {"trim a clip's start",
       {},
       [](Tree& x) { return x.model.TrimStart(x.b, 9, 1); },
       kRefused,
       {}},

      {"trim the end",
       {},
       [](Tree& x) { return x.model.TrimEnd(x.flt, 4, -1); },
       kDone,
       [](Tree& x) {
         // The end at 6 moved by -1 gives a length of 3, and the user length is now in use.
         EXPECT_EQ(double(x.flt->UserDuration), 3.0);
         EXPECT_FALSE(x.flt->UseNaturalDuration);
       }},
      {"trim the end to nothing",
       {},
       [](Tree& x) { return x.model.TrimEnd(x.flt, 3, -10); },
       kClamped,
       [](Tree& x) { EXPECT_EQ(double(x.flt->UserDuration), 0.05); }},
      {"trim the end past the parent's length",
       {},
       [](Tree& x) { return x.model.TrimEnd(x.flt, 3, 20); },
       kClamped,
       [](Tree& x) {
         // An end past a's length is clamped by going back to the natural duration, with
         // UserDuration reset to 0 and the end at a's end, 10.
         EXPECT_TRUE(x.flt->UseNaturalDuration);
         EXPECT_EQ(double(x.flt->UserDuration), 0.0);
         EXPECT_NEAR(double(x.flt->GetEndTime()), 10.0, 1e-6);
       }},
      {"a transition's end",
       {},
       [](Tree& x) { return x.model.TrimEnd(x.t, 1, 0.5); },
       kDone,
       [](Tree& x) { EXPECT_EQ(double(x.t->UserDuration), 1.5); }},
      {"trim a clip's end", {}, [](Tree& x) { return x.model.TrimEnd(x.a, 10, -1); }, kRefused, {}},
  });
}

// Slip and MoveOutPoint change the movie's source range; a move that shortens it drops the node's
// pegs, the outcome is clamped to the source's 2 s with 0.05 s kept, and a lock does not stop a
// slip.
TEST_F(TimelineModelTest, SlipAndOutPointOfAMovie) {
  run({
      {"slip: the in point follows against the pointer", [](Tree& x) { x.m->Pegs.AddPoint(14); },
       [](Tree& x) { return x.model.Slip(x.m, 0, -0.5); }, kDone,
       [](Tree& x) {
         // Dragging by -0.5 moves the in point forward to 0.5, so 1.5 of the 2 s source stays and
         // the peg at 14 is dropped.
         EXPECT_FALSE(x.m->Range.FromStart);
         EXPECT_EQ(double(x.m->Range.StartTime), 0.5);
         EXPECT_NEAR(double(x.m->GetDuration()), 1.5, 1e-9);
         EXPECT_EQ(x.m->Pegs.Count(), 0);
       }},
      {"slip to before the source's start",
       [](Tree& x) {
         // The in point starts at 0.5, so a slip of +1 would take it to -0.5 and is clamped to the
         // source's start.
         x.m->Range.FromStart = false;
         x.m->Range.StartTime = 0.5;
       },
       [](Tree& x) { return x.model.Slip(x.m, 0.5, 1); }, kClamped,
       [](Tree& x) {
         EXPECT_TRUE(x.m->Range.FromStart);
         EXPECT_NEAR(double(x.m->GetDuration()), 2.0, 1e-9);
       }},
      {"slip past the out point",
       {},
       [](Tree& x) { return x.model.Slip(x.m, 0, -5); },
       kClamped,
       [](Tree& x) {
         // A slip of -5 is clamped so 0.05 s is left: 2 - 0.05 gives an in point of 1.95.
         EXPECT_FALSE(x.m->Range.FromStart);
         EXPECT_NEAR(double(x.m->Range.StartTime), 1.95, 1e-9);
         EXPECT_NEAR(double(x.m->GetDuration()), 0.05, 1e-9);
       }},
      {"a lock does not hold a slip", [](Tree& x) { x.m->Locked = true; },
       [](Tree& x) { return x.model.Slip(x.m, 0, -0.5); }, kDone,
       [](Tree& x) { EXPECT_EQ(double(x.m->Range.StartTime), 0.5); }},
      {"slip a clip without a source",
       {},
       [](Tree& x) { return x.model.Slip(x.b, 0, -0.5); },
       kRefused,
       {}},

      {"the out point", [](Tree& x) { x.m->Pegs.AddPoint(14); },
       [](Tree& x) { return x.model.MoveOutPoint(x.m, 2, -0.5); }, kDone,
       [](Tree& x) {
         // The out point at 2 moved by -0.5 ends the range at 1.5 and drops the peg.
         EXPECT_FALSE(x.m->Range.ToEnd);
         EXPECT_EQ(double(x.m->Range.EndTime), 1.5);
         EXPECT_NEAR(double(x.m->GetDuration()), 1.5, 1e-9);
         EXPECT_EQ(x.m->Pegs.Count(), 0);
       }},
      {"the out point past the source's end", [](Tree& x) { x.m->Pegs.AddPoint(14); },
       [](Tree& x) { return x.model.MoveOutPoint(x.m, 1.5, 5); }, kClamped,
       [](Tree& x) {
         // Past the source's end, the range goes back to running to the end with EndTime 0; this
         // clamped edit leaves the peg in place.
         EXPECT_TRUE(x.m->Range.ToEnd);
         EXPECT_EQ(double(x.m->Range.EndTime), 0.0);
         EXPECT_EQ(x.m->Pegs.Count(), 1);
       }},
      {"the out point before the in point",
       [](Tree& x) {
         // With the in point at 0.5, the out point is clamped to 0.05 s after it, 0.55.
         x.m->Range.FromStart = false;
         x.m->Range.StartTime = 0.5;
       },
       [](Tree& x) { return x.model.MoveOutPoint(x.m, 2, -5); }, kClamped,
       [](Tree& x) {
         EXPECT_NEAR(double(x.m->Range.EndTime), 0.55, 1e-9);
         EXPECT_NEAR(double(x.m->GetDuration()), 0.05, 1e-9);
       }},
      {"the out point of a filter",
       {},
       [](Tree& x) { return x.model.MoveOutPoint(x.flt, 4, -1); },
       kRefused,
       {}},
      {"a drag that moves no node",
       {},
       [](Tree& x) { return x.model.Drag(TDragMode::Select, x.flt, 2, 1); },
       kRefused,
       {}},
      {"a drag by its mode",
       {},
       [](Tree& x) { return x.model.Drag(TDragMode::Slip, x.m, 0, -0.25); },
       kDone,
       [](Tree& x) { EXPECT_EQ(double(x.m->Range.StartTime), 0.25); }},
  });
}

// A mark-in or mark-out on a clip sets its source range and drops its pegs; on an effect it moves
// the offset or sets the length so the other end stays where it was.
TEST_F(TimelineModelTest, MarkInAndMarkOut) {
  run({
      {"mark-in on a clip",
       {},
       [](Tree& x) { return x.model.SetMarkIn(x.a, 1.5); },
       kDone,
       [](Tree& x) {
         // a loses 1.5 s and now ends at 8.5, so with the 1 s transition b starts at 7.5; a's peg
         // at 2 is dropped.
         EXPECT_FALSE(x.a->Range.FromStart);
         EXPECT_EQ(double(x.a->Range.StartTime), 1.5);
         EXPECT_EQ(x.a->Pegs.Count(), 0);
         EXPECT_NEAR(double(x.b->GetStart()), 7.5, 1e-9);
       }},
      {"mark-in kept in the source's time",
       [](Tree& x) {
         // With an in point at 1.5, a mark-in at timeline time 1 is stored in source time as 1.5 +
         // 1 = 2.5.
         x.a->Range.FromStart = false;
         x.a->Range.StartTime = 1.5;
       },
       [](Tree& x) { return x.model.SetMarkIn(x.a, 1); }, kDone,
       [](Tree& x) { EXPECT_EQ(double(x.a->Range.StartTime), 2.5); }},
      {"mark-out on a clip with an in point",
       [](Tree& x) {
         // A mark-out at timeline 6 after an in point of 1.5 ends the source at 7.5, leaving 6 s.
         x.a->Range.FromStart = false;
         x.a->Range.StartTime = 1.5;
       },
       [](Tree& x) { return x.model.SetMarkOut(x.a, 6); }, kDone,
       [](Tree& x) {
         EXPECT_FALSE(x.a->Range.ToEnd);
         EXPECT_EQ(double(x.a->Range.EndTime), 7.5);
         EXPECT_NEAR(double(x.a->GetDuration()), 6.0, 1e-9);
       }},
      {"mark-in on an effect",
       {},
       [](Tree& x) { return x.model.SetMarkIn(x.flt, 3); },
       kDone,
       [](Tree& x) {
         // The offset moves from 2 to 3 and the length shrinks from 4 to 3, keeping the end at 6.
         EXPECT_EQ(double(x.flt->GetOffset()), 3.0);
         EXPECT_EQ(double(x.flt->UserDuration), 3.0);
       }},
      {"mark-out on an effect",
       {},
       [](Tree& x) { return x.model.SetMarkOut(x.flt, 5); },
       kDone,
       [](Tree& x) {
         // A mark-out at 5 after the start at 2 gives a length of 3.
         EXPECT_FALSE(x.flt->UseNaturalDuration);
         EXPECT_EQ(double(x.flt->UserDuration), 3.0);
       }},
      {"an effect's mark-in released",
       {},
       [](Tree& x) { return x.model.ReleaseMarkIn(x.flt); },
       kDone,
       [](Tree& x) {
         // Releasing the mark-in brings the offset back to a's start 0 and lengthens the filter to
         // 6 so its end stays at 6.
         EXPECT_EQ(double(x.flt->GetOffset()), 0.0);
         EXPECT_EQ(double(x.flt->UserDuration), 6.0);
       }},
      {"a clip's mark-out released", [](Tree& x) { x.a->Range.ToEnd = false; },
       [](Tree& x) { return x.model.ReleaseMarkOut(x.a); }, kDone,
       [](Tree& x) {
         // The range runs to the end again and a's peg is dropped.
         EXPECT_TRUE(x.a->Range.ToEnd);
         EXPECT_EQ(x.a->Pegs.Count(), 0);
       }},
      {"no node", {}, [](Tree& x) { return x.model.SetMarkIn(nullptr, 1); }, kRefused, {}},
  });
}

// StartDrag is static: it chooses a drag mode and its From value from the node, the zone pressed
// and the Ctrl flag, without touching the project.
TEST_F(TimelineModelTest, WhatAPressStarts) {
  Tree x(*movie_);
  // Ranges as a released mark-in and mark-out leave them: the values stay behind, unused.
  x.m->Range.StartTime = 1.5;
  // The Slip and OutPoint presses on m below still expect From 0 and 2, which shows these stale
  // values are ignored.
  x.m->Range.EndTime = 0.7;
  // Taken after the range values are set, so the final comparison covers only the presses.
  const QByteArray before = kvtest::projectBytes(*x.f.project);
  // One press: what is pressed, where, whether Ctrl is held, and the mode and From that StartDrag
  // must report.
  struct Press {
    TTreeNodeData* node;
    TBarZone zone;
    bool ctrl;
    TDragMode mode;
    Extended from;
  } presses[] = {
      {x.flt, TBarZone::Body, true, TDragMode::Move, 2},
      {x.flt, TBarZone::Start, true, TDragMode::TrimStart, 2},
      {x.flt, TBarZone::End, true, TDragMode::TrimEnd, 4},
      {x.t, TBarZone::Start, true, TDragMode::TrimStart, 1},  // its length
      {x.m, TBarZone::Body, true, TDragMode::Slip, 0},        // the in point in use
      {x.m, TBarZone::End, true, TDragMode::OutPoint, 2},
      {x.m, TBarZone::Start, true, TDragMode::TrimStart, 0},
      {x.flt, TBarZone::End, false, TDragMode::Select, 4},
      {nullptr, TBarZone::Body, true, TDragMode::None, 0},
  };
  // Without Ctrl a press only selects, and with no node no drag starts.
  for (const Press& p : presses) {
    const TDragStart start = TTimelineModel::StartDrag(p.node, p.zone, p.ctrl);
    // The mode's number tags each failure so the failing press can be found.
    EXPECT_EQ(start.Mode, p.mode) << int(p.mode);
    EXPECT_NEAR(double(start.From), double(p.from), 1e-9) << int(p.mode);
  }
  // The codes a press stands for are the timeline's old numbers.
  EXPECT_EQ(int(TDragMode::TrimEnd), 5);
  EXPECT_EQ(int(TDragMode::OutPoint), 8);
  // A press changes nothing.
  EXPECT_EQ(kvtest::projectBytes(*x.f.project), before);
}

}  // namespace
