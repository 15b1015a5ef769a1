/*
 * Lists capture devices, opens one through libavdevice and reads it one item at a time, turning
 * each decoded video frame into a B,G,R bitmap with a time in microseconds. Cameras are probed
 * directly with video4linux2 ioctls for their names, formats and sizes, then opened as
 * non-blocking "video4linux2" inputs, with sound from AudioIn; the test pattern is two lavfi
 * graphs, one for pictures and one for the tone. All per-opening state lives in Impl: open() fills
 * it after close() has cleared it, read() shares it with takePicture() and takeTone(), and close()
 * resets it. The atomic interrupted_ flag reaches libavformat through the interrupt callback, so a
 * blocked open or read can return.
 */
#include "platform/CaptureSource.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/AudioIn.h"
#include "platform/AvHandles.h"
#include "platform/FfmpegLog.h"
#include "platform/ScopeExit.h"

namespace kv {

namespace {

// The device name shown for the test pattern; the pattern itself is recognised by its empty path,
// not by this name.
const QString kTestPatternName = QStringLiteral("Test pattern");
// The only format listed for the test pattern; open() does not pass it to the test graph.
const QString kTestFormat = QStringLiteral("rgb24");
// Sleep after a read that found nothing waiting on a blocking input; non-blocking camera reads
// sleep 5 ms instead.
constexpr int kReadWaitMs = 20;
// A read of recorded sound takes at most this much.
constexpr int64_t kSoundReadBytes = 64 * 1024;

// Deleter for unique_ptr: avformat_close_input frees the context and closes its input.
struct FormatContextClose {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

// Quiets FFmpeg's log and registers libavdevice's input formats, once per process; open() calls it
// before looking formats up by name, and devices() does so before listing the test pattern.
void registerDevices() {
  static std::once_flag once;
  std::call_once(once, [] {
    quietFfmpegLog();
    avdevice_register_all();
  });
}

// ---- The test pattern

struct TestPatternSetting {
  // Whether the test pattern is listed among the devices.
  bool offered = false;
  double stopAfter = 0;  // seconds; 0 = runs until closed
};

// Unset, empty or "0" offers nothing; any other value offers the test pattern, and "stop-after=N"
// also sets its run time. For example "stop-after=2.5" gives 2.5, while "stop-after=abc",
// "stop-after=0" or a million seconds or more leave it running until closed.
TestPatternSetting testPatternSetting() {
  const QString value = qEnvironmentVariable("KINOVANTA_CAPTURE_TEST").trimmed();
  TestPatternSetting s;
  if (value.isEmpty() || value == QLatin1String("0")) return s;
  s.offered = true;
  const QString prefix = QStringLiteral("stop-after=");
  if (value.startsWith(prefix)) {
    bool ok = false;
    const double seconds = value.mid(prefix.size()).toDouble(&ok);
    if (ok && seconds > 0 && seconds < 1e6) s.stopAfter = seconds;
  }
  return s;
}

// The sizes listed for the test pattern; open() takes any size, and an empty one becomes 320x240.
const std::vector<QSize>& testPatternSizes() {
  static const std::vector<QSize> sizes = {{160, 120}, {320, 240}, {640, 480}};
  return sizes;
}

// The linked libavdevice version as "major.minor.micro", shown as the test pattern's driver
// version.
QString avdeviceVersionText() {
  const unsigned v = avdevice_version();
  return QStringLiteral("%1.%2.%3")
      .arg(AV_VERSION_MAJOR(v))
      .arg(AV_VERSION_MINOR(v))
      .arg(AV_VERSION_MICRO(v));
}

// The test card: moving, at the rate asked for, delivered in real time.
QByteArray testPictureGraph(const CaptureSettings& s, double stopAfter) {
  // With 640x480, 15 frames per second and stopAfter 2 the graph is
  // "testsrc=size=640x480:rate=15:duration=2.000,realtime"; realtime holds the frames back to
  // wall-clock pace.
  const QSize size = s.size.isEmpty() ? QSize(320, 240) : s.size;
  return QStringLiteral("testsrc=size=%1x%2:rate=%3%4,realtime")
      .arg(size.width())
      .arg(size.height())
      .arg(s.framesPerSecond)
      .arg(stopAfter > 0 ? QStringLiteral(":duration=%1").arg(stopAfter, 0, 'f', 3) : QString())
      .toUtf8();
}

// Its sound: a 440 Hz tone in the format asked for. It is a graph of its own, read as far as the
// pictures have come (one graph with both outputs keeps frames it never frees).
QByteArray testToneGraph(const CaptureSettings& s) {
  // With rate 11025, 8 bits and 1 channel this gives
  // "sine=frequency=440:sample_rate=11025,aformat=sample_fmts=u8:channel_layouts=mono"; any other
  // bits give s16 and any other channel count gives stereo, which open() has already limited to 16
  // and 2.
  return QStringLiteral(
             "sine=frequency=440:sample_rate=%1,aformat=sample_fmts=%2:channel_layouts=%3")
      .arg(s.rate)
      .arg(s.bits == 8 ? QStringLiteral("u8") : QStringLiteral("s16"))
      .arg(s.channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"))
      .toUtf8();
}

// ---- video4linux2 devices

struct PixelFormatName {
  uint32_t v4l2;
  const char* name;
};

// The device formats libavdevice reads, by the names it takes for them.
constexpr PixelFormatName kPixelFormats[] = {
    {V4L2_PIX_FMT_YUYV, "yuyv422"},    {V4L2_PIX_FMT_UYVY, "uyvy422"},
    {V4L2_PIX_FMT_YVYU, "yvyu422"},    {V4L2_PIX_FMT_YUV420, "yuv420p"},
    {V4L2_PIX_FMT_YUV422P, "yuv422p"}, {V4L2_PIX_FMT_NV12, "nv12"},
    {V4L2_PIX_FMT_RGB24, "rgb24"},     {V4L2_PIX_FMT_BGR24, "bgr24"},
    {V4L2_PIX_FMT_RGB565, "rgb565le"}, {V4L2_PIX_FMT_GREY, "gray"},
    {V4L2_PIX_FMT_MJPEG, "mjpeg"},     {V4L2_PIX_FMT_JPEG, "mjpeg"},
    {V4L2_PIX_FMT_H264, "h264"},
};

// Linear search of kPixelFormats; nullptr for a device format not listed, which formats() then
// leaves out.
const char* nameOfPixelFormat(uint32_t v4l2) {
  for (const PixelFormatName& f : kPixelFormats)
    if (f.v4l2 == v4l2) return f.name;
  return nullptr;
}

// Owns a descriptor for a device node, opened non-blocking so probing never waits; a failed open
// leaves fd_ negative and isOpen() false.
class DeviceFile {
 public:
  explicit DeviceFile(const QString& path)
      : fd_(::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~DeviceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  template <typename T>
  bool ask(unsigned long request, T& value) const {
    int r;
    do r = ::ioctl(fd_, request, &value);
    while (r < 0 && errno == EINTR);
    return r == 0;
  }

 private:
  int fd_;
};

// Fills cap and accepts the node only when it can both capture video and stream; when the driver
// reports per-node capabilities, those are tested instead of the whole device's.
bool capturesVideo(const DeviceFile& file, v4l2_capability& cap) {
  if (!file.isOpen() || !file.ask(VIDIOC_QUERYCAP, cap)) return false;
  const uint32_t caps =
      (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The field may lack a terminating zero: strnlen stops at the first zero or at size.
QString textOf(const uint8_t* bytes, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes),
                           qsizetype(strnlen(reinterpret_cast<const char*>(bytes), size)));
}

// Discrete entries are taken as listed; the first stepwise or continuous entry instead yields the
// common sizes inside its range. For example a range of 160-1280 by 120-960 in steps of 16 leaves
// out 640x480, since (480 - 120) % 16 is 8.
std::vector<QSize> frameSizes(const DeviceFile& file, uint32_t pixelFormat) {
  static const QSize kCommon[] = {{160, 120},  {176, 144},  {320, 240},  {352, 288},
                                  {640, 480},  {720, 576},  {800, 600},  {1024, 768},
                                  {1280, 720}, {1280, 960}, {1920, 1080}};
  std::vector<QSize> sizes;
  v4l2_frmsizeenum e{};
  e.pixel_format = pixelFormat;
  // Indices run from 0 until the driver refuses one.
  for (e.index = 0; file.ask(VIDIOC_ENUM_FRAMESIZES, e); ++e.index) {
    if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
      sizes.emplace_back(int(e.discrete.width), int(e.discrete.height));
      continue;
    }
    // A range of sizes: the common ones that fall in it.
    const v4l2_frmsize_stepwise& r = e.stepwise;
    for (const QSize& s : kCommon) {
      const auto w = uint32_t(s.width()), h = uint32_t(s.height());
      if (w < r.min_width || w > r.max_width || h < r.min_height || h > r.max_height) continue;
      // A step of 0 or 1 accepts every size in range; a larger one needs the offset from the
      // minimum to be a multiple of it.
      if ((r.step_width > 1 && (w - r.min_width) % r.step_width) ||
          (r.step_height > 1 && (h - r.min_height) % r.step_height))
        continue;
      sizes.push_back(s);
    }
    // A range entry describes all sizes of the format, so no later index is asked for.
    break;
  }
  return sizes;
}

// ---- Pictures

struct Decoded {
  // The decoder of the video stream, set by openVideoDecoder() and reset by close().
  std::unique_ptr<AVCodecContext, CodecContextFree> codec;
  // Reused for every decoded frame; takePicture() unreferences it after each conversion.
  std::unique_ptr<AVFrame, FrameFree> frame{av_frame_alloc()};
  SwsContext* sws = nullptr;  // cached by sws_getCachedContext
  // close() frees the scaler and sets it to null before this runs when the source is destroyed.
  ~Decoded() { sws_freeContext(sws); }
};

}  // namespace

// open() fills this and close() resets it, except device, settings, error, size and picture, so
// lastError() still reports after a failed open.
struct CaptureSource::Impl {
  CaptureDevice device;
  CaptureSettings settings;
  QString error;
  std::unique_ptr<AVFormatContext, FormatContextClose> input;
  std::unique_ptr<AVFormatContext, FormatContextClose> tone;  // the test pattern's sound
  int64_t toneSamples = 0;                                    // read from it so far
  std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
  Decoded video;
  // Index of the video stream in input; -1 while closed.
  int videoStream = -1;
  AudioIn microphone;  // the sound of a camera
  // The stream's size as opened; every picture is scaled to it whatever size later frames have.
  QSize size;
  // B,G,R pixels of the latest picture, sized by openVideoDecoder().
  TBitmap picture;
  // Timestamp of the first picture that had one; later times are measured from it.
  int64_t firstPts = AV_NOPTS_VALUE;
  int64_t pictureTimeUs = 0;
  // Set when open() succeeds; pictures without a timestamp are timed from it by the steady clock.
  std::chrono::steady_clock::time_point openedAt;
  // The latest piece of sound, from the microphone or the tone.
  QByteArray sound;
  // True for a camera input, whose reads return EAGAIN instead of waiting; read() then sleeps 5
  // ms.
  bool nonBlocking = false;

