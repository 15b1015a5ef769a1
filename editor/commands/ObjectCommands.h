#pragma once
// Adding objects through the gallery and editing their properties: Add video, Add effect, the
// timeline's create-object callback, the Property button and the tree's Property, and the movie
// range of the selected clip (the Range button and the timeline's "Use viewer for marking").
#include <cstdint>

#include "editor/timeline/TimelineHost.h"

namespace kv {

class TAddObjectDlg;
class TCommandHost;
class TDisplayCommands;
class TTreeCommands;
class TTreeNodeData;

class TObjectCommands {
 public:
  TObjectCommands(TCommandHost& host, TTreeCommands& tree, TDisplayCommands& display);

  // The gallery for the tree's current item, offering the kinds of kindMask (bit n = kind n, 0
  // all); place puts the new node where it belongs, then its property dialog follows, and a node
  // whose properties are cancelled is deleted again. The first clip gives the project its frame
  // format, a clip with sound its sound format. The new node, or nullptr.
  TTreeNodeData* AddObjectFromGallery(uint32_t kindMask, bool refresh,
                                      const TPlaceNewNode& place = TPlaceNewNode());
  // The selected node's property dialog; when confirmed (and refresh) the window follows the
  // change. True when confirmed.
  bool ShowNodeProperties(bool refresh);
  // The range dialog on the selected clip's source.
  void ShowMovieRange();

 private:
  // The tree's Property: the project's settings for the project, else the node's properties.
  void Property2Click();
  // The first clip of a project gives it its frame format.
  void sbAddVideoClick();

  TCommandHost& host_;
  TTreeCommands& tree_;
  TDisplayCommands& display_;
  TAddObjectDlg* AddObjectDlg;  // the gallery, made once with the window
};

}  // namespace kv
