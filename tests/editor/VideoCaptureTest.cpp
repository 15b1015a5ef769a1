// Video capture through the synthetic test pattern (no camera needed): the control's settings, a
// capture of a given length with sound, one stopped by hand, one whose device goes away, the
// capture window as a user drives it (alone and from the main window, whose project's files it
// never records over), and a machine without any capture device.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QtEndian>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "common/Fixtures.h"
#include "common/SmallDisk.h"
#include "editor/capture/CapDrvSelect.h"
#include "editor/capture/MyCapFormatDlg.h"
#include "editor/capture/MyVidCapture.h"
#include "editor/capture/Videocap.h"
#include "editor/commands/ActionTable.h"
#include "media/MyAVIReader.h"
#include "media/MyCommonParams.h"
#include "platform/ScriptedUi.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"
#include "project/ProjectFixtures.h"
#include "project/RenderFixtures.h"

using namespace kv;

namespace {

// What the control told its owner.
struct Events {
  // Counts of each callback kind, a running byte total for sound, and the status ids and error
  // texts in arrival order, so a test can check both what happened and in which sequence.
  int videoStreams = 0;
  int frameCallbacks = 0;
  int64_t soundBytes = 0;
  QList<int32_t> statusIds;
  QStringList errors;
  // Replaces the control's five handlers with lambdas that hold this, so the Events must stay at
  // the same address for as long as the control may call them.
  void attach(TVideoCap& cap) {
    cap.OnVideoStream = [this](TVideoCap*, const TVideoHeader&) { ++videoStreams; };
    cap.OnFrameCallback = [this](TVideoCap*, const TVideoHeader&) { ++frameCallbacks; };
    cap.OnAudioStream = [this](TVideoCap*, int64_t bytes) { soundBytes += bytes; };
    cap.OnStatusCallback = [this](TVideoCap*, int32_t id, const QString&) { statusIds << id; };
    cap.OnError = [this](TVideoCap*, int32_t, const QString& text) { errors << text; };
  }
  // Becomes true only once a status callback has delivered kCapStatusEnd; the tests poll this to
  // learn that a timed or interrupted capture has finished writing.
  bool ended() const { return statusIds.contains(kCapStatusEnd); }
};

// The test pattern, as the last device of the machine.
void selectTestPattern(TVideoCap& cap) {
  // Picks the last entry of DriverList and then asserts its name; on a machine whose last device
  // is something else the helper fails here, and because it is a void helper a fatal gtest
  // assertion returns only from this function.
  cap.SetDriverIndex(int32_t(TVideoCap::DriverList().size()) - 1);
  ASSERT_EQ(cap.DriverName(), QStringLiteral("Test pattern"));
}

// The capture at 15 frames per second as our reader and the ffmpeg tools see it.
void expectMovie(const QString& file, int frames, int rate, int channels) {
  // The video stream header holds the rate asked for: scale 1, rate 15.
  const QByteArray bytes = kvtest::readAll(file);
  // The bytes up to offset 136 must exist before the two 32-bit words at 128 and 132 can be read.
  ASSERT_GT(bytes.size(), 136);
  EXPECT_EQ(bytes.mid(100, 4), QByteArray("strh"));
  // Scale 1 and rate 15 give 15 / 1 = 15 frames per second, the same value ffprobe reports below
  // as r_frame_rate "15/1".
  EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 128), 1u);
  EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + 132), 15u);
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_EQ(reader.GetFrameCount(), frames);
  EXPECT_EQ(reader.GetWidth(), 160);
  EXPECT_EQ(reader.GetHeight(), 120);
  EXPECT_EQ(reader.GetFrameRate(), 15);
  // Duration is frames over 15; for example 15 frames give 1 and 45 frames give 3.
  EXPECT_EQ(reader.GetDuration(), Extended(frames) / 15);
  EXPECT_EQ(reader.HasAudio(), rate > 0);
  // An empty movie has no frame at frames - 1, so the last frame is read only when at least one
  // was written.
  if (frames > 0) {
    TBitmap last;
    EXPECT_TRUE(reader.GetFrame(frames - 1, last));
  }
  reader.Close();
  // The same file is checked a second time by the ffmpeg tools, so the reader and ffprobe must
  // both count every frame and agree on rate and codec.
  const auto video = kvtest::probeStream(file, QStringLiteral("v"));
  EXPECT_EQ(video.value(QStringLiteral("nb_read_frames")), QString::number(frames));
  EXPECT_EQ(video.value(QStringLiteral("r_frame_rate")), QStringLiteral("15/1"));
  EXPECT_EQ(video.value(QStringLiteral("codec_name")), QStringLiteral("rawvideo"));
  if (rate > 0) {
    const auto audio = kvtest::probeStream(file, QStringLiteral("a"));
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")), QString::number(rate));
    EXPECT_EQ(audio.value(QStringLiteral("channels")), QString::number(channels));
    // The sound, decoded, lasts as long as the pictures.
    const kvtest::ToolResult pcm = kvtest::runTool(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err.toStdString();
    // The decoded signed 16-bit output has 2 bytes per sample per channel, so size / (2 ×
    // channels) is the sample count; 15 frames at 22050 Hz must give 15 × 22050 / 15 = 22050
    // samples, using integer division.
    EXPECT_EQ(pcm.out.size() / (2 * channels), int64_t(frames) * rate / 15);
  }
  // Any messages the decoder prints are collected and attached to the failure so that a damaged
  // file explains itself.
  QByteArray messages;
  EXPECT_TRUE(kvtest::decodesCleanly(file, &messages)) << messages.toStdString();
}

