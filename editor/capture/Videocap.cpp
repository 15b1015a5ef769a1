/*
 * Implements the capture control. A driver index picks one of the devices CaptureSource lists, and
 * a TCaptureWorker opens it. While the driver is open, a child CapWindow exists, and DriverOpen
 * checks exactly that. A QTimer running at the preview rate calls Poll, which takes the worker's
 * newest picture, converts it for the screen and raises the frame, stream, sound, error and end
 * events on the GUI thread. Frame period, input format and sound are kept in fields and turned
 * into CaptureSettings whenever the worker opens or reopens. StartCapture builds a TCaptureJob
 * from the same fields, and GetVideoFormat, SetVideoFormat and StartCapture throw ENotOpen while
 * the driver is closed.
 */
#include "editor/capture/Videocap.h"

#include <QPainter>

#include "editor/capture/CaptureWorker.h"
#include "editor/capture/MyCapFormatDlg.h"
#include "media/WaveFormat.h"
#include "platform/Application.h"
#include "platform/BmpWriter.h"
#include "platform/FileWrites.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// The shortest frame period in microseconds. SetMicroSecPerFrame lengthens shorter periods to this
// one, so asking for 60 frames a second (16667) ends up at about 30.
constexpr uint32_t kShortestFrame = 33333;  // 30 frames a second
// The bounds within which CaptureIndexSize and SetCapIndexSize keep an index size.
constexpr uint32_t kIndexMin = 1800;
constexpr uint32_t kIndexMax = 324000;

// The capture window: shows the control's picture stretched over itself. Mouse input goes
// through it to the control.
class CapWindow : public QWidget {
 public:
  // The window holds a reference to the control's shown_ image, so each repaint shows whatever the
  // control converted last. The control deletes the window in CloseDriver, before the image goes
  // away.
  CapWindow(QWidget* parent, const QImage& picture) : QWidget(parent), picture_(picture) {
    // Lets clicks fall through to the TVideoCap underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every paint covers the whole rectangle, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Before the first picture arrives, the window shows black.
    if (picture_.isNull())
      p.fillRect(rect(), Qt::black);
    else
      p.drawImage(rect(), picture_);
  }

 private:
  const QImage& picture_;
};

// The picture in the screen's own pixel format, converted here once per picture rather than by
// the painter at every paint (which hands large pictures to a pool of threads).
void toScreenImage(const TBitmap& picture, QImage& image) {
  // The buffer is only reallocated when the size changes, so a steady stream reuses it.
  if (image.size() != QSize(picture.width(), picture.height()))
    image = QImage(picture.width(), picture.height(), QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y) {
    const uint8_t* in = picture.scanLine(y);
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Source pixels are 3 bytes each, read with in[2] as red and in[0] as blue.
    for (int x = 0; x < picture.width(); ++x, in += 3) out[x] = qRgb(in[2], in[1], in[0]);
  }
}

}  // namespace

// Every Frequency that is not listed, f11025Hz among them, gives 11025.
int32_t TAudioFormat::Rate() const {
  switch (Frequency) {
    case f22050Hz:
      return 22050;
    case f44100Hz:
      return 44100;
    case f48000hz:
      return 48000;
    default:
      return 11025;
  }
}

// Example: 15 fps, a 60-second limit and sound give 15*60 + 60*5 = 1200, which is raised to 1800.
// With no limit and no earlier index, the result is 100000. The 64-bit arithmetic cannot overflow
// before the clamp.
int32_t CaptureIndexSize(int32_t frameRate, int32_t timeLimit, bool audio, uint32_t indexSize,
                         int32_t currentIndexSize) {
  int64_t size;
  if (timeLimit > 0)
    size = int64_t(frameRate) * timeLimit + (audio ? int64_t(timeLimit) * 5 : 0);
  else
    size = currentIndexSize != 0 ? int64_t(indexSize) : 100000;
  return int32_t(std::clamp<int64_t>(size, kIndexMin, kIndexMax));
}

TVideoCap::TVideoCap(QWidget* parent)
    : QWidget(parent), worker_(std::make_unique<TCaptureWorker>()) {
  resize(100, 100);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  connect(&poll_, &QTimer::timeout, this, [this] { guarded([this] { Poll(); }); });
}

TVideoCap::~TVideoCap() {
  // The timer stops first so that no Poll runs against a worker that is closing.
  poll_.stop();
  worker_->Close();
}

// ---- Driver

QStringList TVideoCap::DriverList() {
  QStringList list;
  for (const CaptureDevice& d : CaptureSource::devices())
    list << d.name + QLatin1Char(' ') + d.version;
  return list;
}

