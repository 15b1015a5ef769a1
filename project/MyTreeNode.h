#pragma once
// The project tree's node model. Every node (clip, folder, sound, effect, the project itself) is a
// TTreeNodeData owned by one item of a TTreeNodes item tree: the item's data is the node and the
// item's text is the node's caption. Children, their order, the parent and the index among
// siblings always come from the item, never from the node.
//
// Placement in time: after every edit the project recomputes the tree in three passes on the root,
// always in this order: ResetLinks (forget transition links), _CalcDuration (durations from the
// leaves up, transitions linked to their neighbours), SetStart(0) (starts from the root down).
// Folders lay their children one after another, transitions overlap the clips on both sides,
// effect and sound nodes are placed by an offset against their parent.
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "effects/MyTimeData.h"
#include "media/MyValueStream.h"
#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "platform/TreeNodes.h"

namespace kv {

class TTreeNodeData;
class TCustomTransableNode;
struct TChildTimes;
class TCustomProjectNode;
class TProjectNode;
class TTransNode;
struct TMixBlock;  // a block of sound handed to the project's audio sink
struct TAddOnParams;

// The byte that names a node class; the key of node records in project files.
using TNodeKind = uint8_t;
enum : TNodeKind {
  nkProject = 1,
  nkUserFolder = 2,
  nkQueueFolder = 3,
  nkMovie = 4,
  nkFilter = 5,
  nkTransition = 6,
  nkOverlay = 7,
  // there is no kind 8
  nkBlank = 9,
  nkClip = 10,
  nkSound = 11,
  nkMusic = 12,
  nkSubProject = 13,
  nkWarp = 14,
  nkGifAnim = 15,
  nkGifFrames = 16,
};

// Where _AddNode puts the new item, relative to the item of the node it is called on.
enum : int32_t {
  amLastChild = 0,
  amLastSibling = 1,
  amAfter = 2,
  amBefore = 3,
};

// True for the kinds a project file may name: the root's and those the factory makes.
bool IsNodeKindKnown(TNodeKind kind);

inline const QString kAddNodeError = QStringLiteral("TTreeNodeData._AddNode: Mode unknown");
inline const QString kStopListFull = QStringLiteral("TStopList: More than 2 stop points");
inline const QString kPegEndQuestion = QStringLiteral(
    "The existing Peg will be the ending point.\r\nIf the existing Peg meant to be the starting "
    "point press the [ No ] button.");
constexpr TColor kDefaultNodeColor = 0xAFEBF5;
constexpr TColor kDisabledNodeColor = 0x808080;
// The deepest level a node of a project may lie at; the project's root lies at level 0, its
// video track at 1. The reader refuses a file nested deeper, the writer refuses to write one and
// the editor refuses every edit that would make the tree deeper, so a project the program saves
// always opens again.
constexpr int32_t kMaxNodeDepth = 64;
// What the reader says of a file nested deeper than kMaxNodeDepth.
QString NestedTooDeepText();
// What the editor and the writer say when a tree would be nested deeper than kMaxNodeDepth.
QString NestingLimitText();

// The node an item holds; nullptr for an item without one.
inline TTreeNodeData* NodeOf(const TTreeNode* item);
// The node as a transition; nullptr for any other kind.
TTransNode* AsTransition(TTreeNodeData* node);
// How many levels lie under node: 0 for a node without children. Stored only: the levels a
// project file holds, without the nodes that sub-projects bring from their own files.
int32_t SubtreeHeight(const TTreeNodeData* node, bool storedOnly = false);

// Notes on the sources that could not be found while a project was read, one line each
// ("Can not locate " + name + "."). The editor empties it before it opens a project and shows it
// afterwards when it holds lines.
QStringList& MissingFiles();

// The value reader of a project file. It carries the file's version, which chooses the layout of
// a few fields, and the nesting depth of the node records being read.
class TNodeReader : public TReader {
 public:
  explicit TNodeReader(QIODevice& dev, int32_t fileVersion = 2004005)
      : TReader(dev), FileVersion(fileVersion) {}
  int32_t FileVersion;
  // The level in the tree of the node whose record is being read: 0 for a project's root, the
  // sub-project's own level for the file of a sub-project.
  int32_t Depth = 0;
  // Called for each node a record brings once it has been read, its children with it; it may
  // throw to end the read there.
  std::function<void(TTreeNodeData&)> OnNode;

