/*
 * Converts and mixes PCM sound of 8 or 16 bits, mono or stereo. PcmKind sorts a format into one of
 * four kinds. ConvertSamples repeats or drops frames when the two rates are whole multiples of
 * each other. Otherwise it widens to 16 bits at the source rate, runs resampler_ and narrows to
 * the destination depth. skip_ holds output frames still to be passed over; ConvertedCount and
 * SourceFramesFor read it and the conversions use it up, so counts describe the next conversion.
 * ConvertBuffer converts a whole vector through spare_, and MixBlock sums the blocks gathered by
 * AddBlock, applies their gains, clips and clears them.
 */
#include "media/MyPCMTrans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/LittleEndian.h"
#include "platform/Numbers.h"

namespace kv {

// wide_ holds int16_t samples but is filled byte by byte through put16 in file order; reading them
// back as int16_t matches only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "16-bit samples are handed to the resampler in memory order");

namespace {

using K = TPcmKind;

constexpr bool is16(K k) {
  return k == K::Mono16 || k == K::Stereo16;
}
constexpr bool isStereo(K k) {
  return k == K::Stereo8 || k == K::Stereo16;
}
// Bytes per frame: Mono8 1, Stereo8 and Mono16 2, Stereo16 4.
constexpr int alignOf(K k) {
  return (is16(k) ? 2 : 1) * (isStereo(k) ? 2 : 1);
}
// The 16-bit kind with the same channel count, the form the resampler is fed.
constexpr K kind16(bool stereo) {
  return stereo ? K::Stereo16 : K::Mono16;
}

// A 16-bit sample as files store it.
inline int32_t get16(const uint8_t* p) {
  return int16_t(le16(p));
}
// 8-bit samples are unsigned around 0x80; in between they are 16-bit scaled values.
inline int32_t widen8(uint8_t b) {
  // Maps 0..255 to -32768..32512: 0x80 gives 0, 0xFF gives 127 x 256.
  return (int32_t(b) - 128) * 256;
}
inline uint8_t narrow8(int32_t v) {
  // Division truncates toward zero before the offset, so -1 gives 128 and -257 gives 127; inputs
  // in -32768..32767 land in 0..255.
  return uint8_t(v / 256 + 128);
}

// One frame read as 16-bit scaled left and right (mono gives the same value twice).
template <K S>
inline void readFrame(const uint8_t* p, int32_t& l, int32_t& r) {
  if constexpr (S == K::Mono8) {
    l = r = widen8(p[0]);
  } else if constexpr (S == K::Mono16) {
    l = r = get16(p);
  } else if constexpr (S == K::Stereo8) {
    l = widen8(p[0]);
    r = widen8(p[1]);
  } else {
    l = get16(p);
    r = get16(p + 2);
  }
}

// Mono from two channels is their average, truncated toward zero.
template <K D>
inline void writeFrame(uint8_t* p, int32_t l, int32_t r) {
  if constexpr (D == K::Mono8) {
    p[0] = narrow8((l + r) / 2);
  } else if constexpr (D == K::Mono16) {
    put16(p, (l + r) / 2);
  } else if constexpr (D == K::Stereo8) {
    p[0] = narrow8(l);
    p[1] = narrow8(r);
  } else {
    put16(p, l);
    put16(p + 2, r);
  }
}

// Frames are dropped (down > 1) or repeated (up > 1), the first `skip` output frames passed over
// (a sound taken up inside a source frame); the output never runs past dstFrames.
template <K S, K D>
void convertLoop(const uint8_t* src, int64_t count, uint8_t* dst, int64_t dstFrames, int64_t up,
                 int64_t down, int64_t skip) {
  constexpr int sa = alignOf(S), da = alignOf(D);
  int32_t l, r;
  if (down > 1) {
    // Output frame o reads source frame (skip + o) x down: with down 2 and skip 1 it reads frames
    // 2, 4, 6 and on.
    for (int64_t i = skip * down, o = 0; i < count && o < dstFrames; i += down, ++o) {
      readFrame<S>(src + i * sa, l, r);
      writeFrame<D>(dst + o * da, l, r);
    }
    return;
  }
  int64_t o = 0;
  // Source frame i fills output up to (i + 1) x up - skip, so the first frame gives only what the
  // skip leaves: up 4, skip 1 writes frame 0 three times, then each later frame four times.
  for (int64_t i = skip / up; i < count && o < dstFrames; ++i) {
    readFrame<S>(src + i * sa, l, r);
    const int64_t end = std::min((i + 1) * up - skip, dstFrames);
    for (uint8_t* p = dst + o * da; o < end; ++o, p += da) writeFrame<D>(p, l, r);
  }
}

using LoopFn = void (*)(const uint8_t*, int64_t, uint8_t*, int64_t, int64_t, int64_t, int64_t);

template <K S>
constexpr LoopFn loopTo(K d) {
  switch (d) {
    case K::Mono8:
      return convertLoop<S, K::Mono8>;
    case K::Mono16:
      return convertLoop<S, K::Mono16>;
    case K::Stereo8:
      return convertLoop<S, K::Stereo8>;
    default:
      return convertLoop<S, K::Stereo16>;
  }
}

// Picks the instantiation for a pair of kinds at run time; Invalid falls into the Stereo16 branch,
// and ConvertSamples rejects Invalid kinds before reaching here.
LoopFn loopFor(K s, K d) {
  switch (s) {
    case K::Mono8:
      return loopTo<K::Mono8>(d);
    case K::Mono16:
      return loopTo<K::Mono16>(d);
    case K::Stereo8:
      return loopTo<K::Stereo8>(d);
    default:
      return loopTo<K::Stereo16>(d);
  }
}

// Up and Down of two rates that are whole multiples of one another; false for any other pair.
bool wholeMultiples(uint32_t rs, uint32_t rd, int64_t& up, int64_t& down) {
  // Example: 11025 to 44100 gives up 4; 48000 to 16000 gives down 3; 44100 to 48000 gives false,
  // which sends ConvertSamples to the resampler.
  up = down = 1;
  if (rs == rd) return true;
  if (rs < rd && rd % rs == 0) {
    up = rd / rs;
    return true;
  }
  if (rs > rd && rs % rd == 0) {
    down = rs / rd;
    return true;
  }
  return false;
}

struct Gain {
  bool apply = false;
  double left = 1, right = 1;
};

// Balance, read as 0 when not finite, moves stereo gain between sides: 0.25 gives left 0.75 and
// right 1.25; mono ignores it. A NaN level counts as 0; a level of -0.5 halves, 0.5 multiplies by
// 4.
Gain gainOf(const TMixBlock& b, bool stereo) {
  Gain g;
  const double balance = std::isfinite(double(b.Balance)) ? double(b.Balance) : 0.0;
  const double level = std::isnan(double(b.Level)) ? 0.0 : double(b.Level);
  // With neither level nor balance, apply stays false and mixLoop adds the samples untouched.
  if (level == 0 && balance == 0) return g;
  g.apply = true;
  if (stereo) {
    g.left = 1 - balance;
    g.right = 1 + balance;
  }
  double f = 1;
  if (level < 0)
    f = 1 + level;  // -1 is silence
  else if (level > 0)
    f = std::pow(16.0, level);  // a level of 1 is sixteen times louder
  // Beyond these bounds every sample is silent or clipped anyway; no gain turns a sample over.
  g.left = std::clamp(g.left * f, 0.0, 65536.0);
  g.right = std::clamp(g.right * f, 0.0, 65536.0);
  return g;
}

inline int32_t clip(int32_t v, int32_t lo, int32_t hi, bool& clipped) {
  if (v > hi) {
    clipped = true;
    return hi;
  }
  if (v < lo) {
    clipped = true;
    return lo;
  }
  return v;
}

// The product is compared as a double before conversion, so even a gain of 65536 cannot overflow
// int32_t; only values already inside lo..hi are rounded and converted.
inline int32_t applyGain(int32_t v, double gain, int32_t lo, int32_t hi, bool& clipped) {
  const double x = double(v) * gain;
  if (x > hi) {
    clipped = true;
    return hi;
  }
  if (x < lo) {
    clipped = true;
    return lo;
  }
  return int32_t(std::nearbyint(x));  // halves to even
}

// Samples in the mix are the kind's own values: -128..127 for 8 bits, -32768..32767 for 16.
template <K T>
inline void readNative(const uint8_t* p, int32_t& l, int32_t& r) {
  // Mono reads its one sample into both l and r.
  if constexpr (is16(T)) {
    l = get16(p);
    r = isStereo(T) ? get16(p + 2) : l;
  } else {
    l = int32_t(p[0]) - 128;
    r = isStereo(T) ? int32_t(p[1]) - 128 : l;
  }
}

template <K T>
void mixLoop(std::vector<TMixBlock>& blocks, const std::vector<Gain>& gains, uint8_t* out,
             int64_t frames, bool& clipped) {
  constexpr int a = alignOf(T);
  constexpr int32_t lo = is16(T) ? -32768 : -128, hi = is16(T) ? 32767 : 127;
  // Each block's sample is scaled and clipped on its own, then the sum is clipped again; either
  // clip sets clipped. Every block must hold at least frames x a bytes, which MixBlock ensures.
  // For mono only sl is written.
  for (int64_t f = 0; f < frames; ++f) {
    int32_t sl = 0, sr = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
      int32_t l, r;
      readNative<T>(blocks[b].Data.data() + f * a, l, r);
      if (gains[b].apply) {
        l = applyGain(l, gains[b].left, lo, hi, clipped);
        if constexpr (isStereo(T)) r = applyGain(r, gains[b].right, lo, hi, clipped);
      }
      sl += l;
      sr += r;
    }
    sl = clip(sl, lo, hi, clipped);
    uint8_t* p = out + f * a;
    if constexpr (is16(T)) {
      put16(p, sl);
      if constexpr (isStereo(T)) put16(p + 2, clip(sr, lo, hi, clipped));
    } else {
      p[0] = uint8_t(sl + 128);
      if constexpr (isStereo(T)) p[1] = uint8_t(clip(sr, lo, hi, clipped) + 128);
    }
  }
}

}  // namespace

