// The frames of the project as numbered picture files, written through the main window's
// playback: each file holds its frame at the project's size whatever the display's zoom, the
// range runs to the project's end whatever the stop points, skipping counts files, the slider
// gives the JPEG quality, and an export that ends early (a file that cannot be written, the
// user's stop, an error) says why.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "common/SmallDisk.h"
#include "editor/commands/ActionTable.h"
#include "editor/dialogs/MySeqDlg.h"
#include "project/MyExport.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

const TColor kColours[7] = {RGB(200, 0, 0),   RGB(0, 200, 0),   RGB(0, 0, 200), RGB(200, 200, 0),
                            RGB(0, 200, 200), RGB(200, 0, 200), RGB(90, 90, 90)};

class SeqExport : public MainFormTest {
 protected:
  // Seven clips of four frames each, every clip in a colour of its own: 28 frames.
  void colouredClips() {
    ASSERT_TRUE(form->Project->SetFrameFormat(64, 48, 16));
    for (const TColor c : kColours) addBlank(nullptr, 0.25L)->BackColor = c;
    form->RefreshControls(true);
    drain();
    ASSERT_EQ(form->Root().FrameCount(), 28);
  }
  static TColor colourOfFrame(int frame) { return kColours[frame / 4]; }

  // Export clips as bitmaps into dir/name with the dialog set by setup; the dialog's result.
  int exportFrames(const QString& name, std::function<void(TSeqDlg&)> setup,
                   const QString& base = QString()) {
    int result = -1;
    ui->modalHandlers.push_back([&](QDialog& d) {
      auto* dialog = dynamic_cast<TSeqDlg*>(&d);
      EXPECT_TRUE(dialog) << d.windowTitle().toStdString();
      if (!dialog) return int(mrCancel);
      dialog->eDir->setText(base.isEmpty() ? dir.path() : base);
      dialog->eFolderName->setText(name);
      dialog->cbOpenTarget->setChecked(false);
      setup(*dialog);
      dialog->bOK->click();
      progressText = dialog->lbProgress->text();
      result = dialog->result();
      return result;
    });
    EXPECT_TRUE(form->Actions->Run(QStringLiteral("ExportClipBMP")));
    return result;
  }

  QStringList filesIn(const QString& name) {
    return QDir(dir.file(name)).entryList(QDir::Files, QDir::Name);
  }

  QString progressText;
  kvtest::TempDir dir;
};

TEST(SeqNames, SixDigitsThenEightAndTheQualityOfTheSlider) {
  const struct {
    bool skipping;
    int32_t number;
    uint8_t format;
    const char* name;
  } names[] = {{false, 42, 0, "f/frame000042.jpg"},
               {false, 999999, 1, "f/frame999999.bmp"},
               {false, 1000000, 1, "f/frame01000000.bmp"},
               {true, 3, 0, "f/000003.jpg"},
               {true, 12345678, 0, "f/12345678.jpg"}};
  for (const auto& n : names)
    EXPECT_EQ(SequenceFileName(QStringLiteral("f/"), n.skipping, n.number, n.format), n.name);
  const struct { int position, quality; } qualities[] = {{1, 5}, {16, 80}, {20, 100}, {24, 100}};
  for (const auto& q : qualities) EXPECT_EQ(JpegQualityOf(q.position), q.quality) << q.position;
}

TEST_F(SeqExport, EachFileHoldsItsFrameFromTheFirstFrameOn) {
  colouredClips();
  form->Timeline->SetFramePos(9);
  ui->shown.clear();
  EXPECT_EQ(exportFrames(QStringLiteral("all"),
                         [](TSeqDlg& d) {
                           d.cbFormat->setCurrentIndex(1);  // BMP
                           d.rbFromStart->setChecked(true);
                           d.cbBack->setChecked(true);
                         }),
            int(mrOk));
  // The folder did not exist: the user was asked first.
  EXPECT_TRUE(ui->shown.contains(QStringLiteral("Folder ") + dir.file("all") +
                                 QStringLiteral("/ does not exists. Create first?")));
  const QStringList files = filesIn(QStringLiteral("all"));
  ASSERT_EQ(files.size(), 28);
  for (int n = 0; n < 28; ++n) {
    const QString file = QStringLiteral("frame%1.bmp").arg(n, 6, 10, QLatin1Char('0'));
    ASSERT_EQ(files[n], file);
    const QImage image(dir.file(QStringLiteral("all/") + file));
    ASSERT_EQ(image.size(), QSize(64, 48)) << n;
    const QRgb p = image.pixel(10, 10);
    EXPECT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), colourOfFrame(n)) << n;
  }
  EXPECT_EQ(progressText, QStringLiteral("Files Written: 28 of 28"));
  // Back where the cursor stood; the hooks are gone.
  EXPECT_EQ(form->Timeline->FramePos(), 9);
  EXPECT_FALSE(playCommands().SequenceLink.OnFrame);
  EXPECT_FALSE(playCommands().SequenceLink.OnPlayEnd);
}

