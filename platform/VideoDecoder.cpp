#include "platform/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/AvHandles.h"
#include "platform/DecodedPicture.h"
#include "platform/FfmpegLog.h"
#include "platform/LittleEndian.h"
#include "platform/YuvConvert.h"

namespace kv {

namespace {

// One thread by default: extra decoding threads each hold pictures back, which random access
// (scrubbing, stills) would pay for on every seek.
std::atomic<int> gDefaultThreads{1};

constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

// Formats that swscale knows only under their old full-range names.
AVPixelFormat plainFormat(AVPixelFormat f, bool& fullRange) {
  switch (f) {
    case AV_PIX_FMT_YUVJ420P:
      fullRange = true;
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      fullRange = true;
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      fullRange = true;
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      fullRange = true;
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      fullRange = true;
      return AV_PIX_FMT_YUV411P;
    default:
      return f;
  }
}

void scaleInto(SwsContext* c, const uint8_t* const src[], const int srcStride[], int srcHeight,
               std::vector<uint8_t>& roomy, uint8_t* bits, int stride, int width, int height) {
  // The vector converters of libswscale write whole groups of 8 or 16 pixels: rows whose width is
  // not a multiple of 16 get bytes written past their last pixel (past the end of the buffer on the
  // last row), or, when the stride leaves no room for a group, their last pixels are not converted
  // at all. Such targets are converted into rows with room for a whole group, then copied.
  if (width % 16 == 0) {
    uint8_t* dst[4] = {bits, nullptr, nullptr, nullptr};
    const int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(c, src, srcStride, 0, srcHeight, dst, dstStride);
    return;
  }
  constexpr size_t kAlign = 64;
  const int roomyStride = int(((size_t(width) + 32) * 3 + kAlign - 1) / kAlign * kAlign);
  roomy.resize(size_t(roomyStride) * size_t(height) + 2 * kAlign);
  uint8_t* base = roomy.data() + (kAlign - reinterpret_cast<uintptr_t>(roomy.data()) % kAlign);
  uint8_t* dst[4] = {base, nullptr, nullptr, nullptr};
  const int dstStride[4] = {roomyStride, 0, 0, 0};
  sws_scale(c, src, srcStride, 0, srcHeight, dst, dstStride);
  const size_t rowBytes = size_t(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(bits + ptrdiff_t(y) * stride, base + ptrdiff_t(y) * roomyStride, rowBytes);
}

}  // namespace

// The conversion of decoded pictures to B,G,R, kept for the picture format and size it was made
// for. 4:2:0 pictures drawn at their own size and an even height go through our own converter,
// which gives libswscale's bytes faster; the others through libswscale. Pictures handed out
// unconverted share it with their decoder and may be drawn on another thread, hence the lock.
class FrameConverter {
 public:
  bool draw(const AVFrame* f, uint8_t* bits, int stride, int width, int height);

