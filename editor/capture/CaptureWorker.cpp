/*
 * Implements the capture thread. Open starts a thread that loops on the source's read, copying
 * each picture for the preview under pictureLock_ and, while a Capture exists, feeding pictures
 * and sound to the writer under captureLock_. StartCapture builds the Capture and opens its file
 * on the caller's thread before swapping it in. StopCapture, Close and Finish all end through
 * CloseCapture, which pads the sound, writes a lone frame when none came, and closes the file. The
 * counters are atomics, so Stats reads them without a lock.
 */
#include "editor/capture/CaptureWorker.h"

#include <cmath>

#include "media/MyAVICompress.h"
#include "media/MyAviWriter.h"
#include "platform/FrameRate.h"
#include "platform/Numbers.h"
#include "project/MyExport.h"

namespace kv {

namespace {

// Sound is written in pieces of a fifth of a second.
constexpr int32_t kSoundChunksPerSecond = 5;
// Sound that runs further ahead of the pictures than this comes from a device without a clock
// of its own; the rest is dropped.
constexpr int64_t kMostSoundAheadSeconds = 2;

}  // namespace

// All state of one capture. It lives from StartCapture to CloseCapture, and once installed it is
// read and changed only while captureLock_ is held.
struct TCaptureWorker::Capture {
  TCaptureJob job;
  TAviCompress compressor;  // uncompressed frames
  TAviWriter writer;
  bool started = false;  // the first picture has come
  int64_t startUs = 0;   // its time
  int64_t nextSlot = 0;  // the frame written next
  int64_t maxFrames = 0;
  int64_t entries = 0;  // index entries written: frames and sound chunks
  int32_t blockAlign = 0;
  int32_t rate = 0;
  Extended fps = 0;          // frames per second: the exact fraction the file holds
  int64_t soundWritten = 0;  // sample frames
  QByteArray pending;        // sound not yet written
  bool failed = false;

