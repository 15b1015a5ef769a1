// Exporting a project: 1000 frames of 720x576 from an MJPEG AVI clip with PCM sound, against the
// ffmpeg command line doing the same transcode. Both sides run as whole processes (opening the
// clip included) in interleaved rounds, and ffmpeg is held to one thread at every step: its
// decoder (-threads before -i), its filters (-filter_threads, -filter_complex_threads) and its
// encoder (-threads after -i). Figures are medians; ratios are the medians of the rounds' ratios.
// - Motion JPEG AVI: processor seconds (aim: at most 1.2 times ffmpeg's), file sizes and the PSNR
//   of both movies against the source (aim: within 0.5 dB of ffmpeg's). The clip's frames have
//   nothing drawn on them, so they go to the codec as decoded. The same export made through
//   24-bit pictures (our converter) is set beside ffmpeg forced through bgr24.
// - Uncompressed AVI: processor seconds; the pictures must equal ffmpeg's decode.
// - Animated GIF against paletteuse with the same fixed 216-colour palette and Floyd-Steinberg
//   diffusion: processor seconds (aim: at most 0.2 of ffmpeg's), file size (aim: at most 1.5 times
//   ffmpeg's) and frames a second on the wall clock (ours reduces and compresses frames on a few
//   threads; ffmpeg's GIF encoder has one).
// - The Motion JPEG export as the export dialog runs it (its counter, estimate and a preview frame
//   every 50 frames) against the same export alone, both in this process and timed over the
//   export itself: processor seconds (aim: the dialog adds under 2%).
// Every output of both sides is checked (frame count, a clean decode, its PSNR); a wrong one
// fails the run. The peak memory of a short export and of a long one shows whether it grows with
// the length of an export. Arguments name the outputs to run (mjpeg, raw, gif, dialog); none runs
// all.
#include <sys/resource.h>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "bench/BenchCommon.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "editor/dialogs/MyExportProgress.h"
#include "media/MyAVICompress.h"
#include "media/MyMovieWriter.h"
#include "platform/VideoCodecs.h"
#include "project/MyExport.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames = 1000;
constexpr int kRate = 25;
constexpr int kRounds = 3;
// The dialog adds little to an export: more rounds, so that the machine's noise counts less.
constexpr int kDialogRounds = 10;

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

// A project of one movie clip: the whole source clip at its own size.
struct ClipProject {
  TTreeNodes tree;
  TProjectNode* project = nullptr;
  explicit ClipProject(const QString& clip) : project(TProjectNode::Create(tree)) {
    project->SetFrameFormat(kWidth, kHeight, kRate);
    auto* movie = dynamic_cast<TMovieNode*>(
        project->VideoTrack->_AddNode(QStringLiteral("clip"), amLastChild, nkMovie));
    movie->SetFileName(clip);
    project->Refresh();
  }
};

// What our side exports: the output kind and codec, and whether pictures go through 24 bits.
struct Kind {
  const char* name;
  uint8_t output;
  uint32_t handler;
  bool through24Bit;
};
const Kind kKinds[] = {
    {"mjpeg", kOutputAvi, fourCCOf("MJPG"), false},
    {"mjpeg24", kOutputAvi, fourCCOf("MJPG"), true},
    {"raw", kOutputAvi, 0, false},
    {"gif", kOutputGif, 0, false},
};

// Exports frames [0, count) of the project; false when the export failed.
bool exportOurs(TProjectNode& project, const Kind& kind, const QString& file, int count) {
  project.OutputKind = kind.output;
  project.WithSound = kind.output != kOutputGif;
  project.AviCompress->SelectCodec(kind.handler);
  project.AviCompress->GetFrameBitmap()->setAcceptsSourcePictures(!kind.through24Bit);
  const bool ok = ExportMovie(project, 0, count - 1, file, 0, nullptr, nullptr);
  project.AviCompress->GetFrameBitmap()->setAcceptsSourcePictures(true);
  return ok;
}

// Our side as a process of its own: the clip's project exported as `kind`; prints the frames the
// clip passed to the codec unconverted and the peak memory.
int exportProcess(const QString& kindName, const QString& clip, const QString& file, int count) {
  for (const Kind& kind : kKinds) {
    if (kindName != QLatin1String(kind.name)) continue;
    ClipProject p(clip);
    if (p.project->GetFrameCount() != kFrames || !exportOurs(*p.project, kind, file, count))
      return 1;
    std::printf("passed %lld\npeak %ld\n",
                static_cast<long long>(p.project->AviCompress->PassedThroughFrames()), peakKb());
    return 0;
  }
  return 1;
}

