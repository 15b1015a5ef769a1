/*
 * Builds the timeline widget: a strip of buttons, a position bar with a draggable cursor button,
 * the track picture with a vertical thumb, and a horizontal scroll bar. Positions live on one
 * pixel axis covering the whole timeline, where PixelsPerFrame is four times the zoom level and
 * ScrollOffset is the number of content pixels left of the view; the scroll thumb, the cursor
 * button and the drawing are all derived from these. Attach supplies the project and callbacks and
 * creates the track drawer and local editor; until then Repaint draws nothing. Changes call
 * RequestRepaint, which posts a message that event() turns into Repaint, and each paint queues
 * AfterPaint to open or close the key-point editor.
 */
#include "editor/MyTimeline.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/EditorMessages.h"
#include "editor/FormControls.h"
#include "editor/MyLocalEditor.h"
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Width of the button strip on the left; each strip button is two pixels narrower.
constexpr int kStripWidth = 28;
// Height of the position bar and the scroll row, and width of the vertical scroll column.
constexpr int kBarHeight = 17;
constexpr int kCursorWidth = 9;
// Smallest width the horizontal thumb is given, however long the timeline.
constexpr int kMinThumb = 16;
constexpr TColor kZoomNormalColor = 0xFF0000;  // blue at the standard level
constexpr TColor kZoomOtherColor = 0x0000FF;   // red at any other

QWidget* makePanel(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Bounds products of frames and zoom before they are rounded to 64-bit integers.
Extended clampPixels(Extended v) {
  return std::clamp<Extended>(v, -1e12L, 1e12L);
}

}  // namespace

// The track picture as the timeline last painted it.
class TTimeline::TrackImage : public QWidget {
 public:
  // Mouse tracking delivers moves without a pressed button, which the hover handling of
  // Image1MouseMove receives through the timeline's event filter.
  explicit TrackImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on the tracks gives them the keys: Delete there deletes the selected node.
    setFocusPolicy(Qt::ClickFocus);
  }
  // Filled by TTimeline::Repaint at the widget's size and drawn unscaled at the origin.
  QImage Picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!Picture.isNull()) p.drawImage(0, 0, Picture);
  }
};

// ---- Creation

TTimeline::TTimeline(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Timeline"));
  BuildControls();
  BuildMenu();
  // sbPos is kCursorWidth wide, so the half width is 9 / 2 = 4.
  axis_.HalfCursorWidth = sbPos->width() / 2;
  cursorPixels_ = 0;
  thumbPos_ = 0;
  axis_.ScrollOffset = 0;
  // PixelsPerFrame always follows 4 × ZoomLevel; zoom 1 gives 4 pixels per frame.
  axis_.PixelsPerFrame = 4.0;
  context_.ZoomLevel = 1.0;
  UpdateScrollbar();
}

TTimeline::~TTimeline() {
  // The editor's pieces lie in the panels and the picture: they go first.
  editor_ = nullptr;
  localEditor_.reset();
  // Stops the project tree from notifying a timeline that is going away.
  if (observedTree_) observedTree_->removeObserver(this);
  tmSmallHorz->stop();
  // The panel lives in the host once attached; it goes with the timeline all the same, unless the
  // host took it along already.
  delete basePanel_.data();
}

