/*
 * Draws the timeline's current frame into the display when the window asks for it, and sizes and
 * places the display inside its background from the placement and zoom actions. It also keeps the
 * colour around the picture, lets the user drag the picture about, shows frames an export sends,
 * and runs the processor meter. A render draws into FrameBitmap, and the image panel is then
 * handed a copy of it. LastRenderedFrame, Rendering and the renderLater_ timer are shared between
 * the render, goto and zoom paths: together they drop repeated requests and retry requests that
 * found the project busy. Start must run before the meter ticks and before the stored colour is
 * shown.
 */
#include "editor/commands/DisplayCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "editor/base/CpuMeter.h"
#include "editor/base/EditorMessages.h"
#include "editor/base/EditorSettings.h"
#include "editor/base/FormControls.h"
#include "editor/base/ImagePanel.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/timeline/MyTimeline.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"

namespace kv {

namespace {

// Gap between processor samples. The timer is single-shot and restarted at the end of each tick,
// so the gap counts from when the last tick finished.
constexpr int kCpuMeterMs = 500;
// How soon a render that found the project busy looks again.
constexpr int kBusyRetryMs = 40;

}  // namespace

TDisplayCommands::TDisplayCommands(TCommandHost& host, const TDisplayControls& controls)
    : QObject(host.Window()), host_(host), c_(controls), cpuUsage_(std::make_unique<TCpuUsage>()) {
  setObjectName(QStringLiteral("DisplayCommands"));
  // The display starts with an empty picture until the first resize or render gives the bitmap a
  // size.
  FrameBitmap.setSize(0, 0);
  c_.VideoImage->Picture.assign(FrameBitmap);
  // One single-shot retry covers any number of busy requests. Its timeout posts a message instead
  // of rendering directly, so the retry passes through the same queue and busy checks.
  renderLater_.setSingleShot(true);
  renderLater_.setInterval(kBusyRetryMs);
  connect(&renderLater_, &QTimer::timeout, this,
          [this] { PostMessage(host_.Window(), WM_RENDERFRAME); });
  tmCUPUsage = new QTimer(this);
  tmCUPUsage->setObjectName(QStringLiteral("tmCUPUsage"));
  tmCUPUsage->setSingleShot(true);
  tmCUPUsage->setInterval(kCpuMeterMs);
  connect(tmCUPUsage, &QTimer::timeout, this, [this] { guarded([&] { tmCUPUsageTimer(); }); });

  TActionTable& t = host.Actions();
  t.Add(nullptr, "Backgroundcolorvideo1", "Custom background color").Handler([this] {
    Backgroundcolorvideo1Click();
  });
  t.Add(nullptr, "Defaultbackgroundcolor1", "Default background color").Handler([this] {
    SetBackgroundColor(kDefaultVideoBackground);
  });
  // The display's menu works while the preview plays: a change of placement stops it.
  auto zoomEntry = [&](const char* name, const QString& caption, QActionGroup* group) {
    QAction* a = t.Add(nullptr, name, caption).Handler([this] { ZoomChange(); }).WhileBlocked();
    a->setCheckable(true);
    group->addAction(a);
    return a;
  };
  // The action groups keep one placement and one zoom checked.
  auto* placement = new QActionGroup(this);
  Centered1 = zoomEntry("Centered1", QStringLiteral("Centered"), placement);
  Fittowindow1 = zoomEntry("Fittowindow1", QStringLiteral("Fit to window"), placement);
  Moveable1 =
      zoomEntry("Moveable1", QStringLiteral("Moveable ---> [Ctrl] + Left-Mouse"), placement);
  auto* zoom = new QActionGroup(this);
  N25percent1 = zoomEntry("N25percent1", QStringLiteral("25%"), zoom);
  N50percent1 = zoomEntry("N50percent1", QStringLiteral("50%"), zoom);
  N100percent1 = zoomEntry("N100percent1", QStringLiteral("100%"), zoom);
  N200percent1 = zoomEntry("N200percent1", QStringLiteral("200%"), zoom);
  // These are the same defaults that "Default view" restores.
  Centered1->setChecked(true);
  N100percent1->setChecked(true);
  t.Add(nullptr, "Default1", "Default view").Handler([this] { Default1Click(); }).WhileBlocked();
  // Fit to window ignores the zoom level (GetZoomMode checks it first), so the zoom submenu is
  // greyed out while it is checked.
  connect(c_.pmDisplay, &QMenu::aboutToShow, this, [this] {
    host_.Actions().Update();
    c_.Zoomlevel1->setEnabled(!Fittowindow1->isChecked());
  });

  // The display panel is watched for resizes and the image for the Ctrl-drag. Both filters leave
  // other events alone.
  c_.pDisplay->installEventFilter(this);
  c_.VideoImage->installEventFilter(this);
}

// Both timers are stopped so that neither timeout runs while this object is being torn down.
TDisplayCommands::~TDisplayCommands() {
  renderLater_.stop();
  tmCUPUsage->stop();
}

// ---- The frame shown

void TDisplayCommands::RenderCurrentFrame() {
  if (host_.IsClosing()) return;
  TTimeline& timeline = host_.Timeline();
  const int32_t pos = timeline.FramePos();
  // A value of 0 skips this check, so frame 0 is drawn on every request. For example, pos 0 with
  // LastRenderedFrame 0 still renders.
  if (LastRenderedFrame != 0 && LastRenderedFrame == pos) return;
  // The last request of a burst does the work; one that finds the renderer at work is covered
  // by the re-post at its end.
  if (Rendering || QueuedMessages(host_.Window(), WM_RENDERFRAME) > 0) return;
  // Playback and export draw the display themselves; the frame asked for now is drawn after them.
  if (host_.Root().IsBusy()) {
    // Started only when idle, so a burst of busy requests yields one retry 40 ms later. If the
    // project is still busy then, the posted message comes back here and starts another retry.
    if (!renderLater_.isActive()) renderLater_.start();
    return;
  }
  // If Rendering stayed true, every later request would return early. The ScopeExit clears it
  // however the block is left, including when an exception is thrown.
  Rendering = true;
  ScopeExit notRendering([this] { Rendering = false; });
  // Recorded before the render, so the check at the end compares the timeline against the frame
  // that was actually drawn.
  LastRenderedFrame = pos;
  {
    BusyCursor busy;
    host_.Root().PreviewFrame(
        LastRenderedFrame, FrameBitmap, c_.VideoImage->rect(),
        [this](const TFrameNotify& info) { host_.FrameStatusCallback(info); });
    // A disabled image keeps its old picture, even though FrameBitmap already holds the new frame.
    if (c_.VideoImage->isEnabled()) {
      c_.VideoImage->Picture.assign(FrameBitmap);
      c_.VideoImage->update();
    }
  }
  // Requests that arrived while this render ran were dropped by the Rendering check. If the
  // timeline moved in the meantime, one more request catches up with it.
  if (timeline.FramePos() != LastRenderedFrame) PostMessage(host_.Window(), WM_RENDERFRAME);
}

void TDisplayCommands::GotoFrame(intptr_t frame) {
  if (host_.IsClosing()) return;
  // -1 never equals a timeline position, so the posted render draws even the frame already shown.
  // A negative frame argument leaves the position alone and only forces that redraw.
  LastRenderedFrame = -1;
  // intptr_t can be wider than the timeline's position. For example, 5,000,000,000 becomes
  // 2,147,483,647.
  if (frame >= 0) host_.Timeline().SetFramePos(int32_t(std::min<intptr_t>(frame, INT32_MAX)));
  PostMessage(host_.Window(), WM_RENDERFRAME);
}

void TDisplayCommands::ClearPicture() {
  c_.VideoImage->Picture.fill(0);
  // The frame is drawn stretched over the display's bitmap, which has the display's size at any
  // zoom (the project's frame size would keep only a corner of the picture, or a small picture
  // in a corner of black).
  FrameBitmap.setSize(c_.VideoImage->width(), c_.VideoImage->height());
  c_.VideoImage->Picture.assign(FrameBitmap);
}

void TDisplayCommands::Repaint() {
  c_.pBackground->update();
}

void TDisplayCommands::ShowExportPreview(TBitmap* bitmap) {
  // A null bitmap leaves the display as it is.
  if (!bitmap) return;
  c_.VideoImage->Picture.assign(*bitmap);
  c_.VideoImage->update();
}

void TDisplayCommands::pDisplayResize() {
  // The bitmap follows the panel's size, so the next render draws at the size the panel now has.
  FrameBitmap.setSize(c_.pDisplay->width(), c_.pDisplay->height());
  c_.VideoImage->Picture.assign(FrameBitmap);
  c_.VideoImage->update();
}

// ---- Placement and zoom

int TDisplayCommands::GetZoomMode() const {
  // Fit to window outranks any checked zoom. 0 is also the answer when no entry is checked.
  if (Fittowindow1->isChecked()) return 0;
  if (N25percent1->isChecked()) return 1;
  if (N50percent1->isChecked()) return 2;
  if (N100percent1->isChecked()) return 3;
  if (N200percent1->isChecked()) return 4;
  return 0;
}

void TDisplayCommands::UpdateDisplayLayout() {
  if (host_.IsClosing()) return;
  const QSize size = host_.Root().FrameSize();
  const int32_t w = size.width(), h = size.height();
  int mode = GetZoomMode();
  // A frame size with a zero side would divide by zero in the fit case. At 50% the display becomes
  // zero-sized on that side instead.
  if (w == 0 || h == 0) mode = 2;
  QWidget* background = c_.pBackground;
  Extended scale = 1.0;
  switch (mode) {
    case 0:
      // The smaller ratio keeps the whole frame visible. For example, a 1920×1080 frame in an
      // 800×600 background gives min(0.4167, 0.5556) = 0.4167, so the display is 800×450.
      scale = std::min(Extended(background->width()) / w, Extended(background->height()) / h);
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
  // Moveable only resizes the display, so it keeps the position the last drag gave it.
  if (Moveable1->isChecked()) {
    c_.pDisplay->resize(dw, dh);
    return;
  }
  const int bw = background->width(), bh = background->height();
  // The display is centred when smaller than the background and pinned to the top or left edge
  // when larger. For example, 800×450 in 800×600 is placed at (0, 75).
  c_.pDisplay->setGeometry(dw < bw ? (bw - dw) / 2 : 0, dh < bh ? (bh - dh) / 2 : 0, dw, dh);
}

void TDisplayCommands::ZoomChange() {
  // Playback draws the display itself, so it is stopped before the display changes size under it.
  host_.Root().StopPlayback();
  UpdateDisplayLayout();
  // 0 means the next render is never suppressed, so the posted render redraws the same frame at
  // the new size.
  LastRenderedFrame = 0;
  PostMessage(host_.Window(), WM_RENDERFRAME);
}

void TDisplayCommands::Default1Click() {
  Centered1->setChecked(true);
  N100percent1->setChecked(true);
  ZoomChange();
}

// ---- The colour around the picture

TColor TDisplayCommands::BackgroundColor() const {
  // The shown colour is read back from the background's palette, so it reflects whatever was last
  // applied.
  const QColor c = c_.pBackground->palette().color(QPalette::Window);
  return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void TDisplayCommands::SetBackgroundColor(TColor color) {
  setPanelColor(c_.pBackground, color);
  // Stored as a preference; Start reads it back the next time the window first shows.
  MyRegistry().WriteInteger(kSecPreference, kValVideoBackground, int32_t(color));
}

void TDisplayCommands::Backgroundcolorvideo1Click() {
  TColor color = BackgroundColor();
  // The colour is applied and stored only when pickColor returns true.
  if (ui().pickColor(color)) SetBackgroundColor(color);
}

// ---- Events of the display

bool TDisplayCommands::eventFilter(QObject* watched, QEvent* e) {
  if (watched == c_.pDisplay) {
    if (e->type() == QEvent::Resize) guarded([&] { pDisplayResize(); });
    // The resize is only observed: returning false lets the panel handle it as usual.
    return false;
  }
  if (watched == c_.VideoImage) return VideoImageEvent(e);
  return false;
}

bool TDisplayCommands::VideoImageEvent(QEvent* e) {
  QWidget* display = c_.pDisplay;
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      // Presses without Ctrl, with another button, or outside Moveable placement go on to the
      // image unchanged.
      if (m->button() != Qt::LeftButton || !(m->modifiers() & Qt::ControlModifier) ||
          !Moveable1->isChecked())
        return false;
      dragging_ = true;
      dragPanelStart_ = display->pos();
      // Global positions are used because the image moves with the panel. A position local to the
      // image would shift as the drag went on.
      dragMouseStart_ = m->globalPosition().toPoint();
      display->setCursor(Qt::DragMoveCursor);
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      auto* m = static_cast<QMouseEvent*>(e);
      // For example, a panel starting at (10, 10) and a mouse moving from (100, 100) to (130, 90)
      // put the panel at (40, 0).
      display->move(dragPanelStart_ + (m->globalPosition().toPoint() - dragMouseStart_));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!dragging_) return false;
      // Any button's release ends a drag that is under way.
      dragging_ = false;
      display->unsetCursor();
      return true;
    }
    default:
      return false;
  }
}

// ---- The processor meter

void TDisplayCommands::Start() {
  // The stored colour is applied without SetBackgroundColor, so it is not written back again.
  setPanelColor(c_.pBackground, ReadVideoBackground(MyRegistry()));
  tmCUPUsage->start();
}

void TDisplayCommands::tmCUPUsageTimer() {
  // The next tick is due only once this one is done, whatever it took.
  ScopeExit restart([this] { tmCUPUsage->start(); });
  double usage = 0;
  int processors = 1;
  // While the program is not active, or when a sample fails, the meter keeps its last value.
  if (QApplication::applicationState() == Qt::ApplicationActive &&
      cpuUsage_->Sample(usage, processors))
    c_.pbCPULevel->SetUsage(usage);
}

}  // namespace kv
