// The main window's Tools and Help commands that open windows of their own, and the timers of
// the update check and of the About box shown at start-up.
#include <QApplication>

#include "editor/About.h"
#include "editor/ActionTable.h"
#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "editor/MyCheckUpdate.h"
#include "editor/MyDecompDlg.h"
#include "editor/MyHeaderExtDlg.h"
#include "editor/MyVidCapture.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"

namespace kv {

void TMainForm::AnalogCapture1Click() {
  TVidCapture dlg(this);
  ui().execModal(dlg);
}

void TMainForm::Videocodecs1Click() {
  TDecompDlg dlg(this);
  dlg.ShowCodecs(Project->CodecList.empty() ? VideoCodecs::decoders() : Project->CodecList);
}

void TMainForm::Aviheaderextractor1Click() {
  THdrExtDlg dlg(this);
  ui().execModal(dlg);
}

void TMainForm::About1Click() {
  TAboutForm about(this);
  ui().execModal(about);
}

bool TMainForm::MayShowUpdate() {
  // Not in the middle of an export or playback, and not over another window's dialog.
  return !Closing && !Project->IsBusy() && !Actions->Blocked() &&
         !QApplication::activeModalWidget();
}

void TMainForm::Checkupdate1Click() {
  // One check at a time: one under way now shows its answer, whatever it is.
  if (UpdateCheck) {
    UpdateCheck->MakeManual();
    return;
  }
  UpdateCheck = StartUpdateCheck(this, true, [this] { return MayShowUpdate(); });
}

void TMainForm::Checkupdateautomatically1Click() {
  // The item has already changed its check mark when this runs.
  SetAutomaticUpdateCheck(Checkupdateautomatically1->isChecked());
  TimerUpdate.start();
}

void TMainForm::TimerUpdateTimer() {
  TimerUpdate.stop();
  if (Closing) return;
  if (!MayShowUpdate()) {
    TimerUpdate.start();
    return;
  }
  if (!Checkupdateautomatically1->isChecked() || UpdateCheck) return;
  UpdateCheck = StartUpdateCheck(this, false, [this] { return MayShowUpdate(); });
  // A "no" for good switches the check off.
  Checkupdateautomatically1->setChecked(ReadAutoUpdateCheck(MyRegistry()));
}

void TMainForm::tmAboutTimer() {
  tmAbout.stop();
  delete AboutForm;
  AboutForm = nullptr;
}

}  // namespace kv