// sbPos, sbScroll and sbVertScroll are placed with setGeometry inside their panels rather than by
// layouts, so the drag and scroll code can move them freely.
void TTimeline::BuildControls() {
  BasePanel = makePanel(this, "BasePanel");
  basePanel_ = BasePanel;
  auto* base = new QHBoxLayout(BasePanel);
  base->setContentsMargins(0, 0, 0, 0);
  base->setSpacing(0);

  Panel2 = makePanel(BasePanel, "Panel2");
  Panel2->setFixedWidth(kStripWidth);
  Panel2->setMouseTracking(true);
  auto* strip = new QVBoxLayout(Panel2);
  strip->setContentsMargins(1, 0, 1, 0);
  strip->setSpacing(1);
  sbLocate = makeButton(Panel2, "sbLocate", QStringLiteral("L"),
                        QStringLiteral("Locate current position"));
  sbZoomIn = makeButton(Panel2, "sbZoomIn", QStringLiteral("+"),
                        QStringLiteral("Zooming in, more detail"));
  sbZoomNormal = makeButton(Panel2, "sbZoomNormal", QStringLiteral("="),
                            QStringLiteral("Standard zooming level"));
  sbZoomOut = makeButton(Panel2, "sbZoomOut", QStringLiteral("-"),
                         QStringLiteral("Zooming out more global"));
  sbMode2 = makeButton(Panel2, "sbMode2", QStringLiteral("T"),
                       QStringLiteral("Display as time index"), true);
  sbMode1 = makeButton(Panel2, "sbMode1", QStringLiteral("F"),
                       QStringLiteral("Display as frame index"), true);
  sbRepeat = makeButton(Panel2, "sbRepeat", QStringLiteral("R"),
                        QStringLiteral("Repeating between stop-point"), true);
  sbSoundSuppress = makeButton(Panel2, "sbSoundSuppress", QStringLiteral("S"),
                               QStringLiteral("Suppress audio during preview"), true);
  sbPreviewVideo = makeButton(Panel2, "sbPreviewVideo", QStringLiteral("V"),
                              QStringLiteral("Suppress video during preview"), true);
  // Auto-exclusive, so checking one display mode unchecks the other; time display is the default.
  sbMode1->setAutoExclusive(true);
  sbMode2->setAutoExclusive(true);
  sbMode2->setChecked(true);
  for (QToolButton* b : {sbLocate, sbZoomIn, sbZoomNormal, sbZoomOut, sbMode2, sbMode1, sbRepeat,
                         sbSoundSuppress, sbPreviewVideo}) {
    b->setFixedSize(kStripWidth - 2, 19);
    strip->addWidget(b);
  }
  strip->addStretch();
  base->addWidget(Panel2);

  pTrackBox = makePanel(BasePanel, "pTrackBox");
  auto* box = new QVBoxLayout(pTrackBox);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  base->addWidget(pTrackBox, 1);

  pPosBack = makePanel(pTrackBox, "pPosBack");
  pPosBack->setFixedHeight(kBarHeight);
  auto* posRow = new QHBoxLayout(pPosBack);
  posRow->setContentsMargins(0, 0, 0, 0);
  posRow->setSpacing(0);
  pPos = makePanel(pPosBack, "pPos");
  pPos->setToolTip(QStringLiteral("Dbl-click to set position"));
  pPos->setMouseTracking(true);
  posRow->addWidget(pPos, 1);
  posRow->addSpacing(13);
  sbPos = makeButton(pPos, "sbPos", QStringLiteral("I"), QStringLiteral("Drag to re-locate"));
  sbPos->setGeometry(0, 0, kCursorWidth, kBarHeight);
  box->addWidget(pPosBack);

  pGraph = makePanel(pTrackBox, "pGraph");
  auto* graphRow = new QHBoxLayout(pGraph);
  graphRow->setContentsMargins(0, 0, 0, 0);
  graphRow->setSpacing(0);
  image_ = new TrackImage(pGraph);
  Image1 = image_;
  graphRow->addWidget(Image1, 1);
  pVertBox = makePanel(pGraph, "pVertBox");
  pVertBox->setFixedWidth(kBarHeight);
  graphRow->addWidget(pVertBox);
  sbVertScroll = makeButton(pVertBox, "sbVertScroll", QString(), QString());
  sbVertScroll->setGeometry(2, 0, 13, kBarHeight);
  box->addWidget(pGraph, 1);

  Panel4 = makePanel(pTrackBox, "Panel4");
  Panel4->setFixedHeight(kBarHeight);
  auto* scrollRow = new QHBoxLayout(Panel4);
  scrollRow->setContentsMargins(0, 0, 0, 0);
  scrollRow->setSpacing(0);
  sbSmallLeft =
      makeButton(Panel4, "sbSmallLeft", QStringLiteral("<"), QStringLiteral("+ Ctrl till end"));
  sbSmallRight =
      makeButton(Panel4, "sbSmallRight", QStringLiteral(">"), QStringLiteral("+ Ctrl till end"));
  sbSmallLeft->setFixedSize(kBarHeight, kBarHeight);
  sbSmallRight->setFixedSize(kBarHeight, kBarHeight);
  pScroll = makePanel(Panel4, "pScroll");
  pScroll->setMouseTracking(true);
  pScroll->setAutoFillBackground(true);
  {
    QPalette pal = pScroll->palette();
    pal.setColor(QPalette::Window, QColor(0xD8, 0xD8, 0xD8));
    pScroll->setPalette(pal);
  }
  sbScroll = makeButton(pScroll, "sbScroll", QString(), QString());
  sbScroll->setGeometry(0, 0, kMinThumb, kBarHeight);
  scrollRow->addWidget(sbSmallLeft);
  scrollRow->addWidget(pScroll, 1);
  scrollRow->addWidget(sbSmallRight);
  box->addWidget(Panel4);

  // Single-shot: SmallTimerTick restarts it for each further step while a small scroll button is
  // held.
  tmSmallHorz = new QTimer(this);
  tmSmallHorz->setObjectName(QStringLiteral("tmSmallHorz"));
  tmSmallHorz->setSingleShot(true);
  connect(tmSmallHorz, &QTimer::timeout, this, [this] { guarded([&] { SmallTimerTick(); }); });

  // The filter gives eventFilter the mouse events of these widgets, and the resize events of
  // pTrackBox and Image1.
  for (QWidget* w : {static_cast<QWidget*>(sbPos), static_cast<QWidget*>(sbScroll),
                     static_cast<QWidget*>(sbVertScroll), static_cast<QWidget*>(sbSmallLeft),
                     static_cast<QWidget*>(sbSmallRight), pPos, Panel2, pScroll, Image1, pTrackBox})
    w->installEventFilter(this);

  // Mode 2 scrolls so the cursor sits in the middle of the view.
  connect(sbLocate, &QToolButton::clicked, this, [this] { guarded([&] { ScrollToCursor(2); }); });
  connect(sbZoomIn, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(1); }); });
  connect(sbZoomNormal, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(0); }); });
  connect(sbZoomOut, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(-1); }); });
  for (QToolButton* b : {sbMode1, sbMode2})
    connect(b, &QToolButton::clicked, this,
            [this, b] { guarded([&] { SetShowSecond(b == sbMode2); }); });
  connect(sbRepeat, &QToolButton::toggled, this, [this](bool on) { RepeatMode = on; });
  // The preview toggles stop what plays before they change what it gives.
  for (QToolButton* b : {sbSoundSuppress, sbPreviewVideo})
    connect(b, &QToolButton::clicked, this, [this, b] {
      guarded([&] {
        if (!context_.Project) return;
        context_.Project->StopPlayback();
        (b == sbSoundSuppress ? context_.Project->PreviewSound : context_.Project->PreviewVideo) =
            !b->isChecked();
      });
    });
  ApplyZoomColor();
}

