#include "bench/peer/FfmpegMovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

struct FfmpegMovie::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = nullptr;
  int stream = -1;
  AVRational frameTime{0, 1};  // one frame in the stream's time base
  int64_t first = 0;           // the time stamp of the first picture
  std::vector<uint8_t> rows;   // room for the scaler's whole groups of pixels

  ~Impl() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // The number of the frame that a picture shows as.
  int64_t frameOf(const AVFrame* f) const {
    const double frames = double(f->best_effort_timestamp - first) *
                          av_q2d(format->streams[stream]->time_base) / av_q2d(frameTime);
    return std::llround(frames);
  }

  // The next picture out of the decoder, reading on as needed; false at the end.
  bool nextPicture(int64_t* keyTime) {
    for (;;) {
      const int r = avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF) return false;
      if (av_read_frame(format, packet) < 0) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        if (*keyTime == AV_NOPTS_VALUE) *keyTime = packet->dts;
        avcodec_send_packet(codec, packet);
      }
      av_packet_unref(packet);
    }
  }

  // The picture in `frame` as B,G,R rows.
  bool draw(uint8_t* bits, int stride) {
    const int w = codec->width, h = codec->height;
    const int roomy = (w + 32) * 3;
    rows.resize(size_t(roomy) * size_t(h));
    uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {roomy, 0, 0, 0};
    sws_scale(scale, frame->data, frame->linesize, 0, h, dst, dstStride);
    for (int y = 0; y < h; ++y)
      std::memcpy(bits + ptrdiff_t(y) * stride, rows.data() + ptrdiff_t(y) * roomy, size_t(w) * 3);
    return true;
  }

  // Seeks to the key frame at or before `time` and decodes up to frame n: 1 when frame holds it,
  // 0 when the pictures after the key frame begin beyond it (keyTime: the key frame's stamp),
  // -1 when it cannot be found.
  int decodeTo(int64_t n, int64_t time, int64_t* keyTime) {
    // The key frame at or before the time, as the index marks it, then the seek to it.
    AVStream* st = format->streams[stream];
    const AVIndexEntry* key =
        avformat_index_get_entry(st, av_index_search_timestamp(st, time, AVSEEK_FLAG_BACKWARD));
    if (!key || av_seek_frame(format, stream, key->timestamp, AVSEEK_FLAG_BACKWARD) < 0) return -1;
    avcodec_flush_buffers(codec);
    *keyTime = AV_NOPTS_VALUE;
    bool firstOut = true;
    int64_t at = -1;
    while (nextPicture(keyTime)) {
      // The last picture, let out at the end of the stream, comes without a stamp: it follows the
      // one before it, and when it is the first one out, it is placed from an earlier key frame.
      const bool stamped = frame->best_effort_timestamp != AV_NOPTS_VALUE;
      if (!stamped && firstOut) return 0;
      at = stamped ? frameOf(frame) : at + 1;
      if (at == n) return 1;
      if (at > n) return firstOut ? 0 : -1;
      firstOut = false;
    }
    return -1;
  }
};

FfmpegMovie::FfmpegMovie() : d_(std::make_unique<Impl>()) {}
FfmpegMovie::~FfmpegMovie() = default;

int FfmpegMovie::width() const {
  return d_->codec ? d_->codec->width : 0;
}
int FfmpegMovie::height() const {
  return d_->codec ? d_->codec->height : 0;
}

bool FfmpegMovie::open(const std::string& file, int threads) {
  d_ = std::make_unique<Impl>();
  Impl& d = *d_;
  if (avformat_open_input(&d.format, file.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(d.format, nullptr) < 0)
    return false;
  d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (d.stream < 0) return false;
  const AVStream* st = d.format->streams[d.stream];
  const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
  d.codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
  if (!d.codec || avcodec_parameters_to_context(d.codec, st->codecpar) < 0) return false;
  d.codec->thread_count = threads;
  if (avcodec_open2(d.codec, decoder, nullptr) < 0) return false;
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num <= 0) return false;
  d.frameTime = av_inv_q(rate);
  // Frames are counted from the first picture's stamp, whatever delay the stamps carry. Reading
  // starts at the beginning (the packets read to find the stream's facts are read again).
  int64_t key = AV_NOPTS_VALUE;
  if (!d.nextPicture(&key)) return false;
  d.first = d.frame->best_effort_timestamp;
  d.scale = sws_getContext(d.codec->width, d.codec->height, AVPixelFormat(d.frame->format),
                           d.codec->width, d.codec->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                           nullptr, nullptr);
  return d.scale != nullptr;
}

bool FfmpegMovie::frameAt(int n, uint8_t* bits, int stride) {
  Impl& d = *d_;
  if (!d.scale || n < 0) return false;
  const AVStream* st = d.format->streams[d.stream];
  int64_t time = av_rescale_q(n, d.frameTime, st->time_base) + d.first;
  for (;;) {
    int64_t key = AV_NOPTS_VALUE;
    const int found = d.decodeTo(n, time, &key);
    if (found < 0) return false;
    if (found > 0) break;
    // The frame shows before the key frame's first pictures: from the key frame before it.
    if (key == AV_NOPTS_VALUE || key <= st->start_time || key >= time + 1) return false;
    time = key - 1;
  }
  return d.draw(bits, stride);
}

bool FfmpegMovie::firstFrame(uint8_t* bits, int stride) {
  Impl& d = *d_;
  return d.scale && d.draw(bits, stride);
}
