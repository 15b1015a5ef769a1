// The project root: output settings, frame count and rate, the preview frame, the change check
// against the project file, movie sources for effects, parked players, and which
// video codecs this system decodes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <limits>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "media/MyAVICompress.h"
#include "media/MyCommonParams.h"
#include "media/MyWavePlayer.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MySoundNode.h"

using namespace kv;
using namespace kvtest;

namespace {

// ID of an overlay effect that the MovieSourcesOfEffects test expects to take one entry in the
// project's MovieInterfaces each time a node is set to it.
const QString kMovieOverlayID = QStringLiteral("{F3C34695-8149-4D2C-AE86-DAA65EF943E9}");

// Turns a colour into six hex digits padded with zeros, so a failed pixel check prints as a colour
// code. For example, 0x00FF00 gives "ff00", which is padded to "00ff00".
std::string hex(TColor c) {
  return QString::number(c, 16).rightJustified(6, '0').toStdString();
}

}  // namespace

// A fresh fixture must already hold the full default state: one video track, a 320x240 canvas at
// 15 fps, PCM audio, the uncompressed codec, preview mode and no unsaved change.
TEST(ProjectRoot, NewProject) {
  ProjectFixture f;
  TProjectNode& p = *f.project;
  ASSERT_EQ(p.GetChildCount(), 1);
  EXPECT_EQ(p.GetChild(0), p.VideoTrack);
  EXPECT_EQ(p.VideoTrack->GetCaption(), QStringLiteral("Video track"));
  EXPECT_EQ(p.GetCaption(), QStringLiteral("New Project"));
  EXPECT_EQ(p.CanvasBitmap.width(), 320);
  EXPECT_EQ(p.CanvasBitmap.height(), 240);
  EXPECT_EQ(p.FPS, 15);
  // The audio numbers fit together: 2 channels × 16 bits / 8 gives a block of 4 bytes, and 4 ×
  // 22050 Hz gives 88200 bytes per second.
  EXPECT_EQ(p.AudioFormat.formatTag(), 1);
  EXPECT_EQ(p.AudioFormat.channels(), 2);
  EXPECT_EQ(p.AudioFormat.samplesPerSec(), 22050u);
  EXPECT_EQ(p.AudioFormat.bitsPerSample(), 16);
  EXPECT_EQ(p.AudioFormat.blockAlign(), 4);
  EXPECT_EQ(p.AudioFormat.avgBytesPerSec(), 88200u);
  EXPECT_EQ(p.VideoHandler, 0u);
  EXPECT_EQ(p.VideoCodecName, QStringLiteral("Uncompressed"));
  EXPECT_EQ(p.FormatChanged, 0);
  EXPECT_EQ(p.OutputMode(), omPreview);
  EXPECT_EQ(p.OutputExtension, QStringLiteral("avi"));
  EXPECT_EQ(p.GetCanvasBitmap(), &p.CanvasBitmap);
  // The decoder list is already filled without a call to QueryCodec; CodecAvailability relies on
  // this, since a second fill is an error.
  EXPECT_FALSE(p.CodecList.Decoders().empty());
  EXPECT_FALSE(p.IsModified());
}

// The frame count is duration × FPS rounded half to even. For example, 2.5 × 25 = 62.5 gives 62,
// 2.7 × 25 = 67.5 gives 68, and 1 × 29.97 gives 30. A zero duration or a zero rate gives 0.
TEST(ProjectRoot, FrameCountAndRate) {
  ProjectFixture f;
  TBlankNode* clip = addBlank(f.track(), 1);
  const struct {
    Extended seconds, fps;
    int32_t frames;
  } cases[] = {
      {10, 15, 150},  {1, 29.97L, 30}, {2.5L, 25, 62},  // 62.5 rounds to even
      {2.7L, 25, 68}, {0, 15, 0},      {1, 0, 0},       // no rate, no frames
  };
  for (const auto& c : cases) {
    clip->UserDuration = c.seconds;
    f.project->FPS = c.fps;
    // The new duration and rate count only after Refresh recomputes the times, so the count is
    // read after it.
    f.project->Refresh();
    EXPECT_EQ(f.project->GetFrameCount(), c.frames) << double(c.seconds) << " " << double(c.fps);
  }
  f.project->FPS = 25;
  EXPECT_EQ(f.project->GetFPS(), 25);
}

