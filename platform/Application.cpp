/*
 * Keeps exceptions from leaving Qt's event dispatch: notify catches them, and showException shows
 * each by its type in an error box, so the program goes on.
 */
#include "platform/Application.h"

#include "platform/Exceptions.h"
#include "platform/Ui.h"

namespace kv {

KvApplication::KvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    showException(std::current_exception());
    return false;
  }
}

void showException(const std::exception_ptr& e) {
  try {
    // Rethrowing lets the handlers pick by type: EAbort shows nothing, and a std::exception's text
    // is read as local 8-bit.
    std::rethrow_exception(e);
  } catch (const EAbort&) {
  } catch (const Exception& x) {
    ui().messageBox(x.message(), QString(), MsgButtons::Ok, MsgType::Error);
  } catch (const std::exception& x) {
    ui().messageBox(QString::fromLocal8Bit(x.what()), QString(), MsgButtons::Ok, MsgType::Error);
  } catch (...) {
    ui().messageBox(QStringLiteral("Unknown error"), QString(), MsgButtons::Ok, MsgType::Error);
  }
}

}  // namespace kv
