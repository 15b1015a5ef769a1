// The program's entry: one copy at a time, then the main window until it closes.
#include <clocale>

#include "editor/About.h"
#include "editor/MainForm.h"
#include "platform/Application.h"
#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
  kv::KvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kinovanta"));
  QApplication::setOrganizationName(QStringLiteral("Quelto"));
  // Numbers in files, settings and texts use "." whatever the user's locale; Qt set the C
  // library's locale from the environment, and the libraries below us read numbers through it.
  std::setlocale(LC_NUMERIC, "C");

  kv::TSingleInstance guard(QStringLiteral("Kinovanta"));
  if (!guard.Check()) return 0;

  // The About box greets the user while the main window comes up, for two seconds.
  auto* about = new kv::TAboutForm;
  about->show();
  kv::TMainForm form;
  form.AboutForm = about;
  form.tmAbout.start();
  QObject::connect(&guard, &kv::TSingleInstance::ActivateRequested, &form,
                   &kv::TMainForm::BringToFront);
  form.show();
  about->raise();
  return app.exec();
}
