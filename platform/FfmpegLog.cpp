/*
 * Lowers FFmpeg's log level to fatal once per process unless KINOVANTA_FFMPEG_LOG begins with 1.
 */
#include "platform/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdlib>
#include <mutex>

namespace kv {

void quietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* keep = std::getenv("KINOVANTA_FFMPEG_LOG");
    if (!keep || *keep != '1') av_log_set_level(AV_LOG_FATAL);
  });
}

}  // namespace kv
