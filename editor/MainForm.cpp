/*
 * The editor's main window, which lays out the toolbar, project tree, display and timeline panels
 * and wires the menu and button commands through the TActionTable rows. The constructor runs in a
 * fixed order: BuildControls, then BuildCommands, then BuildMenus, then the project, tree model
 * and timeline, then the command groups' Install calls, and last NewProject. Frames reach the
 * display through posted WM_RENDERFRAME messages, which RenderCurrentFrame coalesces; it retries
 * through renderLater_ while the project is busy. The Closing flag and selecting_ are shared state
 * that stop handlers from acting during teardown or from feeding a tree selection back into
 * itself. Dropped .avi files are routed to the display, tree or timeline by the widget that
 * received them.
 */
#include "editor/MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "editor/ActionTable.h"
#include "editor/CommandHost.h"
#include "editor/CpuMeter.h"
#include "editor/EditorMessages.h"
#include "editor/EditorSettings.h"
#include "editor/FormControls.h"
#include "editor/HelpCommands.h"
#include "editor/MyErrorDlg.h"
#include "editor/MyLocalEditor.h"
#include "editor/MyTimeline.h"
#include "editor/ScreenSaver.h"
#include "editor/ToolCommands.h"
#include "editor/TreeIcons.h"
#include "editor/TreeModel.h"
#include "media/ErrorReport.h"
#include "media/Globals.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyMovieNode.h"

namespace kv {

namespace {

// The window title; WM_GETCAPTION reports the title as it stands, not this constant.
const QString kCaption = QStringLiteral("Kinovanta");
const QString kConfirmation = QStringLiteral("Confirmation");
const QString kDroppedPrefix = QStringLiteral("Dropped: ");

// The display panel's own colour, which the project's canvas starts with.
constexpr TColor kDisplayColor = 0x000000;
// How soon a render that found the project busy looks again.
constexpr int kBusyRetryMs = 40;
// The splitters' limits: the left pane's minimum width, the bottom pane's starting height (paired
// with 600 for the upper part in BuildControls) and its minimum height.
constexpr int kLeftMinWidth = 195;
constexpr int kBottomHeight = 210;
constexpr int kBottomMinHeight = 66;
// The restored window size, clamped to the screen's available area in the constructor before the
// window is maximised.
constexpr int kNormalWidth = 1024;
constexpr int kNormalHeight = 768;

// The refusal shown when a dropped movie would go into a sealed folder.
QString sealedText(const QString& itemText) {
  return QStringLiteral("Can not insert new child. ") + itemText + QStringLiteral(" is sealed!");
}

// For example "Frame:", 120 and 4.8 s give "Frame:120", three spaces, then FormatTimeMs's text for
// 4.8.
QString frameText(const QString& label, int32_t frame, Extended seconds) {
  return label + QString::number(frame) + QStringLiteral("   ") + FormatTimeMs(seconds);
}

// Escape reaches the main window from wherever the user pressed it. The filter acts on the
// first delivery of each key press only (Qt hands an unhandled key on to the parents). A press
// that asked to stop running work is used up: the question may have moved the focus, and the
// parents must not take the same press for a new one.
class EscapeKeyFilter : public QObject {
 public:
  explicit EscapeKeyFilter(TMainForm* form) : QObject(form), form_(form) {}

  // Installed on qApp, so it sees every object's key presses, including each re-delivery of an
  // unhandled press to the parents.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    auto* w = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat() || !w) return false;
    QWidget* focus = QApplication::focusWidget();
    // With a focus widget, only the delivery to that widget counts. With none, only the delivery
    // to a top-level window counts. For example, Escape in the tree is acted on once, when the
    // tree has focus, and not again when its parents receive it.
    if (focus ? w != focus : !w->isWindow()) return false;
    bool asked = false;
    guarded([&] { asked = form_->EscapeKey(w); });
    // True only when EscapeKey asked the question, which consumes the press.
    return asked;
  }

 private:
  TMainForm* form_;
};

}  // namespace

// The window as its command groups see it.
class TMainForm::THost final : public TCommandHost {
 public:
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

// ---- TImagePanel

void TImagePanel::paintEvent(QPaintEvent*) {
  // An empty picture paints black; otherwise the image is scaled onto the whole panel, whatever
  // its own size.
  QPainter p(this);
  if (Picture.empty())
    p.fillRect(rect(), Qt::black);
  else
    p.drawImage(rect(), Picture.asImage());
}

// ---- Creation

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(kCaption);
  Closing = false;
  // The buttons first: the table of commands binds them to their menu items.
  BuildControls();
  BuildCommands();
  BuildMenus();

  // Escape from anywhere; the screen saver stays away while the preview plays.
  escapeFilter_ = new EscapeKeyFilter(this);
  qApp->installEventFilter(escapeFilter_);
  screenSaver_ = new TScreenSaverBlock(this);
  // The screen saver stays blocked for exactly as long as the play button is checked.
  connect(sbPlay1, &QToolButton::toggled, screenSaver_, &TScreenSaverBlock::SetBlocked);
  // The error report names the window it was raised under.
  SetCaptionQuery([this](QStringList& lines) {
    // The address of the caller's list travels in LParam; event() appends the window title to it
    // on WM_GETCAPTION.
    SendMessage(this, WM_GETCAPTION, 0, reinterpret_cast<intptr_t>(&lines));
  });

