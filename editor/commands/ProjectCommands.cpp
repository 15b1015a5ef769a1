/*
 * Registers the project file actions and carries out new, open, save, save as, close and exit
 * against the host's project root, tree, timeline and the registry. The paths that replace the
 * project ask through ConfirmCloseProject first and then call root.Clear, which can still refuse
 * and leave the old project in place. The last project file name is kept in the registry's recents
 * and offered by the open and save dialogs, and projectFolder_ keeps the folder of the last file
 * opened for Save As. An open that fails to load falls back to NewProject.
 */
#include "editor/commands/ProjectCommands.h"

#include <QFileInfo>
#include <QWidget>

#include "editor/base/EditorSettings.h"
#include "editor/base/ProjectSeams.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/commands/DisplayCommands.h"
#include "editor/commands/TreeCommands.h"
#include "editor/dialogs/MyErrorDlg.h"
#include "editor/timeline/MyTimeline.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");
const QString kNewEmptyProject = QStringLiteral("Project: New empty project");

// With caption "Open project" and allFiles "All files" the filter reads "Project file (*.mpr);;All
// files (*)".
FileDialogOptions projectDialog(const QString& caption, const QString& allFiles) {
  FileDialogOptions options;
  options.caption = caption;
  options.filter = QStringLiteral("Project file (*.mpr);;") + allFiles + QStringLiteral(" (*)");
  options.defaultExt = QStringLiteral("mpr");
  return options;
}

// Empty when no project file has been stored yet.
QString recentProjectFile() {
  return MyRegistry().ReadString(kSecRecents, kValProjectFile, QString());
}

// For "/p/a.mpr" the tree's root item reads "Project a.mpr".
QString itemText(const QString& fileName) {
  return QStringLiteral("Project ") + QFileInfo(fileName).fileName();
}

}  // namespace

TProjectCommands::TProjectCommands(TCommandHost& host, TTreeCommands& tree,
                                   TDisplayCommands& display)
    : host_(host), tree_(tree), display_(display), ErrorDlg(new TErrorDlg(host.Window())) {
  TActionTable& t = host.Actions();
  t.Add(nullptr, "Newproject1", "New project").Handler([this] { sbNewProj1Click(); });
  t.Add(nullptr, "Openproject1", "Open project...")
      .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_O))
      .Handler([this] { sbOpenProj1Click(); });
  t.Add(nullptr, "Saveproject1", "Save project")
      .Shortcut(QKeySequence(Qt::CTRL | Qt::Key_S))
      .Handler([this] { sbSaveProj1Click(); });
  t.Add(nullptr, "Saveas1", "Save project as...").Handler([this] { SaveProjectAs(); });
  // Close runs the same handler as New: closing leaves an empty new project.
  t.Add(nullptr, "Closeproject1", "Close project").Handler([this] { sbNewProj1Click(); });
  t.Add(nullptr, "Exit1", "Exit").Handler([this] { Exit1Click(); });
}

void TProjectCommands::NewProject() {
  tree_.SetArrangeMode();
  TProjectRoot& root = host_.Root();
  // When Clear refuses, the old project stays and nothing else changes.
  if (!root.Clear()) return;
  root.StartNew();
  ui().processMessages();
  tree_.SelectRootItem();
  host_.RefreshControls(true);
  TTimeline& timeline = host_.Timeline();
  timeline.SetFramePos(0);
  timeline.SetZoomLevel(1.0);
  // The timeline draws the new project: selecting the tree's root, which repaints it otherwise,
  // changes nothing when the root was selected already.
  timeline.RequestRepaint();
  host_.SetStatus(2, kNewEmptyProject);
}

void TProjectCommands::sbNewProj1Click() {
  // An unnamed project is asked about without a gap where its name would be.
  const QString file = host_.Root().FileName();
  // For "a.mpr" the question reads "Close project a.mpr and create a new one?"; unnamed, "Close
  // project and create a new one?".
  const QString name = file.isEmpty() ? QString() : file + ' ';
  const QString question =
      QStringLiteral("Close project ") + name + QStringLiteral("and create a new one?");
  if (ui().messageBox(question, kConfirmation, MsgButtons::OkCancel, MsgType::Question) != mrOk)
    return;
  // The first question has been asked already, so only the save question for a modified project
  // follows.
  if (ConfirmCloseProject(false)) NewProject();
}