// Every test in this fixture gets the capture test variable set to "1", a temporary folder for its
// files and a scripted UI that records messages and answers dialogs; the members are destroyed in
// reverse order once the test ends.
class VideoCapTest : public ::testing::Test {
 protected:
  kvtest::ScopedEnv pattern{"KINOVANTA_CAPTURE_TEST", "1"};
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
};

}  // namespace

TEST(VideoCap, SettingsAreKeptWithinWhatACaptureAllows) {
  TVideoCap cap;
  // Defaults of a fresh control: no driver selected, 15 frames per second (66667 µs each) and
  // sound at 11025 Hz, mono, 8 bits.
  EXPECT_EQ(cap.size(), QSize(100, 100));
  EXPECT_EQ(cap.DriverIndex(), -1);
  EXPECT_EQ(cap.VideoFileName(), QStringLiteral("Video.avi"));
  EXPECT_EQ(cap.SingleImageFile(), QStringLiteral("Capture.bmp"));
  EXPECT_EQ(cap.MicroSecPerFrame(), 66667u);
  EXPECT_EQ(cap.FrameRate(), 15);
  EXPECT_TRUE(cap.CapToFile());
  EXPECT_EQ(cap.CapAudioFormat().Rate(), 11025);
  EXPECT_EQ(cap.CapAudioFormat().ChannelCount(), 1);
  EXPECT_EQ(cap.CapAudioFormat().Bits(), 8);

  // Preview rates are kept between 1 and 30: 0 is raised to 1, 45 is cut to 30, and 12 is kept
  // unchanged.
  const struct { uint16_t asked, kept; } previewRates[] = {{0, 1}, {45, 30}, {12, 12}};
  for (const auto& r : previewRates) {
    cap.SetPreviewRate(r.asked);
    EXPECT_EQ(cap.PreviewRate(), r.kept) << r.asked;
  }
  // 10000 µs per frame would mean 100 frames per second, so the interval is raised to 33333 µs,
  // which is 30 frames per second.
  cap.SetMicroSecPerFrame(10000);
  EXPECT_EQ(cap.MicroSecPerFrame(), 33333u);
  cap.SetFrameRate(45);
  EXPECT_EQ(cap.FrameRate(), 30);
  // After 45 was cut to 30, asking for 0 leaves the rate at 30.
  cap.SetFrameRate(0);
  EXPECT_EQ(cap.FrameRate(), 30);
  // Frame rate and frame interval are one setting seen two ways: 10 frames per second reads back
  // as 100000 µs.
  cap.SetFrameRate(10);
  EXPECT_EQ(cap.MicroSecPerFrame(), 100000u);
  // Index sizes are raised to at least 1800 and cut to at most 324000, but 0 is kept as 0.
  const struct {
    uint32_t asked, kept;
  } indexSizes[] = {{500, 1800}, {0, 0}, {5000, 5000}, {400000, 324000}};
  for (const auto& s : indexSizes) {
    cap.SetCapIndexSize(s.asked);
    EXPECT_EQ(cap.CapIndexSize(), s.kept) << s.asked;
  }
  // Index sizes a capture asks for.
  EXPECT_EQ(CaptureIndexSize(15, 10, true, 0, 0), 1800);  // 150 + 50, raised to the least
  // 15 × 1000 = 15000 entries plus a third of that, 5000, gives 20000, just as 150 + 50 does in
  // the line above.
  EXPECT_EQ(CaptureIndexSize(15, 1000, true, 0, 0), 20000);
  // 30 × 65000 plus a third lies far above the top, so the result is the cap of 324000.
  EXPECT_EQ(CaptureIndexSize(30, 65000, true, 0, 0), 324000);
  // With the third argument false, the outcome depends on the last two: 5000 and 0 give 100000,
  // 5000 and 100000 keep 5000, and 0 and 100000 give the least, 1800.
  EXPECT_EQ(CaptureIndexSize(15, 0, false, 5000, 0), 100000);
  EXPECT_EQ(CaptureIndexSize(15, 0, false, 5000, 100000), 5000);
  EXPECT_EQ(CaptureIndexSize(15, 0, false, 0, 100000), 1800);
}

