#include "platform/AsfWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "platform/AvHandles.h"
#include "platform/FfmpegLog.h"
#include "platform/FileWrites.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

struct OutputFree {
  void operator()(AVFormatContext* oc) const {
    if (oc->pb != nullptr) avio_closep(&oc->pb);
    avformat_free_context(oc);
  }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Why writing the file failed: the system's reason when FFmpeg passes one on.
QString fileErrorText(int code) {
  const int errorNumber = AVUNERROR(code);
  return code < 0 && errorNumber < 4096 ? writeFailureText(errorNumber) : avErrorText(code);
}

}  // namespace

struct AsfWriter::Impl {
  std::unique_ptr<AVFormatContext, OutputFree> out;
  std::unique_ptr<AVPacket, PacketFree> packet;
  QString error;
  bool failed = false;  // a write to the file failed: the file is damaged from here on

  AVStream* videoStream = nullptr;
  CodecContextPtr video;
  FramePtr picture;
  SwsContext* sws = nullptr;
  int64_t nextIndex = 0;
  int quality = 0;

  AVStream* audioStream = nullptr;
  CodecContextPtr audio;
  FramePtr sound;
  std::unique_ptr<SwrContext, SwrFree> swr;
  std::unique_ptr<AVAudioFifo, FifoFree> fifo;
  std::vector<float> planes[2];  // converted sound, one plane per channel (grown, never shrunk)
  uint8_t* planePointers[2] = {};
  int inFrameBytes = 0;
  int64_t samplesSent = 0;
  int leadIn = 0;  // samples of silence the sound starts with

  ~Impl() { sws_freeContext(sws); }

  bool fail(const QString& text) {
    error = text;
    return false;
  }
  // A write to the file failed: the file is damaged from here on, and nothing more goes in.
  bool fileFailed(int code) {
    if (!failed) error = fileErrorText(code);
    failed = true;
    return false;
  }
  bool openVideo(const AsfStreams& s);
  bool openAudio(const AsfStreams& s);
  bool drain(AVCodecContext* ctx, AVStream* stream);
  bool encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame);
  bool encodeSound(int samples);
  bool flushSound();

  // Room for samples converted samples in every plane.
  uint8_t** outPlanes(int samples) {
    for (int ch = 0; ch < 2; ++ch) {
      if (planes[ch].size() < size_t(samples)) planes[ch].resize(size_t(samples));
      planePointers[ch] = reinterpret_cast<uint8_t*>(planes[ch].data());
    }
    return planePointers;
  }
};

AsfWriter::AsfWriter() : d_(std::make_unique<Impl>()) {}

AsfWriter::~AsfWriter() {
  close();
}

bool AsfWriter::available() {
  return av_guess_format("asf", nullptr, nullptr) != nullptr &&
         avcodec_find_encoder(AV_CODEC_ID_WMV2) != nullptr &&
         avcodec_find_encoder(AV_CODEC_ID_WMAV2) != nullptr;
}

bool AsfWriter::isOpen() const {
  return d_->out != nullptr;
}

QString AsfWriter::lastError() const {
  return d_->error;
}

bool AsfWriter::fileFailed() const {
  return d_->failed;
}

bool AsfWriter::Impl::openVideo(const AsfStreams& s) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
  if (codec == nullptr) return fail(QStringLiteral("No WMV 8 encoder"));
  if (s.width % 2 != 0 || s.height % 2 != 0 || s.width > 4096 || s.height > 4096)
    return fail(QStringLiteral("Unusable frame size"));
  // The rate is kept to four decimals, as a fraction the codec's 16-bit time base can carry.
  int num = 0, den = 0;
  if (!(s.frameRate > 0) || s.frameRate > 1000 ||
      !av_reduce(&num, &den, Round64(s.frameRate * 10000), 10000, 65535) || num <= 0 || den <= 0)
    return fail(QStringLiteral("Invalid frame rate"));
  video.reset(avcodec_alloc_context3(codec));
  if (!video) return fail(QStringLiteral("Out of memory"));
  AVCodecContext* c = video.get();
  c->width = s.width;
  c->height = s.height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{den, num};
  c->framerate = AVRational{num, den};
  c->gop_size = std::max(1, Round(s.frameRate));  // a key frame every second
  c->max_b_frames = 0;
  if (s.videoQuality > 0) {
    quality = std::clamp(s.videoQuality, 1, 31) * FF_QP2LAMBDA;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = quality;
  } else {
    c->bit_rate = s.videoBitRate;
  }
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return fail(QStringLiteral("The video encoder refused the format: ") + avErrorText(r));

  videoStream = avformat_new_stream(out.get(), nullptr);
  if (videoStream == nullptr) return fail(QStringLiteral("Out of memory"));
  videoStream->time_base = c->time_base;
  videoStream->avg_frame_rate = c->framerate;
  if (avcodec_parameters_from_context(videoStream->codecpar, c) < 0)
    return fail(QStringLiteral("Out of memory"));

  picture.reset(av_frame_alloc());
  if (!picture) return fail(QStringLiteral("Out of memory"));
  picture->format = c->pix_fmt;
  picture->width = c->width;
  picture->height = c->height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return fail(QStringLiteral("Out of memory"));
  return true;
}

