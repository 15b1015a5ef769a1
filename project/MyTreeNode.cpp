#include "project/MyTreeNode.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "media/MyPCMTrans.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "project/MyAddOnNode.h"
#include "project/MyProjNode.h"
#include "project/NodeKinds.h"

namespace kv {

namespace {

// The seven key-frame tracks every node carries, in this order. Their IDs are the keys under
// which tracks are stored and found again in project files.
const TTimeDataTemplate kTrackTemplates[7] = {
    {QStringLiteral("{C9EEAD53-8FD8-4852-8214-7E949739C4A0}"),
     QStringLiteral("On-screen positioning"), 1, pkPosition, 1},
    {QStringLiteral("{155D1DC4-9507-4911-B1DE-D46896A5E674}"), QStringLiteral("Level"), 0, pkLevel,
     0},
    {QStringLiteral("{8C4F7B38-9275-4AA5-AA33-BD6CD427A851}"), QStringLiteral("Sizing"), 0, pkSize,
     0},
    {QStringLiteral("{1C6F9671-3846-47BA-910F-DA139BB9BBCC}"), QStringLiteral("Text"), 2, pkText,
     1},
    {QStringLiteral("{4C6F9671-3846-47BA-910F-DA139229BBCC}"), QStringLiteral("Color"), 3, pkColor,
     1},
    {QStringLiteral("{8AB2233F-3351-45F0-9577-2E6B39A75A5F}"), QStringLiteral("Pick"), 4, pkPick,
     1},
    {QStringLiteral("{55359671-3846-47BA-910F-DA139229BBCC}"), QStringLiteral("Font"), 5, pkFont,
     1},
};

// Longest time or length a project file may hold, in seconds (about 31 years).
constexpr Extended kMaxSeconds = 1e9L;

}  // namespace

bool IsNodeKindKnown(TNodeKind kind) {
  return kind == nkProject || FindNodeKind(kind);
}

// The children of a node of many children, sorted by where they start as last placed, with the
// latest end over every range of them: the children that lie at a time are found without looking
// at the others.
struct TChildTimes {
  uint64_t Structure = 0, Placement = 0;  // of the tree and the placement it was made from
  std::vector<Extended> Starts;           // ascending
  std::vector<int> Order;                 // the child at each place of Starts
  std::vector<Extended> Ends;             // from Leaves on the children's ends in that order;
  size_t Leaves = 0;                      // below, each one the later of the two under it

  void Build(TTreeNodeData& parent) {
    const int n = parent.GetChildCount();
    std::vector<std::pair<Extended, int>> byStart(static_cast<size_t>(n));
    std::vector<Extended> end(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      TTreeNodeData* c = parent.GetChild(i);
      Extended s = c ? c->GetStart() : HUGE_VALL;
      Extended e = c ? c->GetEndTime() : -HUGE_VALL;
      // A time that is no number lies nowhere.
      if (std::isnan(s)) s = HUGE_VALL;
      if (std::isnan(e)) e = -HUGE_VALL;
      byStart[size_t(i)] = {s, i};
      end[size_t(i)] = e;
    }
    // Children laid one after another are in order already.
    if (!std::is_sorted(byStart.begin(), byStart.end())) std::sort(byStart.begin(), byStart.end());
    Starts.resize(size_t(n));
    Order.resize(size_t(n));
    for (size_t k = 0; k < size_t(n); ++k) {
      Starts[k] = byStart[k].first;
      Order[k] = byStart[k].second;
    }
    Leaves = 1;
    while (Leaves < size_t(n)) Leaves *= 2;
    Ends.assign(2 * Leaves, -HUGE_VALL);
    for (size_t k = 0; k < size_t(n); ++k) Ends[Leaves + k] = end[size_t(Order[k])];
    for (size_t k = Leaves - 1; k >= 1; --k) Ends[k] = std::max(Ends[2 * k], Ends[2 * k + 1]);
  }

