#pragma once
// VideoDecoder: turns the chunks of one AVI video stream back into pictures. The stream is named by
// its FourCC and its BITMAPINFOHEADER as stored (with the codec's extra bytes or the palette that
// follow the 40 header bytes). Uncompressed DIBs (1, 4, 8, 16, 24 and 32 bits) are unpacked here;
// every other FourCC that the linked libavcodec knows as an AVI video tag goes to its decoder.
//
// Pictures leave in display order, each marked with the slot (frame number) given to send() for the
// chunk that carried it. A decoder that reorders pictures holds some back: endOfStream() lets them
// out. Pictures are converted to 24-bit BGR only when asked for, stretched to the target's size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"

namespace kv {

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // Opens a decoder for a stream: compression is biCompression (the handler is tried when the
  // compression code is unknown), format/formatSize the stream format as stored. threads: 0 lets
  // the decoder choose, 1 decodes on the calling thread. False (and closed) when the stream cannot
  // be decoded: unknown code, missing decoder, absurd size.
  bool open(uint32_t compression, uint32_t handler, const uint8_t* format, size_t formatSize,
            int threads);
  void close();
  bool isOpen() const;
  int width() const;
  int height() const;
  // The name of the decoder in use ("uncompressed DIB" for the built-in one).
  const char* decoderName() const;

  // Forgets every picture and chunk seen, before decoding starts again at a key frame.
  void restart();
  // A buffer for the bytes of the next chunk (at least size bytes), valid until send().
  uint8_t* chunkBuffer(size_t size);
  // Hands the chunk in chunkBuffer (size bytes, not 0) to the decoder. False when the decoder
  // refused it; the chunk then gives no picture and decoding goes on with the next one.
  bool send(int64_t slot, size_t size);
  // Instead of send(), on the way to a picture: when the chunk in chunkBuffer holds a picture
  // that no other picture is made from and that the decoder would show at once (an MPEG-4
  // B-frame), and the frame it would show as lies before `before`, the chunk is passed over
  // undecoded and its frame counted as shown. False when the caller must send it.
  bool passOver(int64_t slot, size_t size, int64_t before);
  // No more chunks follow: pictures held back come out. restart() is needed before new chunks.
  void endOfStream();
  // Whether the chunk in chunkBuffer (size bytes) holds a picture decoding can start from, as
  // its bit stream says: 1 yes, 0 no, -1 when the stream does not tell (no parser for the codec).
  int keyChunk(size_t size);
  // Whether the first picture that came out since the last restart() was a key picture
  // (uncompressed pictures always are). False before any came out.
  bool firstPictureKey() const;

  enum class Receive { Picture, NeedChunk, Ended };
  // Takes the next picture out of the decoder into the waiting place (see waitingSlot()); a picture
  // still waiting there is dropped first.
  Receive receive();
  bool hasWaiting() const;
  int64_t waitingSlot() const;
  // Makes the waiting picture the current one.
  void acceptWaiting();
  bool hasCurrent() const;
  int64_t currentSlot() const;
  // Draws the current picture into target, stretched over its whole size; an empty target is
  // first given the stream's size. False without a current picture.
  bool drawCurrent(TBitmap& target);
  // The same into rows of B,G,R pixels that the caller owns: height rows of width pixels, stride
  // bytes apart. Nothing is written outside the width x 3 bytes of each row.
  bool drawCurrent(uint8_t* bits, int stride, int width, int height);

  // True when every frame of a stream of this compression (or handler, when the compression is
  // unknown) is a key frame: uncompressed pictures and intra-only codecs such as Motion JPEG.
  static bool intraOnly(uint32_t compression, uint32_t handler);

  // The number of threads new decoders use when opened with threads -1 (1 at start; 0: the
  // decoder chooses).
  static void setDefaultThreads(int threads);
  static int defaultThreads();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Frames larger than this are refused as damaged: each side at most kMaxVideoSide pixels, the
// whole at most kMaxVideoArea pixels.
constexpr int kMaxVideoSide = 16384;
constexpr int64_t kMaxVideoArea = int64_t(8192) * 8192;

}  // namespace kv
