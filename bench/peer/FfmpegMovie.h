#pragma once
// A movie read through FFmpeg's own libraries the way a player built on them reads it: the peer
// that the benchmarks set our reader beside, in the same process. Frames are drawn to 24-bit
// B,G,R as the ffmpeg command line draws them. Only this folder of the benchmarks uses those
// libraries; its header shows plain types.
#include <cstdint>
#include <memory>
#include <string>

class FfmpegMovie {
 public:
  FfmpegMovie();
  ~FfmpegMovie();
  FfmpegMovie(const FfmpegMovie&) = delete;
  FfmpegMovie& operator=(const FfmpegMovie&) = delete;

  // Opens the file's video stream with a decoder on `threads` threads, and finds the time stamp
  // its first picture comes out with (frames are counted from there). False when it cannot.
  bool open(const std::string& file, int threads);
  int width() const;
  int height() const;

  // Frame n (in the order frames show) into height rows of width B,G,R pixels, stride bytes
  // apart: a seek to the key frame at or before it, then decoding forward to it; from the key
  // frame before that one when the pictures just after the key frame show ahead of it. False when
  // the frame cannot be reached.
  bool frameAt(int n, uint8_t* bits, int stride);
  // The first picture, which open() decoded, drawn as frameAt draws.
  bool firstFrame(uint8_t* bits, int stride);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
