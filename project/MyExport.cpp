#include "project/MyExport.h"

#include <algorithm>

#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"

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

QString FailedSoundFramesText(int32_t failed, int32_t written, const QString& fileName) {
  return QStringLiteral("%1 of %2 frames could not be rendered; their sound may be wrong in %3.")
      .arg(failed)
      .arg(written)
      .arg(fileName);
}

// ---- TExportSound

TExportSound::TExportSound(TProjectNode& project, TOutputRun& run, TWrite write)
    : TRunSound(project, run), write_(std::move(write)) {}

TExportSound::~TExportSound() {
  CloseCompression();
}

bool TExportSound::OpenCompression(TFormatBlock& output, bool sayWhenLocked) {
  TProjectNode& p = Project();
  output = p.AudioFormat;
  compressed_ = p.AudioFormatTag != WAVE_FORMAT_PCM;
  pendingSamples_ = 0;
  if (!compressed_) return true;
  const uint16_t tag = uint16_t(p.AudioFormatTag);
  TAudioCodec& codec = *p.AudioCodec;
  if (!codec.SuggestFormat(tag, p.AudioFormat, output)) {
    ui().showMessage(kCanNotAccessCodec + codec.GetFormatTagName(tag) + kCanNotAccessCodecTail);
    return false;
  }
  if (!codec.OpenConversion(p.AudioFormat, output)) {
    if (sayWhenLocked)
      ui().showMessage(kAudioFormatLocked + codec.GetFormatTagName(tag) + kAudioFormatLockedTail);
    return false;
  }
  open_ = true;
  return true;
}

void TExportSound::CloseCompression() {
  if (!open_) return;
  open_ = false;
  Project().AudioCodec->CloseConversion();
}

bool TExportSound::WriteSound(const uint8_t* data, int32_t size, int64_t samples) {
  pendingSamples_ += samples;
  if (size <= 0) return true;
  const int32_t count = int32_t(std::min<int64_t>(pendingSamples_, INT32_MAX));
  pendingSamples_ = 0;
  return write_(data, size, count);
}

bool TExportSound::AudioChunk(bool final, int32_t frame) {
  TAudioCodec& codec = *Project().AudioCodec;
  if (final && compressed_) {
    // The codec's last bytes: what it still held of the sound handed to it.
    std::vector<uint8_t> rest;
    if (!codec.Convert(true, nullptr, rest, 0) && !codec.Pending) return false;
    return WriteSound(rest.data(), int32_t(rest.size()), 0);
  }
  const std::vector<uint8_t>* block = nullptr;
  if (!MixFrame(final, frame, block)) return false;
  if (!block) return true;
  const int32_t size = int32_t(block->size());
  const TFormatBlock& format = Project().AudioFormat;
  const uint32_t perSecond = format.avgBytesPerSec();
  const int64_t samples = perSecond == 0 ? 0 : int64_t(size) * format.samplesPerSec() / perSecond;
  if (!compressed_) return WriteSound(block->data(), size, samples);
  std::vector<uint8_t> packed;
  if (!codec.Convert(final, block->data(), packed, size) && !codec.Pending) return false;
  return WriteSound(packed.data(), int32_t(packed.size()), samples);
}

// ---- TMovieExport

TMovieExport::TMovieExport(TProjectNode& project, int32_t firstFrame, int32_t frameCount,
                           const QString& fileName)
    : TOutputRun(project, omMovie),
      FirstFrame(firstFrame),
      FrameCount(frameCount),
      FileName(fileName),
      Sound(project, *this, [this](const uint8_t* data, int32_t size, int32_t samples) {
        return Writer.WriteAudio(data, size, samples);
      }) {}

TBitmap* TMovieExport::Canvas() {
  return Writer.GetFrameBitmap();
}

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
  TFormatBlock output;
  if (!Sound.OpenCompression(output, true)) return false;

  TMovieFormat format;
  format.WithAudio = p.WithSound ? 1 : 0;
  format.FrameRate = fps;
  format.Width = p.Width;
  format.Height = p.Height;
  format.AudioFormat = output;
  format.FrameDuration = 1 / fps;
  format.FrameCount = frameCount;
  Writer.SetProfile(p.WmvProfile);
  if (!Writer.Open(p.OutputKind, WindowHandle, FileName, p.AviCompress.get(), format)) {
    Sound.CloseCompression();
    // A writer that could not start for a reason of its own (a codec refusing) said so.
    const QString why = Writer.ErrorText();
    if (!why.isEmpty()) ui().showMessage(WriteFailedText(FileName, why));
    return false;
  }

  bool result = false;
  bool closed = false;
  {
    ScopeExit finish([this, fps, &closed] {
      Sound.StopAudioAll();
      closed = Writer.Close(fps);
      Sound.CloseCompression();
    });

    Sound.StartAudio();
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
      if ((p.WithSound && !Sound.AudioChunk(false, i)) || !Writer.WriteFrame(record)) {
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
    result = !failed && (!p.WithSound || Sound.AudioChunk(true, i));
  }
  // A file that could not be written (or finished) is kept with what it got, and the user is
  // told how much that is. Writers that ended the file for a reason of their own said so.
  result = result && closed;
  const QString why = Writer.ErrorText();
  if (!result && !why.isEmpty())
    ui().showMessage(WriteFailedText(FileName, why) + QStringLiteral(" ") +
                     FramesKeptText(Writer.FramesWritten()));
  if (FailedFrames > 0) ui().showMessage(FailedFramesText(FailedFrames, FramesWritten, FileName));
  if (result)
    End = StopRequested() && FramesWritten < FrameCount ? TRunEnd::Stopped : TRunEnd::Finished;
  return result;
}