// Accepted limits as the cases show them: width and height from 1 to 8192, and a rate above 0 up
// to 1000. NaN and negative rates are refused.
TEST(ProjectRoot, SetFrameFormatRefusesAbsurdValues) {
  ProjectFixture f;
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const struct {
    int32_t w, h;
    Extended fps;
    bool taken;
  } cases[] = {
      {640, 480, 25, true},   {1, 1, 0.5L, true},     {8192, 8192, 1000, true},
      {0, 240, 15, false},    {320, 0, 15, false},    {-4, 240, 15, false},
      {8193, 240, 15, false}, {320, 9000, 15, false}, {320, 240, 0, false},
      {320, 240, -25, false}, {320, 240, nan, false}, {320, 240, 1001, false},
  };
  for (const auto& c : cases) {
    // Each case starts from 100x50 at 10 fps with FormatChanged cleared, so the checks see only
    // the effect of this one call.
    f.project->SetFrameFormat(100, 50, 10);
    f.project->FormatChanged = 0;
    EXPECT_EQ(f.project->SetFrameFormat(c.w, c.h, c.fps), c.taken) << c.w << "x" << c.h;
    const bool same = f.project->Width == 100 && f.project->Height == 50 && f.project->FPS == 10;
    EXPECT_EQ(same, !c.taken);
    EXPECT_EQ(f.project->FormatChanged, c.taken ? 1 : 0);
    // The canvas size follows Width and Height whether the call was taken or refused.
    EXPECT_EQ(f.project->CanvasBitmap.width(), f.project->Width);
    EXPECT_EQ(f.project->CanvasBitmap.height(), f.project->Height);
  }
}

// Every field is set off its current value, and the ASSERT_NE proves the new value really differs.
// Taking it must then set the compressor handler, raise FormatChanged once and resize the canvas
// to 64x48.
TEST(ProjectRoot, TakesTheOutputSettingsWholeOrNotAtAll) {
  ProjectFixture f;
  TProjectNode& p = *f.project;
  const uint32_t mjpg = MakeFourCC('M', 'J', 'P', 'G');
  TOutputSettings s = p.OutputSettings();
  s.OutputKind = okGif;
  s.OutputExtension = QStringLiteral("gif");
  s.Width = 64;
  s.Height = 48;
  s.FPS = 29.97L;
  s.FrameSizePreset = 0;
  s.FrameRatePreset = 10;
  s.VideoHandler = mjpg;
  s.VideoCodecName = QStringLiteral("Motion JPEG");
  s.AudioFormatTag = 2;
  InitPcmFormat(s.AudioFormat, 48000, 1, 16);
  s.WithSound = false;
  s.WmvProfile = QStringLiteral("{FEEDBCDF-3FAC-4C93-AC0D-47941EC72C0B}");
  ASSERT_NE(p.OutputSettings(), s);
  p.FormatChanged = 0;
  ASSERT_TRUE(p.SetOutputSettings(s));
  EXPECT_EQ(p.OutputSettings(), s);
  EXPECT_EQ(p.AviCompress->GetSelectedHandler(), mjpg);
  EXPECT_EQ(p.FormatChanged, 1);
  EXPECT_EQ(p.CanvasBitmap.width(), 64);
  EXPECT_EQ(p.CanvasBitmap.height(), 48);

  // A frame format the project cannot hold refuses the whole value.
  const QByteArray before = projectBytes(p);
  const struct {
    int32_t w, h;
    Extended fps;
  } frames[] = {{0, 48, 10},
                {64, 8193, 10},
                {64, 48, 0},
                {64, 48, std::numeric_limits<Extended>::infinity()}};
  // Each bad value also changes the kind, handler and sound flag. If these were applied before the
  // frame check failed, the settings, the selected handler or the bytes would no longer match.
  for (const auto& c : frames) {
    TOutputSettings bad = p.OutputSettings();
    bad.OutputKind = okAvi;
    bad.VideoHandler = 0;
    bad.WithSound = true;
    bad.Width = c.w;
    bad.Height = c.h;
    bad.FPS = c.fps;
    EXPECT_FALSE(p.SetOutputSettings(bad)) << c.w << "x" << c.h << " " << double(c.fps);
    EXPECT_EQ(p.OutputSettings(), s);
    EXPECT_EQ(p.AviCompress->GetSelectedHandler(), mjpg);
    EXPECT_EQ(projectBytes(p), before);
  }
}

