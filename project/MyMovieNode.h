#pragma once
// Clips cut from AVI files: TMovieNode shows the file's frames and plays its sound; TWarpNode
// spreads the whole file over a length the user sets, without sound.
#include "project/MyTreeNode.h"

namespace kv {

class TMovieNode : public TMasterNode {
 public:
  TMovieNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  int32_t SourceWidth = 0;  // of the open file
  int32_t SourceHeight = 0;
  int32_t SourceFrameCount = 0;
  Extended SourceFPS = 0;
  bool UseAudio = true;               // the file's sound is used
  Extended Reserved = 0;              // kept in the node record; nothing reads it
  TTimeData* BalanceTrack = nullptr;  // the size track, "Audio ballance"
  TTimeData* VolumeTrack = nullptr;   // the level track, "Audio volume"
  bool AudioStarted = false;
  int32_t AudioBlock = 0;

  int32_t GetSourceWidth() override { return SourceWidth; }
  int32_t GetSourceHeight() override { return SourceHeight; }
  Extended GetSourceFPS() override { return SourceFPS; }
  // The file stays unreadable until it could be opened.
  void SetFileName(const QString& name) override;
  // Durable record, then UseAudio and Reserved.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

class TWarpNode : public TMovieNode {
 public:
  TWarpNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  int32_t DurationMs = 10000;  // the node's length

  // UserDuration := DurationMs / 1000, which is the length.
  Extended GetDuration() override;
  // Movie record, then DurationMs.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

}  // namespace kv
