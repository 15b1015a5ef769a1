#pragma once
// The application object: no exception crosses Qt's event dispatch. What a handler lets escape is
// shown to the user (EAbort silently) and the program goes on.
#include <QApplication>

namespace kv {

class KvApplication : public QApplication {
 public:
  KvApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an escaped exception as the message loop does; EAbort shows nothing. For timer and
// callback entries that run outside notify.
void showException(const std::exception_ptr& e);

// Runs f, catching and showing what escapes it. Returns false when something escaped.
template <typename F>
bool guarded(F&& f) {
  try {
    f();
    return true;
  } catch (...) {
    showException(std::current_exception());
    return false;
  }
}

}  // namespace kv
