// The Help menu's ways out of the program: the help page, a mail to support and the web site.
#include <QUrl>

#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"

namespace kv {

void TMainForm::Contents1Click() {
  const QString page = ProgramDataFolder() + QStringLiteral("help/default.htm");
  if (!ShellOpen(page))
    ui().showMessage(QStringLiteral("The help page ") + page +
                     QStringLiteral(" could not be opened."));
}

void TMainForm::emailme1Click() {
  ShellOpen(MailLink(SupportMailAddress(), windowTitle()).toString(QUrl::FullyEncoded));
}

void TMainForm::mnWebsiteClick() {
  // The address comes from the settings file: only a web page is handed to the desktop, never
  // a local file or a program's link.
  const QString site = ReadWebsite(MyRegistry()).trimmed();
  if (!OpenWebAddress(site))
    ui().showMessage(QStringLiteral("The web site ") + site +
                     QStringLiteral(" could not be opened."));
}

}  // namespace kv
