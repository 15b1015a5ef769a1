// What sound items hold of their files: many of them, brought by sub-projects named many times,
// open within the memory the sub-project bound charges and within the usual limit of open files;
// items that play hold their file only while they sound; a file that cannot be used is told once
// in an open, naming it and why (a movie overlay's file too); items of one movie's sound keep their
// own places in it; movie overlays share their files' readers as clips do.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "ProjectFixtures.h"
#include "SoundFixtures.h"
#include "effects/MyMovieOverlays.h"
#include "media/MyWavWriter.h"
#include "project/MyExport.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace kv;
using namespace kvtest;

namespace {

// The bytes the process has allocated and not freed. The thread sanitizer's allocator counts whole
// size classes, far from what the program's allocator takes: under it the heap counts as 0 (and
// is not compared).
int64_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#elif defined(__SANITIZE_THREAD__)
  return 0;
#else
  const struct mallinfo2 m = mallinfo2();
  return int64_t(m.uordblks + m.hblkhd);
#endif
}

int64_t openFiles() {
  return QDir(QStringLiteral("/proc/self/fd")).count();
}

// The soft limit of open files set to `limit` for the guard's life.
class FileLimit {
 public:
  explicit FileLimit(int64_t limit) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(rlim_t(limit), saved_.rlim_max);
    set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  FileLimit(const FileLimit&) = delete;
  FileLimit& operator=(const FileLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

bool haveTools() {
  return haveTool(QStringLiteral("sox")) && haveTool(QStringLiteral("ffmpeg"));
}

// A movie of `seconds` with 16-bit mono sound at 22050 Hz, a rising tone that no stretch of
// repeats.
QString chirpMovie(const TempDir& dir, const QString& name, double seconds) {
  const QString file = dir.file(name);
  const ToolResult r = runTool(
      QStringLiteral("ffmpeg"),
      {"-v", "error", "-y", "-f", "lavfi", "-i",
       QStringLiteral("testsrc=size=32x24:rate=25:duration=%1").arg(seconds), "-f", "lavfi", "-i",
       QStringLiteral("aevalsrc='0.5*sin(2*PI*(150+900*t)*t)':s=22050:d=%1").arg(seconds), "-c:v",
       "mjpeg", "-c:a", "pcm_s16le", file});
  return r.exitCode == 0 ? file : QString();
}

void saveTo(TProjectNode& project, const QString& file) {
  ASSERT_TRUE(project.SaveToFile(file));
}

// A project file naming `sub` `copies` times from its video track.
void writeCopies(const QString& file, const QString& sub, int copies) {
  ProjectFixture f;
  for (int i = 0; i < copies; ++i)
    addNode<TSubProjectNode>(f.track(), nkSubProject, QStringLiteral("copy"))->FileName = sub;
  saveTo(*f.project, file);
}

// The sound items under root and how many of them have a source to play.
struct SoundCount {
  int items = 0, playable = 0, subProjects = 0, overLimit = 0;
};
SoundCount countSounds(TTreeNodeData& root) {
  SoundCount c;
  for (TTreeNode* item = root.TreeNode->getNext(); item && item->hasAsParent(root.TreeNode);
       item = item->getNext()) {
    if (auto* sound = dynamic_cast<TCustomSoundNode*>(NodeOf(item))) {
      ++c.items;
      c.playable += sound->SourceKind != TCustomSoundNode::skNone ? 1 : 0;
    }
    if (auto* sub = dynamic_cast<TSubProjectNode*>(NodeOf(item))) {
      ++c.subProjects;
      c.overLimit += sub->OverLimit ? 1 : 0;
    }
  }
  return c;
}

}  // namespace

// A sub-project of 50 sound items (45 WAV files, music among them, and 5 items of one movie's
// sound track) named 100 times opens whole under the usual limit of 1,024 open files, without a
// word, within the memory the bound charges for it (far below the bound) and holding no more files
// open than the movie's; saved and opened again, the same.
TEST(SoundFiles, AHundredCopiesOfAFiftySoundSubProjectOpenWholeUnderTheUsualFileLimit) {
  if (!haveTools()) GTEST_SKIP() << "sox or ffmpeg missing";
  TempDir dir;
  const QString tone =
      soxTone(dir, QStringLiteral("tone.wav"), {"-r", "22050", "-c", "2", "-b", "16"}, 1);
  const QString movie = chirpMovie(dir, QStringLiteral("movie.avi"), 1);
  ASSERT_FALSE(tone.isEmpty());
  ASSERT_FALSE(movie.isEmpty());
  const QString sub = dir.file(QStringLiteral("sounds.mpr"));
  {
    ProjectFixture f;
    for (int k = 0; k < 50; ++k) {
      QString source = movie;
      if (k < 45) {
        source = dir.file(QStringLiteral("tone%1.wav").arg(k));
        ASSERT_TRUE(QFile::copy(tone, source));
      }
      f.project->_AddNode(QStringLiteral("sound"), amLastChild, k % 10 == 9 ? nkMusic : nkSound)
          ->SetFileName(source);
    }
    saveTo(*f.project, sub);
  }
  const QString root = dir.file(QStringLiteral("root.mpr"));
  writeCopies(root, sub, 100);

  const FileLimit limit(1024);
  ASSERT_TRUE(limit.set());
  const QString saved = dir.file(QStringLiteral("saved.mpr"));
  for (const QString& file : {root, saved}) {
    SCOPED_TRACE(file.toStdString());
    ProjectFixture f;
    const int64_t files = openFiles(), heap = heapInUse();
    ASSERT_TRUE(f.project->LoadFromFile(file));
    const int64_t taken = heapInUse() - heap;
    EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('\n').toStdString();
    const SoundCount c = countSounds(*f.project);
    EXPECT_EQ(c.subProjects, 100);
    EXPECT_EQ(c.overLimit, 0);
    EXPECT_EQ(c.items, 5000);
    EXPECT_EQ(c.playable, 5000);
    // The movie's reader, shared by its items, is the one file held open.
    EXPECT_LE(openFiles() - files, 1);
    const int64_t charged = SubProjectMemory(*f.project);
    EXPECT_LE(taken, charged);
    EXPECT_LT(charged, kSubProjectMemory / 8);
    if (file == root) saveTo(*f.project, saved);
  }
}

// The open files and the heap of the process, sampled while a WAV export shows its progress (every
// tenth frame).
class Sampler : public TStatusPanel {
 public:
  QString Text() const override { return {}; }
  void SetText(const QString& text) override {
    if (!text.startsWith(kWavProgress)) return;  // the text put back at the end
    files.push_back(openFiles());
    heap.push_back(heapInUse());
  }
  std::vector<int64_t> files, heap;
};

// Sound items that play one after another hold their file, their decoder and their converter only
// while they sound: 60 items of one frame each, exported under a limit of open files 16 above what
// the process holds, each give the first frame of their file in their frame; while the export runs
// one item's file at most is open beside the output, the heap does not grow with the items played,
// and at its end no file stays open. A source at another rate and with more channels, resampled
// and mixed down, is no different.
TEST(SoundFiles, ItemsPlayedOneAfterAnotherHoldTheirFileOnlyWhileTheySound) {
  if (!haveTools()) GTEST_SKIP() << "sox or ffmpeg missing";
  constexpr int kFps = 10, kItems = 60;
  struct Case {
    int rate, channels;  // of the source
    int projectRate;
  } cases[] = {{22050, 1, 22050}, {48000, 2, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TempDir dir;
    const QString ramp =
        soxWav(dir, QStringLiteral("ramp.wav"), c.rate, c.channels, 16, int64_t(c.rate));
    ASSERT_FALSE(ramp.isEmpty());
    ProjectFixture f;
    TProjectNode& p = *f.project;
    p.SetFrameFormat(32, 24, kFps);
    p.SetAudioFormat(1, c.channels, c.projectRate, 16, 0);
    addBlank(f.track(), Extended(kItems) / kFps);
    const QString out = dir.file(QStringLiteral("out.wav"));
    const int64_t files = openFiles();
    Sampler sampler;
    {
      const FileLimit limit(files + 16);
      ASSERT_TRUE(limit.set());
      for (int k = 0; k < kItems; ++k) {
        auto* item = addNode<TSoundNode>(&p, nkSound, QStringLiteral("item"));
        item->SetFileName(ramp);
        item->SetOffset(Extended(k) / kFps);
        item->UseNaturalDuration = false;
        item->UserDuration = Extended(1) / kFps;
      }
      p.Refresh();
      ASSERT_TRUE(ExportWav(p, false, 0, &sampler, out, p.GetFrameCount()));
    }
    EXPECT_EQ(f.scripted().shown.join('\n').toStdString(),
              (QStringLiteral("Finish writing ") + out).toStdString());
    EXPECT_EQ(openFiles(), files);
    ASSERT_GE(sampler.files.size(), 5u);
    EXPECT_LE(*std::max_element(sampler.files.begin(), sampler.files.end()), files + 2);
    // Not a KB for each item that played since the first sample.
    EXPECT_LT(sampler.heap.back() - sampler.heap.front(), 1024 * kItems);
    if (c.rate != c.projectRate) continue;
    const int kFrame = c.rate / kFps;
    const std::vector<int16_t> s = decodeSound(out, 0);
    ASSERT_EQ(s.size(), size_t(kItems * kFrame));
    for (int k = 0; k < kItems; ++k)
      for (int i = 0; i < kFrame; ++i)
        ASSERT_EQ(s[size_t(k * kFrame + i)], rampSample(i, 0)) << "frame " << k << ", sample " << i;
  }
}

// A sound file that cannot be used is told once in an open, naming it and saying why, however many
// items of the project and of its sub-projects name it; the items keep its name and are silent.
// Set by hand, a file that cannot be opened is named with the system's reason.
TEST(SoundFiles, AFileThatCannotBeUsedIsToldOnceWithItsNameAndWhy) {
  TempDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* why;  // after "Can not open <file>"
  } cases[] = {
      {"damaged.wav", QByteArray("RIFF\x04\0\0\0WAVE", 12), ": Couldn't find 'fmt' chunk!"},
      {"damaged.avi", QByteArray("RIFF\x64\0\0\0AVI ", 12) + QByteArray(100, '\0'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.file(QString::fromLatin1(c.name));
    writeAll(file, c.bytes);
    const QString sub = dir.file(QStringLiteral("sub.mpr")), root = dir.file("root.mpr");
    {
      ProjectFixture f;
      for (int k = 0; k < 20; ++k) addNode<TSoundNode>(f.project, nkSound)->SetFileName(file);
      saveTo(*f.project, sub);
      ProjectFixture g;
      for (int k = 0; k < 10; ++k)
        addNode<TSubProjectNode>(g.track(), nkSubProject)->FileName = sub;
      for (int k = 0; k < 5; ++k) addNode<TMusicNode>(g.project, nkMusic)->SetFileName(file);
      saveTo(*g.project, root);
    }
    ProjectFixture f;
    ASSERT_TRUE(f.project->LoadFromFile(root));
    EXPECT_EQ(f.scripted().shown.join('\n').toStdString(),
              (QStringLiteral("Can not open ") + file + QString::fromLatin1(c.why)).toStdString());
    const SoundCount n = countSounds(*f.project);
    EXPECT_EQ(n.items, 205);
    EXPECT_EQ(n.playable, 0);
  }

  if (!haveTool(QStringLiteral("sox"))) GTEST_SKIP() << "sox missing";
  const QString tone =
      soxTone(dir, QStringLiteral("tone.wav"), {"-r", "22050", "-c", "1", "-b", "16"}, 0.2);
  ASSERT_FALSE(tone.isEmpty());
  ProjectFixture f;
  auto* item = addNode<TSoundNode>(f.project, nkSound);
  {
    // No more files can be opened.
    const FileLimit limit(3);
    ASSERT_TRUE(limit.set());
    item->SetFileName(tone);
  }
  EXPECT_EQ(f.scripted().shown.join('\n').toStdString(),
            (QStringLiteral("Can not open ") + tone + QStringLiteral(": Too many open files"))
                .toStdString());
  EXPECT_EQ(item->SourceKind, TCustomSoundNode::skNone);
  EXPECT_EQ(item->FileName, tone);
}

// Movie overlays are told of their files as sound items are: a file that cannot be opened once in
// an open, however many overlays of the project's sub-projects name it, and with the system's
// reason where the system refused it; the overlays keep its name and show nothing.
TEST(SoundFiles, MovieOverlaysOfAFileThatCannotBeOpenedAreToldOnce) {
  const QString movieOverlay = QStringLiteral("{F3C34695-8149-4D2C-AE86-DAA65EF943E9}");
  TempDir dir;
  const QString damaged = dir.file(QStringLiteral("damaged.avi"));
  writeAll(damaged, QByteArray("RIFF\x64\0\0\0AVI ", 12) + QByteArray(100, '\0'));
  const QString sub = dir.file(QStringLiteral("sub.mpr")), root = dir.file("root.mpr");
  const auto addOverlay = [&](TProjectNode* project, const QString& file) {
    auto* overlay = addNode<TOverlayNode>(project->VideoTrack, nkOverlay);
    overlay->SetAddOn(movieOverlay);
    overlay->SetFileName(file);
    return overlay;
  };
  {
    ProjectFixture f;
    for (int k = 0; k < 20; ++k) addOverlay(f.project, damaged);
    saveTo(*f.project, sub);
    writeCopies(root, sub, 10);
  }
  ProjectFixture f;
  ASSERT_TRUE(f.project->LoadFromFile(root));
  EXPECT_EQ(f.scripted().shown.join('\n').toStdString(),
            (QStringLiteral("Can not open ") + damaged).toStdString());
  int overlays = 0;
  for (TTreeNode* item = f.project->TreeNode->getNext(); item; item = item->getNext())
    if (auto* overlay = dynamic_cast<TOverlayNode*>(NodeOf(item))) {
      ++overlays;
      EXPECT_EQ(overlay->FileName, damaged);
      auto* movie = dynamic_cast<TMovieOverlay*>(overlay->AddOn.get());
      ASSERT_NE(movie, nullptr);
      EXPECT_FALSE(movie->Movie->IsOpen());
    }
  EXPECT_EQ(overlays, 200);

  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  const QString movie = chirpMovie(dir, QStringLiteral("movie.avi"), 0.2);
  ASSERT_FALSE(movie.isEmpty());
  ProjectFixture g;
  {
    // No more files can be opened.
    const FileLimit limit(3);
    ASSERT_TRUE(limit.set());
    addOverlay(g.project, movie);
  }
  EXPECT_EQ(g.scripted().shown.join('\n').toStdString(),
            (QStringLiteral("Can not open ") + movie + QStringLiteral(": Too many open files"))
                .toStdString());
}

// Movie overlays of one file share its reader as clips do: a sub-project of 50 overlays of three
// movies named 24 times (1,200 overlays) opens whole under the usual limit of 1,024 open files,
// without a word and holding a few files open; and each overlay shows its own file's frame for its
// time though overlays of one file, more of them than a reader has decoders, ask in turn for
// frames far apart.
TEST(SoundFiles, TwelveHundredMovieOverlaysOfThreeFilesOpenUnderTheUsualFileLimit) {
  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  const QString movieOverlay = QStringLiteral("{F3C34695-8149-4D2C-AE86-DAA65EF943E9}");
  TempDir dir;
  QStringList movies;
  for (const char* source : {"testsrc", "testsrc2", "rgbtestsrc"}) {
    const QString file = dir.file(QString::fromLatin1(source) + QStringLiteral(".avi"));
    ASSERT_EQ(runTool(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-y", "-f", "lavfi", "-i",
                       QString::fromLatin1(source) + QStringLiteral("=size=32x24:rate=25:d=2"),
                       "-c:v", "mpeg4", "-g", "12", file})
                  .exitCode,
              0);
    movies << file;
  }
  const QString sub = dir.file(QStringLiteral("sub.mpr")), root = dir.file("root.mpr");
  {
    ProjectFixture f;
    for (int k = 0; k < 50; ++k) {
      auto* overlay = addNode<TOverlayNode>(f.project->VideoTrack, nkOverlay);
      overlay->SetAddOn(movieOverlay);
      overlay->SetFileName(movies[k % 3]);
    }
    saveTo(*f.project, sub);
    writeCopies(root, sub, 24);
  }
  const int64_t filesBefore = openFiles();
  ProjectFixture f;
  {
    const FileLimit limit(1024);
    ASSERT_TRUE(limit.set());
    ASSERT_TRUE(f.project->LoadFromFile(root));
  }
  EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('\n').toStdString();
  EXPECT_LE(openFiles() - filesBefore, 3);
  std::vector<TMovieInterface*> sources;
  for (TTreeNode* item = f.project->TreeNode->getNext(); item; item = item->getNext())
    if (auto* overlay = dynamic_cast<TOverlayNode*>(NodeOf(item))) {
      auto* movie = dynamic_cast<TMovieOverlay*>(overlay->AddOn.get());
      ASSERT_NE(movie, nullptr);
      EXPECT_TRUE(movie->Movie->IsOpen()) << sources.size();
      EXPECT_EQ(movie->Movie->GetFileName(), movies[int(sources.size() % 50 % 3)]);
      sources.push_back(movie->Movie);
    }
  ASSERT_EQ(sources.size(), 1200u);

  // The pictures as a reader of each file alone decodes them.
  const auto decoded = [&](int file, int frame) {
    TAviReader reader;
    EXPECT_TRUE(reader.Open(movies[file]));
    TBitmap b(32, 24);
    EXPECT_TRUE(reader.GetFrame(frame, b));
    return QByteArray(reinterpret_cast<const char*>(b.bits()), qsizetype(b.sizeBytes()));
  };
  // Twelve overlays of each file, frames 0 .. 49 spread among them, asked for round by round.
  for (int round = 0; round < 3; ++round)
    for (int k = 0; k < 36; ++k) {
      const size_t which = size_t(k) * 33;  // overlays of all three files, in all copies
      const int file = int(which % 50 % 3), frame = (k * 7 + round * 17) % 50;
      TBitmap got(32, 24);
      ASSERT_TRUE(sources[which]->GetFrame(got, Extended(frame) / 25, 25));
      EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(got.bits()),
                             qsizetype(got.sizeBytes())) == decoded(file, frame))
          << "overlay " << which << ", frame " << frame;
    }
}