  // n values of at least minBytes each must fit in what remains; otherwise a read error.
  void CheckCount(int32_t n, int32_t minBytes);
  // A time or length in seconds: any stored number, refused when it is not finite or absurd.
  Extended ReadSeconds();
  // A byte stored as a one-character string (node kinds, colour bytes).
  uint8_t ReadByteChar();
  // The next value is a string of any form.
  bool NextIsString();
};
void WriteByteChar(TWriter& writer, uint8_t value);
// A used range read from a project file; times that are not finite or absurd are refused.
void ReadRange(TNodeReader& reader, TPartialInfo& range);

// The frame grid: frame k of a project lies at time k / fps. Starts and ends of nodes are sums of
// rounded lengths and land a hair beside a frame's time; GridFrame places every one of them by the
// same rule, so that nodes that meet share the frame where one ends and the next begins.
//
// Where a start or an end at time t lies on the grid: the first frame whose time is at or after
// t, a time within a millionth of a frame of a frame's time counting as that frame's. 0 without a
// frame rate.
int64_t GridFrame(Extended t, Extended fps);
// The frame on show at time t: the last frame whose time is at or before t (with the same
// tolerance, so a frame's own time gives that frame). 0 without a frame rate.
int64_t FrameAtTime(Extended t, Extended fps);
// The frames a node shows on: First .. End - 1 (none when End is First).
struct TFrameSpan {
  int64_t First = 0;
  int64_t End = 0;
  bool Contains(int64_t frame) const { return frame >= First && frame < End; }
};
// The length of a source of the given natural length that a used range leaves: from the in point
// (or the start) to the out point (or the end, when that comes first); never negative.
Extended RangeDuration(const TPartialInfo& range, Extended natural);

// One stop point of the project, or one peg of a node: a time counted from its owner's start.
class TStopPoint {
 public:
  explicit TStopPoint(TTreeNodeData* owner) : Owner(owner) {}
  TTreeNodeData* Owner;
  Extended Offset = 0;  // seconds from the owner's start
  bool Selected = false;

  // Owner's start + Offset, the offset held within the owner's span.
  Extended GetTime() const;
  // Offset := t - owner's start (chosen so that GetTime gives t back exactly).
  void SetTime(Extended t);

 private:
  friend class TStopList;
  bool pending_ = false;  // read from a file, not yet placed against its owner
  Extended storedTime_ = 0;
};

// The project's stop points or a node's pegs: at most two, the earlier one first after Sort.
class TStopList {
 public:
  explicit TStopList(TTreeNodeData* owner) : Owner(owner) {}
  TTreeNodeData* Owner;

  int Count() const { return int(points_.size()); }
  TStopPoint* Get(int index) const { return points_.at(size_t(index)).get(); }
  // A new point at time t; a third one raises kStopListFull.
  TStopPoint* AddPoint(Extended t);
  void Delete(int index);
  void Clear() { points_.clear(); }
  // With two points whose first is later than the second, the second moves first.
  void Sort();

  // Count, then per point its absolute time and its Selected flag. Reading replaces the list;
  // the times wait in the points until PlaceLoaded (their owner's start is known only once the
  // whole tree is read and placed).
  void WriteData(TWriter& writer) const;
  void ReadData(TNodeReader& reader);
  void PlaceLoaded();

