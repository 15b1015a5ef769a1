// The project file: header and record bytes, round trips of every node kind, older and newer
// versions, effects the catalogue does not know, saving, and damaged files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"
#include "common/SmallDisk.h"

using namespace kv;
using namespace kvtest;

namespace {

// Stored values written out by hand, byte by byte, to compare files against.
struct Bytes {
  QByteArray b;
  Bytes& raw(std::initializer_list<int> v) {
    for (int x : v) b.append(char(x));
    return *this;
  }
  Bytes& str(const QByteArray& s) {  // short ASCII string
    b.append(char(6)).append(char(s.size())).append(s);
    return *this;
  }
  Bytes& ch(int c) { return raw({6, 1, c}); }
  Bytes& i(int32_t v) {
    if (v >= -128 && v <= 127) return raw({2, v & 0xFF});
    if (v >= -32768 && v <= 32767) return raw({3, v & 0xFF, (v >> 8) & 0xFF});
    return raw({4, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, (v >> 24) & 0xFF});
  }
  // An extended float given by its top three bytes (the rest of the significand is zero).
  Bytes& f(int sig7, int exp0, int exp1) { return raw({5, 0, 0, 0, 0, 0, 0, 0, sig7, exp0, exp1}); }
  Bytes& f0() { return f(0, 0, 0); }
  Bytes& yes() { return raw({9}); }
  Bytes& no() { return raw({8}); }
  Bytes& range() { return yes().f0().yes().f0(); }
  // The record of a track set fresh from the templates: seven tracks, one default point each.
  Bytes& tracks() {
    const char* ids[] = {
        "{C9EEAD53-8FD8-4852-8214-7E949739C4A0}", "{155D1DC4-9507-4911-B1DE-D46896A5E674}",
        "{8C4F7B38-9275-4AA5-AA33-BD6CD427A851}", "{1C6F9671-3846-47BA-910F-DA139BB9BBCC}",
        "{4C6F9671-3846-47BA-910F-DA139229BBCC}", "{8AB2233F-3351-45F0-9577-2E6B39A75A5F}",
        "{55359671-3846-47BA-910F-DA139229BBCC}"};
    i(1).i(7);
    for (const char* id : ids) {
      str(id).i(1).i(1);     // track version, one point
      i(1).f0().i(0).yes();  // point version, time, value, key
      i(1).i(0).i(14).i(0).i(255).str("Arial").f(0x80, 0xFF, 0x3F).no();  // font
      i(0);                                                               // no lines
    }
    return *this;
  }
};

QByteArray header() {
  return Bytes()
      .raw({0x06, 0x04, 'V', 'o', 'r', 'n', 0x04, 0x25, 0x94, 0x1E, 0x00, 0x06, 0x04, '1', '.', '6',
            '3', 0x02, 0x01})
      .b;
}

QByteArray withHeader(int32_t version, const QByteArray& versionText, bool extra) {
  Bytes h;
  h.str("Vorn").i(version).str(versionText);
  if (extra) h.i(1);
  return h.b;
}

// Every node of a tree in pre-order: class kind and caption.
QStringList outline(TTreeNodeData* root) {
  QStringList out;
  out << QString::number(root->Kind) + ":" + root->GetCaption();
  for (int i = 0; i < root->GetChildCount(); ++i)
    for (const QString& s : outline(root->GetChild(i))) out << "  " + s;
  return out;
}

}  // namespace

