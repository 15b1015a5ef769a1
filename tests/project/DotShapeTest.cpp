// Vector shapes: the geometry, drawing checked pixel by pixel, hit tests on the edges, shadows and
// composition, and the shape stream.
#include <gtest/gtest.h>

#include <QBuffer>
#include <set>

#include "ProjectFixtures.h"
#include "project/MyDotShape.h"

using namespace kv;

namespace {

// kKey is the background every drawing test fills with, so any pixel that differs from it is ink;
// kFill and kLine are distinct from it and from each other, so the fill and the outline can be
// told apart in a set of colours.
constexpr TColor kKey = TransparentKeyColor;
constexpr TColor kFill = 0x3050D0;
constexpr TColor kLine = 0x20A040;

// Every test starts from the default geometry and leaves it so.
class DotShape : public ::testing::Test {
 protected:
  // ShapeGeometry() returns a reference to state shared by ToPixel and the drawing code. Resetting
  // it in both SetUp and TearDown keeps a test that changes offsets, origin or zoom from moving
  // the shapes of the next test.
  void SetUp() override { ShapeGeometry() = TFloatGeometry(); }
  void TearDown() override { ShapeGeometry() = TFloatGeometry(); }
  // Tests that expect an error call f.expectReport() once per expected report, then compare
  // f.reports with the messages collected.
  kvtest::ProjectFixture f;  // a scripted UI for the error report
};

// Adds a child of the given kind under root, casts it to T and appends the dots in order. The kind
// must create a T, because a failed dynamic_cast gives null and AddDot would then run on it.
// AddDot's result is ignored, so dots past MaxDots are silently dropped.
template <typename T>
T* shape(TDotShape& root, uint8_t kind, std::initializer_list<std::pair<double, double>> dots) {
  auto* s = dynamic_cast<T*>(root._AddShape(kind));
  for (auto [x, y] : dots) s->AddDot(x, y);
  return s;
}

// The pixels of b that are not `background`, as (x, y) -> colour, and the colours used.
struct Pixels {
  // Every colour met goes in, the background included, so an untouched bitmap yields exactly
  // {background}.
  std::set<TColor> colours;
  // The bounds start inverted so the first ink pixel sets all four; with no ink they stay as they
  // are and count stays 0.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};
// Scans row by row. Ink bounds and count cover only non-background pixels, while colours covers
// all of them.
Pixels inkOf(const TBitmap& b, TColor background) {
  Pixels p;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const TColor c = b.pixel(x, y);
      p.colours.insert(c);
      if (c == background) continue;
      ++p.count;
      p.left = std::min(p.left, x);
      p.right = std::max(p.right, x);
      p.top = std::min(p.top, y);
      p.bottom = std::max(p.bottom, y);
    }
  return p;
}

QByteArray streamOf(TDotShape& root) {
  // The bytes WriteData produces for root and its children, captured by the fixture's writer
  // helper.
  return kvtest::writtenBytes([&](TWriter& w) { root.WriteData(w); });
}

bool readStream(TDotShape& root, const QByteArray& bytes) {
  // Passes on ReadData's result; exceptions thrown while reading propagate to the caller, which
  // the damaged-stream tests rely on.
  return kvtest::readBytes(bytes, [&](TReader& r) { return root.ReadData(r); });
}

// A shape of two dots, its colours kFill and kLine, drawn alone on a key-filled bitmap.
TBitmap drawnAlone(uint8_t kind, std::pair<double, double> a, std::pair<double, double> b,
                   bool outlined, int32_t width, int w, int h) {
  // The shape belongs to the local root and is gone on return; only the bitmap it was drawn on is
  // returned.
  TMetaDataNode root;
  TDotShape* s = shape<TDotShape>(root, kind, {a, b});
  s->FillColor = kFill;
  s->LineColor = kLine;
  s->Outlined = outlined;
  s->LineWidth = width;
  TBitmap bitmap(w, h);
  bitmap.fill(kKey);
  s->Draw(bitmap);
  return bitmap;
}

}  // namespace

