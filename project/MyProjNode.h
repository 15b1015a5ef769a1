#pragma once
// The project root: a folder node that carries the output settings of the whole project and reads
// and writes the project file (".mpr"). The file is a short header followed by the root's node
// record; every record holds its children's records, so the file is the tree written depth first.
#include <QIODevice>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "effects/MyAddOnManager.h"
#include "effects/MyCustomAddOn.h"
#include "effects/MyMovieInterface.h"
#include "media/CodecList.h"
#include "media/MyCommonParams.h"
#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "project/MyOutputRun.h"
#include "project/MyTreeNode.h"
#include "project/OutputSettings.h"

class QPainter;

namespace kv {

class TQueueFolder;
class TAudioCodec;
class TAviCompress;

inline const QString kProjectSignature = QStringLiteral("Vorn");
constexpr int32_t kProjectFileVersion = 2004005;
inline const QString kProjectVersionText = QStringLiteral("1.63");
inline const QString kNewProjectCaption = QStringLiteral("New Project");
inline const QString kVideoTrackCaption = QStringLiteral("Video track");
// Project files nested in one another (the open project and its sub-projects) at most.
constexpr int kMaxSubProjectDepth = 16;
inline const QString kSubProjectCycle =
    QStringLiteral("A project can not be a part of itself. It is not added again: ");
// What the nodes that sub-projects bring into one project may take in memory. A file named by
// many sub-projects is built once for each, so files that name one another a few times each
// would, without a bound, bring more nodes than any computer holds. A sub-project counts as what
// SubProjectNodeMemory charges for the nodes its file brings or kSubProjectByteMemory for each
// byte of the file, whichever is more. bench/bench_subprojects measured 2.6 bytes for each byte of
// a file of stored texts, counted as 3. A node's record takes some 800 bytes of its file, so
// 256 MB takes up to 130,000 plain nodes (clips, folders) and keeps the window near 100 MB of
// them, well within a desktop's memory.
constexpr int64_t kSubProjectMemory = int64_t(256) << 20;
// What a plain node (a folder, a blank or picture clip, a sub-project) is charged: the least
// SubProjectNodeMemory gives.
constexpr int64_t kSubProjectNodeMemory = 2048;
constexpr int64_t kSubProjectByteMemory = 3;
// The most nodes sub-projects may bring into one project.
constexpr int64_t kMaxSubProjectNodes = kSubProjectMemory / kSubProjectNodeMemory;
// What node takes in memory once a project has read it from a sub-project's file: the figure
// measured for its kind (for an effect node, for its effect) and the pictures it holds decoded
// from its source. The figures are in the function; its nodes' children count on their own.
int64_t SubProjectNodeMemory(const TTreeNodeData& node);
// What the nodes that sub-projects under root brought from their files are charged: the sum of
// SubProjectNodeMemory over them.
int64_t SubProjectMemory(const TTreeNodeData& root);
// What is said, once in an open, of the first sub-project left empty for that bound.
QString SubProjectLimitText(const QString& fileName);

// What nodes say of their sources while a project is opened (or a sub-project's file is set
// outside an open): each text once in the open, however many nodes of one file come to it; outside
// an open every text is said.
void TellOncePerOpen(const QString& text);
// A source file that nodes read and that cannot be used is tried once in an open: whether
// fileName failed for another node of this open (the node then leaves it alone and says nothing;
// always false outside an open), and noting that it failed, telling text (once; nothing when it is
// empty).
bool SourceFailedInOpen(const QString& fileName);
void SourceFails(const QString& fileName, const QString& text);

// "<file> is not a project file or is damaged: <why>", the one message for a file that cannot be
// read as a project; a file read from memory (no name) is "The file".
QString NotAProjectText(const QString& fileName, const QString& why);

// Reads the header of a project file (signature, version, version text and, from version 2004005
// on, one more number) and gives the reader the file's version. A file of another format or of a
// newer version is refused with its message shown (naming fileName); False then.
bool ReadProjectHeader(TNodeReader& reader, const QString& fileName = QString());
void WriteProjectHeader(TWriter& writer);

class TCustomProjectNode : public TCustomFolderNode {
 public:
  TCustomProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  int32_t FileVersion = 0;  // version of the project file last read
  bool WithSound = true;    // audio is mixed into output and preview
  QString WmvProfile;
  uint8_t SpareOption = 0;  // stored, read by nothing else
  uint8_t OutputKind = 0;   // 0 AVI, 1 Windows Media, 2 animated GIF
  // The file extension of the output kind ("avi", "gif", or the Windows Media profile's), set
  // with the output settings and proposed by the export's file dialog; not stored.
  QString OutputExtension = QStringLiteral("avi");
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
  // The output settings as one value (the fields above and below that it names).
  TOutputSettings OutputSettings() const;

