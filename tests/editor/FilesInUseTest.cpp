// Nothing the window writes lands on a file the open project reads: the movie and sound exports,
// the extract of a movie's sound, Save project as, the picture sequence and the header extractor
// each refuse such a file, leave it as it was, and write under another name as ever. The project
// may still be saved over its own file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "RealFileDialog.h"
#include "editor/commands/ActionTable.h"
#include "editor/dialogs/MyExportProgress.h"
#include "editor/dialogs/MyHeaderExtDlg.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MySeqDlg.h"
#include "media/MyAVICompress.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/ScopeExit.h"

namespace {

using namespace kv;

class FilesInUse : public kvtest::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // The project draws itself: an export reads the clip's frames.
    SetTreeRenderer(nullptr);
    if (!kvtest::haveTool(QStringLiteral("ffmpeg")) || !kvtest::haveTool(QStringLiteral("ffprobe")))
      GTEST_SKIP() << "ffmpeg or ffprobe missing";
    clip = kvtest::makeTestMovie(dir.file("clip.avi"), QStringLiteral("testsrc"), QSize(64, 48), 1,
                                 10, true);
    ASSERT_FALSE(clip.isEmpty());
    // A sub-project of its own file, empty.
    sub = dir.file("sub.mpr");
    {
      TTreeNodes tree;
      ASSERT_TRUE(TProjectNode::Create(tree)->SaveToFile(sub));
    }
    // The project: the clip and the sub-project, saved and opened from its file.
    auto* movie = static_cast<TMovieNode*>(form->Root().AddNode(
        amLastChild, nkMovie, QStringLiteral("Movie"), form->Project->VideoTrack->TreeNode));
    movie->SetFileName(clip);
    ASSERT_TRUE(form->Root().TakeFrameFormatOf(movie));
    form->Root()
        .AddNode(amLastChild, nkSubProject, QStringLiteral("Sub"),
                 form->Project->VideoTrack->TreeNode)
        ->SetFileName(sub);
    project = dir.file("p.mpr");
    ASSERT_TRUE(form->Root().SaveTo(project));
    ui->answers = {mrOk};  // close the one shown
    ui->fileNames = {project};
    action("Openproject1")->trigger();
    drain();
    ui->answers.clear();
    ASSERT_EQ(form->Root().FileName(), project);
    ASSERT_EQ(form->Project->VideoTrack->GetChildCount(), 2);
    form->SelectNode(form->Project->VideoTrack->GetChild(0));
    ASSERT_EQ(form->Root().FrameCount(), 10);
    clipBytes = kvtest::readAll(clip);
    subBytes = kvtest::readAll(sub);
  }

  // The export's settings: Motion JPEG AVI, as they were otherwise.
  void mjpegSettings() {
    exportSettings([this](TProjPropDlg& d) {
      d.rbAsAVI->click();
      for (int i = 0; i < d.cbVidComp->count(); ++i)
        if (form->Project->AviCompress->HandlerAt(i) == MakeFourCC('M', 'J', 'P', 'G'))
          d.cbVidComp->setCurrentIndex(i);
    });
  }
  // An animated GIF, as the settings were otherwise.
  void gifSettings() {
    exportSettings([](TProjPropDlg& d) { d.rbAsGif->click(); });
  }
  // The settings dialog of an export, set by choose and closed with OK; then the export runs.
  void exportSettings(std::function<void(TProjPropDlg&)> choose) {
    kvtest::expectDialog<TProjPropDlg>(ui.get(), [choose](TProjPropDlg& d) {
      choose(d);
      d.bOK->click();
      return d.result();
    });
    kvtest::expectDialog<TExportProgress>(ui.get(), [](TExportProgress& d) { return d.exec(); });
  }

  kvtest::TempDir dir;
  QString clip, sub, project;
  QByteArray clipBytes, subBytes;
};