TEST(VideoCap, WithoutACaptureDeviceNothingOpens) {
  // With the variable cleared, only real devices are listed; the test makes sense only on a
  // machine that has none, so such a machine is required.
  kvtest::ScopedEnv off("KINOVANTA_CAPTURE_TEST", nullptr);
  if (!TVideoCap::DriverList().isEmpty()) GTEST_SKIP() << "this machine has a camera";
  ScopedScriptedUi ui;
  TVideoCap cap;
  // Index 0 of an empty driver list is refused and the index stays at -1.
  cap.SetDriverIndex(0);
  EXPECT_EQ(cap.DriverIndex(), -1);
  EXPECT_FALSE(cap.HasDriver());
  // Returns the message of the Exception that f throws, or an empty string when f throws nothing.
  const auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.message();
    }
    return QString();
  };
  EXPECT_EQ(message([&] { cap.SetDriverOpen(true); }),
            QStringLiteral("No capture driver selected"));
  EXPECT_EQ(message([&] { cap.SetVideoPreview(true); }),
            QStringLiteral("No capture driver selected"));
  // Starting is checked against an open driver rather than a selected one, so its message differs
  // from the two above.
  EXPECT_EQ(message([&] { cap.StartCapture(); }), QStringLiteral("Driver not Open"));
  EXPECT_FALSE(cap.DriverOpen());

  // The capture window, opened with no device, shows the "not available" label over its preview.
  TVidCapture form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kvtest::kEventBoundMs));
  EXPECT_TRUE(form.PNoAvailable->isVisible());
  EXPECT_EQ(form.PNoAvailable->text(), QStringLiteral("   Video capture driver is not available"));
  // Readable on the preview's black.
  EXPECT_NE(form.PNoAvailable->palette().color(QPalette::WindowText),
            form.PNoAvailable->palette().color(QPalette::Window));
  // The grab is saved as a screenshot so the label's look can be checked by eye.
  EXPECT_TRUE(form.grab().save(kvtest::screenshotFile(QStringLiteral("capture-no-driver.png"))));
  EXPECT_FALSE(form.BTCompress->isEnabled());
  // Nothing to start with: Start is off, and a click on it does nothing.
  EXPECT_FALSE(form.sbStart->isEnabled());
  QTest::mouseClick(form.sbStart, Qt::LeftButton);
  // A click on the disabled Start button must neither show a message nor begin a capture.
  EXPECT_TRUE(ui->shown.isEmpty()) << ui->shown.join("|").toStdString();
  EXPECT_FALSE(form.IsCapturing());
}

TEST_F(VideoCapTest, ADeviceUnpluggedDuringThePreviewAsksForTheDriverAgainOnStart) {
  // With stop-after set, the test pattern stops delivering pictures during the preview, before any
  // capture has begun.
  kvtest::ScopedEnv unplugged("KINOVANTA_CAPTURE_TEST", "stop-after=0.4");
  TVidCapture form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kvtest::kEventBoundMs));
  ASSERT_TRUE(form.VideoCap1->DriverOpen());
  // The control closes its driver by itself once the pictures stop; the test only waits for that
  // to happen.
  ASSERT_TRUE(kvtest::waitUntil([&] { return !form.VideoCap1->DriverOpen(); }));
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("The capture device stopped sending pictures.")});
  // The window shows the device is gone; Start tells what to do.
  EXPECT_TRUE(form.PNoAvailable->isVisible());
  EXPECT_FALSE(form.Btformat->isEnabled());
  ASSERT_TRUE(form.sbStart->isEnabled());
  QTest::mouseClick(form.sbStart, Qt::LeftButton);
  // Start is left enabled so that a click can tell the user to choose the driver again, rather
  // than fail in silence.
  EXPECT_EQ(ui->shown.last(), kDriverLost);
  EXPECT_FALSE(form.IsCapturing());
}

TEST_F(VideoCapTest, ACaptureOfTheAskedLengthWithSound) {
  // One case uses 8-bit mono at 11025 Hz and the other 16-bit stereo at 22050 Hz, so the expected
  // byte counts for one second are 11025 × 1 × 1 = 11025 and 22050 × 2 × 2 = 88200.
  const struct {
    TFrequency frequency;
    TChannel channels;
    TResolution bits;
    int rate, channelCount;
  } formats[] = {{f11025Hz, Mono, r8Bit, 11025, 1}, {f22050Hz, Stereo, r16Bit, 22050, 2}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.rate);
    // A fresh control and a fresh Events for each format keep counts and files from carrying over
    // between cases.
    TVideoCap cap;
    Events events;
    events.attach(cap);
    selectTestPattern(cap);
    cap.SetCapAudio(true);
    // CapAudioFormat returns the control's own format, which is written field by field.
    cap.CapAudioFormat().Frequency = f.frequency;
    cap.CapAudioFormat().Channels = f.channels;
    cap.CapAudioFormat().Resolution = f.bits;
    cap.SetFrameRate(15);
    // A limit of 1 at 15 frames per second should yield exactly 15 frames and an elapsed time of
    // 1000.
    cap.SetCapTimeLimit(1);
    const QString file = dir.file(QStringLiteral("take%1.avi").arg(f.rate));
    cap.SetVideoFileName(file);
    cap.SetDriverOpen(true);
    cap.SetVideoPreview(true);
    // The format is read from the open device and only its size is changed, so every other field
    // keeps the device's value.
    BitmapInfoHeader format = cap.GetVideoFormat();
    format.biWidth = 160;
    format.biHeight = 120;
    cap.SetVideoFormat(format);
    ASSERT_TRUE(cap.StartCapture());
    // Right after StartCapture only the start status has arrived; the end status comes later
    // through the event loop.
    EXPECT_EQ(events.statusIds, QList<int32_t>{kCapStatusStart});
    ASSERT_TRUE(kvtest::waitUntil([&] { return events.ended(); }));
    EXPECT_FALSE(cap.Capturing());
    EXPECT_TRUE(events.errors.isEmpty());
    int32_t frames = 0, dropped = 0;
    uint32_t elapsed = 0;
    ASSERT_TRUE(cap.GetCaptureStats(frames, dropped, elapsed));
    EXPECT_EQ(frames, 15);
    EXPECT_EQ(elapsed, 1000u);
    EXPECT_GT(events.videoStreams, 0);
    EXPECT_GT(events.frameCallbacks, 0);
    EXPECT_EQ(events.soundBytes, f.rate * f.channelCount * (f.bits == r16Bit ? 2 : 1));
    EXPECT_FALSE(cap.PreviewPicture().empty());
    expectMovie(file, 15, f.rate, f.channelCount);
  }
}

