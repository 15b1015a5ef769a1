#pragma once
// A run of the project's output: playback (TPlayback, and the single preview frame), a movie
// export (TMovieExport) or a WAV export (TWavExport). While a run lives it is the project's running
// run: the project is busy, the tree renders into the run's canvas, and a stop request (Escape, a
// stop button, a closing window) reaches the run, whose loop sees it at the start of its next
// frame. A run that makes sound mixes it itself (TRunSound) and sends it to its own output. The
// run keeps what it did (frames written, frames that failed to render, how it ended), so whoever
// started it watches it and reads its result instead of the project's state.
#include <cstdint>

namespace kv {

class TBitmap;
class TProjectNode;

// Where a run's pictures and sound go.
enum TOutputMode : uint8_t {
  omPreview = 0,  // the display and the sound device
  omMovie = 1,    // the movie writer (its frame bitmap is the canvas)
  omWav = 2,      // the WAV writer (sound only)
};

enum class TRunEnd {
  Running,   // not ended yet
  Finished,  // every frame was written
  Stopped,   // the user stopped it; what was written is a complete file
  Failed,    // it could not start or a write failed
};

class TOutputRun {
 public:
  // The run becomes the project's running run. A run started while another one runs (a single
  // frame rendered during playback) hands the project back to that one when it ends.
  TOutputRun(TProjectNode& project, TOutputMode mode);
  virtual ~TOutputRun();
  TOutputRun(const TOutputRun&) = delete;
  TOutputRun& operator=(const TOutputRun&) = delete;

  TOutputMode Mode() const { return mode_; }
  // Asks the run to end after the frame it is producing (a playback also silences its sound at
  // once).
  virtual void Stop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }
  // The run this one was started within, nullptr for none.
  TOutputRun* Outer() const { return outer_; }
  // Where the tree renders while this run runs: the project's canvas, or the movie writer's frame
  // in a movie export.
  virtual TBitmap* Canvas();

  int32_t FramesWritten = 0;
  int32_t FailedFrames = 0;  // frames written whose render failed
  // Playback found no usable sound device and the user chose to go on without sound: the
  // later rounds of the run (repeat) play without it and without asking again.
  bool WithoutSound = false;
  TRunEnd End = TRunEnd::Running;
  bool Finished() const { return End == TRunEnd::Finished; }
  bool Stopped() const { return End == TRunEnd::Stopped; }

 protected:
  TProjectNode& Project;

 private:
  TOutputMode mode_;
  bool stopRequested_ = false;
  TOutputRun* outer_ = nullptr;
};

}  // namespace kv
