// Editing the project tree in the window: dragging items within the tree, the up and down
// buttons, the tree's menu, the Delete key, sealing, and the buttons that follow the selection.
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>

#include "MainFormFixture.h"
#include "editor/commands/ProjectCommands.h"
#include "editor/commands/TreeCommands.h"
#include "editor/tree/TreeIcons.h"
#include "project/MyAddOnNode.h"
#include "project/MySoundNode.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

class TreeEditingTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    track = form->Project->VideoTrack;
    a = add<TBlankNode>(track, nkBlank, "A");
    a->UserDuration = 3;
    filter = add<TFilterNode>(a, nkFilter, "Filter");
    transition = add<TTransNode>(track, nkTransition, "Transition");
    transition->UserDuration = 1;
    b = add<TBlankNode>(track, nkBlank, "B");
    b->UserDuration = 3;
    folder = add<TUserFolder>(track, nkUserFolder, "Folder");
    inFolder = add<TBlankNode>(folder, nkBlank, "In folder");
    inFolder->UserDuration = 1;
    queue = add<TQueueFolder>(track, nkQueueFolder, "Queue");
    sound = add<TSoundNode>(form->Project, nkSound, "Sound");
    form->RefreshControls(false);
    treeView()->expandAll();
    drain();
  }

  template <typename T>
  T* add(TTreeNodeData* parent, TNodeKind kind, const char* name) {
    return static_cast<T*>(
        form->Root().AddNode(amLastChild, kind, QString::fromLatin1(name), parent->TreeNode));
  }
  TTreeItemModel* model() { return static_cast<TTreeItemModel*>(treeView()->model()); }
  QModelIndex indexOf(TTreeNodeData* n) { return model()->indexOf(n->TreeNode); }
  QPoint centreOf(TTreeNodeData* n) {
    treeView()->scrollTo(indexOf(n));
    return treeView()->visualRect(indexOf(n)).center();
  }

  // Drags `dragged` over `target` and drops it there, as the view receives it. False when the
  // tree refused the drag over the target (nothing is dropped then).
  bool dragOnto(TTreeNodeData* dragged, TTreeNodeData* target) {
    std::unique_ptr<QMimeData> mime(model()->mimeData({indexOf(dragged)}));
    return dragDataOnto(mime.get(), centreOf(target));
  }
  bool dragDataOnto(const QMimeData* mime, QPoint at) {
    QWidget* viewport = treeView()->viewport();
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_NE(drop.dropAction(), Qt::MoveAction);  // the source view removes nothing
    drain();
    return true;
  }

  QStringList names(TTreeNodeData* parent) {
    QStringList out;
    for (int i = 0; i < parent->GetChildCount(); ++i) out << parent->GetChild(i)->GetCaption();
    return out;
  }

  void focusTree() {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
    treeView()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return treeView()->hasFocus(); }, kvtest::kEventBoundMs));
  }

  TQueueFolder* track;
  TBlankNode *a, *b, *inFolder;
  TFilterNode* filter;
  TTransNode* transition;
  TUserFolder* folder;
  TQueueFolder* queue;
  TSoundNode* sound;
};

TEST_F(TreeEditingTest, DraggingItemsWithinTheTree) {
  // A clip onto a sequence: its last child, no question.
  EXPECT_TRUE(dragOnto(b, queue));
  EXPECT_EQ(names(queue), QStringList{"B"});
  EXPECT_TRUE(ui->shown.isEmpty());

  // A folder onto its own child, a node onto itself: refused while dragging over them.
  EXPECT_FALSE(dragOnto(folder, inFolder));
  EXPECT_FALSE(dragOnto(folder, folder));
  // An effect onto the video track is refused; sound nodes are not dragged at all.
  EXPECT_FALSE(dragOnto(filter, track));
  EXPECT_FALSE(model()->flags(indexOf(sound)) & Qt::ItemIsDragEnabled);
  EXPECT_TRUE(model()->flags(indexOf(filter)) & Qt::ItemIsDragEnabled);
  // Nothing is dragged while the project is busy.
  {
    TOutputRun busy(*form->Project, omPreview);
    EXPECT_FALSE(dragOnto(a, queue));
  }

  // An item of another tree (or another program) is not taken for one of ours.
  TTreeNodes other;
  other.addChild(nullptr, QStringLiteral("X"));
  TTreeItemModel otherModel(other);
  std::unique_ptr<QMimeData> foreign(otherModel.mimeData({otherModel.index(0, 0)}));
  EXPECT_FALSE(dragDataOnto(foreign.get(), centreOf(queue)));
  EXPECT_EQ(model()->draggedItem(foreign.get()), nullptr);
  EXPECT_EQ(names(track), (QStringList{"A", "Transition", "Folder", "Queue"}));
}

