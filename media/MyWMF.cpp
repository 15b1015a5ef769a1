/*
 * Describes a fixed table of 27 export profiles and writes ASF files with one of them. Each row
 * pairs a GUID string with the name and description shown to the user, and with the stream figures
 * that TWMFBase turns into a TWMFInfo, lines of text and a file extension. Any GUID not in the
 * table resolves to the default row. TWMVWriter derives from TWMFBase. BeginWriting takes the
 * profile's streams and opens an AsfWriter. Each WriteFrame pads missing sound with silence, then
 * writes the frame's sound and picture at FrameCounter. EndWriting pads the sound up to the last
 * frame and closes the file; WriteFrame and EndWriting return false while no writer is open.
 */
#include "media/MyWMF.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "platform/AsfWriter.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// What a profile puts into the file. Bit rates in bits per second; quality 1 (best) .. 31 makes a
// quality-based profile, whose bit rate is then only the figure shown to the user.
struct ProfileStreams {
  // 0 by 0 in the sound-only rows; a positive size is what makes GetProfileInfo and BeginWriting
  // set up a video stream.
  int width, height;
  // 30000/1001 gives about 29.97 frames per second; sound-only rows hold 0/1.
  int rateNum, rateDen;  // frames per second as a fraction
  int videoBitRate;
  // 0 in every bit-rate-based row and 10, 5 or 2 in the three quality-based rows; BeginWriting
  // passes it on as videoQuality.
  int quality;
  int audioBitRate;  // 0: no sound
  // The sound the file holds; pcmFormatOf builds 16-bit PCM from these two.
  int sampleRate, channels;
};

// One table row. guid is parsed into a QUuid on each lookup, and row is what ProfileRow hands out.
struct ProfileEntry {
  const char* guid;
  TWMFProf row;
  ProfileStreams streams;
};

// Descriptions shared by several rows.
const QString kLocalPlayback = QStringLiteral(
    "Use this profile for high quality audio/video content intended for local playback or for "
    "download and playback.");
const QString kRadioAndMusic =
    QStringLiteral("Use this profile for radio and music content (audio only).");
const QString kHighSpeed = QStringLiteral(
    "Use this profile for target audiences with high speed Internet or LAN connections.");
const QString kVideoOnlyModem = QStringLiteral(
    "Use this profile when creating video-only content for target audiences with dial-up "
    "modems.");

