#pragma once
// The private messages of the main window and the timeline (platform/WindowMessages.h carries
// them). The numbers are fixed: every sender uses them.
namespace kv {

enum : int {
  WM_RENDERFRAME = 2024,      // render the timeline's current frame into the display
  WM_GOTOFRAME = 2025,        // LParam: the frame to go to and render; -1 renders in place again
  WM_GETCAPTION = 2026,       // LParam: a QStringList* that receives the main window's caption
  WM_TIMELINEQUERY = 4235,    // WParam: a question or command of the timeline, 1 to 8
  WM_TIMELINEREPAINT = 6455,  // the timeline's own coalesced repaint
};

// The codes of WM_TIMELINEQUERY; a result of 1 means yes.
enum : int {
  tqIsPlaying = 1,
  tqIsRubberBand = 2,
  tqRefresh = 3,
  tqLocateSelected = 4,
  tqDeleteSelected = 5,
  tqLocateStartOrEnd = 6,  // LParam 1: the end
  tqProperties = 7,
  tqMovieRange = 8,
};

}  // namespace kv
