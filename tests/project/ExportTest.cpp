// The export loops: movies in every output kind read back by ffprobe and decoded by ffmpeg, the
// place of every sound in them, stopping, and the WAV export.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QUuid>
#include <cmath>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "SoundFixtures.h"
#include "common/SmallDisk.h"
#include "media/MyAVICompress.h"
#include "media/MyAVIReader.h"
#include "media/MyAudioCodec.h"
#include "media/MyMovieWriter.h"
#include "media/MyWMF.h"
#include "media/MyWavWriter.h"
#include "platform/Numbers.h"
#include "project/MyExport.h"

using namespace kv;
using namespace kvtest;

namespace {

bool haveTools() {
  return haveTool(QStringLiteral("ffmpeg")) && haveTool(QStringLiteral("ffprobe")) &&
         haveTool(QStringLiteral("sox"));
}

// A loud click of ten samples at one place in silence.
SampleFn clickAt(int64_t at) {
  return [at](int64_t i, int) { return i >= at && i < at + 10 ? 30000 : 0; };
}

class StatusLine : public TStatusPanel {
 public:
  QString text = QStringLiteral("Ready");
  QStringList shown;
  QList<qsizetype> messagesBefore;  // for each text, how many messages the user had seen
  QString Text() const override { return text; }
  void SetText(const QString& t) override {
    text = t;
    shown << t;
    messagesBefore << dynamic_cast<ScriptedUi&>(ui()).shown.size();
  }
};

struct ExportFixture : ProjectFixture {
  TempDir dir;

  // 2 s at 15 frames per second, 160 x 120: a red and a blue clip of 1 s, and a tone for their
  // whole length.
  void smallProject() {
    project->SetFrameFormat(160, 120, 15);
    addBlank(track(), 1)->BackColor = 0x0000FF;
    addBlank(track(), 1)->BackColor = 0xFF0000;
    sound(soxTone(dir, QStringLiteral("tone.wav"), {"-r", "22050", "-c", "2", "-b", "16"}, 2));
  }
  TSoundNode* sound(const QString& file, TTreeNodeData* parent = nullptr, Extended offset = 0) {
    auto* s = addNode<TSoundNode>(parent ? parent : project, nkSound, QStringLiteral("sound"));
    s->SetFileName(file);
    s->SetOffset(offset);
    project->CalcTimes();
    return s;
  }
  // Windows Media output with the first profile: 208 x 160 at 15 fps, 22050 Hz stereo.
  void useWindowsMedia() {
    TWMFBase base;
    QUuid pocket;
    base.GetProfileByIdx(0, pocket);
    project->OutputKind = kOutputWindowsMedia;
    project->WmvProfile = pocket.toString(QUuid::WithBraces);
    project->SetFrameFormat(208, 160, 15);
  }
  // inspect sees the run once it ended.
  QString exportMovie(const QString& name, int32_t from = 0, int32_t count = 1000,
                      const TFrameNotifyEvent& progress = nullptr,
                      const std::function<void(TMovieExport&)>& inspect = nullptr) {
    const QString file = dir.file(name);
    TMovieExport run(*project, from, count + 1, file);
    run.OnFrame = [&](int32_t frame, TBitmap*) {
      if (progress) progress(TFrameNotify{frame + 1, 0, 1, 0});
    };
    const bool done = run.Execute();
    if (inspect) inspect(run);
    return done ? file : QString();
  }
};

// The pictures ffmpeg decodes from a file without an error: those it gives out, less one for each
// the decoder had to patch up (a file cut short damages only its last ones).
int picturesDecodedWithoutError(const QString& file) {
  const ToolResult r = runTool(QStringLiteral("ffmpeg"),
                               {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  int pictures = 0;
  for (const QByteArray& line : r.out.split('\n'))
    if (!line.isEmpty() && !line.startsWith('#')) ++pictures;
  int patched = 0;
  for (const QByteArray& line : r.err.split('\n'))
    if (line.startsWith('[')) ++patched;  // the decoder's own complaint about one picture
  return pictures - patched;
}

// The exported sound lasts as long as the pictures, within one frame.
void expectSoundLength(const QString& file, int frames, Extended fps) {
  const std::vector<int16_t> s = decodeSound(file, 22050);
  const double expected = double(frames / fps * 22050);
  EXPECT_NEAR(double(s.size()), expected, 22050 / double(fps)) << file.toStdString();
}

}  // namespace

TEST(ExportMovie, EveryOutputKindReadsBackWithItsFramesSizeRateAndSound) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t handler;   // video compressor (AVI)
    int32_t audioTag;   // 1: PCM
    const char* codec;  // as ffprobe names the video
    const char* sound;  // as ffprobe names the sound; nullptr: none
  } cases[] = {
      {"raw-pcm.avi", kOutputAvi, 0, 1, "rawvideo", "pcm_s16le"},
      {"mjpeg-pcm.avi", kOutputAvi, fourCCOf("MJPG"), 1, "mjpeg", "pcm_s16le"},
      {"mjpeg-adpcm.avi", kOutputAvi, fourCCOf("MJPG"), 2, "mjpeg", "adpcm_ms"},
      {"mjpeg-mp3.avi", kOutputAvi, fourCCOf("MJPG"), 0x55, "mjpeg", "mp3"},
      {"movie.wmv", kOutputWindowsMedia, 0, 1, "wmv2", "wmav2"},
      {"movie.gif", kOutputGif, 0, 1, "gif", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    f.smallProject();
    TProjectNode& p = *f.project;
    p.OutputKind = c.kind;
    p.AudioFormatTag = c.audioTag;
    int width = 160, height = 120;
    if (c.kind == kOutputWindowsMedia) {
      f.useWindowsMedia();
      width = 208;
      height = 160;
    }
    if (c.handler) {
      ASSERT_TRUE(p.AviCompress->SelectCodec(c.handler));
      ASSERT_EQ(p.AviCompress->GetSelectedHandler(), c.handler);
    }
    const TFormatBlock before = p.AudioFormat;
    const QString file = f.exportMovie(QString::fromLatin1(c.name));
    ASSERT_FALSE(file.isEmpty()) << f.scripted().shown.join('|').toStdString();
    EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('|').toStdString();
    EXPECT_EQ(p.AudioFormat, before);
    EXPECT_FALSE(p.IsBusy());

    const auto v = probeStream(file, QStringLiteral("v"));
    EXPECT_EQ(v["codec_name"], QLatin1String(c.codec));
    EXPECT_EQ(v["width"], QString::number(width));
    EXPECT_EQ(v["height"], QString::number(height));
    EXPECT_EQ(v["nb_read_frames"], "30");
    if (c.kind != kOutputGif) {
      EXPECT_EQ(v["avg_frame_rate"], "15/1");
    }
    QByteArray messages;
    EXPECT_TRUE(decodesCleanly(file, &messages)) << messages.toStdString();
    const auto a = probeStream(file, QStringLiteral("a"));
    if (c.sound) {
      EXPECT_EQ(a["codec_name"], QLatin1String(c.sound));
      expectSoundLength(file, 30, 15);
    } else {
      EXPECT_TRUE(a.isEmpty());
    }
  }
}

TEST(ExportMovie, AClickLandsWhereItIsPlacedAlsoAfterAFrameWithoutSound) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  struct Case {
    const char* name;
    bool disabledFirst;  // the first clip is disabled: no node sounds for its second
    bool underClip;      // the sound lies under the second clip instead of the project
    bool wav;            // WAV export instead of a movie
  } cases[] = {
      {"plain", false, false, false},
      {"after a disabled clip", true, true, false},
      {"under a clip", false, true, false},
      {"wav after a disabled clip", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    TProjectNode& p = *f.project;
    p.SetFrameFormat(64, 48, 15);
    TBlankNode* first = addBlank(f.track(), 1);
    TBlankNode* second = addBlank(f.track(), 3);
    first->Enabled = !c.disabledFirst;
    // The click is 2 s into the project: 2 s into the source under the project, 1 s into it
    // under the second clip (which starts at 1 s).
    const int64_t at = c.underClip ? 22050 : 44100;
    f.sound(soxWav(f.dir, QStringLiteral("click.wav"), 22050, 1, 16, 22050 * 4, clickAt(at)),
            c.underClip ? static_cast<TTreeNodeData*>(second) : nullptr);
    QString file;
    if (c.wav) {
      file = f.dir.file(QStringLiteral("click.wav.out.wav"));
      ASSERT_TRUE(ExportWav(p, false, 0, nullptr, file, p.GetFrameCount()));
    } else {
      file = f.exportMovie(QStringLiteral("click.avi"));
    }
    ASSERT_FALSE(file.isEmpty());
    const std::vector<int16_t> s = decodeSound(file, 22050);
    EXPECT_EQ(clickPositions(s), (std::vector<int64_t>{44100}));
  }
}

namespace {

// A movie of 3 s at 25 frames a second whose sound, in the codec given at the rate given, is a
// chirp on the left and noise on the right: no stretch of it looks like another.
QString chirpMovie(const TempDir& dir, const QString& codec, int rate = 44100) {
  const QString file = dir.file(QStringLiteral("chirp-%1-%2.avi").arg(codec).arg(rate));
  const ToolResult r =
      runTool(QStringLiteral("ffmpeg"),
              {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=25:duration=3",
               "-f", "lavfi", "-i",
               QStringLiteral("aevalsrc='0.5*sin(2*PI*(150+900*t)*t)|0.4*(random(0)-0.5)':s=%1:d=3")
                   .arg(rate),
               "-c:v", "mjpeg", "-c:a", codec, file});
  return r.exitCode == 0 ? file : QString();
}

// That movie's sound alone, as a WAV file.
QString chirpWave(const TempDir& dir, int rate) {
  const QString movie = chirpMovie(dir, QStringLiteral("pcm_s16le"), rate);
  const QString file = dir.file(QStringLiteral("chirp-%1.wav").arg(rate));
  if (movie.isEmpty()) return {};
  const ToolResult r = runTool(QStringLiteral("ffmpeg"),
                               {"-v", "error", "-y", "-i", movie, "-vn", "-c:a", "copy", file});
  return r.exitCode == 0 ? file : QString();
}

// A file's sound as ffmpeg decodes it: 16-bit stereo at the rate given.
QByteArray stereoSound(const QString& file, int rate = 44100) {
  return runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-vn", "-f", "s16le", "-ac",
                                            "2", "-ar", QString::number(rate), "-"})
      .out;
}

}  // namespace

