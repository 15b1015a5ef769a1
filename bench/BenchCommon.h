#pragma once
// Shared by the benchmarks: CPU seconds of this process or of its finished children, wall-clock
// seconds, runs of the ffmpeg command line and of this benchmark as a process of its own,
// interleaved pairs of runs, medians, the PSNR of one movie against another, the MD5 of decoded
// frames, the machine's load, and the rows every benchmark prints: ours, the peer's, the ratio,
// the aim and whether it was met.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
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

// This benchmark's own program run with args: our side of a comparison as a whole process, timed
// over the same span as a run of the ffmpeg command line.
inline ToolRun runSelf(const QStringList& args) {
  return runTool(QCoreApplication::applicationFilePath(), args);
}

// ffmpeg's options for n threads at every step: the decoder of the next input (or the encoder of
// the next output) and its filter graphs, so that it works on the threads our side works on.
inline QStringList ffmpegThreads(int n) {
  const QString t = QString::number(n);
  return {"-threads", t, "-filter_threads", t, "-filter_complex_threads", t};
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Medians of interleaved runs of two commands (ours, then the peer, round after round), so that a
// change in the machine's load falls on both: each side's CPU and wall seconds, and the median of
// the ratios of each round's pair. ok is false when any run failed.
struct PairTimes {
  bool ok = true;
  double oursCpu = 0, oursWall = 0, peerCpu = 0, peerWall = 0;
  double cpuRatio = 0, wallRatio = 0;
};

inline PairTimes timePair(const std::function<ToolRun()>& ours,
                          const std::function<ToolRun()>& peer, int rounds) {
  std::vector<double> oc, ow, pc, pw, cr, wr;
  PairTimes t;
  for (int i = 0; i < rounds; ++i) {
    const ToolRun a = ours(), b = peer();
    if (!a.ok || !b.ok) {
      t.ok = false;
      return t;
    }
    oc.push_back(a.cpu);
    ow.push_back(a.wall);
    pc.push_back(b.cpu);
    pw.push_back(b.wall);
    cr.push_back(b.cpu > 0 ? a.cpu / b.cpu : 0);
    wr.push_back(b.wall > 0 ? a.wall / b.wall : 0);
  }
  t.oursCpu = median(oc);
  t.oursWall = median(ow);
  t.peerCpu = median(pc);
  t.peerWall = median(pw);
  t.cpuRatio = median(cr);
  t.wallRatio = median(wr);
  return t;
}

// The machine's load when a benchmark starts: its figures are only as steady as the machine.
inline void printLoad(const char* what) {
  QFile f(QStringLiteral("/proc/loadavg"));
  const QByteArray load =
      f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : "?";
  std::printf("%s (load average %s on %u cores)\n", what, load.constData(),
              std::thread::hardware_concurrency());
}

// An aim of a row: its text ("<= 0.85x", "< 30 ms") and whether the figure meets it; a row
// without an aim has an empty text.
struct Aim {
  std::string text;
  bool met = true;
};
inline Aim noAim() {
  return {};
}
inline Aim atMost(double value, double limit, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, limit);
  return {text, value <= limit};
}
inline Aim below(double value, double limit, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, limit);
  return {text, value < limit};
}
inline Aim atLeast(double value, double limit, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, limit);
  return {text, value >= limit};
}

// The rows of a table: what is measured (with its unit), our figure, the peer's, ours / the
// peer's, the aim and "met" or "MISSED". peerName heads the peer's column.
inline void printHeader(const char* title, const char* peerName = "ffmpeg") {
  std::printf("\n%-44s %10s %10s %8s  %-18s %s\n", title, "ours", peerName, "ratio", "aim", "");
}
// ratio: ours / the peer's as measured (the median of pairs); below 0 it is worked out here. A
// peer below 0 is none.
inline void printRow(const std::string& what, double ours, double peer, double ratio,
                     const Aim& aim, const char* format = "%10.3f") {
  char o[32], p[32], r[32];
  std::snprintf(o, sizeof o, format, ours);
  std::snprintf(p, sizeof p, format, peer);
  if (peer < 0) std::snprintf(p, sizeof p, "%10s", "-");  // no peer
  if (ratio < 0) ratio = peer > 0 ? ours / peer : 0;
  if (ratio > 0)
    std::snprintf(r, sizeof r, "%7.2fx", ratio);
  else
    std::snprintf(r, sizeof r, "%8s", "-");
  std::printf("%-44s %10s %10s %8s  %-18s %s\n", what.c_str(), o, p, r, aim.text.c_str(),
              aim.text.empty() ? "" : (aim.met ? "met" : "MISSED"));
}
inline void printRow(const std::string& what, double ours, double peer, const Aim& aim,
                     const char* format = "%10.3f") {
  printRow(what, ours, peer, -1, aim, format);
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