TEST_F(FilesInUse, EachCommandRefusesAFileTheProjectReadsAndAsksAgain) {
  // The project also shows an animated GIF: five frames.
  const QString gif = dir.file("anim.gif");
  ASSERT_EQ(
      kvtest::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                                 "testsrc=size=64x48:rate=10", "-t", "0.5", gif})
          .exitCode,
      0);
  form->Root()
      .AddNode(amLastChild, nkGifAnim, QStringLiteral("Anim"), form->Project->VideoTrack->TreeNode)
      ->SetFileName(gif);
  form->RefreshControls(false);
  const int32_t frames = form->Root().FrameCount();
  ASSERT_EQ(frames, 15);
  const QByteArray gifBytes = kvtest::readAll(gif);
  // What each command writes under the other name: the project's frames, its 1.5 s of sound, the
  // clip's second of sound, the project.
  const auto allFrames = [frames](const QString& file) {
    return kvtest::probeStream(file, QStringLiteral("v"))["nb_read_frames"].toInt() == frames;
  };
  const auto seconds = [](double length) {
    return [length](const QString& file) {
      return std::abs(kvtest::probeStream(file, QStringLiteral("a"))["duration"].toDouble() -
                      length) < 0.1;
    };
  };
  const auto allSound = seconds(1.5), oneSecond = seconds(1.0);
  const auto theProject = [this](const QString& file) {
    return kvtest::readAll(file) == kvtest::projectBytes(*form->Project);
  };
  // The clip under another name is the clip: a symbolic link, and hard links in another folder
  // (the same file, with no name leading to the clip's). So is the GIF.
  const QString link = dir.file("link.avi");
  ASSERT_TRUE(QFile::link(clip, link));
  const QString hard = dir.file("other/hard.avi");
  const QString hardGif = dir.file("other/hard.gif");
  const QString hardSub = dir.file("other/hard.mpr");
  ASSERT_TRUE(kvtest::hardLink(clip, hard));
  ASSERT_TRUE(kvtest::hardLink(gif, hardGif));
  ASSERT_TRUE(kvtest::hardLink(sub, hardSub));
  const auto movie = [this] { mjpegSettings(); };
  const auto animation = [this] { gifSettings(); };
  const struct {
    const char* action;
    std::function<void()> settings;  // the output settings dialog before the file dialog
    const char* caption;             // of its file dialog
    QString used;
    QString refusal;
    const char* other;
    std::function<bool(const QString&)> written;
  } cases[] = {
      {"Export1", movie, "Enter output filename", clip,
       QStringLiteral("Error: File ") + clip + QStringLiteral(" is in use"), "out.avi", allFrames},
      {"Export1", movie, "Enter output filename", hard,
       QStringLiteral("Error: File ") + hard + QStringLiteral(" is in use"), "out2.avi", allFrames},
      {"Export1", animation, "Enter output filename", hardGif,
       QStringLiteral("Error: File ") + hardGif + QStringLiteral(" is in use"), "out.gif",
       allFrames},
      {"WriteWAV1", nullptr, "Export audio only", clip, clip + QStringLiteral(" is in use."),
       "out.wav", allSound},
      {"WriteWAV1", nullptr, "Export audio only", link, link + QStringLiteral(" is in use."),
       "out2.wav", allSound},
      {"WriteWAV1", nullptr, "Export audio only", hard, hard + QStringLiteral(" is in use."),
       "out3.wav", allSound},
      {"Extractaudio1", nullptr, "Extract a movie audio", clip,
       clip + QStringLiteral(" is in use."), "extract.wav", oneSecond},
      {"Extractaudio1", nullptr, "Extract a movie audio", hard,
       hard + QStringLiteral(" is in use."), "extract2.wav", oneSecond},
      {"Saveas1", nullptr, "Save project as", clip, clip + QStringLiteral(" is in use."), "as.mpr",
       theProject},
      {"Saveas1", nullptr, "Save project as", sub, sub + QStringLiteral(" is in use."), "as2.mpr",
       theProject},
      {"Saveas1", nullptr, "Save project as", hardSub, hardSub + QStringLiteral(" is in use."),
       "as3.mpr", theProject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + std::string(" onto ") + c.used.toStdString());
    if (c.settings) c.settings();
    const QString other = dir.file(c.other);
    ui->fileNames = {c.used, other};
    ui->shown.clear();
    ui->defaultAnswer = mrOk;  // "Overwrite?" and the like, when asked
    ui->answers.clear();
    ASSERT_TRUE(form->Actions->Run(QString::fromLatin1(c.action)));
    drain();
    EXPECT_EQ(ui->shown.count(c.refusal), 1) << ui->shown.join('|').toStdString();
    EXPECT_EQ(ui->shown.count(QString::fromLatin1(c.caption)), 2);
    EXPECT_TRUE(ui->fileNames.empty());
    EXPECT_TRUE(kvtest::readAll(clip) == clipBytes)
        << clipBytes.size() << " bytes now " << kvtest::readAll(clip).size();
    EXPECT_TRUE(kvtest::readAll(sub) == subBytes);
    EXPECT_TRUE(kvtest::readAll(gif) == gifBytes)
        << gifBytes.size() << " bytes now " << kvtest::readAll(gif).size();
    EXPECT_TRUE(c.written(other)) << c.other;
  }
  // The project saved as itself is a save like any other.
  const QString own = form->Root().FileName();
  ui->fileNames = {own};
  ui->shown.clear();
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("Saveas1")));
  EXPECT_EQ(ui->shown, QStringList{"Save project as"});
  EXPECT_EQ(form->Root().FileName(), own);
  EXPECT_EQ(kvtest::readAll(own), kvtest::projectBytes(*form->Project));
}