void TTimeline::Attach(const TTimelineContext& context, QObject* mainWindow, TTimelineHost* host,
                       TCreateObjectEvent onCreateObject, QTreeView* treeView) {
  mainWindow_ = mainWindow;
  host_ = host;
  onCreateObject_ = std::move(onCreateObject);
  treeView_ = treeView;
  context_ = context;
  // A negative frame count becomes 0; a zoom that is not above 0 (NaN included) or above 16 falls
  // back to 1.
  if (context_.MaxFrames < 0) context_.MaxFrames = 0;
  if (!(context_.ZoomLevel > 0) || context_.ZoomLevel > 16) context_.ZoomLevel = 1.0;
  axis_.Project = context_.Project;
  axis_.PixelsPerFrame = 4 * context_.ZoomLevel;
  sbMode2->setChecked(context_.ShowSecond);
  sbMode1->setChecked(!context_.ShowSecond);
  // The panel built in BuildControls moves into the host's panel and layout.
  if (context_.HostPanel) {
    BasePanel->setParent(context_.HostPanel);
    if (QLayout* l = context_.HostPanel->layout()) l->addWidget(BasePanel);
    BasePanel->show();
  }
  if (context_.OnCursorPosition) context_.OnCursorPosition(0, 0.0);
  // A repeated Attach moves the observation from the previous project's tree to the new one, so no
  // stale observer is left behind.
  if (observedTree_) observedTree_->removeObserver(this);
  observedTree_ = nullptr;
  if (context_.Project && context_.Project->TreeNode) {
    observedTree_ = context_.Project->TreeNode->owner();
    observedTree_->addObserver(this);
  }
  ClearHover();
  trackDraw_ = std::make_unique<TTrackDraw>(axis_, context_.Project);
  // editor_ is cleared before the old local editor is replaced so it never points at a destroyed
  // form.
  if (editor_ == localEditor_.get()) editor_ = nullptr;
  localEditor_ = std::make_unique<TLocalEditorForm>(this);
  localEditor_->Attach(context_.Project, context_.EditorPanel, context_.DisplayPanel);
  editor_ = localEditor_.get();
  ApplyZoomColor();
  UpdateScrollbar();
}

// ---- Cursor, length and zoom

int64_t TTimeline::TotalPixels() const {
  // Example: 250 frames at zoom 1 (4 pixels per frame) give 1000 pixels.
  return Round64(clampPixels(Extended(context_.MaxFrames) * axis_.PixelsPerFrame));
}

int32_t TTimeline::FramePos() const {
  if (axis_.PixelsPerFrame == 0) return 0;
  // Example: the cursor at 1000 pixels with 4 pixels per frame is frame 250.
  return Round(cursorPixels_ / axis_.PixelsPerFrame);
}

void TTimeline::SetFramePos(int32_t frame) {
  Extended p = Extended(Round64(Extended(frame) * axis_.PixelsPerFrame));
  // Negative frames are held at pixel 0.
  if (p < 0) p = 0;
  SetPixelPos(p);
}

