#include "project/MyClipNode.h"

namespace kv {

namespace {
// The first file version whose picture clips store the keyed-sequence fields.
constexpr int32_t kKeyedSequenceVersion = 2004004;
}  // namespace

TBlankNode::TBlankNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkBlank;
  UseNaturalDuration = false;
  UserDuration = 1.0;
}

bool TBlankNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (wantVideo && bitmap) bitmap->fill(BackColor);
  if (AudioSink && wantAudio && GetRenderFPS() != 0) {
    std::vector<uint8_t> data;
    SilentFrameBlock(data);
    SendSound(std::move(data), false);
  }
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TBlankNode::DrawAt(TBitmap& canvas, Extended t) {
  canvas.fill(BackColor);
  return TMasterNode::DrawAt(canvas, t);
}

void TBlankNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteInteger(int32_t(BackColor));
}

void TBlankNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  BackColor = TColor(reader.ReadInteger());
}

TClipNode::TClipNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkClip;
  UseNaturalDuration = false;
  UserDuration = 1.0;
}

void TClipNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteString(PictureFolder);
  writer.WriteFloat(SourceFPS);
  writer.WriteBoolean(KeyedSequence);
  for (uint8_t b : KeyColor) WriteByteChar(writer, b);
}

void TClipNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  PictureFolder = reader.ReadString();
  SourceFPS = reader.ReadSeconds();
  if (reader.FileVersion >= kKeyedSequenceVersion) {
    KeyedSequence = reader.ReadBoolean();
    for (uint8_t& b : KeyColor) b = reader.ReadByteChar();
  }
}

}  // namespace kv
