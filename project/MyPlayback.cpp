#include "project/MyPlayback.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "media/MyWavePlayer.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"

namespace kv {

// ---- TParkedPlayers

struct TParkedPlayers::Entry {
  std::unique_ptr<TPassiveStreamer> Player;
  bool Parked = false;
};

TParkedPlayers::TParkedPlayers() = default;

TParkedPlayers::~TParkedPlayers() {
  FreeAll();
}

TPassiveStreamer* TParkedPlayers::NewPlayer() {
  auto player = std::make_unique<TPassiveStreamer>();
  TPassiveStreamer* raw = player.get();
  std::lock_guard<std::mutex> guard(lock_);
  entries_.push_back(Entry{std::move(player), false});
  return raw;
}

void TParkedPlayers::Park(TPassiveStreamer* player) {
  if (!player) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [player](const Entry& e) { return e.Player.get() == player; });
    if (it == entries_.end() || it->Parked) return;
    it->Parked = true;
  }
  // Stop only asks the worker to end; it does not wait for it.
  player->Stop();
}

bool TParkedPlayers::IsParked(const TPassiveStreamer* player) const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [player](const Entry& e) { return e.Player.get() == player && e.Parked; });
}

int TParkedPlayers::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int(entries_.size());
}

int TParkedPlayers::ParkedCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return int(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.Parked; }));
}

void TParkedPlayers::FreeParked(int keep) {
  std::vector<Entry> gone;
  {
    std::lock_guard<std::mutex> guard(lock_);
    int parked = int(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.Parked; }));
    for (auto it = entries_.begin(); it != entries_.end() && parked > keep;) {
      if (it->Parked) {
        gone.push_back(std::move(*it));
        it = entries_.erase(it);
        --parked;
      } else {
        ++it;
      }
    }
  }
  gone.clear();  // waits for the players' threads, with the list free for their end notices
}

void TParkedPlayers::FreeParkedLater(int keep) {
  QTimer::singleShot(0, &notices_, [this, keep] { FreeParked(keep); });
}

void TParkedPlayers::FreeAll() {
  std::vector<Entry> gone;
  {
    std::lock_guard<std::mutex> guard(lock_);
    gone.swap(entries_);
  }
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    it->Player->Stop();
    it->Player.reset();
  }
}

void PreFill(TPassiveStreamer& player, const TFormatBlock& format, Extended fps) {
  const int32_t n = Round(fps * 0.5L) * 2;
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t size = FrameSoundBytes(format, fps, i);
    if (size <= 0) return;
    auto block = std::make_unique<uint8_t[]>(size_t(size));
    FillSilence(block.get(), size_t(size), format);
    player.QueueBuffer(std::move(block), size);
  }
}

// ---- TPlayback

TPlayback::TPlayback(TProjectNode& project, TParkedPlayers& players)
    : TOutputRun(project, omPreview), players_(players), sound_(project, *this) {}

TPlayback::~TPlayback() {
  ParkPlayer();
}

void TPlayback::Stop() {
  TOutputRun::Stop();
  // The player stays known to the loop, which may still ask it whether it has finished.
  players_.Park(player_);
}

void TPlayback::ParkPlayer() {
  if (!player_) return;
  players_.Park(player_);
  player_ = nullptr;
}

bool TPlayback::AudioChunk(int32_t frame) {
  const std::vector<uint8_t>* block = nullptr;
  if (!sound_.MixFrame(false, frame, block)) return false;
  if (!block) return true;
  if (!player_ || player_->StopRequested()) return false;
  const int32_t size = int32_t(block->size());
  auto copy = std::make_unique<uint8_t[]>(size_t(size));
  std::memcpy(copy.get(), block->data(), size_t(size));
  if (preroll_) {
    preroll_->push_back({std::move(copy), size});
    return true;
  }
  return player_->QueueBuffer(std::move(copy), size) >= 0;
}

bool TPlayback::FeedAudio(int32_t& audioFrame) {
  const Extended fps = Project.GetFPS();
  const Extended t = Extended(audioFrame) / fps;
  // Past the end there is nothing more to hear.
  if (t > Project.GetDuration()) return false;
  TBitmap* canvas = Project.GetCanvasBitmap();
  if (!canvas || !Project.RenderFrame(canvas, true, t, false) || !AudioChunk(audioFrame))
    return false;
  ++audioFrame;
  return true;
}

void TPlayback::ShowOnTarget(TPlayTarget* target) {
  if (!target || !target->Enabled || !target->Picture) return;
  TBitmap& canvas = Project.CanvasBitmap;
  TBitmap& picture = *target->Picture;
  if (picture.empty()) return;
  if (canvas.width() == picture.width() && canvas.height() == picture.height()) {
    picture.assign(canvas);
  } else {
    QImage image = picture.asImage();
    QPainter painter(&image);
    painter.drawImage(QRect(0, 0, picture.width(), picture.height()), canvas.asImage());
  }
  if (target->Changed) target->Changed();
}

