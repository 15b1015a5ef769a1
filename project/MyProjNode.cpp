#include "project/MyProjNode.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "effects/MyFilters.h"
#include "effects/MyGifOverlays.h"
#include "effects/MyMovieOverlays.h"
#include "effects/MyTextOverlays.h"
#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "platform/FileWrites.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyGifNode.h"
#include "project/MyMovieNode.h"
#include "project/MySoundNode.h"

namespace kv {

namespace {

// Files up to this version store the output kind as a Boolean (true: Windows Media).
constexpr int32_t kBooleanOutputKindVersion = 2004002;

const QString kNoSignature = QStringLiteral("it does not begin as a project file does");
const QString kEmptyFile = QStringLiteral("the file is empty");
const QString kNeedNewerVersion = QStringLiteral(
    "You need to get the newer version of this program to read this file. \n"
    "The program version should be at least ");

// The project files being read, the outermost first, as canonical paths: a sub-project is never
// one of them.
QStringList& projectsBeingRead() {
  static QStringList files;
  return files;
}

class ReadingProject {
 public:
  explicit ReadingProject(const QString& fileName)
      : path_(QFileInfo(fileName).canonicalFilePath()) {
    projectsBeingRead().append(path_);
  }
  ~ReadingProject() { projectsBeingRead().removeLast(); }
  ReadingProject(const ReadingProject&) = delete;
  ReadingProject& operator=(const ReadingProject&) = delete;

 private:
  QString path_;
};

// One open of a project, or one sub-project file set outside an open: what it has read and
// counted so far. Opening costs what the files hold, not the paths through them: each sub-project
// file is read (and its header checked) once, a file that failed is not read again, and the
// sub-projects naming a file are built from the same bytes until the nodes they bring reach
// kSubProjectMemory.
struct ProjectOpen {
  QHash<QString, QByteArray> files;     // canonical path: the file's bytes
  QSet<QString> failed;                 // canonical paths of files that could not be read
  QHash<QString, int32_t> tooDeepFrom;  // canonical path: the least level its nodes overran
  int64_t memory = 0;                   // counted for the nodes the sub-projects brought
  bool full = false;                    // a sub-project was left empty for kSubProjectMemory
  QSet<QString> told;                   // the messages given
  QSet<QString> failedSources;          // canonical paths of nodes' sources that failed

  // Each text once in an open: a file reached by many paths says what is wrong with it once.
  void tell(const QString& text) {
    if (told.contains(text)) return;
    told.insert(text);
    ui().showMessage(text);
  }
  // Counts memory for a sub-project; false (nothing counted) when it would pass the bound.
  bool take(int64_t bytes) {
    if (bytes > kSubProjectMemory - memory) return false;
    memory += bytes;
    return true;
  }
};

ProjectOpen*& currentOpen() {
  static ProjectOpen* open = nullptr;
  return open;
}

// Joins the open under way, or starts one that lasts as long as this object.
class OpenScope {
 public:
  // memory: what the project holds from sub-projects already, for an open that starts here.
  explicit OpenScope(int64_t memory = 0) {
    if (currentOpen()) return;
    own_ = std::make_unique<ProjectOpen>();
    own_->memory = memory;
    currentOpen() = own_.get();
  }
  ~OpenScope() {
    if (own_) currentOpen() = nullptr;
  }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;
  ProjectOpen& operator*() const { return *currentOpen(); }
  ProjectOpen* operator->() const { return currentOpen(); }

