#include "editor/ProjectSeams.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include "media/PreviewState.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

TTreeRenderer& treeRenderer() {
  static TTreeRenderer r;
  return r;
}

TTreeNodeData* nodeOf(TTreeNode* item) {
  return item ? dynamic_cast<TTreeNodeData*>(item->data()) : nullptr;
}

// Every item below the project's own, in tree order.
template <typename F>
void eachBelow(TProjectNode& project, F f) {
  TTreeNode* root = project.TreeNode;
  if (!root) return;
  for (TTreeNode* i = root->getNext(); i && i->hasAsParent(root); i = i->getNext()) f(i);
}

// Resets the busy flag however the render ends.
class BusyScope {
 public:
  explicit BusyScope(TProjectNode& p) : p_(p) { p_.Busy = 1; }
  ~BusyScope() { p_.Busy = 0; }

 private:
  TProjectNode& p_;
};

}  // namespace

Extended ProjectFPS(TProjectNode& project) {
  return PreviewState.Active ? 1.0L : project.FPS;
}

int32_t ProjectFrameCount(TProjectNode& project) {
  if (project.FPS == 0) return 0;
  return Round(project.GetDuration() * project.FPS);
}

void SetTreeRenderer(TTreeRenderer renderer) {
  treeRenderer() = std::move(renderer);
}

bool ProjectPreviewFrame(TProjectNode& project, int32_t frame, TBitmap& target, const QRect& dest,
                         const TFrameNotifyEvent& onDone) {
  const Extended fps = ProjectFPS(project);
  if (fps == 0) return false;
  project.OutputMode = 0;
  {
    BusyScope busy(project);
    Extended t = Extended(frame) / fps;
    const Extended duration = project.GetDuration();
    if (t > duration) t = duration;
    project.CurrentTime = t;
    TBitmap* canvas = project.GetCanvasBitmap();
    if (!canvas || !treeRenderer() || !treeRenderer()(project, *canvas, t)) return false;
    if (!target.empty() && !canvas->empty()) {
      TCanvas into(target);
      into.painter().drawImage(dest, canvas->asImage());
    }
  }
  if (onDone) {
    TFrameNotify info;
    info.Frame = frame;
    info.SingleFrame = 1;
    onDone(info);
  }
  return true;
}

void ProjectRefresh(TProjectNode& project, int imageCount) {
  TBitmap& canvas = project.CanvasBitmap;
  if (canvas.width() != project.Width || canvas.height() != project.Height)
    canvas.setSize(project.Width, project.Height);
  canvas.fill(project.BackColor);
  project.CalcTimes();
  eachBelow(project, [&](TTreeNode* item) {
    if (TTreeNodeData* n = nodeOf(item))
      item->setImageIndex(n->ImageIndex + (n->GetSealed() ? imageCount / 2 : 0));
  });
}

void ProjectSetBackColor(TProjectNode& project, TColor color) {
  project.BackColor = color;
  project.CanvasBitmap.fill(color);
}

bool ProjectStopPlayback(TProjectNode& project) {
  project.StopRequested = 1;
  return project.Busy == 0;
}

bool ProjectClear(TProjectNode& project) {
  project.ClearChildren();
  project.Pegs.Clear();
  project.FileName.clear();
  return true;
}

bool ProjectIsModified(TProjectNode& project) {
  if (project.FileName.isEmpty() || !QFileInfo(project.FileName).isFile()) {
    bool holdsSomething = false;
    eachBelow(project, [&](TTreeNode* item) {
      if (nodeOf(item) != project.VideoTrack) holdsSomething = true;
    });
    return holdsSomething;
  }
  QBuffer now;
  now.open(QIODevice::WriteOnly);
  if (!project.WriteToStream(now)) return true;
  QFile file(project.FileName);
  if (!file.open(QIODevice::ReadOnly)) return true;
  return file.readAll() != now.data();
}

TTreeNodeData* ProjectAddNode(TProjectNode&, int32_t mode, TNodeKind kind, const QString& name,
                              TTreeNode* ref) {
  TTreeNodeData* at = nodeOf(ref);
  return at ? at->_AddNode(name, mode, kind) : nullptr;
}

TTreeNodeData* ProjectSelectedNode(TProjectNode& project) {
  TTreeNodeData* found = nullptr;
  eachBelow(project, [&](TTreeNode* item) {
    TTreeNodeData* n = nodeOf(item);
    if (!found && n && n->Selected && n != project.VideoTrack) found = n;
  });
  return found;
}

void ProjectSelectNode(TProjectNode& project, TTreeNodeData* node) {
  eachBelow(project, [&](TTreeNode* item) {
    if (TTreeNodeData* n = nodeOf(item)) n->Selected = false;
  });
  if (node && node != &project) node->Selected = true;
}

}  // namespace kv
