#pragma once
// The two records the export loop hands down to the movie writers:
// TMovieFormat describes the movie to write (given to Open), TMovieFrame carries one frame
// between the export loop, the video compressor (TAviCompress) and the AVI writer.
#include <cstdint>

#include "media/WaveFormat.h"
#include "platform/KvTypes.h"

namespace kv {

class TBitmap;

struct TMovieFormat {
  uint8_t WithAudio = 0;   // non-zero when the movie has an audio stream
  Extended FrameRate = 0;  // frames per second
  int32_t Width = 0;
  int32_t Height = 0;
  TFormatBlock AudioFormat;    // PCM or compressed format of the audio stream
  Extended FrameDuration = 0;  // seconds per frame (1 / FrameRate)
  int32_t FrameCount = 0;      // frames to be written
};

struct TMovieFrame {
  int32_t FrameNumber = 0;              // the frame being written
  int32_t FrameCounter = 0;             // frames written so far, kept by the export loop
  const uint8_t* OutputData = nullptr;  // compressed or raw frame, owned by the compressor
  int32_t OutputSize = 0;               // bytes at OutputData
  bool KeyFrame = false;                // the export loop asks for a key frame
  uint32_t OutputFlags = 0;             // index flags the codec gave the frame (0x10 key frame)
  TBitmap* Bitmap = nullptr;            // the bitmap that was compressed
};

}  // namespace kv
