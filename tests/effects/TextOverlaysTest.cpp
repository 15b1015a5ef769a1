// The title, opaque title, subtitle and credit overlays: declarations, fonts at 96 dots per inch,
// text picture sizes, keying without halo, blending, the column limit, caps, and scrolling
// credits.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <functional>

#include "FrameFixtures.h"
#include "OverlayFixtures.h"
#include "TrackFixtures.h"
#include "common/EffectHost.h"
#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "effects/MyTextOverlays.h"
#include "platform/ScreenFonts.h"

using namespace kv;
using namespace kvtest;

namespace {

TFontInfo fontOf(const char* face, int points, TColor color = clWhite, uint8_t style = 0) {
  TFontInfo f;
  f.Name = QString::fromLatin1(face);
  f.Size = points;
  f.Color = color;
  f.Style = style;
  return f;
}

// A title host: the lines and font of the node's tracks, offset (x, y), size and level.
struct Title {
  EffectHost host;
  QStringList lines;
  TFontInfo font;
  Title(QStringList l, TFontInfo f) : lines(std::move(l)), font(std::move(f)) {
    host.params.Lines = &lines;
    host.params.Font = &font;
  }
};

// The text picture of lines in font at Size `size`.
TBitmap textPicture(const QStringList& lines, const TFontInfo& font, Extended size = 0) {
  Title t(lines, font);
  t.host.params.Size = size;
  TSimpleTextOverlay overlay(&t.host.bridge);
  EXPECT_TRUE(overlay.PrepareText());
  return t.host.bridge.WorkBitmap;
}

int countOf(const TBitmap& b, TColor c) {
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) n += b.pixel(x, y) == c;
  return n;
}

}  // namespace

TEST(TextOverlays, DeclareTheirParameters) {
  using Decl = std::vector<std::pair<int, QString>>;
  const Decl title = {{4, ""}, {2, "Variable font size"}, {7, ""}, {1, ""}};
  Decl opaque = title;
  opaque.emplace_back(3, "Opacity level");
  const struct {
    const char* name;
    std::function<std::unique_ptr<TCustomOverlay>(TAddOnBridge*)> make;
    Decl expected;
    int kind;
    bool usesPicture;
  } cases[] = {
      {"title", [](TAddOnBridge* b) { return std::make_unique<TSimpleTextOverlay>(b); }, title, 2,
       false},
      {"opaque title",
       [](TAddOnBridge* b) { return std::make_unique<TOpaqueSimpleTextOverlay>(b); }, opaque, 2,
       false},
      {"subtitle", [](TAddOnBridge* b) { return std::make_unique<TSubTitleOverlay>(b); }, title, 2,
       false},
      {"credit",
       [](TAddOnBridge* b) { return std::make_unique<TCreditOverlay>(b); },
       {{1, ""}, {3, "Scrolling speed"}},
       1,
       true},
  };
  for (const auto& c : cases) {
    EffectHost host;
    host.bridge.WorkBitmap = patternPicture(5, 5);
    auto overlay = c.make(&host.bridge);
    EXPECT_EQ(host.declared, c.expected) << c.name;
    EXPECT_EQ(overlay->SourceKind, c.kind) << c.name;
    EXPECT_EQ(overlay->UsesPicture, c.usesPicture) << c.name;
    QStringList lines{"kept"};
    if (c.kind == 2) {
      // A new title starts from one black pixel, and says nothing about itself.
      EXPECT_TRUE(allBytes(host.bridge.WorkBitmap, 0)) << c.name;
      EXPECT_EQ(host.bridge.WorkBitmap.width(), 1) << c.name;
      EXPECT_FALSE(overlay->GetInfo(lines));
      EXPECT_EQ(lines, QStringList{"kept"});
    }
  }
}

// Sizes are points at 96 dots per inch; the old system faces resolve to metric stand-ins.
TEST(TextOverlays, FontsResolveAtScreenSizes) {
  for (auto [points, pixels] : {std::pair{8, 11}, {10, 13}, {12, 16}, {14, 19}, {72, 96}}) {
    EXPECT_EQ(PointsToPixels(points), pixels) << points;
    EXPECT_EQ(ScreenFont("Arial", points, false, false, false, false).pixelSize(), pixels);
  }
  for (const char* face : {"Arial", "MS Sans Serif"})
    EXPECT_EQ(QFontInfo(ScreenFont(face, 12, false, false, false, false)).family(),
              "Liberation Sans")
        << face;
  const QFont font = ScreenFont("Arial", 12, true, true, true, false);
  EXPECT_TRUE(font.bold() && font.italic() && font.underline() && !font.strikeOut());
  EXPECT_TRUE(font.styleStrategy() & QFont::NoAntialias);
}

