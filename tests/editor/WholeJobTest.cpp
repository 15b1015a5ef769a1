// The whole job through the window: a new project, two movies and a slide between them and a
// title with a key point of text, all added from the gallery; the output set to Motion JPEG AVI
// with PCM sound and exported through the settings and progress dialogs; the project saved, opened
// again and saved byte for byte the same.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/dialogs/DlgAddObject.h"
#include "editor/dialogs/MyExportProgress.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MyPropDlg.h"
#include "editor/timeline/MyLocalEditor.h"
#include "editor/timeline/MySubtitleEditor.h"
#include "editor/timeline/TimelineMenu.h"
#include "effects/MyTimeData.h"
#include "media/MyAVICompress.h"
#include "media/MyCommonParams.h"
#include "media/WaveFormat.h"
#include "project/MyAddOnNode.h"

namespace {

using namespace kv;

class WholeJobTest : public kvtest::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // The project draws itself.
    SetTreeRenderer(nullptr);
  }
  // Four seconds of a test picture with a tone, as a camera would give them.
  QString movie(const QString& name, const char* source) {
    const QString file = kvtest::makeTestMovie(dir.file(name), QString::fromLatin1(source),
                                               QSize(160, 120), 4, 10, true);
    EXPECT_FALSE(file.isEmpty());
    return file;
  }
  // The gallery's next showing chooses entry and confirms it; the property dialog after it too
  // (a transition takes a second there).
  void chooseInGallery(const QString& entry) {
    ui->modalHandlers.push_back([entry](QDialog& d) {
      auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
      gallery.ExpandAll();
      const auto found = gallery.TreeView1->findItems(entry, Qt::MatchExactly | Qt::MatchRecursive);
      EXPECT_FALSE(found.isEmpty()) << entry.toStdString();
      if (found.isEmpty()) return int(mrCancel);
      gallery.TreeView1->setCurrentItem(found.first());
      gallery.bOK->click();
      return gallery.result();
    });
    ui->modalHandlers.push_back([](QDialog& d) {
      auto& props = dynamic_cast<TPropDlg&>(d);
      if (props.CurrentPage() == TPropDlg::pgTransitions) props.seTransDuration->setValue(1000);
      props.bbOK->click();
      return props.result();
    });
  }
  void hoverOver(TTreeNodeData* node) {
    const QPoint p = node->TimelineRect.center();
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(form->Timeline->Image1->mapToGlobal(p)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->Timeline->Image1, &move);
  }
  kvtest::TempDir dir;
};

