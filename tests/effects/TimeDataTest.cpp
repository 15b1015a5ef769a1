// Key-point tracks: value encodings, interpolation, text and font steps, order, the stream.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include "TrackFixtures.h"

#include "effects/MyTimeData.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using namespace kvtest;

namespace {

QByteArray setBytes(const TTimeDataSet& set) {
  return written([&](TWriter& w) { set.WriteData(w); });
}

int16_t lowCode(int32_t v) {
  return int16_t(uint32_t(v) & 0xFFFF);
}
int16_t highCode(int32_t v) {
  return int16_t(uint32_t(v) >> 16);
}

}  // namespace

TEST(DataPoint, ValueEncodings) {
  TDataPoint p(nullptr);
  EXPECT_EQ(p.Version, 1);
  EXPECT_EQ(p.Time, 0);
  EXPECT_EQ(p.Value, 0);
  EXPECT_TRUE(p.IsKey);
  EXPECT_TRUE(p.Lines.isEmpty());
  EXPECT_EQ(p.Font, TFontInfo());

  p.SetFloatValue(1.0L);
  EXPECT_EQ(p.Value, 65535);
  p.SetFloatValue(-0.25L);
  EXPECT_EQ(p.Value, -16384);  // Round(-16383.75)
  p.Value = 32768;
  EXPECT_EQ(p.GetFloatValue(), 32768.0L / 65535);

  struct {
    Extended x, y;
    int16_t codeX, codeY;
  } const points[] = {
      {0.25L, -0.5L, 1638, -3277},     // halves round to even: 1638.375, -3276.75
      {0.0L, 0.0L, 0, 0},              //
      {0.5L, 0.5L, 3277, 3277},        // 3276.75
      {5.0L, -5.0L, 32767, -32768},    // the ends of the 16-bit range
      {6.0L, -7.5L, 32767, -32768},    // held at the ends, not wrapped
      {1e30L, -1e30L, 32767, -32768},  //
      {Extended(NAN), 0.1L, 0, 655},   // not a number reads as the centre; 655.35
  };
  for (const auto& c : points) {
    SCOPED_TRACE(testing::Message() << double(c.x) << "," << double(c.y));
    p.SetPointValue({c.x, c.y});
    EXPECT_EQ(lowCode(p.Value), c.codeX);
    EXPECT_EQ(highCode(p.Value), c.codeY);
    const TPointValue back = p.GetPointValue();
    EXPECT_EQ(back.X, Extended(c.codeX * 10) / 65535);
    EXPECT_EQ(back.Y, Extended(c.codeY * 10) / 65535);
  }
}

TEST(DataPoint, InterpolateAndNeighbours) {
  TTimeData track(nullptr);
  TDataPoint* p0 = track.GetPoint(0);
  TDataPoint* p1 = addAt(track, 2, 0);
  EXPECT_EQ(p1->Interpolate(0.5L, 0, 1, 0), 0.25L);
  EXPECT_EQ(p1->Interpolate(2, 0, 7, 3), 7);  // at the later point
  EXPECT_EQ(p1->Interpolate(2, 2, 7, 3), 7);  // two points at the same time

  TDataPoint* prev = nullptr;
  TDataPoint* next = nullptr;
  ASSERT_TRUE(p0->GetNeighbours(prev, next));
  EXPECT_EQ(prev, nullptr);
  EXPECT_EQ(next, p1);
  prev = next = nullptr;
  ASSERT_TRUE(p1->GetNeighbours(prev, next));
  EXPECT_EQ(prev, p0);
  EXPECT_EQ(next, nullptr);
  EXPECT_FALSE(track.CurrentPoint.GetNeighbours(prev, next));  // not one of the points
}

TEST(TimeData, NewTrack) {
  TTimeData track(nullptr);
  EXPECT_EQ(track.Name, "<No name time effect>");
  EXPECT_EQ(track.Mode, 0);
  EXPECT_EQ(track.Kind, 0);
  EXPECT_TRUE(track.TrackID.isEmpty());
  EXPECT_FALSE(track.Enabled());
  ASSERT_EQ(track.Count(), 1);
  EXPECT_EQ(track.GetPoint(0)->Time, 0);
  EXPECT_TRUE(track.GetPoint(0)->IsKey);
  EXPECT_EQ(track.GetPoint(0)->Owner, &track);

  track.Name.clear();
  track.SetEnabled(true);
  EXPECT_FALSE(track.Enabled());  // a nameless track is never enabled
}