// Three lines are three line heights high and as wide as the widest; Size scales the font
// (1 doubles it, -1 leaves one black pixel).
TEST(TextOverlays, TextPictureSizes) {
  const TFontInfo font = fontOf("Arial", 12);
  const QStringList lines = {"Short", "The widest line of all", "Mid length"};
  int widest = 0, lineHeight = 0;
  for (const QString& line : lines) {
    const TBitmap one = textPicture({line}, font);
    widest = std::max(widest, one.width());
    lineHeight = one.height();
  }
  EXPECT_GE(lineHeight, 16);
  EXPECT_LE(lineHeight, 22);
  const TBitmap three = textPicture(lines, font);
  EXPECT_EQ(three.width(), widest);
  EXPECT_EQ(three.height(), 3 * lineHeight);

  const TBitmap doubled = textPicture(lines, font, 1);
  EXPECT_TRUE(sameBytes(doubled, textPicture(lines, fontOf("Arial", 24))));
  EXPECT_GT(doubled.height(), three.height() * 3 / 2);
  const TBitmap nothing = textPicture(lines, font, -1);
  EXPECT_EQ(nothing.width(), 1);
  EXPECT_EQ(nothing.height(), 1);
  EXPECT_TRUE(allBytes(nothing, 0));

  // Empty lines still take their height; no lines at all leave one pixel's width.
  EXPECT_EQ(textPicture({"", ""}, font).height(), 2 * lineHeight);
  EXPECT_EQ(textPicture({"", ""}, font).width(), 1);
}

// Over a frame, a title leaves every pixel either the frame's or the text colour: no halo.
TEST(TextOverlays, TitlesKeyWithoutHalo) {
  const TBitmap frame = randomFrame(200, 80, 9);
  const TColor colour = RGB(250, 200, 20);
  for (uint8_t style : {uint8_t(0), uint8_t(fsBold | fsItalic), uint8_t(fsUnderline)}) {
    Title t({"Halo? No.", "@#%&WMgjy"}, fontOf("Arial", 16, colour, style));
    TSimpleTextOverlay overlay(&t.host.bridge);
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
    int text = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 200; ++x) {
        const TColor p = out.pixel(x, y);
        if (p == colour)
          ++text;
        else
          ASSERT_EQ(p, frame.pixel(x, y)) << int(style) << " at " << x << "," << y;
      }
    EXPECT_GT(text, 100) << int(style);
    // The text picture itself holds only black and the text colour.
    const TBitmap& picture = t.host.bridge.WorkBitmap;
    EXPECT_EQ(countOf(picture, clBlack) + countOf(picture, colour),
              picture.width() * picture.height());
  }
  // Black text disappears; nearly black text shows.
  for (auto [colour, shows] : {std::pair{clBlack, false}, {RGB(1, 1, 1), true}}) {
    Title t({"Dark"}, fontOf("Arial", 20, colour));
    TSimpleTextOverlay overlay(&t.host.bridge);
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
    EXPECT_EQ(!sameBytes(out, frame), shows) << colour;
  }
}

// The title's centre sits on the keyed point, and only the text picture's columns up to the
// frame's width are visited: a wide picture partly left of the frame shows only its first
// columns.
TEST(TextOverlays, PlacementAndColumnLimit) {
  const TBitmap frame = randomFrame(40, 20, 10);
  EffectHost host;
  TSimpleTextOverlay overlay(&host.bridge);
  TBitmap wide(100, 5);
  wide.fill(clWhite);
  host.bridge.WorkBitmap = wide;
  TBitmap out = frame;
  overlay.Frame = &out;
  ASSERT_TRUE(overlay.DrawText(0));  // corner at (20 - 50, 10 - 2)
  TBitmap expected = frame;
  for (int y = 8; y < 13; ++y)
    for (int x = 0; x < 10; ++x) expected.setPixel(x, y, clWhite);
  EXPECT_TRUE(sameBytes(out, expected));

  host.params.X = -7;
  host.params.Y = 4;
  const TBitmap small = patternPicture(6, 3);
  host.bridge.WorkBitmap = small;
  out = frame;
  ASSERT_TRUE(overlay.DrawText(0));
  EXPECT_TRUE(sameBytes(out, placedOver(frame, small, {20 - 7 - 3, 10 + 4 - 1})));

  // A failed parameter query fails the title's Draw.
  host.answer = false;
  EXPECT_FALSE(overlay.RenderFrame(0, 0, 0, 25));
}

