/*
 * Builds the main window and wires it to the project and its command groups. The constructor runs
 * in a fixed order: BuildControls makes every widget, and the project is bound to the tree's first
 * item and wrapped in root_. BuildTimeline then hands panels and root_ to the timeline,
 * BuildCommands creates the action table, THost and the groups, and BuildMenus places the action
 * rows. Groups reach the window through THost, and the timeline calls back through the
 * TTimelineHost methods. The Closing flag, set in closeEvent and the destructor, turns refreshes
 * and relayouts into no-ops; the destructor drops the groups and the timeline before it clears the
 * tree.
 */
#include "editor/window/MainForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "editor/base/CpuMeter.h"
#include "editor/base/EditorMessages.h"
#include "editor/base/EditorSettings.h"
#include "editor/base/FormControls.h"
#include "editor/base/ImagePanel.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/commands/DisplayCommands.h"
#include "editor/commands/DropCommands.h"
#include "editor/commands/ExportCommands.h"
#include "editor/commands/HelpCommands.h"
#include "editor/commands/ObjectCommands.h"
#include "editor/commands/PlayCommands.h"
#include "editor/commands/ProjectCommands.h"
#include "editor/commands/SoundCommands.h"
#include "editor/commands/ToolCommands.h"
#include "editor/commands/TreeCommands.h"
#include "editor/timeline/MyLocalEditor.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/tree/TreeModel.h"
#include "editor/window/ScreenSaver.h"
#include "media/ErrorReport.h"
#include "media/Globals.h"
#include "media/MyCommonParams.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"

namespace kv {

namespace {

const QString kCaption = QStringLiteral("Kinovanta");
const QString kConfirmation = QStringLiteral("Confirmation");

// The display panel's own colour, which the project's canvas starts with.
constexpr TColor kDisplayColor = 0x000000;
constexpr int kLeftMinWidth = 195;
constexpr int kBottomHeight = 210;
constexpr int kBottomMinHeight = 66;
// The restored size; the constructor caps each side by the screen's available area.
constexpr int kNormalWidth = 1024;
constexpr int kNormalHeight = 768;

// No space follows the label: "Frame:" with frame 25 gives "Frame:25", three spaces, then
// FormatTimeMs of the seconds.
QString frameText(const QString& label, int32_t frame, Extended seconds) {
  return label + QString::number(frame) + QStringLiteral("   ") + FormatTimeMs(seconds);
}

// Escape reaches the main window from wherever the user pressed it. The filter acts on the
// first delivery of each key press only (Qt hands an unhandled key on to the parents). A press
// that asked to stop running work is used up: the question may have moved the focus, and the
// parents must not take the same press for a new one.
class EscapeKeyFilter : public QObject {
 public:
  // escape: true when it asked to stop.
  EscapeKeyFilter(QObject* parent, std::function<bool(QWidget* receiver)> escape)
      : QObject(parent), escape_(std::move(escape)) {}

  // Installed on the application object, so it sees events for every object of every window.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    auto* w = qobject_cast<QWidget*>(watched);
    // Auto-repeat is skipped so that holding Escape asks only once; events for objects that are
    // not widgets pass on.
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || !w) return false;
    QWidget* focus = QApplication::focusWidget();
    // With a focus widget, only the delivery to that widget counts; with none, only the delivery
    // to a top-level window. Later deliveries to the parents go to other receivers and fail this
    // test.
    if (focus ? w != focus : !w->isWindow()) return false;
    bool asked = false;
    guarded([&] { asked = escape_(w); });
    // True swallows the event, so neither the receiver nor its parents see it.
    return asked;
  }

 private:
  std::function<bool(QWidget*)> escape_;
};

}  // namespace