TEST(ProjectFile, HeaderAndEmptyProjectBytes) {
  ProjectFixture f;
  f.project->ID = QStringLiteral("{R}");
  f.track()->ID = QStringLiteral("{V}");
  const QByteArray bytes = projectBytes(*f.project);
  EXPECT_EQ(bytes.left(19).toHex(' '), header().toHex(' '));
  Bytes e;
  e.b = header();
  // The root's record.
  e.ch(1).str("{R}").f0().yes().f0().yes().no().no().i(0);
  // One child: kind, caption, then the video track's record.
  e.i(1).ch(3).str("Video track");
  e.ch(3).str("{V}").f0().yes().f0().yes().no().no().i(0).i(0).tracks().i(0xAFEBF5).i(0).str("");
  e.range();
  // The root's tracks, colour, no stop points, no file name, its range.
  e.tracks().i(0xAFEBF5).i(0).str("").range();
  // The project record.
  e.i(0).f(0xF0, 0x02, 0x40).i(320).i(240).yes().i(50).i(1).i(40).f(0x80, 0xFE, 0x3F).f0();
  // A new project uses the first video compressor: uncompressed frames.
  e.i(1).i(2).i(22050).i(16).i(0).str("Uncompressed").i(0).str("");
  EXPECT_EQ(bytes.toHex(' '), e.b.toHex(' '));
}

TEST(ProjectFile, EveryKindSurvivesWriteReadWrite) {
  for (bool withEffects : {false, true}) {
    SCOPED_TRACE(withEffects ? "with the test effects" : "with effects that are not known");
    ProjectFixture a;
    if (withEffects) a.project->AddOnFactory = testAddOnFactory;
    buildSampleProject(*a.project);
    if (withEffects) {
      auto* t = addTransition(a.track(), 0.4L);
      t->SetAddOn(kTestTransitionID);
      auto* o = addNode<TOverlayNode>(a.track()->GetChild(0), nkOverlay);
      o->SetAddOn(kTestOverlayID);
      auto* fl = addNode<TFilterNode>(o, nkFilter);
      fl->SetAddOn(kTestFilterID);
      ASSERT_TRUE(fl->Filter());
      EXPECT_TRUE(fl->TimeData.GetTrack(1)->Enabled());
      EXPECT_EQ(fl->TimeData.GetTrack(1)->Name, QStringLiteral("Strength"));
      EXPECT_EQ(fl->Name, QStringLiteral("Test effect"));
      addBlank(a.track(), 1);
    }
    a.project->CalcTimes();
    const QByteArray first = projectBytes(*a.project);
    MissingFiles().clear();

    ProjectFixture b;
    if (withEffects) b.project->AddOnFactory = testAddOnFactory;
    ASSERT_TRUE(readProject(*b.project, first)) << b.scripted().shown.join('\n').toStdString();
    EXPECT_EQ(outline(b.project), outline(a.project));
    const QByteArray second = projectBytes(*b.project);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_TRUE(second == first);
    EXPECT_TRUE(b.scripted().shown.isEmpty());
    // Every missing source was noted, once.
    EXPECT_EQ(MissingFiles().size(), 3);
    // A few values that only the records carry.
    EXPECT_EQ(b.project->VideoTrack, b.project->GetChild(0));
    EXPECT_EQ(b.project->Pegs.Get(0)->GetTime(), 0.1L + 0.2L);
    auto* clip = dynamic_cast<TClipNode*>(b.track()->GetChild(4));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->KeyColor[0], 0x81);
    EXPECT_EQ(clip->KeyColor[1], 0xE9);
    EXPECT_EQ(b.project->Strings, a.project->Strings);
    auto* filter = dynamic_cast<TFilterNode*>(b.track()->GetChild(0)->GetChild(0));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->GetAddOnID(), QStringLiteral("{0000F11F-0000-0000-0000-000000000000}"));
    EXPECT_EQ(filter->StoredAddOnData.size(), 1);
    if (withEffects) {
      auto* o = dynamic_cast<TOverlayNode*>(b.track()->GetChild(0)->GetChild(2));
      ASSERT_TRUE(o && o->Overlay());
      EXPECT_EQ(
          o->Overlay()->InstanceID,
          dynamic_cast<TOverlayNode*>(a.track()->GetChild(0)->GetChild(2))->Overlay()->InstanceID);
    }
  }
}