// The audio encoder takes 24 kbps at the least, so the 28.8 Kbps profiles carry that much sound.
const ProfileEntry kProfiles[TWMFBase::kProfileCount] = {
    {"{FEEDBCDF-3FAC-4C93-AC0D-47941EC72C0B}",
     {1, 'V', "Windows Media Video 8 for Color Pocket PCs (225 Kbps)",
      "Use this profile when creating video files for playback on faster color Pocket PCs."},
     {208, 160, 15, 1, 193000, 0, 32000, 22050, 2}},
    {"{AEE16DFA-2C14-4A2F-AD3F-A3034031784F}",
     {2, 'V', "Windows Media Video 8 for Color Pocket PCs (150 Kbps)",
      "Use this profile when creating video files for playback on most Pocket PCs."},
     {208, 160, 15, 1, 126000, 0, 24000, 22050, 1}},
    {"{D66920C4-C21F-4EC8-A0B4-95CF2BD57FC4}",
     {3, 'V', "Windows Media Video 8 for Dial-up/ISDN (28.8 to 56 Kbps)",
      "Use this multiple bit rate profile for target audiences with dial-up modems or "
      "single-channel ISDN connections (bandwidth is between 28.8 Kbps and 56 Kbps)."},
     {176, 144, 15, 1, 32000, 0, 24000, 11025, 1}},
    {"{5BDB5A0E-979E-47D3-9596-73B386392A55}",
     {4, 'V', "Windows Media Video 8 for LAN, Cable, or xDSL (100 to 768 Kbps)",
      "Use this multiple bit rate profile for target audiences with dual-channel ISDN, LAN, cable "
      "modem, or xDSL connections (bandwidth is between 100 Kbps and 500 Kbps)."},
     {320, 240, 30, 1, 436000, 0, 64000, 44100, 2}},
    {"{D8722C69-2419-4B36-B4E0-6E17B60564E5}",
     {5, 'V', "Windows Media Video 8 for Dial-up or LAN (28.8 to 100 Kbps)",
      "Use this multiple bit rate profile for target audiences with dial-up modem, LAN, or "
      "dual-channel ISDN connections (bandwidth is between 28.8 and 100 Kbps)."},
     {176, 144, 15, 1, 68000, 0, 32000, 22050, 2}},
    {"{3DF678D9-1352-4186-BBF8-74F0C19B6AE2}",
     {6, 'V', "Windows Media Video 8 for Dial-up Modems (28.8 Kbps)",
      "Use this profile for low bit rate audio/video delivery over 28.8 Kbps dial-up "
      "connections."},
     {160, 120, 10, 1, 8000, 0, 24000, 8000, 1}},
    {"{254E8A96-2612-405C-8039-F0BF725CED7D}",
     {7, 'V', "Windows Media Video 8 for Dial-up Modems (56 Kbps)",
      "Use this profile for low bit rate audio/video delivery over 56 Kbps dial-up connections."},
     {176, 144, 15, 1, 32000, 0, 24000, 11025, 1}},
    {"{A2E300B4-C2D4-4FC0-B5DD-ECBD948DC0DF}",
     {8, 'V', "Windows Media Video 8 for Local Area Network (100 Kbps)",
      "Use this profile for medium bit rate delivery over dual-channel ISDN, LAN, or cable modem "
      "connections."},
     {320, 240, 15, 1, 68000, 0, 32000, 22050, 2}},
    {"{BBC75500-33D2-4466-B86B-122B201CC9AE}",
     {9, 'V', "Windows Media Video 8 for Local Area Network (256 Kbps)", kLocalPlayback},
     {320, 240, 30, 1, 192000, 0, 64000, 44100, 2}},
    {"{29B00C2B-09A9-48BD-AD09-CDAE117D1DA7}",
     {10, 'V', "Windows Media Video 8 for Local Area Network (384 Kbps)", kLocalPlayback},
     {320, 240, 30, 1, 320000, 0, 64000, 44100, 2}},
    {"{74D01102-E71A-4820-8F0D-13D2EC1E4872}",
     {11, 'V', "Windows Media Video 8 for Local Area Network (768 Kbps)", kLocalPlayback},
     {320, 240, 30, 1, 640000, 0, 128000, 44100, 2}},
    {"{C8C2985F-E5D9-4538-9E23-9B21BF78F745}",
     {12, 'V', "Windows Media Video 8 for Broadband (NTSC, 700 Kbps)",
      "Use this profile for high quality audio/video content intended for local playback or "
      "download and playback."},
     {320, 240, 30000, 1001, 636000, 0, 64000, 44100, 2}},
    {"{931D1BEE-617A-4BCD-9905-CCD0786683EE}",
     {13, 'V', "Windows Media Video 8 for Broadband (NTSC, 1400 Kbps)", kLocalPlayback},
     {640, 480, 30000, 1001, 1272000, 0, 128000, 44100, 2}},
    {"{9227C692-AE62-4F72-A7EA-736062D0E21E}",
     {14, 'V', "Windows Media Video 8 for Broadband (PAL, 384 Kbps)", kLocalPlayback},
     {384, 288, 25, 1, 320000, 0, 64000, 44100, 2}},
    {"{EC298949-639B-45E2-96FD-4AB32D5919C2}",
     {15, 'V', "Windows Media Video 8 for Broadband (PAL, 700 Kbps)", kLocalPlayback},
     {384, 288, 25, 1, 636000, 0, 64000, 44100, 2}},
    {"{8C45B4C7-4AEB-4F78-A5EC-88420B9DADEF}",
     {16, 'V', "Windows Media Video 8 for Dial-up Modem (No audio, 28.8 Kbps)", kVideoOnlyModem},
     {160, 120, 15, 1, 28800, 0, 0, 0, 0}},
    {"{6E2A6955-81DF-4943-BA50-68A986A708F6}",
     {17, 'V', "Windows Media Video 8 for Dial-up Modem (No audio, 56 Kbps)", kVideoOnlyModem},
     {176, 144, 15, 1, 56000, 0, 0, 0, 0}},
    {"{3510A862-5850-4886-835F-D78EC6A64042}",
     {18, 'V', "Windows Media 8 Fair Quality based VBR for Broadband",
      "Fair to high quality based profile for VBR content that is quality constrained."},
     {640, 480, 30000, 1001, 1000000, 10, 128000, 44100, 2}},
    {"{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}",
     {19, 'V', "Windows Media 8 High Quality based VBR for Broadband.",
      "High to best quality based profile for VBR content that is quality constrained."},
     {640, 480, 30000, 1001, 2000000, 5, 128000, 44100, 2}},
    {"{048439BA-309C-440E-9CB4-3DCCA3756423}",
     {20, 'V', "Windows Media 8 Best Quality based VBR for Broadband.",
      "Best quality based profile for VBR content that is quality constrained."},
     {640, 480, 30000, 1001, 3000000, 2, 128000, 44100, 2}},
    {"{7EA3126D-E1BA-4716-89AF-F65CEE0C0C67}",
     {21, 'A', "Windows Media Audio 8 for Dial-up Modem (Mono, 28.8 Kbps)", kRadioAndMusic},
     {0, 0, 0, 1, 0, 0, 24000, 22050, 1}},
    {"{7E4CAB5C-35DC-45BB-A7C0-19B28070D0CC}",
     {22, 'A', "Windows Media Audio 8 for Dial-up Modem (FM Radio Stereo, 28.8 Kbps)",
      kRadioAndMusic},
     {0, 0, 0, 1, 0, 0, 24000, 22050, 2}},
    {"{60907F9F-B352-47E5-B210-0EF1F47E9F9D}",
     {23, 'A', "Windows Media Audio 8 for Dial-up Modem (32 Kbps)", kRadioAndMusic},
     {0, 0, 0, 1, 0, 0, 32000, 44100, 2}},
    {"{5EE06BE5-492B-480A-8A8F-12F373ECF9D4}",
     {24, 'A', "Windows Media Audio 8 for Dial-up Modem (Near CD quality, 48 Kbps)",
      "Use for radio, music, and general purpose audio content."},
     {0, 0, 0, 1, 0, 0, 48000, 44100, 2}},
    {"{09BB5BC4-3176-457F-8DD6-3CD919123E2D}",
     {25, 'A', "Windows Media Audio 8 for Dial-up Modem (CD quality, 64 Kbps)", kHighSpeed},
     {0, 0, 0, 1, 0, 0, 64000, 44100, 2}},
    {"{1FC81930-61F2-436F-9D33-349F2A1C0F10}",
     {26, 'A', "Windows Media Audio 8 for ISDN (Better than CD quality, 96 Kbps)", kHighSpeed},
     {0, 0, 0, 1, 0, 0, 96000, 44100, 2}},
    {"{407B9450-8BDC-4EE5-88B8-6F527BD941F2}",
     {27, 'A', "Windows Media Audio 8 for ISDN (Better than CD quality, 128 Kbps)", kHighSpeed},
     {0, 0, 0, 1, 0, 0, 128000, 44100, 2}},
};

