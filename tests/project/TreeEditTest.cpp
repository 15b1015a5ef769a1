// The rules of editing the tree by hand: what goes where when dragged, moving up and down,
// sealing and the nodes that are never deleted.
#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "project/MyTreeEdit.h"

namespace {

using namespace kv;
using namespace kvtest;

// Exercises the hand-editing rules of the tree (dragging, planning drops, moving, moving up and
// down, depth refusals, sealing and deletion) against one tree that SetUp builds fresh for each
// test. Each check reads the result either from a rule's return value or from the ordered captions
// of a node's direct children, which names collects by walking child indices from 0. Sound and
// music hang directly under the project; every other fixture node sits on the video track or below
// it. A TOutputRun held inside a block marks a project busy for the length of that block, and the
// rules are expected to refuse dragging, dropping and moving while it lives.
QStringList names(TTreeNodeData* parent) {
  QStringList out;
  for (int i = 0; i < parent->GetChildCount(); ++i) out << parent->GetChild(i)->GetCaption();
  return out;
}

class TreeEditTest : public ::testing::Test, public ProjectFixture {
 protected:
  void SetUp() override {
    // Adding order fixes the track's order: A, transition, B, Folder, Queue, Sealed queue, Sealed
    // clip. MovesFollowThePlan relies on that order.
    a = addBlank(track(), 2, QStringLiteral("A"));
    filter = addNode<TFilterNode>(a, nkFilter, QStringLiteral("Filter"));
    transition = addTransition(track(), 1);
    b = addBlank(track(), 2, QStringLiteral("B"));
    folder = addNode<TUserFolder>(track(), nkUserFolder, QStringLiteral("Folder"));
    inFolder = addBlank(folder, 1, QStringLiteral("In folder"));
    queue = addNode<TQueueFolder>(track(), nkQueueFolder, QStringLiteral("Queue"));
    sealedQueue = addNode<TQueueFolder>(track(), nkQueueFolder, QStringLiteral("Sealed queue"));
    // Sealed is set after creation. The drop table expects a sealed queue folder or sealed clip to
    // take drops as a sibling rather than as a child.
    sealedQueue->Sealed = true;
    sealedClip = addBlank(track(), 1, QStringLiteral("Sealed clip"));
    sealedClip->Sealed = true;
    // These are added after the track, so the project's first child is expected to be the track,
    // with sound at index 1 and music at index 2, as UpAndDown checks.
    sound = addNode<TSoundNode>(project, nkSound, QStringLiteral("Sound"));
    music = addNode<TMusicNode>(project, nkMusic, QStringLiteral("Music"));
    // Times are recalculated once the whole tree exists, before any rule is checked.
    project->CalcTimes();
  }