TEST(TextOverlays, OpaqueTitlesBlendByLevel) {
  const struct {
    Extended level;
    int32_t weight;
  } weights[] = {{-1, 0},    {0, 5000}, {1, 10000},       {0.5L, 7500},
                 {2, 10000}, {-3, 0},   {0.00001L, 5000}, {-0.99999L, 0}};
  for (const auto& w : weights) EXPECT_EQ(BlendWeightOfLevel(w.level), w.weight) << w.level;

  const TBitmap frame = uniformFrame(30, 10, 100);
  EffectHost host;
  TOpaqueSimpleTextOverlay overlay(&host.bridge);
  TBitmap text = uniformFrame(10, 4, 255);
  text.setPixel(0, 0, clBlack);  // the key stays out
  for (auto [level, byte] : {std::pair{-1.0L, 100}, {0.0L, 177}, {1.0L, 255}, {5.0L, 255}}) {
    host.params.Level = level;
    host.bridge.WorkBitmap = text;
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.DrawText(0));
    EXPECT_EQ(out.pixel(10, 3), RGB(100, 100, 100)) << "key at level " << level;
    EXPECT_EQ(out.pixel(11, 3), RGB(uint8_t(byte), uint8_t(byte), uint8_t(byte))) << level;
    EXPECT_EQ(out.pixel(9, 3), RGB(100, 100, 100));
  }
}

// What a stored project or a key point may hold is capped: huge sizes, many lines, long lines.
TEST(TextOverlays, CapsSizesLinesAndLengths) {
  const TBitmap huge = textPicture({"W"}, fontOf("Arial", 2000000000), 1);
  EXPECT_LE(huge.width(), kMaxPictureSide);
  EXPECT_LE(huge.height(), kMaxPictureSide);
  EXPECT_TRUE(sameBytes(huge, textPicture({"W"}, fontOf("Arial", kMaxTitlePoints))));

  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QString::number(i);
  const TBitmap tall = textPicture(many, fontOf("Arial", 8));
  EXPECT_EQ(tall.height(), textPicture({"0"}, fontOf("Arial", 8)).height() * kMaxTitleLines);

  EXPECT_EQ(textPicture({QString(1000, 'M')}, fontOf("Arial", 8)).width(),
            textPicture({QString(255, 'M')}, fontOf("Arial", 8)).width());

  // A picture one pixel wide but tall is reset too (only a 1 x 1 picture is left as it is).
  EffectHost host;
  TSimpleTextOverlay overlay(&host.bridge);
  host.bridge.WorkBitmap = uniformFrame(1, 30, 255);
  overlay.RenderText(nullptr, nullptr, 1);
  EXPECT_EQ(host.bridge.WorkBitmap.height(), 1);
  EXPECT_TRUE(allBytes(host.bridge.WorkBitmap, 0));
}

