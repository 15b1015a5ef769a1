// The layering of the source tree: every folder includes only the headers of its own layer and of
// the layers below it, and the system libraries we wrap (FFmpeg, ALSA, libjpeg, giflib) are
// included in platform/ only. Each layer sees the whole tree as an include folder, so the
// compiler would let an upward include of a header-only type through; this test does not.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#include "common/Fixtures.h"

namespace {

// The layers from the bottom up.
const QStringList kLayers{"platform", "media", "effects", "project", "editor"};

// The folders that are checked and the highest layer each may include. Tests of a layer may
// include what the layer may; the shared test support serves the tests of every layer, and the
// benchmarks and fuzz targets drive the whole program. The benchmarks' peers built on FFmpeg's
// own libraries use those libraries and nothing of ours. A file is held to the deepest folder of
// the list that holds it.
struct Folder {
  const char* path;
  const char* highest;
};
const Folder kFolders[] = {
    {"platform", "platform"},
    {"media", "media"},
    {"effects", "effects"},
    {"project", "project"},
    {"editor", "editor"},
    {"tests/common", "editor"},
    {"tests/platform", "platform"},
    {"tests/media", "media"},
    {"tests/effects", "effects"},
    {"tests/project", "project"},
    {"tests/editor", "editor"},
    {"tests/install", "platform"},
    {"bench", "editor"},
    {"bench/peer", "platform"},
    {"fuzz", "editor"},
};

// Headers of the libraries that only platform/ may include.
const QRegularExpression kWrappedLibrary(QStringLiteral(
    R"(^(libavcodec|libavformat|libavutil|libswscale|libswresample|libavdevice|alsa)/|^(jpeglib|jerror|turbojpeg|gif_lib)\.h$)"));
const QRegularExpression kInclude(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));

// The deepest folder of the list that holds a file (by its path from the root).
const Folder* deepestFolder(const QString& name) {
  const Folder* deepest = nullptr;
  for (const Folder& f : kFolders)
    if (name.startsWith(QLatin1String(f.path) + QLatin1Char('/')) &&
        (!deepest || std::strlen(f.path) > std::strlen(deepest->path)))
      deepest = &f;
  return deepest;
}

// Every include in the folders of root that breaks the layering, as "file:line: include".
QStringList layeringViolations(const QString& root) {
  QStringList found;
  for (const Folder& folder : kFolders) {
    const QString dir = root + QLatin1Char('/') + QLatin1String(folder.path);
    const qsizetype highest = kLayers.indexOf(QLatin1String(folder.highest));
    QDirIterator it(dir, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        found << path + QStringLiteral(": cannot be read");
        continue;
      }
      const QString name = QDir(root).relativeFilePath(path);
      if (deepestFolder(name) != &folder) continue;  // checked with its own folder
      int line = 0;
      while (!file.atEnd()) {
        ++line;
        const QRegularExpressionMatch m = kInclude.match(QString::fromUtf8(file.readLine()));
        if (!m.hasMatch()) continue;
        const QString header = m.captured(2);
        const bool upward = m.captured(1) == QLatin1String("\"") &&
                            kLayers.indexOf(header.section(QLatin1Char('/'), 0, 0)) > highest;
        // Only the folders held to the platform layer may use the wrapped libraries.
        const bool wrapped = highest > 0 && kWrappedLibrary.match(header).hasMatch();
        if (upward || wrapped) found << QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(header);
      }
    }
  }
  found.sort();
  return found;
}

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

}  // namespace

TEST(Layering, EveryFolderIncludesOnlyItsOwnLayerAndTheOnesBelow) {
  const QStringList found = layeringViolations(QStringLiteral(KV_SOURCE_DIR));
  EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
  // The check read the tree: its own file is there to be read.
  ASSERT_TRUE(QFile::exists(QStringLiteral(KV_SOURCE_DIR "/tests/platform/LayeringTest.cpp")));
}

TEST(Layering, TheCheckFindsUpwardIncludesAndWrappedLibrariesOutsidePlatform) {
  kvtest::TempDir dir;
  const QString root = dir.path();
  writeFile(root + "/platform/Bitmap.h", "#pragma once\n#include <libavutil/frame.h>\n");
  writeFile(
      root + "/platform/Pictures.cpp",
      "#include \"platform/Bitmap.h\"\n#include <jpeglib.h>\n#  include \"media/Globals.h\"\n");
  writeFile(root + "/media/Wav.cpp",
            "#include \"media/Wav.h\"\n#include \"platform/Bitmap.h\"\n"
            "// #include \"editor/MainForm.h\" is only a comment\n#include <QString>\n");
  writeFile(root + "/effects/Filters.h",
            "#pragma once\n#include \"effects/Base.h\"\n#include \"project/MyTreeNode.h\"\n");
  writeFile(root + "/project/Node.cpp",
            "#include <alsa/asoundlib.h>\n#include \"effects/Filters.h\"\n");
  writeFile(root + "/editor/Main.cpp", "#include \"project/Node.h\"\n#include <gif_lib.h>\n");
  writeFile(root + "/tests/common/Fixtures.h",
            "#include \"media/WaveFormat.h\"\n#include <turbojpeg.h>\n");
  writeFile(
      root + "/tests/media/WavTest.cpp",
      "#include \"common/Fixtures.h\"\n#include \"media/Wav.h\"\n#include \"effects/Filters.h\"\n");
  writeFile(root + "/tests/editor/MainTest.cpp", "#include \"editor/Main.h\"\n");
  writeFile(root + "/bench/bench_all.cpp", "#include \"editor/Main.h\"\n#include <gif_lib.h>\n");
  writeFile(root + "/bench/peer/Peer.cpp",
            "#include <libavcodec/avcodec.h>\n#include \"editor/Main.h\"\n");

  const QStringList expected{
      "bench/bench_all.cpp:2: gif_lib.h",
      "bench/peer/Peer.cpp:2: editor/Main.h",
      "editor/Main.cpp:2: gif_lib.h",
      "effects/Filters.h:3: project/MyTreeNode.h",
      "platform/Pictures.cpp:3: media/Globals.h",
      "project/Node.cpp:1: alsa/asoundlib.h",
      "tests/common/Fixtures.h:2: turbojpeg.h",
      "tests/media/WavTest.cpp:3: effects/Filters.h",
  };
  EXPECT_EQ(layeringViolations(root), expected);
}