// A clip trimmed to start anywhere sounds from the sample its in point names in ffmpeg's decode of
// its file, from its first frame on (no silence fading in) and a second later, for MP3, MP2, AC-3
// and PCM sound; so does a clip that a transition leads into, from the middle of the transition,
// where its sound takes over.
TEST(ExportMovie, ClipSoundFromAnInPointLiesWhereFfmpegDecodesTheFile) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  TempDir movies;
  for (const char* codec : {"libmp3lame", "mp2", "ac3", "pcm_s16le"}) {
    const QString movie = chirpMovie(movies, QLatin1String(codec));
    ASSERT_FALSE(movie.isEmpty()) << codec;
    const QByteArray theirs = stereoSound(movie);
    struct Case {
      Extended in;
      bool transition;  // a blank of 0.8 s, a transition of 0.4 s, the clip; else a blank of 0.4 s
    };
    for (const Case c : {Case{0, false}, Case{0.6L, false}, Case{1.12L, false},
                         Case{0.8137L, false}, Case{1.12L, true}}) {
      SCOPED_TRACE(QStringLiteral("%1 from %2 s%3")
                       .arg(QLatin1String(codec))
                       .arg(double(c.in))
                       .arg(c.transition ? QStringLiteral(" after a transition") : QString())
                       .toStdString());
      ExportFixture f;
      TProjectNode& p = *f.project;
      p.OutputKind = kOutputAvi;
      p.SetFrameFormat(32, 24, 25);
      p.SetAudioFormat(1, 2, 44100, 16, 18);
      addBlank(f.track(), c.transition ? 0.8L : 0.4L);
      if (c.transition) addTransition(f.track(), 0.4L)->SetAddOn(kHorzSlideID);
      auto* clip = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip"));
      clip->SetFileName(movie);
      clip->Range = TPartialInfo{false, c.in, true, 0};
      p.Refresh();
      const QString file = f.exportMovie(QStringLiteral("clip.avi"));
      ASSERT_FALSE(file.isEmpty());
      const QByteArray ours = stereoSound(file);
      // The clip's local time 0 lies at 0.4 s of the project in both; with the transition its
      // sound takes over at the transition's middle, 0.2 s later.
      const qsizetype clipStart = 17640, heard = c.transition ? 8820 : 0;
      const qsizetype in = qsizetype(Round64(c.in * 44100));
      for (const qsizetype from : {heard, heard + 44100}) {
        const SoundAlignment a = alignSound(ours, clipStart + from, theirs, in + from, 2048, 2);
        EXPECT_EQ(a.lag, 0) << "at " << from;
        // AC-3 dithers from a generator whose state depends on all decoded before it.
        EXPECT_LT(a.error, 0.08) << "at " << from;
      }
    }
  }
}

namespace {

// Frames [from, from + count) of 16-bit stereo sound.
QByteArray stereoFrames(const QByteArray& sound, qsizetype from, qsizetype count) {
  return sound.mid(from * 4, count * 4);
}

// The silent sample frames (both channels 0) of 16-bit stereo sound from a frame on.
int silentFrames(const QByteArray& sound, qsizetype from) {
  int n = 0;
  while ((from + n + 1) * 4 <= sound.size() && stereoFrames(sound, from + n, 1) == QByteArray(4, 0))
    ++n;
  return n;
}

// Ours from frame `start` is theirs from frame `at`, for `length` frames, to the least bit: no
// silence more, no lag, no sample off.
void expectSameSound(const QByteArray& ours, qsizetype start, const QByteArray& theirs,
                     qsizetype at, qsizetype length) {
  ASSERT_GE(ours.size() / 4, start + length);
  EXPECT_EQ(silentFrames(ours, start), silentFrames(theirs, at));
  EXPECT_EQ(alignSound(ours, start, theirs, at, 2048, 2).lag, 0);
  EXPECT_LE(
      largestSampleDifference(stereoFrames(ours, start, length), stereoFrames(theirs, at, length)),
      1);
}

// The frames of 16-bit stereo sound ours, `count` from `start` on, that are not theirs from `at`
// on with each of its frames repeated `up` times (or every `down`th of them), and the first of
// them (-1 for none).
struct Differences {
  int frames = 0;
  qsizetype first = -1;
};
Differences differingFrames(const QByteArray& ours, qsizetype start, const QByteArray& theirs,
                            qsizetype at, qsizetype count, int up = 1, int down = 1) {
  Differences d;
  for (qsizetype i = 0; i < count; ++i)
    if (stereoFrames(ours, start + i, 1) != stereoFrames(theirs, at + i * down / up, 1)) {
      if (d.first < 0) d.first = i;
      ++d.frames;
    }
  return d;
}

// A project of 32 x 24 pictures with 16-bit stereo sound at the rate given.
TProjectNode& soundProject(ExportFixture& f, int rate, Extended fps = 25) {
  TProjectNode& p = *f.project;
  p.SetFrameFormat(32, 24, fps);
  p.SetAudioFormat(1, 2, rate, 16, 18);
  return p;
}

// The project's sound exported to a WAV file from a frame to the end, as ffmpeg decodes it.
QByteArray exportedSound(ExportFixture& f, int32_t from = 0) {
  TProjectNode& p = *f.project;
  const QString file = f.dir.file(QStringLiteral("from-%1.wav").arg(from));
  if (!ExportWav(p, false, from, nullptr, file, p.GetFrameCount() - from)) return {};
  return stereoSound(file, int(p.AudioFormat.samplesPerSec()));
}

}  // namespace