 private:
  std::vector<std::unique_ptr<TStopPoint>> points_;
};

// Base of every node.
class TTreeNodeData : public TTreeItemData {
 public:
  // Binds the node to treeNode (the item's text becomes name, its image 0); the caller hands the
  // node to the item with BindNew. Sets the defaults and adds the seven key-frame tracks.
  TTreeNodeData(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TTreeNodeData() override;
  TTreeNodeData(const TTreeNodeData&) = delete;
  TTreeNodeData& operator=(const TTreeNodeData&) = delete;
  static constexpr int kDataKind = 0x4E4F4445;

  // Hands a new node to its item, which owns it from then on.
  template <typename T>
  static T* BindNew(std::unique_ptr<T> node) {
    T* raw = node.get();
    raw->TreeNode->setData(std::move(node));
    return raw;
  }

  // What the walks of the whole tree (placement, refresh, rendering) read of every node comes
  // first, so that it lies close together.
  TTreeNode* TreeNode;
  TProjectNode* Project;
  Extended Start = 0;            // start as laid out by the parent
  Extended Offset = 0;           // position against the parent when FreePosition
  Extended NaturalDuration = 0;  // length that the source or the children give
  Extended UserDuration = 0;
  TNodeKind Kind = 0;
  bool Enabled = true;  // own flags; GetEnabled, GetLocked, GetSealed add the ancestors'
  bool Locked = false;
  bool Sealed = false;
  bool FreePosition = false;       // placed by Offset instead of by the parent's sequence
  bool UseNaturalDuration = true;  // duration is NaturalDuration, else UserDuration
  bool SourceReadable = true;
  bool NoOwnPicture = false;
  bool SaveFileName = true;  // FileName is part of the node record
  bool Selected = false;
  TColor Color = kDefaultNodeColor;  // bar colour on the timeline

  QStringList Strings;  // free lines stored with the node
  QString ID;           // braced GUID text
  QString Name;         // effect name (effect nodes take it from their effect)
  QString FileName;     // source file
  TTimeDataSet TimeData;
  QRect TimelineRect;  // where the timeline last drew the node
  TStopList Pegs;

  // ---- The tree, as the items give it (inline: the walks of the whole tree ask for every node)
  TTreeNodeData* GetParentNode() const { return TreeNode ? NodeOf(TreeNode->parent()) : nullptr; }
  int GetChildCount() const { return TreeNode ? TreeNode->count() : 0; }
  TTreeNodeData* GetChild(int index) const {
    return TreeNode && index >= 0 && index < TreeNode->count() ? NodeOf(TreeNode->item(index))
                                                               : nullptr;
  }
  // Among the siblings, -1 without an item.
  int GetIndex() const { return TreeNode ? TreeNode->index() : -1; }
  QString GetCaption() const;
  // A text that is blank once trimmed changes nothing; any other is stored as given.
  void SetCaption(const QString& text);
  int GetLevel() const;  // 0 for the root, -1 without an item
  TTreeNodeData* GetPrevSiblingNode() const;
  TTreeNodeData* GetNextSiblingNode() const;

  // ---- Inherited flags
  bool GetEnabled() const;  // own flag and every ancestor's
  bool GetLocked() const;   // own flag or any ancestor's
  TColor GetDisplayColor() const;

  // ---- Placement in time
  // Where a node lies: its start, its duration and its end.
  struct TSpan {
    Extended Start = 0;
    Extended Duration = 0;
    Extended End = 0;
  };
  // The end is GetStart + GetDuration - 1e-7, kept within the parent's span. Each ancestor is
  // asked once, so deep trees cost no more than their depth.
  TSpan GetSpan();
  Extended GetEndTime() { return GetSpan().End; }
  // The frames the node shows on, on the project's grid: its start and its end (start + duration)
  // placed by GridFrame, within its parent's frames. The render, export and playback show the
  // node on exactly these frames.
  TFrameSpan GetFrameSpan();
  // The node's first frame on the project's grid.
  int64_t GetFirstFrame() { return GetFrameSpan().First; }
  // The node's end frame on the project's grid: the frame after its last one.
  int64_t GetEndFrame() { return GetFrameSpan().End; }
  // Called by the editor after the node was added under a parent: the node takes the span the
  // parent's pegs mark (one peg: the user says whether it is the end or the start).
  void FitToPegs();
  // Places the pegs read from a file against their nodes' starts, in the whole subtree.
  void PlaceLoadedPegs();

  // ---- Virtual operations
  virtual Extended GetDuration();
  virtual Extended GetStart();
  virtual bool GetSealed();
  virtual void SetSealed(bool value);
  virtual void ResetLinks();
  virtual void _CalcDuration();
  virtual void SetStart(Extended t);
  virtual QRect GetFrameRect();
  virtual int32_t GetHeight();
  virtual int32_t GetWidth();
  virtual uint8_t GetSourceKind();
  virtual bool HasAudio();
  virtual Extended GetOffset();
  // Only free-positioned nodes move; a negative offset is stored as 0.
  virtual void SetOffset(Extended t);
  virtual void DetachTransitions();
  virtual void NotifyChildren();
  // An empty name changes nothing. A file that does not exist is noted in MissingFiles and kept
  // as the node's file name (so the next save keeps it), with SourceReadable cleared.
  virtual void SetFileName(const QString& name);
  virtual void WriteData(TWriter& writer);
  virtual void ReadData(TNodeReader& reader);
  virtual Extended GetAbsoluteOffset();
  virtual void PrepareFrames();
  // The factory: a new item placed by mode (am*) relative to this node's item, and the node of
  // kind bound to it. Kind 1 becomes a sub-project. An unknown mode or kind goes to the error
  // report (which ends the operation) before anything changes.
  virtual TTreeNodeData* _AddNode(const QString& name, int32_t mode, TNodeKind kind);
  // Media nodes describe their source; False here.
  virtual bool GetInfo(QStringList& lines);
  // The parameters of the current time for this node's effect: the host callback of the bridge.
  virtual bool GetParams(TAddOnParams& params);
  // The node as one a transition can join; nullptr for the other kinds (asked of every child by
  // the placement, without a type search).
  virtual TCustomTransableNode* AsTransable() { return nullptr; }
  // GetDuration, for a node whose parent lies at parent (nodes that follow their parent's span
  // take it from there instead of asking the parent again).
  virtual Extended DurationIn(const TSpan& parent) { return GetDuration(); }

  // ---- Rendering: one frame at time t, in seconds on the project's timeline
  // The frame rate rendering counts frames by (the project's GetFPS); 0 without a project.
  Extended GetRenderFPS() const;
  // The frame on show at t lies in the node's frames (without a frame rate: t lies within
  // GetStart .. GetEndTime).
  bool IsActiveAt(Extended t);
  // The children whose span, as the tree was last placed, meets lo .. hi: their indexes, in tree
  // order. Callers still test each one's own span. A node of few children gives all of them; one of
  // many finds them through its children's sorted starts (worked out again after the tree or its
  // placement changed), so a frame of a long project costs little more than one of a short one.
  void ChildrenAround(Extended lo, Extended hi, std::vector<int>& indexes);
  // Calls visit(index) for the children ChildrenAround gives, in tree order or from the last to
  // the first, until visit returns false; false then. A node of few children makes no list.
  template <typename Visit>
  bool VisitChildrenAround(Extended lo, Extended hi, bool backwards, Visit&& visit) {
    const int n = GetChildCount();
    if (n < TimedChildrenFrom) {
      for (int k = 0; k < n; ++k)
        if (!visit(backwards ? n - 1 - k : k)) return false;
      return true;
    }
    std::vector<int> near;
    ChildrenAround(lo, hi, near);
    for (size_t k = 0; k < near.size(); ++k)
      if (!visit(near[backwards ? near.size() - 1 - k : k])) return false;
    return true;
  }
  // From how many children on a node looks its children up by their placement.
  static int TimedChildrenFrom;
  // How far around a time of rendering the children that may show at it are looked for: half a
  // frame, more than any node's start or end lies from the frame the grid places it on.
  Extended FrameReach() const;
  // The local-time pass, run on the root before each frame: this node's tracks move to
  // t - GetStart, then (from the last child to the first) every child that lies within half a
  // frame of t, disabled ones too, so a node's first and last frames see its first and last key
  // values.
  void SetLocalTime(Extended t);
  // Draws the node's picture at t into bitmap (wantVideo) and hands the node's sound for the
  // frame to its audio sink (wantAudio). The base renders every enabled child active at t in tree
  // order and ignores their results: False only when the project has no frame rate. Media nodes
  // draw themselves first, then their children, so effects work on the picture of their parent.
  virtual bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo);
  // One child's RenderFrame as the walks run it: its result does not stop the walk, but a child
  // that failed (an overlay past its out point has not) is counted in the project's
  // RenderFailures, so that an export can tell which frames came out incomplete.
  void RenderChild(TTreeNodeData& child, TBitmap* bitmap, bool wantAudio, Extended t,
                   bool wantVideo);
  // The still drawing outside playback, without sound: the base draws each enabled child active
  // at t in order and stops with False at the first that fails.
  virtual bool DrawAt(TBitmap& canvas, Extended t);
  // For each enabled child: its own start frames first, then the child drawn at its start.
  // False when the project has no frame rate.
  virtual bool DrawStartFrames(TBitmap& canvas);

