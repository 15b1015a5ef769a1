// Sound and music nodes: which sources they take, their lengths, and the blocks they hand the
// project's audio sink, checked against the samples sox wrote.
#include <gtest/gtest.h>

#include <QtEndian>

#include "ProjectFixtures.h"
#include "SoundFixtures.h"
#include "media/MyPCMTrans.h"
#include "platform/Numbers.h"
#include "project/MyAudioSink.h"

using namespace kv;
using namespace kvtest;

namespace {

struct SoundFixture : ProjectFixture {
  TempDir dir;
  std::vector<TMixBlock> blocks;

  template <typename T = TSoundNode>
  T* sound(const QString& file, TNodeKind kind = nkSound, TTreeNodeData* parent = nullptr) {
    auto* n = addNode<T>(parent ? parent : project, kind, QStringLiteral("sound"));
    n->SetFileName(file);
    n->AudioSink = [this](TMixBlock& b) {
      blocks.push_back(std::move(b));
      return true;
    };
    return n;
  }
  // Starts a run as the project does it: the node rewinds and takes the project's format.
  void start(TCustomSoundNode* n) {
    n->StartAudio();
    if (auto* s = dynamic_cast<TSoundNode*>(n)) s->OutputFormat = project->AudioFormat;
  }
  QByteArray lastBlock() const {
    const std::vector<uint8_t>& d = blocks.back().Data;
    return QByteArray(reinterpret_cast<const char*>(d.data()), int(d.size()));
  }
};

bool haveSox() {
  return haveTool(QStringLiteral("sox"));
}

}  // namespace

TEST(SoundNode, TakesTheWaveFilesThatCanBePlayedAndRefusesTheOthers) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  struct Case {
    const char* name;
    QStringList format;
    const char* message;  // nullptr: taken
    int channels;
  } cases[] = {
      {"s16.wav", {"-r", "22050", "-c", "2", "-b", "16"}, nullptr, 2},
      {"m8.wav", {"-r", "11025", "-c", "1", "-b", "8"}, nullptr, 1},
      {"m16-48k.wav", {"-r", "48000", "-c", "1", "-b", "16"}, nullptr, 1},
      {"low.wav", {"-r", "8000", "-c", "1", "-b", "16"}, "Wave format 8000", 0},
      // A plain PCM header with 24-bit samples, 32 bits and floating point in extensible ones,
      // six channels: mixed down as they are played.
      {"s24.wav", {"-r", "44100", "-c", "2", "-b", "24", "-t", "wavpcm"}, nullptr, 2},
      {"s32.wav", {"-r", "44100", "-c", "2", "-b", "32"}, nullptr, 2},
      {"float.wav", {"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"}, nullptr, 2},
      {"six.wav", {"-r", "44100", "-c", "6", "-b", "16"}, nullptr, 6},
  };
  SoundFixture f;
  const QString good =
      soxTone(f.dir, QStringLiteral("good.wav"), {"-r", "22050", "-c", "2", "-b", "16"}, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = soxTone(f.dir, QString::fromLatin1(c.name), c.format, 0.5);
    ASSERT_FALSE(file.isEmpty());
    // Each file replaces a good stereo source, which must not linger when the new one is refused.
    auto* n = f.sound(good);
    ASSERT_EQ(n->SourceKind, TCustomSoundNode::skWaveFile);
    f.scripted().shown.clear();
    n->SetFileName(file);
    if (c.message) {
      ASSERT_EQ(f.scripted().shown.size(), 1);
      EXPECT_TRUE(f.scripted().shown[0].startsWith(QLatin1String(c.message)))
          << f.scripted().shown[0].toStdString();
      EXPECT_EQ(n->SourceKind, TCustomSoundNode::skNone);
      EXPECT_EQ(n->WaveStream, nullptr);
      EXPECT_EQ(n->GetNaturalDuration(), 0);
      EXPECT_FALSE(n->StartAudio());
      EXPECT_FALSE(n->BalanceTrack->Enabled());
    } else {
      EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('|').toStdString();
      EXPECT_EQ(n->SourceKind, TCustomSoundNode::skWaveFile);
      EXPECT_EQ(n->FileName, file);
      EXPECT_EQ(n->SourceFormat.channels(), c.channels);
      EXPECT_EQ(n->BalanceTrack->Enabled(), c.channels == 2);
      EXPECT_TRUE(n->StartAudio());
    }
  }
  // A header stating a rate far past any sound card's is refused before anything is built for it.
  for (const uint32_t rate : {uint32_t(kMaxSampleRate) + 1, 1936269120u}) {
    QByteArray bytes = readAll(good);
    qToLittleEndian<quint32>(rate, bytes.data() + 24);
    const QString file = f.dir.file(QStringLiteral("rate%1.wav").arg(rate));
    writeAll(file, bytes);
    auto* n = f.sound(good);
    f.scripted().shown.clear();
    n->SetFileName(file);
    EXPECT_EQ(f.scripted().shown, QStringList{WaveRateText(rate) + file});
    EXPECT_EQ(n->SourceKind, TCustomSoundNode::skNone);
  }
  // A format no decoder knows is named, once.
  QByteArray bytes = readAll(good);
  const int data = int(bytes.indexOf("data"));
  QByteArray fmt(18, '\0');  // tag 0x1234, stereo, 22050 Hz, blocks of 4 bytes, no extra bytes
  qToLittleEndian<quint16>(0x1234, fmt.data());
  qToLittleEndian<quint16>(2, fmt.data() + 2);
  qToLittleEndian<quint32>(22050, fmt.data() + 4);
  qToLittleEndian<quint32>(88200, fmt.data() + 8);
  qToLittleEndian<quint16>(4, fmt.data() + 12);
  bytes = QByteArray("RIFF") + QByteArray(4, '\0') + "WAVEfmt " + QByteArray("\x12\0\0\0", 4) +
          fmt + bytes.mid(data);
  qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
  const QString unknown = f.dir.file(QStringLiteral("unknown.wav"));
  writeAll(unknown, bytes);
  for (int i = 0; i < 2; ++i) {
    auto* n = f.sound(good);
    f.scripted().shown.clear();
    n->SetFileName(unknown);
    EXPECT_EQ(f.scripted().shown,
              i == 0 ? QStringList{QStringLiteral("The sound of ") + unknown +
                                   QStringLiteral(" is in a format that can not be played (tag "
                                                  "0x1234).")}
                     : QStringList{});
    EXPECT_EQ(n->SourceKind, TCustomSoundNode::skNone);
    EXPECT_EQ(n->FileName, unknown);
  }
  // The 8000 Hz file also leaves the node without a file name.
  auto* low = f.sound(f.dir.file(QStringLiteral("low.wav")));
  EXPECT_TRUE(low->FileName.isEmpty());
}

