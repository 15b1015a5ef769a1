// The main window's Tools and Help commands and its two timers: the automatic update check and
// the About box of start-up.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "common/Fixtures.h"
#include "editor/WindowControls.h"
#include "editor/base/EditorSettings.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/HelpCommands.h"
#include "editor/dialogs/About.h"
#include "editor/dialogs/MyCheckUpdate.h"
#include "editor/window/MainForm.h"
#include "media/MyRegistry.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

class ToolCommandsTest : public ::testing::Test, public kvtest::WindowControls {
 protected:
  void SetUp() override {
    // Nothing here may reach the internet: the site is a closed port of this machine.
    MyRegistry().WriteString(kSecUpdate, kValWebsite, QStringLiteral("http://127.0.0.1:1"));
    MyRegistry().WriteBool(kSecPreference, kValAutoUpdateCheck, false);
    MyRegistry().settings().remove(QStringLiteral("Dialogs"));
    form = std::make_unique<TMainForm>();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kvtest::kEventBoundMs));
  }
  void TearDown() override {
    form.reset();
    MyRegistry().settings().clear();
  }

  TMainForm* controlsWindow() const override { return form.get(); }
  THelpCommands& help() { return *form->Commands().Help; }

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
  EXPECT_EQ(size_t(codecRows), form->Root().Codecs().size());
  EXPECT_GT(codecRows, 0);

  // A site where nothing listens: the check asked for by hand says so once it is over.
  ui->shown.clear();
  EXPECT_TRUE(form->Actions->Run(QStringLiteral("Checkupdate1")));
  ASSERT_TRUE(kvtest::waitUntil([&] { return !help().UpdateCheck(); }));
  EXPECT_EQ(ui->shown,
            QStringList{QStringLiteral("Can not reach http://127.0.0.1:1: connection refused")});
}

// While the site is asked, the window goes on answering the user; a second "Check update" does
// not ask again.
TEST_F(ToolCommandsTest, TheWindowAnswersWhileTheSiteIsAsked) {
  // A site that takes the request and says nothing until it hangs up.
  QTcpServer site;
  ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> asked;
  bool hangUp = false;
  QObject::connect(&site, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = site.nextPendingConnection()) {
      asked << s;
      if (hangUp) s->abort();
    }
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(site.serverPort());
  MyRegistry().WriteString(kSecUpdate, kValWebsite, base);
  ASSERT_TRUE(form->Actions->Run(QStringLiteral("Checkupdate1")));
  ASSERT_TRUE(kvtest::waitUntil([&] { return !asked.isEmpty(); }));
  ASSERT_TRUE(help().UpdateCheck());
  EXPECT_TRUE(form->Actions->Run(QStringLiteral("Checkupdate1")));

  // A click on a button of the window, as the system would deliver it.
  bool clicked = false;
  QObject::connect(button("sbAdjust"), &QAbstractButton::clicked, [&] { clicked = true; });
  const QPoint at = button("sbAdjust")->rect().center();
  const QPointF global = button("sbAdjust")->mapToGlobal(QPointF(at));
  QElapsedTimer took;
  took.start();
  QCoreApplication::postEvent(button("sbAdjust"),
                              new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(
      button("sbAdjust"), new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                          Qt::NoButton, Qt::NoModifier));
  ASSERT_TRUE(kvtest::waitUntil([&] { return clicked; }));
  std::printf("the click was answered after %lld ms while the site was asked\n",
              static_cast<long long>(took.elapsed()));
  EXPECT_TRUE(button("sbAdjust")->isChecked());
  ASSERT_TRUE(help().UpdateCheck());
  EXPECT_TRUE(help().UpdateCheck()->Running());
  EXPECT_TRUE(ui->shown.isEmpty());
  QTest::qWait(100);
  EXPECT_EQ(asked.size(), 1);  // the second "Check update" asked nothing

  // The site hangs up (also on the one retry the network layer makes): the check is over and
  // says why.
  hangUp = true;
  for (QTcpSocket* s : asked) s->abort();
  ASSERT_TRUE(kvtest::waitUntil([&] { return !help().UpdateCheck(); }));
  ASSERT_EQ(ui->shown.size(), 1);
  EXPECT_TRUE(ui->shown[0].startsWith(QStringLiteral("Can not reach ") + base + ": "))
      << ui->shown[0].toStdString();
}

TEST_F(ToolCommandsTest, TheAutomaticCheckFollowsItsMenuItemAndWaitsForBusyWork) {
  EXPECT_FALSE(action("Checkupdateautomatically1")->isChecked());
  EXPECT_TRUE(timer("TimerUpdate")->isActive());
  EXPECT_EQ(timer("TimerUpdate")->interval(), 1000);
  // Switched off, the timer asks nothing.
  help().TimerUpdateTimer();
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_FALSE(timer("TimerUpdate")->isActive());

  // Switching it on stores it and checks a second later, after asking for consent.
  action("Checkupdateautomatically1")->trigger();
  EXPECT_TRUE(action("Checkupdateautomatically1")->isChecked());
  EXPECT_TRUE(ReadAutoUpdateCheck(MyRegistry()));
  EXPECT_TRUE(timer("TimerUpdate")->isActive());
  // While the project works, the check waits.
  {
    TOutputRun busy(*form->Project, omPreview);
    help().TimerUpdateTimer();
    EXPECT_TRUE(timer("TimerUpdate")->isActive());
    EXPECT_TRUE(ui->shown.isEmpty());
  }
  ui->answers = {mrCancel};
  help().TimerUpdateTimer();
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Confirmation")});
  EXPECT_TRUE(action("Checkupdateautomatically1")->isChecked());

  action("Checkupdateautomatically1")->trigger();
  EXPECT_FALSE(ReadAutoUpdateCheck(MyRegistry()));
}

TEST_F(ToolCommandsTest, TheAboutBoxOfStartUpGoesAfterTwoSeconds) {
  QPointer<QDialog> about = new TAboutForm;
  about->show();
  help().HoldAboutForm(about);
  EXPECT_EQ(timer("tmAbout")->interval(), 2000);
  ASSERT_TRUE(kvtest::waitUntil([&] { return about.isNull(); }));
  EXPECT_EQ(help().AboutForm(), nullptr);
}
