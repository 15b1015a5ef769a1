/*
 * Draws, hit-tests and streams a tree of shapes defined by dots, onto bitmaps of three bytes per
 * pixel. Each TDotShape owns its dots and its children. ToPixel maps every dot through the one
 * shared ShapeGeometry, and each Draw override paints a single shape, either with a QPainter that
 * does not antialias or with the box and ellipse rasterisers below. TMetaDataNode::Compose walks
 * the root's children in order: it draws each onto a work bitmap filled with the key colour,
 * casting the child's shadow first when it has one, and copies the pixels that are not key colour
 * to the target. HitShape and HitSegment draw onto the tree's Scratch bitmap, so a shape without
 * one gives no hit of its own. The stream holds a signature, a version, then the recursive record
 * that readRecord reads back with checks on sizes and on depth.
 */
#include "project/MyDotShape.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <limits>

#include "media/ErrorReport.h"
#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

// Coordinates beyond this many pixels mean nothing on any bitmap; they are held there so that
// rounding can not overflow.
constexpr Extended kMaxPixel = 1e9L;
// Pens wider than this draw as this.
constexpr int32_t kMaxPenWidth = 1024;
// Shape trees nested deeper than this are refused when read.
constexpr int kMaxShapeDepth = 64;
// The fewest bytes a dot and a child record take in a stream.
constexpr int kDotBytes = 3 * 11 + 2;
constexpr int kChildBytes = 40;
// Coordinates a stream may hold.
constexpr Extended kMaxCoordinate = 1e9L;

// Rejects a negative count, or one whose records could not fit in the bytes that remain, before
// anything is allocated. The product is taken in 64 bits so that a count near the int32 limit
// cannot overflow. For example, 10 dots need at least 350 bytes remaining.
void checkCount(TReader& reader, int32_t n, int minBytes) {
  if (n < 0 || int64_t(n) * minBytes > reader.Remaining()) throw EReadError(kStreamReadError);
}

// Only X and Y pass through here. A NaN, an infinity or a magnitude over 1e9 makes the record
// invalid.
Extended readCoordinate(TReader& reader) {
  const Extended v = reader.ReadFloat();
  if (!std::isfinite(v) || std::fabs(v) > kMaxCoordinate) throw EReadError(kInvalidPropertyValue);
  return v;
}

// The field order X, Y, Z, Tag is part of the stream format and must match readDot.
void writeDot(TWriter& writer, const TDot& d) {
  writer.WriteFloat(d.X);
  writer.WriteFloat(d.Y);
  writer.WriteFloat(d.Z);
  writer.WriteInteger(d.Tag);
}

// X and Y are checked by readCoordinate; Z and Tag are taken as they are stored.
void readDot(TReader& reader, TDot& d) {
  d.X = readCoordinate(reader);
  d.Y = readCoordinate(reader);
  d.Z = reader.ReadFloat();
  d.Tag = reader.ReadInteger();
}

// The width the rasterisers use. Zero and negative widths count as 1, so -5 gives 1, and 5000
// gives 1024.
int32_t penWidth(int32_t width) {
  return std::clamp(width, 1, kMaxPenWidth);
}

// Negative widths also fall into the one-pixel case, because the test is width <= 1.
QPen pen(TColor color, int32_t width, Qt::PenStyle style = Qt::SolidLine) {
  // Width 0 and 1 both give the one-pixel pen; wider pens end and join round.
  QPen p(TCanvas::toQColor(color), width <= 1 ? 0 : std::min(width, kMaxPenWidth), style,
         Qt::RoundCap, Qt::RoundJoin);
  return p;
}

// The bounds are compared in 64 bits, so marker coordinates such as p.x() + 4 are clipped without
// wrapping.
void setPixelClipped(TBitmap& b, int64_t x, int64_t y, TColor c) {
  if (x >= 0 && y >= 0 && x < b.width() && y < b.height()) b.setPixel(int(x), int(y), c);
}

