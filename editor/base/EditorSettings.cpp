#include "editor/base/EditorSettings.h"

#include "media/MyCommonParams.h"

namespace kv {

QString ReadInstallationGuid(TMyRegistry& store) {
  QString guid = store.ReadString(kSecMain, kValGuid, QString());
  if (guid.isEmpty()) {
    guid = NewGuidText();
    store.WriteString(kSecMain, kValGuid, guid);
  }
  return guid;
}

TColor ReadVideoBackground(TMyRegistry& store) {
  // Only the colour bytes: a damaged value must not carry bits a colour does not have.
  return TColor(store.ReadInteger(kSecPreference, kValVideoBackground,
                                  int32_t(kDefaultVideoBackground))) &
         0x00FFFFFF;
}

bool ReadAutoUpdateCheck(TMyRegistry& store) {
  return store.ReadBool(kSecPreference, kValAutoUpdateCheck, true);
}

QString ReadWebsite(TMyRegistry& store) {
  return store.ReadString(kSecUpdate, kValWebsite, kDefaultWebsite);
}

QString ReadDownloadURL(TMyRegistry& store) {
  return store.ReadString(kSecUpdate, kValDownloadURL, kDefaultWebsite);
}

}  // namespace kv