// The window as its command groups see it.
class TMainForm::THost final : public TCommandHost {
 public:
  // Root, Timeline and Actions dereference the form's members on each call, so they are valid only
  // between the Build steps that create them and the destructor.
  explicit THost(TMainForm& form) : form_(form) {}
  QWidget* Window() override { return &form_; }
  TProjectRoot& Root() override { return *form_.root_; }
  TTimeline& Timeline() override { return *form_.Timeline; }
  TActionTable& Actions() override { return *form_.Actions; }
  bool IsClosing() const override { return form_.Closing; }
  void RefreshControls(bool render) override { form_.RefreshControls(render); }
  void EnableControls(bool enable) override { form_.EnableControls(enable); }
  void SetStatus(int panel, const QString& text) override { form_.SetStatus(panel, text); }
  void FrameStatusCallback(const TFrameNotify& info) override { form_.FrameStatusCallback(info); }

 private:
  TMainForm& form_;
};

// ---- Creation

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(kCaption);
  Closing = false;
  // Every widget the later steps pass around (panels, buttons, menus, status panels) exists after
  // this call.
  BuildControls();

  // Escape from anywhere; the screen saver stays away while the preview plays.
  escapeFilter_ = new EscapeKeyFilter(this, [this](QWidget* w) { return EscapeKey(w); });
  // The filter is removed first thing in the destructor, because EscapeKey uses Root().
  qApp->installEventFilter(escapeFilter_);
  screenSaver_ = new TScreenSaverBlock(this);
  // The screen saver stays blocked exactly as long as the Play button is checked.
  connect(sbPlay1, &QToolButton::toggled, screenSaver_, &TScreenSaverBlock::SetBlocked);
  // The error report names the window it was raised under.
  SetCaptionQuery([this](QStringList& lines) {
    // The list's address travels as LParam; event() appends the window title to it.
    SendMessage(this, WM_GETCAPTION, 0, reinterpret_cast<intptr_t>(&lines));
  });

  // The project, bound to the tree's first item.
  TTreeNode* root = tree_.addChild(nullptr, QStringLiteral("???"));
  // Project is a plain pointer; the destructor nulls it before clearing the tree.
  Project = TTreeNodeData::BindNew(std::make_unique<TProjectNode>(QStringLiteral("Project"), root));
  // Root() and THost::Root dereference root_, so nothing may call them before this line.
  root_ = std::make_unique<TProjectRoot>(*Project);
  Root().SetBackColor(kDisplayColor);
  // The timeline needs root_ and the panels; the command groups need the timeline (Drops takes its
  // pGraph); BuildMenus fills the action table that BuildCommands creates.
  BuildTimeline();
  BuildCommands();
  BuildMenus();

  // The size it keeps where the desktop does not maximise windows (or when restored).
  const QRect avail = screen()->availableGeometry();
  // On a 1366x720 available area, for example, the restored size is 1024x720.
  resize(std::min(kNormalWidth, avail.width()), std::min(kNormalHeight, avail.height()));
  setWindowState(windowState() | Qt::WindowMaximized);

  // Started last, once every group exists.
  commands_.Project->NewProject();
}

TMainForm::~TMainForm() {
  // Set first so any refresh or relayout triggered during teardown does nothing.
  Closing = true;
  // The error report no longer asks this window for its caption.
  SetCaptionQuery(nullptr);
  qApp->removeEventFilter(escapeFilter_);
  commands_.Help.reset();
  commands_.Drops.reset();
  commands_.Display.reset();
  commands_.Export.reset();
  commands_.Play.reset();
  commands_.Sound.reset();
  commands_.Project.reset();
  commands_.Objects.reset();
  commands_.Tools.reset();
  // The timeline and the view reach into the tree: they go before it.
  delete Timeline;
  Timeline = nullptr;
  // The tree group goes only after the timeline, which reaches into the tree.
  commands_.Tree.reset();
  Project = nullptr;
  // The tree items are cleared last, after everything that could reach them is gone.
  tree_.clear();
}

