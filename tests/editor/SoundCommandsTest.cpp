// The sound exports of the main window: the project's sound as a WAV file with and without its
// header, a movie's sound track copied out, and Escape during both.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include "MainFormFixture.h"
#include "RealFileDialog.h"
#include "editor/commands/ActionTable.h"
#include "media/MyRegistry.h"
#include "platform/QtUi.h"
#include "platform/ScopeExit.h"
#include "project/MyExport.h"
#include "project/MySoundNode.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

bool haveTools() {
  return kvtest::haveTool(QStringLiteral("sox")) && kvtest::haveTool(QStringLiteral("ffmpeg")) &&
         kvtest::haveTool(QStringLiteral("ffprobe"));
}

class SoundCommandsTest : public MainFormTest {
 protected:
  // The sound of a file as raw 16-bit samples, as sox reads it.
  QByteArray rawOf(const QString& file) {
    // Each call writes the same decoded.raw path, so the returned bytes must be read before the
    // next call overwrites that file.
    const QString raw = dir.file(QStringLiteral("decoded.raw"));
    EXPECT_EQ(kvtest::runTool(QStringLiteral("sox"), {file, "-t", "raw", raw}).exitCode, 0);
    return kvtest::readAll(raw);
  }
  // A two-second project: a blank clip and a tone in the project's own sound format.
  void toneProject() {
    tone = dir.file(QStringLiteral("tone.wav"));
    // sox synthesises two seconds of a 440 Hz sine at 22050 Hz, two channels, 16 bits; the tests
    // below treat these as the project's own sound format and compare exports against this file
    // byte for byte.
    ASSERT_EQ(kvtest::runTool(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "2", "-b", "16",
                                                      tone, "synth", "2", "sine", "440"})
                  .exitCode,
              0);
    auto* sound =
        form->Root().AddNode(amLastChild, nkSound, QStringLiteral("Tone"), form->Project->TreeNode);
    sound->SetFileName(tone);
    addBlank(nullptr, 2);
    // Two seconds at 15 frames a second gives the 30 frames that the later duration and size
    // checks rely on.
    ASSERT_EQ(form->Project->GetFrameCount(), 30);
  }
  // A one-second movie by ffmpeg with the given sound codec ("" for none).
  QString movie(const QString& name, const QString& audioCodec) {
    const QString file = dir.file(name);
    // The video input is always present; the sine input is added as a second lavfi source only
    // when a codec is given, so an empty codec yields a movie with no sound stream.
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=15"};
    if (!audioCodec.isEmpty())
      args << "-f"
           << "lavfi"
           << "-i"
           << "sine=frequency=330:sample_rate=22050";
    args << "-t"
         << "1"
         << "-c:v"
         << "mjpeg";
    // The sound is forced to one channel, unlike the stereo tone of the project.
    if (!audioCodec.isEmpty())
      args << "-c:a" << audioCodec << "-ac"
           << "1";
    args << file;
    EXPECT_EQ(kvtest::runTool(QStringLiteral("ffmpeg"), args).exitCode, 0);
    return file;
  }
  TMovieNode* addMovie(const QString& file) {
    // The movie goes last under the video track and is then selected, because the extraction
    // command acts on the selected node.
    auto* node = static_cast<TMovieNode*>(form->Root().AddNode(
        amLastChild, nkMovie, QStringLiteral("Movie"), form->Project->VideoTrack->TreeNode));
    node->SetFileName(file);
    form->RefreshControls(false);
    form->SelectNode(node);
    return node;
  }
  // Escape as the user presses it while the next long operation runs.
  void escapeSoon() {
    // A zero-delay single shot fires on the first event-loop pass, which happens inside the
    // blocking operation started next. The key goes to the focused widget, or to the form when
    // nothing has focus.
    QTimer::singleShot(0, form.get(), [this] {
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus ? focus : form.get(), Qt::Key_Escape);
    });
  }

  kvtest::TempDir dir;
  QString tone;
};

