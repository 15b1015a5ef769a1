#include "platform/Resampler.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kv {

namespace {
constexpr int64_t kReserveFrames = 4;
struct SwrFree {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
}  // namespace

struct Resampler::Impl {
  std::unique_ptr<SwrContext, SwrFree> ctx;
  int32_t inRate = 0, outRate = 0, channels = 0;
  int64_t inTotal = 0, outTotal = 0;
  std::vector<int16_t> fifo;  // converted frames not handed out yet, interleaved
  int64_t pending = 0;

  int64_t target(int64_t in) const { return (in * outRate + inRate / 2) / inRate; }
};

Resampler::Resampler() : d_(std::make_unique<Impl>()) {}
Resampler::~Resampler() = default;

void Resampler::reset() {
  std::vector<int16_t> keep;  // the buffer's capacity outlives a new configuration
  keep.swap(d_->fifo);
  *d_ = Impl{};
  d_->fifo.swap(keep);
}

bool Resampler::configured() const {
  return d_->ctx != nullptr;
}

bool Resampler::matches(int32_t inRate, int32_t outRate, int32_t channels) const {
  return d_->ctx && d_->inRate == inRate && d_->outRate == outRate && d_->channels == channels;
}

bool Resampler::configure(int32_t inRate, int32_t outRate, int32_t channels) {
  reset();
  if (inRate <= 0 || outRate <= 0 || inRate > kMaxSampleRate || outRate > kMaxSampleRate ||
      channels < 1 || channels > 2)
    return false;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, channels);
  SwrContext* raw = nullptr;
  int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, outRate, &layout,
                               AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
  av_channel_layout_uninit(&layout);
  std::unique_ptr<SwrContext, SwrFree> ctx(raw);
  if (rc < 0 || !ctx || swr_init(ctx.get()) < 0) return false;
  d_->ctx = std::move(ctx);
  d_->inRate = inRate;
  d_->outRate = outRate;
  d_->channels = channels;
  return true;
}

int64_t Resampler::outputFrames(int64_t inFrames) const {
  if (!d_->ctx || inFrames <= 0) return 0;
  return d_->target(d_->inTotal + inFrames) - d_->outTotal;
}

bool Resampler::convert(const int16_t* in, int32_t inFrames, int16_t* out, int32_t outFrames) {
  if (!d_->ctx || inFrames < 0 || outFrames != outputFrames(inFrames)) return false;
  if (inFrames == 0) return true;
  const size_t ch = size_t(d_->channels);
  const int room = swr_get_out_samples(d_->ctx.get(), inFrames);
  if (room < 0) return false;
  const size_t need = (size_t(d_->pending) + size_t(room)) * ch;
  if (d_->fifo.size() < need) d_->fifo.resize(need);
  const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(d_->fifo.data() + size_t(d_->pending) * ch)};
  const int got = swr_convert(d_->ctx.get(), dst, room, src, inFrames);
  if (got < 0) return false;
  d_->pending += got;
  // The filter holds back a few frames at the start. They become leading silence once, with a
  // small reserve on top, so that the library's own rounding never leaves a later block short.
  const int64_t reserve = d_->outTotal == 0 ? kReserveFrames : 0;
  if (d_->pending < outFrames + reserve) {
    const int64_t pad = outFrames + reserve - d_->pending;
    d_->fifo.resize(size_t(d_->pending + pad) * ch);
    std::memmove(d_->fifo.data() + size_t(pad) * ch, d_->fifo.data(),
                 size_t(d_->pending) * ch * sizeof(int16_t));
    std::memset(d_->fifo.data(), 0, size_t(pad) * ch * sizeof(int16_t));
    d_->pending += pad;
  }
  std::memcpy(out, d_->fifo.data(), size_t(outFrames) * ch * sizeof(int16_t));
  d_->pending -= outFrames;
  std::memmove(d_->fifo.data(), d_->fifo.data() + size_t(outFrames) * ch,
               size_t(d_->pending) * ch * sizeof(int16_t));
  d_->inTotal += inFrames;
  d_->outTotal += outFrames;
  return true;
}

}  // namespace kv
