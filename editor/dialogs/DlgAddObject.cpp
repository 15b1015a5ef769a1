/*
 * Lets the user pick a kind of object from a gallery, previews the choice live, then adds it to
 * the project. FillKinds builds the gallery from the Kinds mask and the project's add-on effects.
 * Changing the current item calls DrawDemo, which makes a throwaway node in a private example
 * project and starts the single-shot timer. Each DemoTimerTimer tick reads the next demo-movie
 * frame, renders the node onto it and repaints DemoImage. bOKClick asks for a file where the kind
 * needs one, adds the node at TargetItem through project_, and closes only once the node fits
 * there.
 */
#include "editor/dialogs/DlgAddObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "editor/base/EditorSettings.h"
#include "effects/FrameKernels.h"
#include "effects/MyAddOnManager.h"
#include "media/ErrorReport.h"
#include "media/MyAVIReader.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Exceptions.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyAddOnNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"
#include "project/MyTreeEdit.h"

namespace kv {

namespace {

// Item data roles: the node kind as an int, and the add-on ID as a string. The Root and folder
// items carry neither, so their kind reads as 0.
constexpr int kRoleKind = Qt::UserRole;
constexpr int kRoleID = Qt::UserRole + 1;
// Slider range. The midpoint 25 gives a Size of 0.5 and a Level of 0 in DemoTimerTimer.
constexpr int kSliderMax = 50;
constexpr int kTickMs = 50;
constexpr TColor kDemoPanelColor = 0x3E3E3E;
// Gallery items up to this many open fully; more open the root only.
constexpr int kExpandAllBelow = 20;

// The sample still picture: a framed card with a disc and a bar, in colours a key colour of black
// leaves alone.
TBitmap makeStill() {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor(250, 236, 180));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColor(40, 70, 150), 3));
  p.drawRect(2, 2, 59, 43);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(220, 60, 40));
  p.drawEllipse(10, 10, 26, 26);
  p.setBrush(QColor(40, 150, 80));
  p.drawRect(40, 12, 14, 24);
  p.end();
  TBitmap still;
  still.fromImage(image);
  return still;
}

}  // namespace

// The example, stretched over the panel; it can be dragged when the effect has a position.
class TAddObjectDlg::DemoImage : public QWidget {
 public:
  // Starts with the forbidden cursor. DrawDemo switches it to the pointing hand only when the
  // example has a position track, and that cursor is what allows a drag.
  DemoImage(TAddObjectDlg* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {
    setObjectName(QStringLiteral("Image1"));
    setCursor(Qt::ForbiddenCursor);
  }

 protected:
  // Draws demoFrame_ stretched over the whole widget, or black while that frame has no size.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    TBitmap& frame = dialog_->demoFrame_;
    if (frame.empty())
      p.fillRect(rect(), Qt::black);
    else
      p.drawImage(rect(), frame.asImage());
  }
  // Only the left button starts a drag. Moves and releases are always forwarded, and
  // Image1MouseMove ignores them unless a drag is on.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      guarded([&] { dialog_->Image1MouseDown(e->position().toPoint()); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    guarded([&] { dialog_->Image1MouseMove(e->position().toPoint()); });
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    guarded([&] { dialog_->Image1MouseUp(); });
  }

 private:
  TAddObjectDlg* dialog_;
};

// ---- Creation

