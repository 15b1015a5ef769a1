/*
 * Drives AVI clips on the timeline. TMovieNode maps timeline time to a source time (in point plus
 * time since its start), turns that into a frame number kept within the file's frames, and draws
 * that frame or a note before handing on to the children. Sound is made per rendered frame:
 * StartAudio rewinds, the first RenderFrame picks the block from its source time, and later frames
 * advance it by one and fit each read to the frame. TWarpNode reuses the picture step but spreads
 * the file over DurationMs, always silent; with NoOwnPicture set, its calls to the movie base
 * reach only the children.
 */
#include "project/MyMovieNode.h"

#include <QFileInfo>
#include <algorithm>

#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

const QString kCanNotRead = QStringLiteral("Can not read source file");
const QString kCodecMissing = QStringLiteral(
    "Video may not display properly. Need to download the Video for Windows Codec with fourCC=");

// A FourCC text without the NULs and blanks around it (stored codes are padded with either).
QString withoutPadding(const QString& code) {
  // Only NULs are removed from the returned text and blanks are kept, so a padded code such as
  // "DIB " keeps its blank; a code of blanks alone gives the empty string.
  QString t = code;
  t.remove(QChar(0));
  return t.trimmed().isEmpty() ? QString() : t;
}

QString channelsText(uint16_t channels) {
  // Above two the count itself is printed; one is mono and any other count is stereo.
  if (channels > 2) return QStringLiteral("%1 channels").arg(channels);
  return channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
}

// What a clip holds while it has no file: one unopened reader for all of them. Nothing opens,
// closes or reads it (a file gets a reader of its own through OpenShared), and making a reader per
// clip would cost every new or loaded clip a reader's set-up.
const std::shared_ptr<TAviReader>& noFile() {
  // A function-local static is built once, on first use; the constructor and DropFile both hand
  // out this one pointer.
  static const std::shared_ptr<TAviReader> reader = std::make_shared<TAviReader>();
  return reader;
}

}  // namespace

// ---- TMovieNode

TMovieNode::TMovieNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode), Reader(noFile()) {
  Kind = nkMovie;
  // Every later use of these two pointers checks them for null before touching the track.
  BalanceTrack = TimeData.EnableTrack(pkSize, QStringLiteral("Audio ballance"));
  VolumeTrack = TimeData.EnableTrack(pkLevel, QStringLiteral("Audio volume"));
}

TMovieNode::~TMovieNode() {
  AudioSink = nullptr;
  // Only this clip's reference goes; the other clips that share the reader keep it.
  Reader.reset();
}

void TMovieNode::SetFileName(const QString& name) {
  if (name.isEmpty()) return;
  // Cleared first so that a file that fails to open leaves the node unreadable, and
  // DrawSourceFrame then draws the note instead of asking the reader for frames.
  SourceReadable = false;
  TMasterNode::SetFileName(name);
  // The reader is replaced even when the open fails, so the node no longer refers to the reader of
  // its previous file.
  Reader = TAviReader::OpenShared(FileName);
  if (!Reader->Opened) return;
  SourceWidth = Reader->GetWidth();
  SourceHeight = Reader->GetHeight();
  NaturalDuration = Reader->GetDuration();
  SourceFrameCount = Reader->GetFrameCount();
  SourceFPS = Reader->GetFrameRate();
  SourceReadable = true;
  // The volume track is on only when the file has usable sound; the balance track also needs
  // exactly two channels.
  if (VolumeTrack) VolumeTrack->SetEnabled(Reader->HasAudio());
  if (BalanceTrack)
    BalanceTrack->SetEnabled(Reader->HasAudio() && Reader->SourceFormat.channels() == 2);
}

void TMovieNode::DropFile() {
  FileName.clear();
  // The reader goes on serving the other clips of its file as it stood.
  Reader = noFile();
  SourceWidth = SourceHeight = SourceFrameCount = 0;
  SourceFPS = 0;
  NaturalDuration = 0;
  SourceReadable = true;
  // Clearing the sound state lets a later file pick its block from its own first rendered frame,
  // with no bytes carried over from this one.
  AudioStarted = false;
  AudioBlock = 0;
  carry_.clear();
  // The file's sound switched these off or on; a warp's, having no name, stay off.
  if (VolumeTrack) VolumeTrack->SetEnabled(true);
  if (BalanceTrack) BalanceTrack->SetEnabled(true);
}

Extended TMovieNode::GetNaturalDuration() {
  return Reader->IsOpen() ? Reader->GetDuration() : 0;
}