  // The children that start at or before hi and end at or after lo, in tree order.
  void Collect(Extended lo, Extended hi, std::vector<int>& out) const {
    const size_t before =
        size_t(std::upper_bound(Starts.begin(), Starts.end(), hi) - Starts.begin());
    if (before == 0) return;
    // Down the tree of ends from its top, into the ranges that start early enough and end late
    // enough.
    struct Range {
      size_t node, from, width;
    };
    std::vector<Range> todo{{1, 0, Leaves}};
    while (!todo.empty()) {
      const Range r = todo.back();
      todo.pop_back();
      if (r.from >= before || !(Ends[r.node] >= lo)) continue;
      if (r.width == 1) {
        out.push_back(Order[r.from]);
        continue;
      }
      const size_t half = r.width / 2;
      todo.push_back({2 * r.node + 1, r.from + half, half});
      todo.push_back({2 * r.node, r.from, half});
    }
    std::sort(out.begin(), out.end());
  }
};

int TTreeNodeData::TimedChildrenFrom = 32;

TTransNode* AsTransition(TTreeNodeData* node) {
  return node && node->Kind == nkTransition ? static_cast<TTransNode*>(node) : nullptr;
}

int32_t SubtreeHeight(const TTreeNodeData* node, bool storedOnly) {
  // A sub-project's record holds no children: they come from its own file.
  if (!node || (storedOnly && node->Kind == nkSubProject)) return 0;
  int32_t height = 0;
  for (int i = 0; i < node->GetChildCount(); ++i)
    height = std::max(height, 1 + SubtreeHeight(node->GetChild(i), storedOnly));
  return height;
}

QString NestedTooDeepText() {
  return QStringLiteral("Project nodes are nested more than %1 levels deep").arg(kMaxNodeDepth);
}

QString NestingLimitText() {
  return QStringLiteral("Objects can not be nested more than %1 levels deep.").arg(kMaxNodeDepth);
}

QStringList& MissingFiles() {
  static QStringList list;
  return list;
}

// ---- TNodeReader

void TNodeReader::CheckCount(int32_t n, int32_t minBytes) {
  if (n < 0 || int64_t(n) * int64_t(minBytes) > Remaining()) throw EReadError(kStreamReadError);
}

Extended TNodeReader::ReadSeconds() {
  const Extended v = ReadFloat();
  if (!std::isfinite(v) || std::fabs(v) > kMaxSeconds) throw EReadError(kInvalidPropertyValue);
  return v;
}

bool TNodeReader::NextIsString() {
  const uint8_t tag = NextTag();
  return tag == vaString || tag == vaLString || tag == vaWString || tag == vaUTF8String;
}

uint8_t TNodeReader::ReadByteChar() {
  const QChar c = ReadChar();
  return uint8_t(toCp1252(QString(c)).at(0));
}

void ReadRange(TNodeReader& reader, TPartialInfo& range) {
  range.ReadData(reader);
  for (Extended t : {range.StartTime, range.EndTime})
    if (!std::isfinite(t) || std::fabs(t) > kMaxSeconds) throw EReadError(kInvalidPropertyValue);
}

Extended RangeDuration(const TPartialInfo& range, Extended natural) {
  const Extended in = range.FromStart ? 0 : range.StartTime;
  Extended out = range.ToEnd ? natural : range.EndTime;
  // The source ends where it ends: an out point past it counts from the in point to the end.
  if (out > natural) out = natural;
  const Extended d = out - in;
  return d < 0 ? 0 : d;
}

void WriteByteChar(TWriter& writer, uint8_t value) {
  const char b = char(value);
  writer.WriteChar(fromCp1252(&b, 1).at(0));
}

// ---- TStopPoint, TStopList

Extended TStopPoint::GetTime() const {
  Extended t = Offset;
  const Extended d = Owner->GetDuration();
  if (t > d) t = d;
  if (t < 0) t = 0;
  return Owner->GetStart() + t;
}

void TStopPoint::SetTime(Extended t) {
  const Extended start = Owner->GetStart();
  Offset = t - start;
  // The difference is not always exact; nudge the offset by a few units in the last place until
  // start + Offset gives t again, so saving and reading a project never moves a point.
  for (int i = 0; i < 4 && start + Offset != t; ++i)
    Offset = std::nextafter(Offset, start + Offset < t ? HUGE_VALL : -HUGE_VALL);
  if (start + Offset != t) Offset = t - start;
}

TStopPoint* TStopList::AddPoint(Extended t) {
  if (points_.size() >= 2) throw Exception(kStopListFull);
  auto p = std::make_unique<TStopPoint>(Owner);
  TStopPoint* raw = p.get();
  raw->SetTime(t);
  points_.push_back(std::move(p));
  Sort();
  return raw;
}

void TStopList::Delete(int index) {
  if (index >= 0 && index < Count()) points_.erase(points_.begin() + index);
}

void TStopList::Sort() {
  if (points_.size() == 2 && points_[0]->GetTime() > points_[1]->GetTime())
    std::swap(points_[0], points_[1]);
}

void TStopList::WriteData(TWriter& writer) const {
  writer.WriteInteger(Count());
  for (const auto& p : points_) {
    writer.WriteFloat(p->pending_ ? p->storedTime_ : p->GetTime());
    writer.WriteBoolean(p->Selected);
  }
}

void TStopList::ReadData(TNodeReader& reader) {
  const int32_t n = reader.ReadInteger();
  // A list holds two points at most; each is a number and a flag.
  if (n > 2) throw EReadError(kInvalidPropertyValue);
  reader.CheckCount(n, 3);
  points_.clear();
  for (int32_t i = 0; i < n; ++i) {
    auto p = std::make_unique<TStopPoint>(Owner);
    p->storedTime_ = reader.ReadSeconds();
    p->pending_ = true;
    p->Selected = reader.ReadBoolean();
    points_.push_back(std::move(p));
  }
}

void TStopList::PlaceLoaded() {
  for (auto& p : points_)
    if (p->pending_) {
      p->pending_ = false;
      p->SetTime(p->storedTime_);
    }
}

// ---- TTreeNodeData

TTreeNodeData::TTreeNodeData(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TTreeItemData(kDataKind),
      TreeNode(treeNode),
      Project(project),
      ID(NewGuidText()),
      Pegs(this) {
  if (TreeNode) {
    TreeNode->setText(name);
    TreeNode->setImageIndex(0);
  }
  for (const TTimeDataTemplate& t : kTrackTemplates) TimeData.AddDefaultTrack(t);
}

TTreeNodeData::~TTreeNodeData() {
  // The project must not point at a node that is gone. The root's own destruction needs no care.
  if (Project && static_cast<TTreeNodeData*>(Project) != this && Project->EditedNode == this)
    Project->EditedNode = nullptr;
}

QString TTreeNodeData::GetCaption() const {
  return TreeNode ? TreeNode->text() : QString();
}

void TTreeNodeData::SetCaption(const QString& text) {
  if (TreeNode && !text.trimmed().isEmpty()) TreeNode->setText(text);
}

int TTreeNodeData::GetLevel() const {
  return TreeNode ? TreeNode->level() : -1;
}

TTreeNodeData* TTreeNodeData::GetPrevSiblingNode() const {
  TTreeNode* s = TreeNode ? TreeNode->getPrevSibling() : nullptr;
  return NodeOf(s);
}

TTreeNodeData* TTreeNodeData::GetNextSiblingNode() const {
  TTreeNode* s = TreeNode ? TreeNode->getNextSibling() : nullptr;
  return NodeOf(s);
}

bool TTreeNodeData::GetEnabled() const {
  for (const TTreeNodeData* n = this; n; n = n->GetParentNode())
    if (!n->Enabled) return false;
  return true;
}

bool TTreeNodeData::GetLocked() const {
  for (const TTreeNodeData* n = this; n; n = n->GetParentNode())
    if (n->Locked) return true;
  return false;
}

TColor TTreeNodeData::GetDisplayColor() const {
  return GetEnabled() ? Color : kDisabledNodeColor;
}

namespace {

// Sums of rounded lengths miss a frame's time by far less than this many frames; no cut that
// means to lie between two frames comes this close to one.
constexpr Extended kGridTolerance = 1e-6L;

// A number of frames as a frame number; beyond any frame a project can reach, and a time that is
// no number, it lies far off.
int64_t frameNumber(Extended frames) {
  constexpr Extended kFar = 4e18L;
  if (!(frames < kFar)) return int64_t(kFar);
  if (frames <= -kFar) return -int64_t(kFar);
  return int64_t(frames);
}

}  // namespace

int64_t GridFrame(Extended t, Extended fps) {
  if (!(fps > 0)) return 0;
  return frameNumber(std::ceil(t * fps - kGridTolerance));
}

int64_t FrameAtTime(Extended t, Extended fps) {
  if (!(fps > 0)) return 0;
  return frameNumber(std::floor(t * fps + kGridTolerance));
}

void TTreeNodeData::Place(TSpan& s, TFrameSpan* frames) {
  s.Start = GetStart();
  TTreeNodeData* p = GetParentNode();
  TSpan ps;
  TFrameSpan pf;
  if (p) p->Place(ps, frames ? &pf : nullptr);
  s.Duration = p ? DurationIn(ps) : GetDuration();
  Extended e = s.Start + s.Duration - 1e-7L;
  if (p) {
    if (e > ps.End) e = ps.End;
    if (e < ps.Start) e = ps.Start;
  }
  s.End = e;
  if (!frames) return;
  const Extended fps = GetRenderFPS();
  frames->First = GridFrame(s.Start, fps);
  frames->End = GridFrame(s.Start + s.Duration, fps);
  if (p) {
    frames->First = std::max(frames->First, pf.First);
    frames->End = std::min(frames->End, pf.End);
  }
  if (frames->End < frames->First) frames->End = frames->First;
}

TTreeNodeData::TSpan TTreeNodeData::GetSpan() {
  TSpan s;
  Place(s, nullptr);
  return s;
}

TFrameSpan TTreeNodeData::GetFrameSpan() {
  TSpan s;
  TFrameSpan frames;
  Place(s, &frames);
  return frames;
}

void TTreeNodeData::FitToPegs() {
  TTreeNodeData* parent = GetParentNode();
  if (!parent || !Project) return;
  if (static_cast<TTreeNodeData*>(Project->VideoTrack) == parent) return;
  TStopList& pegs = parent->Pegs;
  if (pegs.Count() == 0) return;
  if (pegs.Count() == 1) {
    const Extended rel = pegs.Get(0)->GetTime() - parent->GetStart();
    const int answer = ui().messageBox(kPegEndQuestion, QStringLiteral("Confirm"),
                                       MsgButtons::YesNo, MsgType::Question);
    if (answer == mrYes) {
      UseNaturalDuration = false;
      SetOffset(0);
      UserDuration = std::max<Extended>(rel, 0);
    } else {
      UseNaturalDuration = true;
      SetOffset(rel);
    }
    return;
  }
  UseNaturalDuration = false;
  const Extended abs = parent->GetAbsoluteOffset();
  SetOffset(pegs.Get(0)->GetTime() - parent->GetStart() + abs);
  UserDuration =
      std::max<Extended>(pegs.Get(1)->GetTime() - parent->GetStart() - GetOffset() + abs, 0);
}

void TTreeNodeData::PlaceLoadedPegs() {
  Pegs.PlaceLoaded();
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->PlaceLoadedPegs();
}

Extended TTreeNodeData::GetDuration() {
  return UseNaturalDuration ? NaturalDuration : UserDuration;
}

Extended TTreeNodeData::GetStart() {
  return FreePosition ? Start + Offset : Start;
}

bool TTreeNodeData::GetSealed() {
  if (Sealed) return true;
  TTreeNodeData* p = GetParentNode();
  return p && p->GetSealed();
}

void TTreeNodeData::SetSealed(bool value) {
  Sealed = value;
}

void TTreeNodeData::ResetLinks() {
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->ResetLinks();
}

void TTreeNodeData::CalcChildren() {
  const int n = GetChildCount();
  for (int i = 0; i < n; ++i)
    if (TTreeNodeData* c = GetChild(i)) c->_CalcDuration();
  for (int i = 0; i < n; ++i)
    if (TTransNode* t = AsTransition(GetChild(i))) t->DropShortLinks();
}

void TTreeNodeData::_CalcDuration() {
  CalcChildren();
}

void TTreeNodeData::SetStart(Extended t) {
  Start = FreePosition ? t + Offset : t;
  const Extended next = Start + GetDuration();
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->SetStart(next);
}

QRect TTreeNodeData::GetFrameRect() {
  if (TTreeNodeData* p = GetParentNode()) return p->GetFrameRect();
  return QRect();
}

int32_t TTreeNodeData::GetHeight() {
  return GetFrameRect().height();
}

int32_t TTreeNodeData::GetWidth() {
  return GetFrameRect().width();
}

uint8_t TTreeNodeData::GetSourceKind() {
  return 0;
}

bool TTreeNodeData::HasAudio() {
  return false;
}

Extended TTreeNodeData::GetOffset() {
  return Offset;
}

void TTreeNodeData::SetOffset(Extended t) {
  if (FreePosition) Offset = t < 0 ? 0 : t;
}

void TTreeNodeData::DetachTransitions() {
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->DetachTransitions();
}

void TTreeNodeData::NotifyChildren() {
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->NotifyChildren();
}

void TTreeNodeData::SetFileName(const QString& name) {
  if (name.isEmpty()) return;
  // A name with a NUL in it names no file (and would only make the file system calls complain).
  if (name.contains(QChar(0)) || !QFileInfo(name).isFile()) {
    MissingFiles().append(QStringLiteral("Can not locate ") + name + QStringLiteral("."));
    SourceReadable = false;
  }
  FileName = name;
}

void TTreeNodeData::WriteData(TWriter& writer) {
  WriteByteChar(writer, Kind);
  writer.WriteString(ID);
  writer.WriteFloat(Offset);
  writer.WriteBoolean(UseNaturalDuration);
  writer.WriteFloat(UserDuration);
  writer.WriteBoolean(Enabled);
  writer.WriteBoolean(Locked);
  writer.WriteBoolean(Sealed);
  writer.WriteInteger(checkedCast<int32_t>(Strings.size()));
  for (const QString& line : Strings) writer.WriteString(line);
  if (Kind != nkSubProject) {
    const int n = GetChildCount();
    writer.WriteInteger(n);
    for (int i = 0; i < n; ++i) {
      TTreeNodeData* c = GetChild(i);
      WriteByteChar(writer, c->Kind);
      writer.WriteString(c->GetCaption());
      c->WriteData(writer);
    }
  }
  TimeData.WriteData(writer);
  writer.WriteInteger(int32_t(Color));
  Pegs.WriteData(writer);
  if (SaveFileName) writer.WriteString(FileName);
}

void TTreeNodeData::ReadData(TNodeReader& reader) {
  // The class says the kind. Only a project root's record read as a sub-project's own (the
  // sub-project takes the root's values and children) brings children to a sub-project.
  const TNodeKind storedKind = reader.ReadByteChar();
  const bool withChildren = Kind != nkSubProject || storedKind == nkProject;
  ID = reader.ReadString();
  Offset = reader.ReadSeconds();
  UseNaturalDuration = reader.ReadBoolean();
  UserDuration = reader.ReadSeconds();
  Enabled = reader.ReadBoolean();
  Locked = reader.ReadBoolean();
  Sealed = reader.ReadBoolean();
  Strings.clear();
  const int32_t lines = reader.ReadInteger();
  reader.CheckCount(lines, 2);
  for (int32_t i = 0; i < lines; ++i) Strings.append(reader.ReadString());
  if (withChildren) {
    const int32_t n = reader.ReadInteger();
    // Each child is at least its kind, its caption and the start of its record.
    reader.CheckCount(n, 6);
    // The children would lie one level below this node.
    if (n > 0 && reader.Depth >= kMaxNodeDepth) throw EReadError(NestedTooDeepText());
    for (int32_t i = 0; i < n; ++i) {
      const TNodeKind kind = reader.ReadByteChar();
      // A kind we do not know is damage in the file (or a node of a later version), not a
      // slip of the program's own.
      if (!IsNodeKindKnown(kind))
        throw EReadError(QStringLiteral("Unknown node kind %1").arg(int(kind)));
      const QString caption = reader.ReadString();
      TTreeNodeData* child = _AddNode(caption, amLastChild, kind);
      ++reader.Depth;
      child->ReadData(reader);
      --reader.Depth;
      if (reader.OnNode) reader.OnNode(*child);
    }
  }
  TimeData.ReadData(reader);
  Color = TColor(reader.ReadInteger());
  Pegs.ReadData(reader);
  ReadStoredFileName(reader);
}

void TTreeNodeData::ReadStoredFileName(TNodeReader& reader) {
  if (SaveFileName) {
    SetFileName(reader.ReadString());
  } else if (reader.NextIsString()) {
    // The record of a project's root read as this node's own (a sub-project): the root stored
    // its file's path here, which means nothing to this node.
    reader.ReadString();
  }
}

Extended TTreeNodeData::GetAbsoluteOffset() {
  TTreeNodeData* p = GetParentNode();
  return Offset + (p ? p->GetAbsoluteOffset() : 0);
}

void TTreeNodeData::PrepareFrames() {
  if (!Project || Project->FPS == 0) return;
  for (int i = 0; i < GetChildCount(); ++i)
    if (TTreeNodeData* c = GetChild(i)) c->PrepareFrames();
}

TTreeNodeData* TTreeNodeData::_AddNode(const QString& name, int32_t mode, TNodeKind kind) {
  if (kind == nkProject) kind = nkSubProject;
  // Both checks come first, so a bad request (a damaged file) changes nothing.
  const TNodeKindEntry* entry = FindNodeKind(kind);
  if (mode < amLastChild || mode > amBefore || !entry || !TreeNode) ShowErrorReport(kAddNodeError);
  TTreeNodes* tree = TreeNode->owner();
  TTreeNode* item = nullptr;
  switch (mode) {
    case amLastChild:
      item = tree->addChild(TreeNode, name);
      break;
    case amLastSibling:
      item = tree->add(TreeNode, name);
      break;
    case amAfter:
      if (TTreeNode* next = TreeNode->getNextSibling())
        item = tree->insert(next, name);
      else
        item = tree->add(TreeNode, name);
      break;
    default:
      item = tree->insert(TreeNode, name);
      break;
  }
  TTreeNodeData* node = nullptr;
  try {
    node = BindNew(entry->Class(Project, name, item));
  } catch (...) {
    item->deleteNode();
    throw;
  }
  node->Color = entry->Color;
  return node;
}

bool TTreeNodeData::GetInfo(QStringList& lines) {
  return false;
}

bool TTreeNodeData::GetParams(TAddOnParams& params) {
  return FillAddOnParams(params, &TimeData, GetWidth(), GetHeight(),
                         Project && Project->EditedNode == this);
}

// ---- Rendering

Extended TTreeNodeData::GetRenderFPS() const {
  return Project ? Project->GetFPS() : 0;
}

bool TTreeNodeData::IsActiveAt(Extended t) {
  const Extended fps = GetRenderFPS();
  if (!(fps > 0)) return t >= GetStart() && t <= GetEndTime();
  return GetFrameSpan().Contains(FrameAtTime(t, fps));
}

Extended TTreeNodeData::FrameReach() const {
  const Extended fps = GetRenderFPS();
  return fps > 0 ? 0.5L / fps : 0;
}

void TTreeNodeData::ChildrenAround(Extended lo, Extended hi, std::vector<int>& indexes) {
  indexes.clear();
  const int n = GetChildCount();
  if (n < TimedChildrenFrom) {
    indexes.resize(size_t(n));
    for (int i = 0; i < n; ++i) indexes[size_t(i)] = i;
    return;
  }
  const uint64_t structure = TreeNode->owner()->structureVersion();
  const uint64_t placement = Project ? Project->PlacementVersion : 0;
  if (!childTimes_ || childTimes_->Structure != structure || childTimes_->Placement != placement) {
    if (!childTimes_) childTimes_ = std::make_unique<TChildTimes>();
    childTimes_->Build(*this);
    childTimes_->Structure = structure;
    childTimes_->Placement = placement;
  }
  childTimes_->Collect(lo, hi, indexes);
}

void TTreeNodeData::SetLocalTime(Extended t) {
  TimeData.SetTime(t - GetStart());
  const Extended fps = GetRenderFPS();
  const Extended h = fps > 0 ? 0.5L / fps : 0;
  VisitChildrenAround(t - h, t + h, true, [&](int i) {
    TTreeNodeData* c = GetChild(i);
    if (c && t >= c->GetStart() - h && t <= c->GetEndTime() + h) c->SetLocalTime(t);
    return true;
  });
}

bool TTreeNodeData::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (GetRenderFPS() == 0) return false;
  const Extended reach = FrameReach();
  VisitChildrenAround(t - reach, t + reach, false, [&](int i) {
    TTreeNodeData* c = GetChild(i);
    if (c && c->GetEnabled() && c->IsActiveAt(t)) RenderChild(*c, bitmap, wantAudio, t, wantVideo);
    return true;
  });
  return true;
}

void TTreeNodeData::RenderChild(TTreeNodeData& child, TBitmap* bitmap, bool wantAudio, Extended t,
                                bool wantVideo) {
  // An overlay past its out point draws nothing and says so with false: no failure.
  if (!child.RenderFrame(bitmap, wantAudio, t, wantVideo) && Project && child.Kind != nkOverlay)
    ++Project->RenderFailures;
}

bool TTreeNodeData::DrawAt(TBitmap& canvas, Extended t) {
  const Extended reach = FrameReach();
  return VisitChildrenAround(t - reach, t + reach, false, [&](int i) {
    TTreeNodeData* c = GetChild(i);
    return !(c && c->GetEnabled() && c->IsActiveAt(t) && !c->DrawAt(canvas, t));
  });
}

bool TTreeNodeData::DrawStartFrames(TBitmap& canvas) {
  if (GetRenderFPS() == 0) return false;
  for (int i = 0; i < GetChildCount(); ++i) {
    TTreeNodeData* c = GetChild(i);
    if (!c || !c->GetEnabled()) continue;
    c->DrawStartFrames(canvas);
    c->DrawAt(canvas, c->GetStart());
  }
  return true;
}

// ---- TCustomDurableNode

TCustomDurableNode::TCustomDurableNode(TProjectNode* project, const QString& name,
                                       TTreeNode* treeNode)
    : TTreeNodeData(project, name, treeNode) {}

Extended TCustomDurableNode::GetDuration() {
  if (Range.FromStart && Range.ToEnd) return TTreeNodeData::GetDuration();
  return RangeDuration(Range, NaturalDuration);
}

Extended TCustomDurableNode::GetAbsoluteOffset() {
  return TTreeNodeData::GetAbsoluteOffset() + GetInPoint();
}

void TCustomDurableNode::WriteData(TWriter& writer) {
  TTreeNodeData::WriteData(writer);
  Range.WriteData(writer);
}

void TCustomDurableNode::ReadData(TNodeReader& reader) {
  TTreeNodeData::ReadData(reader);
  ReadRange(reader, Range);
}

void TCustomDurableNode::SetAudioSink(TAudioSinkEvent sink) {
  AudioSink = std::move(sink);
}

bool TCustomDurableNode::StartAudio() {
  return false;
}

void TCustomDurableNode::StopAudio() {}

Extended TCustomDurableNode::GetNaturalDuration() {
  return UserDuration;
}

int64_t TCustomDurableNode::SoundFrameAt(Extended t) const {
  const Extended fps = GetRenderFPS();
  return fps > 0 ? Round64(t * fps) : 0;
}

TSoundTakeUp TCustomDurableNode::SoundTakeUpAt(Extended t, uint32_t rate) {
  const Extended fps = GetRenderFPS();
  if (!(fps > 0)) return {GetInPoint() + (t - GetStart()), 0};
  const int64_t frame = SoundFrameAt(t);
  const int64_t first = std::min(GetFirstFrame(), frame);
  const int64_t origin = FrameSoundStart(rate, fps, first);
  return {GetInPoint() + (Extended(first) / fps - GetStart()),
          FrameSoundStart(rate, fps, frame) - origin,
          FrameSoundStart(rate, fps, checkedAdd<int64_t>(frame, 1)) - origin};
}

void TCustomDurableNode::SilentFrameBlock(std::vector<uint8_t>& block, Extended t) const {
  if (Project)
    SilentFrame(block, Project->AudioFormat, GetRenderFPS(), SoundFrameAt(t));
  else
    block.clear();
}

void TCustomDurableNode::FitToFrame(std::vector<uint8_t>& block, std::vector<uint8_t>& carry,
                                    const TFormatBlock& format, Extended t) const {
  const size_t want = size_t(FrameSoundBytes(format, GetRenderFPS(), SoundFrameAt(t)));
  if (!carry.empty()) {
    block.insert(block.begin(), carry.begin(), carry.end());
    carry.clear();
  }
  if (block.size() > want) {
    const size_t extra = block.size() - want;
    if (extra < want) carry.assign(block.begin() + ptrdiff_t(want), block.end());
    block.resize(want);
  } else if (block.size() < want) {
    const size_t had = block.size();
    block.resize(want);
    FillSilence(block.data() + had, want - had, format);
  }
}

void TCustomDurableNode::SendSound(std::vector<uint8_t>&& data, bool withParams) {
  if (!AudioSink) return;
  TMixBlock block;
  block.TreeIndex = GetIndex();
  block.Data = std::move(data);
  if (withParams) {
    TAddOnParams params;
    GetParams(params);
    block.Balance = params.Size;
    block.Level = params.Level;
  }
  AudioSink(block);
}

// ---- TCustomTransableNode

TCustomTransableNode::TCustomTransableNode(TProjectNode* project, const QString& name,
                                           TTreeNode* treeNode)
    : TCustomDurableNode(project, name, treeNode) {}

TCustomTransableNode::~TCustomTransableNode() {
  Unlink();
}

void TCustomTransableNode::Unlink() {
  // A transition that outlives the link must not keep pointing at this node.
  if (InTransition && InTransition->NextNode == this) InTransition->NextNode = nullptr;
  if (OutTransition && OutTransition->PrevNode == this) OutTransition->PrevNode = nullptr;
  InTransition = nullptr;
  OutTransition = nullptr;
}

Extended TCustomTransableNode::GetStart() {
  Extended s = TCustomDurableNode::GetStart();
  if (InTransition && InTransition->PrevNode) s -= InTransition->UserDuration;
  return s;
}

void TCustomTransableNode::ResetLinks() {
  InTransition = nullptr;
  OutTransition = nullptr;
  TCustomDurableNode::ResetLinks();
}

void TCustomTransableNode::DropShortTransitions() {
  // The link that goes is the one that points at this node: its neighbour on the other side of
  // the transition keeps its place.
  if (OutTransition && NaturalDuration < OutTransition->UserDuration) {
    if (OutTransition->PrevNode == this) OutTransition->SetLink(true, nullptr);
    OutTransition = nullptr;
  }
  if (InTransition && NaturalDuration < InTransition->UserDuration) {
    if (InTransition->NextNode == this) InTransition->SetLink(false, nullptr);
    InTransition = nullptr;
  }
}

void TCustomTransableNode::_CalcDuration() {
  // A length limited by an in or an out point is cut from the natural length: the one read
  // from the file or set by the last edit, not the one of the last layout.
  NaturalDuration = GetNaturalDuration();
  TCustomDurableNode::_CalcDuration();
}

void TCustomTransableNode::SetStart(Extended t) {
  NaturalDuration = GetNaturalDuration();
  DropShortTransitions();
  TCustomDurableNode::SetStart(t);
}

void TCustomTransableNode::DetachTransitions() {
  Unlink();
  TCustomDurableNode::DetachTransitions();
}

// ---- Folders

TCustomFolderNode::TCustomFolderNode(TProjectNode* project, const QString& name,
                                     TTreeNode* treeNode)
    : TCustomTransableNode(project, name, treeNode) {
  if (TreeNode) {
    TreeNode->setImageIndex(0);
    TreeNode->setSelectedIndex(0);
  }
}

namespace {
const QString kFolderKindError =
    QStringLiteral("TCustomFolderNode._CalcDuration type unspecified: ");
}

void TCustomFolderNode::_CalcDuration() {
  NaturalDuration = 0;
  // One walk over the children (a track may hold very many): child i is worked out, then the
  // child before it, a transition whose two neighbours are now known, drops a link too short
  // for it and adds what it takes from the length; every other child adds its length.
  const int n = GetChildCount();
  for (int i = 0; i <= n; ++i) {
    if (i < n)
      if (TTreeNodeData* c = GetChild(i)) c->_CalcDuration();
    TTreeNodeData* c = i > 0 ? GetChild(i - 1) : nullptr;
    if (!c) continue;
    TTransNode* t = AsTransition(c);
    if (t) t->DropShortLinks();
    switch (Kind) {
      case nkQueueFolder:
        if (t) {
          // A transition lies over its neighbours: joined to both, the two overlap by its
          // length; joined to one, it lies within that one.
          if (t->PrevNode && t->NextNode) NaturalDuration -= t->UserDuration;
        } else {
          NaturalDuration += c->GetDuration();
        }
        break;
      case nkProject:
      case nkUserFolder:
      case nkSubProject:
        if (dynamic_cast<TQueueFolder*>(c)) NaturalDuration = c->GetDuration();
        break;
      default:
        ShowErrorReport(kFolderKindError + c->Name);
    }
  }
  if (NaturalDuration < 0) NaturalDuration = 0;
  ChildrenDuration = NaturalDuration;
}

void TCustomFolderNode::SetStart(Extended t) {
  NaturalDuration = GetNaturalDuration();
  Extended pos = t;
  // The children move back with the folder only when the folder itself does (GetStart).
  if (InTransition && InTransition->PrevNode) pos -= InTransition->GetDuration();
  TTreeNodeData* prev = nullptr;
  for (int i = 0; i < GetChildCount(); ++i) {
    TTreeNodeData* c = GetChild(i);
    if (TTransNode* pt = AsTransition(prev)) pos -= pt->GetDuration();
    c->SetStart(pos);
    // The next child follows where this one really ends: a clip that an incoming transition
    // moved back ends earlier by as much, so a second transition overlaps it as the first did.
    if (c->AsTransable())
      pos = c->GetStart() + c->GetDuration();
    else
      pos += c->GetDuration();
    switch (Kind) {
      case nkProject:
      case nkUserFolder:
      case nkSubProject:
        if (dynamic_cast<TQueueFolder*>(c)) NaturalDuration = c->GetDuration();
        break;
      case nkQueueFolder:
        break;
      default:
        ShowErrorReport(kFolderKindError + c->Name);
    }
    prev = c;
  }
  DropShortTransitions();
  Start = t;
}

void TCustomFolderNode::ClearChildren() {
  if (TreeNode) TreeNode->deleteChildren();
}

TUserFolder::TUserFolder(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomFolderNode(project, name, treeNode) {
  Kind = nkUserFolder;
}

TQueueFolder::TQueueFolder(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomFolderNode(project, name, treeNode) {
  Kind = nkQueueFolder;
}

TQueueFolder::~TQueueFolder() {
  if (Project && Project->VideoTrack == this) Project->VideoTrack = nullptr;
}

bool TQueueFolder::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (GetRenderFPS() == 0) return false;
  std::vector<int> near;
  const Extended reach = FrameReach();
  ChildrenAround(t - reach, t + reach, near);
  for (const int i : near) {
    TTransNode* trans = AsTransition(GetChild(i));
    if (trans && trans->GetEnabled() && trans->IsActiveAt(t)) {
      RenderChild(*trans, bitmap, wantAudio, t, wantVideo);
      return true;
    }
  }
  for (const int i : near) {
    TTreeNodeData* c = GetChild(i);
    if (c && c->GetEnabled() && c->IsActiveAt(t)) RenderChild(*c, bitmap, wantAudio, t, wantVideo);
  }
  return true;
}

bool TQueueFolder::DrawAt(TBitmap& canvas, Extended t) {
  const int n = GetChildCount();
  for (int i = 0; i < n; ++i) {
    TTransNode* trans = AsTransition(GetChild(i));
    if (trans && trans->GetEnabled()) return trans->DrawAt(canvas, t);
  }
  for (int i = 0; i < n; ++i) {
    TTreeNodeData* c = GetChild(i);
    if (c && c->GetEnabled() && !c->DrawAt(canvas, t)) return false;
  }
  return true;
}

}  // namespace kv
