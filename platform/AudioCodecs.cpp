#include "platform/AudioCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/AvHandles.h"
#include "platform/FfmpegLog.h"
#include "platform/LittleEndian.h"
#include "platform/Resampler.h"

namespace kv {

namespace {

struct CatalogueRow {
  uint16_t tag;
  const char* encoders[2];
  const char* decoders[2];
  int maxFormatSize;
};

// Encoders and decoders by name, the first present of each pair is used.
const CatalogueRow kCatalogue[] = {
    {1, {"pcm_s16le", nullptr}, {"pcm_s16le", nullptr}, 16},
    {2, {"adpcm_ms", nullptr}, {"adpcm_ms", nullptr}, 50},
    {0x11, {"adpcm_ima_wav", nullptr}, {"adpcm_ima_wav", nullptr}, 20},
    {6, {"pcm_alaw", nullptr}, {"pcm_alaw", nullptr}, 18},
    {7, {"pcm_mulaw", nullptr}, {"pcm_mulaw", nullptr}, 18},
    {0x31, {"libgsm_ms", nullptr}, {"gsm_ms", "libgsm_ms"}, 20},
    {0x55, {"libmp3lame", "libshine"}, {"mp3float", "mp3"}, 30},
    {0x161, {"wmav2", nullptr}, {"wmav2", nullptr}, 28},
};

const AVCodec* firstEncoder(const CatalogueRow& r) {
  for (const char* n : r.encoders)
    if (n)
      if (const AVCodec* c = avcodec_find_encoder_by_name(n)) return c;
  return nullptr;
}
const AVCodec* firstDecoder(const CatalogueRow& r) {
  for (const char* n : r.decoders)
    if (n)
      if (const AVCodec* c = avcodec_find_decoder_by_name(n)) return c;
  return nullptr;
}

const CatalogueRow* rowOf(uint16_t tag) {
  for (const CatalogueRow& r : kCatalogue)
    if (r.tag == tag) return firstEncoder(r) && firstDecoder(r) ? &r : nullptr;
  return nullptr;
}

constexpr int kMaxExtra = int(kAudioFormatBlockSize) - 18;
constexpr uint32_t kMaxRate = uint32_t(kMaxSampleRate);

bool codedRate(uint32_t rate) {
  return rate >= kMinCodedRate && rate <= kMaxRate;
}

struct Wfx {
  uint16_t tag = 0, channels = 0;
  uint32_t rate = 0, avgBytes = 0;
  uint16_t blockAlign = 0, bits = 0, cbSize = 0;
  const uint8_t* extra = nullptr;
  int extraSize = 0;
  // The codec's own set-up bytes: the extra bytes, or in the extensible format those after its
  // 22 bytes of its own.
  const uint8_t* setup = nullptr;
  int setupSize = 0;
  // What the samples are: the tag itself, or the sub-format of the extensible format, whose
  // channel mask says which speaker each channel feeds (0: not said).
  uint16_t subTag = 0;
  uint64_t mask = 0;
  // A codec the extensible format names by a sub-format of its own (not a wave format tag).
  AVCodecID guidCodec = AV_CODEC_ID_NONE;
};

constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

// Sub-formats of the extensible format that name a codec outright, as other writers store them.
struct GuidCodec {
  uint8_t guid[16];
  AVCodecID codec;
};
const GuidCodec kGuidCodecs[] = {
    {{0xAF, 0x87, 0xFB, 0xA7, 0x02, 0x2D, 0xFB, 0x42, 0xA4, 0xD4, 0x05, 0xCD, 0x93, 0x84, 0x3B,
      0xDD},
     AV_CODEC_ID_EAC3},
    {{0x2C, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
      0xEA},
     AV_CODEC_ID_AC3},
    {{0x2B, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11, 0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB,
      0xEA},
     AV_CODEC_ID_MP2},
};

// The fields of a stored format of size bytes (the 128-byte block, or a whole "strf" chunk):
// its extra bytes are those the format counts, as far as the size holds them.
Wfx parse(const uint8_t* b, size_t size = kAudioFormatBlockSize) {
  Wfx f;
  if (size < 18) return f;
  f.tag = le16(b);
  f.channels = le16(b + 2);
  f.rate = le32(b + 4);
  f.avgBytes = le32(b + 8);
  f.blockAlign = le16(b + 12);
  f.bits = le16(b + 14);
  f.cbSize = le16(b + 16);
  f.extra = b + 18;
  f.extraSize = int(std::min<size_t>(f.cbSize, size - 18));
  f.setup = f.extra;
  f.setupSize = f.extraSize;
  f.subTag = f.tag;
  // The extensible format: valid bits, the channel mask, then a sub-format GUID whose first two
  // bytes are the format's tag and whose rest is fixed.
  static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  if (f.tag == kTagExtensible && f.extraSize >= 22 &&
      std::memcmp(f.extra + 8, kGuidTail, sizeof kGuidTail) == 0) {
    f.subTag = le16(f.extra + 6);
    f.mask = le32(f.extra + 2);
  } else if (f.tag == kTagExtensible && f.extraSize >= 22) {
    for (const GuidCodec& g : kGuidCodecs)
      if (std::memcmp(f.extra + 6, g.guid, 16) == 0) f.guidCodec = g.codec;
    if (f.guidCodec != AV_CODEC_ID_NONE) f.mask = le32(f.extra + 2);
  }
  if (f.tag == kTagExtensible && f.extraSize >= 22) {
    f.setup = f.extra + 22;
    f.setupSize = f.extraSize - 22;
  }
  return f;
}

void writeHeader(uint8_t* b, uint16_t tag, int channels, int rate, uint32_t avg, int align,
                 int bits, const uint8_t* extra, int extraSize) {
  std::memset(b, 0, kAudioFormatBlockSize);
  extraSize = std::clamp(extraSize, 0, kMaxExtra);
  put16(b, tag);
  put16(b + 2, uint32_t(channels));
  put32(b + 4, uint32_t(rate));
  put32(b + 8, avg);
  put16(b + 12, uint32_t(align));
  put16(b + 14, uint32_t(bits));
  put16(b + 16, uint32_t(extraSize));
  if (extra && extraSize > 0) std::memcpy(b + 18, extra, size_t(extraSize));
}

// PCM the conversions read and write: 8-bit unsigned, 16 or 32-bit signed, 1 to 8 channels.
bool isPcm(const Wfx& f) {
  return f.tag == 1 && f.channels >= 1 && f.channels <= 8 &&
         (f.bits == 8 || f.bits == 16 || f.bits == 32) && f.rate >= 1 && f.rate <= kMaxRate &&
         f.blockAlign == f.channels * (f.bits / 8);
}

AVSampleFormat pcmSampleFormat(const Wfx& f) {
  return f.bits == 8 ? AV_SAMPLE_FMT_U8 : f.bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
}

// The most channels a sound is taken with (what the channel layouts of libswresample name).
constexpr int kMaxChannels = 64;

// Uncompressed sound of any kind the conversions read: integer PCM of 8 (unsigned), 16, 24 or
// 32 bits, floating point of 32 or 64 bits, plain or in the extensible format, in any number of
// channels. 24-bit samples are widened to 32 bits on the way in.
bool isPcmInput(const Wfx& f) {
  const bool integer =
      f.subTag == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool floating = f.subTag == kTagFloat && (f.bits == 32 || f.bits == 64);
  return (integer || floating) && f.channels >= 1 && f.channels <= kMaxChannels && f.rate >= 1 &&
         f.rate <= kMaxRate && f.blockAlign == f.channels * (f.bits / 8);
}

AVSampleFormat pcmInputFormat(const Wfx& f) {
  if (f.subTag == kTagFloat) return f.bits == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL;
  return f.bits == 24 ? AV_SAMPLE_FMT_S32 : pcmSampleFormat(f);
}

// The layout of the mask's speakers, when it names count of them.
bool maskLayout(int count, uint64_t mask, AVChannelLayout& layout) {
  return mask && av_popcount64(mask) == count && av_channel_layout_from_mask(&layout, mask) == 0;
}

// The channel layout of count channels: the mask's speakers when it names that many, else the
// usual layout of that many channels.
void layoutOf(int count, uint64_t mask, AVChannelLayout& layout) {
  if (!maskLayout(count, mask, layout)) av_channel_layout_default(&layout, count);
}

// The decoder of a coded format (not a PCM one): the catalogue's for its tags, else the one
// libavcodec has for the tag as AVI and WAV files use it.
const AVCodec* decoderOf(const Wfx& f) {
  if (const CatalogueRow* row = rowOf(f.tag)) return firstDecoder(*row);
  if (f.guidCodec != AV_CODEC_ID_NONE) return avcodec_find_decoder(f.guidCodec);
  if (f.tag == kTagExtensible && f.subTag == kTagExtensible) return nullptr;  // an unknown one
  const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  const AVCodecID id = av_codec_get_id(tags, f.subTag);
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

using CodecPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

// Makes p the packet of size bytes of data, copied into buffer with the padding decoders read
// past their input.
void packetOf(AVPacket* p, std::vector<uint8_t>& buffer, const uint8_t* data, size_t size) {
  if (buffer.size() < size + AV_INPUT_BUFFER_PADDING_SIZE)
    buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(buffer.data(), data, size);
  std::memset(buffer.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  av_packet_unref(p);
  p->data = buffer.data();
  p->size = int(size);
}

// A decoder of codec c opened with what the format tells: rate, channels, block, bit rate and the
// codec's set-up bytes. The speakers are those the mask names; without a mask only the count is
// given, so that a codec whose stream says which speakers its channels feed (FLAC's 3.0 and quad)
// lays them out so, rather than as the usual layout of that many channels.
CodecPtr openDecoder(const Wfx& src, const AVCodec* c) {
  CodecPtr codec(avcodec_alloc_context3(c));
  if (!codec) return nullptr;
  AVCodecContext* x = codec.get();
  x->sample_rate = int(src.rate);
  if (!maskLayout(src.channels, src.mask, x->ch_layout)) {
    x->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
    x->ch_layout.nb_channels = src.channels;
  }
  x->block_align = src.blockAlign;
  x->bit_rate = int64_t(src.avgBytes) * 8;
  x->bits_per_coded_sample = src.bits;
  x->codec_tag = src.subTag;
  if (src.setupSize > 0) {
    x->extradata =
        static_cast<uint8_t*>(av_mallocz(size_t(src.setupSize) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!x->extradata) return nullptr;
    std::memcpy(x->extradata, src.setup, size_t(src.setupSize));
    x->extradata_size = src.setupSize;
  }
  if (avcodec_open2(x, c, nullptr) < 0) return nullptr;
  return codec;
}

// A bit rate a codec is comfortable with for the rate and channels.
int64_t defaultBitRate(uint16_t tag, int rate, int channels) {
  const int64_t perChannel = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
  (void)tag;
  return perChannel * channels;
}

// Block size of the ADPCM codecs for a rate: 256 bytes per channel at 11025 Hz, doubled for each
// doubling of the rate.
int adpcmBlockSize(int rate, int channels) {
  const int factor = rate >= 44100 ? 4 : rate >= 22050 ? 2 : 1;
  return 256 * channels * factor;
}

// Opens an encoder for the tag at the rate and channels given; the block alignment of ADPCM and
// the bit rate of the others follow the format when it names them.
CodecPtr openEncoder(const CatalogueRow& row, int rate, int channels, int blockAlign,
                     int64_t bitRate) {
  const AVCodec* codec = firstEncoder(row);
  if (!codec) return nullptr;
  CodecPtr c(avcodec_alloc_context3(codec));
  if (!c) return nullptr;
  c->sample_rate = rate;
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  if (codec->sample_fmts)
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = *f;
  // GSM 6.10 has one bit rate, which its encoder wants left unset.
  if (row.tag != 0x31)
    c->bit_rate = bitRate > 0 ? bitRate : defaultBitRate(row.tag, rate, channels);
  if (row.tag == 2 || row.tag == 0x11) {
    if (blockAlign <= 0) blockAlign = adpcmBlockSize(rate, channels);
    if (av_opt_set_int(c->priv_data, "block_size", blockAlign, 0) < 0) return nullptr;
  }
  c->time_base = AVRational{1, rate};
  if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
  return c;
}

// The rate and channels a codec takes for a PCM source: the source's own where offered.
void encoderShape(const CatalogueRow& row, int& rate, int& channels) {
  const AVCodec* codec = firstEncoder(row);
  if (row.tag == 0x31) {
    rate = 8000;  // GSM 6.10 is a telephone codec: 8000 Hz mono only
    channels = 1;
    return;
  }
  channels = std::clamp(channels, 1, 2);
  if (codec && codec->supported_samplerates) {
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      const int64_t distance = std::llabs(int64_t(*r) - rate);
      if (distance < bestDistance) {
        best = *r;
        bestDistance = distance;
      }
    }
    if (best) rate = best;
  }
  if (row.tag == 0x161) rate = std::clamp(rate, 8000, 48000);
}

// Writes the format block an encoder makes.
bool describeEncoder(const CatalogueRow& row, const AVCodecContext* c, uint8_t* dst) {
  const int channels = c->ch_layout.nb_channels;
  const int rate = c->sample_rate;
  uint8_t extra[kMaxExtra] = {};
  switch (row.tag) {
    case 1:
      writeHeader(dst, 1, channels, rate, uint32_t(rate * channels * 2), channels * 2, 16, nullptr,
                  0);
      return true;
    case 6:
    case 7:
      writeHeader(dst, row.tag, channels, rate, uint32_t(rate * channels), channels, 8, nullptr, 0);
      return true;
    case 2:
    case 0x11: {
      if (c->frame_size <= 0 || c->block_align <= 0) return false;
      const uint32_t avg = uint32_t(int64_t(rate) * c->block_align / c->frame_size);
      if (row.tag == 2) {
        if (c->extradata_size <= 0 || c->extradata_size > kMaxExtra) return false;
        writeHeader(dst, 2, channels, rate, avg, c->block_align, 4, c->extradata,
                    c->extradata_size);
      } else {
        put16(extra, uint32_t(c->frame_size));  // samples per block
        writeHeader(dst, 0x11, channels, rate, avg, c->block_align, 4, extra, 2);
      }
      return true;
    }
    case 0x31: {
      put16(extra, 320);  // samples per block
      writeHeader(dst, 0x31, channels, rate, uint32_t(rate * 65 / 320), 65, 0, extra, 2);
      return true;
    }
    case 0x55: {
      // MPEG Layer-3 extras: id, flags (padding as the standard has it), block size, frames per
      // block, codec delay.
      const bool mpeg1 = rate >= 32000;
      const int64_t blockSize = (mpeg1 ? 144 : 72) * c->bit_rate / rate;
      put16(extra, 1);
      put32(extra + 2, 0);
      put16(extra + 6, uint32_t(blockSize));
      put16(extra + 8, 1);
      put16(extra + 10, uint32_t(std::max(c->initial_padding, 0)));
      writeHeader(dst, 0x55, channels, rate, uint32_t(c->bit_rate / 8), 1, 0, extra, 12);
      return true;
    }
    case 0x161:
      if (c->block_align <= 0 || c->extradata_size > kMaxExtra) return false;
      writeHeader(dst, 0x161, channels, rate, uint32_t(c->bit_rate / 8), c->block_align, 16,
                  c->extradata, c->extradata_size);
      return true;
  }
  return false;
}

}  // namespace

std::vector<AudioCodecDriverInfo> AudioCodecDrivers() {
  quietFfmpegLog();
  std::vector<AudioCodecDriverInfo> list;
  int id = 0;
  for (const CatalogueRow& r : kCatalogue) {
    ++id;
    const AVCodec* enc = firstEncoder(r);
    const AVCodec* dec = firstDecoder(r);
    if (!enc || !dec) continue;  // a codec this build lacks is left out; the others stay
    AudioCodecDriverInfo d;
    d.driverId = id;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(dec->id);
    const QString longName =
        QString::fromUtf8(desc && desc->long_name ? desc->long_name : dec->name);
    if (r.tag == 1) {
      d.shortName = QStringLiteral("PCM");
      d.longName = QStringLiteral("PCM converter");
    } else {
      d.shortName = QString::fromUtf8(desc ? desc->name : dec->name);
      d.longName = longName;
    }
    d.copyright = QStringLiteral("libavcodec %1.%2.%3")
                      .arg(LIBAVCODEC_VERSION_MAJOR)
                      .arg(LIBAVCODEC_VERSION_MINOR)
                      .arg(LIBAVCODEC_VERSION_MICRO);
    d.licensing = QString::fromUtf8(avcodec_license());
    d.features = r.tag == 1 ? QStringLiteral("Rate, channel and sample size conversion")
                            : QStringLiteral("Encoder %1, decoder %2")
                                  .arg(QString::fromUtf8(enc->name), QString::fromUtf8(dec->name));
    AudioCodecTagInfo t;
    t.formatTag = r.tag;
    t.name = r.tag == 1 ? QStringLiteral("PCM") : longName.left(47);
    t.maxFormatSize = r.maxFormatSize;
    d.tags.push_back(t);
    list.push_back(std::move(d));
  }
  return list;
}

QString AudioFormatName(const uint8_t* format) {
  const Wfx f = parse(format);
  const QString tag = QStringLiteral("tag 0x%1").arg(f.tag, 4, 16, QLatin1Char('0'));
  QString name;
  if (f.subTag == 1 || f.subTag == kTagFloat) {
    name = QStringLiteral("PCM %1-bit%2")
               .arg(f.bits)
               .arg(f.subTag == kTagFloat ? QStringLiteral(" floating point") : QString());
  } else {
    const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
    const AVCodecID id =
        f.guidCodec != AV_CODEC_ID_NONE ? f.guidCodec : av_codec_get_id(tags, f.subTag);
    if (const AVCodecDescriptor* d = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id))
      name = QString::fromUtf8(d->long_name ? d->long_name : d->name);
  }
  if (name.isEmpty()) return tag;
  const QString channels =
      f.channels == 1 ? QStringLiteral("1 channel") : QStringLiteral("%1 channels").arg(f.channels);
  return name + QStringLiteral(", ") + channels + QStringLiteral(", ") + tag;
}

bool AudioCodecHasTag(uint16_t formatTag) {
  return rowOf(formatTag) != nullptr;
}

bool SuggestAudioFormat(uint16_t formatTag, const uint8_t* src, uint8_t* dst) {
  quietFfmpegLog();
  const CatalogueRow* row = rowOf(formatTag);
  if (!row || !src || !dst) return false;
  const Wfx s = parse(src);
  if (!isPcm(s)) return false;
  if (formatTag == 1) {
    writeHeader(dst, 1, s.channels, int(s.rate), s.rate * s.blockAlign, s.blockAlign, s.bits,
                nullptr, 0);
    return true;
  }
  int rate = int(s.rate);
  int channels = s.channels;
  encoderShape(*row, rate, channels);
  CodecPtr c = openEncoder(*row, rate, channels, 0, 0);
  if (!c) return false;
  uint8_t block[kAudioFormatBlockSize];
  if (!describeEncoder(*row, c.get(), block)) return false;
  std::memcpy(dst, block, kAudioFormatBlockSize);
  return true;
}

// ---- Conversion stream

namespace {

// libswresample turning samples of one layout into the output's PCM: rate, channels (mixed down
// or up) and sample format.
struct SwrStage {
  std::unique_ptr<SwrContext, SwrFree> swr;
  bool ready = false;
  int inFormat = -1, inRate = 0, inChannels = 0;
  int outFormat = -1, outRate = 0, outChannels = 0;
  uint64_t inMask = 0;