  // The sound position, in sample frames, at which frame number frames begins, as FrameSoundStart
  // gives it for this rate and fps.
  int64_t samplesFor(int64_t frames) const { return FrameSoundStart(uint32_t(rate), fps, frames); }
  // An IndexSize of 0 means no limit. Otherwise every frame and every sound chunk counts against
  // it.
  bool indexFull() const { return job.IndexSize > 0 && entries >= job.IndexSize; }
};

TCaptureWorker::TCaptureWorker() = default;

TCaptureWorker::~TCaptureWorker() {
  Close();
}

bool TCaptureWorker::Open(const CaptureDevice& device, const CaptureSettings& settings,
                          QString& error) {
  // Reopening first stops any running thread and capture, so at most one thread reads source_.
  Close();
  if (!source_.open(device, settings)) {
    error = source_.lastError();
    return false;
  }
  // These are reset before the thread starts, so the new thread neither quits at once nor is
  // reported lost because of the previous device.
  quit_ = false;
  deviceLost_ = false;
  // A new opening has captured nothing yet.
  ResetCounts();
  {
    // A picture left over from the previous opening must not reach the preview.
    std::lock_guard lock(pictureLock_);
    newPicture_ = false;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TCaptureWorker::Close() {
  if (thread_.joinable()) {
    // quit_ is checked only between reads, so the source is also interrupted before the join waits
    // for the loop to end.
    quit_ = true;
    source_.interrupt();
    thread_.join();
  }
  {
    // The lock is taken even after the join, because CloseCapture expects to run under
    // captureLock_.
    std::lock_guard lock(captureLock_);
    CloseCapture();
  }
  source_.close();
}

bool TCaptureWorker::StartCapture(const TCaptureJob& job, QString& error) {
  error.clear();
  const TFrameRate frameRate = ExactFrameRate(job.FrameRate);
  // No open device, a lost one, or a rate without an exact fraction refuses the capture before any
  // file is made. In those cases error stays empty.
  if (!IsOpen() || deviceLost_ || !frameRate.IsValid()) return false;
  auto c = std::make_unique<Capture>();
  c->job = job;
  c->fps = frameRate.Fps();
  c->rate = int32_t(job.AudioFormat.samplesPerSec());
  c->blockAlign = job.AudioFormat.blockAlign();
  // Sound is kept only when the format has a block align and a rate. WriteSound divides by
  // blockAlign.
  c->job.Audio = job.Audio && c->blockAlign > 0 && c->rate > 0;
  // For example, a 60 s limit at 15 fps gives 900 frames. Without a limit maxFrames stays 0.
  if (job.TimeLimit > 0) c->maxFrames = Round64(Extended(job.TimeLimit) * c->fps);
  if (job.ToFile) {
    const QSize size = source_.pictureSize();
    TMovieFormat format;
    format.WithAudio = c->job.Audio ? 1 : 0;
    format.FrameRate = job.FrameRate;
    format.Width = size.width();
    format.Height = size.height();
    format.AudioFormat = job.AudioFormat;
    c->writer.Background = true;
    // The file is opened before the lock is taken, so a capture already running goes on writing
    // meanwhile.
    if (!c->writer.Open(0, job.FileName, format, &c->compressor)) {
      error = c->writer.ErrorText();
      return false;
    }
  }
  std::lock_guard lock(captureLock_);
  // A capture still running is closed, and its file finished, before the new one replaces it.
  CloseCapture();
  capture_ = std::move(c);
  ended_ = false;
  endMessage_.clear();
  // ResetCounts comes after CloseCapture, which can set frames_ to 1 for the old file.
  ResetCounts();
  capturing_ = true;
  return true;
}

void TCaptureWorker::ResetCounts() {
  frames_ = 0;
  dropped_ = 0;
  elapsedMs_ = 0;
  soundBytes_ = 0;
}

bool TCaptureWorker::StopCapture() {
  std::lock_guard lock(captureLock_);
  return CloseCapture();
}

TCaptureStats TCaptureWorker::Stats() const {
  TCaptureStats s;
  s.Frames = frames_;
  s.Dropped = dropped_;
  s.ElapsedMs = elapsedMs_;
  s.Capturing = capturing_;
  return s;
}

bool TCaptureWorker::TakePicture(TBitmap& out) {
  std::lock_guard lock(pictureLock_);
  // Only a picture that came after the last call is handed over. The copy is made under the lock,
  // so the thread cannot replace latest_ while it is being copied.
  if (!newPicture_) return false;
  out.assign(latest_);
  newPicture_ = false;
  return true;
}

bool TCaptureWorker::TakeEnd(QString& message) {
  std::lock_guard lock(captureLock_);
  // An end is reported once: ended_ and the message are cleared as they are read.
  if (!ended_) return false;
  message = endMessage_;
  ended_ = false;
  endMessage_.clear();
  return true;
}

// ---- The thread

void TCaptureWorker::Run() {
  while (!quit_) {
    switch (source_.read()) {
      case CaptureSource::Item::Nothing:
        break;
      case CaptureSource::Item::Picture: {
        {
          // The preview copy is refreshed even when nothing is captured. Its lock is released
          // before captureLock_ is taken, so this thread never holds both locks in the order
          // opposite to CloseCapture's.
          std::lock_guard lock(pictureLock_);
          latest_.assign(source_.picture());
          newPicture_ = true;
        }
        std::lock_guard lock(captureLock_);
        if (capture_) OnPicture(source_.pictureTimeUs());
        break;
      }
      case CaptureSource::Item::Sound: {
        std::lock_guard lock(captureLock_);
        if (capture_) OnSound(source_.sound());
        break;
      }
      case CaptureSource::Item::Ended:
      case CaptureSource::Item::Failed: {
        std::lock_guard lock(captureLock_);
        // A lost device finishes any capture with a message and ends the thread for good. Only
        // Close and Open go on from here.
        if (capture_) Finish(kCaptureDeviceLost);
        deviceLost_ = true;
        return;
      }
    }
  }
}

void TCaptureWorker::OnPicture(int64_t timeUs) {
  Capture& c = *capture_;
  // The first picture's time is time zero for the file.
  if (!c.started) {
    c.started = true;
    c.startUs = timeUs;
  }
  const int64_t since = timeUs - c.startUs;
  // The time since the start is rounded to the nearest slot. At 15 fps, a picture at 200000 us
  // gives 3.0, slot 3; one at 230000 us gives 3.45, still slot 3. A negative time gives -1 and is
  // skipped.
  const int64_t slot =
      since < 0 ? -1 : int64_t(std::floor(Extended(since) * c.fps / 1000000 + 0.5L));
  if (slot < c.nextSlot) return;  // early for its slot: the slot already has its picture
  // Missed slots get the previous picture again. For example, with nextSlot 3 and slot 5, slots 3
  // and 4 are rewritten, then this picture goes into slot 5. A write that ends the capture stops
  // the loop.
  while (c.nextSlot < slot)
    if (!WriteFrame(true)) return;
  WriteFrame(false);
}

bool TCaptureWorker::WriteFrame(bool again) {
  Capture& c = *capture_;
  // A sound write that failed earlier ends the capture at the next frame, and the message tells
  // how many frames were kept.
  if (c.failed) {
    Finish(WriteFailedText(c.job.FileName, c.writer.ErrorText()) + QLatin1Char(' ') +
           FramesKeptText(c.writer.FramesWritten()));
    return false;
  }
  // Checked before writing, so a full index or a reached limit ends the capture without adding a
  // frame.
  if ((c.maxFrames > 0 && c.nextSlot >= c.maxFrames) || c.indexFull()) {
    Finish(QString());
    return false;
  }
  if (c.job.ToFile) {
    TDIBBitmap* frameBitmap = c.writer.GetFrameBitmap();
    // A frame written again keeps the picture already in the writer's bitmap.
    if (!again) frameBitmap->assign(source_.picture());
    TMovieFrame frame;
    frame.FrameNumber = int32_t(c.nextSlot);
    frame.FrameCounter = int32_t(c.nextSlot);
    frame.KeyFrame = true;
    if (!c.writer.WriteFrame(frame)) {
      Finish(c.writer.SizeLimitReached()
                 ? SizeLimitMessage(int32_t(c.nextSlot))
                 : WriteFailedText(c.job.FileName, c.writer.ErrorText()) + QLatin1Char(' ') +
                       FramesKeptText(c.writer.FramesWritten()));
      return false;
    }
  }
  // The counters move only after a successful write. frames_ counts slots, so frames written again
  // are included.
  ++c.nextSlot;
  ++c.entries;
  frames_ = int32_t(c.nextSlot);
  if (again) ++dropped_;
  // This is the file's length, not wall time: 45 frames at 15 fps give 3000 ms. The small epsilon
  // keeps a quotient like 2999.9999 from flooring to 2999.
  elapsedMs_ = uint32_t(std::floor(Extended(c.nextSlot) * 1000 / c.fps + 1e-9L));
  // Sound follows the pictures up to the new end, but only in whole chunks that have already
  // arrived.
  WriteSound(c.samplesFor(c.nextSlot), false);
  // Checked again after the write, so the frame that reaches the limit ends the capture at once,
  // not on the next picture.
  if (c.maxFrames > 0 && c.nextSlot >= c.maxFrames) {
    Finish(QString());
    return false;
  }
  return true;
}

void TCaptureWorker::OnSound(const QByteArray& bytes) {
  Capture& c = *capture_;
  // Sound is ignored when the capture only counts pictures or the job has no usable sound.
  if (!c.job.Audio || !c.job.ToFile) return;
  c.pending.append(bytes);
  // For example, at 44100 Hz with 4 bytes a sample frame, at most 352800 bytes wait. Anything
  // beyond that is cut from the end.
  const int64_t most = int64_t(c.rate) * kMostSoundAheadSeconds * c.blockAlign;
  if (c.pending.size() > most) c.pending.truncate(qsizetype(most));
  // Before the first picture nothing is written; the sound waits in pending and later starts the
  // file's sound stream.
  if (c.started) WriteSound(c.samplesFor(c.nextSlot), false);
}

void TCaptureWorker::WriteSound(int64_t upToSamples, bool fillToEnd) {
  Capture& c = *capture_;
  if (!c.job.Audio || !c.job.ToFile || !c.writer.IsOpen()) return;
  // At 44100 Hz a chunk holds 8820 sample frames. A rate under 5 still gives chunks of one.
  const int64_t chunk = std::max<int64_t>(1, c.rate / kSoundChunksPerSecond);
  while (!c.failed) {
    const int64_t room = upToSamples - c.soundWritten;
    if (room <= 0) break;
    const int64_t n = std::min(room, chunk);
    const int64_t have = c.pending.size() / c.blockAlign;
    // During a capture, only full chunks of sound that has arrived are written, and none once the
    // index is full. The short last piece waits for the end.
    if (!fillToEnd && (have < n || n < chunk || c.indexFull())) break;
    const int64_t bytes = n * c.blockAlign;
    // Reached only with fillToEnd, which pads pending with silence up to n sample frames.
    if (have < n) {
      // The end of the capture: silence for the sound that did not come.
      const qsizetype old = c.pending.size();
      c.pending.resize(qsizetype(bytes));
      FillSilence(reinterpret_cast<uint8_t*>(c.pending.data()) + old, size_t(bytes - old),
                  c.job.AudioFormat);
    }
    // A failed write marks the capture failed. WriteFrame then ends it on the next frame, and
    // CloseCapture returns false.
    if (!c.writer.WriteAudio(c.pending.constData(), int32_t(bytes), int32_t(n))) {
      c.failed = true;
      break;
    }
    // The written bytes leave the front of pending, so the next chunk starts where this one ended.
    c.pending.remove(0, qsizetype(bytes));
    c.soundWritten += n;
    ++c.entries;
    soundBytes_ += bytes;
  }
}

void TCaptureWorker::Finish(const QString& message) {
  // Runs on the thread with captureLock_ held. The GUI learns of the end through TakeEnd.
  CloseCapture();
  ended_ = true;
  endMessage_ = message;
}

bool TCaptureWorker::CloseCapture() {
  if (!capture_) return false;
  Capture& c = *capture_;
  bool ok = !c.failed;
  if (c.job.ToFile && c.nextSlot == 0 && c.writer.IsOpen()) {
    // Stopped before its first picture came: the device's newest one makes the file's only
    // frame, so that every capture can be opened.
    std::lock_guard lock(pictureLock_);
    // Only a picture of the file's frame size fits the writer's bitmap. With any other size the
    // file is closed without frames.
    if (latest_.width() == c.writer.GetFrameBitmap()->width() &&
        latest_.height() == c.writer.GetFrameBitmap()->height()) {
      c.writer.GetFrameBitmap()->assign(latest_);
      TMovieFrame frame;
      frame.KeyFrame = true;
      if (c.writer.WriteFrame(frame)) {
        c.nextSlot = 1;
        frames_ = 1;
      }
    }
  }
  if (c.job.ToFile) {
    // fillToEnd writes the rest of the sound up to the frames written, filling with silence what
    // never arrived. Sound beyond that point is dropped with the Capture.
    WriteSound(c.samplesFor(c.nextSlot), true);
    ok = !c.failed && ok;
    // The file is closed even after a failure, and any failure makes the result false.
    ok = c.writer.Close(0) && ok;
  }
  capture_.reset();
  capturing_ = false;
  return ok;
}

}  // namespace kv
