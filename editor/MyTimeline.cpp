#include "editor/MyTimeline.h"

#include <QPointer>
#include <QVBoxLayout>

#include "editor/EditorMessages.h"
#include "editor/ProjectSeams.h"
#include "platform/Numbers.h"
#include "platform/WindowMessages.h"

namespace kv {

TTimeline::TTimeline(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Timeline"));
  BasePanel = new QWidget(this);
  basePanel_ = BasePanel;
  BasePanel->setObjectName(QStringLiteral("BasePanel"));
  auto* layout = new QVBoxLayout(BasePanel);
  layout->setContentsMargins(0, 0, 0, 0);
  pGraph = new QWidget(BasePanel);
  pGraph->setObjectName(QStringLiteral("pGraph"));
  pGraph->setAutoFillBackground(true);
  QPalette pal = pGraph->palette();
  pal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  pGraph->setPalette(pal);
  pGraph->setMinimumHeight(40);
  layout->addWidget(pGraph);
}

TTimeline::~TTimeline() {
  // The panel lives in the host once attached; it goes with the timeline all the same, unless the
  // host took it along already.
  delete basePanel_.data();
}

void TTimeline::Attach(const TTimelineContext& context, QObject* mainWindow,
                       TCreateObjectEvent onCreateObject, QTreeView* treeView) {
  mainWindow_ = mainWindow;
  onCreateObject_ = std::move(onCreateObject);
  treeView_ = treeView;
  context_ = context;
  pixelsPerFrame_ = 4 * context_.ZoomLevel;
  if (context_.HostPanel) {
    BasePanel->setParent(context_.HostPanel);
    if (QLayout* l = context_.HostPanel->layout()) l->addWidget(BasePanel);
    BasePanel->show();
  }
  if (context_.OnCursorPosition) context_.OnCursorPosition(0, 0.0);
}

Extended TTimeline::FPS() const {
  return context_.Project ? ProjectFPS(*context_.Project) : 0;
}

int64_t TTimeline::TotalPixels() const {
  return Round64(Extended(context_.MaxFrames) * pixelsPerFrame_);
}

int32_t TTimeline::FramePos() const {
  if (pixelsPerFrame_ == 0) return 0;
  return Round(cursorPixels_ / pixelsPerFrame_);
}

void TTimeline::SetFramePos(int32_t frame) {
  Extended p = Extended(Round64(Extended(frame) * pixelsPerFrame_));
  if (p < 0) p = 0;
  SetPixelPos(p);
}

void TTimeline::SetPixelPos(Extended p) {
  if (pixelsPerFrame_ == 0) return;
  const Extended total = Extended(TotalPixels());
  if (p > total) p = total;
  if (p < 0) p = 0;
  cursorPixels_ = Extended(Round64(p / pixelsPerFrame_)) * pixelsPerFrame_;
  if (context_.OnFramePosition) {
    const Extended fps = FPS();
    context_.OnFramePosition(FramePos(), fps == 0 ? 0 : FramePos() / fps);
  }
  RequestRepaint();
}

void TTimeline::SetMaxFrames(int32_t frames) {
  context_.MaxFrames = frames < 0 ? 0 : frames;
  RequestRepaint();
}

void TTimeline::SetZoomLevel(Extended zoom) {
  if (!(zoom > 0) || zoom == context_.ZoomLevel) return;
  const int32_t frame = FramePos();
  context_.ZoomLevel = zoom;
  pixelsPerFrame_ = 4 * zoom;
  SetFramePos(frame);
}

void TTimeline::SetShowSecond(bool on) {
  context_.ShowSecond = on;
  RequestRepaint();
}

TTreeNodeData* TTimeline::ObjectAt(const QPoint& p) const {
  TProjectNode* project = context_.Project;
  if (!project || !project->TreeNode) return nullptr;
  // Later items are drawn over earlier ones: the last hit is the one seen.
  TTreeNodeData* hit = nullptr;
  TTreeNode* root = project->TreeNode;
  for (TTreeNode* i = root->getNext(); i && i->hasAsParent(root); i = i->getNext()) {
    auto* n = dynamic_cast<TTreeNodeData*>(i->data());
    if (n && n->TimelineRect.contains(p)) hit = n;
  }
  return hit;
}

void TTimeline::RequestRepaint() {
  PostMessageOnce(this, WM_TIMELINEREPAINT);
}

bool TTimeline::event(QEvent* e) {
  if (TMessageEvent* m = AsMessage(e)) {
    m->Take();
    if (m->Msg() == WM_TIMELINEREPAINT) {
      ++repaints_;
      pGraph->update();
    }
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kv