 private:
  std::unique_ptr<ProjectOpen> own_;
};

QString canonicalPath(const QString& fileName) {
  return QFileInfo(fileName).canonicalFilePath();
}

}  // namespace

void TellOncePerOpen(const QString& text) {
  if (ProjectOpen* open = currentOpen())
    open->tell(text);
  else
    ui().showMessage(text);
}

bool SourceFailedInOpen(const QString& fileName) {
  const ProjectOpen* open = currentOpen();
  return open && open->failedSources.contains(canonicalPath(fileName));
}

void SourceFails(const QString& fileName, const QString& text) {
  if (ProjectOpen* open = currentOpen()) open->failedSources.insert(canonicalPath(fileName));
  if (!text.isEmpty()) TellOncePerOpen(text);
}

int64_t SubProjectMemory(const TTreeNodeData& rootNode) {
  const TTreeNode* root = rootNode.TreeNode;
  int64_t memory = 0;
  int32_t inside = std::numeric_limits<int32_t>::max();  // the level of the sub-project we are in
  for (TTreeNode* item = root ? root->getNext() : nullptr; item && item->hasAsParent(root);
       item = item->getNext()) {
    const int32_t level = item->level();
    if (level <= inside) inside = std::numeric_limits<int32_t>::max();
    const TTreeNodeData* node = NodeOf(item);
    if (inside != std::numeric_limits<int32_t>::max()) {
      if (node) memory = checkedAdd(memory, SubProjectNodeMemory(*node));
    } else if (node && node->Kind == nkSubProject) {
      inside = level;
    }
  }
  return memory;
}

namespace {

int32_t readIntIn(TNodeReader& reader, int64_t lo, int64_t hi) {
  const int32_t v = reader.ReadInteger();
  if (v < lo || v > hi) throw EReadError(kInvalidPropertyValue);
  return v;
}

// The output settings between the root's fields and the value, which name them alike.
template <typename From, typename To>
void copyOutputSettings(const From& from, To& to) {
  to.OutputKind = from.OutputKind;
  to.OutputExtension = from.OutputExtension;
  to.Width = from.Width;
  to.Height = from.Height;
  to.FPS = from.FPS;
  to.FrameSizePreset = from.FrameSizePreset;
  to.FrameRatePreset = from.FrameRatePreset;
  to.VideoHandler = from.VideoHandler;
  to.VideoCodecName = from.VideoCodecName;
  to.AudioFormatTag = from.AudioFormatTag;
  to.AudioFormat = from.AudioFormat;
  to.WithSound = from.WithSound;
  to.WmvProfile = from.WmvProfile;
}

// Runs a read of a project's nodes: nothing when it went through, else why it failed, empty when
// the failure was reported already.
std::optional<QString> readFailure(const std::function<void()>& read) {
  try {
    read();
    return std::nullopt;
  } catch (const EAbort&) {
    return QString();
  } catch (const Exception& e) {
    return e.message();
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  }
}

// Holds back the tree's updates until the returned guard goes, however the scope ends.
auto treeUpdate(TTreeNode* item) {
  TTreeNodes* tree = item ? item->owner() : nullptr;
  if (tree) tree->beginUpdate();
  return ScopeExit([tree] {
    if (tree) tree->endUpdate();
  });
}

}  // namespace

QString NotAProjectText(const QString& fileName, const QString& why) {
  return (fileName.isEmpty() ? QStringLiteral("The file") : fileName) +
         QStringLiteral(" is not a project file or is damaged: ") + why;
}

bool ReadProjectHeader(TNodeReader& reader, const QString& fileName) {
  if (reader.AtEnd()) {
    ui().showMessage(NotAProjectText(fileName, kEmptyFile));
    return false;
  }
  bool signature = false;
  try {
    signature = reader.ReadString() == kProjectSignature;
  } catch (const EStreamError&) {
    // Whatever the first bytes are, they are not a project's.
  }
  if (!signature) {
    ui().showMessage(NotAProjectText(fileName, kNoSignature));
    return false;
  }
  try {
    const int32_t version = reader.ReadInteger();
    const QString versionText = reader.ReadString();
    if (version > kProjectFileVersion) {
      ui().showMessage(kNeedNewerVersion + versionText);
      return false;
    }
    if (version >= kProjectFileVersion) reader.ReadInteger();
    reader.FileVersion = version;
  } catch (const EStreamError& e) {
    ui().showMessage(NotAProjectText(fileName, e.message()));
    return false;
  }
  return true;
}

void WriteProjectHeader(TWriter& writer) {
  writer.WriteString(kProjectSignature);
  writer.WriteInteger(kProjectFileVersion);
  writer.WriteString(kProjectVersionText);
  writer.WriteInteger(1);
}

// ---- TCustomProjectNode

TCustomProjectNode::TCustomProjectNode(TProjectNode* project, const QString& name,
                                       TTreeNode* treeNode)
    : TCustomFolderNode(project, name, treeNode) {
  SetAudioFormat(1, 1, 22050, 16, 0);
  CanvasBitmap.setSize(Width, Height);
}

void TCustomProjectNode::SetAudioFormat(int32_t tag, int32_t channels, int32_t samplesPerSec,
                                        int32_t bits, int32_t extraSize) {
  const int32_t align = checkedMul<int32_t>(bits / 8, channels);
  const uint32_t perSec =
      checkedMul<uint32_t>(checkedCast<uint32_t>(align), checkedCast<uint32_t>(samplesPerSec));
  AudioFormat.setFormatTag(checkedCast<uint16_t>(tag));
  AudioFormat.setChannels(checkedCast<uint16_t>(channels));
  AudioFormat.setSamplesPerSec(checkedCast<uint32_t>(samplesPerSec));
  AudioFormat.setAvgBytesPerSec(perSec);
  AudioFormat.setBlockAlign(checkedCast<uint16_t>(align));
  AudioFormat.setBitsPerSample(checkedCast<uint16_t>(bits));
  AudioFormat.setCbSize(checkedCast<uint16_t>(extraSize));
}

Extended TCustomProjectNode::GetFPS() const {
  return FPS;
}

TOutputSettings TCustomProjectNode::OutputSettings() const {
  TOutputSettings s;
  copyOutputSettings(*this, s);
  return s;
}

Extended TCustomProjectNode::SnapToFrame(Extended t) const {
  if (FPS == 0) return 0;
  const Extended r = Extended(Round64(t * FPS)) / FPS;
  return r < 0 ? 0 : r;
}

void TCustomProjectNode::CalcTimes() {
  ResetLinks();
  _CalcDuration();
  SetStart(0);
  ++PlacementVersion;
}

void TCustomProjectNode::InitNewProject() {
  ClearChildren();
  FileName.clear();
  FileVersion = 0;
  // A new project starts from the defaults, nothing of the project before it (nor of a file
  // that failed to load) stays.
  Strings.clear();
  Pegs.Clear();
  ID = NewGuidText();
  Offset = 0;
  UseNaturalDuration = true;
  UserDuration = 0;
  NaturalDuration = 0;
  ChildrenDuration = 0;
  Start = 0;
  Enabled = true;
  Locked = false;
  Sealed = false;
  Color = kDefaultNodeColor;
  Range = TPartialInfo();
  for (int i = 0; i < TimeData.Count(); ++i) {
    TTimeData* track = TimeData.GetTrack(i);
    track->Clear();
    track->Add();
    track->Loaded = false;
  }
  WithSound = true;
  WmvProfile.clear();
  SpareOption = 0;
  OutputKind = 0;
  SpareValueA = 0.5;
  SpareValueB = 0.0;
  VideoHandler = 0;
  FrameSizePreset = 50;
  Width = 320;
  Height = 240;
  FrameRatePreset = 40;
  FPS = 15.0;
  AudioFormatTag = 1;
  SetAudioFormat(1, 2, 22050, 16, 18);
  CanvasBitmap.setSize(Width, Height);
  if (TreeNode) TreeNode->setText(kNewProjectCaption);
}

bool TCustomProjectNode::LoadFromFile(const QString& fileName) {
  if (!QFileInfo(fileName).isFile()) return false;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    ui().showMessage(QStringLiteral("Can not open ") + fileName + QStringLiteral(": ") +
                     file.errorString());
    return false;
  }
  ReadingProject reading(fileName);
  if (!ReadFromStream(file, fileName)) return false;
  FileName = fileName;
  return true;
}

