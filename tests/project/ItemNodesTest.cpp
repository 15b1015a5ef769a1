// Blank clips, picture clips, sub-projects, GIF animations and editable GIF frames: what they
// show and sound like, and their records inside a project.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <map>
#include <tuple>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "SoundFixtures.h"
#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "media/MyCommonParams.h"
#include "media/MyPCMTrans.h"
#include "platform/BmpWriter.h"
#include "platform/Jpeg.h"
#include "project/MyGifNode.h"

using namespace kv;
using namespace kvtest;

namespace {

TBitmap filled(int w, int h, TColor c) {
  TBitmap b(w, h);
  b.fill(c);
  return b;
}

void writeBmp(const QString& path, const TBitmap& b) {
  writeAll(path, encodeBmp24(b));
}

// Colour of picture i of a numbered sequence.
TColor pictureColour(int i) {
  return RGB(uint8_t(i * 8), uint8_t(255 - i), 40);
}

// A project of w x h at fps, with a scripted UI, whose shape geometry is reset around each test.
struct ItemFixture : ProjectFixture {
  TempDir dir;
  explicit ItemFixture(int w = 8, int h = 6, Extended fps = 10) {
    ShapeGeometry() = TFloatGeometry();
    project->SetFrameFormat(w, h, fps);
  }
  ~ItemFixture() { ShapeGeometry() = TFloatGeometry(); }
  // The colour of the canvas after rendering time t.
  TColor renderedAt(Extended t, int x = 0, int y = 0) {
    project->CalcTimes();
    project->CanvasBitmap.fill(0x123456);
    project->RenderFrame(&project->CanvasBitmap, false, t, true);
    return project->CanvasBitmap.pixel(x, y);
  }
  TClipNode* addClip(const QString& folder, Extended fps) {
    auto* clip = addNode<TClipNode>(track(), nkClip, QStringLiteral("pictures"));
    clip->SetSourceFPS(fps);
    clip->SetPictureSource(folder);
    return clip;
  }
};

// Writes a project with f's tree to path.
void saveAs(ProjectFixture& f, const QString& path) {
  ASSERT_TRUE(f.project->SaveToFile(path)) << f.scripted().shown.join('\n').toStdString();
}

}  // namespace

// ---- Blank clips

TEST(ItemNodes, BlankFillsItsColourAndSoundsSilence) {
  ItemFixture f(8, 6, 15);
  f.project->SetAudioFormat(1, 2, 11025, 16, 0);  // 44100 bytes per second
  TBlankNode* blank = addBlank(f.track(), 1);
  blank->BackColor = 0x0000FF;
  std::vector<TMixBlock> blocks;
  blank->SetAudioSink([&](TMixBlock& b) {
    blocks.push_back(b);
    return true;
  });
  f.project->CalcTimes();
  TBitmap frame(8, 6);
  EXPECT_TRUE(blank->RenderFrame(&frame, true, 0.5L, true));
  EXPECT_TRUE(frame.samePixels(filled(8, 6, clRed)));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Data, std::vector<uint8_t>(2940, 0));
  EXPECT_EQ(blocks[0].TreeIndex, 0);
}

// ---- Picture clips

TEST(ItemNodes, PictureFolderListsWholeExtensionsInNameOrder) {
  ItemFixture f;
  const QString pics = f.dir.file("pics");
  QDir().mkpath(pics + "/f.jpg");  // a folder, not a picture
  writeAll(pics + "/B.JPG", jpegEncode(filled(4, 4, clRed)));
  writeBmp(pics + "/e.Bmp", filled(4, 4, clLime));
  writeAll(pics + "/a.gif",
           gifBytes(4, 4, {clBlue}, {{0, 0, 4, 4, std::vector<uint8_t>(16, 0), {}}}));
  for (const char* other : {"notes.txt", "c.jpeg.txt", "d.bmpx", "jpg", "g.jp", "h."})
    writeAll(pics + "/" + other, "x");
  TClipNode* clip = f.addClip(pics, 1);
  EXPECT_EQ(clip->Pictures, (QStringList{"a.gif", "B.JPG", "e.Bmp"}));
  EXPECT_EQ(clip->PicturePath(1), pics + "/B.JPG");
  EXPECT_EQ(clip->GetSourceWidth(), 4);
  // Folder names with and without the separator, and backslashes, name the same pictures.
  clip->SetPictureSource(pics + "/");
  EXPECT_EQ(clip->GetPictureCount(), 3);
  EXPECT_EQ(clip->PicturePath(0), pics + "/a.gif");
  clip->SetPictureSource(QString(pics).replace('/', '\\'));
  EXPECT_EQ(clip->GetPictureCount(), 3);
  clip->SetPictureSource(QString());
  EXPECT_EQ(clip->GetPictureCount(), 0);
  EXPECT_EQ(clip->GetSourceWidth(), 320);
  EXPECT_EQ(clip->GetSourceHeight(), 240);
}

TEST(ItemNodes, ThirtyPicturesAtTenPerSecond) {
  ItemFixture f;
  const QString pics = f.dir.file("seq");
  QDir().mkpath(pics);
  for (int i = 0; i < 30; ++i)
    writeBmp(pics + QStringLiteral("/p%1.bmp").arg(i, 2, 10, QLatin1Char('0')),
             filled(2, 2, pictureColour(i)));
  TClipNode* clip = f.addClip(pics, 10);
  f.project->CalcTimes();
  EXPECT_EQ(clip->NaturalDuration, 3.0L);
  EXPECT_EQ(clip->UserDuration, 3.0L);
  EXPECT_EQ(clip->GetDuration(), 3.0L);
  const struct {
    Extended t;
    int picture;
  } cases[] = {{0, 0}, {0.04L, 0}, {0.05L, 0}, {0.15L, 2}, {1.0L, 10}, {2.96L, 29}};
  for (const auto& c : cases)
    EXPECT_EQ(f.renderedAt(c.t, 7, 5), pictureColour(c.picture)) << double(c.t);
  // Rates of 0 and below change nothing.
  clip->SetSourceFPS(0);
  clip->SetSourceFPS(-4);
  EXPECT_EQ(clip->SourceFPS, 10);
  EXPECT_EQ(clip->UserDuration, 3.0L);
}

TEST(ItemNodes, PictureClipWithoutARateShowsTheFirstPictureForOneSecond) {
  ItemFixture f;
  const QString pics = f.dir.file("two");
  QDir().mkpath(pics);
  writeBmp(pics + "/a.bmp", filled(2, 2, clRed));
  writeBmp(pics + "/b.bmp", filled(2, 2, clBlue));
  TClipNode* clip = f.addClip(pics, 0);
  f.project->CalcTimes();
  EXPECT_EQ(clip->GetDuration(), 1.0L);
  EXPECT_EQ(clip->GetNaturalDuration(), 1.0L);
  EXPECT_EQ(f.renderedAt(0.9L), clRed);
}

