#include "effects/MyTimeData.h"

#include <algorithm>
#include <cmath>

#include "media/ErrorReport.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

// The fewest bytes one stored item can take, so that a count read from a file can be checked
// against the bytes that remain before anything is allocated for it.
constexpr int64_t kMinLineBytes = 2;    // an empty string
constexpr int64_t kMinPointBytes = 24;  // version, time, value, key flag, font, line count
constexpr int64_t kMinTrackBytes = 6;   // id, version, point count

int32_t readCount(TReader& reader, int64_t minItemBytes) {
  const int32_t n = reader.ReadInteger();
  if (n < 0) throw EReadError(kInvalidPropertyValue);
  if (int64_t(n) * minItemBytes > reader.Remaining()) throw EReadError(kStreamReadError);
  return n;
}

// A position code: the signed 16-bit form of a fraction of the frame size.
int32_t pointCode(Extended v) {
  Extended c = v * 65535 / 10;
  if (!(c >= -32768)) c = std::isnan(c) ? 0 : -32768;  // NaN reads as the centre
  if (c > 32767) c = 32767;
  return Round(c);
}

Extended codeValue(int16_t code) {
  return Extended(int32_t(code) * 10) / 65535;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDataPoint

TDataPoint::TDataPoint(TTimeData* owner) : Owner(owner) {}

void TDataPoint::WriteData(TWriter& writer) const {
  writer.WriteInteger(Version);
  writer.WriteFloat(Time);
  writer.WriteInteger(Value);
  writer.WriteBoolean(IsKey);
  Font.WriteData(writer);
  writer.WriteInteger(checkedCast<int32_t>(Lines.size()));
  for (const QString& line : Lines) writer.WriteString(line);
}

void TDataPoint::ReadData(TReader& reader) {
  LoadedVersion = reader.ReadInteger();
  const Extended t = reader.ReadFloat();
  // A time that is not a number cannot be placed on a track.
  if (!std::isfinite(t)) throw EReadError(kInvalidPropertyValue);
  Time = t;
  Value = reader.ReadInteger();
  IsKey = reader.ReadBoolean();
  Font.ReadData(reader);
  const int32_t n = readCount(reader, kMinLineBytes);
  for (int32_t i = 0; i < n; ++i) Lines.append(reader.ReadString());
}

Extended TDataPoint::GetFloatValue() const {
  return Extended(Value) / 65535;
}

void TDataPoint::SetFloatValue(Extended v) {
  Value = Round(v * 65535);
}

TPointValue TDataPoint::GetPointValue() const {
  const uint32_t u = uint32_t(Value);
  return {codeValue(int16_t(u & 0xFFFF)), codeValue(int16_t(u >> 16))};
}

void TDataPoint::SetPointValue(const TPointValue& p) {
  const uint32_t x = uint32_t(pointCode(p.X)) & 0xFFFF;
  const uint32_t y = uint32_t(pointCode(p.Y)) & 0xFFFF;
  Value = int32_t(x | (y << 16));
}

void TDataPoint::SetTime(Extended t) {
  const int index = Owner ? Owner->IndexOf(this) : -1;
  if (index == 0) return;
  if (index > 0) {
    // Held between the neighbours: a track stays in time order.
    const TDataPoint* prev = Owner->GetPoint(index - 1);
    const TDataPoint* next = Owner->GetPoint(index + 1);
    if (!(t >= prev->Time)) t = prev->Time;
    if (next && t > next->Time) t = next->Time;
  }
  Time = t;
}

bool TDataPoint::GetNeighbours(TDataPoint*& prev, TDataPoint*& next) const {
  const int index = Owner ? Owner->IndexOf(this) : -1;
  if (index < 0) return false;
  if (index > 0) prev = Owner->GetPoint(index - 1);
  if (index + 1 < Owner->Count()) next = Owner->GetPoint(index + 1);
  return true;
}

bool TDataPoint::DeriveValue(uint8_t mode) {
  TDataPoint* prev = nullptr;
  TDataPoint* next = nullptr;
  switch (mode) {
    case 0:
      Value = 0;  // float 0 and point (0, 0) alike
      return true;
    case 1:
      if (!GetNeighbours(prev, next) || !prev) return false;
      Value = prev->Value;
      return true;
    case 2: {
      if (!GetNeighbours(prev, next) || !prev || !next) return false;
      TDataPoint blended(nullptr);
      next->ValueAt(Owner->Mode, prev, blended, Time);
      Value = blended.Value;
      return true;
    }
    default:
      return true;
  }
}

void TDataPoint::CopyTimeValueTo(TDataPoint& dest) const {
  dest.Time = Time;
  dest.Value = Value;
}

void TDataPoint::CopyLinesTo(TDataPoint& dest) const {
  if (&dest != this) dest.Lines = Lines;
}

void TDataPoint::CopyFontTo(TDataPoint& dest) const {
  dest.Font.Size = Font.Size;
  dest.Font.Name = Font.Name;
  dest.Font.Style = Font.Style;
  dest.Font.Color = Font.Color;
}

Extended TDataPoint::Interpolate(Extended t, Extended t0, Extended v1, Extended v0) const {
  if (Time == t || Time == t0) return v1;
  return v0 + (v1 - v0) * (t - t0) / (Time - t0);
}

bool TDataPoint::ValueAt(uint8_t mode, const TDataPoint* prev, TDataPoint& dest, Extended t) const {
  CopyTimeValueTo(dest);
  dest.Time = t;
  if (!prev) return false;
  // Blend within the two points only: before the first point of a track (or at a time that is
  // not a number) the earlier value holds, so a blend never runs past its two values.
  Extended at = t;
  if (!(at >= prev->Time)) at = prev->Time;
  if (at > Time) at = Time;
  const Extended t0 = prev->Time;
  switch (mode) {
    case tmPoint: {
      const TPointValue p1 = GetPointValue();
      const TPointValue p0 = prev->GetPointValue();
      dest.SetPointValue({Interpolate(at, t0, p1.X, p0.X), Interpolate(at, t0, p1.Y, p0.Y)});
      break;
    }
    case tmColor:
    case tmPick: {
      // Blue, green and red each blend on their own; the top byte is the later point's.
      uint32_t c = uint32_t(Value) & 0xFF000000u;
      for (int shift = 0; shift <= 16; shift += 8) {
        const Extended c1 = (uint32_t(Value) >> shift) & 0xFF;
        const Extended c0 = (uint32_t(prev->Value) >> shift) & 0xFF;
        const int32_t v = std::clamp(Round(Interpolate(at, t0, c1, c0)), 0, 255);
        c |= uint32_t(v) << shift;
      }
      dest.Value = int32_t(c);
      break;
    }
    default:
      dest.SetFloatValue(Interpolate(at, t0, GetFloatValue(), prev->GetFloatValue()));
      break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TTimeData

TTimeData::TTimeData(TTimeDataSet* owner) : Owner(owner), CurrentPoint(this) {
  addDefaultPoint();
}

TTimeData::~TTimeData() = default;

void TTimeData::addDefaultPoint() {
  points_.push_back(std::make_unique<TDataPoint>(this));
}

TDataPoint* TTimeData::GetPoint(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return points_[size_t(index)].get();
}

int TTimeData::IndexOf(const TDataPoint* point) const {
  for (int i = 0; i < Count(); ++i)
    if (points_[size_t(i)].get() == point) return i;
  return -1;
}

void TTimeData::SetEnabled(bool value) {
  enabled_ = value && !Name.isEmpty();
}

TDataPoint* TTimeData::Add() {
  points_.push_back(std::make_unique<TDataPoint>(this));
  return points_.back().get();
}

bool TTimeData::DeletePoint(TDataPoint* point) {
  const int index = IndexOf(point);
  if (index < 1) return false;
  points_.erase(points_.begin() + index);
  return true;
}

void TTimeData::Clear() {
  points_.clear();
}

void TTimeData::WriteData(TWriter& writer) const {
  writer.WriteInteger(Version);
  writer.WriteInteger(checkedCast<int32_t>(points_.size()));
  for (const auto& p : points_) p->WriteData(writer);
}

void TTimeData::ReadData(TReader& reader) {
  const int32_t loadedVersion = reader.ReadInteger();
  const int32_t n = readCount(reader, kMinPointBytes);
  // Read everything first, so that a damaged stream leaves the track as it was.
  std::vector<std::unique_ptr<TDataPoint>> read;
  read.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    read.push_back(std::make_unique<TDataPoint>(this));
    read.back()->ReadData(reader);
  }
  LoadedVersion = loadedVersion;
  for (auto& p : read) points_.push_back(std::move(p));
  std::stable_sort(points_.begin(), points_.end(),
                   [](const auto& a, const auto& b) { return a->Time < b->Time; });
  if (points_.empty()) addDefaultPoint();
}

TTimeData::Search TTimeData::search(Extended t) const {
  Search s;
  for (int i = 1; i < Count(); ++i) {
    const TDataPoint* prev = points_[size_t(i) - 1].get();
    if (prev->IsKey) s.lastKey = prev;
    if (!points_[size_t(i)]->IsAtOrBefore(t)) {
      s.next = i;
      return s;
    }
  }
  return s;
}

namespace {
// Text and font of a point made between two points: those of the last key point before it, or
// no text and the default font when there is none.
void takeKeyText(const TDataPoint* lastKey, TDataPoint& dest) {
  if (lastKey) {
    lastKey->CopyLinesTo(dest);
    lastKey->CopyFontTo(dest);
    return;
  }
  dest.Lines.clear();
  TDataPoint plain(nullptr);
  plain.CopyFontTo(dest);
}
}  // namespace

bool TTimeData::UpdateCurrentPoint(Extended t) {
  CurrentPoint.Time = t;
  if (points_.empty()) ShowErrorReport(QStringLiteral("TTimeData.UpdateCurrentPoint: no data"));
  const Search s = search(t);
  if (s.next >= 0) {
    points_[size_t(s.next)]->ValueAt(Mode, points_[size_t(s.next) - 1].get(), CurrentPoint, t);
    takeKeyText(s.lastKey, CurrentPoint);
    return false;
  }
  const TDataPoint& last = *points_.back();
  last.CopyTimeValueTo(CurrentPoint);
  last.CopyLinesTo(CurrentPoint);
  last.CopyFontTo(CurrentPoint);
  return true;
}

TDataPoint* TTimeData::AddNew(Extended t) {
  auto n = std::make_unique<TDataPoint>(this);
  if (points_.empty()) ShowErrorReport(QStringLiteral("TTimeData.AddNew: no data"));
  // Nothing goes before the first point, which never moves.
  if (!(t >= points_.front()->Time)) t = points_.front()->Time;
  n->Time = t;
  const Search s = search(t);
  TDataPoint* result = n.get();
  if (s.next >= 0) {
    points_[size_t(s.next)]->ValueAt(Mode, points_[size_t(s.next) - 1].get(), *n, t);
    takeKeyText(s.lastKey, *n);
    points_.insert(points_.begin() + s.next, std::move(n));
  } else {
    const TDataPoint& last = *points_.back();
    last.CopyTimeValueTo(*n);
    last.CopyLinesTo(*n);
    last.CopyFontTo(*n);
    n->Time = t;
    n->Lines.clear();
    points_.push_back(std::move(n));
  }
  return result;
}

TDataPoint* TTimeData::FindPointAt(Extended t) const {
  for (const auto& p : points_)
    if (p->Time == t) return p.get();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TTimeDataSet

TTimeDataSet::TTimeDataSet() = default;
TTimeDataSet::~TTimeDataSet() = default;

namespace {

// The point every track starts with, as streams store it: a stored track of this point alone, in
// the versions this program writes, is a track that was never changed.
const TDataPoint& defaultPoint() {
  static const TDataPoint plain(nullptr);
  return plain;
}

bool isDefaultPoint(const TDataPoint& p) {
  const TFontInfo& f = p.Font;
  const TFontInfo& d = defaultPoint().Font;
  return p.LoadedVersion == 1 && p.Time == 0 && !std::signbit(p.Time) && p.Value == 0 && p.IsKey &&
         p.Lines.isEmpty() && f.LoadedVersion == 1 && f.Size == d.Size && f.Name == d.Name &&
         f.Style == d.Style && f.Color == d.Color && f.ExtraByte == d.ExtraByte &&
         f.ExtraFloat == d.ExtraFloat && f.ExtraFlag == d.ExtraFlag;
}

}  // namespace

// A disabled track of the set, named and typed from the template, at the set's time.
std::unique_ptr<TTimeData> TTimeDataSet::newTrack(const TTimeDataTemplate& tmpl) const {
  auto track = std::make_unique<TTimeData>(const_cast<TTimeDataSet*>(this));
  track->Name = tmpl.Name;
  track->Mode = tmpl.Mode;
  track->Kind = tmpl.Kind;
  track->TrackID = tmpl.TrackID;
  track->Flag = tmpl.Flag;
  if (timeSet_) track->UpdateCurrentPoint(CurrentTime);
  return track;
}

TTimeData* TTimeDataSet::make(Slot& slot) const {
  if (!slot.Track) {
    std::unique_ptr<TTimeData> track = newTrack(*slot.Template);
    if (slot.Loaded) {
      // As the stream had it: read, in the versions isDefaultPoint asked for.
      track->Loaded = true;
      track->LoadedVersion = 1;
      TDataPoint* p = track->GetPoint(0);
      p->LoadedVersion = 1;
      p->Font.LoadedVersion = 1;
    }
    slot.Track = std::move(track);
  }
  return slot.Track.get();
}

const QString& TTimeDataSet::idOf(const Slot& slot) const {
  return slot.Track ? slot.Track->TrackID : slot.Template->TrackID;
}

uint8_t TTimeDataSet::kindOf(const Slot& slot) const {
  return slot.Track ? slot.Track->Kind : slot.Template->Kind;
}

TTimeData* TTimeDataSet::GetTrack(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return make(tracks_[size_t(index)]);
}

uint8_t TTimeDataSet::TrackKind(int index) const {
  if (index < 0 || index >= Count()) return pkNone;
  return kindOf(tracks_[size_t(index)]);
}

void TTimeDataSet::SetTime(Extended t) {
  CurrentTime = t;
  timeSet_ = true;
  for (const Slot& slot : tracks_)
    if (slot.Track) slot.Track->UpdateCurrentPoint(t);
}

TTimeData* TTimeDataSet::AddTrack(const TTimeDataTemplate& tmpl) {
  tracks_.push_back(Slot{nullptr, newTrack(tmpl), false});
  return tracks_.back().Track.get();
}

void TTimeDataSet::AddDefaultTrack(const TTimeDataTemplate& tmpl) {
  tracks_.push_back(Slot{&tmpl, nullptr, false});
}

TTimeDataSet::Slot* TTimeDataSet::findSlot(const QString& id) const {
  for (Slot& slot : tracks_)
    if (idOf(slot) == id) return &slot;
  return nullptr;
}

TTimeData* TTimeDataSet::FindById(const QString& id) const {
  Slot* slot = findSlot(id);
  return slot ? make(*slot) : nullptr;
}

TTimeData* TTimeDataSet::FindByKind(uint8_t kind) const {
  // A track not made yet is disabled.
  for (const Slot& slot : tracks_)
    if (slot.Track && slot.Track->Kind == kind && slot.Track->Enabled()) return slot.Track.get();
  return nullptr;
}

TTimeData* TTimeDataSet::EnableTrack(uint8_t kind, const QString& caption) {
  for (Slot& slot : tracks_) {
    if (kindOf(slot) != kind) continue;
    TTimeData* track = make(slot);
    if (caption == QLatin1String("*")) {
      track->Name.clear();
      track->SetEnabled(false);
    } else {
      if (!caption.isEmpty()) track->Name = caption;
      track->SetEnabled(true);
    }
    return track;
  }
  return nullptr;
}

bool TTimeDataSet::HasEnabledTrack() const {
  return std::any_of(tracks_.begin(), tracks_.end(),
                     [](const Slot& s) { return s.Track && s.Track->Enabled(); });
}

TTimeData* TTimeDataSet::GetEnabledTrack(int n) const {
  for (const Slot& slot : tracks_) {
    if (!slot.Track || !slot.Track->Enabled()) continue;
    if (n == 0) return slot.Track.get();
    --n;
  }
  return nullptr;
}

void TTimeDataSet::WriteData(TWriter& writer) const {
  writer.WriteInteger(Version);
  writer.WriteInteger(checkedCast<int32_t>(tracks_.size()));
  for (const Slot& slot : tracks_) {
    writer.WriteString(idOf(slot));
    if (slot.Track) {
      slot.Track->WriteData(writer);
    } else {
      // What a new track writes: its version, one point, and that point.
      writer.WriteInteger(1);
      writer.WriteInteger(1);
      defaultPoint().WriteData(writer);
    }
  }
}

void TTimeDataSet::ReadData(TReader& reader) {
  const int32_t loadedVersion = reader.ReadInteger();
  const int32_t n = readCount(reader, kMinTrackBytes);
  // Every stored track is read aside first, so that a damaged stream leaves the set as it was.
  std::vector<std::pair<QString, std::unique_ptr<TTimeData>>> stored;
  stored.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    QString id = reader.ReadString().left(255);
    auto track = std::make_unique<TTimeData>(this);
    track->Clear();
    track->ReadData(reader);
    stored.emplace_back(std::move(id), std::move(track));
  }
  LoadedVersion = loadedVersion;
  for (auto& [id, points] : stored) {
    Slot* slot = findSlot(id);
    if (!slot) continue;  // an unknown track is dropped
    // A stored track that is the default one stays a track not made yet.
    if (!slot->Track && points->LoadedVersion == 1 && points->Count() == 1 &&
        isDefaultPoint(*points->GetPoint(0))) {
      slot->Loaded = true;
      continue;
    }
    TTimeData* track = make(*slot);
    track->points_.swap(points->points_);
    for (const auto& p : track->points_) p->Owner = track;
    track->LoadedVersion = points->LoadedVersion;
    track->Loaded = true;
  }
}

}  // namespace kv