  TBlankNode *a, *b, *inFolder, *sealedClip;
  TFilterNode* filter;
  TTransNode* transition;
  TUserFolder* folder;
  TQueueFolder *queue, *sealedQueue;
  TSoundNode* sound;
  TMusicNode* music;
};

TEST_F(TreeEditTest, TheDropTable) {
  struct Case {
    const char* what;
    TTreeNodeData* dragged;
    TTreeNodeData* target;
    bool accepted;
    TTreeNodeData* planTarget;  // when accepted
    TDropMode mode;
    // True only where the plan should leave it to the user whether the node goes in as a sibling
    // or as a child.
    bool ask;
  };
  using M = TDropMode;
  // Rejected rows give nullptr and LastSibling only to fill the struct; those fields are never
  // compared. Worked row: an effect dropped on the project is planned before the track's first
  // child A, not on the project itself.
  const Case cases[] = {
      {"clip onto a sequence", a, queue, true, queue, M::LastChild, false},
      {"clip onto a sealed sequence", a, sealedQueue, true, sealedQueue, M::LastSibling, false},
      {"clip onto a clip", a, b, true, b, M::Before, false},
      {"clip onto a transition", a, transition, true, transition, M::LastSibling, false},
      {"clip onto the project", a, project, false, nullptr, M::LastSibling, false},
      {"clip onto an effect", a, filter, false, nullptr, M::LastSibling, false},
      {"clip onto a user folder", a, folder, false, nullptr, M::LastSibling, false},
      {"transition onto a sequence", transition, queue, true, queue, M::LastChild, false},
      {"folder onto a clip", folder, b, true, b, M::Before, false},
      {"effect onto the project", filter, project, true, a, M::Before, false},
      {"effect onto the video track", filter, track(), false, nullptr, M::LastSibling, false},
      {"effect onto a sequence", filter, queue, false, nullptr, M::LastSibling, false},
      {"effect onto a user folder", filter, folder, true, folder, M::LastChild, false},
      {"effect onto a clip", filter, b, true, b, M::LastChild, false},
      {"effect onto a sealed clip", filter, sealedClip, true, sealedClip, M::LastSibling, false},
      {"effect onto a transition", filter, transition, true, transition, M::LastSibling, true},
      {"sound nodes are not dragged", sound, b, false, nullptr, M::LastSibling, false},
      {"music nodes are not dragged", music, queue, false, nullptr, M::LastSibling, false},
      {"the project is not dragged", project, queue, false, nullptr, M::LastSibling, false},
      {"sequences are not dragged", queue, b, false, nullptr, M::LastSibling, false},
      {"a folder onto itself", folder, folder, false, nullptr, M::LastSibling, false},
      {"a folder onto its own child", folder, inFolder, false, nullptr, M::LastSibling, false},
      {"a clip onto its own effect", a, filter, false, nullptr, M::LastSibling, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanDropNode(c.dragged, c.target), c.accepted) << c.what;
    // A refused drop has no plan, so PlanDrop is only consulted for accepted rows.
    if (!c.accepted) continue;
    const TDropPlan plan = PlanDrop(c.dragged, c.target);
    EXPECT_EQ(plan.Target, c.planTarget) << c.what;
    EXPECT_EQ(plan.Mode, c.mode) << c.what;
    EXPECT_EQ(plan.AskSiblingOrChild, c.ask) << c.what;
  }
  EXPECT_FALSE(CanDragNode(sound));
  EXPECT_TRUE(CanDragNode(filter));

  // Nothing moves while the project is busy.
  {
    // The busy state lasts only as long as this object, which is why the checks sit inside the
    // block.
    TOutputRun busy(*project, omPreview);
    EXPECT_FALSE(CanDragNode(a));
    EXPECT_FALSE(CanDropNode(a, queue));
  }
}

TEST_F(TreeEditTest, AnEffectDroppedOnTheProjectOfAnEmptyTrackBecomesItsLastChild) {
  // A second fixture whose track stays empty, so there is no first clip to plan the effect before;
  // the plan falls back to the project with LastChild.
  ProjectFixture other;
  auto* f = addNode<TFilterNode>(other.project, nkFilter, QStringLiteral("F"));
  other.project->CalcTimes();
  ASSERT_EQ(other.track()->GetChildCount(), 0);
  const TDropPlan plan = PlanDrop(f, other.project);
  EXPECT_EQ(plan.Target, other.project);
  EXPECT_EQ(plan.Mode, TDropMode::LastChild);
}

// Trace: after A goes into Queue, the track reads transition, B, Folder, Queue, Sealed queue,
// Sealed clip. A placed before B gives transition, A, B, and so on. Folder placed as B's last
// sibling lands at the end of the track, not right after B.
TEST_F(TreeEditTest, MovesFollowThePlan) {
  MoveNode(a, queue, TDropMode::LastChild);
  EXPECT_EQ(names(queue), QStringList{"A"});
  EXPECT_EQ(names(a), QStringList{"Filter"});  // with its subtree
  MoveNode(filter, b, TDropMode::FirstChild);
  EXPECT_EQ(names(b), QStringList{"Filter"});
  MoveNode(a, b, TDropMode::Before);
  MoveNode(folder, b, TDropMode::LastSibling);
  EXPECT_EQ(names(track()), (QStringList{"transition", "A", "B", "Queue", "Sealed queue",
                                         "Sealed clip", "Folder"}));
  // The question text quotes both captions and tells the user that answering No means child
  // placement.
  EXPECT_EQ(SiblingOrChildQuestion("A", "B"),
            QStringLiteral("Place \"A\" as sibling of \"B\"?\nPress [No] to place \"A\" as "
                           "child of \"B\"."));
}

TEST_F(TreeEditTest, UpAndDown) {
  // A separate fixture holds only X, Y and Z, so the order checks are not disturbed by the class's
  // own tree. That tree is still used below for sound, music and the folder.
  ProjectFixture f;
  auto* x = addBlank(f.track(), 1, QStringLiteral("X"));
  addBlank(f.track(), 1, QStringLiteral("Y"));
  addBlank(f.track(), 1, QStringLiteral("Z"));
  EXPECT_FALSE(CanMoveUp(x));
  EXPECT_TRUE(CanMoveDown(x));
  // Two moves down in a row: past one sibling, then to the end.
  MoveDown(x);
  EXPECT_EQ(names(f.track()), (QStringList{"Y", "X", "Z"}));
  EXPECT_TRUE(CanMoveUp(x));
  EXPECT_TRUE(CanMoveDown(x));
  MoveDown(x);
  EXPECT_EQ(names(f.track()), (QStringList{"Y", "Z", "X"}));
  EXPECT_TRUE(CanMoveUp(x));
  EXPECT_FALSE(CanMoveDown(x));
  MoveUp(x);
  MoveUp(x);
  EXPECT_EQ(names(f.track()), (QStringList{"X", "Y", "Z"}));
  EXPECT_FALSE(CanMoveUp(x));

  // Nothing moves above the video track's row, nor above a user folder's first child; the
  // project and sequences stay where they are; nothing moves while the project is busy.
  EXPECT_EQ(sound->GetIndex(), 1);
  // At index 1, sound lies right below the track's row, so it is refused; music, one row lower,
  // may move up.
  EXPECT_FALSE(CanMoveUp(sound));
  EXPECT_TRUE(CanMoveUp(music));
  auto* second = addBlank(folder, 1, QStringLiteral("Second"));
  // Even as the folder's second child, this node is expected to be refused moving up past In
  // folder.
  EXPECT_FALSE(CanMoveUp(second));
  EXPECT_FALSE(CanMoveDown(track()));
  EXPECT_FALSE(CanMoveDown(queue));
  EXPECT_FALSE(CanMoveUp(project));
  EXPECT_FALSE(CanMoveDown(project));
  {
    TOutputRun busy(*f.project, omPreview);
    EXPECT_FALSE(CanMoveDown(x));
  }
}

// Nothing may come to lie past the depth limit, whatever moves with a node.
TEST_F(TreeEditTest, MovesKeepToTheDepthLimit) {
  // Folders are chained under Folder until the level reaches kMaxNodeDepth, so deepest sits
  // exactly at the limit and above sits one level shallower.
  TTreeNodeData* deepest = folder;
  while (deepest->GetLevel() < kMaxNodeDepth)
    deepest = addNode<TUserFolder>(deepest, nkUserFolder, QStringLiteral("Deep"));
  TTreeNodeData* above = deepest->GetParentNode();
  const QString limit = NestingLimitText();
  // A height of 1 means the filter lands one level below wherever A goes. So A into above puts the
  // filter at the limit plus one, and is refused.
  ASSERT_EQ(SubtreeHeight(a), 1);  // the clip and its filter
  const struct {
    const char* what;
    TTreeNodeData* node;
    TTreeNodeData* target;
    TDropMode mode;
    bool refused;
  } cases[] = {
      {"a clip into the deepest", b, deepest, TDropMode::LastChild, true},
      {"a clip before the deepest", b, deepest, TDropMode::Before, false},
      {"a clip into the one above", b, above, TDropMode::FirstChild, false},
      {"a clip and its filter into the one above", a, above, TDropMode::LastChild, true},
      {"a clip and its filter beside the deepest", a, deepest, TDropMode::LastSibling, true},
      {"a clip and its filter beside the one above", a, above, TDropMode::Before, false},
  };
  // An allowed move yields an empty string; a refused one yields exactly the nesting limit text.
  for (const auto& c : cases)
    EXPECT_EQ(MoveRefusal(c.node, c.target, c.mode), c.refused ? limit : QString()) << c.what;
  // A plain child of above lands at the limit and is allowed. An extra subtree height of 1, or any
  // child of deepest, would pass it.
  EXPECT_EQ(ChildDepthRefusal(above), QString());
  EXPECT_EQ(ChildDepthRefusal(above, 1), limit);
  EXPECT_EQ(ChildDepthRefusal(deepest), limit);
  // DepthRefusal looks at the whole existing subtree. It stays empty until a filter is put under
  // deepest, and after that both deepest and its ancestor Folder report the limit.
  EXPECT_EQ(DepthRefusal(deepest), QString());
  EXPECT_EQ(DepthRefusal(folder), QString());
  addNode<TFilterNode>(deepest, nkFilter);
  EXPECT_EQ(DepthRefusal(deepest), limit);
  EXPECT_EQ(DepthRefusal(folder), limit);
}

TEST_F(TreeEditTest, SealingAndDeleting) {
  // Per the expectations, a clip can be sealed only while it has children: A has its filter, B has
  // none, and the project cannot be sealed at all.
  EXPECT_TRUE(CanSeal(a));   // it has its effect
  EXPECT_FALSE(CanSeal(b));  // nothing in it
  EXPECT_FALSE(CanSeal(project));
  EXPECT_EQ(DeleteRefusal(project), QStringLiteral("Can not delete project node"));
  EXPECT_EQ(DeleteRefusal(track()), QStringLiteral("Can not delete Master folder node"));
  EXPECT_EQ(DeleteRefusal(queue), QStringLiteral("Can not delete Queue node"));
  // Sound cannot be dragged, yet it is still expected to be deletable, like the clip, the effect
  // and the user folder.
  for (TTreeNodeData* n : std::initializer_list<TTreeNodeData*>{a, filter, folder, sound})
    EXPECT_TRUE(DeleteRefusal(n).isEmpty()) << n->GetCaption().toStdString();
}

}  // namespace
