#pragma once
// Effect nodes: a frame filter, an overlay or a transition held in the project tree. The node owns
// the effect and the bridge the effect was made on; the effect is created by GUID text through the
// project's effect catalogue. A GUID the catalogue does not offer leaves the node without an
// effect: the node then keeps the GUID and the effect's stored values and writes them back, so
// opening and saving a project never loses an effect.
#include <QStringList>
#include <memory>

#include "effects/MyCustomAddOn.h"
#include "project/MyTreeNode.h"

namespace kv {

class TCustomAddOnsNode : public TTreeNodeData {
 public:
  TCustomAddOnsNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TCustomAddOnsNode() override;

  // Declared before the effect, so the effect is always freed first.
  std::unique_ptr<TAddOnBridge> Bridge;
  std::unique_ptr<TCustomAddOn> AddOn;  // nullptr until SetAddOn found the effect
  // The stored values of an effect that could not be created, written back as they were read.
  QStringList StoredAddOnData;

  // Frees the current effect and has the project's catalogue create the one named by identifier.
  void SetAddOn(const QString& identifier);
  // The effect's GUID text (kept also when no effect could be made); empty without one.
  QString GetAddOnID() const { return Bridge->AddOnID; }

  // The gallery example's parameters while the bridge runs one, otherwise the node's tracks.
  bool GetParams(TAddOnParams& params) override;
  uint8_t GetSourceKind() override;
  // The size of the frame the effect draws into while it renders; outside rendering (and without
  // an effect) the frame size the parent gives.
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  // Effect identifier, then the base record (the subclasses add the effect's own values).
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  // How many strings the effect's own record holds when the effect itself is missing.
  virtual int StoredAddOnStrings() const { return 1; }
  void WriteAddOnData(TWriter& writer);
  void ReadAddOnData(TNodeReader& reader);
};

class TFilterNode : public TCustomAddOnsNode {
 public:
  TFilterNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TCustomFilter* Filter() const { return dynamic_cast<TCustomFilter*>(AddOn.get()); }

  // The filter works on the picture in bitmap, frame Round((t - GetStart) x rate) of its run,
  // then its children render. Without video nothing is done, children neither.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // The filter alone on canvas; False without an effect.
  bool DrawAt(TBitmap& canvas, Extended t) override;
  // Tells the effect how many frames it spans.
  void PrepareFrames() override;

  Extended GetDuration() override;
  Extended DurationIn(const TSpan& parent) override;
  Extended GetStart() override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

class TOverlayNode : public TCustomAddOnsNode {
 public:
  TOverlayNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TPartialInfo Range;  // the overlay's own used range of its source

  TCustomOverlay* Overlay() const { return dynamic_cast<TCustomOverlay*>(AddOn.get()); }

  // Draws the overlay over bitmap at t (shifted by its in point; nothing past its out point:
  // False). Its children are not rendered by the walk: the effect asks for them through
  // RenderSourceFrame when it needs a source picture. Exported frames show no motion path.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // The same on canvas, always with video; False without an effect.
  bool DrawAt(TBitmap& canvas, Extended t) override;
  // The effect's source picture: the overlay's children rendered into bitmap (no sound). time is
  // the effect's own time (from the overlay's start, in point included), taken back to the
  // project's timeline for the children.
  bool RenderSourceFrame(TBitmap* bitmap, Extended time);
  // The effect's description, and the length left between the in and out points.
  bool GetInfo(QStringList& lines) override;

  // With its natural length the overlay runs from its start to its parent's visible end, or for
  // the length of its effect's own source (cut by its range) when that ends sooner.
  Extended GetDuration() override;
  Extended DurationIn(const TSpan& parent) override;
  Extended GetStart() override;
  // The base, then the effect loads its source from the node's file name.
  void SetFileName(const QString& name) override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  int StoredAddOnStrings() const override { return 2; }  // file name, instance

 private:
  // render: as part of a frame (markers follow the output).
  bool DrawOverlay(TBitmap* bitmap, Extended t, bool render);
};

// A transition between two neighbouring clips; UserDuration is its length.
class TTransNode : public TCustomAddOnsNode {
 public:
  TTransNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TTransNode() override;

  TBitmap FromBitmap;  // work pictures of the two neighbours
  TBitmap ToBitmap;
  TCustomTransableNode* PrevNode = nullptr;  // not owned
  TCustomTransableNode* NextNode = nullptr;

  TCustomTransition* Transition() const { return dynamic_cast<TCustomTransition*>(AddOn.get()); }

  // Incoming: PrevNode := node, else NextNode := node.
  void SetLink(bool incoming, TCustomTransableNode* node);
  // Lets go of a neighbour whose natural length is shorter than this transition.
  void DropShortLinks();
  // Lets go of both neighbours, and they of it.
  void Unlink();

  // Renders the previous clip into FromBitmap and the next one into ToBitmap (both of bitmap's
  // size), then the effect mixes them into bitmap by the progress through the transition. The
  // sound comes from the previous clip for the first half and from the next one from the middle
  // on; a lone neighbour keeps it. A neighbour that fails ends the frame with False.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  bool DrawAt(TBitmap& canvas, Extended t) override { return true; }  // draws nothing

  Extended GetDuration() override;  // the length while linked to a neighbour, else 0
  Extended GetStart() override;
  void ResetLinks() override;
  void _CalcDuration() override;
  void DetachTransitions() override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

// The used range of a node's source: a clip's or an overlay's; nullptr for a node without one.
TPartialInfo* RangeOf(TTreeNodeData* node);
// Whether the range dialog can show the node's source to mark its range in: a movie clip, or an
// overlay that shows a movie, with a file to show.
bool HasMovieRange(TTreeNodeData* node);

}  // namespace kv