TEST(SoundNode, EveryWaveFormatIsHeardMixedDownToTheProjectsChannels) {
  // WAV files of uncompressed and compressed sound, and a 5.1 recording killed before it wrote
  // its sizes: at their own rate, a node's blocks are ffmpeg's decode mixed down the same way.
  const struct {
    const char* codec;
    int rate, channels;
    bool killed;
  } cases[] = {
      {"pcm_s16le", 22050, 6, true},      {"pcm_s24le", 22050, 6, false},
      {"pcm_f32le", 22050, 2, false},     {"pcm_s32le", 11025, 2, false},
      {"pcm_u8", 22050, 2, false},        {"adpcm_ms", 22050, 2, false},
      {"adpcm_ima_wav", 22050, 1, false}, {"mp2", 44100, 2, false},
      {"ac3", 48000, 6, false},           {"adpcm_yamaha", 22050, 2, false},
  };
  SoundFixture f;
  f.project->FPS = 25;
  for (const auto& c : cases) {
    const QString what = QStringLiteral("%1 %2").arg(QLatin1String(c.codec)).arg(c.channels);
    SCOPED_TRACE(what.toStdString());
    const QString file =
        f.dir.file(QStringLiteral("%1-%2.wav").arg(QLatin1String(c.codec)).arg(c.channels));
    const ToolResult made =
        runTool(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-v"), QStringLiteral("error")}
                    << toneInput(c.rate, c.channels, 0.6)
                    << QStringList{QStringLiteral("-c:a"), QString::fromLatin1(c.codec), file});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    if (c.killed) {
      QByteArray bytes = readAll(file);
      qToLittleEndian<quint32>(0, bytes.data() + 4);
      qToLittleEndian<quint32>(0, bytes.data() + bytes.indexOf("data") + 4);
      writeAll(file, bytes);
    }
    const int channels = std::min(c.channels, 2);
    InitPcmFormat(f.project->AudioFormat, c.rate, channels, 16);
    f.scripted().shown.clear();
    auto* n = f.sound(file);
    EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('|').toStdString();
    ASSERT_EQ(n->SourceKind, TCustomSoundNode::skWaveFile);
    EXPECT_NEAR(double(n->GetNaturalDuration()), 0.6, 0.1);
    f.start(n);
    f.blocks.clear();
    QByteArray ours;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(n->SendAudio(Extended(i) / 25));
      if (f.blocks.empty()) break;
      ours += f.lastBlock();
      f.blocks.clear();
    }
    const QByteArray theirs = ffmpegMixedSound(file, c.rate, channels);
    ASSERT_GE(theirs.size(), c.rate * channels * 2 / 2);
    ASSERT_GE(ours.size(), c.rate * channels * 2 / 2);
    EXPECT_LE(largestSampleDifference(ours, theirs), 1);
    // Runs that start later, then earlier again (compressed sound decodes its way there).
    for (const Extended t : {0.32L, 0.08L}) {
      f.start(n);
      ASSERT_TRUE(n->SendAudio(t));
      const int frameBytes = channels * 2;
      const QByteArray block = f.lastBlock();
      ASSERT_EQ(block.size(), FrameSoundBytes(f.project->AudioFormat, 25, Round64(t * 25)));
      EXPECT_LE(largestSampleDifference(block, theirs.mid(Round(t * c.rate) * frameBytes)), 1)
          << double(t);
    }
  }
}

