// The project's audio sink and real-time playback: the player's worker thread really runs, on the
// sound system's "null" output or its "file" output, which records what was played. The clock is
// the scripted UI's, which moves only when the loop sleeps, so a loop that spun would never end.
#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "SoundFixtures.h"
#include "media/MyWavePlayer.h"
#include "project/MyPlayback.h"

using namespace kv;
using namespace kvtest;

namespace {

struct PlayFixture : ProjectFixture {
  TempDir dir;
  TParkedPlayers players;
  std::vector<TFrameNotify> notices;
  TFrameNotifyEvent recorder() {
    return [this](const TFrameNotify& n) { notices.push_back(n); };
  }
  // A sound of the ramp over a blank clip as long as the sound (a project's length comes from its
  // video track).
  TSoundNode* rampSound(const QString& name, int64_t frames, Extended offset = 0) {
    addBlank(track(), Extended(frames) / 22050);
    auto* s = addNode<TSoundNode>(project, nkSound, name);
    s->SetFileName(soxWav(dir, name, 22050, 2, 16, frames));
    s->SetOffset(offset);
    project->CalcTimes();
    return s;
  }
  // One playback of its own.
  bool play(int32_t startFrame, int32_t endFrame, bool realTime, const TFrameNotifyEvent& onFrame,
            TPlayTarget* target) {
    TPlayback run(*project, players);
    return run.Play(startFrame, endFrame, realTime, onFrame, target);
  }
};

TMixBlock blockOf(int size) {
  TMixBlock b;
  b.Data.assign(size_t(size), 1);
  return b;
}

}  // namespace

TEST(AudioSink, QueuesDropsOrRefusesBlocks) {
  struct Case {
    bool withSound;
    uint8_t stop;
    uint8_t mode;
    bool result;
    bool queued;
  } cases[] = {
      {true, 0, 0, true, true},     // queued for the mix
      {true, 1, 0, true, false},    // a stop is pending: dropped
      {false, 0, 0, false, false},  // the project has no sound
      {false, 0, 2, true, true},    // ...but a WAV export is nothing but sound
      {false, 0, 1, false, false},
  };
  ProjectFixture f;
  for (const Case& c : cases) {
    f.project->WithSound = c.withSound;
    TOutputRun run(*f.project, TOutputMode(c.mode));
    TRunSound sound(*f.project, run);
    if (c.stop) run.Stop();
    TMixBlock b = blockOf(64);
    EXPECT_EQ(sound.AudioSink(b), c.result);
    EXPECT_EQ(sound.Mixer().HasBlocks(), c.queued);
  }
}

TEST(AudioSink, StartAudioHandsTheSinkAndFormatToEnabledNodesOnlyForTheRun) {
  if (!haveTool(QStringLiteral("sox"))) GTEST_SKIP() << "sox missing";
  PlayFixture f;
  TSoundNode* on = f.rampSound(QStringLiteral("on.wav"), 22050);
  TSoundNode* off = f.rampSound(QStringLiteral("off.wav"), 22050);
  off->Enabled = false;
  InitPcmFormat(f.project->AudioFormat, 44100, 1, 8);
  {
    TOutputRun run(*f.project, omPreview);
    TRunSound sound(*f.project, run);
    sound.Mixer().AddBlock(blockOf(8));
    sound.StartAudio();
    EXPECT_FALSE(sound.Mixer().HasBlocks());  // a run starts with an empty queue
    EXPECT_EQ(on->OutputFormat, f.project->AudioFormat);
    EXPECT_TRUE(bool(on->AudioSink));
    EXPECT_FALSE(bool(off->AudioSink));
    EXPECT_EQ(off->OutputFormat, TFormatBlock());
  }
  // The run is over: no node holds its sink any more.
  EXPECT_FALSE(bool(on->AudioSink));
}

TEST(Playback, PreFillIsHalfASecondEachSideOfSilenceInTheFormatsOwnSilence) {
  struct Case {
    int rate, channels, bits;
    Extended fps;
    int buffers, bytes;
    char silence;
  } cases[] = {
      {22050, 2, 16, 15, 17, 5880, 0},          // Round(7.5) = 8, twice, and one more
      {22050, 1, 8, 15, 17, 1470, char(0x80)},  // 8-bit sound is silent at 0x80
      {44100, 2, 16, 25, 25, 7056, 0},          // Round(12.5) = 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    RecordingDevice device;
    ProjectFixture f;
    TProjectNode& p = *f.project;
    InitPcmFormat(p.AudioFormat, c.rate, c.channels, c.bits);
    p.FPS = c.fps;
    TParkedPlayers players;
    TPassiveStreamer* player = players.NewPlayer();
    player->Setup(p.AudioFormat, {}, {});
    PreFill(*player, p.AudioFormat, p.GetFPS());
    EXPECT_TRUE(waitUntil([&] { return player->GetQueuedCount() == 0; }));
    players.Park(player);
    // The recording is complete once the device is closed.
    ASSERT_TRUE(waitUntil([&] { return player->Finished(); }));
    EXPECT_EQ(device.played(), QByteArray(c.buffers * c.bytes, c.silence));
  }
}