// PCM sound at a rate that is no whole multiple of the project's, from the start of its file and
// from an in point, at a whole and at a broken frame rate: the clip's first sample is the one
// ffmpeg's resampled decode of the file has at the in point (not a run of silence while the
// filter fills), and every sample after it is that decode's to the least bit, to the end of the
// file (no frame whose sound fell a sample short has silence put in).
TEST(ExportWav, ClipSoundAtAnotherRateIsFfmpegsResampledDecodeFromItsFirstSample) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  TempDir movies;
  for (const int source : {48000, 32000, 8000}) {
    const QString movie = chirpMovie(movies, QStringLiteral("pcm_s16le"), source);
    ASSERT_FALSE(movie.isEmpty()) << source;
    for (const int rate : {44100, 22050}) {
      const QByteArray theirs = stereoSound(movie, rate);
      for (const Extended fps : {25.0L, 30000.0L / 1001})
        for (const Extended in : {0.0L, 0.6L}) {
          SCOPED_TRACE(QStringLiteral("%1 Hz into %2 Hz from %3 s at %4 fps")
                           .arg(source)
                           .arg(rate)
                           .arg(double(in))
                           .arg(double(fps))
                           .toStdString());
          ExportFixture f;
          TProjectNode& p = soundProject(f, rate, fps);
          // The clip starts after 0.4 s of whole frames and lasts to the end of its file.
          const int64_t lead = Round64(0.4L * fps);
          addBlank(f.track(), Extended(lead) / fps);
          auto* clip = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip"));
          clip->SetFileName(movie);
          clip->Range = TPartialInfo{false, in, true, 0};
          p.Refresh();
          expectSameSound(exportedSound(f), FrameSoundStart(uint32_t(rate), fps, lead), theirs,
                          qsizetype(Round64(in * rate)), qsizetype(Round64((3 - in) * rate)));
        }
    }
  }
}

// Two clips of one 48 kHz file cut together in a 44.1 kHz project: the first is the file's
// resampled decode up to the cut, the second takes over on the sample its in point names, with
// no silence after the cut.
TEST(ExportWav, ClipsOfOneFileAtAnotherRateJoinAtTheCutWithoutSilence) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  const QString movie = chirpMovie(f.dir, QStringLiteral("pcm_s16le"), 48000);
  ASSERT_FALSE(movie.isEmpty());
  const QByteArray theirs = stereoSound(movie, 44100);
  TProjectNode& p = soundProject(f, 44100);
  auto* first = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("first"));
  first->SetFileName(movie);
  first->Range = TPartialInfo{true, 0, false, 1.2L};
  auto* second = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("second"));
  second->SetFileName(movie);
  second->Range = TPartialInfo{false, 0.6L, true, 0};
  p.Refresh();
  const QByteArray ours = exportedSound(f);
  const qsizetype cut = 52920;  // 1.2 s
  expectSameSound(ours, 0, theirs, 0, cut);
  expectSameSound(ours, cut, theirs, 26460, 44100);
}

// A clip of a movie whose uncompressed sound states a rate no sound has (a damaged header: 1, 2
// or 7 samples a second, fewer than frames, 999, or 2^31 - 1), exported to AVI and then to WAV
// in a 44.1 kHz project at 25 fps: the file's sound is told once, when the clip first opens it,
// as one that can not be played; the clip is silent, every frame is written and memory stays
// within a few megabytes. At the lowest rate taken, 1000 Hz, the clip's sound is ffmpeg's
// resampled decode of its file from the first sample, and nothing is told.
TEST(ExportMovie, ClipSoundAtARateNoSoundHasIsToldOnceAndEveryFrameIsWritten) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  const struct Row {
    const char* codec;
    uint32_t rate;     // as the format states it; the file holds 3 s at 1000 Hz
    const char* told;  // the format as told; nullptr: the sound plays
  } rows[] = {{"pcm_s16le", 1, "PCM 16-bit, 2 channels, tag 0x0001"},
              {"pcm_s16le", 2, "PCM 16-bit, 2 channels, tag 0x0001"},
              {"pcm_u8", 7, "PCM 8-bit, 2 channels, tag 0x0001"},
              {"pcm_s24le", 7, "PCM 24-bit, 2 channels, tag 0xfffe"},
              {"pcm_s16le", 999, "PCM 16-bit, 2 channels, tag 0x0001"},
              {"pcm_s16le", 2147483647, "PCM 16-bit, 2 channels, tag 0x0001"},
              {"pcm_s16le", 1000, nullptr}};
  TempDir movies;
  for (const Row& row : rows) {
    SCOPED_TRACE(
        QStringLiteral("%1 at %2 Hz").arg(QLatin1String(row.codec)).arg(row.rate).toStdString());
    const QString made = chirpMovie(movies, QLatin1String(row.codec), 1000);
    ASSERT_FALSE(made.isEmpty());
    QByteArray bytes = readAll(made);
    const qsizetype strf = bytes.indexOf("strf", bytes.indexOf("auds"));
    ASSERT_GT(strf, 0);
    for (int i = 0; i < 4; ++i) bytes[strf + 12 + i] = char(row.rate >> (8 * i));
    const QString movie = movies.file(QStringLiteral("%1-at-%2.avi").arg(row.codec).arg(row.rate));
    writeAll(movie, bytes);
    QString told;  // the message about the sound, when it can not be played
    if (row.told)
      told = QStringLiteral(
                 "The sound of %1 is in a format that can not be played (%2). The movie "
                 "is used without sound.")
                 .arg(movie, QLatin1String(row.told));
    for (const bool wav : {false, true}) {
      SCOPED_TRACE(wav ? "WAV" : "AVI");
      ExportFixture f;
      TProjectNode& p = soundProject(f, 44100);
      p.OutputKind = kOutputAvi;
      addBlank(f.track(), 0.4L);
      addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip"))->SetFileName(movie);
      p.Refresh();
      const int32_t frames = p.GetFrameCount();
      ASSERT_EQ(frames, 85);
      // Told once: the WAV export's clip opens the file again and says nothing more.
      EXPECT_EQ(f.scripted().shown.join('|').toStdString(), (wav ? QString() : told).toStdString());
      f.scripted().shown.clear();
      QString file = f.dir.file(QStringLiteral("out.wav"));
      int32_t failed = -1;
      const int64_t grownKiB = peakGrowthKiB([&] {
        if (wav)
          EXPECT_TRUE(ExportWav(p, false, 0, nullptr, file, frames));
        else
          file = f.exportMovie(QStringLiteral("out.avi"), 0, 1000, nullptr,
                               [&](TMovieExport& run) { failed = run.FailedFrames; });
      });
      EXPECT_LT(grownKiB, 32 * 1024);
      ASSERT_FALSE(file.isEmpty());
      if (wav) {
        EXPECT_EQ(f.scripted().shown, QStringList{kFinishWriting + file});
      } else {
        EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('|').toStdString();
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], "85");
      }
      const QByteArray ours = stereoSound(file);
      ASSERT_EQ(ours.size(), 85 * 1764 * 4);
      if (row.told)
        EXPECT_EQ(silentFrames(ours, 0), 85 * 1764);
      else
        expectSameSound(ours, 17640, stereoSound(made), 0, 75 * 1764);
    }
  }
}

// A 48 kHz WAV file as music and as a sound item from an in point, in a 44.1 kHz project at a
// whole and at a broken frame rate: the item's sound is ffmpeg's resampled decode of the file
// from the sample its start names.
TEST(ExportWav, WaveItemsAtAnotherRateAreFfmpegsResampledDecodeFromTheirFirstSample) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  struct Case {
    TNodeKind kind;
    int64_t offset;  // frames
    Extended in, fps;
  } cases[] = {{nkMusic, 0, 0, 25},
               {nkSound, 10, 0.6L, 25},
               {nkMusic, 0, 0, 30000.0L / 1001},
               {nkSound, 12, 0.6L, 30000.0L / 1001}};
  TempDir files;
  const QString wav = chirpWave(files, 48000);
  ASSERT_FALSE(wav.isEmpty());
  const QByteArray theirs = stereoSound(wav, 44100);
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 from %2 s at %3 fps")
                     .arg(c.kind == nkMusic ? "music" : "sound")
                     .arg(double(c.in))
                     .arg(double(c.fps))
                     .toStdString());
    ExportFixture f;
    TProjectNode& p = soundProject(f, 44100, c.fps);
    addBlank(f.track(), 3);
    auto* item =
        dynamic_cast<TCustomSoundNode*>(p._AddNode(QStringLiteral("item"), amLastChild, c.kind));
    ASSERT_NE(item, nullptr);
    item->SetFileName(wav);
    item->SetOffset(Extended(c.offset) / c.fps);
    if (c.in > 0) item->Range = TPartialInfo{false, c.in, true, 0};
    p.Refresh();
    expectSameSound(exportedSound(f), FrameSoundStart(44100, c.fps, c.offset), theirs,
                    qsizetype(Round64(c.in * 44100)), 44100 * 2);
  }
}

