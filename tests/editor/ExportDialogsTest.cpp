// The output settings dialog and the movie export through the main window: presets and Cancel of
// the settings (their checks: OutputSettingsTest), exports to each format checked by ffprobe, the
// range between two stop points, a stopped export and the estimate of the time left, and the
// project's sound format in the file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "editor/commands/ActionTable.h"
#include "editor/dialogs/MyExportProgress.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MyPropDlg.h"
#include "media/MyAVICompress.h"
#include "media/MyCommonParams.h"
#include "media/MyWMF.h"
#include "media/WaveFormat.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

QString screenshots() {
  // Screenshots go into the build directory; mkpath also succeeds when the directory already
  // exists.
  const QString dir = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

// Drives the real export through the main window, with ScriptedUi answering each modal dialog in
// the order they appear.
class ExportDialogs : public MainFormTest {
 protected:
  // Byte-for-byte comparison of the project as its file would hold it is how the tests detect any
  // change.
  QByteArray projectBytes() { return kvtest::projectBytes(*form->Project); }

  // The next settings dialog runs handler; its result closes it.
  void onSettings(std::function<int(TProjPropDlg&)> handler) {
    kvtest::expectDialog<TProjPropDlg>(ui.get(), std::move(handler));
  }

  // Custom size and rate typed into the dialog.
  static void customFormat(TProjPropDlg& d, const char* w, const char* h, const char* fps) {
    // Index 0 is "Custom" in both combos; only then are the typed width, height and rate used.
    d.cbVideoSize->setCurrentIndex(0);
    d.cbFPSSize->setCurrentIndex(0);
    d.eProjWidth->setText(w);
    d.eProjHeight->setText(h);
    d.eProjFPS->setText(fps);
  }

  // Maps a FourCC to the index of the compressor combo through the project's compressor list; -1
  // when none matches, which leaves the combo without a selection.
  int codecIndex(TProjPropDlg& d, uint32_t handler) {
    for (int i = 0; i < d.cbVidComp->count(); ++i)
      if (form->Project->AviCompress->HandlerAt(i) == handler) return i;
    return -1;
  }

  // Export as Video with the settings handler, to file; the progress dialog runs as the user
  // sees it. Returns the progress dialog's result.
  int exportTo(const QString& file, std::function<int(TProjPropDlg&)> settings) {
    // The handlers are queued in the order the export opens its dialogs: settings, then the file
    // name, then the progress dialog.
    onSettings(std::move(settings));
    ui->fileNames.push_back(file);
    int result = -1;
    // result is captured by reference; this is safe because Run blocks until the progress dialog
    // has closed, before exportTo returns.
    ui->modalHandlers.push_back([this, &result](QDialog& d) {
      progress = dynamic_cast<TExportProgress*>(&d);
      EXPECT_TRUE(progress) << d.windowTitle().toStdString();
      // The hook is attached only when one was set, and the Running check keeps it from firing as
      // the bar is reset after the export ends.
      if (progress && onWritten)
        QObject::connect(progress->ProgressBar1, &QProgressBar::valueChanged, progress,
                         [this](int written) {
                           if (progress->Running()) onWritten(*progress, written);
                         });
      // The progress dialog is executed for real, so the export runs in its event loop just as the
      // user would see it.
      result = d.exec();
      // The counter and the range are read before progress is cleared, while the dialog object
      // still exists.
      lastCounter = progress ? progress->Label5->text() : QString();
      range = progress ? std::make_pair(progress->FirstFrame(), progress->FrameCount())
                       : std::make_pair(-1, -1);
      progress = nullptr;
      return result;
    });
    rendered.clear();
    // Export1 runs synchronously through the action table.
    EXPECT_TRUE(form->Actions->Run(QStringLiteral("Export1")));
    return result;
  }

  // After each frame the export wrote, with the frames written so far.
  void duringExport(std::function<void(TExportProgress&, int written)> hook) {
    onWritten = std::move(hook);
  }

  // Hook set by duringExport; it stays set for every later export of the same test.
  std::function<void(TExportProgress&, int)> onWritten;
  TExportProgress* progress = nullptr;
  QString lastCounter;
  std::pair<int32_t, int32_t> range;  // first frame and frames of the last export
  kvtest::TempDir dir;
};

// A preset is shown only when the stored preset and the values agree: preset 20 with 720 x 480
// shows Custom, and rate preset 10 with 30 fps shows Custom while 29.97 shows NTSC.
TEST_F(ExportDialogs, SettingsShowTheMatchingPresets) {
  const struct {
    int32_t width, height, sizePreset;
    Extended fps;
    int32_t ratePreset;
    const char* size;
    const char* rate;
  } cases[] = {
      {720, 480, 20, 15, 40, "Custom", "Simple (internet)"},
      {720, 576, 20, 25, 20, "DV PAL 720 x 576 pixels", "Standard for PAL"},
      {320, 240, 50, 29.97L, 10, "Common AVI 320 x 240 pixels", "Standard for NTSC"},
      {320, 240, 50, 30, 10, "Common AVI 320 x 240 pixels", "Custom"},
  };
  for (const auto& c : cases) {
    TProjectNode* p = form->Project;
    p->FrameSizePreset = c.sizePreset;
    p->FrameRatePreset = c.ratePreset;
    ASSERT_TRUE(p->SetFrameFormat(c.width, c.height, c.fps));
    onSettings([&](TProjPropDlg& d) {
      EXPECT_EQ(d.cbVideoSize->currentText(), c.size);
      EXPECT_EQ(d.cbFPSSize->currentText(), c.rate);
      // Only "Custom" lets the values be typed.
      EXPECT_EQ(d.eProjWidth->isEnabled(), d.cbVideoSize->currentIndex() == 0);
      EXPECT_EQ(d.eProjFPS->isEnabled(), d.cbFPSSize->currentIndex() == 0);
      EXPECT_EQ(d.eProjWidth->text(), QString::number(c.width));
      // With 'g' and 8 significant digits, 29.97 is shown as "29.97", not as its long binary
      // expansion.
      EXPECT_EQ(d.eProjFPS->text(), QString::number(double(c.fps), 'g', 8));
      return int(mrCancel);
    });
    TProjPropDlg dialog;
    // A cancelled dialog makes Execute return false.
    EXPECT_FALSE(dialog.Execute(p));
  }
  // Choosing a preset puts its values in.
  onSettings([](TProjPropDlg& d) {
    // Combo index 1 is 720 x 480 at 29.97, and the project stores it as preset number 10 for both
    // size and rate.
    d.cbVideoSize->setCurrentIndex(1);
    d.cbFPSSize->setCurrentIndex(1);
    EXPECT_EQ(d.eProjWidth->text(), QStringLiteral("720"));
    EXPECT_EQ(d.eProjHeight->text(), QStringLiteral("480"));
    EXPECT_EQ(d.eProjFPS->text(), QStringLiteral("29.97"));
    d.bOK->click();
    return d.result();
  });
  TProjPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(form->Project));
  EXPECT_EQ(form->Project->Width, 720);
  EXPECT_EQ(form->Project->FrameSizePreset, 10);
  EXPECT_EQ(form->Project->FrameRatePreset, 10);
  EXPECT_DOUBLE_EQ(double(form->Project->FPS), 29.97);
}

