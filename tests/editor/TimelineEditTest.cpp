// Editing on the timeline inside the main window: dragging nodes, edges, in and out points and
// stop points; double clicks; the timeline menu with its add, insert and replace commands.
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

#include "editor/TimelineFixtures.h"
#include "editor/commands/ProjectCommands.h"
#include "editor/tree/TreeModel.h"
#include "project/MyMovieNode.h"
#include "project/ProjectFixtures.h"
#include "project/RenderFixtures.h"

namespace {

using namespace kv;
using kvtest::TimelineTest;

class TimelineEditTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    // 40 pixels a second: the whole project fits the view.
    form->Project->SetFrameFormat(320, 240, kRate);
    tl->Menu()->SetCreateObject(
        [this](uint32_t mask, const TPlaceNewNode& place) -> TTreeNodeData* {
          masks.push_back(mask);
          if (nextKind == 0) return nullptr;
          TTreeNodeData* n = form->Root().AddNode(amLastChild, nextKind, QStringLiteral("new"),
                                                  form->Project->VideoTrack->TreeNode);
          if (auto* b = dynamic_cast<TBlankNode*>(n)) b->UserDuration = 1;
          if (place) place(n);
          return n;
        });
  }

  // Right press at p (as the menu opens), then the menu works out its items.
  void popupAt(const QPoint& p) {
    hover(p);
    mouse(QEvent::MouseButtonPress, p, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, p, Qt::RightButton);
    tl->Menu()->PopTrackPopup();
  }
  // A right click at p as the window system delivers it: the press, the release, then the
  // context menu event. True when the menu opened; it is closed again with Escape.
  bool contextMenuAt(const QPoint& p) {
    hover(p);
    mouse(QEvent::MouseButtonPress, p, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, p, Qt::RightButton);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, p, tl->Image1->mapToGlobal(p));
    QApplication::sendEvent(tl->Image1, &menu);
    const bool shown = tl->Menu()->PopTrack->isVisible();
    if (shown) QTest::keyClick(tl->Menu()->PopTrack, Qt::Key_Escape);
    drain();
    // The offscreen platform leaves no window active once the menu has gone.
    if (shown && !form->isActiveWindow()) {
      form->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
    }
    return shown;
  }
  QList<QAction*> visibleItems() {
    QList<QAction*> items;
    for (QAction* a : tl->Menu()->PopTrack->actions())
      if (a->isVisible() && !a->isSeparator()) items << a;
    return items;
  }
  TTreeNodeData* treeCurrent() {
    return NodeOf(TTreeItemModel::itemOf(treeView()->currentIndex()));
  }
  // The x in the track picture of the middle of the cursor button.
  int cursorX() {
    return tl->sbPos->mapTo(tl->pTrackBox, QPoint(tl->sbPos->width() / 2, 0)).x() -
           tl->Image1->mapTo(tl->pTrackBox, QPoint(0, 0)).x();
  }
  void activate() {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
  }

  void doubleClick(const QPoint& p) {
    hover(p);
    mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    drain();
  }
  QStringList children(TTreeNodeData* n) {
    QStringList names;
    for (int i = 0; i < n->GetChildCount(); ++i) names << n->GetChild(i)->GetCaption();
    return names;
  }

  static constexpr int kRate = 10;
  TNodeKind nextKind = nkBlank;
  std::vector<uint32_t> masks;
};