// A 3 s capture at 15 frames per second in a project of that rate, followed by another clip: the
// project takes the capture's rate as it is, and every frame of both shows once, the capture's in
// the first 45 frames and the clip's after them.
TEST_F(VideoCapTest, ACaptureFollowedByAClipShowsEveryFrameOfBothOnce) {
  // Three seconds at 15 frames per second make 45 captured frames, and the 10-frame clip brings
  // the project to 55.
  TVideoCap cap;
  Events events;
  events.attach(cap);
  selectTestPattern(cap);
  cap.SetFrameRate(15);
  cap.SetCapTimeLimit(3);
  // The input format is set directly as 24-bit RGB at 160 × 120, so each decoded frame is 160 ×
  // 120 × 3 = 57600 bytes.
  cap.SetInputFormat(QStringLiteral("rgb24"), QSize(160, 120));
  const QString captured = dir.file(QStringLiteral("three.avi"));
  cap.SetVideoFileName(captured);
  cap.SetDriverOpen(true);
  ASSERT_TRUE(cap.StartCapture());
  ASSERT_TRUE(kvtest::waitUntil([&] { return events.ended(); }));
  // decodedFrames yields one buffer of raw rows per frame; these are compared byte for byte with
  // what the project shows.
  const std::vector<QByteArray> shot = kvtest::decodedFrames(captured, 160, 120);
  ASSERT_EQ(shot.size(), 45u);
  kvtest::MovieSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.fps = 15;
  spec.frames = 10;
  spec.green = 200;
  const QString clip = kvtest::makeMovie(dir, QStringLiteral("clip.avi"), spec);
  ASSERT_FALSE(clip.isEmpty());

  TTreeNodes tree;
  TProjectNode* project = TProjectNode::Create(tree);
  auto* first = kvtest::addNode<TMovieNode>(project->VideoTrack, nkMovie);
  first->SetFileName(captured);
  // The project takes its frame format from the capture; an FPS of exactly 15 shows that the rate
  // stored in the file maps onto the preset.
  ASSERT_TRUE(project->TakeFrameFormatOf(first));
  EXPECT_EQ(project->FPS, 15);  // the preset's rate, not a custom 15.00015
  ASSERT_TRUE(project->SetFrameFormat(160, 120, 15));
  kvtest::addNode<TMovieNode>(project->VideoTrack, nkMovie)->SetFileName(clip);
  project->Refresh();
  ASSERT_EQ(project->GetFrameCount(), 55);
  // Frames 0 to 44 must equal the capture's frames in order, and frame k from 45 on must show clip
  // frame k - 45; for example, project frame 50 shows clip frame 5.
  for (int k = 0; k < 55; ++k) {
    ASSERT_TRUE(project->PreviewFrame(k, nullptr, QRect(), nullptr));
    const TBitmap& shown = project->CanvasBitmap;
    // Each of the 120 scan lines contributes 160 × 3 bytes, giving a buffer laid out like the
    // decoded capture frame.
    if (k < 45) {
      QByteArray pixels;
      for (int y = 0; y < 120; ++y)
        pixels.append(reinterpret_cast<const char*>(shown.scanLine(y)), 160 * 3);
      EXPECT_TRUE(pixels == shot[size_t(k)]) << "frame " << k << " is not the capture's";
    } else {
      EXPECT_EQ(shown.pixel(80, 60), kvtest::movieColour(spec, k - 45)) << "frame " << k;
    }
  }
}

