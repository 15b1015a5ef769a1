#pragma once
// Key-point time tracks: every parameter that changes over time (position, level, size, text,
// colour, font, volume) is a track of key points kept in ascending time. A node owns one
// TTimeDataSet with one TTimeData per parameter kind; each track keeps a current point holding its
// value at the node's current time.
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MyValueStream.h"
#include "platform/KvTypes.h"

namespace kv {

class TTimeData;
class TTimeDataSet;

// The kind of an effect parameter, which is also the kind of the track that carries it.
enum TParamKind : uint8_t {
  pkNone = 0,
  pkPosition = 1,  // "On-screen positioning"
  pkSize = 2,      // "Sizing"
  pkLevel = 3,     // "Level"
  pkText = 4,      // "Text"
  pkColor = 5,     // "Color"
  pkPick = 6,      // "Pick" (picked colour)
  pkFont = 7,      // "Font"
};

// How a track reads the 32-bit value of its points.
enum TTrackMode : uint8_t {
  tmFloat = 0,  // Value / 65535
  tmPoint = 1,  // two signed 16-bit codes, X low; each code x 10 / 65535 of the frame size
  tmText = 2,
  tmColor = 3,  // a raw TColor
  tmPick = 4,   // a raw TColor
  tmFont = 5,
};

struct TPointValue {
  Extended X = 0;
  Extended Y = 0;
};

// One key point of a track.
class TDataPoint {
 public:
  explicit TDataPoint(TTimeData* owner);
  TDataPoint(const TDataPoint&) = delete;
  TDataPoint& operator=(const TDataPoint&) = delete;

  int32_t Version = 1;
  int32_t LoadedVersion = 0;  // as read from a stream, not interpreted
  TTimeData* Owner;
  TFontInfo Font;     // font for text shown from this point
  Extended Time = 0;  // seconds from the start of the node
  int32_t Value = 0;  // read by the track's mode
  bool IsKey = true;  // only key points lend their text and font to later times
  QStringList Lines;  // text lines of this point
  QRect MarkerRect;   // the key-point editor's own; never stored

  // The point's part of a track's stream. Reading appends the stored lines.
  void WriteData(TWriter& writer) const;
  void ReadData(TReader& reader);

  Extended GetFloatValue() const;
  void SetFloatValue(Extended v);  // Value := Round(v x 65535)
  TPointValue GetPointValue() const;
  // Each code := Round(p x 65535 / 10), held to the signed 16-bit range (about -5 to +5 frames).
  void SetPointValue(const TPointValue& p);
  int32_t GetIntValue() const { return Value; }
  void SetIntValue(int32_t v) { Value = v; }
  TFontInfo& GetFontInfo() { return Font; }
  const TFontInfo& GetFontInfo() const { return Font; }

  // Moves the point in time, kept between its neighbours so that the track stays sorted; the
  // first point of a track never moves.
  void SetTime(Extended t);
  bool IsAtOrBefore(Extended t) const { return t >= Time; }
  // False when the point is not in its track; otherwise sets prev/next where they exist.
  bool GetNeighbours(TDataPoint*& prev, TDataPoint*& next) const;
  // The key-point editor's value buttons: 0 zero, 1 copy of the previous point, 2 interpolated
  // between the neighbours at this point's time. False when the needed neighbour is missing.
  bool DeriveValue(uint8_t mode);

  void CopyTimeValueTo(TDataPoint& dest) const;
  void CopyLinesTo(TDataPoint& dest) const;  // replaces dest's lines
  void CopyFontTo(TDataPoint& dest) const;   // size, name, style and colour

  // Called on the later point (time Time = T1): the straight-line blend of v0 at t0 and v1 at T1,
  // taken at t; v1 when T1 equals t or t0.
  Extended Interpolate(Extended t, Extended t0, Extended v1, Extended v0) const;
  // Called on the later point: dest takes this point's time and value, then the value blended
  // with prev at t as the track mode reads it (floats, two position codes, or the three colour
  // channels each on its own); dest's time := t. False (and no blend) without prev.
  bool ValueAt(uint8_t mode, const TDataPoint* prev, TDataPoint& dest, Extended t) const;
};

// A track: key points in ascending time, the first one at time 0, never empty.
class TTimeData {
 public:
  explicit TTimeData(TTimeDataSet* owner);
  ~TTimeData();
  TTimeData(const TTimeData&) = delete;
  TTimeData& operator=(const TTimeData&) = delete;

  static inline const QString kDefaultName = QStringLiteral("<No name time effect>");

  int32_t Version = 1;
  int32_t LoadedVersion = 0;
  QString Name = kDefaultName;  // caption shown in editors
  uint8_t Mode = tmFloat;
  uint8_t Kind = pkNone;
  QString TrackID;      // GUID text of the template; identifies the track in the stream
  bool Loaded = false;  // stored points were read into the track
  uint8_t Flag = 0;     // from the template; read by the key-point editor
  TTimeDataSet* Owner;
  TDataPoint CurrentPoint;  // the state at the set's current time; not one of the points
  bool Stepped = false;     // the editor draws the curve as steps (not stored)

