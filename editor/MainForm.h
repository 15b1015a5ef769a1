#pragma once
// The main window: menus, tool buttons, the project tree, the display with the current frame, the
// status bar and the timeline's host. It owns the project for the life of the program, renders
// the timeline's frame when asked through its private messages, takes movies dropped from the
// desktop, hands the Escape key to running work and asks before a modified project is closed.
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "editor/MySeqDlg.h"
#include "editor/MyTimeline.h"
#include "editor/ProjectSeams.h"
#include "media/MyForm.h"
#include "platform/Bitmap.h"
#include "platform/TreeNodes.h"

class QAction;
class QDialog;
class QActionGroup;
class QButtonGroup;
class QLabel;
class QMenu;
class QModelIndex;
class QStatusBar;
class QToolButton;
class QTreeView;

namespace kv {

class TActionTable;
class TAddObjectDlg;
class TCpuMeter;
class TCpuUsage;
class TErrorDlg;
class THelpCommands;
class TToolCommands;
class TScreenSaverBlock;
class TTreeItemModel;
class TTreeItemView;

// Shows its picture stretched over its area (the display's image).
class TImagePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TImagePanel(QWidget* parent = nullptr) : QWidget(parent) {}
  TBitmap Picture;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// The window's groups of commands, for the code that drives one directly.
struct TMainCommands {
  std::unique_ptr<TToolCommands> Tools;
  std::unique_ptr<THelpCommands> Help;
};

class TMainForm : public QMainWindow, public TMyForm, public TTimelineHost {
  Q_OBJECT
 public:
  // Builds the window and starts an empty new project.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- State
  TProjectNode* Project = nullptr;  // bound to the tree's first item
  bool Closing = false;             // every refresh and render does nothing while it is set
  int32_t LastRenderedFrame = -1;   // -1 forces the next render; 0 never suppresses one
  bool Rendering = false;
  TBitmap FrameBitmap;  // the display frame; the display's image receives copies of it
  TTimeline* Timeline = nullptr;
  QWidget* TimelineGraph = nullptr;       // the timeline's track area, a drop target
  QWidget* DropTarget = nullptr;          // the control the last drop went to
  TActionTable* Actions = nullptr;        // every command of the menus and buttons, with its rule
  TAddObjectDlg* AddObjectDlg = nullptr;  // the gallery, made once with the window
  TErrorDlg* ErrorDlg = nullptr;          // lists the sources an opened project misses

  // ---- Operations
  // Brings the window in line with the project after any change; Render asks for the frame.
  void RefreshControls(bool render);
  // The close and save questions; true when the project may go.
  bool ConfirmCloseProject(bool ask);
  // Empties the project and starts a new one.
  void NewProject();
  // True when the project has something to play or export: children and frames.
  bool ProjectHasFrames();
  // Asks for a name and saves; false when cancelled or the save failed.
  bool SaveProjectAs();
  // ---- The timeline's questions and commands
  bool IsPlaying() override;
  bool IsRubberBand() override;
  void RefreshProject() override;
  // The cursor to the selected node's start or end.
  void LocateSelected(bool atEnd) override;
  void DeleteSelected() override;
  // The selected node's property dialog (ShowNodeProperties).
  void ShowProperties() override;
  void ShowMovieRange() override;
  void SelectTreeNode(TTreeNodeData* node) override;
  // Selects node in the project, and so in the tree (nullptr clears the selection).
  void SelectNode(TTreeNodeData* node);
  // 0 fit to window, 1 25%, 2 50%, 3 100%, 4 200%.
  int GetZoomMode() const;
  void UpdateDisplayLayout();
  // After a placement or zoom change: stop, lay the display out again and render anew.
  void ZoomChange(QObject* sender);
  // Called for each frame preview, playback and export produce.
  void FrameStatusCallback(const TFrameNotify& info);
  void OnFramePosition(int32_t frame, Extended seconds);
  void OnCursorPosition(int32_t frame, Extended seconds);
  // The files dropped on a target, pos in the target's coordinates.
  void HandleDroppedFiles(const QStringList& names, const QPoint& pos);
  bool DropOnDisplay(const QString& fileName);
  bool DropOnTree(const QString& fileName, const QPoint& pos);
  bool DropOnTimeline(const QString& fileName, const QPoint& pos);
  // Escape, as any window received it: running work is asked to stop. True when the question
  // was asked (the key press is used up then).
  bool EscapeKey(QWidget* receiver);
  // A later copy of the program asked this one to come forward.
  void BringToFront();
  // The About box of start-up, which goes two seconds from now.
  void HoldAboutForm(QDialog* about);
  TMainCommands& Commands() { return commands_; }
  TProjectRoot& Root() { return *root_; }
  void sbStop1Click();

