#pragma once
// TVideoCap: the control that shows a capture device's live picture and records it, with its
// sound, into an uncompressed AVI file. Drivers are numbered 0 to 9 in the order the machine
// lists its capture devices (CaptureSource). The control's child window shows the preview; the
// capture itself runs on TCaptureWorker's thread, and its events are raised on the GUI thread
// from the preview timer.
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/CaptureSource.h"
#include "platform/Exceptions.h"
#include "platform/VideoCodecs.h"

namespace kv {

class TCaptureWorker;

class ENoDriverException : public Exception {
 public:
  ENoDriverException() : Exception(QStringLiteral("No capture driver selected")) {}
};
class ENotConnectException : public Exception {
 public:
  // The device's own reason, when it gave one, follows on a line of its own.
  explicit ENotConnectException(const QString& reason = QString())
      : Exception(QStringLiteral("Can not connect capture driver with capture window") +
                  (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason)) {}
};
class ENotOpen : public Exception {
 public:
  ENotOpen() : Exception(QStringLiteral("Driver not Open")) {}
};
class EFalseFormat : public Exception {
 public:
  EFalseFormat() : Exception(QStringLiteral("Not supported Frame Format")) {}
};
class ENoOverlayException : public Exception {
 public:
  ENoOverlayException() : Exception(QStringLiteral("Driver has no overlay mode")) {}
};

enum TChannel : uint8_t { Stereo, Mono };
enum TFrequency : uint8_t { f11025Hz, f22050Hz, f44100Hz, f48000hz };
enum TResolution : uint8_t { r8Bit, r16Bit };

// The sound format of a capture.
class TAudioFormat {
 public:
  TChannel Channels = Mono;
  TFrequency Frequency = f11025Hz;
  TResolution Resolution = r8Bit;
  int32_t Rate() const;  // 11025, 22050, 44100 or 48000
  int32_t ChannelCount() const { return Channels == Mono ? 1 : 2; }
  int32_t Bits() const { return Resolution == r16Bit ? 16 : 8; }
};

// What a captured frame's event is told.
struct TVideoHeader {
  int32_t FrameNumber = 0;    // frames written so far
  uint32_t TimeCaptured = 0;  // milliseconds since the capture began
  const TBitmap* Picture = nullptr;
};

// Status texts given to OnStatusCallback.
enum : int32_t { kCapStatusStart = 300, kCapStatusEnd = 301 };
// The error id given to OnError when the device stops sending.
enum : int32_t { kCapErrorDevice = 400, kCapErrorWrite = 401 };

// The index size a capture asks for: with a time limit, its frames (and five sound chunks a
// second); without one, indexSize when the last capture had an index, else 100000; then kept
// within 1800..324000.
int32_t CaptureIndexSize(int32_t frameRate, int32_t timeLimit, bool audio, uint32_t indexSize,
                         int32_t currentIndexSize);

class TVideoCap : public QWidget {
  Q_OBJECT
 public:
  explicit TVideoCap(QWidget* parent = nullptr);
  ~TVideoCap() override;  // stops a capture and closes the driver

  // ---- Driver
  int32_t DriverIndex() const { return driverIndex_; }
  // Closes the driver, then takes the index when a device has it (else -1).
  void SetDriverIndex(int32_t index);
  QString DriverName() const { return driverName_; }
  // Selects the device of this description among indices 0-9 (-1 when none has it).
  void SetDriverName(const QString& name);
  // For each device: its name and version, joined by a blank.
  static QStringList DriverList();
  bool HasDriver() const { return !driverName_.isEmpty(); }
  bool DriverOpen() const { return capWindow_ != nullptr; }
  // Opens (ENoDriverException, ENotConnectException) or closes the driver.
  void SetDriverOpen(bool open);

  // ---- Preview
  bool PreviewScaleToWindow() const { return scaleToWindow_; }
  void SetPreviewScaleToWindow(bool on);
  bool PreviewScaleProportional() const { return scaleProportional_; }
  void SetPreviewScaleProportional(bool on);
  uint16_t PreviewRate() const { return previewRate_; }
  void SetPreviewRate(uint16_t rate);  // kept within 1..30
  bool VideoPreview() const { return preview_; }
  void SetVideoPreview(bool on);  // opens the driver when needed
  bool VideoOverlay() const { return false; }
  // Turning the overlay on needs a device with an overlay: ENoOverlayException.
  void SetVideoOverlay(bool on);
  // Shows the device's newest picture now.
  void GrabFrame();
  // The picture shown now.
  const TBitmap& PreviewPicture() const { return picture_; }

