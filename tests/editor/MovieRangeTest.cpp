// The movie range dialog on a movie made by ffmpeg: the exact frame of the track bar's position,
// the step buttons, a custom start and end written into the clip, Cancel leaving the clip as it
// was, a start at or after the end refused, a sound file counted in milliseconds, and a file
// that cannot be opened.
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "editor/commands/ActionTable.h"
#include "editor/dialogs/MyMovieRangeDlg.h"
#include "editor/timeline/MyTrackDraw.h"
#include "editor/timeline/TimelineMenu.h"
#include "media/MyAVIReader.h"
#include "project/MySoundNode.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

class MovieRange : public MainFormTest {
 protected:
  // seconds of a 64 x 48 test picture at 10 frames per second with a tone, as a clip.
  TTreeNodeData* movieClip(const QString& name, int seconds = 2) {
    const QString file = kvtest::makeTestMovie(dir.file(name), QStringLiteral("testsrc"),
                                               QSize(64, 48), seconds, 10, true);
    EXPECT_FALSE(file.isEmpty());
    return clipOf(nkMovie, file);
  }
  TTreeNodeData* clipOf(TNodeKind kind, const QString& file) {
    TTreeNodeData* node = form->Root().AddNode(amLastChild, kind, QStringLiteral("Clip"),
                                               form->Project->VideoTrack->TreeNode);
    node->SetFileName(file);
    form->RefreshControls(true);
    form->SelectNode(node);
    drain();
    return node;
  }
  static TPartialInfo& rangeOf(TTreeNodeData* node) {
    return dynamic_cast<TCustomDurableNode*>(node)->Range;
  }
  QByteArray projectBytes() { return kvtest::projectBytes(*form->Project); }
  void onRange(std::function<int(TMovieRangeDlg&)> handler) {
    kvtest::expectDialog<TMovieRangeDlg>(ui.get(), std::move(handler));
  }
  static int ok(TMovieRangeDlg& d) {
    d.bOK1->click();
    return d.result();
  }

  kvtest::TempDir dir;
};

