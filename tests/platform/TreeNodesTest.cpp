#include <gtest/gtest.h>

#include <QStringList>

#include "platform/TreeNodes.h"

using namespace kv;

namespace {
QString walk(const TTreeNodes& t) {
  QString s;
  for (TTreeNode* n = t.getFirstNode(); n; n = n->getNext()) s += n->text() + QString::number(n->level());
  return s;
}

struct Recorder : TTreeObserver {
  QStringList log;
  void beforeInsert(TTreeNode* p, int row) override { log << QStringLiteral("ins %1 %2").arg(p->text()).arg(row); }
  void beforeRemove(TTreeNode* i) override { log << "rem " + i->text(); }
  void beforeMove(TTreeNode* i, TTreeNode* p, int row) override {
    log << QStringLiteral("mov %1 %2 %3").arg(i->text(), p->text()).arg(row);
  }
  void changed(TTreeNode* i) override { log << "chg " + i->text(); }
};

struct Counted : TTreeItemData {
  int* alive;
  explicit Counted(int* a) : alive(a) { ++*alive; }
  ~Counted() override { --*alive; }
};
}  // namespace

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
  r->moveTo(a, TNodeAttachMode::naAddChild);  // into its own subtree: ignored
  EXPECT_EQ(walk(t), "R0B1A2C1");
  c->moveTo(b, TNodeAttachMode::naInsert);
  EXPECT_EQ(walk(t), "R0C1B1A2");
  int alive = 0;
  a->setData(std::make_unique<Counted>(&alive));
  EXPECT_EQ(alive, 1);
  b->setText("B2");
  b->deleteNode();
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(walk(t), "R0C1");
  EXPECT_TRUE(rec.log.contains("chg B2"));
  EXPECT_TRUE(rec.log.contains("rem B2"));
  EXPECT_TRUE(rec.log.contains("mov A B 0"));
  t.removeObserver(&rec);
}
