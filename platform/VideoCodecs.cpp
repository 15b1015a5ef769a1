/*
 * Bridges the program to libavcodec for writing and reading video streams. A fixed table maps each
 * FourCC it can write to an encoder, an input pixel format and the kind of options the dialog
 * offers. VideoCodecs lists the entries whose encoder is linked in, lists the decoders that carry
 * a RIFF tag, and keeps per-FourCC options in a process-wide map edited through
 * CodecOptionsDialog. VideoEncoder opens one encoder for a frame size and rate and builds the
 * stream format header with the codec's extradata. Each picture is then converted from B,G,R (or
 * reused as decoded) and encoded to one packet. open must succeed before compress is called, and
 * close frees every resource.
 */
#include "platform/VideoCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/AvHandles.h"
#include "platform/DecodedPicture.h"
#include "platform/LittleEndian.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "platform/YuvConvert.h"

namespace kv {

namespace {

// What our options dialog offers for a codec.
enum class OptionKind {
  None,       // lossless: nothing to set
  KeyOnly,    // only the key-frame interval
  Quantizer,  // quality (as a fixed quantizer) or bit rate, and the key-frame interval
  RateFactor  // quality (as a constant rate factor) or bit rate, and the key-frame interval
};

struct CodecEntry {
  uint32_t fourCC;
  const char* name;
  const char* description;
  const char* encoder;      // libavcodec encoder name
  AVPixelFormat pixFormat;  // what the codec is fed; converted from B,G,R
  OptionKind options;
};

// The codecs an AVI file can carry that we can write. The MPEG-4 entries share one encoder and
// differ by the FourCC the stream is tagged with.
const CodecEntry kCodecTable[] = {
    {fourCCOf("MJPG"), "MJPEG", "Motion JPEG Codec", "mjpeg", AV_PIX_FMT_YUVJ420P,
     OptionKind::Quantizer},
    {fourCCOf("DIVX"), "DivX", "DivX MPEG-4 Codec", "mpeg4", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("XVID"), "Xvid", "Xvid MPEG-4 Codec", "mpeg4", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("DX50"), "DivX 5", "DivX 5 MPEG-4 Codec", "mpeg4", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("DIV3"), "DivX 3", "DivX 3 MPEG-4 Low-Motion", "msmpeg4", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("MP42"), "MPEG-4 V2", "Microsoft MPEG-4 Video Codec V2", "msmpeg4v2",
     AV_PIX_FMT_YUV420P, OptionKind::Quantizer},
    {fourCCOf("MP43"), "MPEG-4 V3", "Microsoft MPEG-4 Video Codec V3", "msmpeg4",
     AV_PIX_FMT_YUV420P, OptionKind::Quantizer},
    {fourCCOf("WMV1"), "WMV 7", "Windows Media Video 7", "wmv1", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("WMV2"), "WMV 8", "Windows Media Video 8", "wmv2", AV_PIX_FMT_YUV420P,
     OptionKind::Quantizer},
    {fourCCOf("CVID"), "Cinepak", "Cinepak Codec", "cinepak", AV_PIX_FMT_RGB24,
     OptionKind::KeyOnly},
    {fourCCOf("MSVC"), "Video 1", "Microsoft Video 1", "msvideo1", AV_PIX_FMT_RGB555LE,
     OptionKind::KeyOnly},
    {fourCCOf("FFV1"), "FFV1", "FFV1 lossless video codec", "ffv1", AV_PIX_FMT_BGR0,
     OptionKind::None},
    {fourCCOf("HFYU"), "Huffyuv", "Huffyuv lossless codec", "huffyuv", AV_PIX_FMT_RGB24,
     OptionKind::None},
    {fourCCOf("H264"), "H.264", "H.264 video codec", "libx264", AV_PIX_FMT_YUV420P,
     OptionKind::RateFactor},
};

const CodecEntry* tableEntry(uint32_t fourCC) {
  // A linear search of the table. It returns nullptr for a FourCC the table lacks, whether or not
  // the library could handle it.
  for (const CodecEntry& e : kCodecTable)
    if (e.fourCC == fourCC) return &e;
  return nullptr;
}

std::map<uint32_t, VideoCodecOptions>& optionStore() {
  // A function-local static, created on first use and shared by every caller for the life of the
  // process. There is no locking around it.
  static std::map<uint32_t, VideoCodecOptions> store;
  return store;
}

// The options dialog: quality or bit rate, and the key-frame interval.
class CodecOptionsDialog : public QDialog {
 public:
  CodecOptionsDialog(const QString& title, OptionKind kind, const VideoCodecOptions& o,
                     QWidget* parent)
      : QDialog(parent) {
    setWindowTitle(title);
    auto* grid = new QGridLayout;
    int row = 0;
    // The quality and bit-rate rows are built only for these two kinds. Every dialog gets the
    // key-frame row.
    if (kind == OptionKind::Quantizer || kind == OptionKind::RateFactor) {
      quality_ = new QRadioButton(QStringLiteral("&Quality"));
      quality_->setObjectName(QStringLiteral("rbQuality"));
      qualityValue_ = new QSpinBox;
      qualityValue_->setObjectName(QStringLiteral("seQuality"));
      qualityValue_->setRange(1, 100);
      qualityValue_->setSuffix(QStringLiteral(" %"));
      // A stored quality of 0 or less shows as kDefaultQuality.
      qualityValue_->setValue(o.quality > 0 ? o.quality : VideoCodecs::kDefaultQuality);
      bitRate_ = new QRadioButton(QStringLiteral("&Bit rate"));
      bitRate_->setObjectName(QStringLiteral("rbBitRate"));
      bitRateValue_ = new QSpinBox;
      bitRateValue_->setObjectName(QStringLiteral("seBitRate"));
      bitRateValue_->setRange(16, 100000);
      bitRateValue_->setSuffix(QStringLiteral(" kbit/s"));
      // With no stored bit rate the box shows 2000 kbit/s. That value only takes effect if the
      // user picks the bit-rate button.
      bitRateValue_->setValue(o.bitRateKbps > 0 ? o.bitRateKbps : 2000);
      (o.bitRateKbps > 0 ? bitRate_ : quality_)->setChecked(true);
      grid->addWidget(quality_, row, 0);
      grid->addWidget(qualityValue_, row++, 1);
      grid->addWidget(bitRate_, row, 0);
      grid->addWidget(bitRateValue_, row++, 1);
      auto sync = [this] {
        qualityValue_->setEnabled(quality_->isChecked());
        bitRateValue_->setEnabled(bitRate_->isChecked());
      };
      // Only one signal is connected. The two radio buttons share the dialog as parent and are
      // auto-exclusive, so checking either toggles quality_ and the slot refreshes both boxes.
      connect(quality_, &QRadioButton::toggled, this, sync);
      // Run once so the starting enabled state matches the preselected button.
      sync();
    }
    keyInterval_ = new QSpinBox;
    keyInterval_->setObjectName(QStringLiteral("seKeyInterval"));
    // 0 is shown as the special text; openContext turns an interval of 0 into the rounded frame
    // rate.
    keyInterval_->setRange(0, 3000);
    keyInterval_->setSpecialValueText(QStringLiteral("One per second"));
    keyInterval_->setSuffix(QStringLiteral(" frames"));
    // A negative stored interval is shown as 0.
    keyInterval_->setValue(std::max(o.keyInterval, 0));
    // The label's mnemonic moves to the box it names (without a buddy the "&" would show).
    auto* keyLabel = new QLabel(QStringLiteral("&Key frame every"));
    keyLabel->setBuddy(keyInterval_);
    grid->addWidget(keyLabel, row, 0);
    grid->addWidget(keyInterval_, row++, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(buttons);
  }

  VideoCodecOptions result() const {
    VideoCodecOptions o;
    // Only the value of the chosen mode is written into the result.
    if (quality_ && quality_->isChecked()) o.quality = qualityValue_->value();
    if (bitRate_ && bitRate_->isChecked()) o.bitRateKbps = bitRateValue_->value();
    o.keyInterval = keyInterval_->value();
    return o;
  }

 private:
  QRadioButton* quality_ = nullptr;
  QSpinBox* qualityValue_ = nullptr;
  QRadioButton* bitRate_ = nullptr;
  QSpinBox* bitRateValue_ = nullptr;
  QSpinBox* keyInterval_ = nullptr;
};

}  // namespace

QString fourCCText(uint32_t code) {
  QString s;
  // The lowest byte becomes the first character, and each byte is taken as a Latin-1 code point.
  for (int i = 0; i < 4; ++i) s += QChar(char16_t(uint8_t(code >> (8 * i))));
  return s;
}

void BitmapInfoHeader::toBytes(uint8_t out[kSize]) const {
  // Fields sit at fixed little-endian offsets. Signed fields are stored by their bit pattern.
  put32(out + 0, biSize);
  put32(out + 4, uint32_t(biWidth));
  put32(out + 8, uint32_t(biHeight));
  put16(out + 12, biPlanes);
  put16(out + 14, biBitCount);
  put32(out + 16, biCompression);
  put32(out + 20, biSizeImage);
  put32(out + 24, uint32_t(biXPelsPerMeter));
  put32(out + 28, uint32_t(biYPelsPerMeter));
  put32(out + 32, biClrUsed);
  put32(out + 36, biClrImportant);
}

BitmapInfoHeader BitmapInfoHeader::fromBytes(const uint8_t in[kSize]) {
  BitmapInfoHeader h;
  h.biSize = le32(in + 0);
  // The signed casts restore negatives, so a height of -1 read as 0xFFFFFFFF comes back as -1.
  h.biWidth = int32_t(le32(in + 4));
  h.biHeight = int32_t(le32(in + 8));
  h.biPlanes = le16(in + 12);
  h.biBitCount = le16(in + 14);
  h.biCompression = le32(in + 16);
  h.biSizeImage = le32(in + 20);
  h.biXPelsPerMeter = int32_t(le32(in + 24));
  h.biYPelsPerMeter = int32_t(le32(in + 28));
  h.biClrUsed = le32(in + 32);
  h.biClrImportant = le32(in + 36);
  return h;
}

// ---- the codec table ----

const std::vector<VideoCodecInfo>& VideoCodecs::installed() {
  // Built once on the first call and kept for the process, in table order.
  static const std::vector<VideoCodecInfo> list = [] {
    std::vector<VideoCodecInfo> v;
    for (const CodecEntry& e : kCodecTable) {
      // Entries whose encoder is not linked in are dropped. The MPEG-4 entries that share one
      // encoder are kept or dropped together.
      if (!avcodec_find_encoder_by_name(e.encoder)) continue;
      v.push_back({e.fourCC, QString::fromLatin1(e.name), QString::fromLatin1(e.description)});
    }
    return v;
  }();
  return list;
}

bool VideoCodecs::isInstalled(uint32_t fourCC) {
  VideoCodecInfo info;
  return find(fourCC, info);
}

bool VideoCodecs::find(uint32_t fourCC, VideoCodecInfo& info) {
  for (const VideoCodecInfo& i : installed())
    if (i.fourCC == fourCC) {
      info = i;
      return true;
    }
  return false;
}

// ---- decoders ----

namespace {

uint32_t upperFourCC(uint32_t code) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t c = uint8_t(code >> (8 * i));
    // Only ASCII letters change, for example 'xvid' becomes 'XVID'; other bytes pass through.
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
    r |= uint32_t(c) << (8 * i);
  }
  return r;
}

const AVCodec* decoderOf(uint32_t fourCC) {
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tags, fourCC);
  // The exact tag is tried first, then its upper-case form. A stream tagged in lower case still
  // finds a decoder that is listed only under the upper-case tag.
  if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tags, upperFourCC(fourCC));
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

}  // namespace