  // inMask: the input's speakers (0: the usual layout of inChannels channels).
  bool setup(AVSampleFormat inFormat_, int inRate_, int inChannels_, uint64_t inMask_,
             AVSampleFormat outFormat_, int outRate_, int outChannels_) {
    ready = false;
    AVChannelLayout inLayout, outLayout;
    layoutOf(inChannels_, inMask_, inLayout);
    av_channel_layout_default(&outLayout, outChannels_);
    SwrContext* s = nullptr;
    const int r = swr_alloc_set_opts2(&s, &outLayout, outFormat_, outRate_, &inLayout, inFormat_,
                                      inRate_, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    swr.reset(s);
    if (r < 0 || !s) return false;
    // Any other layout is mixed down with the library's standard matrix. Mono to stereo copies the
    // channel, stereo to mono averages the two, as the program's own PCM conversion does (the
    // library's default would lower the level by 3 dB).
    if (inChannels_ == 1 && outChannels_ == 2) {
      const double m[2] = {1.0, 1.0};
      swr_set_matrix(s, m, 1);
    } else if (inChannels_ == 2 && outChannels_ == 1) {
      const double m[2] = {0.5, 0.5};
      swr_set_matrix(s, m, 2);
    }
    if (swr_init(s) < 0) {
      swr.reset();
      return false;
    }
    ready = true;
    inFormat = inFormat_;
    inRate = inRate_;
    inChannels = inChannels_;
    inMask = inMask_;
    outFormat = outFormat_;
    outRate = outRate_;
    outChannels = outChannels_;
    return true;
  }
  // Starts afresh with the same formats (after a flush): nothing of the sound before is held.
  bool reset() {
    return !ready || setup(AVSampleFormat(inFormat), inRate, inChannels, inMask,
                           AVSampleFormat(outFormat), outRate, outChannels);
  }
  // Set up for a decoded frame's layout, unless it is set up for it already.
  bool follow(const AVFrame* f, AVSampleFormat out, int rate, int channels) {
    const int count = f->ch_layout.nb_channels;
    const uint64_t mask = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
    if (ready && inFormat == f->format && inRate == f->sample_rate && inChannels == count &&
        inMask == mask)
      return true;
    return count >= 1 && f->sample_rate >= 1 &&
           setup(AVSampleFormat(f->format), f->sample_rate, count, mask, out, rate, channels);
  }
  // Converts samples (null data: what the resampler still holds) and appends them to out, whose
  // sample frames are align bytes.
  bool convert(const uint8_t* const* data, int samples, size_t align, std::vector<uint8_t>& out) {
    const int room = swr_get_out_samples(swr.get(), samples);
    if (room < 0) return false;
    if (room == 0) return true;
    const size_t old = out.size();
    out.resize(old + size_t(room) * align);
    uint8_t* o = out.data() + old;
    const int got = swr_convert(swr.get(), &o, room, const_cast<const uint8_t**>(data), samples);
    if (got < 0) {
      out.resize(old);
      return false;
    }
    out.resize(old + size_t(got) * align);
    return true;
  }
};

}  // namespace

struct AudioConverter::Impl {
  enum class Mode { None, Pcm, Decode, Encode } mode = Mode::None;
  uint8_t srcBlock[kAudioFormatBlockSize] = {};
  uint8_t dstBlock[kAudioFormatBlockSize] = {};
  Wfx src, dst;
  const CatalogueRow* row = nullptr;