 private:
  std::mutex mutex_;
  std::unique_ptr<SwsContext, SwsFree> sws_;
  int64_t key_[7] = {};  // source size and format, target size, colours
  bool ours_ = false;    // our converter draws pictures of this key
  YuvToBgrFactors factors_;
  std::vector<uint8_t> roomy_;
};

namespace {

// Whether our converter gives exactly libswscale's bytes for these colours on this machine (its
// vector path, or a library built another way), tried on a small picture of noise.
bool sameAsScaler(int space, bool fullRange, const YuvToBgrFactors& factors) {
  constexpr int kW = 64, kH = 4;
  uint8_t planes[3][kW * kH];
  uint32_t seed = 12345;
  for (auto& plane : planes)
    for (uint8_t& b : plane) {
      seed = seed * 1664525u + 1013904223u;
      b = uint8_t(seed >> 24);
    }
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH,
                                                          AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                                          nullptr, nullptr));
  if (!sws) return false;
  sws_setColorspaceDetails(sws.get(), sws_getCoefficients(space), fullRange ? 1 : 0,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  const uint8_t* const src[4] = {planes[0], planes[1], planes[2], nullptr};
  const int srcStride[4] = {kW, kW, kW, 0};
  uint8_t theirs[kW * kH * 3], ours[kW * kH * 3];
  uint8_t* dst[4] = {theirs, nullptr, nullptr, nullptr};
  const int dstStride[4] = {kW * 3, 0, 0, 0};
  sws_scale(sws.get(), src, srcStride, 0, kH, dst, dstStride);
  YuvConvert::yuv420ToBgr(src, srcStride, kW, kH, ours, kW * 3, factors);
  return std::memcmp(ours, theirs, sizeof ours) == 0;
}

}  // namespace

bool FrameConverter::draw(const AVFrame* f, uint8_t* bits, int stride, int width, int height) {
  if (f->width <= 0 || f->height <= 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  bool fullRange = f->color_range == AVCOL_RANGE_JPEG;
  const AVPixelFormat src = plainFormat(AVPixelFormat(f->format), fullRange);
  int space = SWS_CS_DEFAULT;
  switch (f->colorspace) {
    case AVCOL_SPC_BT709:
      space = SWS_CS_ITU709;
      break;
    case AVCOL_SPC_FCC:
      space = SWS_CS_FCC;
      break;
    case AVCOL_SPC_SMPTE240M:
      space = SWS_CS_SMPTE240M;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      space = SWS_CS_BT2020;
      break;
    default:
      break;
  }
  const int64_t key[7] = {f->width, f->height, src, width, height, space, fullRange};
  if (!sws_ || !std::equal(key, key + 7, key_)) {
    // Bicubic, as the ffmpeg command line converts: chroma is upsampled with the same filter, so
    // pictures of lossless streams come out identical.
    sws_.reset(sws_getContext(f->width, f->height, src, width, height, AV_PIX_FMT_BGR24,
                              SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws_) return false;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(src);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && !(desc->flags & AV_PIX_FMT_FLAG_PAL))
      sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(space), fullRange ? 1 : 0,
                               sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // libswscale converts such pictures with its vector converter, whose arithmetic ours
    // follows; an odd height takes its general scaler, which ours does not.
    ours_ = false;
    if (src == AV_PIX_FMT_YUV420P && f->width == width && f->height == height && height % 2 == 0 &&
        YuvConvert::yuvToBgrPath(YuvConvert::Path::Auto) != YuvConvert::Path::Plain) {
      factors_ = YuvConvert::yuvToBgrFactors(sws_getCoefficients(space), fullRange);
      ours_ = sameAsScaler(space, fullRange, factors_);
    }
    std::copy(key, key + 7, key_);
  }
  if (ours_) {
    YuvConvert::yuv420ToBgr(f->data, f->linesize, width, height, bits, stride, factors_);
    return true;
  }
  scaleInto(sws_.get(), f->data, f->linesize, f->height, roomy_, bits, stride, width, height);
  return true;
}

DecodedPicture::DecodedPicture(std::shared_ptr<FrameConverter> converter)
    : converter_(std::move(converter)), frame_(av_frame_alloc()) {}

DecodedPicture::~DecodedPicture() {
  av_frame_free(&frame_);
}

bool DecodedPicture::hold(const AVFrame* frame) {
  if (!frame_) return false;
  av_frame_unref(frame_);
  return av_frame_ref(frame_, frame) >= 0;
}

void DecodedPicture::draw(uint8_t* bits, int stride, int width, int height) const {
  if (!frame_ || !converter_->draw(frame_, bits, stride, width, height)) {
    for (int y = 0; y < height; ++y)
      std::memset(bits + ptrdiff_t(y) * stride, 0, size_t(width) * 3);
  }
}

struct VideoDecoder::Impl {
  bool open = false;
  int width = 0;
  int height = 0;
  const char* name = "";

  // libavcodec path
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx;
  std::unique_ptr<AVPacket, PacketFree> packet;
  std::unique_ptr<AVFrame, FrameFree> waiting;
  std::unique_ptr<AVFrame, FrameFree> current;
  std::unique_ptr<AVBufferPool, BufferPoolFree> pool;
  size_t poolSize = 0;
  AVBufferRef* nextChunk = nullptr;
  std::deque<int64_t> sentSlots;
  int64_t lastOutSlot = -1;
  bool firstOut = true;   // no picture has come out since the last restart
  bool firstKey = false;  // the first picture out since the last restart was a key picture
  std::unique_ptr<AVCodecContext, CodecContextFree> parseCtx;  // for keyChunk, never opened
  bool hasPalette = false;
  bool paletteSent = false;

  // Uncompressed DIB path
  bool raw = false;
  int bits = 0;
  bool bottomUp = true;
  size_t rowBytes = 0;
  std::vector<uint8_t> rawNext, rawWaiting, rawCurrent;
  size_t rawNextSize = 0, rawWaitingSize = 0, rawCurrentSize = 0;
  bool rawPending = false;
  int64_t rawPendingSlot = -1;
  std::vector<uint8_t> rgb555;  // 5-bit channel -> 8-bit

  uint32_t palette[256] = {};  // 0xAARRGGBB

  bool hasWaiting = false, hasCurrent = false;
  int64_t waitingSlot = -1, currentSlot = -1;
  bool ended = false;

  std::shared_ptr<FrameConverter> converter = std::make_shared<FrameConverter>();
  // Pictures handed to bitmaps that take them unconverted; one whose only owner is this list
  // is free for the next picture, so none is made per frame.
  std::vector<std::shared_ptr<DecodedPicture>> pictures;
  std::unique_ptr<SwsContext, SwsFree> stretch;
  int64_t stretchKey[4] = {};
  std::vector<uint8_t> staging;  // an uncompressed picture at its own size, before stretching
  std::vector<uint8_t> roomy;    // rows with room for whole pixel groups (see scaleInto)

  ~Impl() { av_buffer_unref(&nextChunk); }

  void convertRaw(const uint8_t* data, size_t size, uint8_t* out, int stride);
  void stretchInto(const uint8_t* src, int srcStride, uint8_t* bits, int stride, int width,
                   int height);
  std::shared_ptr<DecodedPicture> freePicture();
};

VideoDecoder::VideoDecoder() : d_(std::make_unique<Impl>()) {}
VideoDecoder::~VideoDecoder() = default;

void VideoDecoder::setDefaultThreads(int threads) {
  gDefaultThreads = std::max(threads, 0);
}
int VideoDecoder::defaultThreads() {
  return gDefaultThreads;
}

bool VideoDecoder::intraOnly(uint32_t compression, uint32_t handler) {
  if (compression == 0 || compression == fourCC('D', 'I', 'B', ' ')) return true;
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tags, compression);
  if (id == AV_CODEC_ID_NONE && handler) id = av_codec_get_id(tags, handler);
  const AVCodecDescriptor* desc = id == AV_CODEC_ID_NONE ? nullptr : avcodec_descriptor_get(id);
  return desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
}

bool VideoDecoder::isOpen() const {
  return d_->open;
}
int VideoDecoder::width() const {
  return d_->width;
}
int VideoDecoder::height() const {
  return d_->height;
}
const char* VideoDecoder::decoderName() const {
  return d_->name;
}

void VideoDecoder::close() {
  d_ = std::make_unique<Impl>();
}

bool VideoDecoder::open(uint32_t compression, uint32_t handler, const uint8_t* format,
                        size_t formatSize, int threads) {
  close();
  quietFfmpegLog();
  if (!format || formatSize < 40) return false;
  Impl& d = *d_;
  const int64_t w = int32_t(le32(format + 4));
  const int64_t h = int32_t(le32(format + 8));
  const int bits = le16(format + 14);
  const int64_t absH = h < 0 ? -h : h;
  if (w <= 0 || absH <= 0 || w > kMaxVideoSide || absH > kMaxVideoSide || w * absH > kMaxVideoArea)
    return false;
  d.width = int(w);
  d.height = int(absH);
  const uint8_t* extra = format + 40;
  const size_t extraSize = formatSize - 40;

  // The palette of an 8-bit or lower stream follows the header (taken from the end of the extra
  // bytes, where codecs that carry their own extra data leave it).
  if (bits > 0 && bits <= 8 && extraSize >= 4) {
    const uint32_t used = le32(format + 32);
    size_t count = (used > 0 && used <= 256) ? used : (size_t(1) << bits);
    count = std::min(count, extraSize / 4);
    const uint8_t* src = extra + extraSize - count * 4;
    if (compression == 0 || compression == fourCC('D', 'I', 'B', ' '))
      src = extra;  // a plain DIB's colour table starts right after the header
    for (size_t i = 0; i < count; ++i) d.palette[i] = 0xFF000000u | (le32(src + i * 4) & 0xFFFFFF);
    d.hasPalette = true;
  }

  if ((compression == 0 || compression == fourCC('D', 'I', 'B', ' ')) &&
      (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
    if (bits <= 8 && !d.hasPalette) {
      // No colour table stored: a grey ramp, so the picture still shows.
      const int n = 1 << bits;
      for (int i = 0; i < n; ++i) {
        const uint32_t v = uint32_t(i * 255 / (n - 1));
        d.palette[i] = 0xFF000000u | v << 16 | v << 8 | v;
      }
    }
    d.raw = true;
    d.bits = bits;
    d.bottomUp = h > 0;
    d.rowBytes = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
    if (bits == 16) {
      d.rgb555.resize(32);
      for (int i = 0; i < 32; ++i) d.rgb555[i] = uint8_t(i << 3 | i >> 2);
    }
    d.name = "uncompressed DIB";
    d.open = true;
    return true;
  }

  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tags, compression);
  if (id == AV_CODEC_ID_NONE && handler) id = av_codec_get_id(tags, handler);
  if (id == AV_CODEC_ID_NONE) return false;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return false;
  d.ctx.reset(avcodec_alloc_context3(codec));
  d.packet.reset(av_packet_alloc());
  d.waiting.reset(av_frame_alloc());
  d.current.reset(av_frame_alloc());
  if (!d.ctx || !d.packet || !d.waiting || !d.current) return false;
  AVCodecContext* c = d.ctx.get();
  c->width = d.width;
  c->height = d.height;
  c->coded_width = d.width;
  c->coded_height = d.height;
  c->codec_tag = compression;
  c->bits_per_coded_sample = bits;
  if (extraSize > 0) {
    if (extraSize > size_t(1) << 24) return false;
    c->extradata = static_cast<uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return false;
    std::memcpy(c->extradata, extra, extraSize);
    c->extradata_size = int(extraSize);
  }
  c->thread_count = threads < 0 ? gDefaultThreads.load() : threads;
  c->thread_type = c->thread_count == 1 ? 0 : FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    d_ = std::make_unique<Impl>();
    return false;
  }
  d.name = codec->name;
  d.open = true;
  return true;
}