  ErrorDlg = new TErrorDlg(this);
  // The bitmap stays empty until RefreshControls sizes it to the display.
  FrameBitmap.setSize(0, 0);
  VideoImage->Picture.assign(FrameBitmap);

  // The project, bound to the tree's first item.
  TTreeNode* root = tree_.addChild(nullptr, QStringLiteral("???"));
  Project = TTreeNodeData::BindNew(std::make_unique<TProjectNode>(QStringLiteral("Project"), root));
  root_ = std::make_unique<TProjectRoot>(*Project);
  // Whoever selects a node (the tree, the timeline, a command), the tree shows it selected, so
  // the commands that act on the tree's item act on the node shown selected.
  Project->OnSelectNode = [this](TTreeNodeData* node) {
    ShowSelectionInTree(node);
    UpdateSelectionControls();
  };
  // The project's canvas starts with the same colour as pDisplay.
  Root().SetBackColor(kDisplayColor);
  Project->KindImage = NodeKindImage;
  treeImages_ = BuildTreeImages(FolderIcons(), EffectIcons());
  treeModel_ = new TTreeItemModel(tree_, this);
  treeModel_->setImages(treeImages_);
  TreeView1->setModel(treeModel_);
  // TreeView1Change turns the view's current item into the project's selection; selecting_ keeps
  // that from coming back through OnSelectNode.
  connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { guarded([&] { TreeView1Change(current); }); });
  InstallTreeEditing();
  SelectNode(nullptr);
  TreeView1->setCurrentIndex(treeModel_->indexOf(root));
  ExpandItem(root);

  LastRenderedFrame = -1;
  Rendering = false;
  // A single-shot retry, started only by RenderCurrentFrame when the project is busy; each timeout
  // posts one more render request.
  renderLater_.setSingleShot(true);
  renderLater_.setInterval(kBusyRetryMs);
  connect(&renderLater_, &QTimer::timeout, this, [this] { PostMessage(this, WM_RENDERFRAME); });

  // The timeline stays hidden as a window; Attach places its parts in the host, editor and bottom
  // panels named in context. MaxFrames is replaced by RefreshControls with the project's real
  // frame count.
  Timeline = new TTimeline(this);
  Timeline->hide();
  TTimelineContext context;
  context.HostPanel = pTimeline;
  context.MaxFrames = 1000;
  context.Project = Project;
  context.EditorPanel = pEditorPanel;
  context.DisplayPanel = pDisplay;
  context.BottomPanel = pBottom;
  context.ShowSecond = true;
  context.ZoomLevel = 1.0;
  context.OnFramePosition = [this](int32_t f, Extended s) { OnFramePosition(f, s); };
  context.OnCursorPosition = [this](int32_t f, Extended s) { OnCursorPosition(f, s); };
  TimelineGraph = Timeline->pGraph;
  Timeline->Attach(context, this, this, TCreateObjectEvent(), TreeView1);
  // The command groups attach handlers to rows that BuildMenus has already added, so they must run
  // after it.
  InstallObjectCommands();
  InstallExportCommands();
  InstallRangeCommands();
  // Both sbAdjust and sbArrange also run sbArrangeClick as commands; this connection only switches
  // the track drawer's mode and closes the key-point editor.
  connect(sbAdjust, &QToolButton::toggled, this, [this](bool on) {
    if (Timeline->TrackDraw()) Timeline->TrackDraw()->RubberBandMode = on;
    // Leaving rubber-band mode (arrange, a new or opened project) closes the key-point editor.
    if (!on)
      if (TLocalEditorForm* editor = Timeline->LocalEditor()) editor->CloseObject();
    Timeline->RequestRepaint();
  });

  // The size it keeps where the desktop does not maximise windows (or when restored).
  const QRect avail = screen()->availableGeometry();
  resize(std::min(kNormalWidth, avail.width()), std::min(kNormalHeight, avail.height()));
  // Resizing first gives the window the size it returns to when it is restored from maximised.
  setWindowState(windowState() | Qt::WindowMaximized);

  // These widgets take file drops, which eventFilter routes by the widget that receives them.
  for (QWidget* target : {pBackground, TreeDropArea(), TimelineGraph}) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
  }
  TreeView1->setAcceptDrops(true);
  pDisplay->installEventFilter(this);
  VideoImage->installEventFilter(this);
  cpuUsage_ = std::make_unique<TCpuUsage>();

  // NewProject runs last because it needs the timeline, the tree model and the action table.
  NewProject();
}

TMainForm::~TMainForm() {
  // Closing goes up first, so RefreshControls, UpdateDisplayLayout, RenderCurrentFrame and
  // TreeView1Change all return early while the parts are torn down.
  Closing = true;
  renderLater_.stop();
  commands_.Help.reset();
  SetCaptionQuery(nullptr);
  // The project must not call back into a window that is being destroyed.
  if (Project) Project->OnSelectNode = nullptr;
  // Every filter installed in the constructor is removed before the widgets it watches go.
  qApp->removeEventFilter(escapeFilter_);
  for (QWidget* target : {pBackground, TreeDropArea(), TimelineGraph}) {
    target->removeEventFilter(this);
    target->setAcceptDrops(false);
  }
  pDisplay->removeEventFilter(this);
  VideoImage->removeEventFilter(this);
  tmCUPUsage.stop();
  // The timeline and the view reach into the tree: they go before it.
  delete Timeline;
  Timeline = nullptr;
  TreeView1->setModel(nullptr);
  delete treeModel_;
  treeModel_ = nullptr;
  // The pointer is cleared before tree_.clear() so nothing reaches the project through the form
  // afterwards.
  Project = nullptr;
  tree_.clear();
}

