#include "media/MyWavePlayer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <climits>

#include "platform/Ui.h"

namespace kv {

TCustomWavePlayer::TCustomWavePlayer() : alive_(std::make_shared<char>(0)) {}

TCustomWavePlayer::~TCustomWavePlayer() {
  Shutdown();
}

void TCustomWavePlayer::Setup(const TFormatBlock& format, TNotifyEvent onFinish,
                              TNotifyEvent onTerminate) {
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    format_ = format;
  }
  {
    std::lock_guard<std::mutex> g(eventLock_);
    onFinish_ = std::move(onFinish);
    onTerminate_ = std::move(onTerminate);
  }
  stopRequested_ = false;
  queuedCount_ = 0;
  finished_ = false;
}

void TCustomWavePlayer::Start() {
  Launch();
}

void TCustomWavePlayer::Launch() {
  if (started_.exchange(true)) return;
  thread_ = std::thread(&TCustomWavePlayer::RunWorker, this);
  if (QCoreApplication::instance() == nullptr) return;
  watch_ = std::make_unique<QTimer>();
  watch_->setInterval(10);
  QObject::connect(watch_.get(), &QTimer::timeout, [this] { WatchWorker(); });
  watch_->start();
}

int TCustomWavePlayer::QueueBuffer(std::unique_ptr<uint8_t[]> buffer, int size) {
  if (!OpenDevice()) return -1;
  if (Stopped()) return -1;
  if (!started_) Launch();
  std::lock_guard<std::mutex> g(listLock_);
  // The worker may have ended since the check above; what it has cleared up stays cleared up.
  if (terminated_) return -1;
  if (size >= 1) {
    Block block;
    block.data = std::move(buffer);
    block.size = size;
    waiting_.push_back(std::move(block));
    ++queuedCount_;
    wake_ = true;
    wakeWorker_.notify_one();
  }
  return int(waiting_.size() + playing_.size());
}

bool TCustomWavePlayer::Stop() {
  stopRequested_ = true;
  {
    std::lock_guard<std::mutex> g(listLock_);
    wake_ = true;
  }
  wakeWorker_.notify_one();
  return true;
}

bool TCustomWavePlayer::Stopped() {
  return stopRequested_ || terminated_;
}

namespace {

// Shows texts and then runs an action, from the GUI thread's queue: a message box pumps events,
// so nothing that may be freed meanwhile is touched by the caller after posting.
void postToGuiThread(const QStringList& texts, std::function<void()> then = {}) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || (texts.isEmpty() && !then)) return;
  QTimer::singleShot(0, app, [texts, then = std::move(then)] {
    for (const QString& text : texts) ui().showMessage(text);
    if (then) then();
  });
}

}  // namespace

void TCustomWavePlayer::Shutdown() {
  Stop();
  {
    std::lock_guard<std::mutex> g(eventLock_);
    onFinish_ = nullptr;
    onTerminate_ = nullptr;
  }
  if (thread_.joinable()) thread_.join();
  watch_.reset();
  // An end notice still waiting in the GUI thread's queue now finds nobody and does nothing.
  alive_.reset();
  // A device failure of the worker is still worth telling, after the player is gone.
  std::lock_guard<std::mutex> g(noticeLock_);
  postToGuiThread(notices_);
  notices_.clear();
}

void TCustomWavePlayer::RunWorker() {
  Execute();
  terminated_ = true;
  workerEnded_ = true;
}

void TCustomWavePlayer::WatchWorker() {
  QStringList texts;
  {
    std::lock_guard<std::mutex> g(noticeLock_);
    texts.swap(notices_);
  }
  std::function<void()> then;
  if (workerEnded_ && thread_.joinable()) {
    thread_.join();
    watch_->stop();
    then = [this, alive = std::weak_ptr<char>(alive_)] {
      const std::shared_ptr<char> keep = alive.lock();
      if (!keep) return;
      TNotifyEvent handler;
      {
        std::lock_guard<std::mutex> g(eventLock_);
        handler = onTerminate_;
      }
      // The handler may free the player: nothing of it is touched afterwards.
      if (handler) handler(this);
    };
  }
  postToGuiThread(texts, std::move(then));
}

