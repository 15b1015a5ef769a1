#pragma once
// The sound of a run (TRunSound): while the project renders a frame with sound wanted, every
// sounding node hands one block of the frame's sound to the run's audio sink, which queues it in
// the run's mixer. After the frame the run's audio chunk step has the queue mixed into one block
// in the project's sound format and sends it to its own output: the wave-out player during
// playback, the movie writer during movie export, the WAV writer during WAV export. A frame to
// which no node gave sound gets a block of silence, so the sound of later frames never moves
// earlier. The nodes hold the run's sink only while the run's sound is started.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MyPCMTrans.h"

namespace kv {

class TOutputRun;
class TProjectNode;

class TRunSound {
 public:
  TRunSound(TProjectNode& project, TOutputRun& run);
  ~TRunSound();  // StopAudioAll
  TRunSound(const TRunSound&) = delete;
  TRunSound& operator=(const TRunSound&) = delete;

  // Whether the run gathers sound at all: the project's "with sound", and always in a WAV export.
  bool MixesSound() const;
  // The sink every node of the run hands its frame's sound to: queued for the mix (dropped while
  // a stop is pending); false when the run mixes no sound.
  bool AudioSink(TMixBlock& block);
  // Prepares every enabled node's sound for the run: each gets the run's sink, sound nodes the
  // project's sound format as it is now (the nodes find their place from the time of each frame
  // they render). The queue starts empty. True.
  bool StartAudio();
  // Ends the nodes' sound and takes the sink back from every node.
  void StopAudioAll();
  // The frame's queued sound mixed into one block (silence when none came) in block; block is
  // nullptr when there is nothing to send: a stop is pending, the run mixes no sound, or the
  // closing call (final) found nothing queued. False when the mix failed.
  bool MixFrame(bool final, int32_t frame, const std::vector<uint8_t>*& block);

  TPCMTrans& Mixer() { return mixer_; }

 protected:
  TProjectNode& Project() { return project_; }

 private:
  TProjectNode& project_;
  TOutputRun& run_;
  TPCMTrans mixer_;
  TMixOutput mixed_;  // the mixed block, reused from frame to frame
  bool started_ = false;
};

}  // namespace kv