TEST_F(TimelineEditTest, EveryDragMode) {
  kvtest::TempDir dir;
  kvtest::MovieSpec spec;  // 2 seconds
  const QString file = kvtest::makeMovie(dir, QStringLiteral("c.avi"), spec);
  ASSERT_FALSE(file.isEmpty());
  TBlankNode* a = addBlank(4, QStringLiteral("a"));
  auto* trans = add<TTransNode>(nkTransition, form->Project->VideoTrack, QStringLiteral("t"));
  trans->UserDuration = 1;
  TBlankNode* b = addBlank(4, QStringLiteral("b"));
  auto* movie = add<TMovieNode>(nkMovie, form->Project->VideoTrack, QStringLiteral("c"));
  movie->SetFileName(file);
  auto* filter = add<TFilterNode>(nkFilter, a, QStringLiteral("f"));
  filter->UseNaturalDuration = false;
  filter->UserDuration = 2;
  filter->SetOffset(1);
  refresh();
  ASSERT_GT(tl->Image1->width(), tl->Axis().SecondsToPixel(10, 0).x());
  const int top = rowY(0), below = rowY(1);
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

  // Trimming the end: Ctrl at the right edge (TDragMode::TrimEnd).
  drag(at(3, below) - QPoint(2, 0), at(2.5, below) - QPoint(2, 0), ctrl);
  EXPECT_NEAR(double(filter->UserDuration), 1.5, 1e-9);
  // Moving: Ctrl on the body (TDragMode::Move); without Ctrl a press selects and never moves
  // (TDragMode::Select).
  drag(at(1.75, below), at(2.75, below), ctrl);
  EXPECT_NEAR(double(filter->GetOffset()), 2.0, 1e-9);
  drag(at(2.5, below), at(3.5, below));
  EXPECT_NEAR(double(filter->GetOffset()), 2.0, 1e-9);
  EXPECT_TRUE(filter->Selected);
  EXPECT_EQ(TTreeItemModel::itemOf(treeView()->currentIndex()), filter->TreeNode);

  // A transition's start dragged 1 second left makes it 1 second longer (TDragMode::TrimStart).
  drag(at(3, top) + QPoint(1, 0), at(2, top) + QPoint(1, 0), ctrl);
  EXPECT_NEAR(double(trans->UserDuration), 2.0, 1e-9);
  EXPECT_NEAR(double(b->GetStart()), 2.0, 1e-9);
  EXPECT_NEAR(double(movie->GetStart()), 6.0, 1e-9);

  // A movie's body slips its in point against the pointer (TDragMode::Slip); to before the source's
  // start it goes back to "from the start" with a beep.
  drag(at(7, top), at(6.5, top), ctrl);
  EXPECT_FALSE(movie->Range.FromStart);
  EXPECT_NEAR(double(movie->Range.StartTime), 0.5, 1e-9);
  const int beeps = ui->beeps;
  drag(at(6.5, top), at(7.5, top), ctrl);
  EXPECT_TRUE(movie->Range.FromStart);
  EXPECT_GT(ui->beeps, beeps);

  // Its out point (TDragMode::OutPoint): kept in source time, the cursor follows the new end; past
  // the source's end it runs to the end again.
  drag(at(8, top) - QPoint(2, 0), at(7.5, top) - QPoint(2, 0), ctrl);
  EXPECT_FALSE(movie->Range.ToEnd);
  EXPECT_NEAR(double(movie->Range.EndTime), 1.5, 1e-9);
  EXPECT_NEAR(tl->FramePos(), Round(movie->GetEndTime() * kRate), 1);
  drag(at(7.5, top) - QPoint(2, 0), at(9, top), ctrl);
  EXPECT_TRUE(movie->Range.ToEnd);
  EXPECT_EQ(double(movie->Range.EndTime), 0.0);

  // A locked node does not move.
  filter->Locked = true;
  drag(at(2.5, below), at(3.5, below), ctrl);
  EXPECT_NEAR(double(filter->GetOffset()), 2.0, 1e-9);
}

