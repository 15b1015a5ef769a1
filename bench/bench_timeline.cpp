// Painting the timeline: a full repaint of a project of 2000 nodes (clips, transitions, filters
// with key points, overlays, two stop points and pegs on nine clips) into a track 1600 pixels
// wide, at the start of the project and scrolled to its end (where nearly every node lies out of
// view), and a drag of the cursor across the main window's timeline. Each step of the drag is a
// mouse move of one frame followed by the event loop running until it is idle, as between two
// moves of a real drag: the cursor moves, the frame is rendered through the coalesced render
// message and the display and the cursor are painted; the line counts the renders and the paints
// that happened, one of each a step.
// There is no command-line tool that does this work: the figures to hold are under 8 ms a repaint
// (two repaints in one 60 Hz frame) and a drag step within one 60 Hz frame.
#include <QApplication>
#include <QMouseEvent>
#include <QObject>
#include <QToolButton>
#include <cstdio>

#include "bench/BenchCommon.h"
#include "editor/base/EditorMessages.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/timeline/MyTrackDraw.h"
#include "editor/window/MainForm.h"
#include "platform/Numbers.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

constexpr int kClips = 600;
constexpr int kWidth = 1600;
constexpr int kHeight = 300;
constexpr int kRepaints = 300;

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// 600 clips, 300 transitions, 600 filters with key points, 500 overlays: 2000 nodes.
void buildProject(TProjectNode& project) {
  project.SetFrameFormat(320, 240, 25);
  TQueueFolder* track = project.VideoTrack;
  int overlays = 0;
  for (int i = 0; i < kClips; ++i) {
    auto* clip = dynamic_cast<TBlankNode*>(
        track->_AddNode(QStringLiteral("Clip %1").arg(i), amLastChild, nkBlank));
    clip->UserDuration = 2;
    auto* filter =
        dynamic_cast<TFilterNode*>(clip->_AddNode(QStringLiteral("Filter"), amLastChild, nkFilter));
    filter->UseNaturalDuration = false;
    filter->UserDuration = 1.5;
    if (TTimeData* t = filter->TimeData.EnableTrack(pkLevel, QStringLiteral("Level")))
      for (Extended k : {0.25L, 0.5L, 1.0L}) t->AddNew(k);
    if (overlays < 500 && i % 6 != 5) {
      auto* o = dynamic_cast<TOverlayNode*>(
          clip->_AddNode(QStringLiteral("Title"), amLastChild, nkOverlay));
      o->UseNaturalDuration = false;
      o->UserDuration = 1;
      ++overlays;
    }
    if (i < 9) {
      clip->Pegs.AddPoint(i * 2 + 0.5);
      clip->Pegs.AddPoint(i * 2 + 1.5);
    }
    if (i % 2 == 1 && i + 1 < kClips) {
      auto* trans = dynamic_cast<TTransNode*>(
          track->_AddNode(QStringLiteral("Transition"), amLastChild, nkTransition));
      trans->UserDuration = 0.5;
    }
  }
  project.Refresh();
  project.Pegs.AddPoint(3);
  project.Pegs.AddPoint(30);
}

double paintMs(TTrackDraw& draw, TTimeAxis& axis, QImage& image, int64_t offset) {
  axis.ScrollOffset = offset;
  TTrackDrawParams p;
  p.Bitmap = &image;
  p.VisibleRect = QRect(0, 0, kWidth, kHeight).translated(int(offset), 0);
  p.ScrollOffset = offset;
  p.PixelsPerFrame = axis.PixelsPerFrame;
  p.PixelsPerSecond = axis.PixelsPerSecond();
  p.Duration = axis.Project->GetDuration();
  p.FPS = axis.FPS();
  draw.Draw(p);  // warm
  const double t0 = wallSeconds();
  for (int i = 0; i < kRepaints; ++i) draw.Draw(p);
  return (wallSeconds() - t0) * 1000 / kRepaints;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QuietUi quiet;
  printLoad("the timeline: repaints and a cursor drag");

  // The picture alone, without a window.
  {
    TTreeNodes tree;
    TProjectNode* project = TProjectNode::Create(tree);
    buildProject(*project);
    TTimeAxis axis;
    axis.Project = project;
    TTrackDraw draw(axis, project);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    int nodes = 0;
    for (TTreeNode* i = project->TreeNode->getNext(); i; i = i->getNext()) ++nodes;
    const int64_t total = Round64(project->GetDuration() * axis.PixelsPerSecond());
    const double atStart = paintMs(draw, axis, image, 0);
    const double atEnd = paintMs(draw, axis, image, std::max<int64_t>(0, total - kWidth));
    std::printf("timeline of %d nodes, %lld pixels wide\n", nodes, static_cast<long long>(total));
    printHeader("repaints (ms)", "");
    printRow("at the start", atStart, -1, below(atStart, 8, "< %.0f ms"));
    printRow("scrolled to the end", atEnd, -1, below(atEnd, 8, "< %.0f ms"));
  }

  // A cursor drag across the main window's timeline, the frames rendered as asked.
  {
    int renders = 0;
    SetTreeRenderer([&](TProjectNode&, TBitmap& canvas, Extended) {
      ++renders;
      canvas.fill(0x203040);
      return true;
    });
    TMainForm form;
    form.resize(1800, 900);
    form.show();
    buildProject(*form.Project);
    form.RefreshControls(false);
    QCoreApplication::processEvents();
    TTimeline* tl = form.Timeline;
    QToolButton* pos = tl->sbPos;
    PaintCounter display, cursor;
    form.findChild<QWidget*>(QStringLiteral("VideoImage"))->installEventFilter(&display);
    pos->installEventFilter(&cursor);
    const QPoint start = pos->mapToGlobal(QPoint(4, 8));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 8), QPointF(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pos, &press);
    QCoreApplication::processEvents();
    // Each step moves the cursor on by one frame, as a drag that a render keeps up with.
    const int frame = std::max(1, int(tl->Axis().PixelsPerFrame));
    const int steps = std::max(1, (tl->pPos->width() - 20) / frame);
    renders = display.paints = cursor.paints = 0;
    const double t0 = wallSeconds();
    for (int dx = 1; dx <= steps; ++dx) {
      const QPoint g = start + QPoint(dx * frame, 0);
      QMouseEvent move(QEvent::MouseMove, QPointF(4, 8), QPointF(g), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(pos, &move);
      // What the event loop does before the next move comes: the render message, then the
      // paints it and the move asked for (a paint is posted at a lower priority than messages).
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
    }
    const double ms = (wallSeconds() - t0) * 1000 / steps;
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 8), QPointF(start), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pos, &release);
    printHeader("cursor drag, a frame a step", "");
    printRow("one step: move, render, paints (ms)", ms, -1, below(ms, 1000.0 / 60, "< %.1f ms"));
    std::printf("%d steps of %d pixels: %d frames rendered, %d display paints, %d cursor paints\n",
                steps, frame, renders, display.paints, cursor.paints);
    const bool each = renders == steps && display.paints >= steps && cursor.paints >= steps;
    if (!each) std::printf("WRONG: a step went without its render or its paints\n");
    SetTreeRenderer(nullptr);
    if (!each) return 1;
  }
  return 0;
}
