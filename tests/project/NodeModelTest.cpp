// The node model: kinds, the factory, defaults, inherited flags, captions, file names, and what
// happens to links when nodes go away.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"

using namespace kv;
using namespace kvtest;

namespace {

struct KindCase {
  TNodeKind asked;
  TNodeKind kind;  // what the node says it is
  TColor color;
  bool freePosition;
  bool useNatural;
  Extended userDuration;
};

// Tells whether the node's dynamic class matches the given kind. The movie case rejects TWarpNode
// explicitly, so a warp node never passes as a plain movie. Unlisted kinds such as nkProject
// return false, which fails the ASSERT in the factory test.
bool isClass(TNodeKind kind, TTreeNodeData* n) {
  switch (kind) {
    case nkUserFolder:
      return dynamic_cast<TUserFolder*>(n);
    case nkQueueFolder:
      return dynamic_cast<TQueueFolder*>(n);
    case nkMovie:
      return dynamic_cast<TMovieNode*>(n) && !dynamic_cast<TWarpNode*>(n);
    case nkFilter:
      return dynamic_cast<TFilterNode*>(n);
    case nkTransition:
      return dynamic_cast<TTransNode*>(n);
    case nkOverlay:
      return dynamic_cast<TOverlayNode*>(n);
    case nkBlank:
      return dynamic_cast<TBlankNode*>(n);
    case nkClip:
      return dynamic_cast<TClipNode*>(n);
    case nkSound:
      return dynamic_cast<TSoundNode*>(n);
    case nkMusic:
      return dynamic_cast<TMusicNode*>(n);
    case nkSubProject:
      return dynamic_cast<TSubProjectNode*>(n);
    case nkWarp:
      return dynamic_cast<TWarpNode*>(n);
    default:
      return false;
  }
}

}  // namespace

// Each row creates one node under the track and checks its class, the tree-item back link, its
// caption, its defaults and its ownership. The nkProject row shows that asking for a project
// inside a tree gives a sub-project.
TEST(NodeModel, FactoryMakesEachKindWithItsImageAndDefaults) {
  const KindCase cases[] = {
      {nkUserFolder, nkUserFolder, kDefaultNodeColor, false, true, 0},
      {nkQueueFolder, nkQueueFolder, kDefaultNodeColor, false, true, 0},
      {nkMovie, nkMovie, 0x91C8FF, false, true, 0},
      {nkFilter, nkFilter, 0xFFAEFF, true, true, 0},
      {nkTransition, nkTransition, 0x97FFFF, false, true, 2.0},
      {nkOverlay, nkOverlay, 0xFFCA95, true, true, 0},
      {nkBlank, nkBlank, kDefaultNodeColor, false, false, 1.0},
      {nkClip, nkClip, kDefaultNodeColor, false, false, 1.0},
      {nkSound, nkSound, 0xDFBDBD, true, true, 0},
      {nkMusic, nkMusic, 0xDFBDBD, true, true, 0},
      {nkSubProject, nkSubProject, kDefaultNodeColor, false, true, 0},
      {nkProject, nkSubProject, kDefaultNodeColor, false, true, 0},  // a project inside a tree
      {nkWarp, nkWarp, 0x91C8FF, false, false, 10.0},
  };
  ProjectFixture f;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(int(c.asked));
    // amLastChild on the track makes the track the parent, which the GetParentNode check relies
    // on.
    TTreeNodeData* n = f.track()->_AddNode(QStringLiteral("clip"), amLastChild, c.asked);
    ASSERT_TRUE(isClass(c.kind, n));
    EXPECT_EQ(n->Kind, c.kind);
    // The tree item must point back at the data object, or lookups from the item would find
    // nothing.
    EXPECT_EQ(n->TreeNode->data(), n);
    EXPECT_EQ(n->GetCaption(), QStringLiteral("clip"));
    EXPECT_EQ(n->Color, c.color);
    EXPECT_EQ(n->FreePosition, c.freePosition);
    EXPECT_EQ(n->UseNaturalDuration, c.useNatural);
    EXPECT_EQ(n->UserDuration, c.userDuration);
    EXPECT_EQ(n->Project, f.project);
    EXPECT_EQ(n->GetParentNode(), f.track());
    // Every kind saves its file name except a sub-project. The nkProject row expects false too,
    // because it compares against the resulting kind.
    EXPECT_EQ(n->SaveFileName, c.kind != nkSubProject);
    // Only a warp node is expected to have no own picture.
    EXPECT_EQ(n->NoOwnPicture, c.kind == nkWarp);
  }
}

