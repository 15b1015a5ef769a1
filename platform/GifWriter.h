#pragma once
// GifWriter: writes an animated GIF (GIF89a) frame by frame through giflib. Frames are compressed
// on threads of their own (a few side by side) while the caller makes the next ones, and go to the
// file in order as soon as they are compressed: only the few frames under way are held, so memory
// stays the same however long the animation is, and a file closed early holds every frame added
// so far. When the colour table has an entry the palette leaves free, frames after the first hold
// only the box of pixels that changed, the unchanged ones transparent.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

struct GifColor {
  uint8_t r = 0, g = 0, b = 0;
};

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();  // an open file is finished as by close()
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Creates the file for frames of width x height pixels that share one colour table (at most
  // 256 colours). loopCount 0 plays the animation endlessly, above 0 that many times, below 0
  // once without a loop block. False with lastError() when the file cannot be created.
  bool open(const QString& fileName, int width, int height, const std::vector<GifColor>& palette,
            int loopCount);
  bool isOpen() const;
  QString lastError() const;
  int frameCount() const;

  // One frame: height rows of width colour indices, each row stride bytes after the one above,
  // shown for delay hundredths of a second (clamped to 0..65535). The frame is written while the
  // caller goes on (this waits only while every thread is busy). False when writing an earlier
  // frame failed; close() tells about the last ones.
  bool addFrame(const uint8_t* indices, int stride, int delay);
  // Ends the file; false when anything could not be written since open.
  bool close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