  // Round(t x FPS) / FPS; 0 when the rate is 0 or the result negative.
  Extended SnapToFrame(Extended t) const;
  // The frame rate frames are counted by: FPS.
  Extended GetFPS() const;
  // The three placement passes on the whole tree: ResetLinks, _CalcDuration, SetStart(0).
  void CalcTimes();
  uint64_t PlacementVersion = 0;  // counts the CalcTimes runs: starts and lengths may have moved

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
  // failure or for an empty name; a tree nested deeper than the reader takes is such a failure.
  bool SaveToFile(const QString& fileName);
  // The header and the root's record. Throws, having written nothing, for a tree whose records
  // nest deeper than kMaxNodeDepth.
  bool WriteToStream(QIODevice& stream);
  // The header, then the tree in place of the current children. A file of another format or a
  // newer version gives its message and loads nothing. A file that fails half-way is reported and
  // leaves a new empty project, so a damaged tree can never be saved over the original. Messages
  // name the stream as fileName.
  bool ReadFromStream(QIODevice& stream, const QString& fileName = QString());

  // Durable record, then the project record.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  // The path stored in the file is where it was saved, not where it is now: it is not used.
  void ReadStoredFileName(TNodeReader& reader) override;
};

// What preview, playback and export tell the main window about each frame they show.
struct TFrameNotify {
  int32_t Frame = 0;         // the frame number
  uint8_t SingleFrame = 0;   // 1 for a single preview frame
  uint8_t NoCursorMove = 0;  // 1 during export: the timeline cursor stays where it is
  uint8_t RealTime = 0;      // copied from playback's real-time flag
};
using TFrameNotifyEvent = std::function<void(const TFrameNotify&)>;

// The application's project (kind 1): one for the life of the main window.
class TProjectNode : public TCustomProjectNode {
 public:
  // A new project bound to treeNode; the caller hands it to the item with BindNew.
  TProjectNode(const QString& name, TTreeNode* treeNode);
  // Asks whatever runs to stop, frees the tree, and only then what the tree's effects and clips
  // use.
  ~TProjectNode() override;

  TColor BackColor = 0;  // background of the canvas
  QString ExportFileName;
  uint8_t FormatChanged = 0;           // set by a successful load; read by the main window
  TQueueFolder* VideoTrack = nullptr;  // the main queue folder "Video track"
  // The playback or export running now (nullptr when none): the project is busy while there is
  // one, the tree renders into its canvas, and its mode says what the output is.
  TOutputRun* Running = nullptr;
  bool IsBusy() const { return Running != nullptr; }
  TOutputMode OutputMode() const { return Running ? Running->Mode() : omPreview; }
  bool PreviewSound = true;  // playback plays sound
  bool PreviewVideo = true;  // playback draws pictures

  // The effect catalogue; effect nodes of this project create their effects through it (the
  // AddOnFactory it installs).
  std::unique_ptr<TAddOnManager> AddOnManager;
  // The sound codecs: the names and formats of the export's sound, and the one conversion an
  // export runs.
  std::unique_ptr<TAudioCodec> AudioCodec;
  std::unique_ptr<TAviCompress> AviCompress;
  // Movie sources made for effects, each until its effect gives it back.
  std::vector<std::unique_ptr<TMovieInterface>> MovieInterfaces;
  // The video decoders of this system, filled once when the project is made.
  TCodecList CodecList;

  // Creates a new project and binds it to a new top-level item of tree.
  static TProjectNode* Create(TTreeNodes& tree, const QString& name = kNewProjectCaption);

  // Also selects the uncompressed video compressor and creates the "Video track" queue folder.
  void InitNewProject() override;
  // A failed load leaves a new empty project. After a load the stored video compressor is
  // selected; one that this system lacks is reported and the default is used.
  bool LoadFromFile(const QString& fileName) override;
  // The first queue folder under the root becomes the video track.
  void ReadData(TNodeReader& reader) override;
  bool IsExporting() override { return OutputMode() == omMovie; }
  void ClearChildren() override;
  // The running run's canvas (the movie writer's frame in a movie export), else the project's.
  TBitmap* GetCanvasBitmap() override;

