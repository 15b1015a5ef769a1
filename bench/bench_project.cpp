// Projects of many clips: building the tree, Refresh (the placement run after every edit), saving,
// loading, and rendering one frame, at 1,000 to 100,000 nodes in the video track (every
// fifth a movie clip of one small file, the others blank clips), with the memory each size takes.
// Each size runs in a process of its own so that its memory figures are its own; every figure is
// also given as a ratio to the 1,000-node one.
#include "bench/BenchCommon.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/VideoDecoder.h"
#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"

using namespace kv;

namespace {

constexpr int kSizes[] = {1000, 10000, 50000, 100000};
constexpr int kRate = 25;

// Bytes of the heap in use: what the project's objects hold, without what the allocator keeps.
double heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

// Resident set in bytes, now.
double residentBytes() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096 : 0;
}

// The most the resident set has been.
double peakBytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) * 1024;
}

// Seconds per call of f: the best of five rounds of as many calls as fit in a tenth of a second
// (at least one), so that other work on the machine counts as little as it can.
template <typename F>
double timePerCall(F&& f) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    int calls = 0;
    const double start = wallSeconds();
    double now = start;
    do {
      f();
      ++calls;
      now = wallSeconds();
    } while (now - start < 0.1);
    best = std::min(best, (now - start) / calls);
  }
  return best;
}

void buildProject(TProjectNode& project, int nodes, const QString& movie) {
  TQueueFolder* track = project.VideoTrack;
  for (int i = 0; i < nodes; ++i) {
    if (i % 5 == 4) {
      auto* clip = dynamic_cast<TMovieNode*>(
          track->_AddNode(QStringLiteral("clip %1").arg(i), amLastChild, nkMovie));
      clip->SetFileName(movie);
    } else {
      auto* blank = dynamic_cast<TBlankNode*>(
          track->_AddNode(QStringLiteral("blank %1").arg(i), amLastChild, nkBlank));
      blank->UserDuration = 1;
      blank->BackColor = TColor(0x010101 * (i % 200));
    }
  }
}