void TTimeline::SetPixelPos(Extended p) {
  // p == p is false only for NaN, which is ignored.
  if (axis_.PixelsPerFrame == 0 || !(p == p)) return;
  const Extended total = Extended(TotalPixels());
  if (p > total) p = total;
  if (p < 0) p = 0;
  // Snaps to a whole frame: p = 11 at 4 pixels per frame gives 11 / 4 = 2.75, rounded to 3, so the
  // cursor lands at 12.
  cursorPixels_ = Extended(Round64(p / axis_.PixelsPerFrame)) * axis_.PixelsPerFrame;
  // The button sits at the cursor's pixel minus the scroll offset, so it can fall left of or
  // beyond pPos when the cursor is off screen; KeepCursorVisible checks for that.
  sbPos->move(int(Round64(clampPixels(cursorPixels_ - Extended(axis_.ScrollOffset)))), 0);
  if (context_.OnFramePosition) {
    const Extended fps = FPS();
    // Example: frame 250 at 25 fps reports 10 seconds; with no frame rate the seconds are 0.
    context_.OnFramePosition(FramePos(), fps == 0 ? 0 : FramePos() / fps);
  }
}

void TTimeline::SetMaxFrames(int32_t frames) {
  // The value given always holds: the exports and the cursor's limit read it.
  context_.MaxFrames = frames < 0 ? 0 : frames;
  // The thumb is resized first, then the cursor is clamped to the new length and brought to the
  // middle of the view.
  UpdateScrollbar();
  SetPixelPos(cursorPixels_);
  ScrollToCursor(2);
}

void TTimeline::SetShowSecond(bool on) {
  context_.ShowSecond = on;
  sbMode2->setChecked(on);
  sbMode1->setChecked(!on);
  RequestRepaint();
}

// Rejected zooms leave everything as it was and beep. Zooming in is allowed up to 16 and only
// while duration × fps × 4 × zoom stays within kMaxTimelinePixels.
void TTimeline::SetZoomLevel(Extended zoom) {
  bool accepted = false;
  const Extended current = context_.ZoomLevel;
  const Extended duration = context_.Project ? context_.Project->GetDuration() : 0;
  if (!(zoom > 0)) {
    accepted = false;
  } else if (zoom > current) {
    accepted = zoom <= 16 && !(zoom * 4 * FPS() * duration > Extended(kMaxTimelinePixels));
  } else if (zoom < current) {
    // Below the standard level, zooming out stops once the whole timeline is in view; back
    // towards the standard level it always goes.
    accepted = zoom >= 1.0 || 2 * sbScroll->width() < pScroll->width();
  } else {
    // An unchanged zoom only refreshes the colour of the standard button.
    ApplyZoomColor();
    return;
  }
  if (accepted) {
    // The cursor's frame is read before the scale changes and restored after, so the same frame
    // stays under the cursor.
    const int32_t frame = FramePos();
    context_.ZoomLevel = zoom;
    axis_.PixelsPerFrame = 4 * zoom;
    UpdateScrollbar();
    // If the new scale rounds the whole timeline to 0 pixels although frames exist, the previous
    // zoom is put back.
    if (TotalPixels() == 0 && context_.MaxFrames > 0) {
      context_.ZoomLevel = current;
      axis_.PixelsPerFrame = 4 * current;
      UpdateScrollbar();
    }
    SetFramePos(frame);
    ScrollToCursor(2);
    RequestRepaint();
  }
  ApplyZoomColor();
  if (!accepted) ui().beep();
}

void TTimeline::ApplyZoomColor() {
  QPalette pal = sbZoomNormal->palette();
  pal.setColor(QPalette::ButtonText,
               TCanvas::toQColor(context_.ZoomLevel == 1.0 ? kZoomNormalColor : kZoomOtherColor));
  sbZoomNormal->setPalette(pal);
}

// A positive value doubles the zoom, a negative one halves it, and 0 picks the standard level.
void TTimeline::ZoomButton(int which) {
  if (which > 0) {
    SetZoomLevel(context_.ZoomLevel * 2);
  } else if (which < 0) {
    SetZoomLevel(context_.ZoomLevel / 2);
  } else {
    if (!context_.Project) return;
    // Width in pixels of the whole project at zoom 1.
    const Extended p = context_.Project->GetDuration() * FPS() * 4;
    // The standard level is 1 unless that width exceeds an eighth of kMaxTimelinePixels; then the
    // zoom shrinks the timeline to exactly that eighth. Example: a width of half the limit gives
    // min(1, 2 / 8) = 0.25.
    SetZoomLevel(p > 0 ? std::min<Extended>(1.0, Extended(kMaxTimelinePixels) / p / 8) : 1.0);
  }
}

