#pragma once
// Sound on the timeline from a WAV file or the sound track of an AVI file. Sound nodes are placed
// freely: their start is their offset against the parent. TSoundNode (kind 11) and TMusicNode
// (kind 12) share everything but a few details of playing.
//
// While the project produces sound, each node hands the project's audio sink one block per frame,
// in the project's sound format and of the frame's own size (FrameSoundBytes), with the balance
// and volume of its key-framed tracks. The first block of a run seeks the source to the run's
// time; later blocks follow on, so a run plays the source continuously.
//
// A project may hold thousands of sound nodes (sub-projects bring their files' nodes once for
// each sub-project naming them), so a node keeps of its source only what it found when the file
// was set: an AVI file's reader is shared with every node and clip of that file, and a WAV file is
// open, with its decoder and converter, only while the node plays, from its first block of a run
// to its last frame or the end of the run.
#include <QStringList>
#include <memory>
#include <vector>

#include "media/MyAVIReader.h"
#include "media/MyPCMTrans.h"
#include "media/MyWavWriter.h"
#include "media/WaveFormat.h"
#include "media/WaveSound.h"
#include "project/MyTreeNode.h"

class QFile;

namespace kv {

inline const QString kLowQualityWave =
    QStringLiteral("Wave format 8000 is of low quality and not supported");
// Shown when a WAV states a rate no sound is taken at (its header is damaged).
inline QString WaveRateText(uint32_t rate) {
  return QStringLiteral(
             "Wave files of more than %1 samples per second can not be used (this one "
             "states %2). Can not use ")
      .arg(kMaxSampleRate)
      .arg(rate);
}
constexpr TColor kMusicFillColor = 0x808080;

class TCustomSoundNode : public TCustomDurableNode {
 public:
  TCustomSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TCustomSoundNode() override;

  // Where the sound comes from.
  enum : uint8_t { skNone = 0, skAviAudio = 1, skWaveFile = 2 };
  uint8_t SourceKind = skNone;
  TFormatBlock SourceFormat;  // format of the source
  // The AVI source, shared with every node and clip of the file; nullptr without one.
  std::shared_ptr<TAviReader> Reader;
  int64_t WaveLength = 0;  // the WAV source's sound in sample frames, as found when it was set
  // The WAV source while the node plays (nullptr otherwise), and its sound as PCM (freed first).
  std::unique_ptr<TWaveStream> WaveStream;
  std::unique_ptr<TWaveSound> WaveSound;
  std::unique_ptr<TPCMTrans> PCMTrans;  // source format to output format
  TTimeData* BalanceTrack = nullptr;    // the size track, "Audio ballance"
  TTimeData* VolumeTrack = nullptr;     // the level track, "Audio volume"
  bool AudioStarted = false;            // the position was set since the last StartAudio
  int64_t AudioBlock = 0;               // AVI: next block; WAV: next sample frame

  // The parent's start + Offset, counted on the parent's source time.
  Extended GetStart() override;

  // Takes the file as the node's source: ".avi" files for their sound track, anything else as a
  // WAV file of any format the audio codecs decode, in any number of channels (mixed down to the
  // project's). A missing file is noted in MissingFiles and keeps its name; a file that cannot be
  // used is refused with a message naming it and saying why (a sound format that cannot be played
  // is named, once). While a project is opened each such file is tried and told of once, however
  // many nodes name it. Either way the node is then silent, its old source let go of.
  // The balance track is enabled for stereo sources only.
  void SetFileName(const QString& name) override;
  // Frames per second of the source's blocks: the AVI's frame rate, the project's for WAV, 1.0
  // without a source.
  Extended GetFPS();
  // The source's length in seconds (0 without a source).
  Extended GetNaturalDuration() override;
  bool HasAudio() override { return GetDuration() > 0; }
  // Rewinds the source for a run (preview, playback, export). False when there is nothing to play.
  bool StartAudio() override;
  // The run is over: a WAV source is closed, the converter emptied.
  void StopAudio() override;
  // "Audio", then the source's format and length; "Source unknown" and false without a source.
  bool GetInfo(QStringList& lines) override;

  // The sound step of rendering at project time t: one block to the audio sink (when a sink is
  // set). True when the block went out or the source has ended; false when it could not be read
  // (a WAV file that can no longer be opened, or that changed its format since it was set).
  bool SendAudio(Extended t);
  // The picture step: the music node keeps its grey; a sound node paints nothing.
  virtual void PaintPicture(TBitmap& bitmap) {}
  // The picture step, the sound step when sound is wanted, then the node's children. False when
  // the sound could not be read.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;

 protected:
  // The format WAV sources are converted to.
  virtual const TFormatBlock& WaveOutputFormat() = 0;
  virtual QString FpsErrorText() const = 0;

 private:
  void CloseSource();
  void OpenWave(const QString& name);
  // The WAV source open for playing (opened when it is not); false when it cannot be.
  bool PlayWave();
  void CloseWave();
  // The node is not playing: its WAV source is closed and its converter emptied.
  void StopPlaying();
  std::unique_ptr<QFile> waveFile_;  // WaveStream's file
  std::vector<uint8_t> carry_;       // converted sound beyond the last block
};

class TSoundNode : public TCustomSoundNode {
 public:
  TSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TFormatBlock OutputFormat;  // the project's sound format while sound is produced

  // 0 without a parent; with the natural length, what is left of it after the offset.
  Extended GetDuration() override;

 protected:
  const TFormatBlock& WaveOutputFormat() override { return OutputFormat; }
  QString FpsErrorText() const override { return QStringLiteral("TSoundNode.GetFPS Type unknown"); }
};

class TMusicNode : public TCustomSoundNode {
 public:
  TMusicNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  // Always the natural length.
  Extended GetDuration() override { return GetNaturalDuration(); }
  // Grey over the whole frame, also when only sound is asked for.
  void PaintPicture(TBitmap& bitmap) override;

 protected:
  const TFormatBlock& WaveOutputFormat() override;
  QString FpsErrorText() const override { return QStringLiteral("TMusicNode.GetFPS Type unknown"); }
};

}  // namespace kv