// The value of "key number" in what a run printed; -1 when missing.
double printed(const ToolRun& r, const char* key) {
  for (const QByteArray& line : r.out.split('\n'))
    if (line.startsWith(QByteArray(key) + ' '))
      return line.mid(int(std::strlen(key)) + 1).toDouble();
  return -1;
}

// The same export as the export dialog runs it, its preview drawn into display; file is the name
// the dialog's file question is answered with. Processor seconds of the export, or -1.
double exportThroughDialog(TProjectNode& project, QuietUi& quiet, const QString& file,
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
    return -1;
  const double cpu = cpuSeconds(RUSAGE_SELF);
  dialog.Run();
  return dialog.Succeeded ? cpuSeconds(RUSAGE_SELF) - cpu : -1;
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
  if (argc == 6 && std::strcmp(argv[1], "--export") == 0)
    return exportProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));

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

  const int q = VideoCodecs::quantizerForQuality(VideoCodecs::kDefaultQuality);
  const QStringList one = QStringList{"-y", "-v", "error", "-nostdin"} + ffmpegThreads(1);
  const QStringList sound{"-c:a", "pcm_s16le", "-ar", "22050", "-ac", "2"};
  const QStringList mjpeg{"-c:v", "mjpeg", "-q:v", QString::number(q), "-pix_fmt", "yuvj420p"};
  // ffmpeg on one thread: the inputs' options, then the encoders' and the output's.
  auto ffmpeg = [&](const QStringList& inputs, const QStringList& outputs) {
    return runTool("ffmpeg", one + inputs + QStringList{"-threads", "1"} + outputs);
  };
  auto ours = [&](const char* kind, const QString& file, int count = kFrames) {
    return runSelf({"--export", kind, clip, file, QString::number(count)});
  };

  printLoad("exporting 1000 frames of 720x576 from an MJPEG AVI clip with PCM sound");
  std::printf("whole processes, ffmpeg on one thread at every step, medians of %d rounds\n",
              kRounds);
  int status = 0;
  // Each output of either side: its frame count, a clean decode and its PSNR against what it
  // should show.
  auto check = [&](const QString& file, const QString& reference, double floor) {
    const int frames = decodedFrames(file);
    const double psnr = psnrOf(file, reference);
    if (frames == kFrames && psnr >= floor) return psnr;
    std::printf("  WRONG OUTPUT: %s has %d frames, PSNR %.2f dB (at least %.0f expected)\n",
                qPrintable(QFileInfo(file).fileName()), frames, psnr, floor);
    status = 1;
    return psnr;
  };
  double longPeak = 0;
  auto peakOf = [&](const ToolRun& r) { longPeak = std::max(longPeak, printed(r, "peak")); };

  if (runs("mjpeg")) {
    ToolRun last;
    const PairTimes t =
        timePair([&] { return last = ours("mjpeg", path("ours.avi")); },
                 [&] {
                   return ffmpeg({"-i", clip}, mjpeg + sound + QStringList{path("ff.avi")});
                 },
                 kRounds);
    peakOf(last);
    const PairTimes t24 =
        timePair([&] { return ours("mjpeg24", path("ours24.avi")); },
                 [&] {
                   return ffmpeg({"-i", clip}, QStringList{"-vf", "format=bgr24"} + mjpeg + sound +
                                                   QStringList{path("ff24.avi")});
                 },
                 kRounds);
    if (!t.ok || !t24.ok) return 1;
    const double pOurs = check(path("ours.avi"), clip, 35),
                 pTheirs = check(path("ff.avi"), clip, 35);
    const double pOurs24 = check(path("ours24.avi"), clip, 35);
    const double pTheirs24 = check(path("ff24.avi"), clip, 35);
    printHeader("Motion JPEG AVI");
    printRow("CPU s", t.oursCpu, t.peerCpu, t.cpuRatio, atMost(t.cpuRatio, 1.2, "<= %.1fx"));
    printRow("wall s", t.oursWall, t.peerWall, t.wallRatio, noAim());
    printRow("PSNR against the source, dB", pOurs, pTheirs, 0,
             atLeast(pOurs - pTheirs, -0.5, ">= ffmpeg's %+.1f"), "%10.2f");
    printRow("file size, MB", megabytes(path("ours.avi")), megabytes(path("ff.avi")), noAim(),
             "%10.2f");
    std::printf("%-44s %10.0f\n", "frames passed through unconverted", printed(last, "passed"));
    printRow("through 24 bits (ffmpeg: format=bgr24), CPU s", t24.oursCpu, t24.peerCpu,
             t24.cpuRatio, noAim());
    printRow("through 24 bits, PSNR against the source, dB", pOurs24, pTheirs24, 0, noAim(),
             "%10.2f");
    printRow("through 24 bits, file size, MB", megabytes(path("ours24.avi")),
             megabytes(path("ff24.avi")), noAim(), "%10.2f");
  }

  if (runs("raw")) {
    ToolRun last;
    const PairTimes t = timePair(
        [&] { return last = ours("raw", path("raw.avi")); },
        [&] {
          return ffmpeg({"-i", clip}, QStringList{"-c:v", "rawvideo", "-pix_fmt", "bgr24"} + sound +
                                          QStringList{path("ffraw.avi")});
        },
        kRounds);
    if (!t.ok) return 1;
    peakOf(last);
    printHeader("uncompressed AVI");
    printRow("CPU s", t.oursCpu, t.peerCpu, t.cpuRatio, noAim());
    printRow("wall s", t.oursWall, t.peerWall, t.wallRatio, noAim());
    // ffmpeg's pictures are the source decoded; ours must be the same pictures.
    check(path("ffraw.avi"), clip, 35);
    check(path("raw.avi"), path("ffraw.avi"), 999);
  }

  if (runs("gif")) {
    ToolRun last;
    const PairTimes t = timePair(
        [&] { return last = ours("gif", path("ours.gif")); },
        [&] {
          return ffmpeg({"-i", clip, "-i", palette},
                        {"-lavfi", "[0:v][1:v]paletteuse=dither=floyd_steinberg:diff_mode=none",
                         "-an", path("ff.gif")});
        },
        kRounds);
    if (!t.ok) return 1;
    peakOf(last);
    const double pOurs = check(path("ours.gif"), clip, 30),
                 pTheirs = check(path("ff.gif"), clip, 30);
    const double size = megabytes(path("ours.gif")), theirSize = megabytes(path("ff.gif"));
    printHeader("animated GIF (216-colour cube, diffused)");
    printRow("CPU s", t.oursCpu, t.peerCpu, t.cpuRatio, atMost(t.cpuRatio, 0.2, "<= %.1fx"));
    printRow("file size, MB", size, theirSize, atMost(size / theirSize, 1.5, "<= %.1fx"), "%10.2f");
    printRow("frames a second (wall clock)", kFrames / t.oursWall, kFrames / t.peerWall,
             t.peerWall / t.oursWall, noAim(), "%10.1f");
    printRow("PSNR against the source, dB", pOurs, pTheirs, 0, noAim(), "%10.2f");
  }

  if (runs("dialog")) {
    // Both in this process, rounds interleaved, each timed over the export itself.
    ClipProject p(clip);
    if (p.project->GetFrameCount() != kFrames) return 1;
    TBitmap display;
    std::vector<double> plain, dialog, added;
    for (int round = 0; round < kDialogRounds; ++round) {
      double cpu = cpuSeconds(RUSAGE_SELF);
      if (!exportOurs(*p.project, kKinds[0], path("plain.avi"), kFrames)) return 1;
      cpu = cpuSeconds(RUSAGE_SELF) - cpu;
      QFile::remove(path("dialog.avi"));
      const double d = exportThroughDialog(*p.project, quiet, path("dialog.avi"), display);
      if (d < 0) return 1;
      plain.push_back(cpu);
      dialog.push_back(d);
      added.push_back((d - cpu) / cpu * 100);
    }
    const double percent = median(added);
    printHeader("Motion JPEG AVI through the export dialog", "alone");
    printRow("CPU s", median(dialog), median(plain), 1 + percent / 100,
             below(percent, 2, "adds < %.0f%%"));
    std::printf("%-44s %+9.2f%%\n", "  added by the dialog (median of rounds)", percent);
    std::printf("%-44s %10s\n", "preview shown", display.empty() ? "no" : "yes");
    check(path("dialog.avi"), clip, 35);
    if (display.empty()) status = 1;
  }

  const ToolRun shortRun = ours("mjpeg", path("short.avi"), 100);
  if (longPeak > 0 && shortRun.ok)
    std::printf("\npeak memory: %.0f kB for a 100-frame export, %.0f kB for %d-frame exports\n",
                printed(shortRun, "peak"), longPeak, kFrames);
  setUi(nullptr);
  return status;
}