// Each insertion mode is taken relative to the node _AddNode is called on, not the folder.
TEST(NodeModel, FactoryPlacesTheNewItemByMode) {
  ProjectFixture f;
  TQueueFolder* q = f.track();
  TTreeNodeData* a = addBlank(q, 1, QStringLiteral("a"));
  TTreeNodeData* c = addBlank(q, 1, QStringLiteral("c"));
  // Traced order: a,c becomes a,b,c, then a,b,c,e after c, then 0,a,b,c,e before a, then
  // 0,a,b,c,e,f after amLastSibling.
  a->_AddNode(QStringLiteral("b"), amAfter, nkBlank);        // between a and c
  c->_AddNode(QStringLiteral("e"), amAfter, nkBlank);        // after the last one
  a->_AddNode(QStringLiteral("0"), amBefore, nkBlank);       // before the first one
  a->_AddNode(QStringLiteral("f"), amLastSibling, nkBlank);  // at the end
  // amLastChild nests a1 under a, so it is missing from the track's list and appears only in a's
  // children.
  a->_AddNode(QStringLiteral("a1"), amLastChild, nkFilter);
  QStringList order;
  for (int i = 0; i < q->GetChildCount(); ++i) order << q->GetChild(i)->GetCaption();
  EXPECT_EQ(order, (QStringList{"0", "a", "b", "c", "e", "f"}));
  ASSERT_EQ(a->GetChildCount(), 1);
  EXPECT_EQ(a->GetChild(0)->GetCaption(), QStringLiteral("a1"));
  EXPECT_EQ(a->GetChild(0)->GetIndex(), 0);
  // Levels count from the project: project 0, track 1, a 2, a1 3.
  EXPECT_EQ(a->GetChild(0)->GetLevel(), 3);
  EXPECT_EQ(f.project->GetLevel(), 0);
}

// Each row pairs a valid value with a mode or kind the factory rejects. Every rejected call must
// throw EAbort, report once and leave the tree the same size.
TEST(NodeModel, UnknownModeOrKindIsReportedAndChangesNothing) {
  const struct {
    int32_t mode;
    TNodeKind kind;
  } cases[] = {{amLastChild, 0}, {amLastChild, 8}, {amLastChild, 17}, {amLastChild, 255},
               {4, nkBlank},     {-1, nkBlank},    {amAfter, 17},     {amBefore, 8}};
  ProjectFixture f;
  addBlank(f.track(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("mode %1 kind %2").arg(c.mode).arg(c.kind).toStdString());
    // Reports are cleared on each pass, so the single-entry comparison checks exactly one report
    // per failed call.
    f.reports.clear();
    f.expectReport();
    const int before = f.tree.count();
    EXPECT_THROW(f.track()->GetChild(0)->_AddNode(QStringLiteral("x"), c.mode, c.kind), EAbort);
    // An unchanged count means no partly built item is left in the tree after the throw.
    EXPECT_EQ(f.tree.count(), before);
    EXPECT_EQ(f.reports, QStringList{kAddNodeError});
  }
}

