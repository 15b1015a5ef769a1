// The item model over the project's item tree: every change of the tree reaches the model in a
// form Qt's model checker accepts, and the model shows the tree as it is afterwards.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTreeView>
#include <functional>

#include "editor/tree/TreeModel.h"

namespace {

using namespace kv;

// The tree as text: "A(B,C(D))" for A with children B and C, C with child D.
QString shape(const TTreeNode* n) {
  QString s = n->text();
  if (n->hasChildren()) {
    QStringList parts;
    for (int i = 0; i < n->count(); ++i) parts << shape(n->item(i));
    s += QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return s;
}

// The same, read back through the model.
QString shapeOf(const QAbstractItemModel& m, const QModelIndex& i) {
  QString s = m.data(i).toString();
  if (m.rowCount(i) > 0) {
    QStringList parts;
    for (int r = 0; r < m.rowCount(i); ++r) parts << shapeOf(m, m.index(r, 0, i));
    s += QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  return s;
}

QString modelShape(const QAbstractItemModel& m) {
  QStringList parts;
  for (int r = 0; r < m.rowCount(); ++r) parts << shapeOf(m, m.index(r, 0));
  return parts.join(QLatin1Char(';'));
}

struct Step {
  const char* what;
  std::function<void(TTreeNodes&)> change;
  const char* expected;  // the top-level items, ";" between them
};

TEST(TreeModel, FollowsEveryChangeOfTheTree) {
  TTreeNodes tree;
  TTreeItemModel model(tree);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTreeView view;  // a view that has every index expanded keeps the model's bookkeeping honest
  view.setModel(&model);

  auto at = [](TTreeNodes& t, int i) { return t.item(i); };
  const Step steps[] = {
      {"root", [](TTreeNodes& t) { t.add(nullptr, "P"); }, "P"},
      {"children",
       [&](TTreeNodes& t) {
         t.addChild(at(t, 0), "V");
         t.addChild(at(t, 0), "F");
         t.addChild(at(t, 1), "a");
         t.addChild(at(t, 1), "b");
         view.expandAll();
       },
       "P(V(a,b),F)"},
      {"first child", [&](TTreeNodes& t) { t.addChildFirst(at(t, 0), "z"); }, "P(z,V(a,b),F)"},
      {"insert before", [&](TTreeNodes& t) { t.insert(at(t, 1), "y"); }, "P(y,z,V(a,b),F)"},
      {"down one",
       [&](TTreeNodes& t) {
         TTreeNode* a = t.item(4);  // a
         a->moveTo(a->getNextSibling(), TNodeAttachMode::naAdd);
       },
       "P(y,z,V(b,a),F)"},
      {"onto its own place",
       [&](TTreeNodes& t) {
         TTreeNode* b = t.item(4);
         b->moveTo(b->getNextSibling(), TNodeAttachMode::naInsert);
       },
       "P(y,z,V(b,a),F)"},
      {"into another folder",
       [&](TTreeNodes& t) {
         TTreeNode* v = t.item(3);
         v->moveTo(t.item(6), TNodeAttachMode::naAddChild);  // V under F
       },
       "P(y,z,F(V(b,a)))"},
      {"up to the top",
       [&](TTreeNodes& t) { t.item(5)->moveTo(t.item(0), TNodeAttachMode::naAdd); },
       "P(y,z,F(V(a)));b"},
      {"rename", [&](TTreeNodes& t) { t.item(1)->setText("Y"); }, "P(Y,z,F(V(a)));b"},
      {"delete folder", [&](TTreeNodes& t) { t.item(3)->deleteNode(); }, "P(Y,z);b"},
      {"delete children", [&](TTreeNodes& t) { t.item(0)->deleteChildren(); }, "P;b"},
      {"clear", [&](TTreeNodes& t) { t.clear(); }, ""},
      {"again", [&](TTreeNodes& t) { t.addChild(t.add(nullptr, "Q"), "w"); }, "Q(w)"},
  };
  for (const Step& s : steps) {
    s.change(tree);
    EXPECT_EQ(modelShape(model).toStdString(), s.expected) << s.what;
    QStringList top;
    for (int i = 0; i < tree.topCount(); ++i) top << shape(tree.topItem(i));
    EXPECT_EQ(top.join(QLatin1Char(';')).toStdString(), s.expected) << s.what;
  }
}

TEST(TreeModel, IndexesAndImagesOfItems) {
  TTreeNodes tree;
  TTreeItemModel model(tree);
  QPixmap px(16, 16);
  px.fill(Qt::red);
  model.setImages({QIcon(px), QIcon(px)});
  TTreeNode* p = tree.add(nullptr, "P");
  TTreeNode* c = tree.addChild(p, "C");
  c->setImageIndex(1);
  p->setImageIndex(7);  // beyond the list: no image

  const QModelIndex ci = model.indexOf(c);
  EXPECT_EQ(TTreeItemModel::itemOf(ci), c);
  EXPECT_EQ(TTreeItemModel::itemOf(ci.parent()), p);
  EXPECT_FALSE(model.indexOf(p).parent().isValid());
  EXPECT_TRUE(model.data(ci, Qt::DecorationRole).canConvert<QIcon>());
  EXPECT_FALSE(model.data(model.indexOf(p), Qt::DecorationRole).isValid());
  EXPECT_FALSE(model.indexOf(nullptr).isValid());
  EXPECT_FALSE(model.index(5, 0).isValid());
  EXPECT_FALSE(model.index(0, 1).isValid());
}

}  // namespace
