#pragma once
// Shared by the project tests: a project in an item tree of its own with a scripted UI, node
// builders, a few effects of our own for the effect nodes, and project bytes in memory.
#include <QBuffer>
#include <QByteArray>
#include <memory>

#include <QLabel>

#include "effects/MyCustomAddOn.h"
#include "media/ErrorReport.h"
#include "platform/ScriptedUi.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kvtest {

// Effects with GUIDs of their own, made by testAddOnFactory.
inline const QString kTestFilterID = QStringLiteral("{7E570001-0000-0000-0000-000000000001}");
inline const QString kTestOverlayID = QStringLiteral("{7E570001-0000-0000-0000-000000000002}");
// The horizontal slide, a transition of the catalogue.
inline const QString kHorzSlideID = QStringLiteral("{7602E471-A8CA-46B2-B869-8AF956428110}");
inline const QString kTestTransitionID = QStringLiteral("{7E570001-0000-0000-0000-000000000003}");

class TestFilter : public kv::TCustomFilter {
 public:
  explicit TestFilter(kv::TAddOnBridge* bridge) : TCustomFilter(bridge) {
    DeclareParam(kv::pkLevel, QStringLiteral("Strength"));
  }
};

class TestOverlay : public kv::TCustomOverlay {
 public:
  explicit TestOverlay(kv::TAddOnBridge* bridge) : TCustomOverlay(bridge) {
    SourceKind = 3;
    HasDuration = true;
    SourceDuration = 5;
    DeclareParam(kv::pkPosition, QString());
  }
};

class TestTransition : public kv::TCustomTransition {
 public:
  using TCustomTransition::TCustomTransition;
};

// An effect whose stored values cannot be written (a save that fails half-way).
inline const QString kFailingFilterID = QStringLiteral("{7E570001-0000-0000-0000-0000000000FF}");
class FailingFilter : public kv::TCustomFilter {
 public:
  using TCustomFilter::TCustomFilter;
  void WriteData(kv::TWriter&) override { throw kv::EWriteError(QStringLiteral("disk full")); }
};

inline std::unique_ptr<kv::TCustomAddOn> testAddOnFactory(kv::TAddOnBridge* bridge) {
  std::unique_ptr<kv::TCustomAddOn> a;
  if (bridge->AddOnID == kTestFilterID) a = std::make_unique<TestFilter>(bridge);
  if (bridge->AddOnID == kTestOverlayID) a = std::make_unique<TestOverlay>(bridge);
  if (bridge->AddOnID == kTestTransitionID) a = std::make_unique<TestTransition>(bridge);
  if (bridge->AddOnID == kFailingFilterID) a = std::make_unique<FailingFilter>(bridge);
  if (a) a->Name = QStringLiteral("Test effect");
  return a;
}

// A new project in its own tree; messages go to `ui`.
struct ProjectFixture {
  kv::ScopedScriptedUi ui;
  kv::TTreeNodes tree;
  kv::TProjectNode* project;

  ProjectFixture() {
    kv::MissingFiles().clear();
    project = kv::TProjectNode::Create(tree);
  }
  kv::ScriptedUi& scripted() { return ui.get(); }
  // Answers the next error report with OK and keeps its message in `reports`.
  QStringList reports;
  void expectReport() {
    ui->modalHandlers.push_back([this](QDialog& d) {
      if (auto* report = dynamic_cast<kv::TFrmExcept*>(&d)) reports << report->lbErrorMsg->text();
      return int(kv::mrOk);
    });
  }
  kv::TQueueFolder* track() { return project->VideoTrack; }
};

template <typename T>
T* addNode(kv::TTreeNodeData* parent, kv::TNodeKind kind,
           const QString& name = QStringLiteral("n")) {
  return dynamic_cast<T*>(parent->_AddNode(name, kv::amLastChild, kind));
}

