/*
 * Builds the timeline widget: a button strip for zoom, display mode and preview, the cursor bar,
 * the track picture with its vertical scroll box, and a horizontal scroll bar, all inside
 * BasePanel, which Attach moves into the host. axis_ holds the pixel scale shared with the track
 * drawer, and the cursor is kept in pixels snapped to whole frames. Repaints are posted as
 * WM_TIMELINEREPAINT and done in event(), where the drawer paints into the picture; after each
 * paint a queued call opens or closes the key-point editor on the selected node. Attach makes the
 * drawer and the editors, so painting and editing do nothing before it.
 */
#include "editor/timeline/MyTimeline.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/base/EditorMessages.h"
#include "editor/base/FormControls.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyLocalEditor.h"
#include "editor/timeline/MyTimelineEdit.h"
#include "editor/timeline/TimelineMenu.h"
#include "editor/timeline/TimelineScroll.h"
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Pixel sizes: the button strip's width, the height of the cursor and scroll bars, and the width
// of the cursor button sbPos.
constexpr int kStripWidth = 28;
constexpr int kBarHeight = 17;
constexpr int kCursorWidth = 9;
constexpr TColor kZoomNormalColor = 0xFF0000;  // blue at the standard level
constexpr TColor kZoomOtherColor = 0x0000FF;   // red at any other

QWidget* makePanel(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

// The track picture as the timeline last painted it.
class TTimeline::TrackImage : public QWidget {
 public:
  explicit TrackImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on the tracks gives them the keys: Delete there deletes the selected node.
    setFocusPolicy(Qt::ClickFocus);
  }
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
  // Made after BuildControls, since both work on the controls it creates.
  scroll_ = std::make_unique<TTimelineScroll>(*this);
  menu_ = std::make_unique<TTimelineMenu>(*this);
  // sbPos was given width kCursorWidth (9) in BuildControls, so the half width is 4 by integer
  // division.
  axis_.HalfCursorWidth = sbPos->width() / 2;
  cursorPixels_ = 0;
  axis_.ScrollOffset = 0;
  // 4 pixels per frame at zoom 1; every later change keeps PixelsPerFrame equal to 4 × ZoomLevel.
  axis_.PixelsPerFrame = 4.0;
  context_.ZoomLevel = 1.0;
  scroll_->UpdateScrollbar();
}

TTimeline::~TTimeline() {
  // The editor's pieces lie in the panels and the picture: they go first.
  editor_ = nullptr;
  localEditor_.reset();
  edit_.reset();
  tmSmallHorz->stop();
  // The panel lives in the host once attached; it goes with the timeline all the same, unless the
  // host took it along already.
  delete basePanel_.data();
}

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
  // T and F behave as a radio pair; T (time display) starts ticked.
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
  sbScroll->setGeometry(0, 0, kMinThumbWidth, kBarHeight);
  scrollRow->addWidget(sbSmallLeft);
  scrollRow->addWidget(pScroll, 1);
  scrollRow->addWidget(sbSmallRight);
  box->addWidget(Panel4);

  tmSmallHorz = new QTimer(this);
  tmSmallHorz->setObjectName(QStringLiteral("tmSmallHorz"));
  tmSmallHorz->setSingleShot(true);

  connect(sbLocate, &QToolButton::clicked, this, [this] { guarded([&] { ScrollToCursor(2); }); });
  connect(sbZoomIn, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(1); }); });
  connect(sbZoomNormal, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(0); }); });
  connect(sbZoomOut, &QToolButton::clicked, this, [this] { guarded([&] { ZoomButton(-1); }); });
  for (QToolButton* b : {sbMode1, sbMode2})
    connect(b, &QToolButton::clicked, this,
            [this, b] { guarded([&] { SetShowSecond(b == sbMode2); }); });
  // Bound to toggled rather than clicked, so RepeatMode also follows setChecked calls made in
  // code.
  connect(sbRepeat, &QToolButton::toggled, this, [this](bool on) { RepeatMode = on; });
  // The preview toggles stop what plays before they change what it gives.
  for (QToolButton* b : {sbSoundSuppress, sbPreviewVideo})
    connect(b, &QToolButton::clicked, this, [this, b] {
      guarded([&] {
        TProjectRoot* root = context_.Root;
        if (!root) return;
        root->StopPlayback();
        TPreviewModes modes = root->PreviewModes();
        (b == sbSoundSuppress ? modes.Sound : modes.Video) = !b->isChecked();
        root->SetPreviewModes(modes);
      });
    });
  ApplyZoomColor();
}