  // ---- Editing
  bool Save();  // to the current file name
  // True when saving would change something: the project differs from its file (or has none, or
  // the file is gone) and differs from a new project.
  bool IsModified();
  // Whether the existing file fileName is one the project uses: its own file, a source of one of
  // its nodes (clips, sounds, overlays, the pictures of a picture clip) or a sub-project's file.
  // Names that lead to the same file (symbolic and hard links, relative paths) count as that file.
  bool UsesFile(const QString& fileName);
  // The same without the project's own file: the files the project reads its pictures and sound
  // from. Saving the project may replace its own file, never one of these.
  bool ReadsFile(const QString& fileName);
  // The existing files UsesFile names (ReadsFile's without ownFile), for checking many names at
  // once.
  TFileSet UsedFiles(bool ownFile);
  // Empties the tree (no video track either), the stop points and the file name.
  bool ClearProject();
  // A new node of kind placed by mode (am*) relative to the node of refTreeNode.
  TTreeNodeData* AddNode(int32_t mode, TNodeKind kind, const QString& name, TTreeNode* refTreeNode);
  // Frees the node of the item and the item, then Refresh.
  void DeleteNode(TTreeNode* treeNode);
  void FreeNode(TTreeNodeData*& node);
  // After every edit: the canvas in the background colour and of the output size, the placement
  // passes.
  void Refresh();
  // Output size and rate. Refused (False, nothing changes) outside what a project holds
  // (kProjectFrameLimits: a side below 1 or above 8192, a rate not above 0 or above 1000).
  bool SetFrameFormat(int32_t width, int32_t height, Extended fps);
  // Takes the output settings whole: the frame format as SetFrameFormat takes it, and with it
  // the output kind, the video compressor (selected in AviCompress), the sound format and the
  // rest. Refused (False, nothing changes) for a frame format SetFrameFormat refuses.
  bool SetOutputSettings(const TOutputSettings& settings);
  void SetBackColor(TColor color);  // also fills the whole canvas
  // The output size and rate of a clip's source (refused, as SetFrameFormat refuses, for a
  // source without a size or rate).
  bool TakeFrameFormatOf(TMasterNode* clip);
  // The sound format of a movie with sound or of a sound node's source becomes the project's:
  // 8 or 16-bit PCM of one or two channels as it is, anything else as 16-bit PCM of its rate and
  // at most two channels (the mixer works in PCM). False (nothing changes) without sound.
  bool TakeAudioFormatOf(TTreeNodeData* node);
  // Round(duration x FPS); 0 without a frame rate.
  int32_t GetFrameCount();

  // ---- Frames
  // The tree's tracks move to t, then the tree renders.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // One frame for the display: rendered into the canvas and drawn stretched into destRect of
  // target (when given), then onDone hears of it. A frame at or past the end shows the last frame
  // (a negative one the first). False without a frame rate or when the render fails. Busy while
  // it runs.
  bool PreviewFrame(int32_t frame, QPainter* target, const QRect& destRect,
                    const TFrameNotifyEvent& onDone);
  // Asks the running playback or export to stop (a playback's sound stops at once), pumping
  // messages so that the run sees it (not when nothing runs). True when nothing is running any
  // more.
  bool StopPlayback();

  // Hands image to every clip now in the tree: each decoded source frame is copied into it
  // before effects change the frame. nullptr stops the copies; the caller clears it before it
  // frees the image.
  void SetShowOriginalImage(TBitmap* image);

  // ---- Movie sources for effects (the bridges' OnCreateMovie and OnFreeMovie)
  // A file reader, or the example's picture for an effect whose bridge runs a gallery example.
  TMovieInterface* CreateMovieInterface(TCustomAddOn* owner);
  // Frees the source (found from the end of the list); one the list does not hold is left alone.
  void FreeMovieInterface(TMovieInterface* movie);
  void FreeMovieInterfaces();  // the last first

  // Playback and the exports are runs of their own (MyPlayback.h, MyExport.h).
  int32_t RenderFailures = 0;  // nodes that failed to render their part (RenderChild counts)

 private:
  QByteArray newProjectBytes_;  // this project as InitNewProject left it
};

// Another project file shown as a sealed folder whose children are that file's nodes.
class TSubProjectNode : public TCustomFolderNode {
 public:
  TSubProjectNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  bool GetSealed() override { return true; }
  void SetSealed(bool value) override {}
  // The children become the nodes of the project file name, and the node takes the values of
  // that file's root. A file of unknown format or of a newer version gives its messages and
  // leaves the node empty; so does a damaged file (with its message, the node's own values kept).
  // A project that is being read already (the node's own project, or one on the way to it) is
  // refused with a message: a project never contains itself. A file whose nodes would lie
  // deeper than kMaxNodeDepth where this node lies is refused with a message too, the node left
  // empty and NestedTooDeep set. One open of a project (or one file set here outside an open)
  // reads each sub-project file once, builds every sub-project naming it from those bytes, gives
  // each message once, and leaves empty (with OverLimit set) the sub-projects past what
  // kSubProjectMemory allows in the whole project.
  void SetFileName(const QString& name) override;
  // The last SetFileName refused its file for the depth its nodes would have here.
  bool NestedTooDeep = false;
  // The last SetFileName refused its file: the project's sub-projects would bring more than
  // kSubProjectMemory allows.
  bool OverLimit = false;
  // File name, then the durable record (no children: they come from the file).
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

}  // namespace kv
