// Showing random frames of a movie, as scrubbing the timeline does: 200 frames in a random order
// from a 720x576 MPEG-4 movie with B-frames and a key frame every 250 frames, each decoded to
// 24-bit, by the AVI reader and by a player built on FFmpeg's own libraries in the same process
// (the peer: a seek to the key frame before the frame, then decoding forward to it), both on one
// thread, both opened before the clock starts. The median and the worst time per frame; aims:
// ours at most 0.3 of the peer's at the median, and under 30 ms at worst. Every frame shown by
// either side must equal ffmpeg's decode of that frame (its MD5 from one run over the whole
// movie).
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include "bench/BenchCommon.h"
#include "bench/peer/FfmpegMovie.h"

#include "media/MyAVIReader.h"
#include "platform/VideoDecoder.h"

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
  printLoad("random frames of a 1000-frame 720x576 MPEG-4 movie (B-frames, a key frame every 250)");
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

  VideoDecoder::setDefaultThreads(1);
  TAviReader reader;
  FfmpegMovie peer;
  if (!reader.Open(movie) || reader.GetFrameCount() != kFrames ||
      !peer.open(movie.toStdString(), 1)) {
    std::fprintf(stderr, "the movie did not open with %d frames on both sides\n", kFrames);
    return 1;
  }
  TBitmap ours(reader.GetWidth(), reader.GetHeight()), theirs(peer.width(), peer.height());
  std::vector<double> oursMs, theirsMs;
  int wrongOurs = 0, wrongTheirs = 0;
  for (int f : frames) {
    double start = wallSeconds();
    if (!reader.GetFrame(f, ours)) return 1;
    oursMs.push_back((wallSeconds() - start) * 1000);
    start = wallSeconds();
    if (!peer.frameAt(f, theirs.bits(), theirs.stride())) {
      std::printf("WRONG OUTPUT: the peer could not reach frame %d\n", f);
      return 1;
    }
    theirsMs.push_back((wallSeconds() - start) * 1000);
    wrongOurs += md5OfPixels(ours) != expected[size_t(f)];
    wrongTheirs += md5OfPixels(theirs) != expected[size_t(f)];
  }
  const double medianOurs = median(oursMs), medianTheirs = median(theirsMs);
  const double worstOurs = *std::max_element(oursMs.begin(), oursMs.end());
  const double worstTheirs = *std::max_element(theirsMs.begin(), theirsMs.end());
  printHeader("ms a frame, 1 thread", "FFmpeg");
  printRow("median", medianOurs, medianTheirs, atMost(medianOurs / medianTheirs, 0.3, "<= %.1fx"));
  printRow("worst", worstOurs, worstTheirs, below(worstOurs, 30, "ours < %.0f ms"));
  if (wrongOurs)
    std::printf("WRONG OUTPUT: %d of our frames differ from ffmpeg's decode\n", wrongOurs);
  if (wrongTheirs)
    std::printf("WRONG OUTPUT: %d of the peer's frames differ from ffmpeg's decode\n", wrongTheirs);
  return wrongOurs || wrongTheirs ? 1 : 0;
}