  // Keeps the message for lastError() and returns false, so callers can return its result.
  bool fail(const QString& text) {
    error = text;
    return false;
  }
  bool openVideoDecoder();
  bool convert(const AVFrame& frame);
  Item takePicture(const AVPacket& packet);
  Item takeTone();
  bool openInput(std::unique_ptr<AVFormatContext, FormatContextClose>& to, const char* format,
                 const QByteArray& url, AVDictionary** options, bool nonBlocking,
                 std::atomic<bool>* interrupted);
};

CaptureSource::CaptureSource() : d_(std::make_unique<Impl>()) {}

CaptureSource::~CaptureSource() {
  // Closes the microphone, decoder and inputs before d_ is destroyed.
  close();
}

// Probes /dev/video0 to /dev/video63 in order, stopping at kMaxDevices, and keeps nodes that
// capture and stream video. The version is the driver's packed number read as three bytes:
// 0x060100 gives "6.1.0". The test pattern comes last, only when offered and a place is left.
std::vector<CaptureDevice> CaptureSource::devices() {
  std::vector<CaptureDevice> list;
  for (int n = 0; n < 64 && int(list.size()) < kMaxDevices; ++n) {
    const QString path = QStringLiteral("/dev/video%1").arg(n);
    DeviceFile file(path);
    v4l2_capability cap{};
    if (!capturesVideo(file, cap)) continue;
    list.push_back({textOf(cap.card, sizeof cap.card),
                    QStringLiteral("%1.%2.%3")
                        .arg((cap.version >> 16) & 0xFF)
                        .arg((cap.version >> 8) & 0xFF)
                        .arg(cap.version & 0xFF),
                    path});
  }
  if (testPatternSetting().offered && int(list.size()) < kMaxDevices) {
    registerDevices();
    list.push_back({kTestPatternName, avdeviceVersionText(), QString()});
  }
  return list;
}

// For a camera the formats come in driver order; formats not in kPixelFormats, a second format
// with a name already listed, and formats with no usable sizes are left out.
std::vector<CaptureFormat> CaptureSource::formats(const CaptureDevice& device) {
  if (device.isTestPattern())
    return {{kTestFormat, QStringLiteral("RGB 24 bits"), testPatternSizes()}};
  std::vector<CaptureFormat> list;
  DeviceFile file(device.path);
  v4l2_capability cap{};
  if (!capturesVideo(file, cap)) return list;
  v4l2_fmtdesc e{};
  e.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (e.index = 0; file.ask(VIDIOC_ENUM_FMT, e); ++e.index) {
    const char* name = nameOfPixelFormat(e.pixelformat);
    if (!name) continue;
    const QString n = QString::fromLatin1(name);
    // A device may offer JPEG and motion JPEG, which read alike.
    if (std::any_of(list.begin(), list.end(), [&](const CaptureFormat& f) { return f.name == n; }))
      continue;
    std::vector<QSize> sizes = frameSizes(file, e.pixelformat);
    if (!sizes.empty()) list.push_back({n, textOf(e.description, sizeof e.description), sizes});
  }
  return list;
}

// The interrupt callback reads *interrupted, so setting it makes libavformat give up a blocking
// open or read with AVERROR_EXIT. On failure error names the path, or the name for the test
// pattern, and to is left as it was.
bool CaptureSource::Impl::openInput(std::unique_ptr<AVFormatContext, FormatContextClose>& to,
                                    const char* formatName, const QByteArray& url,
                                    AVDictionary** options, bool nonBlocking,
                                    std::atomic<bool>* interrupted) {
  const AVInputFormat* format = av_find_input_format(formatName);
  // The format is null until registerDevices() has run, or when this libavdevice lacks it.
  if (!format) return fail(QStringLiteral("The capture support of this system is missing"));
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) return fail(QStringLiteral("Out of memory"));
  ctx->interrupt_callback.callback = [](void* opaque) -> int {
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
  };
  ctx->interrupt_callback.opaque = interrupted;
  // The reader must be able to stop: a camera that sends nothing must not hold it.
  if (nonBlocking) ctx->flags |= AVFMT_FLAG_NONBLOCK;
  const int r = avformat_open_input(&ctx, url.constData(), format, options);
  if (r < 0) {
    // A failed open has freed the context.
    error = QStringLiteral("Can not open %1: %2")
                .arg(device.isTestPattern() ? device.name : device.path, avErrorText(r));
    return false;
  }
  // Ownership passes to the pointer only after a successful open.
  to.reset(ctx);
  return true;
}

// Starts from a closed state, checks the settings, then opens the inputs, the video decoder and,
// for a camera with sound, the microphone; any failure closes everything again and leaves the
// reason in lastError(). Sound settings are checked only when audio is asked for.
bool CaptureSource::open(const CaptureDevice& device, const CaptureSettings& settings) {
  close();
  registerDevices();
  Impl& d = *d_;
  d.device = device;
  d.settings = settings;
  d.error.clear();
  interrupted_ = false;
  if (settings.framesPerSecond < 1 || settings.framesPerSecond > 1000 ||
      (settings.audio && (settings.rate < 1 || settings.rate > 192000 || settings.channels < 1 ||
                          settings.channels > 2 || (settings.bits != 8 && settings.bits != 16))))
    return d.fail(QStringLiteral("Not supported Frame Format"));

  bool opened;
  // Two lavfi inputs, the tone only when audio is asked for; both open in blocking mode, and
  // realtime paces the pictures.
  if (device.isTestPattern()) {
    opened =
        d.openInput(d.input, "lavfi", testPictureGraph(settings, testPatternSetting().stopAfter),
                    nullptr, false, &interrupted_) &&
        (!settings.audio ||
         d.openInput(d.tone, "lavfi", testToneGraph(settings), nullptr, false, &interrupted_));
  } else {
    // An empty size or format leaves the device's current one, while the frame rate is always
    // asked for; the options left unused are freed below.
    AVDictionary* options = nullptr;
    if (!settings.size.isEmpty())
      av_dict_set(&options, "video_size",
                  QStringLiteral("%1x%2")
                      .arg(settings.size.width())
                      .arg(settings.size.height())
                      .toLatin1()
                      .constData(),
                  0);
    av_dict_set_int(&options, "framerate", settings.framesPerSecond, 0);
    if (!settings.format.isEmpty())
      av_dict_set(&options, "input_format", settings.format.toLatin1().constData(), 0);
    opened = d.openInput(d.input, "video4linux2", device.path.toLocal8Bit(), &options, true,
                         &interrupted_);
    av_dict_free(&options);
    d.nonBlocking = true;
  }
  if (!opened) {
    close();
    return false;
  }
  AVFormatContext* ctx = d.input.get();
  // Only the first video stream is decoded; read() drops packets of any other stream.
  for (unsigned i = 0; i < ctx->nb_streams && d.videoStream < 0; ++i)
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) d.videoStream = int(i);
  // A tone graph must have exactly one stream, and it must be audio; no tone at all passes.
  const bool toneOk = !d.tone || (d.tone->nb_streams == 1 &&
                                  d.tone->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO);
  // A failure that left no message of its own gets the generic format message.
  if (d.videoStream < 0 || !toneOk || !d.openVideoDecoder()) {
    if (d.error.isEmpty()) d.error = QStringLiteral("Not supported Frame Format");
    close();
    return false;
  }
  // A camera's sound comes from AudioIn in the same rate, channels and bits; the test pattern's
  // tone comes from its own graph instead.
  if (settings.audio && !device.isTestPattern()) {
    const AudioOutResult a =
        d.microphone.open(AudioIn::deviceName(), settings.rate, settings.channels, settings.bits);
    if (a != AudioOutResult::Ok) {
      close();
      return d.fail(a == AudioOutResult::Busy
                        ? QStringLiteral("Sound device is in use. Wait till it is freed")
                        : QStringLiteral("There is no suitable device for sound recording"));
    }
  }
  d.openedAt = std::chrono::steady_clock::now();
  return true;
}

// Opens a single-threaded decoder for the chosen stream and sizes picture to the stream, at most
// 16384 on a side. A failed allocation or parameter copy returns false without a message, which
// open() then fills in.
bool CaptureSource::Impl::openVideoDecoder() {
  const AVCodecParameters* par = input->streams[videoStream]->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > 16384 || par->height > 16384)
    return fail(QStringLiteral("Not supported Frame Format"));
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return fail(QStringLiteral("Not supported Frame Format"));
  video.codec.reset(avcodec_alloc_context3(codec));
  if (!video.codec || avcodec_parameters_to_context(video.codec.get(), par) < 0) return false;
  // One thread, so the decoder adds no frame-threading delay before a packet's picture can be
  // received.
  video.codec->thread_count = 1;
  if (avcodec_open2(video.codec.get(), codec, nullptr) < 0)
    return fail(QStringLiteral("Not supported Frame Format"));
  size = QSize(par->width, par->height);
  picture.setSize(par->width, par->height);
  return true;
}

