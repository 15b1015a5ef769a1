#pragma once
// Sound sources for the project tests, made by the sox and ffmpeg command lines: WAV files of
// known samples, WAV files of formats the mixer refuses, and small AVI clips with sound.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/Fixtures.h"
#include "media/WaveFormat.h"

namespace kvtest {

// The value of sample frame i, channel c, as a signed 16-bit value (8-bit files keep its top
// byte). Both are chosen to tell positions apart.
using SampleFn = std::function<int(int64_t frame, int channel)>;
// Frame i holds i mod 20000 on the left and its negation on the right.
int rampSample(int64_t frame, int channel);

// A WAV written by sox from raw samples (8-bit unsigned or 16-bit signed). Empty when sox failed.
QString soxWav(const TempDir& dir, const QString& name, int rate, int channels, int bits,
               int64_t frames, const SampleFn& sample = rampSample);
// A WAV of a sine tone in a format given by sox options ("-b", "24"; "-e", "floating-point").
QString soxTone(const TempDir& dir, const QString& name, const QStringList& format, double seconds);

// The bytes of frames [from, from + count) of a file made by soxWav, in its own format.
QByteArray wavBytes(int channels, int bits, int64_t from, int64_t count,
                    const SampleFn& sample = rampSample);

kv::TFormatBlock pcm(int rate, int channels, int bits);

// 16-bit samples of a sound file as ffmpeg decodes them (mono, at rate; at the file's own rate,
// without resampling, for a rate of 0).
std::vector<int16_t> decodeSound(const QString& file, int rate);
// Points the wave-out player at the sound system's "file" output, which records what it is
// handed, for the lifetime of the guard.
class RecordingDevice {
 public:
  RecordingDevice();
  ~RecordingDevice();
  QByteArray played() const { return readAll(file_); }

 private:
  TempDir dir_;
  QString file_;
  QByteArray saved_;
};

// The positions (in samples) where |value| first rises above threshold after quiet, in order.
std::vector<int64_t> clickPositions(const std::vector<int16_t>& samples, int threshold = 8000);

}  // namespace kvtest
