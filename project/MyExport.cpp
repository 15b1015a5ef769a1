#include "project/MyExport.h"

#include <algorithm>

#include "media/MyAVICompress.h"
#include "media/MyAVIReader.h"
#include "media/MyAudioCodec.h"
#include "media/MyMovieWriter.h"
#include "media/MyWavWriter.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

QString StartPastEndText(int32_t startFrame, int32_t frameCount) {
  return QStringLiteral("The start frame %1 lies past the end of the project (%2 frames).")
      .arg(startFrame)
      .arg(frameCount);
}

QString WriteFailedText(const QString& fileName, const QString& why) {
  return kFailToWrite + fileName + (why.isEmpty() ? QString() : QStringLiteral(": ") + why) +
         QStringLiteral(".");
}

QString FramesKeptText(int32_t frames) {
  if (frames <= 0) return QStringLiteral("Nothing of the movie is in the file.");
  if (frames == 1) return QStringLiteral("The file holds the first frame.");
  return QStringLiteral("The file holds the first %1 frames.").arg(frames);
}

QString SoundKeptText(int32_t frames) {
  if (frames <= 0) return QStringLiteral("No sound is in the file.");
  if (frames == 1) return QStringLiteral("The file holds the sound of the first frame.");
  return QStringLiteral("The file holds the sound of the first %1 frames.").arg(frames);
}

QString FailedFramesText(int32_t failed, int32_t written, const QString& fileName) {
  return QStringLiteral("%1 of %2 frames could not be rendered; they may look wrong in %3.")
      .arg(failed)
      .arg(written)
      .arg(fileName);
}

bool TProjectNode::OpenAudioCompression(TFormatBlock& output, bool sayWhenLocked) {
  const uint16_t tag = uint16_t(AudioFormatTag);
  if (!AudioCodec->SuggestFormat(tag, AudioFormat, output)) {
    ui().showMessage(kCanNotAccessCodec + AudioCodec->GetFormatTagName(tag) +
                     kCanNotAccessCodecTail);
    return false;
  }
  if (!AudioCodec->OpenConversion(AudioFormat, output)) {
    if (sayWhenLocked)
      ui().showMessage(kAudioFormatLocked + AudioCodec->GetFormatTagName(tag) +
                       kAudioFormatLockedTail);
    return false;
  }
  return true;
}

TMovieExport::TMovieExport(TProjectNode& project, int32_t firstFrame, int32_t frameCount,
                           const QString& fileName)
    : TOutputRun(project, omMovie),
      FirstFrame(firstFrame),
      FrameCount(frameCount),
      FileName(fileName) {}

bool TMovieExport::Execute() {
  TProjectNode& p = Project;
  End = TRunEnd::Failed;
  const Extended fps = p.GetFPS();
  if (fps == 0) return false;
  p.ExportFileName = FileName;
  const int32_t frameCount = p.GetFrameCount();
  if (FirstFrame < 0 || FirstFrame >= frameCount) {
    ui().showMessage(StartPastEndText(FirstFrame, frameCount));
    return false;
  }
  // The last frame written is at most the project's last frame.
  FrameCount = std::clamp(FrameCount, 0, frameCount - FirstFrame);
  p.PrepareFrames();

  ScopeExit restoreFormat([&p, saved = p.AudioFormat] { p.AudioFormat = saved; });
  const bool compressed = p.AudioFormatTag != WAVE_FORMAT_PCM;
  TFormatBlock output = p.AudioFormat;
  if (compressed && !p.OpenAudioCompression(output, true)) return false;

  TMovieFormat format;
  format.WithAudio = p.WithSound ? 1 : 0;
  format.FrameRate = fps;
  format.Width = p.Width;
  format.Height = p.Height;
  format.AudioFormat = output;
  format.FrameDuration = 1 / fps;
  format.FrameCount = frameCount;
  TMovieWriter& writer = *p.MovieWriter;
  writer.SetProfile(p.WmvProfile);
  if (!writer.Open(p.OutputKind, WindowHandle, FileName, p.AviCompress.get(), format)) {
    if (compressed) p.AudioCodec->CloseConversion();
    // A writer that could not start for a reason of its own (a codec refusing) said so.
    const QString why = writer.ErrorText();
    if (!why.isEmpty()) ui().showMessage(WriteFailedText(FileName, why));
    return false;
  }

  bool result = false;
  bool closed = false;
  {
    ScopeExit finish([&p, &writer, compressed, fps, &closed] {
      p.StopAudioAll();
      closed = writer.Close(fps);
      if (compressed) p.AudioCodec->CloseConversion();
    });

    p.StartAudio(FirstFrame);
    TMovieFrame record;
    record.KeyFrame = true;
    int32_t framesSinceKey = 0;
    const int32_t keyDistance = Round(fps);
    const Extended duration = p.GetDuration();
    bool failed = false;
    const int32_t last = FirstFrame + FrameCount - 1;
    int32_t i = FirstFrame;
    for (; i <= last; ++i) {
      if (StopRequested()) break;
      ui().processMessages();
      p.CurrentTime = std::min(Extended(i) / fps, duration);
      const int32_t failuresBefore = p.RenderFailures;
      if (!p.RenderFrame(p.GetCanvasBitmap(), p.WithSound, p.CurrentTime, true) ||
          p.RenderFailures != failuresBefore)
        ++FailedFrames;
      // Counted from the last frame the writer made a key frame, known before the request is
      // decided, so that one key frame is asked for and not two in a row.
      if (record.OutputFlags & AVIIF_KEYFRAME) framesSinceKey = 0;
      if (i == FirstFrame || framesSinceKey > keyDistance) record.KeyFrame = true;
      ++framesSinceKey;
      if ((p.WithSound && !p.AudioChunk(false, i)) || !writer.WriteFrame(record)) {
        failed = true;
        break;
      }
      record.KeyFrame = false;
      ++record.FrameNumber;
      ++record.FrameCounter;
      ++FramesWritten;
      if (OnFrame) OnFrame(Round(fps * p.CurrentTime), record.Bitmap);
      ui().processMessages();
      ui().sleep(10);
    }
    // Finished or stopped by the user: the codec gives out what it still holds.
    result = !failed && (!p.WithSound || p.AudioChunk(true, i));
  }
  // A file that could not be written (or finished) is kept with what it got, and the user is
  // told how much that is. Writers that ended the file for a reason of their own said so.
  result = result && closed;
  const QString why = writer.ErrorText();
  if (!result && !why.isEmpty())
    ui().showMessage(WriteFailedText(FileName, why) + QStringLiteral(" ") +
                     FramesKeptText(writer.FramesWritten()));
  if (FailedFrames > 0) ui().showMessage(FailedFramesText(FailedFrames, FramesWritten, FileName));
  if (result)
    End = StopRequested() && FramesWritten < FrameCount ? TRunEnd::Stopped : TRunEnd::Finished;
  return result;
}