// ---- Scrolling

bool TTimeline::UpdateScrollbar() {
  const int64_t total = TotalPixels();
  if (total == 0) return false;
  bool result = true;
  const Extended track = pScroll->width();
  // Example: a view of 500 pixels, a timeline of 2000 and a track of 400 give a thumb of 500 /
  // 2000 × 400 = 100.
  thumbWidth_ = Extended(Image1->width()) / Extended(total) * track;
  if (thumbWidth_ < kMinThumb) thumbWidth_ = kMinThumb;
  if (thumbWidth_ > track) {
    thumbWidth_ = track;
    result = false;  // the whole timeline is narrower than the view
  }
  // Pulling an overhanging thumb back also lowers ScrollOffset, which the placement below reads.
  if (thumbPos_ + thumbWidth_ >= track) SetThumbPos(Extended(Round64(track - thumbWidth_)));
  if (thumbWidth_ == track)
    SetThumbPos(0);
  else
    SetThumbPos(
        Extended(Round64(Extended(axis_.ScrollOffset) / Extended(total) * (track - thumbWidth_))));
  sbScroll->resize(int(Round64(thumbWidth_)), kBarHeight);
  // Re-applying the thumb's integer x keeps ScrollOffset in step with where the thumb is drawn.
  SetThumbPos(sbScroll->x());
  RequestRepaint();
  return result;
}

void TTimeline::SetThumbPos(Extended p) {
  if (!(p == p)) p = 0;
  thumbPos_ = p < 0 ? 0 : p;
  sbScroll->move(int(Round64(clampPixels(thumbPos_))), 0);
  const Extended free = Extended(pScroll->width()) - thumbWidth_;
  int64_t offset = 0;
  // Example: a timeline of 2000, a track of 400 and a thumb of 100 leave 300 free; a thumb at 150
  // gives offset 2000 × 150 / 300 = 1000. With no free space the offset is 0.
  if (free != 0) offset = Round64(clampPixels(Extended(TotalPixels()) * thumbPos_ / free));
  axis_.ScrollOffset = offset < 0 ? 0 : offset;
  // Re-places the cursor button against the new offset.
  SetPixelPos(cursorPixels_);
  RequestRepaint();
}

void TTimeline::PageScroll(int x) {
  const Extended track = pScroll->width();
  if (track <= 0) return;
  // A thumb wider than a tenth of the track pages by its own width; a smaller one pages by a tenth
  // of the free space.
  const Extended step =
      thumbWidth_ / track > 0.1 ? Extended(sbScroll->width()) : 0.1L * (track - thumbWidth_);
  Extended pos;
  // Clicks at or right of the thumb's left edge page forward, clicks left of it page back; the
  // thumb stays inside the track.
  if (x >= thumbPos_) {
    if (thumbWidth_ == track) return;
    pos = sbScroll->width() + step + thumbPos_ <= track ? thumbPos_ + step
                                                        : track - sbScroll->width();
  } else {
    if (axis_.ScrollOffset == 0) return;
    pos = std::max<Extended>(0, thumbPos_ - step);
  }
  SetThumbPos(pos);
}

void TTimeline::SmallScroll(bool left, bool toEnd) {
  const Extended track = pScroll->width();
  // One small step is 1% of the free track.
  const Extended step = 0.01L * (track - thumbWidth_);
  Extended pos;
  if (toEnd) {
    pos = left ? 0 : track - sbScroll->width();
  } else if (left) {
    if (axis_.ScrollOffset == 0) return;
    pos = std::max<Extended>(0, thumbPos_ - step);
  } else {
    if (thumbWidth_ == track) return;
    pos = thumbPos_ + step + sbScroll->width() <= track ? thumbPos_ + step
                                                        : track - sbScroll->width();
  }
  SetThumbPos(pos);
}

// Mode 0 puts the cursor at the left edge of the view, mode 1 at the right edge and mode 2 in the
// middle. The content position is turned into a thumb position with the inverse of SetThumbPos's
// mapping.
void TTimeline::ScrollToCursor(int mode) {
  const int64_t total = TotalPixels();
  if (total == 0) return;
  Extended pos = Extended(sbPos->x()) + Extended(axis_.ScrollOffset);
  if (mode == 1) pos -= Image1->width();
  if (mode == 2) pos -= Image1->width() / 2;
  SetThumbPos(pos * (Extended(pScroll->width()) - thumbWidth_) / Extended(total));
  if (mainWindow_) PostMessage(mainWindow_, WM_GOTOFRAME, 0, -1);
}