TEST_F(TimelineEditTest, StopPointsDraggedAndDoubleClicked) {
  addBlank(8);
  refresh();
  const int band = tl->TrackDraw()->StopBandTop() + 1;
  // A double click in the band adds a stop point on a frame; on it, removes it.
  doubleClick(at(1, band) + QPoint(1, 0));
  ASSERT_EQ(form->Project->Pegs.Count(), 1);
  TStopPoint* sp = form->Project->Pegs.Get(0);
  EXPECT_NEAR(double(sp->GetTime()), 1.0, 1e-9);

  // Less than 8 pixels from the press it stays; beyond, it follows on frames; back within 8
  // pixels of the press it stays where the drag put it.
  drag(at(1, band), at(1, band) + QPoint(6, 0));
  EXPECT_NEAR(double(sp->GetTime()), 1.0, 1e-9);
  hover(at(1, band));
  mouse(QEvent::MouseButtonPress, at(1, band), Qt::LeftButton);
  mouse(QEvent::MouseMove, at(1.2, band));
  EXPECT_NEAR(double(sp->GetTime()), 1.2, 1e-9);
  mouse(QEvent::MouseMove, at(1, band) + QPoint(3, 0));
  mouse(QEvent::MouseButtonRelease, at(1, band) + QPoint(3, 0), Qt::LeftButton);
  EXPECT_NEAR(double(sp->GetTime()), 1.2, 1e-9);
  EXPECT_FALSE(sp->Selected);

  doubleClick(at(1.2, band));
  EXPECT_EQ(form->Project->Pegs.Count(), 0);
}

TEST_F(TimelineEditTest, StopPointAndPegMenus) {
  TBlankNode* a = addBlank(8);
  auto* folder =
      add<TUserFolder>(nkUserFolder, form->Project->VideoTrack, QStringLiteral("sealed"));
  auto* queue = add<TQueueFolder>(nkQueueFolder, folder, QStringLiteral("Queue"));
  addBlank(2, QStringLiteral("inside"), queue);
  folder->Sealed = true;
  refresh();
  const int top = rowY(0);
  form->Project->Pegs.AddPoint(1);
  form->Project->Pegs.AddPoint(3);

  // "Add stop point" from a node's row with two present: OK clears both and adds one at the time
  // pointed at; Cancel keeps them.
  popupAt(at(5, top));
  ui->answers = {mrCancel};
  tl->Menu()->Addstoppoint1->trigger();
  EXPECT_EQ(form->Project->Pegs.Count(), 2);
  ui->answers = {mrOk};
  tl->Menu()->Addstoppoint1->trigger();
  ASSERT_EQ(form->Project->Pegs.Count(), 1);
  EXPECT_NEAR(double(form->Project->Pegs.Get(0)->GetTime()), 5.0, 1e-9);
  tl->Menu()->Clearstoppoints1->trigger();
  EXPECT_TRUE(ui->shown.contains(
      QStringLiteral("There are already two stop-points exist. Delete these stop-points first?")));
  form->Project->Pegs.AddPoint(2);
  tl->Menu()->Clearstoppoints1->trigger();
  EXPECT_EQ(form->Project->Pegs.Count(), 0);

  // Pegs: a double click on the selected node's bar adds one, on a peg removes it; a third asks.
  click(at(4, top));
  ASSERT_TRUE(a->Selected);
  doubleClick(at(2, top));
  doubleClick(at(6, top));
  ASSERT_EQ(a->Pegs.Count(), 2);
  EXPECT_NEAR(double(a->Pegs.Get(1)->GetTime()), 6.0, 1e-9);
  doubleClick(at(2, top));
  EXPECT_EQ(a->Pegs.Count(), 1);
  doubleClick(at(3, top));
  popupAt(at(5, top));
  ui->answers = {mrCancel};
  tl->Menu()->Addpeg1->trigger();
  EXPECT_EQ(a->Pegs.Count(), 2);
  EXPECT_TRUE(ui->shown.contains(
      QStringLiteral("There are already two pegs exists. Delete these pegs first?")));
  tl->Menu()->Clearpegs1->trigger();
  EXPECT_EQ(a->Pegs.Count(), 0);

  // A sealed node refuses pegs.
  click(at(9, top));
  ASSERT_TRUE(folder->Selected);
  popupAt(at(9, top));
  tl->Menu()->Addpeg1->trigger();
  EXPECT_EQ(ui->shown.last(), QStringLiteral("Sealed object can not have peg."));
  EXPECT_EQ(folder->Pegs.Count(), 0);
}