TAddObjectDlg::TAddObjectDlg(QWidget* owner, const QString& demoFile) : QDialog(owner) {
  setObjectName(QStringLiteral("AddObjectDlg"));
  setWindowTitle(QStringLiteral("Add an object"));
  BuildControls();
  still_ = makeStill();

  // The example's own project: nothing of it reaches the user's.
  previewTree_ = std::make_unique<TTreeNodes>();
  // The example project lives in its own tree. Preview nodes are made and freed there and never
  // touch project_.
  previewProject_ = TProjectNode::Create(*previewTree_, QStringLiteral("Example"));

  // An empty demoFile means the demo movie in the program's data folder. A missing file leaves
  // demoReader_ null, and the timer then shows nothing.
  const QString fileName = demoFile.isEmpty() ? ProgramDataFolder() + kDemoMovieName : demoFile;
  if (QFileInfo(fileName).isFile()) {
    demoReader_ = std::make_unique<TAviReader>();
    demoReader_->Quiet = true;
    // A movie without frames cannot be played either.
    if (!demoReader_->Open(fileName) || demoReader_->GetFrameCount() < 1) unplayable_ = true;
    // A reader that failed to open may report negative sizes. Clamping to 0 leaves demoFrame_
    // empty, so DemoImage paints black.
    demoFrame_.setSize(std::max(demoReader_->GetWidth(), 0), std::max(demoReader_->GetHeight(), 0));
  }
  // Without a demo frame, the example project takes a 160 by 120 format.
  previewProject_->SetFrameFormat(demoFrame_.empty() ? 160 : demoFrame_.width(),
                                  demoFrame_.empty() ? 120 : demoFrame_.height(), 1.0);
  // An unplayable movie turns the example off for good: the box is unchecked and disabled, so
  // DrawDemo makes no node.
  if (unplayable_) {
    cbShow->setEnabled(false);
    cbShow->setChecked(false);
    lbUnplayable->show();
  }
  // Single shot. Each tick restarts the timer only after its own work is done, so a slow render
  // never lets ticks pile up.
  DemoTimer.setSingleShot(true);
  DemoTimer.setInterval(kTickMs);
  connect(&DemoTimer, &QTimer::timeout, this, [this] { guarded([&] { DemoTimerTimer(); }); });
}

// The timer stops first, so no tick runs mid-teardown. The preview node is freed through its
// project before the tree that holds that project goes.
TAddObjectDlg::~TAddObjectDlg() {
  DemoTimer.stop();
  FreePreviewNode();
  previewTree_.reset();
}

void TAddObjectDlg::BuildControls() {
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  TreeView1 = new QTreeWidget(this);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  TreeView1->setHeaderHidden(true);
  TreeView1->setRootIsDecorated(true);
  TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView1->setMinimumWidth(220);
  left->addWidget(TreeView1, 1);
  cbPosition = new QComboBox(this);
  cbPosition->setObjectName(QStringLiteral("cbPosition"));
  cbPosition->addItems(
      {QStringLiteral("as a child of the selected node"), QStringLiteral("at the end of the list"),
       QStringLiteral("after the selected node"), QStringLiteral("before the selected node")});
  // Hidden, yet FormShow still sets its index and bOKClick reads it as the insert mode.
  cbPosition->hide();
  left->addWidget(cbPosition);
  auto* buttons = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  // Enabled by TreeView1Change only while the current item is a leaf.
  bOK->setEnabled(false);
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  buttons->addStretch();
  buttons->addWidget(bOK);
  buttons->addWidget(bCancel);
  left->addLayout(buttons);
  layout->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  pDemo = new QWidget(this);
  pDemo->setObjectName(QStringLiteral("pDemo"));
  pDemo->setFixedSize(320, 240);
  QPalette pal = pDemo->palette();
  pal.setColor(QPalette::Window, TCanvas::toQColor(kDemoPanelColor));
  pal.setColor(QPalette::WindowText, Qt::white);
  pDemo->setPalette(pal);
  pDemo->setAutoFillBackground(true);
  auto* demoLayout = new QVBoxLayout(pDemo);
  demoLayout->setContentsMargins(0, 0, 0, 0);
  auto* noExample = new QLabel(QStringLiteral("No example is available"), pDemo);
  noExample->setAlignment(Qt::AlignCenter);
  noExample->setGeometry(pDemo->rect());
  // Hidden until DrawDemo has a node; until then the "No example" label beneath it shows.
  Image1 = new DemoImage(this, pDemo);
  Image1->setGeometry(pDemo->rect());
  Image1->hide();
  lbUnplayable = new QLabel(QStringLiteral("Can not play Demo.bin movie"), pDemo);
  lbUnplayable->setObjectName(QStringLiteral("lbUnplayable"));
  lbUnplayable->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  lbUnplayable->setGeometry(0, 200, 320, 30);
  lbUnplayable->hide();
  right->addWidget(pDemo);
  cbShow = new QCheckBox(QStringLiteral("Show available example"), this);
  cbShow->setObjectName(QStringLiteral("cbShow"));
  cbShow->setChecked(true);
  right->addWidget(cbShow);
  const auto slider = [this](const char* name) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, kSliderMax);
    s->setValue(30);
    return s;
  };
  tbSizing = slider("tbSizing");
  tbLevel = slider("tbLevel");
  lbSizing = new QLabel(QStringLiteral("Sizing"), this);
  lbSizing->setObjectName(QStringLiteral("lbSizing"));
  lbLevel = new QLabel(QStringLiteral("Level"), this);
  lbLevel->setObjectName(QStringLiteral("lbLevel"));
  auto* sizingRow = new QHBoxLayout;
  sizingRow->addWidget(lbSizing);
  sizingRow->addWidget(tbSizing, 1);
  auto* levelRow = new QHBoxLayout;
  levelRow->addWidget(lbLevel);
  levelRow->addWidget(tbLevel, 1);
  right->addLayout(sizingRow);
  right->addLayout(levelRow);
  lbCanMove = new QLabel(QStringLiteral("Point and drag to relocate"), this);
  lbCanMove->setObjectName(QStringLiteral("lbCanMove"));
  right->addWidget(lbCanMove);
  auto* desc = new QGroupBox(QStringLiteral("Descriptions"), this);
  auto* descLayout = new QVBoxLayout(desc);
  mDescriptions = new QPlainTextEdit(desc);
  mDescriptions->setObjectName(QStringLiteral("mDescriptions"));
  mDescriptions->setReadOnly(true);
  mDescriptions->setMaximumHeight(70);
  descLayout->addWidget(mDescriptions);
  right->addWidget(desc);
  layout->addLayout(right);
  SetExampleControls(false, false, false);

  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("PopupMenu1"));
  connect(menu->addAction(QStringLiteral("Expand all")), &QAction::triggered, this,
          [this] { guarded([&] { ExpandAll(); }); });
  connect(menu->addAction(QStringLiteral("Collapse all")), &QAction::triggered, this,
          [this] { guarded([&] { CollapseAll(); }); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& p) { menu->popup(TreeView1->viewport()->mapToGlobal(p)); });
  connect(TreeView1, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
            guarded([&] { TreeView1Change(current, previous); });
          });
  // Collapsing any item makes the Root item current again, which also redraws the example for it.
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, [this] {
    if (TreeView1->topLevelItemCount() > 0) TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
  });
  // A double click acts as OK only when OK is enabled, that is, on a leaf item.
  connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (bOK->isEnabled()) guarded([&] { bOKClick(); });
  });
  connect(bOK, &QPushButton::clicked, this, [this] { guarded([&] { bOKClick(); }); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cbShow, &QCheckBox::clicked, this, [this] { guarded([&] { cbShowClick(); }); });
}