  CodecPtr codec;
  std::unique_ptr<AVCodecParserContext, ParserFree> parser;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<AVFrame, FrameFree> frame;
  SwrStage stage;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  const AVCodec* decoder = nullptr;
  bool widen24 = false;          // PCM input of 24-bit samples, widened to 32 bits
  std::vector<int32_t> widened;  // the input so widened
  size_t unit = 0;  // decoding: bytes of one packet unit (0: a parser splits the input)
  size_t unitsPerPacket = 1;
  int frameSize = 0;  // encoding: samples per codec frame
  int64_t nextPts = 0;
  std::vector<uint8_t> packetBuffer;
  std::vector<uint8_t> parseBuffer;
  uint8_t** fifoIn = nullptr;  // samples on their way into the fifo
  int fifoInCapacity = 0;

  ~Impl() { freeFifoIn(); }
  void freeFifoIn() {
    if (fifoIn) av_freep(&fifoIn[0]);
    av_freep(&fifoIn);
    fifoInCapacity = 0;
  }

  bool startCodec();
  bool resetSwr() { return stage.reset(); }
  bool pushToFifo(const uint8_t* input, int frames);
  bool setupSwr(AVSampleFormat inFormat, int inRate, int inChannels, uint64_t inMask,
                AVSampleFormat outFormat, int outRate, int outChannels) {
    return stage.setup(inFormat, inRate, inChannels, inMask, outFormat, outRate, outChannels);
  }
  bool resampleToOutput(const uint8_t* const* data, int samples, std::vector<uint8_t>& out) {
    return stage.convert(data, samples, dst.blockAlign, out);
  }
  bool decodePacket(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  bool drainDecoder(std::vector<uint8_t>& out);
  bool encodeFrames(bool final, std::vector<uint8_t>& out);
  bool receivePackets(std::vector<uint8_t>& out);
};

AudioConverter::AudioConverter() : d_(std::make_unique<Impl>()) {}
AudioConverter::~AudioConverter() = default;

bool AudioConverter::isOpen() const {
  return d_->mode != Impl::Mode::None;
}
void AudioConverter::close() {
  d_ = std::make_unique<Impl>();
}

bool AudioConverter::Impl::startCodec() {
  codec.reset();
  parser.reset();
  nextPts = 0;
  if (mode == Mode::Decode) {
    const AVCodec* c = decoder;
    if (!c) return false;
    codec = openDecoder(src, c);
    if (!codec) return false;
    if (src.tag == 0x55) {
      parser.reset(av_parser_init(c->id));
      if (!parser) return false;
      unit = 0;
    } else if (src.tag == 6 || src.tag == 7) {
      unit = src.channels;
      unitsPerPacket = 4096;
    } else if (row) {
      unit = src.blockAlign;
      unitsPerPacket = 1;
    } else if ((parser =
                    std::unique_ptr<AVCodecParserContext, ParserFree>(av_parser_init(c->id)))) {
      unit = 0;  // frames of their own length (MPEG audio, AC-3): the parser finds them
    } else {
      // Blocks of the format's alignment, several to a packet.
      unit = std::max<size_t>(src.blockAlign, 1);
      unitsPerPacket = std::max<size_t>(4096 / unit, 1);
    }
    return true;
  }
  if (mode == Mode::Encode) {
    int64_t bitRate = int64_t(dst.avgBytes) * 8;
    codec = openEncoder(*row, int(dst.rate), dst.channels, dst.blockAlign, bitRate);
    if (!codec) return false;
    // The encoder must make the block the format describes, or the stream would not match it.
    if ((dst.tag == 2 || dst.tag == 0x11 || dst.tag == 0x31 || dst.tag == 0x161) &&
        codec->block_align != dst.blockAlign)
      return false;
    frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
    fifo.reset(av_audio_fifo_alloc(codec->sample_fmt, codec->ch_layout.nb_channels, frameSize * 2));
    if (!fifo) return false;
    frame->nb_samples = frameSize;
    frame->format = codec->sample_fmt;
    frame->sample_rate = codec->sample_rate;
    av_channel_layout_uninit(&frame->ch_layout);
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0) return false;
    return true;
  }
  return true;
}

bool AudioConverter::open(const uint8_t* srcFormat, const uint8_t* dstFormat) {
  close();
  quietFfmpegLog();
  if (!srcFormat || !dstFormat) return false;
  Impl& d = *d_;
  std::memcpy(d.srcBlock, srcFormat, kAudioFormatBlockSize);
  std::memcpy(d.dstBlock, dstFormat, kAudioFormatBlockSize);
  d.src = parse(d.srcBlock);
  d.dst = parse(d.dstBlock);
  const bool srcPcm = isPcm(d.src), dstPcm = isPcm(d.dst);
  d.packet.reset(av_packet_alloc());
  d.frame.reset(av_frame_alloc());
  if (!d.packet || !d.frame) return false;
  bool ok = false;
  if (dstPcm && isPcmInput(d.src)) {
    d.mode = Impl::Mode::Pcm;
    d.widen24 = d.src.bits == 24;
    ok = d.setupSwr(pcmInputFormat(d.src), int(d.src.rate), d.src.channels, d.src.mask,
                    pcmSampleFormat(d.dst), int(d.dst.rate), d.dst.channels);
  } else if (dstPcm && d.src.subTag != 1 && d.src.subTag != kTagFloat) {
    d.row = rowOf(d.src.tag);
    d.decoder = decoderOf(d.src);
    const bool sane = d.src.channels >= 1 && d.src.channels <= kMaxChannels && d.src.rate >= 1 &&
                      d.src.rate <= kMaxRate;
    const bool needsBlock = d.row && d.src.tag != 0x55 && d.src.tag != 6 && d.src.tag != 7;
    if (d.decoder && sane && (!needsBlock || d.src.blockAlign > 0)) {
      d.mode = Impl::Mode::Decode;
      ok = d.startCodec();
    }
  } else if (srcPcm && d.dst.tag != 1) {
    d.row = rowOf(d.dst.tag);
    if (d.row && d.dst.channels >= 1 && d.dst.channels <= 2 && d.dst.rate >= 1 &&
        d.dst.rate <= kMaxRate) {
      d.mode = Impl::Mode::Encode;
      ok = d.startCodec();
      if (ok)
        ok = d.setupSwr(pcmSampleFormat(d.src), int(d.src.rate), d.src.channels, 0,
                        d.codec->sample_fmt, d.codec->sample_rate, d.codec->ch_layout.nb_channels);
    }
  }
  if (!ok) close();
  return ok;
}

size_t AudioConverter::outputSizeFor(size_t inputSize, bool final) const {
  const Impl& d = *d_;
  const size_t dstAlign = d.dst.blockAlign ? d.dst.blockAlign : 1;
  switch (d.mode) {
    case Impl::Mode::None:
      return 0;
    case Impl::Mode::Pcm: {
      const size_t frames = inputSize / d.src.blockAlign;
      if (frames == 0 && !final) return 0;
      const int out =
          swr_get_out_samples(d.stage.swr.get(), int(std::min<size_t>(frames, INT32_MAX / 2)));
      return size_t(std::max(out, 0) + 1) * dstAlign;
    }
    case Impl::Mode::Decode: {
      const size_t units = d.unit ? inputSize / d.unit : inputSize;
      if (units == 0 && !final) return 0;
      // A generous bound: no codec here expands its input more than 64 times at equal rates.
      const double ratio = double(d.dst.rate) / double(d.src.rate) + 1.0;
      return size_t(double(inputSize + 4096) * 64.0 * ratio) * dstAlign;
    }
    case Impl::Mode::Encode: {
      const size_t frames = inputSize / d.src.blockAlign;
      const double ratio = double(d.codec->sample_rate) / double(d.src.rate);
      const double samples = double(av_audio_fifo_size(d.fifo.get())) + double(frames) * ratio;
      if (samples < d.frameSize && !final) return 0;
      const size_t packets = size_t(samples / d.frameSize) + 2;
      const size_t perPacket = d.codec->block_align > 0
                                   ? size_t(d.codec->block_align)
                                   : size_t(d.frameSize) * d.dst.channels * 2 + 7200;
      return packets * perPacket;
    }
  }
  return 0;
}

bool AudioConverter::Impl::drainDecoder(std::vector<uint8_t>& out) {
  AVFrame* f = frame.get();
  for (;;) {
    const int r = avcodec_receive_frame(codec.get(), f);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return true;  // a damaged packet gives no sound; the stream goes on
    if (!stage.follow(f, pcmSampleFormat(dst), int(dst.rate), dst.channels)) {
      av_frame_unref(f);
      return false;
    }
    const bool ok = resampleToOutput(f->extended_data, f->nb_samples, out);
    av_frame_unref(f);
    if (!ok) return false;
  }
}

bool AudioConverter::Impl::decodePacket(const uint8_t* data, size_t size,
                                        std::vector<uint8_t>& out) {
  if (size == 0) return true;
  AVPacket* p = packet.get();
  packetOf(p, packetBuffer, data, size);
  // A damaged packet is passed over, as decoders do with damaged sound; the rest still plays.
  const int r = avcodec_send_packet(codec.get(), p);
  if (r == AVERROR(EAGAIN)) {
    if (!drainDecoder(out)) return false;
    avcodec_send_packet(codec.get(), p);
  }
  return drainDecoder(out);
}

bool AudioConverter::Impl::pushToFifo(const uint8_t* input, int frames) {
  const int room = swr_get_out_samples(stage.swr.get(), frames);
  if (room < 0) return false;
  if (room == 0) return true;
  if (room > fifoInCapacity) {
    freeFifoIn();
    if (av_samples_alloc_array_and_samples(&fifoIn, nullptr, codec->ch_layout.nb_channels, room,
                                           codec->sample_fmt, 0) < 0) {
      fifoIn = nullptr;
      return false;
    }
    fifoInCapacity = room;
  }
  const uint8_t* in[1] = {input};
  const int got = swr_convert(stage.swr.get(), fifoIn, room, input ? in : nullptr, frames);
  if (got < 0) return false;
  return got == 0 || av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(fifoIn), got) == got;
}

bool AudioConverter::Impl::receivePackets(std::vector<uint8_t>& out) {
  AVPacket* p = packet.get();
  for (;;) {
    const int r = avcodec_receive_packet(codec.get(), p);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    out.insert(out.end(), p->data, p->data + p->size);
    av_packet_unref(p);
  }
}

bool AudioConverter::Impl::encodeFrames(bool final, std::vector<uint8_t>& out) {
  AVAudioFifo* q = fifo.get();
  AVFrame* f = frame.get();
  for (;;) {
    const int have = av_audio_fifo_size(q);
    if (have == 0 || (have < frameSize && !final)) break;
    if (!f->buf[0] && av_frame_get_buffer(f, 0) < 0) return false;
    if (av_frame_make_writable(f) < 0) return false;
    const int take = std::min(have, frameSize);
    if (av_audio_fifo_read(q, reinterpret_cast<void**>(f->extended_data), take) != take)
      return false;
    const bool variable = codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    const bool smallLast = codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    if (take < frameSize && !variable && !smallLast) {
      // The last block of a block codec: the missing samples are silence.
      av_samples_set_silence(f->extended_data, take, frameSize - take, codec->ch_layout.nb_channels,
                             AVSampleFormat(f->format));
      f->nb_samples = frameSize;
    } else {
      f->nb_samples = take;
    }
    f->pts = nextPts;
    nextPts += f->nb_samples;
    const int r = avcodec_send_frame(codec.get(), f);
    f->nb_samples = frameSize;
    if (r < 0) return false;
    if (!receivePackets(out)) return false;
  }
  return true;
}

bool AudioConverter::convert(const uint8_t* input, size_t inputSize, bool final, size_t& consumed,
                             std::vector<uint8_t>& output) {
  consumed = 0;
  Impl& d = *d_;
  if (d.mode == Impl::Mode::None) return false;
  if (!input) inputSize = 0;
  const size_t start = output.size();
  bool ok = true;
  switch (d.mode) {
    case Impl::Mode::None:
      return false;
    case Impl::Mode::Pcm: {
      const size_t frames = std::min<size_t>(inputSize / d.src.blockAlign, INT32_MAX / 4);
      const uint8_t* in[1] = {input};
      if (d.widen24) {
        // Each 24-bit sample as the top three bytes of a 32-bit one.
        const size_t samples = frames * d.src.channels;
        d.widened.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
          const uint8_t* b = input + 3 * i;
          d.widened[i] = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24);
        }
        in[0] = reinterpret_cast<const uint8_t*>(d.widened.data());
      }
      ok = d.resampleToOutput(in, int(frames), output);
      consumed = frames * d.src.blockAlign;
      if (ok && final) {
        ok = d.resampleToOutput(nullptr, 0, output);
        if (ok) ok = d.resetSwr();
      }
      break;
    }
    case Impl::Mode::Decode: {
      if (d.unit > 0) {
        const size_t whole = inputSize / d.unit * d.unit;
        const size_t step = d.unit * d.unitsPerPacket;
        for (size_t at = 0; ok && at < whole; at += step)
          ok = d.decodePacket(input + at, std::min(step, whole - at), output);
        consumed = whole;
      } else {
        // The parser reads ahead of its input: it gets a copy with the padding it needs.
        d.parseBuffer.assign(input, input + inputSize);
        d.parseBuffer.resize(inputSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        input = d.parseBuffer.data();
        size_t at = 0;
        while (ok && at < inputSize) {
          uint8_t* data = nullptr;
          int size = 0;
          const int rest = int(std::min<size_t>(inputSize - at, INT32_MAX / 2));
          const int used = av_parser_parse2(d.parser.get(), d.codec.get(), &data, &size, input + at,
                                            rest, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
          if (used < 0) break;
          at += size_t(used);
          if (size > 0) ok = d.decodePacket(data, size_t(size), output);
          if (used == 0 && size == 0) break;
        }
        consumed = inputSize;
      }
      if (ok && final) {
        if (d.parser) {
          for (int guard = 0; ok && guard < 1024; ++guard) {
            uint8_t* data = nullptr;
            int size = 0;
            av_parser_parse2(d.parser.get(), d.codec.get(), &data, &size, nullptr, 0,
                             AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (size <= 0) break;
            ok = d.decodePacket(data, size_t(size), output);
          }
        }
        if (ok) {
          avcodec_send_packet(d.codec.get(), nullptr);
          ok = d.drainDecoder(output);
        }
        if (ok && d.stage.ready) ok = d.resampleToOutput(nullptr, 0, output);
        if (ok) ok = d.startCodec() && d.resetSwr();
      }
      break;
    }
    case Impl::Mode::Encode: {
      const size_t frames = std::min<size_t>(inputSize / d.src.blockAlign, INT32_MAX / 4);
      consumed = frames * d.src.blockAlign;
      if (frames > 0) ok = d.pushToFifo(input, int(frames));
      // What the resampler still holds goes in before the last block.
      if (ok && final) ok = d.pushToFifo(nullptr, 0);
      if (ok) ok = d.encodeFrames(final, output);
      if (ok && final) {
        ok = avcodec_send_frame(d.codec.get(), nullptr) >= 0 && d.receivePackets(output);
        av_audio_fifo_reset(d.fifo.get());
        if (ok) ok = d.startCodec() && d.resetSwr();
      }
      break;
    }
  }
  if (!ok) {
    output.resize(start);
    consumed = 0;
  }
  return ok;
}

// ---- Sound track

struct SoundTrackDecoder::Impl {
  std::vector<uint8_t> stored;  // the format as stored; src.extra points into it
  Wfx src, dst;
  const AVCodec* decoder = nullptr;
  // How chunks become packets: a frame a chunk, a parser finding the frames in the bytes, or
  // whole blocks of the format's alignment.
  enum class Framing { Chunk, Parser, Units } framing = Framing::Chunk;
  size_t unit = 1, unitsPerPacket = 1;
  double samplesPerByte = 0;
  bool opened = false;

  CodecPtr codec;
  std::unique_ptr<AVCodecParserContext, ParserFree> parser;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<AVFrame, FrameFree> frame;
  SwrStage stage;

  int64_t wanted = -1;    // the sample frame the next sound given out is; -1: giving out
  int64_t next = -1;      // the place of the sound after the last decoded frame; -1: not known
  int64_t first = -1;     // the place of the first sound decoded since the start
  int64_t parseBase = 0;  // the track byte the parser's input began at (-1: none yet)
  int64_t parsed = 0;     // bytes the parser has taken since
  std::vector<uint8_t> pending;                    // units: the bytes short of a whole unit
  int64_t pendingByte = 0;                         // the track byte of the first of them
  std::deque<std::pair<int64_t, int64_t>> starts;  // recent chunks: first byte, sample
  std::vector<uint8_t> packetBuffer, parseBuffer, silence;
  bool outgrown = false;  // a block's conversion would have given more than kMaxConvertedBlock

  bool start() {
    codec = openDecoder(src, decoder);
    parser.reset(framing == Framing::Parser ? av_parser_init(decoder->id) : nullptr);
    stage = SwrStage();
    next = -1;
    first = -1;
    parseBase = -1;
    parsed = 0;
    pending.clear();
    starts.clear();
    return codec && (framing != Framing::Parser || parser);
  }
  // Where the sound of a frame starting at a byte of the track lies: at a constant rate the place
  // its byte gives, on the grid of the codec's frames of frameSamples (a byte lasts more than a
  // sample); else the sample of the chunk starting there; -1 when not known.
  int64_t placeAt(int64_t byte, int frameSamples = 0) const {
    if (samplesPerByte > 0) {
      double place = double(byte) * samplesPerByte;
      if (frameSamples > 0) place = std::round(place / frameSamples) * frameSamples;
      return place >= 0 && place < 9e18 ? int64_t(std::llround(place)) : -1;
    }
    for (auto it = starts.rbegin(); it != starts.rend(); ++it)
      if (it->first == byte) return it->second;
    return -1;
  }
  bool send(const uint8_t* data, size_t size, int64_t place, std::vector<uint8_t>& out);
  bool drain(std::vector<uint8_t>& out);
  bool convert(const uint8_t* const* data, int samples, std::vector<uint8_t>& out);
  bool give(AVFrame* f, std::vector<uint8_t>& out);
  bool giveSilence(const AVFrame* f, int count, std::vector<uint8_t>& out);
};

bool SoundTrackDecoder::Impl::send(const uint8_t* data, size_t size, int64_t place,
                                   std::vector<uint8_t>& out) {
  if (size == 0) return true;
  if (size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return true;  // no real frame
  AVPacket* p = packet.get();
  packetOf(p, packetBuffer, data, size);
  p->pts = place >= 0 ? place : AV_NOPTS_VALUE;
  // A damaged frame is passed over, as decoders do with damaged sound; the rest still plays.
  if (avcodec_send_packet(codec.get(), p) == AVERROR(EAGAIN)) {
    if (!drain(out)) return false;
    avcodec_send_packet(codec.get(), p);
  }
  return drain(out);
}

bool SoundTrackDecoder::Impl::drain(std::vector<uint8_t>& out) {
  AVFrame* f = frame.get();
  for (;;) {
    const int r = avcodec_receive_frame(codec.get(), f);
    if (r < 0) return true;  // wants more, has ended, or could not decode a frame
    const bool ok = give(f, out);
    av_frame_unref(f);
    if (!ok) return false;
  }
}

// Converts decoded samples (null data: what the resampler holds) to the output, unless that would
// give more than kMaxConvertedBlock bytes: the rates are too far apart for the blocks the codec
// gives, and nothing of the sound is converted.
bool SoundTrackDecoder::Impl::convert(const uint8_t* const* data, int samples,
                                      std::vector<uint8_t>& out) {
  const int room = swr_get_out_samples(stage.swr.get(), samples);
  if (room < 0 || size_t(room) > kMaxConvertedBlock / dst.blockAlign) {
    outgrown = true;
    return false;
  }
  return stage.convert(data, samples, dst.blockAlign, out);
}

bool SoundTrackDecoder::Impl::giveSilence(const AVFrame* f, int count, std::vector<uint8_t>& out) {
  const AVSampleFormat format = AVSampleFormat(f->format);
  const int channels = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t planeBytes =
      size_t(count) * size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : channels);
  const int planes = planar ? channels : 1;
  silence.resize(planeBytes * size_t(planes));
  std::vector<uint8_t*> p(static_cast<size_t>(planes));
  for (int i = 0; i < planes; ++i) p[size_t(i)] = silence.data() + size_t(i) * planeBytes;
  av_samples_set_silence(p.data(), 0, count, channels, format);
  return convert(p.data(), count, out);
}

bool SoundTrackDecoder::Impl::give(AVFrame* f, std::vector<uint8_t>& out) {
  const int n = f->nb_samples;
  if (n <= 0 || f->sample_rate <= 0) return true;
  // Places count samples at the track's rate; a codec that gives another rate (AAC with its
  // bandwidth extension) is counted over.
  const double perSample = double(src.rate) / double(f->sample_rate);
  const int64_t length = int64_t(std::llround(double(n) * perSample));
  const int64_t place = f->pts != AV_NOPTS_VALUE ? f->pts : next;
  next = place >= 0 ? place + length : -1;
  if (first < 0) first = place;
  if (!stage.follow(f, pcmSampleFormat(dst), int(dst.rate), dst.channels)) return false;
  int skip = 0;
  if (wanted >= 0) {
    // Sound that only fills the codec, or whose place is not known, is not given out.
    if (place < 0 || place + length <= wanted) return true;
    if (place > wanted) {
      // The sound starts after the sample asked for: silence up to it (at most a second).
      const int64_t gap = std::min<int64_t>(place - wanted, src.rate);
      const int count = int(std::llround(double(gap) / perSample));
      if (count > 0 && !giveSilence(f, count, out)) return false;
    } else {
      skip = int(std::clamp<int64_t>(std::llround(double(wanted - place) / perSample), 0, n));
    }
    wanted = -1;
  }
  const AVSampleFormat format = AVSampleFormat(f->format);
  const int channels = f->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t offset =
      size_t(skip) * size_t(av_get_bytes_per_sample(format)) * size_t(planar ? 1 : channels);
  std::vector<const uint8_t*> planes(size_t(planar ? channels : 1));
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = f->extended_data[i] + offset;
  return convert(planes.data(), n - skip, out);
}

SoundTrackDecoder::SoundTrackDecoder() : d_(std::make_unique<Impl>()) {}
SoundTrackDecoder::~SoundTrackDecoder() = default;

bool SoundTrackDecoder::isOpen() const {
  return d_->opened;
}

void SoundTrackDecoder::close() {
  d_ = std::make_unique<Impl>();
}

bool SoundTrackDecoder::open(const uint8_t* format, size_t formatSize, const uint8_t* pcm,
                             double samplesPerByte) {
  close();
  quietFfmpegLog();
  if (!format || !pcm || formatSize < 18) return false;
  Impl& d = *d_;
  d.stored.assign(format, format + formatSize);
  d.src = parse(d.stored.data(), d.stored.size());
  d.dst = parse(pcm);
  const Wfx& s = d.src;
  if (!isPcm(d.dst) || d.dst.channels > 2 || d.dst.bits == 32) return false;
  if (s.subTag == 1 || s.subTag == kTagFloat) return false;  // uncompressed: nothing to decode
  if (s.channels < 1 || s.channels > kMaxChannels || !codedRate(s.rate)) return false;
  d.decoder = decoderOf(s);
  if (!d.decoder) return false;
  const CatalogueRow* row = rowOf(s.tag);
  const AVCodecID id = d.decoder->id;
  if ((id == AV_CODEC_ID_AAC && s.setupSize > 0) || id == AV_CODEC_ID_FLAC ||
      id == AV_CODEC_ID_VORBIS) {
    // Raw frames, one a chunk, as their muxers store them (no start codes to find them by).
    d.framing = Impl::Framing::Chunk;
  } else if (s.tag == 0x55) {
    d.framing = Impl::Framing::Parser;
  } else if (s.tag == 6 || s.tag == 7) {
    d.framing = Impl::Framing::Units;
    d.unit = s.channels;
    d.unitsPerPacket = 4096;
  } else if (row) {
    if (s.blockAlign == 0) return false;
    d.framing = Impl::Framing::Units;
    d.unit = s.blockAlign;
  } else if (std::unique_ptr<AVCodecParserContext, ParserFree>(av_parser_init(id))) {
    d.framing = Impl::Framing::Parser;  // MPEG audio, AC-3, E-AC-3, DTS, AAC in ADTS
  } else {
    d.framing = Impl::Framing::Units;
    d.unit = std::max<size_t>(s.blockAlign, 1);
    d.unitsPerPacket = std::max<size_t>(4096 / d.unit, 1);
  }
  d.samplesPerByte = std::isfinite(samplesPerByte) && samplesPerByte > 0 ? samplesPerByte : 0;
  d.packet.reset(av_packet_alloc());
  d.frame.reset(av_frame_alloc());
  if (!d.packet || !d.frame || !d.start()) {
    close();
    return false;
  }
  d.wanted = -1;
  d.opened = true;
  return true;
}

bool SoundTrackDecoder::decodes(const uint8_t* format, size_t formatSize) {
  if (!format || formatSize < 18) return false;
  const Wfx s = parse(format, formatSize);
  uint8_t pcm[kAudioFormatBlockSize];
  const int rate = s.rate >= 1 && s.rate <= kMaxRate ? int(s.rate) : 44100;
  writeHeader(pcm, 1, 2, rate, uint32_t(rate) * 4, 4, 16, nullptr, 0);
  SoundTrackDecoder probe;
  return probe.open(format, formatSize, pcm, 0);
}

void SoundTrackDecoder::restart(int64_t wanted) {
  Impl& d = *d_;
  if (!d.opened) return;
  if (!d.start()) d.opened = false;
  // From the start everything decoded is given out as it comes, as a decode of the whole track
  // has it (a codec may give nothing for its first frame).
  d.wanted = wanted > 0 ? wanted : -1;
}

void SoundTrackDecoder::goOnTo(int64_t wanted) {
  Impl& d = *d_;
  if (!d.opened) return;
  // The codec keeps its state; what the resampler holds is sound from before and goes.
  d.stage = SwrStage();
  d.wanted = wanted > 0 ? wanted : -1;
}

bool SoundTrackDecoder::needsWholeTrack() const {
  // Yamaha and OKI ADPCM step each predictor on from the one before, with no block header that
  // sets it again and no decay that lets a wrong start fade (as G.726 and G.722 have).
  const AVCodecID id = d_->decoder ? d_->decoder->id : AV_CODEC_ID_NONE;
  return id == AV_CODEC_ID_ADPCM_YAMAHA || id == AV_CODEC_ID_ADPCM_IMA_OKI;
}

bool SoundTrackDecoder::decode(const uint8_t* data, size_t size, int64_t sample, int64_t byte,
                               std::vector<uint8_t>& out) {
  Impl& d = *d_;
  if (!d.opened) return false;
  if (!data || size == 0) return true;  // an empty chunk holds no sound
  if (sample >= 0) {
    d.starts.emplace_back(byte, sample);
    if (d.starts.size() > 64) d.starts.pop_front();
  }
  const size_t start = out.size();
  bool ok = true;
  switch (d.framing) {
    case Impl::Framing::Chunk:
      ok = d.send(data, size, d.samplesPerByte == 0 && sample >= 0 ? sample : d.placeAt(byte), out);
      break;
    case Impl::Framing::Units: {
      if (d.pending.empty()) d.pendingByte = byte;
      d.pending.insert(d.pending.end(), data, data + size);
      const size_t whole = d.pending.size() / d.unit * d.unit;
      const size_t step = d.unit * d.unitsPerPacket;
      for (size_t at = 0; ok && at < whole; at += step)
        ok = d.send(d.pending.data() + at, std::min(step, whole - at),
                    d.placeAt(d.pendingByte + int64_t(at)), out);
      d.pending.erase(d.pending.begin(), d.pending.begin() + ptrdiff_t(whole));
      d.pendingByte += int64_t(whole);
      break;
    }
    case Impl::Framing::Parser: {
      if (d.parseBase < 0) d.parseBase = byte;
      // The parser reads ahead of its input: it gets a copy with the padding it needs.
      d.parseBuffer.assign(data, data + size);
      d.parseBuffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      size_t at = 0;
      while (ok && at < size) {
        uint8_t* frameData = nullptr;
        int frameSize = 0;
        const int rest = int(std::min<size_t>(size - at, INT32_MAX / 2));
        const int used =
            av_parser_parse2(d.parser.get(), d.codec.get(), &frameData, &frameSize,
                             d.parseBuffer.data() + at, rest, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        at += size_t(used);
        d.parsed += used;
        // A frame the parser gives out ends where its input was taken up to.
        if (frameSize > 0)
          ok = d.send(frameData, size_t(frameSize),
                      d.placeAt(d.parseBase + d.parsed - frameSize, d.parser->duration), out);
        if (used == 0 && frameSize == 0) break;
      }
      break;
    }
  }
  if (!ok) out.resize(start);
  return ok;
}

int64_t SoundTrackDecoder::firstPlace() const {
  return d_->first;
}

bool SoundTrackDecoder::finish(std::vector<uint8_t>& out) {
  Impl& d = *d_;
  if (!d.opened) return false;
  bool ok = true;
  if (d.parser) {
    // What the parser still holds: the last frames.
    for (int guard = 0; ok && guard < 1024; ++guard) {
      uint8_t* frameData = nullptr;
      int frameSize = 0;
      av_parser_parse2(d.parser.get(), d.codec.get(), &frameData, &frameSize, nullptr, 0,
                       AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (frameSize <= 0) break;
      ok = d.send(frameData, size_t(frameSize),
                  d.placeAt(d.parseBase + d.parsed - frameSize, d.parser->duration), out);
    }
  }
  // Then what the codec holds back (a part unit at the end of a stream cannot be decoded).
  if (ok) {
    avcodec_send_packet(d.codec.get(), nullptr);
    ok = d.drain(out);
  }
  if (ok && d.stage.ready) ok = d.convert(nullptr, 0, out);
  return ok;
}

bool SoundTrackDecoder::outgrown() const {
  return d_->outgrown;
}

}  // namespace kv
