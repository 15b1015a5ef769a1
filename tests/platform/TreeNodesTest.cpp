/*
 * Exercises TTreeNodes, a tree read in pre-order. Nodes are added relative to another node by
 * attach mode, moved with moveTo and removed with deleteNode, which also destroys the node's item
 * data. Observers receive insert, move, remove and change callbacks. Each node's sibling index
 * must stay consistent with its parent's child list, and structureVersion must never decrease.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "platform/TreeNodes.h"

using namespace kv;

namespace {
// Pre-order text with each node's level appended, for example "R0A1B1" for a root R with children
// A and B.
QString walk(const TTreeNodes& t) {
  QString s;
  for (TTreeNode* n = t.getFirstNode(); n; n = n->getNext())
    s += n->text() + QString::number(n->level());
  return s;
}

struct Recorder : TTreeObserver {
  QStringList log;
  void beforeInsert(TTreeNode* p, int row) override {
    log << QStringLiteral("ins %1 %2").arg(p->text()).arg(row);
  }
  void beforeRemove(TTreeNode* i) override { log << "rem " + i->text(); }
  void beforeMove(TTreeNode* i, TTreeNode* p, int row) override {
    log << QStringLiteral("mov %1 %2 %3").arg(i->text(), p->text()).arg(row);
  }
  void changed(TTreeNode* i) override { log << "chg " + i->text(); }
};

// Adjusts a shared counter on construction and destruction, so a test can see when a node's data
// is destroyed.
struct Counted : TTreeItemData {
  int* alive;
  explicit Counted(int* a) : alive(a) { ++*alive; }
  ~Counted() override { --*alive; }
};
}  // namespace

// Trace: A is added first and B last under R. D goes after B as B's sibling. At that point item(3)
// is D, so C is inserted before it. x becomes B's child. The pre-order result is R A B x C D.
TEST(TreeNodes, AddModesAndPreOrder) {
  TTreeNodes t;
  TTreeNode* root = t.add(nullptr, "R");
  TTreeNode* b = t.addChild(root, "B");
  t.addChildFirst(root, "A");
  t.add(b, "D");
  t.insert(t.item(3), "C");
  t.addChild(b, "x");
  EXPECT_EQ(walk(t), "R0A1B1x2C1D1");
  EXPECT_EQ(t.count(), 6);
  EXPECT_EQ(t.item(3)->text(), "x");
  EXPECT_EQ(t.item(3)->absoluteIndex(), 3);
  EXPECT_EQ(b->index(), 1);
  EXPECT_EQ(root->parent(), nullptr);
  EXPECT_EQ(b->parent(), root);
  EXPECT_EQ(t.item(99), nullptr);
  // Pre-order position 5 is D, and the node before it in pre-order is C.
  EXPECT_EQ(t.item(5)->getPrev()->text(), "C");
}

TEST(TreeNodes, MoveAndDelete) {
  TTreeNodes t;
  Recorder rec;
  t.addObserver(&rec);
  TTreeNode* r = t.add(nullptr, "R");
  TTreeNode* a = t.addChild(r, "A");
  TTreeNode* b = t.addChild(r, "B");
  TTreeNode* c = t.addChild(r, "C");
  a->moveTo(c, TNodeAttachMode::naAdd);  // A to the end of R's children
  EXPECT_EQ(walk(t), "R0B1C1A1");
  a->moveTo(b, TNodeAttachMode::naAddChild);
  EXPECT_EQ(walk(t), "R0B1A2C1");
  // Moving R under its own descendant A would create a cycle, so the tree is left unchanged.
  r->moveTo(a, TNodeAttachMode::naAddChild);  // into its own subtree: ignored
  EXPECT_EQ(walk(t), "R0B1A2C1");
  c->moveTo(b, TNodeAttachMode::naInsert);
  EXPECT_EQ(walk(t), "R0C1B1A2");
  int alive = 0;
  a->setData(std::make_unique<Counted>(&alive));
  EXPECT_EQ(alive, 1);
  b->setText("B2");
  // Deleting B removes its subtree too, including A and A's Counted data.
  b->deleteNode();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(walk(t), "R0C1");
  EXPECT_TRUE(rec.log.contains("chg B2"));
  EXPECT_TRUE(rec.log.contains("rem B2"));
  // Logged when A was moved as B's first child, which is row 0.
  EXPECT_TRUE(rec.log.contains("mov A B 0"));
  t.removeObserver(&rec);
}

// Every insert, move and removal keeps each item's position among its siblings (which sibling
// navigation reads without searching) the same as where the item really is; a long run of random
// changes is checked against the children lists after each step.
TEST(TreeNodes, PositionsFollowEveryChange) {
  TTreeNodes t;
  std::vector<TTreeNode*> items{t.add(nullptr, "R")};
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    // A fixed-seed linear congruential generator makes the 600 steps reproducible. The shift
    // discards the low bits, which cycle with short periods in such a generator.
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const auto check = [&t] {
    for (TTreeNode* n = t.getFirstNode(); n; n = n->getNext()) {
      // Top-level nodes have no parent, so their siblings are the hidden root's children.
      TTreeNode* p = n->parent() ? n->parent() : t.hiddenRoot();
      const int i = n->index();
      ASSERT_GE(i, 0);
      ASSERT_EQ(p->item(i), n);
      ASSERT_EQ(n->getPrevSibling(), i > 0 ? p->item(i - 1) : nullptr);
      ASSERT_EQ(n->getNextSibling(), i + 1 < p->count() ? p->item(i + 1) : nullptr);
    }
  };
  const TNodeAttachMode modes[] = {TNodeAttachMode::naAdd, TNodeAttachMode::naAddFirst,
                                   TNodeAttachMode::naAddChild, TNodeAttachMode::naAddChildFirst,
                                   TNodeAttachMode::naInsert};
  uint64_t version = t.structureVersion();
  for (int step = 0; step < 600; ++step) {
    const uint32_t op = next(10);
    TTreeNode* at = items[next(uint32_t(items.size()))];
    const TNodeAttachMode mode = modes[next(5)];
    // Ops 0 to 5 insert (six in ten), 6 and 7 move (a move into the item's own subtree changes
    // nothing), and 8 and 9 delete unless the chosen item is the root.
    if (op < 6) {
      items.push_back(t.addNode(at, QString::number(step), mode));
    } else if (op < 8) {
      items[next(uint32_t(items.size()))]->moveTo(at, mode);
    } else if (at != items.front()) {
      // The item and its subtree go; the list keeps only the items still in the tree.
      at->deleteNode();
      // Deletion also removes descendants held in the list, so the list is rebuilt from the tree
      // to avoid stale pointers.
      items.clear();
      for (TTreeNode* n = t.getFirstNode(); n; n = n->getNext()) items.push_back(n);
    }
    check();
    // A failed ASSERT inside check only returns from the lambda, so the test stops here.
    if (HasFatalFailure()) return;
    EXPECT_GE(t.structureVersion(), version);
    version = t.structureVersion();
  }
  // Text and image changes are no change of structure.
  items.front()->setText("R2");
  EXPECT_EQ(t.structureVersion(), version);
}