void TTimeline::KeepCursorVisible() {
  // A cursor past the right edge pages forward so it starts the view; one left of the view is
  // centred.
  if (sbPos->x() > PosParentWidth())
    ScrollToCursor(0);
  else if (sbPos->x() < 0)
    ScrollToCursor(2);
}

int TTimeline::PosParentWidth() const {
  return pPos->width();
}

void TTimeline::SmallButtonPress(bool left, bool ctrl) {
  // Codes 10 and 11 scroll left, 20 and 21 right; the extra 1 with Ctrl means a jump to the end.
  scrollRepeatMode_ = (left ? 10 : 20) + (ctrl ? 1 : 0);
  firstTickDone_ = false;
  // The first step comes almost at once, so even a short click scrolls once.
  tmSmallHorz->start(10);
}

void TTimeline::SmallTimerTick() {
  tmSmallHorz->stop();
  const auto step = [this] {
    switch (scrollRepeatMode_) {
      case 10:
        SmallScroll(true, false);
        break;
      case 11:
        SmallScroll(true, true);
        break;
      case 20:
        SmallScroll(false, false);
        break;
      case 21:
        SmallScroll(false, true);
        break;
      default:
        break;
    }
  };
  // After the first step comes a 600 ms pause, then steps every 100 ms until a release sets the
  // mode to 0, after which the timer is not restarted.
  int interval = 100;
  if (!firstTickDone_) {
    step();
    interval = 600;
    firstTickDone_ = true;
  } else if (scrollRepeatMode_ != 0) {
    step();
  }
  // A jump to the start or the end happens once, however long the button is held.
  if (scrollRepeatMode_ == 11 || scrollRepeatMode_ == 21) scrollRepeatMode_ = 0;
  if (scrollRepeatMode_ > 0) tmSmallHorz->start(interval);
}

// ---- Button drags

void TTimeline::ButtonPress(QToolButton* b, const QPoint& global) {
  // Records the press point and the range the button may move in: vertically inside its parent for
  // sbVertScroll, horizontally for the others.
  dragControl_ = b;
  dragPress_ = global;
  if (b == sbVertScroll) {
    dragStart_ = b->y();
    dragMin_ = 0;
    dragMax_ = b->parentWidget()->height() - b->height();
  } else {
    dragStart_ = b->x();
    dragMin_ = 0;
    dragMax_ = b->parentWidget()->width() - b->width();
  }
  buttonDragging_ = true;
}

void TTimeline::ButtonMove(QToolButton* b, const QPoint& global) {
  // Reported on every move over these buttons, dragging or not.
  if (context_.OnCursorPosition) context_.OnCursorPosition(0, 0.0);
  // processMessages below can deliver another move while one is being handled; inDragStep_ skips
  // those, and ScopeExit clears it on every return.
  if (!buttonDragging_ || dragControl_ != b || inDragStep_) return;
  inDragStep_ = true;
  ScopeExit stepDone([this] { inDragStep_ = false; });
  if (b == sbVertScroll) {
    const int64_t top = std::clamp<int64_t>(dragStart_ + global.y() - dragPress_.y(), dragMin_,
                                            std::max(dragMin_, dragMax_));
    sbVertScroll->move(sbVertScroll->x(), int(top));
    ApplyVerticalThumb();
    RequestRepaint();
    ui().processMessages();
    return;
  }
  int64_t left = dragStart_ + global.x() - dragPress_.x();
  // Dragging the cursor past an edge of the bar scrolls one small step and pins it at that edge,
  // unless it is already at the timeline's start or end.
  if (b == sbPos) {
    if (left < dragMin_) {
      if (cursorPixels_ == 0) return;
      SmallScroll(true, false);
      left = 0;
    } else if (left > dragMax_) {
      if (cursorPixels_ >= Extended(TotalPixels())) return;
      SmallScroll(false, false);
      left = dragMax_;
    }
    // Turns the position in the view into a content pixel.
    SetPixelPos(Extended(axis_.ScrollOffset + left));
  } else {
    left = std::clamp<int64_t>(left, dragMin_, std::max(dragMin_, dragMax_));
    sbScroll->move(int(left), 0);
    SetThumbPos(Extended(left));
  }
  ui().processMessages();
  if (mainWindow_) PostMessage(mainWindow_, WM_RENDERFRAME);
}

void TTimeline::ButtonRelease() {
  buttonDragging_ = false;
  dragControl_ = nullptr;
}