TEST_F(WholeJobTest, MoviesSlideAndTitleExportedSavedAndOpenedAgain) {
  ASSERT_TRUE(kvtest::haveTool(QStringLiteral("ffmpeg")));
  const QString first = movie("first.avi", "testsrc"), second = movie("second.avi", "smptebars");
  TTreeNodeData* track = form->Project->VideoTrack;

  // A new project, and the two movies by "Add video".
  ui->answers = {mrOk};
  action("Newproject1")->trigger();
  drain();
  for (const QString& file : {first, second}) {
    ui->fileNames = {file};
    chooseInGallery(QStringLiteral("Video"));
    button("sbAddVideo")->click();
    drain();
  }
  track = form->Project->VideoTrack;
  ASSERT_EQ(childrenOf(track), (QStringList{"Movie: first.avi", "Movie: second.avi"}));
  EXPECT_EQ(form->Project->Width, 160);
  EXPECT_EQ(form->Project->AudioFormat.samplesPerSec(), 22050u);
  TTreeNodeData* a = track->GetChild(0);
  TTreeNodeData* b = track->GetChild(1);

  // A slide inserted before the second movie from the timeline's menu.
  form->SelectNode(b);
  form->Timeline->RequestRepaint();
  drain();
  hoverOver(b);
  chooseInGallery(QStringLiteral("Horizontal slide"));
  form->Timeline->Menu()->Insertbefore1->trigger();
  drain();
  ASSERT_EQ(childrenOf(track),
            (QStringList{"Movie: first.avi", "Horizontal slide", "Movie: second.avi"}));
  auto* slide = dynamic_cast<TTransNode*>(track->GetChild(1));
  ASSERT_TRUE(slide && slide->AddOn);
  EXPECT_EQ(slide->PrevNode, a);
  EXPECT_EQ(slide->NextNode, b);
  EXPECT_EQ(form->Project->GetFrameCount(), 70);

  // A title on the second movie ("Add effect"; no pegs yet, which it tells first).
  form->SelectNode(b);
  ui->modalHandlers.push_back([](QDialog&) { return int(mrOk); });
  chooseInGallery(QStringLiteral("Title overlay"));
  button("sbAddEffect")->click();
  drain();
  ASSERT_EQ(childrenOf(b), QStringList{"Title overlay"});
  auto* title = dynamic_cast<TOverlayNode*>(b->GetChild(0));
  ASSERT_TRUE(title && title->AddOn);

  // Its text from a key point added in the key-point editor, half a second into the title.
  button("sbAdjust")->click();
  form->SelectNode(title);
  form->Timeline->RequestRepaint();
  drain();
  TLocalEditorForm* editor = form->Timeline->LocalEditor();
  ASSERT_EQ(editor->EditedNode(), title);
  editor->cbMode->setCurrentIndex(editor->cbMode->findText(QStringLiteral("Text")));
  editor->cbModeChange();
  form->Timeline->SetFramePos(Round((title->GetStart() + 0.5L) * form->Project->FPS));
  editor->RefreshSelection();
  ui->modalHandlers.push_back([](QDialog& d) {
    dynamic_cast<TSubtitleEditor&>(d).Memo1->setPlainText(QStringLiteral("The end"));
    return int(mrOk);
  });
  editor->sbAdd->click();
  drain();
  TTimeData* text = title->TimeData.FindByKind(pkText);
  ASSERT_EQ(text->Count(), 2);
  EXPECT_EQ(text->GetPoint(1)->Lines, QStringList{"The end"});
  button("sbArrange")->click();
  drain();

  // Export as Video: Motion JPEG in AVI with the project's sound as PCM, at the project's own
  // size and rate, into the file asked for; the progress dialog runs to its end.
  const QString output = dir.file("job.avi");
  const int32_t frames = form->Project->GetFrameCount();
  const QString sound = PcmFormatText(form->Project->AudioFormat);
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto& settings = dynamic_cast<TProjPropDlg&>(d);
    settings.rbAsAVI->click();
    int codec = settings.cbVidComp->count();
    while (--codec >= 0 &&
           form->Project->AviCompress->HandlerAt(codec) != MakeFourCC('M', 'J', 'P', 'G')) {
    }
    EXPECT_GE(codec, 0);
    settings.cbVidComp->setCurrentIndex(codec);
    settings.cbVidCompChange();
    settings.cbAudComp->setCurrentIndex(settings.cbAudComp->findData(1));
    settings.cbAudCompChange();
    EXPECT_GE(settings.cbAvailableAudFormat->findText(sound), 0) << sound.toStdString();
    settings.cbAvailableAudFormat->setCurrentText(sound);
    settings.cbWithSound->setChecked(true);
    settings.bOK->click();
    return settings.result();
  });
  ui->fileNames = {output};
  QString counter;
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto& progress = dynamic_cast<TExportProgress&>(d);
    const int result = d.exec();
    counter = progress.Label5->text();
    return result;
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("Export1")));
  EXPECT_EQ(counter, QStringLiteral("%1 of %1").arg(frames));
  EXPECT_EQ(form->Project->VideoHandler, MakeFourCC('M', 'J', 'P', 'G'));
  EXPECT_EQ(form->Project->Width, 160);
  EXPECT_EQ(form->Project->GetFPS(), 10);
  const auto video = kvtest::probeStream(output, "v");
  EXPECT_EQ(video.value("codec_name"), QStringLiteral("mjpeg"));
  EXPECT_EQ(video.value("width"), QStringLiteral("160"));
  EXPECT_EQ(video.value("nb_read_frames").toInt(), frames);
  const auto audio = kvtest::probeStream(output, "a");
  EXPECT_EQ(audio.value("codec_name"), QStringLiteral("pcm_s16le"));
  EXPECT_EQ(audio.value("sample_rate"), QStringLiteral("22050"));
  QByteArray messages;
  EXPECT_TRUE(kvtest::decodesCleanly(output, &messages)) << messages.toStdString();

  // Saved, opened again and saved again: the same bytes.
  const QString project = dir.file("job.mpr");
  ui->fileNames = {project};
  action("Saveas1")->trigger();
  drain();
  const QByteArray saved = kvtest::readAll(project);
  ASSERT_FALSE(saved.isEmpty());
  ui->answers = {mrOk};
  ui->fileNames = {project};
  action("Openproject1")->trigger();
  drain();
  ASSERT_EQ(childrenOf(form->Project->VideoTrack),
            (QStringList{"Movie: first.avi", "Horizontal slide", "Movie: second.avi"}));
  action("Saveproject1")->trigger();
  drain();
  EXPECT_EQ(kvtest::readAll(project), saved);
}

}  // namespace