// Eight clips of one 44.1 kHz file cut back to back in a 44.1 kHz project, each from an in point
// of its own (on a frame of the file and between two) for a whole number of frames, one of them a
// single frame, at the film, NTSC and double NTSC rates and at 25 fps: each clip has its file's
// samples from the one its in point names on, every one, to the last before the cut (no silent
// sample where the file's frames and the project's split the sound a sample apart). PCM is
// compared to the least bit; MP3, which is decoded from a little before each in point, lies on
// its sample where each clip starts and where it ends.
TEST(ExportWav, ClipsCutBackToBackHaveTheirFilesSamplesFromTheirInPoints) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  const struct Cut {
    Extended in;
    int frames;
  } cuts[] = {{0, 7},    {0.52L, 11}, {1.2L, 5}, {0.3003L, 13},
              {2.0L, 1}, {0.04L, 9},  {1.6L, 6}, {0.9L, 8}};
  TempDir movies;
  for (const char* codec : {"pcm_s16le", "libmp3lame"}) {
    const bool pcm = QLatin1String(codec) == QLatin1String("pcm_s16le");
    const QString movie = chirpMovie(movies, QLatin1String(codec));
    ASSERT_FALSE(movie.isEmpty()) << codec;
    const QByteArray theirs = stereoSound(movie);
    for (const Extended fps : {24000.0L / 1001, 30000.0L / 1001, 60000.0L / 1001, 25.0L}) {
      ExportFixture f;
      TProjectNode& p = soundProject(f, 44100, fps);
      std::vector<TMovieNode*> clips;
      for (const Cut& c : cuts) {
        clips.push_back(addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip")));
        clips.back()->SetFileName(movie);
        clips.back()->Range = TPartialInfo{false, c.in, false, c.in + c.frames / fps};
      }
      p.Refresh();
      const QByteArray ours = exportedSound(f);
      for (size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(QStringLiteral("%1 clip %2 at %3 fps")
                         .arg(QLatin1String(codec))
                         .arg(i)
                         .arg(double(fps))
                         .toStdString());
        const TFrameSpan span = clips[i]->GetFrameSpan();
        ASSERT_EQ(span.End - span.First, cuts[i].frames);
        const qsizetype start = qsizetype(FrameSoundStart(44100, fps, span.First));
        const qsizetype length = qsizetype(FrameSoundStart(44100, fps, span.End)) - start;
        const qsizetype at = qsizetype(Round64(cuts[i].in * 44100));
        ASSERT_GE(ours.size() / 4, start + length);
        if (pcm) {
          const Differences d = differingFrames(ours, start, theirs, at, length);
          EXPECT_EQ(d.frames, 0) << "of " << length << ", the first at " << d.first;
          continue;
        }
        const int n = int(std::min<qsizetype>(length, 1024));
        for (const qsizetype from : {qsizetype(0), length - n}) {
          const SoundAlignment a = alignSound(ours, start + from, theirs, at + from, n, 2);
          EXPECT_EQ(a.lag, 0) << "at " << from;
          EXPECT_LT(a.error, 0.08) << "at " << from;
        }
      }
    }
  }
}

// Sound at a whole fraction of the project's rate (11025 and 22050 Hz into 44.1 kHz, 8000 Hz into
// 48 kHz from a clip, and 16000 Hz into 48 kHz from WAV items, as the program plays no 8000 Hz
// WAV file), from a clip and from sound and music items, at 29.97, 30 and 15 fps: each of the
// source's samples from the in point on is repeated exactly as many times as the rates say, with
// no silent sample where a frame's share of the source ends inside a sample, and none late.
// Sound at twice the project's rate keeps every other sample.
TEST(ExportWav, SoundAtAWholeFractionOfTheProjectsRateRepeatsEverySampleWithoutAHole) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  const struct Row {
    int source, project;
    std::vector<TNodeKind> kinds;
  } rows[] = {{11025, 44100, {nkMovie, nkSound, nkMusic}},
              {22050, 44100, {nkMovie, nkSound, nkMusic}},
              {8000, 48000, {nkMovie}},
              {16000, 48000, {nkSound, nkMusic}},
              {44100, 22050, {nkMovie, nkMusic}}};
  TempDir files;
  for (const Row& r : rows) {
    const QString movie = chirpMovie(files, QStringLiteral("pcm_s16le"), r.source);
    const QString wav = chirpWave(files, r.source);
    ASSERT_FALSE(movie.isEmpty() || wav.isEmpty()) << r.source;
    const QByteArray theirs = stereoSound(movie, r.source);
    const int up = std::max(r.project / r.source, 1), down = std::max(r.source / r.project, 1);
    for (const Extended fps : {30000.0L / 1001, 30.0L, 15.0L})
      for (const TNodeKind kind : r.kinds) {
        SCOPED_TRACE(QStringLiteral("%1 Hz into %2 Hz at %3 fps, %4")
                         .arg(r.source)
                         .arg(r.project)
                         .arg(double(fps))
                         .arg(kind == nkMovie   ? "clip"
                              : kind == nkSound ? "sound"
                                                : "music")
                         .toStdString());
        ExportFixture f;
        TProjectNode& p = soundProject(f, r.project, fps);
        // The clip follows 12 frames of blank; the items lie under 3 s of blank, from its start
        // and from its fifth frame.
        const int lead = kind == nkMovie ? 12 : kind == nkSound ? 0 : 5;
        const Extended in = kind == nkMusic ? 0 : 0.6L;
        TCustomDurableNode* node = nullptr;
        if (kind == nkMovie) {
          addBlank(f.track(), lead / fps);
          auto* clip = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip"));
          clip->SetFileName(movie);
          node = clip;
        } else {
          addBlank(f.track(), 3);
          auto* item = dynamic_cast<TCustomSoundNode*>(
              p._AddNode(QStringLiteral("item"), amLastChild, kind));
          ASSERT_NE(item, nullptr);
          item->SetFileName(wav);
          item->SetOffset(lead / fps);
          node = item;
        }
        if (in > 0) node->Range = TPartialInfo{false, in, true, 0};
        p.Refresh();
        ASSERT_EQ(node->GetFirstFrame(), lead);
        const QByteArray ours = exportedSound(f);
        const qsizetype start = qsizetype(FrameSoundStart(uint32_t(r.project), fps, lead));
        const qsizetype end =
            qsizetype(FrameSoundStart(uint32_t(r.project), fps, node->GetEndFrame()));
        const qsizetype at = qsizetype(Round64(in * r.source));
        const qsizetype count = std::min((theirs.size() / 4 - at) * up / down, end - start);
        ASSERT_GT(count, r.project);
        ASSERT_GE(ours.size() / 4, start + count);
        const Differences d = differingFrames(ours, start, theirs, at, count, up, down);
        EXPECT_EQ(d.frames, 0) << "of " << count << ", the first at " << d.first;
      }
  }
}

