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
    kvtest::expectDialog<TProjPropDlg>(ui.get(), [this](TProjPropDlg& d) {
      d.rbAsAVI->click();
      for (int i = 0; i < d.cbVidComp->count(); ++i)
        if (form->Project->AviCompress->HandlerAt(i) == MakeFourCC('M', 'J', 'P', 'G'))
          d.cbVidComp->setCurrentIndex(i);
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
  // What each command writes under the other name: the clip's ten frames, its second of sound,
  // the project.
  const auto tenFrames = [](const QString& file) {
    return kvtest::probeStream(file, QStringLiteral("v"))["nb_read_frames"].toInt() == 10;
  };
  const auto oneSecond = [](const QString& file) {
    return std::abs(kvtest::probeStream(file, QStringLiteral("a"))["duration"].toDouble() - 1.0) <
           0.1;
  };
  const auto theProject = [this](const QString& file) {
    return kvtest::readAll(file) == kvtest::projectBytes(*form->Project);
  };
  // The clip under another name is the clip.
  const QString link = dir.file("link.avi");
  ASSERT_TRUE(QFile::link(clip, link));
  const struct {
    const char* action;
    const char* caption;  // of its file dialog
    QString used;
    QString refusal;
    const char* other;
    std::function<bool(const QString&)> written;
  } cases[] = {
      {"Export1", "Enter output filename", clip,
       QStringLiteral("Error: File ") + clip + QStringLiteral(" is in use"), "out.avi", tenFrames},
      {"WriteWAV1", "Export audio only", clip, clip + QStringLiteral(" is in use."), "out.wav",
       oneSecond},
      {"WriteWAV1", "Export audio only", link, link + QStringLiteral(" is in use."), "out2.wav",
       oneSecond},
      {"Extractaudio1", "Extract a movie audio", clip, clip + QStringLiteral(" is in use."),
       "extract.wav", oneSecond},
      {"Saveas1", "Save project as", clip, clip + QStringLiteral(" is in use."), "as.mpr",
       theProject},
      {"Saveas1", "Save project as", sub, sub + QStringLiteral(" is in use."), "as2.mpr",
       theProject},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action + std::string(" onto ") + c.used.toStdString());
    if (QString::fromLatin1(c.action) == QStringLiteral("Export1")) mjpegSettings();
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
    EXPECT_TRUE(kvtest::readAll(clip) == clipBytes);
    EXPECT_TRUE(kvtest::readAll(sub) == subBytes);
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

// Through the real save dialog, with the clip's name typed into it and the dialog's own "replace
// it?" answered Yes: the clip is refused and kept, the dialog comes back, and the name typed next
// is written.
TEST_F(FilesInUse, TheRealSaveDialogTakesAnotherNameAfterTheClipIsRefused) {
  kvtest::RealSaveDialogUi real;
  setUi(&real);
  // The widgets' own dialog, which the keys and the mouse can reach, on any desktop.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  const ScopeExit back([this] {
    setUi(&ui.get());
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
  });
  // The dialog opens in the folder of the last sound written: the clip's.
  MyRegistry().WriteString(QStringLiteral("Recents"), QStringLiteral("WaveFile"),
                           dir.file("last.wav"));
  const kvtest::TypedSaveNames typed({QStringLiteral("clip.avi"), QStringLiteral("typed")});
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("WriteWAV1")));
  drain();
  EXPECT_EQ(typed.dialogs(), 2);
  EXPECT_EQ(real.shown.count(clip + QStringLiteral(" is in use.")), 1)
      << real.shown.join('|').toStdString();
  EXPECT_TRUE(kvtest::readAll(clip) == clipBytes);
  const QString written = dir.file("typed.wav");
  EXPECT_NEAR(kvtest::probeStream(written, QStringLiteral("a"))["duration"].toDouble(), 1.0, 0.1);
}

// A sequence whose files the project shows is not written over; another folder is written.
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
  exportInto("again");
  EXPECT_EQ(QDir(dir.file("again")).entryList(QDir::Files).size(), form->Root().FrameCount());
}

// The header extractor writes no extract over a clip of the project.
TEST_F(FilesInUse, TheHeaderExtractorRefusesAClipAsItsOutput) {
  const QString source = kvtest::makeTestMovie(dir.file("source.avi"), QStringLiteral("testsrc"),
                                               QSize(64, 48), 3, 10, false);
  ASSERT_FALSE(source.isEmpty());
  ASSERT_GT(QFileInfo(source).size(), THdrExtDlg::kHeadSize + THdrExtDlg::kTailSize);
  QStringList refusal;
  kvtest::expectDialog<THdrExtDlg>(ui.get(), [&](THdrExtDlg& d) {
    ui->fileNames = {source};
    d.SpeedButton1->click();
    d.eTarget->setText(clip);
    ui->shown.clear();
    d.bkOK->click();
    refusal = ui->shown;
    d.eTarget->setText(dir.file("source.avh"));
    d.bkOK->click();
    return d.result();
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("Aviheaderextractor1")));
  EXPECT_EQ(refusal, QStringList{clip + QStringLiteral(" is in use.")});
  EXPECT_TRUE(kvtest::readAll(clip) == clipBytes);
  EXPECT_EQ(kvtest::readAll(dir.file("source.avh")).size(),
            THdrExtDlg::kHeadSize + THdrExtDlg::kTailSize);
}

}  // namespace