// IsModified compares the project with its file, or with the new-project state when there is no
// file. Duration plays no part: a sound-only project lasts 0 s yet counts as modified.
TEST(ProjectRoot, IsModifiedAfterSavesAndEdits) {
  ProjectFixture f;
  TempDir dir;
  TProjectNode& p = *f.project;
  EXPECT_FALSE(p.IsModified());  // a new project
  // Only a sound: the project lasts 0 s, and yet it holds something.
  auto* sound = addNode<TSoundNode>(&p, nkSound, QStringLiteral("sound"));
  p.Refresh();
  ASSERT_EQ(p.GetDuration(), 0);
  EXPECT_TRUE(p.IsModified());
  p.DeleteNode(sound->TreeNode);
  EXPECT_FALSE(p.IsModified());  // back to what a new project is

  TBlankNode* clip = addBlank(f.track(), 2);
  p.Refresh();
  EXPECT_TRUE(p.IsModified());
  const QString file = dir.file("p.mpr");
  ASSERT_TRUE(p.SaveToFile(file));
  EXPECT_FALSE(p.IsModified());
  clip->BackColor = 0x0000FF;
  EXPECT_TRUE(p.IsModified());
  ASSERT_TRUE(p.Save());
  EXPECT_FALSE(p.IsModified());
  // Refresh recomputes derived values only, so a saved project stays unmodified.
  p.Refresh();  // recomputing changes nothing stored
  EXPECT_FALSE(p.IsModified());

  // Opened again elsewhere: unchanged until edited.
  ProjectFixture g;
  // Loading counts as a format change (FormatChanged is 1) but not as an edit.
  ASSERT_TRUE(g.project->LoadFromFile(file));
  EXPECT_EQ(g.project->FormatChanged, 1);
  EXPECT_FALSE(g.project->IsModified());
  // Every clip deleted: the project lasts 0 s but differs from its file.
  g.project->DeleteNode(g.track()->GetChild(0)->TreeNode);
  ASSERT_EQ(g.project->GetDuration(), 0);
  EXPECT_TRUE(g.project->IsModified());

  // A file that is gone no longer holds the project.
  QFile::remove(file);
  // With its file deleted the project has nothing left to match, so it reads as modified.
  EXPECT_TRUE(p.IsModified());
  // A project cleared for good differs from a new one.
  ASSERT_TRUE(p.ClearProject());
  EXPECT_EQ(p.GetChildCount(), 0);
  EXPECT_TRUE(p.FileName.isEmpty());
  EXPECT_EQ(p.VideoTrack, nullptr);
  EXPECT_TRUE(p.IsModified());
  p.InitNewProject();
  EXPECT_FALSE(p.IsModified());
}

// At 10 fps the two 1 s blanks make 20 frames, 0 to 19. Frame 12 is at 1.2 s, which falls in the
// second, green blank.
TEST(ProjectRoot, PreviewFrame) {
  ProjectFixture f;
  TProjectNode& p = *f.project;
  ASSERT_TRUE(p.SetFrameFormat(4, 2, 10));
  addBlank(f.track(), 1)->BackColor = 0x0000FF;
  addBlank(f.track(), 1)->BackColor = 0x00FF00;
  p.Refresh();
  std::vector<TFrameNotify> notes;
  // The callback checks that the project reports itself busy while a frame note is delivered.
  // After the call, IsBusy must be false again.
  const TFrameNotifyEvent note = [&](const TFrameNotify& n) {
    notes.push_back(n);
    EXPECT_TRUE(p.IsBusy());
  };
  // The 4x2 frame is stretched into the right half of an 8x4 white display, QRect(4,0,4,4). Pixels
  // left of x=4 must stay white.
  TBitmap display(8, 4);
  display.fill(0xFFFFFF);
  {
    TCanvas canvas(display);
    ASSERT_TRUE(p.PreviewFrame(12, &canvas.painter(), QRect(4, 0, 4, 4), note));
  }
  EXPECT_FALSE(p.IsBusy());
  EXPECT_EQ(hex(display.pixel(0, 0)), hex(0xFFFFFF));  // left of the target rectangle
  EXPECT_EQ(hex(display.pixel(4, 0)), hex(0x00FF00));  // stretched over it
  EXPECT_EQ(hex(display.pixel(7, 3)), hex(0x00FF00));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Frame, 12);
  EXPECT_EQ(notes[0].SingleFrame, 1);
  EXPECT_EQ(notes[0].NoCursorMove, 0);
  EXPECT_NEAR(double(p.CurrentTime), 1.2, 1e-12);
  // At and past the end the last frame shows and is reported.
  for (int frame : {20, 21, 500}) {
    // With no painter the frame still renders into CanvasBitmap. Any frame past the last one is
    // clamped to frame 19, which is the frame shown and reported.
    ASSERT_TRUE(p.PreviewFrame(frame, nullptr, QRect(), note));
    EXPECT_EQ(notes.back().Frame, 19);
    EXPECT_EQ(hex(p.CanvasBitmap.pixel(0, 0)), hex(0x00FF00));
  }
  // No frame rate: nothing done.
  p.FPS = 0;
  // No note is added here: the count stays at 4, one from frame 12 and three from the loop.
  EXPECT_FALSE(p.PreviewFrame(3, nullptr, QRect(), note));
  EXPECT_EQ(notes.size(), 4u);
  EXPECT_FALSE(p.IsBusy());
}