void TMainForm::BuildTimeline() {
  Timeline = new TTimeline(this);
  // Created hidden; Attach gets pTimeline as the host panel.
  Timeline->hide();
  TTimelineContext context;
  context.HostPanel = pTimeline;
  // A starting value; RefreshControls resets it from the project's frame count.
  context.MaxFrames = 1000;
  context.Root = root_.get();
  context.EditorPanel = pEditorPanel;
  context.DisplayPanel = pDisplay;
  context.BottomPanel = pBottom;
  context.ShowSecond = true;
  context.ZoomLevel = 1.0;
  context.OnFramePosition = [this](int32_t frame, Extended seconds) {
    // The frame position shows only while the window is visible; the cursor position always shows.
    if (isVisible()) SetStatus(0, frameText(QStringLiteral("Frame:"), frame, seconds));
  };
  context.OnCursorPosition = [this](int32_t frame, Extended seconds) {
    SetStatus(1, frameText(QStringLiteral("Cursor:"), frame, seconds));
  };
  Timeline->Attach(context, this, this, TCreateObjectEvent(), TreeView1);
}

void TMainForm::BuildCommands() {
  // Created before any group, since THost::Actions dereferences it.
  Actions = new TActionTable(this);
  // Created after root_ and Timeline, which it reaches on demand.
  host_ = std::make_unique<THost>(*this);
  TMainCommands& c = commands_;
  c.Tree = std::make_unique<TTreeCommands>(
      *host_, tree_, TTreeControls{TreeView1, pmTree, sbArrange, sbAdjust, VideoImage});
  c.Display = std::make_unique<TDisplayCommands>(
      *host_,
      TDisplayControls{pBackground, pDisplay, VideoImage, pbCPULevel, pmDisplay, Zoomlevel1});
  // Tree and Display are built first because Objects, Project, Export and Drops hold references to
  // them.
  c.Objects = std::make_unique<TObjectCommands>(*host_, *c.Tree, *c.Display);
  c.Project = std::make_unique<TProjectCommands>(*host_, *c.Tree, *c.Display);
  c.Play = std::make_unique<TPlayCommands>(
      *host_, TPlayControls{sbFirst1, sbPlay1, sbStop1, sbLast1, VideoImage});
  // The third status panel, made in BuildControls, which must therefore run first.
  c.Sound = std::make_unique<TSoundCommands>(*host_, statusPanels_[2]);
  // Play must exist before Export, which takes its SequenceLink.
  c.Export = std::make_unique<TExportCommands>(*host_, *c.Tree, *c.Display, c.Play->SequenceLink);
  c.Tools = std::make_unique<TToolCommands>(*host_);
  c.Help = std::make_unique<THelpCommands>(*host_);
  c.Drops = std::make_unique<TDropCommands>(*host_, *c.Tree,
                                            TDropTargets{pBackground, TreeView1, Timeline->pGraph});
}

