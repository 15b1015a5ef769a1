#pragma once
// AsfWriter: writes a Windows Media file (ASF) over libavformat, with at most one video stream
// (WMV 8) made from 24-bit B,G,R pictures and at most one audio stream (WMA 2) made from
// interleaved PCM. Pictures are scaled to the stream's frame size; sound is converted to the
// stream's rate and channels. The first sample of sound a decoder gives out plays with the first
// picture.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

struct AsfStreams {
  // Video: none when width or height is 0.
  int width = 0;
  int height = 0;
  Extended frameRate = 0;    // frames per second of the pictures handed in, above 0
  int64_t videoBitRate = 0;  // bits per second aimed at
  int videoQuality = 0;      // 1 (best) .. 31: a fixed quality instead of a bit rate; 0 = off
  // Audio: none when audioBitRate is 0.
  int inRate = 0;  // the PCM handed in: samples per second, channels, bits (8 or 16)
  int inChannels = 0;
  int inBits = 0;
  int outRate = 0;  // the stream's samples per second and channels (1 or 2)
  int outChannels = 0;
  int64_t audioBitRate = 0;

  bool hasVideo() const { return width > 0 && height > 0; }
  bool hasAudio() const { return audioBitRate > 0; }
};

class AsfWriter {
 public:
  AsfWriter();
  ~AsfWriter();  // an open file is finished as by close()
  AsfWriter(const AsfWriter&) = delete;
  AsfWriter& operator=(const AsfWriter&) = delete;

  // The muxer and both encoders are present.
  static bool available();

  // Creates the file (replacing one of that name) and its streams, and puts the file's header on
  // the disk. False with lastError(); a file it began is then removed.
  bool open(const QString& fileName, const AsfStreams& streams);
  bool isOpen() const;
  // Why the last call failed; for a failed write to the file, the cause ("the disk is full").
  QString lastError() const;
  // A write to the file failed: nothing more can be written to it.
  bool fileFailed() const;

  // Picture number index (its time is index / frameRate), any size; false when it failed.
  bool writeVideo(const TBitmap& picture, int64_t index);
  // PCM continuing the sound written before; a trailing piece of a sample frame is dropped.
  bool writeAudio(const uint8_t* data, int64_t bytes);
  // Encodes what is still pending, writes the index and closes the file; false when any of it
  // failed. Closing a writer that is not open is true.
  bool close();

  // The whole frames a Windows Media file on disk holds (for a file whose writing failed): the
  // pictures that decode without an error, up to the first that does not, or for a file without
  // pictures its sound up to the first packet that does not decode, counted in frames of
  // frameRate. 0 when the file cannot be read at all.
  static int64_t framesInFile(const QString& fileName, Extended frameRate);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