// AddNode with amAfter puts the folder right after a, at index 1. Refresh then resizes the canvas
// to the Width and Height set directly and fills it with the back colour, checked at the
// bottom-right pixel (7,5).
TEST(ProjectRoot, RefreshAddAndFreeNodes) {
  ProjectFixture f;
  TProjectNode& p = *f.project;
  TBlankNode* a = addBlank(f.track(), 1);
  auto* folder =
      static_cast<TUserFolder*>(p.AddNode(amAfter, nkUserFolder, QStringLiteral("F"), a->TreeNode));
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->GetIndex(), 1);
  addBlank(folder, 1);
  p.SetBackColor(0x00FF00);
  p.Width = 8;
  p.Height = 6;
  p.Refresh();
  EXPECT_EQ(p.CanvasBitmap.width(), 8);
  EXPECT_EQ(hex(p.CanvasBitmap.pixel(7, 5)), hex(0x00FF00));

  TTreeNodeData* gone = folder;
  // FreeNode takes the pointer by reference and sets it to null. The folder and its blank leave
  // the track, so only a remains.
  p.FreeNode(gone);
  EXPECT_EQ(gone, nullptr);
  EXPECT_EQ(f.track()->GetChildCount(), 1);
}

// Each overlay set to the movie overlay ID takes one movie interface. Deleting a node releases
// only its own entry, and the other entry keeps its pointer, moving to index 0.
TEST(ProjectRoot, MovieSourcesOfEffects) {
  ProjectFixture f;
  TBlankNode* clip = addBlank(f.track(), 2);
  auto* overlay = addNode<TOverlayNode>(clip, nkOverlay);
  overlay->SetAddOn(kMovieOverlayID);
  ASSERT_TRUE(overlay->AddOn);
  ASSERT_EQ(f.project->MovieInterfaces.size(), 1u);
  auto* second = addNode<TOverlayNode>(clip, nkOverlay);
  second->SetAddOn(kMovieOverlayID);
  ASSERT_EQ(f.project->MovieInterfaces.size(), 2u);
  TMovieInterface* kept = f.project->MovieInterfaces[1].get();
  f.project->DeleteNode(overlay->TreeNode);  // the effect gives its source back
  ASSERT_EQ(f.project->MovieInterfaces.size(), 1u);
  EXPECT_EQ(f.project->MovieInterfaces[0].get(), kept);
  // A pointer not in the list, null here, is ignored rather than reported.
  f.project->FreeMovieInterface(nullptr);  // not in the list: nothing
  EXPECT_EQ(f.project->MovieInterfaces.size(), 1u);
  // The project goes with an overlay still holding its source (the sanitizers watch the order).
}

