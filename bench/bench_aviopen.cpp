// Opening a long movie, as dropping it on the editor does: an AVI of about 1 GB and 140,000
// chunks (70,000 uncompressed frames, each with its chunk of sound), once in one RIFF part with
// idx1 only and once past 1 GB in two parts with OpenDML indexes, opened and its first frame drawn
// to 24-bit by the AVI reader and by a player built on FFmpeg's own libraries (the peer), each run
// a process of its own, with the file in the page cache and with its pages dropped first. The
// median time to the first frame and the memory the process gains over it (resident set); aims:
// ours at most 2x the peer's time, and no more memory than the peer takes. Both sides' first frame
// must equal ffmpeg's decode of it.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "bench/BenchCommon.h"
#include "bench/peer/FfmpegMovie.h"
#include "media/MyAVIReader.h"
#include "platform/VideoDecoder.h"

using namespace kv;

namespace {

constexpr int kRounds = 7;

// The resident set of this process in KiB.
long residentKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// Drops the file's pages from the page cache.
bool dropPages(const QString& file) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// One side's run as a process of its own: opens the file, draws its first frame, and prints the
// milliseconds that took, the KiB the process gained and the MD5 of the picture.
int openOnce(const QString& side, const QString& file, bool dropped) {
  if (dropped && !dropPages(file)) return 1;
  VideoDecoder::setDefaultThreads(1);
  const long before = residentKiB();
  const double start = wallSeconds();
  QByteArray md5;
  if (side == QLatin1String("ours")) {
    TAviReader reader;
    TBitmap bitmap;
    if (!reader.Open(file) || !reader.GetFrame(0, bitmap)) return 1;
    const double ms = (wallSeconds() - start) * 1000;
    std::printf("%.3f %ld %s\n", ms, residentKiB() - before, md5OfPixels(bitmap).constData());
    return 0;
  }
  FfmpegMovie peer;
  if (!peer.open(file.toStdString(), 1)) return 1;
  TBitmap bitmap(peer.width(), peer.height());
  if (!peer.firstFrame(bitmap.bits(), bitmap.stride())) return 1;
  const double ms = (wallSeconds() - start) * 1000;
  std::printf("%.3f %ld %s\n", ms, residentKiB() - before, md5OfPixels(bitmap).constData());
  return 0;
}

struct Run {
  bool ok = false;
  double ms = 0;
  double kib = 0;
  QByteArray md5;
};

Run runOnce(const QString& side, const QString& file, bool dropped) {
  const ToolRun r = runSelf(
      {"--open", side, file, dropped ? QStringLiteral("dropped") : QStringLiteral("cached")});
  Run run;
  const QList<QByteArray> fields = r.out.trimmed().split(' ');
  if (!r.ok || fields.size() != 3) return run;
  run.ok = true;
  run.ms = fields[0].toDouble();
  run.kib = fields[1].toDouble();
  run.md5 = fields[2];
  return run;
}

bool makeMovie(const QString& file, int width) {
  return runTool("ffmpeg", {"-y",
                            "-v",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            QStringLiteral("testsrc=size=%1x48:rate=25").arg(width),
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=22050:samples_per_frame=882",
                            "-t",
                            "2800",
                            "-c:v",
                            "rawvideo",
                            "-pix_fmt",
                            "bgr24",
                            "-c:a",
                            "pcm_s16le",
                            "-ac",
                            "1",
                            file})
      .ok;
}

// The MD5 of the first frame as ffmpeg decodes it to bgr24.
QByteArray ffmpegFirstFrameMd5(const QString& file) {
  const ToolRun r = runTool("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-frames:v", "1",
                                       "-pix_fmt", "bgr24", "-f", "framemd5", "-"});
  for (const QByteArray& line : r.out.split('\n'))
    if (line.startsWith("0,")) return line.split(',').last().trimmed();
  return QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuietUi quiet;
  const QStringList args = app.arguments();
  if (args.size() == 5 && args[1] == QLatin1String("--open"))
    return openOnce(args[2], args[3], args[4] == QLatin1String("dropped"));

  printLoad(
      "opening a 1 GB AVI of 140,000 chunks to its first frame, each run a process of its own");
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kv-aviopen-XXXXXX"));
  struct Movie {
    const char* name;
    int width;  // 88: just under 1 GB, one part; 96: two parts
  } movies[] = {{"idx1", 88}, {"OpenDML", 96}};
  bool wrong = false, failed = false;
  printHeader("ms to the first frame, KiB gained", "FFmpeg");
  for (const Movie& movie : movies) {
    const QString file = dir.filePath(QString::fromLatin1(movie.name) + QStringLiteral(".avi"));
    if (!makeMovie(file, movie.width)) return 1;
    const QByteArray expected = ffmpegFirstFrameMd5(file);
    if (expected.isEmpty()) return 1;
    for (const bool dropped : {false, true}) {
      std::vector<double> oursMs, peerMs, oursKib, peerKib, ratios;
      for (int i = 0; i < kRounds; ++i) {
        const Run a = runOnce(QStringLiteral("ours"), file, dropped);
        const Run b = runOnce(QStringLiteral("peer"), file, dropped);
        if (!a.ok || !b.ok) {
          std::printf("FAILED: a run did not open %s (ours %d, peer %d)\n", movie.name, a.ok, b.ok);
          failed = true;
          break;
        }
        if (a.md5 != expected || b.md5 != expected) {
          std::printf(
              "WRONG OUTPUT: the first frame of %s differs from ffmpeg's (ours %s, peer %s)\n",
              movie.name, a.md5 == expected ? "right" : "wrong",
              b.md5 == expected ? "right" : "wrong");
          wrong = true;
        }
        oursMs.push_back(a.ms);
        peerMs.push_back(b.ms);
        oursKib.push_back(a.kib);
        peerKib.push_back(b.kib);
        ratios.push_back(b.ms > 0 ? a.ms / b.ms : 0);
      }
      if (oursMs.empty()) continue;
      const std::string what = std::string(movie.name) + (dropped ? ", pages dropped" : ", cached");
      printRow(what + ", ms", median(oursMs), median(peerMs), median(ratios),
               atMost(median(ratios), 2, "<= %.0fx"));
      const double ok = median(oursKib), pk = median(peerKib);
      printRow(what + ", KiB", ok, pk, -1, atMost(ok, pk, "<= peer's"), "%10.0f");
    }
    QFile::remove(file);
  }
  return wrong || failed ? 1 : 0;
}