// Through the real save dialog, with the clip's name, then another name of the clip's file (a hard
// link), typed into it and the dialog's own "replace it?" answered Yes: each is refused and the
// clip kept, the dialog comes back, and the name typed next is written.
TEST_F(FilesInUse, TheRealSaveDialogTakesAnotherNameAfterTheClipIsRefused) {
  kvtest::RealSaveDialogUi real;
  setUi(&real);
  const ScopeExit back([this] { setUi(&ui.get()); });
  // The dialog opens in the folder of the last sound written: the clip's.
  MyRegistry().WriteString(QStringLiteral("Recents"), QStringLiteral("WaveFile"),
                           dir.file("last.wav"));
  // The clip under another name of its own.
  const QString hard = dir.file("hard.avi");
  ASSERT_TRUE(kvtest::hardLink(clip, hard));
  const kvtest::TypedSaveNames typed(
      {QStringLiteral("clip.avi"), QStringLiteral("hard.avi"), QStringLiteral("typed")});
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("WriteWAV1")));
  drain();
  EXPECT_EQ(typed.dialogs(), 3);
  for (const QString& used : {clip, hard})
    EXPECT_EQ(real.shown.count(used + QStringLiteral(" is in use.")), 1)
        << real.shown.join('|').toStdString();
  EXPECT_TRUE(kvtest::readAll(clip) == clipBytes);
  const QString written = dir.file("typed.wav");
  EXPECT_NEAR(kvtest::probeStream(written, QStringLiteral("a"))["duration"].toDouble(), 1.0, 0.1);
}

// A sequence whose files the project shows, under their names or others, is not written over;
// another folder is written.
TEST_F(FilesInUse, ASequenceOverPicturesTheProjectShowsIsRefused) {
  const QString folder = dir.file("frames") + QLatin1Char('/');
  const auto exportInto = [&](const char* name) {
    kvtest::expectDialog<TSeqDlg>(ui.get(), [&](TSeqDlg& d) {
      d.eDir->setText(dir.path());
      d.eFolderName->setText(QString::fromLatin1(name));
      d.cbOpenTarget->setChecked(false);
      d.rbFromStart->setChecked(true);
      d.bOK->click();
      return d.result();
    });
    ui->shown.clear();
    ASSERT_TRUE(form->Actions->Run(QStringLiteral("ExportClipBMP")));
  };
  ui->defaultAnswer = mrOk;  // create the folder
  exportInto("frames");
  ASSERT_EQ(QDir(folder).entryList(QDir::Files).size(), 10);
  // The frames become a clip of the project.
  auto* pictures = static_cast<TClipNode*>(form->Root().AddNode(
      amLastChild, nkClip, QStringLiteral("Pictures"), form->Project->VideoTrack->TreeNode));
  pictures->SetPictureSource(dir.file("frames"));
  form->RefreshControls(false);
  ASSERT_EQ(pictures->Pictures.size(), 10);
  const QString first = folder + QStringLiteral("frame000000.jpg");
  const QByteArray before = kvtest::readAll(first);
  exportInto("frames");
  EXPECT_EQ(ui->shown, (QStringList{"Export as bitmap sequence", first + " is in use."}));
  EXPECT_TRUE(kvtest::readAll(first) == before);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 10);
  // Another folder where a file the sequence would write is another name of a shown picture.
  const QString linked = dir.file("linked/frame000003.jpg");
  ASSERT_TRUE(kvtest::hardLink(folder + QStringLiteral("frame000003.jpg"), linked));
  const QByteArray fourth = kvtest::readAll(linked);
  exportInto("linked");
  EXPECT_EQ(ui->shown, (QStringList{"Export as bitmap sequence", linked + " is in use."}));
  EXPECT_TRUE(kvtest::readAll(linked) == fourth);
  EXPECT_EQ(QDir(dir.file("linked")).entryList(QDir::Files), QStringList{"frame000003.jpg"});
  exportInto("again");
  EXPECT_EQ(QDir(dir.file("again")).entryList(QDir::Files).size(), form->Root().FrameCount());
}

// The header extractor writes no extract over a clip of the project, under any of its names.
TEST_F(FilesInUse, TheHeaderExtractorRefusesAClipAsItsOutput) {
  const QString source = kvtest::makeTestMovie(dir.file("source.avi"), QStringLiteral("testsrc"),
                                               QSize(64, 48), 3, 10, false);
  ASSERT_FALSE(source.isEmpty());
  ASSERT_GT(QFileInfo(source).size(), THdrExtDlg::kHeadSize + THdrExtDlg::kTailSize);
  const QString hard = dir.file("other/hard.avi");
  ASSERT_TRUE(kvtest::hardLink(clip, hard));
  QStringList refusal;
  kvtest::expectDialog<THdrExtDlg>(ui.get(), [&](THdrExtDlg& d) {
    ui->fileNames = {source};
    d.SpeedButton1->click();
    ui->shown.clear();
    for (const QString& used : {clip, hard}) {
      d.eTarget->setText(used);
      d.bkOK->click();
    }
    refusal = ui->shown;
    d.eTarget->setText(dir.file("source.avh"));
    d.bkOK->click();
    return d.result();
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("Aviheaderextractor1")));
  EXPECT_EQ(refusal, (QStringList{clip + QStringLiteral(" is in use."),
                                  hard + QStringLiteral(" is in use.")}));
  EXPECT_TRUE(kvtest::readAll(clip) == clipBytes);
  EXPECT_EQ(kvtest::readAll(dir.file("source.avh")).size(),
            THdrExtDlg::kHeadSize + THdrExtDlg::kTailSize);
}

}  // namespace