bool VideoCodecs::canDecode(uint32_t fourCC) {
  return decoderOf(fourCC) != nullptr;
}

const std::vector<VideoDecoderInfo>& VideoCodecs::decoders() {
  static const std::vector<VideoDecoderInfo> list = [] {
    std::vector<VideoDecoderInfo> v;
    const unsigned libVersion = avcodec_version();
    // Major version in the upper 16 bits, minor in the lower 16.
    const uint32_t version =
        (uint32_t(AV_VERSION_MAJOR(libVersion)) << 16) | uint32_t(AV_VERSION_MINOR(libVersion));
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
      if (!av_codec_is_decoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
      unsigned int tag = 0;
      // Decoders with no RIFF tag, or a tag of 0, are skipped; only the first tag the table gives
      // for a codec is listed.
      if (!av_codec_get_tag2(tags, c->id, &tag) || tag == 0) continue;
      v.push_back({upperFourCC(tag), QString::fromLatin1(c->name),
                   QString::fromLatin1(c->long_name ? c->long_name : c->name), version,
                   QString::fromLatin1(c->wrapper_name ? c->wrapper_name : "libavcodec")});
    }
    return v;
  }();
  return list;
}

bool VideoCodecs::canConfigure(uint32_t fourCC) {
  const CodecEntry* e = tableEntry(fourCC);
  // Codecs that are missing from the table or the library, or whose kind is None, cannot be
  // configured.
  return e && isInstalled(fourCC) && e->options != OptionKind::None;
}