// A box [left, right) x [top, bottom) filled with brush and outlined with a pen of the given
// width centred on the box's outermost pixels.
void drawBox(TBitmap& target, int64_t left, int64_t top, int64_t right, int64_t bottom,
             TColor penColor, TColor brush, int32_t width) {
  // An empty or inverted box draws nothing; box() gives right == left when both dots land in the
  // same column.
  if (right <= left || bottom <= top) return;
  const int64_t p = penWidth(width);
  // For p = 3, half = 1: the left pen covers left-1 .. left+1 and the right pen covers right-2 ..
  // right, centred on the box's outer pixels. For p = 1 the pen is just those outer pixels.
  const int64_t half = p / 2;
  // The pen covers [outer, inner) on each side.
  const int64_t ol = left - half, ot = top - half;
  const int64_t orr = right + (p - 1 - half), ob = bottom + (p - 1 - half);
  const int64_t il = left + (p - half), it = top + (p - half);
  const int64_t ir = right - 1 - half, ib = bottom - 1 - half;
  // Only the outer rectangle, clipped to the bitmap, is visited, so a huge box costs only its
  // visible area.
  const int64_t y0 = std::max<int64_t>(ot, 0), y1 = std::min<int64_t>(ob, target.height());
  const int64_t x0 = std::max<int64_t>(ol, 0), x1 = std::min<int64_t>(orr, target.width());
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = target.scanLine(int(y));
    // A pixel takes the brush only inside the pen's inner rectangle in both directions; when the
    // box is narrower than the two pens together, every pixel takes the pen.
    const bool innerRow = y >= it && y < ib;
    for (int64_t x = x0; x < x1; ++x) {
      const TColor c = innerRow && x >= il && x < ir ? brush : penColor;
      // Each pixel is three bytes in blue, green, red order, the same layout IsKeyColor reads.
      uint8_t* px = row + x * 3;
      px[0] = GetBValue(c);
      px[1] = GetGValue(c);
      px[2] = GetRValue(c);
    }
  }
}

// Whether the centre of pixel (x, y) lies in the ellipse of centre (cx, cy) and radii (a, b).
bool inEllipse(int64_t x, int64_t y, double cx, double cy, double a, double b) {
  // A zero or negative radius contains no pixel. This is also the case for the inner ellipse of a
  // pen thicker than the shape.
  if (a <= 0 || b <= 0) return false;
  // Pixel centres lie at x + 0.5. With cx = 2 and a = 2, pixel 3 gives dx = (3.5 - 2) / 2 = 0.75,
  // which is inside.
  const double dx = (double(x) + 0.5 - cx) / a, dy = (double(y) + 0.5 - cy) / b;
  return dx * dx + dy * dy <= 1.0;
}

// An ellipse in the box [left, right) x [top, bottom): filled with brush, with a ring of the pen
// along its edge (one pixel for widths 0 and 1, otherwise centred on the edge).
void drawEllipse(TBitmap& target, int64_t left, int64_t top, int64_t right, int64_t bottom,
                 TColor penColor, TColor brush, int32_t width) {
  if (right <= left || bottom <= top) return;
  // The centre and radii come from the half-open box, so the box [0, 4) gives cx = 2 and a = 2.
  const double cx = (double(left) + double(right)) / 2, cy = (double(top) + double(bottom)) / 2;
  const double a = (double(right) - double(left)) / 2, b = (double(bottom) - double(top)) / 2;
  const int64_t p = penWidth(width);
  // A thick pen reaches grow = p / 2 outside and inside the edge. g rounds grow up so that the
  // scan covers the outer ring: p = 3 gives grow = 1.5 and g = 2.
  const double grow = p <= 1 ? 0 : double(p) / 2;
  const int64_t g = int64_t(std::ceil(grow));
  const int64_t y0 = std::max<int64_t>(top - g, 0),
                y1 = std::min<int64_t>(bottom + g, target.height());
  const int64_t x0 = std::max<int64_t>(left - g, 0),
                x1 = std::min<int64_t>(right + g, target.width());
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      bool inside, edge;
      // With a thin pen, an edge pixel is an inside pixel that has a 4-neighbour outside, which
      // gives a ring one pixel wide.
      if (p <= 1) {
        inside = inEllipse(x, y, cx, cy, a, b);
        edge =
            inside && (!inEllipse(x - 1, y, cx, cy, a, b) || !inEllipse(x + 1, y, cx, cy, a, b) ||
                       !inEllipse(x, y - 1, cx, cy, a, b) || !inEllipse(x, y + 1, cx, cy, a, b));
      } else {
        inside = inEllipse(x, y, cx, cy, a + grow, b + grow);
        // When a or b is below grow, the inner ellipse is empty and the whole shape takes the pen
        // colour.
        edge = inside && !inEllipse(x, y, cx, cy, a - grow, b - grow);
      }
      // Pixels outside the outer ellipse are left as they were.
      if (inside) target.setPixel(int(x), int(y), edge ? penColor : brush);
    }
}

