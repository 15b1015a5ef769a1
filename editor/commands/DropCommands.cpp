/*
 * Takes files dragged from the desktop onto the display, the project tree or the timeline, and
 * turns the first existing ".avi" among them into a movie node. The event filter accepts only
 * drags that carry URLs and collects the local file names. HandleDroppedFiles sends the movie to
 * the drop path of the control that was hit. The display always feeds the project's video track,
 * while the tree and timeline pick a place from the node under the pointer. AddDroppedMovie
 * performs the insertion, refusing sealed parents and too-deep children, then selects, locates and
 * expands the new node.
 */
#include "editor/commands/DropCommands.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "editor/base/ProjectSeams.h"
#include "editor/commands/CommandHost.h"
#include "editor/commands/TreeCommands.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/tree/TreeModel.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "project/MyMovieNode.h"
#include "project/MyTreeEdit.h"

namespace kv {

namespace {

// Put before the file's name to form the new node's caption.
const QString kDroppedPrefix = QStringLiteral("Dropped: ");

QString sealedText(const QString& itemText) {
  return QStringLiteral("Can not insert new child. ") + itemText + QStringLiteral(" is sealed!");
}

}  // namespace

TDropCommands::TDropCommands(TCommandHost& host, TTreeCommands& tree, const TDropTargets& targets)
    : QObject(host.Window()), host_(host), tree_(tree), t_(targets) {
  setObjectName(QStringLiteral("DropCommands"));
  // A tree view's drag events arrive at its viewport, so the filter is installed on the viewport
  // and not on the view.
  for (QWidget* target : {t_.pBackground, TreeDropArea(), t_.TimelineGraph}) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
  }
  t_.TreeView1->setAcceptDrops(true);
}

TDropCommands::~TDropCommands() {
  for (QWidget* target : {t_.pBackground, TreeDropArea(), t_.TimelineGraph})
    target->setAcceptDrops(false);
}

QWidget* TDropCommands::TreeDropArea() const {
  return t_.TreeView1->viewport();
}

bool TDropCommands::eventFilter(QObject* watched, QEvent* e) {
  // Only drags of files are taken here: items dragged within the tree go on to the tree.
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(e);
      // Returning false lets drags without files, such as the tree's own item moves, reach the
      // widget.
      if (!d->mimeData() || !d->mimeData()->hasUrls()) return false;
      d->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      if (!d->mimeData() || !d->mimeData()->hasUrls()) return false;
      QStringList names;
      for (const QUrl& url : d->mimeData()->urls())
        if (url.isLocalFile()) names << url.toLocalFile();
      const QPoint pos = d->position().toPoint();
      auto* target = qobject_cast<QWidget*>(watched);
      guarded([&] { HandleDroppedFiles(target, names, pos); });
      d->acceptProposedAction();
      return true;
    }
    default:
      return false;
  }
}

void TDropCommands::HandleDroppedFiles(QWidget* target, const QStringList& names,
                                       const QPoint& pos) {
  // Recorded even when the drop is refused afterwards.
  dropTarget_ = target;
  // Nothing changes the tree while a render, playback or export is using it.
  if (host_.Root().IsBusy()) return;
  QString movie;
  for (const QString& n : names) {
    const QFileInfo info(n);
    // The extension match ignores case, and only existing regular files count. A folder named
    // "x.avi" is skipped.
    if (info.isFile() && n.toLower().endsWith(QStringLiteral(".avi"))) {
      movie = n;
      break;
    }
  }
  if (movie.isEmpty()) return;
  if (target == t_.pBackground)
    DropOnDisplay(movie);
  else if (target == TreeDropArea())
    DropOnTree(movie, pos);
  else if (target == t_.TimelineGraph)
    DropOnTimeline(movie, pos);
}

TTreeNodeData* TDropCommands::AddDroppedMovie(const QString& fileName, TTreeNodeData* at,
                                              int32_t mode) {
  // With amLastChild the movie goes under `at`; with any other mode it goes next to `at`, so its
  // parent is checked instead. A null parent skips the sealed check.
  TTreeNodeData* parent = mode == amLastChild ? at : at->GetParentNode();
  if (parent && parent->GetSealed()) {
    ui().showMessage(sealedText(parent->GetCaption()));
    return nullptr;
  }
  if (const QString refusal = ChildDepthRefusal(parent); !refusal.isEmpty()) {
    ui().showMessage(refusal);
    return nullptr;
  }
  TProjectRoot& root = host_.Root();
  TTreeNodeData* node =
      root.AddNode(mode, nkMovie, kDroppedPrefix + QFileInfo(fileName).fileName(), at->TreeNode);
  auto* movie = dynamic_cast<TMovieNode*>(node);
  // A node that is not a movie is returned without a file, fitting or selection.
  if (!movie) return node;
  movie->SetFileName(fileName);
  movie->FitToPegs();
  root.SelectNode(movie);
  host_.RefreshControls(false);
  tree_.LocateSelected(false);
  host_.Timeline().RequestRepaint();
  // The parent is expanded so the new child shows in the tree.
  if (TTreeNodeData* p = movie->GetParentNode()) tree_.ExpandItem(p->TreeNode);
  return movie;
}

bool TDropCommands::DropOnDisplay(const QString& fileName) {
  // The project's own sequence takes it; a project without one takes nothing.
  TQueueFolder* track = host_.Root().VideoTrack();
  if (!track) return false;
  return AddDroppedMovie(fileName, track, amLastChild) != nullptr;
}

bool TDropCommands::DropOnNode(const QString& fileName, TTreeNodeData* onto) {
  // A drop on a sealed folder is refused with a message rather than redirected. A master node
  // takes the movie just before it. A folder below level 1 takes it as its last child. Anything
  // else, including a level-1 folder, sends it to the video track.
  if (dynamic_cast<TQueueFolder*>(onto) && onto->GetSealed()) {
    ui().showMessage(sealedText(onto->GetCaption()));
    return false;
  }
  if (dynamic_cast<TMasterNode*>(onto)) return AddDroppedMovie(fileName, onto, amBefore) != nullptr;
  if (dynamic_cast<TQueueFolder*>(onto) && onto->GetLevel() != 1)
    return AddDroppedMovie(fileName, onto, amLastChild) != nullptr;
  return DropOnDisplay(fileName);
}

bool TDropCommands::DropOnTree(const QString& fileName, const QPoint& pos) {
  TTreeNodeData* onto = NodeOf(TTreeItemModel::itemOf(t_.TreeView1->indexAt(pos)));
  if (!onto) return false;
  return DropOnNode(fileName, onto);
}

bool TDropCommands::DropOnTimeline(const QString& fileName, const QPoint& pos) {
  TTreeNodeData* onto = host_.Timeline().ObjectAt(pos);
  // A drop on an empty part of the timeline goes to the video track.
  if (!onto) return DropOnDisplay(fileName);
  return DropOnNode(fileName, onto);
}

}  // namespace kv
