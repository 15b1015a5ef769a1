#include "project/MySoundNode.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "media/ErrorReport.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "platform/Exceptions.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// A WAV file open for reading, its header read.
struct TOpenWave {
  std::unique_ptr<QFile> File;
  std::unique_ptr<TWaveStream> Stream;
};

// Opens name as a WAV file; false with why (the system's reason, or what is wrong with the file)
// when it cannot be.
bool openWave(const QString& name, TOpenWave& wave, QString& why) {
  auto file = std::make_unique<QFile>(name);
  if (!file->open(QIODevice::ReadOnly)) {
    why = file->errorString();
    return false;
  }
  try {
    wave.Stream = std::make_unique<TWaveStream>(*file, nullptr, name);
  } catch (const Exception& e) {
    why = e.message();
    return false;
  }
  wave.File = std::move(file);
  return true;
}

}  // namespace

TCustomSoundNode::TCustomSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomDurableNode(project, name, treeNode), PCMTrans(std::make_unique<TPCMTrans>()) {
  Kind = nkSound;
  FreePosition = true;
  BalanceTrack = TimeData.EnableTrack(pkSize, QStringLiteral("Audio ballance"));
  VolumeTrack = TimeData.EnableTrack(pkLevel, QStringLiteral("Audio volume"));
}

TCustomSoundNode::~TCustomSoundNode() {
  AudioSink = nullptr;
  CloseWave();
}

Extended TCustomSoundNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return p->GetStart() + Offset - p->GetAbsoluteOffset();
}

void TCustomSoundNode::CloseSource() {
  CloseWave();
  WaveLength = 0;
  // The reader goes on serving the other nodes and clips of its file.
  Reader.reset();
  SourceKind = skNone;
  SourceFormat.clear();
  NaturalDuration = 0;
  AudioStarted = false;
  carry_.clear();
  if (BalanceTrack) BalanceTrack->SetEnabled(false);
}

void TCustomSoundNode::SetFileName(const QString& name) {
  if (name.isEmpty()) return;
  // Whatever comes of the new name, the old source is no longer the node's sound.
  CloseSource();
  // The base notes a missing file and keeps its name, so that saving keeps it too.
  TTreeNodeData::SetFileName(name);
  if (FileName != name || !QFileInfo(name).isFile()) return;

  // A file that failed for another node of this open is not tried again.
  if (SourceFailedInOpen(name)) return;
  if (QFileInfo(name).suffix().toLower() != QStringLiteral("avi")) {
    OpenWave(name);
  } else if (std::shared_ptr<TAviReader> reader = TAviReader::OpenShared(FileName);
             reader->Opened) {
    Reader = std::move(reader);
    NaturalDuration = Reader->GetDuration();
    SourceFormat = Reader->SourceFormat;
    SourceKind = skAviAudio;
  } else {
    SourceFails(name, QString());  // the reader said why
  }
  if (BalanceTrack) BalanceTrack->SetEnabled(SourceKind != skNone && SourceFormat.channels() == 2);
}

void TCustomSoundNode::OpenWave(const QString& name) {
  // The file is read for its format and length and closed again: it is opened anew to play.
  TOpenWave wave;
  QString why;
  if (!openWave(name, wave, why)) {
    SourceFails(name, QStringLiteral("Can not open ") + name + QStringLiteral(": ") + why);
    return;
  }
  const TFormatBlock& format = wave.Stream->Format();
  if (format.samplesPerSec() == 8000) {
    FileName.clear();
    TellOncePerOpen(kLowQualityWave);
    return;
  }
  // Refused now, once, rather than failing silently on every frame later.
  if (format.samplesPerSec() > uint32_t(kMaxSampleRate)) {
    SourceFails(name, WaveRateText(format.samplesPerSec()) + name);
    return;
  }
  TWaveSound sound(*wave.Stream);
  if (!sound.Open(std::min<int>(format.channels(), 2))) {
    SourceFails(name, FirstTimeUnplayable(name) ? UnplayableSoundText(name, format) : QString());
    return;
  }
  WaveLength = sound.Length();
  NaturalDuration = Extended(WaveLength / int64_t(format.samplesPerSec()));
  SourceFormat = format;
  SourceKind = skWaveFile;
}

bool TCustomSoundNode::PlayWave() {
  if (WaveSound) return true;
  TOpenWave wave;
  QString why;
  // A file changed since it was set is not played as something it no longer is.
  if (!openWave(FileName, wave, why) || !(wave.Stream->Format() == SourceFormat)) return false;
  waveFile_ = std::move(wave.File);
  WaveStream = std::move(wave.Stream);
  WaveSound = std::make_unique<TWaveSound>(*WaveStream);
  return true;
}

