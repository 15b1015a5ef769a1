#pragma once
// TAudioCodec: the audio codecs at hand. At creation it builds a catalogue of the codecs, their
// wave format tags and, for each tag, twelve fixed PCM formats; it answers which formats a tag
// offers, names tags, writes a text report of all codecs, and runs one conversion at a time
// (open, convert block by block, close).
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/WaveFormat.h"

namespace kv {

class AudioConverter;
class TAudCodec;
class TAudCodecKind;

// One of the twelve PCM formats of a tag, and what the codec makes of it.
struct TAudCodecDetail {
  bool Supported = false;
  TFormatBlock Pcm;
  TFormatBlock Suggested;  // the tag's format the codec suggests for Pcm
  QString Text;            // "  44100, 16 bits Stereo"
};

// A wave format tag offered by a codec.
class TAudCodecKind {
 public:
  TAudCodec* Owner = nullptr;
  QString Name;
  uint16_t FormatTag = 0;
  int32_t HeaderSize = 0;    // the tag's largest format size
  bool CanCompress = false;  // set by the report
  std::vector<TAudCodecDetail> Details;
};

// The codec's own details.
struct TAudDriverDetails {
  QString ShortName, LongName, Copyright, Licensing, Features;
};

class TAudCodec {
 public:
  QString Name;  // the codec's long name
  TAudDriverDetails Details;
  int32_t DriverId = 0;
  std::vector<std::unique_ptr<TAudCodecKind>> Kinds;
};

class TAudioCodec {
 public:
  TAudioCodec();
  ~TAudioCodec();
  TAudioCodec(const TAudioCodec&) = delete;
  TAudioCodec& operator=(const TAudioCodec&) = delete;

  // Rebuilds the catalogue.
  void EnumCodecDrivers();

  // Opens a conversion between two formats; "Debug: No decoder available for audio export!" when
  // no codec handles the source's tag; other failures are silent.
  bool OpenConversion(const TFormatBlock& src, const TFormatBlock& dst);
  void CloseConversion();
  // One step of a running conversion: the bytes left over last time, then src. dst receives what
  // came out. Input that gives nothing yet is kept for the next call and the result is false.
  bool ConvertBlock(const void* src, int32_t srcSize, std::vector<uint8_t>& dst);
  // The same; final ends the stream: the codec gives out all it still holds, with or without new
  // input.
  bool Convert(bool final, const void* src, std::vector<uint8_t>& dst, int32_t srcSize);

  // A format of formatTag for the PCM format src (channels and bits of src to begin with).
  bool SuggestFormat(uint16_t formatTag, const TFormatBlock& src, TFormatBlock& dst);
  // Opens a conversion between the two formats and closes it again.
  bool CanConvert(const TFormatBlock& src, const TFormatBlock& dst);
  // A PCM format src converts to: dst as given, else the first of the tag's twelve, else 16-bit
  // PCM at src's rate in one or two channels (any format libavcodec decodes).
  bool FindPcmFormat(uint16_t formatTag, const TFormatBlock& src, TFormatBlock& dst);

  // The tag's name (its codec's name when the tag has none); empty for an unknown tag.
  QString GetFormatTagName(uint16_t formatTag) const;
  // "Uncompressed PCM" (object 1), then each tag that can compress (object = the tag). False.
  bool FillFormatTagList(QStringList& items, QList<int32_t>& objects);
  // The texts of the PCM formats a tag can be made from (added to items).
  bool FillPcmFormatList(uint16_t formatTag, QStringList& items);
  // A text report of all codecs; sets each kind's CanCompress. False with an empty catalogue.
  bool CodecReport(QStringList& items);

  std::vector<std::unique_ptr<TAudCodec>> Drivers;
  bool IsOpen = false;
  bool Pending = false;  // the last conversion kept all its input for the next call
  TFormatBlock SrcFormat, DstFormat;

 private:
  bool Run(bool final, const void* src, int32_t srcSize, std::vector<uint8_t>& dst);

  std::unique_ptr<AudioConverter> Stream;
  std::vector<uint8_t> WorkBuffer;  // leftover, then the new input
  std::vector<uint8_t> Leftover;    // input the codec did not take last time
};

// The name of a sound format for messages ("ATSC A/52A (AC-3), 6 channels, tag 0x2000").
QString SoundFormatName(const TFormatBlock& format);
// "The sound of <file> is in a format that can not be played (<format>)."
QString UnplayableSoundText(const QString& fileName, const TFormatBlock& format);
// True the first time a file's sound is found unplayable in this run: it is said once.
bool FirstTimeUnplayable(const QString& fileName);

// The text of a catalogue detail: the rate right-aligned in 7, ", ", bits left-aligned in 2,
// " bits ", "Stereo" or "Mono  ".
QString AudCodecDetailText(int32_t rate, int32_t channels, int32_t bits);

}  // namespace kv
