#pragma once
// The output settings of a project as one value: what the project is made into (AVI through a
// video compressor, Windows Media by profile, animated GIF), the frame size and rate with the
// presets they were chosen by, the sound format and whether sound goes out. The dialogs edit a
// copy and hand it back; the root takes it whole (TProjectNode::SetOutputSettings). The limits of
// a frame size and rate, and the messages that name what breaks them, are kept here alone.
#include <QString>
#include <cstdint>

#include "media/WaveFormat.h"
#include "platform/KvTypes.h"

namespace kv {

struct TWMFInfo;

// The largest width or height of a project's frames.
inline constexpr int32_t kMaxFrameSide = 8192;
// The highest frame rate a project holds.
inline constexpr Extended kMaxFPS = 1000;

// What a project is made into (the stored output kind).
inline constexpr uint8_t okAvi = 0;
inline constexpr uint8_t okWindowsMedia = 1;
inline constexpr uint8_t okGif = 2;

struct TFrameSizePreset {
  int32_t Id;
  const char* Name;
  int32_t Width;
  int32_t Height;
};
struct TFrameRatePreset {
  int32_t Id;
  const char* Name;
  Extended Fps;
};
// The presets offered for the frame size and rate; the first of each is "Custom".
extern const TFrameSizePreset kFrameSizePresets[7];
extern const TFrameRatePreset kFrameRatePresets[5];

// The bounds a frame size and rate are held to. Whatever the bounds, a rate is above 0.
struct TFrameLimits {
  int32_t MinSide;
  int32_t MaxSide;
  Extended MinFps;
  Extended MaxFps;
};
// What a project holds: sides of 1 to 8192, a rate above 0 up to 1000 frames per second.
inline constexpr TFrameLimits kProjectFrameLimits{1, kMaxFrameSide, 0, kMaxFPS};
// What the output settings take as typed: rates of 2 to 50 frames per second.
inline constexpr TFrameLimits kTypedFrameLimits{1, kMaxFrameSide, 2, 50};
// What the project's property page takes: sides from 50 on as well.
inline constexpr TFrameLimits kPropertyPageLimits{50, kMaxFrameSide, 2, 50};

// The first bound a frame size and rate break, in this order.
enum class TFormatRefusal {
  None,
  WidthTooSmall,
  WidthTooLarge,
  HeightTooSmall,
  HeightTooLarge,
  RateTooLow,
  RateTooHigh
};
TFormatRefusal CheckFrameFormat(int64_t width, int64_t height, Extended fps,
                                const TFrameLimits& limits);
// The rate alone: no number at all is too low, an endless one too high.
TFormatRefusal CheckFrameRate(Extended fps, const TFrameLimits& limits);
// "Width is too small", ..., "Frame per second is too high"; empty for None.
QString RefusalText(TFormatRefusal refusal);

// A width or height as typed: the number its digits make (spaces around them left out); -1 for
// a text without digits or with anything else, the largest 32-bit number for one beyond it.
int32_t SideOfText(const QString& text);
// A rate as typed, with a point before its decimals; 0 for a text that is no number.
Extended RateOfText(const QString& text);

// The Windows Media profile's sound rate as the project mixes it: the nearest of 44100, 22050
// and 11025 not above it; rates below 11025 stay.
int32_t ProjectRateOfProfile(int32_t rate);

struct TOutputSettings {
  uint8_t OutputKind = okAvi;
  // The file extension of the output kind ("avi", "gif", or the Windows Media profile's); the
  // export's file dialog proposes it.
  QString OutputExtension = QStringLiteral("avi");
  int32_t Width = 320;
  int32_t Height = 240;
  Extended FPS = 15.0;
  int32_t FrameSizePreset = 50;
  int32_t FrameRatePreset = 40;
  uint32_t VideoHandler = 0;  // FourCC of the video compressor, 0 = uncompressed
  QString VideoCodecName;
  int32_t AudioFormatTag = 1;  // of the exported sound; 1 (PCM) uses no audio codec
  TFormatBlock AudioFormat;    // the PCM format the nodes deliver and the mixer mixes
  bool WithSound = true;       // sound is mixed into output and preview
  QString WmvProfile;          // the Windows Media profile's GUID as braced text

  bool operator==(const TOutputSettings&) const = default;

  TFormatRefusal Check(const TFrameLimits& limits) const {
    return CheckFrameFormat(Width, Height, FPS, limits);
  }
  // The row of the preset tables that shows these settings: the stored preset when its values
  // are the settings' own, otherwise 0 ("Custom").
  int SizePresetRow() const;
  int RatePresetRow() const;
  // A Windows Media profile fixes the frame size and rate (when it has pictures) and the sound
  // format (when it has sound, at a rate the project mixes).
  void TakeProfileFormat(const TWMFInfo& profile);
};

}  // namespace kv
