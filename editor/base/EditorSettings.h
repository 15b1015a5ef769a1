#pragma once
// The main window's settings in the store: where each lives and what it is when absent.
#include <QString>

#include "media/MyRegistry.h"
#include "platform/KvTypes.h"

namespace kv {

// The program as it names itself to its web site and in its About box.
inline const QString kProductName = QStringLiteral("Kinovanta");
inline const QString kProgramVersion = QStringLiteral("1.63");

inline const QString kSecMain = QStringLiteral("Main");
inline const QString kSecPreference = QStringLiteral("Preference");
inline const QString kSecRecents = QStringLiteral("Recents");
inline const QString kSecUpdate = QStringLiteral("Update");

inline const QString kValGuid = QStringLiteral("GUID");
inline const QString kValAutoUpdateCheck = QStringLiteral("Automatic update check");
inline const QString kValVideoBackground = QStringLiteral("Video Background Color");
inline const QString kValProjectFile = QStringLiteral("ProjectFile");
inline const QString kValWaveFile = QStringLiteral("WaveFile");
inline const QString kValMovieFile = QStringLiteral("MovieFile");
inline const QString kValSoundFile = QStringLiteral("SoundFile");
inline const QString kValOutputFile = QStringLiteral("OutputFile");
inline const QString kValWebsite = QStringLiteral("Website");
inline const QString kValDownloadURL = QStringLiteral("DownloadURL");
// A date-time outside any section: when the update check last had an answer.
inline const QString kValLastUpdateCheck = QStringLiteral("Last update check");

// The product's web site: where the update check asks and what "Website" opens by default.
inline const QString kDefaultWebsite = QStringLiteral("https://www.kinovanta.example");

// The display panel's colour as designed.
constexpr TColor kDefaultVideoBackground = 0x00462300;

// The braced GUID text of this installation; made and written the first time it is asked for.
QString ReadInstallationGuid(TMyRegistry& store);
TColor ReadVideoBackground(TMyRegistry& store);
bool ReadAutoUpdateCheck(TMyRegistry& store);
// "Update"/"Website" and "Update"/"DownloadURL", the product web site when not set.
QString ReadWebsite(TMyRegistry& store);
QString ReadDownloadURL(TMyRegistry& store);

}  // namespace kv