TEST(TimeData, FloatTrackBetweenTwoPoints) {
  TTimeData track(nullptr);
  addAt(track, 2, 65535);  // 0 s: 0.0, 2 s: 1.0
  struct {
    Extended t;
    int32_t value;
    bool atOrAfterLast;
  } const cases[] = {
      {0, 0, false},        {0.5L, 16384, false},  // Round(16383.75)
      {1, 32768, false},                           // Round(32767.5), half to even
      {1.5L, 49151, false},                        // Round(49151.25)
      {2, 65535, true},     {10, 65535, true},
      {-1, 0, false},  // before the first point the first value holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(double(c.t));
    EXPECT_EQ(track.UpdateCurrentPoint(c.t), c.atOrAfterLast);
    EXPECT_EQ(track.CurrentPoint.Value, c.value);
  }
  track.UpdateCurrentPoint(0.5L);
  EXPECT_EQ(track.CurrentPoint.Time, 0.5L);
  track.UpdateCurrentPoint(10);
  EXPECT_EQ(track.CurrentPoint.Time, 2);  // after the last point: the last point's time
}

TEST(TimeData, PositionTrackBlendsBothCodes) {
  TTimeData track(nullptr);
  track.Mode = tmPoint;
  track.GetPoint(0)->SetPointValue({0.5L, -0.5L});    // codes 3277, -3277
  addAt(track, 1, 0)->SetPointValue({-0.4L, 0.25L});  // codes -2621, 1638
  track.UpdateCurrentPoint(0.2L);
  // Each code a fifth of the way: 3277 - 5898 / 5 = 2097.4 and -3277 + 4915 / 5 = -2294.
  EXPECT_EQ(lowCode(track.CurrentPoint.Value), 2097);
  EXPECT_EQ(highCode(track.CurrentPoint.Value), -2294);

  // A point made between the two gets the same blend.
  TDataPoint* made = track.AddNew(0.2L);
  EXPECT_EQ(made->Value, track.CurrentPoint.Value);
}

TEST(TimeData, ColourTracksBlendEachChannel) {
  struct {
    TColor from, to;
    Extended at;
    TColor expected;
  } const cases[] = {
      {0x0000FF, 0x00FF00, 0.5L, 0x008080},   // red to green: 127.5 rounds to 128 each
      {0x0000FF, 0xFF0000, 0.5L, 0x800080},   // red to blue
      {0x102030, 0x102030, 0.3L, 0x102030},   // unchanged
      {0x000000, 0xFFFFFF, 0.25L, 0x404040},  // 63.75
      {0xFF00FF, 0x00FF00, 0.75L, 0x40BF40},  // 63.75 and 191.25
  };
  for (uint8_t mode : {uint8_t(tmColor), uint8_t(tmPick)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << int(mode) << " " << std::hex << c.from << "->" << c.to);
      TTimeData track(nullptr);
      track.Mode = mode;
      track.GetPoint(0)->Value = int32_t(c.from);
      addAt(track, 1, int32_t(c.to));
      track.UpdateCurrentPoint(c.at);
      EXPECT_EQ(TColor(track.CurrentPoint.Value), c.expected);
      EXPECT_EQ(TColor(track.AddNew(c.at)->Value), c.expected);
    }
  }
}

