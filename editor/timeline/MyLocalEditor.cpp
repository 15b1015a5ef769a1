/*
 * A key-point editor for the time tracks of one timeline node. It has three pieces: a strip image
 * that plots the chosen track's points over the node's length, a panel of buttons, and a
 * transparent catcher laid over the display for dragging point markers. Attach moves these pieces
 * into the host panels and observes the project tree. EditObject opens a node and fills cbMode
 * with the node's enabled tracks; CloseObject and ForgetNode hide everything again. Every change
 * of selection passes through SelectPoint, which enables the buttons through ButtonEnabled and
 * redraws through DrawNodes. Edits then send WM_GOTOFRAME to the main window, so that it moves its
 * cursor or renders again.
 */
#include "editor/timeline/MyLocalEditor.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/base/EditorMessages.h"
#include "editor/base/FormControls.h"
#include "editor/timeline/MyPickDialog.h"
#include "editor/timeline/MySubtitleEditor.h"
#include "effects/MyTimeData.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");
// EditObject shows this and refuses any node whose duration is exactly 0.
const QString kZeroDuration =
    QStringLiteral("Error in TLocalEditorForm.EditObject: Object duration is 0.");

// Marker colours ($BBGGRR).
constexpr TColor kSelectedKey = 0xFFFF00;
constexpr TColor kSelectedHidden = 0xA0A0A0;  // the button shadow
// Points that are not selected: white for a key, grey for a hidden (non-key) point. The two
// colours above are their selected counterparts.
constexpr TColor kKey = 0xFFFFFF;
constexpr TColor kHidden = 0x808080;
// kLine draws the polyline between points; kMarkerFrame outlines the square markers of marker
// tracks.
constexpr TColor kLine = 0x0000FF;
constexpr TColor kMarkerFrame = 0xFF0000;

// This order is the order of the button arrays in BuildControls and SelectPoint, and of the cases
// in ButtonEnabled. biCount sizes those arrays.
enum ButtonIndex {
  biAdd,
  biDel,
  biText,
  bi100Procent,
  biSameLevel,
  biHide,
  biFloat,
  biColor,
  biFont,
  biPick,
  biCount
};

QColor qc(TColor c) {
  return TCanvas::toQColor(c);
}

}  // namespace

// ---- The strip and the display catcher

class TLocalEditorForm::StripImage : public QWidget {
 public:
  // Mouse tracking lets ImRubberMouseMove see moves with no button held, which it needs in order
  // to set the cursor shape.
  StripImage(TLocalEditorForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("ImRubber"));
    setMouseTracking(true);
  }
  QImage Bitmap;   // the strip as the editor draws it
  QImage Picture;  // the copy on show

 protected:
  // DrawNodes draws into Bitmap and then copies it into Picture, so a paint shows only a finished
  // drawing.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!Picture.isNull()) p.drawImage(0, 0, Picture);
  }
  // StripResize gives Bitmap the new size and draws it again.
  void resizeEvent(QResizeEvent*) override {
    guarded([&] { form_->StripResize(); });
  }
  void mousePressEvent(QMouseEvent* e) override {
    guarded([&] {
      form_->ImRubberMouseDown(e->button(), e->modifiers(), e->position().toPoint(), false);
    });
  }
  // With doubleClick set, ImRubberMouseDown only records down_, so ImRubberDblClick judges the
  // place where the button went down.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    guarded([&] {
      form_->ImRubberMouseDown(e->button(), e->modifiers(), e->position().toPoint(), true);
      if (e->button() == Qt::LeftButton) form_->ImRubberDblClick();
    });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    guarded([&] { form_->ImRubberMouseMove(e->modifiers(), e->position().toPoint()); });
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    guarded([&] { form_->ImRubberMouseUp(); });
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    guarded([&] {
      // The menu's actions are enabled to suit the current selection before it opens.
      form_->PopupMenu1Popup();
      form_->PopupMenu1->popup(e->globalPos());
    });
  }

 private:
  TLocalEditorForm* form_;
};

// Lies over the display: presses on position markers are the editor's, anything else (the
// display's menu, Ctrl with the mouse) goes on to the display.
class TLocalEditorForm::ScreenCatcher : public QWidget {
 public:
  // The forbidden cursor stays until pbOnScreenMouseMove finds a marker, or an empty spot on a
  // track.
  ScreenCatcher(TLocalEditorForm* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("pbOnScreen"));
    setMouseTracking(true);
    setCursor(Qt::ForbiddenCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton || (e->modifiers() & Qt::ControlModifier)) {
      e->ignore();
      return;
    }
    guarded([&] { form_->pbOnScreenMouseDown(e->position().toPoint()); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    guarded([&] { form_->pbOnScreenMouseMove(e->position().toPoint()); });
  }
  // Releases of other buttons are ignored just as their presses were, so the display receives the
  // whole click.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) {
      e->ignore();
      return;
    }
    guarded([&] { form_->pbOnScreenMouseUp(); });
  }

 private:
  TLocalEditorForm* form_;
};