void TTimeline::Attach(const TTimelineContext& context, QObject* mainWindow, TTimelineHost* host,
                       TCreateObjectEvent onCreateObject, QTreeView* treeView) {
  mainWindow_ = mainWindow;
  context_ = context;
  // A negative frame count becomes 0; a zoom that is not positive (NaN too, since the test is !(z
  // > 0)) or above 16 goes back to 1.
  if (context_.MaxFrames < 0) context_.MaxFrames = 0;
  if (!(context_.ZoomLevel > 0) || context_.ZoomLevel > 16) context_.ZoomLevel = 1.0;
  TProjectNode* project = context_.Root ? &context_.Root->Node() : nullptr;
  axis_.Project = project;
  axis_.PixelsPerFrame = 4 * context_.ZoomLevel;
  sbMode2->setChecked(context_.ShowSecond);
  sbMode1->setChecked(!context_.ShowSecond);
  if (context_.HostPanel) {
    BasePanel->setParent(context_.HostPanel);
    if (QLayout* l = context_.HostPanel->layout()) l->addWidget(BasePanel);
    BasePanel->show();
  }
  if (context_.OnCursorPosition) context_.OnCursorPosition(0, 0.0);
  // edit_ keeps a reference to the drawer, so it is destroyed before trackDraw_ is replaced below.
  edit_.reset();
  trackDraw_ = std::make_unique<TTrackDraw>(axis_, project);
  edit_ = std::make_unique<TTimelineEdit>(*this, *trackDraw_, context_.Root, host);
  menu_->Attach(host, std::move(onCreateObject), treeView);
  // Cleared before the assignment below destroys the old local editor, so editor_ never points at
  // it while that happens.
  if (editor_ == localEditor_.get()) editor_ = nullptr;
  localEditor_ = std::make_unique<TLocalEditorForm>(this);
  localEditor_->Attach(project, context_.EditorPanel, context_.DisplayPanel);
  editor_ = localEditor_.get();
  ApplyZoomColor();
  scroll_->UpdateScrollbar();
}

// ---- Cursor, length and zoom

int64_t TTimeline::TotalPixels() const {
  // Timeline width: e.g. 250 frames at 4 pixels per frame give 1000, passed through ClampPixels
  // before rounding.
  return Round64(ClampPixels(Extended(context_.MaxFrames) * axis_.PixelsPerFrame));
}

int32_t TTimeline::FramePos() const {
  if (axis_.PixelsPerFrame == 0) return 0;
  // The frame under the cursor: 1000 pixels at 4 per frame give frame 250.
  return Round(cursorPixels_ / axis_.PixelsPerFrame);
}

void TTimeline::SetFramePos(int32_t frame) {
  // Frames before 0 go to pixel 0; SetPixelPos then clamps past-the-end frames to the timeline's
  // width.
  Extended p = Extended(Round64(Extended(frame) * axis_.PixelsPerFrame));
  if (p < 0) p = 0;
  SetPixelPos(p);
}

void TTimeline::SetPixelPos(Extended p) {
  // p == p fails only for NaN, so NaN positions are ignored, as is a zero scale that would divide
  // by zero.
  if (axis_.PixelsPerFrame == 0 || !(p == p)) return;
  const Extended total = Extended(TotalPixels());
  if (p > total) p = total;
  if (p < 0) p = 0;
  // Snapped to a whole frame: 11 pixels at 4 per frame give 2.75, rounded to frame 3, pixel 12.
  // sbPos then sits at that pixel less the scroll offset, i.e. where the frame shows in the
  // visible part.
  cursorPixels_ = Extended(Round64(p / axis_.PixelsPerFrame)) * axis_.PixelsPerFrame;
  sbPos->move(int(Round64(ClampPixels(cursorPixels_ - Extended(axis_.ScrollOffset)))), 0);
  if (context_.OnFramePosition) {
    const Extended fps = axis_.FPS();
    // Reports the frame and its time in seconds; a zero frame rate reports 0 seconds.
    context_.OnFramePosition(FramePos(), fps == 0 ? 0 : FramePos() / fps);
  }
}