TEST(TimeData, TextAndFontStepFromTheLastKeyPoint) {
  TTimeData track(nullptr);
  track.Mode = tmText;
  TDataPoint* p0 = track.GetPoint(0);
  p0->Lines = QStringList{"A"};
  p0->Font.Name = "Zero";
  addAt(track, 1, 0, {"B"})->Font.Name = "One";
  addAt(track, 2, 0, {"C"}, /*key=*/false)->Font.Name = "Hidden";
  addAt(track, 3, 0, {"D"})->Font.Name = "Three";
  addAt(track, 4, 0, {"E"}, /*key=*/false)->Font.Name = "Last";
  struct {
    Extended t;
    const char* text;
    const char* font;
  } const cases[] = {
      {0, "A", "Zero"},
      {0.5L, "A", "Zero"},
      {1, "B", "One"},
      {2.5L, "B", "One"},  // a point that is not a key lends nothing
      {3.5L, "D", "Three"},
      {4, "E", "Last"},  // at and after the last point: the last point's, key
                         // or not
      {9, "E", "Last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(double(c.t));
    track.UpdateCurrentPoint(c.t);
    EXPECT_EQ(track.CurrentPoint.Lines, QStringList{c.text});
    EXPECT_EQ(track.CurrentPoint.Font.Name, c.font);
  }

  // With no key point before the time: no text and the default font.
  p0->IsKey = false;
  track.UpdateCurrentPoint(0.5L);
  EXPECT_TRUE(track.CurrentPoint.Lines.isEmpty());
  EXPECT_EQ(track.CurrentPoint.Font.Name, TFontInfo().Name);
  EXPECT_TRUE(track.AddNew(0.5L)->Lines.isEmpty());
}

TEST(TimeData, SinglePointTrack) {
  TTimeData track(nullptr);
  TDataPoint* p0 = track.GetPoint(0);
  p0->SetFloatValue(0.5L);
  p0->Lines = QStringList{"hello"};
  p0->Font.Size = 30;
  for (Extended t : {0.0L, 1.0L, 100.0L}) {
    EXPECT_TRUE(track.UpdateCurrentPoint(t));
    EXPECT_EQ(track.CurrentPoint.Value, p0->Value);
    EXPECT_EQ(track.CurrentPoint.Lines, p0->Lines);
    EXPECT_EQ(track.CurrentPoint.Font.Size, 30);
  }
  TDataPoint* made = track.AddNew(3);
  ASSERT_EQ(track.Count(), 2);
  EXPECT_EQ(track.GetPoint(1), made);
  EXPECT_EQ(made->Time, 3);
  EXPECT_EQ(made->Value, p0->Value);
  EXPECT_EQ(made->Font.Size, 30);
  EXPECT_TRUE(made->Lines.isEmpty());
  EXPECT_TRUE(made->IsKey);
}

TEST(TimeData, StaysSortedByTime) {
  TTimeData track(nullptr);
  addAt(track, 2, 0);
  addAt(track, 4, 0);
  const auto times = [&] {
    QList<double> out;
    for (int i = 0; i < track.Count(); ++i) out.append(double(track.GetPoint(i)->Time));
    return out;
  };
  track.AddNew(3);
  track.AddNew(1);
  track.AddNew(5);
  track.AddNew(-2);  // nothing goes before the first point
  EXPECT_EQ(times(), (QList<double>{0, 0, 1, 2, 3, 4, 5}));

  // Moving a point holds it between its neighbours; the first point never moves.
  track.GetPoint(3)->SetTime(9);
  track.GetPoint(4)->SetTime(-1);
  track.GetPoint(0)->SetTime(0.5L);
  EXPECT_EQ(times(), (QList<double>{0, 0, 1, 3, 3, 4, 5}));
  track.GetPoint(6)->SetTime(50);  // the last point may move on freely
  EXPECT_EQ(track.GetPoint(6)->Time, 50);

  EXPECT_EQ(track.FindPointAt(4), track.GetPoint(5));
  EXPECT_EQ(track.FindPointAt(0), track.GetPoint(0));
  EXPECT_EQ(track.FindPointAt(4.5L), nullptr);

  // The first point is never deleted; another track's point is not ours to delete.
  EXPECT_FALSE(track.DeletePoint(track.GetPoint(0)));
  TTimeData other(nullptr);
  EXPECT_FALSE(track.DeletePoint(other.GetPoint(0)));
  EXPECT_TRUE(track.DeletePoint(track.GetPoint(1)));
  EXPECT_EQ(track.Count(), 6);
}

TEST(TimeData, AddNewBetweenPoints) {
  TTimeData track(nullptr);
  TDataPoint* p0 = track.GetPoint(0);
  p0->Lines = QStringList{"first"};
  p0->Font.Color = clBlue;
  addAt(track, 2, 65535, {"second"});
  TDataPoint* made = track.AddNew(0.5L);
  EXPECT_EQ(track.IndexOf(made), 1);
  EXPECT_EQ(made->Time, 0.5L);
  EXPECT_EQ(made->Value, 16384);
  EXPECT_EQ(made->Lines, QStringList{"first"});
  EXPECT_EQ(made->Font.Color, clBlue);
}

TEST(TimeData, DeriveValue) {
  TTimeData track(nullptr);
  TDataPoint* p0 = track.GetPoint(0);
  p0->SetFloatValue(0.5L);
  TDataPoint* p1 = addAt(track, 1, 7);
  TDataPoint* p2 = addAt(track, 4, 65535);
  // The blend at 1 s between 32768 (0 s) and 65535 (4 s): 32768 + 32767 / 4 = 40959.75.
  struct {
    TDataPoint* point;
    uint8_t mode;
    bool result;
    int32_t value;
  } const cases[] = {
      {p1, 0, true, 0},      {p1, 1, true, 32768},   // a copy of the previous value
      {p0, 1, false, 32768},                         // the first point has none
      {p1, 2, true, 40960},  {p2, 2, false, 65535},  // no next point
      {p1, 9, true, 40960},                          // another mode changes nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.point->DeriveValue(c.mode), c.result) << int(c.mode);
    EXPECT_EQ(c.point->Value, c.value) << int(c.mode);
  }
}

TEST(TimeData, EmptyTrackIsReported) {
  TTimeData track(nullptr);
  track.Clear();
  ScopedScriptedUi scripted;
  QStringList reported;
  const auto readReport = [&](QDialog& dlg) {
    reported << dlg.findChild<QLabel*>("lbErrorMsg")->text();
    return int(QDialog::Accepted);
  };
  scripted->modalHandlers = {readReport, readReport};
  EXPECT_THROW(track.UpdateCurrentPoint(0), EAbort);
  EXPECT_THROW(track.AddNew(0), EAbort);
  EXPECT_EQ(reported,
            (QStringList{"TTimeData.UpdateCurrentPoint: no data", "TTimeData.AddNew: no data"}));
  EXPECT_EQ(track.Count(), 0);
}

TEST(TimeDataSet, DeclaringTracks) {
  TTimeDataSet set;
  fillTracks(set);
  EXPECT_FALSE(set.HasEnabledTrack());
  EXPECT_EQ(set.FindByKind(pkLevel), nullptr);  // disabled tracks are not found by kind
  EXPECT_EQ(set.FindById("{SIZE}"), set.GetTrack(2));
  EXPECT_EQ(set.FindById("{NONE}"), nullptr);
  EXPECT_EQ(set.GetTrack(0)->Flag, 1);
  EXPECT_EQ(set.GetTrack(1)->Mode, tmFloat);

  TTimeData* level = set.EnableTrack(pkLevel, "Opacity level");
  EXPECT_EQ(level, set.GetTrack(1));
  EXPECT_TRUE(level->Enabled());
  EXPECT_EQ(level->Name, "Opacity level");
  EXPECT_EQ(set.EnableTrack(pkText, "")->Name, "Text");  // an empty caption keeps the name
  EXPECT_EQ(set.EnableTrack(42, "x"), nullptr);
  EXPECT_EQ(set.FindByKind(pkLevel), level);
  EXPECT_EQ(set.GetEnabledTrack(0), level);
  EXPECT_EQ(set.GetEnabledTrack(1), set.GetTrack(3));
  EXPECT_EQ(set.GetEnabledTrack(2), nullptr);

  // "*" hides a track for good: it has no name to be enabled with.
  set.EnableTrack(pkSize, "*");
  set.EnableTrack(pkSize, "");
  EXPECT_TRUE(set.GetTrack(2)->Name.isEmpty());
  EXPECT_FALSE(set.GetTrack(2)->Enabled());
  set.EnableTrack(pkLevel, "*");
  EXPECT_FALSE(level->Enabled());
  EXPECT_TRUE(set.HasEnabledTrack());
}

TEST(TimeDataSet, SetTimeMovesEveryTrack) {
  TTimeDataSet set;
  fillTracks(set);
  addAt(trackOf(set, pkLevel), 2, 65535);
  addAt(trackOf(set, pkSize), 1, -65535);
  set.SetTime(0.5L);  // enabled or not
  EXPECT_EQ(set.CurrentTime, 0.5L);
  EXPECT_EQ(trackOf(set, pkLevel).CurrentPoint.Value, 16384);
  EXPECT_EQ(trackOf(set, pkSize).CurrentPoint.Value, -32768);  // Round(-32767.5)
  EXPECT_EQ(trackOf(set, pkFont).CurrentPoint.Time, 0);
}

TEST(TimeDataSet, StreamBytes) {
  TTimeDataSet set;
  set.AddTrack({"{ID}", "Level", tmFloat, pkLevel, 0});
  const QByteArray font = written([](TWriter& w) { TFontInfo().WriteData(w); });
  const QByteArray expected = QByteArray::fromHex(
                                  "0201"
                                  "0201"
                                  "0604") +
                              "{ID}" +
                              QByteArray::fromHex(
                                  "0201"
                                  "0201") +
                              QByteArray::fromHex(
                                  "0201"
                                  "0500000000000000000000"
                                  "0200"
                                  "09") +
                              font + QByteArray::fromHex("0200");
  EXPECT_EQ(setBytes(set).toHex(), expected.toHex());
}

TEST(TimeDataSet, RoundTripIsByteIdentical) {
  TTimeDataSet set;
  fillTracks(set);
  TTimeData& text = trackOf(set, pkText);
  text.GetPoint(0)->Lines = QStringList{"Première ligne", "", QString(300, 'x')};
  TDataPoint* p = addAt(text, 1.25L, 0, {"second"}, /*key=*/false);
  p->Font.Name = "Courier";
  p->Font.Style = fsBold | fsItalic;
  p->Font.ExtraFloat = 2.5L;
  trackOf(set, pkPosition).GetPoint(0)->SetPointValue({-0.25L, 0.4L});
  addAt(trackOf(set, pkPosition), 1e-3L, 0)->SetPointValue({4.9L, -4.9L});
  addAt(trackOf(set, pkColor), 7, int32_t(0x00123456));
  addAt(trackOf(set, pkLevel), 3, -70000);
  addAt(trackOf(set, pkLevel), 100000.5L, 2147483647);
  const QByteArray first = setBytes(set);

  TTimeDataSet back;
  fillTracks(back);
  readFrom(first, [&](TReader& r) { back.ReadData(r); });
  EXPECT_EQ(setBytes(back).toHex(), first.toHex());
  for (int i = 0; i < back.Count(); ++i) EXPECT_TRUE(back.GetTrack(i)->Loaded);
  EXPECT_EQ(trackOf(back, pkText).GetPoint(0)->Lines, text.GetPoint(0)->Lines);
  EXPECT_FALSE(trackOf(back, pkText).GetPoint(1)->IsKey);
  EXPECT_EQ(trackOf(back, pkText).GetPoint(1)->Owner, &trackOf(back, pkText));
}

TEST(TimeDataSet, ReadingKnownUnknownAndMissingTracks) {
  TTimeDataSet stored;
  stored.AddTrack({"{UNKNOWN}", "x", tmFloat, pkLevel, 0});
  addAt(*stored.GetTrack(0), 1, 5);
  stored.AddTrack({"{SIZE}", "Sizing", tmFloat, pkSize, 0});
  addAt(*stored.GetTrack(1), 2, 6);
  addAt(*stored.GetTrack(1), 3, 7);
  const QByteArray bytes = setBytes(stored);

  TTimeDataSet set;
  fillTracks(set);
  addAt(trackOf(set, pkLevel), 4, 9);  // a track the stream does not name keeps its points
  addAt(trackOf(set, pkSize), 8, 9);   // a named one loses its own
  readFrom(bytes, [&](TReader& r) { set.ReadData(r); });
  EXPECT_EQ(set.Count(), 7);
  EXPECT_EQ(trackOf(set, pkLevel).Count(), 2);
  EXPECT_FALSE(trackOf(set, pkLevel).Loaded);
  TTimeData& size = trackOf(set, pkSize);
  EXPECT_TRUE(size.Loaded);
  ASSERT_EQ(size.Count(), 3);
  EXPECT_EQ(size.GetPoint(2)->Value, 7);
}

TEST(TimeDataSet, StoredPointsAreRepaired) {
  // A track stored without points, and one stored out of time order.
  const QByteArray font = written([](TWriter& w) { TFontInfo().WriteData(w); });
  const auto point = [&](int t, int v) {
    return written([&](TWriter& w) {
             w.WriteInteger(1);
             w.WriteFloat(t);
             w.WriteInteger(v);
             w.WriteBoolean(true);
           }) +
           font + QByteArray::fromHex("0200");
  };
  const QByteArray bytes =
      written([](TWriter& w) {
        w.WriteInteger(1);
        w.WriteInteger(2);
        w.WriteString("{LEVEL}");
        w.WriteInteger(1);
        w.WriteInteger(0);
        w.WriteString("{SIZE}" + QString(300, 'z'));  // ids are compared by their first 255
        w.WriteInteger(1);
        w.WriteInteger(3);
      }) +
      point(0, 1) + point(5, 2) + point(2, 3);
  TTimeDataSet set;
  fillTracks(set);
  trackOf(set, pkSize).TrackID = "{SIZE}" + QString(249, 'z');
  readFrom(bytes, [&](TReader& r) { set.ReadData(r); });
  TTimeData& level = trackOf(set, pkLevel);
  ASSERT_EQ(level.Count(), 1);
  EXPECT_EQ(level.GetPoint(0)->Time, 0);
  EXPECT_EQ(level.GetPoint(0)->Value, 0);
  EXPECT_TRUE(level.Loaded);
  TTimeData& size = trackOf(set, pkSize);
  ASSERT_EQ(size.Count(), 3);
  EXPECT_EQ(size.GetPoint(1)->Time, 2);
  EXPECT_EQ(size.GetPoint(2)->Time, 5);
  EXPECT_EQ(size.GetPoint(2)->Value, 2);
}

TEST(TimeDataSet, DamagedStreamsFailCleanly) {
  TTimeDataSet source;
  fillTracks(source);
  addAt(trackOf(source, pkText), 1, 0, {"one", "two"});
  addAt(trackOf(source, pkLevel), 2, 100);
  const QByteArray good = setBytes(source);

  TTimeDataSet set;
  fillTracks(set);
  addAt(trackOf(set, pkText), 3, 0, {"kept"});
  const QByteArray before = setBytes(set);

  // Cut short at every length: an error, and every track as it was before.
  for (int n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(readFrom(good.left(n), [&](TReader& r) { set.ReadData(r); }), EReadError);
    ASSERT_EQ(setBytes(set), before);
  }

  // Counts no file of this size could hold, and times that are not numbers.
  const auto header = [](int32_t tracks) {
    return written([&](TWriter& w) {
      w.WriteInteger(1);
      w.WriteInteger(tracks);
    });
  };
  const auto track = [&](int32_t points) {
    return written([&](TWriter& w) {
      w.WriteInteger(1);
      w.WriteInteger(2);
      w.WriteString("{TEXT}");
      w.WriteInteger(1);
      w.WriteInteger(points);
    });
  };
  const QByteArray onePointHead = written([](TWriter& w) {
    w.WriteInteger(1);
    w.WriteInteger(1);
    w.WriteString("{TEXT}");
    w.WriteInteger(1);
    w.WriteInteger(1);
    w.WriteInteger(1);
  });
  const QByteArray fontBytes = written([](TWriter& w) { TFontInfo().WriteData(w); });
  const auto pointWith = [&](Extended t, int32_t lines) {
    return onePointHead + written([&](TWriter& w) {
             w.WriteFloat(t);
             w.WriteInteger(0);
             w.WriteBoolean(true);
           }) +
           fontBytes + written([&](TWriter& w) { w.WriteInteger(lines); });
  };
  {
    TTimeDataSet scratch;  // the fixture itself is sound
    fillTracks(scratch);
    readFrom(pointWith(1, 0), [&](TReader& r) { scratch.ReadData(r); });
    readFrom(track(0), [&](TReader& r) { EXPECT_THROW(scratch.ReadData(r), EReadError); });
    EXPECT_EQ(trackOf(scratch, pkText).Count(), 1);
  }
  const QByteArray damaged[] = {
      header(0x7FFFFFFF),
      header(-1),
      track(0x7FFFFFFF) + QByteArray(100, '\0'),
      track(-5),
      pointWith(1, 0x7FFFFFFF),
      pointWith(1, -1),
      pointWith(Extended(NAN), 0),
      pointWith(Extended(INFINITY), 0),
  };
  for (const QByteArray& bytes : damaged) {
    SCOPED_TRACE(bytes.toHex().toStdString());
    EXPECT_THROW(readFrom(bytes, [&](TReader& r) { set.ReadData(r); }), EReadError);
    EXPECT_EQ(setBytes(set), before);
  }
}

// Tracks of a table's templates are made only when asked for: until then a set holds no track
// object at all, yet it writes, reads, enables and answers exactly as a set of made tracks.
TEST(TimeDataSet, TracksNotMadeYetBehaveAsMadeOnes) {
  const auto lazy = [](TTimeDataSet& set) {
    for (const auto& t : kTrackTemplates) set.AddDefaultTrack(t);
  };
  TTimeDataSet made, waiting;
  fillTracks(made);
  lazy(waiting);
  EXPECT_EQ(waiting.Count(), 7);
  EXPECT_EQ(waiting.TrackKind(1), pkLevel);
  EXPECT_EQ(setBytes(waiting).toHex(), setBytes(made).toHex());
  EXPECT_FALSE(waiting.HasEnabledTrack());
  EXPECT_EQ(waiting.FindByKind(pkLevel), nullptr);
  EXPECT_EQ(waiting.GetEnabledTrack(0), nullptr);

  // A track made after the time was set has the current point of that time.
  made.SetTime(1.5L);
  waiting.SetTime(1.5L);
  TTimeData* level = waiting.EnableTrack(pkLevel, QStringLiteral("Volume"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->CurrentPoint.Time, trackOf(made, pkLevel).CurrentPoint.Time);
  EXPECT_EQ(level->CurrentPoint.Value, trackOf(made, pkLevel).CurrentPoint.Value);
  EXPECT_EQ(level->Name, QStringLiteral("Volume"));
  EXPECT_EQ(waiting.FindByKind(pkLevel), level);
  EXPECT_EQ(waiting.GetEnabledTrack(0), level);
  EXPECT_EQ(level->Owner, &waiting);
  made.EnableTrack(pkLevel, QStringLiteral("Volume"));
  EXPECT_EQ(setBytes(waiting).toHex(), setBytes(made).toHex());

  // Reading: stored default tracks stay unmade (yet read back as read), a changed one is made.
  TTimeDataSet source;
  fillTracks(source);
  addAt(trackOf(source, pkColor), 1, 0x123456);
  const QByteArray bytes = setBytes(source);
  TTimeDataSet back;
  lazy(back);
  readFrom(bytes, [&](TReader& r) { back.ReadData(r); });
  EXPECT_EQ(setBytes(back).toHex(), bytes.toHex());
  for (int i = 0; i < back.Count(); ++i) {
    SCOPED_TRACE(i);
    TTimeData* t = back.GetTrack(i);
    EXPECT_TRUE(t->Loaded);
    EXPECT_EQ(t->LoadedVersion, 1);
    EXPECT_EQ(t->GetPoint(0)->LoadedVersion, 1);
    EXPECT_EQ(t->GetPoint(0)->Font.LoadedVersion, 1);
  }
  EXPECT_EQ(trackOf(back, pkColor).Count(), 2);

  // A stored default point whose time is -0 is no default: its bytes come back as they were.
  TTimeDataSet negative;
  fillTracks(negative);
  trackOf(negative, pkSize).GetPoint(0)->Time = -0.0L;
  const QByteArray signedZero = setBytes(negative);
  TTimeDataSet again;
  lazy(again);
  readFrom(signedZero, [&](TReader& r) { again.ReadData(r); });
  EXPECT_EQ(setBytes(again).toHex(), signedZero.toHex());
}