bool TCustomProjectNode::SaveToFile(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  const QString previous = FileName;
  FileName = fileName;  // the root's record holds it
  QByteArray bytes;
  QString why;
  try {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteToStream(buffer);
  } catch (const Exception& e) {
    why = e.message();
  }
  // The old file stays as it was until the new one is on the disk whole.
  if (!why.isEmpty() || !saveWholeFile(fileName, bytes, why)) {
    FileName = previous;
    ui().showMessage(QStringLiteral("The project could not be saved to ") + fileName +
                     QStringLiteral(": ") + why);
    return false;
  }
  return true;
}

bool TCustomProjectNode::WriteToStream(QIODevice& stream) {
  // What the reader would refuse is not written at all: it reads the root at level 0.
  if (SubtreeHeight(this, true) > kMaxNodeDepth) throw Exception(NestingLimitText());
  TWriter writer(stream);
  WriteProjectHeader(writer);
  WriteData(writer);
  writer.FlushBuffer();
  return true;
}

bool TCustomProjectNode::ReadFromStream(QIODevice& stream, const QString& fileName) {
  if (!stream.isSequential()) stream.seek(0);
  // The tree is replaced: the sub-projects it gets are all this open's.
  const OpenScope open;
  TNodeReader reader(stream);
  if (!ReadProjectHeader(reader, fileName)) return false;
  FileVersion = reader.FileVersion;
  const std::optional<QString> failure = readFailure([&] {
    const auto update = treeUpdate(TreeNode);
    ClearChildren();
    ReadData(reader);
    CalcTimes();
    PlaceLoadedPegs();
  });
  if (!failure) return true;
  InitNewProject();
  if (!failure->isEmpty()) ui().showMessage(NotAProjectText(fileName, *failure));
  return false;
}

void TCustomProjectNode::ReadStoredFileName(TNodeReader& reader) {
  if (reader.NextIsString()) reader.ReadString();
}

void TCustomProjectNode::WriteData(TWriter& writer) {
  TCustomFolderNode::WriteData(writer);
  writer.WriteInteger(SpareOption);
  writer.WriteFloat(FPS);
  writer.WriteInteger(Width);
  writer.WriteInteger(Height);
  writer.WriteBoolean(WithSound);
  writer.WriteInteger(FrameSizePreset);
  writer.WriteInteger(AudioFormatTag);
  writer.WriteInteger(FrameRatePreset);
  writer.WriteFloat(SpareValueA);
  writer.WriteFloat(SpareValueB);
  writer.WriteInteger(AudioFormat.formatTag());
  writer.WriteInteger(AudioFormat.channels());
  writer.WriteInteger(int32_t(AudioFormat.samplesPerSec()));
  writer.WriteInteger(AudioFormat.bitsPerSample());
  writer.WriteInteger(int32_t(VideoHandler));
  writer.WriteString(VideoCodecName);
  writer.WriteInteger(OutputKind);
  writer.WriteString(WmvProfile);
}

