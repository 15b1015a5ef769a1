#pragma once
// The pictures of the project tree. The list is laid out as the nodes' image indexes expect:
// the folder pictures from 0 (project, open folder, folder, sequence, sub-project), the same open
// from 10 (an expanded folder's picture), filled up to 20, then the effect pictures (movie, picture
// clip, blank, warp, sound, music, filter, overlay, transition); then the same again with a red
// frame for sealed nodes. The tree's items show their pictures by index into that list: which
// one a node's item shows is worked out here, from the node's kind and state.
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <cstdint>

#include "project/MyTreeNode.h"

namespace kv {

// A folder's open picture is this far from its closed one in the list.
constexpr int32_t kOpenFolderImageShift = 10;

// The picture of a node kind in that list; -1 for a code that names no kind.
int32_t NodeKindImage(TNodeKind kind);
// The picture of node's item in a list of imageCount pictures: its kind's, the open one for an
// expanded folder, in the sealed half of the list for a sealed node; -1 for a node without an item.
int32_t TreeImageOf(TTreeNodeData* node, int32_t imageCount);
// Every item from root down, root included, shows the picture TreeImageOf gives its node.
void UpdateTreeImages(TTreeNode* root, int32_t imageCount);

QList<QPixmap> FolderIcons();
QList<QPixmap> EffectIcons();
// The whole list from the two sets.
QList<QIcon> BuildTreeImages(const QList<QPixmap>& folderIcons, const QList<QPixmap>& effectIcons);

}  // namespace kv