// The menus hold the groups' rows, and the tool buttons run them.
void TMainForm::BuildMenus() {
  TActionTable& t = *Actions;
  QMenuBar* bar = menuBar();
  auto top = [&](const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  File1 = top("File1", QStringLiteral("File"));
  t.Place(File1, {"Newproject1", "Openproject1", "Saveproject1", "Saveas1", "Closeproject1", "",
                  "Export1"});
  // The order of the calls is the menu order: "Other exports" comes after Export1 and before
  // Exit1.
  Otherexports1 = makeMenu(File1, "Otherexports1", QStringLiteral("Other exports"));
  t.Place(Otherexports1, {"ExportClipBMP", "WriteWAV1", "Extractaudio1"});
  t.Place(File1, {"", "Exit1"});

  Edit1 = top("Edit1", QStringLiteral("Edit"));
  t.Place(Edit1, {"Addvideo1", "Projectproperty1"});
  Find1 = makeMenu(Edit1, "Find1", QStringLiteral("Find"));
  t.Place(Find1, {"miFindStartingPoint", "miFindEndingPoint"});
  Preference1 = makeMenu(Edit1, "Preference1", QStringLiteral("Preference"));
  t.Place(Preference1, {"Backgroundcolorvideo1", "Defaultbackgroundcolor1"});

  Tools1 = top("Tools1", QStringLiteral("Tools"));
  t.Place(Tools1, {"AnalogCapture1", "Videocodecs1", "Aviheaderextractor1"});
  Help1 = top("Help1", QStringLiteral("Help"));
  t.Place(Help1, {"Contents1", "Checkupdateautomatically1", "Checkupdate1", "emailme1", "mnWebsite",
                  "About1"});

  t.Place(pmTree, {"Expandall1", "Collapseall1", "", "Beginposition1", "Endposition1", "",
                   "Sealed1", "Delete1", "Property2"});
  t.Place(Placement1, {"Centered1", "Fittowindow1", "Moveable1"});
  t.Place(Zoomlevel1, {"N25percent1", "N50percent1", "N100percent1", "N200percent1"});
  t.Place(pmDisplay, {"", "Default1"});

  const std::pair<const char*, QToolButton*> buttons[] = {{"Newproject1", sbNewProj1},
                                                          {"Openproject1", sbOpenProj1},
                                                          {"Saveproject1", sbSaveProj1},
                                                          {"Projectproperty1", sbProjProp1},
                                                          {"Export1", sbExport},
                                                          {"Addvideo1", sbAddVideo},
                                                          {"sbAddEffect", sbAddEffect},
                                                          {"sbRange", sbRange},
                                                          {"sbProp", sbProp},
                                                          {"sbArrange", sbArrange},
                                                          {"sbAdjust", sbAdjust},
                                                          {"sbUp", sbUp},
                                                          {"sbDown", sbDown},
                                                          {"sbFirst1", sbFirst1},
                                                          {"sbPlay1", sbPlay1},
                                                          {"sbStop1", sbStop1},
                                                          {"sbLast1", sbLast1}};
  // Each tool button is bound to the action row of the given name, so the button runs that row.
  for (const auto& [row, button] : buttons) t.Row(QString::fromLatin1(row)).Button(button);

  // Each menu shows what is enabled as it opens.
  for (QMenu* m : {File1, Otherexports1, Edit1, Find1, Preference1, Tools1, Help1, pmTree})
    connect(m, &QMenu::aboutToShow, this, [this] { Actions->Update(); });
}

void TMainForm::BuildControls() {
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  toolbar->setMovable(false);
  addToolBar(Qt::TopToolBarArea, toolbar);
  sbNewProj1 = makeButton(toolbar, "sbNewProj1", QStringLiteral("New"),
                          QStringLiteral("Create a new project"));
  sbOpenProj1 =
      makeButton(toolbar, "sbOpenProj1", QStringLiteral("Open"), QStringLiteral("Open project"));
  sbSaveProj1 =
      makeButton(toolbar, "sbSaveProj1", QStringLiteral("Save"), QStringLiteral("Save project"));
  sbProjProp1 = makeButton(toolbar, "sbProjProp1", QStringLiteral("Set"),
                           QStringLiteral("Set project property"));
  sbExport = makeButton(toolbar, "sbExport", QStringLiteral("Write"),
                        QStringLiteral("Write video output"));
  for (QToolButton* b : {sbNewProj1, sbOpenProj1, sbSaveProj1, sbProjProp1, sbExport})
    toolbar->addWidget(b);
  toolbar->addSeparator();
  sbAddVideo = makeButton(toolbar, "sbAddVideo", QStringLiteral("Add video"));
  sbAddEffect = makeButton(toolbar, "sbAddEffect", QStringLiteral("Add effect"));
  sbRange = makeButton(toolbar, "sbRange", QStringLiteral("Range"));
  sbProp = makeButton(toolbar, "sbProp", QStringLiteral("Property"));
  for (QToolButton* b : {sbAddVideo, sbAddEffect, sbRange, sbProp}) toolbar->addWidget(b);
  toolbar->addSeparator();
  sbArrange = makeButton(toolbar, "sbArrange", QStringLiteral("Arrange"), QString(), true);
  sbAdjust = makeButton(toolbar, "sbAdjust", QStringLiteral("Rubber band"), QString(), true);
  // A QButtonGroup is exclusive by default, so at most one of the two checkable mode buttons is
  // checked; Arrange starts checked.
  auto* modes = new QButtonGroup(this);
  modes->addButton(sbArrange);
  modes->addButton(sbAdjust);
  sbArrange->setChecked(true);
  toolbar->addWidget(sbArrange);
  toolbar->addWidget(sbAdjust);
  toolbar->addSeparator();
  pbCPULevel = new TCpuMeter(toolbar);
  pbCPULevel->setObjectName(QStringLiteral("pbCPULevel"));
  pbCPULevel->setFixedSize(12, 24);
  toolbar->addWidget(pbCPULevel);

  // Left: the project tree with the move buttons.
  pLeft = new QWidget;
  pLeft->setObjectName(QStringLiteral("pLeft"));
  pLeft->setMinimumWidth(kLeftMinWidth);
  auto* left = new QVBoxLayout(pLeft);
  left->setContentsMargins(2, 2, 2, 2);
  TreeView1 = new TTreeItemView(pLeft);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->header()->hide();
  // Owned by the window and filled in BuildMenus; TTreeCommands receives it with the tree.
  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  left->addWidget(TreeView1);
  auto* moveRow = new QHBoxLayout;
  sbUp = makeButton(pLeft, "sbUp", QStringLiteral("Up"));
  sbDown = makeButton(pLeft, "sbDown", QStringLiteral("Down"));
  moveRow->addWidget(sbUp);
  moveRow->addWidget(sbDown);
  moveRow->addStretch();
  left->addLayout(moveRow);

  // Right: the display on its background, with the play buttons under it.
  pTop = new QWidget;
  pTop->setObjectName(QStringLiteral("pTop"));
  auto* topLayout = new QVBoxLayout(pTop);
  topLayout->setContentsMargins(0, 0, 0, 0);
  pBackground = new QWidget(pTop);
  pBackground->setObjectName(QStringLiteral("pBackground"));
  setPanelColor(pBackground, kDefaultVideoBackground);
  pmDisplay = new QMenu(this);
  pmDisplay->setObjectName(QStringLiteral("pmDisplay"));
  Placement1 = makeMenu(pmDisplay, "Placement1", QStringLiteral("Placement"));
  Zoomlevel1 = makeMenu(pmDisplay, "Zoomlevel1", QStringLiteral("Zoom level"));
  pBackground->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pBackground, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmDisplay->popup(pBackground->mapToGlobal(p)); });
  // pBackground gets no layout, so nothing here sizes pDisplay; the splitter and resize handlers
  // call UpdateDisplayLayout to place it.
  pDisplay = new QWidget(pBackground);
  pDisplay->setObjectName(QStringLiteral("pDisplay"));
  setPanelColor(pDisplay, kDisplayColor);
  auto* displayLayout = new QVBoxLayout(pDisplay);
  displayLayout->setContentsMargins(0, 0, 0, 0);
  VideoImage = new TImagePanel(pDisplay);
  VideoImage->setObjectName(QStringLiteral("VideoImage"));
  // A click on the picture gives it the keys: Delete there deletes the selected node.
  VideoImage->setFocusPolicy(Qt::ClickFocus);
  displayLayout->addWidget(VideoImage);
  // Stretch 1 gives all spare height to the background, and the play row keeps its natural height.
  topLayout->addWidget(pBackground, 1);
  auto* playRow = new QHBoxLayout;
  sbFirst1 = makeButton(pTop, "sbFirst1", QStringLiteral("|<"));
  // Play and Stop are checkable; the checked state of Play is what IsPlaying, the screen saver
  // block and closeEvent read as playing.
  sbPlay1 = makeButton(pTop, "sbPlay1", QStringLiteral("Play"), QString(), true);
  sbStop1 = makeButton(pTop, "sbStop1", QStringLiteral("Stop"), QString(), true);
  sbLast1 = makeButton(pTop, "sbLast1", QStringLiteral(">|"));
  playRow->addStretch();
  for (QToolButton* b : {sbFirst1, sbPlay1, sbStop1, sbLast1}) playRow->addWidget(b);
  playRow->addStretch();
  topLayout->addLayout(playRow);

  auto* upper = new QSplitter(Qt::Horizontal);
  upper->setObjectName(QStringLiteral("Splitter1"));
  upper->addWidget(pLeft);
  upper->addWidget(pTop);
  // Only pTop stretches, so widening the window widens the display while the tree keeps its width.
  upper->setStretchFactor(1, 1);
  // commands_.Display is only created later, in BuildCommands; the lambda reads it when the
  // splitter moves, after construction.
  connect(upper, &QSplitter::splitterMoved, this,
          [this] { commands_.Display->UpdateDisplayLayout(); });

  // Bottom: the timeline's host and the key-point editor's panel.
  pBottom = new QWidget;
  pBottom->setObjectName(QStringLiteral("pBottom"));
  pBottom->setMinimumHeight(kBottomMinHeight);
  auto* bottom = new QHBoxLayout(pBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  pTimeline = new QWidget(pBottom);
  pTimeline->setObjectName(QStringLiteral("pTimeline"));
  auto* host = new QVBoxLayout(pTimeline);
  host->setContentsMargins(0, 0, 0, 0);
  pEditorPanel = new QWidget(pBottom);
  pEditorPanel->setObjectName(QStringLiteral("pEditorPanel"));
  // Hidden at first; the timeline context passes it on as the editor panel.
  pEditorPanel->hide();
  bottom->addWidget(pTimeline, 1);
  bottom->addWidget(pEditorPanel);

  auto* whole = new QSplitter(Qt::Vertical, this);
  whole->setObjectName(QStringLiteral("SplitterBottom"));
  whole->addWidget(upper);
  whole->addWidget(pBottom);
  whole->setStretchFactor(0, 1);
  // The upper part starts at 600 and the bottom at 210; with stretch only on the upper part, extra
  // height goes there.
  whole->setSizes({600, kBottomHeight});
  setCentralWidget(whole);

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  // Panels 0 and 1 (frame and cursor) keep at least 220 pixels each; panel 2 stretches over the
  // rest.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setMinimumWidth(i < 2 ? 220 : 100);
    StatusBar1->addWidget(panel, i < 2 ? 0 : 1);
    statusPanels_ << panel;
  }
}

