// Reading a movie: 1000 frames of 720x576 Motion JPEG and MPEG-4 decoded to 24-bit B,G,R through
// the AVI reader, against the ffmpeg command line decoding the same file to bgr24 with the same
// number of decoding threads (aim: keep the ratios of 0.58 and 0.65 on one thread). Every 25th
// frame must equal ffmpeg's decode of it.
#include <sys/resource.h>
#include "bench/BenchCommon.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "media/MyAVIReader.h"
#include "platform/ScriptedUi.h"
#include "platform/VideoDecoder.h"

using namespace kv;

namespace {

constexpr int kFrames = 1000;

struct Timing {
  double wall = -1, cpu = -1;
};

bool makeMovie(const QString& file, const QStringList& codec) {
  QStringList args = {"-y",
                      "-v",
                      "error",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=720x576:rate=25",
                      "-frames:v",
                      QString::number(kFrames)};
  args << codec << file;
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return false;
  }
  return true;
}

Timing runOurs(const QString& file, int threads) {
  VideoDecoder::setDefaultThreads(threads);
  Timing t;
  TAviReader reader;
  if (!reader.Open(file) || reader.GetFrameCount() < kFrames) return t;
  TBitmap frame(reader.GetWidth(), reader.GetHeight());
  const double cpu = cpuSeconds(RUSAGE_SELF), wall = wallSeconds();
  for (int i = 0; i < kFrames; ++i)
    if (!reader.GetFrame(i, frame)) return t;
  t.wall = wallSeconds() - wall;
  t.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
  return t;
}

Timing runFfmpeg(const QString& file, int threads) {
  Timing t;
  const double cpu = cpuSeconds(RUSAGE_CHILDREN), wall = wallSeconds();
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-threads", QString::number(threads), "-i",
                                     file, "-an", "-pix_fmt", "bgr24", "-f", "null", "-"});
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return t;
  }
  t.wall = wallSeconds() - wall;
  t.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
  return t;
}

// aim: the ratio of wall times to keep, 0 for none.
void report(const char* what, int threads, const Timing& ours, const Timing& theirs, double aim) {
  const double ratio = theirs.wall > 0 ? ours.wall / theirs.wall : 0.0;
  std::printf(
      "%-8s %d thread(s)  ours %6.2f s (CPU %6.2f)   ffmpeg %6.2f s (CPU %6.2f)   "
      "ratio %.2f (CPU %.2f)",
      what, threads, ours.wall, ours.cpu, theirs.wall, theirs.cpu, ratio,
      theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0.0);
  if (aim > 0) std::printf("   aim <= %.2f%s", aim, ratio <= aim ? "" : " (missed)");
  std::printf("\n");
}

}  // namespace

// The frames of every 25th index that differ from ffmpeg's decode (by MD5); -1 when either side
// could not read the movie.
int wrongFrames(const QString& file) {
  const std::vector<QByteArray> expected = ffmpegFrameMd5(file);
  TAviReader reader;
  if (expected.size() != size_t(kFrames) || !reader.Open(file)) return -1;
  TBitmap frame(reader.GetWidth(), reader.GetHeight());
  int wrong = 0;
  for (int i = 0; i < kFrames; i += 25) {
    if (!reader.GetFrame(i, frame)) return -1;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (int y = 0; y < frame.height(); ++y)
      hash.addData(
          QByteArrayView(reinterpret_cast<const char*>(frame.scanLine(y)), frame.width() * 3));
    wrong += hash.result().toHex() != expected[size_t(i)];
  }
  return wrong;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QuietUi quiet;
  QTemporaryDir dir;
  const struct {
    const char* name;
    QStringList codec;
    double aim;  // on one thread
  } movies[] = {
      {"MJPEG", {"-c:v", "mjpeg", "-q:v", "3"}, 0.58},
      {"MPEG-4", {"-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "4", "-g", "250"}, 0.65},
  };
  int status = 0;
  for (const auto& m : movies) {
    const QString file = dir.filePath(QString::fromLatin1(m.name) + QStringLiteral(".avi"));
    if (!makeMovie(file, m.codec)) return 1;
    for (int threads : {1, 4}) {
      const Timing ours = runOurs(file, threads);
      const Timing theirs = runFfmpeg(file, threads);
      if (ours.wall < 0 || theirs.wall < 0) status = 1;
      report(m.name, threads, ours, theirs, threads == 1 ? m.aim : 0);
    }
    VideoDecoder::setDefaultThreads(1);
    const int wrong = wrongFrames(file);
    if (wrong != 0) {
      std::printf("WRONG OUTPUT: %d frames of the %s movie differ from ffmpeg's decode\n", wrong,
                  m.name);
      status = 1;
    }
  }
  return status;
}
