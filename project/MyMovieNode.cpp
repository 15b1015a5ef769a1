#include "project/MyMovieNode.h"

namespace kv {

TMovieNode::TMovieNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkMovie;
  Color = 0x91C8FF;
  BalanceTrack = TimeData.EnableTrack(pkSize, QStringLiteral("Audio ballance"));
  VolumeTrack = TimeData.EnableTrack(pkLevel, QStringLiteral("Audio volume"));
}

void TMovieNode::SetFileName(const QString& name) {
  if (name.isEmpty()) return;
  SourceReadable = false;
  TMasterNode::SetFileName(name);
}

void TMovieNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteBoolean(UseAudio);
  writer.WriteFloat(Reserved);
}

void TMovieNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  UseAudio = reader.ReadBoolean();
  Reserved = reader.ReadFloat();
}

TWarpNode::TWarpNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMovieNode(project, name, treeNode) {
  Kind = nkWarp;
  NoOwnPicture = true;
  UseNaturalDuration = false;
  UseAudio = false;
  UserDuration = 10.0;
  TimeData.EnableTrack(pkSize, QStringLiteral("*"));
  if (TTimeData* speed = TimeData.EnableTrack(pkLevel, QStringLiteral("*"))) speed->Stepped = true;
}

Extended TWarpNode::GetDuration() {
  UserDuration = Extended(DurationMs) / 1000;
  return UserDuration;
}

void TWarpNode::WriteData(TWriter& writer) {
  TMovieNode::WriteData(writer);
  writer.WriteInteger(DurationMs);
}

void TWarpNode::ReadData(TNodeReader& reader) {
  TMovieNode::ReadData(reader);
  DurationMs = reader.ReadInteger();
  if (DurationMs < 0) throw EReadError(kInvalidPropertyValue);
}

}  // namespace kv
