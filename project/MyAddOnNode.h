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

  uint8_t GetSourceKind() override;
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

  Extended GetDuration() override;
  Extended GetStart() override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

class TOverlayNode : public TCustomAddOnsNode {
 public:
  TOverlayNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TPartialInfo Range;  // the overlay's own used range of its source

  TCustomOverlay* Overlay() const { return dynamic_cast<TCustomOverlay*>(AddOn.get()); }

  Extended GetDuration() override;
  Extended GetStart() override;
  // The base, then the effect loads its source from the node's file name.
  void SetFileName(const QString& name) override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  int StoredAddOnStrings() const override { return 2; }  // file name, instance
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

  Extended GetDuration() override;  // the length while linked to a neighbour, else 0
  Extended GetStart() override;
  void ResetLinks() override;
  void _CalcDuration() override;
  void DetachTransitions() override;
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

}  // namespace kv
