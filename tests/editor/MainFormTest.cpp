// The main window as a person meets it: what it shows at start, how it renders the timeline's
// frame on request, the timeline's questions, Escape, dropped files and the questions on closing.
#include "MainFormFixture.h"
#include "editor/commands/DisplayCommands.h"
#include "editor/commands/DropCommands.h"
#include "editor/commands/HelpCommands.h"
#include "editor/tree/TreeIcons.h"

namespace {

using namespace kv;
using kvtest::colourOfFrame;
using kvtest::MainFormTest;

TEST_F(MainFormTest, ShowsTheWindowOfANewProject) {
  // The grab is saved under the build folder and reused below for pixel checks of the background
  // and display.
  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  const QPixmap shot = form->grab();
  ASSERT_TRUE(shot.save(shots + QStringLiteral("/main-window.png")));

  EXPECT_EQ(form->windowTitle(), QStringLiteral("Kinovanta"));
  QStringList menus;
  for (QAction* a : form->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"File", "Edit", "Tools", "Help"}));
  EXPECT_EQ(menuTexts(menu("File1")),
            (QStringList{"New project", "Open project...", "Save project", "Save project as...",
                         "Close project", "Export as Video...", "Other exports", "Exit"}));
  EXPECT_EQ(menuTexts(menu("Otherexports1")),
            (QStringList{"Export clips as bitmaps", "Export audio only", "Extract a movie audio"}));
  EXPECT_EQ(menuTexts(menu("Edit1")),
            (QStringList{"Add video", "Project settings", "Find", "Preference"}));
  EXPECT_EQ(menuTexts(menu("Tools1")),
            (QStringList{"Analog video capture", "Video codecs", "Avi header extractor"}));
  EXPECT_EQ(menuTexts(menu("Help1")),
            (QStringList{"Help contents", "Automatic update check", "Check update",
                         "E-mail support", "Website", "About"}));
  // Ctrl+X belongs to Export here, not to a cut command.
  EXPECT_EQ(action("Openproject1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(action("Export1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
  // With no stored preference the automatic update check starts on, matching the first case of
  // SettingsShapeTheShownWindow.
  EXPECT_TRUE(action("Checkupdateautomatically1")->isChecked());

  // The tree: the project with its video track, expanded, the project current.
  QAbstractItemModel* model = treeView()->model();
  // The model holds a single root row, the project, whose only child is the video track.
  ASSERT_EQ(model->rowCount(), 1);
  const QModelIndex root = model->index(0, 0);
  EXPECT_EQ(model->data(root).toString(), QStringLiteral("New Project"));
  ASSERT_EQ(model->rowCount(root), 1);
  EXPECT_EQ(model->data(model->index(0, 0, root)).toString(), QStringLiteral("Video track"));
  EXPECT_TRUE(treeView()->isExpanded(root));
  EXPECT_EQ(treeView()->currentIndex(), root);
  // A valid visual rect means the video track row is actually laid out, not only present in the
  // model.
  EXPECT_TRUE(treeView()->visualRect(model->index(0, 0, root)).isValid());

  // Frame 0 was drawn as the window came up.
  EXPECT_EQ(rendered, std::vector<int32_t>{0});
  // The three status fields are frame, cursor and project, each time written as hours, minutes,
  // seconds and milliseconds.
  EXPECT_EQ(form->StatusText(0), QStringLiteral("Frame:0   0h:00m:00s:00ms"));
  EXPECT_EQ(form->StatusText(1), QStringLiteral("Cursor:0   0h:00m:00s:00ms"));
  EXPECT_EQ(form->StatusText(2), QStringLiteral("Project: New empty project"));

  // Nothing to play or export yet; the stop button is down, arrange mode on.
  EXPECT_FALSE(action("Export1")->isEnabled());
  EXPECT_FALSE(action("ExportClipBMP")->isEnabled());
  for (QToolButton* b :
       {button("sbExport"), button("sbPlay1"), button("sbFirst1"), button("sbLast1")})
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_TRUE(button("sbStop1")->isChecked());
  EXPECT_TRUE(button("sbArrange")->isChecked());
  EXPECT_EQ(form->Timeline->MaxFrames(), 0);

  // The display: the 320 x 240 frame centred at 100 % on the background colour, as the
  // screenshot shows it.
  EXPECT_EQ(control("pDisplay")->size(), QSize(320, 240));
  const QPoint bg = control("pBackground")->mapTo(form.get(), QPoint(2, 2));
  // The default background 0x002346 is the same one SettingsShapeTheShownWindow expects when no
  // colour or a damaged colour is stored.
  EXPECT_EQ(shot.toImage().pixelColor(bg), QColor(0x00, 0x23, 0x46));
  const QPoint centre = control("pDisplay")->mapTo(form.get(), QPoint(160, 120));
  // The display centre carries the renderer's colour for frame 0, so the first render reached the
  // shown panel.
  EXPECT_EQ(shot.toImage().pixelColor(centre), TCanvas::toQColor(colourOfFrame(0)));
  EXPECT_FALSE(form->Commands().Help->InstallationGuid.isEmpty());
}

TEST_F(MainFormTest, EachKindOfItemShowsItsPicture) {
  const struct {
    TNodeKind kind;
    int image;
  } cases[] = {
      {nkUserFolder, 2}, {nkQueueFolder, 3}, {nkSubProject, 4},  {nkProject, 4},  {nkMovie, 20},
      {nkClip, 21},      {nkBlank, 22},      {nkWarp, 23},       {nkSound, 24},   {nkMusic, 25},
      {nkFilter, 26},    {nkOverlay, 27},    {nkTransition, 28}, {nkGifAnim, 20}, {nkGifFrames, 21},
  };
  for (const auto& c : cases) {
    // Failures are labelled with the kind's number, since all items share the caption "item".
    SCOPED_TRACE(int(c.kind));
    TTreeNodeData* n = form->Root().AddNode(amLastChild, c.kind, QStringLiteral("item"),
                                            form->Project->VideoTrack->TreeNode);
    ASSERT_TRUE(n);
    // Both the tree item's icon and NodeKindImage must agree. Some kinds share a picture: project
    // and sub-project 4, movie and GIF animation 20, clip and GIF frames 21.
    EXPECT_EQ(n->TreeNode->imageIndex(), c.image);
    EXPECT_EQ(NodeKindImage(n->Kind), c.image);
  }
}

TEST_F(MainFormTest, EnablingRulesOfTheMenusAndButtons) {
  // Enabled states are computed when a menu is about to show, so the signal is emitted before each
  // check.
  emit menu("Find1")->aboutToShow();
  EXPECT_FALSE(action("miFindStartingPoint")->isEnabled());
  emit menu("Otherexports1")->aboutToShow();
  EXPECT_FALSE(action("Extractaudio1")->isEnabled());

  TBlankNode* blank = addBlank();
  EXPECT_TRUE(action("Export1")->isEnabled());
  EXPECT_TRUE(button("sbPlay1")->isEnabled());
  // addBlank's default of 10 s at 15 frames per second gives 150 frames.
  EXPECT_EQ(form->Timeline->MaxFrames(), 150);
  form->SelectNode(blank);
  emit menu("Find1")->aboutToShow();
  EXPECT_TRUE(action("miFindStartingPoint")->isEnabled());
  emit menu("Otherexports1")->aboutToShow();
  EXPECT_FALSE(action("Extractaudio1")->isEnabled());  // a blank has no sound

  emit menu("pmDisplay")->aboutToShow();
  EXPECT_TRUE(menu("Zoomlevel1")->isEnabled());
  // Fit to window turns the fixed zoom levels off, so the Zoom level submenu is disabled on the
  // next show.
  action("Fittowindow1")->trigger();
  emit menu("pmDisplay")->aboutToShow();
  EXPECT_FALSE(menu("Zoomlevel1")->isEnabled());
}

TEST_F(MainFormTest, DisplayPlacementAndZoom) {
  struct Case {
    QAction* placement;
    QAction* zoom;
    int width, height;
    QSize expected;
  };
  const QSize bg = control("pBackground")->size();
  // Each size is the project size times the zoom. For example, 25 % of 320 x 240 is 80 x 60. A
  // zero width or height forces 50 %: 0 x 240 gives 0 x 120, and 321 x 0 gives 160.5, rounded to
  // 160.
  const Case cases[] = {
      {action("Centered1"), action("N25percent1"), 320, 240, {80, 60}},
      {action("Centered1"), action("N50percent1"), 320, 240, {160, 120}},
      {action("Centered1"), action("N200percent1"), 320, 240, {640, 480}},
      {action("Centered1"), action("N100percent1"), 0, 240, {0, 120}},  // no size: always 50 %
      {action("Centered1"), action("N200percent1"), 321, 0, {160, 0}},  // 160.5 rounds to even
  };
  for (const Case& c : cases) {
    form->Project->Width = c.width;
    form->Project->Height = c.height;
    c.placement->trigger();
    c.zoom->trigger();
    EXPECT_EQ(control("pDisplay")->size(), c.expected) << c.expected.width();
    // Centred placement puts the display at (background width − display width) / 2 when it is
    // narrower, otherwise at the left edge.
    if (c.expected.width() < bg.width())
      EXPECT_EQ(control("pDisplay")->x(), (bg.width() - c.expected.width()) / 2);
    else
      EXPECT_EQ(control("pDisplay")->x(), 0);
  }
  form->Project->Width = 320;
  form->Project->Height = 240;
  action("Fittowindow1")->trigger();
  // After Fit to window the zoom mode reads 0.
  EXPECT_EQ(form->Commands().Display->GetZoomMode(), 0);
  // The smaller ratio keeps the whole frame inside the background. For a 640 x 400 background:
  // min(2, 1.667) = 1.667, giving 533 x 400.
  const long double fit = std::min(bg.width() / 320.0L, bg.height() / 240.0L);
  EXPECT_EQ(control("pDisplay")->size(), QSize(Round(320 * fit), Round(240 * fit)));
}

TEST_F(MainFormTest, TwentyGotoFramesGiveAtMostTwoRendersOfTheLastFrame) {
  addBlank();
  // Twenty posted requests for frames 5, 10 … 100 arrive before any is handled. Coalescing must
  // draw at most twice and end on frame 100.
  for (int i = 1; i <= 20; ++i) PostMessage(form.get(), WM_GOTOFRAME, 0, i * 5);
  drain();
  ASSERT_GE(rendered.size(), 1u);
  EXPECT_LE(rendered.size(), 2u);
  EXPECT_EQ(rendered.back(), 100);
  EXPECT_EQ(form->Timeline->FramePos(), 100);
  EXPECT_EQ(form->Commands().Display->LastRenderedFrame, 100);
  // 100 frames at 15 per second is 6.666… s, shown as 06s:66ms.
  EXPECT_EQ(form->StatusText(0), QStringLiteral("Frame:100   0h:00m:06s:66ms"));
  const TBitmap& shown = control<TImagePanel>("VideoImage")->Picture;
  ASSERT_FALSE(shown.empty());
  // The centre pixel of the shown picture carries frame 100's colour, so the kept render is the
  // one displayed.
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), colourOfFrame(100));

  // Frame 0 is never skipped as drawn already: a burst of requests still draws it once.
  PostMessage(form.get(), WM_GOTOFRAME, 0, 0);
  // Twenty render requests after a jump to 0 still draw frame 0 only once, even though frame 0 is
  // otherwise redrawn on each request.
  for (int i = 0; i < 20; ++i) PostMessage(form.get(), WM_RENDERFRAME);
  rendered.clear();
  drain();
  EXPECT_EQ(rendered, std::vector<int32_t>{0});
}

