#pragma once
// Movies dropped from the desktop onto the display, the project tree or the timeline: the first
// ".avi" file among the dropped ones goes into the project where the drop's target says. Items
// dragged within the tree are the tree's own business; only drags that carry files are taken.
#include <QObject>
#include <QPoint>
#include <QStringList>

class QWidget;

namespace kv {

class TCommandHost;
class TTreeCommands;
class TTreeItemView;
class TTreeNodeData;

// The controls that take dropped files.
struct TDropTargets {
  QWidget* pBackground = nullptr;  // the display: the video track takes the movie
  TTreeItemView* TreeView1 = nullptr;
  QWidget* TimelineGraph = nullptr;  // the timeline's track area
};

class TDropCommands : public QObject {
 public:
  TDropCommands(TCommandHost& host, TTreeCommands& tree, const TDropTargets& targets);
  ~TDropCommands() override;

  // The files dropped on target, pos in the target's coordinates.
  void HandleDroppedFiles(QWidget* target, const QStringList& names, const QPoint& pos);
  // The control the last drop went to.
  QWidget* DropTarget() const { return dropTarget_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QWidget* TreeDropArea() const;
  bool DropOnDisplay(const QString& fileName);
  bool DropOnTree(const QString& fileName, const QPoint& pos);
  bool DropOnTimeline(const QString& fileName, const QPoint& pos);
  // The drop rules of the tree and the timeline for a movie dropped onto `onto`.
  bool DropOnNode(const QString& fileName, TTreeNodeData* onto);
  // The movie file as a new node next to or under `at` (mode am*), selected and located.
  TTreeNodeData* AddDroppedMovie(const QString& fileName, TTreeNodeData* at, int32_t mode);

  TCommandHost& host_;
  TTreeCommands& tree_;
  TDropTargets t_;
  QWidget* dropTarget_ = nullptr;
};

}  // namespace kv