TEST(ProjectFile, OlderAndNewerVersions) {
  // The smallest project record there is: a root with no children, each version's layout.
  auto root = [](bool boolOutputKind, bool outputKind) {
    Bytes r;
    // lines, children, empty track set, colour, stop points, stored path, range
    r.ch(1).str("{R}").f0().yes().f0().yes().no().no().i(0).i(0).i(1).i(0).i(0).i(0).str("");
    r.range();
    r.i(0).f(0xF0, 0x02, 0x40).i(320).i(240).yes().i(50).i(1).i(40).f0().f0();
    r.i(1).i(1).i(11025).i(8).i(0).str("");
    if (boolOutputKind)
      outputKind ? r.yes() : r.no();
    else
      r.i(2);
    r.str("");
    return r.b;
  };
  {
    ProjectFixture f;
    ASSERT_TRUE(readProject(*f.project, withHeader(2004004, "1.50", false) + root(false, false)))
        << f.scripted().shown.join(QChar(10)).toStdString();
    EXPECT_EQ(f.project->FileVersion, 2004004);
    EXPECT_EQ(f.project->OutputKind, 2);
    EXPECT_EQ(f.project->AudioFormat.samplesPerSec(), 11025u);
    EXPECT_EQ(f.project->AudioFormat.blockAlign(), 1);
    EXPECT_EQ(f.project->AudioFormat.avgBytesPerSec(), 11025u);
    EXPECT_EQ(f.project->GetChildCount(), 0);
  }
  for (bool stored : {true, false}) {
    ProjectFixture f;
    ASSERT_TRUE(readProject(*f.project, withHeader(2004002, "1.40", false) + root(true, stored)));
    EXPECT_EQ(f.project->OutputKind, stored ? 1 : 0);
  }
  {
    ProjectFixture f;
    buildSampleProject(*f.project);
    EXPECT_FALSE(readProject(*f.project, withHeader(2004006, "2.0", true) + root(false, false)));
    EXPECT_EQ(f.scripted().shown,
              QStringList{QStringLiteral("You need to get the newer version of this program to "
                                         "read this file. \nThe program version should be at "
                                         "least 2.0")});
    EXPECT_GT(f.project->GetChildCount(), 1);  // nothing of the file was read
  }
}

TEST(ProjectFile, PictureClipOfAnOldVersionKeepsItsDefaults) {
  ProjectFixture a;
  auto* clip = addNode<TClipNode>(a.track(), nkClip, QStringLiteral("pictures"));
  clip->PictureFolder = QStringLiteral("/p/");
  QByteArray bytes = projectBytes(*a.project);
  // The same clip as a 2004003 file stores it: no keyed-sequence flag, no key colour.
  const QByteArray keyedTail = Bytes().no().ch(0).ch(0).ch(0).b;
  const QByteArray clipTail = Bytes().str("/p/").f0().b + keyedTail;
  const int at = bytes.indexOf(clipTail);
  ASSERT_GT(at, 0);
  bytes.remove(at + clipTail.size() - keyedTail.size(), keyedTail.size());
  bytes.replace(0, 19, withHeader(2004003, "1.45", false));
  ProjectFixture b;
  ASSERT_TRUE(readProject(*b.project, bytes)) << b.scripted().shown.join('\n').toStdString();
  auto* read = dynamic_cast<TClipNode*>(b.track()->GetChild(0));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->PictureFolder, QStringLiteral("/p/"));
  EXPECT_FALSE(read->KeyedSequence);
}