// Sequences nested to the depth limit: a clip dragged into the deepest is refused with a message,
// one dragged into the sequence above it goes; with its filter, a clip goes no deeper than the
// filter may lie.
TEST_F(TreeEditingTest, DraggingKeepsToTheDepthLimit) {
  TTreeNodeData* deepest = queue;
  while (deepest->GetLevel() < kMaxNodeDepth)
    deepest = add<TQueueFolder>(deepest, nkQueueFolder, "Q");
  TTreeNodeData* above = deepest->GetParentNode();
  form->RefreshControls(false);
  treeView()->expandAll();
  drain();
  const QStringList limit{
      QStringLiteral("Objects can not be nested more than %1 levels deep.").arg(kMaxNodeDepth)};
  // So deep an item starts far to the right: it is taken at the left of its row.
  const auto dragOnto = [&](TTreeNodeData* dragged, TTreeNodeData* target) {
    std::unique_ptr<QMimeData> mime(model()->mimeData({indexOf(dragged)}));
    return dragDataOnto(mime.get(), QPoint(5, centreOf(target).y()));
  };
  EXPECT_TRUE(dragOnto(b, deepest));
  EXPECT_EQ(ui->shown, limit);
  EXPECT_EQ(b->GetParentNode(), track);
  ui->shown.clear();
  EXPECT_TRUE(dragOnto(a, above));  // A and its filter would reach past the limit
  EXPECT_EQ(ui->shown, limit);
  EXPECT_EQ(a->GetParentNode(), track);
  ui->shown.clear();
  EXPECT_TRUE(dragOnto(b, above));
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_EQ(b->GetParentNode(), above);
  EXPECT_EQ(b->GetLevel(), kMaxNodeDepth);
}

TEST_F(TreeEditingTest, AnEffectOntoATransitionAsksSiblingOrChild) {
  const QString question = QStringLiteral(
      "Place \"Filter\" as sibling of \"Transition\"?\nPress [No] to place "
      "\"Filter\" as child of \"Transition\".");
  ui->answers = {mrCancel};
  EXPECT_TRUE(dragOnto(filter, transition));
  EXPECT_EQ(ui->shown, QStringList{question});
  EXPECT_EQ(names(a), QStringList{"Filter"});  // cancelled: where it was

  ui->answers = {mrNo};
  dragOnto(filter, transition);
  EXPECT_EQ(names(transition), QStringList{"Filter"});  // its first child

  ui->answers = {mrYes};
  dragOnto(filter, transition);
  EXPECT_EQ(names(track), (QStringList{"A", "Transition", "B", "Folder", "Queue", "Filter"}));
  EXPECT_EQ(ui->shown.size(), 3);
}

