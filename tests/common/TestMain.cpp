// Test entry: offscreen Qt, private config and data folders, a scripted UI installed by default.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

#include "platform/ScriptedUi.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // --gtest_list_tests (test discovery) needs no application.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("KINOVANTA_AUDIO_DEVICE", "null", 0);
  QTemporaryDir home;
  const QByteArray base = home.path().toUtf8();
  setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
  setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
  // The folders exist, as on a real desktop: Qt's trash falls back to the working folder when the
  // data folder is missing.
  for (const char* sub : {"/config", "/data", "/cache"})
    QDir().mkpath(QString::fromUtf8(base + sub));
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kinovanta"));
  QApplication::setOrganizationName(QStringLiteral("Quelto"));
  {
    // A main window shown for a second runs the automatic update check. In tests it neither
    // asks its question (which would take a scripted answer meant for another) nor reaches the
    // internet: the question was answered for good, and the site is a closed port here.
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quelto"),
                    QStringLiteral("Kinovanta"));
    store.setValue(QStringLiteral("Dialogs/AutoUpdateCheck"), QStringLiteral("1"));
    store.setValue(QStringLiteral("Dialogs/AutoUpdateCheckAnswer"), QStringLiteral("1"));
    store.setValue(QStringLiteral("Update/Website"), QStringLiteral("http://127.0.0.1:1"));
  }
  kv::ScriptedUi scripted;
  kv::setUi(&scripted);
  const int r = RUN_ALL_TESTS();
  kv::setUi(nullptr);
  return r;
}