 protected:
  // Each child's _CalcDuration, then the transitions among the children drop their links to
  // neighbours shorter than themselves.
  void CalcChildren();
  // What item 14 of the record (the stored file name) means to this node.
  virtual void ReadStoredFileName(TNodeReader& reader);

 private:
  // GetSpan and GetFrameSpan together, each ancestor asked once.
  void Place(TSpan& span, TFrameSpan* frames);

  std::unique_ptr<TChildTimes> childTimes_;  // for a node of many children
};

inline TTreeNodeData* NodeOf(const TTreeNode* item) {
  TTreeItemData* data = item ? item->data() : nullptr;
  return data && data->DataKind() == TTreeNodeData::kDataKind ? static_cast<TTreeNodeData*>(data)
                                                              : nullptr;
}

// A node with a duration of its own, a used range of its source and an audio sink.
class TCustomDurableNode : public TTreeNodeData {
 public:
  TCustomDurableNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  using TAudioSinkEvent = std::function<bool(TMixBlock&)>;
  TPartialInfo Range;
  TAudioSinkEvent AudioSink;

  // The in point: StartTime when the range does not start at the source's start, else 0.
  Extended GetInPoint() const { return Range.FromStart ? 0 : Range.StartTime; }

  Extended GetDuration() override;
  Extended GetAbsoluteOffset() override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