bool TMovieNode::HasAudio() {
  // UseAudio lets a clip ignore a file's sound; a warp turns it off in its constructor.
  return Reader->HasAudio() && UseAudio;
}

TFormatBlock TMovieNode::GetAudioFormat() {
  if (HasAudio()) return Reader->SourceFormat;
  return Project ? Project->AudioFormat : TFormatBlock();
}

bool TMovieNode::StartAudio() {
  // Reset even when there is no sound, so the next RenderFrame picks its block anew and no carried
  // bytes from an earlier run reach it.
  AudioStarted = false;
  carry_.clear();
  if (!Reader->HasAudio() || !Project) return false;
  // The reader is prepared from the file's start, in the project's sound format, at the render
  // frame rate.
  Reader->PrepareAudio(0, Project->AudioFormat, GetRenderFPS());
  return true;
}

void TMovieNode::StopAudio() {
  Reader->CloseAudio();
}

bool TMovieNode::SaveAudioToWav(bool noHeader, const QString& fileName,
                                const std::function<void(const QString&)>& panel, bool* stopped) {
  return Reader->SaveAudioToWav(noHeader, fileName, panel, stopped);
}

bool TMovieNode::HasSoundTrack() const {
  return Reader->IsOpen() && Reader->HasAudioStream;
}

bool TMovieNode::GetInfo(QStringList& lines) {
  // Without an open reader, a non-empty file on disk means its format was not recognised;
  // otherwise nothing was loaded.
  if (!Reader->IsOpen()) {
    const QFileInfo file(FileName);
    lines.append(!FileName.isEmpty() && file.isFile() && file.size() > 0
                     ? QStringLiteral("Movie format is unknown.")
                     : QStringLiteral("Movie is not yet loaded."));
    return false;
  }
  lines.append(QStringLiteral("Video"));
  if (!SourceReadable) lines.append(QStringLiteral("Required codec is not installed"));
  // Files name the codec by the stream's handler, or else by the frames' compression; frames
  // stored as plain bitmaps have neither.
  QString code = withoutPadding(Reader->HandlerText);
  if (code.isEmpty()) code = withoutPadding(Reader->CompressionText);
  // A biCompression of 0 marks uncompressed bitmap frames, which get the padded code "DIB ".
  if (code.isEmpty() && Reader->VideoFormat.biCompression == 0) code = QStringLiteral("DIB ");
  lines.append(QStringLiteral("Codec:        ") + CodecNameOfFourCC(code));
  lines.append(QStringLiteral("Duration:     ") + FormatTimeMs(Reader->GetDuration()));
  lines.append(QStringLiteral("Frame width:  ") + QString::number(Reader->GetWidth()));
  lines.append(QStringLiteral("Frame height: ") + QString::number(Reader->GetHeight()));
  lines.append(QStringLiteral("Frame rate:   ") +
               QString::number(double(Reader->GetFrameRate()), 'g', 6));
  lines.append(QStringLiteral("Frame count:  ") + QString::number(Reader->GetFrameCount()));
  lines.append(QStringLiteral("Audio"));
  const TFormatBlock& sound = Reader->SourceFormat;
  if (!Reader->HasAudio()) {
    // With no sound stream at all the tag counts as 0, so only a stream that exists but cannot be
    // decoded can get the MP3 message.
    const uint16_t tag = Reader->HasAudioStream ? sound.formatTag() : 0;
    lines.append(tag == 85 || tag == 353 ? QStringLiteral("Can not read MP3 audio")
                                         : QStringLiteral("No audio track is available"));
  } else if (sound.formatTag() == WAVE_FORMAT_PCM) {
    lines.append(QStringLiteral("Format:  PCM ") + QString::number(sound.bitsPerSample()) +
                 QLatin1Char(' ') + channelsText(sound.channels()));
    lines.append(QStringLiteral("Sample per second: ") + QString::number(sound.samplesPerSec()));
    lines.append(QStringLiteral("Average bytes per second: ") +
                 QString::number(sound.avgBytesPerSec()));
  } else {
    QString name = Project && Project->AudioCodec
                       ? Project->AudioCodec->GetFormatTagName(sound.formatTag())
                       : QString();
    if (name.isEmpty()) name = SoundFormatName(sound);  // a format decoded but not offered
    lines.append(QStringLiteral("Format: ") + name);
    lines.append(QStringLiteral("Mode: ") + channelsText(sound.channels()));
    lines.append(QStringLiteral("Sample per second: ") + QString::number(sound.samplesPerSec()));
  }
  // The in and out points are listed only when they are set, and the resulting duration only when
  // at least one of them is.
  if (!Range.FromStart)
    lines.append(QStringLiteral("  In-point is set at ") + FormatTimeMs(Range.StartTime));
  if (!Range.ToEnd)
    lines.append(QStringLiteral("  Out-point is set at ") + FormatTimeMs(Range.EndTime));
  if (!Range.FromStart || !Range.ToEnd)
    lines.append(QStringLiteral("Resulting a clip duration of :   ") + FormatTimeMs(GetDuration()));
  // This runs on every call, so the message appears each time the panel is filled for a file whose
  // codec is unavailable.
  if (Project && !Project->CodecList.IsCodecAvailable(Reader->HandlerText, Reader->CompressionText))
    ui().showMessage(kCodecMissing + Reader->CompressionText);
  return true;
}

