// Writing a movie: 1000 frames of 720x576 through Motion JPEG into an AVI file, and the same
// uncompressed, against the ffmpeg command line doing the same from raw B,G,R frames. The
// uncompressed movie must hold the source's frames, the Motion JPEG one be as close to them as
// ffmpeg's.
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "bench/BenchCommon.h"

#include <cstdio>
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

// Processor seconds of this process or of its finished children: steadier than the clock on a
// busy machine.
double runOurs(const std::vector<std::vector<uint8_t>>& pictures, uint32_t handler,
               const QString& file) {
  TAviCompress compressor;
  compressor.SelectCodec(handler);
  TAviWriter writer;
  TMovieFormat format;
  format.FrameRate = 25;
  format.Width = kWidth;
  format.Height = kHeight;
  format.FrameDuration = 1.0L / 25;
  format.FrameCount = kFrames;
  const double start = cpuSeconds(RUSAGE_SELF);
  if (!writer.Open(0, file, format, &compressor)) return -1;
  TMovieFrame frame;
  for (int i = 0; i < kFrames; ++i) {
    TDIBBitmap* bmp = writer.GetFrameBitmap();
    const std::vector<uint8_t>& pic = pictures[size_t(i % kDistinct)];
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(bmp->scanLine(y), pic.data() + size_t(y) * kWidth * 3, size_t(kWidth) * 3);
    frame.KeyFrame = i == 0;
    frame.FrameNumber = i;
    if (!writer.WriteFrame(frame)) return -1;
  }
  if (!writer.Close(0)) return -1;
  return cpuSeconds(RUSAGE_SELF) - start;
}

double runFfmpeg(const QString& raw, const QStringList& codecArgs, const QString& file) {
  QStringList args = {"-y",
                      "-v",
                      "error",
                      "-f",
                      "rawvideo",
                      "-pix_fmt",
                      "bgr24",
                      "-s",
                      "720x576",
                      "-r",
                      "25",
                      "-stream_loop",
                      QString::number(kFrames / kDistinct - 1),
                      "-i",
                      raw,
                      "-frames:v",
                      QString::number(kFrames)};
  args << codecArgs << file;
  const double start = cpuSeconds(RUSAGE_CHILDREN);
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), args);
  if (!p.waitForFinished(600000) || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return -1;
  }
  return cpuSeconds(RUSAGE_CHILDREN) - start;
}

void report(const char* what, double ours, double theirs) {
  std::printf("%-32s ours %7.3f   ffmpeg %7.3f CPU s   ratio %.2f\n", what, ours, theirs,
              theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace

int main() {
  // The writer pumps messages and rests 2 ms after each large frame to keep the editor's window
  // responsive; the scripted seam keeps that out of the measurement.
  QuietUi quiet;
  QTemporaryDir dir;
  std::vector<std::vector<uint8_t>> pictures(kDistinct,
                                             std::vector<uint8_t>(size_t(kWidth) * kHeight * 3));
  QFile raw(dir.filePath(QStringLiteral("frames.bgr")));
  if (!raw.open(QIODevice::WriteOnly)) return 1;
  for (int t = 0; t < kDistinct; ++t) {
    paint(pictures[size_t(t)], t);
    raw.write(reinterpret_cast<const char*>(pictures[size_t(t)].data()),
              qint64(pictures[size_t(t)].size()));
  }
  raw.close();

  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  std::printf("%d frames of %dx%d; Motion JPEG at quantizer %d (4:2:0)\n", kFrames, kWidth, kHeight,
              q);
  const double oursMjpeg = runOurs(pictures, fourCCOf("MJPG"), dir.filePath("ours.avi"));
  const double ffMjpeg = runFfmpeg(
      raw.fileName(), {"-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"},
      dir.filePath("ffmpeg.avi"));
  const double ffMjpeg1 = runFfmpeg(
      raw.fileName(),
      {"-threads", "1", "-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"},
      dir.filePath("ffmpeg1.avi"));
  report("MJPEG AVI", oursMjpeg, ffMjpeg);
  report("MJPEG AVI (ffmpeg one thread)", oursMjpeg, ffMjpeg1);
  std::printf("  sizes: ours %lld bytes, ffmpeg %lld bytes\n",
              QFile(dir.filePath("ours.avi")).size(), QFile(dir.filePath("ffmpeg.avi")).size());

  const double oursRaw = runOurs(pictures, 0, dir.filePath("ours-raw.avi"));
  const double ffRaw = runFfmpeg(raw.fileName(), {"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
                                 dir.filePath("ffmpeg-raw.avi"));
  report("uncompressed AVI", oursRaw, ffRaw);
  setUi(nullptr);
  if (oursMjpeg < 0 || ffMjpeg < 0 || oursRaw < 0 || ffRaw < 0) return 1;

  // ffmpeg's uncompressed movie holds the source pictures: ours must decode to the same frames,
  // and our Motion JPEG must be as close to them as ffmpeg's.
  int status = 0;
  const std::vector<QByteArray> source = ffmpegFrameMd5(dir.filePath("ffmpeg-raw.avi"));
  if (source.size() != size_t(kFrames) || ffmpegFrameMd5(dir.filePath("ours-raw.avi")) != source) {
    std::printf("WRONG OUTPUT: the uncompressed movie's frames differ from the source\n");
    status = 1;
  }
  const double pOurs = psnrOf(dir.filePath("ours.avi"), dir.filePath("ffmpeg-raw.avi"), true);
  const double pTheirs = psnrOf(dir.filePath("ffmpeg.avi"), dir.filePath("ffmpeg-raw.avi"), true);
  const size_t frames = ffmpegFrameMd5(dir.filePath("ours.avi")).size();
  // On R,G,B planes, the comparison the eye makes: measured on the codec's planes, the source
  // would first go through ffmpeg's own conversion, which favours ffmpeg's movie.
  std::printf("  PSNR against the source (R,G,B): ours %.2f dB, ffmpeg %.2f dB\n", pOurs, pTheirs);
  std::printf("  PSNR against the source (Y,U,V): ours %.2f dB, ffmpeg %.2f dB\n",
              psnrOf(dir.filePath("ours.avi"), dir.filePath("ffmpeg-raw.avi")),
              psnrOf(dir.filePath("ffmpeg.avi"), dir.filePath("ffmpeg-raw.avi")));
  if (frames != size_t(kFrames) || pOurs < 0 || pOurs < pTheirs - 0.5) {
    std::printf("WRONG OUTPUT: our Motion JPEG movie has %zu frames, PSNR %.2f dB\n", frames,
                pOurs);
    status = 1;
  }
  return status;
}
