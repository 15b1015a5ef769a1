#pragma once
// The main window's calls on the project root, in one place: its frame rate and count, the
// preview of one frame, the refresh after edits, clearing, selection, the modified test and the
// stop request. Each is the root's own operation; SetTreeRenderer lets tests draw the tree their
// own way to watch which frames the window asks for.
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>

#include "platform/Bitmap.h"
#include "project/MyProjNode.h"

namespace kv {

// The project's rate and its length in frames.
Extended ProjectFPS(TProjectNode& project);
int32_t ProjectFrameCount(TProjectNode& project);

// Draws the project tree at time t into canvas in place of the tree's own rendering (tests);
// nullptr gives the rendering back to the tree.
using TTreeRenderer = std::function<bool(TProjectNode& project, TBitmap& canvas, Extended t)>;
void SetTreeRenderer(TTreeRenderer renderer);

// One frame for the display (TProjectNode::PreviewFrame): the project's canvas at the frame's
// time, stretched into dest of target, then onDone with the frame. The project is busy meanwhile.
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
