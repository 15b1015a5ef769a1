/*
 * Renders the two clips that need no movie file: a blank of solid colour and a folder of still
 * pictures played at a picture rate. The picture clip lists the folder into Pictures and raises
 * the cache's list generation, so a cached picture or keyed frame from an older list is redone.
 * Each frame turns the node's time into a source time, then into a picture index. LoadPicture
 * keeps only the last decoded picture, and a keyed sequence goes on from its last composed frame
 * while playing forward. Both clips hand the sink a silent block when sound is wanted, then render
 * their children.
 */
#include "project/MyClipNode.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "effects/FrameKernels.h"
#include "effects/MyOverlays.h"
#include "media/MyCommonParams.h"
#include "platform/Numbers.h"
#include "platform/Pictures.h"

namespace kv {

namespace {
// The first file version whose picture clips store the keyed-sequence fields.
constexpr int32_t kKeyedSequenceVersion = 2004004;
}  // namespace

TBlankNode::TBlankNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode) {
  Kind = nkBlank;
  // A blank has no source to take a length from, so it starts one second long by its user length.
  UseNaturalDuration = false;
  UserDuration = 1.0;
}

bool TBlankNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  if (wantVideo && bitmap) bitmap->fill(BackColor);
  if (AudioSink && wantAudio && GetRenderFPS() != 0) {
    std::vector<uint8_t> data;
    SilentFrameBlock(data, t);
    SendSound(std::move(data), false);
  }
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TBlankNode::DrawAt(TBitmap& canvas, Extended t) {
  canvas.fill(BackColor);
  return TMasterNode::DrawAt(canvas, t);
}

void TBlankNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteInteger(int32_t(BackColor));
}

void TBlankNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  BackColor = TColor(reader.ReadInteger());
}

// ---- TClipNode

struct TClipNode::Cache {
  // The last picture decoded, by its place in the list and the list it belongs to.
  int32_t index = -1;
  // Both stamps are checked against listGeneration, which starts at 1. A fresh cache's zero stamps
  // never match, and an equal index from an older list is not reused.
  uint64_t list = 0;
  bool loaded = false;
  TBitmap picture;
  // The keyed frame composed from pictures 0 .. keyedIndex, of the size it was made for.
  int32_t keyedIndex = -1;
  uint64_t keyedList = 0;
  TBitmap keyed;
  std::vector<int32_t> columnMap;
  uint64_t listGeneration = 1;  // raised whenever the list is made again
};

namespace {

// The kind of picture a file name ends in; false for any other name.
bool pictureKindOf(const QString& name, PictureKind& kind) {
  // The extension keeps its dot and is lowered: "photo.JPG" gives ".jpg" and so Jpeg, while a name
  // without a dot gives false.
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  if (dot < 0) return false;
  const QString ext = name.mid(dot).toLower();
  if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) {
    kind = PictureKind::Jpeg;
  } else if (ext == QLatin1String(".bmp")) {
    kind = PictureKind::Bmp;
  } else if (ext == QLatin1String(".gif")) {
    kind = PictureKind::Gif;
  } else {
    return false;
  }
  return true;
}

// Copies the pixels of picture that differ from its bottom-left pixel onto target at (0, 0),
// unscaled and clipped.
void layKeyed(const TBitmap& picture, TBitmap& target) {
  if (picture.empty()) return;
  // The key is the first pixel of the last scan line. Pixels are compared three bytes at a time,
  // so the pictures are taken as 3 bytes a pixel.
  const uint8_t* key = picture.scanLine(picture.height() - 1);
  // Clipped to the smaller of the two: a 400 x 300 picture on a 320 x 240 target copies only its
  // top-left 320 x 240.
  const int h = std::min(picture.height(), target.height());
  const int w = std::min(picture.width(), target.width());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = picture.scanLine(y);
    uint8_t* d = target.scanLine(y);
    for (int x = 0; x < w * 3; x += 3)
      if (s[x] != key[0] || s[x + 1] != key[1] || s[x + 2] != key[2]) {
        d[x] = s[x];
        d[x + 1] = s[x + 1];
        d[x + 2] = s[x + 2];
      }
  }
}

}  // namespace

TClipNode::TClipNode(TProjectNode* project, const QString& name, TTreeNode* treeNode)
    : TMasterNode(project, name, treeNode), cache_(std::make_unique<Cache>()) {
  Kind = nkClip;
  UseNaturalDuration = false;
  UserDuration = 1.0;
}

TClipNode::~TClipNode() = default;

