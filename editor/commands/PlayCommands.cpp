#include "editor/commands/PlayCommands.h"

#include <QButtonGroup>
#include <QToolButton>

#include "editor/base/EditorMessages.h"
#include "editor/base/ImagePanel.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/timeline/MyTimeline.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyPlayback.h"

namespace kv {

TPlayCommands::TPlayCommands(TCommandHost& host, const TPlayControls& controls)
    : host_(host),
      c_(controls),
      group_(new QButtonGroup(host.Window())),
      parkedPlayers_(std::make_unique<TParkedPlayers>()) {
  group_->addButton(c_.sbPlay1);
  group_->addButton(c_.sbStop1);
  c_.sbStop1->setChecked(true);
  SequenceLink.PlayControl = [this](bool play) { PlaybackControl(play); };

  TActionTable& t = host.Actions();
  t.Add(nullptr, "sbStop1").Handler([this] { sbStop1Click(); }).WhileBlocked();
  const TCommandRule canPlay = [this] { return !playing_ && host_.Root().HasFrames(); };
  t.Add(nullptr, "sbPlay1").Handler([this] { sbPlay1Click(); }).Rule(canPlay);
  t.Add(nullptr, "sbFirst1").Handler([this] { sbFirst1Click(false); }).Rule(canPlay);
  t.Add(nullptr, "sbLast1").Handler([this] { sbFirst1Click(true); }).Rule(canPlay);
}

TPlayCommands::~TPlayCommands() = default;

bool TPlayCommands::IsPlaying() const {
  return c_.sbPlay1->isChecked();
}

void TPlayCommands::sbPlay1Click() {
  // The button stays down while playing; a second press changes nothing.
  if (playing_) {
    c_.sbPlay1->setChecked(true);
    return;
  }
  TProjectRoot& root = host_.Root();
  TTimeline& timeline = host_.Timeline();
  const Extended fps = root.FPS();
  if (fps == 0) {
    c_.sbStop1->setChecked(true);
    return;
  }
  c_.sbPlay1->setChecked(true);
  if (timeline.ZoomLevel() > 1.0) {
    timeline.SetZoomLevel(1.0);
    ui().processMessages();
  }
  // A picture-sequence export needs every frame of its range, the cursor's first, and no sound:
  // playing then goes frame by frame (from the frame before the cursor's, as that mode starts
  // after it) to the project's end, whatever the stop points, and never depends on a sound
  // device.
  const bool everyFrame = bool(SequenceLink.OnFrame);
  // The stop points around the cursor: where a repeat starts again and where playing ends. A
  // cursor standing on a stop point (where the end button puts it) plays on to the next one.
  int32_t startFrame = 0, stopFrame = -1;
  const int32_t pos = timeline.FramePos();
  Extended t = Extended(pos) / fps;
  if (root.SnapToStopPoint(t, true)) startFrame = Round(fps * t);
  t = (Extended(pos) + 0.5L) / fps;
  if (!everyFrame && root.SnapToStopPoint(t, false)) stopFrame = Round(fps * t);

  playing_ = true;
  host_.EnableControls(false);
  TImagePanel* image = c_.VideoImage;
  TPlayTarget target;
  target.Picture = &image->Picture;
  target.Enabled = image->isEnabled();
  target.Changed = [image] { image->update(); };
  // A picture-sequence export saves each frame as rendered, at the project's size, whatever the
  // display shows of it.
  if (everyFrame)
    target.Rendered = [this](int32_t frame, const TBitmap& canvas) {
      if (SequenceLink.OnFrame) SequenceLink.OnFrame(frame, canvas);
    };
  const auto onFrame = [this](const TFrameNotify& info) { host_.FrameStatusCallback(info); };
  ScopeExit restoreModes([&root, modes = root.PreviewModes()] { root.SetPreviewModes(modes); });
  if (everyFrame) root.SetPreviewModes({false, true});
  QString failure;
  try {
    // One run for every round, so that a stop between two rounds ends playing too.
    TPlayback run(root.Node(), *parkedPlayers_);
    for (;;) {
      run.Play(timeline.FramePos() - (everyFrame ? 1 : 0), stopFrame, !everyFrame, onFrame,
               &target);
      // A stop (the stop button, Escape, a change of placement, closing) ends playing; only
      // reaching the end comes round again, and only with repeat on.
      if (run.StopRequested() || !timeline.RepeatMode || !c_.sbPlay1->isChecked() ||
          host_.IsClosing())
        break;
      for (int i = 0; i < 6; ++i) {
        ui().processMessages();
        ui().sleep(10);
      }
      timeline.SetFramePos(startFrame);
      if (SequenceLink.OnFrame || c_.sbStop1->isChecked()) break;
    }
  } catch (const EAbort&) {
    // Playing ends quietly, whatever went wrong in it; an export that relied on it hears why
    // (an abort has told the user already).
  } catch (const Exception& e) {
    failure = e.message();
  } catch (const std::exception& e) {
    failure = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  playing_ = false;
  if (!host_.IsClosing()) {
    const int32_t frames = root.FrameCount();
    if (timeline.FramePos() > frames) timeline.SetFramePos(frames);
    c_.sbStop1->setChecked(true);
    host_.EnableControls(true);
  }
  if (SequenceLink.OnPlayEnd) SequenceLink.OnPlayEnd(failure);
}

void TPlayCommands::sbFirst1Click(bool toEnd) {
  TProjectRoot& root = host_.Root();
  TTimeline& timeline = host_.Timeline();
  const Extended fps = root.FPS();
  if (fps == 0) return;
  root.StopPlayback();
  // From the frame beside the cursor, so that a cursor on a stop point goes on to the next one.
  const int32_t pos = timeline.FramePos();
  Extended t = Extended(toEnd ? pos + 1 : pos - 1) / fps;
  int32_t frame = toEnd ? root.FrameCount() : 0;
  if (root.SnapToStopPoint(t, !toEnd)) frame = Round(fps * t) + (toEnd ? 0 : 1);
  c_.sbStop1->setChecked(true);
  // Scrolled first: its request to draw in place then joins the one for the new frame.
  timeline.SetFramePos(frame);
  timeline.ScrollToCursor(2);
  SendMessage(host_.Window(), WM_GOTOFRAME, 0, frame);
}

void TPlayCommands::sbStop1Click() {
  TProjectRoot& root = host_.Root();
  const Extended duration = root.Duration();
  if (duration != 0) {
    if (c_.sbStop1->isChecked())
      root.StopPlayback();
    else if (duration > 0)
      c_.sbStop1->setChecked(true);
    return;
  }
  group_->setExclusive(false);
  c_.sbStop1->setChecked(false);
  group_->setExclusive(true);
}

void TPlayCommands::PlaybackControl(bool play) {
  if (play) {
    c_.sbPlay1->setChecked(true);
    sbPlay1Click();
  } else {
    c_.sbStop1->setChecked(true);
    sbStop1Click();
  }
}

}  // namespace kv
