// Reading a movie: 1000 frames of 720x576 Motion JPEG and MPEG-4 decoded to 24-bit B,G,R through
// the AVI reader, against the ffmpeg command line decoding the same file to bgr24, on one thread
// and on eight. Both sides run as whole processes (opening the file included) in interleaved
// rounds, and ffmpeg is held to the same threads at every step: its decoder (-threads before
// -i), its conversion filter (-filter_threads) and its output stage (-threads after -i). The
// figures are medians; the ratio is the median of the rounds' ratios. Aims on one thread: at most
// 0.85 of ffmpeg's processor seconds for Motion JPEG and 0.75 for MPEG-4. Every 25th frame of ours
// must equal ffmpeg's decode of it, and each ffmpeg run must report every frame decoded.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include "bench/BenchCommon.h"

#include "media/MyAVIReader.h"
#include "platform/VideoDecoder.h"

using namespace kv;

namespace {

constexpr int kFrames = 1000;
constexpr int kRounds = 5;

bool makeMovie(const QString& file, const QStringList& codec) {
  return runTool("ffmpeg", QStringList{"-y", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc2=size=720x576:rate=25", "-frames:v",
                                       QString::number(kFrames)} +
                               codec + QStringList{file})
      .ok;
}

// Our side, as a process of its own: every frame of the movie into one bitmap.
int decodeAll(const QString& file, int threads) {
  VideoDecoder::setDefaultThreads(threads);
  TAviReader reader;
  if (!reader.Open(file) || reader.GetFrameCount() < kFrames) return 1;
  TBitmap frame(reader.GetWidth(), reader.GetHeight());
  for (int i = 0; i < kFrames; ++i)
    if (!reader.GetFrame(i, frame)) return 1;
  return 0;
}

// ffmpeg's side: the same decode to bgr24, its frame count checked.
ToolRun ffmpegDecode(const QString& file, int threads) {
  const QString n = QString::number(threads);
  ToolRun r = runTool("ffmpeg", QStringList{"-v", "error", "-nostdin", "-threads", n, "-i", file} +
                                    ffmpegThreads(threads) +
                                    QStringList{"-an", "-fps_mode", "passthrough", "-pix_fmt",
                                                "bgr24", "-progress", "pipe:1", "-f", "null", "-"});
  if (r.ok && !r.out.contains(QByteArray("\nframe=") + QByteArray::number(kFrames) + "\n")) {
    std::printf("WRONG OUTPUT: ffmpeg did not report %d frames decoded from %s\n", kFrames,
                qPrintable(file));
    r.ok = false;
  }
  return r;
}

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
    wrong += md5OfPixels(frame) != expected[size_t(i)];
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuietUi quiet;
  if (argc == 4 && std::strcmp(argv[1], "--decode") == 0)
    return decodeAll(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

  printLoad("decoding 1000 frames of 720x576 to 24-bit, whole processes, medians of 5 rounds");
  QTemporaryDir dir;
  const struct {
    const char* name;
    QStringList codec;
    double aim;  // on one thread
  } movies[] = {
      {"MJPEG", {"-c:v", "mjpeg", "-q:v", "3"}, 0.85},
      {"MPEG-4", {"-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "4", "-g", "250"}, 0.75},
  };
  int status = 0;
  printHeader("");
  for (const auto& m : movies) {
    const QString file = dir.filePath(QString::fromLatin1(m.name) + QStringLiteral(".avi"));
    if (!makeMovie(file, m.codec)) return 1;
    for (int threads : {1, 8}) {
      const PairTimes t = timePair(
          [&] {
            return runSelf({"--decode", file, QString::number(threads)});
          },
          [&] { return ffmpegDecode(file, threads); }, kRounds);
      if (!t.ok) {
        status = 1;
        continue;
      }
      const std::string what = std::string(m.name) + ", " + std::to_string(threads) + " thread" +
                               (threads > 1 ? "s" : "");
      printRow(what + ", CPU s", t.oursCpu, t.peerCpu, t.cpuRatio,
               threads == 1 ? atMost(t.cpuRatio, m.aim, "<= %.2fx") : noAim());
      printRow(what + ", wall s", t.oursWall, t.peerWall, t.wallRatio, noAim());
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
