#pragma once
// TMovieWriter: the export sink. The export loop writes every movie through it, whatever the
// output kind: AVI (TAviWriter), Windows Media (TWMVWriter) or animated GIF. Per frame the loop
// renders into GetFrameBitmap(), hands the frame's sound to WriteAudio (when the movie has sound),
// then calls WriteFrame; Close ends the file. A frame's sound and picture go into the file together
// or not at all: an AVI stopped at its size limit holds as much sound as picture.
//
// GIF frames are reduced to a fixed 216-colour palette with Floyd-Steinberg error diffusion and
// written to the file as they come; the animation loops forever.
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MyAviWriter.h"
#include "media/MyMovieFrame.h"
#include "media/MyWMF.h"
#include "platform/Bitmap.h"
#include "platform/GifWriter.h"

namespace kv {

class TAviCompress;

// Output kinds of Open.
constexpr uint8_t kOutputAvi = 0;
constexpr uint8_t kOutputWindowsMedia = 1;
constexpr uint8_t kOutputGif = 2;

// The fixed palette of exported animations: entry 36 r + 6 g + b (r, g, b from 0 to 5) holds
// the colour (51 r, 51 g, 51 b).
const std::vector<GifColor>& GifPalette();
// The entry for a colour: each channel value c (0..255) goes to the level (c + 3) div 51.
int GifPaletteIndex(uint8_t r, uint8_t g, uint8_t b);
// How long frame k of an exported animation shows, in hundredths of a second, at a frame rate:
// round(100 (k + 1) / rate) - round(100 k / rate), so that the delays carry their rounding and
// the first k frames last round(100 k / rate). 0 without a rate.
int GifFrameDelay(int64_t frame, Extended rate);

// Reduces 24-bit frames to the fixed palette. The error between a pixel (with the error carried
// to it) and its palette colour goes to the neighbours with the Floyd-Steinberg weights 7/16
// (right), 3/16 (below left), 5/16 (below) and 1/16 (below right). Rows run left to right, top
// to bottom; error that would leave the picture is dropped. Carried values are kept within
// 0..255, so every index is a palette entry.
class TGifDither {
 public:
  // Writes frame.height() rows of frame.width() indices, stride bytes apart. Each step of the
  // diffusion is one table look-up per channel.
  void Reduce(const TBitmap& frame, uint8_t* indices, int stride);
  // The same indices, worked out step by step: the reference Reduce is held to.
  void ReducePlain(const TBitmap& frame, uint8_t* indices, int stride);

 private:
  // Reduce, per byte of a row: 16 x value + the error carried from above (sixteenths), the
  // error left and the level chosen.
  std::vector<int16_t> start_;
  std::vector<int8_t> errors_;
  std::vector<uint8_t> levels_;
  std::vector<int> carried_;  // ReducePlain: two rows of carried error per channel, in sixteenths
};

class TMovieWriter {
 public:
  TMovieWriter();
  ~TMovieWriter();  // an export still open is finished, so its file stays readable
  TMovieWriter(const TMovieWriter&) = delete;
  TMovieWriter& operator=(const TMovieWriter&) = delete;

  // The Windows Media profile GUID in braces, used by Windows Media exports.
  void SetProfile(const QString& profile) { Profile = profile; }
  // Starts an export of the kind (kOutput*). reserved is kept for the AVI writer. Kinds beyond
  // the three open nothing and succeed. False when the kind's writer could not start.
  bool Open(uint8_t kind, int32_t reserved, const QString& fileName, TAviCompress* compressor,
            const TMovieFormat& format);
  // The bitmap to render the next frame into; nullptr for an unknown kind.
  TBitmap* GetFrameBitmap();
  // Writes the rendered frame. For Windows Media the frame was written by WriteAudio with its
  // sound; a frame that had no sound is written here, picture only.
  bool WriteFrame(TMovieFrame& frame);
  // The frame's sound: size bytes; count is the length the AVI writer adds to its stream. For AVI
  // it is written with the frame; sound handed over after the last frame is written at Close.
  bool WriteAudio(const void* buffer, int32_t size, int32_t count);
  // Ends the export; frameRate above 0 is the rate the AVI header gets. False when the file
  // could not be finished.
  bool Close(Extended frameRate);
  // Why the file of the current (or last) export could not be made or written ("the disk is
  // full"); empty while nothing failed or when the writer told the user itself.
  QString ErrorText() const;
  // The frames that the file of the current (or last) export holds.
  int32_t FramesWritten() const;

  QString Profile;
  uint8_t Kind = kOutputAvi;
  TMovieFormat Format;
  QString FileName;
  TWMVWriter WmvWriter;
  TAviWriter AviWriter;
  GifWriter Gif;
  TBitmap GifFrame;

 private:
  // GIF frames are reduced to the palette on threads of their own while the next ones render.
  std::unique_ptr<class TGifStage> gifStage_;
  bool frameSoundWritten_ = false;  // Windows Media: WriteAudio wrote the current frame
  // AVI: the sound handed over for the frame still to be written, and its length.
  std::vector<uint8_t> pendingSound_;
  int32_t pendingCount_ = 0;
};

}  // namespace kv