void TAddObjectDlg::SetProject(TProjectNode* project) {
  project_ = project;
}

// ---- Showing and hiding

int TAddObjectDlg::Execute() {
  FormShow();
  const int result = ui().execModal(*this);
  FormHide();
  return result;
}

void TAddObjectDlg::FormShow() {
  // Clears the last result, so a cancelled run leaves CreatedNode null.
  CreatedNode = nullptr;
  setResult(0);
  FillKinds();
  canClose_ = true;
  TTreeNodeData* target = TargetItem ? dynamic_cast<TTreeNodeData*>(TargetItem->data()) : nullptr;
  // The first entry means "as a child" and the third means "after the selected node". A target
  // that cannot hold children starts on "after".
  cbPosition->setCurrentIndex(CanHaveChildren(target) ? 0 : 2);
  // When Kinds restricts the choice and accepts movies, the Video item starts current; otherwise
  // the Root item does.
  QTreeWidgetItem* first =
      Accepts(nkMovie) && Kinds != 0 && videoItem_ ? videoItem_ : TreeView1->topLevelItem(0);
  TreeView1->setCurrentItem(first);
  TreeView1->setFocus();
}

void TAddObjectDlg::FormHide() {
  DemoTimer.stop();
  FreePreviewNode();
  shownItem_ = nullptr;
}

void TAddObjectDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
}

void TAddObjectDlg::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  DemoTimer.stop();
}

// ---- The gallery

std::optional<TCreateInfo> TAddObjectDlg::CreateInfoOf(QTreeWidgetItem* item) {
  if (!item) return std::nullopt;
  const int kind = item->data(0, kRoleKind).toInt();
  // Folder items have no kind data, and an unset role reads 0, so they give no create info and OK
  // does nothing on them.
  if (kind <= 0) return std::nullopt;
  return TCreateInfo{TNodeKind(kind), item->data(0, kRoleID).toString()};
}

bool TAddObjectDlg::Accepts(TNodeKind kind) const {
  // Kinds is a bit mask by kind number, and 0 accepts every kind. Kinds of 32 or above are
  // accepted only by a zero mask, because the shift would otherwise run past the 32-bit mask.
  return Kinds == 0 || (kind < 32 && (Kinds & (1u << kind)));
}