  // ---- Capture settings
  uint32_t MicroSecPerFrame() const { return microSecPerFrame_; }
  // At least 33333; the capture then runs at 1000000 / period frames per second.
  void SetMicroSecPerFrame(uint32_t period);
  uint16_t FrameRate() const;  // round(1000000 / period), 0 for a period of 0
  // A rate of 0 changes nothing. The capture runs at the rate itself (its file says 15/1, not
  // 1000000/66667) unless the period had to be lengthened.
  void SetFrameRate(uint16_t rate);
  QString VideoFileName() const { return videoFileName_; }
  void SetVideoFileName(const QString& name) { videoFileName_ = name; }
  QString SingleImageFile() const { return singleImageFile_; }
  void SetSingleImageFile(const QString& name) { singleImageFile_ = name; }
  bool CapAudio() const { return capAudio_; }
  void SetCapAudio(bool on) { capAudio_ = on; }
  uint16_t CapTimeLimit() const { return capTimeLimit_; }
  void SetCapTimeLimit(uint16_t seconds) { capTimeLimit_ = seconds; }
  uint32_t CapIndexSize() const { return capIndexSize_; }
  void SetCapIndexSize(uint32_t size);  // a size other than 0 is kept within 1800..324000
  bool CapToFile() const { return capToFile_; }
  void SetCapToFile(bool on) { capToFile_ = on; }
  TAudioFormat& CapAudioFormat() { return audioFormat_; }

  // ---- Video format
  // The pictures' format as captured: their size, 24 bits, uncompressed (ENotOpen when closed).
  BitmapInfoHeader GetVideoFormat() const;
  // Takes a format of 24-bit uncompressed pictures of a size the device offers in its input
  // format; anything else is EFalseFormat.
  void SetVideoFormat(const BitmapInfoHeader& format);
  // The device's input format ("yuyv422", "mjpeg"); empty: the device's own choice.
  QString InputFormat() const { return inputFormat_; }
  // Reopens the device in this input format and size (EFalseFormat when it refuses).
  void SetInputFormat(const QString& name, const QSize& size);
  // Our format dialog: the device's input formats and sizes. True when shown.
  bool DlgVideoFormat();
  // The driver's own compression dialog: capture devices here have none. False.
  bool DlgVideoCompression() { return false; }

  // ---- Capturing
  // Starts capturing into VideoFileName (ENotOpen without an open driver). False when the file
  // could not be made.
  bool StartCapture();
  // Why the last StartCapture could not make its file; empty when it did or the reason is unknown.
  QString CaptureError() const { return captureError_; }
  // Ends the capture; the file is complete when this returns. False when none ran.
  bool StopCapture();
  bool Capturing() const;
  bool GetCaptureStats(int32_t& frames, int32_t& dropped, uint32_t& elapsedMs) const;
  // Writes the picture shown now to SingleImageFile as a 24-bit bitmap, whole or not at all.
  // False with why when there is no picture or the file cannot be written.
  bool SaveAsDIB(QString& why);
  // The index size of the last capture started (0 before the first).
  int32_t CurrentIndexSize() const { return currentIndexSize_; }

  // ---- Events (all on the GUI thread)
  std::function<void(TVideoCap*)> OnStatus;
  std::function<void(TVideoCap*, int32_t id, const QString& text)> OnStatusCallback;
  std::function<void(TVideoCap*, const TVideoHeader& header)> OnVideoStream;
  std::function<void(TVideoCap*, int64_t bytes)> OnAudioStream;
  std::function<void(TVideoCap*, const TVideoHeader& header)> OnFrameCallback;
  std::function<void(TVideoCap*, int32_t id, const QString& text)> OnError;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void OpenDriver();
  void CloseDriver();
  void RefreshStatus();
  void FitWindow();
  void Poll();
  CaptureSettings SettingsForCapture() const;
  // Opens the worker again when the settings differ from the open ones.
  void ReopenIfNeeded(const CaptureSettings& settings);

  int32_t driverIndex_ = -1;
  QString driverName_;
  CaptureDevice device_;
  bool scaleToWindow_ = false;
  bool scaleProportional_ = false;
  uint16_t previewRate_ = 30;
  bool preview_ = false;
  uint32_t microSecPerFrame_ = 66667;
  Extended frameRate_ = 15;  // the rate asked for, of which the period is the rounded length
  QString videoFileName_ = QStringLiteral("Video.avi");
  QString singleImageFile_ = QStringLiteral("Capture.bmp");
  bool capAudio_ = false;
  uint16_t capTimeLimit_ = 0;
  uint32_t capIndexSize_ = 0;
  bool capToFile_ = true;
  TAudioFormat audioFormat_;
  QString inputFormat_;
  QSize inputSize_;
  int32_t currentIndexSize_ = 0;
  QString captureError_;

  QWidget* capWindow_ = nullptr;  // the preview; exists while the driver is open
  std::unique_ptr<TCaptureWorker> worker_;
  QTimer poll_;
  TBitmap picture_;
  QImage shown_;  // what the preview shows
  int32_t lastFrames_ = 0;
};

}  // namespace kv
