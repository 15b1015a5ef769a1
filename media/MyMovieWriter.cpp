#include "media/MyMovieWriter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "media/MyAVICompress.h"
#include "platform/Numbers.h"
#include "platform/ParallelRows.h"

namespace kv {

namespace {

constexpr int kLevels = 6;
constexpr int kStep = 51;

// The level of each channel value: (c + 3) div 51.
constexpr std::array<uint8_t, 256> makeLevels() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[size_t(c)] = uint8_t((c + 3) / kStep);
  return t;
}
constexpr std::array<uint8_t, 256> kLevelOf = makeLevels();

}  // namespace

const std::vector<GifColor>& GifPalette() {
  static const std::vector<GifColor> palette = [] {
    std::vector<GifColor> p;
    for (int r = 0; r < kLevels; ++r)
      for (int g = 0; g < kLevels; ++g)
        for (int b = 0; b < kLevels; ++b)
          p.push_back({uint8_t(kStep * r), uint8_t(kStep * g), uint8_t(kStep * b)});
    return p;
  }();
  return palette;
}

int GifPaletteIndex(uint8_t r, uint8_t g, uint8_t b) {
  return 36 * kLevelOf[r] + 6 * kLevelOf[g] + kLevelOf[b];
}

int GifFrameDelay(int64_t frame, Extended rate) {
  if (!(rate > 0) || frame < 0) return 0;
  const auto shownBy = [rate](int64_t frames) { return Round64(Extended(frames) * 100 / rate); };
  return int(std::clamp<int64_t>(shownBy(frame + 1) - shownBy(frame), 0, 65535));
}

namespace {

// One step of the diffusion for one channel, looked up by 16 x value + carried error + 8 (the
// error in sixteenths, rounded when it is shifted out): seven times the error the chosen level
// leaves (what the next pixel gets), the error itself, and the level.
struct DitherStep {
  int16_t error7;
  int8_t error;
  uint8_t level;
};
// Carried error lies in -3 x 16 .. 47 x 16 (each pixel passes on at most its own error, which
// lies in -3 .. 47): the steps cover 16 x (-3 .. 302) with a margin.
constexpr int kStepBias = 64;
constexpr int kStepCount = 16 * 306 + 2 * kStepBias;

const std::array<DitherStep, kStepCount>& ditherSteps() {
  static const std::array<DitherStep, kStepCount> steps = [] {
    std::array<DitherStep, kStepCount> t{};
    for (int i = 0; i < kStepCount; ++i) {
      const int value = std::clamp((i - kStepBias) >> 4, 0, 255);
      const int level = kLevelOf[size_t(value)];
      const int error = value - kStep * level;
      t[size_t(i)] = DitherStep{int16_t(7 * error), int8_t(error), uint8_t(level)};
    }
    return t;
  }();
  return steps;
}

}  // namespace

void TGifDither::Reduce(const TBitmap& frame, uint8_t* indices, int stride) {
  const int width = frame.width();
  const int height = frame.height();
  if (width <= 0 || height <= 0) return;
  const DitherStep* steps = ditherSteps().data() + kStepBias + 8;
  // Only the error passed to the right runs from pixel to pixel; the rest is done a row at a
  // time: the indices from the levels, and the error carried down (three pixels above each one).
  const size_t bytes = size_t(width) * 3;
  start_.resize(bytes);
  levels_.resize(bytes);
  errors_.assign(bytes + 6, 0);  // a pixel of no error on either side
  const uint8_t* src = frame.scanLine(0);
  for (size_t i = 0; i < bytes; ++i) start_[i] = int16_t(16 * src[i]);
  int8_t* error = errors_.data() + 3;
  for (int y = 0; y < height; ++y) {
    int right0 = 0, right1 = 0, right2 = 0;
    for (size_t i = 0; i < bytes; i += 3) {
      const DitherStep& b = steps[start_[i] + right0];
      const DitherStep& g = steps[start_[i + 1] + right1];
      const DitherStep& r = steps[start_[i + 2] + right2];
      right0 = b.error7;
      right1 = g.error7;
      right2 = r.error7;
      error[i] = b.error;
      error[i + 1] = g.error;
      error[i + 2] = r.error;
      levels_[i] = b.level;
      levels_[i + 1] = g.level;
      levels_[i + 2] = r.level;
    }
    uint8_t* dst = indices + ptrdiff_t(y) * stride;
    for (int x = 0; x < width; ++x)
      dst[x] = uint8_t(36 * levels_[size_t(x) * 3 + 2] + 6 * levels_[size_t(x) * 3 + 1] +
                       levels_[size_t(x) * 3]);
    if (y + 1 == height) break;
    src = frame.scanLine(y + 1);
    for (size_t i = 0; i < bytes; ++i)
      start_[i] = int16_t(16 * src[i] + 3 * error[i + 3] + 5 * error[i] + error[i - 3]);
  }
}

