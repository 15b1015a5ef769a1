#pragma once
// What the main window's groups of commands need of the window. Each group (the project file,
// tree editing, objects, the display, exports, playing, sound, tools, help, dropped files) is a
// class of its own that is given a host and the controls it works on, adds its rows to the
// window's table of actions, and reaches the project, the timeline and the window's state only
// through the host. The window lays the rows out in its menus and binds its buttons to them.
#include <QString>

#include "project/MyProjNode.h"

class QWidget;

namespace kv {

class TActionTable;
class TProjectRoot;
class TTimeline;

class TCommandHost {
 public:
  virtual ~TCommandHost() = default;
  // The window: the parent of the groups' dialogs and the receiver of the render messages.
  virtual QWidget* Window() = 0;
  // The road to the project root.
  virtual TProjectRoot& Root() = 0;
  virtual TTimeline& Timeline() = 0;
  virtual TActionTable& Actions() = 0;
  // The window is closing: refreshes and renders do nothing then.
  virtual bool IsClosing() const = 0;
  // Brings the window in line with the project after a change; render asks for the frame.
  virtual void RefreshControls(bool render) = 0;
  // Off while long work runs (only the commands that stop it stay usable), then on again.
  virtual void EnableControls(bool enable) = 0;
  // The status bar's panels: 0 the frame, 1 the cursor, 2 the project.
  virtual void SetStatus(int panel, const QString& text) = 0;
  // Each frame that preview, playback and export produce: the status and the cursor follow it.
  virtual void FrameStatusCallback(const TFrameNotify& info) = 0;
};

}  // namespace kv