bool TPlayback::Play(int32_t startFrame, int32_t endFrame, bool realTime,
                     const TFrameNotifyEvent& onFrame, TPlayTarget* target) {
  TProjectNode& p = Project;
  const Extended fps = p.GetFPS();
  if (fps == 0) return false;
  End = TRunEnd::Running;
  if (p.PreviewSound && !WithoutSound) player_ = players_.NewPlayer();

  ScopeExit finish([this] {
    End = StopRequested() ? TRunEnd::Stopped : TRunEnd::Finished;
    sound_.StopAudioAll();
    ParkPlayer();
  });

  p.PrepareFrames();
  {
    TBitmap scratch(32, 32);
    p.DrawStartFrames(scratch);
  }
  sound_.StartAudio();
  bool sound = p.WithSound && p.PreviewSound && player_;
  const int32_t maxAhead = Round(fps * 0.5L);
  int32_t audioFrame = startFrame;
  if (sound) {
    TParkedPlayers& players = players_;
    player_->Setup(p.AudioFormat, nullptr,
                   [&players](TCustomWavePlayer*) { players.FreeParkedLater(kParkedPlayersKept); });
    // Sound that cannot be played is told before anything moves; the pictures then play on the
    // clock alone from where they were to start, or not at all when the user cancels.
    QString failure;
    if (!player_->Open(failure)) {
      ParkPlayer();
      sound = false;
      if (ui().messageBox(failure, QString(), MsgButtons::OkCancel, MsgType::Warning) != mrOk)
        Stop();
      if (StopRequested()) return true;
      WithoutSound = true;
    }
  }
  if (sound) {
    // Sound and picture start together: the first blocks of sound are made before the clock
    // starts (rather than filler that the sound would then trail by its length), and handed to
    // the player at once, as the player starts with its first block.
    if (realTime) {
      std::vector<TPrerollBlock> preroll;
      preroll_ = &preroll;
      ScopeExit noPreroll([this] { preroll_ = nullptr; });
      while (!StopRequested() && int(preroll.size()) <= maxAhead && FeedAudio(audioFrame)) {
      }
      for (TPrerollBlock& b : preroll) player_->QueueBuffer(std::move(b.Data), b.Size);
    } else {
      PreFill(*player_, p.AudioFormat, fps);
    }
    player_->Start();
  }
  const uint32_t t0 = ui().tickCount();

  int32_t frame = startFrame;
  int32_t lastFrame = startFrame - 1;
  int32_t lastNotified = -1;
  bool clampedOnce = false;
  const auto notify = [&](int32_t f) {
    if (!onFrame) return;
    TFrameNotify info;
    info.Frame = f;
    info.RealTime = realTime ? 1 : 0;
    onFrame(info);
  };

  // A frame is told (the status, the cursor) once it is drawn, and shown right after, with no
  // messages handled in between: whatever runs between two frames sees the display and the
  // status at the same frame. The first frame is drawn before anything else runs (the cursor may
  // have been put there without it), and the end, reached late by the clock, like any frame.
  for (bool first = true;; first = false) {
    if (!first) ui().processMessages();
    if (sound && realTime && player_->Finished()) return true;
    if (StopRequested()) return true;
    const uint32_t elapsed = ui().tickCount() - t0;
    bool atEnd = false;
    if (realTime) {
      frame = startFrame + Round(fps * Extended(elapsed) / 1000);
      const int32_t count = p.GetFrameCount();
      if (frame > count) {
        frame = count;
        atEnd = true;
      }
    } else {
      ++frame;
    }
    if (endFrame > 0 && frame > endFrame) {
      frame = endFrame;
      atEnd = true;
    }
    if (!atEnd && sound && realTime && player_->GetQueuedCount() <= maxAhead &&
        FeedAudio(audioFrame))
      continue;
    if (frame == lastFrame) {
      if (atEnd) break;
      // Nothing to do until the next frame is due (the sound queue holds half a second).
      const Extended due = Extended(frame - startFrame) + 0.5L;
      const int64_t wait = Round64(due * 1000 / fps) - int64_t(elapsed);
      ui().sleep(int(std::clamp<int64_t>(wait, 1, 10)));
      continue;
    }
    lastFrame = frame;
    p.CurrentTime = Extended(frame) / fps;
    if (p.CurrentTime > p.GetDuration()) {
      if (clampedOnce) break;
      p.CurrentTime = p.GetDuration();
      clampedOnce = true;
    }
    if (p.PreviewVideo) {
      if (!p.RenderFrame(p.GetCanvasBitmap(), false, p.CurrentTime, true)) break;
      if (target && target->Rendered) target->Rendered(frame, p.CanvasBitmap);
    }
    if (frame > lastNotified) {
      lastNotified = frame;
      notify(frame);
    }
    if (p.PreviewVideo) ShowOnTarget(target);
    if (atEnd) break;
    ui().processMessages();
    ui().sleep(10);
  }
  notify(endFrame > 0 ? endFrame : frame);
  return true;
}

}  // namespace kv