void TGifDither::ReducePlain(const TBitmap& frame, uint8_t* indices, int stride) {
  const int width = frame.width();
  const int height = frame.height();
  if (width <= 0 || height <= 0) return;
  // One slot of padding on each side takes the error that would leave the picture.
  const size_t rowLength = (size_t(width) + 2) * 3;
  carried_.assign(rowLength * 2, 0);
  int* current = carried_.data();
  int* next = current + rowLength;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = frame.scanLine(y);
    uint8_t* dst = indices + ptrdiff_t(y) * stride;
    std::fill(next, next + rowLength, 0);
    for (int x = 0; x < width; ++x) {
      int level[3];  // blue, green, red, as the pixel stores them
      for (int c = 0; c < 3; ++c) {
        int* carried = current + (size_t(x) + 1) * 3 + c;
        const int value = std::clamp(src[x * 3 + c] + ((*carried + 8) >> 4), 0, 255);
        level[c] = kLevelOf[size_t(value)];
        const int error = value - kStep * level[c];
        carried[3] += 7 * error;
        next[size_t(x) * 3 + c] += 3 * error;
        next[(size_t(x) + 1) * 3 + c] += 5 * error;
        next[(size_t(x) + 2) * 3 + c] += error;
      }
      dst[x] = uint8_t(36 * level[2] + 6 * level[1] + level[0]);
    }
    std::swap(current, next);
  }
}

// Frames handed over are reduced to the palette on the stage's threads, a frame each, and added
// to the GIF in the order they came. Each thread holds a frame of its own, and one more waits to
// be taken, so the frame being rendered, the ones being reduced and the GIF's compression all run
// at once, and a thread held up for a moment stops nothing.
class TGifStage {
 public:
  TGifStage(GifWriter& gif, Extended rate) : gif_(gif), rate_(rate) {
    // Reducing a frame takes about as long as rendering one: two threads keep up with the render.
    const int reducers = std::clamp(hardwareThreads() / 2, 1, 2);
    slots_.resize(size_t(reducers) + 1);
    for (int i = 0; i < reducers; ++i) threads_.emplace_back([this] { run(); });
  }
  ~TGifStage() { finish(); }
  TGifStage(const TGifStage&) = delete;
  TGifStage& operator=(const TGifStage&) = delete;

  // Takes a copy of the frame; false once a frame before it could not be added.
  bool hand(const TBitmap& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[size_t(handed_ % int64_t(slots_.size()))];
    changed_.wait(lock, [&] { return !slot.busy || failed_; });
    if (failed_) return false;
    slot.busy = true;
    lock.unlock();
    // No thread takes the slot before it is counted as handed.
    slot.frame.assign(frame);
    lock.lock();
    ++handed_;
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  // Waits for every frame handed over; false when one could not be added.
  bool finish() {
    if (!threads_.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
      }
      changed_.notify_all();
      for (std::thread& t : threads_) t.join();
      threads_.clear();
    }
    return !failed_;
  }

 private:
  struct Slot {
    bool busy = false;  // from its handing over until its frame is reduced
    TBitmap frame;
  };

  void run() {
    TGifDither dither;
    std::vector<uint8_t> indices;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Frames are taken in the order they were handed.
      changed_.wait(lock, [&] { return taken_ < handed_ || stopping_; });
      if (taken_ == handed_) return;
      const int64_t number = taken_++;
      Slot& slot = slots_[size_t(number % int64_t(slots_.size()))];
      bool skip = failed_;
      lock.unlock();
      const int width = slot.frame.width();
      if (!skip) {
        indices.resize(size_t(width) * size_t(slot.frame.height()));
        dither.Reduce(slot.frame, indices.data(), width);
      }
      lock.lock();
      slot.busy = false;  // its picture is in the indices
      changed_.notify_all();
      changed_.wait(lock, [&] { return added_ == number; });
      skip = skip || failed_;
      lock.unlock();
      const bool ok = skip || gif_.addFrame(indices.data(), width, GifFrameDelay(number, rate_));
      lock.lock();
      if (!ok) failed_ = true;
      ++added_;
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
  }

  GifWriter& gif_;
  const Extended rate_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  int64_t handed_ = 0;  // frames handed over
  int64_t taken_ = 0;   // frames a thread has begun to reduce
  int64_t added_ = 0;   // frames added to the GIF (or passed over after a failure)
  bool stopping_ = false;
  bool failed_ = false;
};

TMovieWriter::TMovieWriter() = default;

TMovieWriter::~TMovieWriter() = default;

