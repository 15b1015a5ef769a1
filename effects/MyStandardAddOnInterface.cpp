/*
 * Default provider bodies: every query reports nothing offered, so a provider without overrides
 * lists and creates no effects.
 */
#include "effects/MyStandardAddOnInterface.h"

namespace kv {

bool TAddOnInterface::GetObjectIDs(QStringList&) {
  return false;
}

QString TAddOnInterface::GetObjectName(const QString&) {
  return QString();
}

TAddOnKind TAddOnInterface::GetObjectKind(const QString&) {
  return akNone;
}

std::unique_ptr<TCustomAddOn> TAddOnInterface::CreateObject(TAddOnBridge*) {
  return nullptr;
}

}  // namespace kv
