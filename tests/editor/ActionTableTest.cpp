// The table of commands: one handler for a menu item and its buttons, rules asked in one place,
// blocking during long work, and the window going on after a failing handler.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "editor/commands/ActionTable.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

namespace {

using namespace kv;

TEST(ActionTable, ItemAndButtonsRunOneHandlerUnderOneRule) {
  ScopedScriptedUi ui;
  QWidget window;
  QMenu menu(&window);
  auto* button = new QToolButton(&window);
  auto* second = new QToolButton(&window);
  TActionTable table(&window);
  int runs = 0;
  bool allowed = true;
  QAction* item = table.Add(&menu, "Openproject1", "Open project...")
                      .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_O))
                      .Handler([&] { ++runs; })
                      .Rule([&] { return allowed; })
                      .Button(button);
  EXPECT_EQ(item->objectName(), QStringLiteral("Openproject1"));
  EXPECT_EQ(item->text(), QStringLiteral("Open project..."));
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(menu.actions(), QList<QAction*>{item});
  EXPECT_EQ(table.Action(QStringLiteral("Openproject1")), item);
  EXPECT_EQ(table.Action(QStringLiteral("nothing")), nullptr);

  item->trigger();
  QTest::mouseClick(button, Qt::LeftButton);
  table.Row(QStringLiteral("Openproject1")).Button(second);
  QTest::mouseClick(second, Qt::LeftButton);
  EXPECT_EQ(runs, 3);

  // The rule disables the item and every button at once; a stale control does not run.
  allowed = false;
  EXPECT_FALSE(table.Run(QStringLiteral("Openproject1")));
  EXPECT_EQ(runs, 3);
  table.Update();
  EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(second->isEnabled());
  allowed = true;
  table.Update();
  EXPECT_TRUE(item->isEnabled() && button->isEnabled() && second->isEnabled());
  EXPECT_TRUE(table.Run(QStringLiteral("Openproject1")));
  EXPECT_EQ(runs, 4);
}

TEST(ActionTable, BlockingLeavesOnlyTheCommandsMarkedForIt) {
  ScopedScriptedUi ui;
  QWidget window;
  QMenu menu(&window);
  auto* stop = new QToolButton(&window);
  TActionTable table(&window);
  int stops = 0;
  QAction* save = table.Add(&menu, "Saveproject1", "Save project");
  table.Add(nullptr, "sbStop1").Handler([&] { ++stops; }).Button(stop).WhileBlocked();
  // A command of buttons only still has its action, held by the window.
  ASSERT_NE(table.Action(QStringLiteral("sbStop1")), nullptr);
  EXPECT_TRUE(window.actions().contains(table.Action(QStringLiteral("sbStop1"))));

  table.SetBlocked(true);
  EXPECT_FALSE(save->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  QTest::mouseClick(stop, Qt::LeftButton);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(table.Run(QStringLiteral("Saveproject1")));
  table.SetBlocked(false);
  EXPECT_TRUE(save->isEnabled());
  // A command without a handler yet runs nothing, and says it was allowed.
  EXPECT_TRUE(table.Run(QStringLiteral("Saveproject1")));
}

// Rows are made by their groups of commands without a menu; the window then places them.
TEST(ActionTable, PlacedRowsGoIntoTheMenuInTheOrderGiven) {
  ScopedScriptedUi ui;
  QWidget window;
  QMenu menu(&window);
  TActionTable table(&window);
  int runs = 0;
  for (const char* name : {"Exit1", "Newproject1", "Export1"})
    table.Add(nullptr, name, QString::fromLatin1(name)).Handler([&] { ++runs; });
  table.Place(&menu, {"Newproject1", "Export1", "", "Exit1"});
  QStringList items;
  for (QAction* a : menu.actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, (QStringList{"Newproject1", "Export1", "-", "Exit1"}));
  // Each is the menu's item now, not the window's.
  EXPECT_TRUE(window.actions().isEmpty());
  EXPECT_EQ(table.Action(QStringLiteral("Exit1"))->parent(), &menu);
  table.Action(QStringLiteral("Exit1"))->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_THROW(table.Place(&menu, {"nothing"}), Exception);
}

TEST(ActionTable, AFailingHandlerIsShownAndTheCommandWorksAgain) {
  ScopedScriptedUi ui;
  QWidget window;
  QMenu menu(&window);
  TActionTable table(&window);
  int calls = 0;
  QAction* item = table.Add(&menu, "WriteWAV1", "Export audio only").Handler([&] {
    if (++calls == 1) throw Exception(QStringLiteral("disk full"));
    if (calls == 2) throw EAbort();
  });
  item->trigger();
  item->trigger();
  item->trigger();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("disk full")});  // a silent end shows nothing
}

}  // namespace