// The nodes whose charge is more than a plain node's take no more than they are charged: 20 copies
// of a sub-project of 50 such nodes add no more to the heap than the bound counts for them.
TEST(SoundFiles, NodesTakeNoMoreMemoryThanTheSubProjectBoundChargesThem) {
  if (!haveTools()) GTEST_SKIP() << "sox or ffmpeg missing";
  TempDir dir;
  const QString movie = chirpMovie(dir, QStringLiteral("movie.avi"), 1);
  const QString gif = dir.file(QStringLiteral("anim.gif"));
  ASSERT_FALSE(movie.isEmpty());
  ASSERT_EQ(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                               "testsrc=size=64x48:rate=5", "-t", "1", gif})
                .exitCode,
            0);
  const QString movieOverlay = QStringLiteral("{F3C34695-8149-4D2C-AE86-DAA65EF943E9}");
  const QString titleOverlay = QStringLiteral("{A0B8F036-67F4-4B94-8DF9-0B4FA8FA6060}");
  struct Case {
    const char* name;
    TNodeKind kind;
    QString effect, source;
  } cases[] = {
      {"sound of a movie", nkSound, {}, movie},
      {"GIF animation", nkGifAnim, {}, gif},
      {"movie overlay", nkOverlay, movieOverlay, movie},
      {"title overlay", nkOverlay, titleOverlay, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sub = dir.file(QStringLiteral("nodes.mpr")), root = dir.file("root.mpr");
    {
      ProjectFixture f;
      for (int k = 0; k < 50; ++k) {
        TTreeNodeData* n = f.track()->_AddNode(QStringLiteral("node"), amLastChild, c.kind);
        if (auto* effect = dynamic_cast<TCustomAddOnsNode*>(n)) effect->SetAddOn(c.effect);
        if (!c.source.isEmpty()) n->SetFileName(c.source);
      }
      saveTo(*f.project, sub);
      writeCopies(root, sub, 20);
    }
    ProjectFixture f;
    const int64_t heap = heapInUse();
    ASSERT_TRUE(f.project->LoadFromFile(root));
    const int64_t taken = heapInUse() - heap;
    EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('\n').toStdString();
    EXPECT_LE(taken, SubProjectMemory(*f.project));
  }
}