TEST_F(VideoCapTest, StoppingACaptureClosesAValidFile) {
  TVideoCap cap;
  Events events;
  events.attach(cap);
  selectTestPattern(cap);
  cap.SetCapAudio(true);
  cap.SetFrameRate(15);
  cap.SetInputFormat(QStringLiteral("rgb24"), QSize(160, 120));
  const QString file = dir.file(QStringLiteral("stopped.avi"));
  cap.SetVideoFileName(file);
  cap.SetDriverOpen(true);
  ASSERT_TRUE(cap.StartCapture());
  // The stop comes only after at least 4 frames, so the file has content to check.
  ASSERT_TRUE(kvtest::waitUntil([&] {
    int32_t frames = 0, dropped = 0;
    uint32_t elapsed = 0;
    return cap.GetCaptureStats(frames, dropped, elapsed) && frames >= 4;
  }));
  // The first stop ends the capture; a second one finds nothing running and returns false.
  EXPECT_TRUE(cap.StopCapture());
  EXPECT_FALSE(cap.StopCapture());
  int32_t frames = 0, dropped = 0;
  uint32_t elapsed = 0;
  // Statistics stay readable after the stop, and their frame count is what the file must hold; the
  // sound is the default 11025 Hz mono.
  ASSERT_TRUE(cap.GetCaptureStats(frames, dropped, elapsed));
  expectMovie(file, frames, 11025, 1);
  // Opened again, the device has captured nothing yet.
  const int streams = events.videoStreams, pictures = events.frameCallbacks;
  // Setting the same index again reopens the device, which resets the frame count to 0 while
  // previews keep calling back without any new stream callback.
  cap.SetDriverIndex(cap.DriverIndex());
  cap.SetDriverOpen(true);
  ASSERT_TRUE(kvtest::waitUntil([&] { return events.frameCallbacks > pictures + 2; }));
  ASSERT_TRUE(cap.GetCaptureStats(frames, dropped, elapsed));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(events.videoStreams, streams);

  // Without a file, pictures are only counted.
  cap.SetCapToFile(false);
  // With CapToFile off, the control counts frames but never creates the named file.
  cap.SetVideoFileName(dir.file(QStringLiteral("none.avi")));
  ASSERT_TRUE(cap.StartCapture());
  ASSERT_TRUE(kvtest::waitUntil(
      [&] { return cap.GetCaptureStats(frames, dropped, elapsed) && frames >= 2; }));
  cap.StopCapture();
  EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("none.avi"))));
  // Pictures of a size the device does not offer, or not plain 24-bit ones, are refused.
  BitmapInfoHeader format = cap.GetVideoFormat();
  // The pattern offers no width of 123 and accepts only 24-bit pictures, so both changes throw
  // EFalseFormat; overlay is not offered at all.
  format.biWidth = 123;
  EXPECT_THROW(cap.SetVideoFormat(format), EFalseFormat);
  format = cap.GetVideoFormat();
  format.biBitCount = 16;
  EXPECT_THROW(cap.SetVideoFormat(format), EFalseFormat);
  EXPECT_THROW(cap.SetVideoOverlay(true), ENoOverlayException);
  // None of the refused settings closes the driver.
  EXPECT_TRUE(cap.DriverOpen());
}

TEST_F(VideoCapTest, ADeviceThatGoesAwayEndsTheCaptureWithAMessageAndAValidFile) {
  // Here the device stops delivering pictures while a capture is running.
  kvtest::ScopedEnv unplugged("KINOVANTA_CAPTURE_TEST", "stop-after=0.6");
  TVideoCap cap;
  Events events;
  events.attach(cap);
  selectTestPattern(cap);
  cap.SetCapAudio(true);
  cap.SetInputFormat(QStringLiteral("rgb24"), QSize(160, 120));
  const QString file = dir.file(QStringLiteral("unplugged.avi"));
  cap.SetVideoFileName(file);
  cap.SetDriverOpen(true);
  ASSERT_TRUE(cap.StartCapture());
  ASSERT_TRUE(kvtest::waitUntil([&] { return events.ended(); }));
  EXPECT_EQ(events.errors,
            QStringList{QStringLiteral("The capture device stopped sending pictures.")});
  EXPECT_FALSE(cap.DriverOpen());
  int32_t frames = 0, dropped = 0;
  uint32_t elapsed = 0;
  // Once the device is gone, GetCaptureStats returns false, so the frame count must be taken from
  // the file instead.
  EXPECT_FALSE(cap.GetCaptureStats(frames, dropped, elapsed));
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  frames = reader.GetFrameCount();
  reader.Close();
  EXPECT_GE(frames, 1);
  // The upper bound of 9 is 0.6 × 15 at the default rate; at least one frame must have been
  // written.
  EXPECT_LE(frames, 9);
  expectMovie(file, frames, 11025, 1);
}