bool AsfWriter::Impl::openAudio(const AsfStreams& s) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (codec == nullptr) return fail(QStringLiteral("No WMA 2 encoder"));
  if ((s.inBits != 8 && s.inBits != 16) || s.inChannels < 1 || s.inChannels > 2 || s.inRate < 1 ||
      s.inRate > 384000 || s.outChannels < 1 || s.outChannels > 2 || s.outRate < 1)
    return fail(QStringLiteral("Unusable sound format"));
  audio.reset(avcodec_alloc_context3(codec));
  if (!audio) return fail(QStringLiteral("Out of memory"));
  AVCodecContext* c = audio.get();
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = s.outRate;
  av_channel_layout_default(&c->ch_layout, s.outChannels);
  c->bit_rate = s.audioBitRate;
  c->time_base = AVRational{1, s.outRate};
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return fail(QStringLiteral("The audio encoder refused the format: ") + avErrorText(r));

  audioStream = avformat_new_stream(out.get(), nullptr);
  if (audioStream == nullptr) return fail(QStringLiteral("Out of memory"));
  audioStream->time_base = c->time_base;
  if (avcodec_parameters_from_context(audioStream->codecpar, c) < 0)
    return fail(QStringLiteral("Out of memory"));

  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, s.inChannels);
  SwrContext* raw = nullptr;
  r = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                          s.inBits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16, s.inRate, 0,
                          nullptr);
  swr.reset(raw);
  if (r < 0 || swr_init(raw) < 0) return fail(QStringLiteral("Unusable sound format"));
  const int frameSize = c->frame_size > 0 ? c->frame_size : 2048;
  fifo.reset(av_audio_fifo_alloc(c->sample_fmt, s.outChannels, frameSize * 2));
  sound.reset(av_frame_alloc());
  if (!fifo || !sound) return fail(QStringLiteral("Out of memory"));
  sound->format = c->sample_fmt;
  sound->nb_samples = frameSize;
  sound->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&sound->ch_layout, &c->ch_layout) < 0 ||
      av_frame_get_buffer(sound.get(), 0) < 0)
    return fail(QStringLiteral("Out of memory"));
  inFrameBytes = s.inBits / 8 * s.inChannels;
  // The encoder holds back its first samples (the overlap of its first block), which a decoder
  // never gives out: that length of silence goes first, timed before 0, so that the first sample
  // of the sound is also the first a decoder gives out and plays at 0 with the first picture.
  // The muxer moves both streams later together when it must not store times before 0.
  leadIn = std::max(c->initial_padding, 0);
  if (leadIn > 0) {
    uint8_t** silence = outPlanes(leadIn);
    for (int ch = 0; ch < s.outChannels; ++ch)
      std::fill(planes[size_t(ch)].begin(), planes[size_t(ch)].begin() + leadIn, 0.0f);
    if (av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(silence), leadIn) < leadIn)
      return fail(QStringLiteral("Out of memory"));
  }
  return true;
}

