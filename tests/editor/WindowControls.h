#pragma once
// The main window's controls as the tests find them: widgets and timers by the object name each
// one has, commands by their row in the window's table of actions.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "editor/commands/ActionTable.h"
#include "editor/window/MainForm.h"

namespace kvtest {

[[noreturn]] inline void noControl(const char* name) {
  throw std::runtime_error(std::string("the window has no control named ") + name);
}

// The descendant of window with that name and type: of widgets, one in the window itself before
// one in a dialog the window holds.
template <typename T = QWidget>
T* findControl(const QObject* window, const char* name) {
  const QList<T*> found =
      window ? window->findChildren<T*>(QString::fromLatin1(name)) : QList<T*>();
  if (found.isEmpty()) noControl(name);
  if constexpr (std::is_base_of_v<QWidget, T>) {
    for (T* c : found)
      if (c->window() == window) return c;
  }
  return found.first();
}

// The finders of a fixture that tests the main window.
class WindowControls {
 public:
  virtual ~WindowControls() = default;

  template <typename T = QWidget>
  T* control(const char* name) const {
    return findControl<T>(controlsWindow(), name);
  }
  QToolButton* button(const char* name) const { return control<QToolButton>(name); }
  QMenu* menu(const char* name) const { return control<QMenu>(name); }
  QTimer* timer(const char* name) const { return control<QTimer>(name); }
  QTreeView* treeView() const { return control<QTreeView>("TreeView1"); }
  // The menu item or button-only command of that row.
  QAction* action(const char* name) const {
    QAction* a = controlsWindow()->Actions->Action(QString::fromLatin1(name));
    if (!a) noControl(name);
    return a;
  }

 protected:
  // The window under test now.
  virtual kv::TMainForm* controlsWindow() const = 0;
};

}  // namespace kvtest