TEST_F(TimelineEditTest, MenuItemsFollowThePointer) {
  TBlankNode* a = addBlank(8);
  auto* filter = add<TFilterNode>(nkFilter, a, QStringLiteral("f"));
  filter->UseNaturalDuration = false;
  filter->UserDuration = 2;
  refresh();
  // Over nothing: no item at all.
  popupAt(at(15, rowY(3)));
  for (QAction* a : tl->Menu()->PopTrack->actions())
    EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
  // Over a clip: it becomes the selected node; clips are not switched off or locked from here.
  popupAt(at(4, rowY(0)));
  EXPECT_TRUE(a->Selected);
  EXPECT_TRUE(tl->Menu()->Addvideo1->isVisible());
  EXPECT_TRUE(tl->Menu()->Insertbefore1->isEnabled());
  EXPECT_FALSE(tl->Menu()->Enabled1->isEnabled());
  EXPECT_FALSE(tl->Menu()->Replaceeffect1->isEnabled());
  EXPECT_FALSE(tl->Menu()->Useviewerformarking1->isEnabled());
  // Over an effect: it can be replaced, switched off and locked.
  popupAt(at(1, rowY(1)));
  EXPECT_TRUE(filter->Selected);
  EXPECT_TRUE(tl->Menu()->Replaceeffect1->isEnabled());
  EXPECT_TRUE(tl->Menu()->Enabled1->isEnabled());
  EXPECT_TRUE(tl->Menu()->Enabled1->isChecked());
  tl->Menu()->Enabled1->trigger();
  EXPECT_FALSE(filter->Enabled);
  tl->Menu()->Lockposition1->trigger();
  EXPECT_TRUE(filter->Locked);
  // Track colour: grey is refused with a message and the dialog opens again.
  ui->colors = {0x808080, 0x00FF00};
  tl->Menu()->Settrackcolor1->trigger();
  EXPECT_EQ(filter->Color, TColor(0x00FF00));
  EXPECT_TRUE(ui->shown.contains(
      QStringLiteral("Gray is used for disabled object. Please choose another color.")));

  // Mark-in on a clip: its used range starts at the press; released, from the start again.
  popupAt(at(1.5, rowY(0)));
  emit tl->Menu()->MarkinandMarkout1->aboutToShow();
  EXPECT_TRUE(tl->Menu()->SetasMarkinpoint1->isEnabled());
  EXPECT_FALSE(tl->Menu()->ReleaseMarkinpoint1->isEnabled());
  tl->Menu()->SetasMarkinpoint1->trigger();
  EXPECT_FALSE(a->Range.FromStart);
  EXPECT_NEAR(double(a->Range.StartTime), 1.5, 1e-9);
  emit tl->Menu()->MarkinandMarkout1->aboutToShow();
  EXPECT_TRUE(tl->Menu()->ReleaseMarkinpoint1->isEnabled());
  tl->Menu()->ReleaseMarkinpoint1->trigger();
  EXPECT_TRUE(a->Range.FromStart);
}