void TMainForm::BuildCommands() {
  // The table comes first: THost::Actions() returns it, and the command groups below are built on
  // the host.
  Actions = new TActionTable(this);
  host_ = std::make_unique<THost>(*this);
  commands_.Tools = std::make_unique<TToolCommands>(*host_);
  commands_.Help = std::make_unique<THelpCommands>(*host_);
}

// The rules given to rows are evaluated by Actions->Update, which the menus call as they open.
void TMainForm::BuildMenus() {
  TActionTable& t = *Actions;
  QMenuBar* bar = menuBar();
  auto top = [&](const char* name, const QString& caption) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  // Rules several commands share.
  const TCommandRule hasFrames = [this] { return ProjectHasFrames(); };
  const TCommandRule nodeSelected = [this] { return Root().SelectedNode() != nullptr; };

  File1 = top("File1", QStringLiteral("File"));
  Newproject1 = t.Add(File1, "Newproject1", "New project")
                    .Handler([this] { sbNewProj1Click(); })
                    .Button(sbNewProj1);
  Openproject1 = t.Add(File1, "Openproject1", "Open project...")
                     .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_O))
                     .Handler([this] { sbOpenProj1Click(); })
                     .Button(sbOpenProj1);
  Saveproject1 = t.Add(File1, "Saveproject1", "Save project")
                     .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_S))
                     .Handler([this] { sbSaveProj1Click(); })
                     .Button(sbSaveProj1);
  Saveas1 = t.Add(File1, "Saveas1", "Save project as...").Handler([this] { SaveProjectAs(); });
  Closeproject1 =
      t.Add(File1, "Closeproject1", "Close project").Handler([this] { sbNewProj1Click(); });
  File1->addSeparator();
  // Tree labels are never edited in place here, so Ctrl+X is always the export.
  Export1 = t.Add(File1, "Export1", "Export as Video...")
                .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_X))
                .Rule(hasFrames)
                .Button(sbExport);
  Otherexports1 = makeMenu(File1, "Otherexports1", QStringLiteral("Other exports"));
  // Rows added here without a handler, such as this one, Export1 and Projectproperty1, get theirs
  // from InstallExportCommands and the other Install calls.
  ExportClipBMP = t.Add(Otherexports1, "ExportClipBMP", "Export clips as bitmaps").Rule(hasFrames);
  WriteWAV1 = t.Add(Otherexports1, "WriteWAV1", "Export audio only")
                  .Handler([this] { WriteWAV1Click(); })
                  .Rule(hasFrames);
  Extractaudio1 = t.Add(Otherexports1, "Extractaudio1", "Extract a movie audio")
                      .Handler([this] { Extractaudio1Click(); })
                      .Rule([this] {
                        // Enabled only when the selected node is a movie that reports a sound
                        // track.
                        auto* movie = dynamic_cast<TMovieNode*>(Root().SelectedNode());
                        return movie && movie->HasSoundTrack();
                      });
  File1->addSeparator();
  Exit1 = t.Add(File1, "Exit1", "Exit").Handler([this] { Exit1Click(); });

  Edit1 = top("Edit1", QStringLiteral("Edit"));
  Addvideo1 = t.Add(Edit1, "Addvideo1", "Add video")
                  .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_P))
                  .Button(sbAddVideo);
  Projectproperty1 = t.Add(Edit1, "Projectproperty1", "Project settings").Button(sbProjProp1);
  Find1 = makeMenu(Edit1, "Find1", QStringLiteral("Find"));
  miFindStartingPoint = t.Add(Find1, "miFindStartingPoint", "Selected object's starting point")
                            .Handler([this] { LocateSelected(false); })
                            .Rule(nodeSelected);
  miFindEndingPoint = t.Add(Find1, "miFindEndingPoint", "Selected object's ending point")
                          .Handler([this] { LocateSelected(true); })
                          .Rule(nodeSelected);
  Preference1 = makeMenu(Edit1, "Preference1", QStringLiteral("Preference"));
  Backgroundcolorvideo1 =
      t.Add(Preference1, "Backgroundcolorvideo1", "Custom background color").Handler([this] {
        Backgroundcolorvideo1Click();
      });
  Defaultbackgroundcolor1 =
      t.Add(Preference1, "Defaultbackgroundcolor1", "Default background color").Handler([this] {
        Defaultbackgroundcolor1Click();
      });

  Tools1 = top("Tools1", QStringLiteral("Tools"));
  // Place puts rows created by the Tools and Help command groups in BuildCommands into these
  // menus, by name.
  t.Place(Tools1, {"AnalogCapture1", "Videocodecs1", "Aviheaderextractor1"});
  Help1 = top("Help1", QStringLiteral("Help"));
  t.Place(Help1, {"Contents1", "Checkupdateautomatically1", "Checkupdate1", "emailme1", "mnWebsite",
                  "About1"});

  pmTree = new QMenu(this);
  pmTree->setObjectName(QStringLiteral("pmTree"));
  Expandall1 = t.Add(pmTree, "Expandall1", "Expand all");
  Collapseall1 = t.Add(pmTree, "Collapseall1", "Collapse all");
  pmTree->addSeparator();
  Beginposition1 = t.Add(pmTree, "Beginposition1", "Begin position")
                       .Handler([this] { LocateSelected(false); })
                       .Rule(nodeSelected);
  Endposition1 = t.Add(pmTree, "Endposition1", "End position")
                     .Handler([this] { LocateSelected(true); })
                     .Rule(nodeSelected);
  pmTree->addSeparator();
  Sealed1 = t.Add(pmTree, "Sealed1", "Sealed");
  Sealed1->setCheckable(true);
  Delete1 = t.Add(pmTree, "Delete1", "Delete");
  Property2 = t.Add(pmTree, "Property2", "Property");

  // The display's menu works while the preview plays: a change of placement stops it.
  pmDisplay = new QMenu(this);
  pmDisplay->setObjectName(QStringLiteral("pmDisplay"));
  Placement1 = makeMenu(pmDisplay, "Placement1", QStringLiteral("Placement"));
  // Each zoom or placement item works while the table is blocked and calls ZoomChange, which stops
  // playback before laying out again.
  auto zoomEntry = [&](QMenu* menu, const char* name, const QString& caption) {
    QAction* a = t.Add(menu, name, caption).WhileBlocked();
    a->setCheckable(true);
    t.Row(name).Handler([this, a] { ZoomChange(a); });
    return a;
  };
  Centered1 = zoomEntry(Placement1, "Centered1", QStringLiteral("Centered"));
  Fittowindow1 = zoomEntry(Placement1, "Fittowindow1", QStringLiteral("Fit to window"));
  Moveable1 =
      zoomEntry(Placement1, "Moveable1", QStringLiteral("Moveable ---> [Ctrl] + Left-Mouse"));
  Zoomlevel1 = makeMenu(pmDisplay, "Zoomlevel1", QStringLiteral("Zoom level"));
  N25percent1 = zoomEntry(Zoomlevel1, "N25percent1", QStringLiteral("25%"));
  N50percent1 = zoomEntry(Zoomlevel1, "N50percent1", QStringLiteral("50%"));
  N100percent1 = zoomEntry(Zoomlevel1, "N100percent1", QStringLiteral("100%"));
  N200percent1 = zoomEntry(Zoomlevel1, "N200percent1", QStringLiteral("200%"));
  pmDisplay->addSeparator();
  Default1 = t.Add(pmDisplay, "Default1", "Default view")
                 .Handler([this] { Default1Click(); })
                 .WhileBlocked();
  // Qt action groups are exclusive by default, so one placement and one zoom stay checked.
  placementGroup_ = new QActionGroup(this);
  for (QAction* a : {Centered1, Fittowindow1, Moveable1}) placementGroup_->addAction(a);
  zoomGroup_ = new QActionGroup(this);
  for (QAction* a : {N25percent1, N50percent1, N100percent1, N200percent1})
    zoomGroup_->addAction(a);
  Centered1->setChecked(true);
  N100percent1->setChecked(true);

  // Commands of buttons only, named after their buttons.
  t.Add(nullptr, "sbStop1").Handler([this] { sbStop1Click(); }).Button(sbStop1).WhileBlocked();
  // Play and the jump buttons are disabled while playing_ is set or the project has no frames.
  const TCommandRule canPlay = [this] { return !playing_ && ProjectHasFrames(); };
  t.Add(nullptr, "sbPlay1").Handler([this] { sbPlay1Click(); }).Rule(canPlay).Button(sbPlay1);
  t.Add(nullptr, "sbFirst1")
      .Handler([this] { sbFirst1Click(false); })
      .Rule(canPlay)
      .Button(sbFirst1);
  t.Add(nullptr, "sbLast1").Handler([this] { sbFirst1Click(true); }).Rule(canPlay).Button(sbLast1);
  // Button-only rows whose handlers are attached by other command installs.
  for (QToolButton* b : {sbUp, sbDown, sbRange, sbProp, sbAddEffect})
    t.Add(nullptr, b->objectName()).Button(b);
  for (QToolButton* b : {sbArrange, sbAdjust})
    t.Add(nullptr, b->objectName()).Handler([this] { sbArrangeClick(); }).Button(b);

  // Each menu shows what is enabled as it opens.
  for (QMenu* m : {File1, Otherexports1, Edit1, Find1, Preference1, Tools1, Help1, pmTree})
    connect(m, &QMenu::aboutToShow, this, [this] { Actions->Update(); });
  connect(pmDisplay, &QMenu::aboutToShow, this, [this] {
    Actions->Update();
    // In fit-to-window the scale comes from the panel size, so the fixed zoom levels are disabled.
    Zoomlevel1->setEnabled(!Fittowindow1->isChecked());
  });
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
  // The exclusive group keeps exactly one of arrange and rubber band checked.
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
  // A right-click on the tree opens pmTreePopup at the click position.
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { guarded([&] { pmTreePopup(p); }); });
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
  pBackground->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(pBackground, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { pmDisplay->popup(pBackground->mapToGlobal(p)); });
  // pDisplay has no layout in pBackground; UpdateDisplayLayout places it, and in Moveable mode a
  // drag does.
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
  topLayout->addWidget(pBackground, 1);
  auto* playRow = new QHBoxLayout;
  sbFirst1 = makeButton(pTop, "sbFirst1", QStringLiteral("|<"));
  sbPlay1 = makeButton(pTop, "sbPlay1", QStringLiteral("Play"), QString(), true);
  sbStop1 = makeButton(pTop, "sbStop1", QStringLiteral("Stop"), QString(), true);
  sbLast1 = makeButton(pTop, "sbLast1", QStringLiteral(">|"));
  // Play and Stop are exclusive; sbStop1Click lifts the exclusivity briefly so that both can be
  // unchecked.
  playGroup_ = new QButtonGroup(this);
  playGroup_->addButton(sbPlay1);
  playGroup_->addButton(sbStop1);
  sbStop1->setChecked(true);
  playRow->addStretch();
  for (QToolButton* b : {sbFirst1, sbPlay1, sbStop1, sbLast1}) playRow->addWidget(b);
  playRow->addStretch();
  topLayout->addLayout(playRow);

  auto* upper = new QSplitter(Qt::Horizontal);
  upper->setObjectName(QStringLiteral("Splitter1"));
  upper->addWidget(pLeft);
  upper->addWidget(pTop);
  upper->setStretchFactor(1, 1);
  // Moving the splitter changes pBackground's size, so the display's place and scale are computed
  // again.
  connect(upper, &QSplitter::splitterMoved, this, [this] { UpdateDisplayLayout(); });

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
  pEditorPanel->hide();
  bottom->addWidget(pTimeline, 1);
  bottom->addWidget(pEditorPanel);

  auto* whole = new QSplitter(Qt::Vertical, this);
  whole->setObjectName(QStringLiteral("SplitterBottom"));
  whole->addWidget(upper);
  whole->addWidget(pBottom);
  whole->setStretchFactor(0, 1);
  whole->setSizes({600, kBottomHeight});
  setCentralWidget(whole);

  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  // Panel 0 shows the frame, 1 the cursor and 2 the project. The first two keep 220 pixels with no
  // stretch; the third takes the rest.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setMinimumWidth(i < 2 ? 220 : 100);
    StatusBar1->addWidget(panel, i < 2 ? 0 : 1);
    statusPanels_ << panel;
  }
}

