#pragma once
// The effect catalogue and the add-on manager. Effects are known by braced upper-case GUID texts,
// compared exactly; project files name their effects by them. The catalogue (the standard
// provider) knows the 36 built-in effects and offers 24 of them; the manager lists the offered
// effects of its providers and creates an effect for a node from the GUID in the node's bridge.
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

#include "effects/MyCustomAddOn.h"
#include "effects/MyStandardAddOnInterface.h"

namespace kv {

struct TAddOnCatalogueEntry {
  const char* ID;
  const char* Name;
  TAddOnClass Class;  // nullptr: this build cannot create it
  TAddOnKind Kind;
  bool Offered;
};

constexpr int kAddOnCatalogueSize = 36;
// In catalogue order: overlays 0 .. 13, transitions 14 .. 18, filters 19 .. 35.
extern const std::array<TAddOnCatalogueEntry, kAddOnCatalogueSize> kAddOnCatalogue;

// The built-in effects. Unknown IDs are reported ("GetObjectName: ID unknown" or
// "CreateObject: Index unknown" followed by the ID), which ends the current operation.
class TStandardAddOnInterface : public TAddOnInterface {
 public:
  // The 24 offered GUIDs in catalogue order (the list is cleared first); True.
  bool GetObjectIDs(QStringList& list) override;
  // The name of the entry with exactly this GUID.
  QString GetObjectName(const QString& id) override;
  // The kind of the group (overlays, transitions, filters) one of whose GUIDs contains id; an
  // empty id matches none.
  TAddOnKind GetObjectKind(const QString& id) override;
  // A new effect of the class of the entry with exactly bridge->AddOnID, offered or not.
  std::unique_ptr<TCustomAddOn> CreateObject(TAddOnBridge* bridge) override;
};

// One offered effect and the provider that offers it.
class TAddOnInfo {
 public:
  TAddOnInfo(TAddOnInterface* interface, const QString& id) : ID(id), Interface(interface) {}
  QString ID;
  TAddOnInterface* Interface;  // not owned
  QString GetName() const;     // at most 255 characters
  TAddOnKind GetKind() const;
};

// A line of FillList: the effect's name and its info.
struct TAddOnListItem {
  QString Name;
  TAddOnInfo* Info;
};

class TAddOnManager {
 public:
  // Registers the standard provider and lists its offered effects.
  TAddOnManager();
  ~TAddOnManager();
  TAddOnManager(const TAddOnManager&) = delete;
  TAddOnManager& operator=(const TAddOnManager&) = delete;

  // Lists the offered effects of every provider again, in provider order.
  void RebuildInfos();
  // Replaces items with the offered effects in order; True.
  bool FillList(QList<TAddOnListItem>& items) const;
  // Creates the offered effect whose GUID equals bridge->AddOnID and gives it its catalogue name;
  // nullptr when no offered effect has that GUID.
  std::unique_ptr<TCustomAddOn> CreateAddOn(TAddOnBridge* bridge);
  // The offered GUIDs in order.
  const QStringList& IDs() const { return ids_; }

 private:
  void ClearInfos();
  void RegisterStandardInterface();

  QStringList ids_;
  std::vector<std::unique_ptr<TAddOnInfo>> infos_;  // parallel to ids_
  std::vector<std::unique_ptr<TAddOnInterface>> interfaces_;
};

}  // namespace kv
