#include "platform/AudioOut.h"

#include <cstdlib>

#include "platform/AlsaPcm.h"

namespace kv {

namespace {

using alsa::installQuietHandler;
using alsa::resultOfOpenError;
using alsa::sampleFormatOf;

// About a fifth of a second in the device: enough to ride over a slow frame of the GUI thread.
constexpr unsigned kLatencyUs = 200000;

}  // namespace

struct AudioOut::Impl {
  snd_pcm_t* pcm = nullptr;
  int frameBytes = 0;
  int64_t written = 0;  // sample frames handed to the device since open
};

AudioOut::AudioOut() : d_(std::make_unique<Impl>()) {}

AudioOut::~AudioOut() {
  close();
}

QString AudioOut::deviceName() {
  const QString name = qEnvironmentVariable("KINOVANTA_AUDIO_DEVICE");
  return name.isEmpty() ? QStringLiteral("default") : name;
}

bool AudioOut::deviceExists(const QString& name) {
  installQuietHandler();
  snd_config_t* top = nullptr;
  if (snd_config_update_ref(&top) < 0 || top == nullptr) return false;
  snd_config_t* definition = nullptr;
  const QByteArray utf8 = name.toUtf8();
  const bool found = snd_config_search_definition(top, "pcm", utf8.constData(), &definition) >= 0;
  if (definition != nullptr) snd_config_delete(definition);
  snd_config_unref(top);
  return found;
}

AudioOutResult AudioOut::open(const QString& name, int rate, int channels, int bits) {
  close();
  installQuietHandler();
  snd_pcm_format_t format;
  if (!sampleFormatOf(bits, format) || channels < 1 || channels > 8 || rate < 1)
    return AudioOutResult::BadFormat;

  const QByteArray utf8 = name.toUtf8();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, utf8.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) return resultOfOpenError(err);

  err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(rate), 1, kLatencyUs);
  if (err < 0) {
    snd_pcm_close(pcm);
    return err == -EINVAL ? AudioOutResult::BadFormat : AudioOutResult::Failed;
  }
  // Start playing as soon as one period is in, not only when the whole buffer is full: the last
  // blocks of a short run would otherwise never sound.
  snd_pcm_uframes_t bufferSize = 0, periodSize = 0;
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) == 0 && periodSize > 0 &&
      snd_pcm_sw_params_malloc(&sw) == 0) {
    if (snd_pcm_sw_params_current(pcm, sw) == 0 &&
        snd_pcm_sw_params_set_start_threshold(pcm, sw, periodSize) == 0)
      snd_pcm_sw_params(pcm, sw);
    snd_pcm_sw_params_free(sw);
  }

  d_->pcm = pcm;
  d_->frameBytes = bits / 8 * channels;
  d_->written = 0;
  return AudioOutResult::Ok;
}

bool AudioOut::isOpen() const {
  return d_->pcm != nullptr;
}

int AudioOut::frameBytes() const {
  return d_->pcm != nullptr ? d_->frameBytes : 0;
}

int64_t AudioOut::write(const uint8_t* data, int64_t bytes) {
  if (d_->pcm == nullptr) return -1;
  const snd_pcm_uframes_t frames = snd_pcm_uframes_t(bytes / d_->frameBytes);
  if (frames == 0) return 0;
  const snd_pcm_sframes_t r = snd_pcm_writei(d_->pcm, data, frames);
  if (r >= 0) {
    d_->written += r;
    return int64_t(r) * d_->frameBytes;
  }
  if (r == -EAGAIN) return 0;
  if (r == -EPIPE || r == -ESTRPIPE || r == -EINTR)
    return snd_pcm_recover(d_->pcm, int(r), 1) == 0 ? 0 : -1;
  return -1;
}

int64_t AudioOut::framesPlayed() {
  if (d_->pcm == nullptr) return d_->written;
  snd_pcm_sframes_t delay = 0;
  // A device that ran dry or was reset has nothing left to play.
  if (snd_pcm_delay(d_->pcm, &delay) < 0 || delay < 0) return d_->written;
  return delay >= d_->written ? 0 : d_->written - delay;
}

void AudioOut::reset() {
  if (d_->pcm == nullptr) return;
  snd_pcm_drop(d_->pcm);
  snd_pcm_prepare(d_->pcm);
}

void AudioOut::close() {
  if (d_->pcm == nullptr) return;
  snd_pcm_drop(d_->pcm);
  snd_pcm_close(d_->pcm);
  d_->pcm = nullptr;
}

}  // namespace kv
