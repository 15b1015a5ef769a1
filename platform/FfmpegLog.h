#pragma once
// FFmpeg's own log goes to standard error; the program reports failures itself, so only fatal
// messages are let through (KINOVANTA_FFMPEG_LOG=1 keeps them all, for finding faults).

namespace kv {

void quietFfmpegLog();

}  // namespace kv
