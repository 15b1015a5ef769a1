// Speed of a title and of a picture-in-picture movie overlay over 1000 SD frames (720 x 576),
// against the ffmpeg command line's drawtext and overlay filters on the same testsrc2 frames. The
// ffmpeg times are those of the filter alone: the same run without the filter is subtracted, as
// ours are the overlay's own calls. Both sides run on one thread at every step; each ffmpeg run
// must report every frame.
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchCommon.h"
#include "effects/FrameKernels.h"
#include "effects/MyMovieOverlays.h"
#include "effects/MyTextOverlays.h"
#include "platform/ParallelRows.h"
#include "tests/common/EffectHost.h"

using namespace kv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 720, kHeight = 576, kFrames = 1000, kCycle = 25;
const char* const kTitle = "Kinovanta: titles over SD frames";

// The first kCycle testsrc2 frames as ffmpeg makes them, 24-bit.
std::vector<TBitmap> sourceFrames() {
  QProcess p;
  p.start("ffmpeg",
          {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
           QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight), "-frames:v",
           QString::number(kCycle), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  std::vector<TBitmap> frames;
  if (!p.waitForFinished(120000) || p.exitCode() != 0) return frames;
  const QByteArray raw = p.readAllStandardOutput();
  if (raw.size() != qsizetype(kCycle) * kWidth * kHeight * 3) return frames;
  for (int f = 0; f < kCycle; ++f) {
    TBitmap b(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(b.scanLine(y), raw.constData() + (qsizetype(f) * kHeight + y) * kWidth * 3,
                  size_t(kWidth) * 3);
    frames.push_back(std::move(b));
  }
  return frames;
}

// Seconds ffmpeg takes for kFrames frames through a filter graph on one thread at every step,
// best of two runs; -1 when it failed or did not report every frame.
double ffmpegSeconds(const QString& graph) {
  double best = 1e9;
  for (int run = 0; run < 2; ++run) {
    const ToolRun r = runTool(
        "ffmpeg", {"-v", "error", "-nostdin", "-filter_threads", "1", "-filter_complex_threads",
                   "1", "-filter_complex", graph, "-frames:v", QString::number(kFrames), "-threads",
                   "1", "-progress", "pipe:1", "-f", "null", "-"});
    if (!r.ok || !r.out.contains(QByteArray("\nframe=") + QByteArray::number(kFrames) + "\n")) {
      std::fprintf(stderr, "ffmpeg did not report %d frames\n", kFrames);
      return -1;
    }
    best = std::min(best, r.wall);
  }
  return best;
}

// A movie source in memory: the source frames, scaled over whatever bitmap it is given.
class MemoryMovie : public TMovieInterface {
 public:
  explicit MemoryMovie(const std::vector<TBitmap>& frames) : frames_(frames) {}
  bool IsOpen() override { return true; }
  Extended GetFrameRate() override { return 25; }
  int32_t GetFrameCount() override { return int32_t(frames_.size()); }
  int32_t GetTag() override { return -1; }
  QString GetFileName() override { return "memory"; }
  int32_t GetWidth() override { return kWidth; }
  int32_t GetHeight() override { return kHeight; }
  Extended GetDuration() override { return frames_.size() / 25.0L; }
  bool Open(const QString&) override { return true; }
  void Close() override {}
  bool GetFrame(TBitmap& bitmap, Extended time, Extended) override {
    const size_t index = size_t(time * 25 + 0.5L) % frames_.size();
    stretchDraw(bitmap, 0, 0, bitmap.width(), bitmap.height(), frames_[index], map_);
    return true;
  }

 private:
  const std::vector<TBitmap>& frames_;
  std::vector<int32_t> map_;
};

// The host of an overlay node without children: each frame's picture is copied for them all the
// same, as the node does.
struct Host : kvtest::EffectHost {
  Host() {
    bridge.OnSourceFrame = [](TBitmap*, Extended) { return true; };
  }
};

// Milliseconds per frame of overlay.RenderFrame over kFrames frames of the cycle.
double msPerFrame(TCustomOverlay& overlay, const std::vector<TBitmap>& frames) {
  TBitmap target(kWidth, kHeight);
  overlay.Frame = &target;
  double seconds = 0;
  for (int f = 0; f < kFrames; ++f) {
    target.assign(frames[size_t(f % kCycle)]);
    const auto start = Clock::now();
    overlay.RenderFrame(f, f, f / 25.0L, 25);
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  return seconds * 1000 / kFrames;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  setRowThreads(1);
  printLoad("a title and a movie overlay over 1000 SD frames");
  const std::vector<TBitmap> frames = sourceFrames();
  if (frames.empty()) {
    std::printf("ffmpeg not found: no frames, no comparison\n");
    return 0;
  }

  // The title: 36 points (48 pixels) of white text, centred.
  Host titleHost;
  QStringList lines{kTitle};
  TFontInfo font;
  font.Name = "Arial";
  font.Size = 36;
  font.Color = clWhite;
  titleHost.params.Lines = &lines;
  titleHost.params.Font = &font;
  TSimpleTextOverlay title(&titleHost.bridge);
  const double titleMs = msPerFrame(title, frames);

  // The movie: the same frames at half size (Size 0), centred.
  Host movieHost;
  MemoryMovie memory(frames);
  movieHost.bridge.OnCreateMovie = [&](TCustomAddOn*) -> TMovieInterface* { return &memory; };
  TMovieOverlay movie(&movieHost.bridge);
  movie.SetFileName("memory");
  const double movieMs = msPerFrame(movie, frames);

  const QString source = QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(kWidth).arg(kHeight);
  QProcess fc;
  fc.start("fc-match", {"--format=%{file}", "Arial"});
  fc.waitForFinished();
  const QString fontFile = QString::fromLocal8Bit(fc.readAllStandardOutput()).trimmed();
  const double base = ffmpegSeconds(source + ",format=yuv420p");
  const double drawtext = ffmpegSeconds(source + ",format=yuv420p,drawtext=fontfile='" + fontFile +
                                        "':text='" + QString(kTitle).replace(":", "\\:") +
                                        "':fontsize=48:fontcolor=white:x=(w-tw)/2:y=(h-th)/2");
  const double twoBase = ffmpegSeconds(source + ",format=yuv420p[a];" + source +
                                       ",format=yuv420p[b];[b]nullsink;[a]null");
  const double overlay = ffmpegSeconds(source + ",format=yuv420p[a];" + source +
                                       ",format=yuv420p,scale=360:288:flags=neighbor[b];"
                                       "[a][b]overlay=180:144");
  if (base < 0 || drawtext < 0 || twoBase < 0 || overlay < 0) {
    std::printf("ffmpeg failed: no comparison\n");
    return 0;
  }
  const double drawtextMs = (drawtext - base) * 1000 / kFrames;
  const double overlayMs = (overlay - twoBase) * 1000 / kFrames;
  printHeader("ms a frame, 1 thread");
  printRow("title / drawtext", titleMs, drawtextMs, noAim());
  printRow("movie overlay / overlay", movieMs, overlayMs, noAim());
  return 0;
}
