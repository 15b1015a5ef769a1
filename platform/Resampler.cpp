#include "platform/Resampler.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kv {

namespace {

// History serves only when it is a whole number of the rates' common periods (in frames of the
// source), so that the filter's output falls on the first block's first frame; rates whose
// pattern repeats more rarely than this start the filter at the first block itself.
constexpr int64_t kMaxHistoryFrames = 65536;
// Lowering a rate by a large factor widens the filter with the factor; beyond this reach the
// source is not read ahead any further (only damaged formats come near it).
constexpr int64_t kMaxReachFrames = int64_t(1) << 20;
// The most converted frames a sound may pass over at its start (far more than a common period of
// any two rates), so that the running counts keep clear of overflow.
constexpr int64_t kMaxSkipFrames = int64_t(1) << 40;
// Frames one call into the library takes and makes at most, so that its counts stay ints.
constexpr int64_t kMaxRoomFrames = int64_t(1) << 22;

struct SwrFree {
  void operator()(SwrContext* c) const { swr_free(&c); }
};

bool validRates(int32_t inRate, int32_t outRate) {
  return inRate > 0 && outRate > 0 && inRate <= kMaxSampleRate && outRate <= kMaxSampleRate;
}

}  // namespace

struct Resampler::Impl {
  std::unique_ptr<SwrContext, SwrFree> ctx;
  int32_t inRate = 0, outRate = 0, channels = 0;
  int64_t lookahead = 0;
  int64_t inTotal = 0, outTotal = 0;  // frames of the blocks taken and given
  std::vector<int16_t> fifo;          // converted frames not handed out yet, interleaved
  std::vector<int16_t> prime;         // the history the filter starts on
  int64_t pending = 0;
  bool started = false;  // the filter has taken source frames
  bool ended = false;    // the source ended and the filter gave out all it held
  int64_t fed = 0;       // source frames the filter has taken, counted from the first block's start
  int64_t drop = 0;      // converted frames still to throw away (history's, those passed over)
  int64_t skip = 0;      // the sound's first converted frames, passed over

  // The frames the blocks give once `in` frames of them went in.
  int64_t target(int64_t in) const {
    return std::max<int64_t>((in * outRate + inRate / 2) / inRate - skip, 0);
  }
  bool take(const int16_t* in, int64_t frames);
  bool flush() { return take(nullptr, 0); }
  bool restart();
  bool start(const int16_t* in, int64_t inFrames, int64_t before, int64_t after);
};

// Hands frames to the filter (none: it gives out what it holds) and keeps what comes out, less the
// frames still to be thrown away.
bool Resampler::Impl::take(const int16_t* in, int64_t frames) {
  const size_t ch = size_t(channels);
  const int64_t most = std::clamp<int64_t>(kMaxRoomFrames * inRate / outRate, 1, kMaxRoomFrames);
  do {
    const int64_t n = std::min(frames, most);
    const int room = swr_get_out_samples(ctx.get(), int(n));
    if (room < 0) return false;
    const size_t need = (size_t(pending) + size_t(room)) * ch;
    if (fifo.size() < need) fifo.resize(need);
    int16_t* at = fifo.data() + size_t(pending) * ch;
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(at)};
    const int got = swr_convert(ctx.get(), dst, room, in ? src : nullptr, int(n));
    if (got < 0) return false;
    const int64_t lost = std::min<int64_t>(drop, got);
    if (lost > 0)
      std::memmove(at, at + size_t(lost) * ch, size_t(got - lost) * ch * sizeof(int16_t));
    drop -= lost;
    pending += got - lost;
    if (in) in += size_t(n) * ch;
    frames -= n;
  } while (frames > 0);
  return true;
}

// A source that goes on after it was said to end: the filter starts again at the block that
// follows, and what it gave out beyond the end is not heard.
bool Resampler::Impl::restart() {
  swr_close(ctx.get());
  if (swr_init(ctx.get()) < 0) return false;
  started = ended = false;
  pending = drop = 0;
  return true;
}

// The filter starts on the source's history, a whole number of the rates' common periods long, so
// that one of its output frames falls on the block's first frame; those before it are thrown
// away. Less history than wanted means that the source starts there: before its start the filter
// reads the source mirrored, as it does at the start of a whole sound, so that a block that
// starts a little after the source's start gets what the whole sound's conversion has there.
bool Resampler::Impl::start(const int16_t* in, int64_t inFrames, int64_t before, int64_t after) {
  started = true;
  fed = inTotal;
  drop = skip;
  const int64_t history = historyFrames(inRate, outRate);
  const int64_t mirrored = std::max<int64_t>(history - before, 0);
  // The mirror of frames 1 .. mirrored of the source; without them the filter mirrors at the block.
  if (history == 0 || before == 0 || mirrored >= before + inFrames + after) return true;
  const size_t ch = size_t(channels);
  const int16_t* first = in - before * int64_t(ch);  // the source's first frame when mirrored
  prime.resize(size_t(history) * ch);
  for (int64_t i = 0; i < mirrored; ++i)
    std::memcpy(prime.data() + size_t(i) * ch, first + (mirrored - i) * int64_t(ch),
                ch * sizeof(int16_t));
  const int64_t real = history - mirrored;
  std::memcpy(prime.data() + size_t(mirrored) * ch, in - real * int64_t(ch),
              size_t(real) * ch * sizeof(int16_t));
  drop += history * outRate / inRate;
  return take(prime.data(), history);
}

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