// Drops land on the viewport, not on the view, so the viewport is the widget filtered and compared
// in HandleDroppedFiles.
QWidget* TMainForm::TreeDropArea() const {
  return TreeView1->viewport();
}

// ---- Showing

void TMainForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // showEvent comes again on each restore from minimised; FormShow must run only once.
  if (shown_) return;
  shown_ = true;
  guarded([&] { FormShow(); });
}

void TMainForm::FormShow() {
  StartCpuMeter();
  RefreshControls(false);
  // The stored background colour replaces the default set in BuildControls.
  setPanelColor(pBackground, ReadVideoBackground(MyRegistry()));
  commands_.Help->Start();
}

void TMainForm::BringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::HoldAboutForm(QDialog* about) {
  commands_.Help->HoldAboutForm(about);
}

QString TMainForm::StatusText(int panel) const {
  // An index outside the three panels gives an empty string; SetStatus ignores it likewise.
  return panel >= 0 && panel < statusPanels_.size() ? statusPanels_[panel]->text() : QString();
}

void TMainForm::SetStatus(int panel, const QString& text) {
  if (panel >= 0 && panel < statusPanels_.size()) statusPanels_[panel]->setText(text);
}

void TMainForm::ExpandItem(TTreeNode* item) {
  if (!item) return;
  // Both the item's own flag and the view are expanded, so the model and the view agree.
  item->setExpanded(true);
  TreeView1->expand(treeModel_->indexOf(item));
}