TEST_F(SeqExport, SkippingNamesFilesByTheirCountAndStartsWhereAsked) {
  colouredClips();
  const struct {
    const char* folder;
    int skip;  // 0: every frame
    int from;  // -1: from the start
    QStringList files;
    QList<int> frames;  // the frame each file holds
  } cases[] = {
      {"skip10", 10, -1, {"000001.jpg", "000002.jpg", "000003.jpg"}, {0, 10, 20}},
      {"skip4from5",
       4,
       5,
       {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg", "000005.jpg", "000006.jpg"},
       {5, 9, 13, 17, 21, 25}},
      {"from24",
       0,
       24,
       {"frame000024.jpg", "frame000025.jpg", "frame000026.jpg", "frame000027.jpg"},
       {24, 25, 26, 27}},
  };
  for (const auto& c : cases) {
    form->Timeline->SetFramePos(c.from < 0 ? 13 : c.from);
    exportFrames(c.folder, [&](TSeqDlg& d) {
      d.cbFormat->setCurrentIndex(0);
      d.tbCompress->setValue(20);
      (c.skip ? d.rbSkip : d.rbComplete)->setChecked(true);
      d.seSkip->setValue(c.skip ? c.skip : 10);
      (c.from < 0 ? d.rbFromStart : d.rbFromCurrent)->setChecked(true);
    });
    EXPECT_EQ(filesIn(c.folder), c.files) << c.folder;
    EXPECT_EQ(progressText, QStringLiteral("Files Written: %1 of %1").arg(c.files.size()))
        << c.folder;
    for (int i = 0; i < c.files.size() && i < c.frames.size(); ++i) {
      const QRgb p = QImage(dir.file(QString(c.folder) + "/" + c.files[i])).pixel(10, 10);
      const TColor expected = colourOfFrame(c.frames[i]);
      EXPECT_NEAR(qRed(p), GetRValue(expected), 6) << c.folder << " " << i;
      EXPECT_NEAR(qGreen(p), GetGValue(expected), 6) << c.folder << " " << i;
      EXPECT_NEAR(qBlue(p), GetBValue(expected), 6) << c.folder << " " << i;
    }
  }
  // The slider's rough end makes smaller files than its fine end.
  form->Timeline->SetFramePos(0);
  exportFrames(QStringLiteral("rough"), [](TSeqDlg& d) { d.tbCompress->setValue(1); });
  const qint64 rough = QFileInfo(dir.file("rough/frame000000.jpg")).size();
  const qint64 fine = QFileInfo(dir.file("skip10/000001.jpg")).size();
  EXPECT_GT(rough, 0);
  EXPECT_LT(rough, fine);
}

TEST_F(SeqExport, AFileThatCannotBeWrittenStopsTheExportWithAMessage) {
  colouredClips();
  // Where frame 5 should go stands a folder.
  ASSERT_TRUE(QDir().mkpath(dir.file("blocked/frame000005.bmp")));
  ui->shown.clear();
  const int result =
      exportFrames(QStringLiteral("blocked"), [](TSeqDlg& d) { d.cbFormat->setCurrentIndex(1); });
  EXPECT_NE(result, int(mrOk));
  ASSERT_EQ(ui->shown.size(), 2);  // the dialog and the message
  EXPECT_TRUE(ui->shown[1].startsWith(QStringLiteral("Fail to write ") +
                                      dir.file("blocked/frame000005.bmp")))
      << ui->shown[1].toStdString();
  EXPECT_TRUE(ui->shown[1].endsWith(QStringLiteral("5 files were written.")));
  EXPECT_EQ(filesIn(QStringLiteral("blocked")).size(), 5);
  EXPECT_FALSE(playCommands().SequenceLink.OnFrame);
  EXPECT_FALSE(playCommands().Playing());
}

TEST_F(SeqExport, FilesHaveTheProjectsFrameSizeAndPictureAtEveryZoom) {
  // A picture with detail, which any scaling on the way would change.
  const QString movie = kvtest::makeTestMovie(dir.file("src.avi"), QStringLiteral("testsrc"),
                                              QSize(64, 48), 1, 10, false);
  ASSERT_FALSE(movie.isEmpty());
  ASSERT_TRUE(form->Project->SetFrameFormat(64, 48, 10));
  auto* clip = static_cast<TMovieNode*>(form->Root().AddNode(
      amLastChild, nkMovie, QStringLiteral("Movie"), form->Project->VideoTrack->TreeNode));
  clip->SetFileName(movie);
  form->RefreshControls(true);
  drain();
  const int32_t frames = form->Root().FrameCount();
  ASSERT_EQ(frames, 10);
  // The project's own frames, rendered apart from any display.
  std::vector<QImage> expected;
  for (int32_t f = 0; f < frames; ++f) {
    TBitmap frame(64, 48);
    TOutputRun run(*form->Project, omPreview);
    ASSERT_TRUE(form->Project->RenderFrame(&frame, false, Extended(f) / 10, true));
    expected.push_back(frame.asImage().convertToFormat(QImage::Format_RGB32));
  }
  ASSERT_NE(expected[0], expected[5]);

  const struct {
    QAction* zoom;
    const char* folder;
    QSize display;
  } zooms[] = {{action("N25percent1"), "z25", {16, 12}},
               {action("N100percent1"), "z100", {64, 48}},
               {action("N200percent1"), "z200", {128, 96}},
               {action("Fittowindow1"), "fit", {}}};
  for (const auto& z : zooms) {
    z.zoom->trigger();
    drain();
    if (z.display.isValid()) {
      EXPECT_EQ(control<TImagePanel>("VideoImage")->size(), z.display) << z.folder;
    } else {
      EXPECT_GT(control<TImagePanel>("VideoImage")->width(), 64);
    }
    form->Timeline->SetFramePos(0);
    exportFrames(z.folder, [](TSeqDlg& d) { d.cbFormat->setCurrentIndex(1); });
    const QStringList files = filesIn(z.folder);
    ASSERT_EQ(files.size(), frames) << z.folder;
    for (int32_t f = 0; f < frames; ++f) {
      const QImage image = QImage(dir.file(QString(z.folder) + "/" + files[f]))
                               .convertToFormat(QImage::Format_RGB32);
      EXPECT_EQ(image.size(), QSize(64, 48)) << z.folder << " " << f;
      EXPECT_TRUE(image == expected[size_t(f)]) << z.folder << " frame " << f;
    }
  }
}

TEST_F(SeqExport, TheWholeProjectWhateverTheStopPointsAndAnEarlyEndSaysWhy) {
  colouredClips();
  // Two stop points: playing would stop at the first one after the cursor.
  form->Project->Pegs.AddPoint(0.5L);
  form->Project->Pegs.AddPoint(1.0L);
  const struct {
    int from;  // -1: from the start
    int first;
  } cases[] = {{-1, 0}, {10, 10}};
  for (const auto& c : cases) {
    form->Timeline->SetFramePos(c.from < 0 ? 12 : c.from);
    ui->shown.clear();
    const QString folder = QStringLiteral("stops%1").arg(c.first);
    EXPECT_EQ(exportFrames(folder,
                           [&](TSeqDlg& d) {
                             d.cbFormat->setCurrentIndex(1);
                             d.rbComplete->setChecked(true);
                             (c.from < 0 ? d.rbFromStart : d.rbFromCurrent)->setChecked(true);
                           }),
              int(mrOk));
    const QStringList files = filesIn(folder);
    ASSERT_EQ(files.size(), 28 - c.first) << c.first;
    EXPECT_EQ(files.first(), QStringLiteral("frame%1.bmp").arg(c.first, 6, 10, QLatin1Char('0')));
    EXPECT_EQ(files.last(), QStringLiteral("frame000027.bmp"));
    EXPECT_EQ(ui->shown.size(), 2);  // the dialog and the question to create the folder
  }

  // Stopped by the user after six files, and ended by an error after twelve: each says so.
  const struct {
    const char* folder;
    bool userStops;
    QString message;
  } ends[] = {
      {"stopped", true, "The export was stopped at frame 6. 6 of 28 files were written."},
      {"failed", false,
       "The export stopped at frame 12: Stream read error. 12 of 28 files were written."},
  };
  const auto play = playCommands().SequenceLink.PlayControl;
  for (const auto& e : ends) {
    TSeqDlg* dialog = nullptr;
    // Watches the frames on their way to the dialog once the export has set its hook.
    playCommands().SequenceLink.PlayControl = [&](bool on) {
      if (on) {
        auto save = playCommands().SequenceLink.OnFrame;
        playCommands().SequenceLink.OnFrame = [&, save](int32_t frame, const TBitmap& picture) {
          if (frame == 12 && !e.userStops) throw EReadError(kStreamReadError);
          save(frame, picture);
          if (frame == 5 && e.userStops) dialog->bCancel->click();
        };
      }
      play(on);
    };
    form->Timeline->SetFramePos(0);
    ui->shown.clear();
    const int result = exportFrames(e.folder, [&](TSeqDlg& d) {
      dialog = &d;
      d.cbFormat->setCurrentIndex(1);
    });
    EXPECT_NE(result, int(mrOk)) << e.folder;
    EXPECT_EQ(filesIn(e.folder).size(), e.userStops ? 6 : 12) << e.folder;
    ASSERT_FALSE(ui->shown.isEmpty());
    EXPECT_EQ(ui->shown.last(), e.message);
    EXPECT_FALSE(playCommands().Playing());
    EXPECT_FALSE(playCommands().SequenceLink.OnFrame);
  }
  playCommands().SequenceLink.PlayControl = play;
}

// A disk that fills up: the export stops at the first file that does not fit, says which and why,
// and every file before it is whole; none is left empty or cut.
TEST_F(SeqExport, AFullDiskStopsTheExportAndKeepsTheFilesBeforeWhole) {
  colouredClips();
  for (int format : {0, 1}) {
    SCOPED_TRACE(format == 0 ? "JPEG" : "BMP");
    kvtest::SmallDisk disk(format == 0 ? 6 * 1024 : 40 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_TRUE(QDir().mkpath(disk.file("full")));
    form->Timeline->SetFramePos(0);
    ui->shown.clear();
    const int result = exportFrames(
        QStringLiteral("full"), [format](TSeqDlg& d) { d.cbFormat->setCurrentIndex(format); },
        disk.file(QString()));
    EXPECT_NE(result, int(mrOk));
    const QStringList files = QDir(disk.file("full")).entryList(QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 0);
    ASSERT_LT(files.size(), 28);
    for (int n = 0; n < files.size(); ++n) {
      const QString file = QStringLiteral("frame%1.").arg(n, 6, 10, QLatin1Char('0')) +
                           (format == 0 ? "jpg" : "bmp");
      ASSERT_EQ(files[n], file);
      EXPECT_EQ(QImage(disk.file("full/" + file)).size(), QSize(64, 48)) << n;
    }
    const QString failed = disk.file("full/") +
                           QStringLiteral("frame%1.").arg(files.size(), 6, 10, QLatin1Char('0')) +
                           (format == 0 ? "jpg" : "bmp");
    ASSERT_EQ(ui->shown.size(), 2);  // the dialog and the message
    EXPECT_EQ(ui->shown[1], WriteFailedText(failed, QStringLiteral("the disk is full")) +
                                QStringLiteral(" %1 files were written.").arg(files.size()))
        << ui->shown[1].toStdString();
    EXPECT_FALSE(playCommands().Playing());
  }
}

TEST_F(SeqExport, TheFolderNameAndTheRequiredFields) {
  colouredClips();
  ui->modalHandlers.push_back([this](QDialog& d) {
    auto& s = dynamic_cast<TSeqDlg&>(d);
    // A new unique name is proposed; the folder is the user's own.
    EXPECT_FALSE(s.eFolderName->text().isEmpty());
    EXPECT_FALSE(s.eDir->text().startsWith(QCoreApplication::applicationDirPath()));
    s.eFolderName->clear();
    QTest::keyClicks(s.eFolderName, "a.b/c");
    EXPECT_EQ(s.eFolderName->text(), QStringLiteral("abc"));
    EXPECT_EQ(ui->beeps, 2);
    EXPECT_FALSE(s.seSkip->isEnabled());
    s.rbSkip->setChecked(true);
    EXPECT_TRUE(s.seSkip->isEnabled());
    s.cbFormat->setCurrentIndex(1);
    EXPECT_FALSE(s.tbCompress->isEnabled());
    // A long folder shows whole: the dialog widens for it.
    s.eDir->setText(
        QStringLiteral("/home/someone/Pictures/Holidays 2024/In the mountains/"
                       "Exported frames of the second week/"));
    s.show();
    QCoreApplication::processEvents();
    const int frame = s.eDir->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, s.eDir);
    EXPECT_GE(s.eDir->width() - 2 * frame, s.eDir->fontMetrics().horizontalAdvance(s.eDir->text()));
    EXPECT_TRUE(s.grab().save(kvtest::screenshotFile(QStringLiteral("bitmap-export.png"))));
    s.eFolderName->setText(QStringLiteral("  "));
    s.bOK->click();
    s.eDir->setText(QStringLiteral(" "));
    s.bOK->click();
    s.bCancel->click();
    return s.result();
  });
  ui->shown.clear();
  form->Actions->Run(QStringLiteral("ExportClipBMP"));
  EXPECT_EQ(ui->shown, (QStringList{"Export as bitmap sequence", "Subdirectory name is empty",
                                    "Output location is empty"}));
}

}  // namespace