// ---- Creation

TLocalEditorForm::TLocalEditorForm(TTimeline* owner) : QWidget(nullptr), owner_(owner) {
  setObjectName(QStringLiteral("LocalEditorForm"));
  // Every piece starts hidden; Attach and EditObject move the pieces into place and show them.
  BuildControls();
}

TLocalEditorForm::~TLocalEditorForm() {
  // The tree observer and the event filter go first, so no callback can reach a form that is half
  // destroyed. The project then stops naming this node as the one being edited.
  if (observedTree_) observedTree_->removeObserver(this);
  if (displayPanel_) displayPanel_->removeEventFilter(this);
  if (project_ && node_ && project_->EditedNode == node_) project_->EditedNode = nullptr;
  // The pieces that live in other windows' panels go with the form.
  delete ImRubber;
  delete pbOnScreen;
  delete pEditor;
}

void TLocalEditorForm::BuildControls() {
  pEditor = new QWidget(this);
  pEditor->setObjectName(QStringLiteral("pEditor"));
  pEditor->hide();
  // Row 0 holds cbMode across three columns. The ten buttons fill rows 1 to 4, three per row (i /
  // 3, i % 3); biFloat (6), for example, lands in row 3, column 0. Row 5 takes the spare height.
  auto* grid = new QGridLayout(pEditor);
  grid->setContentsMargins(2, 2, 2, 2);
  grid->setSpacing(2);
  cbMode = new QComboBox(pEditor);
  cbMode->setObjectName(QStringLiteral("cbMode"));
  // EditObject replaces these items with the names of the node's enabled tracks.
  cbMode->addItems({QStringLiteral("Image sizing"), QStringLiteral("Brightness")});
  grid->addWidget(cbMode, 0, 0, 1, 3);
  auto button = [&](const char* name, const QString& caption, const QString& hint) {
    QToolButton* b = makeButton(pEditor, name, caption, hint);
    // Each button starts disabled; SelectPoint enables them as the selection allows.
    b->setEnabled(false);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
  };
  sbAdd = button("sbAdd", QStringLiteral("Add"), QStringLiteral("Add new node"));
  sbAdd->setStyleSheet(
      QStringLiteral("QToolButton { font-family: Arial; } QToolButton:enabled { color: blue; }"));
  sbDel = button("sbDel", QStringLiteral("Del"), QStringLiteral("Delete node"));
  sbDel->setStyleSheet(
      QStringLiteral("QToolButton { font-family: Arial; } QToolButton:enabled { color: red; }"));
  sbText = button("sbText", QStringLiteral("Text"), QStringLiteral("Edit text"));
  sb100Procent =
      button("sb100Procent", QStringLiteral("Mid"), QStringLiteral("Put node in the middle"));
  sbSameLevel = button("sbSameLevel", QStringLiteral("=Val"),
                       QStringLiteral("Put on the same value as the left node"));
  sbHide = button("sbHide", QStringLiteral("Hide"), QStringLiteral("Hide node"));
  sbHide->setCheckable(true);
  sbFloat = button("sbFloat", QStringLiteral("~/~"),
                   QStringLiteral("Interpolate position based on the left and right nodes"));
  sbColor = button("sbColor", QStringLiteral("Color"), QStringLiteral("Select color"));
  sbFont = button("sbFont", QStringLiteral("Font"), QStringLiteral("Select font"));
  sbPick = button("sbPick", QStringLiteral("Pick"), QStringLiteral("Pick transparent color"));
  const QToolButton* order[] = {sbAdd,  sbDel,   sbText,  sb100Procent, sbSameLevel,
                                sbHide, sbFloat, sbColor, sbFont,       sbPick};
  for (int i = 0; i < biCount; ++i)
    grid->addWidget(const_cast<QToolButton*>(order[i]), 1 + i / 3, i % 3);
  grid->setRowStretch(5, 1);

  // Panel3 and TimeImageHolder are hidden parking parents. Attach moves pbOnScreen out of Panel3,
  // EditObject moves ImRubber out of TimeImageHolder, and CloseObject returns ImRubber there.
  Panel3 = new QWidget(this);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->hide();
  pbOnScreen = new ScreenCatcher(this, Panel3);
  TimeImageHolder = new QWidget(this);
  TimeImageHolder->setObjectName(QStringLiteral("TimeImageHolder"));
  TimeImageHolder->hide();
  ImRubber = new StripImage(this, TimeImageHolder);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Locatecurrentnode1 =
      makeAction(PopupMenu1, "Locatecurrentnode1", QStringLiteral("Locate current node"));
  Locatenextnode1 = makeAction(PopupMenu1, "Locatenextnode1", QStringLiteral("Locate next node"));
  Locatenodebefore1 =
      makeAction(PopupMenu1, "Locatenodebefore1", QStringLiteral("Locate node before"));
  PopupMenu1->addSeparator();
  Clearnodes1 = makeAction(PopupMenu1, "Clearnodes1", QStringLiteral("Clear nodes"));

  // Wraps a member handler in guarded and drops any arguments the signal carries.
  auto on = [this](auto* sender, auto signal, auto handler) {
    connect(sender, signal, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  on(sbAdd, &QToolButton::clicked, &TLocalEditorForm::sbAddClick);
  on(sbDel, &QToolButton::clicked, &TLocalEditorForm::sbDelClick);
  on(sbText, &QToolButton::clicked, &TLocalEditorForm::sbTextClick);
  on(sbHide, &QToolButton::clicked, &TLocalEditorForm::sbHideClick);
  on(sbColor, &QToolButton::clicked, &TLocalEditorForm::sbColorClick);
  on(sbFont, &QToolButton::clicked, &TLocalEditorForm::sbFontClick);
  on(sbPick, &QToolButton::clicked, &TLocalEditorForm::sbPickClick);
  on(Clearnodes1, &QAction::triggered, &TLocalEditorForm::ClearNodesClick);
  // The mode reaches TDataPoint::DeriveValue: 0 for Mid, 1 for =Val, 2 for ~/~.
  connect(sb100Procent, &QToolButton::clicked, this, [this] { guarded([&] { DeriveClick(0); }); });
  connect(sbSameLevel, &QToolButton::clicked, this, [this] { guarded([&] { DeriveClick(1); }); });
  connect(sbFloat, &QToolButton::clicked, this, [this] { guarded([&] { DeriveClick(2); }); });
  // activated fires only on a choice by the user, so EditObject's refill of the list does not come
  // through here.
  connect(cbMode, &QComboBox::activated, this, [this] { guarded([&] { cbModeChange(); }); });
  // LocateClick's numbers: 0 for the current node, 1 for the next, 2 for the one before.
  connect(Locatecurrentnode1, &QAction::triggered, this,
          [this] { guarded([&] { LocateClick(0); }); });
  connect(Locatenextnode1, &QAction::triggered, this, [this] { guarded([&] { LocateClick(1); }); });
  connect(Locatenodebefore1, &QAction::triggered, this,
          [this] { guarded([&] { LocateClick(2); }); });
}

void TLocalEditorForm::Attach(TProjectNode* project, QWidget* editorPanel, QWidget* displayPanel) {
  project_ = project;
  // Attach may be called again: the old observer and the old filter are removed before the new
  // ones are set.
  if (observedTree_) observedTree_->removeObserver(this);
  observedTree_ = nullptr;
  if (project_ && project_->TreeNode) {
    // The whole tree that owns the project's node is observed, so beforeRemove and beforeReset
    // reach this form.
    observedTree_ = project_->TreeNode->owner();
    observedTree_->addObserver(this);
  }
  editorPanel_ = editorPanel;
  if (editorPanel) {
    pEditor->setParent(editorPanel);
    auto* layout = editorPanel->layout();
    // A panel that has no layout gets a margin-free vertical one, so the editor fills it.
    if (!layout) {
      layout = new QVBoxLayout(editorPanel);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(pEditor);
    pEditor->hide();
  }
  if (displayPanel_) displayPanel_->removeEventFilter(this);
  displayPanel_ = displayPanel;
  if (displayPanel) {
    pbOnScreen->setParent(displayPanel);
    pbOnScreen->setGeometry(displayPanel->rect());
    pbOnScreen->hide();
    // The filter keeps the catcher the size of the display whenever the display is resized (see
    // FollowDisplay).
    displayPanel->installEventFilter(this);
  }
}

bool TLocalEditorForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == displayPanel_ && e->type() == QEvent::Resize) FollowDisplay();
  // The base result lets the display handle its own events unchanged.
  return QWidget::eventFilter(watched, e);
}

void TLocalEditorForm::FollowDisplay() {
  // Only while the catcher still belongs to this panel; once Attach has moved it elsewhere, its
  // geometry is left alone.
  if (displayPanel_ && pbOnScreen->parentWidget() == displayPanel_)
    pbOnScreen->setGeometry(displayPanel_->rect());
}

// ---- Opening and closing

void TLocalEditorForm::EditObject(TTreeNodeData* node, QWidget* holder, const QRect& rect) {
  if (!node) return;
  if (node->GetDuration() == 0.0L) {
    ui().showMessage(kZeroDuration);
    return;
  }
  // Reopening the same node keeps its selection and its track list. A new node clears the
  // selection and refills cbMode with signals blocked; the loop stops at the first index with no
  // enabled track.
  if (node != node_) {
    node_ = node;
    selected_ = nullptr;
    const QSignalBlocker block(cbMode);
    cbMode->clear();
    for (int i = 0; TTimeData* t = node->TimeData.GetEnabledTrack(i); ++i) cbMode->addItem(t->Name);
    cbMode->setCurrentIndex(0);
  }
  // The preview shows the edited node's markers: it is drawn again only when they come or change
  // hands, not on every paint of the timeline that keeps the editor open.
  const bool opening = pEditor->isHidden() || (project_ && project_->EditedNode != node);
  if (project_) project_->EditedNode = node;
  // Picks the track and selects any point that lies at the cursor's time.
  cbModeChange();
  if (holder) {
    holder_ = holder;
    ImRubber->setParent(holder);
    // The strip takes the rect the caller gives, moved 4 pixels to the right.
    ImRubber->setGeometry(rect.left() + 4, rect.top(), rect.width(), rect.height());
    ImRubber->show();
    ImRubber->raise();
    StripResize();
  }
  if (editorPanel_ && editorPanel_->isHidden()) editorPanel_->show();
  pEditor->show();
  FollowDisplay();
  pbOnScreen->show();
  pbOnScreen->raise();
  pbOnScreen->update();
  DrawNodes();
  if (opening) RequestRender();
}

// The render request is sent only if the editor was showing, so the display loses the markers
// once.
void TLocalEditorForm::CloseObject() {
  if (project_) project_->EditedNode = nullptr;
  const bool wasOpen = !pEditor->isHidden();
  pEditor->hide();
  if (editorPanel_) editorPanel_->hide();
  pbOnScreen->hide();
  node_ = nullptr;
  track_ = nullptr;
  selected_ = nullptr;
  dragging_ = screenDragging_ = false;
  ImRubber->hide();
  ImRubber->setParent(TimeImageHolder);
  holder_ = nullptr;
  if (wasOpen) RequestRender();
}

// Unlike CloseObject, this neither clears the project's EditedNode nor asks for a render.
void TLocalEditorForm::ForgetNode() {
  if (!node_) return;
  // The node is going: nothing of it may be touched again, and nothing renders from here.
  node_ = nullptr;
  track_ = nullptr;
  selected_ = nullptr;
  dragging_ = screenDragging_ = false;
  pEditor->hide();
  if (editorPanel_) editorPanel_->hide();
  pbOnScreen->hide();
  ImRubber->hide();
  ImRubber->setParent(TimeImageHolder);
}

void TLocalEditorForm::beforeRemove(TTreeNode* item) {
  // Fires when the edited node's tree item, or any ancestor of it, is about to be removed.
  if (node_ && node_->TreeNode && (node_->TreeNode == item || node_->TreeNode->hasAsParent(item)))
    ForgetNode();
}

void TLocalEditorForm::beforeReset() {
  ForgetNode();
}

void TLocalEditorForm::RefreshSelection() {
  // A press on the strip sets busy_, and the selection survives a refresh that arrives during that
  // press. Otherwise the refresh clears the selection.
  if (!busy_) selected_ = nullptr;
  SelectPoint(selected_);
  DrawNodes();
}

void TLocalEditorForm::DeleteSelectedPoint() {
  // This goes through sbDelClick, so the user still confirms, and it does nothing unless Del is
  // enabled (a selected point past the first).
  if (sbDel->isEnabled()) sbDelClick();
}

// ---- Talking to the main window

void TLocalEditorForm::RequestRender() {
  if (QObject* window = owner_ ? owner_->MainWindow() : nullptr)
    SendMessage(window, WM_GOTOFRAME, 0, -1);
}

void TLocalEditorForm::GoToTime(bool adjust, Extended t) {
  QObject* window = owner_ ? owner_->MainWindow() : nullptr;
  if (!node_ || !window || !project_) return;
  // Example: 25 fps, node start 2 s, t 0.52 s gives Round(63) = 63. With adjust set and the first
  // point selected, the frame becomes 64.
  int32_t frame = Round(project_->GetFPS() * (node_->GetStart() + t));
  if (adjust && selected_ && SelectedIndex() == 0) ++frame;
  SendMessage(window, WM_GOTOFRAME, 0, frame);
}

// ---- Times

Extended TLocalEditorForm::GetLocalTime() const {
  if (!node_ || !project_ || !owner_) return 0;
  const Extended fps = project_->GetFPS();
  if (!(fps > 0)) return 0;
  const Extended t = Extended(owner_->FramePos()) / fps - node_->GetStart();
  return t < 0 ? 0 : t;
}

// Converts between strip time and track time. It shifts only when the node starts before its
// parent: parent at 5 s and node at 3 s give an offset of 2, so toTrack adds 2 and the other
// direction subtracts 2.
Extended TLocalEditorForm::StripTime(bool toTrack, Extended t) const {
  if (!node_) return t;
  TTreeNodeData* parent = node_->GetParentNode();
  const Extended start = node_->GetStart();
  if (parent && start < parent->GetStart()) {
    const Extended offset = parent->GetStart() - start;
    return toTrack ? t + offset : t - offset;
  }
  return t;
}

Extended TLocalEditorForm::GetStripLength() const {
  // The node's duration less that offset: 10 s with an offset of 2 gives 8 s. Without a node the
  // length is 1, which is never drawn.
  return node_ ? StripTime(false, node_->GetDuration()) : 1.0L;
}

// ---- Selection and the buttons

int TLocalEditorForm::SelectedIndex() const {
  return selected_ && track_ ? track_->IndexOf(selected_) : -1;
}

// A marker track draws square markers on the middle line, and their values do not move them up or
// down.
bool TLocalEditorForm::IsMarkerTrack() const {
  return track_ && track_->Flag != 0;
}

void TLocalEditorForm::cbModeChange() {
  track_ = node_ ? node_->TimeData.GetEnabledTrack(cbMode->currentIndex()) : nullptr;
  SelectPoint(track_ ? track_->FindPointAt(GetLocalTime()) : nullptr);
}

// The first point (index 0) can never be deleted, levelled, hidden or floated. Float also needs a
// point on each side: with three points, only index 1 qualifies. Add is offered only while nothing
// is selected.
bool TLocalEditorForm::ButtonEnabled(int index) const {
  if (!node_ || !track_) return false;
  const bool sel = selected_ != nullptr;
  const int i = SelectedIndex();
  const int n = track_->Count();
  const uint8_t mode = track_->Mode;
  switch (index) {
    case biAdd:
      return !sel;
    case biDel:
      return sel && i >= 1;
    case bi100Procent:
      return sel && mode != tmText;
    case biSameLevel:
      return sel && i >= 1 && mode != tmText;
    case biFloat:
      return sel && i >= 1 && i < n - 1 && mode != tmText;
    case biHide:
      return sel && mode == tmText && i >= 1;
    case biText:
      return sel && mode == tmText;
    case biColor:
      return sel && mode == tmColor;
    case biPick:
      return sel && mode == tmPick;
    case biFont:
      return sel && mode == tmFont;
    default:
      return false;
  }
}

void TLocalEditorForm::SelectPoint(TDataPoint* point) {
  {
    // updating_ is up while the check changes, and sbHideClick ignores calls while it is set.
    // Checked means the point is not a key.
    updating_ = true;
    ScopeExit done([this] { updating_ = false; });
    sbHide->setChecked(point && !point->IsKey);
  }
  selected_ = point;
  QToolButton* buttons[biCount] = {sbAdd,  sbDel,   sbText,  sb100Procent, sbSameLevel,
                                   sbHide, sbFloat, sbColor, sbFont,       sbPick};
  for (int i = 0; i < biCount; ++i) buttons[i]->setEnabled(ButtonEnabled(i));
  DrawNodes();
}

// ---- The strip

const QImage& TLocalEditorForm::StripPicture() const {
  return static_cast<StripImage*>(ImRubber)->Picture;
}

void TLocalEditorForm::StripResize() {
  auto* strip = static_cast<StripImage*>(ImRubber);
  const QSize size = strip->size();
  // The bitmap is replaced only when the size changes. An empty size gives a null image, and
  // DrawNodes skips a null image.
  if (strip->Bitmap.size() != size)
    strip->Bitmap = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  DrawNodes();
}

void TLocalEditorForm::DrawNodes() {
  auto* strip = static_cast<StripImage*>(ImRubber);
  QImage& bitmap = strip->Bitmap;
  const Extended length = GetStripLength();
  if (!node_ || !track_ || !(length > 0) || bitmap.isNull()) return;
  // Mapping: x = w·StripTime(time)/length and y = mid − h·value/2, so value 1 is the top edge and
  // −1 the bottom. Example: w 200, length 8, time 2 gives x 50; h 40, value 0.5 gives y 10.
  const int w = bitmap.width(), h = bitmap.height(), mid = h / 2;
  const bool marker = IsMarkerTrack();
  QPainter p(&bitmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(bitmap.rect(), qc(node_->GetDisplayColor()));
  p.setPen(Qt::black);
  p.drawLine(0, mid, w, mid);

  const auto placeOf = [&](const TDataPoint& point) {
    const int x = Round(Extended(w) * StripTime(false, point.Time) / length);
    const int y = marker ? mid : mid - Round(Extended(h) * point.GetFloatValue() / 2);
    return QPoint(x, y);
  };
  p.setPen(qc(kLine));
  QPoint last;
  for (int i = 0; i < track_->Count(); ++i) {
    const QPoint at = placeOf(*track_->GetPoint(i));
    if (i > 0) {
      // Stepped tracks hold each value until the next point: first a horizontal line, then a
      // vertical one.
      if (track_->Stepped) {
        p.drawLine(last, QPoint(at.x(), last.y()));
        p.drawLine(QPoint(at.x(), last.y()), at);
      } else {
        p.drawLine(last, at);
      }
    }
    last = at;
  }
  // The last value runs on to the right edge.
  if (track_->Count() > 0) p.drawLine(last, QPoint(w, last.y()));

  for (int i = 0; i < track_->Count(); ++i) {
    TDataPoint* point = track_->GetPoint(i);
    const QPoint at = placeOf(*point);
    // The 9×9 rect centred on the point is stored on the point itself, and PointAt uses it for hit
    // tests until the next draw.
    point->MarkerRect = QRect(at.x() - 4, at.y() - 4, 9, 9);
    const TColor fill = point == selected_ ? (point->IsKey ? kSelectedKey : kSelectedHidden)
                                           : (point->IsKey ? kKey : kHidden);
    if (marker) {
      p.fillRect(point->MarkerRect, qc(fill));
      p.setPen(qc(kMarkerFrame));
      p.setBrush(Qt::NoBrush);
      p.drawRect(point->MarkerRect.adjusted(0, 0, -1, -1));
    } else {
      p.setPen(Qt::black);
      p.setBrush(qc(fill));
      p.drawEllipse(point->MarkerRect.adjusted(0, 0, -1, -1));
    }
  }
  p.end();
  // The finished drawing is copied for paintEvent, and the repaint is scheduled.
  strip->Picture = bitmap.copy();
  strip->update();
}

TDataPoint* TLocalEditorForm::PointAt(const QPoint& p, int inflate) const {
  if (!track_) return nullptr;
  // The search runs from last to first, so where markers overlap, the one drawn last (on top)
  // wins. inflate widens the box: 8 gives a 25×25 area.
  for (int i = track_->Count() - 1; i >= 0; --i) {
    TDataPoint* point = track_->GetPoint(i);
    if (point->MarkerRect.adjusted(-inflate, -inflate, inflate, inflate).contains(p)) return point;
  }
  return nullptr;
}

TDataPoint* TLocalEditorForm::OnScreenPointAt(const QPoint& p) const {
  if (!track_ || track_->Mode != tmPoint) return nullptr;
  const int wd = pbOnScreen->width(), hd = pbOnScreen->height();
  for (int i = 0; i < track_->Count(); ++i) {
    TDataPoint* point = track_->GetPoint(i);
    const TPointValue v = point->GetPointValue();
    // Point values are fractions of the display measured from its centre. Example: width 400 and X
    // 0.25 give 100 + 200 = 300. The hit box is 7×7.
    const QPoint c(Round(Extended(wd) * v.X) + wd / 2, Round(Extended(hd) * v.Y) + hd / 2);
    if (QRect(c.x() - 3, c.y() - 3, 7, 7).contains(p)) return point;
  }
  return nullptr;
}

TDataPoint* TLocalEditorForm::NextPoint() const {
  if (!track_) return nullptr;
  const Extended t = GetLocalTime();
  // Returns the first point, in list order, whose time lies strictly after the cursor.
  for (int i = 0; i < track_->Count(); ++i)
    if (track_->GetPoint(i)->Time > t) return track_->GetPoint(i);
  return nullptr;
}

TDataPoint* TLocalEditorForm::PreviousPoint() const {
  if (!track_ || !project_) return nullptr;
  // Times are compared snapped to frames, so a point on the cursor's own frame does not count as
  // before it. The scan stops at the first point that is not before.
  const Extended t = project_->SnapToFrame(GetLocalTime());
  TDataPoint* result = nullptr;
  for (int i = 0; i < track_->Count(); ++i) {
    TDataPoint* point = track_->GetPoint(i);
    if (!(project_->SnapToFrame(point->Time) < t)) break;
    result = point;
  }
  return result;
}

// ---- Buttons

void TLocalEditorForm::AddPoint() {
  // An existing point at the cursor's time is reused rather than duplicated. Callers must make
  // sure track_ is set.
  const Extended t = GetLocalTime();
  TDataPoint* point = track_->FindPointAt(t);
  if (!point) point = track_->AddNew(t);
  SelectPoint(point);
  GoToTime(false, t);
  DrawNodes();
}

void TLocalEditorForm::sbAddClick() {
  if (!node_ || !track_) return;
  AddPoint();
  // A text track opens the text editor straight away for the new point.
  if (track_->Mode == tmText) sbTextClick();
  RequestRender();
}

void TLocalEditorForm::sbDelClick() {
  if (ui().messageBox(QStringLiteral("Delete node?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) != mrOk)
    return;
  DeletePoint();
  RequestRender();
}

void TLocalEditorForm::DeletePoint() {
  // The first point of a track is never deleted.
  if (!selected_ || SelectedIndex() < 1) return;
  // SelectPoint(nullptr) follows at once, because the deleted point must not stay selected.
  track_->DeletePoint(selected_);
  SelectPoint(nullptr);
  RequestRender();
}

void TLocalEditorForm::DeriveClick(uint8_t mode) {
  if (!selected_) return;
  selected_->DeriveValue(mode);
  DrawNodes();
  RequestRender();
}

void TLocalEditorForm::sbHideClick() {
  if (updating_ || !selected_) return;
  // A checked Hide button makes the point a non-key point.
  selected_->IsKey = !sbHide->isChecked();
  DrawNodes();
  RequestRender();
}

void TLocalEditorForm::sbTextClick() {
  if (!track_ || track_->Mode != tmText) return;
  EditText();
  RequestRender();
}

void TLocalEditorForm::EditText() {
  if (!selected_) return;
  // The callback lets the subtitle editor move this editor's selection and cursor, through
  // LocatePoint, to the points it visits.
  TSubtitleEditor editor(
      owner_ ? owner_->window() : nullptr, [this](TDataPoint* point) { LocatePoint(point); },
      selected_, track_);
  ui().execModal(editor);
}

void TLocalEditorForm::sbColorClick() {
  if (!track_ || track_->Mode != tmColor || !selected_) return;
  // The colour makes a round trip through the point's integer value.
  TColor color = TColor(selected_->GetIntValue());
  if (!ui().pickColor(color)) return;
  selected_->SetIntValue(int32_t(color));
  RequestRender();
}

void TLocalEditorForm::sbFontClick() {
  if (!selected_) return;
  TFontInfo& info = selected_->GetFontInfo();
  FontChoice font;
  font.name = info.Name;
  font.size = info.Size;
  font.style = info.Style;
  font.color = info.Color;
  if (!ui().pickFont(font)) return;
  // The font name is cut to 255 characters before it is stored.
  info.Name = font.name.left(255);
  info.Size = font.size;
  info.Style = font.style;
  info.Color = font.color;
  RequestRender();
}

void TLocalEditorForm::sbPickClick() {
  auto* effectNode = dynamic_cast<TCustomAddOnsNode*>(node_);
  if (!selected_ || !track_ || track_->Mode != tmPick || !effectNode) return;
  TPickDialog dialog(owner_ ? owner_->window() : nullptr);
  dialog.SetSelectedColor(TColor(selected_->GetIntValue()));
  // The last frame the effect worked on; an effect that has not drawn yet leaves it empty.
  if (TBitmap* frame = effectNode->AddOn ? effectNode->AddOn->GetBridgeBitmap() : nullptr)
    dialog.SetPicture(*frame);
  if (ui().execModal(dialog) != mrOk) return;
  // selected_ is checked again, since events handled during the modal dialog can change it.
  if (selected_) selected_->SetIntValue(int32_t(dialog.SelectedColor()));
  RequestRender();
}

// ---- The strip's mouse

void TLocalEditorForm::ImRubberMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers,
                                         const QPoint& p, bool doubleClick) {
  busy_ = true;
  // busy_ lasts for the whole press, so RefreshSelection keeps the selection while it runs.
  ScopeExit notBusy([this] { busy_ = false; });
  down_ = p;
  if (button != Qt::LeftButton || doubleClick || !node_ || !track_) return;
  TDataPoint* point = PointAt(p, 0);
  SelectPoint(point);
  if (point) {
    // The point's pixel on the timeline axis is remembered so that a Ctrl-drag can move the point
    // relative to it.
    if (owner_) pointDown_ = owner_->Axis().SecondsToPixel(point->Time, 0);
    GoToTime(true, point->Time);
    DrawNodes();
    dragging_ = true;
  } else {
    const int w = static_cast<StripImage*>(ImRubber)->Bitmap.width();
    if (w > 0) {
      // A click on an empty part of the strip moves the cursor. Example: w 200, length 8, x 50
      // gives 2 s, and StripTime adds back any offset to the parent's start.
      GoToTime(true, StripTime(true, GetStripLength() * p.x() / w));
      DrawNodes();
    }
  }
}

void TLocalEditorForm::ImRubberMouseMove(Qt::KeyboardModifiers mods, const QPoint& p) {
  if (!node_ || !track_) return;
  const bool ctrl = mods & Qt::ControlModifier;
  if (!selected_)
    ImRubber->setCursor(Qt::ArrowCursor);
  else if (ctrl)
    ImRubber->setCursor(Qt::SplitHCursor);
  else
    ImRubber->setCursor(IsMarkerTrack() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  if (!dragging_ || !selected_) return;
  const int half = static_cast<StripImage*>(ImRubber)->Bitmap.height() / 2;
  if (half <= 0) return;
  // Height gives the value: half 20 and y 10 give (20 − 10)/20 = 0.5, clamped to the range −1 to
  // 1. Only tmFloat tracks use the value.
  const Extended v = std::clamp<Extended>(Extended(half - p.y()) / half, -1.0L, 1.0L);
  const Extended timeBefore = selected_->Time;
  if (ctrl && owner_) {
    // The mouse's travel since the press is added to the point's remembered pixel and turned back
    // into seconds; the result is kept between the neighbouring points' times.
    Extended t = owner_->Axis().PixelToSeconds(QPoint(p.x() - down_.x() + pointDown_.x(), p.y()));
    TDataPoint* prev = nullptr;
    TDataPoint* next = nullptr;
    selected_->GetNeighbours(prev, next);
    if (prev && t < prev->Time) t = prev->Time;
    // The last point stays within the node.
    const Extended end = next ? next->Time : node_->GetDuration();
    if (t > end) t = end;
    selected_->SetTime(t);
  }
  const Extended valueBefore = selected_->GetFloatValue();
  if (track_->Mode == tmFloat) selected_->SetFloatValue(v);
  DrawNodes();
  // The cursor follows only when the value or the time actually changed.
  if (selected_->GetFloatValue() != valueBefore || selected_->Time != timeBefore)
    GoToTime(true, selected_->Time);
}

void TLocalEditorForm::ImRubberMouseUp() {
  dragging_ = false;
}

void TLocalEditorForm::ImRubberDblClick() {
  if (!node_ || !track_) return;
  // A double click on a marker deletes it. A double click more than 8 pixels clear of every marker
  // adds a point. Anything in between does nothing.
  if (PointAt(down_, 0)) {
    if (sbDel->isEnabled()) sbDelClick();
  } else if (!PointAt(down_, 8)) {
    if (sbAdd->isEnabled()) sbAddClick();
  }
}

// ---- The display's mouse

void TLocalEditorForm::pbOnScreenMouseDown(const QPoint& p) {
  if (screenDragging_ || !track_ || track_->Mode != tmPoint) return;
  screenLast_ = p;
  // updating_ is cleared here, because pbOnScreenMouseMove does nothing while it is set.
  updating_ = false;
  SelectPoint(OnScreenPointAt(p));
  if (selected_) {
    GoToTime(true, selected_->Time);
    screenDragging_ = true;
  }
}

void TLocalEditorForm::pbOnScreenMouseMove(const QPoint& p) {
  pbOnScreen->setCursor(Qt::ForbiddenCursor);
  if (track_ && !screenDragging_)
    pbOnScreen->setCursor(OnScreenPointAt(p) ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (!screenDragging_ || updating_ || !selected_ || !node_) return;
  // updating_ blocks any nested call while this move is being handled.
  updating_ = true;
  ScopeExit done([this] { updating_ = false; });
  pbOnScreen->setCursor(Qt::PointingHandCursor);
  const int32_t w = node_->GetWidth(), h = node_->GetHeight();
  if (w == 0 || h == 0) return;  // no frame to move the marker over
  TPointValue v = selected_->GetPointValue();
  // Pixel travel becomes a change of value through the node's frame size: 96 pixels on a width of
  // 1920 add 0.05 to X.
  v.X += Extended(p.x() - screenLast_.x()) / w;
  v.Y += Extended(p.y() - screenLast_.y()) / h;
  selected_->SetPointValue(v);
  screenLast_ = p;
  // Sends the cursor's own frame, so the display shows the moved marker.
  GoToTime(false, GetLocalTime());
}

void TLocalEditorForm::pbOnScreenMouseUp() {
  pbOnScreen->setCursor(Qt::ArrowCursor);
  screenDragging_ = false;
}

// ---- The strip's menu

void TLocalEditorForm::PopupMenu1Popup() {
  // Everything is disabled first, so a form without a track offers none of the actions.
  for (QAction* a : {Locatecurrentnode1, Locatenextnode1, Locatenodebefore1}) a->setEnabled(false);
  if (!track_) return;
  Locatenodebefore1->setEnabled(PreviousPoint() != nullptr);
  Locatecurrentnode1->setEnabled(selected_ != nullptr);
  Locatenextnode1->setEnabled(NextPoint() != nullptr);
}

void TLocalEditorForm::LocatePoint(TDataPoint* point) {
  SelectPoint(point);
  if (point) GoToTime(true, point->Time);
}

void TLocalEditorForm::LocateClick(int which) {
  if (!owner_) return;
  if (which == 0) {
    // Scrolls to the cursor first, then selects the current point again and moves the cursor to
    // it.
    owner_->ScrollToCursor(2);
    ui().processMessages();
    LocatePoint(selected_);
    return;
  }
  TDataPoint* point = which == 1 ? NextPoint() : PreviousPoint();
  // Selects the point and moves the cursor before scrolling; the check below repeats this once the
  // event pump has run.
  LocatePoint(point);
  owner_->ScrollToCursor(2);
  ui().processMessages();
  // The pump may have closed the editor or changed the track.
  if (track_ && track_->IndexOf(point) >= 0) LocatePoint(point);
}

void TLocalEditorForm::ClearNodesClick() {
  if (!track_) return;
  if (ui().messageBox(QStringLiteral("Clear nodes?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) != mrOk)
    return;
  // One point is put back afterwards, because the first point of a track is never deleted. Only a
  // repaint is asked for, not a render.
  track_->Clear();
  track_->Add();  // time 0, value 0, a key
  SelectPoint(nullptr);
  if (owner_) owner_->RequestRepaint();
}

}  // namespace kv