TEST_F(SoundCommandsTest, TheProjectsSoundWithAndWithoutHeader) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  toneProject();
  const QString wav = dir.file(QStringLiteral("out.wav"));
  const QString raw = dir.file(QStringLiteral("out.raw"));
  // Both lists are queued for two triggers of the same action: the first writes out.wav with
  // filter 1, the second writes out.raw with filter 2.
  ui->fileNames = {wav, raw};
  ui->filterChoices = {1, 2};
  action("WriteWAV1")->trigger();
  // The shown messages are checked after the first export only, before the second trigger adds
  // more.
  EXPECT_EQ(ui->shown, (QStringList{"Export audio only", kFinishWriting + wav}));
  action("WriteWAV1")->trigger();
  // The registry keeps the name from the second export, so the recent file is the raw one.
  EXPECT_EQ(MyRegistry().ReadString(QStringLiteral("Recents"), QStringLiteral("WaveFile"), {}),
            raw);

  // The file lasts the project's 30 frames at 15 per second: two seconds of the tone.
  const auto a = kvtest::probeStream(wav, QStringLiteral("a"));
  EXPECT_EQ(a["codec_name"], "pcm_s16le");
  EXPECT_EQ(a["sample_rate"], "22050");
  EXPECT_NEAR(a["duration"].toDouble(), 2.0, 1.0 / 15);
  const QByteArray samples = rawOf(wav);
  // 2 seconds × 22050 samples × 4 bytes (2 channels × 16 bits) = 176400 bytes.
  EXPECT_EQ(samples.size(), 2 * 22050 * 4);
  EXPECT_EQ(samples, rawOf(tone));
  // Without a header the file is the same sound, bare.
  EXPECT_EQ(kvtest::readAll(raw), samples);
  // The controls are back, the status line too.
  EXPECT_TRUE(form->Actions->Action(QStringLiteral("Saveproject1"))->isEnabled());
  EXPECT_TRUE(control("pLeft")->isEnabled());
  EXPECT_EQ(form->StatusText(2), QStringLiteral("Project: New empty project"));
}

TEST_F(SoundCommandsTest, ATypedNameGetsWavOnlyWithTheHeader) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  toneProject();
  kvtest::RealSaveDialogUi real;
  setUi(&real);
  // Puts the fixture's scripted UI back on every exit from the test, including failed ASSERTs, so
  // teardown does not use the local dialog object.
  const ScopeExit back([this] { setUi(&ui.get()); });
  const struct {
    int filter;  // chosen with the keys in the dialog's list of types
    const char* typed;
    const char* written;
    bool header;
  } cases[] = {{1, "with-header", "with-header.wav", true}, {2, "bare", "bare", false}};
  for (const auto& c : cases) {
    // The dialog opens in the folder of the last file.
    MyRegistry().WriteString(QStringLiteral("Recents"), QStringLiteral("WaveFile"),
                             dir.file(QStringLiteral("last.wav")));
    bool seen = false;
    // The save dialog is modal and the trigger blocks inside it. The dialog is driven from this
    // timer, whose callbacks run in the dialog's own event loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // Polls every 10 ms until the file dialog is the active modal widget.
      if (!dialog) return;
      // Stopped at once so the dialog is filled in only one time.
      poll.stop();
      auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!types || !name) {
        ADD_FAILURE() << "not the program's own file dialog";
        dialog->reject();
        return;
      }
      seen = true;
      EXPECT_EQ(types->itemText(1), QStringLiteral("Without header (*.?\?\?)"));
      types->setFocus();
      // Down moves the list from index 0 to 1, so filter 1 maps to index 0 and filter 2 to index
      // 1.
      if (c.filter == 2) QTest::keyClick(types, Qt::Key_Down);
      EXPECT_EQ(types->currentIndex(), c.filter - 1);
      name->setFocus();
      // Selecting everything first makes the typed name replace any name already in the field.
      name->selectAll();
      QTest::keyClicks(name, c.typed);
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QAbstractButton* save = nullptr;
      for (QAbstractButton* b : buttons->buttons())
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) save = b;
      if (!save) {
        ADD_FAILURE() << "no Save button";
        dialog->reject();
        return;
      }
      QTest::mouseClick(save, Qt::LeftButton);
    });
    poll.start();
    action("WriteWAV1")->trigger();
    EXPECT_TRUE(seen) << c.typed;
    const QString written = dir.file(c.written);
    EXPECT_EQ(real.shown.last(), kFinishWriting + written) << c.typed;
    ASSERT_TRUE(QFileInfo::exists(written)) << c.written;
    // The headerless type gets no ".wav" added to the typed name.
    if (!c.header) {
      EXPECT_FALSE(QFileInfo::exists(written + ".wav"));
    }
    const QByteArray bytes = kvtest::readAll(written);
    EXPECT_EQ(bytes.startsWith("RIFF"), c.header) << c.typed;
    // A file with a header holds the 176400 sample bytes plus 44 header bytes; a bare file holds
    // only the samples.
    EXPECT_EQ(bytes.size() - (c.header ? 44 : 0), 2 * 22050 * 4) << c.typed;
  }
}