void TCustomSoundNode::CloseWave() {
  WaveSound.reset();
  WaveStream.reset();
  waveFile_.reset();
}

void TCustomSoundNode::StopPlaying() {
  CloseWave();
  // A converter that resampled holds its filter and a few frames of sound.
  PCMTrans = std::make_unique<TPCMTrans>();
  carry_ = {};
}

Extended TCustomSoundNode::GetFPS() {
  switch (SourceKind) {
    case skNone:
      return 1.0;
    case skAviAudio:
      return Reader->GetFrameRate();
    case skWaveFile:
      return GetRenderFPS();
    default:
      ShowErrorReport(FpsErrorText());
  }
}

Extended TCustomSoundNode::GetNaturalDuration() {
  switch (SourceKind) {
    case skAviAudio:
      return Reader->GetDuration();
    case skWaveFile: {
      const uint32_t rate = SourceFormat.samplesPerSec();
      return rate == 0 ? 0 : Extended(WaveLength) / Extended(rate);
    }
    default:
      return 0;
  }
}

bool TCustomSoundNode::StartAudio() {
  AudioStarted = false;
  carry_.clear();
  // A fresh converter: a run does not continue the resampling of the one before.
  PCMTrans = std::make_unique<TPCMTrans>();
  // Nor does it read on through the decoder of the one before: the file opens at its first block.
  CloseWave();
  switch (SourceKind) {
    case skAviAudio:
      if (!Reader->HasAudio() || !Project) return false;
      Reader->PrepareAudio(0, Project->AudioFormat, GetRenderFPS());
      return true;
    case skWaveFile:
      try {
        return Round64(GetInPoint() * Extended(SourceFormat.samplesPerSec())) >= 0;
      } catch (const Exception&) {
        return false;
      }
    default:
      return false;
  }
}

void TCustomSoundNode::StopAudio() {
  StopPlaying();
}