TEST(Playback, TheFirstSoundHeardIsTheSoundOfTheFirstFrame) {
  if (!haveTool(QStringLiteral("sox"))) GTEST_SKIP() << "sox missing";
  RecordingDevice device;
  PlayFixture f;
  f.rampSound(QStringLiteral("ramp.wav"), 22050 * 2);
  const int frameBytes = 5880;
  // Playing from frame 6 (0.4 s): no filler before the sound, and the sound is that of 0.4 s.
  // The first notice waits until what was queued before the clock started has been played.
  TPassiveStreamer* player = nullptr;
  bool waited = false;
  TPlayback run(*f.project, f.players);
  ASSERT_TRUE(run.Play(
      6, 9, true,
      [&](const TFrameNotify&) {
        if (player) return;
        player = run.Player();
        waited = waitUntil([&] { return player->GetQueuedCount() == 0; });
      },
      nullptr));
  ASSERT_TRUE(waited);
  ASSERT_TRUE(waitUntil([&] { return player->Finished(); }));
  const QByteArray played = device.played();
  // At least the half second queued ahead, and all of it the project's sound from 0.4 s on.
  ASSERT_GE(played.size(), 9 * frameBytes);
  const int frames = std::min(int(played.size() / 4), 2 * 22050 - 6 * 1470);
  EXPECT_EQ(played.left(frames * 4), wavBytes(2, 16, 6 * 1470, frames));
  // Past the source's end only silence.
  EXPECT_EQ(played.mid(frames * 4), QByteArray(played.size() - frames * 4, '\0'));
}

TEST(Playback, FrameByFrameWithoutSound) {
  PlayFixture f;
  addBlank(f.track(), 1.0L)->BackColor = 0x0000FF;
  f.project->CalcTimes();
  f.project->PreviewSound = false;
  TBitmap picture(160, 120);
  int shown = 0;
  TPlayTarget target{&picture, true, [&] { ++shown; }, nullptr};
  ASSERT_TRUE(f.play(3, 7, false, f.recorder(), &target));
  std::vector<int32_t> frames;
  for (const TFrameNotify& n : f.notices) frames.push_back(n.Frame);
  // Every frame from the one after the start, then the end frame once more.
  EXPECT_EQ(frames, (std::vector<int32_t>{4, 5, 6, 7, 7}));
  EXPECT_EQ(f.notices.back().RealTime, 0);
  EXPECT_EQ(shown, 4);
  // The 320 x 240 canvas is stretched over the smaller picture.
  EXPECT_EQ(picture.pixel(0, 0), TColor(0x0000FF));
  EXPECT_EQ(picture.pixel(159, 119), TColor(0x0000FF));
  EXPECT_EQ(f.players.Count(), 0);  // no sound, no player
  EXPECT_FALSE(f.project->IsBusy());
}

TEST(Playback, RealTimeFollowsTheClockAndWaitsBetweenFrames) {
  PlayFixture f;
  addBlank(f.track(), 2.0L);
  f.project->CalcTimes();
  f.project->PreviewSound = false;
  const int pumpsBefore = f.scripted().pumps;
  ASSERT_TRUE(f.play(0, 0, true, f.recorder(), nullptr));
  ASSERT_GE(f.notices.size(), 2u);
  for (size_t i = 1; i + 1 < f.notices.size(); ++i)
    EXPECT_GT(f.notices[i].Frame, f.notices[i - 1].Frame);
  EXPECT_EQ(f.notices.back().Frame, 30);  // the end: the frame count
  EXPECT_EQ(f.notices.back().RealTime, 1);
  // Two seconds of clock in at most 10 ms steps, and a few pumps per step: no busy loop.
  EXPECT_GE(f.scripted().ticks, 2000u);
  EXPECT_LT(f.scripted().pumps - pumpsBefore, 1000);
}

