// The main window's commands on the project file: new, open, save, save as, close and exit, with
// the questions that keep a user from losing work.
#include <QFileInfo>
#include <QToolButton>
#include <QTreeView>

#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "editor/MyErrorDlg.h"
#include "editor/MyLocalEditor.h"
#include "editor/MyTimeline.h"
#include "editor/TreeModel.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");
const QString kNewEmptyProject = QStringLiteral("Project: New empty project");

FileDialogOptions projectDialog(const QString& caption, const QString& allFiles) {
  FileDialogOptions options;
  options.caption = caption;
  options.filter = QStringLiteral("Project file (*.mpr);;") + allFiles + QStringLiteral(" (*)");
  options.defaultExt = QStringLiteral("mpr");
  return options;
}

QString recentProjectFile() {
  return MyRegistry().ReadString(kSecRecents, kValProjectFile, QString());
}

}  // namespace

void TMainForm::SelectRootItem() {
  SelectNode(nullptr);
  TreeView1->setCurrentIndex(treeModel_->indexOf(Project->TreeNode));
  ExpandItem(Project->TreeNode);
}

void TMainForm::NewProject() {
  sbArrange->setChecked(true);
  if (!Root().Clear()) return;
  Project->InitNewProject();
  Project->OutputKind = 0;
  ui().processMessages();
  SelectRootItem();
  RefreshControls(true);
  Timeline->SetFramePos(0);
  Timeline->SetZoomLevel(1.0);
  // The timeline draws the new project: selecting the tree's root, which repaints it otherwise,
  // changes nothing when the root was selected already.
  Timeline->RequestRepaint();
  SetStatus(2, kNewEmptyProject);
}

void TMainForm::sbNewProj1Click() {
  // An unnamed project is asked about without a gap where its name would be.
  const QString name = Project->FileName.isEmpty() ? QString() : Project->FileName + ' ';
  const QString question =
      QStringLiteral("Close project ") + name + QStringLiteral("and create a new one?");
  if (ui().messageBox(question, kConfirmation, MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return;
  if (ConfirmCloseProject(false)) NewProject();
}

void TMainForm::sbOpenProj1Click() {
  if (!ConfirmCloseProject(true)) return;
  FileDialogOptions options = projectDialog(QStringLiteral("Open project"), "All files");
  options.fileName = recentProjectFile();
  QString name = options.fileName;
  if (!ui().openFileName(options, name) || name.isEmpty()) return;
  if (!Root().Clear()) return;
  sbArrange->setChecked(true);
  MyRegistry().WriteString(kSecRecents, kValProjectFile, name);
  MissingFiles().clear();
  bool loaded = false;
  {
    BusyCursor busy;
    // A file that is not there says so; the project's own load reports every other failure.
    if (!QFileInfo(name).isFile())
      ui().showMessage(QStringLiteral("Can not open ") + name +
                       QStringLiteral(": the file does not exist."));
    else
      loaded = Project->LoadFromFile(name);
  }
  if (!loaded) {
    // Nothing of the failed file nor of the project before it stays, and the window says so.
    NewProject();
    return;
  }
  if (!MissingFiles().isEmpty()) ErrorDlg->ShowLines(MissingFiles());
  projectFolder_ = QFileInfo(name).absolutePath();
  Timeline->SetFramePos(0);
  Timeline->SetZoomLevel(1.0);
  RefreshControls(true);
  SelectRootItem();
  SetStatus(2, QStringLiteral("Project:") + Project->FileName);
  ui().processMessages();
  LastRenderedFrame = -1;
  Project->TreeNode->setText(QStringLiteral("Project ") + QFileInfo(name).fileName());
  Timeline->RequestRepaint();
  UpdateSelectionControls();
}

void TMainForm::sbSaveProj1Click() {
  if (!Project->FileName.isEmpty())
    Project->Save();
  else
    SaveProjectAs();
}

bool TMainForm::SaveProjectAs() {
  FileDialogOptions options = projectDialog(QStringLiteral("Save project as"), "all files");
  options.overwritePrompt = true;
  options.initialDir = projectFolder_;
  options.fileName = Project->FileName.isEmpty() ? recentProjectFile() : Project->FileName;
  QString name = options.fileName;
  if (!ui().saveFileName(options, name) || name.isEmpty()) return false;
  // A failed save has said why; the project stays open under its old name, still modified.
  if (!Project->SaveToFile(name)) return false;
  SetStatus(2, QStringLiteral("Project:") + Project->FileName);
  Project->TreeNode->setText(QStringLiteral("Project ") + QFileInfo(name).fileName());
  MyRegistry().WriteString(kSecRecents, kValProjectFile, name);
  RefreshControls(false);
  return true;
}

bool TMainForm::ConfirmCloseProject(bool ask) {
  if (ask && Project->GetDuration() > 0 &&
      ui().messageBox(QStringLiteral("Close current project?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) != mrOk)
    return false;
  if (Root().IsModified()) {
    switch (ui().messageBox(QStringLiteral("Current Project has been modified. Save it first?"),
                            kConfirmation, MsgButtons::YesNoCancel, MsgType::Question)) {
      case mrYes:
        if (!Project->FileName.isEmpty() ? !Project->SaveToFile(Project->FileName)
                                         : !SaveProjectAs())
          return false;
        break;
      case mrNo:
        break;
      default:
        return false;
    }
  }
  return true;
}

void TMainForm::Exit1Click() {
  if (ui().messageBox(QStringLiteral("Close the application?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) == mrOk)
    close();
}

void TMainForm::sbArrangeClick() {
  Root().StopPlayback();
  // Rubber-band mode opens the editor again on the selected node's row once the timeline paints.
  if (TLocalEditorForm* editor = Timeline->LocalEditor()) editor->CloseObject();
  UpdateSelectionControls();
  Timeline->RequestRepaint();
}

}  // namespace kv
