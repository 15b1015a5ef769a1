#pragma once
// What the timeline and the main window hand each other: the context the window attaches the
// timeline with, the questions and commands the timeline leaves to the window (TTimelineHost,
// which the main window implements), the key-point editor as the timeline drives it, and the
// callback that makes new nodes.
#include <QRect>
#include <cstdint>
#include <functional>

#include "platform/KvTypes.h"

class QWidget;

namespace kv {

class TProjectRoot;
class TTreeNodeData;

using TTimePositionEvent = std::function<void(int32_t frame, Extended seconds)>;

// What the main window hands the timeline when it attaches it (copied whole).
struct TTimelineContext {
  QWidget* HostPanel = nullptr;  // BasePanel moves into it; nullptr leaves it where it is
  int32_t MaxFrames = 0;
  // The road to the project root; the painter and the key-point editor work on its node.
  TProjectRoot* Root = nullptr;
  QWidget* EditorPanel = nullptr;
  QWidget* DisplayPanel = nullptr;
  QWidget* BottomPanel = nullptr;  // made taller when an open key-point row needs room
  bool ShowSecond = false;         // ruler in time (true) or in frame numbers
  Extended ZoomLevel = 1.0;
  TTimePositionEvent OnFramePosition;   // the cursor was placed
  TTimePositionEvent OnCursorPosition;  // the mouse moved over the timeline
};

// The questions the timeline asks the main window and the commands it leaves to it.
class TTimelineHost {
 public:
  virtual ~TTimelineHost() = default;
  virtual bool IsPlaying() = 0;     // a press on the timeline does nothing while the preview plays
  virtual bool IsRubberBand() = 0;  // key-point mode: only the node under the pointer is tracked
  virtual void RefreshProject() = 0;  // after a node was added
  // The cursor to the selected node's start or end.
  virtual void LocateSelected(bool atEnd) = 0;
  virtual void DeleteSelected() = 0;  // with its question
  virtual void ShowProperties() = 0;  // the selected node's property dialog
  virtual void ShowMovieRange() = 0;  // the selected movie's range dialog
  // node becomes the selected node, in the project and in the tree (nullptr clears it).
  virtual void SelectTreeNode(TTreeNodeData* node) = 0;
};

// The key-point editor as the timeline drives it: opened on the selected node's bar in rubber-band
// mode (holder is the control the bar is drawn in), closed when no row needs it.
class TTimelineEditor {
 public:
  virtual ~TTimelineEditor() = default;
  virtual void EditObject(TTreeNodeData* node, QWidget* holder, const QRect& rect) = 0;
  virtual void CloseObject() = 0;
};

// Puts a node just made in its place in the tree.
using TPlaceNewNode = std::function<void(TTreeNodeData* node)>;
// Makes a node of one of the kinds in kindMask (bit n = kind n) through the gallery and hands it
// to place before anything else (its properties) is asked. nullptr when nothing was made or kept.
using TCreateObjectEvent =
    std::function<TTreeNodeData*(uint32_t kindMask, const TPlaceNewNode& place)>;

constexpr uint32_t kVideoKinds = 0x1F254;  // folders, clips, transitions, sub-projects, music
constexpr uint32_t kEffectKinds = 0x8A0;   // filters, overlays, sounds

}  // namespace kv