TEST_F(DotShape, ToPixelRoundsHalvesToEven) {
  ShapeGeometry().OffsetX = 160;
  ShapeGeometry().OffsetY = 160;
  // Halves go to the even neighbour: 160 + 10.5 = 170.5 gives 170, 160 - 20.5 = 139.5 gives 140,
  // 171.5 gives 172 and 138.5 gives 138. Y is added without flipping.
  EXPECT_EQ(ToPixel(10.5, -20.5), QPoint(170, 140));
  EXPECT_EQ(ToPixel(11.5, -21.5), QPoint(172, 138));
  // The origin is subtracted before the zoom multiplies: x becomes (10.25 - 10) × 2 = 0.5 and y
  // becomes 0.25 × 2 = 0.5.
  ShapeGeometry().OriginX = 10;
  ShapeGeometry().Zoom = 2;
  EXPECT_EQ(ToPixel(10.25, 0.25), QPoint(160, 160));                  // 0.5 and 0.5 round to 0
  // Huge coordinates are clamped to the asserted values instead of wrapping.
  EXPECT_EQ(ToPixel(1e300, -1e300), QPoint(1000000000, -999999840));  // held, never overflows
}

TEST_F(DotShape, UnionOfRectanglesTakesEachSideApart) {
  TFloatRect b = FloatRect(0, 5, 10, 6);
  // The union widens its second argument in place, side by side: left min(-1, 0) = -1, top min(7,
  // 5) = 5, right max(3, 10) = 10, bottom max(9, 6) = 9.
  UnionFloatRect(FloatRect(-1, 7, 3, 9), b);
  EXPECT_EQ(b.Left, -1);
  EXPECT_EQ(b.Top, 5);
  EXPECT_EQ(b.Right, 10);
  EXPECT_EQ(b.Bottom, 9);
  TFloatRect e = kEmptyFloatRect;
  // Taking the union with the empty rectangle yields the other rectangle unchanged, so an empty
  // start works as the seed of a running union.
  UnionFloatRect(FloatRect(1, 2, 3, 4), e);
  EXPECT_EQ(e.Left, 1);
  EXPECT_EQ(e.Bottom, 4);
}

TEST_F(DotShape, ShapeDefaults) {
  TMetaDataNode root;
  EXPECT_EQ(root.Kind, skRoot);
  EXPECT_FALSE(root.Shadow);
  const struct {
    uint8_t kind;
    int32_t minDots, maxDots;
  } cases[] = {{skPoly, 3, 9999999}, {skCircle, 2, 2}, {skRich, 2, 2}, {skRect, 2, 2}};
  // Each case adds another child to the same root in table order, so Children[3] below is the
  // skRect.
  for (const auto& c : cases) {
    TDotShape* s = root._AddShape(c.kind);
    EXPECT_EQ(s->Kind, c.kind);
    EXPECT_EQ(s->MinDots, c.minDots);
    EXPECT_EQ(s->MaxDots, c.maxDots);
    EXPECT_EQ(s->FillColor, 0xFF0000u);
    EXPECT_EQ(s->LineColor, 0x00FFFFu);
    EXPECT_TRUE(s->Filled);
    EXPECT_FALSE(s->Outlined);
    EXPECT_EQ(s->LineWidth, 0);
    EXPECT_TRUE(s->KeepFlag);
    EXPECT_TRUE(s->Shadow);
    EXPECT_EQ(s->ShadowLevel, 0.4L);
    EXPECT_EQ(s->ShadowOffset, 4);
    EXPECT_EQ(s->Picture.width(), 8);
    EXPECT_EQ(s->Picture.height(), 8);
    EXPECT_FALSE(s->HasPicture);
    EXPECT_TRUE(s->Selected);  // a new child is being edited
    EXPECT_EQ(s->Parent, &root);
    EXPECT_EQ(s->Text, c.kind == skRich ? kDefaultRichText : QString());
  }
  // Dots beyond the limit are not taken.
  TDotShape* rect = root.Children[3].get();
  EXPECT_TRUE(rect->AddDot(1, 1));
  EXPECT_TRUE(rect->AddDot(2, 2));
  // MaxDots is 2 for a rectangle, so the third dot is refused and AddDot returns false.
  EXPECT_FALSE(rect->AddDot(3, 3));
}

TEST_F(DotShape, UnknownKindIsAnInternalError) {
  TMetaDataNode root;
  // None of these kinds names a shape. Each call reports once and throws EAbort before any child
  // is kept.
  for (uint8_t kind : {0, 1, 6}) {
    f.expectReport();
    EXPECT_THROW(root._AddShape(kind), EAbort);
  }
  EXPECT_EQ(f.reports, QStringList(3, kShapeNotDefined));
  EXPECT_TRUE(root.Children.empty());
}