// A blank clip of the given length.
inline kv::TBlankNode* addBlank(kv::TTreeNodeData* parent, kv::Extended seconds,
                                const QString& name = QStringLiteral("blank")) {
  auto* b = addNode<kv::TBlankNode>(parent, kv::nkBlank, name);
  b->UserDuration = seconds;
  return b;
}

inline kv::TTransNode* addTransition(kv::TTreeNodeData* parent, kv::Extended seconds) {
  auto* t = addNode<kv::TTransNode>(parent, kv::nkTransition, QStringLiteral("transition"));
  t->UserDuration = seconds;
  return t;
}

inline QByteArray projectBytes(kv::TCustomProjectNode& project) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  project.WriteToStream(buffer);
  return bytes;
}

inline bool readProject(kv::TCustomProjectNode& project, const QByteArray& bytes) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return project.ReadFromStream(buffer);
}

// The bytes that write(TWriter&) puts through a value writer.
template <typename F>
QByteArray writtenBytes(F write) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  kv::TWriter writer(buffer);
  write(writer);
  writer.FlushBuffer();
  return bytes;
}

// The header and the root's record as the tree stands, past the writer's own checks: a file as
// another program might have written it.
inline QByteArray rawProjectBytes(kv::TCustomProjectNode& project) {
  return writtenBytes([&](kv::TWriter& writer) {
    kv::WriteProjectHeader(writer);
    project.WriteData(writer);
  });
}

// What read(TReader&) gives from a value reader over bytes.
template <typename F>
auto readBytes(const QByteArray& bytes, F read) {
  QByteArray copy = bytes;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  kv::TReader reader(buffer);
  return read(reader);
}

// True when the project is what a new project is: only the empty video track, no file name.
inline bool isNewProject(kv::TProjectNode& p) {
  return p.GetChildCount() == 1 && p.VideoTrack && p.GetChild(0) == p.VideoTrack &&
         p.VideoTrack->GetChildCount() == 0 && p.FileName.isEmpty() && p.Pegs.Count() == 0 &&
         p.Strings.isEmpty() && p.Width == 320 && p.Height == 240 && p.FPS == 15.0L;
}