bool VideoCodecs::configure(uint32_t fourCC, QWidget* parent) {
  if (!canConfigure(fourCC)) return false;
  const CodecEntry* e = tableEntry(fourCC);
  // The dialog starts from the stored options. It runs through ui().execModal, so tests can answer
  // it.
  CodecOptionsDialog dialog(QString::fromLatin1(e->description), e->options, options(fourCC),
                            parent);
  // Any result other than mrOk leaves the stored options unchanged.
  if (ui().execModal(dialog) != mrOk) return false;
  setOptions(fourCC, dialog.result());
  return true;
}

VideoCodecOptions VideoCodecs::options(uint32_t fourCC) {
  auto it = optionStore().find(fourCC);
  // An unknown FourCC gets default options without adding an entry to the map.
  return it == optionStore().end() ? VideoCodecOptions{} : it->second;
}

void VideoCodecs::setOptions(uint32_t fourCC, const VideoCodecOptions& options) {
  optionStore()[fourCC] = options;
}

int VideoCodecs::quantizerForQuality(int quality) {
  quality = std::clamp(quality, 1, 100);
  // Linear from 1 at 100% to 31 at 1%. For example, 75 gives 1 + Round(25 * 30 / 99) = 1 +
  // Round(7.58) = 9, and 0 is clamped to 1, giving 31.
  return 1 + Round(Extended(100 - quality) * 30 / 99);
}

