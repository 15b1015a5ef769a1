#pragma once
// Sound on the timeline from a WAV file or the sound track of an AVI file. Sound nodes are placed
// freely: their start is their offset against the parent. TSoundNode (kind 11) and TMusicNode
// (kind 12) share everything but a few details of playing.
#include "media/WaveFormat.h"
#include "project/MyTreeNode.h"

namespace kv {

class TCustomSoundNode : public TCustomDurableNode {
 public:
  TCustomSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  // Where the sound comes from.
  enum : uint8_t { skNone = 0, skAviAudio = 1, skWaveFile = 2 };
  uint8_t SourceKind = skNone;
  TFormatBlock SourceFormat;          // format of the source
  TTimeData* BalanceTrack = nullptr;  // the size track, "Audio ballance"
  TTimeData* VolumeTrack = nullptr;   // the level track, "Audio volume"
  bool AudioStarted = false;
  int32_t AudioBlock = 0;  // AVI: next block; WAV: next sample frame

  // The parent's start + Offset, counted on the parent's source time.
  Extended GetStart() override;
};

class TSoundNode : public TCustomSoundNode {
 public:
  TSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TFormatBlock OutputFormat;  // the project's sound format while sound is produced
};

class TMusicNode : public TCustomSoundNode {
 public:
  TMusicNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
};

}  // namespace kv
