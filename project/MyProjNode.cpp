#include "project/MyProjNode.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <limits>
#include <new>

#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// Files up to this version store the output kind as a Boolean (true: Windows Media).
constexpr int32_t kBooleanOutputKindVersion = 2004002;
// Project settings a file may hold.
constexpr int32_t kMaxFrameSide = 8192;
constexpr Extended kMaxFPS = 1000;

const QString kFormatUnknownReport = QStringLiteral("File is format unknown");
const QString kFormatUnknown = QStringLiteral("File format is unknown");
const QString kNeedNewerVersion = QStringLiteral(
    "You need to get the newer version of this program to read this file. \n"
    "The program version should be at least ");

QString damagedText(const QString& why) {
  return QStringLiteral("The project file is damaged and could not be read: ") + why;
}

int32_t readIntIn(TNodeReader& reader, int64_t lo, int64_t hi) {
  const int32_t v = reader.ReadInteger();
  if (v < lo || v > hi) throw EReadError(kInvalidPropertyValue);
  return v;
}

// Restores a tree update when the scope ends, however it ends.
class TreeUpdate {
 public:
  explicit TreeUpdate(TTreeNode* item) : tree_(item ? item->owner() : nullptr) {
    if (tree_) tree_->beginUpdate();
  }
  ~TreeUpdate() {
    if (tree_) tree_->endUpdate();
  }

 private:
  TTreeNodes* tree_;
};

}  // namespace

bool ReadProjectHeader(TNodeReader& reader) {
  QString signature;
  bool readable = true;
  try {
    signature = reader.ReadString();
  } catch (const EStreamError&) {
    readable = false;
  }
  if (!readable || signature != kProjectSignature) {
    try {
      ShowErrorReport(kFormatUnknownReport);
    } catch (const EAbort&) {
    }
    ui().showMessage(kFormatUnknown);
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
    ui().showMessage(damagedText(e.message()));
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

Extended TCustomProjectNode::SnapToFrame(Extended t) const {
  if (FPS == 0) return 0;
  const Extended r = Extended(Round64(t * FPS)) / FPS;
  return r < 0 ? 0 : r;
}

void TCustomProjectNode::CalcTimes() {
  ResetLinks();
  _CalcDuration();
  SetStart(0);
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
  if (!ReadFromStream(file)) return false;
  FileName = fileName;
  return true;
}

bool TCustomProjectNode::SaveToFile(const QString& fileName) {
  if (fileName.isEmpty()) return false;
  const QString previous = FileName;
  FileName = fileName;  // the root's record holds it
  QSaveFile file(fileName);
  QString why;
  bool ok = file.open(QIODevice::WriteOnly);
  if (ok) {
    try {
      WriteToStream(file);
    } catch (const Exception& e) {
      why = e.message();
      ok = false;
    }
  }
  if (ok) ok = file.commit();
  if (!ok) {
    file.cancelWriting();
    if (why.isEmpty()) why = file.errorString();
    FileName = previous;
    ui().showMessage(QStringLiteral("The project could not be saved to ") + fileName +
                     QStringLiteral(": ") + why);
  }
  return ok;
}

bool TCustomProjectNode::WriteToStream(QIODevice& stream) {
  TWriter writer(stream);
  WriteProjectHeader(writer);
  WriteData(writer);
  writer.FlushBuffer();
  return true;
}

bool TCustomProjectNode::ReadFromStream(QIODevice& stream) {
  if (!stream.isSequential()) stream.seek(0);
  TNodeReader reader(stream);
  if (!ReadProjectHeader(reader)) return false;
  FileVersion = reader.FileVersion;
  QString failure;
  try {
    TreeUpdate update(TreeNode);
    ClearChildren();
    ReadData(reader);
    CalcTimes();
    PlaceLoadedPegs();
    return true;
  } catch (const EAbort&) {
    // Already reported.
  } catch (const Exception& e) {
    failure = e.message();
  } catch (const std::bad_alloc&) {
    failure = QStringLiteral("Out of memory");
  }
  InitNewProject();
  if (!failure.isEmpty()) ui().showMessage(damagedText(failure));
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
  if (!std::isfinite(FPS) || FPS <= 0 || FPS > kMaxFPS) throw EReadError(kInvalidPropertyValue);
  Width = readIntIn(reader, 1, kMaxFrameSide);
  Height = readIntIn(reader, 1, kMaxFrameSide);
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

TProjectNode::TProjectNode(const QString& name, TTreeNode* treeNode)
    : TCustomProjectNode(this, name, treeNode), AddOnManager(std::make_unique<TAddOnManager>()) {
  Kind = nkProject;
  AddOnFactory = [this](TAddOnBridge* bridge) { return AddOnManager->CreateAddOn(bridge); };
  InitNewProject();
  if (TreeNode) TreeNode->setImageIndex(0);
}

TProjectNode* TProjectNode::Create(TTreeNodes& tree, const QString& name) {
  TTreeNode* item = tree.addChild(nullptr, name);
  return BindNew(std::make_unique<TProjectNode>(name, item));
}

void TProjectNode::InitNewProject() {
  TCustomProjectNode::InitNewProject();
  FormatChanged = 0;
  OutputMode = 0;
  if (!VideoTrack)
    VideoTrack =
        static_cast<TQueueFolder*>(_AddNode(kVideoTrackCaption, amLastChild, nkQueueFolder));
  NotifyChildren();
}

bool TProjectNode::LoadFromFile(const QString& fileName) {
  TreeUpdate update(TreeNode);
  if (!TCustomProjectNode::LoadFromFile(fileName)) {
    InitNewProject();
    return false;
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

// ---- TSubProjectNode

TSubProjectNode::TSubProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomFolderNode(project, name, treeNode) {
  Kind = nkSubProject;
  SaveFileName = false;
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