// An export started at a frame in the middle of a clip and of a music file, in a 44.1 kHz
// project, holds the same sound as the whole export from that frame on, at whole, film, NTSC and
// double NTSC frame rates: resampled from 48 kHz, from frames whose sound starts off the rates'
// common period (147 output samples) counted from the clip's first sample; at the project's own
// rate, in PCM and in MP3; and repeated from 11025 Hz, from frames whose sound starts inside a
// source sample. The clip starts between two frames.
TEST(ExportWav, SoundFromAMiddleFrameIsThatStretchOfTheWholeExport) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  const struct Row {
    int source;
    Extended fps;
    bool mp3 = false;  // the clip's sound is MP3 (and no music is tried)
  } rows[] = {{48000, 25},
              {48000, 24},
              {48000, 30000.0L / 1001},
              {44100, 24000.0L / 1001},
              {44100, 30000.0L / 1001},
              {44100, 60000.0L / 1001},
              {44100, 24000.0L / 1001, true},
              {44100, 60000.0L / 1001, true},
              {11025, 30000.0L / 1001},
              {11025, 30}};
  TempDir files;
  for (const Row& row : rows) {
    const QString movie = chirpMovie(
        files, row.mp3 ? QStringLiteral("libmp3lame") : QStringLiteral("pcm_s16le"), row.source);
    const QString wav = chirpWave(files, row.source);
    ASSERT_FALSE(movie.isEmpty() || wav.isEmpty()) << row.source;
    for (const bool music : {false, true}) {
      if (music && row.mp3) continue;
      SCOPED_TRACE(QStringLiteral("%1 Hz %2 at %3 fps")
                       .arg(row.source)
                       .arg(music     ? "music"
                            : row.mp3 ? "MP3 clip"
                                      : "clip")
                       .arg(double(row.fps))
                       .toStdString());
      ExportFixture f;
      TProjectNode& p = soundProject(f, 44100, row.fps);
      addBlank(f.track(), 0.4L);
      if (music) {
        addBlank(f.track(), 2);
        auto* m = addNode<TMusicNode>(&p, nkMusic, QStringLiteral("music"));
        m->SetFileName(wav);
        m->SetOffset(0.4L);
      } else {
        auto* clip = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("clip"));
        clip->SetFileName(movie);
        clip->Range = TPartialInfo{false, 0.6L, true, 0};
      }
      p.Refresh();
      const QByteArray whole = exportedSound(f);
      for (const int32_t frame : {7, 13, 23, 24, 25, 37}) {
        SCOPED_TRACE(frame);
        const QByteArray part = exportedSound(f, frame);
        ASSERT_GE(part.size() / 4, 22050);
        const qsizetype at = qsizetype(FrameSoundStart(44100, row.fps, frame));
        EXPECT_EQ(whole.size() / 4 - part.size() / 4, at);
        const Differences d = differingFrames(part, 0, whole, at, part.size() / 4);
        EXPECT_EQ(d.frames, 0) << "of " << part.size() / 4 << ", the first at " << d.first;
      }
    }
  }
}

namespace {

// The times of a stream's decoded frames ("v" or "a") as ffprobe gives them, in seconds.
std::vector<double> decodedTimes(const QString& file, const char* stream) {
  const ToolResult r =
      runTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                          "frame=pts_time", "-of", "csv=p=0", file});
  std::vector<double> times;
  for (const QByteArray& line : r.out.split('\n'))
    if (!line.trimmed().isEmpty()) times.push_back(line.trimmed().toDouble());
  return times;
}

// Which decoded pictures are white rather than black, in the order they are decoded (every one,
// none dropped or repeated to keep a rate).
std::vector<bool> whitePictures(const QString& file) {
  const QByteArray grey =
      runTool("ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-vsync", "passthrough", "-vf",
                         "scale=4:3", "-f", "rawvideo", "-pix_fmt", "gray", "-"})
          .out;
  std::vector<bool> white;
  for (qsizetype at = 0; at + 12 <= grey.size(); at += 12) {
    int sum = 0;
    for (qsizetype k = at; k < at + 12; ++k) sum += uint8_t(grey[k]);
    white.push_back(sum > 12 * 128);
  }
  return white;
}

// Five minutes of pictures at a frame rate of camera footage, black but for a white frame near the
// start, in the middle and near the end, each with a click at its time: as a player plays the
// file (each picture at its time, the sound from the time of its first decoded sample on) the
// sound starts with the first picture and every click is heard within a millisecond of its flash;
// the sound lasts as long as the pictures to a sample frame.
void expectFiveMinutesInSync(uint8_t kind, Extended fps, int rate) {
  SCOPED_TRACE(QStringLiteral("%1 fps, %2 Hz").arg(double(fps)).arg(rate).toStdString());
  ExportFixture f;
  TProjectNode& p = *f.project;
  if (kind == kOutputWindowsMedia) f.useWindowsMedia();
  p.OutputKind = kind;
  p.SetFrameFormat(32, 24, fps);
  InitPcmFormat(p.AudioFormat, rate, 1, 16);
  const int32_t frames = Round(300 * fps), second = Round(fps);
  const std::vector<int32_t> flashes{second, frames / 2, frames - 2 * second};
  // A second of sound with its click half-way, placed so that the click falls on its flash.
  const QString click =
      soxWav(f.dir, QStringLiteral("click-%1.wav").arg(rate), rate, 1, 16, rate, clickAt(rate / 2));
  int32_t from = 0;
  for (const int32_t n : flashes) {
    addBlank(f.track(), Extended(n - from) / fps);
    addBlank(f.track(), 1 / fps)->BackColor = clWhite;
    from = n + 1;
    TSoundNode* s = f.sound(click, nullptr, Extended(n) / fps - 0.5L);
    s->UseNaturalDuration = false;  // not what is left of its length after the offset
    s->UserDuration = 1;
  }
  addBlank(f.track(), Extended(frames - from) / fps);
  p.CalcTimes();
  ASSERT_EQ(p.GetFrameCount(), frames);
  int64_t soundWritten = 0;
  const QString file = f.exportMovie(QStringLiteral("sync-%1-%2.%3")
                                         .arg(double(fps))
                                         .arg(rate)
                                         .arg(kind == kOutputAvi ? "avi" : "wmv"),
                                     0, frames, nullptr, [&](TMovieExport& run) {
                                       soundWritten = run.Writer.WmvWriter.SoundWritten();
                                     });
  ASSERT_FALSE(file.isEmpty()) << f.scripted().shown.join('|').toStdString();

  const Extended exact = Extended(frames) * rate / fps;
  if (kind == kOutputAvi) {
    EXPECT_LE(std::fabs(double(Extended(decodeSound(file, rate).size()) - exact)), 1.0);
  } else {
    // The codec pads its last packet: what counts is the sound handed to it.
    EXPECT_LE(std::fabs(double(Extended(soundWritten) - exact)), 1.0);
  }
  const std::vector<double> pictures = decodedTimes(file, "v");
  const std::vector<bool> white = whitePictures(file);
  ASSERT_EQ(pictures.size(), size_t(frames));
  ASSERT_EQ(white.size(), size_t(frames));
  std::vector<double> seen;
  for (size_t i = 0; i < white.size(); ++i)
    if (white[i]) seen.push_back(pictures[i]);
  const std::vector<double> sound = decodedTimes(file, "a");
  ASSERT_FALSE(sound.empty());
  EXPECT_NEAR(sound[0], pictures[0], 0.001);
  const int soundRate = probeStream(file, QStringLiteral("a"))["sample_rate"].toInt();
  ASSERT_GT(soundRate, 0);
  const std::vector<int64_t> clicks = clickPositions(decodeSound(file, 0));
  ASSERT_EQ(seen.size(), flashes.size());
  ASSERT_EQ(clicks.size(), flashes.size());
  for (size_t k = 0; k < flashes.size(); ++k)
    EXPECT_NEAR(sound[0] + double(clicks[k]) / soundRate, seen[k], 0.001) << "flash " << k;
}

}  // namespace

TEST(ExportMovie, AviSoundStaysInSyncForFiveMinutesAtPalNtscAndFilmRates) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  for (const Extended fps : {25.0L, 29.97L, 23.976L})
    for (const int rate : {22050, 44100, 48000}) expectFiveMinutesInSync(kOutputAvi, fps, rate);
}

TEST(ExportMovie, WindowsMediaSoundStaysInSyncForFiveMinutesAtPalNtscAndFilmRates) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  for (const Extended fps : {25.0L, 29.97L, 23.976L})
    for (const int rate : {22050, 44100, 48000})
      expectFiveMinutesInSync(kOutputWindowsMedia, fps, rate);
}