TEST(Playback, AStopEndsWithoutTheClosingNotice) {
  PlayFixture f;
  addBlank(f.track(), 2.0L);
  f.project->CalcTimes();
  {
    TPlayback run(*f.project, f.players);
    ASSERT_TRUE(run.Play(
        0, 0, false,
        [&](const TFrameNotify& n) {
          f.notices.push_back(n);
          if (n.Frame == 3) f.project->StopPlayback();
        },
        nullptr));
    EXPECT_EQ(run.Player(), nullptr);
  }
  EXPECT_EQ(f.notices.back().Frame, 3);
  EXPECT_EQ(f.notices.size(), 3u);
  EXPECT_FALSE(f.project->IsBusy());
}

TEST(Playback, AGivenRunSpansPlaybacksAndTellsHowEachEnded) {
  PlayFixture f;
  addBlank(f.track(), 1.0L);
  f.project->CalcTimes();
  TPlayback run(*f.project, f.players);
  ASSERT_TRUE(run.Play(0, 4, false, nullptr, nullptr));
  EXPECT_EQ(run.End, TRunEnd::Finished);
  EXPECT_EQ(f.project->Running, &run);  // still busy between two playbacks
  ASSERT_TRUE(run.Play(
      0, 0, false,
      [&](const TFrameNotify& n) {
        if (n.Frame == 2) f.project->StopPlayback();
      },
      nullptr));
  EXPECT_EQ(run.End, TRunEnd::Stopped);
}

TEST(Playback, AtMostTwoStoppedPlayersStayParked) {
  if (!haveTool(QStringLiteral("sox"))) GTEST_SKIP() << "sox missing";
  PlayFixture f;
  f.rampSound(QStringLiteral("ramp.wav"), 22050 / 2);
  for (int run = 0; run < 4; ++run) ASSERT_TRUE(f.play(0, 3, true, nullptr, nullptr));
  EXPECT_TRUE(waitUntil([&] { return f.players.Count() <= 2; })) << f.players.Count();
  EXPECT_EQ(f.players.ParkedCount(), 2);
}

TEST(Playback, AStopSilencesThePlayerAtOnce) {
  PlayFixture f;
  addBlank(f.track(), 2.0L);
  f.project->CalcTimes();
  TPlayback run(*f.project, f.players);
  TPassiveStreamer* player = nullptr;
  bool parked = false, busy = false;
  ASSERT_TRUE(run.Play(
      0, 0, true,
      [&](const TFrameNotify&) {
        if (player) return;
        player = run.Player();
        busy = !f.project->StopPlayback();  // the loop has not seen the request yet
        parked = f.players.IsParked(player);
      },
      nullptr));
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(parked);
  EXPECT_TRUE(busy);
  EXPECT_EQ(run.End, TRunEnd::Stopped);
}

TEST(Playback, ParkedPlayersAreFreedWithoutHoldingTheList) {
  TFormatBlock format;
  InitPcmFormat(format, 22050, 2, 16);
  auto* players = new TParkedPlayers;
  // Three players; each one's end asks the list how many are parked (from the worker thread).
  for (int run = 0; run < 3; ++run) {
    TPassiveStreamer* player = players->NewPlayer();
    player->Setup(
        format, [players](TCustomWavePlayer*) { players->ParkedCount(); }, nullptr);
    auto block = std::make_unique<uint8_t[]>(8820);
    std::memset(block.get(), 0, 8820);
    ASSERT_GE(player->QueueBuffer(std::move(block), 8820), 0);
    players->Park(player);
    EXPECT_TRUE(players->IsParked(player));
    players->Park(player);  // a second time: nothing
  }
  EXPECT_EQ(players->ParkedCount(), 3);
  players->FreeParked(2);  // the oldest goes
  EXPECT_EQ(players->Count(), 2);
  // One more that plays on while the list goes: freeing waits for it without holding the list,
  // so its end can still reach the list.
  TPassiveStreamer* playing = players->NewPlayer();
  playing->Setup(
      format, [players](TCustomWavePlayer*) { players->Count(); }, nullptr);
  ASSERT_GE(playing->QueueBuffer(std::make_unique<uint8_t[]>(88200), 88200), 0);
  delete players;
  SUCCEED();
}

TEST(Playback, NoFrameRateNoPlayback) {
  PlayFixture f;
  f.project->FPS = 0;
  EXPECT_FALSE(f.play(0, 0, true, nullptr, nullptr));
  EXPECT_FALSE(f.project->IsBusy());
}