TEST_F(MovieRange, StepsAndACustomStartAndEndMakeTheClipsRange) {
  TTreeNodeData* clip = movieClip(QStringLiteral("steps.avi"));
  TAviReader reader;
  ASSERT_TRUE(reader.Open(dir.file("steps.avi")));
  onRange([&](TMovieRangeDlg& d) {
    EXPECT_EQ(d.FrameCount(), 20);
    EXPECT_DOUBLE_EQ(double(d.Fps()), 10.0);
    EXPECT_EQ(d.FineStepFrames(), 2);  // a fifth of a second
    EXPECT_TRUE(d.rbStartDefault->isChecked());
    EXPECT_TRUE(d.rbEndDefault->isChecked());
    EXPECT_EQ(d.eStartCustom->text(), QStringLiteral("0h:00m:00s:00ms"));
    EXPECT_EQ(d.eEndCustom->text(), QStringLiteral("0h:00m:02s:00ms"));
    d.sbLast1->click();
    EXPECT_EQ(d.TrackBar1->value(), 20);
    d.sbFirst1->click();
    EXPECT_EQ(d.TrackBar1->value(), 0);
    QTest::mousePress(d.SpeedButton2, Qt::LeftButton);
    QTest::mouseRelease(d.SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(d.TrackBar1->value(), 2);
    QTest::mousePress(d.SpeedButton2, Qt::LeftButton);
    QTest::mouseRelease(d.SpeedButton2, Qt::LeftButton);
    QTest::mousePress(d.sbBefore, Qt::LeftButton);
    QTest::mouseRelease(d.sbBefore, Qt::LeftButton);
    EXPECT_EQ(d.TrackBar1->value(), 2);
    // "Locate" on the default end: the last position.
    d.sbLocateEnd->click();
    EXPECT_EQ(d.TrackBar1->value(), 20);
    // The player shows the exact frame of the position.
    d.TrackBar1->setValue(7);
    TBitmap frame7;
    EXPECT_TRUE(reader.GetFrame(7, frame7));
    EXPECT_TRUE(d.WMP1->Picture.samePixels(frame7));
    EXPECT_EQ(d.StatusText(0), QStringLiteral("0h:00m:00s:70ms [7]"));
    // "Custom" alone keeps the start at the beginning.
    d.rbStartCustom->click();
    EXPECT_TRUE(rangeOf(clip).FromStart);
    d.sbCustomStart->click();
    EXPECT_TRUE(d.rbStartCustom->isChecked());
    EXPECT_EQ(d.eStartCustom->text(), QStringLiteral("0h:00m:00s:70ms"));
    d.TrackBar1->setValue(15);
    d.sbCustomEnd->click();
    EXPECT_EQ(d.eEndCustom->text(), QStringLiteral("0h:00m:01s:50ms"));
    d.sbLocateStart->click();
    EXPECT_EQ(d.TrackBar1->value(), 7);
    // Both times show whole, at the dialog's own size.
    d.show();
    QCoreApplication::processEvents();
    for (QLineEdit* box : {d.eStartCustom, d.eEndCustom}) {
      const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
      EXPECT_GE(box->width() - 2 * frame, box->fontMetrics().horizontalAdvance(box->text()))
          << box->objectName().toStdString();
    }
    EXPECT_TRUE(d.grab().save(kvtest::screenshotFile(QStringLiteral("movie-range.png"))));
    return ok(d);
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("sbRange")));
  const TPartialInfo& r = rangeOf(clip);
  EXPECT_FALSE(r.FromStart);
  EXPECT_DOUBLE_EQ(double(r.StartTime), 0.7);
  EXPECT_FALSE(r.ToEnd);
  EXPECT_DOUBLE_EQ(double(r.EndTime), 1.5);
  EXPECT_NEAR(double(clip->GetDuration()), 0.8, 1e-9);
  EXPECT_EQ(form->Timeline->MaxFrames(), 12);  // 0.8 s at the project's 15 frames per second

  // Opened again, the dialog shows the range the clip has.
  onRange([](TMovieRangeDlg& d) {
    EXPECT_TRUE(d.rbStartCustom->isChecked());
    EXPECT_TRUE(d.rbEndCustom->isChecked());
    EXPECT_EQ(d.eStartCustom->text(), QStringLiteral("0h:00m:00s:70ms"));
    d.rbEndDefault->click();
    EXPECT_EQ(d.eEndCustom->text(), QStringLiteral("0h:00m:02s:00ms"));
    return ok(d);
  });
  form->ShowMovieRange();
  EXPECT_TRUE(rangeOf(clip).ToEnd);
}

TEST_F(MovieRange, CancelLeavesTheClipAsItWasAndAStartAtTheEndIsRefused) {
  TTreeNodeData* clip = movieClip(QStringLiteral("cancel.avi"));
  const QByteArray before = projectBytes();
  onRange([](TMovieRangeDlg& d) {
    d.TrackBar1->setValue(4);
    d.sbCustomStart->click();
    d.TrackBar1->setValue(9);
    d.sbCustomEnd->click();
    d.bCancel->click();
    return d.result();
  });
  form->ShowMovieRange();
  EXPECT_EQ(projectBytes(), before);
  EXPECT_TRUE(rangeOf(clip).FromStart);

  const QString refusal = QStringLiteral("The starting point must come before the ending point");
  ui->shown.clear();
  onRange([&](TMovieRangeDlg& d) {
    d.TrackBar1->setValue(12);
    d.sbCustomStart->click();
    d.sbCustomEnd->click();
    EXPECT_NE(ok(d), int(mrOk));  // at the end
    d.TrackBar1->setValue(5);
    d.sbCustomEnd->click();
    EXPECT_NE(ok(d), int(mrOk));  // after it
    d.TrackBar1->setValue(20);
    d.sbCustomStart->click();
    d.rbEndDefault->click();
    EXPECT_NE(ok(d), int(mrOk));  // at the movie's end
    d.TrackBar1->setValue(18);
    d.sbCustomStart->click();
    return ok(d);
  });
  form->ShowMovieRange();
  EXPECT_EQ(ui->shown, (QStringList{"Movie range settings", refusal, refusal, refusal}));
  EXPECT_DOUBLE_EQ(double(rangeOf(clip).StartTime), 1.8);
  EXPECT_TRUE(rangeOf(clip).ToEnd);
}

TEST_F(MovieRange, PlayingMovesTheTrackBarWithTheClock) {
  movieClip(QStringLiteral("play.avi"));
  onRange([this](TMovieRangeDlg& d) {
    d.TrackBar1->setValue(3);
    d.sbPlay1->click();
    EXPECT_TRUE(d.Playing());
    ui->sleep(500);
    d.TrackTimer1Timer();
    EXPECT_EQ(d.TrackBar1->value(), 8);
    ui->sleep(5000);
    d.TrackTimer1Timer();
    EXPECT_EQ(d.TrackBar1->value(), 20);  // played to the end, and stopped
    EXPECT_FALSE(d.Playing());
    EXPECT_TRUE(d.sbStop1->isChecked());
    return int(mrCancel);
  });
  form->ShowMovieRange();
}

TEST_F(MovieRange, ASoundFileCountsMillisecondsAndABrokenFileIsReported) {
  const QString wav = dir.file("tone.wav");
  ASSERT_EQ(kvtest::runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                       "sine=frequency=440:sample_rate=22050", "-t",
                                                       "1.5", "-c:a", "pcm_s16le", wav})
                .exitCode,
            0);
  TTreeNodeData* sound = clipOf(nkSound, wav);
  ASSERT_TRUE(dynamic_cast<TCustomSoundNode*>(sound));
  onRange([](TMovieRangeDlg& d) {
    EXPECT_EQ(d.FrameCount(), 1500);
    EXPECT_DOUBLE_EQ(double(d.Fps()), 1000.0);
    EXPECT_EQ(d.FineStepFrames(), 200);
    d.TrackBar1->setValue(250);
    d.sbCustomStart->click();
    EXPECT_EQ(d.eStartCustom->text(), QStringLiteral("0h:00m:00s:25ms"));
    return ok(d);
  });
  form->ShowMovieRange();
  EXPECT_DOUBLE_EQ(double(rangeOf(sound).StartTime), 0.25);

  // A clip whose file is no movie: a message, no dialog, the clip unchanged.
  TTreeNodeData* clip = movieClip(QStringLiteral("broken.avi"));
  QFile broken(dir.file("broken.avi"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("RIFF not a movie");
  broken.close();
  const TPartialInfo before = rangeOf(clip);
  ui->shown.clear();
  form->ShowMovieRange();
  EXPECT_EQ(ui->shown.join("|").toStdString(),
            (QStringLiteral("Can not open ") + dir.file("broken.avi")).toStdString());
  EXPECT_TRUE(rangeOf(clip) == before);
}

TEST_F(MovieRange, TheViewerIsOfferedOnlyForAClipWithASource) {
  // A blank clip of a second, then a movie of two.
  addBlank(nullptr, 1);
  TTreeNodeData* movie = movieClip(QStringLiteral("viewer.avi"));
  TTimeline* tl = form->Timeline;
  const int y = tl->TrackDraw()->TrackTop() + 10;
  // Right-clicks the clip at time t, opens "Mark-in and Mark-out" with the keys and clicks
  // "Use viewer for marking"; whether it was enabled.
  const auto viewerAt = [&](Extended t) {
    const QPoint p = tl->Axis().SecondsToPixel(t, y);
    const QPoint global = tl->Image1->mapToGlobal(p);
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress}) {
      QMouseEvent press(type, QPointF(p), QPointF(global),
                        type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton,
                        type == QEvent::MouseMove ? Qt::NoButton : Qt::RightButton, Qt::NoModifier);
      QApplication::sendEvent(tl->Image1, &press);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), QPointF(global), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(tl->Image1, &release);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, p, global);
    QApplication::sendEvent(tl->Image1, &menu);
    EXPECT_TRUE(kvtest::waitUntil([&] { return tl->Menu()->PopTrack->isVisible(); }));
    for (int i = 0; i < 20 && tl->Menu()->PopTrack->activeAction() !=
                                  tl->Menu()->MarkinandMarkout1->menuAction();
         ++i)
      QTest::keyClick(tl->Menu()->PopTrack, Qt::Key_Down);
    QTest::keyClick(tl->Menu()->PopTrack, Qt::Key_Right);
    EXPECT_TRUE(kvtest::waitUntil([&] { return tl->Menu()->MarkinandMarkout1->isVisible(); }));
    const bool enabled = tl->Menu()->Useviewerformarking1->isEnabled();
    QTest::mouseClick(
        tl->Menu()->MarkinandMarkout1, Qt::LeftButton, Qt::NoModifier,
        tl->Menu()->MarkinandMarkout1->actionGeometry(tl->Menu()->Useviewerformarking1).center());
    // A disabled item leaves the menus open: they go with Escape.
    for (QMenu* m : {tl->Menu()->MarkinandMarkout1, tl->Menu()->PopTrack})
      if (m->isVisible()) QTest::keyClick(m, Qt::Key_Escape);
    drain();
    return enabled;
  };

  ui->shown.clear();
  EXPECT_FALSE(viewerAt(0.5L));
  EXPECT_TRUE(ui->shown.isEmpty()) << ui->shown.join("|").toStdString();

  bool opened = false;
  onRange([&](TMovieRangeDlg& d) {
    opened = true;
    d.bCancel->click();
    return d.result();
  });
  EXPECT_TRUE(viewerAt(2));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(movie->Selected);
  EXPECT_EQ(ui->shown, QStringList{"Movie range settings"});
  ui->modalHandlers.clear();
}

}  // namespace