// A file that is not a project: one message that says so and why, never an error report.
TEST(ProjectFile, WrongSignatureLoadsNothing) {
  const struct {
    QByteArray bytes;
    const char* why;
  } cases[] = {
      {Bytes().str("Vron").i(2004005).str("1.63").i(1).b,
       "it does not begin as a project file does"},
      {Bytes().i(7).b, "it does not begin as a project file does"},  // not even a string
      {QByteArray("\x06\x04Vo", 4), "it does not begin as a project file does"},
      {QByteArray(), "the file is empty"},
      {Bytes().str("Vorn").i(2004005).b, "Stream read error"},  // cut after the signature
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ProjectFixture f;
    addBlank(f.track(), 1);
    f.expectReport();
    EXPECT_FALSE(readProject(*f.project, c.bytes));
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_EQ(f.scripted().shown,
              QStringList{QStringLiteral("The file is not a project file or is damaged: ") + c.why})
        << f.scripted().shown.join('|').toStdString();
    EXPECT_EQ(f.track()->GetChildCount(), 1);
  }
}

TEST(ProjectFile, SaveAndLoadThroughFiles) {
  TempDir dir;
  const QString name = dir.file(QStringLiteral("show.mpr"));
  ProjectFixture a;
  buildSampleProject(*a.project);
  EXPECT_FALSE(a.project->SaveToFile(QString()));
  writeAll(name, QByteArray(100000, 'z'));  // an older, longer file is replaced whole
  ASSERT_TRUE(a.project->SaveToFile(name));
  EXPECT_EQ(a.project->FileName, name);
  EXPECT_EQ(readAll(name), projectBytes(*a.project));
  // A copy opens where it lies, not where it was saved; the stored path is not a missing file.
  const QString copy = dir.file(QStringLiteral("copy.mpr"));
  ASSERT_TRUE(QFile::copy(name, copy));
  QFile::remove(name);
  ProjectFixture b;
  ASSERT_TRUE(b.project->LoadFromFile(copy));
  EXPECT_EQ(b.project->FileName, copy);
  EXPECT_EQ(b.project->FormatChanged, 1);
  EXPECT_FALSE(MissingFiles().join('\n').contains(name));
  // A file that does not exist changes nothing in the base and leaves a new project.
  EXPECT_FALSE(b.project->LoadFromFile(dir.file(QStringLiteral("none.mpr"))));
  EXPECT_TRUE(isNewProject(*b.project));
}

TEST(ProjectFile, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  const QString name = dir.file(QStringLiteral("keep.mpr"));
  writeAll(name, "the old project");
  ProjectFixture f;
  f.project->AddOnFactory = testAddOnFactory;
  f.project->FileName = dir.file(QStringLiteral("before.mpr"));
  addNode<TFilterNode>(addBlank(f.track(), 1), nkFilter)->SetAddOn(kFailingFilterID);
  EXPECT_FALSE(f.project->SaveToFile(name));
  EXPECT_EQ(readAll(name), QByteArray("the old project"));
  EXPECT_EQ(f.project->FileName, dir.file(QStringLiteral("before.mpr")));
  ASSERT_EQ(f.scripted().shown.size(), 1);
  EXPECT_TRUE(f.scripted().shown[0].contains(name));
  EXPECT_TRUE(f.scripted().shown[0].contains(QStringLiteral("disk full")));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.mpr")});
  // A folder that does not exist.
  f.scripted().shown.clear();
  EXPECT_FALSE(f.project->SaveToFile(dir.file(QStringLiteral("no/such/folder.mpr"))));
  EXPECT_EQ(f.scripted().shown.size(), 1);
}

