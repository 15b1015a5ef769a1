#pragma once
// CaptureSource: pictures and sound from a capture device. A camera is a video4linux2 device read
// through libavdevice, its sound comes from the ALSA input (AudioIn). When KINOVANTA_CAPTURE_TEST
// is set, a synthetic test pattern with a tone is offered after the cameras, so that machines
// without a camera can run the whole capture path; "KINOVANTA_CAPTURE_TEST=stop-after=2" makes it
// stop after two seconds, as an unplugged camera would. Pictures come out as 24-bit B,G,R.
//
// Threads: devices() and formats() on any thread; one source is opened and closed on one thread
// and read on one thread at a time; interrupt() on any thread.
#include <QByteArray>
#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"

namespace kv {

struct CaptureDevice {
  QString name;     // the card's name
  QString version;  // the driver's version, "6.1.0"
  QString path;     // "/dev/video0"; empty for the test pattern
  bool isTestPattern() const { return path.isEmpty(); }
};

// One input format of a device and the frame sizes it offers for it.
struct CaptureFormat {
  QString name;         // as libavdevice names it: "yuyv422", "mjpeg"
  QString description;  // as the device describes it
  std::vector<QSize> sizes;
};

struct CaptureSettings {
  QString format;            // input format name; empty: the device's current one
  QSize size;                // empty: the device's current size
  int framesPerSecond = 15;  // asked of the device
  bool audio = false;        // record sound as well
  int rate = 11025;          // sound format: samples per second,
  int channels = 1;          // 1 or 2 channels,
  int bits = 8;              // 8 (unsigned) or 16 (signed) bits
  bool operator==(const CaptureSettings&) const = default;
};

class CaptureSource {
 public:
  // The most devices a program chooses from (driver indices 0 to 9).
  static constexpr int kMaxDevices = 10;

  CaptureSource();
  ~CaptureSource();
  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  // The cameras of this machine that capture video, then the test pattern when it is offered.
  static std::vector<CaptureDevice> devices();
  // The input formats the device offers, each with its frame sizes; empty when it cannot be asked.
  static std::vector<CaptureFormat> formats(const CaptureDevice& device);

  // Opens the device and starts it. False (closed) with lastError() when it cannot be opened in
  // these settings.
  bool open(const CaptureDevice& device, const CaptureSettings& settings);
  void close();
  bool isOpen() const;
  QString lastError() const;
  const CaptureDevice& device() const;
  const CaptureSettings& settings() const;
  QSize pictureSize() const;  // of the pictures read, known once open

  enum class Item {
    Nothing,  // nothing came within about 20 ms, or the read was interrupted
    Picture,  // picture() and pictureTimeUs() hold the next picture
    Sound,    // sound() holds the next piece of sound, whole sample frames
    Ended,    // the device stopped delivering (unplugged, or the test pattern ran out)
    Failed,   // the device failed; lastError() says how
  };
  Item read();
  const TBitmap& picture() const;
  // Microseconds from the first picture of this opening to this one, by the device's clock.
  int64_t pictureTimeUs() const;
  const QByteArray& sound() const;
  // Makes a read under way return Nothing as soon as it can. Any thread.
  void interrupt();
  void clearInterrupt();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace kv