bool AsfWriter::open(const QString& fileName, const AsfStreams& streams) {
  close();
  Impl& d = *d_;
  d.error.clear();
  d.failed = false;
  d.nextIndex = 0;
  d.samplesSent = 0;
  if (!streams.hasVideo() && !streams.hasAudio()) return d.fail(QStringLiteral("No stream"));

  AVFormatContext* oc = nullptr;
  const QByteArray name = fileName.toUtf8();
  if (avformat_alloc_output_context2(&oc, nullptr, "asf", name.constData()) < 0 || oc == nullptr)
    return d.fail(QStringLiteral("No Windows Media muxer"));
  d.out.reset(oc);
  d.packet.reset(av_packet_alloc());
  bool ok = d.packet != nullptr || d.fail(QStringLiteral("Out of memory"));
  ok = ok && (!streams.hasVideo() || d.openVideo(streams));
  ok = ok && (!streams.hasAudio() || d.openAudio(streams));
  bool created = false;
  if (ok) {
    const int r = avio_open(&oc->pb, name.constData(), AVIO_FLAG_WRITE);
    ok = r >= 0 || d.fail(fileErrorText(r));
    created = ok;
  }
  if (ok) {
    const int r = avformat_write_header(oc, nullptr);
    ok = r >= 0 || d.fileFailed(r);
  }
  if (ok) {
    // The header goes to the disk now, so that a disk without room for it is known here, before
    // the export begins, and not only from the frames that follow.
    avio_flush(oc->pb);
    ok = oc->pb->error >= 0 || d.fileFailed(oc->pb->error);
  }
  if (ok) return true;
  const QString error = d.error;
  d_ = std::make_unique<Impl>();  // drops the half-made streams and closes the file
  d_->error = error;
  // A file begun here that holds no whole header is no movie: it goes. Never a device, or what a
  // link points at.
  const QFileInfo made(fileName);
  if (created && made.isFile() && !made.isSymLink()) QFile::remove(fileName);
  return false;
}

bool AsfWriter::Impl::drain(AVCodecContext* ctx, AVStream* stream) {
  for (;;) {
    int r = avcodec_receive_packet(ctx, packet.get());
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return fail(QStringLiteral("Encoding failed: ") + avErrorText(r));
    av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
    packet->stream_index = stream->index;
    r = av_interleaved_write_frame(out.get(), packet.get());
    if (r < 0) return fileFailed(r);
  }
}

bool AsfWriter::Impl::encode(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
  const int r = avcodec_send_frame(ctx, frame);
  if (r < 0 && r != AVERROR_EOF) return fail(QStringLiteral("Encoding failed: ") + avErrorText(r));
  return drain(ctx, stream);
}

bool AsfWriter::writeVideo(const TBitmap& source, int64_t index) {
  Impl& d = *d_;
  if (!d.video || d.failed || source.empty()) return false;
  // Times only move forward in a stream.
  if (index < d.nextIndex) return d.fail(QStringLiteral("Picture out of order"));
  AVFrame* f = d.picture.get();
  if (av_frame_make_writable(f) < 0) return d.fail(QStringLiteral("Out of memory"));
  d.sws =
      sws_getCachedContext(d.sws, source.width(), source.height(), AV_PIX_FMT_BGR24, f->width,
                           f->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (d.sws == nullptr) return d.fail(QStringLiteral("Unusable picture size"));
  const uint8_t* src[1] = {source.scanLine(0)};
  const int srcStride[1] = {source.stride()};
  sws_scale(d.sws, src, srcStride, 0, source.height(), f->data, f->linesize);
  f->pts = index;
  f->quality = d.quality;
  d.nextIndex = index + 1;
  return d.encode(d.video.get(), d.videoStream, f);
}

bool AsfWriter::Impl::encodeSound(int samples) {
  AVFrame* f = sound.get();
  if (av_frame_make_writable(f) < 0) return fail(QStringLiteral("Out of memory"));
  const int got = av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), samples);
  if (got < 0) return fail(QStringLiteral("Out of memory"));
  // The encoder takes whole frames only: the last one is filled up with silence.
  for (int ch = 0; ch < f->ch_layout.nb_channels; ++ch)
    std::fill(reinterpret_cast<float*>(f->data[ch]) + got,
              reinterpret_cast<float*>(f->data[ch]) + f->nb_samples, 0.0f);
  f->pts = samplesSent - leadIn;
  samplesSent += f->nb_samples;
  return encode(audio.get(), audioStream, f);
}

bool AsfWriter::writeAudio(const uint8_t* data, int64_t bytes) {
  Impl& d = *d_;
  if (!d.audio || d.failed) return false;
  const int64_t frames64 = bytes / d.inFrameBytes;
  if (frames64 <= 0) return true;
  if (frames64 > INT32_MAX / 4) return d.fail(QStringLiteral("Sound block too large"));
  const int frames = int(frames64);
  const int capacity = swr_get_out_samples(d.swr.get(), frames);
  if (capacity < 0) return d.fail(QStringLiteral("Unusable sound format"));
  uint8_t** outPlanes = d.outPlanes(capacity);
  const uint8_t* in[1] = {data};
  const int got = swr_convert(d.swr.get(), outPlanes, capacity, in, frames);
  if (got < 0) return d.fail(QStringLiteral("Sound conversion failed"));
  if (av_audio_fifo_write(d.fifo.get(), reinterpret_cast<void**>(outPlanes), got) < got)
    return d.fail(QStringLiteral("Out of memory"));
  const int frameSize = d.sound->nb_samples;
  while (av_audio_fifo_size(d.fifo.get()) >= frameSize)
    if (!d.encodeSound(frameSize)) return false;
  return true;
}