TEST_F(MainFormTest, RenderRequestsThatAreDroppedOrKept) {
  addBlank();
  PostMessage(form.get(), WM_GOTOFRAME, 0, 40);
  drain();
  ASSERT_EQ(rendered, std::vector<int32_t>{40});
  // The frame last drawn is not drawn again, except frame 0, which is drawn each time.
  PostMessage(form.get(), WM_RENDERFRAME);
  drain();
  EXPECT_EQ(rendered.size(), 1u);
  // Frame -1 keeps the position but forces a redraw, giving a second 40.
  PostMessage(form.get(), WM_GOTOFRAME, 0, -1);  // in place, again
  drain();
  EXPECT_EQ(rendered, (std::vector<int32_t>{40, 40}));
  PostMessage(form.get(), WM_GOTOFRAME, 0, 0);
  drain();
  // Frame 0 is drawn on the jump and again on the plain request, unlike frame 40 above.
  PostMessage(form.get(), WM_RENDERFRAME);
  drain();
  EXPECT_EQ(rendered, (std::vector<int32_t>{40, 40, 0, 0}));

  // Asked while the project is busy: drawn once it is free.
  rendered.clear();
  // While this output run lives the project is busy, so the jump to 70 must wait. qWait gives it
  // time to go wrong; after reset the postponed frame is drawn without a new request.
  auto busy = std::make_unique<TOutputRun>(*form->Project, omPreview);
  PostMessage(form.get(), WM_GOTOFRAME, 0, 70);
  drain();
  QTest::qWait(100);
  EXPECT_TRUE(rendered.empty());
  busy.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !rendered.empty(); }, kvtest::kEventBoundMs));
  EXPECT_EQ(rendered, std::vector<int32_t>{70});

  // Nothing while closing: a request that arrives while the window asks whether it may close
  // is dropped, even when the close is then refused.
  rendered.clear();
  PostMessage(form.get(), WM_GOTOFRAME, 0, 90);
  ui->answers = {mrCancel};
  // The question before closing is answered Cancel. The request posted just before is dropped
  // anyway, so no render happens and the position stays at 70.
  EXPECT_FALSE(form->close());
  drain();
  EXPECT_TRUE(rendered.empty());
  EXPECT_EQ(form->Timeline->FramePos(), 70);
}