void VideoDecoder::restart() {
  Impl& d = *d_;
  if (d.ctx) avcodec_flush_buffers(d.ctx.get());
  if (d.waiting) av_frame_unref(d.waiting.get());
  if (d.current) av_frame_unref(d.current.get());
  d.sentSlots.clear();
  d.lastOutSlot = -1;
  d.firstOut = true;
  d.firstKey = false;
  d.paletteSent = false;
  d.rawPending = false;
  d.hasWaiting = d.hasCurrent = false;
  d.waitingSlot = d.currentSlot = -1;
  d.ended = false;
}

uint8_t* VideoDecoder::chunkBuffer(size_t size) {
  Impl& d = *d_;
  if (!d.open) return nullptr;
  if (d.raw) {
    if (d.rawNext.size() < size) d.rawNext.resize(size);
    return d.rawNext.data();
  }
  if (size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
  if (d.nextChunk && size_t(d.nextChunk->size) >= need) return d.nextChunk->data;
  av_buffer_unref(&d.nextChunk);
  if (!d.pool || d.poolSize < need) {
    // Chunks of a stream are of similar sizes: one pool, grown when a larger chunk turns up, so
    // that decoding does not allocate per frame.
    d.poolSize = std::max(need, d.poolSize * 2);
    d.pool.reset(av_buffer_pool_init(d.poolSize, nullptr));
    if (!d.pool) {
      d.poolSize = 0;
      return nullptr;
    }
  }
  d.nextChunk = av_buffer_pool_get(d.pool.get());
  return d.nextChunk ? d.nextChunk->data : nullptr;
}

bool VideoDecoder::send(int64_t slot, size_t size) {
  Impl& d = *d_;
  if (!d.open || d.ended || size == 0) return false;
  if (d.raw) {
    if (d.rawNext.size() < size) return false;
    std::swap(d.rawNext, d.rawWaiting);
    d.rawWaitingSize = size;
    d.rawPending = true;
    d.rawPendingSlot = slot;
    return true;
  }
  if (!d.nextChunk || size_t(d.nextChunk->size) < size + AV_INPUT_BUFFER_PADDING_SIZE) return false;
  std::memset(d.nextChunk->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  AVPacket* p = d.packet.get();
  av_packet_unref(p);
  p->buf = d.nextChunk;
  d.nextChunk = nullptr;
  p->data = p->buf->data;
  p->size = int(size);
  p->pts = p->dts = slot;
  if (d.hasPalette && !d.paletteSent) {
    uint8_t* pal = av_packet_new_side_data(p, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
    if (pal) {
      std::memcpy(pal, d.palette, AVPALETTE_SIZE);
      d.paletteSent = true;
    }
  }
  const int r = avcodec_send_packet(d.ctx.get(), p);
  av_packet_unref(p);
  if (r < 0) return false;
  d.sentSlots.push_back(slot);
  return true;
}

namespace {

// True when the data holds one MPEG-4 video object plane, a bidirectional one (its coding type,
// the two bits after the start code, is 2).
bool loneMpeg4BFrame(const uint8_t* data, size_t size) {
  int planes = 0;
  bool bidirectional = false;
  for (size_t i = 0; i + 4 < size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB6) continue;
    ++planes;
    bidirectional = (data[i + 4] >> 6) == 2;
    i += 3;
  }
  return planes == 1 && bidirectional;
}

}  // namespace

bool VideoDecoder::passOver(int64_t slot, size_t size, int64_t before) {
  Impl& d = *d_;
  // Only where pictures come out in the plain order of a reordering decoder on one thread: a
  // B-frame comes out as soon as it is decoded, taking the next frame of the queue.
  if (!d.open || d.raw || !d.ctx || d.ended || d.firstOut || d.ctx->codec_id != AV_CODEC_ID_MPEG4 ||
      d.ctx->has_b_frames != 1 || d.ctx->active_thread_type == FF_THREAD_FRAME ||
      d.sentSlots.empty() || d.sentSlots.front() >= before)
    return false;
  if (!d.nextChunk || size_t(d.nextChunk->size) < size || !loneMpeg4BFrame(d.nextChunk->data, size))
    return false;
  d.lastOutSlot = d.sentSlots.front();
  d.sentSlots.pop_front();
  d.sentSlots.push_back(slot);
  return true;
}

int VideoDecoder::keyChunk(size_t size) {
  quietFfmpegLog();
  Impl& d = *d_;
  if (!d.open) return -1;
  if (d.raw) return 1;
  if (!d.ctx || !d.nextChunk || size == 0 ||
      size_t(d.nextChunk->size) < size + AV_INPUT_BUFFER_PADDING_SIZE)
    return -1;
  // A parser of its own for each chunk, over a context of its own: parsers keep what they saw
  // and write into the context they are given.
  std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(d.ctx->codec_id));
  if (!parser) return -1;
  if (!d.parseCtx) {
    d.parseCtx.reset(avcodec_alloc_context3(nullptr));
    if (!d.parseCtx) return -1;
    AVCodecContext* c = d.parseCtx.get();
    c->codec_type = AVMEDIA_TYPE_VIDEO;
    c->codec_id = d.ctx->codec_id;
    c->codec_tag = d.ctx->codec_tag;
    c->width = d.width;
    c->height = d.height;
    if (d.ctx->extradata_size > 0) {
      c->extradata = static_cast<uint8_t*>(
          av_mallocz(size_t(d.ctx->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!c->extradata) return -1;
      std::memcpy(c->extradata, d.ctx->extradata, size_t(d.ctx->extradata_size));
      c->extradata_size = d.ctx->extradata_size;
    }
  }
  std::memset(d.nextChunk->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  uint8_t* out = nullptr;
  int outSize = 0;
  av_parser_parse2(parser.get(), d.parseCtx.get(), &out, &outSize, d.nextChunk->data, int(size),
                   AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outSize == 0)
    av_parser_parse2(parser.get(), d.parseCtx.get(), &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
  // Parsers of streams with instantaneous refreshes say so (1) or say there is none (0); the
  // others tell the picture's coding type.
  if (parser->key_frame == 1) return 1;
  if (parser->key_frame == 0) return 0;
  switch (parser->pict_type) {
    case AV_PICTURE_TYPE_I:
      return 1;
    case AV_PICTURE_TYPE_NONE:
      return -1;
    default:
      return 0;
  }
}

bool VideoDecoder::firstPictureKey() const {
  return d_->raw || d_->firstKey;
}

void VideoDecoder::endOfStream() {
  Impl& d = *d_;
  if (!d.open || d.ended) return;
  d.ended = true;
  if (d.ctx) avcodec_send_packet(d.ctx.get(), nullptr);
}

VideoDecoder::Receive VideoDecoder::receive() {
  Impl& d = *d_;
  if (!d.open) return Receive::Ended;
  d.hasWaiting = false;
  if (d.raw) {
    if (d.rawPending) {
      d.rawPending = false;
      d.hasWaiting = true;
      d.waitingSlot = d.rawPendingSlot;
      return Receive::Picture;
    }
    return d.ended ? Receive::Ended : Receive::NeedChunk;
  }
  AVFrame* f = d.waiting.get();
  for (;;) {
    av_frame_unref(f);
    const int r = avcodec_receive_frame(d.ctx.get(), f);
    if (r == AVERROR(EAGAIN)) return Receive::NeedChunk;
    if (r == AVERROR_EOF) return Receive::Ended;
    if (r < 0) {
      // A damaged chunk reported late (threaded decoding): it gives no picture.
      if (!d.sentSlots.empty()) d.sentSlots.pop_front();
      continue;
    }
    int64_t slot;
    if (d.ctx->has_b_frames > 0 || f->pts == AV_NOPTS_VALUE) {
      // A reordering decoder: AVI chunks carry no time stamps, so the n-th picture out belongs to
      // the n-th chunk in. Decoding that starts at a key frame of an open group of pictures loses
      // the B-frames sent right after it, which show before the key picture; they are the chunks
      // sent beyond those the decoder still holds when the key picture comes out.
      if (d.firstOut) {
        const int64_t held = d.ended ? 0 : d.ctx->has_b_frames;
        int64_t dropped = int64_t(d.sentSlots.size()) - 1 - held;
        while (dropped-- > 0 && d.sentSlots.size() > 1) d.sentSlots.pop_front();
      }
      slot = d.sentSlots.empty() ? d.lastOutSlot + 1 : d.sentSlots.front();
      if (!d.sentSlots.empty()) d.sentSlots.pop_front();
    } else {
      // Pictures in chunk order: each carries its chunk's slot; chunks that gave none are passed.
      slot = f->pts;
      while (!d.sentSlots.empty() && d.sentSlots.front() <= slot) d.sentSlots.pop_front();
    }
    if (slot <= d.lastOutSlot) slot = d.lastOutSlot + 1;
    if (d.firstOut) d.firstKey = f->key_frame != 0;
    d.firstOut = false;
    d.lastOutSlot = slot;
    d.hasWaiting = true;
    d.waitingSlot = slot;
    return Receive::Picture;
  }
}

bool VideoDecoder::hasWaiting() const {
  return d_->hasWaiting;
}
int64_t VideoDecoder::waitingSlot() const {
  return d_->hasWaiting ? d_->waitingSlot : -1;
}
bool VideoDecoder::hasCurrent() const {
  return d_->hasCurrent;
}
int64_t VideoDecoder::currentSlot() const {
  return d_->hasCurrent ? d_->currentSlot : -1;
}

void VideoDecoder::acceptWaiting() {
  Impl& d = *d_;
  if (!d.hasWaiting) return;
  if (d.raw) {
    std::swap(d.rawWaiting, d.rawCurrent);
    d.rawCurrentSize = d.rawWaitingSize;
  } else {
    av_frame_unref(d.current.get());
    av_frame_move_ref(d.current.get(), d.waiting.get());
  }
  d.hasCurrent = true;
  d.currentSlot = d.waitingSlot;
  d.hasWaiting = false;
}

void VideoDecoder::Impl::convertRaw(const uint8_t* data, size_t size, uint8_t* out, int stride) {
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out + ptrdiff_t(y) * stride;
    const size_t srcRow = bottomUp ? size_t(height - 1 - y) : size_t(y);
    const size_t start = srcRow * rowBytes;
    if (start + rowBytes > size) {
      // Past the bytes the chunk holds: black, as a short chunk leaves it.
      std::memset(dst, 0, size_t(width) * 3);
      continue;
    }
    const uint8_t* s = data + start;
    switch (bits) {
      case 24:
        std::memcpy(dst, s, size_t(width) * 3);
        break;
      case 32:
        for (int x = 0; x < width; ++x, s += 4, dst += 3) {
          dst[0] = s[0];
          dst[1] = s[1];
          dst[2] = s[2];
        }
        break;
      case 16:
        for (int x = 0; x < width; ++x, s += 2, dst += 3) {
          const unsigned v = unsigned(s[0] | s[1] << 8);
          dst[0] = rgb555[v & 31];
          dst[1] = rgb555[(v >> 5) & 31];
          dst[2] = rgb555[(v >> 10) & 31];
        }
        break;
      default: {
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (int x = 0; x < width; ++x, dst += 3) {
          const unsigned shift = unsigned(8 - bits - (x % perByte) * bits);
          const uint32_t c = palette[(s[x / perByte] >> shift) & mask];
          dst[0] = uint8_t(c);
          dst[1] = uint8_t(c >> 8);
          dst[2] = uint8_t(c >> 16);
        }
      }
    }
  }
}

void VideoDecoder::Impl::stretchInto(const uint8_t* src, int srcStride, uint8_t* bits, int stride,
                                     int width, int height) {
  const int64_t key[4] = {this->width, this->height, width, height};
  if (!stretch || !std::equal(key, key + 4, stretchKey)) {
    stretch.reset(sws_getContext(this->width, this->height, AV_PIX_FMT_BGR24, width, height,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!stretch) return;
    std::copy(key, key + 4, stretchKey);
  }
  const uint8_t* srcData[4] = {src, nullptr, nullptr, nullptr};
  const int srcStrides[4] = {srcStride, 0, 0, 0};
  scaleInto(stretch.get(), srcData, srcStrides, this->height, roomy, bits, stride, width, height);
}

std::shared_ptr<DecodedPicture> VideoDecoder::Impl::freePicture() {
  for (const auto& p : pictures)
    if (p.use_count() == 1) return p;
  auto p = std::make_shared<DecodedPicture>(converter);
  if (pictures.size() < 8) pictures.push_back(p);
  return p;
}

bool VideoDecoder::drawCurrent(TBitmap& target) {
  Impl& d = *d_;
  if (!d.open || !d.hasCurrent) return false;
  if (target.empty()) target.setSize(d.width, d.height);
  const AVFrame* f = d.current.get();
  if (!d.raw && target.acceptsSourcePictures() && f->width == target.width() &&
      f->height == target.height()) {
    std::shared_ptr<DecodedPicture> picture = d.freePicture();
    if (picture->hold(f)) {
      target.setSourcePicture(std::move(picture));
      return true;
    }
  }
  return drawCurrent(target.bits(), target.stride(), target.width(), target.height());
}

bool VideoDecoder::drawCurrent(uint8_t* bits, int stride, int width, int height) {
  Impl& d = *d_;
  if (!d.open || !d.hasCurrent || !bits || width <= 0 || height <= 0 || stride < width * 3)
    return false;
  if (d.raw) {
    if (width == d.width && height == d.height) {
      d.convertRaw(d.rawCurrent.data(), d.rawCurrentSize, bits, stride);
    } else {
      // The scaler reads its source in vector steps too: the picture gets room after its end.
      const int rowStride = TBitmap::strideFor(d.width);
      d.staging.resize(size_t(rowStride) * size_t(d.height) + 64);
      d.convertRaw(d.rawCurrent.data(), d.rawCurrentSize, d.staging.data(), rowStride);
      d.stretchInto(d.staging.data(), rowStride, bits, stride, width, height);
    }
    return true;
  }
  return d.converter->draw(d.current.get(), bits, stride, width, height);
}

}  // namespace kv
