#include "project/MySoundNode.h"

namespace kv {

TCustomSoundNode::TCustomSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomDurableNode(project, name, treeNode) {
  Kind = nkSound;
  FreePosition = true;
  Color = 0xDFBDBD;
  BalanceTrack = TimeData.EnableTrack(pkSize, QStringLiteral("Audio ballance"));
  VolumeTrack = TimeData.EnableTrack(pkLevel, QStringLiteral("Audio volume"));
}

Extended TCustomSoundNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return p->GetStart() + Offset - p->GetAbsoluteOffset();
}

TSoundNode::TSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomSoundNode(project, name, treeNode) {}

TMusicNode::TMusicNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomSoundNode(project, name, treeNode) {
  Kind = nkMusic;
}

}  // namespace kv