// Frees the microphone, decoder, scaler and inputs and resets the per-opening counters; device,
// settings, error, size and picture stay, so lastError() survives a failed open().
void CaptureSource::close() {
  Impl& d = *d_;
  d.microphone.close();
  d.video.codec.reset();
  sws_freeContext(d.video.sws);
  d.video.sws = nullptr;
  d.input.reset();
  d.tone.reset();
  d.toneSamples = 0;
  d.videoStream = -1;
  d.firstPts = AV_NOPTS_VALUE;
  d.pictureTimeUs = 0;
  d.nonBlocking = false;
  d.sound.clear();
}

bool CaptureSource::isOpen() const {
  // Every failure path of open() ends in close(), which drops the input.
  return d_->input != nullptr;
}

QString CaptureSource::lastError() const {
  return d_->error;
}

const CaptureDevice& CaptureSource::device() const {
  return d_->device;
}

const CaptureSettings& CaptureSource::settings() const {
  return d_->settings;
}

QSize CaptureSource::pictureSize() const {
  return d_->size;
}

const TBitmap& CaptureSource::picture() const {
  return d_->picture;
}

int64_t CaptureSource::pictureTimeUs() const {
  return d_->pictureTimeUs;
}

const QByteArray& CaptureSource::sound() const {
  return d_->sound;
}