TEST_F(MainFormTest, ErrorsOfARenderAreShownAndTheWindowGoesOn) {
  addBlank();
  throwOnRender = [] { throw Exception(QStringLiteral("The frame could not be drawn")); };
  PostMessage(form.get(), WM_GOTOFRAME, 0, 10);
  drain();
  // The exception's text reaches the user, and the Rendering flag and busy state are both cleared
  // so later renders still run.
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("The frame could not be drawn")});
  EXPECT_FALSE(form->Commands().Display->Rendering);
  EXPECT_FALSE(form->Project->IsBusy());
  throwOnRender = [] { throw EAbort(); };
  // EAbort ends a render silently: the message count stays at one.
  PostMessage(form.get(), WM_GOTOFRAME, 0, 20);
  drain();
  EXPECT_EQ(ui->shown.size(), 1);  // a silent end shows nothing
  throwOnRender = nullptr;
  // With the throwing hook removed the next request renders normally, and only frame 30 is
  // recorded.
  PostMessage(form.get(), WM_GOTOFRAME, 0, 30);
  drain();
  EXPECT_EQ(rendered, std::vector<int32_t>{30});
}

TEST_F(MainFormTest, TimelineQuestionsAndTheCaption) {
  TBlankNode* blank = addBlank();
  TTimelineHost& host = *form;
  form->Timeline->SetFramePos(33);
  EXPECT_FALSE(host.IsPlaying());
  EXPECT_FALSE(host.IsRubberBand());
  // IsPlaying and IsRubberBand follow the play and adjust buttons, and RefreshProject keeps the
  // frame position.
  host.RefreshProject();
  EXPECT_EQ(form->Timeline->FramePos(), 33);
  button("sbAdjust")->setChecked(true);
  button("sbPlay1")->setChecked(true);
  EXPECT_TRUE(host.IsPlaying());
  EXPECT_TRUE(host.IsRubberBand());
  EXPECT_TRUE(form->Timeline->TrackDraw()->RubberBandMode);
  button("sbStop1")->setChecked(true);
  button("sbArrange")->setChecked(true);
  EXPECT_FALSE(form->Timeline->TrackDraw()->RubberBandMode);

  // Locating: the selected node's first frame and its last one.
  blank->UserDuration = 4;
  form->RefreshControls(false);
  host.SelectTreeNode(blank);
  EXPECT_TRUE(blank->Selected);
  EXPECT_EQ(TTreeItemModel::itemOf(treeView()->currentIndex()), blank->TreeNode);
  host.LocateSelected(false);
  EXPECT_EQ(form->Timeline->FramePos(), 0);
  host.LocateSelected(true);
  EXPECT_EQ(form->Timeline->FramePos(), 59);
  host.LocateSelected(false);
  EXPECT_EQ(form->Timeline->FramePos(), 0);

  QStringList lines{QStringLiteral("first")};
  // WM_GETCAPTION appends the caption to the QStringList whose address is passed in lParam. A zero
  // lParam must be ignored without touching memory.
  SendMessage(form.get(), WM_GETCAPTION, 0, reinterpret_cast<intptr_t>(&lines));
  EXPECT_EQ(lines, (QStringList{"first", "Kinovanta"}));
  SendMessage(form.get(), WM_GETCAPTION, 0, 0);  // no list: nothing
}

