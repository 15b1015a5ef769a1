#pragma once
// TAviCompress: the video compressors the user can choose for AVI output (a fixed first entry for
// uncompressed 24-bit frames, then the installed codecs that pass the listing rules), the chosen
// one opened, and frame after frame compressed for the AVI writer.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MyDIBBitmap.h"
#include "media/MyMovieFrame.h"
#include "platform/VideoCodecs.h"

class QWidget;

namespace kv {

// One entry of the codec list.
struct TCodecEntry {
  uint32_t fccHandler = 0;  // 0 for uncompressed frames
  QString Name;
  QString Description;
};

// What the caller fills for BeginCompress; OutputHeader (and OutputExtra) come back filled.
struct TCompressFormat {
  Extended FrameRate = 0;  // frames per second
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FrameCount = 0;  // frames to be compressed
  TPixelFormat PixelFormat = pf24bit;
  BitmapInfoHeader OutputHeader;  // the stream's frame format as written
  QByteArray OutputExtra;         // the codec's format bytes that follow the header (most: none)
};

class TAviCompress {
 public:
  TAviCompress();  // builds the codec list; "Uncompressed" is selected
  ~TAviCompress();
  TAviCompress(const TAviCompress&) = delete;
  TAviCompress& operator=(const TAviCompress&) = delete;

  // The listing rules applied to installed codecs: the uncompressed entry first; "hfyu" left
  // out; "divx" listed as "DivX"; codecs with an empty description, or one that mentions "yuv",
  // "h." or "rle" in any letter case, left out.
  static std::vector<TCodecEntry> EnumCodecs(const std::vector<VideoCodecInfo>& installed);

  // Selects (and opens) the codec with this handler, the uncompressed entry when none has it.
  // The handler already selected keeps its codec and any compression under way.
  bool SelectCodec(uint32_t handler);
  uint32_t GetSelectedHandler() const;
  QString GetSelectedDescription() const;
  int GetSelectedIndex() const;  // -1 when nothing is selected
  // Lists the codecs again and adds their descriptions to items, in list order; the selection
  // follows its handler (the uncompressed entry when that codec is gone).
  bool FillCodecList(QStringList& items);
  const std::vector<TCodecEntry>& Codecs() const { return codecs_; }
  uint32_t HandlerAt(int index) const;
  // The entry of handler in the list; 0 (uncompressed) when it is not listed.
  int IndexOf(uint32_t handler) const;

  // Opens the selected codec for the format and fills its output header; false when the codec
  // refuses.
  bool BeginCompress(TCompressFormat& format);
  // After BeginCompress failed: true when the codec cannot encode frames of that size.
  bool SizeRefused() const { return sizeRefused_; }
  // Compresses the frame bitmap into frame.OutputData/OutputSize/OutputFlags. False before
  // BeginCompress; a codec failure goes to the error report.
  bool CompressFrame(TMovieFrame& frame);
  bool EndCompress();  // false when no compression was begun
  void CloseCodec();
  bool IsCompressing() const { return started_; }
  // The frames of the last compression run that went to the codec as decoded, unconverted.
  int64_t PassedThroughFrames() const;

  TDIBBitmap* GetFrameBitmap() { return &frame_; }  // the caller renders each frame here

  // The open codec has options that our dialog sets.
  bool CanConfigure() const;
  // True without an open codec; otherwise the options dialog, true when closed with OK.
  bool Configure(QWidget* parent);
  // The same for a codec of the list whether it is selected or not: its options are kept per
  // codec for the session, so they can be set before the codec is chosen.
  static bool CanConfigureCodec(uint32_t handler);
  static bool ConfigureCodec(uint32_t handler, QWidget* parent);

 private:
  void Enumerate();

  std::vector<TCodecEntry> codecs_;
  int selected_ = -1;
  std::unique_ptr<VideoEncoder> codec_;  // the selected codec; none when uncompressed
  TPixelFormat pixelFormat_ = pf24bit;
  bool started_ = false;
  bool sizeRefused_ = false;
  int32_t width_ = 0;  // the size compression was begun with
  int32_t height_ = 0;
  TDIBBitmap frame_;
};

}  // namespace kv
