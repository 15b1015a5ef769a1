#pragma once
// The project file: new, open, save, save as, close and exit, with the questions that keep a user
// from losing work.
#include <QString>

namespace kv {

class TCommandHost;
class TDisplayCommands;
class TErrorDlg;
class TTreeCommands;

class TProjectCommands {
 public:
  TProjectCommands(TCommandHost& host, TTreeCommands& tree, TDisplayCommands& display);

  // Empties the project and starts a new one.
  void NewProject();
  // The close and save questions; true when the project may go. ask: "Close current project?"
  // first, for a project with something in it.
  bool ConfirmCloseProject(bool ask);
  // Asks for a name and saves; false when cancelled or the save failed.
  bool SaveProjectAs();

 private:
  // New and Close: asks, then the close questions, then a new project.
  void sbNewProj1Click();
  // The close questions, then a project file; a file that fails to open leaves a new project.
  void sbOpenProj1Click();
  // Saves to the project's file; asks for a name when it has none.
  void sbSaveProj1Click();
  // Asks, then closes the window (which asks about the project).
  void Exit1Click();

  TCommandHost& host_;
  TTreeCommands& tree_;
  TDisplayCommands& display_;
  TErrorDlg* ErrorDlg;     // lists the sources an opened project misses
  QString projectFolder_;  // where the last project was opened from
};

}  // namespace kv
