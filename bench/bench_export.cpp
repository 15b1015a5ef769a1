// Exporting a project: 1000 frames of 720x576 from an MJPEG AVI clip with PCM sound, against the
// ffmpeg command line doing the same transcode on one thread.
// - Motion JPEG AVI: processor seconds (aim: at most 1.2 times ffmpeg's), file sizes and the PSNR
//   of both movies against the source (aim: within 0.5 dB of ffmpeg's). The clip's frames have
//   nothing drawn on them, so they go to the codec as decoded. The same export made through
//   24-bit pictures (our converter) is set beside ffmpeg forced through bgr24.
// - Uncompressed AVI: processor seconds; the pictures must equal ffmpeg's decode.
// - Animated GIF: frames per second on the wall clock (aim: at least 230) against paletteuse with
//   the same fixed 216-colour palette and Floyd-Steinberg diffusion.
// - The Motion JPEG export as the export dialog runs it (its counter, estimate and a preview frame
//   every 50 frames): processor seconds against the export alone (aim: the dialog adds under 2%)
//   and against ffmpeg; the wall time with the loop's 10 ms rest per frame shown apart.
// Every output is checked (frame count, a clean decode, its PSNR); a wrong one fails the run.
// The peak memory after a short export and after the long ones shows whether it grows with the
// length of an export. Arguments name the outputs to run (mjpeg, raw, gif, dialog); none runs all.
#include <sys/resource.h>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "bench/BenchCommon.h"

#include <cstdio>

#include "editor/MyExportProgress.h"
#include "media/MyAVICompress.h"
#include "media/MyMovieWriter.h"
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

struct Timing {
  double cpu = -1, wall = -1;
};

// Exports frames [0, count) of the project; processor and wall seconds, or -1.
Timing exportOurs(TProjectNode& project, uint8_t kind, uint32_t handler, const QString& file,
                  int count, bool through24Bit = false) {
  project.OutputKind = kind;
  project.WithSound = kind != kOutputGif;
  project.AviCompress->SelectCodec(handler);
  project.AviCompress->GetFrameBitmap()->setAcceptsSourcePictures(!through24Bit);
  Timing t;
  const double cpu = cpuSeconds(RUSAGE_SELF), wall = wallSeconds();
  const bool ok = project.ExportMovie(0, count - 1, file, 0, nullptr, nullptr);
  project.AviCompress->GetFrameBitmap()->setAcceptsSourcePictures(true);
  if (!ok) return t;
  t.wall = wallSeconds() - wall;
  t.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
  return t;
}

// The same export as the export dialog runs it, its preview drawn into display; file is the name
// the dialog's file question is answered with.
Timing exportThroughDialog(TProjectNode& project, QuietUi& quiet, const QString& file,
                           TBitmap& display) {
  project.OutputKind = kOutputAvi;
  project.WithSound = true;
  project.AviCompress->SelectCodec(fourCCOf("MJPG"));
  TExportProgress dialog;
  dialog.cbShowImages->setChecked(true);
  dialog.cbPlayResult->setChecked(false);
  quiet.get().fileNames.push_back(file);
  QString name;
  if (!dialog.Prepare(
          &project, name, nullptr, [&](TBitmap* b) { display.assign(*b); }, QStringLiteral("avi")))
    return {};
  Timing t;
  const double cpu = cpuSeconds(RUSAGE_SELF), wall = wallSeconds();
  dialog.Run();
  if (!dialog.Succeeded) return t;
  t.wall = wallSeconds() - wall;
  t.cpu = cpuSeconds(RUSAGE_SELF) - cpu;
  return t;
}

// The number of pictures ffmpeg decodes from the file without a message; -1 on any error.
int decodedFrames(const QString& file) {
  const ToolRun r = runTool(QStringLiteral("ffmpeg"),
                            {"-nostdin", "-v", "error", "-i", file, "-f", "framecrc", "-"});
  if (!r.ok || !r.err.trimmed().isEmpty()) return -1;
  int frames = 0;
  for (const QByteArray& line : r.out.split('\n'))
    if (line.startsWith("0,")) ++frames;
  return frames;
}

