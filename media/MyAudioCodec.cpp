/*
 * Keeps a catalogue of the installed audio codecs and runs sound conversions through one
 * AudioConverter. EnumCodecDrivers, run by the constructor, lists each codec's format tags and,
 * for each tag, twelve PCM formats. The report and list methods read that catalogue, and
 * CodecReport marks which tags can compress, which FillFormatTagList then relies on. A conversion
 * is OpenConversion, then ConvertBlock or Convert any number of times with the last call setting
 * final, then CloseConversion; Run carries any input the codec did not take from one call to the
 * next in Leftover.
 */
#include "media/MyAudioCodec.h"

#include <QSet>
#include <algorithm>
#include <exception>

#include "media/MyCommonParams.h"
#include "platform/AudioCodecs.h"
#include "platform/Resampler.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// Shown by EnumCodecDrivers when reading the codec list throws.
const QString kBrokenCodecText = QStringLiteral(
    "One or more ACM Audio codec installed is fake or wrongly coded.\n"
    "\n"
    "Disabled it first in Start\\Settings\\Control Panel\\System\\Hardware\\\n"
    "Device manager\\Sound video and Game controllers\\Audio codec\\Properties\\Properties.\n"
    "\n"
    "then select \"Do not use this audio codec\"\n"
    "\n"
    "To pin point, you may need to disable all of them, check using Tools\\List audio codec, \n"
    "then enable it one by one to locate the bad one.\n"
    "\n"
    "Good luck.");

}  // namespace

// Example: (44100, 1, 8) gives "  44100, 8  bits Mono  ". The fixed widths line the texts up in a
// column, and FillPcmFormatList trims them before it matches on the rate.
QString AudCodecDetailText(int32_t rate, int32_t channels, int32_t bits) {
  return PadText(QString::number(rate), 7, true) + QStringLiteral(", ") +
         PadText(QString::number(bits), 2, false) + QStringLiteral(" bits ") +
         (channels == 2 ? QStringLiteral("Stereo") : QStringLiteral("Mono  "));
}

// Stream exists before the catalogue is built and lives as long as the object.
TAudioCodec::TAudioCodec() : Stream(std::make_unique<AudioConverter>()) {
  EnumCodecDrivers();
}

// Ends any running conversion so the converter is closed before Stream is destroyed.
TAudioCodec::~TAudioCodec() {
  CloseConversion();
}

void TAudioCodec::EnumCodecDrivers() {
  // Clearing first lets the method run again without duplicates; any TAudCodecKind or TAudCodec
  // pointer taken from the earlier catalogue dies here.
  Drivers.clear();
  try {
    for (const AudioCodecDriverInfo& info : AudioCodecDrivers()) {
      auto driver = std::make_unique<TAudCodec>();
      driver->Name = info.longName;
      driver->Details = {info.shortName, info.longName, info.copyright, info.licensing,
                         info.features};
      driver->DriverId = info.driverId;
      for (const AudioCodecTagInfo& tag : info.tags) {
        auto kind = std::make_unique<TAudCodecKind>();
        // Owner points at the driver object itself, which moving the unique_ptr into Drivers does
        // not relocate, so it stays valid as long as the catalogue does.
        kind->Owner = driver.get();
        kind->Name = tag.name;
        kind->FormatTag = tag.formatTag;
        kind->HeaderSize = tag.maxFormatSize;
        // Twelve formats per tag, in this order: 48000 stereo 16, stereo 8, mono 16, mono 8, then
        // the same for 44100 and 22050. FindPcmFormat tries them in this order.
        for (int32_t rate : {48000, 44100, 22050})
          for (int32_t channels : {2, 1})
            for (int32_t bits : {16, 8}) {
              TAudCodecDetail detail;
              InitPcmFormat(detail.Pcm, rate, channels, bits);
              detail.Text = AudCodecDetailText(rate, channels, bits);
              kind->Details.push_back(detail);
            }
        driver->Kinds.push_back(std::move(kind));
      }
      Drivers.push_back(std::move(driver));
    }
  } catch (const std::exception&) {
    // The catalogue keeps the codecs listed before the failure.
    ui().showMessage(kBrokenCodecText);
  }
}

bool TAudioCodec::OpenConversion(const TFormatBlock& src, const TFormatBlock& dst) {
  // A second open replaces the first: the old conversion and its leftover bytes are dropped.
  CloseConversion();
  // known only decides whether a failed open shows the debug message; the open is tried either
  // way.
  bool known = false;
  for (const auto& driver : Drivers)
    for (const auto& kind : driver->Kinds)
      if (kind->FormatTag == src.formatTag()) known = true;
  // The formats are stored even when the open fails.
  SrcFormat = src;
  DstFormat = dst;
  // Any format libavcodec decodes opens, catalogued or not.
  IsOpen = Stream->open(src.data(), dst.data());
  if (!IsOpen && !known)
    ui().showMessage(QStringLiteral("Debug: No decoder available for audio export!"));
  return IsOpen;
}

