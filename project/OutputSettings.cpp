/*
 * Holds the preset tables and the free functions that check a frame size and rate against a set of
 * limits, turn typed text into sides and rates, and map a profile's sound rate to one the project
 * mixes. CheckFrameFormat tests width, then height, then the rate, and returns the first bound
 * broken; RefusalText turns that result into a message. The preset rows of TOutputSettings match
 * both the stored preset id and the values, so settings changed by hand fall back to row 0.
 * TakeProfileFormat copies only the parts of a Windows Media profile that are filled in.
 */
#include "project/OutputSettings.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "media/MyWMF.h"

namespace kv {

// Ids step by 10 and are what the settings store, while SizePresetRow returns the row index.
// Custom has the same 320 x 240 as the Common AVI row, and only its id 0 tells them apart.
const TFrameSizePreset kFrameSizePresets[7] = {
    {0, "Custom", 320, 240},
    {10, "DV NTSC 720 x 480 pixels", 720, 480},
    {20, "DV PAL 720 x 576 pixels", 720, 576},
    {30, "Large AVI 640 x 480 pixels", 640, 480},
    {40, "VCD/SVCD 352 x 240 pixels", 352, 240},
    {50, "Common AVI 320 x 240 pixels", 320, 240},
    {60, "Internet 180 x 120 pixels", 180, 120},
};

const TFrameRatePreset kFrameRatePresets[5] = {
    {0, "Custom", 15.0L},
    {10, "Standard for NTSC", 29.97L},
    {20, "Standard for PAL", 25.0L},
    {30, "Standard for MPEG", 24.0L},
    {40, "Simple (internet)", 15.0L},
};

TFormatRefusal CheckFrameRate(Extended fps, const TFrameLimits& limits) {
  // A rate of exactly 0 is refused here even when MinFps is 0, as in kProjectFrameLimits. An
  // infinite rate passes this test and ends as RateTooHigh.
  if (std::isnan(fps) || !(fps > 0) || fps < limits.MinFps) return TFormatRefusal::RateTooLow;
  if (fps > limits.MaxFps) return TFormatRefusal::RateTooHigh;
  return TFormatRefusal::None;
}

TFormatRefusal CheckFrameFormat(int64_t width, int64_t height, Extended fps,
                                const TFrameLimits& limits) {
  // The order of the tests decides which refusal is reported: a 0 x 0 frame at 0 fps gives
  // WidthTooSmall.
  if (width < limits.MinSide) return TFormatRefusal::WidthTooSmall;
  if (width > limits.MaxSide) return TFormatRefusal::WidthTooLarge;
  if (height < limits.MinSide) return TFormatRefusal::HeightTooSmall;
  if (height > limits.MaxSide) return TFormatRefusal::HeightTooLarge;
  return CheckFrameRate(fps, limits);
}

QString RefusalText(TFormatRefusal refusal) {
  switch (refusal) {
    case TFormatRefusal::None:
      break;
    case TFormatRefusal::WidthTooSmall:
      return QStringLiteral("Width is too small");
    case TFormatRefusal::WidthTooLarge:
      return QStringLiteral("Width is too large");
    case TFormatRefusal::HeightTooSmall:
      return QStringLiteral("Height is too small");
    case TFormatRefusal::HeightTooLarge:
      return QStringLiteral("Height is too large");
    case TFormatRefusal::RateTooLow:
      return QStringLiteral("Frame per second is too low");
    case TFormatRefusal::RateTooHigh:
      return QStringLiteral("Frame per second is too high");
  }
  // None falls out of the switch to an empty string.
  return QString();
}

int32_t SideOfText(const QString& text) {
  const QString t = text.trimmed();
  // The digit test runs before toLongLong, so signs, points and inner spaces never reach it.
  // Example: " 0720 " gives 720, while "-5" and "7.5" give -1.
  if (t.isEmpty()) return -1;
  for (const QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok);
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  // A failed conversion here can only mean too many digits for a qlonglong, so it is treated like
  // any other overflow. Example: "99999999999" gives 2147483647.
  return ok && v <= kLargest ? int32_t(v) : kLargest;
}

Extended RateOfText(const QString& text) {
  bool ok = false;
  const double fps = QLocale::c().toDouble(text.trimmed(), &ok);
  // A text that parses to NaN also gives 0, which CheckFrameRate then reports as too low.
  return ok && !std::isnan(fps) ? fps : 0;
}

int32_t ProjectRateOfProfile(int32_t rate) {
  // The list runs from high to low, so the first rate not above the input wins. Example: 48000
  // gives 44100, 32000 gives 22050, and 8000 stays 8000.
  for (const int32_t r : {44100, 22050, 11025})
    if (rate >= r) return r;
  return rate;
}

int TOutputSettings::SizePresetRow() const {
  for (int i = 0; i < 7; ++i)
    if (kFrameSizePresets[i].Id == FrameSizePreset && kFrameSizePresets[i].Width == Width &&
        kFrameSizePresets[i].Height == Height)
      return i;
  return 0;
}

int TOutputSettings::RatePresetRow() const {
  for (int i = 0; i < 5; ++i)
    if (kFrameRatePresets[i].Id == FrameRatePreset &&
        double(kFrameRatePresets[i].Fps) == double(FPS))
      return i;
  return 0;
}

void TOutputSettings::TakeProfileFormat(const TWMFInfo& profile) {
  // Width, height and rate are taken only together. A profile with sound alone leaves the frame
  // format as it was.
  if (profile.Width != 0 && profile.Height != 0 && profile.FrameRate != 0) {
    Width = profile.Width;
    Height = profile.Height;
    FPS = profile.FrameRate;
  }
  const TWaveFormatEx& wave = profile.WaveFormat;
  // The sound format is replaced only when the profile gives a rate, channels and sample size.
  // Channels and bits are kept, while the rate goes through ProjectRateOfProfile, so 48000 Hz
  // becomes 44100 Hz.
  if (wave.nSamplesPerSec > 0 && wave.nChannels > 0 && wave.wBitsPerSample > 0)
    InitPcmFormat(AudioFormat, ProjectRateOfProfile(int32_t(wave.nSamplesPerSec)), wave.nChannels,
                  wave.wBitsPerSample);
}

}  // namespace kv
