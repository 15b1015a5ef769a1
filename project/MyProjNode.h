#pragma once
// The project root: a folder node that carries the output settings of the whole project and reads
// and writes the project file (".mpr"). The file is a short header followed by the root's node
// record; every record holds its children's records, so the file is the tree written depth first.
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

#include "effects/MyAddOnManager.h"
#include "effects/MyCustomAddOn.h"
#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "project/MyTreeNode.h"

namespace kv {

class TQueueFolder;

inline const QString kProjectSignature = QStringLiteral("Vorn");
constexpr int32_t kProjectFileVersion = 2004005;
inline const QString kProjectVersionText = QStringLiteral("1.63");
inline const QString kNewProjectCaption = QStringLiteral("New Project");
inline const QString kVideoTrackCaption = QStringLiteral("Video track");

// Reads the header of a project file (signature, version, version text and, from version 2004005
// on, one more number) and gives the reader the file's version. A file of unknown format or of a
// newer version is refused with its messages shown; False then.
bool ReadProjectHeader(TNodeReader& reader);
void WriteProjectHeader(TWriter& writer);

class TCustomProjectNode : public TCustomFolderNode {
 public:
  TCustomProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  int32_t FileVersion = 0;  // version of the project file last read
  bool WithSound = true;    // audio is mixed into output and preview
  QString WmvProfile;
  uint8_t SpareOption = 0;  // stored, read by nothing else
  uint8_t OutputKind = 0;   // 0 AVI, 1 Windows Media, 2 animated GIF
  Extended FPS = 15.0;
  int32_t Width = 320;
  int32_t Height = 240;
  Extended CurrentTime = 0;    // time of the frame being produced
  TBitmap CanvasBitmap;        // Width x Height; the tree renders into it
  TFormatBlock AudioFormat;    // the PCM format in which nodes deliver and the mixer mixes
  Extended SpareValueA = 0.5;  // stored, read by nothing else
  Extended SpareValueB = 0.0;
  uint32_t VideoHandler = 0;  // FourCC of the selected video compressor, 0 = none
  QString VideoCodecName;
  int32_t FrameSizePreset = 50;
  int32_t FrameRatePreset = 40;
  int32_t AudioFormatTag = 1;           // of the exported sound; 1 (PCM) uses no audio codec
  TTreeNodeData* EditedNode = nullptr;  // the node open in the key-point editor
  // Makes the effect named by the bridge's AddOnID (the effect catalogue); nullptr when it offers
  // none. Without it no effect is made, and effect nodes keep what they store.
  std::function<std::unique_ptr<TCustomAddOn>(TAddOnBridge*)> AddOnFactory;

  // Sets PCM: block alignment (bits div 8) x channels, bytes per second alignment x rate.
  void SetAudioFormat(int32_t tag, int32_t channels, int32_t samplesPerSec, int32_t bits,
                      int32_t extraSize);
  // Round(t x FPS) / FPS; 0 when the rate is 0 or the result negative.
  Extended SnapToFrame(Extended t) const;
  // The three placement passes on the whole tree: ResetLinks, _CalcDuration, SetStart(0).
  void CalcTimes();

  QRect GetFrameRect() override { return QRect(0, 0, Width, Height); }

  // Empties the tree, clears the file name and sets the settings of a new project.
  virtual void InitNewProject();
  virtual TBitmap* GetCanvasBitmap() { return &CanvasBitmap; }
  virtual bool IsExporting() { return false; }
  // False (and nothing changes) when the file does not exist; otherwise FileName := fileName and
  // ReadFromStream decides.
  virtual bool LoadFromFile(const QString& fileName);

  // Writes the project to fileName through a temporary file that replaces the old one only when
  // everything was written; the old file survives a failed save. False (with a message) on
  // failure or for an empty name.
  bool SaveToFile(const QString& fileName);
  // The header and the root's record.
  bool WriteToStream(QIODevice& stream);
  // The header, then the tree in place of the current children. A file of unknown format or a
  // newer version gives its messages and loads nothing. A file that fails half-way is reported and
  // leaves a new empty project, so a damaged tree can never be saved over the original.
  bool ReadFromStream(QIODevice& stream);

  // Durable record, then the project record.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  // The path stored in the file is where it was saved, not where it is now: it is not used.
  void ReadStoredFileName(TNodeReader& reader) override;
};

// The application's project (kind 1): one for the life of the main window.
class TProjectNode : public TCustomProjectNode {
 public:
  // A new project bound to treeNode; the caller hands it to the item with BindNew.
  TProjectNode(const QString& name, TTreeNode* treeNode);

  TColor BackColor = 0;  // background of the canvas
  QString ExportFileName;
  uint8_t FormatChanged = 0;           // set by a successful load; read by the main window
  TQueueFolder* VideoTrack = nullptr;  // the main queue folder "Video track"
  uint8_t Busy = 0;
  uint8_t StopRequested = 0;
  uint8_t OutputMode = 0;  // 0 preview, 1 movie export, 2 WAV export
  bool PreviewSound = true;
  bool PreviewVideo = true;

  // The effect catalogue; effect nodes of this project create their effects through it (the
  // AddOnFactory it installs).
  std::unique_ptr<TAddOnManager> AddOnManager;

  // Creates a new project and binds it to a new top-level item of tree.
  static TProjectNode* Create(TTreeNodes& tree, const QString& name = kNewProjectCaption);

  // Also creates the "Video track" queue folder.
  void InitNewProject() override;
  // A failed load leaves a new empty project.
  bool LoadFromFile(const QString& fileName) override;
  // The first queue folder under the root becomes the video track.
  void ReadData(TNodeReader& reader) override;
  bool IsExporting() override { return OutputMode == 1; }
  void ClearChildren() override;
};

// Another project file shown as a sealed folder whose children are that file's nodes.
class TSubProjectNode : public TCustomFolderNode {
 public:
  TSubProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  bool GetSealed() override { return true; }
  void SetSealed(bool value) override {}
  // File name, then the durable record (no children: they come from the file).
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

}  // namespace kv
