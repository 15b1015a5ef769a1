/*
 * Records interleaved PCM from an ALSA capture device opened non-blocking. The pimpl holds the
 * open handle and the byte size of one sample frame. open checks the shape, then opens, configures
 * and starts the device at once, so sound is gathered before the first read. read turns a byte
 * count into whole frames for snd_pcm_readi and back into bytes. close drops and closes the
 * handle; open and the destructor both call it first, so at most one device is held.
 */
#include "platform/AudioIn.h"

#include "platform/AlsaPcm.h"

namespace kv {

namespace {

// The device holds this much recorded sound between two reads.
constexpr unsigned kBufferUs = 2000000;

}  // namespace

// A null pcm means closed; frameBytes only counts while pcm is set, which frameBytes() enforces by
// returning 0 otherwise.
struct AudioIn::Impl {
  snd_pcm_t* pcm = nullptr;
  int frameBytes = 0;
};

AudioIn::AudioIn() : d_(std::make_unique<Impl>()) {}

AudioIn::~AudioIn() {
  close();
}

QString AudioIn::deviceName() {
  const QString name = qEnvironmentVariable("KINOVANTA_CAPTURE_AUDIO_DEVICE");
  return name.isEmpty() ? QStringLiteral("default") : name;
}

AudioOutResult AudioIn::open(const QString& name, int rate, int channels, int bits) {
  close();
  alsa::installQuietHandler();
  snd_pcm_format_t format;
  // Capture takes only 8 or 16 bits and one or two channels, checked before the device is touched.
  if ((bits != 8 && bits != 16) || !alsa::sampleFormatOf(bits, format) || channels < 1 ||
      channels > 2 || rate < 1)
    return AudioOutResult::BadFormat;

  const QByteArray utf8 = name.toUtf8();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, utf8.constData(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) return alsa::resultOfOpenError(err);
  err = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels),
                           unsigned(rate), 1, kBufferUs);
  // A capture stream must be started explicitly. A failure in either step closes the handle, and
  // -EINVAL is reported as BadFormat.
  if (err == 0) err = snd_pcm_start(pcm);
  if (err < 0) {
    snd_pcm_close(pcm);
    return err == -EINVAL ? AudioOutResult::BadFormat : AudioOutResult::Failed;
  }
  d_->pcm = pcm;
  // For example, 16 bits stereo gives 16 / 8 * 2 = 4 bytes per frame.
  d_->frameBytes = bits / 8 * channels;
  return AudioOutResult::Ok;
}

bool AudioIn::isOpen() const {
  return d_->pcm != nullptr;
}

int AudioIn::frameBytes() const {
  return d_->pcm != nullptr ? d_->frameBytes : 0;
}

int64_t AudioIn::read(uint8_t* data, int64_t bytes) {
  if (d_->pcm == nullptr) return -1;
  // Bytes round down to whole frames: 10 bytes at 4 per frame asks for 2 frames, and fewer than 4
  // bytes returns 0 without calling the device.
  const snd_pcm_uframes_t frames = snd_pcm_uframes_t(bytes / d_->frameBytes);
  if (frames == 0) return 0;
  const snd_pcm_sframes_t r = snd_pcm_readi(d_->pcm, data, frames);
  if (r >= 0) return int64_t(r) * d_->frameBytes;
  if (r == -EAGAIN) return 0;
  if (r == -EPIPE || r == -ESTRPIPE || r == -EINTR) {
    // An overrun stops the device: prepare and start it again.
    if (snd_pcm_recover(d_->pcm, int(r), 1) < 0) return -1;
    // Returns 0 rather than retrying, so the caller's next read takes the fresh sound.
    snd_pcm_start(d_->pcm);
    return 0;
  }
  return -1;
}

void AudioIn::close() {
  if (d_->pcm == nullptr) return;
  snd_pcm_drop(d_->pcm);
  snd_pcm_close(d_->pcm);
  d_->pcm = nullptr;
}

}  // namespace kv