TEST_F(MainFormTest, EscapeSetsTheFlagAndStopsBusyWork) {
  // The window must be active and the tree focused, or the key click would not reach the form's
  // Escape handling.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
  treeView()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return treeView()->hasFocus(); }, kvtest::kEventBoundMs));

  // EscapePressed is a global flag, reset before each press.
  EscapePressed = false;
  QTest::keyClick(treeView(), Qt::Key_Escape);
  EXPECT_TRUE(EscapePressed);
  EXPECT_TRUE(ui->shown.isEmpty());  // nothing running: only the flag

  struct Case {
    int answer;
    bool stopRequested;
  };
  // With a movie export running, Escape asks before stopping. Cancel leaves StopRequested false;
  // OK sets it.
  for (const Case c : {Case{mrCancel, false}, Case{mrOk, true}}) {
    EscapePressed = false;
    TOutputRun running(*form->Project, omMovie);
    ui->shown.clear();
    ui->answers = {c.answer};
    QTest::keyClick(treeView(), Qt::Key_Escape);
    EXPECT_TRUE(EscapePressed);
    EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Stop the process?")});
    EXPECT_EQ(running.StopRequested(), c.stopRequested);
  }
}

// ---- Dropped files

class DropTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    movie = dir.file(QStringLiteral("clip.avi"));
    // With ffmpeg, a one-second 64 x 48 MJPEG AVI is written. Without it, a four-byte file
    // starting with RIFF is written, so the tests run either way.
    if (kvtest::haveTool(QStringLiteral("ffmpeg")))
      kvtest::runTool(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=15", "-t",
                       "1", "-c:v", "mjpeg", movie});
    else
      kvtest::writeAll(movie, "RIFF");
    text = dir.file(QStringLiteral("notes.txt"));
    kvtest::writeAll(text, "not a movie");
    // This path in the temporary folder is never created.
    missing = dir.file(QStringLiteral("gone.avi"));
  }

  // Drags the files over target and drops them at pos, as the desktop does.
  void dropOn(QWidget* target, const QStringList& files, QPoint pos = QPoint(5, 5)) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A drag-enter must be accepted, or the desktop would never deliver the drop.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Draining lets queued renders and tree updates from the drop finish before the checks.
    drain();
  }

  QPoint itemPos(TTreeNodeData* node) {
    auto* model = static_cast<TTreeItemModel*>(treeView()->model());
    // Expanding everything gives nested items a visual rect to aim at.
    treeView()->expandAll();
    return treeView()->visualRect(model->indexOf(node->TreeNode)).center();
  }

  // A point near the bottom of the viewport, below every row.
  QPoint emptyTreeArea() { return QPoint(5, treeView()->viewport()->height() - 5); }

  kvtest::TempDir dir;
  QString movie, text, missing;
};

