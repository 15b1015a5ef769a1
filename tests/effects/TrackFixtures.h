#pragma once
// Shared by the effects tests: the seven parameter tracks of a node (with ids of our own) and
// value-stream helpers over memory.
#include <QBuffer>
#include <QByteArray>
#include <functional>
#include <stdexcept>

#include "effects/MyTimeData.h"

namespace kvtest {

inline const kv::TTimeDataTemplate kTrackTemplates[] = {
    {"{POS}", "On-screen positioning", kv::tmPoint, kv::pkPosition, 1},
    {"{LEVEL}", "Level", kv::tmFloat, kv::pkLevel, 0},
    {"{SIZE}", "Sizing", kv::tmFloat, kv::pkSize, 0},
    {"{TEXT}", "Text", kv::tmText, kv::pkText, 1},
    {"{COLOR}", "Color", kv::tmColor, kv::pkColor, 1},
    {"{PICK}", "Pick", kv::tmPick, kv::pkPick, 1},
    {"{FONT}", "Font", kv::tmFont, kv::pkFont, 1},
};

inline void fillTracks(kv::TTimeDataSet& set) {
  for (const auto& t : kTrackTemplates) set.AddTrack(t);
}

inline kv::TTimeData& trackOf(kv::TTimeDataSet& set, uint8_t kind) {
  for (int i = 0; i < set.Count(); ++i)
    if (set.GetTrack(i)->Kind == kind) return *set.GetTrack(i);
  throw std::logic_error("no track of that kind");
}

// Appends a point at t with a raw value (callers keep the times ascending).
inline kv::TDataPoint* addAt(kv::TTimeData& track, kv::Extended t, int32_t value,
                             QStringList lines = {}, bool key = true) {
  kv::TDataPoint* p = track.Add();
  p->Time = t;
  p->Value = value;
  p->Lines = lines;
  p->IsKey = key;
  return p;
}

inline QByteArray written(const std::function<void(kv::TWriter&)>& write) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    kv::TWriter writer(buffer);
    write(writer);
  }
  return bytes;
}

inline void readFrom(const QByteArray& bytes, const std::function<void(kv::TReader&)>& read) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  kv::TReader reader(buffer);
  read(reader);
}

}  // namespace kvtest