bool TCustomSoundNode::SendAudio(Extended t) {
  if (!AudioSink || !Project) return true;
  std::vector<uint8_t> block;
  const Extended fps = GetRenderFPS();
  switch (SourceKind) {
    case skAviAudio: {
      // A sound track the reader cannot decode sends nothing; the mix fills the frame.
      if (!Reader->HasAudio()) return true;
      const Extended src = GetInPoint() + (t - GetStart());
      if (!AudioStarted) {
        AudioBlock = std::max<int64_t>(Round64(GetFPS() * src), 0);
        AudioStarted = true;
      }
      const int64_t index = AudioBlock++;
      if (index < 0 || index > INT32_MAX) return false;
      const TSoundTakeUp takeUp = SoundTakeUpAt(t, Project->AudioFormat.samplesPerSec());
      // The node keeps its own place in a reader that other nodes and clips read too.
      if (!Reader->ReadAudio(int32_t(index), block, src, this, &takeUp)) return false;
      FitToFrame(block, carry_, Project->AudioFormat, t);
      break;
    }
    case skWaveFile: {
      // The source has run out and its last converted sound has gone out: nothing more to send,
      // nor to keep.
      if (AudioStarted && AudioBlock >= WaveLength && carry_.empty()) {
        if (WaveSound) StopPlaying();
        return true;
      }
      const TFormatBlock& out = WaveOutputFormat();
      // The source as plain PCM, mixed down to the output's channels where it has more.
      if (!PlayWave() || !WaveSound->Open(out.channels())) return false;
      const TFormatBlock& source = WaveSound->Format();
      const Extended rate = source.samplesPerSec();
      const bool first = !AudioStarted;
      if (first) {
        // Sound taken up after the item's first frame starts its conversion where the
        // conversion from that frame has the same sound, and passes over what comes before.
        const TSoundTakeUp takeUp = SoundTakeUpAt(t, out.samplesPerSec());
        TPCMTrans::TTakeUp at;
        if (takeUp.Frames > 0 && TPCMTrans::TakeUpAt(source, out, Round64(rate * takeUp.OriginTime),
                                                     takeUp.Frames, at)) {
          AudioBlock = at.Source;
          PCMTrans->Restart(at.Skip);
        } else {
          AudioBlock = Round64(rate * (GetInPoint() + (t - GetStart())));
        }
        AudioStarted = true;
      }
      const int32_t align = source.blockAlign();
      // A rate conversion reads the source around the period: before the first one (the
      // filter's history) and after every one (what it reads ahead).
      const TPCMTrans::TReach reach = TPCMTrans::SourceReach(source, out);
      // The frame's period of the source: what brings the sound carried over to at least the
      // frame's length. A conversion gives whole source frames' worth (a lower rate's frame
      // repeated), or its running share when resampled; what it gives over starts the next frame,
      // so that no frame falls short and has silence put in.
      const int64_t outAlign = std::max<int64_t>(out.blockAlign(), 1);
      const int64_t frame = SoundFrameAt(t);
      const int64_t due = (FrameSoundBytes(out, fps, frame) - int64_t(carry_.size())) / outAlign;
      const int64_t n = PCMTrans->SourceFramesFor(source, out, due);
      if (align <= 0 || n < 0) return true;  // no sound in this frame
      const int64_t at = AudioBlock, length = WaveSound->Length();
      const int64_t before = first && at > 0 ? std::min<int64_t>(reach.Before, at) : 0;
      const int64_t window = before + n + reach.After;
      if (window > INT32_MAX / align) return false;
      AudioBlock += n;
      // The node's last frame: nothing of its source is kept until it plays again, and should a
      // later frame come after all, the sound is taken up there as a run from that frame does.
      const TFrameSpan span = GetFrameSpan();
      const bool last = span.Contains(frame) && frame + 1 == span.End;
      if (n == 0 || length - at < 1) {
        // Nothing more of the source in this frame (it has run out): what was carried over, if
        // anything, then silence.
        const bool carried = !carry_.empty();
        if (carried) FitToFrame(block, carry_, out, t);
        if (last) {
          StopPlaying();
          AudioStarted = false;
        }
        if (!carried) return true;
        break;
      }
      block.resize(size_t(window * align));
      FillSilence(block.data(), block.size(), source);
      // A position before the source's start (rounding at the node's first frame) is silence.
      const int64_t lead = std::clamp<int64_t>(before - at, 0, window);
      const int64_t from = at - before + lead;
      int32_t got = 0;
      try {
        got = WaveSound->ReadAt(from, block.data() + lead * align,
                                int32_t(std::min(window - lead, length - from)));
      } catch (const Exception&) {
        return false;
      }
      if (got < 0) return false;
      // Less than asked for after the period: the source ends there (inside the period when
      // negative).
      const int64_t after = std::clamp<int64_t>(from + got - (at + n), -n, reach.After);
      block.resize(size_t((before + n + std::max<int64_t>(after, 0)) * align));
      if (!PCMTrans->ConvertBuffer(source, out, block, int32_t(before), int32_t(after)))
        return false;
      FitToFrame(block, carry_, out, t);
      if (last) {
        StopPlaying();
        AudioStarted = false;
      }
      break;
    }
    case skNone:
      return true;  // no source (missing or refused): a silent node
    default:
      return false;
  }
  SendSound(std::move(block), true);
  return true;
}

bool TCustomSoundNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (bitmap) PaintPicture(*bitmap);
  if (AudioSink && wantAudio && !SendAudio(t)) return false;
  return TCustomDurableNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TCustomSoundNode::GetInfo(QStringList& lines) {
  lines.clear();
  lines << QStringLiteral("Audio");
  if (SourceKind == skNone) {
    lines << QStringLiteral("Source unknown");
    return false;
  }
  const TFormatBlock& f = SourceFormat;
  if (f.formatTag() == WAVE_FORMAT_PCM && f.channels() <= 2)
    lines << QStringLiteral("Format:  PCM ") + QString::number(f.bitsPerSample()) +
                 QStringLiteral(" ") +
                 (f.channels() == 1 ? QStringLiteral("mono") : QStringLiteral("stereo"));
  else
    lines << QStringLiteral("Format: ") + SoundFormatName(f);
  lines << QStringLiteral("Sample per second: ") + QString::number(f.samplesPerSec());
  lines << QStringLiteral("Average bytes per second: ") + QString::number(f.avgBytesPerSec());
  lines << QStringLiteral("Duration: ") + FormatTimeMs(GetNaturalDuration());
  return true;
}

// ---- TSoundNode

TSoundNode::TSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomSoundNode(project, name, treeNode) {}

Extended TSoundNode::GetDuration() {
  if (!GetParentNode()) return 0;
  if (!UseNaturalDuration) return UserDuration;
  return std::max<Extended>(GetNaturalDuration() - Offset, 0);
}

// ---- TMusicNode

TMusicNode::TMusicNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomSoundNode(project, name, treeNode) {
  Kind = nkMusic;
}

void TMusicNode::PaintPicture(TBitmap& bitmap) {
  bitmap.fill(kMusicFillColor);
}

const TFormatBlock& TMusicNode::WaveOutputFormat() {
  return Project->AudioFormat;
}

}  // namespace kv