TEST_F(SoundCommandsTest, EscapeDuringTheExportLeavesACompleteShorterFile) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  toneProject();
  const QString wav = dir.file(QStringLiteral("stopped.wav"));
  ui->fileNames = {wav};
  // The OK answers "Stop the process?", so the export ends early but still closes its file.
  ui->answers = {mrOk};  // stop the process
  escapeSoon();
  action("WriteWAV1")->trigger();
  EXPECT_EQ(ui->shown, (QStringList{"Export audio only", "Stop the process?",
                                    kFinishWritingInterrupted + wav}));
  EXPECT_TRUE(kvtest::decodesCleanly(wav));
  // Fewer bytes than the full 176400 show the export really stopped partway.
  EXPECT_LT(rawOf(wav).size(), 2 * 22050 * 4);
  EXPECT_FALSE(form->Project->IsBusy());
  EXPECT_TRUE(control("pLeft")->isEnabled());
}

TEST_F(SoundCommandsTest, AMoviesSoundTrackCopiedOut) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  struct Case {
    const char* codec;
    const char* probed;
  };
  // The second case encodes mp3; the output keeps that codec despite its .wav name, so the track
  // is copied and not re-encoded.
  for (const Case& c : {Case{"pcm_s16le", "pcm_s16le"}, Case{"libmp3lame", "mp3"}}) {
    const QString source = movie(QString::fromLatin1(c.codec) + ".avi", c.codec);
    addMovie(source);
    // Emitting aboutToShow makes the menu work out which of its items are enabled for the selected
    // movie.
    emit menu("Otherexports1")->aboutToShow();
    ASSERT_TRUE(action("Extractaudio1")->isEnabled()) << c.codec;
    const QString out = dir.file(QString::fromLatin1(c.codec) + ".wav");
    // Clears what the previous pass recorded so each case checks only its own messages and
    // programs.
    ui->shown.clear();
    ui->fileNames = {out};
    // Yes answers "Play the result?", which starts xdg-open on the output.
    ui->answers = {mrYes};
    ui->startedPrograms.clear();
    action("Extractaudio1")->trigger();
    EXPECT_EQ(ui->shown, (QStringList{"Extract a movie audio",
                                      "File " + out + " is ready. Play the result?"}));
    EXPECT_EQ(ui->startedPrograms, (QList<QStringList>{{"xdg-open", out}}));
    EXPECT_EQ(kvtest::probeStream(out, QStringLiteral("a"))["codec_name"], c.probed);
    EXPECT_TRUE(kvtest::decodesCleanly(out)) << c.codec;
    // The same sound as the movie's own track.
    const QString fromMovie = dir.file(QStringLiteral("from-movie.raw"));
    const QString fromOurs = dir.file(QStringLiteral("from-ours.raw"));
    // Both files are decoded to raw 16-bit samples so the copied track can be compared with the
    // source's track.
    for (const auto& [in, raw] : {std::pair{source, fromMovie}, std::pair{out, fromOurs}})
      kvtest::runTool(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-i", in, "-vn", "-f", "s16le", raw});
    EXPECT_FALSE(kvtest::readAll(fromOurs).isEmpty());
    EXPECT_EQ(kvtest::readAll(fromOurs), kvtest::readAll(fromMovie)) << c.codec;
    // Deletes the movie so the next case's movie is again the track's only child.
    form->Project->VideoTrack->GetChild(0)->TreeNode->deleteNode();
  }
}

TEST_F(SoundCommandsTest, AMovieWithoutSoundGivesNoFile) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  addMovie(movie(QStringLiteral("silent.avi"), QString()));
  emit menu("Otherexports1")->aboutToShow();
  EXPECT_FALSE(action("Extractaudio1")->isEnabled());
  // Asked all the same (the item was enabled a moment before): a message, and no file.
  const QString out = dir.file(QStringLiteral("silent.wav"));
  ui->fileNames = {out};
  // The handler is called directly because triggering a disabled QAction does nothing.
  form->Commands().Sound->Extractaudio1Click();
  EXPECT_EQ(ui->shown, (QStringList{"Extract a movie audio", "Fail to produce " + out}));
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(SoundCommandsTest, EscapeDuringAnExtractionSaysItWasInterrupted) {
  if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg or ffprobe missing";
  addMovie(movie(QStringLiteral("pcm.avi"), QStringLiteral("pcm_s16le")));
  const QString out = dir.file(QStringLiteral("part.wav"));
  ui->fileNames = {out};
  escapeSoon();
  action("Extractaudio1")->trigger();
  // Nothing of the project runs, so nothing is asked: the copy stops at once.
  EXPECT_EQ(ui->shown, (QStringList{"Extract a movie audio", kFinishWritingInterrupted + out}));
  EXPECT_TRUE(kvtest::decodesCleanly(out));
  // An interrupted copy asks no play question, so no program is started.
  EXPECT_TRUE(ui->startedPrograms.isEmpty());
}

}  // namespace
