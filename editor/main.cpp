// The program's entry: one copy at a time, then the main window until it closes.
#include <QIcon>
#include <QLoggingCategory>
#include <QTimer>
#include <clocale>

#include "editor/dialogs/About.h"
#include "editor/window/MainForm.h"
#include "media/MyCommonParams.h"
#include "platform/Application.h"
#include "platform/SingleInstance.h"

// What the program found as it started: silent unless asked for, with
// QT_LOGGING_RULES="kinovanta.startup.info=true".
Q_LOGGING_CATEGORY(lcStartup, "kinovanta.startup", QtWarningMsg)

int main(int argc, char** argv) {
  kv::KvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kinovanta"));
  QApplication::setOrganizationName(QStringLiteral("Quelto"));
  // The desktop's menu entry and icon, which the desktop matches with our windows by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("kinovanta"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kinovanta")));
  // Numbers in files, settings and texts use "." whatever the user's locale; Qt set the C
  // library's locale from the environment, and the libraries below us read numbers through it.
  std::setlocale(LC_NUMERIC, "C");

  kv::TSingleInstance guard(QStringLiteral("Kinovanta"));
  if (!guard.Check()) return 0;

  // The About box greets the user while the main window comes up, for two seconds.
  auto* about = new kv::TAboutForm;
  about->show();
  kv::TMainForm form;
  form.HoldAboutForm(about);
  QObject::connect(&guard, &kv::TSingleInstance::ActivateRequested, &form,
                   &kv::TMainForm::BringToFront);
  form.show();
  about->raise();
  QTimer::singleShot(0, &form, [&form] {
    qCInfo(lcStartup, "Main window %s; program data in %s",
           form.isVisible() ? "shown" : "not shown", qUtf8Printable(kv::ProgramDataFolder()));
  });
  return app.exec();
}