// The files a project uses, under whatever name they are asked for; all but its own file are
// files it reads.
TEST(ProjectRoot, UsesFile) {
  ProjectFixture f;
  TempDir dir;
  // The picture folder holds a picture and a text file, so the check can show that only files the
  // clip shows count as used.
  QDir().mkpath(dir.file("pictures"));
  for (const char* name : {"p.mpr", "sound.wav", "overlay.bmp", "sub.mpr", "pictures/a.bmp",
                           "pictures/notes.txt", "other.avi"})
    writeAll(dir.file(name), "x");
  ASSERT_TRUE(QFile::link(dir.file("sound.wav"), dir.file("link.wav")));
  TBlankNode* clip = addBlank(f.track(), 2);
  addNode<TSoundNode>(f.project, nkSound)->FileName = dir.file("sound.wav");
  addNode<TOverlayNode>(clip, nkOverlay)->FileName = dir.file("overlay.bmp");
  addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = dir.file("sub.mpr");
  addNode<TClipNode>(f.track(), nkClip)->SetPictureSource(dir.file("pictures"));
  // Saving gives the project its own file name, which must count as used but not read.
  ASSERT_TRUE(f.project->SaveToFile(dir.file("p.mpr")));
  // Hard links: other names of the same file (the saved project's too), in another folder.
  for (const auto& [file, link] : {std::pair{"sound.wav", "other/hard.wav"},
                                   {"p.mpr", "other/hard.mpr"},
                                   {"pictures/a.bmp", "other/hard.bmp"},
                                   {"pictures/notes.txt", "other/hard.txt"}})
    ASSERT_TRUE(hardLink(dir.file(file), dir.file(link))) << link;
  // A symbolic link to a hard link.
  ASSERT_TRUE(QFile::link(dir.file("other/hard.wav"), dir.file("other/soft.wav")));
  const struct {
    QString name;
    bool used, read;
  } cases[] = {
      {dir.file("p.mpr"), true, false},
      {dir.file("sound.wav"), true, true},
      {dir.file("link.wav"), true, true},
      {dir.file("other/hard.wav"), true, true},
      {dir.file("other/soft.wav"), true, true},
      {dir.file("other/hard.mpr"), true, false},
      {dir.file("other/hard.bmp"), true, true},
      {dir.file("other/hard.txt"), false, false},  // another name of a file it does not use
      {dir.file("pictures/../sound.wav"), true, true},
      {QDir::current().relativeFilePath(dir.file("sound.wav")), true, true},
      {dir.file("overlay.bmp"), true, true},
      {dir.file("sub.mpr"), true, true},
      {dir.file("pictures/a.bmp"), true, true},
      {dir.file("pictures/notes.txt"), false, false},  // not a picture the clip shows
      {dir.file("other.avi"), false, false},
      {dir.file("missing.avi"), false, false},
      {QString(), false, false},
  };
  // Matching is by file identity, not by spelling: hard links, a symbolic link to a hard link,
  // ".." segments and relative paths all resolve to a used file. An empty name matches nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(f.project->UsesFile(c.name), c.used) << c.name.toStdString();
    EXPECT_EQ(f.project->ReadsFile(c.name), c.read) << c.name.toStdString();
  }
}

TEST(ProjectRoot, LoadingAProjectWhoseCompressorIsMissing) {
  ProjectFixture f;
  TempDir dir;
  // Uses a handler that no system has, so loading the saved file must warn instead of failing.
  f.project->VideoHandler = fourCCOf("ZZZZ");
  f.project->VideoCodecName = QStringLiteral("Gone codec");
  const QString file = dir.file("p.mpr");
  ASSERT_TRUE(f.project->SaveToFile(file));
  ProjectFixture g;
  ASSERT_TRUE(g.project->LoadFromFile(file));
  // Exactly one message is shown, naming the codec by its stored name.
  EXPECT_EQ(g.scripted().shown, QStringList{QStringLiteral(
                                    "The selected project video compressor \"Gone codec\" is not "
                                    "available in this system.\nVideo compressor is set to "
                                    "default")});
  EXPECT_EQ(g.project->FormatChanged, 1);
  EXPECT_EQ(g.project->VideoHandler, fourCCOf("ZZZZ"));  // kept for a system that has it
  // Keeping a handler that is not available is not an edit, so the loaded project stays
  // unmodified.
  EXPECT_FALSE(g.project->IsModified());
}

