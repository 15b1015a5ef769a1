#pragma once
// The private messages of the main window and the timeline (platform/WindowMessages.h carries
// them). The numbers are fixed: every sender uses them.
namespace kv {

enum : int {
  WM_RENDERFRAME = 2024,      // render the timeline's current frame into the display
  WM_GOTOFRAME = 2025,        // LParam: the frame to go to and render; -1 renders in place again
  WM_GETCAPTION = 2026,       // LParam: a QStringList* that receives the main window's caption
  WM_TIMELINEREPAINT = 6455,  // the timeline's own coalesced repaint
};

}  // namespace kv