TEST(ExportMovie, AStoppedExportLeavesAValidFile) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  for (uint8_t kind : {kOutputAvi, kOutputWindowsMedia, kOutputGif}) {
    SCOPED_TRACE(int(kind));
    ExportFixture f;
    f.smallProject();
    f.project->OutputKind = kind;
    if (kind == kOutputWindowsMedia) f.useWindowsMedia();
    const char* names[] = {"stopped.avi", "stopped.wmv", "stopped.gif"};
    std::vector<int32_t> progress;
    const QString file =
        f.exportMovie(QString::fromLatin1(names[kind]), 0, 1000, [&](const TFrameNotify& n) {
          progress.push_back(n.Frame);
          EXPECT_EQ(n.NoCursorMove, 1);
          if (n.Frame == 10) f.project->StopPlayback();
        });
    ASSERT_FALSE(file.isEmpty());  // a user's stop is no failure
    EXPECT_EQ(progress.size(), 10u);
    EXPECT_EQ(progress.front(), 1);  // counted from 1
    EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], "10");
    EXPECT_TRUE(decodesCleanly(file));
    if (kind != kOutputGif) expectSoundLength(file, 10, 15);
    EXPECT_FALSE(f.project->IsBusy());
  }
}

// A movie stopped at the AVI size limit holds as much sound as picture: the frame that no longer
// fits goes with its sound. The limits leave room for that frame's sound but not for the frame.
TEST(ExportMovie, AMovieStoppedAtTheSizeLimitHoldsAsMuchSoundAsPicture) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  // 160 x 120 uncompressed frames of 57600 bytes, each with 1470 sample frames of 16-bit stereo.
  const struct {
    int64_t limit;
    int frames;
  } cases[] = {{200000, 2}, {250000, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    ExportFixture f;
    f.smallProject();
    const QString file = f.dir.file(QStringLiteral("limit.avi"));
    TMovieExport run(*f.project, 0, 1000, file);
    run.Writer.AviWriter.MaxFileSize = c.limit;
    f.scripted().shown.clear();
    EXPECT_FALSE(run.Execute());
    EXPECT_EQ(f.scripted().shown, QStringList{SizeLimitMessage(c.frames)});
    EXPECT_LE(QFileInfo(file).size(), c.limit);
    EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], QString::number(c.frames));
    EXPECT_EQ(decodeSound(file, 22050).size(), size_t(c.frames) * 1470);
    EXPECT_TRUE(decodesCleanly(file));
  }
}

TEST(ExportMovie, RangesAndRefusals) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  TProjectNode& p = *f.project;
  // A range: frames 5 through 12, as the frame numbers handed out show.
  std::vector<int32_t> frames;
  const QString file = f.dir.file(QStringLiteral("range.avi"));
  ASSERT_TRUE(
      ExportMovie(p, 5, 7, file, 0, nullptr, [&](int32_t frame, int32_t zero, TBitmap* bitmap) {
        frames.push_back(frame);
        EXPECT_EQ(zero, 0);
        EXPECT_NE(bitmap, nullptr);
      }));
  EXPECT_EQ(frames, (std::vector<int32_t>{5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], "8");
  EXPECT_EQ(p.ExportFileName, file);

  // A start past the end is refused with a message, and nothing is written.
  f.scripted().shown.clear();
  const QString past = f.dir.file(QStringLiteral("past.avi"));
  EXPECT_FALSE(ExportMovie(p, 30, 10, past, 0, nullptr, nullptr));
  EXPECT_EQ(f.scripted().shown, QStringList{StartPastEndText(30, 30)});
  EXPECT_FALSE(QFileInfo::exists(past));
  // No frame rate: nothing at all.
  p.FPS = 0;
  EXPECT_FALSE(ExportMovie(p, 0, 10, past, 0, nullptr, nullptr));
  EXPECT_FALSE(QFileInfo::exists(past));
}

TEST(ExportMovie, TheRunOwnsTheProjectsStateAndTellsHowItEnded) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  TProjectNode& p = *f.project;
  struct Case {
    int32_t first, count, stopAt;
    TRunEnd end;
    int32_t written;
  } cases[] = {
      {0, 30, -1, TRunEnd::Finished, 30},
      {20, 50, -1, TRunEnd::Finished, 10},  // lowered to the project's last frame
      {3, 20, 7, TRunEnd::Stopped, 5},      // frames 3 to 7
      {30, 5, -1, TRunEnd::Failed, 0},      // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const QString file = f.dir.file(QStringLiteral("run%1.avi").arg(c.first));
    TMovieExport run(p, c.first, c.count, file);
    std::vector<int32_t> frames;
    run.OnFrame = [&](int32_t frame, TBitmap* bitmap) {
      frames.push_back(frame);
      EXPECT_EQ(p.Running, &run);
      EXPECT_EQ(p.OutputMode(), omMovie);
      EXPECT_EQ(bitmap, p.GetCanvasBitmap());
      if (frame == c.stopAt) p.StopPlayback();
    };
    EXPECT_EQ(run.Execute(), c.end != TRunEnd::Failed);
    EXPECT_EQ(run.End, c.end);
    EXPECT_EQ(run.FramesWritten, c.written);
    EXPECT_EQ(int32_t(frames.size()), c.written);
    if (c.written) {
      EXPECT_EQ(frames.front(), c.first);
      EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"],
                QString::number(c.written));
    }
  }
  EXPECT_FALSE(p.IsBusy());
  EXPECT_EQ(p.OutputMode(), omPreview);
}

TEST(ExportMovie, WithoutSoundNoSoundIsMixedOrWritten) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  f.project->WithSound = false;
  bool mixed = true;
  const QString file =
      f.exportMovie(QStringLiteral("silent.avi"), 0, 1000, nullptr,
                    [&](TMovieExport& run) { mixed = run.Sound.Mixer().HasBlocks(); });
  ASSERT_FALSE(file.isEmpty());
  EXPECT_TRUE(probeStream(file, QStringLiteral("a")).isEmpty());
  EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], "30");
  EXPECT_FALSE(mixed);
}

TEST(ExportWav, WritesTheSoundOfTheRangeAndTellsTheOutcome) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  TProjectNode& p = *f.project;
  p.WithSound = false;  // the WAV export gathers the sound all the same
  StatusLine panel;
  const QString file = f.dir.file(QStringLiteral("out.wav"));
  ASSERT_TRUE(ExportWav(p, false, 0, &panel, file, 30));
  EXPECT_EQ(f.scripted().shown, QStringList{kFinishWriting + file});
  // Every tenth frame tells its progress; the old text comes back at the end.
  EXPECT_EQ(panel.shown.front(), QStringLiteral("Progress: 3% (Press Escape to stop)"));
  EXPECT_EQ(panel.shown.size(), 4);  // frames 0, 10, 20, then the old text
  EXPECT_EQ(panel.text, QStringLiteral("Ready"));
  // The old text is back before the outcome is told.
  EXPECT_EQ(panel.messagesBefore.last(), 0);
  EXPECT_FALSE(p.IsBusy());
  EXPECT_EQ(f.scripted().busyDepth, 0);
  const auto a = probeStream(file, QStringLiteral("a"));
  EXPECT_EQ(a["codec_name"], "pcm_s16le");
  EXPECT_EQ(a["sample_rate"], "22050");
  // 30 frames of 1470 sample frames: the file is as long as the frames asked for.
  EXPECT_EQ(QFileInfo(file).size(), 44 + 30 * 5880);

  // Nothing to write: false at once, without a word.
  f.scripted().shown.clear();
  EXPECT_FALSE(ExportWav(p, false, 0, &panel, f.dir.file(QStringLiteral("none.wav")), 0));
  EXPECT_TRUE(f.scripted().shown.isEmpty());
  // A start past the end is refused.
  EXPECT_FALSE(ExportWav(p, false, 31, nullptr, f.dir.file(QStringLiteral("past.wav")), 30));
  EXPECT_EQ(f.scripted().shown, QStringList{StartPastEndText(31, 30)});
}

