#pragma once
// Clips cut from AVI files: TMovieNode shows the file's frames and plays its sound; TWarpNode
// spreads the whole file over a length the user sets, without sound.
//
// Source time: a clip shows, at time t of the timeline, the frame of source time
// in point + (t - GetStart). A clip that an incoming transition moved back starts when the
// transition starts, so its head lies under the transition and nothing of it is skipped. Frame
// numbers asked of the reader stay within the file's frames.
#include <QStringList>
#include <functional>
#include <memory>

#include "media/MyAVIReader.h"
#include "media/WaveFormat.h"
#include "project/MyTreeNode.h"

namespace kv {

class TMovieNode : public TMasterNode {
 public:
  TMovieNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TMovieNode() override;

  // The open file, shared with every clip of the same file (each reads its frames and its sound
  // as its own), so a clip lets go of it and never closes it; a reader of its own, of no file,
  // until one is opened.
  std::shared_ptr<TAviReader> Reader;
  int32_t SourceWidth = 0;  // of the open file
  int32_t SourceHeight = 0;
  int32_t SourceFrameCount = 0;
  Extended SourceFPS = 0;
  bool UseAudio = true;               // the file's sound is used
  Extended Reserved = 0;              // kept in the node record; nothing reads it
  TTimeData* BalanceTrack = nullptr;  // the size track, "Audio ballance"
  TTimeData* VolumeTrack = nullptr;   // the level track, "Audio volume"
  bool AudioStarted = false;          // AudioBlock was set since the last StartAudio
  int32_t AudioBlock = 0;             // number of the next sound block

  int32_t GetSourceWidth() override { return SourceWidth; }
  int32_t GetSourceHeight() override { return SourceHeight; }
  Extended GetSourceFPS() override { return SourceFPS; }
  // Opens the file (also while a project is read). The node stays unreadable, and draws a note
  // instead of frames, until the file could be opened; the volume track follows the file's
  // sound, the balance track stereo sound.
  void SetFileName(const QString& name) override;
  // The clip holds no file again, as a new clip: the unopened reader of clips without a file, no
  // source facts, its sound tracks on. The other clips of the file it had go on with their reader
  // as it stood.
  void DropFile();
  Extended GetNaturalDuration() override;  // the file's length while it is open, else 0
  bool HasAudio() override;                // usable sound, and UseAudio
  // The file's sound format while HasAudio, else the project's.
  TFormatBlock GetAudioFormat();
  // Rewinds the sound: the next frame rendered sets the block from its source time. False when
  // the file has no usable sound.
  bool StartAudio() override;
  void StopAudio() override;
  // The file's sound track into a WAV file (or headerless); panel gets progress texts. Escape
  // stops it, leaving a complete file of what was copied (true, *stopped set).
  bool SaveAudioToWav(bool noHeader, const QString& fileName,
                      const std::function<void(const QString&)>& panel, bool* stopped = nullptr);
  // The file has a sound track, playable or not (its stored bytes can be copied out).
  bool HasSoundTrack() const;
  // The information panel's text about the file; False when no file is open. A codec that this
  // system does not decode is pointed out in a message.
  bool GetInfo(QStringList& lines) override;

  // The frame at t, then the node's sound for the frame (the file's, or silence), then the
  // children. A failed frame or sound read gives False.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // The frame at t alone (nothing for a node without a picture of its own), then the children.
  bool DrawAt(TBitmap& canvas, Extended t) override;

  // Durable record, then UseAudio and Reserved.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 protected:
  // Frame number of a source time, within the file's frames.
  int32_t SourceFrame(Extended sourceTime);
  // The picture step of a frame: the file's frame (or the note that it cannot be read), copied
  // to OriginalImage before effects change it. False when the read fails.
  bool DrawSourceFrame(TBitmap* bitmap, int32_t frame);

 private:
  std::vector<uint8_t> carry_;  // the file's sound read beyond the last frame
};

class TWarpNode : public TMovieNode {
 public:
  TWarpNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  int32_t DurationMs = 10000;  // the node's length

  // UserDuration := DurationMs / 1000, which is the length.
  Extended GetDuration() override;
  Extended GetSourceDuration();  // the file's length
  // Source time reached after x seconds of node time at the speeds of the speed track's key
  // points (held from each point to the next), at most the file's length.
  Extended WarpTime(Extended x);
  // The speed of a key value: 0 normal, 1 eight times as fast, -1 an eighth as fast.
  static Extended SpeedFactor(Extended v);

  // The whole file spread over the node's length; silence as its sound; then the children.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // The frame the speed key points reach at t, then the children.
  bool DrawAt(TBitmap& canvas, Extended t) override;

  // Movie record, then DurationMs.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 private:
  // Node time t, taken onto the file's length.
  Extended SpreadTime(Extended t);
};

}  // namespace kv