TEST(SoundNode, MissingFileIsListedKeepsItsNameAndIsSilent) {
  SoundFixture f;
  auto* n = f.sound(QStringLiteral("/nonexistent/voice.wav"));
  EXPECT_EQ(MissingFiles(), QStringList{QStringLiteral("Can not locate /nonexistent/voice.wav.")});
  EXPECT_EQ(n->FileName, QStringLiteral("/nonexistent/voice.wav"));
  EXPECT_EQ(n->SourceKind, TCustomSoundNode::skNone);
  EXPECT_FALSE(n->StartAudio());
  EXPECT_FALSE(n->HasAudio());
  EXPECT_TRUE(n->SendAudio(0));  // silent, which is no failure
  EXPECT_TRUE(f.blocks.empty());
  QStringList lines;
  EXPECT_FALSE(n->GetInfo(lines));
  EXPECT_EQ(lines, (QStringList{QStringLiteral("Audio"), QStringLiteral("Source unknown")}));
  EXPECT_EQ(n->GetFPS(), 1.0L);
}

TEST(SoundNode, LengthsOfSoundAndMusic) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  SoundFixture f;
  // 10.5 s: whole seconds as the natural length, the exact length as the duration.
  const QString file = soxWav(f.dir, QStringLiteral("long.wav"), 12000, 1, 8, 12000 * 21 / 2);
  auto* s = f.sound(file);
  EXPECT_EQ(s->NaturalDuration, 10);
  EXPECT_EQ(s->GetDuration(), 10.5L);
  EXPECT_TRUE(s->HasAudio());
  s->SetOffset(2);
  f.project->CalcTimes();
  EXPECT_EQ(s->GetStart(), 2);
  EXPECT_EQ(s->GetDuration(), 8.5L);
  s->UseNaturalDuration = false;
  s->UserDuration = 3;
  EXPECT_EQ(s->GetDuration(), 3);

  auto* m = f.sound<TMusicNode>(file, nkMusic);
  m->SetOffset(2);
  m->UseNaturalDuration = false;
  EXPECT_EQ(m->GetDuration(), 10.5L);

  QStringList lines;
  EXPECT_TRUE(s->GetInfo(lines));
  EXPECT_EQ(lines, (QStringList{"Audio", "Format:  PCM 8 mono", "Sample per second: 12000",
                                "Average bytes per second: 12000", "Duration: 0h:00m:10s:50ms"}))
      << lines.join('|').toStdString();
}