void TCustomProjectNode::ReadData(TNodeReader& reader) {
  TCustomFolderNode::ReadData(reader);
  SpareOption = uint8_t(reader.ReadInteger());
  FPS = reader.ReadFloat();
  const TFrameLimits& limits = kProjectFrameLimits;
  if (CheckFrameRate(FPS, limits) != TFormatRefusal::None) throw EReadError(kInvalidPropertyValue);
  Width = readIntIn(reader, limits.MinSide, limits.MaxSide);
  Height = readIntIn(reader, limits.MinSide, limits.MaxSide);
  WithSound = reader.ReadBoolean();
  FrameSizePreset = reader.ReadInteger();
  AudioFormatTag = reader.ReadInteger();
  FrameRatePreset = reader.ReadInteger();
  SpareValueA = reader.ReadFloat();
  SpareValueB = reader.ReadFloat();
  const int32_t tag = readIntIn(reader, 0, 0xFFFF);
  const int32_t channels = readIntIn(reader, 1, 0xFFFF);
  const int32_t rate = readIntIn(reader, 1, std::numeric_limits<int32_t>::max());
  const int32_t bits = readIntIn(reader, 8, 0xFFFF);
  try {
    SetAudioFormat(tag, channels, rate, bits, AudioFormat.cbSize());
  } catch (const EIntOverflow&) {
    throw EReadError(kInvalidPropertyValue);
  }
  VideoHandler = uint32_t(reader.ReadInteger());
  VideoCodecName = reader.ReadString();
  if (reader.FileVersion <= kBooleanOutputKindVersion) {
    if (reader.ReadBoolean()) OutputKind = 1;
  } else {
    OutputKind = uint8_t(reader.ReadInteger());
  }
  WmvProfile = reader.ReadString();
}

// ---- TProjectNode