// ---- Showing

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Display and Help start on the first show only; later shows just pass on to the base class.
  if (shown_) return;
  shown_ = true;
  guarded([&] {
    commands_.Display->Start();
    RefreshControls(false);
    commands_.Help->Start();
  });
}

void TMainForm::BringToFront() {
  // A minimised window is restored first, or raising it would show nothing.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::HoldAboutForm(QDialog* about) {
  commands_.Help->HoldAboutForm(about);
}

QString TMainForm::StatusText(int panel) const {
  // An out-of-range panel gives an empty string.
  return panel >= 0 && panel < statusPanels_.size() ? statusPanels_[panel]->text() : QString();
}

void TMainForm::SetStatus(int panel, const QString& text) {
  // An out-of-range panel is ignored.
  if (panel >= 0 && panel < statusPanels_.size()) statusPanels_[panel]->setText(text);
}

// ---- The project

void TMainForm::RefreshControls(bool render) {
  // Nothing is refreshed once closing has begun.
  if (Closing) return;
  TDisplayCommands& display = *commands_.Display;
  Root().Refresh(commands_.Tree->ImageCount());
  display.ClearPicture();
  const int32_t frames = Root().FrameCount();
  // A count below 1 becomes 0: an empty project has no frames on the timeline.
  Timeline->SetMaxFrames(frames >= 1 ? frames : 0);
  display.ZoomChange();
  Actions->Update();
  // Relayout and rendering happen only when the project has frames.
  if (Root().HasFrames()) {
    display.UpdateDisplayLayout();
    // Queued rather than called, so the frame renders from event() after the current work returns.
    if (render) PostMessage(this, WM_RENDERFRAME);
  }
}