bool TMovieWriter::Open(uint8_t kind, int32_t reserved, const QString& fileName,
                        TAviCompress* compressor, const TMovieFormat& format) {
  gifStage_.reset();  // the frames of a GIF export left open are finished first
  Kind = kind;
  Format = format;
  FileName = fileName;
  frameSoundWritten_ = false;
  pendingSound_.clear();
  pendingCount_ = 0;
  switch (kind) {
    case kOutputAvi:
      return AviWriter.Open(reserved, fileName, format, compressor);
    case kOutputWindowsMedia: {
      TWMFInfo info;
      info.FileName = fileName;
      info.WaveFormat = format.AudioFormat.format();
      info.Width = format.Width;
      info.Height = format.Height;
      info.FrameRate = format.FrameRate;
      info.Profile = Profile;
      return WmvWriter.BeginWriting(info);
    }
    case kOutputGif: {
      Gif.close();
      if (format.Width < 1 || format.Height < 1 || format.Width > 65535 || format.Height > 65535)
        return false;
      GifFrame.setSize(format.Width, format.Height);
      if (!Gif.open(fileName, format.Width, format.Height, GifPalette(), 0)) return false;
      gifStage_ = std::make_unique<TGifStage>(Gif, format.FrameRate);
      return true;
    }
    default:
      return true;
  }
}

TBitmap* TMovieWriter::GetFrameBitmap() {
  switch (Kind) {
    case kOutputAvi:
      return AviWriter.GetFrameBitmap();
    case kOutputWindowsMedia:
      return &WmvWriter.GetFrameBitmap();
    case kOutputGif:
      return &GifFrame;
    default:
      return nullptr;
  }
}

bool TMovieWriter::WriteFrame(TMovieFrame& frame) {
  switch (Kind) {
    case kOutputAvi: {
      // The frame goes into the file with the sound handed over for it, or neither does.
      const int32_t size = int32_t(pendingSound_.size());
      const int32_t count = pendingCount_;
      pendingCount_ = 0;
      const bool ok = AviWriter.WriteFrame(frame, pendingSound_.data(), size, count);
      pendingSound_.clear();
      return ok;
    }
    case kOutputWindowsMedia: {
      frame.Bitmap = &WmvWriter.GetFrameBitmap();
      const bool written = frameSoundWritten_;
      frameSoundWritten_ = false;
      // A movie without sound still gets its pictures.
      return written || WmvWriter.WriteFrame(nullptr, 0);
    }
    case kOutputGif:
      // The renderer draws into the frame as it is; a frame of another size is not ours.
      if (GifFrame.width() != Format.Width || GifFrame.height() != Format.Height) return false;
      return gifStage_ && gifStage_->hand(GifFrame);
    default:
      return true;
  }
}

bool TMovieWriter::WriteAudio(const void* buffer, int32_t size, int32_t count) {
  switch (Kind) {
    case kOutputAvi: {
      // Kept until its frame is written.
      if (size < 0 || (size > 0 && !buffer) || !AviWriter.IsOpen() || !Format.WithAudio ||
          int64_t(pendingSound_.size()) + size > INT32_MAX)
        return false;
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      pendingSound_.insert(pendingSound_.end(), bytes, bytes + size);
      pendingCount_ += count;
      return true;
    }
    case kOutputWindowsMedia:
      frameSoundWritten_ = true;
      return WmvWriter.WriteFrame(static_cast<const uint8_t*>(buffer), size);
    default:
      return true;
  }
}

bool TMovieWriter::Close(Extended frameRate) {
  switch (Kind) {
    case kOutputAvi: {
      // Sound after the last frame (what an audio codec still held) needs no frame of its own.
      bool ok = true;
      if (!pendingSound_.empty() && AviWriter.IsOpen())
        ok = AviWriter.WriteAudio(pendingSound_.data(), int32_t(pendingSound_.size()),
                                  pendingCount_) ||
             AviWriter.SizeLimitReached();
      pendingSound_.clear();
      pendingCount_ = 0;
      return AviWriter.Close(frameRate) && ok;
    }
    case kOutputWindowsMedia:
      return WmvWriter.EndWriting();
    case kOutputGif: {
      const bool reduced = !gifStage_ || gifStage_->finish();
      gifStage_.reset();
      const bool ok = Gif.close() && reduced;
      GifFrame.setSize(8, 8);
      return ok;
    }
    default:
      return true;
  }
}

QString TMovieWriter::ErrorText() const {
  switch (Kind) {
    case kOutputAvi:
      return AviWriter.ErrorText();
    case kOutputWindowsMedia:
      return WmvWriter.ErrorText;
    case kOutputGif:
      return Gif.lastError();
    default:
      return QString();
  }
}

int32_t TMovieWriter::FramesWritten() const {
  switch (Kind) {
    case kOutputAvi:
      return AviWriter.FramesWritten();
    case kOutputWindowsMedia:
      return WmvWriter.IsWriting() ? WmvWriter.FrameCounter : WmvWriter.FramesInFile;
    case kOutputGif:
      return Gif.frameCount();
    default:
      return 0;
  }
}

}  // namespace kv
