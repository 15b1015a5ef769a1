// The main window's Tools and Help commands and its two timers: the automatic update check and
// the About box of start-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "common/Fixtures.h"
#include "editor/About.h"
#include "editor/ActionTable.h"
#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "media/MyRegistry.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

class ToolCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing here may reach the internet: the site is a closed port of this machine.
    MyRegistry().WriteString(kSecUpdate, kValWebsite, QStringLiteral("http://127.0.0.1:1"));
    MyRegistry().WriteBool(kSecPreference, kValAutoUpdateCheck, false);
    MyRegistry().settings().remove(QStringLiteral("Dialogs"));
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  void TearDown() override {
    form.reset();
    MyRegistry().settings().clear();
  }

  ScopedScriptedUi ui;
  std::unique_ptr<TMainForm> form;
};

}  // namespace

TEST_F(ToolCommandsTest, EachCommandOpensItsWindow) {
  int codecRows = -1;
  ui->modalHandlers.push_back([](QDialog&) { return int(mrCancel); });
  ui->modalHandlers.push_back([&](QDialog& d) {
    codecRows = d.findChild<QTreeWidget*>(QStringLiteral("ListView1"))->topLevelItemCount();
    return int(mrOk);
  });
  ui->modalHandlers.push_back([](QDialog&) { return int(mrCancel); });
  ui->modalHandlers.push_back([](QDialog&) { return int(mrCancel); });
  for (const char* name : {"AnalogCapture1", "Videocodecs1", "Aviheaderextractor1", "About1"})
    EXPECT_TRUE(form->Actions->Run(QString::fromLatin1(name))) << name;
  EXPECT_EQ(ui->shown, (QStringList{"Analog video capture", "Available VFW video decompressor",
                                    "Avi header extractor", "About"}));
  EXPECT_EQ(size_t(codecRows), form->Project->CodecList.size());
  EXPECT_GT(codecRows, 0);

  // A site that does not answer: the check ends without a word.
  ui->shown.clear();
  EXPECT_TRUE(form->Actions->Run(QStringLiteral("Checkupdate1")));
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST_F(ToolCommandsTest, TheAutomaticCheckFollowsItsMenuItemAndWaitsForBusyWork) {
  EXPECT_FALSE(form->Checkupdateautomatically1->isChecked());
  EXPECT_TRUE(form->TimerUpdate.isActive());
  EXPECT_EQ(form->TimerUpdate.interval(), 1000);
  // Switched off, the timer asks nothing.
  form->TimerUpdateTimer();
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_FALSE(form->TimerUpdate.isActive());

  // Switching it on stores it and checks a second later, after asking for consent.
  form->Checkupdateautomatically1->trigger();
  EXPECT_TRUE(form->Checkupdateautomatically1->isChecked());
  EXPECT_TRUE(ReadAutoUpdateCheck(MyRegistry()));
  EXPECT_TRUE(form->TimerUpdate.isActive());
  // While the project works, the check waits.
  {
    TOutputRun busy(*form->Project, omPreview);
    form->TimerUpdateTimer();
    EXPECT_TRUE(form->TimerUpdate.isActive());
    EXPECT_TRUE(ui->shown.isEmpty());
  }
  ui->answers = {mrCancel};
  form->TimerUpdateTimer();
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Confirmation")});
  EXPECT_TRUE(form->Checkupdateautomatically1->isChecked());

  form->Checkupdateautomatically1->trigger();
  EXPECT_FALSE(ReadAutoUpdateCheck(MyRegistry()));
}

TEST_F(ToolCommandsTest, TheAboutBoxOfStartUpGoesAfterTwoSeconds) {
  QPointer<QDialog> about = new TAboutForm;
  about->show();
  form->AboutForm = about;
  form->tmAbout.start();
  EXPECT_EQ(form->tmAbout.interval(), 2000);
  ASSERT_TRUE(kvtest::waitUntil([&] { return about.isNull(); }, 10));
  EXPECT_EQ(form->AboutForm, nullptr);
}
