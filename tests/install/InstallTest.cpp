// Installing the program as a desktop program: this build installed into a staging folder
// (DESTDIR) holds the executable, its data, a valid menu entry, its icons in the hicolor theme and
// the package's copyright file and changelog; the installed executable starts, shows its window
// and finds its data there; the uninstall takes it all away again. One test, since every install
// rewrites the build's list of installed files.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

// The fields of each paragraph of a Debian control-style file (paragraphs apart by empty lines,
// a line starting with a space continuing the field before it).
QList<QMap<QString, QString>> paragraphs(const QByteArray& text) {
  QList<QMap<QString, QString>> all(1);
  QString field;
  for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) {
      if (!all.last().isEmpty()) all.append(QMap<QString, QString>());
    } else if (line.startsWith(QLatin1Char(' '))) {
      all.last()[field] += QLatin1Char('\n') + line.trimmed();
    } else {
      field = line.section(QLatin1Char(':'), 0, 0);
      all.last()[field] = line.section(QLatin1Char(':'), 1).trimmed();
    }
  }
  if (all.last().isEmpty()) all.removeLast();
  return all;
}

// The copyright file in the machine-readable form: every licence the files name has its text.
void checkCopyright(const QString& docs) {
  const QList<QMap<QString, QString>> copyright = paragraphs(readAll(docs + "copyright"));
  ASSERT_GE(copyright.size(), 2);
  EXPECT_EQ(copyright[0].value("Format"),
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_FALSE(copyright[0].value("Upstream-Name").isEmpty());
  QStringList licences;
  QSet<QString> texts;
  for (const auto& p : copyright) {
    const QString licence = p.value("License");
    const QString name = licence.section(QLatin1Char('\n'), 0, 0);
    if (licence.contains(QLatin1Char('\n'))) texts.insert(name);
    if (!p.contains("Files")) continue;
    EXPECT_FALSE(p.value("Copyright").isEmpty()) << p.value("Files").toStdString();
    EXPECT_FALSE(name.isEmpty()) << p.value("Files").toStdString();
    licences << name;
  }
  ASSERT_FALSE(licences.isEmpty());
  for (const QString& name : licences) EXPECT_TRUE(texts.contains(name)) << name.toStdString();
}

// The changelog, compressed without a name or time stamp at the highest level, starts with an
// entry for this version by the package's maintainer, and dpkg reads it without a complaint.
void checkChangelog(const QString& docs, const QString& scratch) {
  const QByteArray packed = readAll(docs + "changelog.gz");
  ASSERT_GE(packed.size(), 18);
  EXPECT_EQ(packed.left(2), QByteArray("\x1f\x8b"));
  EXPECT_EQ(packed[3] & 0x08, 0) << "the original name is kept";
  EXPECT_EQ(packed.mid(4, 4), QByteArray(4, '\0')) << "a time stamp is kept";
  EXPECT_EQ(packed[8], 2) << "not the highest compression level";

  const kvtest::ToolResult unpacked = runTool("gzip", {"-dc", docs + "changelog.gz"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err.toStdString();
  QFile text(scratch);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly) && text.write(unpacked.out) == unpacked.out.size());
  text.close();
  ASSERT_TRUE(kvtest::haveTool("dpkg-parsechangelog"))
      << "dpkg-parsechangelog is missing (scripts/install-deps.sh installs dpkg-dev)";
  const kvtest::ToolResult parsed = runTool("dpkg-parsechangelog", {"-l", scratch});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
  EXPECT_TRUE(parsed.err.isEmpty()) << parsed.err.toStdString();
  const QMap<QString, QString> entry = paragraphs(parsed.out).value(0);
  EXPECT_EQ(entry.value("Source").toStdString(), "kinovanta");
  EXPECT_EQ(entry.value("Version").toStdString(), KV_VERSION);
  EXPECT_EQ(entry.value("Maintainer").toStdString(), KV_PACKAGE_CONTACT);
  EXPECT_FALSE(entry.value("Date").isEmpty());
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
  if (!program.waitForStarted(kvtest::kEventBoundMs)) {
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
  const QString docs = root + QStringLiteral("/share/doc/kinovanta/");
  checkCopyright(docs);
  checkChangelog(docs, stage.file(QStringLiteral("changelog")));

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
  EXPECT_FALSE(QFileInfo::exists(docs));
  // Folders others share stay.
  EXPECT_TRUE(QFileInfo(root + QStringLiteral("/share/applications")).isDir());
}

}  // namespace
