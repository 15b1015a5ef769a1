/*
 * Draws titles and credits over frames. Titles run PrepareText, which fetches the parameters and
 * has RenderText lay the lines into the work bitmap, caching the result in laidOut_ so unchanged
 * text is not redrawn; DrawText then keys that picture onto the frame on black, or blends it by
 * the opacity level in the opaque form. The credit overlay loads a bitmap and uses TOverlay::Draw,
 * lifting the picture by an offset that grows with the frame index.
 */
#include "effects/MyTextOverlays.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Numbers.h"
#include "platform/ScreenFonts.h"

namespace kv {

// ---------------------------------------------------------------------------------------------
// TCreditOverlay

TCreditOverlay::TCreditOverlay(TAddOnBridge* bridge) : TOverlay(bridge) {
  SourceKind = 1;
  DeclareParam(pkPosition, QString());
  DeclareParam(pkLevel, QStringLiteral("Scrolling speed"));
  UsesPicture = true;
}

void TCreditOverlay::SetFileName(const QString& fileName) {
  TCustomOverlay::SetFileName(fileName);
  // Always read as a Windows bitmap, whatever the extension.
  LoadOverlayPicture(fileName, PictureKind::Bmp, WorkBitmap());
}

const TBitmap* TCreditOverlay::PictureAt(Extended) {
  return ShownPictureWithPixels();
}

void TCreditOverlay::DrawPicture(const TBitmap& picture, const TAddOnParams& params,
                                 int32_t frameIndex) {
  const int w = picture.width(), h = picture.height();
  // Rows scrolled so far, at the current speed for every frame since the start. Beyond the
  // bound the credits are off the frame whatever the exact number.
  const QPoint c = CenterOf(params);
  // Example: frame 480 high, picture 1000 high, centre y 240, Level 0, frame 100: offset 300 and
  // top 240 - 500 - 300 = -560, inside the limit 1481; at either limit the picture lies wholly off
  // the frame.
  const int64_t limit = int64_t(Frame->height()) + h + 1;
  const Extended bound = Extended(limit) + std::abs(int64_t(c.y())) + h;
  const int64_t offset =
      Round64(std::clamp<Extended>((params.Level + 1) * 3 * frameIndex, -bound, bound));
  const int64_t top = std::clamp<int64_t>(int64_t(c.y()) - h / 2 - offset, -limit, limit);
  uint8_t key[3];
  std::memcpy(key, picture.scanLine(0), 3);
  KeyedCopy(*Frame, QPoint(c.x() - w / 2, int(top)), picture, key);
}

bool TCreditOverlay::GetInfo(QStringList& lines) {
  return PictureInfo(lines, QStringLiteral("Credit title bitmap"),
                     QStringLiteral("Credit title bitmap format is unknown."),
                     QStringLiteral("Credit title bitmap is not yet loaded."));
}

// ---------------------------------------------------------------------------------------------
// TSimpleTextOverlay

TSimpleTextOverlay::TSimpleTextOverlay(TAddOnBridge* bridge) : TOverlay(bridge) {
  SourceKind = 2;
  // Starts as one black pixel with nothing laid out.
  RenderText(nullptr, nullptr, 1.0);
  DeclareParam(pkText, QString());
  DeclareParam(pkSize, QStringLiteral("Variable font size"));
  DeclareParam(pkFont, QString());
  DeclareParam(pkPosition, QString());
}

void TSimpleTextOverlay::ReadData(TReader& reader) {
  TCustomOverlay::ReadData(reader);
  // The reset empties laidOut_, so the next PrepareText lays the text out afresh.
  RenderText(nullptr, nullptr, 1.0);
}

bool TSimpleTextOverlay::Draw(int32_t frameIndex, int32_t, Extended, Extended) {
  // Unlike TOverlay::Draw, a failed parameter query returns false.
  if (!PrepareText()) return false;
  return DrawText(frameIndex);
}

bool TSimpleTextOverlay::PrepareText() {
  TAddOnParams params;
  if (!GetParams(params)) return false;
  // Size 0 keeps the font's size, Size 1 doubles it.
  RenderText(params.Lines, params.Font, params.Size + 1);
  return true;
}

void TSimpleTextOverlay::RenderText(const QStringList* lines, const TFontInfo* font,
                                    Extended scale) {
  TBitmap& picture = WorkBitmap();
  const Extended size = font ? font->Size * scale : 0;
  // The negated test also catches a NaN size.
  if (!lines || !font || !(size >= 1)) {
    if (picture.width() != 1 || picture.height() != 1) {
      picture.setSize(1, 1);
      picture.fill(clBlack);
    }
    // points 0 can never match, as real layouts have at least one point.
    laidOut_ = Layout();
    return;
  }
  const int32_t points = Round(std::min<Extended>(size, kMaxTitlePoints));
  // Most frames show the text of the frame before: compare without building anything.
  if (laidOut_.matches(*lines, *font, points) && picture.width() == laidOut_.width &&
      picture.height() == laidOut_.height)
    return;

  Layout layout;
  layout.face = font->Name;
  layout.points = points;
  layout.style = font->Style;
  layout.color = font->Color;
  // Lines are counted and cut exactly as matches() compares them.
  const int count = std::min<int>(int(lines->size()), kMaxTitleLines);
  layout.lines.reserve(count);
  for (int i = 0; i < count; ++i) layout.lines.append(lines->at(i).left(kMaxTitleLineLength));

  const QFont qfont =
      ScreenFont(layout.face, layout.points, layout.style & fsBold, layout.style & fsItalic,
                 layout.style & fsUnderline, layout.style & fsStrikeOut);
  const QFontMetrics metrics(qfont);
  int width = 0;
  for (const QString& line : layout.lines) width = std::max(width, metrics.horizontalAdvance(line));
  const int lineHeight = metrics.height();
  // Example: 3 lines of 20 px give 60; computed in 64 bits, then held within 1..kMaxPictureSide.
  const int64_t height = int64_t(layout.lines.size()) * lineHeight;
  layout.width = std::clamp(width, 1, kMaxPictureSide);
  layout.height = int(std::clamp<int64_t>(height, 1, kMaxPictureSide));

  picture.setSize(layout.width, layout.height);
  // Black is the key colour, so the background drops out when drawn.
  picture.fill(clBlack);
  {
    TCanvas canvas(picture);
    QPainter& painter = canvas.painter();
    painter.setFont(qfont);
    painter.setPen(TCanvas::toQColor(layout.color));
    // Line i has its baseline at i x lineHeight + ascent.
    const int ascent = metrics.ascent();
    // Lines past the clamped height are not drawn.
    for (int i = 0; i < layout.lines.size() && int64_t(i) * lineHeight < layout.height; ++i)
      painter.drawText(QPoint(0, i * lineHeight + ascent), layout.lines[i]);
  }
  laidOut_ = std::move(layout);
}

bool TSimpleTextOverlay::Layout::matches(const QStringList& lines, const TFontInfo& font,
                                         int32_t points) const {
  if (points != this->points || font.Name != face || font.Style != style || font.Color != color)
    return false;
  const qsizetype count = std::min<qsizetype>(lines.size(), kMaxTitleLines);
  if (count != this->lines.size()) return false;
  for (qsizetype i = 0; i < count; ++i)
    if (QStringView(lines[i]).left(kMaxTitleLineLength) != this->lines[i]) return false;
  return true;
}

bool TSimpleTextOverlay::DrawText(int32_t) {
  TAddOnParams params;
  if (!GetParams(params)) return false;
  if (!Frame) return true;
  const TBitmap& picture = SourcePicture(WorkBitmap());
  // Uses WorkBitmap, not ShownPicture; only columns up to the frame's width are visited.
  KeyedCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
            KeyColor, Frame->width());
  return true;
}

// ---------------------------------------------------------------------------------------------
// TOpaqueSimpleTextOverlay

TOpaqueSimpleTextOverlay::TOpaqueSimpleTextOverlay(TAddOnBridge* bridge)
    : TSimpleTextOverlay(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Opacity level"));
}

bool TOpaqueSimpleTextOverlay::DrawText(int32_t) {
  TAddOnParams params;
  if (!GetParams(params)) return false;
  if (!Frame) return true;
  const TBitmap& picture = SourcePicture(WorkBitmap());
  // Level 0 gives weight 5000, an even mix of text and frame.
  BlendCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
            BlendWeightOfLevel(params.Level), KeyColor, Frame->width());
  return true;
}

// ---------------------------------------------------------------------------------------------
// TSubTitleOverlay

bool TSubTitleOverlay::Draw(int32_t frameIndex, int32_t sourceFrame, Extended time,
                            Extended frameRate) {
  // TSimpleTextOverlay::Draw lays out again; with unchanged parameters that second call finds
  // laidOut_ matching and returns early.
  PrepareText();
  return TSimpleTextOverlay::Draw(frameIndex, sourceFrame, time, frameRate);
}

}  // namespace kv