TEST_F(TimelineEditTest, AddInsertAndReplace) {
  TBlankNode* a = addBlank(4, QStringLiteral("a"));
  TBlankNode* b = addBlank(4, QStringLiteral("b"));
  refresh();
  TQueueFolder* track = form->Project->VideoTrack;

  // Add video goes to the end of the video track whatever is selected; the cursor goes to it.
  form->SelectNode(a);
  tl->Menu()->AddVideo();
  drain();
  ASSERT_EQ(masks, std::vector<uint32_t>{kVideoKinds});
  EXPECT_EQ(children(track), (QStringList{"a", "b", "new"}));
  EXPECT_TRUE(track->GetChild(2)->Selected);
  EXPECT_EQ(tl->FramePos(), 80);  // its first frame
  // A folder gets its sequence.
  nextKind = nkUserFolder;
  tl->Menu()->AddVideo();
  drain();
  EXPECT_EQ(children(track->GetChild(3)), QStringList{"Queue"});

  // An effect under a node without pegs: the note about pegs first, then the last child.
  nextKind = nkFilter;
  form->SelectNode(a);
  tl->Menu()->AddEffect();
  drain();
  EXPECT_EQ(masks.back(), kEffectKinds);
  EXPECT_EQ(children(a), QStringList{"new"});
  auto* f1 = dynamic_cast<TFilterNode*>(a->GetChild(0));
  ASSERT_NE(f1, nullptr);
  // Nothing made: nothing moves.
  nextKind = 0;
  tl->Menu()->AddEffect();
  EXPECT_EQ(children(a), QStringList{"new"});

  // Insert before and after the node under the pointer.
  nextKind = nkBlank;
  popupAt(at(5, rowY(0)));
  ASSERT_TRUE(b->Selected);
  tl->Menu()->Insertbefore1->trigger();
  drain();
  EXPECT_EQ(children(track), (QStringList{"a", "new", "b", "new", "new"}));
  track->GetChild(1)->TreeNode->setText(QStringLiteral("before"));
  const int bRow = rowY(0);
  popupAt(at(b->GetStart() + 1, bRow));
  tl->Menu()->Insertafter1->trigger();
  drain();
  EXPECT_EQ(children(track), (QStringList{"a", "before", "b", "new", "new", "new"}));

  // Replacing an effect keeps its children under the new node, in their order.
  f1->TreeNode->setText(QStringLiteral("old"));
  for (const char* n : {"x", "y", "z"}) {
    auto* c = add<TFilterNode>(nkFilter, f1, QString::fromLatin1(n));
    c->UseNaturalDuration = false;
    c->UserDuration = 1;
  }
  f1->UseNaturalDuration = false;
  f1->UserDuration = 2;
  refresh();
  nextKind = nkFilter;
  popupAt(at(1, rowY(1)));
  ASSERT_TRUE(tl->Menu()->Replaceeffect1->isEnabled());
  tl->Menu()->Replaceeffect1->trigger();
  drain();
  ASSERT_EQ(children(a), QStringList{"new"});
  EXPECT_EQ(children(a->GetChild(0)), (QStringList{"x", "y", "z"}));
  EXPECT_EQ(tl->Edit()->HoverNode(), nullptr);
}

TEST_F(TimelineEditTest, DeleteAsksAboutTheNodeShownSelected) {
  TBlankNode* a = addBlank(4, QStringLiteral("A"));
  TBlankNode* b = addBlank(4, QStringLiteral("B"));
  refresh();
  treeView()->expandAll();
  activate();
  auto* model = static_cast<TTreeItemModel*>(treeView()->model());
  const QRect aRow = treeView()->visualRect(model->indexOf(a->TreeNode));
  QTest::mouseClick(treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, aRow.center());
  ASSERT_TRUE(a->Selected);
  ASSERT_TRUE(treeView()->hasFocus());

  // B right-clicked on the timeline is the selected node everywhere: the tree shows it, and
  // the tree's Delete asks about it.
  ASSERT_TRUE(contextMenuAt(at(6, rowY(0))));
  EXPECT_TRUE(b->Selected);
  EXPECT_EQ(treeCurrent(), b);
  EXPECT_TRUE(button("sbProp")->isEnabled());
  ui->answers = {mrCancel};
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_EQ(ui->shown.last(), QStringLiteral("Delete selected object (B)?"));

  // A clicked on the timeline takes the keys there: Delete deletes it.
  QTest::mouseMove(tl->Image1, at(1, rowY(0)));
  QTest::mouseClick(tl->Image1, Qt::LeftButton, Qt::NoModifier, at(1, rowY(0)));
  drain();
  EXPECT_EQ(treeCurrent(), a);
  ASSERT_EQ(QApplication::focusWidget(), tl->Image1);
  ui->answers = {mrOk};
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  drain();
  EXPECT_EQ(ui->shown.last(), QStringLiteral("Delete selected object (A)?"));
  EXPECT_EQ(children(form->Project->VideoTrack), QStringList{"B"});

  // The display takes the keys as well once clicked; a click on the timeline where no node lies
  // leaves nothing but the project selected, and Delete refuses it.
  QTest::mouseClick(control<TImagePanel>("VideoImage"), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), control<TImagePanel>("VideoImage"));
  ui->answers = {mrCancel};
  form->SelectNode(b);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  EXPECT_EQ(ui->shown.last(), QStringLiteral("Delete selected object (B)?"));
  click(at(20, rowY(2)));
  EXPECT_EQ(treeCurrent(), form->Project);
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_EQ(ui->shown.last(), QStringLiteral("Can not delete project node"));
}

