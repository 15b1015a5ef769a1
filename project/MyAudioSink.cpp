#include "project/MyAudioSink.h"

#include <QObject>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <optional>

#include "media/MyAudioCodec.h"
#include "media/MyMovieWriter.h"
#include "media/MyPCMTrans.h"
#include "media/MyWavWriter.h"
#include "media/MyWavePlayer.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kv {

namespace {

// Stopped players beyond this many are freed.
constexpr int kParkedPlayersKept = 2;

// Every node of the project below the root, in tree order.
template <typename F>
void forEachNodeBelow(TTreeNodeData& root, F&& f) {
  TTreeNode* top = root.TreeNode;
  if (!top) return;
  for (TTreeNode* item = top->getNext(); item && item->hasAsParent(top); item = item->getNext())
    if (TTreeNodeData* node = NodeOf(item)) {
      if (!f(*node)) return;
    }
}

}  // namespace

bool TProjectNode::MixesSound() const {
  // A WAV export is nothing but the sound: it gathers it whatever the project's setting says.
  return WithSound || OutputMode() == omWav;
}

bool TProjectNode::AudioSink(TMixBlock& block) {
  // While a stop is pending the nodes may go on rendering; their blocks are dropped.
  if (StopPending()) return true;
  if (!MixesSound()) return false;
  return Mixer->AddBlock(std::move(block));
}

bool TProjectNode::StartAudio(int32_t startFrame) {
  Mixer->ClearBlocks();
  pendingSamples_ = 0;
  forEachNodeBelow(*this, [this](TTreeNodeData& node) {
    if (StopPending()) return false;
    if (!node.GetEnabled()) return true;
    if (auto* sound = dynamic_cast<TSoundNode*>(&node)) sound->OutputFormat = AudioFormat;
    if (auto* durable = dynamic_cast<TCustomDurableNode*>(&node)) {
      durable->SetAudioSink([this](TMixBlock& b) { return AudioSink(b); });
      durable->StartAudio();
    }
    return true;
  });
  return true;
}

void TProjectNode::StopAudioAll() {
  forEachNodeBelow(*this, [](TTreeNodeData& node) {
    if (auto* durable = dynamic_cast<TCustomDurableNode*>(&node))
      if (node.GetEnabled()) durable->StopAudio();
    return true;
  });
}

bool TProjectNode::WriteSound(const uint8_t* data, int32_t size, int64_t samples) {
  pendingSamples_ += samples;
  if (size <= 0) return true;
  // A codec that holds sound back gives it out with a later block: the count goes with the bytes.
  const int32_t count = int32_t(std::min<int64_t>(pendingSamples_, INT32_MAX));
  pendingSamples_ = 0;
  if (OutputMode() == omMovie) return MovieWriter->WriteAudio(data, size, count);
  return WavWriter->WriteData(data, size);
}

bool TProjectNode::AudioChunk(bool final, int32_t frame) {
  const bool compressed = AudioFormatTag != WAVE_FORMAT_PCM;
  const TOutputMode mode = OutputMode();
  if (final && compressed && (mode == omMovie || mode == omWav)) {
    // The codec's last bytes: what it still held of the sound handed to it.
    std::vector<uint8_t> rest;
    if (!AudioCodec->Convert(true, nullptr, rest, 0) && !AudioCodec->Pending) return false;
    return WriteSound(rest.data(), int32_t(rest.size()), 0);
  }
  if (StopPending() || !MixesSound()) return true;

  TMixOutput& out = mixed_;
  out.Frame = frame;
  out.Format = AudioFormat;
  if (Mixer->HasBlocks()) {
    if (!Mixer->MixBlock(out)) return false;
  } else {
    // No node sounded in this frame (a gap, a disabled clip, a node that sent nothing): its
    // silence keeps the frames after it in their place. The closing call has no frame of its own.
    if (final) return true;
    SilentFrame(out.Data, AudioFormat, GetFPS(), frame);
  }
  const int32_t size = int32_t(out.Data.size());
  if (size <= 0) return true;

  switch (mode) {
    case omPreview: {
      if (!Player || Player->StopRequested()) return false;
      auto copy = std::make_unique<uint8_t[]>(size_t(size));
      std::memcpy(copy.get(), out.Data.data(), size_t(size));
      if (preroll_) {
        preroll_->push_back({std::move(copy), size});
        return true;
      }
      return Player->QueueBuffer(std::move(copy), size) >= 0;
    }
    case omMovie:
    case omWav: {
      const uint32_t perSecond = AudioFormat.avgBytesPerSec();
      const int64_t samples =
          perSecond == 0 ? 0 : int64_t(size) * AudioFormat.samplesPerSec() / perSecond;
      if (!compressed) return WriteSound(out.Data.data(), size, samples);
      std::vector<uint8_t> packed;
      if (!AudioCodec->Convert(final, out.Data.data(), packed, size) && !AudioCodec->Pending)
        return false;
      return WriteSound(packed.data(), int32_t(packed.size()), samples);
    }
    default:
      return true;
  }
}