void TAudioCodec::CloseConversion() {
  if (Stream) Stream->close();
  IsOpen = false;
  WorkBuffer.clear();
  Leftover.clear();
}

// Shared by ConvertBlock and Convert, and each call clears dst and Pending first. Example: 3 bytes
// left over and 10 new make 13; if the codec takes 12, the last byte waits in Leftover for the
// next call, unless final is set, in which case it is dropped.
bool TAudioCodec::Run(bool final, const void* src, int32_t srcSize, std::vector<uint8_t>& dst) {
  dst.clear();
  Pending = false;
  // Rejected input returns before Leftover is touched, so the stream can go on with the next call.
  if (!IsOpen || srcSize < 0 || (srcSize > 0 && !src)) return false;
  WorkBuffer.assign(Leftover.begin(), Leftover.end());
  const auto* bytes = static_cast<const uint8_t*>(src);
  if (srcSize > 0) WorkBuffer.insert(WorkBuffer.end(), bytes, bytes + srcSize);
  // outputSizeFor on the whole buffer tells whether any output would come out. With final set, the
  // converter is called anyway so it can give out what it holds.
  if (!final && Stream->outputSizeFor(WorkBuffer.size(), false) == 0) {
    // Nothing convertible yet (less than one block): all of it waits for the next call.
    Leftover.swap(WorkBuffer);
    Pending = true;
    return false;
  }
  size_t consumed = 0;
  // On failure the conversion stays open, but the carried bytes are dropped so the next call
  // starts on fresh input.
  if (!Stream->convert(WorkBuffer.data(), WorkBuffer.size(), final, consumed, dst)) {
    dst.clear();
    Leftover.clear();
    return false;
  }
  if (final || consumed >= WorkBuffer.size())
    Leftover.clear();  // a part block at the end of a stream cannot be converted
  else
    Leftover.assign(WorkBuffer.begin() + ptrdiff_t(consumed), WorkBuffer.end());
  return true;
}

bool TAudioCodec::ConvertBlock(const void* src, int32_t srcSize, std::vector<uint8_t>& dst) {
  return Run(false, src, srcSize, dst);
}

bool TAudioCodec::Convert(bool final, const void* src, std::vector<uint8_t>& dst, int32_t srcSize) {
  return Run(final, src, srcSize, dst);
}

// dst first gets the tag with src's channels and bits, and keeps that when the codec suggests
// nothing; on success the suggested format replaces it whole.
bool TAudioCodec::SuggestFormat(uint16_t formatTag, const TFormatBlock& src, TFormatBlock& dst) {
  dst.clear();
  dst.setFormatTag(formatTag);
  dst.setChannels(src.channels());
  dst.setBitsPerSample(src.bitsPerSample());
  TFormatBlock suggested;
  if (!SuggestAudioFormat(formatTag, src.data(), suggested.data())) return false;
  dst = suggested;
  return true;
}

bool TAudioCodec::CanConvert(const TFormatBlock& src, const TFormatBlock& dst) {
  // A throwaway converter, so probing never disturbs the conversion running in Stream.
  AudioConverter probe;
  return probe.open(src.data(), dst.data());
}

bool TAudioCodec::FindPcmFormat(uint16_t formatTag, const TFormatBlock& src, TFormatBlock& dst) {
  // dst as the caller filled it is tried first and is left untouched when it works.
  if (CanConvert(src, dst)) return true;
  // Then the tag's catalogue formats in catalogue order; the first that opens is chosen, so 48000
  // 16-bit stereo wins whenever it works.
  for (const auto& driver : Drivers)
    for (const auto& kind : driver->Kinds) {
      if (kind->FormatTag != formatTag) continue;
      for (const TAudCodecDetail& detail : kind->Details)
        if (CanConvert(src, detail.Pcm)) {
          dst = detail.Pcm;
          return true;
        }
    }
  // Any other format libavcodec decodes: 16-bit PCM at its own rate, in one or two channels.
  const uint32_t rate = src.samplesPerSec();
  // Example: a 6-channel 48000 source gives 16-bit stereo at 48000. A rate of 0 or above
  // kMaxSampleRate, or no channels, gives false with dst untouched.
  if (rate < 1 || rate > uint32_t(kMaxSampleRate) || src.channels() < 1) return false;
  TFormatBlock pcm;
  InitPcmFormat(pcm, int32_t(rate), std::min<int32_t>(src.channels(), 2), 16);
  if (!CanConvert(src, pcm)) return false;
  dst = pcm;
  return true;
}

QString SoundFormatName(const TFormatBlock& format) {
  return AudioFormatName(format.data());
}

QString UnplayableSoundText(const QString& fileName, const TFormatBlock& format) {
  return QStringLiteral("The sound of ") + fileName +
         QStringLiteral(" is in a format that can not be played (") + SoundFormatName(format) +
         QStringLiteral(").");
}