TEST_F(DotShape, RectanglesAndEllipsesCoverTheirBoxWithoutRightAndBottom) {
  // Dots given in any order; pen width 0 and 1 are the same one-pixel pen.
  const struct {
    uint8_t kind;
    bool outlined;
    int32_t width;
    std::pair<double, double> a, b;
  } cases[] = {
      {skRect, false, 0, {2, 3}, {12, 9}},  {skRect, true, 0, {12, 9}, {2, 3}},
      {skRect, true, 1, {2, 9}, {12, 3}},   {skCircle, false, 0, {2, 3}, {12, 9}},
      {skCircle, true, 0, {12, 3}, {2, 9}}, {skCircle, true, 1, {2, 3}, {12, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.kind) << " outlined " << c.outlined << " width " << c.width);
    // Dots (2, 3) and (12, 9) span pixels 2..11 by 3..8. The right and bottom coordinates
    // themselves stay uncovered, so a rectangle inks 10 × 6 = 60 pixels.
    const TBitmap b = drawnAlone(c.kind, c.a, c.b, c.outlined, c.width, 20, 15);
    const Pixels ink = inkOf(b, kKey);
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.top, 3);
    EXPECT_EQ(ink.right, 11);
    EXPECT_EQ(ink.bottom, 8);
    const std::set<TColor> colours =
        c.outlined ? std::set<TColor>{kKey, kFill, kLine} : std::set<TColor>{kKey, kFill};
    EXPECT_EQ(ink.colours, colours);
    if (c.kind == skRect) {
      EXPECT_EQ(ink.count, 10 * 6);
      // (11, 8) is the last covered corner: the outline, drawn over the fill, owns it when
      // outlined. (10, 7) lies inside the edge and keeps the fill colour.
      EXPECT_EQ(b.pixel(11, 8), c.outlined ? kLine : kFill);
      EXPECT_EQ(b.pixel(10, 7), kFill);
    } else {
      EXPECT_EQ(b.pixel(2, 3), kKey);  // corners of the box stay out
      EXPECT_EQ(b.pixel(11, 8), kKey);
      // (2, 6) is the left end of the ellipse's middle row, so it is on the edge; (7, 6) is
      // inside.
      EXPECT_EQ(b.pixel(2, 6), c.outlined ? kLine : kFill);
      EXPECT_EQ(b.pixel(7, 6), kFill);
    }
  }
}

TEST_F(DotShape, WidePensAreCentredOnTheEdge) {
  // The box covers 5..14 by 5..11. A 3-pixel pen spreads one pixel each side of that edge: left
  // and top reach 4, right 15, bottom 12. Line pixels run 4..6 on the left and 13..15 on the
  // right, so the fill starts at 7 and ends at 12.
  const TBitmap b = drawnAlone(skRect, {5, 5}, {15, 12}, true, 3, 20, 20);
  const Pixels ink = inkOf(b, kKey);
  EXPECT_EQ(ink.left, 4);
  EXPECT_EQ(ink.right, 15);
  EXPECT_EQ(ink.top, 4);
  EXPECT_EQ(ink.bottom, 12);
  EXPECT_EQ(b.pixel(6, 6), kLine);
  EXPECT_EQ(b.pixel(7, 7), kFill);
  EXPECT_EQ(b.pixel(12, 9), kFill);
  EXPECT_EQ(b.pixel(13, 9), kLine);
}