// ---- the encoder session ----

struct VideoEncoder::Impl {
  const CodecEntry* entry = nullptr;
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx;
  // Pictures for the 4:2:0 codecs go through our own converter; other formats through swscale.
  std::unique_ptr<SwsContext, SwsFree> sws;
  // True for the 4:2:0 formats, which YuvConvert fills; other formats go through sws.
  bool ownConverter = false;
  YuvRange range = YuvRange::Limited;
  // Encoders may keep a reference to the picture they were given (as the reference for the next
  // one), so the converted pictures rotate through a few frames instead of being reallocated.
  std::unique_ptr<AVFrame, FrameFree> frames[3];
  std::unique_ptr<AVFrame, FrameFree> passed;  // a decoded picture, while it is being compressed
  // Counts pictures sent straight from a decoder without conversion.
  int64_t passedThrough = 0;
  std::unique_ptr<AVPacket, PacketFree> packet;
  QByteArray format;
  QString error;
  int width = 0;
  int height = 0;
  int64_t pts = 0;
  int32_t maxSize = 0;
  uint32_t flags = 0;
  int quality = 0;  // lambda handed to each frame for quantizer-driven codecs, else 0
  // What the codec is opened with, kept for a restart.
  uint32_t fourCC = 0;
  const AVCodec* codec = nullptr;
  AVPixelFormat pixFormat = AV_PIX_FMT_NONE;
  AVRational rate{0, 1};
  int keyInterval = 1;
  VideoCodecOptions options;