bool TTimeline::ApplyVerticalThumb() {
  if (!trackDraw_) return false;
  // The thumb's track stands for all the rows: at its foot the last row is in view, whatever
  // the height of the view and the number of rows.
  const int range = pVertBox->height() - sbVertScroll->height();
  if (range > 0 && sbVertScroll->y() > range) sbVertScroll->move(sbVertScroll->x(), range);
  const int hidden = std::max(0, trackDraw_->RowsBottom() - Image1->height());
  // Example: a track of 100, 300 hidden pixels of rows and the thumb at 50 give an offset of -150.
  // Returns true only when the offset changed.
  const int offset = range > 0 ? -int(Round64(Extended(sbVertScroll->y()) * hidden / range)) : 0;
  if (offset == trackDraw_->VerticalOffset()) return false;
  trackDraw_->SetVerticalOffset(offset);
  return true;
}

void TTimeline::CursorOverStrip() {
  if (context_.OnCursorPosition) context_.OnCursorPosition(0, 0.0);
}

// ---- Painting

void TTimeline::RequestRepaint() {
  // Repaint runs later, when the posted WM_TIMELINEREPAINT reaches event().
  PostMessageOnce(this, WM_TIMELINEREPAINT);
}

const QImage& TTimeline::Picture() const {
  return image_->Picture;
}

void TTimeline::Repaint() {
  // Counts each call, including calls that draw nothing.
  ++repaints_;
  if (!trackDraw_) return;
  const QSize size = Image1->size();
  if (size.width() <= 0 || size.height() <= 0) return;
  // The picture is rebuilt only when the view's size changes.
  if (image_->Picture.size() != size) {
    image_->Picture = QImage(size, QImage::Format_RGB32);
    image_->Picture.setDevicePixelRatio(1.0);
  }
  const Extended fps = FPS();
  Extended duration = context_.Project ? context_.Project->GetDuration() : 0;
  // Without a project duration, it is derived from the frame count: 250 frames at 25 fps give 10
  // seconds.
  if (!(duration > 0)) duration = fps > 0 ? Extended(context_.MaxFrames) / fps : 0;
  if (fps > 0) {
    // The picture is never wider than kMaxTimelinePixels; the cursor keeps its frame.
    bool halved = false;
    const int32_t frame = FramePos();
    for (int i = 0;
         i < 64 && duration * context_.ZoomLevel * 4 * fps > Extended(kMaxTimelinePixels); ++i) {
      context_.ZoomLevel /= 2;
      halved = true;
    }
    if (halved) {
      axis_.PixelsPerFrame = 4 * context_.ZoomLevel;
      UpdateScrollbar();
      SetFramePos(frame);
    }
  }
  TTrackDrawParams params;
  params.Bitmap = &image_->Picture;
  // The visible rectangle is in content coordinates, shifted by the scroll offset.
  params.VisibleRect = QRect(QPoint(0, 0), size).translated(int(axis_.ScrollOffset), 0);
  params.CursorPixels = cursorPixels_;
  params.ScrollOffset = axis_.ScrollOffset;
  params.PixelsPerFrame = axis_.PixelsPerFrame;
  params.PixelsPerSecond = fps * axis_.PixelsPerFrame;
  params.RulerSpacing = 10;
  params.Duration = duration;
  params.HalfCursorWidth = sbPos->width() / 2;
  params.RulerScale = 4;
  params.ShowSecond = context_.ShowSecond;
  params.FPS = fps;
  ApplyVerticalThumb();
  trackDraw_->Draw(params);
  // Rows came or went: the thumb now stands for another height.
  if (ApplyVerticalThumb()) trackDraw_->Draw(params);
  Image1->update();
  AfterPaint();
}

void TTimeline::AfterPaint() {
  // The key-point editor is opened or closed once the paint is over, never from inside it.
  if (!editor_ || afterPaintQueued_ || !trackDraw_) return;
  // The flag allows only one queued call at a time.
  afterPaintQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        afterPaintQueued_ = false;
        guarded([&] {
          if (!editor_ || !trackDraw_ || !context_.Project) return;
          TTreeNodeData* selected = context_.Project->GetSelectedNode();
          // When the drawer shows the editor for the selected node, the bottom panel is first made
          // tall enough to hold the edit area.
          if (trackDraw_->EditorShown && trackDraw_->EditNode == selected && selected) {
            if (QWidget* bottom = context_.BottomPanel) {
              const int need = Image1->mapTo(bottom, QPoint(0, trackDraw_->EditBottom)).y();
              if (bottom->height() < need) bottom->setMinimumHeight(need);
            }
            editor_->EditObject(selected, Image1, trackDraw_->EditRect);
          } else if (!trackDraw_->EditorShown &&
                     (!selected || !selected->TimeData.HasEnabledTrack())) {
            editor_->CloseObject();
          }
        });
      },
      Qt::QueuedConnection);
}

bool TTimeline::SnapToStopPoint(Extended& t, bool backward) const {
  return trackDraw_ && trackDraw_->SnapToStopPoint(t, backward);
}