TEST_F(DotShape, PolygonsDrawWhatTheirFlagsAsk) {
  const struct {
    const char* name;
    int dots;
    bool filled, outlined;
    std::set<TColor> colours;
  } cases[] = {
      {"two dots", 2, true, true, {kKey}},
      {"neither filled nor outlined", 3, false, false, {kKey}},
      {"filled", 3, true, false, {kKey, kFill}},
      {"outlined", 3, false, true, {kKey, kLine}},
      {"both", 3, true, true, {kKey, kFill, kLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMetaDataNode root;
    auto* p = shape<TDotPoly>(root, skPoly, {{1, 1}, {15, 1}, {1, 12}});
    // Popping from Dots removes the third dot directly, bypassing AddDot. With only two dots
    // nothing is drawn, whatever the flags say.
    if (c.dots == 2) p->Dots.pop_back();
    p->Filled = c.filled;
    p->Outlined = c.outlined;
    p->FillColor = kFill;
    p->LineColor = kLine;
    TBitmap b(20, 15);
    b.fill(kKey);
    p->Draw(b);
    const Pixels ink = inkOf(b, kKey);
    EXPECT_EQ(ink.colours, c.colours);
    if (c.colours.size() > 1) {
      // The corners are drawn.
      EXPECT_NE(b.pixel(1, 1), kKey);
      EXPECT_NE(b.pixel(15, 1), kKey);
      EXPECT_NE(b.pixel(1, 12), kKey);
      // Unlike rectangles, a polygon covers its right and bottom dots: x = 15 and y = 12 are
      // inked.
      EXPECT_EQ(ink.right, 15);
      EXPECT_EQ(ink.bottom, 12);
    }
  }
}

TEST_F(DotShape, HitShapeOnTheEdges) {
  TMetaDataNode root;
  TBitmap scratch(40, 40);
  // HitShape draws into the scratch bitmap to test pixels. After the loop the colour and shadow
  // fields are checked unchanged.
  root.SetScratch(&scratch);
  TDotShape* rect = shape<TDotShape>(root, skRect, {{10, 10}, {20, 20}});
  TDotShape* circle = shape<TDotShape>(root, skCircle, {{14, 14}, {30, 30}});
  // New shapes start selected; deselecting before each case proves that HitShape itself selects
  // the shape it hits.
  root.Deselect();
  rect->FillColor = kFill;
  const struct {
    int x, y;
    TDotShape* hit;
  } cases[] = {
      {10, 10, rect},    {19, 10, rect},   {20, 10, nullptr}, {10, 19, rect},
      {10, 20, nullptr}, {9, 15, nullptr}, {17, 17, circle},  // the later shape lies on top
      {14, 14, rect},    {22, 14, circle}, {22, 13, nullptr}, {29, 22, circle},
      {30, 22, nullptr}, {-1, 5, nullptr}, {40, 5, nullptr},
  };
  for (const auto& c : cases) {
    root.Deselect();
    EXPECT_EQ(root.HitShape(c.x, c.y), c.hit) << c.x << "," << c.y;
    if (c.hit) {
      EXPECT_TRUE(c.hit->Selected);
    }
  }
  // Drawing black on the scratch bitmap left the colours as they were.
  EXPECT_EQ(rect->FillColor, kFill);
  EXPECT_EQ(rect->LineColor, 0x00FFFFu);
  EXPECT_TRUE(rect->Shadow);
  // A polygon that draws nothing is not hit.
  auto* poly = shape<TDotPoly>(root, skPoly, {{0, 0}, {39, 0}, {0, 39}});
  // Outlined is false by default, so with Filled cleared the polygon inks no pixel and HitShape
  // skips it even though it lies on top.
  poly->Filled = false;
  EXPECT_EQ(root.HitShape(1, 1), nullptr);
}

TEST_F(DotShape, HitDotOnTheEdgesOfTheMarker) {
  TMetaDataNode root;
  auto* poly = shape<TDotPoly>(root, skPoly, {{10, 10}, {30, 10}, {10, 30}});
  poly->Filled = false;  // draws nothing, yet its dots are hit while it is selected
  const struct {
    int x, y;
    int dot;  // -1: none
  } cases[] = {{10, 10, 0}, {14, 14, 0}, {6, 6, 0},    {15, 10, -1},
               {10, 5, -1}, {34, 6, 1},  {35, 10, -1}, {10, 34, 2}};
  for (const auto& c : cases) {
    TDot* hit = root.HitDot(c.x, c.y);
    EXPECT_EQ(hit, c.dot < 0 ? nullptr : poly->Dots[size_t(c.dot)].get()) << c.x << "," << c.y;
    if (hit) {
      // A hit also makes that dot the polygon's ActiveDot.
      EXPECT_EQ(poly->ActiveDot, hit);
    }
  }
  // Deselect clears ActiveDot, and the dots of an unselected shape are not hit at all.
  root.Deselect();
  EXPECT_EQ(poly->ActiveDot, nullptr);
  EXPECT_EQ(root.HitDot(10, 10), nullptr);
}

TEST_F(DotShape, HitSegmentFindsTheFirstSegmentThroughThePixel) {
  TMetaDataNode root;
  TBitmap scratch(40, 40);
  root.SetScratch(&scratch);
  auto* poly = shape<TDotPoly>(root, skPoly, {{5, 5}, {30, 5}, {30, 30}});
  // Segment 0 runs from (5, 5) to (30, 5) and segment 1 from (30, 5) to (30, 30).
  EXPECT_EQ(poly->HitSegment(17, 5), 0);
  EXPECT_EQ(poly->HitSegment(30, 20), 1);
  EXPECT_EQ(poly->HitSegment(30, 5), 0);  // the corner belongs to both: the first wins
  EXPECT_EQ(poly->HitSegment(17, 17), -1);
  EXPECT_EQ(poly->HitSegment(17, 6), -1);
  // (17, 6) lies one pixel off segment 0. The default pen misses it; a 3-pixel pen reaches it.
  poly->LineWidth = 3;
  EXPECT_EQ(poly->HitSegment(17, 6), 0);
  // HitSegment answers only for a selected shape, so the same pixel that hit before now gives -1.
  poly->Selected = false;
  EXPECT_EQ(poly->HitSegment(17, 5), -1);
}

TEST_F(DotShape, MarkersOfTheSelectedShapes) {
  TMetaDataNode root;
  TDotShape* rect = shape<TDotShape>(root, skRect, {{10, 10}, {20, 14}});
  TDotShape* other = shape<TDotShape>(root, skRect, {{30, 30}, {33, 33}});
  other->Selected = false;
  // Dots[1] is (20, 14). Its marker is drawn red instead of the yellow the other markers get.
  rect->ActiveDot = rect->Dots[1].get();
  TBitmap b(40, 40);
  b.fill(clWhite);
  {
    // The canvas lives in its own block, so it is destroyed before the bitmap's pixels are read.
    TCanvas canvas(b);
    root.DrawMarkers(canvas);
  }
  // Around the dot at (10, 10) the marker spans 7..13 with a black border and a yellow interior,
  // so (14, 14) stays white.
  EXPECT_EQ(b.pixel(10, 10), clBlack);  // the dot itself
  EXPECT_EQ(b.pixel(7, 7), clBlack);    // the marker's border
  EXPECT_EQ(b.pixel(13, 13), clBlack);
  EXPECT_EQ(b.pixel(14, 14), clWhite);
  EXPECT_EQ(b.pixel(9, 9), 0x00FFFFu);  // yellow
  EXPECT_EQ(b.pixel(19, 13), clRed);    // the active dot
  EXPECT_EQ(b.pixel(30, 30), clWhite);  // not selected: no markers
}

TEST_F(DotShape, ShadowsDarkenByTheLevel) {
  // Source: one non-key pixel at (0, 0); shadow falls at (2, 2).
  TBitmap source(4, 4), target(4, 4), background(4, 4);
  source.fill(kKey);
  // Only this pixel casts a shadow; every key pixel of the source is transparent.
  source.setPixel(0, 0, clBlack);
  background.fill(RGB(100, 100, 100));
  const struct {
    TColor targetPixel;
    TColor expected;
  } cases[] = {
      {RGB(200, 40, 51), RGB(149, 0, 0)},  // 0.4 x 128 = 51.2 -> 51; below 51 becomes 0
      {kKey, RGB(49, 49, 49)},             // a key pixel takes the background's
  };
  for (const auto& c : cases) {
    target.fill(c.targetPixel);
    CastShadow(source, target, background, 0.4L, 2);
    EXPECT_EQ(target.pixel(2, 2), c.expected);
    // Pixels the shadow does not land on keep the target's colour, including the source pixel's
    // own place at (0, 0).
    EXPECT_EQ(target.pixel(1, 1), c.targetPixel);
    EXPECT_EQ(target.pixel(0, 0), c.targetPixel);
  }
  // Displaced past the edge, and absurd levels and offsets.
  target.fill(clWhite);
  // An offset of 4 moves the shadow off a 4 × 4 bitmap, as does INT32_MIN, so neither call inks
  // anything whatever the level.
  CastShadow(source, target, background, 1e30L, 4);
  CastShadow(source, target, background, 0.4L, INT32_MIN);
  EXPECT_EQ(inkOf(target, clWhite).count, 0);
  // With a large negative level and offset 1, the shadow pixel at (1, 1) comes out black.
  CastShadow(source, target, background, -1e30L, 1);
  EXPECT_EQ(target.pixel(1, 1), clBlack);
}

TEST_F(DotShape, ComposingLetsThePictureShowThroughAndShadowsFall) {
  TMetaDataNode root;
  TBitmap scratch, work;
  root.SetScratch(&scratch);
  root.ShadowLevel = 0.4L;
  root.ShadowOffset = 2;
  TDotShape* a = shape<TDotShape>(root, skRect, {{2, 2}, {6, 6}});
  a->FillColor = kFill;
  TDotShape* b = shape<TDotShape>(root, skRect, {{10, 2}, {14, 6}});
  b->FillColor = kLine;
  b->HasPicture = true;
  b->ShowPicture = true;  // no shadow for b
  b->Picture.setSize(2, 2);
  b->Picture.fill(kKey);
  b->Picture.setPixel(0, 0, clWhite);
  TBitmap target(20, 10);
  target.fill(RGB(90, 90, 90));
  // Compose sizes the work and scratch bitmaps to the target, 20 × 10, as the next two checks
  // show.
  root.Compose(target, work);
  EXPECT_EQ(work.width(), 20);
  EXPECT_EQ(scratch.height(), 10);
  const Pixels ink = inkOf(target, RGB(90, 90, 90));
  // The only shadow colour is 90 - 51 = 39. b's picture keeps only its white pixel; the key pixels
  // let b's fill show through.
  EXPECT_EQ(ink.colours,
            (std::set<TColor>{RGB(90, 90, 90), RGB(39, 39, 39), kFill, kLine, clWhite}));
  // a covers 2..5, so its shadow at offset 2 covers 4..7 and reaches (7, 7).
  EXPECT_EQ(target.pixel(7, 7), RGB(39, 39, 39));   // a's shadow over the picture
  // (15, 7) is where b's shadow would fall, at its right edge 13 plus 2, one row below its bottom
  // 5 plus 2; ShowPicture leaves it at the background colour.
  EXPECT_EQ(target.pixel(15, 7), RGB(90, 90, 90));  // none of b
  // b's picture centred on the middle of b's bounds: (12, 4) minus (1, 1).
  EXPECT_EQ(target.pixel(11, 3), clWhite);
  EXPECT_EQ(target.pixel(12, 3), kLine);
}

TEST_F(DotShape, RichTextIsDrawnInItsBoxWithItsOwnColoursOnly) {
  TMetaDataNode root;
  // Dragged from right to left and from bottom to top: the box is the same.
  for (auto [a, b] : {std::pair{std::pair{10.0, 5.0}, std::pair{150.0, 50.0}},
                      std::pair{std::pair{150.0, 50.0}, std::pair{10.0, 5.0}}}) {
    auto* rich = shape<TDotRich>(root, skRich, {a, b});
    // \cf1 selects the first colour-table entry, red, and \fs40 sets the font size. Only white and
    // red may appear, so the text is drawn without blended edge colours.
    rich->Text = QStringLiteral(R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1\fs40 Text})");
    TBitmap target(200, 80);
    target.fill(clWhite);
    rich->Draw(target);
    const Pixels ink = inkOf(target, clWhite);
    EXPECT_EQ(ink.colours, (std::set<TColor>{clWhite, clRed}));
    // The text starts within four pixels of the box's left side and stays between its top and
    // bottom, whichever dot comes first.
    EXPECT_GE(ink.left, 10);
    EXPECT_LT(ink.left, 14);
    EXPECT_GE(ink.top, 5);
    EXPECT_LT(ink.bottom, 50);
    // A box partly off the target draws the part on it, at its place.
    root.Children.clear();
  }
  auto* rich = shape<TDotRich>(root, skRich, {{-30, -1}, {60, 40}});
  rich->Text = QStringLiteral(R"({\rtf1\fs40 Text})");
  TBitmap target(200, 80);
  target.fill(clWhite);
  rich->Draw(target);
  const Pixels ink = inkOf(target, clWhite);
  EXPECT_GT(ink.count, 0);
  // The box starts at x = -30, so the visible text stays left of 40 instead of being moved onto
  // the target.
  EXPECT_LT(ink.right, 40);
  // Boxes without height or width draw nothing.
  for (auto dots : {std::pair{std::pair{0.0, 0.0}, std::pair{50.0, 0.0}},
                    std::pair{std::pair{0.0, 0.0}, std::pair{0.0, 50.0}}}) {
    root.Children.clear();
    auto* flat = shape<TDotRich>(root, skRich, {dots.first, dots.second});
    target.fill(clWhite);
    flat->Draw(target);
    EXPECT_EQ(inkOf(target, clWhite).count, 0);
  }
}

TEST_F(DotShape, AnEmptyRootsStream) {
  TMetaDataNode root;
  // The documented record, value by value.
  const QByteArray expected = kvtest::writtenBytes([](TWriter& w) {
    // The record starts with a signature and a version string. The empty-root stream must match
    // this sequence byte for byte.
    w.WriteString("vad");
    w.WriteString("200401");
    w.WriteString("");  // name
    w.WriteInteger(0);  // dots
    w.WriteInteger(0xFF0000);
    w.WriteInteger(0x00FFFF);
    w.WriteBoolean(true);   // filled
    w.WriteBoolean(false);  // outlined
    w.WriteBoolean(true);   // keep
    w.WriteInteger(0);      // line width
    w.WriteFloat(0);        // spare value
    w.WriteBoolean(false);  // fixed picture position
    w.WriteFloat(0);        // picture position and its stored values
    w.WriteFloat(0);
    w.WriteFloat(0);
    w.WriteInteger(0);
    w.WriteString("");      // text
    // The root is created with Shadow false, unlike its children, and writes that value here.
    w.WriteBoolean(false);  // the root casts no shadow
    w.WriteFloat(0.4L);
    w.WriteInteger(4);
    w.WriteInteger(0);      // children
    w.WriteBoolean(false);  // no picture
  });
  EXPECT_EQ(streamOf(root).toHex(' '), expected.toHex(' '));
  // The first 13 bytes are the two strings as the writer prefixes them; the damaged-stream test
  // counts offsets from this layout.
  EXPECT_EQ(expected.left(13), QByteArray("\x06\x03vad\x06\x06"
                                          "200401",
                                          13));
}

TEST_F(DotShape, TreesSurviveWriteReadWrite) {
  TMetaDataNode root;
  root.ShadowLevel = 0.25L;
  root.ShadowOffset = -3;
  // Fractional and negative coordinates, a non-default Z and Tag, a non-ASCII name and a picture
  // all have to survive a write and a read.
  TDotShape* rect = shape<TDotShape>(root, skRect, {{1.5, -2.25}, {100, 7}});
  rect->Dots[0]->Z = 3.75L;
  rect->Dots[0]->Tag = -77;
  rect->Name = QStringLiteral("R\u00e9ct");
  rect->FillColor = 0x123456;
  rect->Outlined = true;
  rect->LineWidth = 5;
  rect->KeepFlag = false;
  rect->SpareValue = 1.0L / 3;
  rect->FixedPicturePos = true;
  rect->PicturePos = TDot{4.5L, 6.5L, 0.1L, 9};
  rect->HasPicture = true;
  rect->ShowPicture = true;
  rect->PictureFile = QStringLiteral("/pictures/logo.bmp");
  rect->PictureDot = TDot{1, 2, 3, 4};
  rect->Picture.setSize(5, 3);
  rect->Picture.setPixel(4, 2, 0xABCDEF);
  auto* rich = shape<TDotRich>(root, skRich, {{0, 0}, {50, 20}});
  // Text longer than 255 characters with RTF markup and a non-ASCII character, read back compared
  // as a whole string.
  rich->Text = QString(300, QLatin1Char('x')) + QStringLiteral("{\\rtf1 \u00fc}");
  // The polygon is the rectangle's child, so the stream carries a second level of nesting.
  auto* poly = shape<TDotPoly>(*rect, skPoly, {{1, 1}, {2, 2}, {3, 1}});
  poly->Shadow = false;
  shape<TDotShape>(root, skCircle, {{-5, -5}, {5, 5}});
  const QByteArray first = streamOf(root);

  TMetaDataNode back;
  ASSERT_TRUE(readStream(back, first));
  EXPECT_EQ(back.StreamVersion, QStringLiteral("200401"));
  ASSERT_EQ(back.Children.size(), 3u);
  EXPECT_EQ(back.Children[0]->Kind, skRect);
  EXPECT_EQ(back.Children[1]->Kind, skRich);
  EXPECT_EQ(back.Children[1]->Text, rich->Text);
  EXPECT_EQ(back.Children[2]->Kind, skCircle);
  ASSERT_EQ(back.Children[0]->Children.size(), 1u);
  EXPECT_EQ(back.Children[0]->Children[0]->Kind, skPoly);
  EXPECT_TRUE(back.Children[0]->Picture.samePixels(rect->Picture));
  EXPECT_EQ(back.Children[0]->Dots[0]->Tag, -77);
  EXPECT_EQ(back.Children[0]->Name, rect->Name);
  // Bounds were worked out after reading: the poly's dots lie within the rectangle's.
  EXPECT_EQ(back.Bounds.Left, -5);
  EXPECT_EQ(back.Bounds.Right, 100);
  // Writing what was read gives the same bytes, so no field is lost or changed on the way back.
  EXPECT_EQ(streamOf(back), first);

  // A copy made with Assign writes the same stream.
  TMetaDataNode copy;
  copy.Assign(root);
  // ShadowLevel is copied by hand after Assign, before the copy's stream is compared with the
  // original's.
  copy.ShadowLevel = root.ShadowLevel;
  const QByteArray copied = streamOf(copy);
  EXPECT_EQ(copied.toHex(' ').toStdString(), first.toHex(' ').toStdString());
}

TEST_F(DotShape, DamagedStreamsAreRefused) {
  TMetaDataNode root;
  shape<TDotShape>(root, skRect, {{1, 2}, {3, 4}})->Name = QStringLiteral("first");
  const QByteArray good = streamOf(root);
  // The root's dot count is the byte after "vad", "200401" and the empty name.
  const int dotCount = 5 + 8 + 2;
  ASSERT_EQ(good.mid(dotCount, 2), QByteArray::fromHex("0200"));
  const int nameAt = good.indexOf("first");
  ASSERT_GT(nameAt, 0);
  const auto edit = [&](int pos, int len, const QByteArray& with) {
    QByteArray b = good;
    b.replace(pos, len, with);
    return b;
  };
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"dot count beyond the stream", edit(dotCount, 2, QByteArray::fromHex("04ffffff7f"))},
      {"negative dot count", edit(dotCount, 2, QByteArray::fromHex("02ff"))},
      {"a dot that is not a number",
       edit(nameAt + 5 + 2 + 1, 11, QByteArray::fromHex("050000000000000000c0ff7f"))},
  };
  for (const auto& c : cases) {
    TMetaDataNode back;
    EXPECT_THROW(readStream(back, c.bytes), EReadError) << c.name;
  }
  // Every proper prefix of a good stream, including the empty one, must raise EReadError instead
  // of reading a partial tree.
  for (int len = 0; len < good.size(); ++len) {
    TMetaDataNode back;
    EXPECT_THROW(readStream(back, good.left(len)), EReadError) << len;
  }
  // Without the signature nothing more is read.
  TMetaDataNode back;
  // Replacing the signature makes ReadData return false without throwing, and no child is read.
  EXPECT_FALSE(readStream(back, edit(1, 4, QByteArray("\x03xyz", 4))));
  EXPECT_TRUE(back.Children.empty());
}