namespace {

int32_t framesIn(Extended seconds, Extended fps) {
  if (!(fps > 0) || !(seconds > 0)) return 0;
  const Extended n = seconds * fps;
  if (n >= Extended(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return Round(n);
}

}  // namespace

TProjectNode::TProjectNode(const QString& name, TTreeNode* treeNode)
    : TCustomProjectNode(this, name, treeNode),
      AddOnManager(std::make_unique<TAddOnManager>()),
      AudioCodec(std::make_unique<TAudioCodec>()),
      AviCompress(std::make_unique<TAviCompress>()) {
  Kind = nkProject;
  AddOnFactory = [this](TAddOnBridge* bridge) { return AddOnManager->CreateAddOn(bridge); };
  InitNewProject();
  if (TreeNode) TreeNode->setImageIndex(0);
}

TProjectNode::~TProjectNode() {
  for (TOutputRun* run = Running; run; run = run->Outer()) run->Stop();
  // The tree goes before what its nodes use: effects hand their movie sources back as they go.
  ClearChildren();
  FreeMovieInterfaces();
  AudioCodec.reset();
  AviCompress.reset();
}

TProjectNode* TProjectNode::Create(TTreeNodes& tree, const QString& name) {
  TTreeNode* item = tree.addChild(nullptr, name);
  return BindNew(std::make_unique<TProjectNode>(name, item));
}

void TProjectNode::InitNewProject() {
  TCustomProjectNode::InitNewProject();
  FormatChanged = 0;
  if (AviCompress) {
    AviCompress->SelectCodec(0);
    const int i = AviCompress->GetSelectedIndex();
    VideoHandler = AviCompress->GetSelectedHandler();
    VideoCodecName = i >= 0 ? AviCompress->Codecs()[size_t(i)].Name : QString();
  }
  OutputExtension = QStringLiteral("avi");
  if (!VideoTrack)
    VideoTrack =
        static_cast<TQueueFolder*>(_AddNode(kVideoTrackCaption, amLastChild, nkQueueFolder));
  NotifyChildren();
  CalcTimes();
  // What "unchanged" means for a project that has no file of its own.
  QBuffer buffer(&newProjectBytes_);
  newProjectBytes_.clear();
  buffer.open(QIODevice::WriteOnly);
  WriteToStream(buffer);
}

bool TProjectNode::LoadFromFile(const QString& fileName) {
  const auto update = treeUpdate(TreeNode);
  if (!TCustomProjectNode::LoadFromFile(fileName)) {
    InitNewProject();
    return false;
  }
  if (AviCompress) {
    AviCompress->SelectCodec(VideoHandler);
    if (AviCompress->GetSelectedHandler() != VideoHandler)
      ui().showMessage(QStringLiteral("The selected project video compressor \"") + VideoCodecName +
                       QStringLiteral("\" is not available in this system.\n") +
                       QStringLiteral("Video compressor is set to default"));
  }
  FormatChanged = 1;
  return true;
}

void TProjectNode::ReadData(TNodeReader& reader) {
  TCustomProjectNode::ReadData(reader);
  VideoTrack = nullptr;
  for (int i = 0; i < GetChildCount() && !VideoTrack; ++i)
    VideoTrack = dynamic_cast<TQueueFolder*>(GetChild(i));
}

void TProjectNode::ClearChildren() {
  TCustomProjectNode::ClearChildren();
  VideoTrack = nullptr;
}

TBitmap* TProjectNode::GetCanvasBitmap() {
  return Running ? Running->Canvas() : &CanvasBitmap;
}

bool TProjectNode::Save() {
  return SaveToFile(FileName);
}

bool TProjectNode::IsModified() {
  QByteArray now;
  {
    QBuffer buffer(&now);
    buffer.open(QIODevice::WriteOnly);
    try {
      WriteToStream(buffer);
    } catch (const Exception&) {
      return true;  // what cannot be written cannot be the file's content either
    }
  }
  if (now == newProjectBytes_) return false;
  if (FileName.isEmpty() || !QFileInfo(FileName).isFile()) return true;
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) return true;
  return file.size() != now.size() || file.readAll() != now;
}

bool TProjectNode::UsesFile(const QString& fileName) {
  return UsedFiles(true).Contains(fileName);  // no such file: nobody uses it
}

bool TProjectNode::ReadsFile(const QString& fileName) {
  return UsedFiles(false).Contains(fileName);
}

TFileSet TProjectNode::UsedFiles(bool ownFile) {
  TFileSet files;
  if (ownFile) files.Add(FileName);
  if (!TreeNode) return files;
  for (TTreeNode* item = TreeNode->getNext(); item && item->hasAsParent(TreeNode);
       item = item->getNext()) {
    TTreeNodeData* node = NodeOf(item);
    if (!node) continue;
    files.Add(node->FileName);
    if (auto* overlay = dynamic_cast<TOverlayNode*>(node))
      if (TCustomOverlay* effect = overlay->Overlay()) files.Add(effect->FileName);
    if (auto* clip = dynamic_cast<TClipNode*>(node))
      for (int32_t i = 0; i < clip->Pictures.size(); ++i) files.Add(clip->PicturePath(i));
  }
  return files;
}

bool TProjectNode::ClearProject() {
  ClearChildren();
  Pegs.Clear();
  FileName.clear();
  return true;
}

TTreeNodeData* TProjectNode::AddNode(int32_t mode, TNodeKind kind, const QString& name,
                                     TTreeNode* refTreeNode) {
  auto* ref = refTreeNode ? dynamic_cast<TTreeNodeData*>(refTreeNode->data()) : nullptr;
  if (!ref) ref = this;
  return ref->_AddNode(name, mode, kind);
}

void TProjectNode::DeleteNode(TTreeNode* treeNode) {
  if (!treeNode || treeNode == TreeNode) return;
  treeNode->deleteNode();  // the item frees its subtree, children first, then its node
  Refresh();
}

void TProjectNode::FreeNode(TTreeNodeData*& node) {
  if (!node) return;
  if (node == this) {
    node = nullptr;
    return;
  }
  TTreeNode* item = node->TreeNode;
  node = nullptr;
  if (!item) return;  // only items own nodes
  item->deleteNode();
  Refresh();
}

void TProjectNode::Refresh() {
  NaturalDuration = 0;
  if (CanvasBitmap.width() != Width || CanvasBitmap.height() != Height)
    CanvasBitmap.setSize(Width, Height);
  CanvasBitmap.fill(BackColor);
  CalcTimes();
}

bool TProjectNode::SetFrameFormat(int32_t width, int32_t height, Extended fps) {
  if (CheckFrameFormat(width, height, fps, kProjectFrameLimits) != TFormatRefusal::None)
    return false;
  Width = width;
  Height = height;
  FPS = fps;
  CanvasBitmap.setSize(Width, Height);
  FormatChanged = 1;
  Refresh();
  return true;
}

bool TProjectNode::SetOutputSettings(const TOutputSettings& settings) {
  if (settings.Check(kProjectFrameLimits) != TFormatRefusal::None) return false;
  copyOutputSettings(settings, *this);
  if (AviCompress) AviCompress->SelectCodec(VideoHandler);
  return SetFrameFormat(Width, Height, FPS);
}

bool TProjectNode::TakeFrameFormatOf(TMasterNode* clip) {
  return clip &&
         SetFrameFormat(clip->GetSourceWidth(), clip->GetSourceHeight(), clip->GetSourceFPS());
}

bool TProjectNode::TakeAudioFormatOf(TTreeNodeData* node) {
  TFormatBlock source;
  if (auto* movie = dynamic_cast<TMovieNode*>(node)) {
    if (!movie->HasAudio()) return false;
    source = movie->GetAudioFormat();
  } else if (auto* sound = dynamic_cast<TCustomSoundNode*>(node)) {
    if (sound->SourceKind == TCustomSoundNode::skNone) return false;
    source = sound->SourceFormat;
  } else {
    return false;
  }
  const int32_t rate = int32_t(source.samplesPerSec());
  if (rate <= 0) return false;
  const uint16_t bits = source.bitsPerSample();
  if (source.formatTag() == 1 && (bits == 8 || bits == 16) &&
      (source.channels() == 1 || source.channels() == 2)) {
    AudioFormat = source;
    return true;
  }
  // Compressed or unusual sound is decoded to 16-bit PCM; the mixer knows nothing else.
  TFormatBlock pcm;
  InitPcmFormat(pcm, rate, source.channels() >= 2 ? 2 : 1, 16);
  AudioFormat = pcm;
  return true;
}

void TProjectNode::SetBackColor(TColor color) {
  BackColor = color;
  CanvasBitmap.fill(color);
}

int32_t TProjectNode::GetFrameCount() {
  if (FPS == 0) return 0;
  return framesIn(GetDuration(), FPS);
}

bool TProjectNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  SetLocalTime(t);
  return TCustomProjectNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TProjectNode::PreviewFrame(int32_t frame, QPainter* target, const QRect& destRect,
                                const TFrameNotifyEvent& onDone) {
  const Extended fps = GetFPS();
  if (!(fps > 0)) return false;
  // Busy while this frame renders; a run under way gets the project back however it ends.
  TOutputRun run(*this, omPreview);
  const int32_t count = framesIn(GetDuration(), fps);
  const int32_t shown = std::max(std::min(frame, count - 1), 0);
  CurrentTime = Extended(shown) / fps;
  TBitmap* canvas = GetCanvasBitmap();
  if (!canvas || !RenderFrame(canvas, false, CurrentTime, true)) return false;
  if (target) target->drawImage(destRect, canvas->asImage());
  if (onDone) {
    TFrameNotify info;
    info.Frame = shown;
    info.SingleFrame = 1;
    onDone(info);
  }
  return true;
}

bool TProjectNode::StopPlayback() {
  // The pumps let a running loop see the request; with nothing running they would only run
  // other handlers in the middle of the caller's.
  if (!Running) return true;
  for (TOutputRun* run = Running; run; run = run->Outer()) run->Stop();
  ui().processMessages();
  return !IsBusy();
}

void TProjectNode::SetShowOriginalImage(TBitmap* image) {
  if (!TreeNode) return;
  for (TTreeNode* item = TreeNode->getNext(); item && item->hasAsParent(TreeNode);
       item = item->getNext())
    if (auto* clip = dynamic_cast<TMasterNode*>(item->data())) clip->OriginalImage = image;
}

namespace {

// A movie overlay's file as the project's other sources are: what is wrong with it is told once
// in an open, and a file that failed for one node of the open is not tried again for the others.
class TProjectMovieInterface : public TLocalMovieInterface {
 public:
  explicit TProjectMovieInterface(TCustomAddOn* owner) : TLocalMovieInterface(owner) {
    OnMessage = [](const QString& text) { TellOncePerOpen(text); };
  }