// The sound track of a movie clip, read period by period and converted to the project's rate
// (dropping samples, resampling, or decoding a compressed track), keeps its place over five
// minutes at 29.97 frames per second as well.
TEST(ExportWav, AMovieClipsSoundKeepsItsPlaceForFiveMinutes) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  struct Case {
    int sourceRate;
    const char* codec;
    int projectRate;
  } cases[] = {
      {44100, "pcm_s16le", 22050},  // whole multiples
      {48000, "pcm_s16le", 44100},  // resampled
      {11025, "pcm_s16le", 44100},  // repeated
      {22050, "adpcm_ms", 22050},   // decoded
  };
  const Extended fps = 30000.0L / 1001;
  const int32_t n = 8931;  // the frame of the click, 297.998 s in
  const Extended clickTime = Extended(n) / fps;
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 %2 into %3 Hz")
                     .arg(c.sourceRate)
                     .arg(QLatin1String(c.codec))
                     .arg(c.projectRate)
                     .toStdString());
    ExportFixture f;
    TProjectNode& p = *f.project;
    const QString movie = f.dir.file(QStringLiteral("clip.avi"));
    const QString click = QStringLiteral("aevalsrc='if(between(t,%1,%1+10/%2),0.9,0)':s=%2:d=300")
                              .arg(double(clickTime), 0, 'f', 9)
                              .arg(c.sourceRate);
    ASSERT_EQ(runTool(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-f", "lavfi", "-i", "color=black:size=32x24:rate=30000/1001",
                       "-f", "lavfi", "-i", click, "-t", "300", "-c:v", "mjpeg", "-c:a",
                       QLatin1String(c.codec), "-ac", "1", movie})
                  .exitCode,
              0);
    p.SetFrameFormat(32, 24, fps);
    InitPcmFormat(p.AudioFormat, c.projectRate, 1, 16);
    addNode<TMovieNode>(f.track(), nkMovie)->SetFileName(movie);
    p.CalcTimes();
    const int32_t frames = p.GetFrameCount();
    ASSERT_GT(frames, n);
    const QString file = f.dir.file(QStringLiteral("out.wav"));
    ASSERT_TRUE(ExportWav(p, false, 0, nullptr, file, frames));
    // The frames of the count, to the sample frame.
    const std::vector<int16_t> s = decodeSound(file, c.projectRate);
    EXPECT_EQ(int64_t(s.size()), FrameSoundStart(uint32_t(c.projectRate), fps, frames));
    const std::vector<int64_t> clicks = clickPositions(s);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_NEAR(double(clicks[0]) / c.projectRate, double(clickTime), 0.001);
  }
}

TEST(ExportWav, CompressedSoundIsMadeFrom44100HzStereo) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  TProjectNode& p = *f.project;
  p.AudioFormatTag = 2;  // MS ADPCM
  const TFormatBlock before = p.AudioFormat;
  const QString file = f.dir.file(QStringLiteral("adpcm.wav"));
  ASSERT_TRUE(ExportWav(p, false, 0, nullptr, file, 30));
  EXPECT_EQ(p.AudioFormat, before);
  const auto a = probeStream(file, QStringLiteral("a"));
  EXPECT_EQ(a["codec_name"], "adpcm_ms");
  EXPECT_EQ(a["sample_rate"], "44100");
  EXPECT_EQ(a["channels"], "2");
  EXPECT_TRUE(decodesCleanly(file));
  // 30 frames of 2940 sample frames at 44100 Hz, all of it given out by the codec.
  const std::vector<int16_t> s = decodeSound(file, 44100);
  EXPECT_NEAR(double(s.size()), 30 * 2940, 2048);
}

TEST(ExportWav, AStopLeavesACompleteFileAndSaysSo) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  f.smallProject();
  TProjectNode& p = *f.project;
  class StoppingPanel : public StatusLine {
   public:
    TProjectNode* project = nullptr;
    void SetText(const QString& t) override {
      StatusLine::SetText(t);
      if (shown.size() == 2) project->StopPlayback();  // at frame 10
    }
  } panel;
  panel.project = &p;
  const QString file = f.dir.file(QStringLiteral("stopped.wav"));
  EXPECT_TRUE(ExportWav(p, false, 0, &panel, file, 30));
  EXPECT_EQ(f.scripted().shown, QStringList{kFinishWritingInterrupted + file});
  EXPECT_EQ(QFileInfo(file).size(), 44 + 11 * 5880);
  EXPECT_TRUE(decodesCleanly(file));
}

TEST(ExportMovie, KeyFramesAreAskedForAtTheStartAndAfterMoreThanASecondWithoutOne) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  const uint32_t divx = fourCCOf("DIVX");
  if (!VideoCodecs::isInstalled(divx)) GTEST_SKIP() << "no MPEG-4 encoder";
  // The codec alone would make a key frame every 100 frames.
  const VideoCodecOptions saved = VideoCodecs::options(divx);
  VideoCodecOptions longGop = saved;
  longGop.keyInterval = 100;
  VideoCodecs::setOptions(divx, longGop);
  ExportFixture f;
  f.project->SetFrameFormat(64, 48, 15);
  addBlank(f.track(), 3)->BackColor = 0x00FF00;
  f.project->CalcTimes();
  ASSERT_TRUE(f.project->AviCompress->SelectCodec(divx));
  const QString file = f.exportMovie(QStringLiteral("keys.avi"), 0, 39);
  VideoCodecs::setOptions(divx, saved);
  ASSERT_FALSE(file.isEmpty());
  const ToolResult r =
      runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=flags", "-of", "csv=p=0", file});
  std::vector<int> keys;
  const QList<QByteArray> lines = r.out.trimmed().split('\n');
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith('K')) keys.push_back(i);
  EXPECT_EQ(lines.size(), 40);
  // Round(15) = 15 frames may pass; the 16th after a key frame asks for the next one, once.
  EXPECT_EQ(keys, (std::vector<int>{0, 17, 34}));
}

TEST(ExportMovie, FramesThatFailedToRenderAreCountedAndReported) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  ExportFixture f;
  TProjectNode& p = *f.project;
  p.SetFrameFormat(64, 48, 15);
  addBlank(f.track(), 1);
  // A clip whose file loses its pictures while it is open (cut short on disk): none of its frames
  // can be read.
  const QString broken = f.dir.file(QStringLiteral("broken.avi"));
  ASSERT_EQ(runTool(QStringLiteral("ffmpeg"),
                    {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=15", "-t", "1",
                     "-c:v", "mjpeg", broken})
                .exitCode,
            0);
  auto* movie = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("broken"));
  movie->SetFileName(broken);
  p.CalcTimes();
  ASSERT_EQ(p.GetFrameCount(), 30);
  ASSERT_TRUE(QFile::resize(broken, readAll(broken).indexOf("movi") + 4));
  f.scripted().shown.clear();
  int32_t failed = 0;
  const QString file = f.exportMovie(QStringLiteral("broken-out.avi"), 0, 1000, nullptr,
                                     [&](TMovieExport& run) { failed = run.FailedFrames; });
  ASSERT_FALSE(file.isEmpty());  // the export goes on, and says so at the end
  EXPECT_EQ(failed, 15);
  ASSERT_FALSE(f.scripted().shown.isEmpty());
  EXPECT_EQ(f.scripted().shown.back(), FailedFramesText(failed, 30, file));
  EXPECT_EQ(probeStream(file, QStringLiteral("v"))["nb_read_frames"], "30");
}