// Filter, movie and warp nodes all get seven time tracks of the kinds listed below. The names
// differ by class, and only the movie starts with tracks enabled.
TEST(NodeModel, NewNodeHasTheSevenTracksAndAFreshID) {
  ProjectFixture f;
  TTreeNodeData* filter = addNode<TFilterNode>(f.track(), nkFilter);
  TTreeNodeData* movie = addNode<TMovieNode>(f.track(), nkMovie);
  TTreeNodeData* warp = addNode<TWarpNode>(f.track(), nkWarp);
  const QStringList templateNames{
      "On-screen positioning", "Level", "Sizing", "Text", "Color", "Pick", "Font"};
  const QStringList movieNames{
      "On-screen positioning", "Audio volume", "Audio ballance", "Text", "Color", "Pick", "Font"};
  // A warp node leaves tracks 1 and 2 unnamed.
  const QStringList warpNames{"On-screen positioning", "", "", "Text", "Color", "Pick", "Font"};
  const uint8_t kinds[] = {pkPosition, pkLevel, pkSize, pkText, pkColor, pkPick, pkFont};
  const struct {
    TTreeNodeData* node;
    QStringList names;
    int enabled;  // tracks enabled from the start
  } cases[] = {{filter, templateNames, 0}, {movie, movieNames, 2}, {warp, warpNames, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(c.node->TimeData.Count(), 7);
    int enabled = 0;
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(c.node->TimeData.GetTrack(i)->Name, c.names[i]);
      EXPECT_EQ(c.node->TimeData.GetTrack(i)->Kind, kinds[i]);
      // Enabled() is summed as 0 or 1 to count the enabled tracks.
      enabled += c.node->TimeData.GetTrack(i)->Enabled();
    }
    EXPECT_EQ(enabled, c.enabled);
  }
  // The warp's second track is stepped rather than smooth.
  EXPECT_TRUE(warp->TimeData.GetTrack(1)->Stepped);
  // The movie's volume and balance pointers alias tracks 1 and 2, so edits through either path hit
  // the same track.
  EXPECT_EQ(static_cast<TMovieNode*>(movie)->VolumeTrack, movie->TimeData.GetTrack(1));
  EXPECT_EQ(static_cast<TMovieNode*>(movie)->BalanceTrack, movie->TimeData.GetTrack(2));
  // Five IDs in a set of size five means no two nodes share an ID.
  QSet<QString> ids{f.project->ID, f.track()->ID, filter->ID, movie->ID, warp->ID};
  EXPECT_EQ(ids.size(), 5);
  // The ID is 36 characters of upper-case hex digits and dashes inside braces.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}$")).match(filter->ID).hasMatch());
}

// A caption of only spaces is ignored. Any other caption is stored verbatim, surrounding spaces
// included, and also becomes the tree item's text.
TEST(NodeModel, CaptionIsTheItemText) {
  ProjectFixture f;
  TTreeNodeData* n = addBlank(f.track(), 1, QStringLiteral("old"));
  n->SetCaption(QStringLiteral("   "));
  EXPECT_EQ(n->GetCaption(), QStringLiteral("old"));
  n->SetCaption(QStringLiteral(" A "));
  EXPECT_EQ(n->GetCaption(), QStringLiteral(" A "));
  EXPECT_EQ(n->TreeNode->text(), QStringLiteral(" A "));
}

// The Get* accessors combine the node's own flag with its ancestors', while the raw fields stay
// untouched. Disabling the folder therefore disables the leaf without changing leaf->Enabled.
TEST(NodeModel, FlagsAreInheritedFromAncestors) {
  ProjectFixture f;
  auto* folder = addNode<TUserFolder>(f.track(), nkUserFolder);
  TTreeNodeData* leaf = addBlank(folder, 1);
  EXPECT_TRUE(leaf->GetEnabled());
  EXPECT_FALSE(leaf->GetLocked());
  EXPECT_FALSE(leaf->GetSealed());
  EXPECT_EQ(leaf->GetDisplayColor(), leaf->Color);
  folder->Enabled = false;
  folder->Locked = true;
  folder->SetSealed(true);
  EXPECT_FALSE(leaf->GetEnabled());
  EXPECT_TRUE(leaf->Enabled);
  EXPECT_TRUE(leaf->GetLocked());
  EXPECT_TRUE(leaf->GetSealed());
  // A node disabled through an ancestor is drawn in the disabled colour, not its own.
  EXPECT_EQ(leaf->GetDisplayColor(), kDisabledNodeColor);
  // A sub-project is sealed whatever it is told, and so is what it holds.
  auto* sub = addNode<TSubProjectNode>(f.track(), nkSubProject);
  // GetSealed reports true for a sub-project even though its stored Sealed field stays false.
  sub->SetSealed(false);
  EXPECT_TRUE(sub->GetSealed());
  EXPECT_FALSE(sub->Sealed);
}

