// Holding the screen saver off during playback through the desktop's screen-saver service, on a
// private session bus with a stand-in service that records what it is asked.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include "common/Fixtures.h"
#include "editor/window/ScreenSaver.h"

namespace {

// Stands in for the desktop service on the private bus, logging each call as text in the order it
// arrives; Inhibit always returns cookie 7, so a later "UnInhibit 7" shows that the client handed
// back the cookie it was given.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  QStringList calls;
 public slots:
  uint Inhibit(const QString& application, const QString& reason) {
    calls << QStringLiteral("Inhibit %1").arg(application);
    return 7;
  }
  void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

// A session bus of our own for the length of one test.
class PrivateBus {
 public:
  // Starts a daemon whose first output line is its address; with no daemon on the path, or no
  // output in time, the address stays empty, ok() is false and the tests skip.
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!process_.waitForStarted() || !process_.waitForReadyRead(kvtest::kEventBoundMs)) return;
    address_ = QString::fromUtf8(process_.readLine().trimmed());
  }
  // Drops every connection made through connect() before the daemon goes, so no named connection
  // outlives its bus.
  ~PrivateBus() {
    for (const QString& n : names_) QDBusConnection::disconnectFromBus(n);
    process_.kill();
    process_.waitForFinished();
  }
  bool ok() const { return !address_.isEmpty(); }
  // Keeps the name for the destructor; the service and the client use different names so that
  // their calls cross the bus.
  QDBusConnection connect(const QString& name) {
    names_ << name;
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess process_;
  QString address_;
  QStringList names_;
};

TEST(ScreenSaverBlock, HoldsAndReleasesThroughTheDesktopService) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
  FakeScreenSaver fake;
  QDBusConnection service = bus.connect(QStringLiteral("service"));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake,
                                     QDBusConnection::ExportAllSlots));
  kv::TScreenSaverBlock block(bus.connect(QStringLiteral("client")));

  block.SetBlocked(true);
  block.SetBlocked(true);  // asked once only
  // Held turns true only once the reply has come back, hence the wait.
  ASSERT_TRUE(kvtest::waitUntil([&] { return block.Held(); }));
  block.SetBlocked(false);
  EXPECT_FALSE(block.Held());
  ASSERT_TRUE(kvtest::waitUntil([&] { return fake.calls.size() == 2; }));
  EXPECT_EQ(fake.calls, (QStringList{"Inhibit Kinovanta", "UnInhibit 7"}));

  // Playback that ends before the desktop answers still lets go.
  fake.calls.clear();
  int answers = 0;
  QObject::connect(&block, &kv::TScreenSaverBlock::Answered, [&] { ++answers; });
  // Released before the desktop answers: the two calls expected below show the release still
  // reaches the service with the cookie, and Answered fires once.
  block.SetBlocked(true);
  block.SetBlocked(false);
  ASSERT_TRUE(kvtest::waitUntil([&] { return fake.calls.size() == 2; }));
  EXPECT_EQ(fake.calls, (QStringList{"Inhibit Kinovanta", "UnInhibit 7"}));
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(block.Held());
}

TEST(ScreenSaverBlock, NoServiceOrNoBusChangesNothing) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
  // No service is registered on this bus, so the request fails; Answered still fires, nothing is
  // held, but the wish stays recorded.
  kv::TScreenSaverBlock block(bus.connect(QStringLiteral("lonely")));
  int answers = 0;
  QObject::connect(&block, &kv::TScreenSaverBlock::Answered, [&] { ++answers; });
  block.SetBlocked(true);
  ASSERT_TRUE(kvtest::waitUntil([&] { return answers == 1; }));
  EXPECT_FALSE(block.Held());
  EXPECT_TRUE(block.Wanted());
  block.SetBlocked(false);

  // A connection that was never opened: nothing is held.
  kv::TScreenSaverBlock none(QDBusConnection(QStringLiteral("not connected")));
  none.SetBlocked(true);
  EXPECT_FALSE(none.Held());
  none.SetBlocked(false);
}

}  // namespace

#include "ScreenSaverTest.moc"