// The input format and size are cleared because they belonged to the device chosen before. This
// method never opens the new driver.
void TVideoCap::SetDriverIndex(int32_t index) {
  CloseDriver();
  const std::vector<CaptureDevice> devices = CaptureSource::devices();
  inputFormat_.clear();
  inputSize_ = QSize();
  if (index >= 0 && index < CaptureSource::kMaxDevices && size_t(index) < devices.size()) {
    driverIndex_ = index;
    device_ = devices[size_t(index)];
    driverName_ = device_.name;
  } else {
    driverIndex_ = -1;
    device_ = CaptureDevice();
    driverName_.clear();
  }
}

void TVideoCap::SetDriverName(const QString& name) {
  // Only the device name is compared, not the name plus version that DriverList shows; the first
  // match among the first kMaxDevices wins.
  const std::vector<CaptureDevice> devices = CaptureSource::devices();
  for (size_t i = 0; i < devices.size() && int(i) < CaptureSource::kMaxDevices; ++i)
    if (devices[i].name == name) {
      SetDriverIndex(int32_t(i));
      return;
    }
  SetDriverIndex(-1);
}

void TVideoCap::SetDriverOpen(bool open) {
  // Asking for the state the driver is already in does nothing.
  if (open == DriverOpen()) return;
  if (open)
    OpenDriver();
  else
    CloseDriver();
}

CaptureSettings TVideoCap::SettingsForCapture() const {
  CaptureSettings s;
  s.format = inputFormat_;
  s.size = inputSize_;
  // FrameRate is 0 only when the period is 0; the settings get at least 1.
  s.framesPerSecond = std::max<int>(1, FrameRate());
  s.audio = capAudio_;
  s.rate = audioFormat_.Rate();
  s.channels = audioFormat_.ChannelCount();
  s.bits = audioFormat_.Bits();
  return s;
}

void TVideoCap::OpenDriver() {
  // Listeners are told first, so the status they see has no driver.
  if (driverIndex_ < 0) {
    RefreshStatus();
    throw ENoDriverException();
  }
  // The window is made before the worker opens, because DriverOpen tests for the window. When
  // opening fails, the window is deleted so the driver counts as closed again.
  capWindow_ = new CapWindow(this, shown_);
  capWindow_->setObjectName(objectName() + QStringLiteral("Window"));
  capWindow_->setGeometry(0, 0, width(), height());
  capWindow_->show();
  QString error;
  if (!worker_->Open(device_, SettingsForCapture(), error)) {
    delete capWindow_;
    capWindow_ = nullptr;
    throw ENotConnectException(error);
  }
  lastFrames_ = 0;
  // The interval in ms: a preview rate of 30 gives round(33.33) = 33, and a rate of 1 gives 1000.
  poll_.start(Round(1.0 / previewRate_ * 1000));
  RefreshStatus();
  FitWindow();
}

void TVideoCap::CloseDriver() {
  poll_.stop();
  worker_->Close();
  delete capWindow_;
  capWindow_ = nullptr;
  // After a reopen, nothing is previewed until SetVideoPreview turns it on again.
  preview_ = false;
}

void TVideoCap::ReopenIfNeeded(const CaptureSettings& settings) {
  // The worker is reopened only when it is closed, its device is lost or the settings differ. If
  // that fails, the driver closes fully before the throw, so DriverOpen is false afterwards.
  if (worker_->IsOpen() && !worker_->DeviceLost() && worker_->Settings() == settings) return;
  QString error;
  if (!worker_->Open(device_, settings, error)) {
    CloseDriver();
    throw ENotConnectException(error);
  }
  FitWindow();
}

void TVideoCap::RefreshStatus() {
  if (OnStatus) OnStatus(this);
}

// ---- Preview

void TVideoCap::SetPreviewScaleToWindow(bool on) {
  scaleToWindow_ = on;
  FitWindow();
}

void TVideoCap::SetPreviewScaleProportional(bool on) {
  scaleProportional_ = on;
  FitWindow();
}

void TVideoCap::SetPreviewRate(uint16_t rate) {
  // A rate of 0 becomes 1 and 60 becomes 30. When the driver is closed, OpenDriver reads the new
  // rate as it opens.
  previewRate_ = std::clamp<uint16_t>(rate, 1, 30);
  if (DriverOpen()) poll_.setInterval(Round(1.0 / previewRate_ * 1000));
}

void TVideoCap::SetVideoPreview(bool on) {
  // If OpenDriver throws, preview_ stays as it was.
  if (on && !DriverOpen()) OpenDriver();
  preview_ = on;
  if (capWindow_) capWindow_->update();
  RefreshStatus();
}

void TVideoCap::SetVideoOverlay(bool on) {
  // Turning the overlay off does nothing. Turning it on opens the driver, which can throw on its
  // own, and then always throws ENoOverlayException.
  if (!on) return;
  if (!DriverOpen()) OpenDriver();
  // No capture device of this system draws into the screen by itself.
  throw ENoOverlayException();
}