void CaptureSource::interrupt() {
  // Only sets the flag; the interrupt callback and read() check it, and open() clears it.
  interrupted_ = true;
}

void CaptureSource::clearInterrupt() {
  // Needed before reading again after interrupt(); until then read() returns Nothing without
  // touching the device.
  interrupted_ = false;
}

// sws_getCachedContext keeps the scaler while the frame's size and format stay the same and makes
// a new one when they change.
bool CaptureSource::Impl::convert(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  // A camera that changes its size mid-stream still fills the pictures asked for.
  video.sws = sws_getCachedContext(video.sws, frame.width, frame.height,
                                   AVPixelFormat(frame.format), size.width(), size.height(),
                                   AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!video.sws) return false;
  // picture is packed B,G,R, so one plane and one stride describe it.
  uint8_t* dst[4] = {picture.scanLine(0), nullptr, nullptr, nullptr};
  int dstStride[4] = {picture.stride(), 0, 0, 0};
  // Success means the scaler wrote at least one output row.
  return sws_scale(video.sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride) > 0;
}

// The time is the frame's best-effort timestamp minus the first one seen, rescaled from the
// stream's time base: with 1/90000, a frame 45000 ticks after the first gives 500000 µs. A refused
// packet, or one that yields no frame yet, gives Nothing.
CaptureSource::Item CaptureSource::Impl::takePicture(const AVPacket& pkt) {
  if (avcodec_send_packet(video.codec.get(), &pkt) < 0) return Item::Nothing;
  // One packet gives at most one picture for every format a camera sends.
  const int r = avcodec_receive_frame(video.codec.get(), video.frame.get());
  if (r < 0) return Item::Nothing;
  const bool ok = convert(*video.frame);
  // Read before the unref, which resets the frame's fields.
  const int64_t pts = video.frame->best_effort_timestamp;
  av_frame_unref(video.frame.get());
  if (!ok) return Item::Nothing;
  if (pts == AV_NOPTS_VALUE) {
    pictureTimeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - openedAt)
                        .count();
  } else {
    if (firstPts == AV_NOPTS_VALUE) firstPts = pts;
    pictureTimeUs = av_rescale_q(pts - firstPts, input->streams[videoStream]->time_base,
                                 AVRational{1, 1000000});
  }
  return Item::Picture;
}