TEST_F(TreeEditingTest, UpAndDownFollowTheItemAfterEachMove) {
  focusTree();
  form->SelectNode(a);
  EXPECT_FALSE(button("sbUp")->isEnabled());
  EXPECT_TRUE(button("sbDown")->isEnabled());
  struct Step {
    QToolButton* button;
    QStringList order;
    bool up, down;
  };
  const Step steps[] = {
      {button("sbDown"), {"Transition", "A", "B", "Folder", "Queue"}, true, true},
      {button("sbDown"), {"Transition", "B", "A", "Folder", "Queue"}, true, true},
      {button("sbDown"), {"Transition", "B", "Folder", "A", "Queue"}, true, true},
      {button("sbDown"), {"Transition", "B", "Folder", "Queue", "A"}, true, false},
      {button("sbUp"), {"Transition", "B", "Folder", "A", "Queue"}, true, true},
  };
  for (const Step& s : steps) {
    QTest::mouseClick(s.button, Qt::LeftButton);
    drain();
    EXPECT_EQ(names(track), s.order);
    EXPECT_EQ(button("sbUp")->isEnabled(), s.up) << s.order.join(',').toStdString();
    EXPECT_EQ(button("sbDown")->isEnabled(), s.down) << s.order.join(',').toStdString();
    EXPECT_TRUE(a->Selected);
  }
  // Away from the tree the buttons rest; the video track and the project do not move.
  form->SelectNode(nullptr);
  treeView()->setCurrentIndex(indexOf(track));
  EXPECT_FALSE(button("sbUp")->isEnabled());
  EXPECT_FALSE(button("sbDown")->isEnabled());
}

TEST_F(TreeEditingTest, UpAndDownFollowTheFocusBothWays) {
  focusTree();
  QTest::mouseClick(treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(b));
  ASSERT_TRUE(b->Selected);
  EXPECT_TRUE(button("sbUp")->isEnabled());
  // The focus leaves for the display, the selection stays: the buttons rest.
  QTest::mouseClick(control<TImagePanel>("VideoImage"), Qt::LeftButton);
  EXPECT_FALSE(treeView()->hasFocus());
  EXPECT_TRUE(b->Selected);
  EXPECT_FALSE(button("sbUp")->isEnabled());
  EXPECT_FALSE(button("sbDown")->isEnabled());
  // Back in the tree an enabled Up moves the item.
  QTest::mouseClick(treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(b));
  ASSERT_TRUE(button("sbUp")->isEnabled());
  QTest::mouseClick(button("sbUp"), Qt::LeftButton);
  drain();
  EXPECT_EQ(names(track), (QStringList{"A", "B", "Transition", "Folder", "Queue"}));
}

TEST_F(TreeEditingTest, DeleteKeyRefusalsQuestionAndRubberBand) {
  focusTree();
  struct Refusal {
    TTreeNodeData* node;
    const char* message;
  };
  for (const Refusal& r : {Refusal{form->Project, "Can not delete project node"},
                           Refusal{track, "Can not delete Master folder node"},
                           Refusal{queue, "Can not delete Queue node"}}) {
    treeView()->setCurrentIndex(indexOf(r.node));
    ui->shown.clear();
    QTest::keyClick(treeView(), Qt::Key_Delete);
    EXPECT_EQ(ui->shown, QStringList{QString::fromLatin1(r.message)});
  }
  EXPECT_EQ(names(track).size(), 5);

  form->SelectNode(b);
  ui->shown.clear();
  ui->answers = {mrCancel};
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_EQ(ui->shown, QStringList{"Delete selected object (B)?"});
  ui->answers = {mrOk};
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_EQ(names(track), (QStringList{"A", "Transition", "Folder", "Queue"}));

  // In rubber-band mode Delete is the key-point editor's: without a chosen key point it deletes
  // nothing at all.
  button("sbAdjust")->click();
  form->SelectNode(a);
  ui->shown.clear();
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_EQ(names(track).size(), 4);

  // The timeline's delete asks the same question.
  button("sbArrange")->click();
  ui->answers = {mrOk};
  form->DeleteSelected();
  EXPECT_EQ(names(track), (QStringList{"Transition", "Folder", "Queue"}));
}