int32_t TMovieNode::SourceFrame(Extended sourceTime) {
  // At 25 fps, 2 s gives 50; with 40 frames the last frame is 39, so 39 is returned. A negative or
  // NaN time fails f >= 0 and gives 0, and a file of no frames gives 0 for every time.
  const Extended f = SourceFPS * sourceTime;
  const int32_t last = std::max<int32_t>(SourceFrameCount - 1, 0);
  // A time outside the file (or absurdly far) shows its first or last frame.
  if (!(f >= 0)) return 0;
  if (f >= Extended(last)) return last;
  return Round(f);
}

bool TMovieNode::DrawSourceFrame(TBitmap* bitmap, int32_t frame) {
  // A null bitmap has nothing to draw into and counts as success, so sound-only renders go on.
  if (!bitmap) return true;
  if (SourceReadable) {
    if (!Reader->GetFrame(frame, *bitmap, clWhite, this)) return false;
  } else {
    TCanvas canvas(*bitmap);
    QPainter& p = canvas.painter();
    p.setPen(TCanvas::toQColor(0x0000FF));
    p.drawText(QPoint(20, 20 + p.fontMetrics().ascent()), kCanNotRead);
  }
  if (OriginalImage) OriginalImage->assign(*bitmap);
  return true;
}

bool TMovieNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  // A node without a picture of its own (a warp) skips both its sound and its picture here and
  // reaches only the children.
  if (NoOwnPicture) return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
  Extended src = GetInPoint() + (t - GetStart());
  // A time more than the in point before the clip's start would give a negative source time, so it
  // is held at 0.
  if (src < 0) src = 0;
  // The first frame after StartAudio fixes the block from its source time, and each later frame
  // takes the next one, so the sound follows the frames rendered. For example, a first frame at 2
  // s of a 25 fps file gives block 50, then 51 and 52.
  if (!AudioStarted) {
    AudioBlock = SourceFrame(src);
    AudioStarted = true;
  }
  const int32_t block = AudioBlock;
  AudioBlock = checkedAdd<int32_t>(AudioBlock, 1);
  // The block advances even when no sound is wanted, so it stays in step with the frames.
  if (AudioSink && wantAudio) {
    std::vector<uint8_t> data;
    if (HasAudio()) {
      const TSoundTakeUp takeUp = SoundTakeUpAt(t, Project->AudioFormat.samplesPerSec());
      // A failed read returns before the picture is drawn and before the children render.
      if (!Reader->ReadAudio(block, data, src, this, &takeUp)) return false;
      // Whatever the source's rate, a frame's sound is exactly the frame's length.
      FitToFrame(data, carry_, Project->AudioFormat, t);
    } else {
      // Without usable sound a silent block is still sent, so every frame with a sink delivers
      // sound.
      SilentFrameBlock(data, t);
    }
    SendSound(std::move(data), true);
  }
  if (wantVideo && !DrawSourceFrame(bitmap, SourceFrame(src))) return false;
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TMovieNode::DrawAt(TBitmap& canvas, Extended t) {
  if (!NoOwnPicture) {
    // Unlike RenderFrame, drawing touches no sound state.
    const Extended src = GetInPoint() + (t - GetStart());
    if (!DrawSourceFrame(&canvas, SourceFrame(src))) return false;
  }
  return TMasterNode::DrawAt(canvas, t);
}

void TMovieNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteBoolean(UseAudio);
  writer.WriteFloat(Reserved);
}

void TMovieNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  // The reads must follow WriteData's order exactly, or every later field of the record is
  // misread.
  UseAudio = reader.ReadBoolean();
  Reserved = reader.ReadFloat();
}

// ---- TWarpNode

TWarpNode::TWarpNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMovieNode(project, name, treeNode) {
  Kind = nkWarp;
  // With NoOwnPicture set, TMovieNode's RenderFrame and DrawAt skip their own picture and sound,
  // so the warp's overrides make them once and the base calls only reach the children.
  NoOwnPicture = true;
  UseNaturalDuration = false;
  UseAudio = false;
  UserDuration = 10.0;
  TimeData.EnableTrack(pkSize, QStringLiteral("*"));
  // The level track holds the speed key points that WarpTime reads; Stepped matches WarpTime's
  // holding each speed until the next point.
  if (TTimeData* speed = TimeData.EnableTrack(pkLevel, QStringLiteral("*"))) speed->Stepped = true;
}

Extended TWarpNode::GetDuration() {
  // UserDuration is refreshed on every call; a DurationMs of 2500, for example, gives 2.5 s.
  UserDuration = Extended(DurationMs) / 1000;
  return UserDuration;
}

Extended TWarpNode::GetSourceDuration() {
  return Reader->IsOpen() ? Reader->GetDuration() : 0;
}

Extended TWarpNode::SpeedFactor(Extended v) {
  // Positive values scale linearly and negative ones give the reciprocal: 1 gives 8, 0.5 gives 4,
  // -0.5 gives 0.25 and -1 gives 0.125.
  if (v == 0) return 1;
  if (v > 0) return 8 * v;
  return -1 / (8 * v);
}

Extended TWarpNode::WarpTime(Extended x) {
  // The speed key points live on the level track, which the warp keeps out of the effect list.
  TTimeData* track = nullptr;
  for (int i = 0; i < TimeData.Count() && !track; ++i)
    if (TimeData.TrackKind(i) == pkLevel) track = TimeData.GetTrack(i);
  Extended acc = 0;
  if (track && track->Count() > 0) {
    // The first point's speed applies from time 0, whatever that point's own time. With points at
    // 0 s (value 0, speed 1) and 2 s (value 1, speed 8), x = 3 gives 2*1 + 1*8 = 10 s, before the
    // cap.
    Extended prev = 0;
    Extended speed = SpeedFactor(track->GetPoint(0)->GetFloatValue());
    for (int i = 1; i < track->Count(); ++i) {
      const TDataPoint* p = track->GetPoint(i);
      // The first point at or after x ends the sum, and the rest of the way uses the speed reached
      // so far.
      if (x <= p->Time) break;
      acc += (p->Time - prev) * speed;
      prev = p->Time;
      speed = SpeedFactor(p->GetFloatValue());
    }
    acc += (x - prev) * speed;
  }
  // With no speed points every node time maps to 0, the file's start.
  return std::min(acc, GetSourceDuration());
}

Extended TWarpNode::SpreadTime(Extended t) {
  const Extended d = GetDuration();
  if (!(d > 0)) return 0;  // a warp of no length shows the file's start
  // A 20 s warp over a 10 s file, 5 s after its start, gives 2.5 s.
  return (t - GetStart()) * GetSourceDuration() / d;
}

bool TWarpNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  Extended src = GetInPoint() + SpreadTime(t);
  if (src < 0) src = 0;
  // The warp sends silence whatever UseAudio or the file holds.
  if (AudioSink && wantAudio) {
    std::vector<uint8_t> data;
    SilentFrameBlock(data, t);
    SendSound(std::move(data), true);
  }
  if (wantVideo && !DrawSourceFrame(bitmap, SourceFrame(src))) return false;
  // The base call sees NoOwnPicture and only renders the children.
  return TMovieNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TWarpNode::DrawAt(TBitmap& canvas, Extended t) {
  const Extended src = GetInPoint() + WarpTime(SpreadTime(t));
  if (!DrawSourceFrame(&canvas, SourceFrame(src))) return false;
  return TMovieNode::DrawAt(canvas, t);
}

void TWarpNode::WriteData(TWriter& writer) {
  TMovieNode::WriteData(writer);
  writer.WriteInteger(DurationMs);
}

void TWarpNode::ReadData(TNodeReader& reader) {
  TMovieNode::ReadData(reader);
  DurationMs = reader.ReadInteger();
  // A negative length is refused as an invalid property value, which ends the read.
  if (DurationMs < 0) throw EReadError(kInvalidPropertyValue);
}

}  // namespace kv
