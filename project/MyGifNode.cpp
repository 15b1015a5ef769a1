/*
 * Two timeline nodes that show GIF frames. TGifAnimNode loads an animation file into bitmaps with
 * per-frame delays in hundredths of a second and picks the bitmap whose span holds the node's
 * local time. TGifFrameNode keeps editable TGifFrameInfo frames whose delays in seconds add up to
 * its length. Both turn project time into local time the same way, draw before handing on to
 * TMasterNode, and store their own data after the base node's.
 */
#include "project/MyGifNode.h"

#include <QFileInfo>

#include "media/MyCommonParams.h"
#include "platform/GifReader.h"
#include "platform/Pictures.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

// ---- TGifAnimNode

TGifAnimNode::TGifAnimNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkGifAnim;
  // The length is the user duration: 1 second until a file is loaded, then the sum of the file's
  // delays.
  UseNaturalDuration = false;
  UserDuration = 1.0;
}

Extended TGifAnimNode::GetDuration() {
  return UserDuration;
}

void TGifAnimNode::SetFileName(const QString& name) {
  // No name changes nothing: a node without a file keeps its length through a save and a load.
  if (name.isEmpty()) return;
  TMasterNode::SetFileName(name);
  Frames.clear();
  Delays.clear();
  UserDuration = 0;
  NaturalDuration = 0;
  Transparent = false;
  GifVersion = QStringLiteral("Unknown");
  // Everything of the previous file is cleared first, so a missing or unreadable file leaves an
  // empty node of length 0.
  BitsPerPixel = ColorResolution = AspectRatio = 0;
  if (!QFileInfo(FileName).isFile()) return;
  QString error;
  GifPicture gif;
  std::vector<TBitmap> frames;
  // A file that cannot be used leaves the animation empty, and the user is told why.
  if (!loadGifAnimation(FileName, gif, frames, error)) {
    ui().showMessage(error);
    return;
  }
  Frames = std::move(frames);
  Transparent = gif.Transparent;
  GifVersion = gif.Version == 1   ? QStringLiteral("87a")
               : gif.Version == 2 ? QStringLiteral("89a")
                                  : QStringLiteral("Unknown");
  BitsPerPixel = gif.BitsPerPixel;
  ColorResolution = gif.ColorResolution;
  AspectRatio = gif.AspectRatio;
  int64_t hundredths = 0;
  for (const GifImage& image : gif.Images) {
    Delays.push_back(image.Delay);
    hundredths += image.Delay;
  }
  // Delays of 10, 10 and 30 hundredths give 50, so 0.5 seconds.
  UserDuration = Extended(hundredths) / 100;
  NaturalDuration = UserDuration;
}

Extended TGifAnimNode::localTime(Extended t) {
  // Time since the node's start, shifted by its in point.
  return GetInPoint() + (t - GetStart());
}

bool TGifAnimNode::DrawFrameAt(TBitmap& target, Extended local) {
  // The end of each frame is its whole hundredths over 100, so that a time given as the sum of
  // the delays meets the end exactly.
  size_t index = 0;
  int64_t end = 0;
  for (; index < Delays.size(); ++index) {
    end += Delays[index];
    // With delays 10 and 20, a local time of 0.05 draws frame 0, 0.1 draws frame 1, and 0.3 or
    // later runs past the last delay and draws nothing.
    if (local < Extended(end) / 100) break;
  }
  // More delays than bitmaps also ends here, with false.
  if (index >= Frames.size()) return false;
  TCanvas(target).draw(0, 0, Frames[index]);
  return true;
}

bool TGifAnimNode::DrawAt(TBitmap& canvas, Extended t) {
  // Filled first, so that transparent parts of the frame show BackgroundColor.
  canvas.fill(BackgroundColor);
  if (!DrawFrameAt(canvas, localTime(t))) return false;
  return TMasterNode::DrawAt(canvas, t);
}

bool TGifAnimNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (wantVideo && bitmap && !DrawFrameAt(*bitmap, localTime(t))) return false;
  // With a sink and a render rate the node sends a silent block for each frame, so the mix gets a
  // block from it.
  if (AudioSink && wantAudio && GetRenderFPS() != 0) {
    std::vector<uint8_t> data;
    SilentFrameBlock(data, t);
    SendSound(std::move(data), false);
  }
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TGifAnimNode::GetInfo(QStringList& lines) {
  if (Frames.empty()) {
    lines.append(FileName.isEmpty() ? QStringLiteral("GIF animation is not yet loaded.")
                                    : QStringLiteral("GIF animation format is unknown."));
    // One line and false when no frame is loaded, telling a node without a file from one whose
    // file gave no frames.
    return false;
  }
  lines << QStringLiteral("GIF animation")
        << QStringLiteral("Width:  ") + QString::number(GetSourceWidth())
        << QStringLiteral("Height: ") + QString::number(GetSourceHeight())
        << QStringLiteral("Frames: ") + QString::number(Frames.size())
        << QStringLiteral("Duration: ") + FormatTimeMs(NaturalDuration)
        << QStringLiteral("Transparent: ") +
               (Transparent ? QStringLiteral("Yes") : QStringLiteral("No"))
        << QStringLiteral("GIF version : ") + GifVersion
        << QStringLiteral("BitsPerPixel:  ") + QString::number(BitsPerPixel)
        << QStringLiteral("ColorResolution:  ") + QString::number(ColorResolution)
        << QStringLiteral("AspectRatio:  ") + QString::number(AspectRatio);
  return true;
}