// ---- The project

void TMainForm::RefreshControls(bool render) {
  if (Closing) return;
  // The tree is refreshed against the number of images the model was given.
  Root().Refresh(int(treeImages_.size()));
  VideoImage->Picture.fill(0);
  // The frame is drawn stretched over the display's bitmap, which has the display's size at any
  // zoom (the project's frame size would keep only a corner of the picture, or a small picture
  // in a corner of black).
  FrameBitmap.setSize(VideoImage->width(), VideoImage->height());
  VideoImage->Picture.assign(FrameBitmap);
  const int32_t frames = Root().FrameCount();
  // A frame count below 1 is shown as an empty timeline.
  Timeline->SetMaxFrames(frames >= 1 ? frames : 0);
  // ZoomChange stops playback, lays out again and posts a render; the render posted below, when
  // asked for, is coalesced with it.
  ZoomChange(this);
  Actions->Update();
  if (ProjectHasFrames()) {
    UpdateDisplayLayout();
    if (render) PostMessage(this, WM_RENDERFRAME);
  }
}

bool TMainForm::ProjectHasFrames() {
  // Both checks are needed: a project with children can still span zero frames.
  return Project && Project->GetChildCount() > 0 && Root().FrameCount() != 0;
}

void TMainForm::SelectNode(TTreeNodeData* node) {
  Root().SelectNode(node);
}

void TMainForm::ShowSelectionInTree(TTreeNodeData* node) {
  // selecting_ is set while TreeView1Change is choosing the node; that selection came from the
  // tree, so nothing is shown back.
  if (selecting_ || !treeModel_ || !Project) return;
  // No node selected leaves the project's own item current: nothing else is shown selected.
  TTreeNode* item = node && node->TreeNode ? node->TreeNode : Project->TreeNode;
  // Only an item of this form's tree can be turned into a model index.
  if (!item || item->owner() != &tree_) return;
  std::vector<TTreeNode*> above;
  for (TTreeNode* p = item->parent(); p; p = p->parent()) above.push_back(p);
  // above is collected from the nearest parent upward; walking it in reverse expands the outermost
  // item first, so each child is visible when it is expanded.
  for (auto p = above.rbegin(); p != above.rend(); ++p) ExpandItem(*p);
  const QModelIndex index = treeModel_->indexOf(item);
  // Setting the current index fires currentChanged; selecting_ keeps TreeView1Change from
  // selecting the node again.
  selecting_ = true;
  ScopeExit done([this] { selecting_ = false; });
  TreeView1->setCurrentIndex(index);
  TreeView1->scrollTo(index);
}

