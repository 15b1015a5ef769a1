#pragma once
// Real-time playback of the project (TPlayback), a run of its own beside the exports.
//
// Playback keeps about half a second of sound queued ahead of the picture in a wave-out player.
// The first blocks of real sound are queued before the clock starts, so the sound of frame n
// plays while frame n shows. The picture follows the clock: late frames are skipped, and the loop
// sleeps until the next frame is due instead of spinning. Stopped players are parked in a list
// that outlives the runs (TParkedPlayers) and freed later, never from inside their own end notice.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/WaveFormat.h"
#include "project/MyAudioSink.h"
#include "project/MyOutputRun.h"
#include "project/MyProjNode.h"

namespace kv {

class TBitmap;
class TPassiveStreamer;

// The display that playback draws its frames on: the picture (drawn at its place when it has
// the canvas's size, stretched over it otherwise), and a call that shows it.
struct TPlayTarget {
  TBitmap* Picture = nullptr;
  bool Enabled = true;
  std::function<void()> Changed;  // the picture was drawn; may be empty
  // Each frame as rendered, at the project's size, before it goes to the picture (whether the
  // picture is shown or not); may be empty.
  std::function<void(int32_t frame, const TBitmap& canvas)> Rendered;
};

// The wave-out players of playback runs. A run makes its player here and parks it (stopped) when
// it ends or is stopped; parked players are freed later. The players' end notices reach the list
// too, so it is used under its own lock, and no lock is held while a player is freed (freeing
// waits for the player's thread, whose own end may need the list).
class TParkedPlayers {
 public:
  TParkedPlayers();
  ~TParkedPlayers();  // FreeAll
  TParkedPlayers(const TParkedPlayers&) = delete;
  TParkedPlayers& operator=(const TParkedPlayers&) = delete;

  // A new idle player, owned by the list, not parked.
  TPassiveStreamer* NewPlayer();
  // Stops the player and marks it parked; a player parked already, or not of this list, is left
  // alone.
  void Park(TPassiveStreamer* player);
  bool IsParked(const TPassiveStreamer* player) const;
  int Count() const;        // every player of the list
  int ParkedCount() const;  // those parked
  // Frees the oldest parked players until at most keep are left.
  void FreeParked(int keep);
  // FreeParked(keep) once the caller has returned: for a player's own end notice, as that player
  // may be one of those freed.
  void FreeParkedLater(int keep);
  // Stops and frees every player.
  void FreeAll();

 private:
  struct Entry;
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  QObject notices_;  // context of the deferred freeing
};

// Stopped players beyond this many are freed.
constexpr int kParkedPlayersKept = 2;

// Queues a second of blocks of the format's silence in player, one frame's sound each: what
// playback frame by frame starts with, as it renders no sound.
void PreFill(TPassiveStreamer& player, const TFormatBlock& format, Extended fps);

// One playback of the project: a preview run that may play several rounds (a repeat), each
// ending finished or stopped (End). The project is busy while it lives.
class TPlayback : public TOutputRun {
 public:
  // Players come from players and are parked there when a round ends or the run is stopped.
  TPlayback(TProjectNode& project, TParkedPlayers& players);
  ~TPlayback() override;

  // Plays from startFrame on target (endFrame above 0: up to it), in real time with sound or frame
  // by frame (realTime false). onFrame hears of every frame shown, and of the end unless stopped.
  // False only without a frame rate.
  bool Play(int32_t startFrame, int32_t endFrame, bool realTime, const TFrameNotifyEvent& onFrame,
            TPlayTarget* target);
  // Also parks the player at once, so that the sound stops before the loop sees the request.
  void Stop() override;

  // The player of the round under way (nullptr between rounds and without sound).
  TPassiveStreamer* Player() const { return player_; }
  // Mixes the frame's queued sound (silence when none came) and queues it in the player. False
  // when there is no player or it refused the block.
  bool AudioChunk(int32_t frame);
  TRunSound& Sound() { return sound_; }

 private:
  struct TPrerollBlock {
    std::unique_ptr<uint8_t[]> Data;
    int Size = 0;
  };

  bool FeedAudio(int32_t& audioFrame);
  void ParkPlayer();
  void ShowOnTarget(TPlayTarget* target);

  TParkedPlayers& players_;
  TPassiveStreamer* player_ = nullptr;  // players_ owns it
  TRunSound sound_;
  std::vector<TPrerollBlock>* preroll_ = nullptr;  // the first blocks, made before the clock starts
};

}  // namespace kv
