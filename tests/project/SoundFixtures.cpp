/*
 * Builds the sound inputs and reads back the sound outputs for the project tests. wavBytes packs
 * frames from a SampleFn into little-endian PCM; soxWav writes those bytes to a temporary raw file
 * and has sox wrap them as a WAV, and soxTone has sox synthesize a 440 Hz sine in the given
 * format. decodeSound pipes a file through ffmpeg into mono signed 16-bit samples. RecordingDevice
 * redirects KINOVANTA_AUDIO_DEVICE to a raw file for its lifetime, and clickPositions finds where
 * loud bursts begin.
 */
#include "SoundFixtures.h"

#include <QFile>
#include <QtEndian>
#include <cstdlib>

namespace kvtest {

int rampSample(int64_t frame, int channel) {
  // The modulo keeps every value inside the signed 16-bit range; frame 25000 gives 5000 on the
  // left and -5000 on the right.
  const int v = int(frame % 20000);
  return channel == 0 ? v : -v;
}

QByteArray wavBytes(int channels, int bits, int64_t from, int64_t count, const SampleFn& sample) {
  QByteArray out;
  out.reserve(int(count * channels * (bits / 8)));
  for (int64_t i = from; i < from + count; ++i)
    for (int c = 0; c < channels; ++c) {
      const int v = sample(i, c);
      if (bits == 8) {
        // 8-bit WAV samples are unsigned, so the top byte is offset by 128; v = -256 shifts to -1
        // and is stored as 127.
        out.append(char(uint8_t((v >> 8) + 128)));
      } else {
        // 16-bit samples are stored low byte first, matching the "signed" little-endian raw input
        // given to sox.
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
      }
    }
  return out;
}

QString soxWav(const TempDir& dir, const QString& name, int rate, int channels, int bits,
               int64_t frames, const SampleFn& sample) {
  const QString raw = dir.file(name + QStringLiteral(".raw"));
  writeAll(raw, wavBytes(channels, bits, 0, frames, sample));
  const QString wav = dir.file(name);
  const ToolResult r =
      runTool(QStringLiteral("sox"),
              {"-t", "raw", "-r", QString::number(rate), "-e", bits == 8 ? "unsigned" : "signed",
               "-b", QString::number(bits), "-c", QString::number(channels), raw, wav});
  // The raw file is removed whether or not sox succeeded.
  QFile::remove(raw);
  return r.exitCode == 0 ? wav : QString();
}

QString soxTone(const TempDir& dir, const QString& name, const QStringList& format,
                double seconds) {
  const QString wav = dir.file(name);
  QStringList args{"-n"};
  args << format << wav << "synth" << QString::number(seconds) << "sine"
       << "440";
  return runTool(QStringLiteral("sox"), args).exitCode == 0 ? wav : QString();
}

kv::TFormatBlock pcm(int rate, int channels, int bits) {
  kv::TFormatBlock f;
  kv::InitPcmFormat(f, rate, channels, bits);
  return f;
}

std::vector<int16_t> decodeSound(const QString& file, int rate) {
  QStringList args{"-v", "error", "-i", file, "-vn", "-ac", "1"};
  if (rate > 0) args << "-ar" << QString::number(rate);
  const ToolResult r = runTool(QStringLiteral("ffmpeg"), args << "-f"
                                                              << "s16le"
                                                              << "-");
  // An odd trailing byte is dropped; when ffmpeg fails and prints nothing, the result is empty.
  std::vector<int16_t> s(size_t(r.out.size() / 2));
  qFromLittleEndian<int16_t>(r.out.constData(), qsizetype(s.size()), s.data());
  return s;
}

RecordingDevice::RecordingDevice()
    : file_(dir_.file(QStringLiteral("played.raw"))), saved_(qgetenv("KINOVANTA_AUDIO_DEVICE")) {
  // The previous value is kept in saved_ so the destructor can put it back.
  qputenv("KINOVANTA_AUDIO_DEVICE", QStringLiteral("file:FILE=%1,FORMAT=raw").arg(file_).toUtf8());
}

RecordingDevice::~RecordingDevice() {
  qputenv("KINOVANTA_AUDIO_DEVICE", saved_);
}

std::vector<int64_t> clickPositions(const std::vector<int16_t>& samples, int threshold) {
  std::vector<int64_t> at;
  // Starting far below zero makes the first loud sample always count as a click, since i - (-1000)
  // exceeds 100 for any i.
  int64_t quietSince = -1000;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(int(samples[i])) > threshold) {
      // A loud sample opens a new click only after more than 100 samples without one; loud samples
      // at 0, 50 and 200 give clicks at 0 and 200.
      if (int64_t(i) - quietSince > 100) at.push_back(int64_t(i));
      quietSince = int64_t(i);
    }
  }
  return at;
}

}  // namespace kvtest
