// One copy at a time: a later copy is told off and wakes the first; a crashed copy's lock does not
// block the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>

#include "common/Fixtures.h"
#include "platform/ScriptedUi.h"
#include "platform/SingleInstance.h"

namespace {

using kv::TSingleInstance;

// Counts the wake-ups a running copy receives.
struct Woken {
  explicit Woken(TSingleInstance& guard) {
    QObject::connect(&guard, &TSingleInstance::ActivateRequested, [this] { ++count; });
  }
  // Runs Qt's queue until a wake-up came (or, for a hung test, a generous bound passed).
  bool wait() {
    const QDeadlineTimer deadline(kvtest::kEventBoundMs);
    while (count == 0 && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return count > 0;
  }
  int count = 0;
};

TEST(SingleInstance, SecondCopyIsToldOffAndWakesTheFirst) {
  kvtest::TempDir dir;
  kv::ScopedScriptedUi ui;
  TSingleInstance first(QStringLiteral("Kinovanta"), dir.path());
  ASSERT_TRUE(first.Check());
  EXPECT_TRUE(ui->shown.isEmpty());
  Woken woken(first);

  TSingleInstance second(QStringLiteral("Kinovanta"), dir.path());
  EXPECT_FALSE(second.Check());
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Kinovanta is already running")});
  EXPECT_TRUE(woken.wait());
  EXPECT_EQ(woken.count, 1);

  // Another name is another program.
  TSingleInstance other(QStringLiteral("Other"), dir.path());
  EXPECT_TRUE(other.Check());
}

TEST(SingleInstance, EndedCopyFreesTheName) {
  kvtest::TempDir dir;
  kv::ScopedScriptedUi ui;
  {
    TSingleInstance first(QStringLiteral("Kinovanta"), dir.path());
    ASSERT_TRUE(first.Check());
  }
  TSingleInstance next(QStringLiteral("Kinovanta"), dir.path());
  EXPECT_TRUE(next.Check());
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST(SingleInstance, LockOfACrashedCopyDoesNotBlock) {
  kvtest::TempDir dir;
  kv::ScopedScriptedUi ui;
  const QString lockName = TSingleInstance(QStringLiteral("Kinovanta"), dir.path()).LockFileName();
  // A copy that takes the lock and dies without letting go of it, as a crash does.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile lock(lockName);
    lock.setStaleLockTime(0);
    _exit(lock.tryLock(0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(QFile::exists(lockName));
  // A socket file left behind as well.
  kvtest::writeAll(TSingleInstance(QStringLiteral("Kinovanta"), dir.path()).SocketName(), "x");

  TSingleInstance next(QStringLiteral("Kinovanta"), dir.path());
  ASSERT_TRUE(next.Check());
  EXPECT_TRUE(ui->shown.isEmpty());
  // And it listens: a later copy reaches it.
  Woken woken(next);
  TSingleInstance later(QStringLiteral("Kinovanta"), dir.path());
  EXPECT_FALSE(later.Check());
  EXPECT_TRUE(woken.wait());
}

TEST(SingleInstance, OnlyTheProgramsOwnWordWakesIt) {
  kvtest::TempDir dir;
  TSingleInstance first(QStringLiteral("Kinovanta"), dir.path());
  ASSERT_TRUE(first.Check());
  Woken woken(first);
  struct Case {
    QByteArray sent;
    bool dropped;  // the running copy hangs up on the caller
  };
  const Case cases[] = {
      {"Other\n", false},
      {"Kinovanta", false},  // no end of line yet
      {QByteArray(5000, 'x'), true},
  };
  for (const Case& c : cases) {
    QLocalSocket caller;
    caller.connectToServer(first.SocketName());
    ASSERT_TRUE(caller.waitForConnected(kvtest::kEventBoundMs));
    caller.write(c.sent);
    caller.waitForBytesWritten(kvtest::kEventBoundMs);
    // A hang-up that is due is waited for; one that is not is looked for a little while.
    const QDeadlineTimer deadline(c.dropped ? kvtest::kEventBoundMs : 300);
    while (!deadline.hasExpired() && caller.state() == QLocalSocket::ConnectedState)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(caller.state() != QLocalSocket::ConnectedState, c.dropped) << c.sent.left(20).data();
  }
  EXPECT_EQ(woken.count, 0);
  TSingleInstance later(QStringLiteral("Kinovanta"), dir.path());
  kv::ScopedScriptedUi ui;
  EXPECT_FALSE(later.Check());
  EXPECT_TRUE(woken.wait());
}

}  // namespace