int32_t TGifAnimNode::GetSourceWidth() {
  return Frames.empty() ? 0 : Frames.front().width();
}

int32_t TGifAnimNode::GetSourceHeight() {
  return Frames.empty() ? 0 : Frames.front().height();
}

Extended TGifAnimNode::GetSourceFPS() {
  return Project ? Project->FPS : 0;
}

void TGifAnimNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  // Written after the base data; ReadData must read it in the same place.
  writer.WriteInteger(int32_t(BackgroundColor));
}

void TGifAnimNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  BackgroundColor = TColor(reader.ReadInteger());
}

// ---- TGifFrameNode

namespace {
// The fewest bytes a frame takes in a record: its delay, picture count and shape signature.
constexpr int kFrameBytes = 11 + 2 + 5;
}  // namespace

TGifFrameNode::TGifFrameNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkGifFrames;
  // The node holds at least one frame from the start, and SetFrameCount and ReadData keep it so.
  GifFrames.push_back(newFrame());
}

TGifFrameNode::~TGifFrameNode() = default;

std::unique_ptr<TGifFrameInfo> TGifFrameNode::newFrame() {
  return std::make_unique<TGifFrameInfo>(&WorkBitmapA, &WorkBitmapB);
}

Extended TGifFrameNode::GetDuration() {
  Extended d = 0;
  for (const auto& f : GifFrames) d += f->Delay;
  return d;
}

Extended TGifFrameNode::localTime(Extended t) {
  return GetInPoint() + (t - GetStart());
}

void TGifFrameNode::SetFrameCount(int32_t n) {
  const int32_t count = GetFrameCount();
  if (n == count) return;
  if (n > count) {
    // Growing appends copies of the last frame.
    InsertFrames(-1, n - count, true);
    return;
  }
  if (n < 1) n = 1;
  // Shrinking drops frames from the end and keeps at least one.
  GifFrames.resize(size_t(n));
}

bool TGifFrameNode::InsertFrames(int32_t index, int32_t count, bool copyFrom) {
  if (count < 1 || index > GetFrameCount() - 1) return false;
  // Index -1 appends after the last frame and always copies it; any other index inserts before
  // that frame.
  TGifFrameInfo* source = index < 0 ? GifFrames.back().get() : GifFrames[size_t(index)].get();
  if (index < 0) copyFrom = true;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TGifFrameInfo> frame = newFrame();
    if (copyFrom) frame->Assign(*source);
    if (index < 0)
      GifFrames.push_back(std::move(frame));
    else
      GifFrames.insert(GifFrames.begin() + index, std::move(frame));
    // Stops once the count reaches kMaxGifFrames, returning false with the frames made so far
    // kept.
    if (GetFrameCount() >= kMaxGifFrames) return false;
  }
  return true;
}

void TGifFrameNode::PrepareCanvas(const TBitmap& canvas) {
  const int w = canvas.width(), h = canvas.height();
  ShapeGeometry().OffsetX = w / 2;
  ShapeGeometry().OffsetY = w / 2;
  // Work bitmaps are resized only when the canvas size differs, so unchanged sizes cost nothing
  // per frame.
  if (WorkBitmapA.width() != w || WorkBitmapA.height() != h) WorkBitmapA.setSize(w, h);
  if (WorkBitmapB.width() != w || WorkBitmapB.height() != h) WorkBitmapB.setSize(w, h);
}

void TGifFrameNode::PrepareFrames() {
  if (Project && Project->FPS > 0)
    for (auto& f : GifFrames) f->SetFormat(Project->Width, Project->Height, f->Delay);
  TMasterNode::PrepareFrames();
}

bool TGifFrameNode::DrawFrameAt(TBitmap& target, Extended local) {
  Extended end = 0;
  for (auto& f : GifFrames) {
    end += f->Delay;
    // A time on a boundary belongs to the earlier frame: with delays 0.4 and 0.4, 0.4 draws frame
    // 0, 0.5 draws frame 1, and past 0.8 nothing is drawn.
    if (local <= end) {
      f->Draw(target);
      return true;
    }
  }
  return false;
}

bool TGifFrameNode::DrawAt(TBitmap& canvas, Extended t) {
  PrepareCanvas(canvas);
  DrawFrameAt(canvas, localTime(t));
  return TMasterNode::DrawAt(canvas, t);
}

bool TGifFrameNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (wantVideo && bitmap) {
    PrepareCanvas(*bitmap);
    DrawFrameAt(*bitmap, localTime(t));
  }
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

void TGifFrameNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteInteger(GetFrameCount());
  for (auto& f : GifFrames) f->WriteData(writer);
}

void TGifFrameNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  const int32_t n = reader.ReadInteger();
  if (n > kMaxGifFrames)
    throw EReadError(
        QStringLiteral("A GIF frame node holds more than %1 frames").arg(kMaxGifFrames));
  // The count is checked against the fewest bytes a frame can take before any frame is made.
  reader.CheckCount(n, kFrameBytes);
  std::vector<std::unique_ptr<TGifFrameInfo>> frames;
  for (int32_t i = 0; i < n; ++i) {
    frames.push_back(newFrame());
    frames.back()->ReadData(reader);
  }
  // Frames are read into a separate list, so a read error leaves GifFrames as it was; a count of 0
  // still gives one frame.
  if (frames.empty()) frames.push_back(newFrame());
  GifFrames = std::move(frames);
}

}  // namespace kv