// A save onto a disk without quite the room for the new file beside the old one: either the old
// file stays byte for byte and the message names the file and the cause, or the new file is
// written whole. Never a cut file reported as saved, and never a half-written file left over.
TEST(ProjectFile, ASaveShortOfDiskKeepsTheOldFileOrWritesTheNewOneWhole) {
  // A file smaller than Qt's write buffer of 16 KB, and one many times larger.
  for (int blanks : {8, 600}) {
    SCOPED_TRACE(blanks);
    const QByteArray old(3000, 'o');
    int refused = 0;
    for (int shortKB : {1, 2, 4, 8, 12, 16, 20}) {
      SCOPED_TRACE(shortKB);
      ProjectFixture f;
      for (int i = 0; i < blanks; ++i) addBlank(f.track(), 1);
      const int64_t newSize = projectBytes(*f.project).size();
      ASSERT_EQ(newSize < 16 * 1024, blanks < 100) << newSize;
      // The old file takes one page; the rest is the new file's size short of shortKB.
      SmallDisk disk(4096 + std::max<int64_t>(newSize - shortKB * 1024, 0));
      const QString name = disk.file(QStringLiteral("show.mpr"));
      writeAll(name, old);
      const QStringList out = disk.run([&] {
        const bool ok = f.project->SaveToFile(name);
        return QStringList{ok ? "saved" : "refused", f.project->FileName} + f.scripted().shown;
      });
      const QStringList left = QDir(disk.file(QString())).entryList(QDir::Files);
      EXPECT_EQ(left, QStringList{QStringLiteral("show.mpr")});
      if (out.value(0) == "saved") {
        ASSERT_EQ(out.size(), 2) << out.join('|').toStdString();
        f.project->FileName = name;
        EXPECT_EQ(readAll(name), projectBytes(*f.project));
        continue;
      }
      ++refused;
      ASSERT_EQ(out.size(), 3) << out.join('|').toStdString();
      EXPECT_EQ(out[1], QString());  // the project keeps its old name
      const QString why = disk.mounted()
                              ? QStringLiteral("the disk is full")
                              : QStringLiteral("the file is larger than the disk allows");
      EXPECT_EQ(out[2], QStringLiteral("The project could not be saved to ") + name + ": " + why)
          << out[2].toStdString();
      EXPECT_EQ(readAll(name), old);
    }
    EXPECT_GT(refused, 0);
  }
}

TEST(ProjectFile, SubProjectTakesARootRecordAsItsOwn) {
  ProjectFixture a;
  addBlank(a.track(), 2.5L);
  a.project->FileName = QStringLiteral("/somewhere/inner.mpr");
  a.project->Strings = QStringList{QStringLiteral("from the file")};
  QByteArray bytes = projectBytes(*a.project);
  ProjectFixture b;
  auto* sub = addNode<TSubProjectNode>(b.track(), nkSubProject);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TNodeReader reader(buffer);
  ASSERT_TRUE(ReadProjectHeader(reader));
  sub->TCustomDurableNode::ReadData(reader);  // the root's record, its stored path included
  EXPECT_EQ(sub->Kind, nkSubProject);
  EXPECT_EQ(sub->Strings, a.project->Strings);
  ASSERT_EQ(sub->GetChildCount(), 1);
  EXPECT_EQ(sub->GetChild(0)->GetChildCount(), 1);
  EXPECT_EQ(reader.ReadInteger(), 0);  // the project record follows: SpareOption
  EXPECT_TRUE(MissingFiles().isEmpty());
}

TEST(ProjectFile, HostileValuesAreRefused) {
  ProjectFixture a;
  TBlankNode* blank = addBlank(a.track(), 1);
  blank->Strings = QStringList{QStringLiteral("L")};
  blank->ID = QStringLiteral("{B}");
  const QByteArray good = projectBytes(*a.project);
  // The blank's record starts with these bytes; each case edits the file after them.
  const QByteArray blankStart = Bytes().ch(9).str("{B}").b;
  const int at = good.indexOf(blankStart);
  ASSERT_GT(at, 0);
  const int lines = at + blankStart.size() + 11 + 1 + 11 + 3;  // after offset, flag, length, flags
  auto edit = [&](int pos, int len, const QByteArray& with) {
    QByteArray b = good;
    b.replace(pos, len, with);
    return b;
  };
  ASSERT_EQ(good.mid(lines, 4), Bytes().i(1).str("L").b.left(4));
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"line count beyond the file", edit(lines, 2, Bytes().i(0x7FFFFFFF).b)},
      {"negative line count", edit(lines, 2, Bytes().i(-1).b)},
      {"child count beyond the file", edit(lines + 5, 2, Bytes().i(0x01000000).b)},
      {"offset not a number", edit(at + blankStart.size(), 11, Bytes().f(0xC0, 0xFF, 0x7F).b)},
      {"kind 8", edit(at - 8, 1, QByteArray(1, 8))},
      {"kind of a later version", edit(at - 8, 1, QByteArray(1, 17))},
      {"kind 0xF6", edit(at - 8, 1, QByteArray(1, char(0xF6)))},
  };
  ASSERT_EQ(good.mid(at - 10, 10), Bytes().ch(9).str("blank").b);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectFixture f;
    EXPECT_FALSE(readProject(*f.project, c.bytes));
    // Damage in the file is told as such, never as an error of the program.
    ASSERT_EQ(f.scripted().shown.size(), 1);
    EXPECT_TRUE(f.scripted().shown[0].startsWith(
        QStringLiteral("The file is not a project file or is damaged: ")))
        << f.scripted().shown[0].toStdString();
    EXPECT_TRUE(isNewProject(*f.project));
  }
}