TEST(SoundNode, BlocksFollowTheSourceFromTheTimeOfTheFirstFrame) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  SoundFixture f;
  // 22050 Hz stereo at 15 frames per second: 1470 frames of 4 bytes per video frame.
  const int64_t frames = 22050 * 2;
  const QString file = soxWav(f.dir, QStringLiteral("ramp.wav"), 22050, 2, 16, frames);
  auto* n = f.sound(file);
  n->SetOffset(1);
  n->Range.FromStart = false;
  n->Range.StartTime = 0.25L;  // the in point moves where the sound starts
  f.project->CalcTimes();
  ASSERT_EQ(n->GetStart(), 1);
  f.start(n);

  // A run started at the node's eighth frame has the sound the run from its first frame has
  // there: the in point's sample, Round(5512.5) half to even, and seven frames on.
  ASSERT_TRUE(n->SendAudio(22 / 15.0L));
  ASSERT_EQ(f.blocks.size(), 1u);
  const int64_t first = 5512 + 7 * 1470;
  EXPECT_EQ(f.lastBlock(), wavBytes(2, 16, first, 1470));
  // Later frames follow on, whatever time they are rendered at.
  ASSERT_TRUE(n->SendAudio(9));
  EXPECT_EQ(f.lastBlock(), wavBytes(2, 16, first + 1470, 1470));
  EXPECT_EQ(f.blocks.back().TreeIndex, n->GetIndex());
  EXPECT_EQ(f.blocks.back().Balance, 0);
  EXPECT_EQ(f.blocks.back().Level, 0);

  // The last block is padded with silence; after it the node sends nothing. The node's 27th
  // frame holds the last 368 of the file's samples.
  f.start(n);
  const int64_t last = 5512 + 26 * 1470;
  ASSERT_EQ(frames - last, 368);
  ASSERT_TRUE(n->SendAudio(41 / 15.0L));
  QByteArray expected = wavBytes(2, 16, last, 368);
  expected.append(QByteArray((1470 - 368) * 4, '\0'));
  EXPECT_EQ(f.lastBlock(), expected);
  const size_t sent = f.blocks.size();
  EXPECT_TRUE(n->SendAudio(42 / 15.0L));
  EXPECT_EQ(f.blocks.size(), sent);

  // A rerun starts again from its first frame's time.
  f.start(n);
  ASSERT_TRUE(n->SendAudio(1));
  EXPECT_EQ(f.lastBlock(), wavBytes(2, 16, 5512, 1470));  // Round(5512.5)
}

TEST(SoundNode, BlocksHaveTheProjectsFormatAndOneFramesSize) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  struct Case {
    int rate, channels, bits;  // the project's format
    Extended fps;
  } cases[] = {
      {22050, 2, 16, 15}, {44100, 2, 16, 15},     {22050, 1, 8, 15},
      {48000, 2, 16, 25}, {11025, 1, 16, 29.97L},
  };
  SoundFixture f;
  const QString file = soxWav(f.dir, QStringLiteral("ramp.wav"), 22050, 2, 16, 22050);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    InitPcmFormat(f.project->AudioFormat, c.rate, c.channels, c.bits);
    f.project->FPS = c.fps;
    for (TNodeKind kind : {nkSound, nkMusic}) {
      TCustomSoundNode* n = f.sound<TCustomSoundNode>(file, kind);
      f.start(n);
      f.blocks.clear();
      for (int i = 0; i < 12; ++i) ASSERT_TRUE(n->SendAudio(Extended(i) / c.fps));
      ASSERT_EQ(f.blocks.size(), 12u);
      for (int i = 0; i < 12; ++i)
        EXPECT_EQ(int32_t(f.blocks[size_t(i)].Data.size()),
                  FrameSoundBytes(f.project->AudioFormat, c.fps, i));
    }
  }
  // Same rate and layout: the samples pass unchanged; 8-bit mono keeps the left channel's top byte
  // (the two channels are averaged: the ramp's halves cancel to silence at 0x80).
  InitPcmFormat(f.project->AudioFormat, 22050, 1, 8);
  f.project->FPS = 15;
  auto* n = f.sound(file);
  f.start(n);
  ASSERT_TRUE(n->SendAudio(0));
  EXPECT_EQ(f.lastBlock(), QByteArray(1470, char(0x80)));
}

TEST(SoundNode, BalanceAndVolumeComeFromTheTracks) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  SoundFixture f;
  auto* n = f.sound(soxWav(f.dir, QStringLiteral("s.wav"), 22050, 2, 16, 22050));
  n->BalanceTrack->GetPoint(0)->SetFloatValue(0.5L);
  n->VolumeTrack->GetPoint(0)->SetFloatValue(-0.25L);
  n->TimeData.SetTime(0);
  f.start(n);
  ASSERT_TRUE(n->SendAudio(0));
  EXPECT_NEAR(double(f.blocks.back().Balance), 0.5, 1e-4);
  EXPECT_NEAR(double(f.blocks.back().Level), -0.25, 1e-4);
}