TEST_F(DropTest, OnlyAnExistingMovieIsTaken) {
  TQueueFolder* track = form->Project->VideoTrack;
  for (QWidget* target : {control("pBackground"), treeView()->viewport(), form->Timeline->pGraph}) {
    // In the tree the drop is aimed at the video track's row; the other widgets take it at (5, 5).
    const QPoint pos = target == treeView()->viewport() ? itemPos(track) : QPoint(5, 5);
    dropOn(target, {text}, pos);
    dropOn(target, {missing}, pos);
    EXPECT_EQ(track->GetChildCount(), 0) << target->objectName().toStdString();
  }
  // Of three names only the second is a movie that exists.
  dropOn(control("pBackground"), {text, movie, missing});
  EXPECT_EQ(childrenOf(track), QStringList{QStringLiteral("Dropped: clip.avi")});
  auto* node = dynamic_cast<TMovieNode*>(track->GetChild(0));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->FileName, movie);
  EXPECT_TRUE(node->Selected);
  // DropTarget reports the widget the last drop arrived on.
  EXPECT_EQ(form->Commands().Drops->DropTarget(), control("pBackground"));
  EXPECT_EQ(TTreeItemModel::itemOf(treeView()->currentIndex()), node->TreeNode);
  EXPECT_TRUE(treeView()->isExpanded(
      static_cast<TTreeItemModel*>(treeView()->model())->indexOf(track->TreeNode)));
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST_F(DropTest, WhereAMovieLandsByTarget) {
  TQueueFolder* track = form->Project->VideoTrack;
  TBlankNode* blank = addBlank();
  auto* inner = static_cast<TQueueFolder*>(
      form->Root().AddNode(amLastChild, nkQueueFolder, QStringLiteral("Inner"), track->TreeNode));
  form->RefreshControls(false);

  dropOn(treeView()->viewport(), {movie}, emptyTreeArea());
  // A drop on empty tree area adds nothing; the children stay Blank and Inner.
  EXPECT_EQ(childrenOf(track), (QStringList{"Blank", "Inner"}));  // empty tree area: nothing

  dropOn(treeView()->viewport(), {movie}, itemPos(blank));  // a clip: just before it
  EXPECT_EQ(childrenOf(track), (QStringList{"Dropped: clip.avi", "Blank", "Inner"}));

  dropOn(treeView()->viewport(), {movie},
         itemPos(inner));  // a sequence inside: its last child
  EXPECT_EQ(childrenOf(inner), QStringList{"Dropped: clip.avi"});

  dropOn(treeView()->viewport(), {movie}, itemPos(track));  // the video track: its last child
  EXPECT_EQ(track->GetChildCount(), 4);
  EXPECT_EQ(track->GetChild(3)->GetCaption(), QStringLiteral("Dropped: clip.avi"));

  // The timeline: on a drawn clip just before it, on empty track area into the video track.
  blank->TimelineRect = QRect(100, 10, 50, 20);
  dropOn(form->Timeline->pGraph, {movie}, QPoint(120, 15));
  // Two earlier tree drops and this timeline drop put movies before Blank; only the first three
  // children are compared.
  EXPECT_EQ(childrenOf(track).mid(0, 3),
            (QStringList{"Dropped: clip.avi", "Dropped: clip.avi", "Blank"}));
  dropOn(form->Timeline->pGraph, {movie}, QPoint(300, 15));
  EXPECT_EQ(track->GetChildCount(), 6);
  EXPECT_EQ(track->GetChild(5)->GetCaption(), QStringLiteral("Dropped: clip.avi"));
  EXPECT_EQ(form->Commands().Drops->DropTarget(), form->Timeline->pGraph);
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST_F(DropTest, SealedBusyAndTracklessProjectsRefuse) {
  TQueueFolder* track = form->Project->VideoTrack;
  auto* inner = static_cast<TQueueFolder*>(
      form->Root().AddNode(amLastChild, nkQueueFolder, QStringLiteral("Inner"), track->TreeNode));
  form->RefreshControls(false);
  // A sequence at the depth limit takes no child.
  TTreeNodeData* deepest = inner;
  // Queue folders are nested until the depth limit, so the deepest one cannot take a child.
  while (deepest->GetLevel() < kMaxNodeDepth)
    deepest =
        form->Root().AddNode(amLastChild, nkQueueFolder, QStringLiteral("Q"), deepest->TreeNode);
  form->RefreshControls(false);
  // So deep an item starts far to the right: it is taken at the left of its row.
  dropOn(treeView()->viewport(), {movie}, QPoint(5, itemPos(deepest).y()));
  EXPECT_EQ(ui->shown,
            QStringList{QStringLiteral("Objects can not be nested more than 64 levels deep.")});
  EXPECT_EQ(deepest->GetChildCount(), 0);
  // Removing the chain under Inner leaves it empty, so the next drop tests sealing alone.
  form->Root().DeleteNode(inner->GetChild(0)->TreeNode);
  form->RefreshControls(false);

  ui->shown.clear();
  inner->Sealed = true;
  dropOn(treeView()->viewport(), {movie}, itemPos(inner));
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Can not insert new child. Inner is sealed!")});
  EXPECT_EQ(inner->GetChildCount(), 0);

  // A sealed video track takes nothing from the display either.
  ui->shown.clear();
  track->Sealed = true;
  dropOn(control("pBackground"), {movie});
  EXPECT_EQ(ui->shown,
            QStringList{QStringLiteral("Can not insert new child. Video track is sealed!")});
  EXPECT_EQ(childrenOf(track), QStringList{"Inner"});
  track->Sealed = false;

  // While the project renders, plays or exports, drops are ignored.
  ui->shown.clear();
  {
    // The busy run ends at the closing brace. Drops on all three targets inside it must leave the
    // track unchanged.
    TOutputRun busy(*form->Project, omPreview);
    for (QWidget* target : {control("pBackground"), form->Timeline->pGraph})
      dropOn(target, {movie});
    dropOn(treeView()->viewport(), {movie}, itemPos(track));
  }
  EXPECT_EQ(childrenOf(track), QStringList{"Inner"});

  // A project without its video track refuses display drops and empty timeline drops.
  track->TreeNode->deleteNode();
  form->Project->VideoTrack = nullptr;
  form->RefreshControls(false);
  dropOn(control("pBackground"), {movie});
  dropOn(form->Timeline->pGraph, {movie});
  EXPECT_EQ(form->Project->GetChildCount(), 0);
  EXPECT_TRUE(ui->shown.isEmpty());
}

// ---- Closing

TEST_F(MainFormTest, ClosingANewProjectAsksNothing) {
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST_F(MainFormTest, ClosingAModifiedProjectAsks) {
  const QString close = QStringLiteral("Close current project?");
  const QString save = QStringLiteral("Current Project has been modified. Save it first?");
  kvtest::TempDir dir;
  const QString saved = dir.file(QStringLiteral("kept.mpr"));
  struct Case {
    const char* what;
    // Answers are consumed in the order the questions are asked: close, save, then the file
    // dialog.
    std::deque<int> answers;
    std::deque<QString> fileNames;
    QStringList shown;
    bool closes;
  };
  const Case cases[] = {
      {"cancel the close", {mrCancel}, {}, {close}, false},
      {"cancel the save question", {mrOk, mrCancel}, {}, {close, save}, false},
      {"cancel the file name", {mrOk, mrYes}, {QString()}, {close, save, "Save project as"}, false},
      {"save under a name", {mrOk, mrYes}, {saved}, {close, save, "Save project as"}, true},
  };
  for (const Case& c : cases) {
    // A fresh window per case; the previous one is destroyed when the pointer is replaced.
    form = std::make_unique<TMainForm>();
    form->show();
    addBlank();
    ui->shown.clear();
    ui->answers = c.answers;
    ui->fileNames = c.fileNames;
    EXPECT_EQ(form->close(), c.closes) << c.what;
    EXPECT_EQ(ui->shown, c.shown) << c.what;
    if (!c.closes) {
      // Refused: the editor works on, rendering included.
      EXPECT_FALSE(form->IsClosing()) << c.what;
      EXPECT_EQ(form->Project->VideoTrack->GetChildCount(), 1) << c.what;
      PostMessage(form.get(), WM_GOTOFRAME, 0, 12);
      drain();
      EXPECT_EQ(rendered, std::vector<int32_t>{12}) << c.what;
      // OK to close, then No to saving, lets the refused window close without writing.
      ui->answers = {mrOk, mrNo};  // and the close goes through when the user says so
      EXPECT_TRUE(form->close()) << c.what;
    }
  }
  // Only the fourth case saves. The file exists and is recorded as the recent project.
  EXPECT_TRUE(QFileInfo(saved).isFile());
  EXPECT_EQ(
      MyRegistry().ReadString(QStringLiteral("Recents"), QStringLiteral("ProjectFile"), QString()),
      saved);

  // Never while the preview plays.
  form = std::make_unique<TMainForm>();
  form->show();
  addBlank();
  button("sbPlay1")->setChecked(true);
  ui->shown.clear();
  {
    // While a preview runs, close is refused without any question and the run is asked to stop.
    TOutputRun playing(*form->Project, omPreview);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(playing.StopRequested());
  }
  EXPECT_TRUE(ui->shown.isEmpty());
  button("sbStop1")->setChecked(true);
  ui->answers = {mrOk, mrNo};
  EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, InstallationGuidIsMadeOnce) {
  const QString first = form->Commands().Help->InstallationGuid;
  // The GUID is 36 upper-case hex digits and hyphens inside braces. The second window reads the
  // stored one instead of making a new one.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}$")).match(first).hasMatch());
  form = std::make_unique<TMainForm>();
  EXPECT_EQ(form->Commands().Help->InstallationGuid, first);
  EXPECT_EQ(MyRegistry().ReadString(QStringLiteral("Main"), QStringLiteral("GUID"), QString()),
            first);
}

TEST_F(MainFormTest, SettingsShapeTheShownWindow) {
  struct Case {
    const char* colour;  // stored text of the background colour; nullptr: none
    const char* autoCheck;
    QColor background;
    bool checked;
  };
  const Case cases[] = {
      {nullptr, nullptr, QColor(0x00, 0x23, 0x46), true},
      {"255", "0", QColor(0xFF, 0x00, 0x00), false},  // colours are stored 0x00BBGGRR
      {"16711680", "7", QColor(0x00, 0x00, 0xFF), true},
      {"-1", "1", QColor(0xFF, 0xFF, 0xFF), true},      // only the colour bytes count
      {"blue", "yes", QColor(0x00, 0x23, 0x46), true},  // damaged: the defaults
  };
  QSettings& store = MyRegistry().settings();
  for (const Case& c : cases) {
    // The whole Preference group is removed so every case starts from no stored settings.
    store.remove(QStringLiteral("Preference"));
    if (c.colour) store.setValue("Preference/Video Background Color", c.colour);
    if (c.autoCheck) store.setValue("Preference/Automatic update check", c.autoCheck);
    form = std::make_unique<TMainForm>();
    form->show();
    EXPECT_EQ(control("pBackground")->palette().color(QPalette::Window), c.background) << c.colour;
    EXPECT_EQ(action("Checkupdateautomatically1")->isChecked(), c.checked) << c.autoCheck;
  }
  store.remove(QStringLiteral("Preference"));
}

TEST_F(MainFormTest, ALaterCopyBringsTheWindowForward) {
  kvtest::TempDir dir;
  // The first instance claims the name in the folder. A later one with the same name and folder
  // fails Check and shows the message. The first instance's ActivateRequested then restores the
  // minimised window.
  TSingleInstance guard(QStringLiteral("Kinovanta"), dir.path());
  ASSERT_TRUE(guard.Check());
  QObject::connect(&guard, &TSingleInstance::ActivateRequested, form.get(),
                   &TMainForm::BringToFront);
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  TSingleInstance later(QStringLiteral("Kinovanta"), dir.path());
  EXPECT_FALSE(later.Check());
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Kinovanta is already running")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMinimized(); }, kvtest::kEventBoundMs));
}

}  // namespace