void TVideoCap::GrabFrame() {
  if (!DriverOpen()) OpenDriver();
  // The shown picture changes only when the worker hands over a picture.
  if (worker_->TakePicture(picture_)) {
    toScreenImage(picture_, shown_);
    FitWindow();
    capWindow_->update();
  }
  RefreshStatus();
}

void TVideoCap::FitWindow() {
  if (!capWindow_) return;
  // Without scaling, the window takes the picture's size. With scaling, it takes the control's
  // size, or with proportional scaling the largest size of the picture's shape that fits: 640x480
  // in 800x400 gives 533x400.
  const QSize image = worker_->PictureSize();
  QSize size = image;
  if (scaleToWindow_) {
    size = this->size();
    if (scaleProportional_ && !image.isEmpty()) size = image.scaled(size, Qt::KeepAspectRatio);
  }
  capWindow_->setGeometry(0, 0, size.width(), size.height());
}

void TVideoCap::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // An unscaled window does not depend on the control's size, so resizing leaves it alone.
  if (capWindow_ && scaleToWindow_) FitWindow();
}

void TVideoCap::Poll() {
  if (!DriverOpen()) return;
  TVideoHeader header;
  if (worker_->TakePicture(picture_)) {
    // Without preview, nothing is converted, but picture_ still updates and OnFrameCallback is
    // still raised.
    if (preview_) {
      toScreenImage(picture_, shown_);
      capWindow_->update();
    }
    header.Picture = &picture_;
    if (OnFrameCallback) OnFrameCallback(this, header);
  }
  const TCaptureStats stats = worker_->Stats();
  // There is one OnVideoStream per poll in which the frame count changed, not one per frame, and
  // it carries the count written so far.
  if (stats.Frames != lastFrames_) {
    lastFrames_ = stats.Frames;
    header.FrameNumber = stats.Frames;
    header.TimeCaptured = stats.ElapsedMs;
    header.Picture = &picture_;
    if (OnVideoStream) OnVideoStream(this, header);
  }
  // Only positive byte counts are reported.
  if (const int64_t bytes = worker_->TakeSoundBytes(); bytes > 0 && OnAudioStream)
    OnAudioStream(this, bytes);
  QString message;
  const bool ended = worker_->TakeEnd(message);
  const bool lost = worker_->DeviceLost();
  // A lost device with no end message gets kCaptureDeviceLost. If an end message came, that
  // message is kept.
  if (lost && !ended) message = kCaptureDeviceLost;
  // The device is gone: close it before anyone hears of it, so that no handler finds it open.
  if (lost) CloseDriver();
  if (!message.isEmpty() && OnError)
    OnError(this, lost ? kCapErrorDevice : kCapErrorWrite, message);
  // The status is refreshed before the end event, so its handler sees the finished state.
  if (ended) {
    RefreshStatus();
    if (OnStatusCallback) OnStatusCallback(this, kCapStatusEnd, QStringLiteral("Capture end"));
  }
}

// ---- Capture settings

void TVideoCap::SetMicroSecPerFrame(uint32_t period) {
  // Example: 16667 becomes 33333, and frameRate_ becomes 1000000/33333, about 30.0003.
  microSecPerFrame_ = std::max(period, kShortestFrame);
  frameRate_ = 1000000.0L / microSecPerFrame_;
}

uint16_t TVideoCap::FrameRate() const {
  // Example: a period of 66667 gives 14.99993, which rounds to 15.
  return microSecPerFrame_ == 0 ? 0 : uint16_t(Round(1000000.0L / microSecPerFrame_));
}

void TVideoCap::SetFrameRate(uint16_t rate) {
  if (rate == 0) return;
  // Example: 15 gives a period of 66667, which is kept, so frameRate_ is exactly 15. 60 gives
  // 16667, which is lengthened, so frameRate_ stays about 30.0003.
  const uint32_t period = uint32_t(Round(1000000.0L / rate));
  SetMicroSecPerFrame(period);
  // The capture keeps the rate itself: its period is only that rate rounded.
  if (microSecPerFrame_ == period) frameRate_ = rate;
}

void TVideoCap::SetCapIndexSize(uint32_t size) {
  // 0 stays 0 and means no size was set; 500 becomes 1800.
  capIndexSize_ = size == 0 ? 0 : std::clamp(size, kIndexMin, kIndexMax);
}

// ---- Video format

BitmapInfoHeader TVideoCap::GetVideoFormat() const {
  if (!DriverOpen()) throw ENotOpen();
  const QSize size = worker_->PictureSize();
  BitmapInfoHeader h;
  h.biWidth = size.width();
  h.biHeight = size.height();
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = 0;
  h.biSizeImage = uint32_t(TBitmap::strideFor(size.width())) * uint32_t(size.height());
  return h;
}

