#pragma once
// The project's two exports, runs beside playback (in MyExport.cpp). A movie export
// (TMovieExport) renders every frame of a range into its movie writer (AVI, Windows Media or
// animated GIF, by the project's output kind) with the frame's mixed sound; a WAV export
// (TWavExport) writes only the sound of a range to a WAV file. Both run on the GUI thread and let
// messages run between frames, so that the user can stop them; a stopped export still finishes
// its file. Each mixes its own sound and, when the project's sound format is not PCM, compresses it
// through the project's audio codec; the project's sound format is as before however it ends.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "media/MyMovieWriter.h"
#include "media/MyWavWriter.h"
#include "media/WaveFormat.h"
#include "project/MyAudioSink.h"
#include "project/MyOutputRun.h"
#include "project/MyProjNode.h"

namespace kv {

class TBitmap;
class TStatusPanel;

// The sound of an export on its way to the file: mixed by the run, compressed when the project's
// sound format tag is not PCM, and written with the sample frames it holds.
class TExportSound : public TRunSound {
 public:
  // write gets the bytes and the sample frames they hold (a codec that held sound back gives it
  // out with a later block: the count goes with the bytes).
  using TWrite = std::function<bool(const uint8_t* data, int32_t size, int32_t samples)>;
  TExportSound(TProjectNode& project, TOutputRun& run, TWrite write);
  ~TExportSound();  // CloseCompression

  bool Compressed() const { return compressed_; }
  // With a compressed tag: the codec's format for it from the project's sound format (output),
  // and the conversion to it opened. False with a message when the codec has no such format, or
  // (sayWhenLocked) when the conversion cannot be opened. Without one: output is the project's
  // format.
  bool OpenCompression(TFormatBlock& output, bool sayWhenLocked);
  void CloseCompression();
  // Mixes the frame's queued sound (silence when none came) and writes it, compressed when it is;
  // final ends compressed sound with what the codec still holds. False when the output refused it.
  bool AudioChunk(bool final, int32_t frame);

 private:
  bool WriteSound(const uint8_t* data, int32_t size, int64_t samples);

  TWrite write_;
  bool compressed_ = false;
  bool open_ = false;
  int64_t pendingSamples_ = 0;  // sound handed to the codec and not yet written
};

// One movie export of the project, as its output settings say.
class TMovieExport : public TOutputRun {
 public:
  // frameCount frames from firstFrame on (fewer when the project ends before).
  TMovieExport(TProjectNode& project, int32_t firstFrame, int32_t frameCount,
               const QString& fileName);

  // Runs the export to its end. True when it finished or was stopped (End tells which); false
  // when it could not start or a write failed, with a message that says why and how many frames
  // the file holds. A first frame outside the project is refused with a message. Frames that
  // failed to render are counted and reported at the end.
  bool Execute();
  // The writer's frame: the tree renders into it.
  TBitmap* Canvas() override;

  // After each frame written: the frame's number in the project and the bitmap the writer took.
  std::function<void(int32_t frame, TBitmap* bitmap)> OnFrame;
  const int32_t FirstFrame;
  int32_t FrameCount;  // the frames to write, lowered to what the project has
  const QString FileName;
  int32_t WindowHandle = 0;  // handed to the writer as it is
  TMovieWriter Writer;
  TExportSound Sound;
};

// One export of the project's sound to a WAV file, whatever "with sound" says; compressed sound is
// made from 44.1 kHz stereo.
class TWavExport : public TOutputRun {
 public:
  // frameCount frames from firstFrame on: exactly those, so the file is as long as they are.
  TWavExport(TProjectNode& project, int32_t firstFrame, int32_t frameCount,
             const QString& fileName);

  // Runs the export to its end and tells the user the outcome. True when done or stopped by the
  // user (End tells which); false for nothing to write, a start past the end (with a message), a
  // file that could not be made or a failed write.
  bool Execute();

  const int32_t FirstFrame;
  const int32_t FrameCount;
  const QString FileName;
  bool NoHeader = false;                // raw sample data without the RIFF header
  TStatusPanel* StatusPanel = nullptr;  // shows the progress when given
  TWavWriter Writer;
  TExportSound Sound;
};

// Called after each exported frame: the frame (from 0), a 0, and the bitmap the writer took.
using TExportFrameEvent = std::function<void(int32_t frame, int32_t zero, TBitmap* bitmap)>;

// A status bar panel that the WAV export shows its progress in; its text is put back at the end.
class TStatusPanel {
 public:
  virtual ~TStatusPanel() = default;
  virtual QString Text() const = 0;
  virtual void SetText(const QString& text) = 0;
};

inline const QString kCanNotAccessCodec = QStringLiteral("Can not access codec ");
inline const QString kCanNotAccessCodecTail = QStringLiteral(
    ". This may be caused by \nswitching between different output formats or codec "
    "is not supported.\nClosing and reopen the application may help.\nSorry for "
    "the inconvenience.");
inline const QString kAudioFormatLocked = QStringLiteral("Export audio format ");
inline const QString kAudioFormatLockedTail =
    QStringLiteral(" is locked exclusively to run on particular application");
inline const QString kFinishWriting = QStringLiteral("Finish writing ");
inline const QString kFinishWritingInterrupted = QStringLiteral("Finish writing interupted file ");
inline const QString kFailToWrite = QStringLiteral("Fail to write ");
inline const QString kWavProgress = QStringLiteral("Progress: ");
inline const QString kWavProgressTail = QStringLiteral("% (Press Escape to stop)");

// "The start frame 120 lies past the end of the project (100 frames)."
QString StartPastEndText(int32_t startFrame, int32_t frameCount);
// "Fail to write " + file name + ": " + why + "." (without why: no colon).
QString WriteFailedText(const QString& fileName, const QString& why);
// "The file holds the first 12 frames." for what a movie file kept after a failed write.
QString FramesKeptText(int32_t frames);
// "The file holds the sound of the first 12 frames." for a WAV file.
QString SoundKeptText(int32_t frames);
// "3 of 100 frames could not be rendered; they may look wrong in " + file name + "."
QString FailedFramesText(int32_t failed, int32_t written, const QString& fileName);
// "3 of 100 frames could not be rendered; their sound may be wrong in " + file name + "."
QString FailedSoundFramesText(int32_t failed, int32_t written, const QString& fileName);

// Writes frames fromFrame .. fromFrame + count (at most to the last frame) to fileName as a
// TMovieExport does. onProgress gets the frame from 1, onExportFrame the frame from 0 and the
// bitmap written.
bool ExportMovie(TProjectNode& project, int32_t fromFrame, int32_t count, const QString& fileName,
                 int32_t windowHandle, const TFrameNotifyEvent& onProgress,
                 const TExportFrameEvent& onExportFrame);
// Writes the sound of frameCount frames from fromFrame on to a WAV file (raw data with noHeader)
// as a TWavExport does.
bool ExportWav(TProjectNode& project, bool noHeader, int32_t fromFrame, TStatusPanel* statusPanel,
               const QString& fileName, int32_t frameCount);

}  // namespace kv