bool ExportMovie(TProjectNode& project, int32_t fromFrame, int32_t count, const QString& fileName,
                 int32_t windowHandle, const TFrameNotifyEvent& onProgress,
                 const TExportFrameEvent& onExportFrame) {
  // Frames fromFrame to fromFrame + count.
  TMovieExport run(project, fromFrame,
                   int32_t(std::clamp<int64_t>(int64_t(count) + 1, 0, INT32_MAX)), fileName);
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
  return run.Execute();
}

// ---- TWavExport

TWavExport::TWavExport(TProjectNode& project, int32_t firstFrame, int32_t frameCount,
                       const QString& fileName)
    : TOutputRun(project, omWav),
      FirstFrame(firstFrame),
      FrameCount(frameCount),
      FileName(fileName),
      Sound(project, *this, [this](const uint8_t* data, int32_t size, int32_t) {
        return Writer.WriteData(data, size);
      }) {}

bool TWavExport::Execute() {
  TProjectNode& p = Project;
  End = TRunEnd::Failed;
  const Extended fps = p.GetFPS();
  if (fps == 0 || FrameCount <= 0) return false;
  const int32_t projectFrames = p.GetFrameCount();
  if (FirstFrame < 0 || FirstFrame >= projectFrames) {
    ui().showMessage(StartPastEndText(FirstFrame, projectFrames));
    return false;
  }
  const QString panelText = StatusPanel ? StatusPanel->Text() : QString();
  ScopeExit restoreFormat([&p, saved = p.AudioFormat] { p.AudioFormat = saved; });
  // The nodes take the format of the run when their sound starts: set it first.
  if (p.AudioFormatTag != WAVE_FORMAT_PCM) InitPcmFormat(p.AudioFormat, 44100, 2, 16);
  TFormatBlock output;
  if (!Sound.OpenCompression(output, false)) return false;
  Sound.StartAudio();

  if (!Writer.Init(FileName, NoHeader, output)) {
    Sound.StopAudioAll();
    Sound.CloseCompression();
    return false;
  }

  bool result = false;
  int32_t counter = 0;
  {
    ScopeExit finish([this] {
      Sound.StopAudioAll();
      Writer.CloseFile();
      Sound.CloseCompression();
    });

    BusyCursor busy;
    const Extended duration = p.GetDuration();
    // Exactly the frames asked for, so the file is as long as they are.
    const int32_t end = int32_t(std::min<int64_t>(int64_t(FirstFrame) + FrameCount, INT32_MAX));
    int32_t i = FirstFrame;
    bool failed = false;
    for (; i < end; ++i) {
      if (StopRequested()) break;
      ui().processMessages();
      p.CurrentTime = std::min(Extended(i) / fps, duration);
      const int32_t failuresBefore = p.RenderFailures;
      if (!p.RenderFrame(p.GetCanvasBitmap(), true, p.CurrentTime, false) ||
          !Sound.AudioChunk(false, i)) {
        failed = true;
        break;
      }
      // A node whose sound could not be read leaves silence in its place: the file is written,
      // and the user is told how many frames that touched.
      if (p.RenderFailures != failuresBefore) ++FailedFrames;
      ui().sleep(2);
      ++counter;
      ++FramesWritten;
      if (i % 10 == 0 && StatusPanel)
        StatusPanel->SetText(kWavProgress + QString::number(int64_t(counter) * 100 / FrameCount) +
                             kWavProgressTail);
    }
    // A codec that holds sound back gives it out now, so the file ends with all of it.
    result = !failed && (!Sound.Compressed() || Sound.AudioChunk(true, i));
  }
  // A stopped export still ends in a complete file (and counts as done), but the user is told
  // it holds only part of the sound. A file that could not be written keeps what it got.
  const QString why = Writer.ErrorText;
  if (!why.isEmpty()) result = false;
  // The progress goes before the outcome is told: no stale percentage stays beside it.
  if (StatusPanel) StatusPanel->SetText(panelText);
  if (StopRequested() && result)
    ui().showMessage(kFinishWritingInterrupted + FileName);
  else if (result)
    ui().showMessage(kFinishWriting + FileName);
  else if (!why.isEmpty())
    ui().showMessage(WriteFailedText(FileName, why) + QStringLiteral(" ") + SoundKeptText(counter));
  else
    ui().showMessage(kFailToWrite + FileName);
  if (FailedFrames > 0)
    ui().showMessage(FailedSoundFramesText(FailedFrames, FramesWritten, FileName));
  if (result) End = StopRequested() ? TRunEnd::Stopped : TRunEnd::Finished;
  return result;
}

bool ExportWav(TProjectNode& project, bool noHeader, int32_t fromFrame, TStatusPanel* statusPanel,
               const QString& fileName, int32_t frameCount) {
  TWavExport run(project, fromFrame, frameCount, fileName);
  run.NoHeader = noHeader;
  run.StatusPanel = statusPanel;
  return run.Execute();
}

}  // namespace kv
