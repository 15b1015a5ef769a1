// The wave-out player against the sound system's "null" output and its "file" output, which
// records what the player hands the device. The worker thread really runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "common/Fixtures.h"
#include "media/MyWavePlayer.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

using kvtest::waitUntil;

class ScopedDevice {
 public:
  explicit ScopedDevice(const QString& name) : saved_(qgetenv("KINOVANTA_AUDIO_DEVICE")) {
    qputenv("KINOVANTA_AUDIO_DEVICE", name.toUtf8());
  }
  ~ScopedDevice() { qputenv("KINOVANTA_AUDIO_DEVICE", saved_); }

 private:
  QByteArray saved_;
};

// Points the player at the sound system's "file" output, which records what it is handed.
struct RecordingDevice {
  kvtest::TempDir dir;
  QString file = dir.file("played.raw");
  ScopedDevice device{QStringLiteral("file:FILE=%1,FORMAT=raw").arg(file)};
  QByteArray played() const { return kvtest::readAll(file); }
};

TFormatBlock pcm(int rate, int channels, int bits) {
  TFormatBlock f;
  InitPcmFormat(f, rate, channels, bits);
  return f;
}

// A block of size bytes; the first `sounding` of them (all by default) are added to *all.
std::unique_ptr<uint8_t[]> block(int size, uint8_t seed, QByteArray* all = nullptr,
                                 int sounding = -1) {
  auto b = std::make_unique<uint8_t[]>(size_t(size > 0 ? size : 1));
  for (int i = 0; i < size; ++i) b[size_t(i)] = uint8_t(seed + i * 3);
  if (all != nullptr)
    all->append(reinterpret_cast<const char*>(b.get()), sounding < 0 ? size : sounding);
  return b;
}

// Counts both notices and where they ran.
struct Notices {
  std::atomic<int> finished{0};
  std::atomic<int> terminated{0};
  std::atomic<bool> terminateOnGuiThread{false};
  TCustomWavePlayer::TNotifyEvent onFinish() {
    return [this](TCustomWavePlayer*) { ++finished; };
  }
  TCustomWavePlayer::TNotifyEvent onTerminate() {
    return [this](TCustomWavePlayer*) {
      terminateOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
      ++terminated;
    };
  }
};

}  // namespace

TEST(WavePlayer, PlaysQueuedBlocksInOrderAndFreesThem) {
  RecordingDevice device;
  Notices notices;
  QByteArray expected;
  {
    TPassiveStreamer player;
    player.Setup(pcm(22050, 2, 16), notices.onFinish(), notices.onTerminate());
    player.Start();
    EXPECT_TRUE(player.Started());
    for (int i = 0; i < 12; ++i)
      EXPECT_GE(player.QueueBuffer(block(2940, uint8_t(i), &expected), 2940), 1);
    // An empty block queues nothing and is freed at once; the piece of a sample frame at the end
    // of a block cannot sound (2 of 4 bytes here), and the next block starts on its own frame.
    EXPECT_GE(player.QueueBuffer(block(0, 0), 0), 0);
    EXPECT_GE(player.QueueBuffer(block(1470, 50, &expected, 1468), 1470), 1);
    EXPECT_GE(player.QueueBuffer(block(2940, 60, &expected), 2940), 1);
    ASSERT_TRUE(waitUntil([&] { return player.GetQueuedCount() == 0; }));
    EXPECT_FALSE(player.Finished());
    EXPECT_TRUE(player.Stop());
    ASSERT_TRUE(waitUntil([&] { return notices.terminated == 1; }));
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(player.QueueBuffer(block(16, 1), 16), -1);
  }
  EXPECT_EQ(notices.finished, 1);
  EXPECT_EQ(notices.terminated, 1);
  EXPECT_TRUE(notices.terminateOnGuiThread);
  EXPECT_EQ(device.played(), expected);
}