void TProjectCommands::sbOpenProj1Click() {
  // The questions come before the file dialog, so cancelling them leaves the project untouched.
  if (!ConfirmCloseProject(true)) return;
  FileDialogOptions options = projectDialog(QStringLiteral("Open project"), "All files");
  options.fileName = recentProjectFile();
  QString name = options.fileName;
  if (!ui().openFileName(options, name) || name.isEmpty()) return;
  TProjectRoot& root = host_.Root();
  // The project is cleared only once a name is chosen; a refused Clear keeps the old one.
  if (!root.Clear()) return;
  tree_.SetArrangeMode();
  // The name is stored as recent even when the load then fails.
  MyRegistry().WriteString(kSecRecents, kValProjectFile, name);
  // The load fills MissingFiles; it is emptied first so that only this load's missing sources are
  // listed.
  MissingFiles().clear();
  bool loaded = false;
  {
    BusyCursor busy;
    // A file that is not there says so; the project's own load reports every other failure.
    if (!QFileInfo(name).isFile())
      ui().showMessage(QStringLiteral("Can not open ") + name +
                       QStringLiteral(": the file does not exist."));
    else
      loaded = root.Load(name);
  }
  if (!loaded) {
    // Nothing of the failed file nor of the project before it stays, and the window says so.
    NewProject();
    return;
  }
  if (!MissingFiles().isEmpty()) ErrorDlg->ShowLines(MissingFiles());
  // Only a successful open sets the folder Save As starts in.
  projectFolder_ = QFileInfo(name).absolutePath();
  TTimeline& timeline = host_.Timeline();
  timeline.SetFramePos(0);
  timeline.SetZoomLevel(1.0);
  host_.RefreshControls(true);
  tree_.SelectRootItem();
  host_.SetStatus(2, QStringLiteral("Project:") + root.FileName());
  ui().processMessages();
  display_.ForgetRenderedFrame();
  // The tree's root item takes the file's name.
  root.Item()->setText(itemText(name));
  timeline.RequestRepaint();
  host_.Actions().Update();
}

void TProjectCommands::sbSaveProj1Click() {
  TProjectRoot& root = host_.Root();
  if (!root.FileName().isEmpty())
    root.Save();
  else
    SaveProjectAs();
}

bool TProjectCommands::SaveProjectAs() {
  TProjectRoot& root = host_.Root();
  FileDialogOptions options = projectDialog(QStringLiteral("Save project as"), "all files");
  options.overwritePrompt = true;
  options.initialDir = projectFolder_;
  // An unnamed project is offered the recent project file's name.
  options.fileName = root.FileName().isEmpty() ? recentProjectFile() : root.FileName();
  QString name = options.fileName;
  for (;;) {
    // Repeats until the user cancels or picks a name the project does not read.
    if (!ui().saveFileName(options, name) || name.isEmpty()) return false;
    // Its own file the project may replace; a file it shows or plays it may not.
    if (!root.ReadsFile(name)) break;
    ui().showMessage(name + QStringLiteral(" is in use."));
    // The dialog reopens on the rejected name.
    options.fileName = name;
  }
  // A failed save has said why; the project stays open under its old name, still modified.
  if (!root.SaveTo(name)) return false;
  host_.SetStatus(2, QStringLiteral("Project:") + root.FileName());
  root.Item()->setText(itemText(name));
  MyRegistry().WriteString(kSecRecents, kValProjectFile, name);
  host_.RefreshControls(false);
  return true;
}

bool TProjectCommands::ConfirmCloseProject(bool ask) {
  TProjectRoot& root = host_.Root();
  // An empty project (no duration) skips the close question.
  if (ask && root.Duration() > 0 &&
      ui().messageBox(QStringLiteral("Close current project?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) != mrOk)
    return false;
  if (root.IsModified()) {
    switch (ui().messageBox(QStringLiteral("Current Project has been modified. Save it first?"),
                            kConfirmation, MsgButtons::YesNoCancel, MsgType::Question)) {
      case mrYes:
        // A named project is saved in place without a dialog; an unnamed one goes through
        // SaveProjectAs, whose cancel also keeps the project open.
        if (!root.FileName().isEmpty() ? !root.SaveTo(root.FileName()) : !SaveProjectAs())
          return false;
        break;
      case mrNo:
        break;
      // Cancel, or a box closed without an answer, keeps the project.
      default:
        return false;
    }
  }
  return true;
}

void TProjectCommands::Exit1Click() {
  if (ui().messageBox(QStringLiteral("Close the application?"), kConfirmation, MsgButtons::OkCancel,
                      MsgType::Question) == mrOk)
    host_.Window()->close();
}

}  // namespace kv