  bool sizeRefused = false;  // the last open failed for the frame size

  bool fail(const QString& text) {
    error = text;
    // Dropping the context makes isOpen false after any failure.
    ctx.reset();
    return false;
  }

  AVFrame* writableFrame() {
    // Takes the first frame the encoder no longer references.
    for (auto& f : frames)
      if (av_frame_is_writable(f.get())) return f.get();
    // Every frame is still held by the encoder: make the first one writable (a copy, rare).
    return av_frame_make_writable(frames[0].get()) < 0 ? nullptr : frames[0].get();
  }

  bool openContext(Extended frameRate);
  bool openCodec();
  // True when a decoded picture is in the format, size and colours the codec is fed.
  bool takesAsItIs(const AVFrame* f) const;
  int send(AVFrame* f, bool keyFrame);  // sets the frame's time and type, then encodes it
  int encode(AVFrame* f);
};

VideoEncoder::VideoEncoder() : d_(std::make_unique<Impl>()) {}
VideoEncoder::~VideoEncoder() = default;

bool VideoEncoder::isOpen() const {
  return d_->ctx != nullptr;
}
QString VideoEncoder::lastError() const {
  return d_->error;
}
bool VideoEncoder::refusedSize() const {
  return d_->sizeRefused;
}
const QByteArray& VideoEncoder::outputFormat() const {
  return d_->format;
}
int32_t VideoEncoder::maxCompressedSize() const {
  return d_->maxSize;
}
const uint8_t* VideoEncoder::data() const {
  return d_->packet ? d_->packet->data : nullptr;
}
int32_t VideoEncoder::size() const {
  return d_->packet ? d_->packet->size : 0;
}
uint32_t VideoEncoder::flags() const {
  return d_->flags;
}

void VideoEncoder::close() {
  d_->ctx.reset();
  d_->sws.reset();
  for (auto& f : d_->frames) f.reset();
  d_->passed.reset();
  d_->packet.reset();
  d_->format.clear();
  d_->entry = nullptr;
  d_->maxSize = 0;
  d_->flags = 0;
}

bool VideoEncoder::open(uint32_t fourCC, int width, int height, Extended frameRate) {
  // The library's notes and statistics are no business of our users; errors still show.
  static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
  (void)quiet;
  // Closing first means a reopen carries no frames, packets or format from the last session.
  close();
  d_->error.clear();
  d_->sizeRefused = false;
  const CodecEntry* e = tableEntry(fourCC);
  if (!e || !VideoCodecs::isInstalled(fourCC))
    return d_->fail(QStringLiteral("The codec is not installed"));
  // av_image_check_size rejects sizes whose picture buffers could not be addressed.
  if (width <= 0 || height <= 0 ||
      av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) {
    d_->sizeRefused = true;
    return d_->fail(QStringLiteral("Invalid frame size"));
  }
  // Written as !(frameRate > 0) so that NaN is rejected too.
  if (!(frameRate > 0) || !std::isfinite(double(frameRate)) || frameRate > 100000)
    return d_->fail(QStringLiteral("Invalid frame rate"));
  d_->entry = e;
  d_->fourCC = fourCC;
  d_->width = width;
  d_->height = height;
  if (!d_->openContext(frameRate)) {
    const QString error = d_->error;
    // When the codec takes frames of an ordinary size, it was this size that it refused.
    d_->width = 320;
    d_->height = 240;
    const bool otherSize = d_->openContext(frameRate);
    close();
    d_->error = error;
    d_->sizeRefused = otherSize;
    return false;
  }
  return true;
}