void TMainForm::SelectNode(TTreeNodeData* node) {
  Root().SelectNode(node);
}

void TMainForm::EnableControls(bool enable) {
  for (QWidget* w : {pEditorPanel, pLeft}) w->setEnabled(enable);
  // Only the menu bar's top-level entries are disabled; Actions->SetBlocked covers the rows.
  for (QAction* menu : menuBar()->actions()) menu->setEnabled(enable);
  Actions->SetBlocked(!enable);
  // On disable the work ends here; on enable the local editor's selection and the action states
  // are brought up to date.
  if (!enable) return;
  if (TLocalEditorForm* editor = Timeline->LocalEditor()) editor->RefreshSelection();
  Actions->Update();
}

void TMainForm::FrameStatusCallback(const TFrameNotify& info) {
  const Extended fps = Root().FPS();
  // At 25 fps, frame 50 shows 2 seconds; with an fps of 0 the seconds are 0 and the timeline
  // cursor is not moved.
  SetStatus(0, frameText(QStringLiteral("Frame:"), info.Frame, fps == 0 ? 0 : info.Frame / fps));
  if (fps != 0 && !info.NoCursorMove) Timeline->SetFramePos(info.Frame);
  // While playing, the timeline scrolls to keep the cursor in view.
  if (sbPlay1->isChecked()) Timeline->KeepCursorVisible();
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // The display is laid out anew unless closing, when the groups may be going away.
  if (!Closing) commands_.Display->UpdateDisplayLayout();
}