TEST(ItemNodes, UnreadablePicturesGiveABlackFrame) {
  ItemFixture f;
  const QString pics = f.dir.file("bad");
  QDir().mkpath(pics);
  writeBmp(pics + "/a.bmp", filled(2, 2, clRed));
  writeAll(pics + "/b.jpg", "not a picture");
  writeBmp(pics + "/c.bmp", filled(2, 2, clBlue));
  TClipNode* clip = f.addClip(pics, 1);
  QFile::remove(pics + "/c.bmp");  // gone after the folder was listed
  f.project->CalcTimes();
  TBitmap frame = filled(8, 6, clWhite);
  for (Extended t : {1.0L, 2.0L}) {
    frame.fill(clWhite);
    EXPECT_FALSE(clip->RenderFrame(&frame, false, t, true)) << double(t);
    EXPECT_TRUE(frame.samePixels(filled(8, 6, clBlack)));
  }
  EXPECT_TRUE(clip->RenderFrame(&frame, false, 0, true));
  EXPECT_TRUE(frame.samePixels(filled(8, 6, clRed)));  // stretched over the frame
  // What shows black, and why: the first picture refused, and how many are.
  const QString refused = clip->RefusedPictures();
  EXPECT_TRUE(refused.startsWith("Can not show " + clip->PicturePath(1) + ": "))
      << refused.toStdString();
  EXPECT_TRUE(
      refused.endsWith(". 2 of the 3 pictures in " + NormalizePath(pics) + " can not be shown."))
      << refused.toStdString();
  QFile::remove(pics + "/b.jpg");
  clip->SetPictureSource(pics);
  EXPECT_EQ(clip->RefusedPictures(), QString());
}

TEST(ItemNodes, KeyedSequenceLaysPicturesOverTheOnesBefore) {
  ItemFixture f(6, 4, 10);
  const QString pics = f.dir.file("keyed");
  QDir().mkpath(pics);
  // Picture 0: red, 3 x 2 (stretched). Pictures 1 and 2: white (the key: the bottom-left pixel)
  // with one coloured pixel each, unscaled at the top-left.
  writeBmp(pics + "/0.bmp", filled(3, 2, clRed));
  TBitmap one = filled(4, 3, clWhite);
  one.setPixel(1, 0, clBlue);
  writeBmp(pics + "/1.bmp", one);
  TBitmap two = filled(8, 8, clWhite);
  two.setPixel(2, 1, clLime);
  writeBmp(pics + "/2.bmp", two);
  TClipNode* clip = f.addClip(pics, 1);
  clip->KeyedSequence = true;
  f.project->CalcTimes();
  TBitmap expected = filled(6, 4, clRed);
  expected.setPixel(1, 0, clBlue);
  expected.setPixel(2, 1, clLime);
  TBitmap frame(6, 4);
  // Straight to the last picture, then the way a playback goes, then back: always the same.
  for (Extended t : {2.0L, 0.0L, 1.0L, 2.0L, 1.0L, 2.0L}) {
    frame.fill(clBlack);
    EXPECT_TRUE(clip->RenderFrame(&frame, false, t, true));
    TBitmap want = expected;
    if (t < 2) want.setPixel(2, 1, clRed);
    if (t < 1) want.setPixel(1, 0, clRed);
    EXPECT_TRUE(frame.samePixels(want)) << double(t);
  }
  // The children work on the frame, never on what the next frame is made from.
  frame.fill(clBlack);
  EXPECT_TRUE(clip->DrawAt(frame, 2.0L));
  EXPECT_TRUE(frame.samePixels(expected));
}

TEST(ItemNodes, PictureClipSoundsSilenceWithItsLevel) {
  ItemFixture f(8, 6, 15);
  f.project->SetAudioFormat(1, 1, 22050, 8, 0);
  const QString pics = f.dir.file("s");
  QDir().mkpath(pics);
  writeBmp(pics + "/a.bmp", filled(2, 2, clRed));
  TClipNode* clip = f.addClip(pics, 1);
  std::vector<TMixBlock> blocks;
  clip->SetAudioSink([&](TMixBlock& b) {
    blocks.push_back(b);
    return true;
  });
  f.project->CalcTimes();
  TBitmap frame(8, 6);
  EXPECT_TRUE(clip->RenderFrame(&frame, true, 0.5L, false));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Data, std::vector<uint8_t>(1470, 0x80));  // 8-bit silence
}

// ---- Sub-projects