void TClipNode::SetPictureSource(const QString& path) {
  PictureFolder = path;
  ScanPictures();
  _CalcDuration();
}

bool TClipNode::ScanPictures() {
  Pictures.clear();
  // Any cached picture or keyed frame from the old list stops matching, even when the new list is
  // empty.
  ++cache_->listGeneration;
  const QString folder = NormalizePath(PictureFolder);
  if (folder.isEmpty()) return true;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
  for (const QFileInfo& file : files) {
    PictureKind kind;
    if (pictureKindOf(file.fileName(), kind)) Pictures.append(file.fileName());
  }
  // The order ignores case, and ties are broken by case, so "A.jpg" and "a.jpg" keep a fixed
  // order.
  std::sort(Pictures.begin(), Pictures.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return true;
}

QString TClipNode::PicturePath(int32_t index) const {
  // An index outside the list gives an empty name (QList::value), so the folder path alone.
  return NormalizePath(PictureFolder) + Pictures.value(index);
}

QString TClipNode::RefusedPictures() const {
  QString first;
  int32_t refused = 0;
  TBitmap picture;
  for (int32_t i = 0; i < GetPictureCount(); ++i) {
    PictureKind kind;
    if (!pictureKindOf(Pictures[i], kind)) continue;
    QString why;
    const PictureResult result = loadPicture(PicturePath(i), kind, picture, why);
    if (result == PictureResult::Loaded) continue;
    ++refused;
    if (!first.isEmpty()) continue;
    // A GIF that loads as Empty gets this reason in place of whatever the loader gave.
    if (result == PictureResult::Empty) why = QStringLiteral("the GIF file holds no picture");
    // The picture's own reason comes after its name.
    const QString named = Pictures[i] + QStringLiteral(": ");
    // The reason "a.gif: bad header." becomes "bad header"; the message then adds its own full
    // stop.
    if (why.startsWith(named)) why = why.mid(named.size());
    while (why.endsWith(QLatin1Char('.'))) why.chop(1);
    first = QStringLiteral("Can not show ") + PicturePath(i) + QStringLiteral(": ") + why +
            QStringLiteral(".");
  }
  // The count is added only when more than one picture fails; a single failure is told by its
  // message alone.
  if (refused > 1)
    first += QStringLiteral(" %1 of the %2 pictures in %3 can not be shown.")
                 .arg(refused)
                 .arg(GetPictureCount())
                 .arg(NormalizePath(PictureFolder));
  return first;
}

void TClipNode::_CalcDuration() {
  NaturalDuration = 1.0;
  // For example, 50 pictures at 25 per second give 2 s, and the user length is set to that.
  // Without a rate the length is 1 s and the user length is kept.
  if (SourceFPS > 0) {
    NaturalDuration = GetPictureCount() / SourceFPS;
    UserDuration = NaturalDuration;
  }
  TMasterNode::_CalcDuration();
}

Extended TClipNode::GetNaturalDuration() {
  return SourceFPS != 0 ? GetPictureCount() / SourceFPS : 1.0L;
}

void TClipNode::SetSourceFPS(Extended fps) {
  // The length is worked out again even when the rate is refused.
  if (fps > 0) SourceFPS = fps;
  _CalcDuration();
}

int32_t TClipNode::GetSourceWidth() {
  // Loading picture 0 replaces whatever picture the cache held.
  return !Pictures.isEmpty() && LoadPicture(0) ? cache_->picture.width() : 320;
}

int32_t TClipNode::GetSourceHeight() {
  return !Pictures.isEmpty() && LoadPicture(0) ? cache_->picture.height() : 240;
}

int32_t TClipNode::PictureIndexAt(Extended t) const {
  // For 10 pictures at 25 per second: t = 0.2 gives index 5, and t = 2 gives 50, held at 9. With
  // no pictures the result is -1, so callers check for an empty list first.
  const Extended last = GetPictureCount() - 1;
  Extended i = SourceFPS * t;
  if (!(i > 0)) i = 0;  // NaN too
  if (i > last) i = last;
  return Round(i);
}

bool TClipNode::LoadPicture(int32_t index) {
  Cache& c = *cache_;
  // A repeated request returns the earlier outcome, a failure too, without reading the file again.
  if (c.index == index && c.list == c.listGeneration) return c.loaded;
  c.index = index;
  c.list = c.listGeneration;
  // The stamp is set before the read, so a failed read is remembered as failed.
  c.loaded = false;
  PictureKind kind;
  if (index < 0 || index >= GetPictureCount() || !pictureKindOf(Pictures[index], kind))
    return false;
  try {
    c.loaded = LoadOverlayPicture(PicturePath(index), kind, c.picture);
  } catch (const EInvalidGraphic&) {
    c.loaded = false;
  }
  return c.loaded;
}

bool TClipNode::DrawPicture(TBitmap& target, Extended t) {
  if (Pictures.isEmpty()) return false;
  if (LoadPicture(PictureIndexAt(t))) {
    stretchDraw(target, 0, 0, target.width(), target.height(), cache_->picture, cache_->columnMap);
    return true;
  }
  // An unreadable picture leaves a black frame and not the previous picture.
  target.fill(clBlack);
  return false;
}

bool TClipNode::DrawKeyed(TBitmap& target, Extended t) {
  if (Pictures.isEmpty()) return false;
  Cache& c = *cache_;
  const int32_t i = PictureIndexAt(t);
  TBitmap& keyed = c.keyed;
  // Pictures 0 .. i, going on from the frame made last when that is on the way.
  int32_t next = 0;
  // Played up to 4 and now at 7, only pictures 5 to 7 are laid. A seek back to 3, a new list or a
  // new frame size builds again from 0. At the same index the loop is skipped and the composed
  // frame reused.
  if (c.keyedList == c.listGeneration && c.keyedIndex >= 0 && c.keyedIndex <= i &&
      keyed.width() == target.width() && keyed.height() == target.height())
    next = c.keyedIndex + 1;
  c.keyedList = c.listGeneration;
  keyed.setSize(target.width(), target.height());
  for (int32_t k = next; k <= i; ++k) {
    c.keyedIndex = k;
    if (!LoadPicture(k)) {
      // A picture that can not be read blackens the whole composition, and the later pictures are
      // laid over the black.
      keyed.fill(clBlack);
      continue;
    }
    // The first picture covers the whole frame before it is laid over it like the others.
    if (k == 0) stretchDraw(keyed, 0, 0, keyed.width(), keyed.height(), c.picture, c.columnMap);
    layKeyed(c.picture, keyed);
  }
  target.assign(keyed);
  // The result tells only whether picture i itself can be read; it is usually still in the cache
  // from the loop.
  return LoadPicture(i);
}

bool TClipNode::DrawSource(TBitmap& target, Extended t) {
  return KeyedSequence ? DrawKeyed(target, t) : DrawPicture(target, t);
}

bool TClipNode::RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) {
  // In point 2, start 10 and t 11.5 give source time 3.5; times before the start are held at 0.
  Extended src = GetInPoint() + (t - GetStart());
  if (src < 0) src = 0;
  if (AudioSink && wantAudio && GetRenderFPS() != 0) {
    std::vector<uint8_t> data;
    SilentFrameBlock(data, t);
    SendSound(std::move(data), true);
  }
  // A picture that fails ends the frame here, so the children are not rendered.
  if (wantVideo && bitmap && !DrawSource(*bitmap, src)) return false;
  return TMasterNode::RenderFrame(bitmap, wantAudio, t, wantVideo);
}

