// Files written whole or not at all: what takes the name, what is refused and why, and what is
// never put in place of a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "common/Fixtures.h"
#include "platform/FileWrites.h"

using namespace kv;

namespace {

bool isCharDevice(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

TEST(WholeFile, ReplacesWholeOrRefusesWithTheCause) {
  kvtest::TempDir dir;
  const QString name = dir.file(QStringLiteral("a.bin"));
  kvtest::writeAll(name, QByteArray(100000, 'o'));  // an older, longer file goes whole
  QString why;
  ASSERT_TRUE(saveWholeFile(name, QByteArray("new"), why)) << why.toStdString();
  EXPECT_EQ(kvtest::readAll(name), QByteArray("new"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.bin")});

  ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder"))));
  const struct {
    QString file;
    QString why;
  } refused[] = {
      {dir.file(QStringLiteral("no/such/folder.bin")), QStringLiteral("no such file or directory")},
      {dir.file(QStringLiteral("folder")), QString()},  // Qt's own words
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file.toStdString());
    EXPECT_FALSE(saveWholeFile(c.file, QByteArray("x"), why));
    EXPECT_FALSE(why.isEmpty());
    if (!c.why.isEmpty()) {
      EXPECT_EQ(why, c.why);
    }
  }
  EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("folder"))).isDir());

  // A device is written to, not replaced: here one that is always full.
  ASSERT_TRUE(isCharDevice("/dev/full"));
  EXPECT_FALSE(saveWholeFile(QStringLiteral("/dev/full"), QByteArray(5000, 'x'), why));
  EXPECT_EQ(why, QStringLiteral("the disk is full"));
  EXPECT_TRUE(isCharDevice("/dev/full"));
  EXPECT_TRUE(saveWholeFile(QStringLiteral("/dev/null"), QByteArray("x"), why));
  EXPECT_TRUE(isCharDevice("/dev/null"));
}

bool isPipe(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The reading end of a pipe, opened without waiting for a writer, whose reads then wait.
int openReader(const QString& pipe) {
  const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Reads until every writer has gone (or, with a limit, until that many bytes came); closes fd.
QByteArray readAndClose(int fd, qsizetype limit = -1) {
  QByteArray got;
  char buffer[65536];
  while (limit < 0 || got.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, n);
  }
  ::close(fd);
  return got;
}

// Saves onto a pipe on a thread of its own. A save that still waits after a minute is let go (a
// reader comes and drains the pipe) and fails the test, so a hang shows as a failure.
std::pair<bool, QString> saveOntoPipe(const QString& pipe, const QByteArray& bytes) {
  auto save = std::async(std::launch::async, [&] {
    QString why;
    const bool ok = saveWholeFile(pipe, bytes, why);
    return std::make_pair(ok, why);
  });
  if (save.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    ADD_FAILURE() << "the save still waits for the pipe after a minute";
    readAndClose(openReader(pipe));
  }
  return save.get();
}

// A save onto a pipe writes into the pipe and never puts a file in its place. Nothing reading:
// refused at once with the reason. A reader that drains it: every byte arrives, in order. A
// reader that leaves half-way: the save fails with the reason, and the program goes on.
TEST(WholeFile, APipeIsWrittenIntoWithoutWaitingForAReader) {
  kvtest::TempDir dir;
  const QString pipe = dir.file(QStringLiteral("pipe"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QByteArray bytes(1 << 20, '\0');  // many times what the pipe holds
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);

  auto [saved, why] = saveOntoPipe(pipe, bytes);
  EXPECT_FALSE(saved);
  EXPECT_EQ(why.toStdString(), "nothing reads from the pipe");
  EXPECT_TRUE(isPipe(pipe));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList{QStringLiteral("pipe")});

  for (const bool leaves : {false, true}) {
    SCOPED_TRACE(leaves ? "the reader leaves" : "the reader drains");
    const int reader = openReader(pipe);
    ASSERT_GE(reader, 0);
    // A writer of the test's own keeps the reads waiting until the save has begun.
    const int holder = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    auto got = std::async(std::launch::async,
                          [reader, leaves] { return readAndClose(reader, leaves ? 1 : -1); });
    std::tie(saved, why) = saveOntoPipe(pipe, bytes);
    ::close(holder);
    const QByteArray arrived = got.get();
    EXPECT_EQ(saved, !leaves) << why.toStdString();
    if (leaves) {
      EXPECT_EQ(why.toStdString(), "broken pipe");
      EXPECT_LT(arrived.size(), bytes.size());
    } else {
      EXPECT_TRUE(arrived == bytes) << arrived.size();
    }
    EXPECT_TRUE(isPipe(pipe));
  }
}

}  // namespace
