// Opening projects whose sub-projects name other project files: the memory a node read from a
// sub-project's file takes, the memory a stored byte of such a file takes once read, and the time
// and memory of opening files that fan out (each naming the next several times), which the bound
// on what sub-projects bring (kSubProjectMemory) keeps finite. Each case runs in a process of its
// own so that its memory figures are its own.
#include "bench/BenchCommon.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

double heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

double peakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) * 1024;
}

// Files name(0) .. name(levels - 1), each holding `fan` sub-projects of the next one and, in its
// video track, `blanks` blank clips and `movies` clips of movie; the last holds only its clips.
void writeChain(const QString& dir, const QString& stem, int levels, int fan, int blanks,
                int movies, const QString& movie) {
  for (int i = 0; i < levels; ++i) {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    for (int k = 0; k < blanks; ++k)
      p->VideoTrack->_AddNode(QStringLiteral("blank"), amLastChild, nkBlank)->UserDuration = 1;
    for (int k = 0; k < movies; ++k)
      p->VideoTrack->_AddNode(QStringLiteral("movie"), amLastChild, nkMovie)->SetFileName(movie);
    if (i + 1 < levels)
      for (int k = 0; k < fan; ++k)
        p->VideoTrack->_AddNode(QStringLiteral("sub"), amLastChild, nkSubProject)->FileName =
            dir + QStringLiteral("/%1%2.mpr").arg(stem).arg(i + 1);
    p->SaveToFile(dir + QStringLiteral("/%1%2.mpr").arg(stem).arg(i));
  }
}

// A project of `subs` sub-projects of one file whose single blank clip stores `lines` lines of
// 100 characters.
void writeTexts(const QString& dir, int subs, int lines) {
  {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    TTreeNodeData* blank = p->VideoTrack->_AddNode(QStringLiteral("blank"), amLastChild, nkBlank);
    for (int i = 0; i < lines; ++i) blank->Strings.append(QString(100, QChar(u'a' + i % 26)));
    p->SaveToFile(dir + QStringLiteral("/texts.mpr"));
  }
  TTreeNodes tree;
  TProjectNode* p = TProjectNode::Create(tree);
  for (int k = 0; k < subs; ++k)
    p->VideoTrack->_AddNode(QStringLiteral("sub"), amLastChild, nkSubProject)->FileName =
        dir + QStringLiteral("/texts.mpr");
  p->SaveToFile(dir + QStringLiteral("/texts-root.mpr"));
}

// Opens file and prints "key value" lines: the nodes the tree holds, the heap they take, the
// seconds the open took, the messages it gave.
int runOpen(const QString& file) {
  QuietUi quiet;
  auto tree = std::make_unique<TTreeNodes>();
  TProjectNode* project = TProjectNode::Create(*tree);
  const int before = tree->count();
  const double heap0 = heapBytes();
  const double t = wallSeconds();
  const bool loaded = project->LoadFromFile(file);
  std::printf("seconds %.6g\n", wallSeconds() - t);
  std::printf("heap %.9g\n", heapBytes() - heap0);
  std::printf("nodes %d\n", tree->count() - before);
  std::printf("peak %.9g\n", peakBytes());
  std::printf("messages %lld\n", static_cast<long long>(quiet.get().shown.size()));
  return loaded ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
    QGuiApplication app(argc, argv);
    return runOpen(QString::fromLocal8Bit(argv[2]));
  }
  QGuiApplication app(argc, argv);
  printLoad("opening projects whose sub-projects fan out");
  QTemporaryDir tmp;
  const QString dir = tmp.path();
  const QString movie = dir + QStringLiteral("/clip.avi");
  if (!runTool(QStringLiteral("ffmpeg"),
               {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-t", "1",
                "-c:v", "mjpeg", movie})
           .ok)
    return 1;
  {
    QuietUi quiet;
    writeChain(dir, QStringLiteral("fan"), 13, 4, 0, 0, movie);    // the fan-out users reported
    writeChain(dir, QStringLiteral("clips"), 6, 2, 20, 5, movie);  // 63 files' worth of clips
    writeChain(dir, QStringLiteral("nest"), 6, 2, 0, 0, movie);    // 2 sub-projects, 5 levels
    writeTexts(dir, 20, 10000);
  }
  const struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"fan-out 4 x 13 files", "fan0.mpr"},
               {"2 x 5 with 25 clips a file", "clips0.mpr"},
               {"2 x 5 empty files", "nest0.mpr"},
               {"20 x a file of 1 MB of text", "texts-root.mpr"}};
  const qint64 textBytes = QFileInfo(dir + QStringLiteral("/texts.mpr")).size();
  std::printf("bound: %lld MB, %lld bytes a node, %lld a stored byte (%lld nodes)\n",
              static_cast<long long>(kSubProjectMemory >> 20),
              static_cast<long long>(kSubProjectNodeMemory),
              static_cast<long long>(kSubProjectByteMemory),
              static_cast<long long>(kMaxSubProjectNodes));
  std::printf("%-30s%10s%12s%14s%12s%10s\n", "case", "nodes", "seconds", "heap/node", "peak MB",
              "messages");
  for (const Case& c : cases) {
    const ToolRun r = runTool(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--open"), dir + QLatin1Char('/') + c.file});
    if (!r.ok) return 1;
    std::map<std::string, double> v;
    for (const QByteArray& line : r.out.split('\n')) {
      const QList<QByteArray> kv = line.split(' ');
      if (kv.size() == 2) v[kv[0].toStdString()] = kv[1].toDouble();
    }
    std::printf("%-30s%10.0f%12.3f%14.0f%12.1f%10.0f\n", c.name, v["nodes"], v["seconds"],
                v["heap"] / std::max(v["nodes"], 1.0), v["peak"] / 1048576, v["messages"]);
    if (std::strcmp(c.file, "texts-root.mpr") == 0)
      std::printf("%-30s%36.2f\n", "  heap per stored byte",
                  v["heap"] / (20.0 * double(textBytes)));
  }
  return 0;
}
