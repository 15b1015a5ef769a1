/*
 * Draws still pictures over video frames. Free helpers place a picture centred on a point, clip it
 * to the frame row by row, and copy it plainly, keyed on a colour, or blended by a weight; others
 * grey a pixel or rotate a bitmap. TOverlay::Draw asks PictureAt for a picture, fetches the
 * parameters, passes the picture through SourcePicture so the bridge's children draw on a private
 * copy, then hands it to the subclass's DrawPicture. The still, transparent, focus and rotating
 * overlays differ only in those two methods and share TBitmapOverlay's SetFileName, which loads
 * the file into the work bitmap.
 */
#include "effects/MyOverlays.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "effects/FrameKernels.h"
#include "media/MyCommonParams.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"

namespace kv {

namespace {

// Turns degrees into radians in RotateBitmap.
constexpr Extended kPi = 3.141592653589793238462643383279502884L;

// (b + g + r) div 3 for every sum of three bytes.
const std::array<uint8_t, 766>& greyOfSum() {
  // 766 entries cover every sum from 0 to 3 x 255 = 765; built on the first call, e.g. sum 200 +
  // 100 + 50 = 350 gives 116.
  static const std::array<uint8_t, 766> table = [] {
    std::array<uint8_t, 766> t{};
    for (int i = 0; i < 766; ++i) t[size_t(i)] = uint8_t(i / 3);
    return t;
  }();
  return table;
}

// Calls row(target row, source row, source column offset, target column offset, count) for every
// row segment of src that lands on dest when src's top-left corner is at p, visiting at most
// maxColumns source columns per row.
template <typename Row>
void forEachPlacedRow(TBitmap& dest, const QPoint& p, const TBitmap& src, int32_t maxColumns,
                      Row&& row) {
  if (dest.empty() || src.empty()) return;
  // A negative maxColumns gives zero columns, so nothing is copied.
  const int64_t cols = std::min<int64_t>(src.width(), std::max(maxColumns, 0));
  // Worked clipping: src 10 wide at p.x = -3 on a dest 8 wide gives x0 = 3 and x1 = min(10, 11) =
  // 10, so source columns 3..9 land on dest columns 0..6; 64-bit sums keep positions near the int
  // limits from overflowing.
  const int64_t x0 = std::max<int64_t>(0, -int64_t(p.x()));
  const int64_t x1 = std::min<int64_t>(cols, int64_t(dest.width()) - p.x());
  const int64_t y0 = std::max<int64_t>(0, -int64_t(p.y()));
  const int64_t y1 = std::min<int64_t>(src.height(), int64_t(dest.height()) - p.y());
  // No overlap at all, e.g. a picture placed wholly left of or below the frame.
  if (x0 >= x1 || y0 >= y1) return;
  for (int64_t y = y0; y < y1; ++y)
    row(dest.scanLine(int(p.y() + y)) + (p.x() + x0) * 3, src.scanLine(int(y)) + x0 * 3,
        int(x1 - x0));
}

// Compares the three B, G, R bytes of two pixels.
inline bool samePixel(const uint8_t* a, const uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Placement and copies

QPoint PlacePicture(const QPoint& centre, int32_t width, int32_t height) {
  // Integer halves: a 5 x 5 picture centred on (10, 10) starts at (8, 8), so an odd size puts its
  // extra pixel right and below.
  return QPoint(centre.x() - width / 2, centre.y() - height / 2);
}

// A null key copies each clipped row segment with one memcpy; otherwise pixels are tested one by
// one.
void KeyedCopy(TBitmap& dest, const QPoint& p, const TBitmap& src, const uint8_t* key,
               int32_t maxColumns) {
  forEachPlacedRow(dest, p, src, maxColumns, [key](uint8_t* d, const uint8_t* s, int n) {
    if (!key) {
      std::memcpy(d, s, size_t(n) * 3);
      return;
    }
    for (int x = 0; x < n; ++x, d += 3, s += 3)
      if (!samePixel(s, key)) std::memcpy(d, s, 3);
  });
}

void BlendCopy(TBitmap& dest, const QPoint& p, const TBitmap& src, int32_t weight,
               const uint8_t* key, int32_t maxColumns) {
  // Within 0..10000 the largest sum, 255 x 10000, still fits in int32.
  weight = std::clamp(weight, 0, 10000);
  // The two products of every byte value, so a byte costs two look-ups and one division.
  std::array<int32_t, 256> mine{}, theirs{};
  // Example: weight 2500, src byte 200, dest byte 100 gives (500000 + 750000) / 10000 = 125.
  for (int v = 0; v < 256; ++v) {
    mine[size_t(v)] = v * weight;
    theirs[size_t(v)] = v * (10000 - weight);
  }
  forEachPlacedRow(dest, p, src, maxColumns, [&](uint8_t* d, const uint8_t* s, int n) {
    for (int x = 0; x < n; ++x, d += 3, s += 3) {
      // Key-coloured source pixels leave the dest pixel untouched rather than blended.
      if (key && samePixel(s, key)) continue;
      for (int i = 0; i < 3; ++i) d[i] = uint8_t((mine[s[i]] + theirs[d[i]]) / 10000);
    }
  });
}

// Level 0 gives 5000, level 0.5 gives 7500; values past -1 or 1 clamp to 0 or 10000.
int32_t BlendWeightOfLevel(Extended level) {
  const Extended w = (level + 1) / 2 * 10000;
  if (!(w > 0)) return 0;  // NaN too
  if (w >= 10000) return 10000;
  return Round(w);
}

// Example: bytes (10, 20, 30) sum to 60, so all three become 20.
void GreyPixel(uint8_t* pixel) {
  const uint8_t g = greyOfSum()[size_t(pixel[0]) + pixel[1] + pixel[2]];
  pixel[0] = pixel[1] = pixel[2] = g;
}

// Works backwards: each result pixel looks up its source pixel, so the turned picture has no
// holes.
void RotateBitmap(const TBitmap& source, TColor fillColor, Extended angle, TBitmap& result) {
  const int w = source.width(), h = source.height();
  // The result takes the source's size even when the source is empty.
  result.setSize(w, h);
  if (source.empty()) return;
  const int cx = w / 2, cy = h / 2;
  const Extended t = angle * kPi / 180;
  const Extended s = sinl(t), c = cosl(t);
  uint8_t fill[3];
  ColorToBGR(fillColor, fill);
  for (int y = 0; y < h; ++y) {
    uint8_t* d = result.scanLine(y);
    // Doubled coordinates, 2 x (offset) + 1, keep pixel centres on odd integers so the turn needs
    // no fractions until rounding.
    const Extended dy = Extended(y - cy) * 2 + 1;
    for (int x = 0; x < w; ++x, d += 3) {
      const Extended dx = Extended(x - cx) * 2 + 1;
      // At angle 0 this returns x itself: with w = 4, x = 0, cx = 2, dx = -3 and (-3 - 1) / 2 + 2
      // = 0; at 180 degrees x maps to 2cx - x - 1, a mirror.
      const int64_t sx = (Round64(dx * c - dy * s) - 1) / 2 + cx;
      const int64_t sy = (Round64(dx * s + dy * c) - 1) / 2 + cy;
      if (sx >= 0 && sx < w && sy >= 0 && sy < h)
        std::memcpy(d, source.scanLine(int(sy)) + sx * 3, 3);
      else
        std::memcpy(d, fill, 3);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Picture files

PictureKind PictureKindOfFile(const QString& fileName) {
  // suffix() is the text after the last dot, lowered so "a.JPG" counts as JPEG.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
    return PictureKind::Jpeg;
  if (ext == QLatin1String("gif")) return PictureKind::Gif;
  return PictureKind::Bmp;
}

bool LoadOverlayPicture(const QString& fileName, PictureKind kind, TBitmap& bitmap) {
  // A directory or missing path fails here before loadPicture is asked.
  if (!QFileInfo(fileName).isFile()) return false;
  QString error;
  // Only Failed falls through to the throw, carrying the text loadPicture put in error.
  switch (loadPicture(fileName, kind, bitmap, error)) {
    case PictureResult::Loaded:
      return true;
    case PictureResult::Empty:
      return false;
    case PictureResult::Failed:
      break;
  }
  throw EInvalidGraphic(error);
}

// ---------------------------------------------------------------------------------------------
// TOverlay

TOverlay::TOverlay(TAddOnBridge* bridge) : TCustomOverlay(bridge) {}

void TOverlay::GetSourceFrame() {}

bool TOverlay::Draw(int32_t frameIndex, int32_t, Extended time, Extended) {
  // The picture is asked for before the parameters, so an overlay with no picture never queries
  // them.
  const TBitmap* shown = PictureAt(time);
  if (!shown) return true;
  TAddOnParams params;
  // A failed parameter query or a missing frame still reports success, leaving the frame
  // unchanged.
  if (!GetParams(params) || !Frame) return true;
  DrawPicture(SourcePicture(*shown), params, frameIndex);
  return true;
}

// A bare TOverlay therefore never draws.
const TBitmap* TOverlay::PictureAt(Extended) {
  return nullptr;
}

void TOverlay::DrawPicture(const TBitmap&, const TAddOnParams&, int32_t) {}

// Keyed overlays read the first pixel of the picture, which this guard guarantees exists.
const TBitmap* TOverlay::ShownPictureWithPixels() {
  const TBitmap& picture = ShownPicture();
  return picture.empty() ? nullptr : &picture;
}

// Each call overwrites childFrame_ with a fresh copy, so whatever the children drew never reaches
// the loaded picture; the returned reference is that member.
const TBitmap& TOverlay::SourcePicture(const TBitmap& picture) {
  if (!Bridge || !Bridge->OnSourceFrame) return picture;
  childFrame_.assign(picture);
  Bridge->OnSourceFrame(&childFrame_, CurrentTime);
  return childFrame_;
}

// Unlike SourcePicture, the children draw straight onto the given bitmap.
void TOverlay::RenderChildrenOnto(TBitmap& bitmap) {
  if (Bridge && Bridge->OnSourceFrame) Bridge->OnSourceFrame(&bitmap, CurrentTime);
}

// Without a bridge WorkBitmap and ShownPicture are the same ownBitmap_.
TBitmap& TOverlay::WorkBitmap() {
  return Bridge ? Bridge->WorkBitmap : ownBitmap_;
}

TBitmap& TOverlay::ShownPicture() {
  return Bridge ? *Bridge->GetBitmap() : ownBitmap_;
}

// Reports on WorkBitmap, not on ShownPicture.
bool TOverlay::PictureInfo(QStringList& lines, const QString& caption, const QString& unknown,
                           const QString& notLoaded) {
  lines.clear();
  const TBitmap& picture = WorkBitmap();
  if (!picture.empty()) {
    lines << caption << QStringLiteral("Width:  %1").arg(picture.width())
          << QStringLiteral("Height: %1").arg(picture.height());
    return true;
  }
  // A named file with no picture means it could not be read; no name means nothing was chosen yet.
  lines << (FileName.isEmpty() ? notLoaded : unknown);
  return false;
}

// ---------------------------------------------------------------------------------------------
// TBitmapOverlay

TBitmapOverlay::TBitmapOverlay(TAddOnBridge* bridge) : TOverlay(bridge) {
  SourceKind = 1;
  DeclareParam(pkPosition, QString());
  UsesPicture = true;
}

void TBitmapOverlay::SetFileName(const QString& fileName) {
  TCustomOverlay::SetFileName(fileName);
  // The name is stored before loading, so it stays set even if LoadOverlayPicture throws; a false
  // return is ignored.
  LoadOverlayPicture(fileName, PictureKindOfFile(fileName), WorkBitmap());
}

// May return an empty picture; KeyedCopy then returns at once, as empty sources copy nothing.
const TBitmap* TBitmapOverlay::PictureAt(Extended) {
  return &ShownPicture();
}

// A null key copies every pixel, so the whole rectangle shows.
void TBitmapOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t) {
  KeyedCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
            nullptr);
}

bool TBitmapOverlay::GetInfo(QStringList& lines) {
  return PictureInfo(lines, QStringLiteral("Still image"),
                     QStringLiteral("Image format is unknown."),
                     QStringLiteral("Image is not yet loaded."));
}

// ---------------------------------------------------------------------------------------------
// TOpaqueBitmapOverlay

const TBitmap* TOpaqueBitmapOverlay::PictureAt(Extended) {
  return ShownPictureWithPixels();
}

void TOpaqueBitmapOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params,
                                       int32_t) {
  uint8_t key[3];
  // The key comes from the picture after the children drew on it, not from the file as loaded.
  std::memcpy(key, picture.scanLine(0), 3);
  KeyedCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
            key);
}

// ---------------------------------------------------------------------------------------------
// TFocusOverlay

TFocusOverlay::TFocusOverlay(TAddOnBridge* bridge) : TBitmapOverlay(bridge) {
  DeclareParam(pkPick, QStringLiteral("Color as opaque"));
}

const TBitmap* TFocusOverlay::PictureAt(Extended) {
  return ShownPictureWithPixels();
}

void TFocusOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t) {
  const int w = picture.width(), h = picture.height();
  const QPoint p = PlacePicture(CenterOf(params), w, h);
  uint8_t key[3], pick[3];
  std::memcpy(key, picture.scanLine(0), 3);
  ColorToBGR(params.Color, pick);

  // Everything but the picture's inside turns grey; its first column and row count as outside.
  const int64_t left = p.x(), top = p.y(), right = int64_t(p.x()) + w, bottom = int64_t(p.y()) + h;
  const auto& grey = greyOfSum();
  for (int y = 0; y < Frame->height(); ++y) {
    uint8_t* d = Frame->scanLine(y);
    const bool rowInside = y > top && y < bottom;
    for (int x = 0; x < Frame->width(); ++x, d += 3) {
      if (rowInside && x > left && x < right) continue;
      d[0] = d[1] = d[2] = grey[size_t(d[0]) + d[1] + d[2]];
    }
  }
  // The picture over it: key-coloured pixels show the frame, pick-coloured ones grey it.
  forEachPlacedRow(*Frame, p, picture, INT32_MAX, [&](uint8_t* d, const uint8_t* s, int n) {
    for (int x = 0; x < n; ++x, d += 3, s += 3) {
      if (samePixel(s, key)) continue;
      if (samePixel(s, pick))
        GreyPixel(d);
      else
        std::memcpy(d, s, 3);
    }
  });
}

// ---------------------------------------------------------------------------------------------
// TRotateOverlay

TRotateOverlay::TRotateOverlay(TAddOnBridge* bridge) : TBitmapOverlay(bridge) {
  Busy = false;
  DeclareParam(pkPick, QStringLiteral("Color as opaque"));
  DeclareParam(pkLevel, QStringLiteral("Rotation speed"));
  DeclareParam(pkSize, QStringLiteral("Bitmap sizing"));
  DeclareParam(pkPosition, QString());
}

bool TRotateOverlay::Draw(int32_t frameIndex, int32_t sourceFrame, Extended time,
                          Extended frameRate) {
  // A Draw reached while another runs returns at once without drawing.
  if (Busy) return true;
  Busy = true;
  // Clears Busy on both normal return and exception.
  ScopeExit notBusy([this] { Busy = false; });
  return TBitmapOverlay::Draw(frameIndex, sourceFrame, time, frameRate);
}

const TBitmap* TRotateOverlay::PictureAt(Extended) {
  return ShownPictureWithPixels();
}

void TRotateOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t) {
  // Size 0 halves the width, 1 keeps it: a 200-wide picture at Size 0 becomes 100.
  int32_t w = Round(picture.width() * (params.Size + 1) / 2);
  // Keeps the aspect: 200 x 120 scaled to 100 wide becomes 60 high; a zero-width picture gives 0,
  // raised to 1 below.
  int32_t h = picture.width() == 0 ? 0 : Round(Extended(picture.height()) * w / picture.width());
  w = std::max(w, 1);
  h = std::max(h, 1);
  scaled_.setSize(w, h);
  stretchDraw(scaled_, 0, 0, w, h, picture, columnMap_);
  const QPoint p = PlacePicture(CenterOf(params), w, h);
  // Level 0.5 turns by -90 degrees; levels -1..1 span a half turn either way.
  RotateBitmap(scaled_, params.Color, -params.Level * 180, rotated_);
  uint8_t key[3];
  // The same colour fills the corners the turn leaves uncovered and is the key, so those corners
  // drop out of the copy, as do picture pixels of that colour.
  ColorToBGR(params.Color, key);
  KeyedCopy(*Frame, p, rotated_, key);
}

}  // namespace kv
