#pragma once
// AudioIn: sound recorded from an input device (ALSA) as interleaved PCM. The device is "default",
// or the one named by KINOVANTA_CAPTURE_AUDIO_DEVICE. Reads never block: they take what the device
// has gathered since the last one.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/AudioOut.h"

namespace kv {

class AudioIn {
 public:
  AudioIn();
  ~AudioIn();
  AudioIn(const AudioIn&) = delete;
  AudioIn& operator=(const AudioIn&) = delete;

  // KINOVANTA_CAPTURE_AUDIO_DEVICE when set and not empty, else "default".
  static QString deviceName();

  // Opens the device for PCM of this shape (bits 8 or 16) and starts recording. The device keeps
  // about two seconds; what is not read in time is lost. Closes a device open before.
  AudioOutResult open(const QString& name, int rate, int channels, int bits);
  bool isOpen() const;
  int frameBytes() const;  // bytes of one sample frame, 0 when closed

  // Copies whole sample frames recorded so far into data, at most bytes of them. Returns the bytes
  // copied (0 when nothing is waiting), or -1 when the device failed. An overrun is recovered:
  // the sound lost in it is simply missing.
  int64_t read(uint8_t* data, int64_t bytes);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