  // ---- Commands (MainCommands.cpp)
  // New and Close: asks, then the close questions, then a new project.
  void sbNewProj1Click();
  // The close questions, then a project file; a file that fails to open leaves a new project.
  void sbOpenProj1Click();
  // Saves to the project's file; asks for a name when it has none.
  void sbSaveProj1Click();
  // Asks, then closes the window (which asks about the project).
  void Exit1Click();
  // sbArrange and sbAdjust: arrange mode or rubber-band mode, as the buttons now stand.
  void sbArrangeClick();

  // ---- Display (DisplayCommands.cpp)
  // The colour around the picture, as shown; setting it also stores it.
  TColor BackgroundColor() const;
  void SetBackgroundColor(TColor color);
  void Backgroundcolorvideo1Click();
  void Defaultbackgroundcolor1Click();
  // Centered at 100%.
  void Default1Click();
  // One tick of the processor meter: while the program is the active one, the meter shows the
  // processors' busy share since the last tick.
  void tmCUPUsageTimer();

  // ---- Playing (PlayCommands.cpp)
  // Plays from the cursor to the next stop point (or the end), over and over from the stop point
  // before the cursor when the timeline's repeat is on, until stopped.
  void sbPlay1Click();
  // sbFirst1 and sbLast1: the start (end), or the stop point before (after) the cursor.
  void sbFirst1Click(bool toEnd);
  // Plays (true) or stops (false) as the buttons would.
  void PlaybackControl(bool play);
  // Hooks of the picture-sequence export: each frame playing has drawn, and the end of playing.
  TSequenceLink SequenceLink;
  bool Playing() const { return playing_; }

  // ---- Movie export and output settings (ExportCommands.cpp)
  // The output settings, then the export of the project or of its stop points' range.
  void Export1Click();
  // The output settings dialog on the project.
  void Projectproperty1Click();
  // Copies a frame the export wrote into the display.
  void ShowExportPreview(TBitmap* bitmap);
  // The frames as numbered picture files, written as playing draws them.
  void ExportClipBMPClick();
  QString OutputFileName;  // the last export's target

  // ---- Sound exports (SoundCommands.cpp)
  // The whole project's sound into a WAV file (or raw sound with the second filter).
  void WriteWAV1Click();
  // The selected movie's sound track, copied out as stored; offers to play the result.
  void Extractaudio1Click();

  void TreeView1Change(const QModelIndex& current);
  // Enables or disables the tree, the editor panel, the menus and every command but those that
  // stop running work (while a long operation runs).
  void EnableControls(bool enable);
  // The controls that depend on the selected node and the mode; the project's selection event.
  void UpdateSelectionControls();
  // ---- Tree editing (TreeEditing.cpp)
  // The node of the tree's current item (the project and the video track included).
  TTreeNodeData* SelectedTreeNode() const;

  // ---- Adding objects and their properties (ObjectCommands.cpp)
  // The gallery for the current tree item, offering the kinds of kindMask (bit n = kind n, 0 all);
  // place puts the new node where it belongs, then its property dialog follows, and a node whose
  // properties are cancelled is deleted again. The first clip gives the project its frame format,
  // a clip with sound its sound format. The new node, or nullptr.
  TTreeNodeData* AddObjectFromGallery(uint32_t kindMask, bool refresh,
                                      const TPlaceNewNode& place = TPlaceNewNode());
  // The selected node's property dialog; when confirmed (and refresh) the window follows the
  // change. True when confirmed.
  bool ShowNodeProperties(bool refresh);
  // The tree's Property: the project's settings for the project, else the node's properties.
  void Property2Click();
  // The timeline's Add video; the first clip of a project gives it its frame format.
  void sbAddVideoClick();
  // Moves dragged as the tree's rules say for a drop onto target, asking where the rules leave
  // it to the user. False when nothing moved.
  bool TreeDrop(TTreeNodeData* dragged, TTreeNodeData* target);
  // sbUp and sbDown: the selected node one place up or down among its siblings.
  void sbUpClick(bool down);
  void UpdateMoveButtons();
  // The tree's Delete: refuses the project, its video track and sequences (with a message
  // unless checkOnly), asks, deletes. True when the node may go (checkOnly) or went.
  bool DeleteSelected(bool checkOnly);
  void Sealed1Click();
  void Expandall1Click();
  void Collapseall1Click();
  // The tree's menu at p (in the tree's viewport): the item there becomes the selected one.
  void pmTreePopup(const QPoint& p);

  // The text of a status bar panel (0 frame, 1 cursor, 2 project).
  QString StatusText(int panel) const;
  TTreeNodes& TreeItems() { return tree_; }
  // The drop targets, for the code that hands them files.
  QWidget* TreeDropArea() const;

