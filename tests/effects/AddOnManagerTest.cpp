/*
 * Checks the effect catalogue behind the add-on manager against its own table kAddOnCatalogue:
 * which entries are offered and in what order, how effects are created from a bridge's ID, how
 * kinds are found from ID fragments, and how unknown IDs are reported. Reports are checked through
 * the scripted UI, which records each shown message and counts message pumps. Each effect is built
 * on a fresh kvtest::EffectHost, whose bridge carries the ID that picks the class.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "common/EffectHost.h"
#include "effects/MyAddOnManager.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

// Runs f, expecting the catalogue to report `message` and end the operation.
ScriptedUi& scripted() {
  // Gives the tests the scripted UI's record of shown messages and its pump counter.
  return static_cast<ScriptedUi&>(ui());
}

template <typename F>
void expectReport(F f, const QString& message) {
  // Counting before the call lets the check require exactly one new message, not just any matching
  // one.
  const qsizetype before = scripted().shown.size();
  EXPECT_THROW(f(), EAbort) << message.toStdString();
  ASSERT_EQ(scripted().shown.size(), before + 1);
  EXPECT_EQ(scripted().shown.last(), message);
}

QString id(int index) {
  // Indexes the catalogue table directly, so the same index names the same entry as in
  // kAddOnCatalogue.
  return QString::fromLatin1(kAddOnCatalogue[size_t(index)].ID);
}

}  // namespace

TEST(AddOnManager, OffersTheTwentyFourEffectsInCatalogueOrder) {
  TAddOnManager manager;
  QList<TAddOnListItem> items{{"stale", nullptr}};
  // The stale item must be gone afterwards: the list is refilled, not appended to.
  ASSERT_TRUE(manager.FillList(items));
  ASSERT_EQ(items.size(), 24);
  EXPECT_EQ(items.first().Name, "Still image overlay");
  EXPECT_EQ(items.last().Name, "Freeze");
  // at advances only for offered entries, so items, IDs() and the offered rows of the catalogue
  // stay in step.
  int at = 0;
  for (const TAddOnCatalogueEntry& e : kAddOnCatalogue) {
    if (!e.Offered) continue;
    EXPECT_EQ(items[at].Name, e.Name);
    ASSERT_NE(items[at].Info, nullptr);
    EXPECT_EQ(items[at].Info->ID, e.ID);
    EXPECT_EQ(items[at].Info->GetKind(), e.Kind);
    EXPECT_EQ(manager.IDs()[at], e.ID);
    ++at;
  }
  manager.RebuildInfos();
  EXPECT_EQ(manager.IDs().size(), 24);
  // Every GUID is distinct, braced and upper case.
  QSet<QString> seen;
  for (const TAddOnCatalogueEntry& e : kAddOnCatalogue) {
    const QString g = e.ID;
    // 38 is the 36 characters of a GUID plus its two braces.
    EXPECT_TRUE(g.size() == 38 && g.startsWith('{') && g.endsWith('}') && g == g.toUpper()) << e.ID;
    seen.insert(g);
  }
  // Set size equal to the full catalogue size means no two entries, offered or not, share a GUID.
  EXPECT_EQ(seen.size(), kAddOnCatalogueSize);
}

TEST(AddOnManager, CreatesOnlyOfferedEffectsByExactGuid) {
  const struct {
    QString id;
    const char* name;  // nullptr: no effect
  } cases[] = {
      {"{CFC5BE01-FB37-46F9-9A26-E4143B9D7818}", "Blur filter"},
      {"{7602E471-A8CA-46B2-B869-8AF956428110}", "Horizontal slide"},
      {"{4CF7E401-D89D-4E03-B5EC-AC56CDAFACE4}", "Freeze"},
      {"{DB6B2B3F-5270-4B7F-B211-25447DAB71F1}", nullptr},  // opening eyes: not offered
      {"{C4E3FBC0-F900-11D6-A6C2-0050DA5016A5}", nullptr},  // dissolve: not offered
      {"{cfc5be01-fb37-46f9-9a26-e4143b9d7818}", nullptr},  // lower case is another GUID
      {"CFC5BE01-FB37-46F9-9A26-E4143B9D7818", nullptr},    // without braces
      {"", nullptr},
  };
  TAddOnManager manager;
  for (const auto& tc : cases) {
    kvtest::EffectHost host;
    host.bridge.AddOnID = tc.id;
    // A fresh host per case, so no bridge state carries over between IDs.
    std::unique_ptr<TCustomAddOn> effect = manager.CreateAddOn(&host.bridge);
    if (!tc.name) {
      EXPECT_EQ(effect, nullptr) << tc.id.toStdString();
      continue;
    }
    ASSERT_NE(effect, nullptr) << tc.name;
    EXPECT_EQ(effect->Name, tc.name);
    EXPECT_EQ(effect->Bridge, &host.bridge);
    EXPECT_EQ(effect->GetAddOnID(), tc.id);
  }
  // A missing bridge yields no effect rather than a failure.
  EXPECT_EQ(manager.CreateAddOn(nullptr), nullptr);
}

// Every class the catalogue names is built, offered or not, and is of its entry's kind.
TEST(AddOnManager, CatalogueCreatesEveryFilterAndTransitionClass) {
  TStandardAddOnInterface catalogue;
  // Entries from index 14 on are the transitions and filters; lower indices are overlays, which
  // this loop skips.
  for (int i = 14; i < kAddOnCatalogueSize; ++i) {
    kvtest::EffectHost host;
    host.bridge.AddOnID = id(i);
    std::unique_ptr<TCustomAddOn> effect = catalogue.CreateObject(&host.bridge);
    ASSERT_NE(effect, nullptr) << kAddOnCatalogue[size_t(i)].Name;
    if (kAddOnCatalogue[size_t(i)].Kind == akFilter)
      EXPECT_NE(dynamic_cast<TCustomFilter*>(effect.get()), nullptr) << i;
    else
      EXPECT_NE(dynamic_cast<TCustomTransition*>(effect.get()), nullptr) << i;
    EXPECT_EQ(catalogue.GetObjectName(id(i)), kAddOnCatalogue[size_t(i)].Name);
  }
}

TEST(AddOnManager, KindsByFragmentAndReportsOfUnknownIds) {
  TStandardAddOnInterface catalogue;
  const struct {
    QString fragment;
    TAddOnKind kind;
  } kinds[] = {
      {id(0), akOverlay},      {id(13), akOverlay},    {id(14), akTransition},
      {id(18), akTransition},  {id(19), akFilter},     {id(35), akFilter},
      {"4C6A329F", akOverlay}, {"CFC5BE01", akFilter}, {"F900-11D6", akTransition},
      {"{", akOverlay},  // every GUID holds it: the overlays come first
  };
  // Fragments match by substring and the first entry in catalogue order wins: "{" is in every ID,
  // so it finds entry 0, an overlay.
  for (const auto& tc : kinds)
    EXPECT_EQ(catalogue.GetObjectKind(tc.fragment), tc.kind) << tc.fragment.toStdString();

  // The report is the fixed text with the fragment appended and no separator; an empty fragment
  // leaves the text alone.
  expectReport([&] { catalogue.GetObjectKind(QString()); }, "GetObjectName: ID unknown");
  expectReport([&] { catalogue.GetObjectKind("cfc5be01"); }, "GetObjectName: ID unknowncfc5be01");
  expectReport([&] { catalogue.GetObjectKind("}{"); }, "GetObjectName: ID unknown}{");
  expectReport([&] { catalogue.GetObjectName("CFC5BE01"); }, "GetObjectName: ID unknownCFC5BE01");
  kvtest::EffectHost host;
  host.bridge.AddOnID = id(13);  // "Shapes" has no class
  expectReport([&] { catalogue.CreateObject(&host.bridge); },
               "CreateObject: Index unknown" + id(13));
  host.bridge.AddOnID = "{nothing}";
  expectReport([&] { catalogue.CreateObject(&host.bridge); },
               "CreateObject: Index unknown{nothing}");
}

// Every filter and transition leaves a nil or empty frame alone and never pumps messages.
TEST(AddOnManager, NilAndEmptyFramesAreLeftAlone) {
  // Pumps are counted before any effect runs, so the final check proves none of them pumped
  // messages.
  const int pumps = scripted().pumps;
  TStandardAddOnInterface catalogue;
  for (int i = 14; i < kAddOnCatalogueSize; ++i) {
    kvtest::EffectHost host;
    host.params.Level = 0.5L;
    host.bridge.AddOnID = id(i);
    std::unique_ptr<TCustomAddOn> effect = catalogue.CreateObject(&host.bridge);
    // Prepare(30) runs before any frame is set, as it would before real frames.
    effect->Prepare(30);
    TBitmap empty, from(4, 4), to(4, 4);
    // Each effect sees both a null frame and an empty bitmap.
    for (TBitmap* frame : {static_cast<TBitmap*>(nullptr), &empty}) {
      effect->Frame = frame;
      if (auto* f = dynamic_cast<TCustomFilter*>(effect.get())) {
        // Filters are applied at two positions, both of which must report success.
        EXPECT_TRUE(f->Apply(0, 0)) << i;
        EXPECT_TRUE(f->Apply(1, 1)) << i;
      } else {
        // Transitions get real 4 x 4 source frames while their own Frame is null or empty.
        EXPECT_TRUE(static_cast<TCustomTransition*>(effect.get())->Execute(&from, &to, 0.5L));
      }
      EXPECT_TRUE(empty.empty());
    }
  }
  EXPECT_EQ(scripted().pumps, pumps);
}
