#pragma once
// The editor's one road to the project root. The main window, its command groups and the
// timeline (its window, menu and mouse editing) call the root only through TProjectRoot, each call
// the root's own operation but the selection, which is the editor's; what works on the document's
// contents (the dialogs, the timeline's painter and key-point editor, the export and playback
// runs) is handed the node itself.
// SetTreeRenderer lets tests draw the tree their own way to watch which frames the window asks
// for.
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "editor/tree/TreeSelection.h"
#include "platform/Bitmap.h"
#include "project/MyProjNode.h"

namespace kv {

// Draws the project tree at time t into canvas in place of the tree's own rendering (tests);
// nullptr gives the rendering back to the tree.
using TTreeRenderer = std::function<bool(TProjectNode& project, TBitmap& canvas, Extended t)>;
void SetTreeRenderer(TTreeRenderer renderer);

// What playback plays of the project.
struct TPreviewModes {
  bool Sound = true;
  bool Video = true;
};

class TProjectRoot {
 public:
  explicit TProjectRoot(TProjectNode& project) : project_(project), selection_(project) {}

  // The document itself, for what works on all of it.
  TProjectNode& Node() const { return project_; }
  // The root's item, the first of the tree.
  TTreeNode* Item() const { return project_.TreeNode; }

  // ---- The file
  QString FileName() const { return project_.FileName; }
  // A new empty project: a video track, the uncompressed compressor, AVI output.
  void StartNew();
  bool Load(const QString& fileName) { return project_.LoadFromFile(fileName); }
  bool Save() { return project_.Save(); }
  bool SaveTo(const QString& fileName) { return project_.SaveToFile(fileName); }
  // Empties the tree, the project's stop points and its file name.
  bool Clear() { return project_.ClearProject(); }
  // True when closing would lose something: a project with a file differs from the file's bytes;
  // one without a file holds anything besides an empty video track.
  bool IsModified() { return project_.IsModified(); }
  // Whether the existing file fileName is one the project uses (its file, a node's source, a
  // sub-project's file).
  bool UsesFile(const QString& fileName) { return project_.UsesFile(fileName); }
  // The same but for the project's own file, which saving may replace.
  bool ReadsFile(const QString& fileName) { return project_.ReadsFile(fileName); }
  // The transitions let go of their clips (before the project goes).
  void DetachTransitions() { project_.DetachTransitions(); }

  // ---- Size, rate and length
  Extended FPS() const { return project_.GetFPS(); }
  int32_t FrameCount() { return project_.GetFrameCount(); }
  Extended Duration() { return project_.GetDuration(); }
  QSize FrameSize() const { return QSize(project_.Width, project_.Height); }
  // Something to play or export: children and frames.
  bool HasFrames() { return project_.GetChildCount() > 0 && FrameCount() != 0; }
  // The size and rate of a clip's source become the project's; false when refused.
  bool TakeFrameFormatOf(TMasterNode* clip) { return project_.TakeFrameFormatOf(clip); }
  bool TakeAudioFormatOf(TTreeNodeData* node) { return project_.TakeAudioFormatOf(node); }
  // The last load set the frame format.
  bool FormatChanged() const { return project_.FormatChanged != 0; }

  // ---- Output
  bool OutputsUncompressedAvi() const;
  QString OutputExtension() const { return project_.OutputExtension; }
  // The video decoders of this system.
  const std::vector<VideoDecoderInfo>& Codecs() const { return project_.CodecList.Decoders(); }

  // ---- The tree
  // A new node of kind, placed by mode (am*) against the node of ref, its item showing its kind's
  // picture; nullptr without ref.
  TTreeNodeData* AddNode(int32_t mode, TNodeKind kind, const QString& name, TTreeNode* ref);
  void DeleteNode(TTreeNode* item) { project_.DeleteNode(item); }
  TQueueFolder* VideoTrack() const { return project_.VideoTrack; }
  // The selection (editor/tree/TreeSelection.h): the first selected node in tree order below the
  // root, the video track left out; choosing node (none for nullptr or the root), which the
  // selection event then tells of.
  TTreeNodeData* SelectedNode() { return selection_.Node(); }
  void SelectNode(TTreeNodeData* node) { selection_.Select(node); }
  void SetSelectionEvent(TSelectionEvent event) { selection_.SetEvent(std::move(event)); }

  // ---- Showing and running
  // After every edit: the canvas at the project size in the background colour, the times of the
  // tree, and the pictures of the tree's items (editor/tree/TreeIcons.h: sealed nodes take the
  // second half of a list of imageCount pictures).
  void Refresh(int imageCount);
  // The same with the count of tree pictures the last refresh had.
  void Refresh() { Refresh(imageCount_); }
  void SetBackColor(TColor color) { project_.SetBackColor(color); }
  // One frame for the display: the project's canvas at the frame's time, stretched into dest of
  // target, then onDone with the frame. The project is busy meanwhile. False (nothing drawn) at a
  // frame rate of 0 or when the tree could not be drawn.
  bool PreviewFrame(int32_t frame, TBitmap& target, const QRect& dest,
                    const TFrameNotifyEvent& onDone);
  // The project's stop points (nodes hold pegs in lists of their own).
  TStopList& StopPoints() const { return project_.Pegs; }
  // The nearest stop point at or before t (backward) or at or after it: t becomes its time;
  // false (t unchanged) when there is none that way.
  bool SnapToStopPoint(Extended& t, bool backward) const;
  TPreviewModes PreviewModes() const { return {project_.PreviewSound, project_.PreviewVideo}; }
  void SetPreviewModes(TPreviewModes modes);
  // A preview, playback or export runs.
  bool IsBusy() const { return project_.IsBusy(); }
  // Asks whatever runs to stop; true when nothing is running any more.
  bool StopPlayback() { return project_.StopPlayback(); }

 private:
  TProjectNode& project_;
  TTreeSelection selection_;
  int imageCount_ = 0;
};

}  // namespace kv
