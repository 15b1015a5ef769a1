#include "media/Globals.h"

namespace kv {

std::atomic<bool> EscapePressed{false};

}  // namespace kv
