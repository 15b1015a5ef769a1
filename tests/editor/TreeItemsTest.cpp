// What the tree's items show of the project: each node's picture (its kind's, the open one for an
// expanded folder, from the sealed half of the list for a sealed node) and which node is selected.
#include <gtest/gtest.h>

#include <vector>

#include "editor/tree/TreeIcons.h"
#include "editor/tree/TreeSelection.h"
#include "project/ProjectFixtures.h"

namespace {

using namespace kv;
using kvtest::addBlank;
using kvtest::addNode;

// The video track holds a blank and a folder with a blank in it.
class TreeItems : public ::testing::Test, protected kvtest::ProjectFixture {
 protected:
  TProjectNode& p = *project;
  TBlankNode* a = addBlank(track(), 1);
  TUserFolder* folder = addNode<TUserFolder>(track(), nkUserFolder, QStringLiteral("F"));
  TBlankNode* inner = addBlank(folder, 1);
};

TEST_F(TreeItems, EachShowsItsKindOpenOrSealed) {
  p.TreeNode->setExpanded(true);
  a->TreeNode->setExpanded(true);  // not a folder: no open picture
  folder->Sealed = true;
  UpdateTreeImages(p.TreeNode, 60);
  EXPECT_EQ(p.TreeNode->imageIndex(), kOpenFolderImageShift);  // the open project
  EXPECT_EQ(track()->TreeNode->imageIndex(), 3);
  EXPECT_EQ(a->TreeNode->imageIndex(), 22);
  EXPECT_EQ(folder->TreeNode->imageIndex(), 2 + 30);  // sealed: the second half of the list
  EXPECT_EQ(inner->TreeNode->imageIndex(), 22 + 30);  // and everything in it

  folder->Sealed = false;
  folder->TreeNode->setExpanded(true);
  UpdateTreeImages(p.TreeNode, 60);
  EXPECT_EQ(folder->TreeNode->imageIndex(), 2 + kOpenFolderImageShift);
  EXPECT_EQ(inner->TreeNode->imageIndex(), 22);
  EXPECT_EQ(TreeImageOf(nullptr, 60), -1);
}

TEST_F(TreeItems, OneIsSelectedAndTheEventTellsOfEachChoice) {
  TTreeSelection selection(p);
  std::vector<TTreeNodeData*> told;
  selection.SetEvent([&](TTreeNodeData* n) { told.push_back(n); });
  EXPECT_EQ(selection.Node(), nullptr);
  selection.Select(inner);
  EXPECT_EQ(selection.Node(), inner);
  selection.Select(a);
  EXPECT_FALSE(inner->Selected);
  EXPECT_EQ(selection.Node(), a);
  selection.Select(&p);  // the root is never selected
  EXPECT_FALSE(p.Selected);
  p.VideoTrack->Selected = true;
  EXPECT_EQ(selection.Node(), nullptr);  // nor is the video track taken
  EXPECT_EQ(told, (std::vector<TTreeNodeData*>{inner, a, &p}));

  // Marking alone tells nobody.
  MarkSelected(p, folder);
  EXPECT_EQ(SelectedNode(p), folder);
  EXPECT_EQ(told.size(), 3u);
}

}  // namespace