// Each dot goes through ToPixel, so the polygon follows the current shared geometry.
QPolygon pixelsOf(const std::vector<std::unique_ptr<TDot>>& dots) {
  QPolygon points;
  points.reserve(qsizetype(dots.size()));
  for (const auto& d : dots) points << ToPixel(*d);
  return points;
}

// A painter on a bitmap that draws exact pixels.
class BitmapPainter {
 public:
  // A null image leaves the painter inactive; ok() reports this so that callers skip drawing.
  explicit BitmapPainter(TBitmap& b) : image_(b.asImage()) {
    if (!image_.isNull()) {
      painter_.begin(&image_);
      painter_.setRenderHint(QPainter::Antialiasing, false);
    }
  }
  bool ok() const { return painter_.isActive(); }
  QPainter* operator->() { return &painter_; }

 private:
  QImage image_;
  // Declared after image_, so the painter is destroyed, and stops painting, before the image it
  // paints on.
  QPainter painter_;
};

// Maps a stored kind byte to a shape class. skRoot and any unknown value give nullptr, which
// _AddShape reports.
std::unique_ptr<TDotShape> newShape(uint8_t kind, TDotShape* parent) {
  switch (kind) {
    case skPoly:
      return std::make_unique<TDotPoly>(parent);
    case skCircle:
      return std::make_unique<TDotCircle>(parent);
    case skRich:
      return std::make_unique<TDotRich>(parent);
    case skRect:
      return std::make_unique<TDotRect>(parent);
    default:
      return nullptr;
  }
}

}  // namespace

// ---- Geometry and raster helpers

const TFloatRect kEmptyFloatRect = {
    std::numeric_limits<Extended>::max(), std::numeric_limits<Extended>::max(),
    -std::numeric_limits<Extended>::max(), -std::numeric_limits<Extended>::max()};

TFloatPoint FloatPoint(Extended x, Extended y) {
  return TFloatPoint{x, y};
}

TFloatRect FloatRect(Extended left, Extended top, Extended right, Extended bottom) {
  return TFloatRect{left, top, right, bottom};
}

// A function-local static, so ToPixel and every shape share one geometry; changing it moves all
// shapes at once.
TFloatGeometry& ShapeGeometry() {
  static TFloatGeometry geometry;
  return geometry;
}

// For each axis: scale around the origin, clamp to ±1e9 so that the conversion to int64 is
// defined, add the offset, then clamp again to fit an int. With OriginX 10, Zoom 2 and OffsetX 50,
// x = 12.25 gives Round(4.5) + 50 = 54, since halves round to even.
QPoint ToPixel(Extended x, Extended y) {
  const TFloatGeometry& g = ShapeGeometry();
  const auto axis = [](Extended v, Extended origin, Extended zoom, int32_t offset) {
    Extended p = (v - origin) * zoom;
    if (!(p >= -kMaxPixel)) p = -kMaxPixel;  // NaN too
    if (p > kMaxPixel) p = kMaxPixel;
    return int(
        std::clamp<int64_t>(int64_t(Round(p)) + offset, -int64_t(kMaxPixel), int64_t(kMaxPixel)));
  };
  return QPoint(axis(x, g.OriginX, g.Zoom, g.OffsetX), axis(y, g.OriginY, g.Zoom, g.OffsetY));
}

// Because this takes minimums and maximums, a union with kEmptyFloatRect leaves b unchanged, and
// uniting into kEmptyFloatRect yields a.
void UnionFloatRect(const TFloatRect& a, TFloatRect& b) {
  b.Left = std::min(a.Left, b.Left);
  b.Top = std::min(a.Top, b.Top);
  b.Right = std::max(a.Right, b.Right);
  b.Bottom = std::max(a.Bottom, b.Bottom);
}

// Only the overlap of the two sizes is copied; target pixels under key-coloured source pixels keep
// their value.
void CopyNonKey(const TBitmap& source, TBitmap& target) {
  const int w = std::min(source.width(), target.width());
  const int h = std::min(source.height(), target.height());
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.scanLine(y);
    uint8_t* t = target.scanLine(y);
    for (int x = 0; x < w; ++x, s += 3, t += 3)
      if (!IsKeyColor(s)) {
        t[0] = s[0];
        t[1] = s[1];
        t[2] = s[2];
      }
  }
}

