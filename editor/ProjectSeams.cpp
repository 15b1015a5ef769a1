/*
 * Passes the main window's calls on the project root straight to the root's own operations; only
 * ProjectPreviewFrame does more. A single renderer, set through SetTreeRenderer, chooses how a
 * frame is previewed. When it is empty, the project previews the frame itself. Otherwise the
 * renderer draws the project's canvas at the frame's time, and that canvas is stretched into the
 * target.
 */
#include "editor/ProjectSeams.h"

namespace kv {

namespace {

// A function-local static, so it exists on first use and is shared by SetTreeRenderer and
// ProjectPreviewFrame.
TTreeRenderer& treeRenderer() {
  static TTreeRenderer r;
  return r;
}

}  // namespace

Extended ProjectFPS(TProjectNode& project) {
  return project.GetFPS();
}

int32_t ProjectFrameCount(TProjectNode& project) {
  return project.GetFrameCount();
}

void SetTreeRenderer(TTreeRenderer renderer) {
  treeRenderer() = std::move(renderer);
}

bool ProjectPreviewFrame(TProjectNode& project, int32_t frame, TBitmap& target, const QRect& dest,
                         const TFrameNotifyEvent& onDone) {
  if (!treeRenderer()) {
    // An empty target gets no painter.
    if (target.empty()) return project.PreviewFrame(frame, nullptr, dest, onDone);
    TCanvas into(target);
    return project.PreviewFrame(frame, &into.painter(), dest, onDone);
  }
  const Extended fps = ProjectFPS(project);
  if (fps == 0) return false;
  {
    // Busy while the frame renders, however the render ends.
    TOutputRun run(project, omPreview);
    Extended t = Extended(frame) / fps;
    const Extended duration = project.GetDuration();
    // Past the end, the last moment is drawn: at 25 fps, frame 300 gives t = 12, held at a
    // 10-second duration.
    if (t > duration) t = duration;
    project.CurrentTime = t;
    TBitmap* canvas = project.GetCanvasBitmap();
    // Returning here leaves the scope, so the busy state ends and onDone is not called.
    if (!canvas || !treeRenderer()(project, *canvas, t)) return false;
    if (!target.empty() && !canvas->empty()) {
      TCanvas into(target);
      into.painter().drawImage(dest, canvas->asImage());
    }
  }
  // Called only after run's scope has closed, so the project is no longer busy when onDone runs.
  if (onDone) {
    TFrameNotify info;
    info.Frame = frame;
    info.SingleFrame = 1;
    onDone(info);
  }
  return true;
}

void ProjectRefresh(TProjectNode& project, int imageCount) {
  project.TreeImageCount = imageCount;
  project.Refresh();
}

void ProjectSetBackColor(TProjectNode& project, TColor color) {
  project.SetBackColor(color);
}

bool ProjectStopPlayback(TProjectNode& project) {
  return project.StopPlayback();
}

bool ProjectClear(TProjectNode& project) {
  return project.ClearProject();
}

bool ProjectIsModified(TProjectNode& project) {
  return project.IsModified();
}

TTreeNodeData* ProjectAddNode(TProjectNode& project, int32_t mode, TNodeKind kind,
                              const QString& name, TTreeNode* ref) {
  // A null ref gives nullptr without calling AddNode.
  return ref ? project.AddNode(mode, kind, name, ref) : nullptr;
}

TTreeNodeData* ProjectSelectedNode(TProjectNode& project) {
  return project.GetSelectedNode();
}

void ProjectSelectNode(TProjectNode& project, TTreeNodeData* node) {
  project.SelectNode(node);
}

}  // namespace kv
