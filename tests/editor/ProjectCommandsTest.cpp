// The project commands of the main window: new, open, save, save as and exit, with every answer
// to their questions, and files that fail to open.
#include "MainFormFixture.h"
#include "editor/commands/DisplayCommands.h"
#include "project/MyClipNode.h"
#include "project/MyProjNode.h"

#include <QSet>

namespace {

using namespace kv;
using kvtest::MainFormTest;

// ---- Project commands

TEST_F(MainFormTest, NewProjectFromTheItemOrTheButtonWithEveryAnswer) {
  kvtest::TempDir dir;
  const QString kept = dir.file(QStringLiteral("kept.mpr"));
  const QString closeQuestion = QStringLiteral("Close project and create a new one?");
  const QString save = QStringLiteral("Current Project has been modified. Save it first?");
  struct Case {
    const char* what;
    bool byButton;
    std::deque<int> answers;
    std::deque<QString> fileNames;
    QStringList shown;
    bool startsOver;
  };
  const Case cases[] = {
      {"cancel the question", true, {mrCancel}, {}, {closeQuestion}, false},
      {"cancel the save question", false, {mrOk, mrCancel}, {}, {closeQuestion, save}, false},
      {"save, then cancel the name",
       true,
       {mrOk, mrYes},
       {QString()},
       {closeQuestion, save, "Save project as"},
       false},
      {"do not save", false, {mrOk, mrNo}, {}, {closeQuestion, save}, true},
      {"save under a name",
       true,
       {mrOk, mrYes},
       {kept},
       {closeQuestion, save, "Save project as"},
       true},
  };
  for (const Case& c : cases) {
    form->Project->FileName.clear();
    addBlank();
    ui->shown.clear();
    ui->answers = c.answers;
    ui->fileNames = c.fileNames;
    if (c.byButton)
      QTest::mouseClick(button("sbNewProj1"), Qt::LeftButton);
    else
      action("Newproject1")->trigger();
    drain();
    EXPECT_EQ(ui->shown, c.shown) << c.what;
    EXPECT_EQ(form->Project->VideoTrack->GetChildCount(), c.startsOver ? 0 : 1) << c.what;
    if (c.startsOver) {
      EXPECT_EQ(form->StatusText(2), QStringLiteral("Project: New empty project")) << c.what;
      EXPECT_TRUE(form->Project->FileName.isEmpty()) << c.what;
      EXPECT_FALSE(button("sbPlay1")->isEnabled()) << c.what;
    }
    // Whatever happened, a new project or the old one, nothing is left half-done.
    while (form->Project->VideoTrack->GetChildCount() > 0)
      form->Project->VideoTrack->GetChild(0)->TreeNode->deleteNode();
  }
  EXPECT_TRUE(QFileInfo(kept).isFile());
}

// The colours of the timeline's picture under its time ruler, where clips and stop points show.
QSet<QRgb> coloursBelowTheRuler(const QImage& timeline) {
  QSet<QRgb> colours;
  for (int y = 24; y < timeline.height(); ++y)
    for (int x = 0; x < timeline.width(); ++x) colours.insert(timeline.pixel(x, y));
  return colours;
}

// A project file of its own for each test, made by the project itself.
class ProjectFileTest : public MainFormTest {
 protected:
  // A project of `blanks` blank clips saved to name; the window's project is left as it was.
  QString saveProject(const QString& name, int blanks) {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    p->InitNewProject();
    for (int i = 0; i < blanks; ++i) {
      auto* b = static_cast<TBlankNode*>(p->AddNode(
          amLastChild, nkBlank, QStringLiteral("Blank %1").arg(i), p->VideoTrack->TreeNode));
      b->UserDuration = 2;
    }
    p->CalcTimes();
    const QString file = dir.file(name);
    EXPECT_TRUE(p->SaveToFile(file));
    return file;
  }
  QString rootText() { return form->Project->TreeNode->text(); }
  int clips() {
    return form->Project->VideoTrack ? form->Project->VideoTrack->GetChildCount() : -1;
  }