bool AsfWriter::Impl::flushSound() {
  // What the converter still holds, then the partly filled last frame.
  const int pending = int(swr_get_delay(swr.get(), sound->sample_rate));
  if (pending > 0) {
    uint8_t** outPlanes = this->outPlanes(pending + 16);
    const int got = swr_convert(swr.get(), outPlanes, pending + 16, nullptr, 0);
    if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(outPlanes), got) < got)
      return fail(QStringLiteral("Out of memory"));
  }
  while (av_audio_fifo_size(fifo.get()) > 0)
    if (!encodeSound(sound->nb_samples)) return false;
  return true;
}

bool AsfWriter::close() {
  Impl& d = *d_;
  if (!d.out) return true;
  bool ok = !d.failed;
  if (ok && d.audio) ok = d.flushSound() && d.encode(d.audio.get(), d.audioStream, nullptr);
  if (ok && d.video) ok = d.encode(d.video.get(), d.videoStream, nullptr);
  if (!d.failed) {
    const int r = av_write_trailer(d.out.get());
    if (r < 0) ok = d.fileFailed(r);
  }
  if (AVIOContext* pb = d.out->pb) {
    // Closing flushes what is still buffered but does not say whether that worked.
    avio_flush(pb);
    if (pb->error < 0) ok = d.fileFailed(pb->error);
    const int r = avio_closep(&d.out->pb);
    if (r < 0) ok = d.fileFailed(r);
  }
  const QString error = d.error;
  d_ = std::make_unique<Impl>();
  d_->error = error;
  return ok;
}

namespace {

// Decodes one stream of a file from its start up to the first packet or picture that does not
// decode whole: a packet the writer could only put down in part, or a picture the decoder had to
// patch up. count gets the pictures (or sound frames) before it, seconds where the sound decoded
// so far ends.
struct CleanDecode {
  int64_t count = 0;
  Extended seconds = 0;
};

CleanDecode decodeWhole(AVFormatContext* in, int stream) {
  CleanDecode clean;
  const AVStream* st = in->streams[stream];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) return clean;
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!ctx || !packet || !frame || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0 ||
      avcodec_open2(ctx.get(), codec, nullptr) < 0)
    return clean;
  ctx->err_recognition |= AV_EF_EXPLODE;
  int64_t samples = 0;
  // Takes the frames the decoder has ready; false at the first one it could not make whole.
  const auto take = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(ctx.get(), frame.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0 || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
        return false;
      ++clean.count;
      samples += frame->nb_samples;
      av_frame_unref(frame.get());
    }
  };
  bool whole = true;
  while (whole && av_read_frame(in, packet.get()) >= 0) {
    if (packet->stream_index == stream)
      whole = !(packet->flags & AV_PKT_FLAG_CORRUPT) &&
              avcodec_send_packet(ctx.get(), packet.get()) >= 0 && take();
    av_packet_unref(packet.get());
  }
  if (whole && avcodec_send_packet(ctx.get(), nullptr) >= 0) take();
  if (ctx->sample_rate > 0) clean.seconds = Extended(samples) / ctx->sample_rate;
  return clean;
}

}  // namespace

int64_t AsfWriter::framesInFile(const QString& fileName, Extended frameRate) {
  quietFfmpegLog();  // a cut file is expected here: the decoder's complaints are not shown
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, fileName.toUtf8().constData(), nullptr, nullptr) < 0) return 0;
  const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> in(
      raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  if (avformat_find_stream_info(raw, nullptr) < 0) return 0;
  const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 && (audio < 0 || !(frameRate > 0))) return 0;
  // Reading the stream information moved through the file: back to its start.
  if (av_seek_frame(raw, -1, 0, AVSEEK_FLAG_BACKWARD) < 0) return 0;
  avformat_flush(raw);
  // The frames a player shows whole: the pictures up to the first one cut short, or for a file
  // without pictures its sound up to the first packet cut short, in frames.
  if (video >= 0) return decodeWhole(raw, video).count;
  const CleanDecode sound = decodeWhole(raw, audio);
  return std::max<int64_t>(0, int64_t(sound.seconds * frameRate));
}

}  // namespace kv
