#pragma once
// The wave-out player of the preview: the GUI thread queues one block of PCM per frame, a worker
// thread hands the blocks to the sound device in order and frees each one once it has been played.
// TCustomWavePlayer keeps the queue, the flags and the device; TPassiveStreamer runs the worker.
//
// Threads: Setup, Start, QueueBuffer, GetQueuedCount, Stop and destruction belong to the GUI
// thread; the worker only consumes. Device errors are shown on the GUI thread, never from the
// worker. A player is used for one run: once finished it is never restarted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <QStringList>

#include "media/WaveFormat.h"
#include "platform/AudioOut.h"

class QTimer;

namespace kv {

// The texts a device failure shows.
inline const QString kSoundDeviceBusy =
    QStringLiteral("Sound device is in use. Wait till it is freed");
inline const QString kNoWaveOutDevice =
    QStringLiteral("There is no suitable device for wave output");
inline const QString kWaveFormatNotSupported = QStringLiteral("Wave audio format is not supported");
inline const QString kUnspecifiedAudioError = QStringLiteral("Unspecified audio error");
inline const QString kNoSoundDevice =
    QStringLiteral("Sound device is in use or there is no suitable device for wave output");

class TCustomWavePlayer {
 public:
  using TNotifyEvent = std::function<void(TCustomWavePlayer* sender)>;

  // Idle: no thread runs until Start or the first QueueBuffer.
  TCustomWavePlayer();
  virtual ~TCustomWavePlayer();
  TCustomWavePlayer(const TCustomWavePlayer&) = delete;
  TCustomWavePlayer& operator=(const TCustomWavePlayer&) = delete;

  // Keeps a copy of the format and both events; clears the stop request and the counters.
  // onFinish runs on the worker thread when playback has ended (it must not touch GUI objects);
  // onTerminate runs on the GUI thread once the worker has ended. Either may be empty.
  void Setup(const TFormatBlock& format, TNotifyEvent onFinish, TNotifyEvent onTerminate);
  // Opens the sound device now, on the calling thread, for the format given to Setup. False when
  // it cannot be opened: error then says why, and the player shows no message of its own, so the
  // caller can tell the user before anything else happens. Later calls give the same answer.
  bool Open(QString& error);
  // Starts the worker (once; later calls do nothing).
  void Start();
  // Queues a block to be played after those queued before. The player owns the buffer from now
  // on, also when it refuses it; a size below 1 queues nothing. Opens the device and starts the
  // worker when that has not happened yet. Returns the number of blocks waiting to be played, or
  // -1 when the player is stopped or has no device.
  int QueueBuffer(std::unique_ptr<uint8_t[]> buffer, int size);
  int GetQueuedCount() const { return queuedCount_.load(); }
  // Asks the worker to drop what is queued and end; also works before the worker runs. True.
  bool Stop();

  bool StopRequested() const { return stopRequested_.load(); }
  bool Started() const { return started_.load(); }
  // Playback has ended (stopped, or the device failed while playing).
  bool Finished() const { return finished_.load(); }

 protected:
  // The worker's body; runs once on the worker thread.
  virtual void Execute() = 0;
  // Stops the worker, drops both events and waits for the thread to end. Every concrete player
  // calls it first in its destructor, so that the worker never runs into a half-destroyed object.
  void Shutdown();

  // For Execute: opens the device once (whichever thread comes first); false when that failed,
  // after the failure's message was handed to the GUI thread (or to *error when given).
  bool OpenDevice(QString* error = nullptr);
  // Sleeps up to ms, or less when a block is queued or a stop is requested.
  void WaitForWork(int ms);
  // Hands queued blocks to the device as far as it takes them; false when the device failed.
  bool FeedDevice();
  // Frees the blocks the device has played.
  void FreePlayedBuffers();
  // The end of the worker: closes the device, marks the player finished, raises OnFinish and
  // frees what is still queued.
  void FinishPlaying();

  AudioOut device_;
  std::atomic<bool> failed_{false};

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> data;
    int size = 0;
    int written = 0;       // bytes handed to the device
    int64_t playedAt = 0;  // device frame count at which the whole block has sounded
  };
  enum class DeviceState { NotTried, Open, Failed };

  void Launch();
  void RunWorker();
  void WatchWorker();
  void ShowDeviceError(const QString& text);
  bool Stopped();

  TFormatBlock format_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};  // the worker has ended or the device failed to open
  std::atomic<int> queuedCount_{0};

  mutable std::mutex listLock_;  // guards both lists and wake_
  std::condition_variable wakeWorker_;
  bool wake_ = false;
  std::list<Block> waiting_;  // not yet fully handed to the device
  std::list<Block> playing_;  // in the device, not yet played
  int64_t framesSent_ = 0;    // worker only

  std::mutex deviceLock_;
  DeviceState deviceState_ = DeviceState::NotTried;

  std::mutex eventLock_;
  TNotifyEvent onFinish_;
  TNotifyEvent onTerminate_;

  std::mutex noticeLock_;
  QStringList notices_;  // messages of the worker, shown by the GUI thread

  std::thread thread_;
  std::atomic<bool> workerEnded_{false};
  // The GUI thread's watch over the worker: shows its messages, and when it has ended joins it
  // and raises OnTerminate. Nothing crosses from the worker into the GUI thread's event queue.
  std::unique_ptr<QTimer> watch_;
  std::shared_ptr<char> alive_;  // tells a pending end notice whether the player still exists
};

class TPassiveStreamer final : public TCustomWavePlayer {
 public:
  TPassiveStreamer() = default;
  ~TPassiveStreamer() override { Shutdown(); }

 protected:
  void Execute() override;
};

}  // namespace kv