void CastShadow(const TBitmap& source, TBitmap& target, const TBitmap& background, Extended level,
                int32_t offset) {
  // Any level beyond 2 already takes every channel to 0.
  if (!(level >= -2)) level = -2;
  if (level > 2) level = 2;
  // d is the amount taken from each channel. Level 0.4 gives Round(51.2) = 51, and a negative
  // level darkens as much as its positive.
  const int d = std::abs(Round(level * 128));
  const int64_t off = offset;
  for (int y = 0; y < source.height(); ++y) {
    const int64_t ty = y + off;
    if (ty < 0 || ty >= target.height()) continue;
    const uint8_t* s = source.scanLine(y);
    uint8_t* trow = target.scanLine(int(ty));
    const bool backgroundRow = ty < background.height();
    for (int x = 0; x < source.width(); ++x) {
      // Only pixels the shape drew cast a shadow. The shadow lands offset pixels right and down,
      // or left and up when the offset is negative.
      if (IsKeyColor(s + x * 3)) continue;
      const int64_t tx = x + off;
      if (tx < 0 || tx >= target.width()) continue;
      uint8_t* t = trow + tx * 3;
      const uint8_t* from = t;
      // Where work still holds the key colour, the pixel darkened is taken from background
      // instead. A shadow over an empty spot therefore becomes darkened background rather than
      // darkened key colour.
      if (IsKeyColor(t) && backgroundRow && tx < background.width())
        from = background.scanLine(int(ty)) + tx * 3;
      for (int c = 0; c < 3; ++c) t[c] = uint8_t(std::max(0, from[c] - d));
    }
  }
}

// ---- TDotShape

TDotShape::TDotShape(TDotShape* parent) : Parent(parent) {}

TDotShape::TDotShape(TDotShape* parent, uint8_t kind, int32_t minDots, int32_t maxDots)
    : Kind(kind), MinDots(minDots), MaxDots(maxDots), Parent(parent) {}

TDotShape::~TDotShape() {
  Clear();
}

// The size is compared in 64 bits. A TDotPoly allows 9999999 dots, circles, rectangles and
// rich-text boxes allow 2, and a shape built with the one-argument constructor allows 0.
TDot* TDotShape::AddDot(Extended x, Extended y) {
  if (int64_t(Dots.size()) >= MaxDots) return nullptr;
  auto d = std::make_unique<TDot>();
  d->X = x;
  d->Y = y;
  Dots.push_back(std::move(d));
  return Dots.back().get();
}

void TDotShape::Clear() {
  // Cleared first because it points into Dots, which are about to be freed.
  ActiveDot = nullptr;
  while (!Dots.empty()) Dots.pop_back();
  while (!Children.empty()) Children.pop_back();
}

// Recurses so that the whole subtree shares one scratch bitmap; _AddShape passes it on to new
// children too.
void TDotShape::SetScratch(TBitmap* scratch) {
  Scratch = scratch;
  for (auto& c : Children) c->SetScratch(scratch);
}

// With no usable dots and no children, Bounds stays kEmptyFloatRect. An unfixed PicturePos then
// becomes (max + -max) / 2 = 0 on each axis.
void TDotShape::UpdateBounds() {
  Bounds = kEmptyFloatRect;
  if (enoughDots())
    for (const auto& d : Dots) UnionFloatRect(TFloatRect{d->X, d->Y, d->X, d->Y}, Bounds);
  // Each child's Bounds is brought up to date before it is united into this shape's.
  for (auto& c : Children) {
    c->UpdateBounds();
    UnionFloatRect(c->Bounds, Bounds);
  }
  if (!FixedPicturePos) {
    PicturePos.X = (Bounds.Left + Bounds.Right) / 2;
    PicturePos.Y = (Bounds.Top + Bounds.Bottom) / 2;
  }
}

// The picture is centred on ToPixel(PicturePos): an 8 x 8 picture centred at pixel (100, 50)
// starts at (96, 46). Rows and columns that fall off the target are skipped one by one.
void TDotShape::DrawPicture(TBitmap& target) {
  if (!HasPicture || !ShowPicture || Picture.empty()) return;
  const QPoint centre = ToPixel(PicturePos);
  const int64_t left = int64_t(centre.x()) - Picture.width() / 2;
  const int64_t top = int64_t(centre.y()) - Picture.height() / 2;
  for (int y = 0; y < Picture.height(); ++y) {
    const int64_t ty = top + y;
    if (ty < 0 || ty >= target.height()) continue;
    const uint8_t* s = Picture.scanLine(y);
    uint8_t* t = target.scanLine(int(ty));
    for (int x = 0; x < Picture.width(); ++x) {
      const int64_t tx = left + x;
      if (tx < 0 || tx >= target.width() || IsKeyColor(s + x * 3)) continue;
      std::copy(s + x * 3, s + x * 3 + 3, t + tx * 3);
    }
  }
}

