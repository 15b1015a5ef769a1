// The picture overlays: declarations, placement and clipping, keyed copies, the focus frame, the
// rotating overlay, picture files and their messages, children rendered once per frame.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "FrameFixtures.h"
#include "OverlayFixtures.h"
#include "TrackFixtures.h"
#include "common/EffectHost.h"
#include "common/Fixtures.h"
#include "common/PictureFixtures.h"
#include "effects/MyAddOnManager.h"
#include "effects/MyOverlays.h"
#include "media/MyValueStream.h"

using namespace kv;
using namespace kvtest;

namespace {

// Draws one frame of an overlay of class T with its picture and offset (X, Y) over `frame`.
template <typename T>
TBitmap drawn(const TBitmap& frame, const TBitmap& picture, int x, int y,
              const std::function<void(TAddOnParams&)>& more = {}) {
  EffectHost host;
  host.params.X = x;
  host.params.Y = y;
  if (more) more(host.params);
  host.bridge.WorkBitmap = picture;
  T overlay(&host.bridge);
  TBitmap out = frame;
  overlay.Frame = &out;
  EXPECT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
  return out;
}

}  // namespace

TEST(PictureOverlays, DeclareTheirParameters) {
  using Decl = std::vector<std::pair<int, QString>>;
  const struct {
    const char* name;
    std::function<std::unique_ptr<TCustomOverlay>(TAddOnBridge*)> make;
    Decl expected;
  } cases[] = {
      {"still", [](TAddOnBridge* b) { return std::make_unique<TBitmapOverlay>(b); }, {{1, ""}}},
      {"transparent",
       [](TAddOnBridge* b) { return std::make_unique<TOpaqueBitmapOverlay>(b); },
       {{1, ""}}},
      {"focus",
       [](TAddOnBridge* b) { return std::make_unique<TFocusOverlay>(b); },
       {{1, ""}, {6, "Color as opaque"}}},
      {"rotate",
       [](TAddOnBridge* b) { return std::make_unique<TRotateOverlay>(b); },
       {{1, ""}, {6, "Color as opaque"}, {3, "Rotation speed"}, {2, "Bitmap sizing"}, {1, ""}}},
  };
  for (const auto& c : cases) {
    EffectHost host;
    auto overlay = c.make(&host.bridge);
    EXPECT_EQ(host.declared, c.expected) << c.name;
    EXPECT_EQ(overlay->SourceKind, 1) << c.name;
    EXPECT_TRUE(overlay->UsesPicture) << c.name;
    EXPECT_FALSE(overlay->HasDuration) << c.name;
  }
}

// The picture's centre sits on the keyed point; what falls off the frame is cut off.
TEST(PictureOverlays, PlacesAndClips) {
  const TBitmap frame = randomFrame(320, 240, 1);
  const TBitmap picture = patternPicture(101, 51);
  const struct {
    int x, y;
    QPoint corner;
  } cases[] = {
      {0, 0, {110, 95}},         // centred
      {-200, -140, {-90, -45}},  // partly left of and above the frame
      {200, 150, {310, 245}},    // wholly below: nothing
      {150, 0, {260, 95}},       // partly right of the frame
      {-300, 0, {-190, 95}},     // wholly left: nothing
      {1, -1, {111, 94}},
  };
  for (const auto& c : cases) {
    const TBitmap out = drawn<TBitmapOverlay>(frame, picture, c.x, c.y);
    EXPECT_TRUE(sameBytes(out, placedOver(frame, picture, c.corner))) << c.x << "," << c.y;
  }
  EXPECT_TRUE(sameBytes(drawn<TBitmapOverlay>(frame, picture, 200, 150), frame));
  EXPECT_EQ(PlacePicture(QPoint(160, 120), 101, 51), QPoint(110, 95));
  EXPECT_EQ(PlacePicture(QPoint(-3, -3), 3, 3), QPoint(-4, -4));

  // A failed parameter query draws nothing and is no error.
  EffectHost host;
  host.answer = false;
  host.bridge.WorkBitmap = picture;
  TBitmapOverlay overlay(&host.bridge);
  TBitmap out = frame;
  overlay.Frame = &out;
  EXPECT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
  EXPECT_TRUE(sameBytes(out, frame));
}

