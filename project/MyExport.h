#pragma once
// The project's two export loops (in MyExport.cpp). A movie export (TMovieExport, which the
// project's ExportMovie runs too) renders every frame of a range into the movie writer (AVI,
// Windows Media or animated GIF, by the project's output kind) with the frame's mixed sound;
// TProjectNode::ExportWav writes only the sound of a range to a WAV file. Both run on the GUI
// thread and let messages run between frames, so that the user can stop them; a stopped export
// still finishes its file.
#include <QString>
#include <cstdint>
#include <functional>

#include "project/MyOutputRun.h"

namespace kv {

class TBitmap;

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

  // After each frame written: the frame's number in the project and the bitmap the writer took.
  std::function<void(int32_t frame, TBitmap* bitmap)> OnFrame;
  const int32_t FirstFrame;
  int32_t FrameCount;  // the frames to write, lowered to what the project has
  const QString FileName;
  int32_t WindowHandle = 0;  // handed to the writer as it is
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

}  // namespace kv
