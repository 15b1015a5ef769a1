#pragma once
// What the main window needs of the project root that the root does not offer yet: its frame
// rate and count, the preview of one frame, the refresh after edits, clearing, selection, the
// modified test and the stop request. Each function is the one place to change when the root
// gains the operation; until then its body follows the root's rules on the root's own fields.
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/Bitmap.h"
#include "project/MyProjNode.h"

namespace kv {

// What preview, playback and export report for each frame they produce.
struct TFrameNotify {
  int32_t Frame = 0;
  uint8_t SingleFrame = 0;   // 1 for a single preview frame
  uint8_t NoCursorMove = 0;  // 1 during export: the receiver leaves the timeline cursor alone
  uint8_t RealTime = 0;
};
using TFrameNotifyEvent = std::function<void(const TFrameNotify&)>;

// The project's rate (1.0 while the gallery preview runs) and its length in frames.
Extended ProjectFPS(TProjectNode& project);
int32_t ProjectFrameCount(TProjectNode& project);

// Draws the project tree at time t into canvas. The tree's renderer comes with the project's
// rendering; until it is installed, nothing is drawn and previews answer false.
using TTreeRenderer = std::function<bool(TProjectNode& project, TBitmap& canvas, Extended t)>;
void SetTreeRenderer(TTreeRenderer renderer);

// One frame for the display: the project's canvas at the frame's time (clamped to the length),
// stretched into dest of target, then onDone with the frame. The project is busy meanwhile.
// False (nothing drawn) at a frame rate of 0 or when the tree could not be drawn.
bool ProjectPreviewFrame(TProjectNode& project, int32_t frame, TBitmap& target, const QRect& dest,
                         const TFrameNotifyEvent& onDone);

// After every edit: the canvas at the project size in the background colour, the times of the
// tree, and the tree images (sealed nodes take the second half of a list of imageCount images).
void ProjectRefresh(TProjectNode& project, int imageCount);
void ProjectSetBackColor(TProjectNode& project, TColor color);
// Asks whatever runs to stop; true when nothing is running any more.
bool ProjectStopPlayback(TProjectNode& project);
// Empties the tree, the project's stop points and its file name.
bool ProjectClear(TProjectNode& project);
// True when closing would lose something: a project with a file differs from the file's bytes;
// one without a file holds anything besides an empty video track.
bool ProjectIsModified(TProjectNode& project);
// A new node of kind, placed by mode (am*) against the node of ref.
TTreeNodeData* ProjectAddNode(TProjectNode& project, int32_t mode, TNodeKind kind,
                              const QString& name, TTreeNode* ref);
// The first selected node in tree order below the root, the video track left out.
TTreeNodeData* ProjectSelectedNode(TProjectNode& project);
// Only node (none for nullptr or the root) carries the Selected flag afterwards.
void ProjectSelectNode(TProjectNode& project, TTreeNodeData* node);

}  // namespace kv
