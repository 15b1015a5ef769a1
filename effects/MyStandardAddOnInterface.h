#pragma once
// The provider of effects: a catalogue of effect classes identified by braced GUID texts, through
// which the add-on manager lists and creates effects.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "effects/MyCustomAddOn.h"

namespace kv {

enum TAddOnKind : uint8_t {
  akNone = 0,
  akOverlay = 1,
  akFilter = 2,
  akTransition = 3,
};

// The abstract provider; the base offers nothing.
class TAddOnInterface {
 public:
  TAddOnInterface() = default;
  virtual ~TAddOnInterface() = default;
  TAddOnInterface(const TAddOnInterface&) = delete;
  TAddOnInterface& operator=(const TAddOnInterface&) = delete;

  // Lists the GUID texts of the offered effects; False when there are none.
  virtual bool GetObjectIDs(QStringList& list);
  virtual QString GetObjectName(const QString& id);     // empty for an unknown id
  virtual TAddOnKind GetObjectKind(const QString& id);  // akNone for an unknown id
  // Creates the effect named by bridge->AddOnID on that bridge; nullptr when not offered.
  virtual std::unique_ptr<TCustomAddOn> CreateObject(TAddOnBridge* bridge);
};

}  // namespace kv
