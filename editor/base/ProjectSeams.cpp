/*
 * TProjectRoot mostly forwards to the project node. The test renderer lives in a function-local
 * static that SetTreeRenderer replaces. PreviewFrame uses the project's own preview when no
 * renderer is set. Otherwise it sets the project's time and has the renderer draw the project's
 * canvas, which is then stretched into the target.
 */
#include "editor/base/ProjectSeams.h"

#include "editor/tree/TreeIcons.h"
#include "media/MyAVICompress.h"
#include "project/TimelineModel.h"

namespace kv {

namespace {

TTreeRenderer& treeRenderer() {
  static TTreeRenderer r;
  return r;
}

}  // namespace

void SetTreeRenderer(TTreeRenderer renderer) {
  treeRenderer() = std::move(renderer);
}

void TProjectRoot::StartNew() {
  project_.InitNewProject();
  project_.OutputKind = 0;
}

bool TProjectRoot::OutputsUncompressedAvi() const {
  return project_.OutputKind == 0 && project_.AviCompress->GetSelectedHandler() == 0;
}

TTreeNodeData* TProjectRoot::AddNode(int32_t mode, TNodeKind kind, const QString& name,
                                     TTreeNode* ref) {
  // Without ref, no node is made and null is returned.
  TTreeNodeData* node = ref ? project_.AddNode(mode, kind, name, ref) : nullptr;
  if (node && node->TreeNode) node->TreeNode->setImageIndex(NodeKindImage(node->Kind));
  return node;
}

void TProjectRoot::Refresh(int imageCount) {
  // Kept so that the parameterless Refresh can reuse the same count.
  imageCount_ = imageCount;
  project_.Refresh();
  UpdateTreeImages(project_.TreeNode, imageCount);
}

bool TProjectRoot::SnapToStopPoint(Extended& t, bool backward) const {
  return TTimelineModel::SnapToPoint(project_.Pegs, t, backward);
}

void TProjectRoot::SetPreviewModes(TPreviewModes modes) {
  project_.PreviewSound = modes.Sound;
  project_.PreviewVideo = modes.Video;
}

bool TProjectRoot::PreviewFrame(int32_t frame, TBitmap& target, const QRect& dest,
                                const TFrameNotifyEvent& onDone) {
  if (!treeRenderer()) {
    // With an empty target, the project previews without a painter.
    if (target.empty()) return project_.PreviewFrame(frame, nullptr, dest, onDone);
    TCanvas into(target);
    return project_.PreviewFrame(frame, &into.painter(), dest, onDone);
  }
  const Extended fps = FPS();
  // Guards the division below.
  if (fps == 0) return false;
  {
    // Busy while the frame renders, however the render ends.
    TOutputRun run(project_, omPreview);
    Extended t = Extended(frame) / fps;
    const Extended duration = project_.GetDuration();
    // At 25 fps, frame 300 gives t = 12. A duration of 10 brings it down to 10.
    if (t > duration) t = duration;
    project_.CurrentTime = t;
    TBitmap* canvas = project_.GetCanvasBitmap();
    if (!canvas || !treeRenderer()(project_, *canvas, t)) return false;
    if (!target.empty() && !canvas->empty()) {
      TCanvas into(target);
      into.painter().drawImage(dest, canvas->asImage());
    }
  }
  // Reached only after the run object's scope has closed, and only on success.
  if (onDone) {
    TFrameNotify info;
    info.Frame = frame;
    info.SingleFrame = 1;
    onDone(info);
  }
  return true;
}

}  // namespace kv