void TMainForm::EnableControls(bool enable) {
  // Disabling the top-level menu actions disables whole menus; the toolbar rows are blocked
  // through the table instead.
  for (QWidget* w : {pEditorPanel, pLeft}) w->setEnabled(enable);
  for (QAction* menu : menuBar()->actions()) menu->setEnabled(enable);
  Actions->SetBlocked(!enable);
  // Re-enabling also brings the key-point editor and the enabled states up to date with the
  // current selection.
  if (!enable) return;
  if (TLocalEditorForm* editor = Timeline->LocalEditor()) editor->RefreshSelection();
  UpdateSelectionControls();
}

void TMainForm::UpdateSelectionControls() {
  Actions->Update();
}

void TMainForm::TreeView1Change(const QModelIndex& current) {
  if (Closing || selecting_) return;
  TTreeNode* item = TTreeItemModel::itemOf(current);
  if (!item) return;
  {
    // The tree chose the item itself: the selection need not come back to it.
    selecting_ = true;
    ScopeExit done([this] { selecting_ = false; });
    Root().SelectNode(NodeOf(item));
  }
  // The selected icon is kept the same as the item's normal icon.
  item->setSelectedIndex(item->imageIndex());
  if (Timeline) Timeline->RequestRepaint();
}

void TMainForm::LocateSelected(bool atEnd) {
  TTreeNodeData* node = Root().SelectedNode();
  if (!node) return;
  // The node's first frame or its last one (the frame before its end frame): the frames the
  // render shows it on. A node on no frame at all is found at its first.
  const TFrameSpan frames = node->GetFrameSpan();
  // For example, First 10 and End 25 locate frame 24 at the end. With End equal to First, both
  // ends locate frame 10.
  const int64_t frame = atEnd && frames.End > frames.First ? frames.End - 1 : frames.First;
  // The 64-bit frame is clamped into the timeline's int32 range, with negatives at 0.
  Timeline->SetFramePos(int32_t(std::clamp<int64_t>(frame, 0, INT32_MAX)));
  Timeline->ScrollToCursor(2);
}

// ---- The display

int TMainForm::GetZoomMode() const {
  // 0 is fit to window, and 1 to 4 are 25% to 200%; with no zoom item checked, 0 is returned as
  // well.
  if (Fittowindow1->isChecked()) return 0;
  if (N25percent1->isChecked()) return 1;
  if (N50percent1->isChecked()) return 2;
  if (N100percent1->isChecked()) return 3;
  if (N200percent1->isChecked()) return 4;
  return 0;
}

void TMainForm::UpdateDisplayLayout() {
  if (Closing || !Project) return;
  const int32_t w = Project->Width, h = Project->Height;
  int mode = GetZoomMode();
  // A project with no size uses 50%, which also keeps fit mode from dividing by zero.
  if (w == 0 || h == 0) mode = 2;
  Extended scale = 1.0;
  switch (mode) {
    case 0:
      // For example, a 1000x600 background with a 640x480 project gives min(1.5625, 1.25) = 1.25,
      // so the display is 800x600.
      scale = std::min(Extended(pBackground->width()) / w, Extended(pBackground->height()) / h);
      break;
    case 1:
      scale = 0.25;
      break;
    case 2:
      scale = 0.5;
      break;
    case 3:
      scale = 1.0;
      break;
    default:
      scale = 2.0;
      break;
  }
  const int dw = Round(w * scale), dh = Round(h * scale);
  // In Moveable mode only the size changes; the position left by the last drag is kept.
  if (Moveable1->isChecked()) {
    pDisplay->resize(dw, dh);
    return;
  }
  const int bw = pBackground->width(), bh = pBackground->height();
  // The display is centred on each axis where it is smaller than the background, and pinned to 0
  // where it is larger. For example, bw 800 and dw 320 give x = 240.
  pDisplay->setGeometry(dw < bw ? (bw - dw) / 2 : 0, dh < bh ? (bh - dh) / 2 : 0, dw, dh);
}

void TMainForm::ZoomChange(QObject*) {
  // The menu's action groups keep one placement and one zoom checked.
  if (!Project) return;
  Root().StopPlayback();
  UpdateDisplayLayout();
  // A LastRenderedFrame of 0 never counts as already shown, so the render goes ahead even when the
  // frame has not moved.
  LastRenderedFrame = 0;
  PostMessage(this, WM_RENDERFRAME);
}

void TMainForm::pDisplayResize() {
  // Called from eventFilter on each pDisplay resize: the bitmap tracks the display's size.
  FrameBitmap.setSize(pDisplay->width(), pDisplay->height());
  VideoImage->Picture.assign(FrameBitmap);
  VideoImage->update();
}

void TMainForm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (!Closing) UpdateDisplayLayout();
}

// ---- Messages