// Expected availability comes from ffmpeg's own decoder list, so the test follows whatever this
// system can decode.
TEST(ProjectRoot, CodecAvailability) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ProjectFixture f;
  const QString listed = QString::fromLatin1(runTool("ffmpeg", {"-hide_banner", "-decoders"}).out);
  // A decoder line starts with a space, a V for video and more flag letters, then the decoder name
  // between single spaces; the multiline option anchors ^ at each line.
  const auto has = [&](const char* decoder) {
    return listed.contains(QRegularExpression(QStringLiteral("^ V\\S* %1 ").arg(decoder),
                                              QRegularExpression::MultilineOption));
  };
  // The DivX handlers and compressions count as available only when both the mpeg4 and msmpeg4
  // decoders are listed.
  const bool divx = has("mpeg4") && has("msmpeg4");
  const struct {
    const char* handler;
    const char* compression;
    bool available;
  } cases[] = {
      {"RGB ", "ZZZZ", true},  // uncompressed handlers need no list
      {"DIB ", "", true},
      {"raw ", "", true},
      {"", "", true},
      {"div4", "DIV4", divx},
      {"DIV4", "DIV4", divx},
      {"div3", "DIV3", divx},
      {"DX50", "DX50", divx},
      {"divx", "XVID", divx},
      {"mjpg", "MJPG", has("mjpeg")},
      {"cvid", "cvid", has("cinepak")},
      {"H264", "H264", has("h264")},
      {"ZZZZ", "ZZZZ", false},
      {"ZZZZ", "XVID", has("mpeg4")},  // an unknown writer of a known compression
      {"ZZZZ", "", true},              // uncompressed frames
  };
  // Availability depends on the compression, not the handler: an unknown handler with XVID follows
  // mpeg4. An empty compression means uncompressed frames, which are always taken.
  for (const auto& c : cases)
    EXPECT_EQ(f.project->CodecList.IsCodecAvailable(QString::fromLatin1(c.handler),
                                                    QString::fromLatin1(c.compression)),
              c.available)
        << c.handler << " " << c.compression;
  // The list holds each decoder once; filling it twice is an internal error.
  f.expectReport();
  EXPECT_THROW(f.project->CodecList.QueryCodec(), EAbort);
  EXPECT_EQ(f.reports, QStringList{QStringLiteral("TProjectNode.QueryCodec: CodecList filled")});
}

TEST(ProjectRoot, MovieInformation) {
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ProjectFixture f;
  TempDir dir;
  MovieSpec spec;
  spec.sound = true;
  auto* movie = addNode<TMovieNode>(f.track(), nkMovie);
  QStringList lines;
  // Before a file is set, GetInfo fails with a single explanatory line.
  EXPECT_FALSE(movie->GetInfo(lines));
  EXPECT_EQ(lines, QStringList{QStringLiteral("Movie is not yet loaded.")});
  movie->SetFileName(makeMovie(dir, "a.avi", spec));
  // The clip starts 0.5 s in and runs to the end. The expected lines show the made movie as 16x12
  // at 10 fps for 2 s (20 frames), so the clip lasts 2 − 0.5 = 1.5 s.
  movie->Range = TPartialInfo{false, 0.5L, true, 0};
  f.project->Refresh();
  lines.clear();
  ASSERT_TRUE(movie->GetInfo(lines));
  EXPECT_EQ(lines.mid(0, 7),
            (QStringList{"Video", "Codec:        " + CodecNameOfFourCC("DIB "),
                         "Duration:     " + FormatTimeMs(2), "Frame width:  16", "Frame height: 12",
                         "Frame rate:   10", "Frame count:  20"}));
  EXPECT_EQ(
      lines.mid(7),
      (QStringList{"Audio", "Format:  PCM 16 stereo", "Sample per second: 22050",
                   "Average bytes per second: 88200", "  In-point is set at " + FormatTimeMs(0.5L),
                   "Resulting a clip duration of :   " + FormatTimeMs(1.5L)}));
  EXPECT_TRUE(f.scripted().shown.isEmpty());
  // The movie has sound, so the balance and volume tracks are enabled.
  EXPECT_TRUE(movie->BalanceTrack->Enabled());
  EXPECT_TRUE(movie->VolumeTrack->Enabled());

  // A file that is not a movie at all.
  const QString junk = dir.file("junk.avi");
  writeAll(junk, QByteArray(100, 'x'));
  auto* other = addNode<TMovieNode>(f.track(), nkMovie);
  other->SetFileName(junk);
  // A file of 100 'x' bytes is flagged unreadable as soon as it is set. GetInfo then reports the
  // format as unknown rather than "not yet loaded".
  EXPECT_FALSE(other->SourceReadable);
  lines.clear();
  EXPECT_FALSE(other->GetInfo(lines));
  EXPECT_EQ(lines, QStringList{QStringLiteral("Movie format is unknown.")});
}
