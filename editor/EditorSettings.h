#pragma once
// The main window's settings in the store: where each lives and what it is when absent.
#include <QString>

#include "media/MyRegistry.h"
#include "platform/KvTypes.h"

namespace kv {

inline const QString kSecMain = QStringLiteral("Main");
inline const QString kSecPreference = QStringLiteral("Preference");
inline const QString kSecRecents = QStringLiteral("Recents");

inline const QString kValGuid = QStringLiteral("GUID");
inline const QString kValAutoUpdateCheck = QStringLiteral("Automatic update check");
inline const QString kValVideoBackground = QStringLiteral("Video Background Color");
inline const QString kValProjectFile = QStringLiteral("ProjectFile");
inline const QString kValWaveFile = QStringLiteral("WaveFile");

// The display panel's colour as designed.
constexpr TColor kDefaultVideoBackground = 0x00462300;

// The braced GUID text of this installation; made and written the first time it is asked for.
QString ReadInstallationGuid(TMyRegistry& store);
TColor ReadVideoBackground(TMyRegistry& store);
bool ReadAutoUpdateCheck(TMyRegistry& store);

}  // namespace kv
