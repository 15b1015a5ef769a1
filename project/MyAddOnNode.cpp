/*
 * Hosts pluggable effects (filters, overlays and transitions) as tree nodes, each made by the
 * project's add-on factory from an identifier. SetAddOn wires a bridge of callbacks through which
 * the add-on declares tracks, reads parameters and opens or frees movies. Every render call points
 * the add-on at its target bitmap only for that call. Filters and overlays place themselves in
 * time against their parent node, while a transition links its neighbouring transable siblings and
 * blends their frames by progress. Saved data holds the identifier, then the base node's data,
 * then each type's own fields and the add-on's data last, and reading keeps that order.
 */
#include "project/MyAddOnNode.h"

#include <algorithm>

#include "media/MyCommonParams.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "project/MyProjNode.h"

namespace kv {

// ---- TCustomAddOnsNode

TCustomAddOnsNode::TCustomAddOnsNode(TProjectNode* project, const QString& name,
                                     TTreeNode* treeNode)
    : TTreeNodeData(project, name, treeNode), Bridge(std::make_unique<TAddOnBridge>()) {}

// The add-on is freed in the body, before any member is destroyed, because it was handed the
// bridge and the bridge's callbacks capture this node.
TCustomAddOnsNode::~TCustomAddOnsNode() {
  AddOn.reset();
}

// Drops the old add-on and any kept strings before rewiring. The bridge keeps the identifier even
// when no add-on can be made (empty identifier, no project or no factory).
void TCustomAddOnsNode::SetAddOn(const QString& identifier) {
  AddOn.reset();
  StoredAddOnData.clear();
  Bridge->AddOnID = identifier;
  Bridge->OnDeclareParam = [this](TParamKind kind, const QString& caption) {
    return TimeData.EnableTrack(kind, caption);
  };
  Bridge->OnGetParams = [this](TAddOnParams& params) { return GetParams(params); };
  Bridge->OnCreateMovie = [this](TCustomAddOn* owner) -> TMovieInterface* {
    return Project ? Project->CreateMovieInterface(owner) : nullptr;
  };
  Bridge->OnFreeMovie = [this](TMovieInterface* movie) {
    if (Project) Project->FreeMovieInterface(movie);
  };
  if (identifier.isEmpty() || !Project || !Project->AddOnFactory) return;
  AddOn = Project->AddOnFactory(Bridge.get());
  if (AddOn) {
    // The node takes its picture use and its name from the add-on it now hosts.
    TimeData.UsesPicture = AddOn->UsesPicture;
    Name = AddOn->Name;
  }
}

bool TCustomAddOnsNode::GetParams(TAddOnParams& params) {
  // While a preview is set on the bridge, parameters come from the preview state instead of the
  // node's own.
  if (Bridge->Preview) {
    params = Bridge->Preview->Params;
    return true;
  }
  return TTreeNodeData::GetParams(params);
}

uint8_t TCustomAddOnsNode::GetSourceKind() {
  return AddOn ? AddOn->SourceKind : 0;
}

int32_t TCustomAddOnsNode::GetWidth() {
  // The add-on's frame size is used only while a frame is targeted, which is inside a render call
  // (see targetFrame).
  return AddOn && AddOn->Frame ? AddOn->GetFrameWidth() : TTreeNodeData::GetWidth();
}

int32_t TCustomAddOnsNode::GetHeight() {
  return AddOn && AddOn->Frame ? AddOn->GetFrameHeight() : TTreeNodeData::GetHeight();
}

namespace {

// Points an effect at its target frame for one call, and away from it again when the returned
// guard goes: the frame is not the effect's and may be gone by the next call.
auto targetFrame(TCustomAddOn* addOn, TBitmap* frame) {
  addOn->Frame = frame;
  return ScopeExit([addOn] { addOn->Frame = nullptr; });
}

}  // namespace

void TCustomAddOnsNode::WriteData(TWriter& writer) {
  // The identifier goes first so that ReadData can create the add-on before the base and add-on
  // data that follow are read.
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
    // Writes exactly StoredAddOnStrings() strings, padding with empty ones, so the reader below
    // reads the same count; for example, with 3 expected and 1 kept, the kept one is written and
    // then two empty ones.
    for (int i = 0; i < StoredAddOnStrings(); ++i)
      writer.WriteString(i < StoredAddOnData.size() ? StoredAddOnData.at(i) : QString());
  }
}

void TCustomAddOnsNode::ReadAddOnData(TNodeReader& reader) {
  if (AddOn) {
    AddOn->ReadData(reader);
  } else if (!GetAddOnID().isEmpty()) {
    StoredAddOnData.clear();
    // With no add-on but a known identifier, the add-on's strings are kept so a later write can
    // put them back.
    for (int i = 0; i < StoredAddOnStrings(); ++i) StoredAddOnData.append(reader.ReadString());
  }
}

// ---- TFilterNode