// Items of one movie's sound share its reader and each reads from its own place: read in turn,
// frame by frame, each gives what it gives alone.
TEST(SoundFiles, ItemsOfOneMovieReadInTurnEachGiveWhatTheyGiveAlone) {
  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  TempDir dir;
  const QString movie = chirpMovie(dir, QStringLiteral("movie.avi"), 2);
  ASSERT_FALSE(movie.isEmpty());
  const Extended inPoints[] = {0, 0.8L};
  // The blocks of the items whose in points are given, for frames 0 .. 9 at 25 per second, the
  // items read in turn within each frame.
  const auto run = [&](const std::vector<int>& which) {
    ProjectFixture f;
    f.project->SetFrameFormat(32, 24, 25);
    f.project->SetAudioFormat(1, 1, 22050, 16, 0);
    std::vector<std::vector<std::vector<uint8_t>>> blocks(2);
    std::vector<TSoundNode*> items;
    for (const int i : which) {
      auto* item = addNode<TSoundNode>(f.project, nkSound);
      item->SetFileName(movie);
      item->Range = TPartialInfo{false, inPoints[i], true, 0};
      item->AudioSink = [&blocks, i](TMixBlock& b) {
        blocks[size_t(i)].push_back(std::move(b.Data));
        return true;
      };
      items.push_back(item);
    }
    f.project->Refresh();
    for (TSoundNode* item : items) {
      EXPECT_TRUE(item->StartAudio());
      item->OutputFormat = f.project->AudioFormat;
    }
    for (int frame = 0; frame < 10; ++frame)
      for (TSoundNode* item : items) EXPECT_TRUE(item->SendAudio(Extended(frame) / 25));
    return blocks;
  };
  const auto together = run({0, 1}), first = run({0}), second = run({1});
  ASSERT_EQ(together[0].size(), 10u);
  EXPECT_TRUE(together[0] == first[0]);
  EXPECT_TRUE(together[1] == second[1]);
  EXPECT_FALSE(first[0] == second[1]);
}