TEST_F(VideoCapTest, TheCaptureWindowRecordsIntoTheCaptureFolder) {
  TVidCapture form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kvtest::kEventBoundMs));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Analog video capture"));
  EXPECT_FALSE(form.PNoAvailable->isVisible());
  EXPECT_TRUE(form.VideoCap1->DriverOpen());
  EXPECT_TRUE(form.VideoCap1->VideoPreview());
  // The window sets the control's time limit to 65000 by default.
  EXPECT_EQ(form.VideoCap1->CapTimeLimit(), 65000);
  EXPECT_EQ(form.seFPS->value(), 15);
  EXPECT_EQ(form.seFPS->maximum(), 30);
  EXPECT_TRUE(form.EdFile->text().endsWith(QStringLiteral(".avi")));
  EXPECT_FALSE(form.BTCompress->isEnabled());

  // The driver chooser lists the devices with their versions and opens the one chosen.
  QStringList listed;
  // The handler answers the next modal dialog, the driver chooser: it records every row, picks the
  // last one (the pattern) and returns OK.
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto* list = d.findChild<QListWidget*>(QStringLiteral("lbDrivers"));
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    list->setCurrentRow(list->count() - 1);
    return int(mrOk);
  });
  form.BtDriver->click();
  ASSERT_FALSE(listed.isEmpty());
  EXPECT_TRUE(listed.last().startsWith(QStringLiteral("Test pattern ")));
  EXPECT_TRUE(form.VideoCap1->DriverOpen());
  // Our format dialog: the pattern's sizes.
  ui->modalHandlers.push_back([](QDialog& d) {
    auto* sizes = d.findChild<QComboBox*>(QStringLiteral("cbSize"));
    // The format dialog lists the sizes the pattern offers, and 160 × 120 is chosen from them.
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("160 x 120")));
    return int(mrOk);
  });
  form.Btformat->click();
  EXPECT_EQ(form.VideoCap1->GetVideoFormat().biWidth, 160);

  // Names with folders are refused; nothing is made.
  for (const char* name : {"../outside.avi", "sub/take.avi", ""}) {
    // Messages are cleared on each pass so that each name must yield exactly the one refusal.
    ui->shown.clear();
    form.EdFile->setText(QString::fromLatin1(name));
    form.sbStart->click();
    EXPECT_EQ(
        ui->shown,
        QStringList{QStringLiteral("The output filename must be a file name without a folder.")});
    EXPECT_FALSE(form.IsCapturing());
  }
  // A name that climbs out of a folder must not have created a file in the user data folder.
  EXPECT_FALSE(QFile::exists(UserDataFolder() + QStringLiteral("outside.avi")));

  // An earlier capture of the same name goes to the trash.
  QDir().mkpath(CaptureFolder());
  // A file already under the chosen name is moved to the trash when the capture starts, rather
  // than written over.
  const QString file = CaptureFolder() + QStringLiteral("take.avi");
  kvtest::writeAll(file, "an earlier take");
  form.EdFile->setText(QStringLiteral("take.avi"));
  // The click turns sound on, and the checkbox passes that straight to the control.
  form.cbRecordAudio->click();
  EXPECT_TRUE(form.VideoCap1->CapAudio());
  // The spin box goes past 30, but the control keeps 30; the value is then set back to 15 for the
  // capture.
  form.seFPS->setValue(45);
  EXPECT_EQ(form.VideoCap1->FrameRate(), 30);
  form.seFPS->setValue(15);
  ui->shown.clear();
  form.sbStart->click();
  ASSERT_TRUE(form.IsCapturing());
  EXPECT_EQ(form.sbStart->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(form.pButtons->isEnabled());
  // Status panel 3 shows the output path, panel 1 shows "Frame:" with a count and panel 2 shows
  // "Dropped:"; mid(6) skips the six characters of "Frame:".
  EXPECT_EQ(form.StatusText(3), file);
  ASSERT_TRUE(kvtest::waitUntil([&] {
    return form.StatusText(1).startsWith(QStringLiteral("Frame:")) &&
           form.StatusText(1).mid(6).toInt() >= 8;
  }));
  EXPECT_EQ(form.StatusText(2).left(8), QStringLiteral("Dropped:"));
  EXPECT_FALSE(form.StatusText(0).isEmpty());
  // The file's whole path shows.
  auto* path = form.StatusBar1->findChild<QLabel*>(QStringLiteral("StatusPanel3"));
  // Pending layout events are run first so that the label's width is measured after the status bar
  // has settled.
  QCoreApplication::processEvents();
  EXPECT_GE(path->contentsRect().width(), path->fontMetrics().horizontalAdvance(file));
  EXPECT_LE(path->geometry().right(), form.StatusBar1->contentsRect().right());
  // The screenshot goes to the build folder of the tests.
  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  EXPECT_TRUE(form.grab().save(shots + QStringLiteral("/capture-window.png")));

  // A still picture while capturing.
  form.sbStill->click();
  // A still taken during a capture moves panel 3 to the still's path: a .bmp in the capture folder
  // at the capture's 160 × 120 size.
  const QString still = form.StatusText(3);
  EXPECT_TRUE(still.startsWith(CaptureFolder()) && still.endsWith(QStringLiteral(".bmp")));
  EXPECT_EQ(QImage(still).size(), QSize(160, 120));

  // A second click on Start stops the capture, brings the buttons back and announces the finished
  // file.
  form.sbStart->click();
  EXPECT_FALSE(form.IsCapturing());
  EXPECT_EQ(form.sbStart->text(), QStringLiteral("Start"));
  EXPECT_TRUE(form.pButtons->isEnabled());
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Finish writing capture file ") + file});
  // The file name box now holds another name, so the next Start does not write over this take.
  EXPECT_NE(form.EdFile->text(), QStringLiteral("take.avi"));
  EXPECT_TRUE(form.StatusText(1).isEmpty());
  TAviReader reader;
  ASSERT_TRUE(reader.Open(file));
  EXPECT_GE(reader.GetFrameCount(), 8);
  EXPECT_TRUE(reader.HasAudio());
  reader.Close();
  // The earlier take is in the trash, whole.
  const QString trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          QStringLiteral("/Trash/files/take.avi");
  // The trash is the files folder under the generic data location, and the earlier take must be
  // there byte for byte.
  EXPECT_EQ(kvtest::readAll(trashed), QByteArray("an earlier take"));

  // Playing the result hands the file to the desktop's player.
  form.cbPlayResult->setChecked(true);
  // With Play result checked, stopping passes the new file to xdg-open, which the scripted UI
  // records instead of running.
  form.EdFile->setText(QStringLiteral("second.avi"));
  form.sbStart->click();
  ASSERT_TRUE(form.IsCapturing());
  form.sbStart->click();
  ASSERT_FALSE(ui->startedPrograms.isEmpty());
  EXPECT_EQ(
      ui->startedPrograms.last(),
      (QStringList{QStringLiteral("xdg-open"), CaptureFolder() + QStringLiteral("second.avi")}));
  // Closing the window while capturing ends the capture with a complete file.
  form.EdFile->setText(QStringLiteral("third.avi"));
  form.sbStart->click();
  ASSERT_TRUE(form.IsCapturing());
  // Rejecting the window while it captures must stop the capture and close the file so that it can
  // still be opened.
  form.reject();
  EXPECT_FALSE(form.IsCapturing());
  EXPECT_FALSE(form.VideoCap1->Capturing());
  EXPECT_TRUE(TAviReader().Open(CaptureFolder() + QStringLiteral("third.avi")));
}

