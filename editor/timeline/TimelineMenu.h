#pragma once
// The timeline's popup menu PopTrack and its commands: adding, inserting and replacing nodes
// through the creation callback, deleting, locating, the settings of the node under the pointer,
// its properties, mark-in and mark-out (edits of the project's TTimelineModel), and the stop
// points and pegs (run by the timeline's mouse editing, TTimelineEdit). The items carry the form's
// control names as their object names.
#include <QObject>

#include "editor/timeline/TimelineHost.h"
#include "project/MyTreeEdit.h"

class QAction;
class QMenu;
class QTreeView;

namespace kv {

class TTimeline;
class TTimelineEdit;
class TTreeNodeData;

class TTimelineMenu : public QObject {
 public:
  // Builds the menu; it opens on the timeline's picture.
  explicit TTimelineMenu(TTimeline& timeline);

  // What the commands need of the main window: its answers, the creation callback and the tree.
  void Attach(TTimelineHost* host, TCreateObjectEvent onCreateObject, QTreeView* treeView);
  // The gallery's callback in place of the one given to Attach.
  void SetCreateObject(TCreateObjectEvent onCreateObject) {
    onCreateObject_ = std::move(onCreateObject);
  }
  // The menu's "Add video" and "Add effect", also run by the main window.
  void AddVideo() { RunAdd(TAddCommand::Video); }
  void AddEffect() { RunAdd(TAddCommand::Effect); }
  // Works out the items for a popup at the last press (visible, enabled, ticked).
  void PopTrackPopup();

  QMenu* PopTrack;
  QAction* Addvideo1;
  QAction* Addeffect1;
  QAction* Delete1;
  QAction* Insertbefore1;
  QAction* Insertafter1;
  QAction* Replaceeffect1;
  QMenu* MarkinandMarkout1;
  QAction* SetasMarkinpoint1;
  QAction* SetasMarkoutpoint1;
  QAction* ReleaseMarkinpoint1;
  QAction* ReleaseMarkoutpoint1;
  QAction* Useviewerformarking1;
  QMenu* Locate1;
  QAction* Beginingposition1;
  QAction* Endingposition1;
  QAction* Currentposition1;
  QMenu* Peg1;
  QAction* Addpeg1;
  QAction* Deletepeg1;
  QAction* Clearpegs1;
  QMenu* Stoppoint1;
  QAction* Addstoppoint1;
  QAction* Deletestoppoint1;
  QAction* Clearstoppoints1;
  QMenu* Settings1;
  QAction* Enabled1;
  QAction* Lockposition1;
  QAction* Settrackcolor1;
  QAction* Properties1;

 protected:
  // The context menu of the picture.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Build();
  void RunAdd(TAddCommand command);
  void DeleteClick();
  void LocateClick(int which);  // 0 start, 1 end, 2 the cursor as it is
  void EnabledClick();
  void LockPositionClick();
  void SetTrackColorClick();
  void PropertiesClick();
  // Mark-in and mark-out at the last press, and their release.
  void MarkInClick();
  void MarkOutClick();
  void ReleaseMarkClick(bool out);
  void MarkMenuPopup();
  // The node under the pointer, and the project's selected node; nullptr for none.
  TTreeNodeData* HoverNode() const;
  TTreeNodeData* SelectedNode() const;
  // A repaint, the queue run, and the current frame asked for.
  void PumpAndRender();

  TTimeline& tl_;
  TTimelineHost* host_ = nullptr;
  TCreateObjectEvent onCreateObject_;
  QTreeView* treeView_ = nullptr;
};

}  // namespace kv