// A filter is free-positioned and takes offsets, but a negative one leaves it at 0. A blank is not
// free-positioned, so its offset stays 0 whatever is set.
TEST(NodeModel, OnlyFreePositionedNodesTakeAnOffset) {
  ProjectFixture f;
  TTreeNodeData* clip = addBlank(f.track(), 3);
  auto* filter = addNode<TFilterNode>(clip, nkFilter);
  filter->SetOffset(-1);
  EXPECT_EQ(filter->GetOffset(), 0);
  filter->SetOffset(1.5);
  EXPECT_EQ(filter->GetOffset(), 1.5L);
  clip->SetOffset(2);
  EXPECT_EQ(clip->GetOffset(), 0);
}

TEST(NodeModel, MissingSourceIsListedAndKeptByName) {
  ProjectFixture f;
  TempDir dir;
  const QString present = dir.file(QStringLiteral("here.avi"));
  writeAll(present, "x");
  const QString absent = dir.file(QStringLiteral("gone.avi"));
  auto* movie = addNode<TMovieNode>(f.track(), nkMovie);
  // An empty name leaves FileName empty.
  movie->SetFileName(QString());
  EXPECT_TRUE(movie->FileName.isEmpty());
  // A missing file is still stored by name. It is marked unreadable and adds one "Can not locate"
  // line to MissingFiles.
  movie->SetFileName(absent);
  EXPECT_EQ(movie->FileName, absent);
  EXPECT_FALSE(movie->SourceReadable);
  EXPECT_EQ(MissingFiles(), QStringList{QStringLiteral("Can not locate ") + absent + "."});
  TTreeNodeData* sound = addNode<TSoundNode>(f.project, nkSound);
  sound->SetFileName(present);
  EXPECT_EQ(sound->FileName, present);
  EXPECT_TRUE(sound->SourceReadable);
  // A readable file adds nothing, so the list still holds only the earlier entry.
  EXPECT_EQ(MissingFiles().size(), 1);
}

TEST(NodeModel, NothingPointsAtANodeThatIsGone) {
  ProjectFixture f;
  TQueueFolder* q = f.track();
  TBlankNode* a = addBlank(q, 3);
  TTransNode* x = addTransition(q, 1);
  TBlankNode* b = addBlank(q, 4);
  // CalcTimes links a and b to the transition between them, which the asserts below depend on.
  f.project->CalcTimes();
  ASSERT_EQ(a->OutTransition, x);
  ASSERT_EQ(b->InTransition, x);
  f.project->EditedNode = b;
  // Deleting the transition must clear both neighbours' links so none is left pointing at freed
  // memory.
  x->TreeNode->deleteNode();
  EXPECT_EQ(a->OutTransition, nullptr);
  EXPECT_EQ(b->InTransition, nullptr);
  // b keeps its start of 3 (after a's length 3) until the next CalcTimes pass.
  EXPECT_EQ(b->GetStart(), 3);  // still usable before the next pass
  b->TreeNode->deleteNode();
  // Deleting the edited node clears the project's EditedNode.
  EXPECT_EQ(f.project->EditedNode, nullptr);
  // A neighbour that goes first leaves the transition without its link.
  TTransNode* y = addTransition(q, 1);
  TBlankNode* c = addBlank(q, 4);
  f.project->CalcTimes();
  ASSERT_EQ(y->PrevNode, a);
  // Deleting a clears y's PrevNode but leaves its link to c.
  a->TreeNode->deleteNode();
  EXPECT_EQ(y->PrevNode, nullptr);
  EXPECT_EQ(y->NextNode, c);
  q->TreeNode->deleteNode();
  // Deleting the track folder also clears the project's VideoTrack link.
  EXPECT_EQ(f.project->VideoTrack, nullptr);
}

TEST(NodeModel, ClearChildrenEmptiesAFolder) {
  ProjectFixture f;
  // Three blanks, each holding one filter, make six items under the track.
  for (int i = 0; i < 3; ++i) addNode<TFilterNode>(addBlank(f.track(), 1), nkFilter);
  const int before = f.tree.count();
  f.track()->ClearChildren();
  EXPECT_EQ(f.track()->GetChildCount(), 0);
  // ClearChildren removes nested items as well, so the tree shrinks by all six.
  EXPECT_EQ(f.tree.count(), before - 6);
}