// Every control is changed, and the compressor is chosen through its change handler, to show that
// the dialog edits its copy and not the project.
TEST_F(ExportDialogs, SettingsEditACopySoCancelChangesNothing) {
  const QByteArray before = projectBytes();
  const uint32_t handler = form->Project->AviCompress->GetSelectedHandler();
  // Everything changed, another compressor chosen, then Cancel: not a byte differs and the
  // compressor chosen before is still chosen; nothing of the project changed on the way either.
  onSettings([&](TProjPropDlg& d) {
    d.rbAsGif->click();
    customFormat(d, "200", "100", "12");
    d.cbWithSound->setChecked(!d.cbWithSound->isChecked());
    d.mDescriptions->setPlainText(QStringLiteral("changed"));
    d.rbAsAVI->click();
    d.cbVidComp->setCurrentIndex(codecIndex(d, MakeFourCC('M', 'J', 'P', 'G')));
    // The change handler is called by the test itself after setting the index.
    d.cbVidCompChange();
    EXPECT_TRUE(d.sbSetVideoCompress->isEnabled());  // its options can be set before OK
    // Edited() holds the dialog's copy, which already has the new compressor while the project
    // keeps the old one.
    EXPECT_EQ(d.Edited().VideoHandler, MakeFourCC('M', 'J', 'P', 'G'));
    EXPECT_EQ(form->Project->AviCompress->GetSelectedHandler(), handler);
    EXPECT_EQ(projectBytes(), before);
    d.bCancel->click();
    return d.result();
  });
  TProjPropDlg dialog;
  EXPECT_FALSE(dialog.Execute(form->Project));
  EXPECT_EQ(projectBytes(), before);
  EXPECT_EQ(form->Project->AviCompress->GetSelectedHandler(), handler);
}