bool FirstTimeUnplayable(const QString& fileName) {
  // Lives for the whole process and is shared by every caller. Names are compared exactly, case
  // included, so two spellings of one path count as two files.
  static QSet<QString> said;
  if (said.contains(fileName)) return false;
  said.insert(fileName);
  return true;
}

// There is no early exit: when several codecs offer the tag, the last one in the catalogue names
// it.
QString TAudioCodec::GetFormatTagName(uint16_t formatTag) const {
  QString name;
  for (const auto& driver : Drivers)
    for (const auto& kind : driver->Kinds)
      if (kind->FormatTag == formatTag) {
        name = kind->Name.trimmed();
        if (name.isEmpty()) name = driver->Name;
      }
  return name;
}

bool TAudioCodec::CodecReport(QStringList& items) {
  // Lines are appended to items rather than replacing them, and each driver after the first is set
  // off by a blank line.
  if (Drivers.empty()) return false;
  int n = 0;
  for (const auto& driver : Drivers) {
    ++n;
    if (n > 1) items << QString();
    const TAudDriverDetails& d = driver->Details;
    items << QString::number(n) + QStringLiteral(".") + d.LongName
          << QStringLiteral("  Shortname:") + d.ShortName
          << QStringLiteral("  Copyright:") + d.Copyright
          << QStringLiteral("  Licensing:") + d.Licensing
          << QStringLiteral("  Features :") + d.Features << QString()
          << QStringLiteral("  Available format");
    int k = 0;
    for (const auto& kind : driver->Kinds) {
      // Tag 1, which FillFormatTagList lists as uncompressed PCM, is left out, and k counts only
      // the tags shown.
      if (kind->FormatTag == 1) continue;
      if (k > 0) items << QString();
      ++k;
      items << QStringLiteral("     ") + QString::number(k) + QStringLiteral(". ") +
                   PadText(QLatin1Char('"') + kind->Name + QLatin1Char('"'), 34, false) +
                   QStringLiteral(" Tag:") + PadText(QString::number(kind->FormatTag), 8, false) +
                   QStringLiteral(" Header:") + PadText(QString::number(kind->HeaderSize), 5, true);
      // at remembers where the tag's heading goes. The supported formats are appended first, then
      // the heading is inserted above them once it is known whether any were found.
      const qsizetype at = items.size();
      bool listed = false;
      for (TAudCodecDetail& detail : kind->Details) {
        // Every detail is asked again on each report, and Supported and Suggested are stored in
        // the catalogue. CanCompress is only set here and never cleared, so a tag keeps it until
        // the catalogue is rebuilt.
        detail.Supported = SuggestFormat(kind->FormatTag, detail.Pcm, detail.Suggested);
        if (detail.Supported) {
          items << QStringLiteral("       ") + detail.Text;
          kind->CanCompress = true;
          listed = true;
        }
      }
      items.insert(at, listed ? QStringLiteral("       Compress:")
                              : QStringLiteral("       Can not compress!"));
    }
  }
  return true;
}

bool TAudioCodec::FillFormatTagList(QStringList& items, QList<int32_t>& objects) {
  if (Drivers.empty()) return false;
  // Run for its side effect of setting CanCompress; the report text is discarded, along with
  // anything items held before.
  CodecReport(items);
  items.clear();
  objects.clear();
  items << QStringLiteral("Uncompressed PCM");
  // objects runs parallel to items: entry i holds the format tag of line i.
  objects << 1;
  for (const auto& driver : Drivers)
    for (const auto& kind : driver->Kinds) {
      if (kind->FormatTag == 1 || !kind->CanCompress) continue;
      const QString name = kind->Name.trimmed();
      items << (name.isEmpty() ? driver->Name : name);
      objects << kind->FormatTag;
    }
  return false;
}

bool TAudioCodec::FillPcmFormatList(uint16_t formatTag, QStringList& items) {
  // Tag 1 needs no codec: a fixed list of eight formats, none at 48000.
  if (formatTag == 1) {
    items << QStringLiteral("44100, 16 bits Stereo") << QStringLiteral("44100, 8  bits Stereo")
          << QStringLiteral("44100, 16 bits Mono") << QStringLiteral("44100, 8  bits Mono")
          << QStringLiteral("22050, 16 bits Stereo") << QStringLiteral("22050, 8  bits Stereo")
          << QStringLiteral("22050, 16 bits Mono") << QStringLiteral("22050, 8  bits Mono");
    return true;
  }
  if (Drivers.empty()) return false;
  for (const auto& driver : Drivers)
    for (const auto& kind : driver->Kinds) {
      if (kind->FormatTag != formatTag) continue;
      for (TAudCodecDetail& detail : kind->Details) {
        TFormatBlock suggested;
        if (!SuggestFormat(formatTag, detail.Pcm, suggested)) continue;
        const QString text = detail.Text.trimmed();
        // Texts are trimmed so the rate comes first. 48000 formats are never offered here, and a
        // format offered by two codecs of the same tag appears twice.
        if (!text.startsWith(QStringLiteral("48000"))) items << text;
      }
    }
  return true;
}

}  // namespace kv