TEST_F(TreeEditingTest, SealingShutsTheItemAndShowsItsSealedPicture) {
  const int half = int(model()->images().size()) / 2;
  form->SelectNode(folder);
  ASSERT_TRUE(treeView()->isExpanded(indexOf(folder)));
  // An expanded folder shows its open picture.
  EXPECT_EQ(folder->TreeNode->imageIndex(), NodeKindImage(folder->Kind) + kOpenFolderImageShift);
  emit menu("pmTree")->aboutToShow();
  EXPECT_TRUE(action("Sealed1")->isEnabled());
  EXPECT_FALSE(action("Sealed1")->isChecked());

  action("Sealed1")->trigger();
  EXPECT_TRUE(folder->Sealed);
  EXPECT_FALSE(treeView()->isExpanded(indexOf(folder)));
  EXPECT_EQ(folder->TreeNode->imageIndex(), NodeKindImage(folder->Kind) + half);
  EXPECT_EQ(inFolder->TreeNode->imageIndex(), NodeKindImage(inFolder->Kind) + half);
  EXPECT_EQ(TTreeItemModel::itemOf(treeView()->currentIndex()), folder->TreeNode);
  // A sealed item shows no expand arrow, does not open, and takes nothing new.
  EXPECT_FALSE(model()->hasChildren(indexOf(folder)));
  treeView()->expand(indexOf(folder));
  EXPECT_FALSE(treeView()->isExpanded(indexOf(folder)));
  EXPECT_FALSE(button("sbAddVideo")->isEnabled());
  EXPECT_FALSE(button("sbAddEffect")->isEnabled());
  emit menu("pmTree")->aboutToShow();
  EXPECT_TRUE(action("Sealed1")->isChecked());

  action("Sealed1")->trigger();
  EXPECT_FALSE(folder->Sealed);
  EXPECT_EQ(folder->TreeNode->imageIndex(), NodeKindImage(folder->Kind));
  EXPECT_EQ(inFolder->TreeNode->imageIndex(), NodeKindImage(inFolder->Kind));
  EXPECT_TRUE(model()->hasChildren(indexOf(folder)));
  treeView()->expand(indexOf(folder));
  EXPECT_TRUE(treeView()->isExpanded(indexOf(folder)));
  EXPECT_TRUE(button("sbAddVideo")->isEnabled());
}

TEST_F(TreeEditingTest, TheTreeMenuFollowsTheItemItOpensOn) {
  struct Case {
    TTreeNodeData* node;
    bool beginEnd, sealed, del, property;
  };
  const Case cases[] = {
      {form->Project, false, false, false, true},  // the project: its settings
      {track, false, true, false, false},          // the video track may be sealed
      {queue, true, false, false, false},
      {a, true, true, true, true},  // a clip with an effect
      {b, true, false, true, true},
      {sound, true, false, true, true},
  };
  for (const Case& c : cases) {
    form->Commands().Tree->pmTreePopup(centreOf(c.node));
    EXPECT_EQ(TTreeItemModel::itemOf(treeView()->currentIndex()), c.node->TreeNode);
    const std::string what = c.node->GetCaption().toStdString();
    EXPECT_EQ(action("Beginposition1")->isEnabled(), c.beginEnd) << what;
    EXPECT_EQ(action("Endposition1")->isEnabled(), c.beginEnd) << what;
    EXPECT_EQ(action("Sealed1")->isEnabled(), c.sealed) << what;
    EXPECT_EQ(action("Delete1")->isEnabled(), c.del) << what;
    EXPECT_EQ(action("Property2")->isEnabled(), c.property) << what;
    menu("pmTree")->hide();
  }

  // Collapse all leaves the project open; expand all opens every folder.
  action("Collapseall1")->trigger();
  const QModelIndex root = model()->indexOf(form->Project->TreeNode);
  EXPECT_TRUE(treeView()->isExpanded(root));
  EXPECT_FALSE(treeView()->isExpanded(indexOf(track)));
  treeView()->collapse(root);
  EXPECT_TRUE(treeView()->isExpanded(root));
  action("Expandall1")->trigger();
  for (TTreeNodeData* n : std::initializer_list<TTreeNodeData*>{track, a, folder})
    EXPECT_TRUE(treeView()->isExpanded(indexOf(n))) << n->GetCaption().toStdString();
}