// A disk that fills up during an export: every kind ends with false and a message that names the
// file, the cause and what the file kept; a movie file keeps the frames written before and stays
// readable.
TEST(ExportMovie, AFullDiskEndsTheExportWithAMessageAndKeepsWhatWasWritten) {
  if (!haveTools()) GTEST_SKIP() << "ffmpeg, ffprobe or sox missing";
  struct Case {
    const char* name;
    uint8_t kind;  // 255: WAV export
    int64_t disk;  // bytes the file may take
  } cases[] = {
      {"raw.avi", kOutputAvi, 160 * 1024},
      {"movie.wmv", kOutputWindowsMedia, 8 * 1024},       // the last picture is cut
      {"cut-sound.wmv", kOutputWindowsMedia, 12 * 1024},  // the last sound packet is cut
      {"movie.gif", kOutputGif, 4 * 1024},
      {"sound.wav", 255, 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFixture f;
    f.smallProject();
    TProjectNode& p = *f.project;
    if (c.kind == kOutputWindowsMedia) f.useWindowsMedia();
    if (c.kind != 255) p.OutputKind = c.kind;
    if (c.kind == kOutputGif) {
      // Frames that all differ: unchanged pixels would take almost no room in a GIF.
      MovieSpec spec;
      spec.width = 160;
      spec.height = 120;
      spec.fps = 15;
      spec.frames = 30;
      auto* movie = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("movie"));
      movie->SetFileName(makeMovie(f.dir, QStringLiteral("colours.avi"), spec));
      p.Refresh();
    }
    SmallDisk disk(c.disk);
    const QString file = disk.file(QString::fromLatin1(c.name));
    f.scripted().shown.clear();
    const QStringList out = disk.run([&] {
      const bool ok = c.kind == 255 ? ExportWav(p, false, 0, nullptr, file, p.GetFrameCount())
                                    : ExportMovie(p, 0, 1000, file, 0, nullptr, nullptr);
      return QStringList{ok ? "true" : "false", QString::number(p.IsBusy())} + f.scripted().shown;
    });
    ASSERT_EQ(out.size(), 3) << out.join('|').toStdString();
    EXPECT_EQ(out[0], "false");
    EXPECT_EQ(out[1], "0");
    const QString why = disk.mounted() ? QStringLiteral("the disk is full")
                                       : QStringLiteral("the file is larger than the disk allows");
    const QString message = out[2];
    EXPECT_TRUE(message.startsWith(WriteFailedText(file, why) + " ")) << message.toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_LE(QFileInfo(file).size(), c.disk);
    if (c.kind == 255) {
      // The sizes say what the file holds: whole frames of sound.
      const int64_t frames = (QFileInfo(file).size() - 44) / 4;
      EXPECT_GT(frames, 0);
      TFileWaveStream wav(file, nullptr);
      EXPECT_EQ(wav.DataSize(), frames);
      EXPECT_TRUE(message.contains(" sound of the first ")) << message.toStdString();
      continue;
    }
    const int32_t kept = message.section(' ', -2, -2).toInt();
    EXPECT_EQ(message, WriteFailedText(file, why) + " " + FramesKeptText(kept));
    EXPECT_LT(kept, p.GetFrameCount());
    EXPECT_EQ(picturesDecodedWithoutError(file), kept);
    if (c.kind == kOutputAvi) {
      EXPECT_GT(kept, 1);
      // Our own reader finds the frames by walking the movie list, as for a movie cut short.
      TAviReader reader;
      ASSERT_TRUE(reader.Open(file));
      EXPECT_EQ(reader.GetFrameCount(), kept);
      TBitmap last;
      EXPECT_TRUE(reader.GetFrame(kept - 1, last));
      EXPECT_EQ(last.width(), 160);
    }
  }
}

// A GIF export that cannot even start its file on a disk with no room left says why, and leaves
// no file behind (nor one of that name that was there before).
TEST(ExportMovie, AGifExportThatCannotStartLeavesNoFile) {
  ExportFixture f;
  f.smallProject();
  f.project->OutputKind = kOutputGif;
  SmallDisk disk(4096);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  writeAll(disk.file(QStringLiteral("filler")), QByteArray(4096, 'x'));
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    const QString file = disk.file(QStringLiteral("movie.gif"));
    if (existed) writeAll(file, QByteArray());
    f.scripted().shown.clear();
    EXPECT_FALSE(ExportMovie(*f.project, 0, 1000, file, 0, nullptr, nullptr));
    EXPECT_EQ(f.scripted().shown,
              QStringList{WriteFailedText(file, QStringLiteral("the disk is full"))});
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(f.project->IsBusy());
  }
}

// A Windows Media export onto a disk with no room left ends as the other kinds do: false, one
// message with the file and the cause, and no file of no use left behind.
TEST(ExportMovie, AWindowsMediaExportThatCannotStartLeavesNoFile) {
  if (!TWMFBase::Available()) GTEST_SKIP() << "no Windows Media support";
  ExportFixture f;
  f.smallProject();
  f.useWindowsMedia();
  SmallDisk disk(512);  // less than the file's header
  // A tmpfs takes whole pages: what it has left is filled first.
  if (disk.mounted()) writeAll(disk.file(QStringLiteral("filler")), QByteArray(4096, 'x'));
  const QString file = disk.file(QStringLiteral("movie.wmv"));
  f.scripted().shown.clear();
  const QStringList out = disk.run([&] {
    const bool ok = ExportMovie(*f.project, 0, 1000, file, 0, nullptr, nullptr);
    return QStringList{ok ? "true" : "false", QString::number(f.project->IsBusy())} +
           f.scripted().shown;
  });
  const QString why = disk.mounted() ? QStringLiteral("the disk is full")
                                     : QStringLiteral("the file is larger than the disk allows");
  EXPECT_EQ(out.join('|').toStdString(),
            QStringList({"false", "0", WriteFailedText(file, why)}).join('|').toStdString());
  EXPECT_FALSE(QFileInfo::exists(file));
}

// Frames that show one clip at the project's size with nothing drawn over them go to the codec
// as the decoder gave them: the movie then equals the ffmpeg command line's own transcode of the
// source with the same quantizer, frame for frame. Frames that a filter drew on are converted,
// and show the filter.
TEST(ExportMovie, UntouchedFramesGoFromTheDecoderToTheCodecUnconverted) {
  if (!haveTools()) GTEST_SKIP() << "no ffmpeg";
  ExportFixture f;
  const QString source = f.dir.file("source.avi");
  ASSERT_EQ(runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=15",
                               "-frames:v", "15", "-c:v", "mjpeg", "-q:v", "3", source})
                .exitCode,
            0);
  f.project->SetFrameFormat(176, 144, 15);
  f.project->WithSound = false;
  f.project->OutputKind = kOutputAvi;
  ASSERT_TRUE(f.project->AviCompress->SelectCodec(fourCCOf("MJPG")));
  auto* movie = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("movie"));
  movie->SetFileName(source);
  // A negative filter over frames 5 to 9.
  auto* filter = addNode<TFilterNode>(movie, nkFilter, QStringLiteral("negative"));
  filter->SetAddOn(QStringLiteral("{1C285050-BEEF-4AED-8697-A49A53A2D6A1}"));
  filter->FreePosition = true;
  filter->SetOffset(5 / 15.0L);
  filter->UseNaturalDuration = false;
  filter->UserDuration = 5 / 15.0L;
  f.project->Refresh();
  ASSERT_EQ(f.project->GetFrameCount(), 15);
  const QString ours = f.exportMovie("ours.avi");
  ASSERT_FALSE(ours.isEmpty()) << f.scripted().shown.join('\n').toStdString();
  EXPECT_EQ(f.project->AviCompress->PassedThroughFrames(), 10);

  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  const QString theirs = f.dir.file("theirs.avi");
  ASSERT_EQ(runTool("ffmpeg", {"-v", "error", "-i", source, "-c:v", "mjpeg", "-q:v",
                               QString::number(q), theirs})
                .exitCode,
            0);
  const std::vector<QByteArray> a = decodedFrames(ours, 176, 144),
                                b = decodedFrames(theirs, 176, 144);
  ASSERT_EQ(a.size(), 15u);
  ASSERT_EQ(b.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const bool filtered = i >= 5 && i < 10;
    if (!filtered) {
      EXPECT_TRUE(a[size_t(i)] == b[size_t(i)]);
      continue;
    }
    // Inverted: each byte is about 255 minus ffmpeg's.
    int64_t sum = 0;
    for (qsizetype k = 0; k < a[size_t(i)].size(); ++k)
      sum += std::abs(uint8_t(a[size_t(i)][k]) + uint8_t(b[size_t(i)][k]) - 255);
    EXPECT_LT(double(sum) / double(a[size_t(i)].size()), 8.0);
  }
}
