#pragma once
// What the sound output and input share of the sound library: quiet diagnostics, the sample
// formats we use and the meaning of open errors. Never included from a layer above: ALSA's types
// stay in platform/.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <mutex>

#include "platform/AudioOut.h"

namespace kv::alsa {

// The sound library prints its own diagnostics to stderr; ours go through the result codes.
inline void quietHandler(const char*, int, const char*, int, const char*, ...) {}

inline void installQuietHandler() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(quietHandler); });
}

inline AudioOutResult resultOfOpenError(int err) {
  switch (-err) {
    case EBUSY:
    case EAGAIN:
      return AudioOutResult::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return AudioOutResult::NoDevice;
    default:
      return AudioOutResult::Failed;
  }
}

inline bool sampleFormatOf(int bits, snd_pcm_format_t& format) {
  switch (bits) {
    case 8:
      format = SND_PCM_FORMAT_U8;
      return true;
    case 16:
      format = SND_PCM_FORMAT_S16_LE;
      return true;
    case 24:
      format = SND_PCM_FORMAT_S24_3LE;
      return true;
    case 32:
      format = SND_PCM_FORMAT_S32_LE;
      return true;
    default:
      return false;
  }
}

}  // namespace kv::alsa