// The transparent image overlay leaves the frame wherever the picture has its top-left colour.
TEST(PictureOverlays, KeyedCopyLeavesTheKeyColour) {
  const TBitmap frame = randomFrame(40, 30, 2);
  TBitmap picture = patternPicture(9, 7);
  const TColor key = RGB(1, 2, 3);
  for (auto [x, y] : {std::pair{0, 0}, {4, 0}, {8, 6}, {3, 3}}) picture.setPixel(x, y, key);
  for (const QPoint offset : {QPoint(0, 0), QPoint(-22, -16), QPoint(17, 13)}) {
    const QPoint corner(20 + offset.x() - 4, 15 + offset.y() - 3);
    EXPECT_TRUE(sameBytes(drawn<TOpaqueBitmapOverlay>(frame, picture, offset.x(), offset.y()),
                          placedOver(frame, picture, corner, &key)))
        << offset.x() << "," << offset.y();
  }
  TBitmap allKey(6, 5);
  allKey.fill(key);
  EXPECT_TRUE(sameBytes(drawn<TOpaqueBitmapOverlay>(frame, allKey, 0, 0), frame));
  EXPECT_TRUE(sameBytes(drawn<TOpaqueBitmapOverlay>(frame, TBitmap(), 0, 0), frame));
}

// The focus frame: outside the picture's inside the frame turns grey; the picture covers it but
// for its key colour (the frame shows, grey or not) and its pick colour (the frame shows grey).
TEST(PictureOverlays, FocusGreysAroundTheWindow) {
  const TBitmap frame = randomFrame(40, 30, 3);
  const TColor key = RGB(9, 9, 9), pick = RGB(200, 0, 200);
  TBitmap picture = patternPicture(6, 12);
  for (int y = 0; y < 12; ++y) picture.setPixel(0, y, key);  // the first column is key-coloured
  picture.setPixel(5, 1, key);
  picture.setPixel(2, 3, pick);
  // Centre (13, 16), so the picture's top-left corner is at (10, 10).
  const TBitmap out = drawn<TFocusOverlay>(frame, picture, 13 - 20, 16 - 15,
                                           [&](TAddOnParams& p) { p.Color = pick; });
  const auto grey = [&](int x, int y) {
    uint8_t px[3];
    std::memcpy(px, frame.scanLine(y) + x * 3, 3);
    GreyPixel(px);
    return RGB(px[2], px[1], px[0]);
  };
  const struct {
    int x, y;
    TColor expected;
  } cases[] = {
      {10, 20, grey(10, 20)},          // first column: outside, key-coloured picture
      {0, 0, grey(0, 0)},              // far outside
      {16, 15, grey(16, 15)},          // just right of the picture
      {13, 10, picture.pixel(3, 0)},   // first row: picture pixel over the grey
      {15, 11, frame.pixel(15, 11)},   // inside, key-coloured picture pixel
      {12, 13, grey(12, 13)},          // inside, pick-coloured picture pixel
      {14, 18, picture.pixel(4, 8)},   // inside, plain picture pixel
      {15, 21, picture.pixel(5, 11)},  // last row and column of the picture
      {15, 22, grey(15, 22)},          // below it
  };
  for (const auto& c : cases) EXPECT_EQ(out.pixel(c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_TRUE(sameBytes(drawn<TFocusOverlay>(frame, TBitmap(), 0, 0), frame));
}

// Rotation about the centre: Level 0 and Size 1 keep the picture, Level 0.5 turns it clockwise
// by 90 degrees, Size -1 shrinks it to one pixel; the "Color as opaque" colour stays out.
TEST(PictureOverlays, RotatesAndScalesSmallPictures) {
  const TBitmap frame = randomFrame(20, 16, 4);
  TBitmap picture = patternPicture(4, 4);
  const TColor opaque = RGB(0, 255, 0);
  picture.setPixel(1, 2, opaque);
  const auto rotate = [&](Extended level, Extended size) {
    return drawn<TRotateOverlay>(frame, picture, 0, 0, [&](TAddOnParams& p) {
      p.Level = level;
      p.Size = size;
      p.Color = opaque;
    });
  };
  EXPECT_TRUE(sameBytes(rotate(0, 1), placedOver(frame, picture, {8, 6}, &opaque)));
  TBitmap clockwise(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) clockwise.setPixel(x, y, picture.pixel(y, 3 - x));
  EXPECT_TRUE(sameBytes(rotate(0.5L, 1), placedOver(frame, clockwise, {8, 6}, &opaque)));
  TBitmap half(2, 2);  // Size 0: every other pixel, the centres of 2 x 2 blocks
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) half.setPixel(x, y, picture.pixel(2 * x + 1, 2 * y + 1));
  EXPECT_TRUE(sameBytes(rotate(0, 0), placedOver(frame, half, {9, 7}, &opaque)));
  TBitmap one(1, 1);
  one.setPixel(0, 0, picture.pixel(2, 2));
  EXPECT_TRUE(sameBytes(rotate(0, -1), placedOver(frame, one, {10, 8})));

  // RotateBitmap itself: angle 0 is the identity, the fill colour covers what turns in.
  TBitmap turned;
  RotateBitmap(picture, clRed, 0, turned);
  EXPECT_TRUE(sameBytes(turned, picture));
  RotateBitmap(picture, clRed, 180, turned);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(turned.pixel(x, y), picture.pixel(3 - x, 3 - y));
  const TBitmap wide = patternPicture(8, 2);
  RotateBitmap(wide, clRed, 90, turned);
  EXPECT_EQ(turned.pixel(0, 0), clRed);
  EXPECT_EQ(turned.pixel(4, 0), wide.pixel(4, 1));

  // A Draw that finds another one running returns at once.
  EffectHost host;
  host.bridge.WorkBitmap = picture;
  TRotateOverlay overlay(&host.bridge);
  TBitmap out = frame;
  overlay.Frame = &out;
  overlay.Busy = true;
  EXPECT_TRUE(overlay.Draw(0, 0, 0, 25));
  EXPECT_TRUE(sameBytes(out, frame));
  overlay.Busy = false;
  EXPECT_TRUE(overlay.Draw(0, 0, 0, 25));
  EXPECT_FALSE(overlay.Busy);
}

TEST(PictureOverlays, ExtensionsChooseTheDecoder) {
  const struct {
    const char* name;
    PictureKind kind;
  } cases[] = {
      {"a.jpg", PictureKind::Jpeg},     {"a.JPG", PictureKind::Jpeg},
      {"b.Jpeg", PictureKind::Jpeg},    {"c.jpe", PictureKind::Jpeg},
      {"d.gif", PictureKind::Gif},      {"e.GIF", PictureKind::Gif},
      {"f.bmp", PictureKind::Bmp},      {"noextension", PictureKind::Bmp},
      {"g.j", PictureKind::Bmp},        {"h.jp", PictureKind::Bmp},
      {"i.g", PictureKind::Bmp},        {"j.jpg.bmp", PictureKind::Bmp},
      {"k.bmp.jpg", PictureKind::Jpeg}, {"dir.jpg/file", PictureKind::Bmp},
  };
  for (const auto& c : cases) EXPECT_EQ(PictureKindOfFile(c.name), c.kind) << c.name;
}

// Files from the ffmpeg command line load, whatever the case of their extension; damaged ones
// end in a message and keep the earlier picture; missing ones load nothing.
TEST(PictureOverlays, LoadsPictureFilesAndReportsDamage) {
  TempDir dir;
  const struct {
    const char* file;
    QStringList options;
  } made[] = {{"p.JPG", {"-pix_fmt", "yuvj444p", "-q:v", "2"}},
              {"p.jpe", {"-f", "image2", "-c:v", "mjpeg", "-pix_fmt", "yuvj444p", "-q:v", "2"}},
              {"p.bmp", {"-pix_fmt", "bgr24"}},
              {"p.gif", {}},
              {"p", {"-f", "image2", "-c:v", "bmp", "-pix_fmt", "pal8"}}};
  for (const auto& m : made) {
    QStringList args{"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=48x32", "-frames:v", "1"};
    args << m.options << dir.file(m.file);
    const ToolResult made = runTool("ffmpeg", args);
    ASSERT_EQ(made.exitCode, 0) << m.file << made.err.toStdString();
    EffectHost host;
    TBitmapOverlay overlay(&host.bridge);
    overlay.SetFileName(dir.file(m.file));
    QStringList lines;
    EXPECT_TRUE(overlay.GetInfo(lines)) << m.file;
    EXPECT_EQ(lines, QStringList({"Still image", "Width:  48", "Height: 32"})) << m.file;
    const TBitmap theirs = ffmpegPicture(dir.file(m.file), 48, 32);
    ASSERT_FALSE(theirs.empty()) << m.file;
    // JPEG decoders differ in their chroma upsampling: compare on average.
    long long sum = 0;
    int most = 0;
    for (int y = 0; y < 32; ++y)
      for (int i = 0; i < 48 * 3; ++i) {
        const int d = std::abs(theirs.scanLine(y)[i] - host.bridge.WorkBitmap.scanLine(y)[i]);
        sum += d;
        most = std::max(most, d);
      }
    if (QString(m.file).contains(".jp", Qt::CaseInsensitive))
      EXPECT_LT(double(sum) / (48 * 32 * 3), 3.0) << m.file;
    else
      EXPECT_EQ(most, 0) << m.file;
  }

  writeAll(dir.file("bad.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not really", 16));
  writeAll(dir.file("bad.gif"), QByteArray("GIF89a\x05"));
  writeAll(dir.file("bad.bmp"), QByteArray("BM\x10\x00"));
  writeAll(dir.file("text.png"), QByteArray("plain words, no picture"));
  writeAll(dir.file("empty.gif"), gifBytes(4, 4, {clRed}, {}));
  EffectHost host;
  TBitmapOverlay overlay(&host.bridge);
  QStringList lines;
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Image is not yet loaded."});
  overlay.SetFileName(dir.file("missing.bmp"));
  EXPECT_FALSE(overlay.GetInfo(lines));
  EXPECT_EQ(lines, QStringList{"Image format is unknown."});

  overlay.SetFileName(dir.file("p.bmp"));
  const TBitmap loaded = host.bridge.WorkBitmap;
  for (const char* name : {"bad.jpg", "bad.gif", "bad.bmp", "text.png"}) {
    try {
      overlay.SetFileName(dir.file(name));
      ADD_FAILURE() << name << " loaded";
    } catch (const EInvalidGraphic& e) {
      EXPECT_TRUE(e.message().startsWith(QLatin1String(name))) << e.message().toStdString();
    }
    EXPECT_EQ(overlay.FileName, dir.file(name));
    EXPECT_TRUE(sameBytes(host.bridge.WorkBitmap, loaded)) << name;
  }
  overlay.SetFileName(dir.file("empty.gif"));  // a GIF without images keeps the picture
  EXPECT_TRUE(sameBytes(host.bridge.WorkBitmap, loaded));
  // A GIF's transparent pixels show black, not the picture loaded before.
  writeAll(dir.file("holes.gif"),
           gifBytes(3, 1, {clRed, clLime}, {GifFrameSpec{1, 0, 2, 1, {0, 1}, {}, 10, 1}}));
  overlay.SetFileName(dir.file("holes.gif"));
  EXPECT_EQ(host.bridge.WorkBitmap.width(), 3);
  EXPECT_EQ(host.bridge.WorkBitmap.pixel(0, 0), clBlack);  // outside the image
  EXPECT_EQ(host.bridge.WorkBitmap.pixel(1, 0), clRed);
  EXPECT_EQ(host.bridge.WorkBitmap.pixel(2, 0), clBlack);  // transparent

  // A project naming a damaged picture still reads; the overlay keeps the name.
  const QByteArray stored = written([&](TWriter& w) {
    w.WriteString(dir.file("bad.bmp"));
    w.WriteString("{ID}");
  });
  readFrom(stored, [&](TReader& r) { overlay.ReadData(r); });
  EXPECT_FALSE(overlay.SourceReadable);
  EXPECT_EQ(overlay.InstanceID, "{ID}");
}

// Children render once per frame onto a copy: a negative child shows the negative picture on
// every frame, and the loaded picture stays as it was.
TEST(PictureOverlays, ChildrenRenderOntoACopyOncePerFrame) {
  const TBitmap frame = randomFrame(30, 20, 5);
  const TBitmap picture = patternPicture(8, 6);
  EffectHost host;
  int calls = 0;
  negativeChildren(host.bridge, calls);
  host.bridge.WorkBitmap = picture;
  TBitmapOverlay overlay(&host.bridge);
  for (int n = 1; n <= 3; ++n) {
    TBitmap out = frame;
    overlay.Frame = &out;
    EXPECT_TRUE(overlay.RenderFrame(n, n, n / 25.0L, 25));
    EXPECT_EQ(calls, n);
    EXPECT_TRUE(sameBytes(out, placedOver(frame, negative(picture), {11, 7}))) << n;
  }
  EXPECT_TRUE(sameBytes(host.bridge.WorkBitmap, picture));
}

// A picture overlay running the gallery's example shows the example's picture, not its own.
TEST(PictureOverlays, GalleryExampleShowsItsPicture) {
  TPreviewState preview;
  preview.Source = patternPicture(5, 3, 7);
  const TBitmap frame = randomFrame(30, 20, 6);
  EffectHost host;
  host.bridge.Preview = &preview;
  host.bridge.WorkBitmap = patternPicture(9, 9);
  TBitmapOverlay overlay(&host.bridge);
  TBitmap out = frame;
  overlay.Frame = &out;
  EXPECT_TRUE(overlay.RenderFrame(0, 0, 0, 25));
  EXPECT_TRUE(sameBytes(out, placedOver(frame, preview.Source, {13, 9})));
}

// The catalogue makes every overlay it names (offered or not) by its GUID, each of its source
// kind.
TEST(PictureOverlays, CatalogueCreatesEveryOverlay) {
  const uint8_t kinds[13] = {1, 1, 2, 2, 2, 3, 1, 3, 3, 1, 1, 4, 4};
  TStandardAddOnInterface catalogue;
  for (int i = 0; i < 13; ++i) {
    const TAddOnCatalogueEntry& entry = kAddOnCatalogue[size_t(i)];
    EffectHost host;
    host.bridge.AddOnID = entry.ID;
    auto effect = catalogue.CreateObject(&host.bridge);
    auto* overlay = dynamic_cast<TOverlay*>(effect.get());
    ASSERT_NE(overlay, nullptr) << entry.Name;
    EXPECT_EQ(overlay->SourceKind, kinds[i]) << entry.Name;
  }
  EffectHost host;
  host.bridge.AddOnID = kAddOnCatalogue[0].ID;
  EXPECT_NE(dynamic_cast<TBitmapOverlay*>(catalogue.CreateObject(&host.bridge).get()), nullptr);
  host.bridge.AddOnID = kAddOnCatalogue[10].ID;
  EXPECT_NE(dynamic_cast<TRotateOverlay*>(catalogue.CreateObject(&host.bridge).get()), nullptr);
}
