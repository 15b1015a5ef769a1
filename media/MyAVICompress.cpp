#include "media/MyAVICompress.h"

#include "media/ErrorReport.h"
#include "platform/Ui.h"

namespace kv {

namespace {
// Frame sizes a compression run accepts: anything a movie could sensibly be.
constexpr int32_t kMaxFrameSide = 16384;
}  // namespace

TAviCompress::TAviCompress() {
  Enumerate();
  selected_ = 0;
  // A frame that is a decoded picture nobody drew on goes to a codec that takes its format as it
  // is: no conversion to B,G,R and back, so no loss from them either.
  frame_.setAcceptsSourcePictures(true);
}

TAviCompress::~TAviCompress() {
  EndCompress();
  CloseCodec();
}

std::vector<TCodecEntry> TAviCompress::EnumCodecs(const std::vector<VideoCodecInfo>& installed) {
  std::vector<TCodecEntry> list;
  list.push_back({0, QStringLiteral("Uncompressed"), QStringLiteral("Uncompressed 24bits DIB")});
  for (const VideoCodecInfo& codec : installed) {
    const QString handler = fourCCText(codec.fourCC).toLower();
    if (handler == QLatin1String("hfyu")) continue;
    if (handler == QLatin1String("divx")) {
      list.push_back({codec.fourCC, codec.name, QStringLiteral("DivX")});
      continue;
    }
    const QString description = codec.description.trimmed();
    if (description.isEmpty()) continue;
    const QString lower = codec.description.toLower();
    if (lower.contains(QLatin1String("yuv")) || lower.contains(QLatin1String("h.")) ||
        lower.contains(QLatin1String("rle")))
      continue;
    list.push_back({codec.fourCC, codec.name, codec.description});
  }
  return list;
}

void TAviCompress::Enumerate() {
  codecs_ = EnumCodecs(VideoCodecs::installed());
}

bool TAviCompress::SelectCodec(uint32_t handler) {
  if (selected_ >= 0 && codecs_[size_t(selected_)].fccHandler == handler) return true;
  EndCompress();
  CloseCodec();
  selected_ = 0;
  for (size_t i = 0; i < codecs_.size(); ++i)
    if (codecs_[i].fccHandler == handler) {
      selected_ = int(i);
      break;
    }
  const uint32_t chosen = codecs_[size_t(selected_)].fccHandler;
  if (chosen == 0) return true;
  if (!VideoCodecs::isInstalled(chosen)) {
    ui().showMessage(QStringLiteral("Fail to initiate the video compressor"));
    return false;
  }
  codec_ = std::make_unique<VideoEncoder>();
  return true;
}

uint32_t TAviCompress::GetSelectedHandler() const {
  return selected_ >= 0 ? codecs_[size_t(selected_)].fccHandler : 0;
}

QString TAviCompress::GetSelectedDescription() const {
  return selected_ >= 0 ? codecs_[size_t(selected_)].Description : QString();
}

int TAviCompress::GetSelectedIndex() const {
  return selected_;
}

uint32_t TAviCompress::HandlerAt(int index) const {
  return index >= 0 && size_t(index) < codecs_.size() ? codecs_[size_t(index)].fccHandler : 0;
}

int TAviCompress::IndexOf(uint32_t handler) const {
  for (size_t i = 0; i < codecs_.size(); ++i)
    if (codecs_[i].fccHandler == handler) return int(i);
  return 0;
}

bool TAviCompress::FillCodecList(QStringList& items) {
  // The open codec stays tied to its handler: were the selection to fall back to the first entry
  // while the codec stays open, frames would be compressed under an uncompressed header.
  const uint32_t handler = GetSelectedHandler();
  Enumerate();
  selected_ = -1;
  for (size_t i = 0; i < codecs_.size(); ++i)
    if (codecs_[i].fccHandler == handler) selected_ = int(i);
  if (selected_ < 0) {
    EndCompress();
    CloseCodec();
    selected_ = 0;
  }
  for (const TCodecEntry& e : codecs_) items << e.Description;
  return true;
}

bool TAviCompress::BeginCompress(TCompressFormat& format) {
  started_ = false;
  sizeRefused_ = false;
  if (selected_ < 0) return false;
  if (format.Width <= 0 || format.Height <= 0 || format.Width > kMaxFrameSide ||
      format.Height > kMaxFrameSide) {
    sizeRefused_ = true;
    return false;
  }
  pixelFormat_ = format.PixelFormat;
  frame_.SetSize(format.Width, format.Height, pixelFormat_);
  width_ = format.Width;
  height_ = format.Height;
  format.OutputExtra.clear();
  const uint32_t handler = GetSelectedHandler();
  if (handler != 0 && !codec_) {
    // The codec was closed while still selected: open it again rather than write its frames
    // uncompressed under its name.
    if (!VideoCodecs::isInstalled(handler)) return false;
    codec_ = std::make_unique<VideoEncoder>();
  }
  if (handler == 0) {
    // Packed rows are padded to 32 bits, so the image is stride x height bytes.
    InitBitmapInfoHeader(&frame_, pf24bit, format.OutputHeader);
    started_ = true;
    return true;
  }
  if (!codec_->open(handler, format.Width, format.Height, format.FrameRate)) {
    sizeRefused_ = codec_->refusedSize();
    return false;
  }
  const QByteArray& outFormat = codec_->outputFormat();
  format.OutputHeader =
      BitmapInfoHeader::fromBytes(reinterpret_cast<const uint8_t*>(outFormat.constData()));
  format.OutputExtra = outFormat.mid(BitmapInfoHeader::kSize);
  started_ = true;
  return true;
}

bool TAviCompress::CompressFrame(TMovieFrame& frame) {
  if (!started_) return false;
  // The frame must keep the size the stream was begun with, or its data would not match the
  // stream's header.
  if (frame_.width() != width_ || frame_.height() != height_)
    ShowErrorReport(QStringLiteral("Invalid bitmap"));
  if (GetSelectedHandler() != 0) {
    // Codecs read the bitmap's rows as they are; the packed copy is for uncompressed frames.
    const int r = codec_->compress(frame_, frame.KeyFrame);
    if (r != 0)
      ShowErrorReport(QStringLiteral("Fail to compress frame ") +
                      QString::number(frame.FrameNumber) + QStringLiteral(" Error code: ") +
                      QString::number(r));
    ui().processMessages();
    frame.Bitmap = &frame_;
    frame.OutputSize = codec_->size();
    frame.OutputData = codec_->data();
    frame.OutputFlags = codec_->flags();
  } else {
    frame_.SyncDib();
    frame.OutputData = frame_.DibBits();
    frame.OutputSize = int32_t(frame_.ImageSize());
    frame.Bitmap = &frame_;
  }
  return true;
}

bool TAviCompress::EndCompress() {
  if (!started_) return false;
  if (codec_) codec_->close();
  started_ = false;
  return true;
}

void TAviCompress::CloseCodec() {
  // A closed codec cannot go on compressing.
  EndCompress();
  codec_.reset();
}

int64_t TAviCompress::PassedThroughFrames() const {
  return codec_ ? codec_->passedThrough() : 0;
}

bool TAviCompress::CanConfigure() const {
  return codec_ && VideoCodecs::canConfigure(GetSelectedHandler());
}

bool TAviCompress::Configure(QWidget* parent) {
  if (!codec_) return true;
  return VideoCodecs::configure(GetSelectedHandler(), parent);
}

bool TAviCompress::CanConfigureCodec(uint32_t handler) {
  return handler != 0 && VideoCodecs::isInstalled(handler) && VideoCodecs::canConfigure(handler);
}

bool TAviCompress::ConfigureCodec(uint32_t handler, QWidget* parent) {
  if (handler == 0 || !VideoCodecs::isInstalled(handler)) return true;
  return VideoCodecs::configure(handler, parent);
}

}  // namespace kv