// One step, in priority order: waiting microphone sound, then the test tone when it has fallen
// behind the pictures, then one packet of the video input. Each call returns at most one item, so
// the caller loops.
CaptureSource::Item CaptureSource::read() {
  Impl& d = *d_;
  if (!d.input) return Item::Failed;
  if (interrupted_) return Item::Nothing;
  if (d.microphone.isOpen()) {
    // An empty microphone read goes on to the video input.
    d.sound.resize(kSoundReadBytes);
    const int64_t n = d.microphone.read(reinterpret_cast<uint8_t*>(d.sound.data()), d.sound.size());
    if (n < 0) {
      d.error = QStringLiteral("The sound device failed");
      return Item::Failed;
    }
    d.sound.resize(qsizetype(n));
    if (n > 0) return Item::Sound;
  }
  // The test pattern's tone keeps up with its pictures: a frame's worth ahead at most.
  if (d.tone && d.firstPts != AV_NOPTS_VALUE &&
      d.toneSamples * 1000000 / d.settings.rate <=
          d.pictureTimeUs + 1000000 / d.settings.framesPerSecond)
    return d.takeTone();
  AVPacket* pkt = d.packet.get();
  const int r = av_read_frame(d.input.get(), pkt);
  // Nothing waiting: sleep briefly so a polling caller does not spin.
  if (r == AVERROR(EAGAIN)) {
    QThread::msleep(d.nonBlocking ? 5 : kReadWaitMs);
    return Item::Nothing;
  }
  // The interrupt callback stopped the read.
  if (r == AVERROR_EXIT) return Item::Nothing;
  // End of stream, a removed device and an I/O error count as the device stopping, not as a
  // failure.
  if (r == AVERROR_EOF || r == AVERROR(ENODEV) || r == AVERROR(EIO)) return Item::Ended;
  if (r < 0) {
    d.error = avErrorText(r);
    return Item::Failed;
  }
  // The packet is released on every path from here, including packets of other streams.
  const ScopeExit unref([pkt] { av_packet_unref(pkt); });
  return pkt->stream_index == d.videoStream ? d.takePicture(*pkt) : Item::Nothing;
}

// Keeps only whole sample frames: with 16 bits and 2 channels a frame is 4 bytes, so a 4098-byte
// packet gives 4096 bytes and adds 1024 to toneSamples.
CaptureSource::Item CaptureSource::Impl::takeTone() {
  AVPacket* pkt = packet.get();
  const int r = av_read_frame(tone.get(), pkt);
  if (r == AVERROR_EXIT) return Item::Nothing;
  if (r < 0) {
    error = avErrorText(r);
    return Item::Failed;
  }
  const int frameBytes = settings.channels * settings.bits / 8;
  sound = QByteArray(reinterpret_cast<const char*>(pkt->data), pkt->size - pkt->size % frameBytes);
  av_packet_unref(pkt);
  toneSamples += sound.size() / frameBytes;
  return sound.isEmpty() ? Item::Nothing : Item::Sound;
}

}  // namespace kv
