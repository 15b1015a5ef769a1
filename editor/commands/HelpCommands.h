#pragma once
// The Help menu: the help page, the update check (by hand, and automatically a second after the
// window shows), a mail to support, the web site and the About box; and the About box of
// start-up, which goes two seconds after it was handed over.
#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/dialogs/MyCheckUpdate.h"

class QAction;
class QDialog;
class QTimer;

namespace kv {

class TCommandHost;

class THelpCommands : public QObject {
 public:
  explicit THelpCommands(TCommandHost& host);
  // Ends a check under way and frees the About box of start-up.
  ~THelpCommands() override;

  // The window shows for the first time: the automatic check's item as stored, and the check a
  // second later.
  void Start();
  // The About box of start-up, freed by tmAbout two seconds from now.
  void HoldAboutForm(QDialog* about);
  QDialog* AboutForm() const { return aboutForm_; }

  // The automatic update check; it waits while the project works or a dialog is open.
  void TimerUpdateTimer();
  // The update check under way, which frees itself once it is over.
  TCheckUpdate* UpdateCheck() const { return updateCheck_; }
  // Identifies this installation to the update check; made once per installation.
  const QString InstallationGuid;

 private:
  void Contents1Click();
  void emailme1Click();
  void mnWebsiteClick();
  void About1Click();
  void Checkupdate1Click();
  void Checkupdateautomatically1Click();
  void tmAboutTimer();
  // The update check may show its answer: no export or playback runs, no dialog is open.
  bool MayShowUpdate();

  TCommandHost& host_;
  QAction* autoCheck_ = nullptr;  // Checkupdateautomatically1
  QTimer* TimerUpdate;            // 1000 ms after showing: the automatic update check
  QTimer* tmAbout;                // 2000 ms after start-up: the About box goes
  QDialog* aboutForm_ = nullptr;
  QPointer<TCheckUpdate> updateCheck_;
};

}  // namespace kv