TEST(ProjectFile, DeepNestingIsRefused) {
  for (int depth : {kMaxNodeDepth - 2, kMaxNodeDepth + 5}) {
    ProjectFixture a;
    TTreeNodeData* n = a.track();
    for (int i = 0; i < depth; ++i) n = addNode<TUserFolder>(n, nkUserFolder);
    const QByteArray bytes = rawProjectBytes(*a.project);
    ProjectFixture b;
    const bool ok = readProject(*b.project, bytes);
    EXPECT_EQ(ok, depth < kMaxNodeDepth);
    if (!ok) {
      EXPECT_TRUE(b.scripted().shown.join('\n').contains(QStringLiteral("64 levels")));
      EXPECT_TRUE(isNewProject(*b.project));
    }
  }
}

// One depth limit: the deepest node lies at level kMaxNodeDepth, the root at 0 and the video
// track at 1. A tree at the limit is saved and opens again; one level more the reader refuses,
// and the writer refuses to save it, keeping the old file as it was.
TEST(ProjectFile, TheWriterAndTheReaderKeepToTheSameDepthLimit) {
  TempDir dir;
  const QString name = dir.file(QStringLiteral("deep.mpr"));
  QByteArray old;
  {
    ProjectFixture f;
    addBlank(f.track(), 1);
    ASSERT_TRUE(f.project->SaveToFile(name));
    old = readAll(name);
  }
  for (const bool effects : {false, true}) {
    for (const int deepest : {kMaxNodeDepth, kMaxNodeDepth + 1}) {
      SCOPED_TRACE(std::string(effects ? "effects under a clip, " : "folders, ") +
                   std::to_string(deepest));
      const bool fits = deepest <= kMaxNodeDepth;
      ProjectFixture a;
      TTreeNodeData* n = a.track();
      if (effects) n = addBlank(n, 1);
      while (n->GetLevel() < deepest)
        n = effects ? static_cast<TTreeNodeData*>(addNode<TFilterNode>(n, nkFilter))
                    : addNode<TUserFolder>(n, nkUserFolder);
      ASSERT_EQ(SubtreeHeight(a.project), deepest);
      const QByteArray raw = rawProjectBytes(*a.project);
      EXPECT_EQ(a.project->SaveToFile(name), fits);
      if (fits) {
        ASSERT_TRUE(a.scripted().shown.isEmpty());
        ProjectFixture c;
        ASSERT_TRUE(c.project->LoadFromFile(name)) << c.scripted().shown.join('\n').toStdString();
        EXPECT_EQ(SubtreeHeight(c.project), deepest);
        EXPECT_EQ(projectBytes(*c.project), readAll(name));
        writeAll(name, old);
      } else {
        EXPECT_EQ(a.scripted().shown,
                  QStringList{QStringLiteral("The project could not be saved to ") + name +
                              QStringLiteral(": Objects can not be nested more than 64 levels "
                                             "deep.")});
        EXPECT_TRUE(readAll(name) == old);
        EXPECT_TRUE(a.project->FileName.isEmpty());
        EXPECT_TRUE(a.project->IsModified());
      }
      // The same records as another program might have written them.
      ProjectFixture b;
      EXPECT_EQ(readProject(*b.project, raw), fits);
    }
  }
}