TFilterNode::TFilterNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomAddOnsNode(project, name, treeNode) {
  Kind = nkFilter;
  FreePosition = true;
}

bool TFilterNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (!wantVideo) return true;
  if (TCustomFilter* filter = Filter()) {
    // The frame number counts from the filter's start: t = 5.5, start 2 and 30 fps give round(105)
    // = 105, used as both arguments.
    const int32_t n = Round((t - GetStart()) * GetRenderFPS());
    Bridge->NoMarkers = Project && Project->IsExporting();
    const auto scope = targetFrame(filter, bitmap);
    filter->RenderFrame(n, n);
  }
  return TCustomAddOnsNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TFilterNode::DrawAt(TBitmap& canvas, Extended t) {
  TCustomFilter* filter = Filter();
  if (!filter) return false;
  const int32_t n = Round((t - GetStart()) * GetRenderFPS());
  const auto scope = targetFrame(filter, &canvas);
  return filter->RenderFrame(n, n);
}

void TFilterNode::PrepareFrames() {
  const Extended fps = GetRenderFPS();
  // At zero fps nothing is prepared, and the base class's PrepareFrames is skipped as well.
  if (fps == 0) return;
  if (AddOn) AddOn->Prepare(Round(GetDuration() * fps));
  TCustomAddOnsNode::PrepareFrames();
}

Extended TFilterNode::GetDuration() {
  TTreeNodeData* p = GetParentNode();
  return p ? DurationIn(p->GetSpan()) : 0;
}

Extended TFilterNode::DurationIn(const TSpan& parent) {
  // The natural length runs to the parent's end: parent end 10 and start 4 give 6.
  return UseNaturalDuration ? parent.End - GetStart() : UserDuration;
}

Extended TFilterNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  // A zero offset pins the filter to the parent's start; otherwise the parent's absolute offset is
  // taken off unless the parent itself has a free position.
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
}

Extended TOverlayNode::GetDuration() {
  TTreeNodeData* p = GetParentNode();
  return p ? DurationIn(p->GetSpan()) : 0;
}

Extended TOverlayNode::DurationIn(const TSpan& parent) {
  TCustomOverlay* o = Overlay();
  const bool own = o && o->HasDuration;
  // Refreshed on every call, as a side effect; it is 0 when the overlay has no length of its own.
  NaturalDuration = own ? o->SourceDuration : 0;
  if (!UseNaturalDuration) return UserDuration;
  // The offset counts on the source's time (in point included) and the length on the timeline:
  // the overlay runs to its parent's visible end, wherever the parent's in and out points cut
  // the source, as a filter does; one with a length of its own ends with that when sooner.
  Extended d = parent.End - GetStart();
  // For example, parent end 20 and start 5 give 15, and a clipped source length of 8 shortens that
  // to 8; a negative result becomes 0.
  if (own) d = std::min(d, RangeDuration(Range, NaturalDuration));
  return d > 0 ? d : 0;
}

Extended TOverlayNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return p->GetStart() + Offset - p->GetAbsoluteOffset();
}

bool TOverlayNode::DrawOverlay(TBitmap* bitmap, Extended t, bool render) {
  const Extended fps = GetRenderFPS();
  const Extended start = GetStart();
  Extended f = (t - start) * fps;
  // frameIndex stays on the timeline, while f and t move by the in point: t = 3, start 1, 25 fps
  // and in point 4 give frameIndex 50, f = 150 and t = 7, and an out point of 5 (125 frames) then
  // ends drawing.
  const int32_t frameIndex = Round(f);
  if (!Range.FromStart) {
    f += Range.StartTime * fps;
    t += Range.StartTime;
  }
  if (!Range.ToEnd && f > Range.EndTime * fps) return false;  // past the out point
  // The source callback is installed once, on the first draw.
  if (!Bridge->OnSourceFrame)
    Bridge->OnSourceFrame = [this](TBitmap* b, Extended time) {
      return RenderSourceFrame(b, time);
    };
  if (render) Bridge->NoMarkers = Project && Project->IsExporting();
  TCustomOverlay* overlay = Overlay();
  // With no overlay, a render still succeeds, but DrawAt reports that nothing was drawn.
  if (!overlay) return render;
  const auto scope = targetFrame(overlay, bitmap);
  overlay->RenderFrame(frameIndex, Round(f), t - start, fps);
  return true;
}

bool TOverlayNode::RenderFrame(TBitmap* bitmap, bool, Extended t, bool wantVideo) {
  // The audio request is ignored: only video comes from an overlay.
  return !wantVideo || DrawOverlay(bitmap, t, true);
}

bool TOverlayNode::DrawAt(TBitmap& canvas, Extended t) {
  return DrawOverlay(&canvas, t, false);
}

bool TOverlayNode::RenderSourceFrame(TBitmap* bitmap, Extended time) {
  const Extended in = Range.FromStart ? 0 : Range.StartTime;
  // Maps the source time back to the timeline: start 1, in point 4 and source time 7 give timeline
  // time 4.
  return TCustomAddOnsNode::RenderFrame(bitmap, false, GetStart() + time - in, true);
}