TEST(ItemNodes, SubProjectLoadsTheNodesOfItsFile) {
  TempDir dir;
  const QString inner = dir.file("inner.mpr");
  {
    ItemFixture a;
    a.project->SetCaption(QStringLiteral("Inner root"));
    a.project->Strings = QStringList{QStringLiteral("inner")};
    addBlank(a.track(), 2)->BackColor = clLime;
    TBlankNode* second = addBlank(a.track(), 1);
    a.project->CalcTimes();
    second->Pegs.AddPoint(2.25L);  // 0.25 s into the second blank
    a.project->Pegs.AddPoint(0.5L);
    a.project->Pegs.AddPoint(1.5L);
    saveAs(a, inner);
  }
  ItemFixture b;
  addBlank(b.track(), 4);
  auto* sub = addNode<TSubProjectNode>(b.track(), nkSubProject, QStringLiteral("sub"));
  sub->SetFileName(inner);
  b.project->CalcTimes();
  EXPECT_EQ(sub->Kind, nkSubProject);
  EXPECT_EQ(sub->GetCaption(), QStringLiteral("sub"));
  EXPECT_EQ(sub->Strings, QStringList{QStringLiteral("inner")});
  ASSERT_EQ(sub->GetChildCount(), 1);
  TTreeNodeData* innerTrack = sub->GetChild(0);
  ASSERT_EQ(innerTrack->GetChildCount(), 2);
  EXPECT_TRUE(innerTrack->GetChild(0)->GetSealed());
  EXPECT_EQ(sub->GetStart(), 4);
  EXPECT_EQ(sub->GetDuration(), 3);
  EXPECT_EQ(b.renderedAt(4.5L), clLime);
  // The pegs keep their place in the nodes they belong to.
  ASSERT_EQ(sub->Pegs.Count(), 2);
  EXPECT_EQ(sub->Pegs.Get(1)->GetTime(), 4 + 1.5L);
  EXPECT_EQ(innerTrack->GetChild(1)->Pegs.Get(0)->GetTime(), 4 + 2.25L);

  // In a project the node keeps its own values and pegs (never more than two) over the file's.
  sub->Strings = QStringList{QStringLiteral("own")};
  sub->Pegs.Clear();
  sub->Pegs.AddPoint(4.1L);
  sub->Pegs.AddPoint(4.2L);
  const QByteArray first = projectBytes(*b.project);
  ItemFixture c;
  ASSERT_TRUE(readProject(*c.project, first)) << c.scripted().shown.join('\n').toStdString();
  auto* back = dynamic_cast<TSubProjectNode*>(c.track()->GetChild(1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Strings, QStringList{QStringLiteral("own")});
  EXPECT_EQ(back->Pegs.Count(), 2);
  EXPECT_EQ(back->Pegs.Get(0)->GetTime(), 4.1L);
  EXPECT_EQ(back->GetChild(0)->GetChildCount(), 2);
  EXPECT_EQ(projectBytes(*c.project), first);
}

TEST(ItemNodes, AProjectNeverContainsItself) {
  TempDir dir;
  const QString a = dir.file("a.mpr"), b = dir.file("b.mpr");
  // a holds b, b holds a; and c holds c.
  {
    ItemFixture f;
    addBlank(f.track(), 1);
    addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = b;
    saveAs(f, a);
  }
  {
    ItemFixture f;
    addBlank(f.track(), 2);
    addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = a;
    saveAs(f, b);
  }
  ItemFixture f;
  ASSERT_TRUE(f.project->LoadFromFile(a));
  EXPECT_EQ(f.scripted().shown, QStringList{kSubProjectCycle + a});
  auto* subB = dynamic_cast<TSubProjectNode*>(f.track()->GetChild(1));
  ASSERT_TRUE(subB);
  ASSERT_EQ(subB->GetChildCount(), 1);  // b's video track
  auto* subA = dynamic_cast<TSubProjectNode*>(subB->GetChild(0)->GetChild(1));
  ASSERT_TRUE(subA);
  EXPECT_EQ(subA->GetChildCount(), 0);
  EXPECT_EQ(subA->FileName, a);  // kept, so saving changes nothing

  // Adding the open project's own file.
  f.scripted().shown.clear();
  auto* self = addNode<TSubProjectNode>(f.track(), nkSubProject);
  self->SetFileName(a);
  EXPECT_EQ(self->GetChildCount(), 0);
  EXPECT_EQ(f.scripted().shown, QStringList{kSubProjectCycle + a});
}

TEST(ItemNodes, SubProjectsNestOnlySoDeep) {
  TempDir dir;
  const auto name = [&](int i) { return dir.file(QStringLiteral("p%1.mpr").arg(i)); };
  // p0 holds p1, which holds p2, ... p19.
  for (int i = 0; i < 20; ++i) {
    ItemFixture f;
    addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = name(i + 1);
    saveAs(f, name(i));
  }
  ItemFixture f;
  ASSERT_TRUE(f.project->LoadFromFile(name(0)));
  EXPECT_EQ(
      f.scripted().shown,
      QStringList{QStringLiteral("Projects are nested more than 16 levels deep: ") + name(16)});
  TTreeNodeData* n = f.track();
  int levels = 0;
  while (n->GetChildCount() > 0) {
    n = n->GetChild(0);  // a sub-project, or its file's video track
    if (dynamic_cast<TSubProjectNode*>(n)) ++levels;
  }
  EXPECT_EQ(levels, 16);
}

// A sub-project's nodes count their levels from where it lies: a file that fits at one level is
// refused one level deeper with a message, the node left empty but still naming its file; the
// project holding it saves and opens again alike.
TEST(ItemNodes, ASubProjectBringsNoNodesPastTheDepthLimit) {
  TempDir dir;
  const QString deep = dir.file("deep.mpr"), outer = dir.file("outer.mpr");
  {
    ItemFixture f;
    TTreeNodeData* n = f.track();
    while (n->GetLevel() < 10) n = addNode<TUserFolder>(n, nkUserFolder);
    saveAs(f, deep);
  }
  const QStringList refused{deep + QStringLiteral(" can not be a sub-project here: Objects can not "
                                                  "be nested more than 64 levels deep.")};
  for (const int level : {kMaxNodeDepth - 10, kMaxNodeDepth - 9}) {
    SCOPED_TRACE(level);
    const bool fits = level + 10 <= kMaxNodeDepth;
    ItemFixture f;
    TTreeNodeData* n = f.track();
    while (n->GetLevel() < level - 1) n = addNode<TUserFolder>(n, nkUserFolder);
    auto* sub = addNode<TSubProjectNode>(n, nkSubProject);
    ASSERT_EQ(sub->GetLevel(), level);
    sub->SetFileName(deep);
    EXPECT_EQ(sub->NestedTooDeep, !fits);
    EXPECT_EQ(SubtreeHeight(sub), fits ? 10 : 0);
    EXPECT_EQ(sub->FileName, deep);
    EXPECT_EQ(f.scripted().shown, fits ? QStringList() : refused);
    saveAs(f, outer);
    ItemFixture g;
    ASSERT_TRUE(g.project->LoadFromFile(outer));
    EXPECT_EQ(g.scripted().shown, fits ? QStringList() : refused);
    EXPECT_EQ(SubtreeHeight(g.project), level + (fits ? 10 : 0));
  }
}

namespace {

// A project file that can not be read, and the message it gives.
struct Unreadable {
  QString file;
  QString message;
};

// A project cut short, and one of a newer version.
std::vector<Unreadable> writeUnreadableProjects(TempDir& dir) {
  const QString damaged = dir.file("damaged.mpr"), newer = dir.file("newer.mpr");
  ItemFixture f;
  addBlank(f.track(), 1);
  saveAs(f, damaged);
  QByteArray bytes = readAll(damaged);
  writeAll(damaged, bytes.left(bytes.size() / 2));
  bytes.replace(7, 4, QByteArray("\x26\x94\x1E\x00", 4));  // version 2004006
  writeAll(newer, bytes);
  return {
      {damaged,
       damaged + QStringLiteral(" is not a project file or is damaged: Stream read error")},
      {newer, QStringLiteral("You need to get the newer version of this program to read this "
                             "file. \nThe program version should be at least 1.63")},
  };
}

}  // namespace

TEST(ItemNodes, SubProjectFilesThatCanNotBeRead) {
  TempDir dir;
  for (const Unreadable& c : writeUnreadableProjects(dir)) {
    ItemFixture f;
    auto* sub = addNode<TSubProjectNode>(f.track(), nkSubProject);
    sub->ID = QStringLiteral("{own}");
    sub->Pegs.AddPoint(0.5L);
    sub->SetFileName(c.file);
    EXPECT_EQ(f.scripted().shown, QStringList{c.message});
    EXPECT_EQ(sub->GetChildCount(), 0);
    EXPECT_EQ(sub->ID, QStringLiteral("{own}"));
    EXPECT_EQ(sub->Pegs.Count(), 1);
    EXPECT_EQ(sub->FileName, c.file);
  }
}

// ---- Sub-projects that name one file many times

namespace {

// Counts how often each file of a folder is opened, as the kernel tells it.
class FileOpens {
 public:
  explicit FileOpens(const QString& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too, so that two opens of one file in a row are never merged into one.
    if (fd_ >= 0 &&
        inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;
  bool watching() const { return fd_ >= 0; }
  // The opens of each file since the last call, by file name.
  std::map<std::string, int> take() {
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if ((e->mask & IN_OPEN) && e->len > 0) ++opens[e->name];
        p += sizeof(inotify_event) + e->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// Files stem0.mpr .. stem<levels>.mpr in dir, each holding `fan` sub-projects of the next; the
// last one holds a blank clip. The names of the files, the first first.
QStringList writeFanOut(TempDir& dir, const QString& stem, int fan, int levels) {
  QStringList names;
  for (int i = 0; i <= levels; ++i) names << dir.file(stem + QString::number(i) + ".mpr");
  for (int i = 0; i <= levels; ++i) {
    ItemFixture f;
    if (i == levels) addBlank(f.track(), 1);
    for (int k = 0; i < levels && k < fan; ++k)
      addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = names[i + 1];
    saveAs(f, names[i]);
  }
  return names;
}

// Opens files[0] in f; each of files is opened once.
void loadReadingEachFileOnce(ItemFixture& f, const TempDir& dir, const QStringList& files) {
  FileOpens opens(dir.path());
  ASSERT_TRUE(opens.watching());
  ASSERT_TRUE(f.project->LoadFromFile(files[0]));
  std::map<std::string, int> once;
  for (const QString& name : files) once[QFileInfo(name).fileName().toStdString()] = 1;
  EXPECT_EQ(opens.take(), once);
}

// What a walk of the tree under root finds.
struct SubProjectCount {
  int fromFiles = 0;    // those that sub-projects brought
  int subProjects = 0;  // sub-projects
  int whole = 0;        // sub-projects holding their file's video track with all it holds
  int overLimit = 0;    // sub-projects left empty for the bound
  int blanks = 0;
};

SubProjectCount countSubProjects(TTreeNodeData* root, int fan) {
  SubProjectCount c;
  for (TTreeNode* item = root->TreeNode->getNext(); item && item->hasAsParent(root->TreeNode);
       item = item->getNext()) {
    TTreeNodeData* node = NodeOf(item);
    for (TTreeNodeData* p = node->GetParentNode(); p && p != root; p = p->GetParentNode())
      if (p->Kind == nkSubProject) {
        ++c.fromFiles;
        break;
      }
    if (node->Kind == nkBlank) ++c.blanks;
    auto* sub = dynamic_cast<TSubProjectNode*>(node);
    if (!sub) continue;
    ++c.subProjects;
    if (sub->OverLimit) {
      ++c.overLimit;
      EXPECT_EQ(sub->GetChildCount(), 0);
    }
    const TTreeNodeData* track = sub->GetChild(0);
    if (sub->GetChildCount() == 1 && track && track->GetChildCount() == fan) ++c.whole;
  }
  return c;
}

}  // namespace

// Thirteen files, each naming the next four times, would bring 4^13 sub-projects: the open reads
// each file once, builds sub-projects until the nodes they bring reach the bound, leaves the rest
// empty with one message, and saves again as it was.
TEST(ItemNodes, SubProjectsThatFanOutOpenWithinTheBound) {
  TempDir dir;
  const QStringList files = writeFanOut(dir, QStringLiteral("fan"), 4, 12);
  ItemFixture f;
  loadReadingEachFileOnce(f, dir, files);
  ASSERT_EQ(f.scripted().shown.size(), 1) << f.scripted().shown.join('\n').toStdString();
  EXPECT_TRUE(f.scripted().shown[0].startsWith(SubProjectLimitText(QString())));

  const SubProjectCount c = countSubProjects(f.project, 4);
  EXPECT_LE(int64_t(c.fromFiles) * kSubProjectNodeMemory, kSubProjectMemory);
  // Most of the bound is used: the files are small, the count is in their nodes.
  EXPECT_GT(c.fromFiles, kMaxSubProjectNodes / 4);
  EXPECT_GT(c.overLimit, 0);
  // A sub-project holds its file's track with all four sub-projects, or is a leaf holding the
  // blank, or was left empty for the bound.
  EXPECT_EQ(c.subProjects - c.whole - c.overLimit, c.blanks);
  EXPECT_FALSE(f.project->IsModified());

  // A file set by hand counts with what the project's sub-projects hold already: one that an
  // empty project takes whole is refused here. Its zeros past the project lie beyond the reader.
  const QString padded = dir.file("padded.mpr");
  ASSERT_TRUE(QFile::copy(files.last(), padded));
  const int64_t left = kSubProjectMemory - int64_t(c.fromFiles) * kSubProjectNodeMemory;
  ASSERT_TRUE(QFile(padded).resize(left / kSubProjectByteMemory + 1));
  f.scripted().shown.clear();
  auto* more = addNode<TSubProjectNode>(f.track(), nkSubProject);
  more->SetFileName(padded);
  EXPECT_TRUE(more->OverLimit);
  EXPECT_EQ(more->GetChildCount(), 0);
  EXPECT_EQ(f.scripted().shown, QStringList{SubProjectLimitText(padded)});
  ItemFixture g;
  auto* alone = addNode<TSubProjectNode>(g.track(), nkSubProject);
  alone->SetFileName(padded);
  EXPECT_FALSE(alone->OverLimit);
  ASSERT_EQ(alone->GetChildCount(), 1);
  EXPECT_EQ(alone->GetChild(0)->GetChildCount(), 1);  // the blank
  EXPECT_TRUE(g.scripted().shown.isEmpty()) << g.scripted().shown.join('\n').toStdString();
}

// Two sub-projects a file, five files deep: every sub-project opens whole, each file read once.
TEST(ItemNodes, AModestNestingOfSubProjectsOpensWhole) {
  TempDir dir;
  const QStringList files = writeFanOut(dir, QStringLiteral("nest"), 2, 5);
  ItemFixture f;
  loadReadingEachFileOnce(f, dir, files);
  EXPECT_TRUE(f.scripted().shown.isEmpty()) << f.scripted().shown.join('\n').toStdString();
  const SubProjectCount c = countSubProjects(f.project, 2);
  EXPECT_EQ(c.subProjects, 2 + 4 + 8 + 16 + 32);
  EXPECT_EQ(c.whole, 2 + 4 + 8 + 16);
  EXPECT_EQ(c.blanks, 32);
  EXPECT_EQ(c.overLimit, 0);
  // Each sub-project brings its file's video track; each leaf's track brings a blank.
  EXPECT_EQ(c.fromFiles, 62 + 62 + 32 - 2);
  EXPECT_EQ(f.project->GetDuration(), 32);
  EXPECT_FALSE(f.project->IsModified());
}

// A file that many sub-projects name and that can not be one says so once, and is read once.
TEST(ItemNodes, AFileNamedByManySubProjectsIsRefusedOnce) {
  TempDir dir;
  const QString root = dir.file("root.mpr"), middle = dir.file("middle.mpr");
  std::vector<Unreadable> cases = writeUnreadableProjects(dir);
  cases.push_back({root, kSubProjectCycle + root});
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    // root holds middle twice, middle holds the file three times.
    for (const auto& [file, named, times] :
         {std::tuple{root, middle, 2}, std::tuple{middle, c.file, 3}}) {
      ItemFixture f;
      for (int k = 0; k < times; ++k)
        addNode<TSubProjectNode>(f.track(), nkSubProject)->FileName = named;
      saveAs(f, file);
    }
    FileOpens opens(dir.path());
    ASSERT_TRUE(opens.watching());
    ItemFixture f;
    ASSERT_TRUE(f.project->LoadFromFile(root));
    EXPECT_EQ(f.scripted().shown, QStringList{c.message});
    const SubProjectCount n = countSubProjects(f.project, 3);
    EXPECT_EQ(n.subProjects, 2 + 6);
    EXPECT_EQ(n.whole, 2);
    EXPECT_EQ(opens.take().at(QFileInfo(c.file).fileName().toStdString()), 1);
  }
}

// ---- GIF animations

namespace {

// Three 4 x 3 frames: red, then a green 2 x 2 square at (2, 1), then blue; delays 10, 20, 30.
QByteArray threeFrameGif(bool transparent = false) {
  std::vector<GifFrameSpec> frames = {
      {0, 0, 4, 3, std::vector<uint8_t>(12, 0), {}, 10},
      {2, 1, 2, 2, std::vector<uint8_t>(4, 1), {}, 20},
      {0, 0, 4, 3, std::vector<uint8_t>(12, 2), {}, 30, transparent ? 3 : -1},
  };
  return gifBytes(4, 3, {clRed, clLime, clBlue, clWhite}, frames);
}

}  // namespace

TEST(ItemNodes, TheFactoryMakesTheGifNodes) {
  ProjectFixture f;
  TTreeNodeData* anim = f.track()->_AddNode(QStringLiteral("a"), amLastChild, nkGifAnim);
  TTreeNodeData* frames = f.track()->_AddNode(QStringLiteral("f"), amLastChild, nkGifFrames);
  ASSERT_TRUE(dynamic_cast<TGifAnimNode*>(anim));
  ASSERT_TRUE(dynamic_cast<TGifFrameNode*>(frames));
  EXPECT_EQ(anim->Kind, nkGifAnim);
  EXPECT_EQ(frames->Kind, nkGifFrames);
}

TEST(ItemNodes, GifAnimationShowsTheFrameOfItsDelay) {
  ItemFixture f(6, 4, 10);
  writeAll(f.dir.file("a.gif"), threeFrameGif());
  auto* gif = addNode<TGifAnimNode>(f.track(), nkGifAnim);
  gif->SetFileName(f.dir.file("a.gif"));
  gif->BackgroundColor = clWhite;
  f.project->CalcTimes();
  EXPECT_EQ(gif->GetDuration(), 0.6L);
  EXPECT_EQ(gif->NaturalDuration, 0.6L);
  EXPECT_EQ(gif->GetSourceWidth(), 4);
  EXPECT_EQ(gif->GetSourceHeight(), 3);
  TBitmap frame(6, 4);
  const struct {
    Extended local;
    TColor at00, at21;  // pixels (0, 0) and (2, 1); black for no frame
  } cases[] = {{0, clRed, clRed},      {0.05L, clRed, clRed},  {0.1L, clRed, clLime},
               {0.29L, clRed, clLime}, {0.3L, clBlue, clBlue}, {0.6L, clBlack, clBlack}};
  for (const auto& c : cases) {
    frame.fill(clBlack);
    const bool drawn = gif->RenderFrame(&frame, false, c.local, true);
    EXPECT_EQ(drawn, c.local < 0.6L) << double(c.local);
    EXPECT_EQ(frame.pixel(0, 0), c.at00) << double(c.local);
    EXPECT_EQ(frame.pixel(2, 1), c.at21) << double(c.local);
  }
  // Placed later on the timeline, it plays from its first frame.
  gif->_AddNode(QStringLiteral("before"), amBefore, nkBlank)->UserDuration = 1;
  f.project->CalcTimes();
  ASSERT_EQ(gif->GetStart(), 1);
  for (auto [t, colour] : {std::pair{0.95L, clBlack}, {1.05L, clRed}, {1.2L, clLime}}) {
    frame.fill(clBlack);
    f.project->RenderFrame(&frame, false, t, true);
    EXPECT_EQ(frame.pixel(2, 1), colour) << double(t);
  }
  // A still drawing fills the background first; the frame lies at the top-left.
  frame.fill(clBlack);
  EXPECT_TRUE(gif->DrawAt(frame, 1.15L));
  EXPECT_EQ(frame.pixel(3, 2), clLime);
  EXPECT_EQ(frame.pixel(5, 3), clWhite);
  EXPECT_FALSE(gif->DrawAt(frame, 1.65L));
}

TEST(ItemNodes, GifAnimationInfo) {
  ItemFixture f;
  writeAll(f.dir.file("t.gif"), threeFrameGif(true));
  auto* gif = addNode<TGifAnimNode>(f.track(), nkGifAnim);
  QStringList lines;
  EXPECT_FALSE(gif->GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"GIF animation is not yet loaded."});
  gif->SetFileName(f.dir.file("t.gif"));
  lines.clear();
  EXPECT_TRUE(gif->GetInfo(lines));
  EXPECT_EQ(lines,
            (QStringList{"GIF animation", "Width:  4", "Height: 3", "Frames: 3",
                         "Duration: 0h:00m:00s:60ms", "Transparent: Yes", "GIF version : 89a",
                         "BitsPerPixel:  2", "ColorResolution:  8", "AspectRatio:  0"}));
  // A file that is gone, not a GIF, or a few bytes stating a screen of 16384 x 16384, leaves the
  // animation empty; a file that is there but cannot be used is told.
  writeAll(f.dir.file("t.txt"), "GIF89a, but no more");
  writeAll(f.dir.file("bomb.gif"), gifBytes(16384, 16384, {clRed}, {{0, 0, 1, 1, {0}, {}, 10}}));
  const struct {
    const char* name;
    const char* told;  // the end of the message; nullptr: none
  } cases[] = {{"none.gif", nullptr},
               {"t.txt", "t.txt: Unsupported GIF screen size 8236 x 30050"},
               {"bomb.gif", "bomb.gif: Unsupported GIF screen size 16384 x 16384"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.scripted().shown.clear();
    gif->SetFileName(f.dir.file(c.name));
    lines.clear();
    EXPECT_FALSE(gif->GetInfo(lines));
    EXPECT_EQ(lines, QStringList{"GIF animation format is unknown."});
    EXPECT_EQ(gif->GetDuration(), 0);
    EXPECT_EQ(gif->GetSourceWidth(), 0);
    if (c.told) {
      ASSERT_EQ(f.scripted().shown.size(), 1);
      EXPECT_TRUE(f.scripted().shown[0].startsWith(c.told)) << f.scripted().shown[0].toStdString();
    } else {
      EXPECT_TRUE(f.scripted().shown.isEmpty());
    }
  }
}

// ---- Editable GIF frames

namespace {

TGifFrameNode* framesWithDelays(TTreeNodeData* parent, std::initializer_list<Extended> delays) {
  auto* node = addNode<TGifFrameNode>(parent, nkGifFrames);
  node->SetFrameCount(int32_t(delays.size()));
  int i = 0;
  for (Extended d : delays) {
    TGifFrameInfo& frame = *node->GifFrames[size_t(i)];
    frame.Delay = d;
    frame.Picture.fill(pictureColour(i++));
  }
  return node;
}

}  // namespace

TEST(ItemNodes, GifFramesShowTheFrameWhoseIntervalHoldsTheTime) {
  ItemFixture f(320, 240, 10);
  addBlank(f.track(), 1);
  TGifFrameNode* node = framesWithDelays(f.track(), {0.4L, 0.4L});
  f.project->CalcTimes();
  EXPECT_EQ(node->GetDuration(), 0.8L);
  TBitmap frame(320, 240);
  const struct {
    Extended local;
    TColor colour;
  } cases[] = {{0, pictureColour(0)},
               {0.4L, pictureColour(0)},
               {0.41L, pictureColour(1)},
               {0.8L, pictureColour(1)},
               {0.81L, clWhite}};
  for (const auto& c : cases) {
    frame.fill(clWhite);
    node->DrawAt(frame, 1 + c.local);
    EXPECT_EQ(frame.pixel(5, 5), c.colour) << double(c.local);
  }
}

TEST(ItemNodes, GifFrameCountsAndInsertions) {
  ItemFixture f;
  auto* node = addNode<TGifFrameNode>(f.track(), nkGifFrames);
  ASSERT_EQ(node->GetFrameCount(), 1);
  node->GifFrames[0]->Delay = 0.25L;
  node->SetFrameCount(5);
  EXPECT_EQ(node->GetFrameCount(), 5);
  EXPECT_EQ(node->GifFrames[4]->Delay, 0.25L);  // copies of the last
  node->GifFrames[4]->Delay = 0.5L;
  node->SetFrameCount(7);
  EXPECT_EQ(node->GifFrames[6]->Delay, 0.5L);
  node->SetFrameCount(0);
  EXPECT_EQ(node->GetFrameCount(), 1);
  EXPECT_EQ(node->GifFrames[0]->Delay, 0.25L);

  const struct {
    int32_t index, count;
    bool copy;
    bool result;
    int32_t frames;
  } cases[] = {
      {0, 0, true, false, 1},  {1, 1, true, false, 1},        {0, 2, false, true, 3},
      {-1, 1, false, true, 4}, {-1, 2000, false, false, 999},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(node->InsertFrames(c.index, c.count, c.copy), c.result) << c.index << " " << c.count;
    EXPECT_EQ(node->GetFrameCount(), c.frames);
  }
  // Inserted at 0 without copying: new frames; the old first frame follows them.
  EXPECT_EQ(node->GifFrames[0]->Delay, kDefaultFrameDelay);
  EXPECT_EQ(node->GifFrames[2]->Delay, 0.25L);
  EXPECT_EQ(node->GifFrames[3]->Delay, 0.25L);  // appended: always copies of the last
}

TEST(ItemNodes, PlayLeavesGifFramePicturesUnchanged) {
  ItemFixture f(320, 240, 10);
  TGifFrameNode* node = framesWithDelays(f.track(), {0.2L, 0.2L});
  TDotShape* rect = node->GifFrames[1]->Shapes->_AddShape(skRect);
  rect->AddDot(-150, -150);  // offsets are half the width: pixels (10, 10) to (20, 20)
  rect->AddDot(-140, -140);
  rect->FillColor = clRed;
  rect->Shadow = false;
  std::vector<TBitmap> before;
  for (auto& fr : node->GifFrames) before.push_back(fr->Picture);
  f.project->CalcTimes();
  f.project->PrepareFrames();
  for (int frame = 0; frame < 4; ++frame)
    ASSERT_TRUE(f.project->PreviewFrame(frame, nullptr, QRect(), nullptr));
  EXPECT_EQ(f.project->CanvasBitmap.pixel(15, 15), clRed);
  EXPECT_EQ(f.project->CanvasBitmap.pixel(25, 25), pictureColour(1));
  // Small drawings (the timeline's) neither crop nor resize the pictures.
  TBitmap thumb(32, 32);
  node->DrawAt(thumb, 0.3L);
  f.project->DrawStartFrames(thumb);
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_TRUE(node->GifFrames[i]->Picture.samePixels(before[i])) << i;
  EXPECT_FALSE(rect->Selected);

  // Pictures follow the project's frame size when playback is prepared.
  f.project->SetFrameFormat(400, 300, 10);
  f.project->PrepareFrames();
  EXPECT_EQ(node->GifFrames[0]->Picture.width(), 400);
  EXPECT_EQ(node->GifFrames[1]->Picture.height(), 300);
  EXPECT_EQ(node->GifFrames[1]->Picture.pixel(319, 239), pictureColour(1));
}

TEST(ItemNodes, GifFrameRecordsOfNoFramesOrTooMany) {
  ItemFixture a;
  auto* node = addNode<TGifFrameNode>(a.track(), nkGifFrames);
  node->GifFrames.clear();  // a record of no frames
  const QByteArray none = projectBytes(*a.project);
  {
    ItemFixture f;
    ASSERT_TRUE(readProject(*f.project, none));
    auto* back = dynamic_cast<TGifFrameNode*>(f.track()->GetChild(0));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetFrameCount(), 1);  // a new frame in place of none
    EXPECT_EQ(back->GifFrames[0]->Picture.width(), 320);
    EXPECT_EQ(back->GetDuration(), kDefaultFrameDelay);
  }
  // The frame count follows the node's range (true, 0, true, 0) at the end of its durable record.
  const QByteArray countNone = QByteArray::fromHex(
      "090500000000000000000000090500000000000000000000"
      "0200");
  const int at = none.indexOf(countNone);
  ASSERT_GT(at, 0);
  const int countAt = at + countNone.size() - 2;
  for (const QByteArray& count : {QByteArray::fromHex("03e803"), QByteArray::fromHex("02ff")}) {
    QByteArray bytes = none;
    bytes.replace(countAt, 2, count);
    ItemFixture f;
    EXPECT_FALSE(readProject(*f.project, bytes)) << count.toHex().toStdString();
    EXPECT_FALSE(f.scripted().shown.isEmpty());
  }
}

// ---- Every kind of this family in a project file

TEST(ItemNodes, EveryItemKindSurvivesWriteReadWrite) {
  TempDir dir;
  const QString pics = dir.file("pics"), inner = dir.file("inner.mpr");
  QDir().mkpath(pics);
  writeBmp(pics + "/a.bmp", filled(2, 2, clRed));
  writeBmp(pics + "/b.bmp", filled(2, 2, clBlue));
  writeAll(dir.file("anim.gif"), threeFrameGif());
  {
    ItemFixture f;
    addBlank(f.track(), 1.5L);
    saveAs(f, inner);
  }
  ItemFixture a(16, 12, 10);
  TBlankNode* blank = addBlank(a.track(), 0.7L);
  blank->BackColor = 0x00C0FFEE;
  TClipNode* clip = a.addClip(pics, 4);
  clip->KeyedSequence = true;
  clip->KeyColor[2] = 0x99;
  addNode<TSubProjectNode>(a.track(), nkSubProject, QStringLiteral("inner"))->SetFileName(inner);
  auto* gif = addNode<TGifAnimNode>(a.track(), nkGifAnim, QStringLiteral("anim"));
  gif->SetFileName(dir.file("anim.gif"));
  gif->BackgroundColor = 0x808000;
  auto* missing = addNode<TGifAnimNode>(a.track(), nkGifAnim, QStringLiteral("missing"));
  missing->SetFileName(dir.file("none.gif"));
  addNode<TGifAnimNode>(a.track(), nkGifAnim, QStringLiteral("no file"));
  addNode<TGifFrameNode>(a.track(), nkGifFrames, QStringLiteral("new frames"));
  TGifFrameNode* frames = framesWithDelays(a.track(), {0.3L, 1.0L / 3});
  frames->GifFrames[0]->Picture.setSize(16, 12);
  TMetaDataNode& shapes = *frames->GifFrames[1]->Shapes;
  shapes.ShadowOffset = 2;
  for (uint8_t kind : {skPoly, skCircle, skRich, skRect}) {
    TDotShape* s = shapes._AddShape(kind);
    s->AddDot(-3, -2);
    s->AddDot(2.5L, 4);
    s->AddDot(0, 5);
    s->Outlined = kind == skPoly;
  }
  shapes.Children[2]->Text = QStringLiteral(R"({\rtf1 \'e9t\'e9})");
  shapes.Children[3]->HasPicture = true;
  a.project->CalcTimes();
  const QByteArray first = projectBytes(*a.project);
  MissingFiles().clear();

  ItemFixture b;
  ASSERT_TRUE(readProject(*b.project, first)) << b.scripted().shown.join('\n').toStdString();
  ASSERT_EQ(b.track()->GetChildCount(), 8);
  const TNodeKind kinds[] = {nkBlank,   nkClip,    nkSubProject, nkGifAnim,
                             nkGifAnim, nkGifAnim, nkGifFrames,  nkGifFrames};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.track()->GetChild(i)->Kind, kinds[i]) << i;
  EXPECT_EQ(b.track()->GetChild(5)->GetDuration(), 1);
  EXPECT_EQ(dynamic_cast<TClipNode*>(b.track()->GetChild(1))->GetPictureCount(), 2);
  EXPECT_EQ(b.track()->GetChild(2)->GetChildCount(), 1);
  EXPECT_EQ(dynamic_cast<TGifAnimNode*>(b.track()->GetChild(3))->Frames.size(), 3u);
  EXPECT_EQ(MissingFiles(), QStringList{"Can not locate " + dir.file("none.gif") + "."});
  auto* framesBack = dynamic_cast<TGifFrameNode*>(b.track()->GetChild(7));
  ASSERT_EQ(framesBack->GetFrameCount(), 2);
  EXPECT_EQ(framesBack->GifFrames[1]->Shapes->Children.size(), 4u);
  EXPECT_EQ(framesBack->GifFrames[1]->Shapes->Children[2]->Text, shapes.Children[2]->Text);
  const QByteArray second = projectBytes(*b.project);
  EXPECT_EQ(second.size(), first.size());
  EXPECT_TRUE(second == first);
  EXPECT_TRUE(b.scripted().shown.isEmpty());
}

// A damaged file never crashes: the records of this family cut at every length, and with every
// byte flipped (what still loads is drawn and written again).
TEST(ItemNodes, DamagedItemRecords) {
  ItemFixture a(16, 12, 10);
  addBlank(a.track(), 0.5L);
  auto* clip = addNode<TClipNode>(a.track(), nkClip, QStringLiteral("pics"));
  clip->PictureFolder = QStringLiteral("/nonexistent/pics/");
  clip->KeyedSequence = true;
  addNode<TSubProjectNode>(a.track(), nkSubProject)->FileName =
      QStringLiteral("/nonexistent/s.mpr");
  addNode<TGifAnimNode>(a.track(), nkGifAnim)->BackgroundColor = 0x808080;
  TGifFrameNode* frames = framesWithDelays(a.track(), {0.25L, 0.25L});
  frames->ID = QStringLiteral("{frames}");
  for (auto& fr : frames->GifFrames) fr->Picture.setSize(3, 2);
  TMetaDataNode& shapes = *frames->GifFrames[1]->Shapes;
  for (uint8_t kind : {skPoly, skCircle, skRich, skRect}) {
    TDotShape* s = shapes._AddShape(kind);
    s->AddDot(-3, -2);
    s->AddDot(2.5L, 4);
    s->AddDot(0, 5);
    s->Outlined = true;
  }
  shapes.Children[2]->Text = QStringLiteral(R"({\rtf1\fs20 a})");
  shapes.Children[3]->HasPicture = true;
  shapes.Children[3]->ShowPicture = true;
  shapes.Children[3]->Picture.setSize(2, 2);
  shapes.Children[0]->_AddShape(skRect);
  a.project->CalcTimes();
  const QByteArray good = projectBytes(*a.project);
  // The frames' own part of the record (from their count on) is cut and flipped all through.
  const QByteArray framesStart = writtenBytes([](TWriter& w) {
    w.WriteInteger(2);
    w.WriteFloat(0.25L);
  });
  const int from = good.indexOf(framesStart, good.indexOf(QByteArray("\x06\x08{frames}", 10)));
  ASSERT_GT(from, 0);
  // One project reads every variant: a failed read leaves it new, a good one is replaced.
  ItemFixture f(16, 12, 10);
  for (int len = from; len < good.size(); ++len) {
    f.scripted().shown.clear();
    ASSERT_FALSE(readProject(*f.project, good.left(len))) << len;
    ASSERT_FALSE(f.scripted().shown.isEmpty()) << len;
    ASSERT_TRUE(isNewProject(*f.project)) << len;
  }
  int loaded = 0;
  for (int pos = from; pos < good.size(); ++pos) {
    QByteArray bad = good;
    bad[pos] = char(~bad[pos]);
    if (!readProject(*f.project, bad)) {
      ASSERT_TRUE(isNewProject(*f.project)) << pos;
      continue;
    }
    ++loaded;
    f.project->CalcTimes();
    f.project->PrepareFrames();
    for (int frame = 0; frame < 3; ++frame)
      f.project->PreviewFrame(frame, nullptr, QRect(), nullptr);
    projectBytes(*f.project);
  }
  EXPECT_GT(loaded, 0);
}

// ---- Lengths after loading

namespace {

// Start and length of every node, in pre-order.
QStringList placements(TTreeNodeData* node) {
  QStringList out{QStringLiteral("%1 %2 %3")
                      .arg(node->GetCaption())
                      .arg(double(node->GetStart()), 0, 'f', 6)
                      .arg(double(node->GetDuration()), 0, 'f', 6)};
  for (int i = 0; i < node->GetChildCount(); ++i) out += placements(node->GetChild(i));
  return out;
}

template <typename T>
T* withRange(T* node, Extended in, Extended out) {
  node->Range.FromStart = false;
  node->Range.StartTime = in;
  node->Range.ToEnd = false;
  node->Range.EndTime = out;
  return node;
}

}  // namespace

// A project of every node kind, each with an in and an out point, is as long right after
// loading as it was when saved, and loading it leaves it unmodified.
TEST(ItemNodes, EveryKindKeepsItsLengthThroughSaveAndLoad) {
  TempDir dir;
  const QString pics = dir.file("pics/"), inner = dir.file("inner.mpr"), file = dir.file("all.mpr");
  QDir().mkpath(pics);
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
    writeBmp(pics + name, filled(2, 2, clRed));
  writeAll(dir.file("anim.gif"), threeFrameGif());
  MovieSpec spec;
  spec.frames = 30;
  const QString movie = makeMovie(dir, "m.avi", spec);
  const QString wav = soxWav(dir, "s.wav", 11025, 1, 16, 11025 * 3);
  ASSERT_FALSE(movie.isEmpty());
  ASSERT_FALSE(wav.isEmpty());
  {
    ItemFixture f;
    addBlank(f.track(), 1.5L);
    saveAs(f, inner);
  }
  ItemFixture a(16, 12, 15);
  TBlankNode* blank = withRange(addBlank(a.track(), 10, QStringLiteral("blank")), 1, 9);
  auto* filter = addNode<TFilterNode>(blank, nkFilter, QStringLiteral("filter"));
  filter->FreePosition = true;
  filter->SetOffset(0.5L);
  filter->UseNaturalDuration = false;
  filter->UserDuration = 2;
  withRange(addNode<TOverlayNode>(blank, nkOverlay, QStringLiteral("overlay")), 0.5L, 3);
  addTransition(a.track(), 0.4L);
  auto* m = withRange(addNode<TMovieNode>(a.track(), nkMovie, QStringLiteral("movie")), 0.3L, 2.5L);
  m->SetFileName(movie);
  auto* w = withRange(addNode<TWarpNode>(a.track(), nkWarp, QStringLiteral("warp")), 0.2L, 2);
  w->SetFileName(movie);
  withRange(a.addClip(pics, 2), 0.5L, 1.5L);
  withRange(addNode<TSubProjectNode>(a.track(), nkSubProject, QStringLiteral("sub")), 0.2L, 1)
      ->SetFileName(inner);
  withRange(addNode<TGifAnimNode>(a.track(), nkGifAnim, QStringLiteral("anim")), 0.1L, 0.5L)
      ->SetFileName(dir.file("anim.gif"));
  withRange(framesWithDelays(a.track(), {0.5L, 0.7L}), 0.2L, 1.1L);
  auto* folder = withRange(addNode<TUserFolder>(a.track(), nkUserFolder, QStringLiteral("folder")),
                           0.5L, 2.5L);
  addBlank(addNode<TQueueFolder>(folder, nkQueueFolder, QStringLiteral("queue")), 3);
  for (TNodeKind kind : {nkSound, nkMusic}) {
    auto* s =
        withRange(addNode<TCustomSoundNode>(a.project, kind, QStringLiteral("sound")), 0.5L, 2.5L);
    s->SetFileName(wav);
  }
  a.project->Refresh();
  // 8 + 2.2 + 10 + 1 + 1.5 + 0.6 + 1.2 + 2 seconds, less the transition's 0.4.
  EXPECT_NEAR(double(a.project->GetDuration()), 26.1, 1e-9);
  ASSERT_TRUE(a.project->SaveToFile(file)) << a.scripted().shown.join('\n').toStdString();

  ItemFixture b;
  ASSERT_TRUE(b.project->LoadFromFile(file)) << b.scripted().shown.join('\n').toStdString();
  EXPECT_EQ(b.project->GetDuration(), a.project->GetDuration());
  EXPECT_EQ(b.project->GetFrameCount(), a.project->GetFrameCount());
  EXPECT_EQ(placements(b.project).join('\n').toStdString(),
            placements(a.project).join('\n').toStdString());
  EXPECT_FALSE(b.project->IsModified());
  EXPECT_TRUE(b.scripted().shown.isEmpty()) << b.scripted().shown.join('\n').toStdString();
}