// A still picture onto a full disk: a message with the file and the cause, and no file left,
// empty or cut.
TEST_F(VideoCapTest, AStillPictureOntoAFullDiskSaysWhyAndLeavesNoFile) {
  // A 160 × 120 still at 3 bytes a pixel is 57600 bytes, about 56 KB, which cannot fit on a 40 KB
  // disk.
  kvtest::SmallDisk disk(40 * 1024);  // a 160 x 120 picture takes 56 KB
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // The capture folder is replaced by a link to the small disk; chopped(1) drops the trailing
  // separator that CaptureFolder ends with.
  QDir(CaptureFolder()).removeRecursively();
  QDir().mkpath(UserDataFolder());
  ASSERT_TRUE(QFile::link(disk.file(QString()), CaptureFolder().chopped(1)));
  TVidCapture form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, kvtest::kEventBoundMs));
  // The still needs a preview picture, so the test waits for the first one.
  ASSERT_TRUE(kvtest::waitUntil([&] { return !form.VideoCap1->PreviewPicture().empty(); }));
  ui->shown.clear();
  form.sbStill->click();
  ASSERT_EQ(ui->shown.size(), 1);
  EXPECT_TRUE(ui->shown[0].startsWith(QStringLiteral("Fail to write ") + CaptureFolder()))
      << ui->shown[0].toStdString();
  EXPECT_TRUE(ui->shown[0].endsWith(QStringLiteral(".bmp: the disk is full.")))
      << ui->shown[0].toStdString();
  // After the failure the small disk must hold no file at all, not even an empty or cut one.
  EXPECT_TRUE(QDir(disk.file(QString())).entryList(QDir::Files).isEmpty());
  form.reject();
  // Removing the link keeps later tests from writing onto the small disk.
  QFile::remove(CaptureFolder().chopped(1));
}

// From the main window: a capture under the name of a file the open project uses, or under
// another name of that file, is refused as a file in use, and the file stays as it was; another
// name records as ever.
class CaptureFromWindowTest : public kvtest::MainFormTest {
 protected:
  // Same capture variable as VideoCapTest, on top of a main window fixture with an open project.
  kvtest::ScopedEnv pattern{"KINOVANTA_CAPTURE_TEST", "1"};
};