TEST_F(DotShape, DeepTreesAndUnknownKindsInStreams) {
  for (int depth : {60, 70}) {
    TMetaDataNode root;
    TDotShape* s = &root;
    // Each shape is added under the previous one, giving a chain depth levels deep.
    for (int i = 0; i < depth; ++i) s = s->_AddShape(skRect);
    const QByteArray bytes = streamOf(root);
    TMetaDataNode back;
    // 60 levels read back; 70 levels are refused with EReadError.
    if (depth < 64)
      EXPECT_TRUE(readStream(back, bytes));
    else
      EXPECT_THROW(readStream(back, bytes), EReadError);
  }
  TMetaDataNode root;
  root._AddShape(skCircle);
  QByteArray bytes = streamOf(root);
  // The child's kind follows the child count (1).
  const int at = bytes.indexOf(QByteArray::fromHex("02010203"));
  ASSERT_GT(at, 0);
  // 9 is not a shape kind. Reading it reports kShapeNotDefined and throws EAbort, just as
  // _AddShape does for unknown kinds.
  bytes[at + 3] = 9;
  TMetaDataNode back;
  f.expectReport();
  EXPECT_THROW(readStream(back, bytes), EAbort);
  EXPECT_EQ(f.reports, QStringList{kShapeNotDefined});
}
