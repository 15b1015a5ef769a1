// Rendering a project: 1000 frames of 720x576 at 25 fps from two Motion JPEG AVI clips joined by
// a 2 s horizontal slide, the first clip under a blur filter, against the ffmpeg command line
// decoding the same two clips to bgr24 on one thread (the decoding our render needs too). The
// difference is what our own render costs on top of decoding. The last frame, the second clip's
// last picture alone, must equal ffmpeg's decode of it.
#include <sys/resource.h>
#include "bench/BenchCommon.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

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

struct Timing {
  double wall = -1, cpu = -1;
};

bool ffmpeg(const QStringList& args, Timing* t = nullptr) {
  const double cpu = cpuSeconds(RUSAGE_CHILDREN), wall = wallSeconds();
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-v", "error"} + args);
  if (!p.waitForFinished(1200000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
    return false;
  }
  if (t) *t = {wallSeconds() - wall, cpuSeconds(RUSAGE_CHILDREN) - cpu};
  return true;
}

bool makeClip(const QString& file, const char* source) {
  return ffmpeg(
      {"-f", "lavfi", "-i",
       QStringLiteral("%1=size=%2x%3:rate=%4").arg(source).arg(kWidth).arg(kHeight).arg(kRate),
       "-frames:v", QString::number(kClipFrames), "-c:v", "mjpeg", "-q:v", "3", file});
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QuietUi quiet;
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("a.avi"));
  const QString b = dir.filePath(QStringLiteral("b.avi"));
  if (!makeClip(a, "testsrc2") || !makeClip(b, "smptehdbars")) return 1;

  VideoDecoder::setDefaultThreads(1);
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
  const double cpu = cpuSeconds(RUSAGE_SELF), wall = wallSeconds();
  for (int i = 0; i < kFrames; ++i)
    if (!project->RenderFrame(canvas, false, Extended(i) / kRate, true)) {
      std::fprintf(stderr, "frame %d failed\n", i);
      return 1;
    }
  const Timing ours{wallSeconds() - wall, cpuSeconds(RUSAGE_SELF) - cpu};
  // The last frame shows the second clip's last picture alone: as ffmpeg decodes it.
  const std::vector<QByteArray> last = ffmpegFrameMd5(b);
  const bool right = last.size() == size_t(kClipFrames) && md5OfPixels(*canvas) == last.back();

  Timing decode;
  if (!ffmpeg({"-threads", "1", "-i", a, "-threads", "1", "-i", b, "-map", "0:v", "-map", "1:v",
               "-pix_fmt", "bgr24", "-f", "null", "-"},
              &decode))
    return 1;

  std::printf("%d frames of %dx%d at %d fps: two MJPEG clips, a 2 s slide, a blur filter\n",
              kFrames, kWidth, kHeight, kRate);
  std::printf("render (ours)          %7.3f s wall %7.3f CPU s   %6.1f frames/s\n", ours.wall,
              ours.cpu, kFrames / ours.wall);
  std::printf("decode (ffmpeg, 1 thr) %7.3f s wall %7.3f CPU s   %6.1f frames/s (%d frames)\n",
              decode.wall, decode.cpu, 2 * kClipFrames / decode.wall, 2 * kClipFrames);
  std::printf("ratio %.2f; our render minus ffmpeg's decoding: %+.2f ms a frame\n",
              ours.wall / decode.wall, (ours.wall - decode.wall) * 1000 / kFrames);
  setUi(nullptr);
  if (!right) {
    std::printf("WRONG OUTPUT: the last frame differs from ffmpeg's decode of the clip\n");
    return 1;
  }
  return 0;
}