TEST_F(CaptureFromWindowTest, AFileTheProjectUsesIsInUse) {
  QDir().mkpath(CaptureFolder());
  const QString used = CaptureFolder() + QStringLiteral("cap1.avi");
  // A short 64 × 48 movie is made in the capture folder and then used by a clip, so its name
  // clashes with the capture's.
  ASSERT_FALSE(kvtest::makeTestMovie(used, QStringLiteral("testsrc"), QSize(64, 48), 1, 10, false)
                   .isEmpty());
  const QByteArray before = kvtest::readAll(used);
  auto* clip = dynamic_cast<TMovieNode*>(form->Root().AddNode(amLastChild, nkMovie,
                                                              QStringLiteral("Movie: cap1.avi"),
                                                              form->Project->VideoTrack->TreeNode));
  ASSERT_TRUE(clip);
  clip->SetFileName(used);
  // The controls are refreshed and pending events drained before the capture window is opened.
  form->RefreshControls(false);
  drain();

  // Another name of the clip's file in the same folder.
  const QString hard = CaptureFolder() + QStringLiteral("hard.avi");
  // A hard link gives the clip's file a second name in the same folder, and that name must be
  // refused as well.
  ASSERT_TRUE(kvtest::hardLink(used, hard));
  const QString other = CaptureFolder() + QStringLiteral("cap2.avi");
  QStringList refusal;
  bool capturedOther = false;
  // Everything the user does in the capture window runs inside this handler, while the action
  // keeps the window modal.
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto& capture = dynamic_cast<TVidCapture&>(d);
    capture.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&capture));
    // Selecting all and then typing replaces the whole name, as a user would.
    const auto start = [&](const QString& name) {
      capture.EdFile->selectAll();
      QTest::keyClicks(capture.EdFile, name);
      QTest::mouseClick(capture.sbStart, Qt::LeftButton);
    };
    ui->shown.clear();
    start(QStringLiteral("cap1.avi"));
    start(QStringLiteral("hard.avi"));
    // The messages are copied before cap2 starts, so refusal holds only the two refusals.
    refusal = ui->shown;
    EXPECT_FALSE(capture.IsCapturing());
    EXPECT_TRUE(capture.pButtons->isEnabled());
    start(QStringLiteral("cap2.avi"));
    capturedOther = capture.IsCapturing();
    if (capturedOther) {
      // The capture of another name runs until panel 1 counts at least 2 frames and is then
      // stopped by a click.
      EXPECT_TRUE(kvtest::waitUntil([&] { return capture.StatusText(1).mid(6).toInt() >= 2; }));
      QTest::mouseClick(capture.sbStart, Qt::LeftButton);
    }
    capture.reject();
    // The dialog's own result is handed back as the modal answer.
    return capture.result();
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("AnalogCapture1")));
  EXPECT_EQ(refusal, (QStringList{used + QStringLiteral(" is in use."),
                                  hard + QStringLiteral(" is in use.")}));
  EXPECT_TRUE(kvtest::readAll(used) == before);
  // Neither refused name may have been moved to the trash, which is where an earlier take of a
  // free name goes.
  const QString trash =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/";
  for (const char* name : {"cap1.avi", "hard.avi"})
    EXPECT_FALSE(QFile::exists(trash + QString::fromLatin1(name))) << name;
  // The clip still shows what it showed.
  EXPECT_EQ(clip->FileName, used);
  EXPECT_TRUE(clip->SourceReadable);
  // The other name must have been captured and must open with at least 2 frames.
  ASSERT_TRUE(capturedOther);
  TAviReader reader;
  ASSERT_TRUE(reader.Open(other));
  EXPECT_GE(reader.GetFrameCount(), 2);
}

// A still whose name is that of a picture the project shows is refused the same way.
TEST_F(CaptureFromWindowTest, AStillOverAPictureTheProjectShowsIsRefused) {
  QDir().mkpath(CaptureFolder());
  // A clip node of pictures is added to the video track; its picture source is set inside the
  // handler, once the still's file exists.
  auto* pictures = static_cast<TClipNode*>(form->Root().AddNode(
      amLastChild, nkClip, QStringLiteral("Pictures"), form->Project->VideoTrack->TreeNode));
  QString still;
  QByteArray before;
  QStringList refusal;
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto& capture = dynamic_cast<TVidCapture&>(d);
    capture.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&capture));
    EXPECT_TRUE(kvtest::waitUntil([&] { return !capture.VideoCap1->PreviewPicture().empty(); }));
    // The still is named after the time it is taken; the project shows a picture of that name.
    still = CaptureFolder() + TimeStampText() + QStringLiteral(".bmp");
    // A small red picture is written under the name the still will be given, and the picture node
    // is pointed at the capture folder so that it shows exactly that one file.
    QImage picture(8, 8, QImage::Format_RGB888);
    picture.fill(Qt::red);
    EXPECT_TRUE(picture.save(still));
    before = kvtest::readAll(still);
    // The node must list exactly one picture, the one just written.
    pictures->SetPictureSource(CaptureFolder());
    EXPECT_EQ(pictures->Pictures.size(), 1);
    ui->shown.clear();
    capture.sbStill->click();
    refusal = ui->shown;
    capture.reject();
    return capture.result();
  });
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("AnalogCapture1")));
  // The still is refused with the "in use" message, and the picture keeps its bytes.
  EXPECT_EQ(refusal, QStringList{still + QStringLiteral(" is in use.")});
  EXPECT_TRUE(kvtest::readAll(still) == before);
}