double megabytes(const QString& file) {
  return double(QFileInfo(file).size()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QuietUi quiet;  // the loop's pumping and 10 ms rests per frame stay out of the time
  QStringList wanted;
  for (int i = 1; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);
  auto runs = [&](const char* name) { return wanted.isEmpty() || wanted.contains(name); };
  QTemporaryDir dir;
  auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
  const QString clip = path("clip.avi"), palette = path("palette.ppm");
  if (!writePalette(palette) ||
      !runTool("ffmpeg",
               {"-y",
                "-v",
                "error",
                "-f",
                "lavfi",
                "-i",
                QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(kWidth).arg(kHeight).arg(kRate),
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=440:sample_rate=22050",
                "-t",
                QString::number(kFrames / kRate),
                "-c:v",
                "mjpeg",
                "-q:v",
                "3",
                "-c:a",
                "pcm_s16le",
                "-ac",
                "2",
                clip})
           .ok)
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
  const QStringList one{"-y", "-v", "error", "-threads", "1", "-filter_threads", "1"};
  const QStringList sound{"-c:a", "pcm_s16le", "-ar", "22050", "-ac", "2"};
  const QStringList mjpeg{"-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"};
  auto ffmpeg = [&](const QStringList& args) {
    ToolRun r = runTool("ffmpeg", one + args);
    return r.ok ? r.cpu : -1.0;
  };

  // A short export of each kind first: what the long ones add to the peak is what grows.
  const struct {
    uint8_t kind;
    uint32_t handler;
  } kinds[] = {{kOutputAvi, fourCCOf("MJPG")}, {kOutputAvi, 0}, {kOutputGif, 0}};
  for (const auto& k : kinds)
    if (exportOurs(*project, k.kind, k.handler, path("short"), 100).cpu < 0) return 1;
  const long shortPeak = peakKb();

  std::printf(
      "%d frames of %dx%d at %d fps from an MJPEG AVI clip with PCM sound; ffmpeg on one "
      "thread\n",
      kFrames, kWidth, kHeight, kRate);
  int status = 0;
  auto check = [&](const char* what, const QString& file, double psnr, double floor) {
    const int frames = decodedFrames(file);
    if (frames == kFrames && psnr >= floor) return;
    std::printf("  WRONG OUTPUT: %s has %d frames, PSNR %.2f dB (at least %.0f expected)\n", what,
                frames, psnr, floor);
    status = 1;
  };

  if (runs("mjpeg")) {
    const Timing ours =
        exportOurs(*project, kOutputAvi, fourCCOf("MJPG"), path("ours.avi"), kFrames);
    const int64_t passed = project->AviCompress->PassedThroughFrames();
    const double theirs =
        ffmpeg(QStringList{"-i", clip} + mjpeg + sound + QStringList{path("ff.avi")});
    const Timing ours24 =
        exportOurs(*project, kOutputAvi, fourCCOf("MJPG"), path("ours24.avi"), kFrames, true);
    const double theirs24 = ffmpeg(QStringList{"-i", clip, "-vf", "format=bgr24"} + mjpeg + sound +
                                   QStringList{path("ff24.avi")});
    if (ours.cpu < 0 || theirs < 0 || ours24.cpu < 0 || theirs24 < 0) return 1;
    const double pOurs = psnrOf(path("ours.avi"), clip), pTheirs = psnrOf(path("ff.avi"), clip);
    const double pOurs24 = psnrOf(path("ours24.avi"), clip);
    const double pTheirs24 = psnrOf(path("ff24.avi"), clip);
    std::printf("\n%-34s %9s %9s %7s %9s\n", "Motion JPEG AVI", "ours", "ffmpeg", "ratio", "aim");
    std::printf("%-34s %9.3f %9.3f %6.2fx %9s %s\n", "CPU seconds", ours.cpu, theirs,
                ours.cpu / theirs, "<= 1.2x", ours.cpu / theirs <= 1.2 ? "" : "(missed)");
    std::printf("%-34s %9.2f %9.2f %+6.2f  %9s %s\n", "PSNR against the source, dB", pOurs, pTheirs,
                pOurs - pTheirs, ">= -0.5", pOurs - pTheirs >= -0.5 ? "" : "(missed)");
    std::printf("%-34s %9.2f %9.2f %6.2fx\n", "file size, MB", megabytes(path("ours.avi")),
                megabytes(path("ff.avi")), megabytes(path("ours.avi")) / megabytes(path("ff.avi")));
    std::printf("%-34s %9lld\n", "frames passed through unconverted",
                static_cast<long long>(passed));
    std::printf("through 24-bit pictures (ffmpeg: -vf format=bgr24)\n");
    std::printf("%-34s %9.3f %9.3f %6.2fx\n", "  CPU seconds", ours24.cpu, theirs24,
                ours24.cpu / theirs24);
    std::printf("%-34s %9.2f %9.2f %+6.2f\n", "  PSNR against the source, dB", pOurs24, pTheirs24,
                pOurs24 - pTheirs24);
    std::printf("%-34s %9.2f %9.2f %6.2fx\n", "  file size, MB", megabytes(path("ours24.avi")),
                megabytes(path("ff24.avi")),
                megabytes(path("ours24.avi")) / megabytes(path("ff24.avi")));
    check("ours.avi", path("ours.avi"), pOurs, 35);
    check("ours24.avi", path("ours24.avi"), pOurs24, 35);
  }

  if (runs("raw")) {
    const Timing ours = exportOurs(*project, kOutputAvi, 0, path("raw.avi"), kFrames);
    const double theirs = ffmpeg(QStringList{"-i", clip, "-c:v", "rawvideo", "-pix_fmt", "bgr24"} +
                                 sound + QStringList{path("ffraw.avi")});
    if (ours.cpu < 0 || theirs < 0) return 1;
    // Our pictures are the source decoded as ffmpeg decodes it.
    const double same = psnrOf(path("raw.avi"), path("ffraw.avi"));
    std::printf("\n%-34s %9s %9s %7s\n", "uncompressed AVI", "ours", "ffmpeg", "ratio");
    std::printf("%-34s %9.3f %9.3f %6.2fx\n", "CPU seconds", ours.cpu, theirs, ours.cpu / theirs);
    check("raw.avi", path("raw.avi"), same, 999);
  }

  if (runs("gif")) {
    const Timing ours = exportOurs(*project, kOutputGif, 0, path("ours.gif"), kFrames);
    const ToolRun theirs = runTool(
        "ffmpeg", one + QStringList{"-i", clip, "-i", palette, "-lavfi",
                                    "[0:v][1:v]paletteuse=dither=floyd_steinberg:diff_mode=none",
                                    "-an", path("ff.gif")});
    if (ours.wall < 0 || !theirs.ok) return 1;
    const double fpsOurs = kFrames / ours.wall, fpsTheirs = kFrames / theirs.wall;
    const double pOurs = psnrOf(path("ours.gif"), clip), pTheirs = psnrOf(path("ff.gif"), clip);
    std::printf("\n%-34s %9s %9s %7s %9s\n", "animated GIF (216-colour cube)", "ours", "ffmpeg",
                "ratio", "aim");
    std::printf("%-34s %9.1f %9.1f %6.2fx %9s %s\n", "frames per second (wall clock)", fpsOurs,
                fpsTheirs, fpsOurs / fpsTheirs, ">= 230", fpsOurs >= 230 ? "" : "(missed)");
    std::printf("%-34s %9.3f %9.3f %6.2fx\n", "CPU seconds", ours.cpu, theirs.cpu,
                ours.cpu / theirs.cpu);
    std::printf("%-34s %9.2f %9.2f %6.2fx\n", "file size, MB", megabytes(path("ours.gif")),
                megabytes(path("ff.gif")), megabytes(path("ours.gif")) / megabytes(path("ff.gif")));
    std::printf("%-34s %9.2f %9.2f\n", "PSNR against the source, dB", pOurs, pTheirs);
    check("ours.gif", path("ours.gif"), pOurs, 30);
  }

  if (runs("dialog")) {
    // Best of two rounds each, so that the small difference is not the machine's noise.
    TBitmap display;
    Timing plain, dialog;
    for (int round = 0; round < 2; ++round) {
      const Timing p =
          exportOurs(*project, kOutputAvi, fourCCOf("MJPG"), path("plain.avi"), kFrames);
      QFile::remove(path("dialog.avi"));
      const Timing d = exportThroughDialog(*project, quiet, path("dialog.avi"), display);
      if (p.cpu < 0 || d.cpu < 0) return 1;
      if (plain.cpu < 0 || p.cpu < plain.cpu) plain = p;
      if (dialog.cpu < 0 || d.cpu < dialog.cpu) dialog = d;
    }
    const double theirs =
        ffmpeg(QStringList{"-i", clip} + mjpeg + sound + QStringList{path("ffd.avi")});
    if (theirs < 0) return 1;
    const double added = (dialog.cpu - plain.cpu) / plain.cpu * 100;
    const double rests = kFrames * 0.010;
    std::printf("\n%-34s %9s %9s %7s %9s\n", "Motion JPEG AVI, export dialog", "dialog", "alone",
                "added", "aim");
    std::printf("%-34s %9.3f %9.3f %+6.2f%% %9s %s\n", "CPU seconds", dialog.cpu, plain.cpu, added,
                "< 2%", added < 2 ? "" : "(missed)");
    std::printf("%-34s %9.3f %9.3f %6.2fx\n", "  against ffmpeg", dialog.cpu, theirs,
                dialog.cpu / theirs);
    std::printf("%-34s %9.3f %9.3f\n", "wall seconds, without the rests", dialog.wall, plain.wall);
    std::printf("%-34s %9.3f %9.3f\n", "  the rests (10 ms per frame)", rests, rests);
    std::printf("%-34s %9s\n", "preview shown", display.empty() ? "no" : "yes");
    check("dialog.avi", path("dialog.avi"), psnrOf(path("dialog.avi"), clip), 35);
    if (display.empty()) status = 1;
  }

  std::printf("\npeak memory: %ld kB after 100-frame exports, %ld kB after %d-frame exports\n",
              shortPeak, peakKb(), kFrames);
  setUi(nullptr);
  return status;
}