TEST_F(TimelineEditTest, ARefusedCloseLeavesTheProjectAsItWas) {
  addBlank(4, QStringLiteral("A"));
  auto* trans = add<TTransNode>(nkTransition, form->Project->VideoTrack, QStringLiteral("T"));
  trans->UserDuration = 1;
  TBlankNode* b = addBlank(4, QStringLiteral("B"));
  refresh();
  const QByteArray bytes = kvtest::projectBytes(*form->Project);
  const QImage picture = tl->Picture().copy();
  ASSERT_NEAR(double(b->GetStart()), 3.0, 1e-9);
  const QString close = QStringLiteral("Close current project?");
  const QString save = QStringLiteral("Current Project has been modified. Save it first?");
  struct Case {
    const char* what;
    bool exitItem;  // File > Exit, else the window's close
    std::deque<int> answers;
    QString lastQuestion;
  } cases[] = {
      {"close, refused", false, {mrCancel}, close},
      {"close, save question cancelled", false, {mrOk, mrCancel}, save},
      {"exit, refused", true, {mrOk, mrCancel}, close},
  };
  for (const Case& c : cases) {
    ui->answers = c.answers;
    if (c.exitItem)
      action("Exit1")->trigger();
    else
      EXPECT_FALSE(form->close()) << c.what;
    EXPECT_TRUE(form->isVisible()) << c.what;
    EXPECT_EQ(ui->shown.last(), c.lastQuestion) << c.what;
    tl->RequestRepaint();
    drain();
    EXPECT_EQ(kvtest::projectBytes(*form->Project), bytes) << c.what;
    EXPECT_EQ(tl->Picture(), picture) << c.what;
    EXPECT_NEAR(double(b->GetStart()), 3.0, 1e-9) << c.what;
    EXPECT_EQ(trans->NextNode, b) << c.what;
  }
}

TEST_F(TimelineEditTest, OneMappingOfTimeAndXScrolledOrNot) {
  std::vector<TBlankNode*> clips;
  for (int i = 0; i < 20; ++i) clips.push_back(addBlank(10, QStringLiteral("c%1").arg(i)));
  refresh();
  ASSERT_EQ(tl->TotalPixels(), 200 * kRate * 4);
  const int band = tl->TrackDraw()->StopBandTop() + 1;
  struct Case {
    int64_t offset;
    int clip;  // whose start the cursor, a stop point and the bar share
  } cases[] = {{0, 1}, {5625, 15}};
  for (const Case& c : cases) {
    const Extended t = clips[size_t(c.clip)]->GetStart();
    const Extended free = tl->pScroll->width() - tl->Scroll()->ThumbWidth();
    tl->Scroll()->SetThumbPos(Extended(c.offset) * free / Extended(tl->TotalPixels()));
    ASSERT_EQ(tl->Axis().ScrollOffset, c.offset);
    tl->SetFramePos(Round(t * kRate));
    form->Project->Pegs.Clear();
    drain();
    const int x = cursorX();
    ASSERT_GT(x, 0);
    ASSERT_LT(x, tl->Image1->width());

    // A double click in the band at the cursor puts the stop point on the cursor's frame; the
    // stop point, the bar's edge and the cursor are drawn at one x.
    doubleClick(QPoint(x, band));
    ASSERT_EQ(form->Project->Pegs.Count(), 1) << c.offset;
    EXPECT_NEAR(double(form->Project->Pegs.Get(0)->GetTime()), double(t), 1e-9) << c.offset;
    tl->RequestRepaint();
    drain();
    EXPECT_EQ(clips[size_t(c.clip)]->TimelineRect.left(), x) << c.offset;
    EXPECT_EQ(tl->Picture().pixelColor(x, tl->TrackDraw()->StopBandTop()), QColor(Qt::white))
        << c.offset;
    EXPECT_EQ(tl->Picture().pixelColor(x, rowY(0)), QColor(Qt::black)) << c.offset;
    hover(QPoint(x + 8, band));
    EXPECT_EQ(tl->Edit()->HoverStop(), form->Project->Pegs.Get(0)) << c.offset;

    // The time a command takes from the pointer is the time drawn there: a mark-in one second
    // (40 pixels) into the clip.
    ASSERT_TRUE(contextMenuAt(QPoint(x + 40, rowY(0))));
    tl->Menu()->SetasMarkinpoint1->trigger();
    drain();
    EXPECT_NEAR(double(clips[size_t(c.clip)]->Range.StartTime), 1.0, 1e-9) << c.offset;
    EXPECT_EQ(tl->FramePos(), Round(t * kRate)) << c.offset;
  }
}