// Only 8- or 16-bit formats of one or two channels at a rate from 1 to kMaxSampleRate get a kind;
// anything else is Invalid, which the counting and converting methods and MixBlock turn down.
TPcmKind PcmKind(const TFormatBlock& format) {
  const uint32_t rate = format.samplesPerSec();
  if (rate == 0 || rate > uint32_t(kMaxSampleRate)) return K::Invalid;
  const uint16_t bits = format.bitsPerSample(), ch = format.channels();
  if ((bits != 8 && bits != 16) || (ch != 1 && ch != 2)) return K::Invalid;
  if (bits == 8) return ch == 1 ? K::Mono8 : K::Stereo8;
  return ch == 1 ? K::Mono16 : K::Stereo16;
}

TPCMTrans::TPCMTrans() = default;
TPCMTrans::~TPCMTrans() = default;

// Compares channels, rate and bits only; no other field of the blocks is looked at.
bool TPCMTrans::SameFormat(const TFormatBlock& a, const TFormatBlock& b) {
  return a.channels() == b.channels() && a.samplesPerSec() == b.samplesPerSec() &&
         a.bitsPerSample() == b.bitsPerSample();
}

// Destination frames the next ConvertSamples of count frames yields. For whole multiples this is
// count x up / down less skip_: 1000 frames from 44100 to 22050 give 500. A matching resampler
// counts for itself; otherwise the count is rounded, e.g. 1000 frames from 44100 to 48000 give
// (48000000 + 22050) / 44100 = 1088. Invalid kinds or a negative count give -1.
int64_t TPCMTrans::ConvertedCount(const TFormatBlock& src, const TFormatBlock& dst,
                                  int64_t count) const {
  if (PcmKind(src) == K::Invalid || PcmKind(dst) == K::Invalid || count < 0) return -1;
  const uint32_t rs = src.samplesPerSec(), rd = dst.samplesPerSec();
  int64_t up, down;
  if (wholeMultiples(rs, rd, up, down))
    return std::max<int64_t>(checkedMul<int64_t>(count, up) / down - skip_, 0);
  if (resampler_.matches(int32_t(rs), int32_t(rd), dst.channels()))
    return resampler_.outputFrames(count);
  return std::max<int64_t>((checkedMul<int64_t>(count, rd) + rs / 2) / rs - skip_, 0);
}

