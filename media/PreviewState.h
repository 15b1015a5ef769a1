#pragma once
// The gallery preview: while the add-object gallery runs its example, effects, readers and the
// project read this one global record instead of their own sources and key-point tracks.
#include <QStringList>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

class TFontInfo;
class TTimeDataSet;

// The parameter values of the current time that a node hands its effect. Pointers are not owned.
struct TAddOnParams {
  int32_t X = 0;  // offset in pixels of the positioning point from the frame centre
  int32_t Y = 0;
  Extended Size = 0;         // sizing, limited to [-1, 1]
  Extended Level = 0;        // level, not limited (effects expect about -1..1)
  TColor Color = 0;          // colour, a picked colour wins over a plain one
  int32_t PreviewWidth = 0;  // left alone by nodes; the example frame's size in the preview
  int32_t PreviewHeight = 0;
  const QStringList* Lines = nullptr;  // text lines of the text track's current point
  const TFontInfo* Font = nullptr;     // font of the font track's current point
  bool Selected = false;               // the node is open in the key-point editor
  TTimeDataSet* TimeData = nullptr;    // the node's whole track set
};

struct TPreviewState {
  bool Active = false;
  TAddOnParams Params;        // handed to effects instead of their tracks while Active
  TBitmap* Target = nullptr;  // the gallery's demo frame (not owned)
  TBitmap Source;             // the example's source picture
};

extern TPreviewState PreviewState;

}  // namespace kv
