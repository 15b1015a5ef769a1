#pragma once
// The project's sound path and real-time playback (TProjectNode, in MyAudioSink.cpp).
//
// While the project renders a frame with sound wanted, every sounding node hands one block of the
// frame's sound to the project's audio sink, which queues it in the mixer. After the frame the
// audio chunk step mixes the queue into one block in the project's sound format and sends it to
// the output of the moment: the wave-out player during playback, the movie writer during movie
// export, the WAV writer during WAV export. A frame to which no node gave sound gets a block of
// silence, so the sound of later frames never moves earlier.
//
// Playback keeps about half a second of sound queued ahead of the picture. The first blocks of
// real sound are queued before the clock starts, so the sound of frame n plays while frame n
// shows. The picture follows the clock: late frames are skipped, and the loop sleeps until the
// next frame is due instead of spinning. Stopped players are parked and freed later, never from
// inside their own end notice.
#include <cstdint>
#include <functional>

namespace kv {

class TBitmap;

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

}  // namespace kv