// The inverse: source frames needed for frames output frames plus skip_. Whole multiples round up
// to whole source frames: up 4, frames 10 and skip 1 give (11 + 3) / 4 = 3.
int64_t TPCMTrans::SourceFramesFor(const TFormatBlock& src, const TFormatBlock& dst,
                                   int64_t frames) const {
  if (PcmKind(src) == K::Invalid || PcmKind(dst) == K::Invalid) return -1;
  if (frames <= 0) return 0;
  const uint32_t rs = src.samplesPerSec(), rd = dst.samplesPerSec();
  int64_t up, down;
  if (wholeMultiples(rs, rd, up, down))
    return checkedMul<int64_t>((checkedAdd<int64_t>(frames, skip_) + up - 1) / up, down);
  if (resampler_.matches(int32_t(rs), int32_t(rd), dst.channels()))
    return resampler_.inputFramesFor(frames);
  // A new sound: the least count whose rounded share reaches the frames and those passed over.
  return (checkedMul<int64_t>(checkedAdd<int64_t>(frames, skip_), rs) - rs / 2 + rd - 1) / rd;
}

// Frames the resampler reads before and after a block; the empty reach when a kind is invalid or
// frames are only repeated or dropped.
TPCMTrans::TReach TPCMTrans::SourceReach(const TFormatBlock& src, const TFormatBlock& dst) {
  int64_t up, down;
  if (PcmKind(src) == K::Invalid || PcmKind(dst) == K::Invalid ||
      wholeMultiples(src.samplesPerSec(), dst.samplesPerSec(), up, down))
    return {};
  const int32_t rs = int32_t(src.samplesPerSec()), rd = int32_t(dst.samplesPerSec());
  return {Resampler::historyFrames(rs, rd), Resampler::lookaheadFrames(rs, rd)};
}

