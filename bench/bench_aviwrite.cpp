// Writing a movie: 1000 frames of 720x576 through Motion JPEG into an AVI file, and the same
// uncompressed, against the ffmpeg command line doing the same from raw B,G,R frames. Both sides
// run as whole processes in interleaved rounds (medians; the ratio is the median of the rounds'),
// ffmpeg on one thread at every step (its reading, its conversion filter and its encoder) as ours
// is. The uncompressed movies of both sides must hold the source's frames, the Motion JPEG ones
// be as close to them as each other.
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "bench/BenchCommon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/MyAviWriter.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames = 1000;
constexpr int kDistinct = 25;  // distinct pictures, repeated

// A picture with edges and gradients, moving with t.
void paint(std::vector<uint8_t>& rows, int t) {
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = rows.data() + size_t(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3] = uint8_t(x + t * 4);
      row[x * 3 + 1] = uint8_t(y / 2 + ((x / 40 + y / 40 + t) % 2) * 90);
      row[x * 3 + 2] = uint8_t((x * y) / 700 + t * 2);
    }
  }
}

// Our side, as a process of its own: the pictures painted, then written; false when writing
// failed.
bool writeOurs(uint32_t handler, const QString& file) {
  std::vector<std::vector<uint8_t>> pictures(kDistinct,
                                             std::vector<uint8_t>(size_t(kWidth) * kHeight * 3));
  for (int t = 0; t < kDistinct; ++t) paint(pictures[size_t(t)], t);
  TAviCompress compressor;
  compressor.SelectCodec(handler);
  TAviWriter writer;
  TMovieFormat format;
  format.FrameRate = 25;
  format.Width = kWidth;
  format.Height = kHeight;
  format.FrameDuration = 1.0L / 25;
  format.FrameCount = kFrames;
  if (!writer.Open(0, file, format, &compressor)) return false;
  TMovieFrame frame;
  for (int i = 0; i < kFrames; ++i) {
    TDIBBitmap* bmp = writer.GetFrameBitmap();
    const std::vector<uint8_t>& pic = pictures[size_t(i % kDistinct)];
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(bmp->scanLine(y), pic.data() + size_t(y) * kWidth * 3, size_t(kWidth) * 3);
    frame.KeyFrame = i == 0;
    frame.FrameNumber = i;
    if (!writer.WriteFrame(frame)) return false;
  }
  return writer.Close(0);
}

ToolRun runFfmpeg(const QString& raw, const QStringList& codecArgs, const QString& file) {
  return runTool(
      "ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + ffmpegThreads(1) +
                    QStringList{"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "720x576", "-r", "25",
                                "-stream_loop", QString::number(kFrames / kDistinct - 1), "-i", raw,
                                "-frames:v", QString::number(kFrames), "-threads", "1"} +
                    codecArgs + QStringList{file});
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The writer pumps messages and rests 2 ms after each large frame to keep the editor's window
  // responsive; the scripted seam keeps that out of the measurement.
  QuietUi quiet;
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0)
    return writeOurs(uint32_t(std::strtoul(argv[2], nullptr, 10)), QString::fromLocal8Bit(argv[3]))
               ? 0
               : 1;
  printLoad("writing 1000 frames of 720x576, whole processes, medians of 3 rounds");
  QTemporaryDir dir;
  QFile raw(dir.filePath(QStringLiteral("frames.bgr")));
  if (!raw.open(QIODevice::WriteOnly)) return 1;
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
  for (int t = 0; t < kDistinct; ++t) {
    paint(picture, t);
    raw.write(reinterpret_cast<const char*>(picture.data()), qint64(picture.size()));
  }
  raw.close();

  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  auto ours = [&](uint32_t handler, const char* name) {
    return runSelf({"--write", QString::number(handler), dir.filePath(name)});
  };
  const PairTimes mjpeg = timePair(
      [&] { return ours(fourCCOf("MJPG"), "ours.avi"); },
      [&] {
        return runFfmpeg(raw.fileName(),
                         {"-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"},
                         dir.filePath("ffmpeg.avi"));
      },
      3);
  const PairTimes uncompressed =
      timePair([&] { return ours(0, "ours-raw.avi"); },
               [&] {
                 return runFfmpeg(raw.fileName(), {"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
                                  dir.filePath("ffmpeg-raw.avi"));
               },
               3);
  setUi(nullptr);
  if (!mjpeg.ok || !uncompressed.ok) return 1;
  printHeader("Motion JPEG AVI (4:2:0)");
  printRow("CPU s", mjpeg.oursCpu, mjpeg.peerCpu, mjpeg.cpuRatio, noAim());
  printRow("wall s", mjpeg.oursWall, mjpeg.peerWall, mjpeg.wallRatio, noAim());
  printRow("file size, MB", double(QFile(dir.filePath("ours.avi")).size()) / 1e6,
           double(QFile(dir.filePath("ffmpeg.avi")).size()) / 1e6, noAim(), "%10.2f");
  printHeader("uncompressed AVI");
  printRow("CPU s", uncompressed.oursCpu, uncompressed.peerCpu, uncompressed.cpuRatio, noAim());
  printRow("wall s", uncompressed.oursWall, uncompressed.peerWall, uncompressed.wallRatio, noAim());

  // ffmpeg's uncompressed movie holds the source pictures: ours must decode to the same frames,
  // and each Motion JPEG movie be as close to them as the other.
  int status = 0;
  const std::vector<QByteArray> source = ffmpegFrameMd5(dir.filePath("ffmpeg-raw.avi"));
  if (source.size() != size_t(kFrames) || ffmpegFrameMd5(dir.filePath("ours-raw.avi")) != source) {
    std::printf("WRONG OUTPUT: the uncompressed movies' frames differ from the source\n");
    status = 1;
  }
  const double pOurs = psnrOf(dir.filePath("ours.avi"), dir.filePath("ffmpeg-raw.avi"), true);
  const double pTheirs = psnrOf(dir.filePath("ffmpeg.avi"), dir.filePath("ffmpeg-raw.avi"), true);
  // On R,G,B planes, the comparison the eye makes: measured on the codec's planes, the source
  // would first go through ffmpeg's own conversion, which favours ffmpeg's movie.
  printRow("Motion JPEG PSNR against the source (R,G,B), dB", pOurs, pTheirs, 0,
           atLeast(pOurs - pTheirs, -0.5, ">= ffmpeg's %+.1f"), "%10.2f");
  printRow("Motion JPEG PSNR against the source (Y,U,V), dB",
           psnrOf(dir.filePath("ours.avi"), dir.filePath("ffmpeg-raw.avi")),
           psnrOf(dir.filePath("ffmpeg.avi"), dir.filePath("ffmpeg-raw.avi")), 0, noAim(),
           "%10.2f");
  for (const char* name : {"ours.avi", "ffmpeg.avi"}) {
    const size_t frames = ffmpegFrameMd5(dir.filePath(name)).size();
    if (frames != size_t(kFrames) || pOurs < 0 || pTheirs < 0 || pOurs < pTheirs - 0.5) {
      std::printf("WRONG OUTPUT: %s has %zu frames (PSNR ours %.2f dB, ffmpeg's %.2f dB)\n", name,
                  frames, pOurs, pTheirs);
      status = 1;
    }
  }
  return status;
}