// A damaged file never crashes, always ends in a message, and never leaves its partial tree:
// a sample project cut at every length and with every byte flipped.
TEST(ProjectFile, DamagedFilesCutShort) {
  ProjectFixture a;
  buildSmallProject(*a.project);
  const QByteArray good = projectBytes(*a.project);
  ASSERT_GT(good.size(), 1000);
  for (int len = 0; len < good.size(); ++len) {
    ProjectFixture f;
    ASSERT_FALSE(readProject(*f.project, good.left(len))) << len;
    ASSERT_FALSE(f.scripted().shown.isEmpty()) << len;
    ASSERT_TRUE(isNewProject(*f.project)) << len;
  }
}

TEST(ProjectFile, DamagedFilesWithAFlippedByte) {
  ProjectFixture a;
  buildSmallProject(*a.project);
  const QByteArray good = projectBytes(*a.project);
  int loaded = 0;
  for (int pos = 0; pos < good.size(); ++pos) {
    QByteArray bad = good;
    bad[pos] = char(~bad[pos]);
    ProjectFixture f;
    if (readProject(*f.project, bad)) {
      ++loaded;
      f.project->CalcTimes();
      projectBytes(*f.project);
    } else {
      ASSERT_FALSE(f.scripted().shown.isEmpty()) << pos;
      ASSERT_TRUE(isNewProject(*f.project)) << pos;
    }
  }
  // Text and numbers that were changed still load.
  EXPECT_GT(loaded, 0);
}

// Every effect the catalogue offers, in the node of its kind, is created again from the file and
// written back byte for byte.
TEST(ProjectFile, EveryOfferedEffectSurvivesWriteReadWrite) {
  ProjectFixture a;
  TStandardAddOnInterface catalogue;
  const QStringList ids = a.project->AddOnManager->IDs();
  ASSERT_EQ(ids.size(), 24);
  TBlankNode* clip = addBlank(a.track(), 5);
  int made = 0;
  for (const QString& id : ids) {
    // Effects this build cannot make yet are left to the catalogue's own tests.
    bool buildable = false;
    for (const TAddOnCatalogueEntry& e : kAddOnCatalogue)
      if (id == QLatin1String(e.ID)) buildable = e.Class != nullptr;
    if (!buildable) continue;
    ++made;
    TCustomAddOnsNode* node = nullptr;
    switch (catalogue.GetObjectKind(id)) {
      case akOverlay:
        node = addNode<TOverlayNode>(clip, nkOverlay);
        break;
      case akFilter:
        node = addNode<TFilterNode>(clip, nkFilter);
        break;
      case akTransition:
        node = addTransition(a.track(), 1);
        addBlank(a.track(), 5);
        break;
      default:
        FAIL() << id.toStdString();
    }
    node->SetAddOn(id);
    ASSERT_TRUE(node->AddOn) << id.toStdString();
    EXPECT_EQ(node->Name, catalogue.GetObjectName(id));
  }
  a.project->CalcTimes();
  const QByteArray first = projectBytes(*a.project);
  ProjectFixture b;
  ASSERT_TRUE(readProject(*b.project, first)) << b.scripted().shown.join('\n').toStdString();
  EXPECT_TRUE(projectBytes(*b.project) == first);
  EXPECT_EQ(outline(b.project), outline(a.project));
  int effects = 0;
  for (TTreeNode* i = b.tree.getFirstNode(); i; i = i->getNext())
    if (auto* n = dynamic_cast<TCustomAddOnsNode*>(i->data())) effects += n->AddOn != nullptr;
  EXPECT_EQ(effects, made);
  EXPECT_GT(made, 0);
}