  virtual void SetAudioSink(TAudioSinkEvent sink);
  virtual bool StartAudio();
  virtual void StopAudio();
  virtual Extended GetNaturalDuration();

 protected:
  // The number of the frame whose sound is made at project time t: Round(t x the frame rate).
  int64_t SoundFrameAt(Extended t) const;
  // Where the node's sound stands at project time t, on the run's own frames: the time in its
  // source that its first frame names (t's frame's when t lies before it), and the sample frames
  // at `rate` from that frame's sound to the start and to the end of t's frame's. A run started
  // at any frame thus places the node's sound as the run from its first frame does, and each
  // frame takes the sound its place names.
  TSoundTakeUp SoundTakeUpAt(Extended t, uint32_t rate);
  // block := the silence of the frame at t in the project's sound format.
  void SilentFrameBlock(std::vector<uint8_t>& block, Extended t) const;
  // Makes block exactly the frame at t's length in format: what conversions gave beyond it waits
  // in carry for the next frame (a conversion gives whole source frames' worth, or its running
  // share), and a block that falls short (its source ended) ends in silence. More than a frame
  // left over means the rates drifted apart: it is dropped rather than let the sound fall behind.
  void FitToFrame(std::vector<uint8_t>& block, std::vector<uint8_t>& carry,
                  const TFormatBlock& format, Extended t) const;
  // Hands one frame's sound to the audio sink (when one is set), tagged with the node's index
  // among its siblings; withParams adds the balance (sizing) and volume (level) of the node's
  // tracks at the current time. The sink takes the bytes.
  void SendSound(std::vector<uint8_t>&& data, bool withParams);
};

// A node that a transition can join to its neighbours.
class TCustomTransableNode : public TCustomDurableNode {
 public:
  TCustomTransableNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TCustomTransableNode() override;

  TTransNode* InTransition = nullptr;  // not owned
  TTransNode* OutTransition = nullptr;

  TCustomTransableNode* AsTransable() override { return this; }
  Extended GetStart() override;
  void ResetLinks() override;
  // Takes the natural length first, so that the parent adds up the length the node has now.
  void _CalcDuration() override;
  void SetStart(Extended t) override;
  void DetachTransitions() override;

 protected:
  // A transition longer than this node lets go of it.
  void DropShortTransitions();
  // Lets go of both transitions, and they of this node.
  void Unlink();
};

// A clip that produces pictures of a source size and rate.
class TMasterNode : public TCustomTransableNode {
 public:
  using TCustomTransableNode::TCustomTransableNode;

  // When set, each decoded source frame is copied here before effects are applied.
  TBitmap* OriginalImage = nullptr;

  virtual int32_t GetSourceWidth() { return 320; }
  virtual int32_t GetSourceHeight() { return 240; }
  virtual void SetSourceFPS(Extended fps) {}
  virtual Extended GetSourceFPS() { return 0; }
};

// A container whose duration comes from its children.
class TCustomFolderNode : public TCustomTransableNode {
 public:
  TCustomFolderNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  Extended ChildrenDuration = 0;

  void _CalcDuration() override;
  void SetStart(Extended t) override;
  Extended GetNaturalDuration() override { return ChildrenDuration; }
  // Frees the children from the last to the first.
  virtual void ClearChildren();
};

class TUserFolder : public TCustomFolderNode {
 public:
  TUserFolder(TProjectNode* project, const QString& name, TTreeNode* treeNode);
};

// A sequence: its children follow one another (the project's "Video track").
class TQueueFolder : public TCustomFolderNode {
 public:
  TQueueFolder(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TQueueFolder() override;

  // During a transition only the transition renders (it renders both its neighbours itself):
  // the first enabled transition active at t is rendered alone; otherwise every enabled child
  // active at t. False when the project has no frame rate.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // A queue holding an enabled transition draws only that (the first) transition; otherwise every
  // enabled child draws in order, stopping at the first failure.
  bool DrawAt(TBitmap& canvas, Extended t) override;
};

}  // namespace kv