TEST_F(TreeEditingTest, FindAndBeginEndPositionGoToTheFirstAndLastFrames) {
  // Clips whose cuts fall on frame times and between them, at whole and awkward rates.
  struct Case {
    Extended fps, first, second;  // the rate and the two clips' lengths in seconds
    int64_t start, last;          // the second clip's first and last frames
  } cases[] = {
      {15, 8, 8, 120, 239}, {29.97L, 1, 2, 30, 89}, {25, 0.5L, 0.04L, 13, 13},  // one frame long
  };
  for (const Case& c : cases) {
    form->Commands().Project->NewProject();
    drain();
    auto* one = addBlank(nullptr, c.first);
    auto* two = addBlank(nullptr, c.second);
    form->Project->SetFrameFormat(320, 240, c.fps);
    form->RefreshControls(false);
    treeView()->expandAll();
    drain();
    ASSERT_NE(one, nullptr);
    const std::string what = std::to_string(double(c.fps));
    // The frames the render shows the clip on.
    const auto shows = [&](int64_t frame) { return two->IsActiveAt(Extended(frame) / c.fps); };
    EXPECT_TRUE(shows(c.start) && shows(c.last)) << what;
    EXPECT_FALSE(shows(c.start - 1) || shows(c.last + 1)) << what;

    // The tree's menu opened on the clip by a right click.
    const QPoint p = centreOf(two);
    QContextMenuEvent click(QContextMenuEvent::Mouse, p, treeView()->viewport()->mapToGlobal(p));
    QApplication::sendEvent(treeView()->viewport(), &click);
    ASSERT_TRUE(menu("pmTree")->isVisible()) << what;
    QTest::keyClick(menu("pmTree"), Qt::Key_Escape);
    ASSERT_TRUE(two->Selected) << what;
    action("Endposition1")->trigger();
    EXPECT_EQ(form->Timeline->FramePos(), c.last) << what;
    action("Beginposition1")->trigger();
    EXPECT_EQ(form->Timeline->FramePos(), c.start) << what;
    // Edit > Find.
    action("miFindEndingPoint")->trigger();
    EXPECT_EQ(form->Timeline->FramePos(), c.last) << what;
    action("miFindStartingPoint")->trigger();
    EXPECT_EQ(form->Timeline->FramePos(), c.start) << what;
  }
}

TEST_F(TreeEditingTest, ButtonsThatFollowTheSelectedNodeAndTheMode) {
  struct Case {
    TTreeNodeData* node;  // nullptr: the project's item
    bool addVideo, addEffect, prop, range;
  };
  auto* movie = add<TMovieNode>(track, nkMovie, "Movie");
  movie->FileName = QStringLiteral("movie.avi");
  // A movie clip without a source has no range to show.
  auto* empty = add<TMovieNode>(track, nkMovie, "Empty");
  form->RefreshControls(false);
  const Case cases[] = {
      {nullptr, true, true, false, false}, {a, true, true, true, false},
      {movie, true, true, true, true},     {empty, true, true, true, false},
      {sound, true, true, true, false},
  };
  for (const Case& c : cases) {
    if (c.node)
      form->SelectNode(c.node);
    else
      treeView()->setCurrentIndex(model()->indexOf(form->Project->TreeNode));
    const std::string what = c.node ? c.node->GetCaption().toStdString() : "project";
    EXPECT_EQ(button("sbAddVideo")->isEnabled(), c.addVideo) << what;
    EXPECT_EQ(action("Addvideo1")->isEnabled(), c.addVideo) << what;
    EXPECT_EQ(button("sbAddEffect")->isEnabled(), c.addEffect) << what;
    EXPECT_EQ(button("sbProp")->isEnabled(), c.prop) << what;
    EXPECT_EQ(button("sbRange")->isEnabled(), c.range) << what;
  }
  // In rubber-band mode none of them.
  form->SelectNode(movie);
  button("sbAdjust")->click();
  for (QToolButton* button :
       {button("sbAddVideo"), button("sbAddEffect"), button("sbProp"), button("sbRange")})
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  button("sbArrange")->click();
  EXPECT_TRUE(button("sbRange")->isEnabled());
}

}  // namespace
