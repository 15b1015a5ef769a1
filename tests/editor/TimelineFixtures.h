/*
 * Builds a shown main window whose timeline is driven by real events, with the project renderer
 * swapped for one that logs each requested frame number into `rendered`. SetUp installs the
 * renderer before the window exists and TearDown destroys the window before removing it. Tests add
 * blank clips, set the rate, then call `refresh` or `drain` so queued frame and repaint messages
 * settle before they assert. Mouse helpers post events straight to the track image and keep the
 * held-button state across calls.
 */
#pragma once
// The main window with its real timeline, for the timeline's tests: a project of blank clips at a
// frame rate of choice, the queue run dry between steps, and mouse work on the track picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "common/Fixtures.h"
#include "editor/WindowControls.h"
#include "editor/base/EditorMessages.h"
#include "editor/base/ProjectSeams.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/timeline/MyTimelineEdit.h"
#include "editor/timeline/TimelineMenu.h"
#include "editor/timeline/TimelineScroll.h"
#include "editor/window/MainForm.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUi.h"
#include "platform/WindowMessages.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyProjNode.h"

namespace kvtest {

class TimelineTest : public ::testing::Test, public WindowControls {
 protected:
  void SetUp() override {
    // The renderer keeps the frame number, rounded from time times rate: 2 s at 25 fps logs 50. It
    // returns true after filling the canvas with one flat colour.
    kv::SetTreeRenderer([this](kv::TProjectNode& p, kv::TBitmap& canvas, kv::Extended t) {
      rendered.push_back(kv::Round(t * p.FPS));
      canvas.fill(0x203040);
      return true;
    });
    form = std::make_unique<kv::TMainForm>();
    form->resize(1200, 800);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kvtest::kEventBoundMs));
    tl = form->Timeline;
    drain();
  }
  void TearDown() override {
    form.reset();
    // The lambda captures `this`, so it is cleared here once the window is gone and cannot reach
    // this fixture after it is destroyed.
    kv::SetTreeRenderer(nullptr);
  }

  // Runs the queue until nothing of the window or the timeline waits.
  void drain() {
    // Each message can post another, so the loop repeats until all three queues are empty. It
    // gives up silently after 100 rounds, and a test that still has messages queued then runs on.
    for (int i = 0; i < 100; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (kv::QueuedMessages(form.get(), kv::WM_RENDERFRAME) == 0 &&
          kv::QueuedMessages(form.get(), kv::WM_GOTOFRAME) == 0 &&
          kv::QueuedMessages(tl, kv::WM_TIMELINEREPAINT) == 0)
        return;
    }
  }

  void setRate(kv::Extended fps) {
    form->Project->SetFrameFormat(320, 240, fps);
    refresh();
  }
  void refresh() {
    form->RefreshControls(false);
    drain();
  }

  template <typename T = kv::TTreeNodeData>
  T* add(kv::TNodeKind kind, kv::TTreeNodeData* under, const QString& name) {
    return dynamic_cast<T*>(form->Root().AddNode(kv::amLastChild, kind, name, under->TreeNode));
  }
  kv::TBlankNode* addBlank(kv::Extended seconds, const QString& name = QStringLiteral("Blank"),
                           kv::TTreeNodeData* under = nullptr) {
    auto* b = add<kv::TBlankNode>(kv::nkBlank, under ? under : form->Project->VideoTrack, name);
    b->UserDuration = seconds;
    return b;
  }

  // The image point of time t on row y.
  QPoint at(kv::Extended t, int y) const { return tl->Axis().SecondsToPixel(t, y); }
  // Assumes rows 24 pixels apart and aims 10 pixels below a row's top: row 2 gives TrackTop + 58.
  int rowY(int row) const { return tl->TrackDraw()->TrackTop() + row * 24 + 10; }

  // Mouse work on the track picture, as the window system delivers it.
  void mouse(QEvent::Type type, const QPoint& p, Qt::MouseButton button = Qt::NoButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The button state is worked out before `held_` changes. A left press reports Left, later
    // moves report Left, and the release reports no buttons.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(held_ | button);
    if (type == QEvent::MouseButtonPress) held_ |= button;
    if (type == QEvent::MouseButtonRelease) held_ &= ~Qt::MouseButtons(button);
    // Global coordinates are mapped from the image, so handlers that read screen positions get
    // matching points.
    QMouseEvent e(type, QPointF(p), QPointF(tl->Image1->mapToGlobal(p)), button, buttons, mods);
    QApplication::sendEvent(tl->Image1, &e);
  }
  void hover(const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(QEvent::MouseMove, p, Qt::NoButton, mods);
  }
  // Hover, press, move in steps to `to`, release.
  void drag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    hover(from, mods);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
    for (int i = 1; i <= 4; ++i) {
      // Moves in four equal steps: from x 0 to 100 the moves land at 25, 50, 75 and 100.
      const QPoint p = from + (to - from) * i / 4;
      mouse(QEvent::MouseMove, p, Qt::NoButton, mods);
    }
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
    drain();
  }
  void click(const QPoint& p, Qt::MouseButton button = Qt::LeftButton) {
    hover(p);
    mouse(QEvent::MouseButtonPress, p, button);
    mouse(QEvent::MouseButtonRelease, p, button);
    drain();
  }

  kv::TMainForm* controlsWindow() const override { return form.get(); }

  kv::ScopedScriptedUi ui;
  std::unique_ptr<kv::TMainForm> form;
  // Owned by `form`, so it is valid only between SetUp and TearDown.
  kv::TTimeline* tl = nullptr;
  std::vector<int32_t> rendered;

 private:
  // Starts with no buttons; only `mouse` changes it.
  Qt::MouseButtons held_;
};

}  // namespace kvtest