  int Count() const { return int(points_.size()); }
  TDataPoint* GetPoint(int index) const;       // nullptr out of range
  int IndexOf(const TDataPoint* point) const;  // -1 when not in the track

  bool Enabled() const { return enabled_; }
  // Enabled := value, but a track without a name is never enabled.
  void SetEnabled(bool value);

  // Appends a point read from a stream or made by hand; callers keep the times ascending.
  TDataPoint* Add();
  // Removes and frees a point; the first point is never deleted (False then, and for a point of
  // another track).
  bool DeletePoint(TDataPoint* point);
  // Empties the track (only before reading points into it).
  void Clear();

  // The track's part of the stream. Reading appends the stored points (the caller empties the
  // track first), keeps them in time order and gives a track stored without points its default
  // point. Counts are checked against the bytes that remain.
  void WriteData(TWriter& writer) const;
  void ReadData(TReader& reader);

  // Inserts a new key point at t with the blended value there and the text and font of the last
  // key point before it; after the last point it takes the last value and font but no text.
  TDataPoint* AddNew(Extended t);
  // Sets CurrentPoint to the track's state at t; True when t is at or after the last point.
  bool UpdateCurrentPoint(Extended t);
  // The first point whose time equals t exactly, else nullptr.
  TDataPoint* FindPointAt(Extended t) const;

 private:
  friend class TTimeDataSet;
  struct Search {
    int next = -1;  // index of the first point after t (>= 1), -1 when t is at or after the last
    const TDataPoint* lastKey = nullptr;  // the last key point before 'next'
  };
  Search search(Extended t) const;
  uint8_t blendMode() const;
  void addDefaultPoint();

  std::vector<std::unique_ptr<TDataPoint>> points_;
  bool enabled_ = false;
};

struct TTimeDataTemplate {
  QString TrackID;
  QString Name;
  uint8_t Mode = 0;
  uint8_t Kind = 0;
  uint8_t Flag = 0;
};

// A node's tracks, one per parameter kind, made from the templates when the node is made. A track
// of a template that lasts as long as the set (a table of the program's) is only made when
// something asks for it; until then it holds nothing but its default point, disabled, and costs a
// few bytes: most tracks of most nodes are never touched.
class TTimeDataSet {
 public:
  TTimeDataSet();
  ~TTimeDataSet();
  TTimeDataSet(const TTimeDataSet&) = delete;
  TTimeDataSet& operator=(const TTimeDataSet&) = delete;

  int32_t Version = 1;
  int32_t LoadedVersion = 0;
  Extended CurrentTime = 0;  // node-local time last set
  bool UsesPicture = false;  // copied from the node's effect; read by the gallery

  int Count() const { return int(tracks_.size()); }
  TTimeData* GetTrack(int index) const;  // nullptr out of range
  uint8_t TrackKind(int index) const;    // without making the track; pkNone out of range

  // CurrentTime := t, then every track (enabled or not) updates its current point.
  void SetTime(Extended t);
  // Appends a disabled track named and typed from the template.
  TTimeData* AddTrack(const TTimeDataTemplate& tmpl);
  // The same for a template that outlives the set: the track is made when it is first asked for.
  void AddDefaultTrack(const TTimeDataTemplate& tmpl);
  TTimeData* FindById(const QString& id) const;
  // The first enabled track of the kind, else nullptr.
  TTimeData* FindByKind(uint8_t kind) const;
  // An effect's parameter declaration: the first track of the kind, enabled or not. Caption "*"
  // hides it (name cleared, disabled); another non-empty caption renames it; then it is enabled
  // (a nameless track stays disabled). nullptr, and nothing changes, without such a track.
  TTimeData* EnableTrack(uint8_t kind, const QString& caption);
  bool HasEnabledTrack() const;
  TTimeData* GetEnabledTrack(int n) const;  // the n-th enabled track from 0, else nullptr

  // Reading replaces the points of every stored track the set knows (marking it Loaded), drops
  // stored tracks it does not know, and leaves tracks the stream does not name as they are.
  void WriteData(TWriter& writer) const;
  void ReadData(TReader& reader);

 private:
  struct Slot {
    const TTimeDataTemplate* Template = nullptr;  // of a track not made yet
    std::unique_ptr<TTimeData> Track;
    bool Loaded = false;  // read from a stream as the default track it is
  };
  std::unique_ptr<TTimeData> newTrack(const TTimeDataTemplate& tmpl) const;
  TTimeData* make(Slot& slot) const;
  Slot* findSlot(const QString& id) const;  // nullptr for an id the set does not hold
  const QString& idOf(const Slot& slot) const;
  uint8_t kindOf(const Slot& slot) const;

  mutable std::vector<Slot> tracks_;
  bool timeSet_ = false;  // SetTime has run: a track made later catches up with CurrentTime
};

}  // namespace kv