// Uses only dots 0 and 1, and returns false when fewer than two dots exist.
bool TDotShape::box(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const {
  if (!enoughDots() || Dots.size() < 2) return false;
  const QPoint a = ToPixel(*Dots[0]), b = ToPixel(*Dots[1]);
  left = std::min(a.x(), b.x());
  right = std::max(a.x(), b.x());
  top = std::min(a.y(), b.y());
  bottom = std::max(a.y(), b.y());
  return true;
}

// The base shape, and so the root, draws nothing of its own.
void TDotShape::Draw(TBitmap&) {}

void TDotShape::Assign(const TDotShape& source) {
  // Returns early because Clear would otherwise free the very dots and children about to be
  // copied.
  if (&source == this) return;
  Clear();
  Bounds = source.Bounds;
  Name = source.Name;
  FillColor = source.FillColor;
  LineColor = source.LineColor;
  Outlined = source.Outlined;
  Filled = source.Filled;
  LineWidth = source.LineWidth;
  KeepFlag = source.KeepFlag;
  FixedPicturePos = source.FixedPicturePos;
  Text = source.Text;
  PicturePos = source.PicturePos;
  SpareValue = source.SpareValue;
  Shadow = source.Shadow;
  ShadowLevel = source.ShadowLevel;
  ShadowOffset = source.ShadowOffset;
  PictureFile = source.PictureFile;
  HasPicture = source.HasPicture;
  ShowPicture = source.ShowPicture;
  PictureDot = source.PictureDot;
  Picture.assign(source.Picture);
  // Each dot is copied into a new TDot. Kind, MinDots, MaxDots, Parent, Scratch and Selected keep
  // this shape's values.
  for (const auto& d : source.Dots) Dots.push_back(std::make_unique<TDot>(*d));
  // Each child is rebuilt through _AddShape with the source child's kind, so it takes this shape's
  // Scratch and starts out selected.
  for (const auto& c : source.Children) _AddShape(c->Kind)->Assign(*c);
}

// Draws a 7 x 7 square from p - 3 to p + 3 with a black outline. The fill is red for the active
// dot and 0x00FFFF for the others, and the dot's own pixel is black.
void TDotShape::drawBaseMarkers(TCanvas& canvas) {
  TBitmap& b = canvas.bitmap();
  for (const auto& d : Dots) {
    const QPoint p = ToPixel(*d);
    drawBox(b, int64_t(p.x()) - 3, int64_t(p.y()) - 3, int64_t(p.x()) + 4, int64_t(p.y()) + 4,
            clBlack, d.get() == ActiveDot ? clRed : TColor(0x00FFFF), 1);
    setPixelClipped(b, p.x(), p.y(), clBlack);
  }
}

// A selected shape draws its own markers and stops; only an unselected shape goes on to its
// children.
void TDotShape::DrawMarkers(TCanvas& canvas) {
  if (!Selected) {
    for (auto& c : Children) c->DrawMarkers(canvas);
    return;
  }
  drawBaseMarkers(canvas);
}

// The new child starts out selected, so a tree that was just read or assigned has every non-root
// shape selected until Deselect is called.
TDotShape* TDotShape::_AddShape(uint8_t kind) {
  std::unique_ptr<TDotShape> child = newShape(kind, this);
  if (!child) ShowErrorReport(kShapeNotDefined);
  child->Selected = true;
  child->SetScratch(Scratch);
  Children.push_back(std::move(child));
  return Children.back().get();
}

// Children are tried from the last, which is drawn topmost, backwards. The shape itself is then
// drawn alone in black onto Scratch, which has been cleared to the key colour. A pixel at (x, y)
// that is not key colour counts as a hit.
TDotShape* TDotShape::HitShape(int32_t x, int32_t y) {
  for (auto it = Children.rbegin(); it != Children.rend(); ++it)
    if (TDotShape* hit = (*it)->HitShape(x, y)) return hit;
  if (!Scratch || x < 0 || y < 0 || x >= Scratch->width() || y >= Scratch->height()) return nullptr;
  // The colours and the shadow flag are saved and forced for the test drawing, and they are
  // restored on both the normal path and the exception path.
  const TColor fill = FillColor, line = LineColor;
  const bool shadow = Shadow;
  FillColor = clBlack;
  LineColor = clBlack;
  Shadow = false;
  TDotShape* result = nullptr;
  try {
    Scratch->fill(TransparentKeyColor);
    Draw(*Scratch);
    // A hit selects this shape but leaves other shapes as they are.
    if (!IsKeyColor(Scratch->scanLine(y) + x * 3)) {
      Selected = true;
      result = this;
    }
  } catch (...) {
    FillColor = fill;
    LineColor = line;
    Shadow = shadow;
    throw;
  }
  FillColor = fill;
  LineColor = line;
  Shadow = shadow;
  return result;
}

// Children are searched first, in order; this shape's own dots count only while it is selected.
TDot* TDotShape::HitDot(int32_t x, int32_t y) {
  for (auto& c : Children)
    if (TDot* hit = c->HitDot(x, y)) return hit;
  if (!Selected) return nullptr;
  for (const auto& d : Dots) {
    const QPoint p = ToPixel(*d);
    // The 7 x 7 marker square, and a pixel more on each side.
    if (std::abs(int64_t(x) - p.x()) <= 4 && std::abs(int64_t(y) - p.y()) <= 4) {
      ActiveDot = d.get();
      return ActiveDot;
    }
  }
  return nullptr;
}

// Segments are drawn one by one onto a white Scratch and accumulate, so the first index whose
// drawing makes (x, y) non-white is the earliest segment through it. Only segments between
// consecutive dots are tried, and fewer than two dots give -1.
int32_t TDotShape::HitSegment(int32_t x, int32_t y) {
  if (!Selected || !Scratch || x < 0 || y < 0 || x >= Scratch->width() || y >= Scratch->height())
    return -1;
  Scratch->fill(clWhite);
  for (size_t i = 0; i + 1 < Dots.size(); ++i) {
    {
      // The painter is scoped to one segment so that its painting ends before Scratch->pixel reads
      // the result.
      BitmapPainter painter(*Scratch);
      if (!painter.ok()) return -1;
      painter->setPen(pen(clBlack, LineWidth));
      painter->drawLine(ToPixel(*Dots[i]), ToPixel(*Dots[i + 1]));
    }
    if (Scratch->pixel(x, y) != clWhite) return int32_t(i);
  }
  return -1;
}

void TDotShape::Deselect() {
  Selected = false;
  ActiveDot = nullptr;
  for (auto& c : Children) c->Deselect();
}

// This field order is the stream format and must stay in step with readRecord. Each child is
// preceded by its Kind so that readRecord can build the right class.
bool TDotShape::WriteData(TWriter& writer) {
  writer.WriteString(Name);
  writer.WriteInteger(checkedCast<int32_t>(Dots.size()));
  for (const auto& d : Dots) writeDot(writer, *d);
  writer.WriteInteger(int32_t(FillColor));
  writer.WriteInteger(int32_t(LineColor));
  writer.WriteBoolean(Filled);
  writer.WriteBoolean(Outlined);
  writer.WriteBoolean(KeepFlag);
  writer.WriteInteger(LineWidth);
  writer.WriteFloat(SpareValue);
  writer.WriteBoolean(FixedPicturePos);
  writeDot(writer, PicturePos);
  writer.WriteString(Text);
  writer.WriteBoolean(Shadow);
  writer.WriteFloat(ShadowLevel);
  writer.WriteInteger(ShadowOffset);
  writer.WriteInteger(checkedCast<int32_t>(Children.size()));
  for (const auto& c : Children) {
    writer.WriteInteger(c->Kind);
    c->WriteData(writer);
  }
  writer.WriteBoolean(HasPicture);
  if (HasPicture) {
    writer.WriteString(PictureFile);
    writeDot(writer, PictureDot);
    writer.WriteBoolean(ShowPicture);
    // The picture is written as encoded bytes with their length first; readRecord checks that
    // length against the bytes remaining.
    const QByteArray bmp = encodeBmp24(Picture);
    writer.WriteInteger(checkedCast<int32_t>(bmp.size()));
    writer.Write(bmp.constData(), int32_t(bmp.size()));
  }
  return true;
}

bool TDotShape::ReadData(TReader& reader) {
  readRecord(reader, 0);
  return true;
}

void TDotShape::readRecord(TReader& reader, int depth) {
  // Clearing first means the record replaces whatever the shape held before.
  Clear();
  Name = reader.ReadString();
  const int32_t dots = reader.ReadInteger();
  // The count is checked before the loop, so a corrupt count cannot cause a huge allocation.
  checkCount(reader, dots, kDotBytes);
  for (int32_t i = 0; i < dots; ++i) {
    auto d = std::make_unique<TDot>();
    readDot(reader, *d);
    Dots.push_back(std::move(d));
  }
  FillColor = TColor(reader.ReadInteger());
  LineColor = TColor(reader.ReadInteger());
  Filled = reader.ReadBoolean();
  Outlined = reader.ReadBoolean();
  KeepFlag = reader.ReadBoolean();
  LineWidth = reader.ReadInteger();
  SpareValue = reader.ReadFloat();
  FixedPicturePos = reader.ReadBoolean();
  readDot(reader, PicturePos);
  Text = reader.ReadString();
  Shadow = reader.ReadBoolean();
  ShadowLevel = reader.ReadFloat();
  // Only finiteness is required here; CastShadow clamps the range when it draws.
  if (!std::isfinite(ShadowLevel)) throw EReadError(kInvalidPropertyValue);
  ShadowOffset = reader.ReadInteger();
  const int32_t children = reader.ReadInteger();
  checkCount(reader, children, kChildBytes);
  // Depth fails only when a record at depth 64 or more has children, so leaf records at depth 64
  // still read.
  if (children > 0 && depth >= kMaxShapeDepth)
    throw EReadError(
        QStringLiteral("Shapes are nested more than %1 levels deep").arg(kMaxShapeDepth));
  for (int32_t i = 0; i < children; ++i) {
    const int32_t kind = reader.ReadInteger();
    // Values outside a byte are rejected here; byte values that name no shape reach _AddShape,
    // which reports them.
    if (kind < 0 || kind > 255) throw EReadError(kInvalidPropertyValue);
    _AddShape(uint8_t(kind))->readRecord(reader, depth + 1);
  }
  HasPicture = reader.ReadBoolean();
  if (HasPicture) {
    PictureFile = reader.ReadString();
    readDot(reader, PictureDot);
    ShowPicture = reader.ReadBoolean();
    const int32_t n = reader.ReadInteger();
    // The picture length may not exceed what remains in the stream.
    if (n < 0 || n > reader.Remaining()) throw EReadError(kStreamReadError);
    QByteArray bmp(n, '\0');
    reader.Read(bmp.data(), n);
    QString error;
    if (!readBmp(reinterpret_cast<const uint8_t*>(bmp.constData()), size_t(bmp.size()), Picture,
                 error))
      throw EReadError(QStringLiteral("The picture of a shape can not be read: ") + error);
  }
  // The bounds and any unfixed picture positions are worked out again from the dots that were
  // read.
  UpdateBounds();
}

// ---- TMetaDataNode

TMetaDataNode::TMetaDataNode() : TDotShape(nullptr) {
  // The root uses the bare constructor, so MinDots and MaxDots are 0 and AddDot never adds a dot
  // to it.
  Kind = skRoot;
  Shadow = false;
}

TMetaDataNode::~TMetaDataNode() {
  Deselect();
}

void TMetaDataNode::Compose(TBitmap& target, TBitmap& work) {
  // The bounds are refreshed first, so unfixed pictures are centred on the current dots before
  // DrawPicture runs.
  UpdateBounds();
  work.setSize(target.width(), target.height());
  // work is not cleared between children. A later child's shadow can therefore darken earlier
  // children in work, and that darkening reaches target on the next copy.
  work.fill(TransparentKeyColor);
  if (Scratch) Scratch->setSize(target.width(), target.height());
  for (auto& child : Children) {
    // The shadow uses the root's ShadowLevel and ShadowOffset. It is cast from a separate drawing
    // on Scratch, so only the child's own coverage casts, and there is no shadow without a
    // Scratch.
    if (child->Shadow && !child->ShowPicture && Scratch) {
      Scratch->fill(TransparentKeyColor);
      child->Draw(*Scratch);
      CastShadow(*Scratch, work, target, ShadowLevel, ShadowOffset);
    }
    // The shape and then its picture go onto work before the copy, so the picture lies above its
    // shape.
    child->Draw(work);
    child->DrawPicture(work);
    CopyNonKey(work, target);
  }
}

bool TMetaDataNode::WriteData(TWriter& writer) {
  // Reading works the bounds and the picture positions out again; written as they will be read,
  // a tree reads back to the same bytes.
  UpdateBounds();
  writer.WriteString(kShapeStreamSignature);
  writer.WriteString(kShapeStreamVersion);
  return TDotShape::WriteData(writer);
}

bool TMetaDataNode::ReadData(TReader& reader) {
  if (reader.ReadString() != kShapeStreamSignature) return false;
  // Stored as it is read; readRecord does not depend on it.
  StreamVersion = reader.ReadString();
  readRecord(reader, 0);
  return true;
}

// ---- The shapes

TDotPoly::TDotPoly(TDotShape* parent) : TDotShape(parent, skPoly, 3, 9999999) {}

// The fill is drawn with a one-pixel pen in FillColor so that the filled area includes its edge
// pixels; the outline is then drawn as a polyline with the real pen.
void TDotPoly::Draw(TBitmap& target) {
  if (!enoughDots() || (!Filled && !Outlined)) return;
  BitmapPainter painter(target);
  if (!painter.ok()) return;
  QPolygon points = pixelsOf(Dots);
  if (Filled) {
    painter->setPen(pen(FillColor, 0));
    painter->setBrush(TCanvas::toQColor(FillColor));
    painter->drawPolygon(points);
  }
  if (Outlined) {
    // Appending the first point closes the outline. enoughDots guarantees at least three points
    // here.
    points << points.first();
    painter->setPen(pen(LineColor, LineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(points);
  }
}

void TDotPoly::DrawMarkers(TCanvas& canvas) {
  // The base call handles the children and draws the markers of a selected shape. A dashed line
  // through the dots is then added, closed only for a filled shape with three points or more, and
  // the markers are drawn again so that they lie on top of the line.
  TDotShape::DrawMarkers(canvas);
  if (!Selected) return;
  if (!Dots.empty()) {
    QPolygon points = pixelsOf(Dots);
    if (Filled && points.size() >= 3) points << points.first();
    QPainter& p = canvas.painter();
    // If the canvas painter is inactive, only the markers are drawn.
    if (p.isActive()) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(pen(clBlack, 1, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(points);
      p.restore();
    }
  }
  drawBaseMarkers(canvas);
}

TDotCircle::TDotCircle(TDotShape* parent) : TDotShape(parent, skCircle, 2, 2) {}

// Without an outline the pen takes FillColor, so a thick pen still widens the ellipse, but in the
// fill colour.
void TDotCircle::Draw(TBitmap& target) {
  int32_t l, t, r, b;
  if (box(l, t, r, b))
    drawEllipse(target, l, t, r, b, Outlined ? LineColor : FillColor, FillColor, LineWidth);
}

TDotRect::TDotRect(TDotShape* parent) : TDotShape(parent, skRect, 2, 2) {}

// As for the ellipse: without an outline the pen takes FillColor and still widens the box.
void TDotRect::Draw(TBitmap& target) {
  int32_t l, t, r, b;
  if (box(l, t, r, b))
    drawBox(target, l, t, r, b, Outlined ? LineColor : FillColor, FillColor, LineWidth);
}

TDotRich::TDotRich(TDotShape* parent) : TDotShape(parent, skRich, 2, 2) {
  Text = kDefaultRichText;
}

void TDotRich::Draw(TBitmap& target) {
  int32_t l, t, r, b;
  if (!box(l, t, r, b)) return;
  const int64_t w = int64_t(r) - l, h = int64_t(b) - t;
  // A box with no height or no width draws nothing.
  if (h < 1 || w == 0) return;
  // The text is drawn on the part of the box that lies on the target, at its place in the box.
  const QRect visible =
      QRect(l, t, int(w), int(h)).intersected(QRect(0, 0, target.width(), target.height()));
  if (visible.isEmpty()) return;
  textBitmap_.setSize(visible.width(), visible.height());
  textBitmap_.fill(TransparentKeyColor);
  // textBitmap_ covers only the visible part, and the render rectangle is shifted by the hidden
  // part. A box at l = -20 therefore renders from x = -20, and its clipped columns fall outside
  // the bitmap.
  renderer_.render(Text, textBitmap_, QRect(l - visible.left(), t - visible.top(), int(w), int(h)));
  for (int y = 0; y < textBitmap_.height(); ++y) {
    const uint8_t* s = textBitmap_.scanLine(y);
    // Rows and columns are offset by visible, which lies within target, so no further clipping is
    // needed.
    uint8_t* row = target.scanLine(visible.top() + y) + visible.left() * 3;
    for (int x = 0; x < textBitmap_.width(); ++x)
      if (!IsKeyColor(s + x * 3)) std::copy(s + x * 3, s + x * 3 + 3, row + x * 3);
  }
}

}  // namespace kv