bool VideoEncoder::Impl::openContext(Extended frameRate) {
  codec = avcodec_find_encoder_by_name(entry->encoder);
  if (!codec) return fail(QStringLiteral("The codec is not installed"));
  pixFormat = AV_PIX_FMT_NONE;
  // The table's format is kept when the encoder lists it. Otherwise the encoder's closest match to
  // BGR24 is taken, and an encoder with no list fails.
  for (const AVPixelFormat* p = codec->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p)
    if (*p == entry->pixFormat) pixFormat = *p;
  if (pixFormat == AV_PIX_FMT_NONE && codec->pix_fmts)
    pixFormat = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
  if (pixFormat == AV_PIX_FMT_NONE) return fail(QStringLiteral("No usable pixel format"));

  // The rate is kept to four decimals; codecs that limit the time base (MPEG-4: 16 bits) get
  // the nearest fraction they can carry.
  int num = 0, den = 0;
  // Example: 29.97 gives 299700/10000, reduced to 2997/100. The 65535 limit caps both numerator
  // and denominator.
  av_reduce(&num, &den, Round64(frameRate * 10000), 10000, 65535);
  if (num <= 0 || den <= 0) return fail(QStringLiteral("Invalid frame rate"));
  rate = AVRational{num, den};
  options = VideoCodecs::options(fourCC);
  // An interval of 0 means one key frame a second, for example 25 at 25 fps, and never less than
  // 1.
  keyInterval = options.keyInterval > 0 ? options.keyInterval : std::max(1, Round(frameRate));
  // The same parameters are reused when send restarts the codec.
  if (!openCodec()) return false;

  for (auto& f : frames) {
    f.reset(av_frame_alloc());
    if (!f) return fail(QStringLiteral("Out of memory"));
    f->format = pixFormat;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return fail(QStringLiteral("Out of memory"));
  }
  packet.reset(av_packet_alloc());
  passed.reset(av_frame_alloc());
  passedThrough = 0;
  if (!packet || !passed) return fail(QStringLiteral("Out of memory"));
  // YUVJ420P is stored full range and YUV420P limited; takesAsItIs compares decoded pictures
  // against this.
  ownConverter = pixFormat == AV_PIX_FMT_YUV420P || pixFormat == AV_PIX_FMT_YUVJ420P;
  range = pixFormat == AV_PIX_FMT_YUVJ420P ? YuvRange::Full : YuvRange::Limited;
  if (!ownConverter) {
    // sws reads packed B,G,R rows and writes the codec's format at the same size.
    sws.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixFormat, SWS_BICUBIC,
                             nullptr, nullptr, nullptr));
    if (!sws) return fail(QStringLiteral("Out of memory"));
  }

  const AVCodecContext* c = ctx.get();
  BitmapInfoHeader h;
  // Extradata follows the 40-byte header, and biSize counts it.
  const int extra = c->extradata && c->extradata_size > 0 ? c->extradata_size : 0;
  h.biSize = uint32_t(BitmapInfoHeader::kSize + extra);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  // The codec's bits per coded sample when it reports them, else 24.
  h.biBitCount = uint16_t(c->bits_per_coded_sample > 0 ? c->bits_per_coded_sample : 24);
  h.biCompression = fourCC;
  // Rounded up to whole bytes and capped at INT32_MAX, for example 320x240 at 24 bits gives
  // 230400.
  const int64_t imageSize = (int64_t(width) * height * h.biBitCount + 7) / 8;
  h.biSizeImage = uint32_t(std::min<int64_t>(imageSize, INT32_MAX));
  format.resize(h.biSize);
  h.toBytes(reinterpret_cast<uint8_t*>(format.data()));
  if (extra) std::memcpy(format.data() + BitmapInfoHeader::kSize, c->extradata, size_t(extra));
  // An upper bound of 4 bytes a pixel plus 64 KiB, for example 320x240 gives 372736.
  maxSize = int32_t(std::min<int64_t>(int64_t(width) * height * 4 + 65536, INT32_MAX));
  // Timestamps restart at 0 for each new session; a restart in send keeps counting.
  pts = 0;
  return true;
}