// The text is laid out again only when the lines, the font or the scale change.
TEST(TextOverlays, LayoutIsCachedByLinesFontAndScale) {
  Title t({"Cached"}, fontOf("Arial", 14));
  TSimpleTextOverlay overlay(&t.host.bridge);
  ASSERT_TRUE(overlay.PrepareText());
  const TBitmap first = t.host.bridge.WorkBitmap;
  t.host.bridge.WorkBitmap.setPixel(0, 0, clRed);  // a mark that only a new layout removes
  ASSERT_TRUE(overlay.PrepareText());
  EXPECT_EQ(t.host.bridge.WorkBitmap.pixel(0, 0), clRed);
  const std::vector<std::function<void()>> changes = {
      [&] { t.lines[0] = "Changed"; },    [&] { t.font.Color = clLime; },
      [&] { t.font.Style = fsBold; },     [&] { t.font.Name = "DejaVu Serif"; },
      [&] { t.host.params.Size = 0.5L; }, [&] { t.lines.append("two"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    t.host.bridge.WorkBitmap.setPixel(0, 0, clRed);
    changes[i]();
    ASSERT_TRUE(overlay.PrepareText());
    EXPECT_NE(t.host.bridge.WorkBitmap.pixel(0, 0), clRed) << i;
  }
  // Reading a stored overlay resets the picture.
  const QByteArray stored = written([&](TWriter& w) {
    w.WriteString("");
    w.WriteString("{ID}");
  });
  readFrom(stored, [&](TReader& r) { overlay.ReadData(r); });
  EXPECT_EQ(t.host.bridge.WorkBitmap.width(), 1);
  EXPECT_FALSE(sameBytes(t.host.bridge.WorkBitmap, first));
}

// The subtitle overlay draws as the title overlay does; without text or font tracks nothing
// shows.
TEST(TextOverlays, SubtitlesAndMissingTracks) {
  const TBitmap frame = randomFrame(120, 40, 11);
  const auto render = [&](auto& overlay) {
    TBitmap out = frame;
    overlay.Frame = &out;
    EXPECT_TRUE(overlay.RenderFrame(3, 3, 0.12L, 25));
    return out;
  };
  Title a({"Sub", "titles"}, fontOf("Arial", 11, RGB(240, 230, 40)));
  Title b({"Sub", "titles"}, fontOf("Arial", 11, RGB(240, 230, 40)));
  TSimpleTextOverlay title(&a.host.bridge);
  TSubTitleOverlay subtitle(&b.host.bridge);
  const TBitmap out = render(title);
  EXPECT_FALSE(sameBytes(out, frame));
  EXPECT_TRUE(sameBytes(render(subtitle), out));

  b.host.params.Font = nullptr;
  EXPECT_TRUE(sameBytes(render(subtitle), frame));
  b.host.params.Font = &b.font;
  b.host.params.Lines = nullptr;
  EXPECT_TRUE(sameBytes(render(subtitle), frame));
}

// Credits rise (Level + 1) x 3 rows per frame from their centred place; the top-left colour is
// the key.
TEST(TextOverlays, CreditsScrollUp) {
  const TBitmap frame = randomFrame(60, 200, 12);
  TBitmap credits = patternPicture(20, 50);
  const TColor key = RGB(0, 0, 7);
  for (int x = 0; x < 20; x += 3) credits.setPixel(x, 0, key);
  credits.setPixel(5, 30, key);
  const struct {
    Extended level;
    int frameIndex;
    int y;     // keyed offset
    int top;   // where the credits' first row lands
    bool any;  // anything drawn
  } cases[] = {
      {-1, 40, 0, 75, true},   {0, 40, 0, -45, true},        {1, 10, 0, 15, true},
      {-0.5L, 1, 0, 73, true}, {-0.5L, 3, 0, 71, true},      {0, 60, 0, -105, false},
      {0, 0, 200, 275, false}, {1, 2147483647, 0, 0, false}, {-1, 2147483647, 0, 75, true},
  };
  for (const auto& c : cases) {
    EffectHost host;
    host.params.Level = c.level;
    host.params.Y = c.y;
    host.bridge.WorkBitmap = credits;
    TCreditOverlay overlay(&host.bridge);
    TBitmap out = frame;
    overlay.Frame = &out;
    ASSERT_TRUE(overlay.RenderFrame(c.frameIndex, c.frameIndex, 0, 25));
    if (c.any)
      EXPECT_TRUE(sameBytes(out, placedOver(frame, credits, {20, c.top}, &key)))
          << c.level << " " << c.frameIndex;
    else
      EXPECT_TRUE(sameBytes(out, frame)) << c.level << " " << c.frameIndex;
  }
}

TEST(TextOverlays, CreditsLoadWindowsBitmapsOnly) {
  TempDir dir;
  for (const char* file : {"c.bmp", "c.jpg"})
    ASSERT_EQ(runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=32x64",
                                 "-frames:v", "1", dir.file(file)})
                  .exitCode,
              0);
  EffectHost host;
  TCreditOverlay overlay(&host.bridge);
  QStringList lines;
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Credit title bitmap is not yet loaded."});
  overlay.SetFileName(dir.file("missing.bmp"));
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Credit title bitmap format is unknown."});
  overlay.SetFileName(dir.file("c.bmp"));
  EXPECT_TRUE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList({"Credit title bitmap", "Width:  32", "Height: 64"}));
  EXPECT_TRUE(sameBytes(host.bridge.WorkBitmap, ffmpegPicture(dir.file("c.bmp"), 32, 64)));
  EXPECT_THROW(overlay.SetFileName(dir.file("c.jpg")), EInvalidGraphic);
  EXPECT_EQ(host.bridge.WorkBitmap.height(), 64);

  // A failed parameter query is no error for the credits.
  host.answer = false;
  TBitmap out = randomFrame(10, 10, 1);
  overlay.Frame = &out;
  EXPECT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
}
