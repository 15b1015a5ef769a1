#include "project/MyAddOnNode.h"

#include "project/MyProjNode.h"

namespace kv {

// ---- TCustomAddOnsNode

TCustomAddOnsNode::TCustomAddOnsNode(TProjectNode* project, const QString& name,
                                     TTreeNode* treeNode)
    : TTreeNodeData(project, name, treeNode), Bridge(std::make_unique<TAddOnBridge>()) {}

TCustomAddOnsNode::~TCustomAddOnsNode() {
  AddOn.reset();
}

void TCustomAddOnsNode::SetAddOn(const QString& identifier) {
  AddOn.reset();
  StoredAddOnData.clear();
  Bridge->AddOnID = identifier;
  Bridge->OnDeclareParam = [this](TParamKind kind, const QString& caption) {
    return TimeData.EnableTrack(kind, caption);
  };
  Bridge->OnGetParams = [this](TAddOnParams& params) { return GetParams(params); };
  if (identifier.isEmpty() || !Project || !Project->AddOnFactory) return;
  AddOn = Project->AddOnFactory(Bridge.get());
  if (AddOn) {
    TimeData.UsesPicture = AddOn->UsesPicture;
    Name = AddOn->Name;
  }
}

uint8_t TCustomAddOnsNode::GetSourceKind() {
  return AddOn ? AddOn->SourceKind : 0;
}

void TCustomAddOnsNode::WriteData(TWriter& writer) {
  writer.WriteString(GetAddOnID());
  TTreeNodeData::WriteData(writer);
}

void TCustomAddOnsNode::ReadData(TNodeReader& reader) {
  SetAddOn(reader.ReadString());
  TTreeNodeData::ReadData(reader);
}

void TCustomAddOnsNode::WriteAddOnData(TWriter& writer) {
  if (AddOn) {
    AddOn->WriteData(writer);
  } else if (!GetAddOnID().isEmpty()) {
    for (int i = 0; i < StoredAddOnStrings(); ++i)
      writer.WriteString(i < StoredAddOnData.size() ? StoredAddOnData.at(i) : QString());
  }
}

void TCustomAddOnsNode::ReadAddOnData(TNodeReader& reader) {
  if (AddOn) {
    AddOn->ReadData(reader);
  } else if (!GetAddOnID().isEmpty()) {
    StoredAddOnData.clear();
    for (int i = 0; i < StoredAddOnStrings(); ++i) StoredAddOnData.append(reader.ReadString());
  }
}

// ---- TFilterNode

TFilterNode::TFilterNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomAddOnsNode(project, name, treeNode) {
  Kind = nkFilter;
  FreePosition = true;
  Color = 0xFFAEFF;
}

Extended TFilterNode::GetDuration() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return UseNaturalDuration ? p->GetEndTime() - GetStart() : UserDuration;
}

Extended TFilterNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  if (Offset == 0) return p->GetStart();
  Extended s = p->GetStart() + Offset;
  if (!p->FreePosition) s -= p->GetAbsoluteOffset();
  return s;
}

void TFilterNode::WriteData(TWriter& writer) {
  TCustomAddOnsNode::WriteData(writer);
  WriteAddOnData(writer);
}

void TFilterNode::ReadData(TNodeReader& reader) {
  TCustomAddOnsNode::ReadData(reader);
  ReadAddOnData(reader);
}

// ---- TOverlayNode

TOverlayNode::TOverlayNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomAddOnsNode(project, name, treeNode) {
  Kind = nkOverlay;
  FreePosition = true;
  Color = 0xFFCA95;
}

Extended TOverlayNode::GetDuration() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  Extended d;
  TCustomOverlay* o = Overlay();
  if (o && o->HasDuration) {
    NaturalDuration = o->SourceDuration;
    d = RangeDuration(Range, NaturalDuration);
  } else {
    NaturalDuration = 0;
    d = p->GetDuration();
  }
  const Extended pd = p->GetDuration();
  if (d > pd) d = pd;
  return UseNaturalDuration ? d - Offset : UserDuration;
}

Extended TOverlayNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return p->GetStart() + Offset - p->GetAbsoluteOffset();
}

void TOverlayNode::SetFileName(const QString& name) {
  TCustomAddOnsNode::SetFileName(name);
  if (!name.isEmpty())
    if (TCustomOverlay* o = Overlay()) o->SetFileName(FileName);
}

void TOverlayNode::WriteData(TWriter& writer) {
  TCustomAddOnsNode::WriteData(writer);
  Range.WriteData(writer);
  WriteAddOnData(writer);
}

void TOverlayNode::ReadData(TNodeReader& reader) {
  TCustomAddOnsNode::ReadData(reader);
  ReadRange(reader, Range);
  ReadAddOnData(reader);
}

// ---- TTransNode

TTransNode::TTransNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomAddOnsNode(project, name, treeNode) {
  Kind = nkTransition;
  UserDuration = 2.0;
  Color = 0x97FFFF;
}

TTransNode::~TTransNode() {
  Unlink();
}

void TTransNode::Unlink() {
  // Neighbours that outlive the link must not keep pointing at this transition.
  if (PrevNode && PrevNode->OutTransition == this) PrevNode->OutTransition = nullptr;
  if (NextNode && NextNode->InTransition == this) NextNode->InTransition = nullptr;
  PrevNode = nullptr;
  NextNode = nullptr;
}

void TTransNode::SetLink(bool incoming, TCustomTransableNode* node) {
  if (incoming)
    PrevNode = node;
  else
    NextNode = node;
}

void TTransNode::DropShortLinks() {
  if (PrevNode && PrevNode->GetNaturalDuration() < UserDuration) {
    if (PrevNode->OutTransition == this) PrevNode->OutTransition = nullptr;
    PrevNode = nullptr;
  }
  if (NextNode && NextNode->GetNaturalDuration() < UserDuration) {
    if (NextNode->InTransition == this) NextNode->InTransition = nullptr;
    NextNode = nullptr;
  }
}

Extended TTransNode::GetDuration() {
  return (PrevNode || NextNode) ? UserDuration : 0;
}

Extended TTransNode::GetStart() {
  Extended s = TCustomAddOnsNode::GetStart();
  if (PrevNode) s -= UserDuration;
  return s;
}

void TTransNode::ResetLinks() {
  PrevNode = nullptr;
  NextNode = nullptr;
  TCustomAddOnsNode::ResetLinks();
}

void TTransNode::_CalcDuration() {
  if (!GetParentNode() || !Enabled) return;
  if (auto* prev = dynamic_cast<TCustomTransableNode*>(GetPrevSiblingNode())) {
    PrevNode = prev;
    prev->OutTransition = this;
  }
  if (auto* next = dynamic_cast<TCustomTransableNode*>(GetNextSiblingNode())) {
    NextNode = next;
    next->InTransition = this;
  }
  CalcChildren();
}

void TTransNode::DetachTransitions() {
  Unlink();
  TCustomAddOnsNode::DetachTransitions();
}

void TTransNode::WriteData(TWriter& writer) {
  TCustomAddOnsNode::WriteData(writer);
  writer.WriteFloat(UserDuration);
  WriteAddOnData(writer);
}

void TTransNode::ReadData(TNodeReader& reader) {
  TCustomAddOnsNode::ReadData(reader);
  UserDuration = reader.ReadSeconds();
  ReadAddOnData(reader);
}

}  // namespace kv