// Typed text is filtered as it arrives, not when OK is pressed.
TEST_F(ExportDialogs, SettingsKeepTypedNumbersClean) {
  onSettings([](TProjPropDlg& d) {
    d.cbVideoSize->setCurrentIndex(0);
    d.cbFPSSize->setCurrentIndex(0);
    d.eProjWidth->clear();
    // Non-digits are dropped: "6x4o0" becomes "640".
    QTest::keyClicks(d.eProjWidth, "6x4o0");
    EXPECT_EQ(d.eProjWidth->text(), QStringLiteral("640"));
    d.eProjHeight->selectAll();
    // An emptied field shows "0".
    QTest::keyClick(d.eProjHeight, Qt::Key_Backspace);
    EXPECT_EQ(d.eProjHeight->text(), QStringLiteral("0"));
    // The rate keeps its digits, with a point whatever separator was typed.
    d.eProjFPS->clear();
    QTest::keyClicks(d.eProjFPS, "23,976");
    EXPECT_EQ(d.eProjFPS->text(), QStringLiteral("23.976"));
    // Height ends up as 480 after the digits are typed behind the "0".
    QTest::keyClicks(d.eProjHeight, "480");
    d.bOK->click();
    return d.result();
  });
  TProjPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(form->Project));
  EXPECT_EQ(form->Project->Width, 640);
  EXPECT_EQ(form->Project->Height, 480);
  EXPECT_DOUBLE_EQ(double(form->Project->FPS), 23.976);
}

TEST_F(ExportDialogs, WindowsMediaTakesTheProfilesFormatWithItsSoundRateMixable) {
  const struct {
    int32_t rate, mixed;
  } rates[] = {{48000, 44100}, {44100, 44100}, {32000, 22050}, {22050, 22050},
               {16000, 11025}, {11025, 11025}, {8000, 8000}};
  // Profile rates map to rates the project can mix: 48000 to 44100, 32000 to 22050, 16000 to
  // 11025; 44100, 22050, 11025 and 8000 stay as they are.
  for (const auto& r : rates) EXPECT_EQ(ProjectRateOfProfile(r.rate), r.mixed) << r.rate;

  // The rate table needs no encoder, so it is checked before the skip.
  if (!TWMFBase::Available()) GTEST_SKIP() << "no Windows Media encoders";
  // A 48000 Hz project shows that OK takes the profile's mixable rate, 44100, rather than keeping
  // its own.
  InitPcmFormat(form->Project->AudioFormat, 48000, 2, 16);
  onSettings([](TProjPropDlg& d) {
    d.rbAsWMF->click();
    // The Windows Media page is at index 1 of the format pages.
    EXPECT_EQ(d.nbFormats->currentIndex(), 1);
    d.cbProfiles->setCurrentIndex(9);  // LAN 384 Kbps
    d.cbProfilesChange();
    EXPECT_FALSE(d.Memo1->toPlainText().isEmpty());
    d.bOK->click();
    return d.result();
  });
  TProjPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(form->Project));
  TWMFInfo info;
  QUuid profile;
  TWMFBase wmf;
  // Profile 9 is looked up again to compare the project with the profile's own format.
  wmf.GetProfileByIdx(9, profile);
  ASSERT_TRUE(wmf.GetProfileInfo(profile, info));
  TProjectNode* p = form->Project;
  EXPECT_EQ(p->OutputKind, 1);
  EXPECT_EQ(p->OutputExtension, QStringLiteral("wmv"));
  EXPECT_EQ(QUuid(p->WmvProfile), profile);
  EXPECT_EQ(p->Width, info.Width);
  EXPECT_EQ(p->AudioFormat.samplesPerSec(), 44100u);
  EXPECT_EQ(p->AudioFormatTag, 1);
}

// Saves a picture of the settings dialog; the dialog is cancelled, so the project is left as it
// was.
TEST_F(ExportDialogs, SettingsScreenshot) {
  onSettings([](TProjPropDlg& d) {
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, kvtest::kEventBoundMs));
    EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/output-settings.png")));
    return int(mrCancel);
  });
  TProjPropDlg dialog;
  dialog.Execute(form->Project);
}

