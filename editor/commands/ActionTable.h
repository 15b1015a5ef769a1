#pragma once
// The main window's commands in one table. A row is one command: the object name, caption and
// shortcut of its menu item, the tool buttons that run the same command, its handler and its
// enabling rule. The menu item and the buttons of a row run the one handler, and Update works out
// for every row at once what is enabled, so no command is enabled or disabled in two places.
//
// Wiring a command: the group of commands it belongs to adds the row, without a menu, with its
// handler and rule; the window then lays its menus out by placing the rows there by name (Place)
// and binds its tool buttons to them (Row(name).Button). Call Update after anything a rule reads
// has changed (the window does so after every refresh, selection and mode change, and as each
// menu opens).
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QWidget;

namespace kv {

using TCommandHandler = std::function<void()>;
using TCommandRule = std::function<bool()>;

class TActionTable;

// A row being filled in: Add returns it, each call sets one column.
class TCommandRow {
 public:
  TCommandRow(TActionTable* table, int row) : table_(table), row_(row) {}
  TCommandRow& Shortcut(const QKeySequence& keys);
  TCommandRow& Handler(TCommandHandler handler);
  // The enabling rule (none: always enabled), asked from the next Update on.
  TCommandRow& Rule(TCommandRule rule);
  TCommandRow& Button(QAbstractButton* button);
  // Stays usable while the window's commands are blocked.
  TCommandRow& WhileBlocked();
  QAction* action() const;
  operator QAction*() const { return action(); }

 private:
  TActionTable* table_;
  int row_;
};

class TActionTable : public QObject {
  Q_OBJECT
 public:
  // The actions of rows without a menu belong to window, so their shortcuts work there.
  explicit TActionTable(QWidget* window);
  ~TActionTable() override;

  // Makes a row and its menu item at the end of menu (nullptr: a command of its buttons only,
  // whose action is in no menu; name it after its button). Name is the item's object name.
  TCommandRow Add(QMenu* menu, const QString& name, const QString& caption = QString());
  // The action of a row, by name; nullptr for none.
  QAction* Action(const QString& name) const;
  bool Has(const QString& name) const { return find(name) >= 0; }
  // The row of a command made earlier, to give it its handler, rule or buttons.
  TCommandRow Row(const QString& name);
  // Moves the items of rows made without a menu into menu, in the order of names; an empty name
  // puts a separator there.
  void Place(QMenu* menu, const QStringList& names);

  // Runs the row's handler when the row is enabled now (rules are asked again first); escaped
  // exceptions are shown and the window goes on. False when the command did not run.
  bool Run(const QString& name);
  // Asks every rule and enables or disables each row's item and buttons.
  void Update();
  // While blocked (a long operation runs), only the rows marked WhileBlocked are enabled.
  void SetBlocked(bool blocked);
  bool Blocked() const { return blocked_; }
  // Whether a row's rule allows it now, apart from blocking.
  bool RuleAllows(const QString& name) const;

 private:
  friend class TCommandRow;
  struct TRow {
    QAction* Action = nullptr;
    TCommandHandler Handler;          // none: the command does nothing
    TCommandRule Enabled;             // none: always enabled
    QList<QAbstractButton*> Buttons;  // tool buttons that run the same command
    bool WhileBlocked = false;
  };
  int find(const QString& name) const;
  bool enabledNow(const TRow& row) const;
  void run(int row);
  void addButton(int row, QAbstractButton* button);

  QWidget* window_;
  std::vector<TRow> rows_;
  bool blocked_ = false;
};

}  // namespace kv
