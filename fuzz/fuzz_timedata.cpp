// The key-point tracks of a node as stored in a project: any input either reads into a set whose
// points are usable at any time and which stores the same bytes twice, or fails with our error.
#include <QBuffer>
#include <cstdint>
#include <cstdlib>

#include "effects/MyTimeData.h"
#include "platform/Exceptions.h"

namespace {

void fillTracks(kv::TTimeDataSet& set) {
  const kv::TTimeDataTemplate templates[] = {
      {"{P}", "On-screen positioning", kv::tmPoint, kv::pkPosition, 1},
      {"{L}", "Level", kv::tmFloat, kv::pkLevel, 0},
      {"{S}", "Sizing", kv::tmFloat, kv::pkSize, 0},
      {"{T}", "Text", kv::tmText, kv::pkText, 1},
      {"{C}", "Color", kv::tmColor, kv::pkColor, 1},
      {"{K}", "Pick", kv::tmPick, kv::pkPick, 1},
      {"{F}", "Font", kv::tmFont, kv::pkFont, 1},
  };
  for (const auto& t : templates) set.AddTrack(t);
}

QByteArray store(const kv::TTimeDataSet& set) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    kv::TWriter writer(buffer);
    set.WriteData(writer);
  }
  return bytes;
}

void load(kv::TTimeDataSet& set, QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  kv::TReader reader(buffer);
  set.ReadData(reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TTimeDataSet set;
  fillTracks(set);
  try {
    load(set, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const kv::Exception&) {
    return 0;
  }
  for (kv::Extended t : {-1.0L, 0.0L, 0.5L, 3.0L, 1e9L}) set.SetTime(t);
  for (int i = 0; i < set.Count(); ++i)
    for (int j = 1; j < set.GetTrack(i)->Count(); ++j)
      if (set.GetTrack(i)->GetPoint(j)->Time < set.GetTrack(i)->GetPoint(j - 1)->Time) abort();

  // What was read stores and reads back to the same bytes.
  const QByteArray once = store(set);
  kv::TTimeDataSet again;
  fillTracks(again);
  load(again, once);
  if (store(again) != once) abort();
  return 0;
}