// Finds where output frame `frame` falls in the source. The rates line up every rd / gcd output
// frames and rs / gcd source frames: 44100 to 48000 has gcd 300, so frame 500 is three periods of
// 160, giving Source origin + 441 and Skip 20. 22050 to 44100 gives frame 5 Source origin + 2 and
// Skip 1. Other rates need a reach with Before above 0.
bool TPCMTrans::TakeUpAt(const TFormatBlock& src, const TFormatBlock& dst, int64_t origin,
                         int64_t frame, TTakeUp& at) {
  if (PcmKind(src) == K::Invalid || PcmKind(dst) == K::Invalid || frame < 0) return false;
  const int64_t rs = src.samplesPerSec(), rd = dst.samplesPerSec();
  // Whole multiples repeat or drop frames: their common period is one frame of the slower rate.
  int64_t up, down;
  if (!wholeMultiples(uint32_t(rs), uint32_t(rd), up, down) && SourceReach(src, dst).Before <= 0)
    return false;
  const int64_t common = std::gcd(rs, rd);
  const int64_t periods = frame / (rd / common);
  at.Source = checkedAdd<int64_t>(origin, checkedMul<int64_t>(periods, rs / common));
  at.Skip = frame - periods * (rd / common);
  return true;
}

bool TPCMTrans::ConvertSamples(const TFormatBlock& src, const TFormatBlock& dst, uint8_t* dstBuffer,
                               int64_t dstFrames, const uint8_t* srcBuffer, int32_t& count,
                               int32_t before, int32_t after) {
  const K sk = PcmKind(src), dk = PcmKind(dst);
  // count goes in as source frames and comes out as destination frames. before frames precede
  // srcBuffer and after frames follow the block; only the resampling path reads them. after may be
  // negative, but not below -count.
  if (sk == K::Invalid || dk == K::Invalid || count < 0 || before < 0 || after < -count)
    return false;
  int64_t up, down;
  if (!wholeMultiples(src.samplesPerSec(), dst.samplesPerSec(), up, down))
    return ResampleSamples(src, dst, dstBuffer, dstFrames, srcBuffer, count, before, after);
  // skip_ is used up only as far as this block's output reaches; the rest carries over to the next
  // block.
  const int64_t all = checkedMul<int64_t>(count, up) / down;
  const int64_t skip = std::min(skip_, all);
  const int64_t n = all - skip;
  // Failing here writes nothing and leaves skip_ unchanged.
  if (n > dstFrames || n > INT32_MAX) return false;
  loopFor(sk, dk)(srcBuffer, count, dstBuffer, n, up, down, skip);
  skip_ -= skip;
  count = int32_t(n);
  return true;
}

