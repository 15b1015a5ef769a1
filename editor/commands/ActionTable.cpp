/*
 * TCommandRow is only a table pointer plus a row index, and each of its setters writes into that
 * row of rows_. Because it holds an index rather than a reference into the vector, it stays valid
 * while later Adds grow the vector. Add makes the QAction and connects its trigger to run with the
 * row index, and addButton connects each button's click to the same run. Update, Run and run all
 * decide through enabledNow, which combines blocking with the row's rule.
 */
#include "editor/commands/ActionTable.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QWidget>

#include "platform/Application.h"
#include "platform/Exceptions.h"

namespace kv {

// ---- TCommandRow

TCommandRow& TCommandRow::Shortcut(const QKeySequence& keys) {
  action()->setShortcut(keys);
  return *this;
}

TCommandRow& TCommandRow::Handler(TCommandHandler handler) {
  // The row is looked up afresh on each call because rows_ may have reallocated since Add.
  table_->rows_[size_t(row_)].Handler = std::move(handler);
  return *this;
}

TCommandRow& TCommandRow::Rule(TCommandRule rule) {
  table_->rows_[size_t(row_)].Enabled = std::move(rule);
  return *this;
}

TCommandRow& TCommandRow::Button(QAbstractButton* button) {
  table_->addButton(row_, button);
  return *this;
}

TCommandRow& TCommandRow::WhileBlocked() {
  table_->rows_[size_t(row_)].WhileBlocked = true;
  return *this;
}

QAction* TCommandRow::action() const {
  return table_->rows_[size_t(row_)].Action;
}

// ---- TActionTable

TActionTable::TActionTable(QWidget* window) : QObject(window), window_(window) {
  setObjectName(QStringLiteral("ActionTable"));
}

TActionTable::~TActionTable() = default;

int TActionTable::find(const QString& name) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].Action->objectName() == name) return int(i);
  return -1;
}

TCommandRow TActionTable::Add(QMenu* menu, const QString& name, const QString& caption) {
  // Duplicate names are caught only in debug builds. After a duplicate, find returns the earlier
  // row.
  Q_ASSERT(find(name) < 0);
  // The menu owns the action, or the window when there is no menu.
  auto* action = new QAction(caption, menu ? static_cast<QObject*>(menu) : window_);
  action->setObjectName(name);
  if (menu)
    menu->addAction(action);
  else
    window_->addAction(action);
  const int row = int(rows_.size());
  // Rows are never removed, so the captured index stays valid.
  connect(action, &QAction::triggered, this, [this, row] { run(row); });
  rows_.push_back(TRow{action, {}, {}, {}, false});
  return TCommandRow(this, row);
}

QAction* TActionTable::Action(const QString& name) const {
  const int i = find(name);
  return i < 0 ? nullptr : rows_[size_t(i)].Action;
}

TCommandRow TActionTable::Row(const QString& name) {
  const int i = find(name);
  if (i < 0) throw Exception(QStringLiteral("No command is named ") + name);
  return TCommandRow(this, i);
}

void TActionTable::Place(QMenu* menu, const QStringList& names) {
  for (const QString& name : names) {
    if (name.isEmpty()) {
      menu->addSeparator();
      continue;
    }
    // Row throws for an unknown name. The action leaves the window and its parent becomes the
    // menu.
    QAction* action = Row(name).action();
    window_->removeAction(action);
    action->setParent(menu);
    menu->addAction(action);
  }
}

void TActionTable::addButton(int row, QAbstractButton* button) {
  // A null button is ignored, so Button accepts a control that does not exist.
  if (!button) return;
  rows_[size_t(row)].Buttons << button;
  connect(button, &QAbstractButton::clicked, this, [this, row] { run(row); });
}

bool TActionTable::RuleAllows(const QString& name) const {
  const int i = find(name);
  if (i < 0) return false;
  const TRow& r = rows_[size_t(i)];
  // A row without a rule is allowed.
  return !r.Enabled || r.Enabled();
}

bool TActionTable::enabledNow(const TRow& row) const {
  // Blocking overrides every rule except on rows marked WhileBlocked.
  if (blocked_ && !row.WhileBlocked) return false;
  return !row.Enabled || row.Enabled();
}

void TActionTable::Update() {
  for (const TRow& row : rows_) {
    const bool on = enabledNow(row);
    row.Action->setEnabled(on);
    for (QAbstractButton* b : row.Buttons) b->setEnabled(on);
  }
}

void TActionTable::SetBlocked(bool blocked) {
  blocked_ = blocked;
  Update();
}

bool TActionTable::Run(const QString& name) {
  const int i = find(name);
  // Gives false for an unknown name or a disabled row.
  if (i < 0 || !enabledNow(rows_[size_t(i)])) return false;
  run(i);
  return true;
}

void TActionTable::run(int i) {
  // A rule may have changed since the controls were last updated: it is asked again.
  if (!enabledNow(rows_[size_t(i)])) return;
  // Copied: the handler may give the row a new handler while it runs.
  const TCommandHandler handler = rows_[size_t(i)].Handler;
  if (handler) guarded(handler);
}

}  // namespace kv