// Never out of range: GetProfileIndex maps an unknown GUID to kDefaultProfileIndex, so any QUuid
// gets a row.
const ProfileEntry& entryOf(const TWMFBase& base, const QUuid& profile) {
  return kProfiles[base.GetProfileIndex(profile)];
}

// The PCM a profile takes: its rate and channels at 16 bits.
TWaveFormatEx pcmFormatOf(const ProfileStreams& s) {
  // Example: 44100 Hz stereo gives nBlockAlign 4 and nAvgBytesPerSec 176400.
  TWaveFormatEx f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = uint16_t(s.channels);
  f.nSamplesPerSec = uint32_t(s.sampleRate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = uint16_t(2 * s.channels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

// A table index from outside is an internal error: reported, then the operation ends.
void checkIndex(int index) {
  // Example: -1 and 27 are reported, while 0 to 26 pass without a word.
  if (index < 0 || index >= TWMFBase::kProfileCount)
    ShowErrorReport(QStringLiteral("TWMFBase.GetProfileByIdx: Error Idx is ") +
                    QString::number(index));
}

// Kilobits per second as the user reads them: bits / 1000.
QString kbpsText(int bitsPerSecond) {
  // The C locale keeps '.' as the decimal point whatever the user's locale: 193000 gives "193",
  // 28800 gives "28.8".
  return QLocale::c().toString(bitsPerSecond / 1000.0);
}

}  // namespace

// ---- TWMFBase

bool TWMFBase::Available() {
  // GetProfileInfo and BeginWriting both refuse to work when this is false.
  return AsfWriter::available();
}

const TWMFProf& TWMFBase::ProfileRow(int index) {
  // Unlike GetProfileByIdx this never reports anything: -5 gives row 0 and 40 gives row 26.
  return kProfiles[std::clamp(index, 0, kProfileCount - 1)].row;
}

// A linear search that parses each row's GUID string on every call; the first match wins.
int TWMFBase::GetProfileIndex(const QUuid& profile) const {
  for (int i = 0; i < kProfileCount; ++i)
    if (QUuid(QLatin1String(kProfiles[i].guid)) == profile) return i;
  // Falls back to row 14 instead of failing, which entryOf relies on.
  return kDefaultProfileIndex;
}

void TWMFBase::GetProfileByIdx(int index, QUuid& profile) const {
  // profile already holds row 0's GUID before the index is checked, so the caller never keeps its
  // previous value.
  profile = QUuid(QLatin1String(kProfiles[0].guid));
  checkIndex(index);
  profile = QUuid(QLatin1String(kProfiles[index].guid));
}

void TWMFBase::GetDescription(int index, QString& text) const {
  checkIndex(index);
  // The same check as GetProfileByIdx; the text is not trimmed here, unlike the last line of
  // GetProfileText.
  text = kProfiles[index].row.Description;
}

void TWMFBase::FillProfileList(QStringList& items) const {
  // Names go in table order, so a position in items is the index that GetProfileByIdx and
  // GetDescription take.
  items.clear();
  for (const ProfileEntry& e : kProfiles) items << e.row.Name;
}

bool TWMFBase::GetProfileInfo(const QUuid& profile, TWMFInfo& info) const {
  // Returns false with info untouched.
  if (!Available()) return false;
  const ProfileStreams& s = entryOf(*this, profile).streams;
  // Every output field is reset first, so an info reused for another profile keeps nothing of the
  // last one. FileName and Profile stay as the caller set them.
  info.WaveFormat = TWaveFormatEx();
  info.Width = info.Height = 0;
  info.FrameRate = 0;
  info.VideoRate = info.AudioRate = 0;
  info.PixelText.clear();
  // Applies to video and sound-only rows alike, e.g. 44100 Hz 16-bit stereo at 64000 bits per
  // second.
  if (s.audioBitRate > 0) {
    info.WaveFormat = pcmFormatOf(s);
    info.AudioRate = s.audioBitRate;
  }
  // Sound-only rows hold 0 for width, height and rateNum, so they keep the zeros set above.
  if (s.width > 0 && s.height > 0 && s.rateNum > 0 && s.rateDen > 0) {
    info.Width = s.width;
    info.Height = s.height;
    info.VideoRate = s.videoBitRate;
    // 30000/1001 gives 29.97002997..., and 25/1 gives 25.
    info.FrameRate = Extended(s.rateNum) / s.rateDen;
    info.PixelText = QStringLiteral("24bit");
  }
  return true;
}

bool TWMFBase::GetProfileText(const QUuid& profile, QStringList& lines) const {
  // Cleared first, so lines is empty when false is returned.
  lines.clear();
  TWMFInfo info;
  if (!GetProfileInfo(profile, info)) return false;
  const QLocale c = QLocale::c();
  lines << QStringLiteral("Video:");
  // Sound-only profiles have VideoRate 0.
  if (info.VideoRate < 1) {
    lines << QStringLiteral("  No Video");
  } else {
    // The timebase is shown to 8 significant digits: 29.97002997 shows as 29.97003, and 25 as 25.
    lines << QStringLiteral("  Width:    %1 pixels").arg(info.Width)
          << QStringLiteral("  Height:   %1 pixels").arg(info.Height)
          << QStringLiteral("  Pixel:    ") + info.PixelText
          << QStringLiteral("  Timebase: ") + c.toString(double(info.FrameRate), 'g', 8) +
                 QStringLiteral(" frame per second")
          << QStringLiteral("  Bit rate: ") + kbpsText(info.VideoRate) + QStringLiteral(" kbps");
  }
  // The empty string makes a blank line between the sections.
  lines << QString() << QStringLiteral("Audio:");
  if (info.AudioRate < 1) {
    lines << QStringLiteral("  No audio");
  } else {
    const TWaveFormatEx& w = info.WaveFormat;
    // info comes from GetProfileInfo, whose PCM is always 16 bits, so this reads "16 bit". One
    // channel shows Mono and two show Stereo. The sample rate is whole kHz: 22050 shows as 22.
    lines << QStringLiteral("  Quality:    ") +
                 (w.wBitsPerSample <= 8 ? QStringLiteral("8 bit") : QStringLiteral("16 bit")) +
                 (w.nChannels == 1 ? QStringLiteral(" Mono") : QStringLiteral(" Stereo"))
          << QStringLiteral("  Bit rate:   ") + kbpsText(info.AudioRate) + QStringLiteral(" kbps")
          << QStringLiteral("  Sample rate:%1 kHz").arg(w.nSamplesPerSec / 1000);
  }
  // Looks the row up again for its description.
  lines << QString() << entryOf(*this, profile).row.Description.trimmed();
  return true;
}

void TWMFBase::GetExtension(const QUuid& profile, QString& ext) const {
  // Kind 'A' marks table rows 21 to 27, which have no video.
  ext = entryOf(*this, profile).row.Kind == 'A' ? QStringLiteral("wma") : QStringLiteral("wmv");
}

// ---- TWMVWriter

TWMVWriter::TWMVWriter()
    : Profile(QLatin1String(kProfiles[kDefaultProfileIndex].guid)), Frame(320, 240) {}

// Defined here, where AsfWriter is a complete type, as std::unique_ptr<AsfWriter> needs for its
// deleter.
TWMVWriter::~TWMVWriter() = default;

bool TWMVWriter::BeginWriting(const TWMFInfo& info) {
  // All state is reset before any check, so a failed call leaves no open writer and IsWriting
  // returns false.
  Info = info;
  Writer.reset();
  ErrorText.clear();
  FrameCounter = 0;
  FramesInFile = 0;
  FailCount = 0;
  AudioSamples = 0;
  // Negative sizes become 0. The bitmap is sized from info, while the file's frame size comes from
  // the profile.
  Frame.setSize(std::max(info.Width, 0), std::max(info.Height, 0));
  // An empty Profile keeps the current one, which starts as the default row.
  if (!info.Profile.isEmpty()) Profile = QUuid(info.Profile);
  if (!Available()) return false;

  const ProfileStreams& s = entryOf(*this, Profile).streams;
  AsfStreams streams;
  // Which streams exist follows the profile alone, not info's Width, Height or AudioRate.
  HasVideo = s.width > 0 && s.height > 0;
  HasAudio = s.audioBitRate > 0;
  if (HasVideo) {
    streams.width = s.width;
    streams.height = s.height;
    streams.videoBitRate = s.videoBitRate;
    streams.videoQuality = s.quality;
  }
  // A frame period of zero is never divided by: without a rate there is no video and no
  // frame time for the sound either.
  streams.frameRate = info.FrameRate > 0 ? info.FrameRate : 0;
  // In 100 ns units: 25 fps gives 400000, and 30000/1001 fps gives 333667.
  SampleDuration = info.FrameRate > 0 ? Round64(10000000 / info.FrameRate) : 0;
  // A video profile cannot be written without a positive frame rate.
  if (HasVideo && SampleDuration <= 0) return false;
  if (HasAudio) {
    const TWaveFormatEx& w = info.WaveFormat;
    // Only PCM input is taken. Its rate, channels and bits go in; the profile's rate, channels and
    // bit rate come out.
    if (w.wFormatTag != WAVE_FORMAT_PCM) return false;
    // Clamped so that a large unsigned rate does not turn negative as an int.
    streams.inRate = int(std::min<uint32_t>(w.nSamplesPerSec, INT32_MAX));
    streams.inChannels = w.nChannels;
    streams.inBits = w.wBitsPerSample;
    streams.outRate = s.sampleRate;
    streams.outChannels = s.channels;
    streams.audioBitRate = s.audioBitRate;
  }

  // An existing file goes to the recycle bin first. If that fails, the message is shown and
  // nothing is created.
  if (QFileInfo::exists(info.FileName) && !DeleteToRecycleBin(info.FileName)) {
    ui().showMessage(kCanNotOverwriteFile + info.FileName);
    return false;
  }
  // Kept in a local until open succeeds, so Writer stays null after a failed open and WriteFrame
  // returns false.
  auto writer = std::make_unique<AsfWriter>();
  if (!writer->open(info.FileName, streams)) {
    ErrorText = writer->lastError();
    return false;
  }
  Writer = std::move(writer);
  // Sound and picture start together at time 0: no lead-in of silence.
  return true;
}

bool TWMVWriter::PadSoundTo(int64_t frame) {
  // Sound that falls short of a frame's time by more than half a frame (a frame that brought no
  // sound) is made up with silence, so the sound of later frames stays with their pictures.
  if (!HasAudio || SampleDuration <= 0) return true;
  // Example at 44100 Hz and 30000/1001 fps: frame 30 is due at Round64(30 × 333667 × 44100 / 10^7)
  // = 44144 sample frames, and half a frame is 736. With 43500 written, the gap of 644 is left as
  // it is. With 43000 written, the gap is 1144 and silence fills it up to 44144.
  const int64_t rate = Info.WaveFormat.nSamplesPerSec;
  const int64_t due = Round64(Extended(frame) * SampleDuration * rate / 10000000);
  const int64_t halfFrame = Round64(Extended(SampleDuration) * rate / 20000000);
  // Short-circuit: silence is written only when the gap exceeds half a frame, and then that
  // write's result is returned.
  return due - AudioSamples <= halfFrame || WriteSilenceUpTo(due);
}

bool TWMVWriter::WriteSilenceUpTo(int64_t sample) {
  const int64_t missing = sample - AudioSamples;
  // Bytes per sample frame of the input PCM; 16-bit stereo gives 4. Fewer than 8 bits or no
  // channels give 0, and then nothing is written.
  const int blockAlign = Info.WaveFormat.wBitsPerSample / 8 * Info.WaveFormat.nChannels;
  if (missing <= 0 || blockAlign <= 0) return true;
  // 1144 missing sample frames at 4 bytes each make 4576 bytes.
  const int64_t bytes = checkedMul<int64_t>(missing, blockAlign);
  // The buffer only grows and is reused. 8-bit PCM is unsigned, so its silence is 0x80; 16-bit
  // silence is 0.
  if (Silence.size() < size_t(bytes))
    Silence.assign(size_t(bytes), Info.WaveFormat.wBitsPerSample == 8 ? 0x80 : 0);
  // Counted before the write, so a failed write still moves AudioSamples to sample.
  AudioSamples = sample;
  return Writer->writeAudio(Silence.data(), bytes);
}

bool TWMVWriter::WriteFrame(const uint8_t* audio, int size) {
  if (!Writer) return false;
  // FailCount before this frame, used to tell whether this frame added failures.
  const int before = FailCount;
  if (HasAudio) {
    // Padding comes before this frame's sound, so that sound starts at this frame's time.
    bool ok = PadSoundTo(FrameCounter);
    if (ok && audio != nullptr && size > 0) {
      const int blockAlign = Info.WaveFormat.wBitsPerSample / 8 * Info.WaveFormat.nChannels;
      // Sample frames are counted from bytes: 5880 bytes at 4 each add 1470. The count is taken
      // before the write, whatever the write returns.
      if (blockAlign > 0) AudioSamples += size / blockAlign;
      ok = Writer->writeAudio(audio, size);
    }
    if (!ok) ++FailCount;
  }
  // The picture comes from Frame, with FrameCounter as its index. An audio failure and a video
  // failure each add one.
  if (HasVideo && !Writer->writeVideo(Frame, FrameCounter)) ++FailCount;
  // A sample that could not be made is passed over, but a file that can not be written to
  // takes nothing more: that ends the export at once.
  if (Writer->fileFailed()) {
    ErrorText = Writer->lastError();
    return false;
  }
  // A frame with no failure resets the count, so only failures in consecutive frames add up, at
  // most two per frame.
  if (FailCount == before) FailCount = 0;
  // More than 16 ends the export with the writer's last error; Writer stays open until EndWriting.
  if (FailCount > 16) {
    ErrorText = Writer->lastError();
    return false;
  }
  // Advances only on success, so a frame that ended the export is not counted.
  ++FrameCounter;
  return true;
}

bool TWMVWriter::EndWriting() {
  if (!Writer) return false;
  // Pads up to FrameCounter, the number of frames written, so the sound runs as long as the
  // pictures.
  const bool padded = PadSoundTo(FrameCounter);
  // close is called first, so the file is closed even when padding failed.
  const bool ok = Writer->close() && padded;
  // An earlier reason, such as one set by WriteFrame, is kept.
  if (!ok && ErrorText.isEmpty()) ErrorText = Writer->lastError();
  Writer.reset();
  // What reached the disk of a file whose writing failed is known only from the file itself:
  // the muxer holds back what it has not yet put into whole packets.
  FramesInFile = ok ? FrameCounter
                    : int32_t(std::min<int64_t>(
                          AsfWriter::framesInFile(Info.FileName, Info.FrameRate), FrameCounter));
  return ok;
}

}  // namespace kv
