#pragma once
// The pictures of the project tree. The list is laid out as the nodes' image indexes expect:
// the folder pictures from 0 (project, open folder, folder, sequence, sub-project), the same open
// from 10 (an expanded folder's picture), filled up to 20, then the effect pictures (movie, picture
// clip, blank, warp, sound, music, filter, overlay, transition); then the same again with a red
// frame for sealed nodes.
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <cstdint>

#include "project/MyTreeNode.h"

namespace kv {

// The picture of a node kind in that list; -1 for a code that names no kind.
int32_t NodeKindImage(TNodeKind kind);

QList<QPixmap> FolderIcons();
QList<QPixmap> EffectIcons();
// The whole list from the two sets.
QList<QIcon> BuildTreeImages(const QList<QPixmap>& folderIcons, const QList<QPixmap>& effectIcons);

}  // namespace kv