QTreeWidgetItem* TAddObjectDlg::AddItem(QTreeWidgetItem* parent, const QString& text,
                                        std::optional<TCreateInfo> info) {
  auto* item = new QTreeWidgetItem(parent, QStringList{text});
  if (info) {
    item->setData(0, kRoleKind, int(info->Kind));
    item->setData(0, kRoleID, info->ID);
  }
  return item;
}

void TAddObjectDlg::FillKinds() {
  // Blocks currentItemChanged while the tree is rebuilt, so DrawDemo never sees half-built items.
  // The pointers into the old items are cleared because clear() destroys them.
  const QSignalBlocker block(TreeView1);
  shownItem_ = nullptr;
  TreeView1->clear();
  videoItem_ = nullptr;
  auto* root = new QTreeWidgetItem(TreeView1, QStringList{QStringLiteral("Root")});
  const auto clip = [&](const char* text, TNodeKind kind, bool shown) {
    if (!shown) return static_cast<QTreeWidgetItem*>(nullptr);
    return AddItem(root, QString::fromLatin1(text), TCreateInfo{kind, QString()});
  };
  videoItem_ = clip("Video", nkMovie, Accepts(nkMovie));
  clip("Fast/Slow-motion video", nkWarp, Accepts(nkWarp));
  clip("Music-clip base", nkMusic, Accepts(nkMusic));
  clip("Audio", nkSound, Accepts(nkSound));
  // Empty frames and Bitmap Clips are offered also when only movies are accepted. For example, a
  // mask holding just the movie bit lists Video, Empty frames and Bitmap Clips.
  clip("Empty frames", nkBlank, Accepts(nkBlank) || Accepts(nkMovie));
  clip("Bitmap Clips", nkClip, Accepts(nkClip) || Accepts(nkBlank) || Accepts(nkMovie));
  clip("Group", nkUserFolder, Accepts(nkUserFolder));
  clip("Sub-project", nkSubProject, Accepts(nkSubProject));
  QTreeWidgetItem* overlays =
      Accepts(nkOverlay) ? AddItem(root, QStringLiteral("Overlays")) : nullptr;
  QTreeWidgetItem* transitions =
      Accepts(nkTransition) ? AddItem(root, QStringLiteral("Transitions")) : nullptr;
  QTreeWidgetItem* filters = Accepts(nkFilter) ? AddItem(root, QStringLiteral("Filters")) : nullptr;

  // Effects go under their folder only when that folder was made. An effect of an unknown kind is
  // reported and left out.
  if (project_ && project_->AddOnManager) {
    QList<TAddOnListItem> effects;
    project_->AddOnManager->FillList(effects);
    for (const TAddOnListItem& e : effects) {
      const QString id = e.Info->ID;
      switch (e.Info->GetKind()) {
        case akOverlay:
          if (overlays) AddItem(overlays, e.Name, TCreateInfo{nkOverlay, id});
          break;
        case akFilter:
          if (filters) AddItem(filters, e.Name, TCreateInfo{nkFilter, id});
          break;
        case akTransition:
          if (transitions) AddItem(transitions, e.Name, TCreateInfo{nkTransition, id});
          break;
        default:
          ShowErrorReport(QStringLiteral("Object kind unknown for ID=") + id);
      }
    }
  }
  // The count takes in the Root and folder items. For example, 8 clips, 3 folders and the Root
  // make 12, so the whole tree is expanded; with 20 or more items, only the Root opens.
  int count = 0;
  for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) ++count;
  if (count < kExpandAllBelow)
    TreeView1->expandAll();
  else
    root->setExpanded(true);
}

void TAddObjectDlg::ExpandAll() {
  TreeView1->expandAll();
}

void TAddObjectDlg::CollapseAll() {
  TreeView1->collapseAll();
  if (QTreeWidgetItem* root = TreeView1->topLevelItem(0)) root->setExpanded(true);
}

void TAddObjectDlg::TreeView1Change(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // changing_ guards the call that puts back the previous item, so that change does not come
  // through here again.
  if (changing_) return;
  // The choice holds only when its example could be made; a drag of the example keeps the old.
  if (!DrawDemo(current)) {
    changing_ = true;
    ScopeExit done([this] { changing_ = false; });
    TreeView1->setCurrentItem(previous);
    return;
  }
  // Only a leaf can be created. A folder, or a missing item, keeps OK off.
  bOK->setEnabled(current && current->childCount() == 0);
}