void TCustomWavePlayer::ShowDeviceError(const QString& text) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() == app->thread()) {
    postToGuiThread({text});
  } else {
    std::lock_guard<std::mutex> g(noticeLock_);
    notices_ << text;
  }
}

bool TCustomWavePlayer::Open(QString& error) {
  error.clear();
  return OpenDevice(&error);
}

bool TCustomWavePlayer::OpenDevice(QString* error) {
  QString failure;
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    if (deviceState_ != DeviceState::NotTried) return deviceState_ == DeviceState::Open;
    const QString name = AudioOut::deviceName();
    AudioOutResult result = AudioOutResult::BadFormat;
    if (!AudioOut::deviceExists(name))
      failure = kNoSoundDevice;
    else if (format_.formatTag() == WAVE_FORMAT_PCM && format_.samplesPerSec() <= INT_MAX)
      result = device_.open(name, int(format_.samplesPerSec()), format_.channels(),
                            format_.bitsPerSample());
    if (failure.isEmpty()) {
      switch (result) {
        case AudioOutResult::Ok:
          break;
        case AudioOutResult::Busy:
          failure = kSoundDeviceBusy;
          break;
        case AudioOutResult::NoDevice:
          failure = kNoWaveOutDevice;
          break;
        case AudioOutResult::BadFormat:
          failure = kWaveFormatNotSupported;
          break;
        case AudioOutResult::Failed:
          failure = kUnspecifiedAudioError;
          break;
      }
    }
    deviceState_ = failure.isEmpty() ? DeviceState::Open : DeviceState::Failed;
    if (failure.isEmpty()) return true;
    terminated_ = true;
  }
  if (error)
    *error = failure;
  else
    ShowDeviceError(failure);
  return false;
}

void TCustomWavePlayer::WaitForWork(int ms) {
  std::unique_lock<std::mutex> lk(listLock_);
  wakeWorker_.wait_for(lk, std::chrono::milliseconds(ms),
                       [this] { return wake_ || stopRequested_.load(); });
  wake_ = false;
}

bool TCustomWavePlayer::FeedDevice() {
  const int frameBytes = device_.frameBytes();
  if (frameBytes <= 0) return false;
  for (;;) {
    Block* block;
    {
      std::lock_guard<std::mutex> g(listLock_);
      if (waiting_.empty()) return true;
      // Only this thread removes blocks, and appending leaves the front where it is.
      block = &waiting_.front();
    }
    int64_t left = block->size - block->written;
    if (left >= frameBytes) {
      const int64_t took = device_.write(block->data.get() + block->written, left);
      if (took < 0) return false;
      block->written += int(took);
      framesSent_ += took / frameBytes;
      left -= took;
      if (left >= frameBytes) return true;  // the device is full for now
    }
    // The whole block is in the device (a trailing piece of a sample frame cannot sound).
    block->playedAt = framesSent_;
    std::lock_guard<std::mutex> g(listLock_);
    playing_.splice(playing_.end(), waiting_, waiting_.begin());
  }
}

void TCustomWavePlayer::FreePlayedBuffers() {
  const int64_t played = device_.framesPlayed();
  std::list<Block> done;
  {
    std::lock_guard<std::mutex> g(listLock_);
    while (!playing_.empty() && playing_.front().playedAt <= played) {
      done.splice(done.end(), playing_, playing_.begin());
      --queuedCount_;
    }
  }
  // done frees its blocks here, outside the lock.
}

void TCustomWavePlayer::FinishPlaying() {
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    device_.close();
  }
  std::list<Block> rest;
  {
    std::lock_guard<std::mutex> g(listLock_);
    terminated_ = true;
    queuedCount_ = 0;
    rest.swap(waiting_);
    rest.splice(rest.end(), playing_);
  }
  finished_ = true;
  TNotifyEvent handler;
  {
    std::lock_guard<std::mutex> g(eventLock_);
    handler = onFinish_;
  }
  if (handler) handler(this);
}

void TPassiveStreamer::Execute() {
  // A stop requested before the worker ran is kept: the player then ends at once.
  if (!OpenDevice()) return;
  failed_ = false;
  while (!failed_) {
    WaitForWork(10);
    if (StopRequested()) {
      device_.reset();
      break;
    }
    if (!FeedDevice()) failed_ = true;
    FreePlayedBuffers();
  }
  FinishPlaying();
}

}  // namespace kv