TTreeNodeData* TTimeline::ObjectAt(const QPoint& p) const {
  if (!trackDraw_) return nullptr;
  // The row comes from y and the time from x.
  return trackDraw_->ObjectAt(p.y(), PixelToSeconds(p));
}

bool TTimeline::event(QEvent* e) {
  if (TMessageEvent* m = AsMessage(e)) {
    // Every message event is consumed here; only the repaint message leads to any work.
    m->Take();
    if (m->Msg() == WM_TIMELINEREPAINT) guarded([&] { Repaint(); });
    return true;
  }
  return QWidget::event(e);
}

bool TTimeline::eventFilter(QObject* watched, QEvent* e) {
  const QEvent::Type type = e->type();
  if (watched == pTrackBox || watched == Image1) {
    // A resize of the track area or the picture changes the thumb's share and the picture's size.
    if (type == QEvent::Resize)
      guarded([&] {
        UpdateScrollbar();
        RequestRepaint();
      });
    // pTrackBox's events go on unhandled.
    if (watched == pTrackBox) return false;
  }
  if (watched == Image1) {
    bool handled = false;
    guarded([&] {
      switch (type) {
        case QEvent::MouseButtonPress: {
          auto* m = static_cast<QMouseEvent*>(e);
          Image1MouseDown(m->button(), m->modifiers(), m->position().toPoint(),
                          m->globalPosition().toPoint());
          break;
        }
        case QEvent::MouseMove: {
          auto* m = static_cast<QMouseEvent*>(e);
          Image1MouseMove(m->modifiers(), m->position().toPoint(), m->globalPosition().toPoint());
          break;
        }
        case QEvent::MouseButtonRelease:
          Image1MouseUp();
          break;
        case QEvent::MouseButtonDblClick: {
          auto* m = static_cast<QMouseEvent*>(e);
          if (m->button() == Qt::LeftButton) Image1DblClick(m->position().toPoint());
          // Double clicks are consumed whichever button made them.
          handled = true;
          break;
        }
        case QEvent::KeyPress:
          if (isDeleteKey(e) && host_) {
            handled = true;
            host_->DeleteSelected();
            RequestRepaint();
          }
          break;
        case QEvent::ContextMenu: {
          // The menu is built first and shown only if it holds a visible action that is not a
          // separator.
          handled = true;
          if (!popupEnabled_) break;
          PopTrackPopup();
          bool any = false;
          for (QAction* a : PopTrack->actions()) any = any || (a->isVisible() && !a->isSeparator());
          if (any) PopTrack->popup(pressScreenPoint_);
          break;
        }
        default:
          break;
      }
    });
    return handled;
  }
  auto* button = qobject_cast<QToolButton*>(watched);
  const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease;
  if (!isMouse) return QWidget::eventFilter(watched, e);
  auto* m = static_cast<QMouseEvent*>(e);
  // These handlers return false, so the buttons still receive their own mouse events.
  if (button == sbPos || button == sbScroll || button == sbVertScroll) {
    switch (type) {
      case QEvent::MouseButtonPress:
        if (m->button() == Qt::LeftButton)
          guarded([&] { ButtonPress(button, m->globalPosition().toPoint()); });
        return false;
      case QEvent::MouseMove:
        guarded([&] { ButtonMove(button, m->globalPosition().toPoint()); });
        return false;
      case QEvent::MouseButtonRelease:
        ButtonRelease();
        return false;
      default:
        return false;
    }
  }
  if (button == sbSmallLeft || button == sbSmallRight) {
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton)
      guarded([&] {
        SmallButtonPress(button == sbSmallLeft, m->modifiers().testFlag(Qt::ControlModifier));
      });
    else if (type == QEvent::MouseButtonRelease)
      scrollRepeatMode_ = 0;
    return false;
  }
  if (watched == pPos || watched == Panel2 || watched == pScroll) {
    if (type == QEvent::MouseMove) {
      guarded([&] { CursorOverStrip(); });
      // Restores the default mouse shape over the strips.
      static_cast<QWidget*>(watched)->unsetCursor();
    } else if (type == QEvent::MouseButtonPress) {
      if (m->button() != Qt::LeftButton) return false;
      const int x = m->position().toPoint().x();
      if (watched == pPos)
        guarded([&] {
          // Centres the cursor button under the click: x = 100 with offset 1000 gives 100 + 1000 −
          // (9 − 1) / 2 = 1096.
          SetPixelPos(Extended(x + axis_.ScrollOffset - (sbPos->width() - 1) / 2));
          ui().processMessages();
          if (mainWindow_) PostMessage(mainWindow_, WM_RENDERFRAME);
        });
      else if (watched == pScroll)
        guarded([&] { PageScroll(x); });
    }
    return false;
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace kv