// A sound file taken away after its item was set leaves the item silent at the export, and the
// export says so: the WAV export counts the frames whose sound could not be read, as the movie
// export counts frames that could not be rendered, rather than reporting a clean finish.
TEST(SoundFiles, AnExportOverASoundFileTakenAwayTellsTheFramesItTouched) {
  if (!haveTools()) GTEST_SKIP() << "sox or ffmpeg missing";
  constexpr int kFps = 10;
  TempDir dir;
  const QString ramp = soxWav(dir, QStringLiteral("ramp.wav"), 22050, 1, 16, 22050);
  ASSERT_FALSE(ramp.isEmpty());
  ProjectFixture f;
  TProjectNode& p = *f.project;
  p.SetFrameFormat(32, 24, kFps);
  p.SetAudioFormat(1, 1, 22050, 16, 0);
  addBlank(f.track(), 1.0);
  auto* item = addNode<TSoundNode>(&p, nkSound, QStringLiteral("item"));
  item->SetFileName(ramp);
  item->SetOffset(0.3);
  item->UseNaturalDuration = false;
  item->UserDuration = 0.4;
  p.Refresh();
  ASSERT_TRUE(QFile::remove(ramp));

  const QString wav = dir.file(QStringLiteral("out.wav"));
  ASSERT_TRUE(ExportWav(p, false, 0, nullptr, wav, p.GetFrameCount()));
  EXPECT_EQ(
      f.scripted().shown.join('\n').toStdString(),
      (QStringLiteral("Finish writing ") + wav +
       QStringLiteral("\n4 of 10 frames could not be rendered; their sound may be wrong in ") +
       wav + QStringLiteral("."))
          .toStdString());
  // Every frame is in the file, the item's silent.
  const std::vector<int16_t> s = decodeSound(wav, 0);
  ASSERT_EQ(s.size(), size_t(22050));
  EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t v) { return v == 0; }));
}