bool TPCMTrans::ResampleSamples(const TFormatBlock& src, const TFormatBlock& dst,
                                uint8_t* dstBuffer, int64_t dstFrames, const uint8_t* srcBuffer,
                                int32_t& count, int32_t before, int32_t after) {
  const int32_t rs = checkedCast<int32_t>(src.samplesPerSec());
  const int32_t rd = checkedCast<int32_t>(dst.samplesPerSec());
  const int32_t ch = dst.channels();
  // A new rate pair or channel count configures the resampler with the pending skip, which then
  // belongs to it; skip_ drops to 0.
  if (!resampler_.matches(rs, rd, ch)) {
    if (!resampler_.configure(rs, rd, ch, skip_)) return false;
    skip_ = 0;
  }
  const int64_t n = resampler_.outputFrames(count);
  if (n > dstFrames || n > INT32_MAX) return false;
  // Layout first, at the source rate, then the rate in 16 bits, then the destination's depth.
  // The frames around the block take the same way into the filter.
  const K wide = kind16(ch == 2);
  // The widened span runs from before frames ahead of the block to after frames past it; a
  // negative after adds nothing.
  const int64_t frames =
      checkedAdd<int64_t>(checkedAdd<int64_t>(count, before), std::max<int32_t>(after, 0));
  wide_.resize(size_t(frames) * size_t(ch));
  resampled_.resize(size_t(n) * size_t(ch));
  // Source frames take the destination's channel count in 16 bits while still at the source rate,
  // so the resampler sees one layout.
  loopFor(PcmKind(src), wide)(srcBuffer - int64_t(before) * alignOf(PcmKind(src)), frames,
                              reinterpret_cast<uint8_t*>(wide_.data()), frames, 1, 1, 0);
  if (!resampler_.convert(wide_.data() + size_t(before) * size_t(ch), count, before, after,
                          resampled_.data(), int32_t(n))) {
    resampler_.reset();
    return false;
  }
  loopFor(wide, PcmKind(dst))(reinterpret_cast<const uint8_t*>(resampled_.data()), n, dstBuffer, n,
                              1, 1, 0);
  count = int32_t(n);
  return true;
}

bool TPCMTrans::ConvertBuffer(const TFormatBlock& src, const TFormatBlock& dst,
                              std::vector<uint8_t>& buffer) {
  return ConvertBuffer(src, dst, buffer, 0, 0);
}

