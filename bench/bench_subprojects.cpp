// Opening projects whose sub-projects name other project files: the memory a node read from a
// sub-project's file takes, by the kind of node and, for effect nodes, by the effect, the memory a
// stored byte of such a file takes once read, and the time and memory of opening files that fan
// out (each naming the next several times), which the bound on what sub-projects bring
// (kSubProjectMemory) keeps finite. Each case runs in a process of its own so that its memory
// figures are its own.
#include "bench/BenchCommon.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "effects/MyAddOnManager.h"
#include "project/MyAddOnNode.h"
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
  std::printf("charged %lld\n", static_cast<long long>(SubProjectMemory(*project)));
  std::printf("files %lld\n",
              static_cast<long long>(QDir(QStringLiteral("/proc/self/fd")).count()));
  return loaded ? 0 : 1;
}

// The sources the nodes of the per-kind measurement read, all small, so that what a node holds of
// its source's pictures does not hide what the node itself takes.
struct Sources {
  QString movie, wave, picture, gif, folder;
};

bool makeSources(const QString& dir, Sources& s) {
  s.movie = dir + QStringLiteral("/clip.avi");
  s.wave = dir + QStringLiteral("/tone.wav");
  s.folder = dir + QStringLiteral("/pictures/");
  s.picture = s.folder + QStringLiteral("still.bmp");
  s.gif = dir + QStringLiteral("/anim.gif");
  QDir().mkpath(s.folder);
  const auto ffmpeg = [](const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"), QStringList{"-y", "-v", "error"} + args).ok;
  };
  return ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=22050", "-t", "1", "-c:v", "mjpeg", "-c:a",
                 "pcm_s16le", s.movie}) &&
         ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1", s.wave}) &&
         ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x24", "-frames:v", "1", s.picture}) &&
         ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=5", "-t", "1", s.gif});
}

// One kind of node as a sub-project's file holds it: the kind, the effect of an effect node, and
// the source it reads.
struct KindCase {
  const char* name;
  TNodeKind kind;
  QString effect;  // GUID of an effect node's effect
};

std::vector<KindCase> kindCases() {
  std::vector<KindCase> cases = {
      {"user folder", nkUserFolder, {}},
      {"queue folder", nkQueueFolder, {}},
      {"movie clip", nkMovie, {}},
      {"blank", nkBlank, {}},
      {"picture clip", nkClip, {}},
      {"sound", nkSound, {}},
      {"music", nkMusic, {}},
      {"sub-project (empty)", nkSubProject, {}},
      {"warp", nkWarp, {}},
      {"GIF animation", nkGifAnim, {}},
      {"GIF frames", nkGifFrames, {}},
      {"filter without effect", nkFilter, {}},
      {"overlay without effect", nkOverlay, {}},
      {"transition without effect", nkTransition, {}},
  };
  for (const TAddOnCatalogueEntry& e : kAddOnCatalogue) {
    if (!e.Offered) continue;
    const TNodeKind kind = e.Kind == akOverlay      ? nkOverlay
                           : e.Kind == akTransition ? nkTransition
                                                    : nkFilter;
    cases.push_back({e.Name, kind, QString::fromLatin1(e.ID)});
  }
  return cases;
}

// A node of c under parent with its source.
void addKindNode(TTreeNodeData* parent, const KindCase& c, const Sources& s) {
  TTreeNodeData* n = parent->_AddNode(QStringLiteral("node"), amLastChild, c.kind);
  if (auto* effect = dynamic_cast<TCustomAddOnsNode*>(n); effect && !c.effect.isEmpty())
    effect->SetAddOn(c.effect);
  switch (c.kind) {
    case nkMovie:
    case nkWarp:
      n->SetFileName(s.movie);
      break;
    case nkSound:
    case nkMusic:
      n->SetFileName(s.wave);
      break;
    case nkClip:
      static_cast<TClipNode*>(n)->SetPictureSource(s.folder);
      break;
    case nkGifAnim:
      n->SetFileName(s.gif);
      break;
    case nkOverlay: {
      const QString name = c.effect.isEmpty() ? QString() : QString(c.name);
      if (name.contains(QStringLiteral("GIF")))
        n->SetFileName(s.gif);
      else if (name.contains(QStringLiteral("Movie")))
        n->SetFileName(s.movie);
      else if (name.contains(QStringLiteral("image")))
        n->SetFileName(s.picture);
      break;
    }
    default:
      break;
  }
}

