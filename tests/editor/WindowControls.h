#pragma once
// The main window's controls as the tests find them: by the object name each one has.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <stdexcept>
#include <string>

namespace kvtest {

// The descendant of window with that name and type; the test fails when there is none.
template <typename T = QWidget>
T* findControl(const QObject* window, const char* name) {
  T* found = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  if (!found) throw std::runtime_error(std::string("the window has no control named ") + name);
  return found;
}

// The finders of a fixture that tests a window.
class WindowControls {
 public:
  virtual ~WindowControls() = default;

  template <typename T = QWidget>
  T* control(const char* name) const {
    return findControl<T>(controlsWindow(), name);
  }
  QAction* action(const char* name) const { return control<QAction>(name); }
  QToolButton* button(const char* name) const { return control<QToolButton>(name); }
  QMenu* menu(const char* name) const { return control<QMenu>(name); }
  QTimer* timer(const char* name) const { return control<QTimer>(name); }

 protected:
  // The window under test now.
  virtual const QObject* controlsWindow() const = 0;
};

}  // namespace kvtest
