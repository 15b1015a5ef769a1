// Playing the project in the display: between the stop points around the cursor, over and over
// with the timeline's repeat switch, and the buttons to the start and the end.
#include <QToolButton>

#include "editor/EditorMessages.h"
#include "editor/MainForm.h"
#include "editor/MyTimeline.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "platform/WindowMessages.h"
#include "project/MyPlayback.h"
#include "project/MyProjNode.h"
#include "project/TimelineModel.h"

namespace kv {

void TMainForm::sbPlay1Click() {
  // The button stays down while playing; a second press changes nothing.
  if (playing_) {
    sbPlay1->setChecked(true);
    return;
  }
  const Extended fps = ProjectFPS(*Project);
  if (fps == 0) {
    sbStop1->setChecked(true);
    return;
  }
  sbPlay1->setChecked(true);
  if (Timeline->ZoomLevel() > 1.0) {
    Timeline->SetZoomLevel(1.0);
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
  const int32_t pos = Timeline->FramePos();
  Extended t = Extended(pos) / fps;
  if (TTimelineModel::SnapToPoint(Project->Pegs, t, true)) startFrame = Round(fps * t);
  t = (Extended(pos) + 0.5L) / fps;
  if (!everyFrame && TTimelineModel::SnapToPoint(Project->Pegs, t, false))
    stopFrame = Round(fps * t);

  playing_ = true;
  EnableControls(false);
  TPlayTarget target;
  target.Picture = &VideoImage->Picture;
  target.Enabled = VideoImage->isEnabled();
  target.Changed = [this] { VideoImage->update(); };
  // A picture-sequence export saves each frame as rendered, at the project's size, whatever the
  // display shows of it.
  if (everyFrame)
    target.Rendered = [this](int32_t frame, const TBitmap& canvas) {
      if (SequenceLink.OnFrame) SequenceLink.OnFrame(frame, canvas);
    };
  const auto onFrame = [this](const TFrameNotify& info) { FrameStatusCallback(info); };
  ScopeExit restoreModes([this, sound = Project->PreviewSound, video = Project->PreviewVideo] {
    Project->PreviewSound = sound;
    Project->PreviewVideo = video;
  });
  if (everyFrame) {
    Project->PreviewSound = false;
    Project->PreviewVideo = true;
  }
  QString failure;
  try {
    // One run for every round, so that a stop between two rounds ends playing too.
    TPlayback run(*Project, *parkedPlayers_);
    for (;;) {
      run.Play(Timeline->FramePos() - (everyFrame ? 1 : 0), stopFrame, !everyFrame, onFrame,
               &target);
      // A stop (the stop button, Escape, a change of placement, closing) ends playing; only
      // reaching the end comes round again, and only with repeat on.
      if (run.StopRequested() || !Timeline->RepeatMode || !sbPlay1->isChecked() || Closing) break;
      for (int i = 0; i < 6; ++i) {
        ui().processMessages();
        ui().sleep(10);
      }
      Timeline->SetFramePos(startFrame);
      if (SequenceLink.OnFrame || sbStop1->isChecked()) break;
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
  if (!Closing) {
    const int32_t frames = ProjectFrameCount(*Project);
    if (Timeline->FramePos() > frames) Timeline->SetFramePos(frames);
    sbStop1->setChecked(true);
    EnableControls(true);
  }
  if (SequenceLink.OnPlayEnd) SequenceLink.OnPlayEnd(failure);
}

void TMainForm::sbFirst1Click(bool toEnd) {
  const Extended fps = ProjectFPS(*Project);
  if (fps == 0) return;
  ProjectStopPlayback(*Project);
  // From the frame beside the cursor, so that a cursor on a stop point goes on to the next one.
  const int32_t pos = Timeline->FramePos();
  Extended t = Extended(toEnd ? pos + 1 : pos - 1) / fps;
  int32_t frame = toEnd ? ProjectFrameCount(*Project) : 0;
  if (TTimelineModel::SnapToPoint(Project->Pegs, t, !toEnd))
    frame = Round(fps * t) + (toEnd ? 0 : 1);
  sbStop1->setChecked(true);
  // Scrolled first: its request to draw in place then joins the one for the new frame.
  Timeline->SetFramePos(frame);
  Timeline->ScrollToCursor(2);
  SendMessage(this, WM_GOTOFRAME, 0, frame);
}

void TMainForm::PlaybackControl(bool play) {
  if (play) {
    sbPlay1->setChecked(true);
    sbPlay1Click();
  } else {
    sbStop1->setChecked(true);
    sbStop1Click();
  }
}

}  // namespace kv