TEST_F(TimelineEditTest, StopPointMenuOverTheBandAndTheRows) {
  addBlank(8, QStringLiteral("A"));
  refresh();
  const int band = tl->TrackDraw()->StopBandTop() + 1;
  // Over the band, where no node lies, the menu holds the stop points' commands; "Add stop
  // point" puts one at the time pointed at.
  ASSERT_TRUE(contextMenuAt(at(2, band)));
  EXPECT_EQ(visibleItems(), QList<QAction*>{tl->Menu()->Stoppoint1->menuAction()});
  EXPECT_FALSE(tl->Menu()->Deletestoppoint1->isEnabled());
  tl->Menu()->Addstoppoint1->trigger();
  ASSERT_EQ(form->Project->Pegs.Count(), 1);
  EXPECT_NEAR(double(form->Project->Pegs.Get(0)->GetTime()), 2.0, 1e-9);
  // Over a clip it adds one just the same.
  ASSERT_TRUE(contextMenuAt(at(5, rowY(0))));
  EXPECT_TRUE(tl->Menu()->Stoppoint1->menuAction()->isVisible());
  EXPECT_FALSE(tl->Menu()->Deletestoppoint1->isEnabled());
  tl->Menu()->Addstoppoint1->trigger();
  ASSERT_EQ(form->Project->Pegs.Count(), 2);
  EXPECT_NEAR(double(form->Project->Pegs.Get(1)->GetTime()), 5.0, 1e-9);
  // Over a stop point "Delete stop point" removes that one.
  ASSERT_TRUE(contextMenuAt(at(2, band) + QPoint(3, 0)));
  ASSERT_TRUE(tl->Menu()->Deletestoppoint1->isEnabled());
  tl->Menu()->Deletestoppoint1->trigger();
  ASSERT_EQ(form->Project->Pegs.Count(), 1);
  EXPECT_NEAR(double(form->Project->Pegs.Get(0)->GetTime()), 5.0, 1e-9);
  // Over nothing at all no menu opens.
  EXPECT_FALSE(contextMenuAt(at(20, rowY(3))));
}

