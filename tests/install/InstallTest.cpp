// Installing the program as a desktop program: this build installed into a staging folder
// (DESTDIR) holds the executable, its data, a valid menu entry and its icons in the hicolor theme;
// the installed executable starts, shows its window and finds its data there; the uninstall takes
// it all away again. One test, since every install rewrites the build's list of installed files.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "common/Fixtures.h"

namespace {

using kvtest::readAll;
using kvtest::runTool;

const QString kPrefix = QStringLiteral("/usr");

// The sizes a desktop's menus and panels ask the theme for.
const int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The value of a key of the desktop entry's main group.
QString entryValue(const QByteArray& entry, const char* key) {
  const QRegularExpression line(QStringLiteral("^%1=(.*)$").arg(QLatin1String(key)),
                                QRegularExpression::MultilineOption);
  return line.match(QString::fromUtf8(entry)).captured(1).trimmed();
}

void checkMenuEntry(const QString& root) {
  const QString file = root + QStringLiteral("/share/applications/kinovanta.desktop");
  ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
  ASSERT_TRUE(kvtest::haveTool(QStringLiteral("desktop-file-validate")))
      << "desktop-file-validate is missing (scripts/install-deps.sh installs it)";
  const kvtest::ToolResult check = runTool(QStringLiteral("desktop-file-validate"), {file});
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_TRUE(check.out.isEmpty() && check.err.isEmpty()) << (check.out + check.err).toStdString();

  // The entry starts the installed executable, without a file, and shows the installed icon.
  const QByteArray entry = readAll(file);
  const QString exec = entryValue(entry, "Exec");
  EXPECT_FALSE(exec.contains(QLatin1Char('%'))) << exec.toStdString();
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/bin/") + exec).isExecutable())
      << exec.toStdString();
  EXPECT_EQ(entryValue(entry, "Icon"), QStringLiteral("kinovanta"));
}

void checkIcons(const QString& root) {
  const QString theme = root + QStringLiteral("/share/icons/hicolor/");
  QFile svg(theme + QStringLiteral("scalable/apps/kinovanta.svg"));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly)) << svg.fileName().toStdString();
  QXmlStreamReader xml(&svg);
  ASSERT_TRUE(xml.readNextStartElement());
  EXPECT_EQ(xml.name(), QStringLiteral("svg"));
  while (!xml.atEnd()) xml.readNext();
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();

  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const QString file = theme + QStringLiteral("%1x%1/apps/kinovanta.png").arg(size);
    const QImage icon(file);
    ASSERT_FALSE(icon.isNull()) << file.toStdString();
    EXPECT_EQ(icon.size(), QSize(size, size));
    // Drawn, not an empty canvas: the middle of the picture is opaque.
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
  }
}

// Starts the installed executable offscreen, in a runtime folder of its own (so that a copy the
// user runs does not answer for it), until its window shows; returns the data folder it names.
QString startInstalled(const QString& executable, const QString& runtimeDir) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kinovanta.startup.info=true"));
  program.setProcessEnvironment(env);
  program.start(executable, {});
  if (!program.waitForStarted(10000)) {
    ADD_FAILURE() << "the installed executable did not start";
    return QString();
  }
  const QRegularExpression shown(QStringLiteral("Main window shown; program data in (.*)\\n"));
  QByteArray said;
  QRegularExpressionMatch m;
  const bool up = kvtest::waitUntil(
      [&] {
        said += program.readAllStandardError();
        m = shown.match(QString::fromUtf8(said));
        return m.hasMatch() || program.state() == QProcess::NotRunning;
      },
      120);
  program.terminate();
  if (!program.waitForFinished(20000)) {
    program.kill();
    program.waitForFinished();
  }
  EXPECT_TRUE(up && m.hasMatch()) << said.toStdString();
  return m.captured(1);
}

TEST(Install, InstalledTheProgramRunsFromItsPrefixAndUninstallsCleanly) {
  kvtest::TempDir stage;
  const QString destDir = stage.file(QStringLiteral("stage"));
  const QString root = destDir + kPrefix;
  {
    kvtest::ScopedEnv dest("DESTDIR", destDir.toUtf8().constData());
    const kvtest::ToolResult install = runTool(
        QStringLiteral(KV_CMAKE), {"--install", QStringLiteral(KV_BUILD_DIR), "--prefix", kPrefix});
    ASSERT_EQ(install.exitCode, 0) << (install.out + install.err).toStdString();
  }

  // The executable, and every data file the build keeps beside it, as the build made it.
  const QString executable = root + QStringLiteral("/bin/kinovanta");
  ASSERT_TRUE(QFileInfo(executable).isExecutable());
  const QString data = root + QStringLiteral("/share/kinovanta/");
  const QStringList names = QStringLiteral(KV_PROGRAM_DATA).split(QLatin1Char('|'));
  ASSERT_TRUE(names.contains(QStringLiteral("help/default.htm")));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QByteArray built = readAll(QStringLiteral(KV_PROGRAM_DATA_DIR "/") + name);
    ASSERT_FALSE(built.isEmpty());
    EXPECT_EQ(readAll(data + name), built);
  }

  checkMenuEntry(root);
  checkIcons(root);

  // Started from its prefix, the program finds its data there, not beside the executable.
  kvtest::TempDir runtime;
  const QString found = startInstalled(executable, runtime.path());
  EXPECT_EQ(QDir(found).canonicalPath().toStdString(), QDir(data).canonicalPath().toStdString());

  // The list of installed files names them as seen from the prefix; the uninstall takes the
  // staging folder as the install did.
  const QString manifest = QStringLiteral(KV_BUILD_DIR "/install_manifest.txt");
  const QStringList installed =
      QString::fromUtf8(readAll(manifest)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  EXPECT_TRUE(installed.contains(kPrefix + QStringLiteral("/bin/kinovanta")));
  {
    kvtest::ScopedEnv dest("DESTDIR", destDir.toUtf8().constData());
    const kvtest::ToolResult uninstall = runTool(
        QStringLiteral("bash"), {QStringLiteral(KV_SOURCE_DIR "/scripts/uninstall.sh"), manifest});
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err.toStdString();
  }
  QStringList left;
  for (QDirIterator it(destDir, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
       it.hasNext();)
    left << it.next();
  EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(QFileInfo::exists(data));
  // Folders others share stay.
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/applications")).isDir());
}

}  // namespace
