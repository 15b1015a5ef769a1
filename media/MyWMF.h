#pragma once
// Windows Media export. TWMFBase answers questions about the 27 profiles the user can choose from
// (20 with video, 7 sound only); TWMVWriter writes one file with a profile: one video frame and the
// frame's sound per WriteFrame, video and sound starting together at time 0.
//
// A profile fixes the streams of the file: frame size, video bit rate (or a fixed quality for the
// quality-based ones), sound rate, channels and bit rate. Multiple-bit-rate profiles are written
// at one rate within their range. The frames handed in are scaled to the profile's frame size and
// the PCM handed in is converted to its sound format.
#include <QStringList>
#include <QUuid>
#include <memory>
#include <vector>

#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

class AsfWriter;

// One row of the profile table.
struct TWMFProf {
  int Idx = 0;    // 1 to 27
  char Kind = 0;  // 'V' with video, 'A' sound only
  QString Name;
  QString Description;
};

// What a profile holds and what the writer is given.
struct TWMFInfo {
  QString FileName;
  TWaveFormatEx WaveFormat;  // the PCM the writer takes (what a profile asks for)
  int Width = 0;
  int Height = 0;
  Extended FrameRate = 0;
  int VideoRate = 0;  // bits per second, 0 without video
  int AudioRate = 0;  // bits per second, 0 without sound
  QString PixelText;  // "24bit"
  QString Profile;    // the profile GUID in braces; empty keeps the writer's current profile
};

inline const QString kCanNotOverwriteFile = QStringLiteral("Can not overwrite file ");

class TWMFBase {
 public:
  static constexpr int kProfileCount = 27;
  static constexpr int kDefaultProfileIndex = 14;

  // The Windows Media muxer and both encoders are present.
  static bool Available();
  static const TWMFProf& ProfileRow(int index);  // index 0..26

  // The table index of a profile; a GUID not in the table gives 14.
  int GetProfileIndex(const QUuid& profile) const;
  // The GUID of a table index. An index outside 0..26 leaves the GUID of index 0 and is an
  // internal error (error report, then abort).
  void GetProfileByIdx(int index, QUuid& profile) const;
  // The row's description (same index check).
  void GetDescription(int index, QString& text) const;
  // Clears items and adds the 27 names in table order.
  void FillProfileList(QStringList& items) const;
  // Frame size, rate, pixel depth, bit rates and sound format of a profile; false when Windows
  // Media is not available.
  bool GetProfileInfo(const QUuid& profile, TWMFInfo& info) const;
  // The profile's streams as lines of text, then its description.
  bool GetProfileText(const QUuid& profile, QStringList& lines) const;
  // "wma" for a sound-only profile, else "wmv".
  void GetExtension(const QUuid& profile, QString& ext) const;
};

class TWMVWriter : public TWMFBase {
 public:
  TWMVWriter();
  ~TWMVWriter();

  // Creates the file with info's profile (or the current one), for frames of info's size and
  // rate and info's PCM format. An existing file is first moved to the trash; when that fails,
  // "Can not overwrite file " + name is shown. False when anything fails.
  bool BeginWriting(const TWMFInfo& info);
  // Writes this frame's sound (audio, size bytes; none when size is 0) and the picture of the
  // frame bitmap, at the frame's time. Up to 16 frames in a row may fail to encode; the 17th
  // ends the export with false, as does any failed write to the file.
  bool WriteFrame(const uint8_t* audio, int size);
  // Finishes the file; false without an open file or when finishing failed.
  bool EndWriting();
  // The bitmap into which the next frame is rendered.
  TBitmap& GetFrameBitmap() { return Frame; }
  // PCM sample frames of sound handed to the file so far, silence made up for frames included.
  int64_t SoundWritten() const { return AudioSamples; }
  bool IsWriting() const { return Writer != nullptr; }

  QUuid Profile;
  int FrameCounter = 0;
  int FailCount = 0;
  // Why the file could not be made or written; empty while nothing failed.
  QString ErrorText;
  // After EndWriting: the frames the file holds.
  int32_t FramesInFile = 0;

 private:
  bool PadSoundTo(int64_t frame);
  bool WriteSilenceUpTo(int64_t sample);

  std::unique_ptr<AsfWriter> Writer;
  TWMFInfo Info;
  TBitmap Frame;
  bool HasVideo = false;
  bool HasAudio = false;
  int64_t SampleDuration = 0;  // 100 ns units per frame, 0 without a frame rate
  int64_t AudioSamples = 0;    // PCM sample frames written
  std::vector<uint8_t> Silence;
};

}  // namespace kv
