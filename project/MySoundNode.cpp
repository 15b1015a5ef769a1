#include "project/MySoundNode.h"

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

TCustomSoundNode::TCustomSoundNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TCustomDurableNode(project, name, treeNode),
      Reader(std::make_unique<TAviReader>()),
      PCMTrans(std::make_unique<TPCMTrans>()) {
  Kind = nkSound;
  FreePosition = true;
  BalanceTrack = TimeData.EnableTrack(pkSize, QStringLiteral("Audio ballance"));
  VolumeTrack = TimeData.EnableTrack(pkLevel, QStringLiteral("Audio volume"));
}

TCustomSoundNode::~TCustomSoundNode() {
  AudioSink = nullptr;
}

Extended TCustomSoundNode::GetStart() {
  TTreeNodeData* p = GetParentNode();
  if (!p) return 0;
  return p->GetStart() + Offset - p->GetAbsoluteOffset();
}

void TCustomSoundNode::CloseSource() {
  WaveSound.reset();
  WaveStream.reset();
  Reader->Close();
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

  if (QFileInfo(name).suffix().toLower() != QStringLiteral("avi")) {
    OpenWave(name);
  } else if (Reader->Open(FileName)) {
    NaturalDuration = Reader->GetDuration();
    SourceFormat = Reader->SourceFormat;
    SourceKind = skAviAudio;
  }
  if (BalanceTrack) BalanceTrack->SetEnabled(SourceKind != skNone && SourceFormat.channels() == 2);
}

void TCustomSoundNode::OpenWave(const QString& name) {
  std::unique_ptr<TFileWaveStream> stream;
  try {
    stream = std::make_unique<TFileWaveStream>(name, nullptr);
  } catch (const Exception& e) {
    ui().showMessage(e.message());
    return;
  }
  const TFormatBlock& format = stream->Format();
  if (format.samplesPerSec() == 8000) {
    FileName.clear();
    ui().showMessage(kLowQualityWave);
    return;
  }
  // Refused now, once, rather than failing silently on every frame later.
  if (format.samplesPerSec() > uint32_t(kMaxSampleRate)) {
    ui().showMessage(WaveRateText(format.samplesPerSec()) + name);
    return;
  }
  auto sound = std::make_unique<TWaveSound>(*stream);
  if (!sound->Open(std::min<int>(format.channels(), 2))) {
    if (FirstTimeUnplayable(name)) ui().showMessage(UnplayableSoundText(name, format));
    return;
  }
  NaturalDuration = Extended(sound->Length() / int64_t(format.samplesPerSec()));
  SourceFormat = format;
  WaveStream = std::move(stream);
  WaveSound = std::move(sound);
  SourceKind = skWaveFile;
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
      return rate == 0 ? 0 : Extended(WaveSound->Length()) / Extended(rate);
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
  switch (SourceKind) {
    case skAviAudio:
      if (!Reader->HasAudio() || !Project) return false;
      Reader->PrepareAudio(0, Project->AudioFormat, GetRenderFPS());
      return true;
    case skWaveFile:
      try {
        return WaveStream->Seek(Round64(GetInPoint() * Extended(SourceFormat.samplesPerSec())),
                                TSeekOrigin::soBeginning) >= 0;
      } catch (const Exception&) {
        return false;
      }
    default:
      return false;
  }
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
      if (!Reader->ReadAudio(int32_t(index), block, src, nullptr, &takeUp)) return false;
      FitToFrame(block, carry_, Project->AudioFormat, t);
      break;
    }
    case skWaveFile: {
      const TFormatBlock& out = WaveOutputFormat();
      // The source as plain PCM, mixed down to the output's channels where it has more.
      if (!WaveSound->Open(out.channels())) return false;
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
      const int64_t due =
          (FrameSoundBytes(out, fps, SoundFrameAt(t)) - int64_t(carry_.size())) / outAlign;
      const int64_t n = PCMTrans->SourceFramesFor(source, out, due);
      if (align <= 0 || n < 0) return true;  // no sound in this frame
      const int64_t at = AudioBlock, length = WaveSound->Length();
      const int64_t before = first && at > 0 ? std::min<int64_t>(reach.Before, at) : 0;
      const int64_t window = before + n + reach.After;
      if (window > INT32_MAX / align) return false;
      AudioBlock += n;
      if (n == 0 || length - at < 1) {
        // Nothing more of the source in this frame (it has run out): what was carried over, if
        // anything, then silence.
        if (carry_.empty()) return true;
        FitToFrame(block, carry_, out, t);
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