bool TProjectNode::ExportMovie(int32_t fromFrame, int32_t count, const QString& fileName,
                               int32_t windowHandle, const TFrameNotifyEvent& onProgress,
                               const TExportFrameEvent& onExportFrame) {
  // Frames fromFrame to fromFrame + count.
  TMovieExport run(*this, fromFrame, int32_t(std::clamp<int64_t>(int64_t(count) + 1, 0, INT32_MAX)),
                   fileName);
  run.WindowHandle = windowHandle;
  run.OnFrame = [&](int32_t frame, TBitmap* bitmap) {
    if (onExportFrame) onExportFrame(frame, 0, bitmap);
    if (onProgress) {
      TFrameNotify info;
      info.Frame = frame + 1;
      info.NoCursorMove = 1;
      onProgress(info);
    }
  };
  const bool result = run.Execute();
  FailedFrames = run.FailedFrames;
  return result;
}

bool TProjectNode::ExportWav(bool noHeader, int32_t fromFrame, TStatusPanel* statusPanel,
                             const QString& fileName, int32_t frameCount) {
  const Extended fps = GetFPS();
  if (fps == 0 || frameCount <= 0) return false;
  const int32_t projectFrames = GetFrameCount();
  if (fromFrame < 0 || fromFrame >= projectFrames) {
    ui().showMessage(StartPastEndText(fromFrame, projectFrames));
    return false;
  }
  const QString panelText = statusPanel ? statusPanel->Text() : QString();
  ScopeExit restoreFormat([this, saved = AudioFormat] { AudioFormat = saved; });
  const bool compressed = AudioFormatTag != WAVE_FORMAT_PCM;
  if (compressed) InitPcmFormat(AudioFormat, 44100, 2, 16);
  TFormatBlock output = AudioFormat;
  if (compressed && !OpenAudioCompression(output, false)) return false;
  // The nodes take the format of the run when their sound starts: set it first.
  TOutputRun run(*this, omWav);
  StartAudio(fromFrame);

  if (!WavWriter->Init(fileName, noHeader, output)) {
    StopAudioAll();
    if (compressed) AudioCodec->CloseConversion();
    return false;
  }

  bool result = false;
  int32_t counter = 0;
  {
    ScopeExit finish([this, compressed] {
      StopAudioAll();
      WavWriter->CloseFile();
      if (compressed) AudioCodec->CloseConversion();
    });

    BusyCursor busy;
    const Extended duration = GetDuration();
    // Exactly the frames asked for, so the file is as long as they are.
    const int32_t end = int32_t(std::min<int64_t>(int64_t(fromFrame) + frameCount, INT32_MAX));
    int32_t i = fromFrame;
    bool failed = false;
    for (; i < end; ++i) {
      if (run.StopRequested()) break;
      ui().processMessages();
      CurrentTime = std::min(Extended(i) / fps, duration);
      if (!RenderFrame(GetCanvasBitmap(), true, CurrentTime, false) || !AudioChunk(false, i)) {
        failed = true;
        break;
      }
      ui().sleep(2);
      ++counter;
      if (i % 10 == 0 && statusPanel)
        statusPanel->SetText(kWavProgress + QString::number(int64_t(counter) * 100 / frameCount) +
                             kWavProgressTail);
    }
    // A codec that holds sound back gives it out now, so the file ends with all of it.
    result = !failed && (!compressed || AudioChunk(true, i));
  }
  // A stopped export still ends in a complete file (and counts as done), but the user is told
  // it holds only part of the sound. A file that could not be written keeps what it got.
  const QString why = WavWriter->ErrorText;
  if (!why.isEmpty()) result = false;
  // The progress goes before the outcome is told: no stale percentage stays beside it.
  if (statusPanel) statusPanel->SetText(panelText);
  if (run.StopRequested() && result)
    ui().showMessage(kFinishWritingInterrupted + fileName);
  else if (result)
    ui().showMessage(kFinishWriting + fileName);
  else if (!why.isEmpty())
    ui().showMessage(WriteFailedText(fileName, why) + QStringLiteral(" ") + SoundKeptText(counter));
  else
    ui().showMessage(kFailToWrite + fileName);
  return result;
}

}  // namespace kv