// kind<i>.mpr holds `count` nodes of case i in its video track; kind<i>-root.mpr names it `copies`
// times.
void writeKind(const QString& dir, int i, const KindCase& c, const Sources& s, int count,
               int copies) {
  const QString file = dir + QStringLiteral("/kind%1-%2.mpr").arg(i).arg(count);
  {
    TTreeNodes tree;
    TProjectNode* p = TProjectNode::Create(tree);
    for (int k = 0; k < count; ++k) addKindNode(p->VideoTrack, c, s);
    p->SaveToFile(file);
  }
  TTreeNodes tree;
  TProjectNode* p = TProjectNode::Create(tree);
  for (int k = 0; k < copies; ++k)
    p->VideoTrack->_AddNode(QStringLiteral("sub"), amLastChild, nkSubProject)->FileName = file;
  p->SaveToFile(dir + QStringLiteral("/kind%1-%2-root.mpr").arg(i).arg(count));
}

std::map<std::string, double> openInChild(const QString& file) {
  std::map<std::string, double> v;
  const ToolRun r =
      runTool(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), file});
  if (!r.ok) return v;
  for (const QByteArray& line : r.out.split('\n')) {
    const QList<QByteArray> kv = line.split(' ');
    if (kv.size() == 2) v[kv[0].toStdString()] = kv[1].toDouble();
  }
  return v;
}

// The heap each node of every kind takes once a project has read it from a sub-project's file,
// with the descriptors it holds open: the open of a project naming `copies` times a file of
// `count` such nodes, less the open of one naming as often a file of none.
bool measureKinds(const QString& dir) {
  Sources s;
  if (!makeSources(dir, s)) return false;
  constexpr int count = 50, copies = 20;
  const std::vector<KindCase> cases = kindCases();
  {
    QuietUi quiet;
    for (size_t i = 0; i < cases.size(); ++i) {
      writeKind(dir, int(i), cases[i], s, count, copies);
      writeKind(dir, int(i), cases[i], s, 0, copies);
    }
  }
  std::printf("\n%-36s%12s%12s%8s%12s%10s\n", "kind of node (each of a shared source)", "heap/node",
              "charged", "ratio", "files/node", "us/node");
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto with = openInChild(dir + QStringLiteral("/kind%1-%2-root.mpr").arg(i).arg(count));
    const auto without = openInChild(dir + QStringLiteral("/kind%1-0-root.mpr").arg(i));
    if (with.empty() || without.empty()) return false;
    const double nodes = with.at("nodes") - without.at("nodes");
    const double heap = (with.at("heap") - without.at("heap")) / nodes;
    const double charged = (with.at("charged") - without.at("charged")) / nodes;
    std::printf("%-36s%12.0f%12.0f%8.2f%12.2f%10.1f\n", cases[i].name, heap, charged,
                heap / charged, (with.at("files") - without.at("files")) / nodes,
                (with.at("seconds") - without.at("seconds")) * 1e6 / nodes);
  }
  return true;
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
    std::map<std::string, double> v = openInChild(dir + QLatin1Char('/') + c.file);
    if (v.empty()) return 1;
    std::printf("%-30s%10.0f%12.3f%14.0f%12.1f%10.0f\n", c.name, v["nodes"], v["seconds"],
                v["heap"] / std::max(v["nodes"], 1.0), v["peak"] / 1048576, v["messages"]);
    if (std::strcmp(c.file, "texts-root.mpr") == 0)
      std::printf("%-30s%36.2f\n", "  heap per stored byte",
                  v["heap"] / (20.0 * double(textBytes)));
  }
  return measureKinds(dir) ? 0 : 1;
}
