#pragma once
// Shared by the benchmarks: CPU seconds of this process or of its finished children, wall-clock
// seconds, runs of the ffmpeg command line, medians, the PSNR of one movie against another and
// the MD5 of decoded frames.
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ScriptedUi.h"

inline double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Installs a scripted UI for the run, so message pumping and the loops' rests between frames stay
// out of the measurement.
class QuietUi {
 public:
  QuietUi() {
    ui_.pumpEvents = false;
    kv::setUi(&ui_);
  }
  ~QuietUi() { kv::setUi(nullptr); }
  QuietUi(const QuietUi&) = delete;
  QuietUi& operator=(const QuietUi&) = delete;
  // Its answers: file names, questions.
  kv::ScriptedUi& get() { return ui_; }

 private:
  kv::ScriptedUi ui_;
};

// A run of the ffmpeg (or ffprobe) command line: its processor and wall-clock seconds and what
// it printed.
struct ToolRun {
  bool ok = false;
  double cpu = 0, wall = 0;
  QByteArray out, err;
};

inline ToolRun runTool(const QString& program, const QStringList& args) {
  ToolRun r;
  const double cpu = cpuSeconds(RUSAGE_CHILDREN), wall = wallSeconds();
  QProcess p;
  p.start(program, args);
  const bool finished = p.waitForFinished(1800000);
  r.wall = wallSeconds() - wall;
  r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  r.ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (!r.ok)
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), r.err.left(2000).constData());
  return r;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The average PSNR (dB) of a movie's pictures against a reference movie's, as ffmpeg's psnr filter
// measures it; -1 when ffmpeg could not compare them. On the movie's own planes, or with rgb on
// the R,G,B planes of both.
inline double psnrOf(const QString& movie, const QString& reference, bool rgb = false) {
  const ToolRun r =
      runTool(QStringLiteral("ffmpeg"),
              {"-nostdin", "-i", movie, "-i", reference, "-lavfi",
               rgb ? "[0:v]format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr" : "[0:v][1:v]psnr", "-f",
               "null", "-"});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("PSNR .*average:([0-9.]+|inf)"))
          .match(QString::fromUtf8(r.err));
  if (!r.ok || !m.hasMatch()) return -1;
  return m.captured(1) == QLatin1String("inf") ? 999 : m.captured(1).toDouble();
}

// The MD5 of every frame of a movie as ffmpeg decodes it to bgr24; empty when ffmpeg failed.
inline std::vector<QByteArray> ffmpegFrameMd5(const QString& movie) {
  const ToolRun r = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-i", movie,
                                                       "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
  std::vector<QByteArray> sums;
  if (!r.ok) return sums;
  for (const QByteArray& line : r.out.split('\n'))
    if (line.startsWith("0,")) sums.push_back(line.split(',').last().trimmed());
  return sums;
}

// The MD5 of a bitmap's pixels as packed rows, to compare with ffmpegFrameMd5.
inline QByteArray md5OfPixels(const kv::TBitmap& b) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (int y = 0; y < b.height(); ++y)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(b.scanLine(y)), b.width() * 3));
  return hash.result().toHex();
}