bool TPCMTrans::ConvertBuffer(const TFormatBlock& src, const TFormatBlock& dst,
                              std::vector<uint8_t>& buffer, int32_t before, int32_t after) {
  if (SameFormat(src, dst) && before == 0 && after <= 0) return true;  // the block as it is
  const K sk = PcmKind(src), dk = PcmKind(dst);
  bool ok = false;
  if (sk != K::Invalid && dk != K::Invalid && before >= 0) {
    // The block is the buffer's whole frames less before and a positive after: 4000 bytes of
    // Stereo16 with before 10 and after 20 give 1000 - 30 = 970 frames.
    const int64_t block =
        int64_t(buffer.size() / alignOf(sk)) - before - std::max<int32_t>(after, 0);
    int32_t frames = block >= 0 && block <= INT32_MAX && after >= -block ? int32_t(block) : -1;
    const int64_t n = frames < 0 ? -1 : ConvertedCount(src, dst, frames);
    if (n >= 0 && n <= INT32_MAX) {
      spare_.resize(size_t(n) * alignOf(dk));
      // The conversion must yield exactly the count ConvertedCount gave; any other count fails.
      ok = ConvertSamples(src, dst, spare_.data(), n, buffer.data() + size_t(before) * alignOf(sk),
                          frames, before, after) &&
           frames == n;
    }
  }
  // On any failure the caller gets an empty buffer along with false.
  if (!ok) {
    buffer.clear();
    return false;
  }
  buffer.swap(spare_);  // the old buffer's memory serves the next conversion
  return true;
}

bool TPCMTrans::AddBlock(TMixBlock block) {
  Blocks.push_back(std::move(block));
  return true;
}

// Clipped is reset on each call, and with no blocks the result is false with nothing written. Each
// block is cut or padded with silence to the first block's size, so all blocks line up frame by
// frame.
bool TPCMTrans::MixBlock(TMixOutput& output) {
  Clipped = false;
  if (Blocks.empty()) return false;
  const K kind = PcmKind(output.Format);
  if (kind == K::Invalid) {
    ClearBlocks();
    return false;
  }
  // Silence is 0 for signed 16-bit samples and 0x80 for unsigned 8-bit ones.
  const uint8_t silence = is16(kind) ? 0x00 : 0x80;
  const size_t size = Blocks.front().Data.size();
  std::vector<Gain> gains;
  gains.reserve(Blocks.size());
  for (TMixBlock& b : Blocks) {
    if (b.Data.size() != size) b.Data.resize(size, silence);
    gains.push_back(gainOf(b, isStereo(kind)));
  }
  output.Data.resize(size);
  const int a = alignOf(kind);
  const int64_t frames = int64_t(size / a);
  uint8_t* out = output.Data.data();
  switch (kind) {
    case K::Mono8:
      mixLoop<K::Mono8>(Blocks, gains, out, frames, Clipped);
      break;
    case K::Mono16:
      mixLoop<K::Mono16>(Blocks, gains, out, frames, Clipped);
      break;
    case K::Stereo8:
      mixLoop<K::Stereo8>(Blocks, gains, out, frames, Clipped);
      break;
    default:
      mixLoop<K::Stereo16>(Blocks, gains, out, frames, Clipped);
      break;
  }
  // Bytes past the last whole frame become silence: a 5-byte Stereo16 block mixes one frame and
  // silences the last byte.
  std::fill(out + frames * a, out + size, silence);  // a trailing partial frame
  output.LevelLeft = output.LevelRight = 0;
  if (frames > 0) {
    int32_t l, r;
    switch (kind) {
      case K::Mono8:
        readNative<K::Mono8>(out, l, r);
        break;
      case K::Stereo8:
        readNative<K::Stereo8>(out, l, r);
        break;
      case K::Mono16:
        readNative<K::Mono16>(out, l, r);
        break;
      default:
        readNative<K::Stereo16>(out, l, r);
        break;
    }
    // The levels come from the mix's first frame, scaled to -128..127: a 16-bit -32768 reports
    // -128.
    output.LevelLeft = is16(kind) ? l / 256 : l;
    output.LevelRight = is16(kind) ? r / 256 : r;
  }
  // The blocks are cleared after each mix, as they are after an invalid output format.
  ClearBlocks();
  output.Clipped = Clipped;
  return true;
}

}  // namespace kv