TEST_F(TimelineEditTest, DeletingWhatThePointerHoldsIsSafe) {
  TBlankNode* a = addBlank(4);
  TBlankNode* b = addBlank(4, QStringLiteral("b"));
  auto* filter = add<TFilterNode>(nkFilter, a, QStringLiteral("f"));
  filter->UseNaturalDuration = false;
  filter->UserDuration = 2;
  refresh();
  form->Project->Pegs.AddPoint(1);
  drain();

  // A press on a clip, the clip deleted, then the pointer moves and lets go.
  hover(at(5, rowY(0)));
  ASSERT_EQ(tl->Edit()->HoverNode(), b);
  mouse(QEvent::MouseButtonPress, at(5, rowY(0)), Qt::LeftButton);
  form->Project->DeleteNode(b->TreeNode);
  EXPECT_EQ(tl->Edit()->HoverNode(), nullptr);
  mouse(QEvent::MouseMove, at(6, rowY(0)));
  mouse(QEvent::MouseButtonRelease, at(6, rowY(0)), Qt::LeftButton);
  drain();
  EXPECT_EQ(form->Root().SelectedNode(), nullptr);

  // The same in the middle of a Ctrl drag of an effect.
  hover(at(1, rowY(1)), Qt::ControlModifier);
  mouse(QEvent::MouseButtonPress, at(1, rowY(1)), Qt::LeftButton, Qt::ControlModifier);
  mouse(QEvent::MouseMove, at(1.5, rowY(1)), Qt::NoButton, Qt::ControlModifier);
  form->Project->DeleteNode(filter->TreeNode);
  mouse(QEvent::MouseMove, at(2, rowY(1)), Qt::NoButton, Qt::ControlModifier);
  mouse(QEvent::MouseButtonRelease, at(2, rowY(1)), Qt::LeftButton);
  drain();

  // A stop point held while the stop points are cleared.
  const int band = tl->TrackDraw()->StopBandTop() + 1;
  hover(at(1, band));
  ASSERT_NE(tl->Edit()->HoverStop(), nullptr);
  mouse(QEvent::MouseButtonPress, at(1, band), Qt::LeftButton);
  tl->Menu()->Clearstoppoints1->trigger();
  mouse(QEvent::MouseMove, at(2, band));
  mouse(QEvent::MouseButtonRelease, at(2, band), Qt::LeftButton);
  drain();
  EXPECT_EQ(form->Project->Pegs.Count(), 0);
  // A new project empties everything the pointer could hold.
  hover(at(1, rowY(0)));
  form->Commands().Project->NewProject();
  EXPECT_EQ(tl->Edit()->HoverNode(), nullptr);
  drain();
}

}  // namespace

namespace {

using namespace kv;

TEST_F(TimelineEditTest, ScreenshotOfAProject) {
  TBlankNode* a = addBlank(4, QStringLiteral("Opening"));
  auto* trans = add<TTransNode>(nkTransition, form->Project->VideoTrack, QStringLiteral("Slide"));
  trans->UserDuration = 1;
  TBlankNode* b = addBlank(5, QStringLiteral("Second clip"));
  addBlank(3, QStringLiteral("Ending"));
  auto* blur = add<TFilterNode>(nkFilter, a, QStringLiteral("Blur"));
  blur->UseNaturalDuration = false;
  blur->UserDuration = 3;
  if (TTimeData* track = blur->TimeData.EnableTrack(pkLevel, QStringLiteral("Level"))) {
    track->AddNew(1);
    track->AddNew(2);
  }
  auto* title = add<TOverlayNode>(nkOverlay, b, QStringLiteral("Title"));
  title->UseNaturalDuration = false;
  title->UserDuration = 2;
  title->SetOffset(1);
  auto* dim = add<TFilterNode>(nkFilter, b, QStringLiteral("Dimming"));
  dim->Locked = true;
  dim->UseNaturalDuration = false;
  dim->UserDuration = 4;
  refresh();
  form->Project->Pegs.AddPoint(1);
  form->Project->Pegs.AddPoint(8);
  b->Pegs.AddPoint(4);
  b->Pegs.AddPoint(6.5);
  form->SelectNode(b);
  tl->SetFramePos(40);
  tl->RequestRepaint();
  drain();

  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  const QPixmap shot = form->grab();
  ASSERT_TRUE(shot.save(shots + QStringLiteral("/main-window-timeline.png")));
  // The picture on screen is the one painted: the selected clip's frame and its pegs' span.
  const QImage image = tl->Image1->grab().toImage();
  const QRect bar = b->TimelineRect;
  EXPECT_EQ(image.pixelColor(bar.left() - 1, bar.center().y()), QColor(Qt::black));
  const int pegRow = bar.top() + 12;
  EXPECT_EQ(image.pixelColor(at(5, 0).x(), pegRow), QColor(0xFF, 0xFF, 0));
}

}  // namespace
