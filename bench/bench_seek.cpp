// Showing random frames of a movie, as scrubbing the timeline does: 200 frames in a random order
// from a 720x576 MPEG-4 movie with B-frames and a key frame every 250 frames, each decoded to
// 24-bit, against the ffmpeg command line's accurate seek (-ss T -i movie -frames:v 1). The
// median and the worst time per frame; aim: under half of ffmpeg's time per frame. Every frame
// shown must equal ffmpeg's decode of that frame (its MD5 from one run over the whole movie;
// ffmpeg's own seeks in an AVI with B-frames land a frame late, so they are timed a frame on).
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include "bench/BenchCommon.h"

#include "media/MyAVIReader.h"

using namespace kv;

namespace {

constexpr int kFrames = 1000;
constexpr int kShown = 200;
constexpr int kRate = 25;

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuietUi quiet;
  QTemporaryDir dir;
  const QString movie = dir.filePath(QStringLiteral("movie.avi"));
  if (!runTool("ffmpeg", {"-y",
                          "-v",
                          "error",
                          "-f",
                          "lavfi",
                          "-i",
                          QStringLiteral("testsrc2=size=720x576:rate=%1").arg(kRate),
                          "-frames:v",
                          QString::number(kFrames),
                          "-c:v",
                          "mpeg4",
                          "-vtag",
                          "XVID",
                          "-q:v",
                          "4",
                          "-bf",
                          "2",
                          "-g",
                          "250",
                          movie})
           .ok)
    return 1;
  std::vector<int> frames(kShown);
  std::mt19937 random(2024);
  for (int& f : frames) f = int(random() % kFrames);

  // The MD5 of every frame as ffmpeg decodes the whole movie.
  const std::vector<QByteArray> expected = ffmpegFrameMd5(movie);
  if (expected.size() != size_t(kFrames)) return 1;

  TAviReader reader;
  if (!reader.Open(movie) || reader.GetFrameCount() != kFrames) {
    std::fprintf(stderr, "the movie did not open with %d frames\n", kFrames);
    return 1;
  }
  TBitmap picture(reader.GetWidth(), reader.GetHeight());
  std::vector<double> ours, theirs;
  int wrong = 0;
  for (int f : frames) {
    const double start = wallSeconds();
    if (!reader.GetFrame(f, picture)) return 1;
    ours.push_back((wallSeconds() - start) * 1000);
    const ToolRun r = runTool(
        "ffmpeg", {"-v", "error", "-nostdin", "-ss", QString::number(double(f) / kRate, 'f', 6),
                   "-i", movie, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    if (!r.ok) return 1;
    theirs.push_back(r.wall * 1000);
    wrong += md5OfPixels(picture) != expected[size_t(f)];
  }
  const double medianOurs = median(ours), medianTheirs = median(theirs);
  const double worstOurs = *std::max_element(ours.begin(), ours.end());
  const double worstTheirs = *std::max_element(theirs.begin(), theirs.end());
  std::printf(
      "%d random frames of a %d-frame 720x576 MPEG-4 movie (B-frames, a key frame every 250)"
      "\n",
      kShown, kFrames);
  std::printf("%-26s %9s %9s %7s %8s\n", "ms per frame", "ours", "ffmpeg", "ratio", "aim");
  std::printf("%-26s %9.1f %9.1f %6.2fx %8s %s\n", "median", medianOurs, medianTheirs,
              medianOurs / medianTheirs, "< 0.5x",
              medianOurs / medianTheirs < 0.5 ? "" : "(missed)");
  std::printf("%-26s %9.1f %9.1f %6.2fx\n", "worst", worstOurs, worstTheirs,
              worstOurs / worstTheirs);
  if (wrong) std::printf("WRONG OUTPUT: %d frames differ from ffmpeg's\n", wrong);
  return wrong ? 1 : 0;
}