bool VideoEncoder::Impl::openCodec() {
  ctx.reset(avcodec_alloc_context3(codec));
  if (!ctx) return fail(QStringLiteral("Out of memory"));
  AVCodecContext* c = ctx.get();
  c->width = width;
  c->height = height;
  c->pix_fmt = pixFormat;
  // The time base is the inverse of the frame rate, so pts counts frames.
  c->time_base = AVRational{rate.den, rate.num};
  c->framerate = rate;
  c->gop_size = keyInterval;
  // KeyOnly codecs also get the interval as their minimum, so key frames fall at a fixed distance.
  if (entry->options == OptionKind::KeyOnly) c->keyint_min = keyInterval;
  // One picture in, one frame out: no frames held back for reordering and no frame threads.
  // Slice threads are left out too: they cost the codecs their best tables (a third more bytes
  // for Motion JPEG) for little speed.
  c->max_b_frames = 0;
  // The stream carries the table's FourCC, so DIVX, XVID and DX50 streams differ by tag while
  // sharing the mpeg4 encoder.
  c->codec_tag = fourCC;
  c->thread_count = 1;
  const int qualityPercent = options.quality > 0 ? options.quality : VideoCodecs::kDefaultQuality;
  quality = 0;
  // A stored bit rate wins over quality for the Quantizer and RateFactor kinds; KeyOnly and None
  // use neither.
  if (options.bitRateKbps > 0 &&
      (entry->options == OptionKind::Quantizer || entry->options == OptionKind::RateFactor)) {
    c->bit_rate = int64_t(options.bitRateKbps) * 1000;
  } else if (entry->options == OptionKind::Quantizer) {
    // Lambda is the quantizer times FF_QP2LAMBDA. It is fixed by AV_CODEC_FLAG_QSCALE and handed
    // again to each frame in send.
    quality = VideoCodecs::quantizerForQuality(qualityPercent) * FF_QP2LAMBDA;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = quality;
  } else if (entry->options == OptionKind::RateFactor) {
    // From 12 at 100% to 51 at 1%, for example 75 gives 12 + 25 * 39 / 99, about 21.85.
    av_opt_set_double(c->priv_data, "crf", 12.0 + double(100 - qualityPercent) * 39.0 / 99.0, 0);
  }
  if (entry->options == OptionKind::RateFactor) {
    av_opt_set(c->priv_data, "preset", "faster", 0);
    // zerolatency stops libx264 from holding frames back, so each picture can come out as a packet
    // at once.
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  }
  const int r = avcodec_open2(c, codec, nullptr);
  if (r < 0) return fail(QStringLiteral("The codec refused the format: ") + avErrorText(r));
  return true;
}

int VideoEncoder::compress(const uint8_t* firstRow, ptrdiff_t rowStep, bool keyFrame) {
  Impl& d = *d_;
  if (!d.ctx) return AVERROR(EINVAL);
  // The last packet is released first, so data() and size() describe only this call's result, or
  // nothing when it fails.
  av_packet_unref(d.packet.get());
  d.flags = 0;
  AVFrame* f = d.writableFrame();
  if (!f) return AVERROR(ENOMEM);
  if (d.ownConverter) {
    YuvPlanes planes;
    for (int i = 0; i < 3; ++i) {
      planes.data[i] = f->data[i];
      planes.stride[i] = f->linesize[i];
    }
    YuvConvert::bgrToYuv420(firstRow, rowStep, d.width, d.height, planes, d.range);
  } else {
    const uint8_t* src[1] = {firstRow};
    const int srcStride[1] = {int(rowStep)};
    // A single packed B,G,R plane is handed to swscale.
    sws_scale(d.sws.get(), src, srcStride, 0, d.height, f->data, f->linesize);
  }
  return d.send(f, keyFrame);
}