void TProjectNode::PreFill() {
  const Extended fps = GetFPS();
  const int32_t n = Round(fps * 0.5L) * 2;
  if (!Player || n < 0) return;
  for (int32_t i = 0; i <= n; ++i) {
    const int32_t size = FrameSoundBytes(AudioFormat, fps, i);
    if (size <= 0) return;
    auto block = std::make_unique<uint8_t[]>(size_t(size));
    FillSilence(block.get(), size_t(size), AudioFormat);
    Player->QueueBuffer(std::move(block), size);
  }
}

bool TProjectNode::FeedAudio(int32_t& audioFrame) {
  const Extended fps = GetFPS();
  const Extended t = Extended(audioFrame) / fps;
  // Past the end there is nothing more to hear.
  if (t > GetDuration()) return false;
  TBitmap* canvas = GetCanvasBitmap();
  if (!canvas || !RenderFrame(canvas, true, t, false) || !AudioChunk(false, audioFrame))
    return false;
  ++audioFrame;
  return true;
}

void TProjectNode::PlayerTerminate() {
  // Runs inside a player's own end notice: the oldest players are freed once it has returned,
  // as that player may be one of them.
  if (!playerNotices_) playerNotices_ = std::make_unique<QObject>();
  QTimer::singleShot(0, playerNotices_.get(),
                     [this] { ParkedPlayers.FreeParked(kParkedPlayersKept); });
}

void TProjectNode::ShowOnTarget(TPlayTarget* target) {
  if (!target || !target->Enabled || !target->Picture) return;
  TBitmap& canvas = CanvasBitmap;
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

bool TProjectNode::Play(int32_t startFrame, int32_t endFrame, bool realTime,
                        const TFrameNotifyEvent& onFrame, TPlayTarget* target, TOutputRun* given) {
  const Extended fps = GetFPS();
  if (fps == 0) return false;
  std::optional<TOutputRun> own;
  TOutputRun& run = given ? *given : own.emplace(*this, omPreview);
  run.End = TRunEnd::Running;
  if (PreviewSound && !run.WithoutSound) Player = ParkedPlayers.NewPlayer();

  ScopeExit finish([this, &run] {
    run.End = run.StopRequested() ? TRunEnd::Stopped : TRunEnd::Finished;
    StopAudioAll();
    if (Player) {
      ParkedPlayers.Park(Player);
      Player = nullptr;
    }
  });

  PrepareFrames();
  {
    TBitmap scratch(32, 32);
    DrawStartFrames(scratch);
  }
  StartAudio(startFrame);
  bool sound = WithSound && PreviewSound && Player;
  const int32_t maxAhead = Round(fps * 0.5L);
  int32_t audioFrame = startFrame;
  if (sound) {
    Player->Setup(AudioFormat, nullptr, [this](TCustomWavePlayer*) { PlayerTerminate(); });
    // Sound that cannot be played is told before anything moves; the pictures then play on the
    // clock alone from where they were to start, or not at all when the user cancels.
    QString failure;
    if (!Player->Open(failure)) {
      ParkedPlayers.Park(Player);
      Player = nullptr;
      sound = false;
      if (ui().messageBox(failure, QString(), MsgButtons::OkCancel, MsgType::Warning) != mrOk)
        run.Stop();
      if (run.StopRequested()) return true;
      run.WithoutSound = true;
    }
  }
  if (sound) {
    // Sound and picture start together: the first blocks of sound are made before the clock
    // starts (rather than filler that the sound would then trail by its length), and handed to
    // the player at once, as the player starts with its first block.
    if (realTime) {
      std::vector<TPrerollBlock> preroll;
      preroll_ = &preroll;
      while (!run.StopRequested() && int(preroll.size()) <= maxAhead && FeedAudio(audioFrame)) {
      }
      preroll_ = nullptr;
      for (TPrerollBlock& b : preroll) Player->QueueBuffer(std::move(b.Data), b.Size);
    } else {
      PreFill();
    }
    Player->Start();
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
    if (sound && realTime && Player->Finished()) return true;
    if (run.StopRequested()) return true;
    const uint32_t elapsed = ui().tickCount() - t0;
    bool atEnd = false;
    if (realTime) {
      frame = startFrame + Round(fps * Extended(elapsed) / 1000);
      const int32_t count = GetFrameCount();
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
    if (!atEnd && sound && realTime && Player->GetQueuedCount() <= maxAhead &&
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
    CurrentTime = Extended(frame) / fps;
    if (CurrentTime > GetDuration()) {
      if (clampedOnce) break;
      CurrentTime = GetDuration();
      clampedOnce = true;
    }
    if (PreviewVideo) {
      if (!RenderFrame(GetCanvasBitmap(), false, CurrentTime, true)) break;
      if (target && target->Rendered) target->Rendered(frame, CanvasBitmap);
    }
    if (frame > lastNotified) {
      lastNotified = frame;
      notify(frame);
    }
    if (PreviewVideo) ShowOnTarget(target);
    if (atEnd) break;
    ui().processMessages();
    ui().sleep(10);
  }
  notify(endFrame > 0 ? endFrame : frame);
  return true;
}

}  // namespace kv
