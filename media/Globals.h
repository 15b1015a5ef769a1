#pragma once
// State shared by several layers that the media layer is the lowest to read.
#include <atomic>

namespace kv {

// Set by the main window when the user presses Escape; long operations poll it and stop. The
// operation that honours it clears it.
extern std::atomic<bool> EscapePressed;

}  // namespace kv
