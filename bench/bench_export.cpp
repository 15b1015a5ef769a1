// Exporting a project: 1000 frames of 720x576 from an AVI clip with sound, to a Motion JPEG AVI,
// an uncompressed AVI and an animated GIF, against the ffmpeg command line doing the same
// transcode on one thread (the GIF through paletteuse with the same fixed 216-colour palette and
// Floyd-Steinberg diffusion). Processor seconds: the export loop's rest of 10 ms per frame costs
// none. The peak memory after a short export and after the long ones shows whether it grows with
// the length of an export.
#include "bench/BenchCommon.h"
#include <sys/resource.h>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "media/MyAVICompress.h"
#include "media/MyMovieWriter.h"
#include "platform/ScriptedUi.h"
#include "platform/VideoCodecs.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames = 1000;
constexpr int kRate = 25;

long peakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool ffmpeg(const QStringList& args, double* cpu = nullptr) {
  const double start = cpuSeconds(RUSAGE_CHILDREN);
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-v", "error"} + args);
  if (!p.waitForFinished(1200000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return false;
  }
  if (cpu) *cpu = cpuSeconds(RUSAGE_CHILDREN) - start;
  return true;
}

// The fixed palette as a 16 x 16 picture for paletteuse: the 216 colours, the rest black.
bool writePalette(const QString& file) {
  QByteArray ppm = "P6\n16 16\n255\n";
  const std::vector<GifColor>& palette = GifPalette();
  for (int i = 0; i < 256; ++i) {
    const GifColor c = i < int(palette.size()) ? palette[size_t(i)] : GifColor{0, 0, 0};
    ppm.append(char(c.r)).append(char(c.g)).append(char(c.b));
  }
  QFile f(file);
  return f.open(QIODevice::WriteOnly) && f.write(ppm) == ppm.size();
}

struct Output {
  const char* name;
  uint8_t kind;
  uint32_t handler;
  const char* file;
  QStringList ffmpegArgs;  // after the inputs
};

// Exports frames [0, count) of the project; processor seconds, or -1.
double exportOurs(TProjectNode& project, const Output& o, const QString& file, int count) {
  project.OutputKind = o.kind;
  project.WithSound = o.kind != kOutputGif;
  project.AviCompress->SelectCodec(o.handler);
  const double start = cpuSeconds(RUSAGE_SELF);
  if (!project.ExportMovie(0, count - 1, file, 0, nullptr, nullptr)) return -1;
  return cpuSeconds(RUSAGE_SELF) - start;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuietUi quiet;  // the loop's pumping and 10 ms rests per frame stay out of the CPU time
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip.avi"));
  const QString palette = dir.filePath(QStringLiteral("palette.ppm"));
  if (!writePalette(palette) ||
      !ffmpeg({"-f", "lavfi", "-i",
               QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(kWidth).arg(kHeight).arg(kRate),
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t",
               QString::number(kFrames / kRate), "-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le",
               "-ac", "2", clip}))
    return 1;

  TTreeNodes tree;
  TProjectNode* project = TProjectNode::Create(tree);
  project->SetFrameFormat(kWidth, kHeight, kRate);
  auto* movie = dynamic_cast<TMovieNode*>(
      project->VideoTrack->_AddNode(QStringLiteral("clip"), amLastChild, nkMovie));
  movie->SetFileName(clip);
  project->Refresh();
  if (project->GetFrameCount() != kFrames) {
    std::fprintf(stderr, "the project has %d frames\n", project->GetFrameCount());
    return 1;
  }

  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  const QStringList single{"-threads", "1", "-filter_threads", "1"};
  const QStringList sound{"-c:a", "pcm_s16le", "-ar", "22050", "-ac", "2"};
  const Output outputs[] = {
      {"MJPEG AVI", kOutputAvi, fourCCOf("MJPG"), "mjpeg.avi",
       QStringList{"-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"} + sound},
      {"uncompressed AVI", kOutputAvi, 0, "raw.avi",
       QStringList{"-c:v", "rawvideo", "-pix_fmt", "bgr24"} + sound},
      {"animated GIF",
       kOutputGif,
       0,
       "anim.gif",
       {"-lavfi", "[0:v][1:v]paletteuse=dither=floyd_steinberg:diff_mode=none", "-an"}},
  };

  // A short export of each kind first: what the long ones add to the peak is what grows.
  for (const Output& o : outputs)
    if (exportOurs(*project, o, dir.filePath(QStringLiteral("short-") + o.file), 100) < 0) return 1;
  const long shortPeak = peakKb();

  std::printf("%d frames of %dx%d at %d fps from an MJPEG AVI clip with PCM sound\n", kFrames,
              kWidth, kHeight, kRate);
  int status = 0;
  for (const Output& o : outputs) {
    const double ours =
        exportOurs(*project, o, dir.filePath(QStringLiteral("ours-") + o.file), kFrames);
    double theirs = -1;
    QStringList args = single;
    args << "-i" << clip;
    if (o.kind == kOutputGif) args << "-i" << palette;
    args << single << o.ffmpegArgs << dir.filePath(QStringLiteral("ffmpeg-") + o.file);
    if (ours < 0 || !ffmpeg(args, &theirs)) status = 1;
    std::printf("%-18s ours %7.3f   ffmpeg (one thread) %7.3f CPU s   ratio %.2f\n", o.name, ours,
                theirs, theirs > 0 ? ours / theirs : 0.0);
  }
  std::printf("peak memory: %ld kB after 100-frame exports, %ld kB after %d-frame exports\n",
              shortPeak, peakKb(), kFrames);
  setUi(nullptr);
  return status;
}
