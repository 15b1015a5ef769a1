// Files written whole or not at all: what takes the name, what is refused and why, and what is
// never put in place of a device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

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

}  // namespace