// A project holding every node kind there is, with values off their defaults wherever the
// records store them: flags, lines (non-ASCII and longer than 255), pegs at awkward times, used
// ranges, key points with text, effects the catalogue does not know.
inline void buildSampleProject(kv::TProjectNode& p) {
  using namespace kv;
  p.Strings = QStringList{QStringLiteral("note"), QStringLiteral("d\u00e9j\u00e0 vu"),
                          QString(300, QLatin1Char('x'))};
  p.FPS = 29.97L;
  p.Width = 640;
  p.Height = 480;
  p.WithSound = false;
  p.OutputKind = 2;
  p.WmvProfile = QStringLiteral("profile");
  p.VideoCodecName = QStringLiteral("MJPG");
  p.VideoHandler = 0x47504A4D;
  TQueueFolder* track = p.VideoTrack;
  TBlankNode* a = addBlank(track, 0.3L, QStringLiteral("A"));
  a->BackColor = 0x123456;
  TTimeData* level = a->TimeData.FindById(QStringLiteral("{155D1DC4-9507-4911-B1DE-D46896A5E674}"));
  TDataPoint* pt = level->Add();
  pt->Time = 0.1L;
  pt->SetFloatValue(0.5L);
  pt->Lines = QStringList{QStringLiteral("Hello"), QStringLiteral("W\u00f6rld")};
  pt->Font.Name = QStringLiteral("Serif");
  addTransition(track, 0.2L);
  auto* movie = addNode<TMovieNode>(track, nkMovie, QStringLiteral("movie"));
  movie->SetFileName(QStringLiteral("/nonexistent/clip.avi"));
  movie->UserDuration = 0.7L;
  movie->UseNaturalDuration = false;
  movie->UseAudio = false;
  movie->Reserved = 0.25L;
  movie->Range.FromStart = false;
  movie->Range.StartTime = 0.1L;
  auto* warp = addNode<TWarpNode>(track, nkWarp, QStringLiteral("warp"));
  warp->DurationMs = 1700;
  auto* clip = addNode<TClipNode>(track, nkClip, QStringLiteral("pictures"));
  clip->PictureFolder = QStringLiteral("/nonexistent/pictures/");
  clip->SourceFPS = 10;
  clip->KeyedSequence = true;
  clip->KeyColor[0] = 0x81;
  clip->KeyColor[1] = 0xE9;
  clip->KeyColor[2] = 7;
  auto* folder = addNode<TUserFolder>(track, nkUserFolder, QStringLiteral("folder"));
  folder->Locked = true;
  auto* inner = addNode<TQueueFolder>(folder, nkQueueFolder, QStringLiteral("inner"));
  addBlank(inner, 1.1L)->Enabled = false;
  folder->Pegs.AddPoint(0.2L);
  folder->Pegs.AddPoint(1.3L)->Selected = true;
  auto* sub = addNode<TSubProjectNode>(track, nkSubProject, QStringLiteral("sub"));
  sub->SetFileName(QStringLiteral("/nonexistent/other.mpr"));
  auto* filter = addNode<TFilterNode>(a, nkFilter, QStringLiteral("filter"));
  filter->SetAddOn(QStringLiteral("{0000F11F-0000-0000-0000-000000000000}"));
  filter->StoredAddOnData = QStringList{QStringLiteral("{11111111-2222-3333-4444-555555555555}")};
  filter->SetOffset(0.05L);
  auto* overlay = addNode<TOverlayNode>(a, nkOverlay, QStringLiteral("overlay"));
  overlay->SetAddOn(QStringLiteral("{0000F00F-0000-0000-0000-000000000000}"));
  overlay->StoredAddOnData = QStringList{QStringLiteral("/nonexistent/logo.png"),
                                         QStringLiteral("{66666666-2222-3333-4444-555555555555}")};
  overlay->Range.ToEnd = false;
  overlay->Range.EndTime = 0.2L;
  overlay->Sealed = true;
  overlay->Pegs.AddPoint(0.15L);
  auto* sound = addNode<TSoundNode>(&p, nkSound, QStringLiteral("sound"));
  sound->SetFileName(QStringLiteral("/nonexistent/voice.wav"));
  sound->SetOffset(2);
  auto* music = addNode<TMusicNode>(&p, nkMusic, QStringLiteral("music"));
  music->Color = 0x010203;
  p.CalcTimes();
  p.Pegs.AddPoint(0.1L + 0.2L);
  p.Pegs.AddPoint(1.7L);
}

// A smaller project with one record of each shape (folder, clip with version-dependent fields,
// effect nodes with stored values, sound, pegs, lines), for tests that read it many times.
inline void buildSmallProject(kv::TProjectNode& p) {
  using namespace kv;
  p.Strings = QStringList{QStringLiteral("d\u00e9j\u00e0 vu")};
  TBlankNode* a = addBlank(p.VideoTrack, 0.3L, QStringLiteral("A"));
  auto* filter = addNode<TFilterNode>(a, nkFilter, QStringLiteral("filter"));
  filter->SetAddOn(QStringLiteral("{0000F11F-0000-0000-0000-000000000000}"));
  filter->StoredAddOnData = QStringList{QStringLiteral("{11111111-2222-3333-4444-555555555555}")};
  addTransition(p.VideoTrack, 0.2L)->Pegs.AddPoint(0.25L);
  auto* clip = addNode<TClipNode>(p.VideoTrack, nkClip, QStringLiteral("pictures"));
  clip->PictureFolder = QStringLiteral("/nonexistent/pictures/");
  clip->KeyColor[1] = 0xE9;
  addNode<TSoundNode>(&p, nkSound, QStringLiteral("sound"))
      ->SetFileName(QStringLiteral("/nonexistent/voice.wav"));
  p.CalcTimes();
  p.Pegs.AddPoint(0.1L + 0.2L);
}

}  // namespace kvtest