TEST(ExportNames, TheProposedNameTakesTheOutputExtension) {
  const struct {
    const char* name;
    const char* ext;
    const char* proposed;
  } cases[] = {
      {"/tmp/movie.avi", "gif", "/tmp/movie.gif"},
      {"/tmp/movie", "wmv", "/tmp/movie.wmv"},
      {"/tmp/my.movie", "avi", "/tmp/my.movie.avi"},
      {"ab", "avi", "ab.avi"},
      {"", "avi", ""},
  };
  // A ".avi" ending is replaced, a name without an extension gets one, "my.movie" keeps ".movie"
  // and is extended, and an empty name stays empty.
  for (const auto& c : cases) EXPECT_EQ(ProposedExportName(c.name, c.ext), c.proposed) << c.name;
}

TEST_F(ExportDialogs, ExportsEachFormatFromStartToEnd) {
  addBlank(nullptr, 4);  // 60 frames at 15 frames per second
  const uint32_t mjpg = MakeFourCC('M', 'J', 'P', 'G');
  const struct {
    const char* name;
    int kind;
    // Expected frames: 60 for AVI at 15 fps, and 40 for GIF because 4 seconds at 10 fps give 40;
    // the WMV numbers are read from the project after export.
    int frames;
    const char* codec;
    const char* rate;
    int width, height;
  } cases[] = {
      {"movie.avi", 0, 60, "mjpeg", "15/1", 160, 120},
      {"movie.gif", 2, 40, "gif", "10/1", 96, 64},
      {"movie.wmv", 1, 0, "wmv2", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    // WMV is skipped when no encoder is available, but the other formats still run.
    if (c.kind == 1 && !TWMFBase::Available()) continue;
    const QString file = dir.file(c.name);
    // Both lists are cleared so that each case checks only what its own export started and showed.
    ui->startedPrograms.clear();
    ui->shown.clear();
    const int result = exportTo(file, [&](TProjPropDlg& d) {
      (c.kind == 0 ? d.rbAsAVI : c.kind == 1 ? d.rbAsWMF : d.rbAsGif)->click();
      if (c.kind == 0) {
        d.cbVidComp->setCurrentIndex(codecIndex(d, mjpg));
        d.cbWithSound->setChecked(true);
        customFormat(d, "160", "120", "15");
      } else if (c.kind == 2) {
        customFormat(d, "96", "64", "10");
      } else {
        d.cbProfiles->setCurrentIndex(0);
        d.cbProfilesChange();
      }
      d.bOK->click();
      return d.result();
    });
    EXPECT_EQ(result, int(mrOk)) << c.name;
    int frames = c.frames;
    QString rate = c.rate;
    int width = c.width, height = c.height;
    // The WMV profile set the project's size, so the expected values come from the project, and
    // the rate is not checked.
    if (c.kind == 1) {
      // The profile decides the format: the project took it.
      width = form->Project->Width;
      height = form->Project->Height;
      frames = form->Root().FrameCount();
      rate.clear();
    }
    // The counter reads "N of N" once every frame has been written.
    EXPECT_EQ(lastCounter, QStringLiteral("%1 of %1").arg(frames)) << c.name;
    const auto v = kvtest::probeStream(file, QStringLiteral("v"));
    EXPECT_EQ(v["codec_name"], c.codec) << c.name;
    EXPECT_EQ(v["width"].toInt(), width) << c.name;
    EXPECT_EQ(v["height"].toInt(), height) << c.name;
    EXPECT_EQ(v["nb_read_frames"].toInt(), frames) << c.name;
    if (!rate.isEmpty()) {
      EXPECT_EQ(v["r_frame_rate"], rate) << c.name;
    }
    QByteArray messages;
    // ffmpeg decoding the whole file without messages shows it is complete; the messages are
    // printed when it is not.
    EXPECT_TRUE(kvtest::decodesCleanly(file, &messages)) << c.name << messages.toStdString();
    if (c.kind == 0) {
      // Only the AVI case ticked "with sound", so only it is checked for a PCM audio stream.
      EXPECT_TRUE(kvtest::probeStream(file, QStringLiteral("a"))["codec_name"].startsWith("pcm"));
    }
    // A finished export is played (the box is ticked by default).
    EXPECT_EQ(
        ui->startedPrograms,
        (QList<QStringList>{{QStringLiteral("xdg-open"), QFileInfo(file).absoluteFilePath()}}))
        << c.name;
  }
}

// The sound of an export is in the project's format after the settings were passed with OK and
// nothing changed, formats the dialog's list lacks among them, as ffprobe reads the file; the
// project's property page passed with OK before keeps it too.
TEST_F(ExportDialogs, AnExportKeepsTheProjectsSoundFormat) {
  // One second of blank frames is enough for the sound stream to be probed.
  addBlank(nullptr, 1);
  const struct {
    int32_t rate, channels, bits;
    const char* codec;
  } cases[] = {
      {48000, 2, 16, "pcm_s16le"},
      {32000, 1, 16, "pcm_s16le"},
      {11025, 1, 8, "pcm_u8"},
  };
  for (const auto& c : cases)
    for (const bool propertyPage : {false, true}) {
      SCOPED_TRACE(c.rate);
      SCOPED_TRACE(propertyPage ? "property page" : "settings");
      // The sound format is set through SetOutputSettings, so the settings dialog opens with it,
      // including formats its list does not offer.
      TOutputSettings settings = form->Project->OutputSettings();
      settings.AudioFormatTag = 1;
      InitPcmFormat(settings.AudioFormat, c.rate, c.channels, c.bits);
      ASSERT_TRUE(form->Project->SetOutputSettings(settings));
      if (propertyPage) {
        // On the second pass the property dialog must open on the project page and is passed with
        // OK before the export.
        kvtest::expectDialog<TPropDlg>(ui.get(), [](TPropDlg& d) {
          EXPECT_EQ(d.CurrentPage(), TPropDlg::pgProject);
          QTest::mouseClick(d.bbOK, Qt::LeftButton);
          return d.result();
        });
        TPropDlg page(form.get());
        ASSERT_TRUE(page.Execute(form->Project, form->Project));
      }
      // Each pass writes its own file, for example "sound11025-1.avi", so no overwrite question is
      // asked.
      const QString file =
          dir.file(QStringLiteral("sound%1-%2.avi").arg(c.rate).arg(int(propertyPage)));
      const int result = exportTo(file, [&](TProjPropDlg& d) {
        d.rbAsAVI->click();
        d.cbVidComp->setCurrentIndex(codecIndex(d, MakeFourCC('M', 'J', 'P', 'G')));
        d.cbWithSound->setChecked(true);
        d.bOK->click();
        return d.result();
      });
      ASSERT_EQ(result, int(mrOk));
      const auto a = kvtest::probeStream(file, QStringLiteral("a"));
      EXPECT_EQ(a["codec_name"], QString::fromLatin1(c.codec));
      EXPECT_EQ(a["sample_rate"].toInt(), c.rate);
      EXPECT_EQ(a["channels"].toInt(), c.channels);
    }
}

// At 15 fps, stop points at 1 and 2 seconds are frames 15 and 30; Yes exports the 16 frames from
// 15 to 30 inclusive, whatever order the points were added in.
TEST_F(ExportDialogs, TwoStopPointsOfferTheirRange) {
  addBlank(nullptr, 4);
  const QString file = dir.file("range.avi");
  const auto settings = [this](TProjPropDlg& d) {
    d.rbAsAVI->click();
    d.cbVidComp->setCurrentIndex(codecIndex(d, MakeFourCC('M', 'J', 'P', 'G')));
    customFormat(d, "64", "48", "15");
    d.bOK->click();
    return d.result();
  };
  const QString question = QStringLiteral(
      "Project range is set between frame 15 and 30.\nWrite output according to this range?\n"
      "Press [ No ] for not using the range.");
  const struct {
    std::vector<Extended> stops;
    int answer;  // to the range question, when asked
    int frames;
  } cases[] = {{{2.0L, 1.0L}, mrYes, 16}, {{1.0L, 2.0L}, mrNo, 60}, {{1.0L}, 0, 60}, {{}, 0, 60}};
  for (const auto& c : cases) {
    form->Project->Pegs.Clear();
    for (const Extended t : c.stops) form->Project->Pegs.AddPoint(t);
    ui->shown.clear();
    // The answers are queued in the order the questions come: the range first, then the overwrite
    // question.
    if (c.answer) ui->answers.push_back(c.answer);
    // The file is there from the last round: it is overwritten when the user says so.
    if (QFileInfo::exists(file)) ui->answers.push_back(mrOk);
    exportTo(file, settings);
    EXPECT_EQ(ui->shown.contains(question), c.answer != 0) << c.stops.size();
    EXPECT_EQ(lastCounter, QStringLiteral("%1 of %1").arg(c.frames));
    EXPECT_EQ(kvtest::probeStream(file, QStringLiteral("v"))["nb_read_frames"].toInt(), c.frames);
    // The range starts at 0 for the whole project and at 15 when Yes took the range.
    EXPECT_EQ(range, std::make_pair(c.answer == mrYes ? 15 : 0, c.frames));
  }
  // Cancel at the range question: nothing is written, nothing asked further.
  form->Project->Pegs.AddPoint(1.0L);
  form->Project->Pegs.AddPoint(2.0L);
  QFile::remove(file);
  ui->answers.push_back(mrCancel);
  onSettings(settings);
  ui->fileNames.push_back(file);
  ui->shown.clear();
  form->Actions->Run(QStringLiteral("Export1"));
  // Only the settings dialog's title and the range question were shown, so Cancel ended the export
  // before the file name was asked.
  EXPECT_EQ(ui->shown, (QStringList{"Project output property", question}));
  EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(ExportDialogs, AStoppedExportLeavesAValidFileThatIsNotPlayed) {
  // At 15 fps, 8 seconds of red frames are 120 frames.
  addBlank(nullptr, 8)->BackColor = RGB(200, 30, 40);  // 120 red frames
  const QString file = dir.file("stopped.avi");
  QStringList estimates;
  QString counterAtStop;
  TColor previewAt50 = 0;
  int escapes = 0;
  // The first stop question, from Escape, is answered Cancel so the export goes on; the second,
  // from Stop, is answered OK so the file is stored.
  ui->answers = {mrCancel, mrOk};
  duringExport([&](TExportProgress& d, int written) {
    // Seen as the next frame is counted: after 49 frames, then after 50.
    if (written == 50 || written == 51) estimates << d.Label2->text();
    if (written == 50) {
      // When the counter reaches 50, the display does not show red yet; one step later it shows
      // the frame just written.
      EXPECT_NE(control<TImagePanel>("VideoImage")->Picture.pixel(0, 0), RGB(200, 30, 40));
    }
    if (written == 51) previewAt50 = control<TImagePanel>("VideoImage")->Picture.pixel(0, 0);
    // Escape asks the same question; this time the user goes on.
    if (written == 30 && escapes++ == 0)
      QTimer::singleShot(0, &d, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
    // The empty check keeps Stop from being pressed a second time.
    if (written == 61 && counterAtStop.isEmpty()) {
      counterAtStop = d.Label5->text();
      EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/export-progress.png")));
      // The user presses Stop and confirms.
      QTimer::singleShot(0, &d, [&d] { d.BitBtn1->click(); });
    }
  });
  ui->startedPrograms.clear();
  ui->shown.clear();
  const int result = exportTo(file, [this](TProjPropDlg& d) {
    d.rbAsAVI->click();
    d.cbVidComp->setCurrentIndex(codecIndex(d, MakeFourCC('M', 'J', 'P', 'G')));
    customFormat(d, "64", "48", "15");
    d.bOK->click();
    return d.result();
  });
  // A stopped export does not return OK.
  EXPECT_NE(result, int(mrOk));
  EXPECT_EQ(counterAtStop, QStringLiteral("60 of 120"));  // the label of the frame before
  ASSERT_EQ(estimates.size(), 2);
  // The first estimate is "..." and the next one has a time in it.
  EXPECT_EQ(estimates[0], QStringLiteral("Estimated time left:..."));
  EXPECT_TRUE(estimates[1].startsWith(QStringLiteral("Estimated time left: less than")))
      << estimates[1].toStdString();
  // The 50th frame of the export was shown in the display.
  EXPECT_EQ(previewAt50, RGB(200, 30, 40));
  const QString stop = QStringLiteral("Stop the export and store the exported file as ") + file +
                       QStringLiteral("?");
  // The stop question was shown twice: once for Escape and once for Stop.
  EXPECT_EQ(ui->shown.count(stop), 2);
  const int frames = kvtest::probeStream(file, QStringLiteral("v"))["nb_read_frames"].toInt();
  // The file holds at least the 60 frames counted before Stop and fewer than all 120.
  EXPECT_GE(frames, 60);
  EXPECT_LT(frames, 120);
  EXPECT_TRUE(kvtest::decodesCleanly(file));
  // A stopped export is not played, unlike the finished ones.
  EXPECT_TRUE(ui->startedPrograms.isEmpty());
}

}  // namespace