void TTimeline::SetMaxFrames(int32_t frames) {
  // The value given always holds: the exports and the cursor's limit read it.
  context_.MaxFrames = frames < 0 ? 0 : frames;
  scroll_->UpdateScrollbar();
  // Re-clamps the cursor to the new length: a cursor at 1000 pixels with the frames cut to 100 at
  // 4 per frame moves to 400.
  SetPixelPos(cursorPixels_);
  ScrollToCursor(2);
}

void TTimeline::SetShowSecond(bool on) {
  context_.ShowSecond = on;
  sbMode2->setChecked(on);
  sbMode1->setChecked(!on);
  RequestRepaint();
}

void TTimeline::SetZoomLevel(Extended zoom) {
  bool accepted = false;
  const Extended current = context_.ZoomLevel;
  const Extended duration = context_.Root ? context_.Root->Duration() : 0;
  if (!(zoom > 0)) {
    accepted = false;
  } else if (zoom > current) {
    // Zooming in needs the new width to fit: at 25 fps and 100 s, zoom 2 gives 2 × 4 × 25 × 100 =
    // 20000 pixels, which must not exceed kMaxTimelinePixels.
    accepted = zoom <= 16 && !(zoom * 4 * axis_.FPS() * duration > Extended(kMaxTimelinePixels));
  } else if (zoom < current) {
    // Below the standard level, zooming out stops once the whole timeline is in view; back
    // towards the standard level it always goes.
    accepted = zoom >= 1.0 || 2 * sbScroll->width() < pScroll->width();
  } else {
    // The same level changes nothing and gives no beep; only the colour is set again.
    ApplyZoomColor();
    return;
  }
  if (accepted) {
    // The frame is taken before the scale changes so the cursor stays on the same frame after it.
    const int32_t frame = FramePos();
    context_.ZoomLevel = zoom;
    axis_.PixelsPerFrame = 4 * zoom;
    scroll_->UpdateScrollbar();
    // A scale at which frames exist but the width rounds to 0 is undone; the call still counts as
    // accepted, so there is no beep.
    if (TotalPixels() == 0 && context_.MaxFrames > 0) {
      context_.ZoomLevel = current;
      axis_.PixelsPerFrame = 4 * current;
      scroll_->UpdateScrollbar();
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

void TTimeline::ZoomButton(int which) {
  if (which > 0) {
    SetZoomLevel(context_.ZoomLevel * 2);
  } else if (which < 0) {
    SetZoomLevel(context_.ZoomLevel / 2);
  } else {
    if (!context_.Root) return;
    // The "=" button: the width at zoom 1 is p, and the level chosen is 1 unless p is so large
    // that kMaxTimelinePixels / p / 8 is smaller, in which case that level keeps the width at one
    // eighth of the limit.
    const Extended p = context_.Root->Duration() * axis_.FPS() * 4;
    SetZoomLevel(p > 0 ? std::min<Extended>(1.0, Extended(kMaxTimelinePixels) / p / 8) : 1.0);
  }
}

// ---- Scrolling

void TTimeline::ScrollToCursor(int mode) {
  const int64_t total = TotalPixels();
  if (total == 0) return;
  // pos is the cursor's pixel on the whole timeline; mode 0 brings it to the left edge of the
  // view, 1 to the right edge, 2 to the middle.
  Extended pos = Extended(sbPos->x()) + Extended(axis_.ScrollOffset);
  if (mode == 1) pos -= Image1->width();
  if (mode == 2) pos -= Image1->width() / 2;
  // Maps timeline pixels to thumb travel: with a width of 4000, a 200-pixel bar and a 40-pixel
  // thumb, pos 2000 puts the thumb at 2000 × 160 / 4000 = 80.
  scroll_->SetThumbPos(pos * (Extended(pScroll->width()) - scroll_->ThumbWidth()) /
                       Extended(total));
  // Every scroll is followed by WM_GOTOFRAME posted to the main window, when one is attached.
  if (mainWindow_) PostMessage(mainWindow_, WM_GOTOFRAME, 0, -1);
}

void TTimeline::KeepCursorVisible() {
  // Scrolls only when sbPos has left the visible bar: past the right end the cursor is brought to
  // the left edge, before the start it is centred.
  if (sbPos->x() > pPos->width())
    ScrollToCursor(0);
  else if (sbPos->x() < 0)
    ScrollToCursor(2);
}

// ---- Painting

void TTimeline::RequestRepaint() {
  // Painting happens later in event(), when the posted message arrives, not during this call.
  PostMessageOnce(this, WM_TIMELINEREPAINT);
}

const QImage& TTimeline::Picture() const {
  return image_->Picture;
}

void TTimeline::Repaint() {
  ++repaints_;
  if (!trackDraw_) return;
  const QSize size = Image1->size();
  if (size.width() <= 0 || size.height() <= 0) return;
  // The picture is made anew only when Image1's size changed; its pixel ratio of 1 makes one
  // picture pixel one widget pixel.
  if (image_->Picture.size() != size) {
    image_->Picture = QImage(size, QImage::Format_RGB32);
    image_->Picture.setDevicePixelRatio(1.0);
  }
  const Extended fps = axis_.FPS();
  Extended duration = context_.Root ? context_.Root->Duration() : 0;
  // Without a project duration the length comes from the frame count: 500 frames at 25 fps give 20
  // s.
  if (!(duration > 0)) duration = fps > 0 ? Extended(context_.MaxFrames) / fps : 0;
  if (fps > 0) {
    // The picture is never wider than kMaxTimelinePixels; the cursor keeps its frame.
    bool halved = false;
    const int32_t frame = FramePos();
    // The level is halved until the width fits, at most 64 times; a width 2.5 times the limit
    // needs two halvings.
    for (int i = 0;
         i < 64 && duration * context_.ZoomLevel * 4 * fps > Extended(kMaxTimelinePixels); ++i) {
      context_.ZoomLevel /= 2;
      halved = true;
    }
    if (halved) {
      axis_.PixelsPerFrame = 4 * context_.ZoomLevel;
      scroll_->UpdateScrollbar();
      SetFramePos(frame);
    }
  }
  TTrackDrawParams params;
  params.Bitmap = &image_->Picture;
  // Shifted by the scroll offset, so the drawer works in pixels of the whole timeline.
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
  // Set once before drawing; the second call after it reports whether the thumb changed, and only
  // then is the picture drawn again.
  scroll_->ApplyVerticalThumb();
  trackDraw_->Draw(params);
  // Rows came or went: the thumb now stands for another height.
  if (scroll_->ApplyVerticalThumb()) trackDraw_->Draw(params);
  Image1->update();
  // Reached only after a completed paint; the early returns above skip it.
  AfterPaint();
}

void TTimeline::AfterPaint() {
  // The key-point editor is opened or closed once the paint is over, never from inside it.
  if (!editor_ || afterPaintQueued_ || !trackDraw_) return;
  // The flag allows one queued call at a time, so several paints before the event loop runs lead
  // to one editor update.
  afterPaintQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        afterPaintQueued_ = false;
        guarded([&] {
          if (!editor_ || !trackDraw_ || !context_.Root) return;
          TTreeNodeData* selected = context_.Root->SelectedNode();
          // Opens when the drawer showed the editor's bar for the selected node; closes only when
          // it showed none and there is no selected node or that node has no enabled track. In any
          // other case the editor stays as it is.
          if (trackDraw_->EditorShown && trackDraw_->EditNode == selected && selected) {
            if (QWidget* bottom = context_.BottomPanel) {
              // The bar's bottom mapped into the bottom panel: a picture 40 pixels down the panel
              // with EditBottom 150 needs a panel at least 190 high.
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

TTreeNodeData* TTimeline::ObjectAt(const QPoint& p) const {
  if (!trackDraw_) return nullptr;
  // The y coordinate picks the row; the x coordinate is turned into seconds through the axis.
  return trackDraw_->ObjectAt(p.y(), axis_.PixelToSeconds(p));
}

bool TTimeline::event(QEvent* e) {
  if (TMessageEvent* m = AsMessage(e)) {
    // Every message event is taken and consumed here, not only the repaint; returning true keeps
    // QWidget from handling it.
    m->Take();
    if (m->Msg() == WM_TIMELINEREPAINT) guarded([&] { Repaint(); });
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kv
