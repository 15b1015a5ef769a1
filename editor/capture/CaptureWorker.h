#pragma once
// The capture thread behind TVideoCap. While the device is open the thread reads it without pause
// and keeps the newest picture for the preview; while a capture runs it also writes every picture
// and the sound into the AVI file, uncompressed. The GUI thread starts and stops it and asks for
// its state from a timer (as the wave-out player is watched): nothing crosses from the thread into
// Qt's event queue, and the file is only ever touched under one lock.
//
// Pictures are placed by their time on the device's clock: a picture that comes late has the
// previous one written again in the slots it missed (counted as dropped), one that comes early for
// its slot is skipped. The sound is cut or filled with silence at the end, so that both streams
// last exactly the frames written.
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "platform/CaptureSource.h"

namespace kv {

// What the user is told when the device stops sending pictures.
inline const QString kCaptureDeviceLost =
    QStringLiteral("The capture device stopped sending pictures.");

// What a capture is asked to do.
struct TCaptureJob {
  QString FileName;
  bool ToFile = true;       // false: pictures are counted, nothing is written
  Extended FrameRate = 15;  // frames per second, written as its exact fraction
  int32_t TimeLimit = 0;    // seconds; 0 = until stopped
  int32_t IndexSize = 0;    // the most frames and sound chunks; 0 = no limit
  bool Audio = false;
  TFormatBlock AudioFormat;  // PCM, as the source records it
};

struct TCaptureStats {
  int32_t Frames = 0;   // frames written, dropped ones included
  int32_t Dropped = 0;  // frames written again for pictures that came late
  uint32_t ElapsedMs = 0;
  bool Capturing = false;
};

class TCaptureWorker {
 public:
  TCaptureWorker();
  ~TCaptureWorker();  // closes
  TCaptureWorker(const TCaptureWorker&) = delete;
  TCaptureWorker& operator=(const TCaptureWorker&) = delete;

  // Opens the device and starts the thread; false with error set when the device cannot be
  // opened in these settings. Closes what was open before.
  bool Open(const CaptureDevice& device, const CaptureSettings& settings, QString& error);
  // Ends a capture under way (its file closed) and the thread.
  void Close();
  bool IsOpen() const { return thread_.joinable(); }
  const CaptureSettings& Settings() const { return source_.settings(); }
  QSize PictureSize() const { return source_.pictureSize(); }

  // Begins writing the capture. The file is made here, on the calling thread, so that the
  // writer's own messages reach the user; false when it cannot be made (error says why, when
  // the writer knows) or no device is open.
  bool StartCapture(const TCaptureJob& job, QString& error);
  // Ends the capture: the file is complete and closed when this returns. False when nothing was
  // being captured or a write failed.
  bool StopCapture();
  TCaptureStats Stats() const;
  // Sound bytes written since the last call.
  int64_t TakeSoundBytes() { return soundBytes_.exchange(0); }
  // The newest picture, when one came since the last call.
  bool TakePicture(TBitmap& out);
  // True once when a capture ended on its own (time limit, full index, size limit, failed write,
  // lost device); message says why when the user must be told (empty for a limit reached).
  bool TakeEnd(QString& message);
  // The device stopped delivering: the thread has ended; Close and open again to go on.
  bool DeviceLost() const { return deviceLost_.load(); }

 private:
  struct Capture;
  void Run();
  void OnPicture(int64_t timeUs);
  void OnSound(const QByteArray& bytes);
  bool WriteFrame(bool again);
  void WriteSound(int64_t upToSamples, bool fillToEnd);
  void Finish(const QString& message);  // closes the capture's file; under captureLock_
  bool CloseCapture();                  // under captureLock_
  // Frames, dropped frames, time and sound taken back to nothing.
  void ResetCounts();

  CaptureSource source_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> deviceLost_{false};

  mutable std::mutex pictureLock_;  // guards latest_ and newPicture_
  TBitmap latest_;
  bool newPicture_ = false;

  std::mutex captureLock_;  // guards capture_, ended_ and endMessage_
  std::unique_ptr<Capture> capture_;
  bool ended_ = false;
  QString endMessage_;
  std::atomic<int32_t> frames_{0};
  std::atomic<int32_t> dropped_{0};
  std::atomic<uint32_t> elapsedMs_{0};
  std::atomic<bool> capturing_{false};
  std::atomic<int64_t> soundBytes_{0};
};

}  // namespace kv