// ---- Messages

bool TMainForm::event(QEvent* e) {
  TMessageEvent* m = AsMessage(e);
  // Events other than the window's private messages go to the base class.
  if (!m) return QMainWindow::event(e);
  m->Take();
  guarded([&] {
    switch (m->Msg()) {
      case WM_RENDERFRAME:
        commands_.Display->RenderCurrentFrame();
        break;
      case WM_GOTOFRAME:
        commands_.Display->GotoFrame(m->LParam);
        break;
      case WM_GETCAPTION:
        // LParam holds the address of the QStringList the caption query sent; a zero LParam is
        // ignored.
        if (m->LParam) reinterpret_cast<QStringList*>(m->LParam)->append(windowTitle());
        break;
      default:
        break;
    }
  });
  // Every private message counts as handled, even one the switch does not know.
  return true;
}

// ---- The timeline's questions

bool TMainForm::IsPlaying() {
  return sbPlay1->isChecked();
}

bool TMainForm::IsRubberBand() {
  return commands_.Tree->IsRubberBand();
}

void TMainForm::RefreshProject() {
  RefreshControls(false);
}

void TMainForm::LocateSelected(bool atEnd) {
  commands_.Tree->LocateSelected(atEnd);
}

void TMainForm::DeleteSelected() {
  commands_.Tree->DeleteSelected(false);
}

void TMainForm::ShowProperties() {
  commands_.Objects->ShowNodeProperties(true);
}

void TMainForm::ShowMovieRange() {
  commands_.Objects->ShowMovieRange();
}

void TMainForm::SelectTreeNode(TTreeNodeData* node) {
  SelectNode(node);
}

// ---- Keys and closing

bool TMainForm::EscapeKey(QWidget* receiver) {
  // EscapePressed is set for every press the filter passes on, before any check.
  EscapePressed = true;
  // Escape in another window, or with nothing running, returns false so the key goes on as usual.
  if (receiver->window() != this || !Root().IsBusy()) return false;
  if (ui().messageBox(QStringLiteral("Stop the process?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) == mrOk)
    Root().StopPlayback();
  // The press is used up whether the user chose OK or Cancel.
  return true;
}

void TMainForm::closeEvent(QCloseEvent* e) {
  bool canClose = false;
  guarded([&] {
    // Set first so that refreshes caused by the pending messages or by stopping do nothing.
    Closing = true;
    ui().processMessages();
    Root().StopPlayback();
    // The close is refused while Play is still checked after the stop, or when closing the project
    // is not confirmed.
    canClose = !sbPlay1->isChecked() && commands_.Project->ConfirmCloseProject(true);
    // The transitions let go of their clips only once the close goes ahead: a refused close
    // leaves the project exactly as it was.
    if (canClose) {
      Root().DetachTransitions();
      Root().Clear();
    }
  });
  if (canClose) {
    e->accept();
    return;
  }
  // A refused close clears Closing so the window goes on working.
  Closing = false;
  e->ignore();
}

}  // namespace kv