TEST(WavePlayer, StopWhileQueuedFreesEveryBlockOnce) {
  ScopedDevice device("null");
  Notices notices;
  TPassiveStreamer player;
  player.Setup(pcm(44100, 2, 16), notices.onFinish(), notices.onTerminate());
  player.Start();
  for (int i = 0; i < 200; ++i) player.QueueBuffer(block(2940, uint8_t(i)), 2940);
  player.Stop();
  EXPECT_EQ(player.QueueBuffer(block(2940, 9), 2940), -1);
  ASSERT_TRUE(waitUntil([&] { return notices.terminated == 1; }));
  EXPECT_EQ(notices.finished, 1);
  EXPECT_EQ(player.GetQueuedCount(), 0);
  // Blocks not played were freed by the worker; the sanitizers see any block freed twice or lost.
}

TEST(WavePlayer, StopBeforeTheWorkerRunsIsKept) {
  RecordingDevice device;
  Notices notices;
  TPassiveStreamer player;
  player.Setup(pcm(22050, 1, 8), notices.onFinish(), notices.onTerminate());
  EXPECT_TRUE(player.Stop());
  player.Start();
  ASSERT_TRUE(waitUntil([&] { return notices.terminated == 1; }));
  EXPECT_TRUE(player.Finished());
  EXPECT_EQ(notices.finished, 1);
  EXPECT_EQ(player.QueueBuffer(block(100, 1), 100), -1);
  EXPECT_TRUE(device.played().isEmpty());
}

TEST(WavePlayer, DestroyingNeverStartedOrRunningPlayersEndsCleanly) {
  ScopedDevice device("null");
  Notices notices;
  { TPassiveStreamer idle; }
  {
    TPassiveStreamer setUp;
    setUp.Setup(pcm(44100, 2, 16), notices.onFinish(), notices.onTerminate());
  }
  {
    // Running and never stopped: destruction stops and joins the worker; its end notice, still
    // queued for the GUI thread, must not reach the freed player.
    TPassiveStreamer running;
    running.Setup(pcm(44100, 2, 16), notices.onFinish(), notices.onTerminate());
    running.QueueBuffer(block(4410, 3), 4410);
    EXPECT_TRUE(running.Started());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(notices.terminated, 0);
}

TEST(WavePlayer, DeviceFailuresShowTheirTextOnceAndRefuseBlocks) {
  struct Case {
    const char* device;
    TFormatBlock format;
    QString text;
  } cases[] = {
      {"kv-no-such-device", pcm(44100, 2, 16), kNoSoundDevice},
      {"null", pcm(44100, 2, 12), kWaveFormatNotSupported},
      {"null", TFormatBlock(), kWaveFormatNotSupported},  // not PCM at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ScopedScriptedUi ui;
    ScopedDevice device(c.device);
    Notices notices;
    TPassiveStreamer player;
    player.Setup(c.format, notices.onFinish(), notices.onTerminate());
    player.Start();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(player.QueueBuffer(block(64, 1), 64), -1);
    ASSERT_TRUE(waitUntil([&] { return notices.terminated == 1; }));
    EXPECT_EQ(ui->shown, QStringList{c.text});
    // The run goes on silently: a device that never opened has not finished playing.
    EXPECT_FALSE(player.Finished());
    EXPECT_EQ(notices.finished, 0);

    // Opened first by the caller, the failure comes back to it instead of being shown.
    ui->shown.clear();
    TPassiveStreamer asked;
    asked.Setup(c.format, {}, {});
    QString why;
    EXPECT_FALSE(asked.Open(why));
    EXPECT_EQ(why, c.text);
    EXPECT_EQ(asked.QueueBuffer(block(64, 1), 64), -1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui->shown.isEmpty());
  }
  // A device that opens is kept for the blocks.
  ScopedDevice device("null");
  TPassiveStreamer player;
  player.Setup(pcm(44100, 2, 16), {}, {});
  QString why;
  EXPECT_TRUE(player.Open(why));
  EXPECT_TRUE(why.isEmpty());
  EXPECT_EQ(player.QueueBuffer(block(64, 1), 64), 1);
}

TEST(WavePlayer, EndHandlerMayFreeItsOwnPlayer) {
  ScopedDevice device("null");
  auto* player = new TPassiveStreamer;
  bool freed = false;
  player->Setup(pcm(44100, 2, 16), {}, [&](TCustomWavePlayer* sender) {
    delete sender;
    freed = true;
  });
  player->QueueBuffer(block(4410, 3), 4410);
  player->Stop();
  ASSERT_TRUE(waitUntil([&] { return freed; }));
}
