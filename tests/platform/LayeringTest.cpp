// The layering of the source tree: every folder includes only the headers of its own layer and of
// the layers below it, and the system libraries we wrap (FFmpeg, ALSA, libjpeg, giflib) are
// included in platform/ only. Within the editor, the folders of its parts are layered the same
// way. Each layer sees the whole tree as an include folder, so the compiler would let an upward
// include of a header-only type through; this test does not.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cstring>

#include "common/Fixtures.h"

namespace {

// The layers from the bottom up. The editor's parts are layers of their own: the tree view's
// model, pictures and selection; what every part shares (settings, window messages, the makers of
// small controls, the display and status panels, the road to the project root); capture; the
// timeline with its key-point editor; the dialogs; the window's command groups; the main window.
// The editor's files outside its parts (the entry point, the demo maker) stand above them all. A
// header belongs to the deepest layer that holds it.
const QStringList kLayers{"platform",       "media",           "effects",        "project",
                          "editor/tree",    "editor/base",     "editor/capture", "editor/timeline",
                          "editor/dialogs", "editor/commands", "editor/window",  "editor"};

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
    {"editor/tree", "editor/tree"},
    {"editor/base", "editor/base"},
    {"editor/capture", "editor/capture"},
    {"editor/timeline", "editor/timeline"},
    {"editor/dialogs", "editor/dialogs"},
    {"editor/commands", "editor/commands"},
    {"editor/window", "editor/window"},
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

// The layer of a header (by its path from the root): the deepest layer that holds it, or -1.
qsizetype layerOf(const QString& header) {
  qsizetype layer = -1;
  for (qsizetype i = 0; i < kLayers.size(); ++i)
    if (header.startsWith(kLayers[i] + QLatin1Char('/')) &&
        (layer < 0 || kLayers[i].size() > kLayers[layer].size()))
      layer = i;
  return layer;
}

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
        const bool upward = m.captured(1) == QLatin1String("\"") && layerOf(header) > highest;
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

// The folders of the editor's parts, from the bottom up.
QStringList editorParts() {
  QStringList parts;
  for (const QString& layer : kLayers)
    if (layer.startsWith(QLatin1String("editor/"))) parts << layer.mid(7);
  return parts;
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

TEST(Layering, EachPartOfTheEditorIncludesOnlyItselfAndThePartsBelow) {
  kvtest::TempDir dir;
  const QString root = dir.path();
  writeFile(root + "/editor/tree/TreeModel.h",
            "#pragma once\n#include \"editor/base/ProjectSeams.h\"\n");
  writeFile(root + "/editor/base/ProjectSeams.h",
            "#pragma once\n#include \"editor/tree/TreeSelection.h\"\n"
            "#include \"project/MyProjNode.h\"\n");
  writeFile(root + "/editor/timeline/MyTimeline.cpp",
            "#include \"editor/timeline/MyTimeline.h\"\n#include \"editor/dialogs/MySeqDlg.h\"\n"
            "#include \"editor/window/MainForm.h\"\n");
  writeFile(
      root + "/editor/dialogs/MySeqDlg.cpp",
      "#include \"editor/timeline/MyTimeline.h\"\n#include \"editor/commands/CommandHost.h\"\n");
  writeFile(root + "/editor/commands/PlayCommands.cpp",
            "#include \"editor/capture/Videocap.h\"\n#include \"editor/window/MainForm.h\"\n");
  // A header left loose in editor/ stands above every part.
  writeFile(root + "/editor/window/MainForm.cpp",
            "#include \"editor/commands/PlayCommands.h\"\n#include \"editor/Stray.h\"\n");
  writeFile(root + "/editor/main.cpp",
            "#include \"editor/window/MainForm.h\"\n#include \"editor/dialogs/About.h\"\n");
  writeFile(root + "/tests/editor/MainFormTest.cpp",
            "#include \"editor/window/MainForm.h\"\n#include \"editor/WindowControls.h\"\n");

  const QStringList expected{
      "editor/commands/PlayCommands.cpp:2: editor/window/MainForm.h",
      "editor/dialogs/MySeqDlg.cpp:2: editor/commands/CommandHost.h",
      "editor/timeline/MyTimeline.cpp:2: editor/dialogs/MySeqDlg.h",
      "editor/timeline/MyTimeline.cpp:3: editor/window/MainForm.h",
      "editor/tree/TreeModel.h:2: editor/base/ProjectSeams.h",
      "editor/window/MainForm.cpp:2: editor/Stray.h",
  };
  EXPECT_EQ(layeringViolations(root), expected);
}

TEST(Layering, EveryUnitOfTheEditorLiesInTheFolderOfItsPart) {
  const QDir editor(QStringLiteral(KV_SOURCE_DIR "/editor"));
  EXPECT_EQ(editor.entryList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files),
            QStringList{QStringLiteral("main.cpp")});
  QStringList folders = editorParts() << QStringLiteral("demo");
  folders.sort();
  QStringList found = editor.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  found.sort();
  EXPECT_EQ(found, folders);
}