// One size: prints "key value" lines for the parent to read.
int runSize(int nodes, const QString& movie, const QString& folder) {
  const double heap0 = heapBytes();
  const double rss0 = residentBytes();
  std::map<std::string, double> out;

  auto tree = std::make_unique<TTreeNodes>();
  TProjectNode* project = TProjectNode::Create(*tree);
  project->SetFrameFormat(32, 24, kRate);
  double t = wallSeconds();
  buildProject(*project, nodes, movie);
  out["build"] = wallSeconds() - t;
  out["refresh"] = timePerCall([&] { project->Refresh(); });

  project->PrepareFrames();
  TBitmap* canvas = project->GetCanvasBitmap();
  const int32_t middle = project->GetFrameCount() / 2;
  project->RenderFrame(canvas, false, Extended(middle) / kRate, true);
  int32_t frame = 0;
  out["render"] = timePerCall([&] {
    // The ten seconds from the middle on, as playback renders them, over and over.
    project->RenderFrame(canvas, false, Extended(middle + frame) / kRate, true);
    frame = (frame + 1) % (10 * kRate);
  });
  out["heap"] = (heapBytes() - heap0) / nodes;
  out["rss"] = (residentBytes() - rss0) / nodes;

  // Saving and loading, the best of three each.
  const QString file = folder + QStringLiteral("/project-%1.mpr").arg(nodes);
  bool saved = true;
  out["save"] = 1e30;
  for (int i = 0; i < 3; ++i) {
    t = wallSeconds();
    saved = project->SaveToFile(file) && saved;
    out["save"] = std::min(out["save"], wallSeconds() - t);
  }
  tree.reset();
  bool loaded = true;
  out["load"] = 1e30;
  for (int i = 0; i < 3; ++i) {
    tree = std::make_unique<TTreeNodes>();
    project = TProjectNode::Create(*tree);
    t = wallSeconds();
    loaded = project->LoadFromFile(file) && project->VideoTrack->GetChildCount() == nodes && loaded;
    out["load"] = std::min(out["load"], wallSeconds() - t);
  }
  if (!saved || !loaded) {
    std::fprintf(stderr, "the project of %d nodes did not save (%d) or load (%d)\n", nodes,
                 int(saved), int(loaded));
    return 1;
  }
  out["peak"] = peakBytes();
  for (const auto& [key, value] : out) std::printf("%s %.9g\n", key.c_str(), value);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc == 5 && std::strcmp(argv[1], "--nodes") == 0) {
    QGuiApplication app(argc, argv);
    QuietUi quiet;
    VideoDecoder::setDefaultThreads(1);
    return runSize(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]),
                   QString::fromLocal8Bit(argv[4]));
  }

  QCoreApplication app(argc, argv);
  printLoad("projects of 1,000 to 100,000 nodes");
  QTemporaryDir dir;
  const QString movie = dir.filePath(QStringLiteral("clip.avi"));
  {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-f", "lavfi",
             "-i", "sine=frequency=440:sample_rate=22050", "-t", "2", "-c:v", "mjpeg", "-c:a",
             "pcm_s16le", movie});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
      std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
      return 1;
    }
  }

  std::vector<std::map<QString, double>> results;
  for (int nodes : kSizes) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--nodes"), QString::number(nodes), movie, dir.path()});
    if (!p.waitForFinished(1800000) || p.exitCode() != 0) {
      std::fprintf(stderr, "%d nodes failed: %s\n", nodes, p.readAllStandardError().constData());
      return 1;
    }
    std::map<QString, double> r;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
      const QList<QByteArray> kv = line.split(' ');
      if (kv.size() == 2) r[QString::fromLatin1(kv[0])] = kv[1].toDouble();
    }
    results.push_back(r);
  }

  std::printf(
      "a video track of N nodes (a fifth of them movie clips of one file), 32x24 at %d fps\n",
      kRate);
  // Every figure, then each as a ratio to the 1,000-node one, then the steps from 10,000 to 50,000
  // and from 50,000 to 100,000 nodes (linear is 5x and 2x).
  std::printf("%-22s", "nodes");
  for (int nodes : kSizes) std::printf("%11d", nodes);
  std::printf("%9s%9s%9s%9s%9s\n", "10k/1k", "50k/1k", "100k/1k", "50k/10k", "100k/50k");
  const struct Row {
    const char* key;
    const char* label;
    double scale;
    const char* unit;
  } rows[] = {
      {"build", "build", 1e3, "ms"},
      {"refresh", "Refresh", 1e3, "ms"},
      {"save", "save", 1e3, "ms"},
      {"load", "load", 1e3, "ms"},
      {"render", "one frame's render", 1e3, "ms"},
      {"heap", "heap per node", 1.0 / 1024, "KB"},
      {"rss", "resident per node", 1.0 / 1024, "KB"},
      {"peak", "peak resident", 1.0 / (1024 * 1024), "MB"},
  };
  for (const Row& row : rows) {
    const QString key = QString::fromLatin1(row.key);
    std::printf("%-22s", (std::string(row.label) + " (" + row.unit + ")").c_str());
    for (const auto& r : results) std::printf("%11.3f", r.at(key) * row.scale);
    const auto ratio = [&](size_t a, size_t b) { return results[a].at(key) / results[b].at(key); };
    std::printf("%8.2fx%8.2fx%8.2fx%8.2fx%8.2fx\n", ratio(1, 0), ratio(2, 0), ratio(3, 0),
                ratio(2, 1), ratio(3, 2));
  }

  // From 50,000 nodes to 100,000: twice the nodes should cost about twice the time (the aim
  // leaves a tenth for the larger tree's caches).
  printHeader("from 50,000 to 100,000 nodes (ms)", "50,000");
  for (const Row& row : rows) {
    if (row.unit != std::string("ms")) continue;
    const QString key = QString::fromLatin1(row.key);
    const double small = results[2].at(key) * row.scale, large = results[3].at(key) * row.scale;
    printRow(std::string(row.label) + " at 100,000", large, small,
             key == QLatin1String("refresh") ? atMost(large / small, 2.2, "<= %.1fx") : noAim());
  }
  return 0;
}