int32_t Resampler::lookaheadFrames(int32_t inRate, int32_t outRate) {
  if (!validRates(inRate, outRate)) return 0;
  // The filter reads about 16 source frames either side of an output frame, more by the factor a
  // rate is lowered by; half as much again is read, so that rounding never leaves it short.
  const int64_t reach = std::max<int64_t>((int64_t(24) * inRate + outRate - 1) / outRate, 24) + 8;
  return int32_t(std::min(reach, kMaxReachFrames));
}

int32_t Resampler::historyFrames(int32_t inRate, int32_t outRate) {
  if (!validRates(inRate, outRate)) return 0;
  const int64_t period = inRate / std::gcd(inRate, outRate);
  const int64_t reach = lookaheadFrames(inRate, outRate);
  const int64_t frames = (reach + period - 1) / period * period;
  return frames <= kMaxHistoryFrames ? int32_t(frames) : 0;
}

bool Resampler::configure(int32_t inRate, int32_t outRate, int32_t channels, int64_t skip) {
  reset();
  if (!validRates(inRate, outRate) || channels < 1 || channels > 2 || skip < 0 ||
      skip > kMaxSkipFrames)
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
  d_->lookahead = lookaheadFrames(inRate, outRate);
  d_->skip = skip;
  return true;
}

int64_t Resampler::outputFrames(int64_t inFrames) const {
  if (!d_->ctx || inFrames <= 0) return 0;
  return d_->target(d_->inTotal + inFrames) - d_->outTotal;
}

int64_t Resampler::inputFramesFor(int64_t outFrames) const {
  const Impl& d = *d_;
  if (!d.ctx || outFrames <= 0) return 0;
  // The least total x with round(x x out / in) >= the output total wanted.
  const int64_t wanted = d.outTotal + outFrames + d.skip;
  const int64_t total = (wanted * d.inRate - d.inRate / 2 + d.outRate - 1) / d.outRate;
  return std::max<int64_t>(total - d.inTotal, 0);
}

bool Resampler::convert(const int16_t* in, int32_t inFrames, int32_t before, int32_t after,
                        int16_t* out, int32_t outFrames) {
  Impl& d = *d_;
  if (!d.ctx || inFrames < 0 || before < 0 || after < -inFrames ||
      outFrames != outputFrames(inFrames))
    return false;
  if (inFrames == 0) return true;
  const size_t ch = size_t(d.channels);
  // Everything up to the end of what is readable goes in; the frames read ahead last time are not
  // given again.
  const int64_t readable = d.inTotal + inFrames + after;
  if (d.ended && readable > d.inTotal && !d.restart()) return false;
  if (!d.ended) {
    if (!d.started && !d.start(in, inFrames, before, after)) return false;
    if (d.fed < readable) {
      if (!d.take(in + (d.fed - d.inTotal) * int64_t(ch), readable - d.fed)) return false;
      d.fed = readable;
    }
    if (after < d.lookahead) {
      if (!d.flush()) return false;
      d.ended = true;
    }
  }
  if (d.pending < outFrames) {
    // Only after the end of the source does the filter run short: silence follows the sound.
    // Should it run short before, the frames it gives later belong where the silence went.
    const int64_t missing = outFrames - d.pending;
    d.fifo.resize(std::max(d.fifo.size(), size_t(outFrames) * ch));
    std::memset(d.fifo.data() + size_t(d.pending) * ch, 0, size_t(missing) * ch * sizeof(int16_t));
    d.pending = outFrames;
    if (!d.ended) d.drop += missing;
  }
  // A block may convert to no frames at all (a few source frames lowered a long way): nothing is
  // handed out, and the converted frames wait where they are.
  if (outFrames > 0) {
    std::memcpy(out, d.fifo.data(), size_t(outFrames) * ch * sizeof(int16_t));
    d.pending -= outFrames;
    std::memmove(d.fifo.data(), d.fifo.data() + size_t(outFrames) * ch,
                 size_t(d.pending) * ch * sizeof(int16_t));
  }
  d.inTotal += inFrames;
  d.outTotal += outFrames;
  return true;
}

}  // namespace kv
