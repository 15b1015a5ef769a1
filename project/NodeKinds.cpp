/*
 * Holds the factory's table of node kinds and looks a kind up in it. Each row pairs a kind code
 * with the function that makes its node, bound to a new tree item, and the bar colour a new node
 * of that kind gets.
 */
#include "project/NodeKinds.h"

#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyGifNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kv {

// There are fourteen rows, one per kind code. Codes 1 (nkProject) and 8 and any code above 16 have
// no row.
const std::array<TNodeKindEntry, kNodeKindCount> kNodeKinds = {{
    {nkUserFolder, CreateNodeOf<TUserFolder>, kDefaultNodeColor},
    {nkQueueFolder, CreateNodeOf<TQueueFolder>, kDefaultNodeColor},
    {nkMovie, CreateNodeOf<TMovieNode>, 0x91C8FF},
    {nkFilter, CreateNodeOf<TFilterNode>, 0xFFAEFF},
    {nkTransition, CreateNodeOf<TTransNode>, 0x97FFFF},
    {nkOverlay, CreateNodeOf<TOverlayNode>, 0xFFCA95},
    {nkBlank, CreateNodeOf<TBlankNode>, kDefaultNodeColor},
    {nkClip, CreateNodeOf<TClipNode>, kDefaultNodeColor},
    {nkSound, CreateNodeOf<TSoundNode>, 0xDFBDBD},
    {nkMusic, CreateNodeOf<TMusicNode>, 0xDFBDBD},
    {nkSubProject, CreateNodeOf<TSubProjectNode>, kDefaultNodeColor},
    {nkWarp, CreateNodeOf<TWarpNode>, 0x91C8FF},
    {nkGifAnim, CreateNodeOf<TGifAnimNode>, kDefaultNodeColor},
    {nkGifFrames, CreateNodeOf<TGifFrameNode>, kDefaultNodeColor},
}};

const TNodeKindEntry* FindNodeKind(TNodeKind kind) {
  // This is a linear search in table order. Each code appears once, so the first match is the only
  // one.
  for (const TNodeKindEntry& e : kNodeKinds)
    if (e.Kind == kind) return &e;
  return nullptr;
}

}  // namespace kv