bool TClipNode::DrawAt(TBitmap& canvas, Extended t) {
  Extended src = GetInPoint() + (t - GetStart());
  if (src < 0) src = 0;
  const bool drawn = DrawSource(canvas, src);
  // The children are drawn even when the picture failed, but the result then is false.
  return TMasterNode::DrawAt(canvas, t) && drawn;
}

void TClipNode::WriteData(TWriter& writer) {
  TMasterNode::WriteData(writer);
  writer.WriteString(PictureFolder);
  writer.WriteFloat(SourceFPS);
  writer.WriteBoolean(KeyedSequence);
  for (uint8_t b : KeyColor) WriteByteChar(writer, b);
}

void TClipNode::ReadData(TNodeReader& reader) {
  TMasterNode::ReadData(reader);
  PictureFolder = reader.ReadString();
  SourceFPS = reader.ReadSeconds();
  // Older files end the record after the rate, so KeyedSequence and KeyColor keep their defaults.
  if (reader.FileVersion >= kKeyedSequenceVersion) {
    KeyedSequence = reader.ReadBoolean();
    for (uint8_t& b : KeyColor) b = reader.ReadByteChar();
  }
  // With a rate above 0 this sets the user length to the picture count's length.
  SetPictureSource(PictureFolder);
  // Said once with the project's other problems, not by a black frame alone.
  const QString refused = RefusedPictures();
  if (!refused.isEmpty()) MissingFiles().append(refused);
}

}  // namespace kv