// ---- The example

void TAddObjectDlg::SetExampleControls(bool canMove, bool sizing, bool level) {
  lbCanMove->setEnabled(canMove);
  tbSizing->setEnabled(sizing);
  lbSizing->setEnabled(sizing);
  tbLevel->setEnabled(level);
  lbLevel->setEnabled(level);
}

void TAddObjectDlg::FreePreviewNode() {
  // Never while the node renders (a message shown from inside a render runs other handlers).
  if (rendering_) {
    freePending_ = true;
    return;
  }
  freePending_ = false;
  // The node goes back to the example project that made it; previewNode_ is cleared even when
  // there is no project.
  if (previewNode_ && previewProject_) previewProject_->FreeNode(previewNode_);
  previewNode_ = nullptr;
}

void TAddObjectDlg::ResetExampleText() {
  exampleText_ = QStringList{QStringLiteral("This is the first line"),
                             QStringLiteral("and then the second line")};
}

bool TAddObjectDlg::DrawDemo(QTreeWidgetItem* item) {
  // A tick in progress or a drag of the example refuses the change. The false result makes
  // TreeView1Change restore the previous item.
  if (busy_ || dragging_) return false;
  DemoTimer.stop();
  FreePreviewNode();
  shownItem_ = item;
  const std::optional<TCreateInfo> info = CreateInfoOf(item);
  // A node is made only for an item with create info while the example box is checked; anything
  // else ends with no node.
  if (info && cbShow->isChecked() && previewProject_) {
    const TCreateInfo made = *info;
    try {
      // AddNode may throw. The choice then stays valid, just without an example.
      previewNode_ = previewProject_->AddNode(amLastChild, made.Kind, item->text(0),
                                              previewProject_->TreeNode);
    } catch (const Exception&) {
      previewNode_ = nullptr;
    }
    // The effect reads its parameters and source picture from preview_ through the bridge, which
    // DemoTimerTimer fills each tick.
    if (auto* effect = dynamic_cast<TCustomAddOnsNode*>(previewNode_)) {
      effect->Bridge->Preview = &preview_;
      effect->SetAddOn(made.ID);
      effect->SetCaption(effect->Name);
    }
  }
  // Still returns true: with no example, the choice holds and OK follows the item alone.
  if (!previewNode_) {
    SetExampleControls(false, false, false);
    Image1->hide();
    return true;
  }
  tbSizing->setValue(kSliderMax / 2);
  tbLevel->setValue(kSliderMax / 2);
  // A transition starts again from the first demo frame; other nodes go on from where the previous
  // example stopped.
  if (dynamic_cast<TTransNode*>(previewNode_)) frameCounter_ = 0;
  // The example's starting position. A drag moves it in demo-frame pixels.
  examplePos_ = QPointF(50, 50);
  preview_.Params = TAddOnParams();
  preview_.Params.Size = 1.0;
  preview_.Params.PreviewWidth = Image1->width();
  preview_.Params.PreviewHeight = Image1->height();
  ResetExampleText();
  preview_.Params.Lines = &exampleText_;
  preview_.Params.Font = &exampleFont_;
  const TTimeDataSet& tracks = previewNode_->TimeData;
  // Each control is enabled only when the node has the matching time track. For example, an effect
  // with a position but no level track gets dragging and not the level slider.
  const bool positioned = tracks.FindByKind(pkPosition) != nullptr;
  SetExampleControls(positioned, tracks.FindByKind(pkSize) != nullptr,
                     tracks.FindByKind(pkLevel) != nullptr);
  Image1->show();
  Image1->setCursor(positioned ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  DemoTimer.start();
  return true;
}

void TAddObjectDlg::cbShowClick() {
  frameCounter_ = 0;
  tbSizing->setValue(6);
  tbLevel->setValue(6);
  // The example area follows the box. DrawDemo then frees or remakes the node for the current
  // item.
  Image1->setVisible(cbShow->isChecked());
  DrawDemo(TreeView1->currentItem());
}

void TAddObjectDlg::DemoTimerTimer() {
  // Returns before stopping, so a single-shot timer on an unplayable movie simply never restarts.
  if (unplayable_) return;
  DemoTimer.stop();
  if (!previewNode_ || !demoReader_) return;
  busy_ = true;
  ScopeExit notBusy([this] { busy_ = false; });

  // The demo loops before its last frame.
  if (++frameCounter_ > demoReader_->GetFrameCount() - 2) frameCounter_ = 0;
  // With 40 demo frames, the counter runs 1 to 38 and then goes back to 0. The read overwrites
  // demoFrame_, which the render then draws onto.
  demoReader_->GetFrame(frameCounter_, demoFrame_);

  int w, h;
  // A transition works on the full frame with a fixed duration of 50. Other nodes get a source
  // scaled by the sizing slider.
  if (auto* trans = dynamic_cast<TTransNode*>(previewNode_)) {
    trans->UserDuration = 50.0;
    w = demoFrame_.width();
    h = demoFrame_.height();
  } else {
    // For example, a 160-pixel-wide frame with the slider at 25 of 50 gives a source 80 pixels
    // wide.
    w = demoFrame_.width() * tbSizing->value() / tbSizing->maximum();
    h = demoFrame_.height() * tbSizing->value() / tbSizing->maximum();
  }
  // However small the sizing, the example's source keeps a pixel.
  w = std::max(w, 1);
  h = std::max(h, 1);

  TAddOnParams& params = preview_.Params;
  params.X = examplePos_.toPoint().x();
  params.Y = examplePos_.toPoint().y();
  // With both sliders at 25, Size is 0.5 and Level is 0. Level runs from -1 at 0 to 1 at 50.
  params.Size = Extended(tbSizing->value()) / tbSizing->maximum();
  params.Level = Extended(tbLevel->value()) * 2 / tbLevel->maximum() - 1;
  params.PreviewWidth = w;
  params.PreviewHeight = h;

  // Nodes that use a picture get the still card; the others get the current demo frame stretched
  // to w by h.
  if (previewNode_->TimeData.UsesPicture) {
    preview_.Source.assign(still_);
  } else {
    if (preview_.Source.width() != w || preview_.Source.height() != h)
      preview_.Source.setSize(w, h);
    std::vector<int32_t> columns;
    stretchDraw(preview_.Source, 0, 0, w, h, demoFrame_, columns);
  }

  // Every 20 frames the two example lines are rebuilt, and textCounter_ cycles 0 to 9 so their
  // letters shift.
  if (frameCounter_ % 20 == 0) {
    if (++textCounter_ > 9) textCounter_ = 0;
    QString first, second;
    for (int i = 0; i < 26; ++i) {
      first += QChar(97 + textCounter_ + i % 6);
      second += QChar(110 + textCounter_ + i / 4);
      if (i % 7 == 5) {
        first += QLatin1Char(' ');
        second += QLatin1Char(' ');
      }
    }
    exampleText_ = QStringList{first, second};
  }

  preview_.Target = &demoFrame_;
  // A movie node is not rendered: the demo frame itself is its example.
  if (!dynamic_cast<TMovieNode*>(previewNode_)) {
    rendering_ = true;
    ScopeExit done([this] { rendering_ = false; });
    previewNode_->RenderFrame(&demoFrame_, false, Extended(frameCounter_), true);
  }
  // A free asked for during the render runs now, after rendering_ has been cleared.
  if (freePending_) FreePreviewNode();
  Image1->update();
  // Restarts only while the dialog is visible, so a hidden dialog stops its own ticks.
  if (!unplayable_ && isVisible()) DemoTimer.start();
}

void TAddObjectDlg::Image1MouseDown(const QPoint& p) {
  // Dragging starts only when DrawDemo found a position track, which is shown by the pointing
  // cursor.
  if (Image1->cursor().shape() != Qt::PointingHandCursor) return;
  last_ = p;
  dragging_ = true;
}

void TAddObjectDlg::Image1MouseMove(const QPoint& p) {
  if (!dragging_ || busy_) return;
  // The picture is stretched over Image1: the example follows the pointer.
  const QPointF moved = p - last_;
  // Pointer moves are scaled from widget pixels to demo-frame pixels. For example, with a
  // 160-pixel frame over the 320-pixel widget, a 10-pixel move shifts the example by 5.
  const qreal sx = Image1->width() > 0 && !demoFrame_.empty()
                       ? qreal(demoFrame_.width()) / Image1->width()
                       : 1.0;
  const qreal sy = Image1->height() > 0 && !demoFrame_.empty()
                       ? qreal(demoFrame_.height()) / Image1->height()
                       : 1.0;
  examplePos_ += QPointF(moved.x() * sx, moved.y() * sy);
  last_ = p;
}

void TAddObjectDlg::Image1MouseUp() {
  dragging_ = false;
}

// ---- OK

void TAddObjectDlg::bOKClick() {
  // canClose_ stays false on each early return, and done(mrOk) at the end needs it true.
  canClose_ = false;
  QTreeWidgetItem* item = TreeView1->currentItem();
  const std::optional<TCreateInfo> found = CreateInfoOf(item);
  if (!item || !found) return;
  const TCreateInfo info = *found;
  canClose_ = true;
  TTreeNodeData* target = TargetItem ? dynamic_cast<TTreeNodeData*>(TargetItem->data()) : nullptr;
  int mode = cbPosition->currentIndex();
  if (!target || !project_)
    ShowErrorReport(QStringLiteral("TAddObjectDlg.bOKClick: To be parent node is nil"));
  // The project's own item always takes the new node as its last child, whatever the position box
  // says.
  if (target == project_) mode = amLastChild;
  // A target that cannot hold children refuses the "as a child" mode with a message, and the
  // dialog stays open.
  if (!CanHaveChildren(target) && mode == amLastChild) {
    canClose_ = false;
    ui().messageBox(
        QStringLiteral("Node ") + TargetItem->text() + QStringLiteral(" can not have children."),
        QStringLiteral("Information"), MsgButtons::Ok, MsgType::Information);
    return;
  }
  QString file;
  // Only movie, sound and music kinds need a file. The file dialog starts from the one last used
  // for that kind.
  if (info.Kind == nkMovie || info.Kind == nkSound || info.Kind == nkMusic) {
    const bool video = info.Kind == nkMovie;
    const QString setting = video ? kValMovieFile : kValSoundFile;
    FileDialogOptions options;
    options.fileName = MyRegistry().ReadString(kSecRecents, setting, QString());
    options.filter = video ? QStringLiteral("Movie (*.avi);;All files (*)")
                           : QStringLiteral(
                                 "All sound track (*.avi *.wav);;Movie (*.avi);;"
                                 "PCM audio(*.wav) (*.wav);;All files (*)");
    options.caption = video ? QStringLiteral("Select Movie") : QStringLiteral("Select sound file");
    file = options.fileName;
    // Cancelling the file dialog keeps the gallery open, and nothing is added.
    if (!ui().openFileName(options, file)) {
      canClose_ = false;
      return;
    }
    // The chosen file becomes the starting point next time.
    MyRegistry().WriteString(kSecRecents, setting, file);
  }
  // The example node is freed before the real node is added.
  FreePreviewNode();
  CreatedNode = project_->AddNode(mode, info.Kind, item->text(0), TargetItem);
  if (CreatedNode) {
    // The file's name without its folder; it stays empty for kinds that took no file.
    const QString name = QFileInfo(file).fileName();
    switch (info.Kind) {
      case nkMovie:
        CreatedNode->SetFileName(file);
        CreatedNode->SetCaption(QStringLiteral("Movie: ") + name);
        break;
      case nkSound:
        CreatedNode->SetFileName(file);
        CreatedNode->SetCaption(QStringLiteral("Sound: ") + name);
        break;
      case nkMusic:
        CreatedNode->SetFileName(file);
        CreatedNode->SetCaption(QStringLiteral("Music: ") + name);
        break;
      default:
        break;
    }
    if (auto* effect = dynamic_cast<TCustomAddOnsNode*>(CreatedNode)) {
      effect->SetAddOn(info.ID);
      effect->SetCaption(effect->Name);
    }
    // The optional Place callback may move the node. The depth check below runs on where the node
    // ends up.
    if (Place) Place(CreatedNode);
    // Where it has come to rest, with what it brought (a group's sequence), it must fit.
    const QString refusal = DepthRefusal(CreatedNode);
    // A node that does not fit is deleted again. The dialog stays open and the example is remade,
    // since it was freed above.
    if (!refusal.isEmpty()) {
      project_->DeleteNode(CreatedNode->TreeNode);
      CreatedNode = nullptr;
      canClose_ = false;
      ui().showMessage(refusal);
      DrawDemo(item);  // the example made way for the node: it runs again
      return;
    }
  }
  project_->Refresh();
  // Closes with mrOk only on success. A refused or cancelled step leaves the dialog open for
  // another choice.
  if (canClose_) done(mrOk);
}

}  // namespace kv
