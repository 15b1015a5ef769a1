// Rendering a project: 1000 frames of 720x576 at 25 fps from two Motion JPEG AVI clips joined by
// a 2 s horizontal slide, the first clip under a blur filter, against the ffmpeg command line
// decoding the same two clips to bgr24 (the decoding our render needs too). Both sides run as
// whole processes in interleaved rounds (medians), on one thread at every step (ffmpeg's decoders,
// its conversion filters and its output). The difference is what our own render costs on top of
// decoding. The last frame, the second clip's last picture alone, must equal ffmpeg's decode of
// it, and ffmpeg must report every frame of the clips decoded.
#include <sys/resource.h>
#include "bench/BenchCommon.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/ParallelRows.h"
#include "platform/ScriptedUi.h"
#include "platform/VideoDecoder.h"
#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kRate = 25;
constexpr int kFrames = 1000;
constexpr int kClipFrames = 525;  // two clips of 21 s overlapping by 2 s: 40 s
const QString kBlurID = QStringLiteral("{CFC5BE01-FB37-46F9-9A26-E4143B9D7818}");
const QString kHorzSlideID = QStringLiteral("{7602E471-A8CA-46B2-B869-8AF956428110}");

bool makeClip(const QString& file, const char* source) {
  return runTool("ffmpeg",
                 {"-y", "-v", "error", "-f", "lavfi", "-i",
                  QStringLiteral("%1=size=%2x%3:rate=%4")
                      .arg(source)
                      .arg(kWidth)
                      .arg(kHeight)
                      .arg(kRate),
                  "-frames:v", QString::number(kClipFrames), "-c:v", "mjpeg", "-q:v", "3", file})
      .ok;
}

}  // namespace

// Our side, as a process of its own: the project made and rendered frame by frame; prints the
// MD5 of the last frame.
int renderAll(const QString& a, const QString& b) {
  VideoDecoder::setDefaultThreads(1);
  setRowThreads(1);
  TTreeNodes tree;
  TProjectNode* project = TProjectNode::Create(tree);
  project->SetFrameFormat(kWidth, kHeight, kRate);
  TQueueFolder* track = project->VideoTrack;
  auto* first =
      dynamic_cast<TMovieNode*>(track->_AddNode(QStringLiteral("a"), amLastChild, nkMovie));
  first->SetFileName(a);
  auto* blur =
      dynamic_cast<TFilterNode*>(first->_AddNode(QStringLiteral("blur"), amLastChild, nkFilter));
  blur->SetAddOn(kBlurID);
  auto* slide = dynamic_cast<TTransNode*>(
      track->_AddNode(QStringLiteral("slide"), amLastChild, nkTransition));
  slide->SetAddOn(kHorzSlideID);
  auto* second =
      dynamic_cast<TMovieNode*>(track->_AddNode(QStringLiteral("b"), amLastChild, nkMovie));
  second->SetFileName(b);
  project->Refresh();
  if (!blur->AddOn || !slide->AddOn || project->GetFrameCount() != kFrames) {
    std::fprintf(stderr, "the project has %d frames\n", project->GetFrameCount());
    return 1;
  }
  project->PrepareFrames();
  TBitmap* canvas = project->GetCanvasBitmap();
  for (int i = 0; i < kFrames; ++i)
    if (!project->RenderFrame(canvas, false, Extended(i) / kRate, true)) {
      std::fprintf(stderr, "frame %d failed\n", i);
      return 1;
    }
  std::printf("%s\n", md5OfPixels(*canvas).constData());
  return 0;
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuietUi quiet;
  if (argc == 4 && std::strcmp(argv[1], "--render") == 0)
    return renderAll(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  printLoad("rendering 1000 frames of 720x576: two MJPEG clips, a 2 s slide, a blur filter");
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.avi"));
  const QString b = dir.filePath(QStringLiteral("b.avi"));
  if (!makeClip(a, "testsrc2") || !makeClip(b, "smptehdbars")) return 1;

  ToolRun last;
  bool counted = true;
  const PairTimes t = timePair(
      [&] {
        return last = runSelf({"--render", a, b});
      },
      [&] {
        ToolRun r =
            runTool("ffmpeg", QStringList{"-v", "error", "-nostdin", "-threads", "1", "-i", a,
                                          "-threads", "1", "-i", b, "-map", "0:v", "-map", "1:v"} +
                                  ffmpegThreads(1) +
                                  QStringList{"-fps_mode", "passthrough", "-pix_fmt", "bgr24",
                                              "-progress", "pipe:1", "-f", "null", "-"});
        // Its report counts the frames of the first stream.
        counted = counted &&
                  r.out.contains(QByteArray("\nframe=") + QByteArray::number(kClipFrames) + "\n");
        return r;
      },
      3);
  setUi(nullptr);
  if (!t.ok) return 1;
  printHeader("render (ours) against decoding both clips (ffmpeg)");
  printRow("CPU s", t.oursCpu, t.peerCpu, t.cpuRatio, noAim());
  printRow("wall s", t.oursWall, t.peerWall, t.wallRatio, noAim());
  std::printf("our render minus ffmpeg's decoding: %+.2f ms a frame (CPU)\n",
              (t.oursCpu - t.peerCpu) * 1000 / kFrames);
  // The last frame shows the second clip's last picture alone: as ffmpeg decodes it.
  const std::vector<QByteArray> expected = ffmpegFrameMd5(b);
  int status = 0;
  if (expected.size() != size_t(kClipFrames) || last.out.trimmed() != expected.back()) {
    std::printf("WRONG OUTPUT: the last frame differs from ffmpeg's decode of the clip\n");
    status = 1;
  }
  if (!counted) {
    std::printf("WRONG OUTPUT: ffmpeg did not report %d frames of each clip decoded\n",
                kClipFrames);
    status = 1;
  }
  return status;
}
