#pragma once
// The main window: menus, tool buttons, the project tree, the display with the current frame, the
// status bar and the timeline's host. It owns the project for the life of the program and lays
// out the controls; its groups of commands (editor/commands/*Commands.h) do the work, and the
// window routes its private messages, Escape and the close question to them.
#include <QList>
#include <QMainWindow>
#include <cstdint>
#include <memory>

#include "editor/base/ImagePanel.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyTimeline.h"
#include "media/MyForm.h"
#include "platform/TreeNodes.h"

class QDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;

namespace kv {

class TActionTable;
class TCpuMeter;
class TDisplayCommands;
class TDropCommands;
class TExportCommands;
class THelpCommands;
class TObjectCommands;
class TPlayCommands;
class TProjectCommands;
class TScreenSaverBlock;
class TSoundCommands;
class TToolCommands;
class TTreeCommands;
class TTreeItemView;

// The window's groups of commands, for the code that drives one directly.
struct TMainCommands {
  std::unique_ptr<TTreeCommands> Tree;
  std::unique_ptr<TDisplayCommands> Display;
  std::unique_ptr<TObjectCommands> Objects;
  std::unique_ptr<TProjectCommands> Project;
  std::unique_ptr<TExportCommands> Export;
  std::unique_ptr<TPlayCommands> Play;
  std::unique_ptr<TSoundCommands> Sound;
  std::unique_ptr<TToolCommands> Tools;
  std::unique_ptr<THelpCommands> Help;
  std::unique_ptr<TDropCommands> Drops;
};

class TMainForm : public QMainWindow, public TMyForm, public TTimelineHost {
  Q_OBJECT
 public:
  // Builds the window and starts an empty new project.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- State
  TProjectNode* Project = nullptr;  // bound to the tree's first item
  TTimeline* Timeline = nullptr;
  TActionTable* Actions = nullptr;  // every command of the menus and buttons, with its rule

  TMainCommands& Commands() { return commands_; }
  TProjectRoot& Root() { return *root_; }

  // Brings the window in line with the project after any change; render asks for the frame.
  void RefreshControls(bool render);
  // Selects node in the project, and so in the tree (nullptr clears the selection).
  void SelectNode(TTreeNodeData* node);
  // The text of a status bar panel (0 frame, 1 cursor, 2 project).
  QString StatusText(int panel) const;
  // Set while the window closes: every refresh and render does nothing then.
  bool IsClosing() const { return Closing; }
  // A later copy of the program asked this one to come forward.
  void BringToFront();
  // The About box of start-up, which goes two seconds from now.
  void HoldAboutForm(QDialog* about);
  // Enables or disables the tree, the editor panel, the menus and every command but those that
  // stop running work (while a long operation runs).
  void EnableControls(bool enable);

  // ---- The timeline's questions and commands
  bool IsPlaying() override;
  bool IsRubberBand() override;
  void RefreshProject() override;
  void LocateSelected(bool atEnd) override;
  void DeleteSelected() override;
  void ShowProperties() override;
  void ShowMovieRange() override;
  void SelectTreeNode(TTreeNodeData* node) override;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  // ---- Controls, named as the form names them (their object names)
  QMenu* File1;
  QMenu* Otherexports1;
  QMenu* Edit1;
  QMenu* Find1;
  QMenu* Preference1;
  QMenu* Tools1;
  QMenu* Help1;
  QMenu* pmTree;
  QMenu* pmDisplay;
  QMenu* Placement1;
  QMenu* Zoomlevel1;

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

  class THost;
  void BuildControls();
  void BuildTimeline();
  void BuildCommands();
  void BuildMenus();
  void SetStatus(int panel, const QString& text);
  // Called for each frame preview, playback and export produce.
  void FrameStatusCallback(const TFrameNotify& info);
  // Escape, as any window received it: running work is asked to stop. True when the question
  // was asked (the key press is used up then).
  bool EscapeKey(QWidget* receiver);

  bool Closing = false;
  TTreeNodes tree_;
  std::unique_ptr<TProjectRoot> root_;
  std::unique_ptr<THost> host_;
  TMainCommands commands_;
  QList<QLabel*> statusPanels_;
  QObject* escapeFilter_ = nullptr;
  TScreenSaverBlock* screenSaver_ = nullptr;
  bool shown_ = false;
};

}  // namespace kv
