#pragma once
// The main window under test: shown offscreen with a scripted UI, its project drawn by a renderer
// of the test's own that paints each frame in a colour of its own and notes which frames it drew.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "common/Fixtures.h"
#include "editor/WindowControls.h"
#include "editor/base/EditorMessages.h"
#include "editor/commands/PlayCommands.h"
#include "editor/commands/SoundCommands.h"
#include "editor/timeline/MyTimeline.h"
#include "editor/tree/TreeModel.h"
#include "editor/window/MainForm.h"
#include "media/Globals.h"
#include "media/MyRegistry.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/ScriptedUi.h"
#include "platform/SingleInstance.h"
#include "platform/WindowMessages.h"
#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"

// Texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace kvtest {

using namespace kv;

// The colour the test renderer draws a frame in.
inline TColor colourOfFrame(int32_t frame) {
  return RGB(uint8_t(frame * 7), uint8_t(255 - frame), 90);
}

class MainFormTest : public ::testing::Test, public WindowControls {
 protected:
  void SetUp() override {
    // The tree draws each frame in a colour of its own and notes which frame it drew.
    SetTreeRenderer([this](TProjectNode& p, TBitmap& canvas, Extended t) {
      if (throwOnRender) throwOnRender();
      const int32_t frame = Round(t * p.FPS);
      rendered.push_back(frame);
      canvas.fill(colourOfFrame(frame));
      return true;
    });
    form = std::make_unique<TMainForm>();
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kvtest::kEventBoundMs));
    drain();
  }
  void TearDown() override {
    form.reset();
    SetTreeRenderer(nullptr);
  }

  // Runs the queue until no private message waits.
  void drain() {
    for (int i = 0; i < 100; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (QueuedMessages(form.get(), WM_RENDERFRAME) == 0 &&
          QueuedMessages(form.get(), WM_GOTOFRAME) == 0)
        return;
    }
  }

  // A 10-second blank clip in the video track: 150 frames at 15 frames per second.
  TBlankNode* addBlank(TTreeNodeData* under = nullptr, Extended seconds = 10) {
    auto* blank = static_cast<TBlankNode*>(
        form->Root().AddNode(amLastChild, nkBlank, QStringLiteral("Blank"),
                             (under ? under : form->Project->VideoTrack)->TreeNode));
    blank->UserDuration = seconds;
    form->RefreshControls(false);
    drain();
    rendered.clear();
    return blank;
  }

  TMainForm* controlsWindow() const override { return form.get(); }
  TPlayCommands& playCommands() const { return *form->Commands().Play; }

  QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    return texts;
  }

  QStringList childrenOf(TTreeNodeData* node) {
    QStringList names;
    for (int i = 0; i < node->GetChildCount(); ++i) names << node->GetChild(i)->GetCaption();
    return names;
  }

  ScopedScriptedUi ui;
  std::unique_ptr<TMainForm> form;
  std::vector<int32_t> rendered;
  std::function<void()> throwOnRender;
};

}  // namespace kvtest
