// Writes the add-object gallery's sample movie, "Demo.bin": a short AVI of a moving pattern with
// a tone, made by our own AVI writer when the program is built. Usage: kv_make_demo <file>.
#include <QCoreApplication>
#include <QTextStream>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/MyAVICompress.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"
#include "media/MyMovieFrame.h"
#include "media/WaveFormat.h"
#include "platform/ScriptedUi.h"

namespace {

using namespace kv;

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 40;
constexpr int kFps = 10;
constexpr int kSoundRate = 22050;

// Soft diagonal colour bands drifting to the right, and a light square crossing the picture.
void paintFrame(TBitmap& b, int frame) {
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* row = b.scanLine(y);
    for (int x = 0; x < b.width(); ++x) {
      const int band = (x + y / 2 + frame * 4) % 96;
      row[x * 3] = uint8_t(90 + band);                         // blue
      row[x * 3 + 1] = uint8_t(60 + (y * 120) / b.height());   // green
      row[x * 3 + 2] = uint8_t(40 + ((x * 150) / b.width()));  // red
    }
  }
  const int side = 24;
  const int left = (frame * (b.width() - side)) / (kFrames - 1);
  const int top = (b.height() - side) / 2 + int(20 * std::sin(frame * 0.3));
  for (int y = top; y < top + side; ++y)
    for (int x = left; x < left + side; ++x) b.setPixel(x, y, 0xE8F0F8);
}

// One frame of a 440 Hz tone, mono 16-bit.
std::vector<int16_t> toneFor(int frame) {
  const int samples = kSoundRate / kFps;
  std::vector<int16_t> out(size_t(samples), 0);
  for (int i = 0; i < samples; ++i) {
    const double t = double(frame * samples + i) / kSoundRate;
    out[size_t(i)] = int16_t(6000 * std::sin(2 * M_PI * 440 * t));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    QTextStream(stderr) << "usage: kv_make_demo <file>\n";
    return 2;
  }
  // Whatever the writer would tell a user goes to the build's log instead.
  ScriptedUi quiet;
  setUi(&quiet);
  const QString fileName = QString::fromLocal8Bit(argv[1]);

  TAviCompress compressor;
  // Compressed when this system has the JPEG codec, else plain frames.
  if (!compressor.SelectCodec(MakeFourCC('M', 'J', 'P', 'G'))) compressor.SelectCodec(0);
  TMovieFormat format;
  format.WithAudio = 1;
  format.FrameRate = kFps;
  format.Width = kWidth;
  format.Height = kHeight;
  InitPcmFormat(format.AudioFormat, kSoundRate, 1, 16);
  format.FrameDuration = 1.0L / kFps;
  format.FrameCount = kFrames;

  TAviWriter writer;
  bool ok = writer.Open(0, fileName, format, &compressor);
  TMovieFrame frame;
  frame.KeyFrame = true;
  for (int i = 0; ok && i < kFrames; ++i) {
    paintFrame(*writer.GetFrameBitmap(), i);
    const std::vector<int16_t> sound = toneFor(i);
    ok = writer.WriteAudio(sound.data(), int32_t(sound.size() * sizeof(int16_t)),
                           int32_t(sound.size())) &&
         writer.WriteFrame(frame);
    frame.KeyFrame = false;
    ++frame.FrameNumber;
    ++frame.FrameCounter;
  }
  if (writer.IsOpen()) ok = writer.Close(kFps) && ok;
  setUi(nullptr);
  for (const QString& line : quiet.shown) QTextStream(stderr) << line << "\n";
  return ok ? 0 : 1;
}
