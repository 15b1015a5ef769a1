#include "editor/commands/HelpCommands.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "editor/base/EditorSettings.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/dialogs/About.h"
#include "editor/dialogs/MyCheckUpdate.h"
#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Ui.h"

namespace kv {

namespace {

QTimer* makeTimer(QObject* parent, const char* name, int ms) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(QString::fromLatin1(name));
  timer->setSingleShot(true);
  timer->setInterval(ms);
  return timer;
}

}  // namespace

THelpCommands::THelpCommands(TCommandHost& host)
    : QObject(host.Window()), InstallationGuid(ReadInstallationGuid(MyRegistry())), host_(host) {
  setObjectName(QStringLiteral("HelpCommands"));
  TActionTable& t = host.Actions();
  t.Add(nullptr, "Contents1", "Help contents").Handler([this] { Contents1Click(); });
  autoCheck_ =
      t.Add(nullptr, "Checkupdateautomatically1", "Automatic update check").Handler([this] {
        Checkupdateautomatically1Click();
      });
  autoCheck_->setCheckable(true);
  t.Add(nullptr, "Checkupdate1", "Check update").Handler([this] { Checkupdate1Click(); });
  t.Add(nullptr, "emailme1", "E-mail support").Handler([this] { emailme1Click(); });
  t.Add(nullptr, "mnWebsite", "Website").Handler([this] { mnWebsiteClick(); });
  t.Add(nullptr, "About1", "About").Handler([this] { About1Click(); });

  TimerUpdate = makeTimer(this, "TimerUpdate", 1000);
  connect(TimerUpdate, &QTimer::timeout, this, [this] { guarded([this] { TimerUpdateTimer(); }); });
  tmAbout = makeTimer(this, "tmAbout", 2000);
  connect(tmAbout, &QTimer::timeout, this, [this] { tmAboutTimer(); });
}

THelpCommands::~THelpCommands() {
  TimerUpdate->stop();
  delete updateCheck_;  // ends a request under way
  tmAboutTimer();
}

void THelpCommands::Start() {
  autoCheck_->setChecked(ReadAutoUpdateCheck(MyRegistry()));
  TimerUpdate->start();
}

void THelpCommands::HoldAboutForm(QDialog* about) {
  aboutForm_ = about;
  tmAbout->start();
}

void THelpCommands::tmAboutTimer() {
  tmAbout->stop();
  delete aboutForm_;
  aboutForm_ = nullptr;
}

void THelpCommands::Contents1Click() {
  const QString page = ProgramDataFolder() + QStringLiteral("help/default.htm");
  if (!ShellOpen(page))
    ui().showMessage(QStringLiteral("The help page ") + page +
                     QStringLiteral(" could not be opened."));
}

void THelpCommands::emailme1Click() {
  const QString address = SupportMailAddress();
  // A desktop without a mail program takes nothing: the user is given the address instead.
  if (!ShellOpen(MailLink(address, host_.Window()->windowTitle()).toString(QUrl::FullyEncoded)))
    ui().showMessage(QStringLiteral("The mail link mailto:") + address +
                     QStringLiteral(" could not be opened."));
}

void THelpCommands::mnWebsiteClick() {
  // The address comes from the settings file: only a web page is handed to the desktop, never
  // a local file or a program's link.
  const QString site = ReadWebsite(MyRegistry()).trimmed();
  if (!OpenWebAddress(site))
    ui().showMessage(QStringLiteral("The web site ") + site +
                     QStringLiteral(" could not be opened."));
}

void THelpCommands::About1Click() {
  TAboutForm about(host_.Window());
  ui().execModal(about);
}

bool THelpCommands::MayShowUpdate() {
  // Not in the middle of an export or playback, and not over another window's dialog.
  return !host_.IsClosing() && !host_.Root().IsBusy() && !host_.Actions().Blocked() &&
         !QApplication::activeModalWidget();
}

void THelpCommands::Checkupdate1Click() {
  // One check at a time: one under way now shows its answer, whatever it is.
  if (updateCheck_) {
    updateCheck_->MakeManual();
    return;
  }
  updateCheck_ = StartUpdateCheck(host_.Window(), true, [this] { return MayShowUpdate(); });
}

void THelpCommands::Checkupdateautomatically1Click() {
  // The item has already changed its check mark when this runs.
  SetAutomaticUpdateCheck(autoCheck_->isChecked());
  TimerUpdate->start();
}

void THelpCommands::TimerUpdateTimer() {
  TimerUpdate->stop();
  if (host_.IsClosing()) return;
  if (!MayShowUpdate()) {
    TimerUpdate->start();
    return;
  }
  if (!autoCheck_->isChecked() || updateCheck_) return;
  updateCheck_ = StartUpdateCheck(host_.Window(), false, [this] { return MayShowUpdate(); });
  // A "no" for good switches the check off.
  autoCheck_->setChecked(ReadAutoUpdateCheck(MyRegistry()));
}

}  // namespace kv