  // ---- Controls, named as the form names them
  QMenu* File1;
  QAction* Newproject1;
  QAction* Openproject1;
  QAction* Saveproject1;
  QAction* Saveas1;
  QAction* Closeproject1;
  QAction* Export1;
  QMenu* Otherexports1;
  QAction* ExportClipBMP;
  QAction* WriteWAV1;
  QAction* Extractaudio1;
  QAction* Exit1;
  QMenu* Edit1;
  QAction* Addvideo1;
  QAction* Projectproperty1;
  QMenu* Find1;
  QAction* miFindStartingPoint;
  QAction* miFindEndingPoint;
  QMenu* Preference1;
  QAction* Backgroundcolorvideo1;
  QAction* Defaultbackgroundcolor1;
  QMenu* Tools1;
  QMenu* Help1;

  QMenu* pmTree;
  QAction* Expandall1;
  QAction* Collapseall1;
  QAction* Beginposition1;
  QAction* Endposition1;
  QAction* Sealed1;
  QAction* Delete1;
  QAction* Property2;

  QMenu* pmDisplay;
  QMenu* Placement1;
  QAction* Centered1;
  QAction* Fittowindow1;
  QAction* Moveable1;
  QMenu* Zoomlevel1;
  QAction* N25percent1;
  QAction* N50percent1;
  QAction* N100percent1;
  QAction* N200percent1;
  QAction* Default1;

  QToolButton* sbNewProj1;
  QToolButton* sbOpenProj1;
  QToolButton* sbSaveProj1;
  QToolButton* sbProjProp1;
  QToolButton* sbExport;
  QToolButton* sbAddVideo;
  QToolButton* sbAddEffect;
  QToolButton* sbRange;
  QToolButton* sbProp;
  QToolButton* sbArrange;
  QToolButton* sbAdjust;
  QToolButton* sbUp;
  QToolButton* sbDown;
  QToolButton* sbFirst1;
  QToolButton* sbPlay1;
  QToolButton* sbStop1;
  QToolButton* sbLast1;
  TCpuMeter* pbCPULevel;
  QTimer tmCUPUsage;  // the processor meter's tick

  QWidget* pLeft;
  TTreeItemView* TreeView1;
  QWidget* pTop;
  QWidget* pBackground;
  QWidget* pDisplay;
  TImagePanel* VideoImage;
  QWidget* pBottom;
  QWidget* pTimeline;
  QWidget* pEditorPanel;
  QStatusBar* StatusBar1;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  class THost;
  void BuildCommands();
  void BuildMenus();
  void BuildControls();
  void FormShow();
  void RenderCurrentFrame();
  void GotoFrame(intptr_t frame);
  void pDisplayResize();
  // The movie file as a new node next to or under `at` (mode am*), selected and located.
  TTreeNodeData* AddDroppedMovie(const QString& fileName, TTreeNodeData* at, int32_t mode);
  // The drop rules of the tree and the timeline for a movie dropped onto `onto`.
  bool DropOnNode(const QString& fileName, TTreeNodeData* onto);
  void SetStatus(int panel, const QString& text);
  // Ctrl and the left button drag the picture about in "Moveable" placement.
  bool VideoImageEvent(QEvent* e);
  void StartCpuMeter();
  // The WAV file dialog: the name chosen and whether the second filter ("Without header") was.
  bool AskWaveFile(const QString& caption, QString& fileName, bool& noHeader);
  // Drag rules, tree signals, keys and the rules of the tree's commands.
  void InstallTreeEditing();
  void InstallObjectCommands();
  void InstallExportCommands();
  void InstallRangeCommands();
  bool TreeView1Event(QEvent* e);
  // The tree follows its items' expanded state; sealed items stay shut, the root stays open.
  void TreeView1Expanded(const QModelIndex& index, bool expanded);
  void SetTreeExpanded(TTreeNode* item, bool expanded, bool withChildren);
  void ExpandItem(TTreeNode* item);
  // The project's selection event: node's item (the project's own for none) becomes the tree's
  // current item, its folders opened.
  void ShowSelectionInTree(TTreeNodeData* node);
  // The project's item current in the tree, and expanded; no node selected.
  void SelectRootItem();

  TTreeNodes tree_;
  std::unique_ptr<TProjectRoot> root_;
  std::unique_ptr<THost> host_;
  TMainCommands commands_;
  TTreeItemModel* treeModel_ = nullptr;
  QList<QIcon> treeImages_;
  QList<QLabel*> statusPanels_;
  QActionGroup* placementGroup_ = nullptr;
  QActionGroup* zoomGroup_ = nullptr;
  QButtonGroup* playGroup_ = nullptr;
  QObject* escapeFilter_ = nullptr;
  TScreenSaverBlock* screenSaver_ = nullptr;
  QTimer renderLater_;  // asks again for a render that found the project busy
  bool shown_ = false;
  bool selecting_ = false;  // the tree's current item is being set from the project
  QString projectFolder_;   // where the last project was opened from
  bool playing_ = false;    // sbPlay1Click is running
  std::unique_ptr<TCpuUsage> cpuUsage_;
  // Dragging the picture in "Moveable" placement: where the panel and the mouse started.
  bool dragging_ = false;
  QPoint dragPanelStart_;
  QPoint dragMouseStart_;
};

}  // namespace kv