bool TOverlayNode::GetInfo(QStringList& lines) {
  TCustomOverlay* overlay = Overlay();
  if (!overlay || !overlay->GetInfo(lines)) return false;
  // The clip line is added only when the range cuts the source at either end.
  if (!Range.FromStart || !Range.ToEnd)
    lines.append(QStringLiteral("Clipped to:   ") + FormatTimeMs(GetDuration()));
  return true;
}

void TOverlayNode::SetFileName(const QString& name) {
  TCustomAddOnsNode::SetFileName(name);
  // An empty name is not passed on to the overlay.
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
  // A new transition lasts 2 seconds.
  UserDuration = 2.0;
}

TTransNode::~TTransNode() {
  Unlink();
}

// Each neighbour's link is cleared only if it still points here, so a link that has passed to
// another transition stays.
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
  // A neighbour shorter than the transition loses the link; one of exactly its length keeps it.
  if (PrevNode && PrevNode->GetNaturalDuration() < UserDuration) {
    if (PrevNode->OutTransition == this) PrevNode->OutTransition = nullptr;
    PrevNode = nullptr;
  }
  if (NextNode && NextNode->GetNaturalDuration() < UserDuration) {
    if (NextNode->InTransition == this) NextNode->InTransition = nullptr;
    NextNode = nullptr;
  }
}

bool TTransNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  const Extended local = t - GetStart();
  const Extended length = UserDuration;
  // A transition of no length has already happened.
  Extended p = length > 0 ? local / length : 1;
  p = std::clamp<Extended>(p, 0, 1);
  const auto fit = [bitmap](TBitmap& work) {
    if (bitmap && (work.width() != bitmap->width() || work.height() != bitmap->height()))
      work.setSize(bitmap->width(), bitmap->height());
  };
  TBitmap* from = nullptr;
  TBitmap* to = nullptr;
  if (PrevNode) {
    from = &FromBitmap;
    fit(FromBitmap);
    // Audio comes from the previous node until half-way, or throughout when there is no next node.
    if (!PrevNode->RenderFrame(from, wantAudio && (!NextNode || p < 0.5L), t, wantVideo))
      return false;
  }
  // The next node is rendered only once the transition has begun, so at its very start the
  // transition gets no "to" frame.
  if (NextNode && local > 0) {
    to = &ToBitmap;
    fit(ToBitmap);
    if (!NextNode->RenderFrame(to, wantAudio && p >= 0.5L, t, wantVideo)) return false;
  }
  if (wantVideo) {
    if (TCustomTransition* transition = Transition()) {
      TBitmap* target = bitmap;
      // In preview, the transition draws into the preview's target, taking the preview's source as
      // both inputs.
      if (TPreviewState* preview = Bridge->Preview) {
        target = preview->Target;
        from = to = &preview->Source;
      }
      const auto scope = targetFrame(transition, target);
      if (!transition->Execute(from, to, p)) return false;
    }
  }
  return TCustomAddOnsNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

Extended TTransNode::GetDuration() {
  // An unlinked transition takes no time.
  return (PrevNode || NextNode) ? UserDuration : 0;
}

Extended TTransNode::GetStart() {
  Extended s = TCustomAddOnsNode::GetStart();
  // With a previous node, the transition starts its own length earlier, overlapping that node's
  // end.
  if (PrevNode) s -= UserDuration;
  return s;
}

void TTransNode::ResetLinks() {
  PrevNode = nullptr;
  NextNode = nullptr;
  TCustomAddOnsNode::ResetLinks();
}

// Links to the neighbouring siblings that are transable, and sets their back-links to this
// transition; old links are not cleared here (ResetLinks does that).
void TTransNode::_CalcDuration() {
  if (!GetParentNode() || !Enabled) return;
  TTreeNodeData* before = GetPrevSiblingNode();
  if (TCustomTransableNode* prev = before ? before->AsTransable() : nullptr) {
    PrevNode = prev;
    prev->OutTransition = this;
  }
  TTreeNodeData* after = GetNextSiblingNode();
  if (TCustomTransableNode* next = after ? after->AsTransable() : nullptr) {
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

TPartialInfo* RangeOf(TTreeNodeData* node) {
  // Durable nodes are tried before overlays; any other node has no range.
  if (auto* durable = dynamic_cast<TCustomDurableNode*>(node)) return &durable->Range;
  if (auto* overlay = dynamic_cast<TOverlayNode*>(node)) return &overlay->Range;
  return nullptr;
}

bool HasMovieRange(TTreeNodeData* node) {
  // A file name made only of spaces counts as none.
  if (!node || node->FileName.trimmed().isEmpty()) return false;
  return node->Kind == nkMovie || (node->Kind == nkOverlay && node->GetSourceKind() == 3);
}

}  // namespace kv