  kvtest::TempDir dir;
  const QString closeQ = QStringLiteral("Close current project?");
  const QString saveQ = QStringLiteral("Current Project has been modified. Save it first?");
};

TEST_F(ProjectFileTest, OpenWithEveryAnswer) {
  const QString a = saveProject(QStringLiteral("a.mpr"), 1);
  const QString saved = dir.file(QStringLiteral("saved.mpr"));
  struct Case {
    const char* what;
    std::deque<int> answers;
    std::deque<QString> fileNames;
    QStringList shown;
    bool opens;
  };
  const Case cases[] = {
      {"cancel the close", {mrCancel}, {}, {closeQ}, false},
      {"cancel the save question", {mrOk, mrCancel}, {}, {closeQ, saveQ}, false},
      {"cancel the file", {mrOk, mrNo}, {QString()}, {closeQ, saveQ, "Open project"}, false},
      {"do not save", {mrOk, mrNo}, {a}, {closeQ, saveQ, "Open project"}, true},
      {"save first",
       {mrOk, mrYes},
       {saved, a},
       {closeQ, saveQ, "Save project as", "Open project"},
       true},
  };
  for (const Case& c : cases) {
    form = std::make_unique<TMainForm>();
    form->show();
    addBlank();
    addBlank();
    ui->shown.clear();
    ui->answers = c.answers;
    ui->fileNames = c.fileNames;
    action("Openproject1")->trigger();
    drain();
    EXPECT_EQ(ui->shown, c.shown) << c.what;
    if (c.opens) {
      EXPECT_EQ(clips(), 1) << c.what;
      EXPECT_EQ(form->Project->FileName, a) << c.what;
      EXPECT_EQ(form->StatusText(2), QStringLiteral("Project:") + a) << c.what;
      EXPECT_EQ(rootText(), QStringLiteral("Project a.mpr")) << c.what;
      EXPECT_TRUE(button("sbPlay1")->isEnabled()) << c.what;
      EXPECT_FALSE(form->Root().IsModified()) << c.what;
    } else {
      // The project and its edits stay.
      EXPECT_EQ(clips(), 2) << c.what;
      EXPECT_TRUE(form->Project->FileName.isEmpty()) << c.what;
      EXPECT_EQ(form->StatusText(2), QStringLiteral("Project: New empty project")) << c.what;
    }
  }
  EXPECT_TRUE(QFileInfo(saved).isFile());
  EXPECT_EQ(
      MyRegistry().ReadString(QStringLiteral("Recents"), QStringLiteral("ProjectFile"), QString()),
      a);
}

// A file that is not a readable project (cut short, foreign, random, empty, a few bytes): one
// message that names it and says why, no error report, and the window shows the new empty project
// that is open afterwards in its tree and its timeline.
TEST_F(ProjectFileTest, AFileThatFailsToOpenLeavesANewProjectAndSaysWhy) {
  // The colours of an empty project's tracks, as the window first showed them: no bar of a clip,
  // no stop point, no text.
  const QSet<QRgb> emptyColours = coloursBelowTheRuler(form->Timeline->Picture());
  ASSERT_LE(emptyColours.size(), 2);
  const QString a = saveProject(QStringLiteral("a.mpr"), 3);
  const QByteArray bytes = kvtest::readAll(a);
  const QString damaged = dir.file(QStringLiteral("damaged.mpr"));
  kvtest::writeAll(damaged, bytes.left(bytes.size() * 2 / 3));
  const QString text = dir.file(QStringLiteral("notes.mpr"));
  kvtest::writeAll(text, "these are notes, not a project\n");
  const QString random = dir.file(QStringLiteral("random.mpr"));
  QByteArray noise;
  for (int i = 0; i < 3000; ++i) noise.append(char((i * 7919 + 13) % 251));
  kvtest::writeAll(random, noise);
  const QString empty = dir.file(QStringLiteral("empty.mpr"));
  kvtest::writeAll(empty, QByteArray());
  const QString five = dir.file(QStringLiteral("five.mpr"));
  kvtest::writeAll(five, bytes.left(5));
  const QString missing = dir.file(QStringLiteral("gone.mpr"));
  const QString kNotBegun = QStringLiteral("it does not begin as a project file does");
  const auto notAProject = [](const QString& file) {
    return file + QStringLiteral(" is not a project file or is damaged: ");
  };
  struct Case {
    QString file;
    QString message;  // the start of the one message
    const char* shot;
  };
  const Case cases[] = {
      {damaged, notAProject(damaged), nullptr},
      {missing, QStringLiteral("Can not open ") + missing + ": the file does not exist.", nullptr},
      {text, notAProject(text) + kNotBegun, "open-text-file"},
      {random, notAProject(random) + kNotBegun, "open-random-bytes"},
      {empty, notAProject(empty) + QStringLiteral("the file is empty"), "open-empty-file"},
      {five, notAProject(five) + kNotBegun, "open-five-bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // A project that was opened from a file, with stop points and the cursor inside it.
    ui->answers = {mrOk};
    ui->fileNames = {a};
    action("Openproject1")->trigger();
    drain();
    ASSERT_EQ(rootText(), QStringLiteral("Project a.mpr"));
    form->Project->Pegs.AddPoint(1.0L);
    form->Project->Pegs.AddPoint(3.0L);
    form->Timeline->SetFramePos(40);
    form->Timeline->RequestRepaint();
    drain();
    ASSERT_NE(coloursBelowTheRuler(form->Timeline->Picture()), emptyColours);
    ui->shown.clear();
    ui->answers = {mrOk, mrNo};  // close the current project without saving the stop points
    ui->fileNames = {c.file};
    action("Openproject1")->trigger();
    drain();
    ASSERT_EQ(ui->shown.size(), 4) << ui->shown.join('|').toStdString();
    EXPECT_EQ(ui->shown.mid(0, 3), (QStringList{closeQ, saveQ, "Open project"}));
    EXPECT_TRUE(ui->shown[3].startsWith(c.message)) << ui->shown[3].toStdString();
    // A new, empty project under a new project's texts, never the old name over an empty tree.
    EXPECT_EQ(clips(), 0);
    EXPECT_TRUE(form->Project->FileName.isEmpty());
    EXPECT_EQ(rootText(), QStringLiteral("New Project"));
    EXPECT_EQ(form->StatusText(2), QStringLiteral("Project: New empty project"));
    EXPECT_FALSE(button("sbPlay1")->isEnabled());
    EXPECT_FALSE(form->Root().IsModified());
    EXPECT_EQ(form->Project->Pegs.Count(), 0);
    // The timeline shows that project, not the clips and stop points of the one before.
    EXPECT_EQ(coloursBelowTheRuler(form->Timeline->Picture()), emptyColours);
    if (c.shot) {
      EXPECT_TRUE(form->grab().save(kvtest::screenshotFile(QString::fromLatin1(c.shot) + ".png")));
    }
  }
  EXPECT_EQ(kvtest::readAll(a), bytes);  // the files opened are never written
}

TEST_F(ProjectFileTest, SourcesAProjectMissesAreListedAfterItOpens) {
  const QString gone = dir.file(QStringLiteral("gone.avi"));
  auto* movie = form->Root().AddNode(amLastChild, nkMovie, QStringLiteral("Movie"),
                                     form->Project->VideoTrack->TreeNode);
  movie->SetFileName(gone);
  // A picture clip with a picture that can not be read: said once, with the missing files.
  const QString pictures = dir.file(QStringLiteral("pictures"));
  QDir().mkpath(pictures);
  kvtest::writeAll(pictures + QStringLiteral("/a.jpg"), "not a picture");
  auto* clip = static_cast<TClipNode*>(form->Root().AddNode(
      amLastChild, nkClip, QStringLiteral("Clip"), form->Project->VideoTrack->TreeNode));
  clip->SetPictureSource(pictures);
  const QString refused = clip->RefusedPictures();
  ASSERT_TRUE(refused.startsWith(QStringLiteral("Can not show ") + clip->PicturePath(0)));
  const QString file = dir.file(QStringLiteral("with-movie.mpr"));
  ASSERT_TRUE(form->Project->SaveToFile(file));
  ui->shown.clear();
  ui->fileNames = {file};
  QString listed;
  ui->modalHandlers.push_back([&](QDialog& d) {
    listed = d.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
    return int(mrOk);
  });
  action("Openproject1")->trigger();
  EXPECT_EQ(ui->shown, (QStringList{"Open project", "Error report"}));
  EXPECT_EQ(listed, QStringLiteral("Can not locate ") + gone + QStringLiteral(".\n") + refused);
  EXPECT_EQ(clips(), 2);
  EXPECT_EQ(form->Project->FileName, file);
}

TEST_F(ProjectFileTest, SavedReopenedAndSavedAgainByteForByte) {
  addBlank();
  const QString file = dir.file(QStringLiteral("round.mpr"));
  ui->fileNames = {file};
  action("Saveas1")->trigger();
  EXPECT_EQ(form->StatusText(2), QStringLiteral("Project:") + file);
  EXPECT_EQ(rootText(), QStringLiteral("Project round.mpr"));
  const QByteArray first = kvtest::readAll(file);
  ASSERT_FALSE(first.isEmpty());

  ui->shown.clear();
  ui->answers = {mrOk};
  ui->fileNames = {file};
  action("Openproject1")->trigger();
  EXPECT_EQ(ui->shown, (QStringList{closeQ, "Open project"}));  // unmodified: no save question
  QFile::remove(file);
  // Ctrl+S saves under the file's name without asking.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
  ui->shown.clear();
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_EQ(kvtest::readAll(file), first);
}

// Thirteen project files, each naming the next four times as a sub-project and keeping a page of
// notes: File > Open ends with the sub-projects that fit, one word about the rest, and the window
// showing the project under its name.
TEST_F(ProjectFileTest, SubProjectsThatFanOutOpenWithOneWord) {
  const auto name = [&](int i) { return dir.file(QStringLiteral("fan%1.mpr").arg(i)); };
  for (int i = 0; i <= 12; ++i) {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    p->Strings = QStringList(500, QString(100, QChar(u'n')));
    for (int k = 0; i < 12 && k < 4; ++k)
      p->AddNode(amLastChild, nkSubProject, QStringLiteral("Sub"), p->VideoTrack->TreeNode)
          ->FileName = name(i + 1);
    ASSERT_TRUE(p->SaveToFile(name(i)));
  }
  ui->fileNames = {name(0)};
  action("Openproject1")->trigger();
  drain();
  ASSERT_EQ(ui->shown.size(), 2) << ui->shown.join('|').toStdString();
  EXPECT_EQ(ui->shown[0], QStringLiteral("Open project"));
  EXPECT_TRUE(ui->shown[1].startsWith(SubProjectLimitText(QString())));
  EXPECT_EQ(rootText(), QStringLiteral("Project fan0.mpr"));
  EXPECT_EQ(form->StatusText(2), QStringLiteral("Project:") + name(0));
  int subProjects = 0, empty = 0;
  for (TTreeNode* item = form->Project->TreeNode; item; item = item->getNext())
    if (auto* sub = dynamic_cast<TSubProjectNode*>(item->data())) {
      ++subProjects;
      empty += sub->OverLimit ? 1 : 0;
    }
  EXPECT_GT(empty, 0);
  EXPECT_LT(subProjects, kMaxSubProjectNodes);
  EXPECT_FALSE(form->Root().IsModified());
}

TEST_F(ProjectFileTest, AFailedSaveAsKeepsTheProjectModifiedUnderItsName) {
  const QString a = saveProject(QStringLiteral("a.mpr"), 1);
  ui->fileNames = {a};
  action("Openproject1")->trigger();
  addBlank();
  ui->shown.clear();
  const QString nowhere = dir.file(QStringLiteral("no-such-folder/b.mpr"));
  ui->fileNames = {nowhere};
  action("Saveas1")->trigger();
  ASSERT_EQ(ui->shown.size(), 2);
  EXPECT_TRUE(
      ui->shown[1].startsWith(QStringLiteral("The project could not be saved to ") + nowhere));
  EXPECT_EQ(form->Project->FileName, a);
  EXPECT_EQ(form->StatusText(2), QStringLiteral("Project:") + a);
  EXPECT_EQ(rootText(), QStringLiteral("Project a.mpr"));
  EXPECT_FALSE(QFileInfo(nowhere).exists());
  EXPECT_TRUE(form->Root().IsModified());
  // A new project after it asks again, and the answer No loses the edits only then.
  ui->shown.clear();
  ui->answers = {mrOk, mrCancel};
  action("Newproject1")->trigger();
  EXPECT_EQ(ui->shown,
            (QStringList{QStringLiteral("Close project ") + a + " and create a new one?", saveQ}));
  EXPECT_EQ(clips(), 2);
}

TEST_F(ProjectFileTest, SaveAsksForANameOnlyWhenTheProjectHasNone) {
  addBlank();
  const QString named = dir.file(QStringLiteral("named.mpr"));
  struct Case {
    const char* what;
    std::deque<QString> fileNames;
    QStringList shown;
    QString fileName;  // the project's afterwards
  };
  const Case cases[] = {
      {"unnamed, the name cancelled", {QString()}, {"Save project as"}, QString()},
      {"unnamed, a name given", {named}, {"Save project as"}, named},
      {"named: saved where it is", {}, {}, named},
  };
  for (const Case& c : cases) {
    ui->shown.clear();
    ui->fileNames = c.fileNames;
    QTest::mouseClick(button("sbSaveProj1"), Qt::LeftButton);
    EXPECT_EQ(ui->shown, c.shown) << c.what;
    EXPECT_EQ(form->Project->FileName, c.fileName) << c.what;
    EXPECT_EQ(QFileInfo::exists(named), !c.fileName.isEmpty()) << c.what;
  }
  EXPECT_FALSE(form->Root().IsModified());
  // Close project asks as New does, naming the file.
  ui->shown.clear();
  ui->answers = {mrCancel};
  action("Closeproject1")->trigger();
  EXPECT_EQ(ui->shown,
            QStringList{QStringLiteral("Close project ") + named + " and create a new one?"});
  ui->answers = {mrOk};
  action("Closeproject1")->trigger();
  EXPECT_EQ(clips(), 0);
  EXPECT_TRUE(form->Project->FileName.isEmpty());
  EXPECT_EQ(rootText(), QStringLiteral("New Project"));
}

TEST_F(MainFormTest, ExitAsksFirst) {
  ui->answers = {mrCancel};
  action("Exit1")->trigger();
  EXPECT_TRUE(form->isVisible());
  ui->answers = {mrOk};
  action("Exit1")->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ui->shown, (QStringList{"Close the application?", "Close the application?"}));
}

}  // namespace