bool TMainForm::event(QEvent* e) {
  TMessageEvent* m = AsMessage(e);
  if (!m) return QMainWindow::event(e);
  // Every message event is taken and consumed here, including codes not handled below.
  m->Take();
  guarded([&] {
    switch (m->Msg()) {
      case WM_RENDERFRAME:
        RenderCurrentFrame();
        break;
      case WM_GOTOFRAME:
        GotoFrame(m->LParam);
        break;
      case WM_GETCAPTION:
        // A null LParam is skipped; otherwise it is the list SetCaptionQuery passed.
        if (m->LParam) reinterpret_cast<QStringList*>(m->LParam)->append(windowTitle());
        break;
      default:
        break;
    }
  });
  return true;
}

void TMainForm::RenderCurrentFrame() {
  if (Closing) return;
  const int32_t pos = Timeline->FramePos();
  // Frame 0 and the forced value 0 from ZoomChange always render; any other frame already shown is
  // skipped.
  if (LastRenderedFrame != 0 && LastRenderedFrame == pos) return;
  // The last request of a burst does the work; one that finds the renderer at work is covered
  // by the re-post at its end.
  if (Rendering || QueuedMessages(this, WM_RENDERFRAME) > 0) return;
  // Playback and export draw the display themselves; the frame asked for now is drawn after them.
  if (Project->IsBusy()) {
    // The timer is not restarted if it is already running, so a stream of requests during playback
    // yields one retry every 40 ms.
    if (!renderLater_.isActive()) renderLater_.start();
    return;
  }
  Rendering = true;
  // Rendering drops again even if PreviewFrame leaves early.
  ScopeExit notRendering([this] { Rendering = false; });
  LastRenderedFrame = pos;
  {
    BusyCursor busy;
    Root().PreviewFrame(LastRenderedFrame, FrameBitmap, VideoImage->rect(),
                        [this](const TFrameNotify& info) { FrameStatusCallback(info); });
    // A disabled picture, as during export, keeps what the export drew; the frame is still
    // rendered into FrameBitmap.
    if (VideoImage->isEnabled()) {
      VideoImage->Picture.assign(FrameBitmap);
      VideoImage->update();
    }
  }
  // The position moved while this frame was rendering, so one more request chases it.
  if (Timeline->FramePos() != LastRenderedFrame) PostMessage(this, WM_RENDERFRAME);
}

void TMainForm::GotoFrame(intptr_t frame) {
  if (Closing) return;
  // -1 forces the next render even when the position does not change.
  LastRenderedFrame = -1;
  // A negative frame renders the current position again; larger values are capped at INT32_MAX.
  if (frame >= 0) Timeline->SetFramePos(int32_t(std::min<intptr_t>(frame, INT32_MAX)));
  PostMessage(this, WM_RENDERFRAME);
}

// ---- The timeline's questions

bool TMainForm::IsPlaying() {
  return sbPlay1->isChecked();
}

bool TMainForm::IsRubberBand() {
  return sbAdjust->isChecked();
}

void TMainForm::RefreshProject() {
  RefreshControls(false);
}

void TMainForm::SelectTreeNode(TTreeNodeData* node) {
  SelectNode(node);
}

void TMainForm::FrameStatusCallback(const TFrameNotify& info) {
  const Extended fps = Root().FPS();
  // For example, frame 50 at 25 fps shows 2 s; an fps of 0 shows 0 s and leaves the timeline
  // cursor where it is.
  SetStatus(0, frameText(QStringLiteral("Frame:"), info.Frame, fps == 0 ? 0 : info.Frame / fps));
  if (fps != 0 && !info.NoCursorMove) Timeline->SetFramePos(info.Frame);
  if (sbPlay1->isChecked()) Timeline->KeepCursorVisible();
}

void TMainForm::OnFramePosition(int32_t frame, Extended seconds) {
  if (isVisible()) SetStatus(0, frameText(QStringLiteral("Frame:"), frame, seconds));
}

void TMainForm::OnCursorPosition(int32_t frame, Extended seconds) {
  SetStatus(1, frameText(QStringLiteral("Cursor:"), frame, seconds));
}

// ---- Keys and buttons