void TVideoCap::SetVideoFormat(const BitmapInfoHeader& format) {
  if (!DriverOpen()) throw ENotOpen();
  // A negative height, used for top-down pictures, is accepted and taken as its absolute value.
  if (format.biBitCount != 24 || format.biCompression != 0 || format.biWidth <= 0 ||
      format.biHeight == 0)
    throw EFalseFormat();
  const QSize size(format.biWidth, format.biHeight < 0 ? -format.biHeight : format.biHeight);
  // The same size needs no reopen.
  if (size == worker_->PictureSize()) return;
  for (const CaptureFormat& f : CaptureSource::formats(device_)) {
    // When an input format is set, only that format is searched. Otherwise any format offering the
    // size will do, and inputFormat_ stays empty, leaving the format to the device.
    if (!inputFormat_.isEmpty() && f.name != inputFormat_) continue;
    if (std::find(f.sizes.begin(), f.sizes.end(), size) != f.sizes.end()) {
      SetInputFormat(inputFormat_, size);
      return;
    }
  }
  throw EFalseFormat();
}

void TVideoCap::SetInputFormat(const QString& name, const QSize& size) {
  const QString oldFormat = inputFormat_;
  const QSize oldSize = inputSize_;
  inputFormat_ = name;
  inputSize_ = size;
  if (!DriverOpen()) return;
  QString error;
  // If the new settings fail, the old ones are restored and reopened. If even that fails, the
  // driver closes. EFalseFormat is thrown in both cases.
  if (worker_->Open(device_, SettingsForCapture(), error)) {
    FitWindow();
    return;
  }
  // The device refused: back to what it showed before.
  inputFormat_ = oldFormat;
  inputSize_ = oldSize;
  if (!worker_->Open(device_, SettingsForCapture(), error)) CloseDriver();
  throw EFalseFormat();
}

bool TVideoCap::DlgVideoFormat() {
  if (!DriverOpen()) return false;
  TCapFormatDlg dlg(CaptureSource::formats(device_), inputFormat_, worker_->PictureSize(), this);
  // Cancelling or choosing nothing changes nothing but still returns true. SetInputFormat can
  // throw.
  if (ui().execModal(dlg) == mrOk && !dlg.Format().isEmpty() && !dlg.Size().isEmpty())
    SetInputFormat(dlg.Format(), dlg.Size());
  return true;
}

// ---- Capturing

bool TVideoCap::StartCapture() {
  if (!DriverOpen()) throw ENotOpen();
  // This can throw ENotConnectException, and the driver is then closed.
  ReopenIfNeeded(SettingsForCapture());
  TCaptureJob job;
  job.FileName = videoFileName_;
  job.ToFile = capToFile_;
  job.FrameRate = frameRate_;
  job.TimeLimit = capTimeLimit_;
  job.Audio = capAudio_;
  // The index size is stored as the current one, so a later capture without a limit uses
  // capIndexSize_ (raised to at least 1800) instead of 100000.
  job.IndexSize =
      CaptureIndexSize(FrameRate(), capTimeLimit_, capAudio_, capIndexSize_, currentIndexSize_);
  currentIndexSize_ = job.IndexSize;
  if (capAudio_)
    InitPcmFormat(job.AudioFormat, audioFormat_.Rate(), audioFormat_.ChannelCount(),
                  audioFormat_.Bits());
  // Resetting the count lets Poll report the new capture's first written frames.
  lastFrames_ = 0;
  // When the file cannot be made, the worker fills captureError_.
  const bool started = worker_->StartCapture(job, captureError_);
  if (started && OnStatusCallback)
    OnStatusCallback(this, kCapStatusStart, QStringLiteral("Capture start"));
  RefreshStatus();
  return started;
}

bool TVideoCap::StopCapture() {
  const bool stopped = worker_->StopCapture();
  RefreshStatus();
  return stopped;
}

bool TVideoCap::Capturing() const {
  // This asks the worker even when the driver is closed.
  return worker_->Stats().Capturing;
}

bool TVideoCap::GetCaptureStats(int32_t& frames, int32_t& dropped, uint32_t& elapsedMs) const {
  // When the driver is closed, the output arguments are left untouched.
  if (!DriverOpen()) return false;
  const TCaptureStats s = worker_->Stats();
  frames = s.Frames;
  dropped = s.Dropped;
  elapsedMs = s.ElapsedMs;
  return true;
}

bool TVideoCap::SaveAsDIB(QString& why) {
  why.clear();
  // Only GrabFrame and Poll fill picture_.
  if (picture_.empty()) {
    why = QStringLiteral("there is no picture yet");
    return false;
  }
  // An empty file name gives false with an empty why.
  if (singleImageFile_.isEmpty()) return false;
  return saveWholeFile(singleImageFile_, encodeBmp24(picture_), why);
}

}  // namespace kv
