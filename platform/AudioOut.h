#pragma once
// AudioOut: the sound output device for interleaved PCM (ALSA). The device is "default", or the one
// named by the environment variable KINOVANTA_AUDIO_DEVICE ("null" swallows everything; tests use
// it). The device is opened non-blocking: writes take what fits and the caller comes back later.
#include <QString>
#include <cstdint>
#include <memory>

namespace kv {

enum class AudioOutResult {
  Ok,
  Busy,       // another program holds the device
  NoDevice,   // no driver answers for the device
  BadFormat,  // the device cannot play this sample format
  Failed,     // anything else
};

class AudioOut {
 public:
  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // KINOVANTA_AUDIO_DEVICE when set and not empty, else "default".
  static QString deviceName();
  // True when the sound system knows an output of this name (false on a machine without any
  // sound card, where even "default" resolves to nothing).
  static bool deviceExists(const QString& name);

  // Opens the device for PCM of this shape (bits 8, 16, 24 or 32). Closes a device open before.
  AudioOutResult open(const QString& name, int rate, int channels, int bits);
  bool isOpen() const;
  int frameBytes() const;  // bytes of one sample frame, 0 when closed

  // Hands whole sample frames of data to the device, as many as it takes now. Returns the bytes
  // taken (0 when its buffer is full), or -1 when the device failed. Underruns are recovered.
  int64_t write(const uint8_t* data, int64_t bytes);
  // Sample frames written since open that the device has played.
  int64_t framesPlayed();
  // Throws away everything not yet played.
  void reset();
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace kv