  bool Open(const QString& fileName) override {
    const QString name = SourceName(fileName);
    if (SourceFailedInOpen(name)) {
      // The source keeps the name it was given, as a failed open does.
      Reader = std::make_shared<TAviReader>();
      Reader->FileName = name;
      return false;
    }
    if (TLocalMovieInterface::Open(name)) return true;
    if (QFileInfo(name).isFile()) SourceFails(name, QString());  // the reader said why
    return false;
  }
};

}  // namespace

TMovieInterface* TProjectNode::CreateMovieInterface(TCustomAddOn* owner) {
  // The gallery's example shows its own picture where a movie would play.
  if (owner && owner->Bridge && owner->Bridge->Preview)
    MovieInterfaces.push_back(std::make_unique<TPreviewMovieInterface>(*owner->Bridge->Preview));
  else
    MovieInterfaces.push_back(std::make_unique<TProjectMovieInterface>(owner));
  return MovieInterfaces.back().get();
}

void TProjectNode::FreeMovieInterface(TMovieInterface* movie) {
  for (auto it = MovieInterfaces.rbegin(); it != MovieInterfaces.rend(); ++it)
    if (it->get() == movie) {
      MovieInterfaces.erase(std::next(it).base());
      return;
    }
}

void TProjectNode::FreeMovieInterfaces() {
  while (!MovieInterfaces.empty()) MovieInterfaces.pop_back();
}

// ---- What nodes take

namespace {

// The heap a node takes once a project has read it from a sub-project's file, by its kind, less
// the pictures it holds (charged as their bytes). bench/bench_subprojects measures it: a project
// naming 20 times a file of 50 nodes of one kind, all of one source (a 1 s movie, a 1 s WAV, 32 x
// 24 pictures), is opened in a process of its own, and the heap in use (mallinfo2) it adds over
// the open of a project naming as often a file of none is shared out among the nodes. The figures
// measured are in the comments; each is charged about a quarter more, rounded up to a whole KB,
// for the allocator's own share and for what longer texts and key points add.
constexpr int64_t kKB = 1024;
int64_t kindMemory(TNodeKind kind) {
  switch (kind) {
    case nkMovie:  // 2.6 KB, its reader shared with the other clips of its file
    case nkWarp:   // 2.7 KB
    case nkSound:  // 2.9 KB: an AVI's reader is shared, a WAV is open only while it plays
    case nkMusic:  // 2.8 KB
      return 4 * kKB;
    case nkGifAnim:    // 1.7 KB and its pictures
    case nkGifFrames:  // 2.1 KB and its pictures
      return 3 * kKB;
    default:  // folders, blank and picture clips, sub-projects: 1.0 to 1.6 KB
      return kSubProjectNodeMemory;
  }
}

// The same for an effect node, by its effect (the node included).
int64_t effectMemory(const TCustomAddOn* effect) {
  if (!effect) return kSubProjectNodeMemory;  // 1.2 to 1.3 KB
  // Its reader shared with the other overlays and clips of its file, as a clip's is (1,000
  // overlays of one file took 5.48 MB by the address sanitizer's count; 143 KB each when each held
  // a reader of its own).
  if (dynamic_cast<const TMovieOverlay*>(effect)) return 7 * kKB;       // 5.5 KB
  if (dynamic_cast<const TGIFAnimOverlay*>(effect)) return 6 * kKB;     // 4.0 KB and its pictures
  if (dynamic_cast<const TSimpleTextOverlay*>(effect)) return 7 * kKB;  // 4.4 to 5.0 KB
  if (dynamic_cast<const TOverlay*>(effect)) return 4 * kKB;            // 2.8 KB and its picture
  if (dynamic_cast<const TStepBackFilter*>(effect)) return 10 * kKB;    // 7.6 KB
  return 4 * kKB;  // other filters and transitions: 1.7 to 2.9 KB
}

int64_t pictureBytes(const std::vector<TBitmap>& pictures) {
  int64_t bytes = 0;
  for (const TBitmap& p : pictures) bytes = checkedAdd(bytes, int64_t(p.sizeBytes()));
  return bytes;
}

}  // namespace

int64_t SubProjectNodeMemory(const TTreeNodeData& node) {
  if (const auto* effectNode = dynamic_cast<const TCustomAddOnsNode*>(&node)) {
    const TCustomAddOn* effect = effectNode->AddOn.get();
    // An overlay's picture (or a movie's frame) is drawn into the bridge's work bitmap.
    int64_t bytes =
        checkedAdd(effectMemory(effect), int64_t(effectNode->Bridge->WorkBitmap.sizeBytes()));
    if (const auto* gif = dynamic_cast<const TGIFAnimOverlay*>(effect))
      bytes = checkedAdd(bytes, pictureBytes(gif->Frames));
    return bytes;
  }
  int64_t bytes = kindMemory(node.Kind);
  if (const auto* gif = dynamic_cast<const TGifAnimNode*>(&node))
    bytes = checkedAdd(bytes, pictureBytes(gif->Frames));
  if (const auto* frames = dynamic_cast<const TGifFrameNode*>(&node)) {
    bytes = checkedAdd(bytes,
                       int64_t(frames->WorkBitmapA.sizeBytes() + frames->WorkBitmapB.sizeBytes()));
    for (const auto& frame : frames->GifFrames)
      bytes = checkedAdd(bytes, int64_t(frame->Picture.sizeBytes()));
  }
  return bytes;
}

// ---- TSubProjectNode

namespace {

// Why a sub-project's read ended when the nodes it brought reached kSubProjectMemory.
const QString kOverLimit = QStringLiteral("the sub-projects bring more than a project holds");

// The bytes of the sub-project file fileName (canonical path) in this open: read once, its
// header checked first. Empty when it can not be read (told, and not tried again in this open)
// or when it is larger than what the bound leaves (tooLarge).
QByteArray subProjectFile(ProjectOpen& open, const QString& path, const QString& fileName,
                          bool& tooLarge) {
  tooLarge = false;
  if (const auto it = open.files.constFind(path); it != open.files.constEnd()) return *it;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    open.failed.insert(path);
    open.tell(QStringLiteral("Can not open ") + fileName + QStringLiteral(": ") +
              file.errorString());
    return {};
  }
  {
    TNodeReader header(file);
    if (!ReadProjectHeader(header, fileName)) {
      open.failed.insert(path);
      return {};
    }
  }
  // A file that could never fit is not read into memory at all.
  if (file.size() > (kSubProjectMemory - open.memory) / kSubProjectByteMemory) {
    tooLarge = true;
    return {};
  }
  QByteArray bytes;
  if (file.seek(0)) bytes = file.readAll();
  if (bytes.size() != file.size()) {
    open.failed.insert(path);
    open.tell(NotAProjectText(fileName, file.errorString()));
    return {};
  }
  open.files.insert(path, bytes);
  return bytes;
}

}  // namespace