namespace {

using namespace kv;

// A project opened from its file and drawn by its own nodes, as a user sees it.
TEST_F(ProjectFileTest, AnOpenedProjectOnScreen) {
  if (!kvtest::haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  const QString clip = dir.file(QStringLiteral("clip.avi"));
  ASSERT_EQ(kvtest::runTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=15", "-t", "4", "-c:v", "mjpeg", clip})
                .exitCode,
            0);
  {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    p->InitNewProject();
    auto* movie = static_cast<TMovieNode*>(
        p->AddNode(amLastChild, nkMovie, QStringLiteral("Test picture"), p->VideoTrack->TreeNode));
    movie->SetFileName(clip);
    auto* blank = static_cast<TBlankNode*>(
        p->AddNode(amLastChild, nkBlank, QStringLiteral("Blank"), p->VideoTrack->TreeNode));
    blank->UserDuration = 2;
    p->AddNode(amLastChild, nkUserFolder, QStringLiteral("Titles"), p->VideoTrack->TreeNode);
    p->Pegs.AddPoint(1.0);
    p->CalcTimes();
    ASSERT_TRUE(p->SaveToFile(dir.file(QStringLiteral("shown.mpr"))));
  }
  SetTreeRenderer(nullptr);  // the project draws itself
  ui->fileNames = {dir.file(QStringLiteral("shown.mpr"))};
  action("Openproject1")->trigger();
  PostMessage(form.get(), WM_GOTOFRAME, 0, 20);
  drain();
  ASSERT_EQ(form->Commands().Display->LastRenderedFrame, 20);
  form->Timeline->RequestRepaint();
  drain();

  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  const QPixmap shot = form->grab();
  ASSERT_TRUE(shot.save(shots + QStringLiteral("/project-opened.png")));
  EXPECT_EQ(rootText(), QStringLiteral("Project shown.mpr"));
  EXPECT_EQ(form->Timeline->MaxFrames(), 90);
  // The display shows the movie's frame: the test picture is colourful, never one flat colour.
  const QImage display = control<TImagePanel>("VideoImage")->grab().toImage();
  QSet<QRgb> colours;
  for (int x = 0; x < display.width(); x += 8)
    colours.insert(display.pixel(x, display.height() / 3));
  EXPECT_GT(colours.size(), 4);
}

}  // namespace