int VideoEncoder::compress(const TBitmap& picture, bool keyFrame) {
  Impl& d = *d_;
  if (!d.ctx) return AVERROR(EINVAL);
  // A picture of another size is refused rather than scaled.
  if (picture.width() != d.width || picture.height() != d.height) return AVERROR(EINVAL);
  // Only pictures that still carry their decoded frame can skip conversion.
  const auto* decoded = dynamic_cast<const DecodedPicture*>(picture.sourcePicture());
  if (decoded && d.takesAsItIs(decoded->frame())) {
    av_packet_unref(d.packet.get());
    d.flags = 0;
    // Only the pixels come from the decoder (a new reference to its buffers): what else it said
    // about the picture is not this stream's.
    const AVFrame* src = decoded->frame();
    AVFrame* f = d.passed.get();
    av_frame_unref(f);
    f->format = src->format;
    f->width = src->width;
    f->height = src->height;
    f->color_range = src->color_range;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
      f->data[i] = src->data[i];
      f->linesize[i] = src->linesize[i];
      // Each buffer gets its own reference, so the decoder's pixels stay alive while the encoder
      // holds the frame. When a reference fails, the ones already taken are released.
      if (src->buf[i] && !(f->buf[i] = av_buffer_ref(src->buf[i]))) {
        av_frame_unref(f);
        return AVERROR(ENOMEM);
      }
    }
    // extended_data must point at the frame's own data array, since the fields were filled by
    // hand.
    f->extended_data = f->data;
    const int r = d.send(f, keyFrame);
    // Our reference is dropped after sending; the encoder keeps its own if it needs one.
    av_frame_unref(f);
    if (r == 0) ++d.passedThrough;
    return r;
  }
  return compress(picture.scanLine(0), picture.stride(), keyFrame);
}

int64_t VideoEncoder::passedThrough() const {
  return d_->passedThrough;
}

bool VideoEncoder::Impl::takesAsItIs(const AVFrame* f) const {
  // Only streams fed by YuvConvert take decoded pictures; the swscale formats always convert.
  if (!f || f->width != width || f->height != height || !ownConverter) return false;
  // The picture's format, and the colours it means, must be those this stream stores.
  const bool fullRange = f->format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
  if (f->format != pixFormat || fullRange != (range == YuvRange::Full)) return false;
  // Only these three matrix tags count as matching; any other colorspace forces a conversion.
  return f->colorspace == AVCOL_SPC_UNSPECIFIED || f->colorspace == AVCOL_SPC_BT470BG ||
         f->colorspace == AVCOL_SPC_SMPTE170M;
}

int VideoEncoder::Impl::send(AVFrame* f, bool keyFrame) {
  // pts rises by one on every call, including a restarted one.
  f->pts = pts++;
  // Without a key-frame request the encoder picks the picture type.
  f->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  f->quality = quality;
  int r = encode(f);
  // A key frame was asked for but the packet lacks the key flag. The codec is reopened with the
  // same parameters and the same picture encoded again, which gives a key frame.
  if (r == 0 && keyFrame && !flags) {
    // Some codecs place key frames only by their own count. A fresh start always begins with
    // one, so the requested key frame comes from a restarted codec.
    av_packet_unref(packet.get());
    ctx.reset();
    // A failed reopen leaves no context, so later compress calls return EINVAL.
    if (!openCodec()) return AVERROR(EINVAL);
    r = encode(f);
  }
  return r;
}

int VideoEncoder::Impl::encode(AVFrame* f) {
  int r = avcodec_send_frame(ctx.get(), f);
  if (r < 0) return r;
  // The packet is collected right after the send. An encoder that holds the picture back returns
  // its error code here, and the caller gets it.
  r = avcodec_receive_packet(ctx.get(), packet.get());
  if (r < 0) return r;
  // Only the key-frame flag is passed on; any other packet flags are dropped.
  flags = (packet->flags & AV_PKT_FLAG_KEY) ? kKeyFrameFlag : 0;
  return 0;
}

}  // namespace kv
