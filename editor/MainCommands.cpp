// The main window's commands on the project file.
#include "editor/MainForm.h"
#include "platform/Ui.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");

}  // namespace

void TMainForm::sbNewProj1Click() {
  const QString question = QStringLiteral("Close project ") + Project->FileName +
                           QStringLiteral(" and create a new one?");
  if (ui().messageBox(question, kConfirmation, MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return;
  if (ConfirmCloseProject(false)) NewProject();
}

void TMainForm::sbSaveProj1Click() {
  if (!Project->FileName.isEmpty())
    Project->Save();
  else
    SaveProjectAs();
}

void TMainForm::Exit1Click() {
  if (ui().messageBox(QStringLiteral("Close the application?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) == mrOk)
    close();
}

}  // namespace kv