QString SubProjectLimitText(const QString& fileName) {
  return QStringLiteral(
             "Sub-projects bring more into this project than it can hold (%1 MB). This "
             "one and the ones after it are left empty: ")
             .arg(kSubProjectMemory >> 20) +
         fileName;
}

TSubProjectNode::TSubProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomFolderNode(project, name, treeNode) {
  Kind = nkSubProject;
  SaveFileName = false;
}

void TSubProjectNode::SetFileName(const QString& name) {
  NestedTooDeep = false;
  OverLimit = false;
  TCustomFolderNode::SetFileName(name);
  ClearChildren();
  if (name.isEmpty() || !QFileInfo(FileName).isFile()) return;
  const QString path = QFileInfo(FileName).canonicalFilePath();
  // A file set by hand adds to what the project's other sub-projects brought.
  const OpenScope open(!currentOpen() && Project ? SubProjectMemory(*Project) : 0);
  // Outside a project's reading, the project the node is added to counts as being read.
  const bool inProject =
      projectsBeingRead().contains(path) ||
      (projectsBeingRead().isEmpty() && Project && !Project->FileName.isEmpty() &&
       QFileInfo(Project->FileName).canonicalFilePath() == path);
  if (inProject) {
    open->tell(kSubProjectCycle + FileName);
    return;
  }
  // Each file may nest its own nodes deeply: the files themselves nest only so far.
  if (projectsBeingRead().size() >= kMaxSubProjectDepth) {
    open->tell(
        QStringLiteral("Projects are nested more than %1 levels deep: ").arg(kMaxSubProjectDepth) +
        FileName);
    return;
  }
  // The file's nodes lie below this node: they count their levels from here.
  const int32_t level = std::max(GetLevel(), 0);
  const QString tooDeep =
      FileName + QStringLiteral(" can not be a sub-project here: ") + NestingLimitText();
  const auto overLimit = [&] {
    OverLimit = true;
    if (open->full) return;
    open->full = true;
    ui().showMessage(SubProjectLimitText(FileName));
  };
  // Once the bound is reached, the sub-projects after it stay empty without another word.
  if (open->full) {
    OverLimit = true;
    return;
  }
  if (open->failed.contains(path)) return;
  if (const auto it = open->tooDeepFrom.constFind(path);
      it != open->tooDeepFrom.constEnd() && level >= *it) {
    NestedTooDeep = true;
    open->tell(tooDeep);
    return;
  }
  bool tooLarge = false;
  QByteArray bytes = subProjectFile(*open, path, FileName, tooLarge);
  if (tooLarge) return overLimit();
  if (bytes.isEmpty()) return;
  // What this sub-project brings is counted back when it is left empty. It counts as what its
  // file's bytes take once read or as what its nodes take, whichever is more: a node's record is
  // most of what the node takes, texts and key points stored with it add to it.
  const int64_t memoryBefore = open->memory;
  int64_t counted = int64_t(bytes.size()) * kSubProjectByteMemory;
  if (!open->take(counted)) return overLimit();
  int64_t nodesMemory = 0;
  // The node's own values, put back when the file fails half-way.
  QByteArray own;
  {
    QBuffer buffer(&own);
    buffer.open(QIODevice::WriteOnly);
    TWriter writer(buffer);
    TCustomDurableNode::WriteData(writer);
    writer.FlushBuffer();
  }
  const bool outermost = projectsBeingRead().isEmpty();
  ReadingProject reading(FileName);
  QBuffer file(&bytes);
  file.open(QIODevice::ReadOnly);
  TNodeReader reader(file);
  reader.Depth = level;
  reader.OnNode = [&](TTreeNodeData& node) {
    nodesMemory = checkedAdd(nodesMemory, SubProjectNodeMemory(node));
    if (nodesMemory <= counted) return;
    if (!open->take(nodesMemory - counted)) throw EReadError(kOverLimit);
    counted = nodesMemory;
  };
  ReadProjectHeader(reader, FileName);  // read and checked when the file was
  const std::optional<QString> failure = readFailure([&] {
    TCustomDurableNode::ReadData(reader);
    Kind = nkSubProject;
    // The pegs in the file are times on that project's own timeline: they are placed while the
    // nodes lie as they lie there.
    ResetLinks();
    _CalcDuration();
    SetStart(0);
    PlaceLoadedPegs();
  });
  if (!failure) return;
  ClearChildren();
  open->memory = memoryBefore;
  QBuffer buffer(&own);
  buffer.open(QIODevice::ReadOnly);
  TNodeReader restore(buffer);
  TCustomDurableNode::ReadData(restore);
  Kind = nkSubProject;
  if (outermost) Pegs.PlaceLoaded();
  if (*failure == NestedTooDeepText()) {
    // The file may be sound: it is only too deep for where the node lies, and for any deeper.
    NestedTooDeep = true;
    open->tooDeepFrom[path] = std::min(open->tooDeepFrom.value(path, level), level);
    open->tell(tooDeep);
  } else if (*failure == kOverLimit) {
    overLimit();
  } else {
    open->failed.insert(path);
    if (!failure->isEmpty()) open->tell(NotAProjectText(FileName, *failure));
  }
}

void TSubProjectNode::WriteData(TWriter& writer) {
  writer.WriteString(FileName);
  TCustomFolderNode::WriteData(writer);
}

void TSubProjectNode::ReadData(TNodeReader& reader) {
  SetFileName(reader.ReadString());
  TCustomFolderNode::ReadData(reader);
}

}  // namespace kv