bool TMainForm::EscapeKey(QWidget* receiver) {
  // The flag is raised for every Escape that reaches the filter's test, busy project or not.
  EscapePressed = true;
  // Only this window's widgets, and only while the project is busy, get the question.
  if (receiver->window() != this || !Project || !Project->IsBusy()) return false;
  if (ui().messageBox(QStringLiteral("Stop the process?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) == mrOk)
    Root().StopPlayback();
  // True whether or not the user chose to stop, so the press is consumed either way.
  return true;
}

void TMainForm::sbStop1Click() {
  const Extended duration = Project->GetDuration();
  if (duration != 0) {
    // With a non-zero duration, a checked Stop stops playback, and with a positive duration an
    // unchecked Stop is checked again.
    if (sbStop1->isChecked())
      Root().StopPlayback();
    else if (duration > 0)
      sbStop1->setChecked(true);
    return;
  }
  // With zero duration, both Play and Stop end unchecked, which the exclusive group would not
  // otherwise allow.
  playGroup_->setExclusive(false);
  sbStop1->setChecked(false);
  playGroup_->setExclusive(true);
}

// ---- Closing

void TMainForm::closeEvent(QCloseEvent* e) {
  bool canClose = false;
  guarded([&] {
    // Closing goes up before pending messages run, so their handlers return early rather than
    // render into a window on its way out.
    Closing = true;
    ui().processMessages();
    Root().StopPlayback();
    // The close goes ahead only if playback really stopped and the user agreed to close the
    // project, or saved it.
    canClose = !sbPlay1->isChecked() && ConfirmCloseProject(true);
    // The transitions let go of their clips only once the close goes ahead: a refused close
    // leaves the project exactly as it was.
    if (canClose) {
      Project->DetachTransitions();
      Root().Clear();
    }
  });
  if (canClose) {
    e->accept();
    return;
  }
  // A refused close makes the window active again for every handler guarded by Closing.
  Closing = false;
  e->ignore();
}

// ---- Dropped files

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pDisplay) {
    // Resize is passed on as well, so pDisplay still handles its own resize.
    if (e->type() == QEvent::Resize) guarded([&] { pDisplayResize(); });
    return false;
  }
  if (watched == VideoImage) return VideoImageEvent(e);
  if (watched == TreeView1) return TreeView1Event(e);
  // Only drags of files are taken here: items dragged within the tree go on to the tree.
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* d = static_cast<QDropEvent*>(e);
      // Drags without URLs go on to the watched widget, so the tree's own item moves still work.
      if (!d->mimeData() || !d->mimeData()->hasUrls()) return false;
      d->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* d = static_cast<QDropEvent*>(e);
      if (!d->mimeData() || !d->mimeData()->hasUrls()) return false;
      QStringList names;
      if (d->mimeData())
        for (const QUrl& url : d->mimeData()->urls())
          if (url.isLocalFile()) names << url.toLocalFile();
      DropTarget = qobject_cast<QWidget*>(watched);
      // The position is in the watched widget's coordinates: the viewport's for the tree and the
      // graph's for the timeline.
      const QPoint pos = d->position().toPoint();
      guarded([&] { HandleDroppedFiles(names, pos); });
      d->acceptProposedAction();
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, e);
  }
}

void TMainForm::HandleDroppedFiles(const QStringList& names, const QPoint& pos) {
  // Nothing changes the tree while a render, playback or export is using it.
  if (Project->IsBusy()) return;
  QString movie;
  for (const QString& n : names) {
    const QFileInfo info(n);
    // The first name ending in .avi, in any letter case, that is an existing file is taken; every
    // other file in the drop is ignored.
    if (info.isFile() && n.toLower().endsWith(QStringLiteral(".avi"))) {
      movie = n;
      break;
    }
  }
  if (movie.isEmpty()) return;
  if (DropTarget == pBackground)
    DropOnDisplay(movie);
  else if (DropTarget == TreeDropArea())
    DropOnTree(movie, pos);
  else if (DropTarget == TimelineGraph)
    DropOnTimeline(movie, pos);
}

TTreeNodeData* TMainForm::AddDroppedMovie(const QString& fileName, TTreeNodeData* at,
                                          int32_t mode) {
  // As a last child the node goes under at; in any other mode it goes beside at, under at's
  // parent.
  TTreeNodeData* parent = mode == amLastChild ? at : at->GetParentNode();
  if (parent && parent->GetSealed()) {
    ui().showMessage(sealedText(parent->GetCaption()));
    return nullptr;
  }
  TTreeNodeData* node =
      Root().AddNode(mode, nkMovie, kDroppedPrefix + QFileInfo(fileName).fileName(), at->TreeNode);
  auto* movie = dynamic_cast<TMovieNode*>(node);
  // A node that is not a movie is returned as added, without a file, selection or refresh.
  if (!movie) return node;
  movie->SetFileName(fileName);
  movie->FitToPegs();
  SelectNode(movie);
  RefreshControls(false);
  // The new movie is selected and refreshed before the timeline is moved to its first frame.
  LocateSelected(false);
  Timeline->RequestRepaint();
  if (TTreeNodeData* p = movie->GetParentNode()) ExpandItem(p->TreeNode);
  return movie;
}

bool TMainForm::DropOnDisplay(const QString& fileName) {
  // The project's own sequence takes it; a project without one takes nothing.
  if (!Project->VideoTrack) return false;
  return AddDroppedMovie(fileName, Project->VideoTrack, amLastChild) != nullptr;
}

// A sealed queue folder refuses the drop. A master node gets the movie just before it. A queue
// folder below level 1 gets it as its last child. Anything else, a level-1 folder included, sends
// it to the project's video track.
bool TMainForm::DropOnNode(const QString& fileName, TTreeNodeData* onto) {
  if (dynamic_cast<TQueueFolder*>(onto) && onto->GetSealed()) {
    ui().showMessage(sealedText(onto->GetCaption()));
    return false;
  }
  if (dynamic_cast<TMasterNode*>(onto)) return AddDroppedMovie(fileName, onto, amBefore) != nullptr;
  if (dynamic_cast<TQueueFolder*>(onto) && onto->GetLevel() != 1)
    return AddDroppedMovie(fileName, onto, amLastChild) != nullptr;
  return DropOnDisplay(fileName);
}

bool TMainForm::DropOnTree(const QString& fileName, const QPoint& pos) {
  // An empty spot in the tree takes nothing.
  TTreeNodeData* onto = NodeOf(TTreeItemModel::itemOf(TreeView1->indexAt(pos)));
  if (!onto) return false;
  return DropOnNode(fileName, onto);
}

bool TMainForm::DropOnTimeline(const QString& fileName, const QPoint& pos) {
  TTreeNodeData* onto = Timeline->ObjectAt(pos);
  // Unlike the tree, an empty spot on the timeline sends the movie to the project's video track.
  if (!onto) return DropOnDisplay(fileName);
  return DropOnNode(fileName, onto);
}

}  // namespace kv