TEST(SoundNode, SoundTrackOfAnAviFile) {
  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  SoundFixture f;
  const QString avi = f.dir.file(QStringLiteral("clip.avi"));
  ASSERT_EQ(runTool(QStringLiteral("ffmpeg"),
                    {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-f",
                     "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "2", "-c:v",
                     "mjpeg", "-c:a", "pcm_s16le", "-ac", "1", avi})
                .exitCode,
            0);
  auto* n = f.sound(avi);
  ASSERT_EQ(n->SourceKind, TCustomSoundNode::skAviAudio);
  EXPECT_EQ(n->GetFPS(), 25);
  EXPECT_NEAR(double(n->GetDuration()), 2.0, 0.05);
  EXPECT_EQ(n->SourceFormat.channels(), 1);
  EXPECT_FALSE(n->BalanceTrack->Enabled());
  f.start(n);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(n->SendAudio(Extended(i) / 15));
  ASSERT_EQ(f.blocks.size(), 3u);
  for (const TMixBlock& b : f.blocks)
    EXPECT_EQ(int32_t(b.Data.size()), FrameSoundBytes(f.project->AudioFormat, 15, 0));
  // The tone is there, not silence.
  const std::vector<uint8_t>& d = f.blocks[1].Data;
  int peak = 0;
  for (size_t i = 0; i + 1 < d.size(); i += 2)
    peak = std::max(peak, std::abs(int(int16_t(d[i] | d[i + 1] << 8))));
  EXPECT_GT(peak, 4000);
}

TEST(SoundNode, ASoundNeverCoversThePictureMusicIsGreyEvenForSoundOnly) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  SoundFixture f;
  TProjectNode& p = *f.project;
  p.SetFrameFormat(16, 12, 15);
  const QString file = soxWav(f.dir, QStringLiteral("s.wav"), 22050, 2, 16, 22050);
  // A sound under a red clip: the clip stays red, in preview and with sound.
  TBlankNode* clip = addBlank(f.track(), 1);
  clip->BackColor = 0x0000FF;
  f.sound(file, nkSound, clip);
  // Music is an item of the video track: grey, also when only its sound is asked for.
  auto* music = f.sound<TMusicNode>(file, nkMusic, f.track());
  music->SetOffset(1);
  p.CalcTimes();
  ASSERT_EQ(music->GetStart(), 1);
  TBitmap& canvas = p.CanvasBitmap;
  for (bool wantAudio : {false, true}) {
    SCOPED_TRACE(wantAudio);
    TOutputRun run(p, omPreview);
    TRunSound sound(p, run);
    sound.StartAudio();
    canvas.fill(0);
    ASSERT_TRUE(p.RenderFrame(&canvas, wantAudio, 0.5L, true));
    EXPECT_EQ(canvas.pixel(8, 6), TColor(0x0000FF));
    canvas.fill(0);
    ASSERT_TRUE(p.RenderFrame(&canvas, wantAudio, 1.5L, !wantAudio));
    EXPECT_EQ(canvas.pixel(8, 6), TColor(0x808080));
  }
}

TEST(SoundNode, SavedAndReadBackWithTheirSources) {
  if (!haveSox()) GTEST_SKIP() << "sox missing";
  SoundFixture f;
  const QString stereo = soxWav(f.dir, QStringLiteral("s.wav"), 22050, 2, 16, 22050);
  const QString mono = soxWav(f.dir, QStringLiteral("m.wav"), 22050, 1, 16, 22050);
  f.sound(stereo)->SetOffset(1.5L);
  f.sound<TMusicNode>(mono, nkMusic);
  const QByteArray bytes = projectBytes(*f.project);

  ProjectFixture g;
  ASSERT_TRUE(readProject(*g.project, bytes));
  auto* s = dynamic_cast<TSoundNode*>(g.project->GetChild(1));
  auto* m = dynamic_cast<TMusicNode*>(g.project->GetChild(2));
  ASSERT_TRUE(s && m);
  EXPECT_EQ(s->Kind, nkSound);
  EXPECT_EQ(m->Kind, nkMusic);
  EXPECT_EQ(s->SourceKind, TCustomSoundNode::skWaveFile);
  EXPECT_EQ(m->FileName, mono);
  EXPECT_EQ(s->Offset, 1.5L);
  EXPECT_TRUE(s->BalanceTrack->Enabled());
  EXPECT_FALSE(m->BalanceTrack->Enabled());
}
