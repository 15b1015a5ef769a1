#pragma once
// Text over the frame: the titles, laid out from the node's text and font tracks and keyed on
// black ("Title overlay", its blended form "Opaque title overlay", and "SubTitle overlay", whose
// lines the subtitle editor keys), and "Credit title overlay", which scrolls a prepared picture
// of credits upward.
//
// The laid-out text lives in the bridge's work bitmap: black, with the lines written from the
// top-left corner one text height apart, without antialiasing (any soft edge would survive the
// black key as a dark halo). It is laid out again only when the lines, the font or the scale
// change.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "effects/MyOverlays.h"
#include "media/MyValueStream.h"

namespace kv {

// What a title lays out at most: font size in points, lines, characters per line. The text
// picture itself stays within kMaxPictureSide in both directions.
constexpr int32_t kMaxTitlePoints = 1000;
constexpr int32_t kMaxTitleLines = 1000;
constexpr int32_t kMaxTitleLineLength = 255;

// "Credit title overlay": a Windows bitmap of credits, centred on the keyed point at the first
// frame and rising (Level + 1) x 3 rows per frame; pixels of its top-left colour stay out.
class TCreditOverlay : public TOverlay {
 public:
  explicit TCreditOverlay(TAddOnBridge* bridge);
  // Loads a Windows bitmap file into the work bitmap (other picture files are refused).
  void SetFileName(const QString& fileName) override;
  // "Credit title bitmap", its width and height; or why there is none (False).
  bool GetInfo(QStringList& lines) override;

 protected:
  const TBitmap* PictureAt(Extended time) override;
  void DrawPicture(const TBitmap& picture, const TAddOnParams& params, int32_t frameIndex) override;
};

// "Title overlay".
class TSimpleTextOverlay : public TOverlay {
 public:
  explicit TSimpleTextOverlay(TAddOnBridge* bridge);

  static constexpr uint8_t KeyColor[3] = {0, 0, 0};  // black, never changed

  // Reads the stored overlay, then resets the text picture.
  void ReadData(TReader& reader) override;
  // Lays out the text of the current lines and font, then DrawText.
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;
  // Places the text picture on the frame (keyed on black); only its columns up to the frame's
  // width are visited. False when the parameter query fails.
  virtual bool DrawText(int32_t frameIndex);
  // Lays out the current lines in the current font at Size + 1 times its size. False when the
  // parameter query fails.
  bool PrepareText();
  // Lays out lines in font at scale times its size into the work bitmap. Without lines or font,
  // or at a size below one point, the picture becomes one black pixel.
  void RenderText(const QStringList* lines, const TFontInfo* font, Extended scale);

 private:
  struct Layout {
    QStringList lines;
    QString face;
    int32_t points = 0;
    uint8_t style = 0;
    TColor color = 0;
    int32_t width = 0, height = 0;  // of the picture made
    // The same text: lines (as cut), face, size, style and colour.
    bool matches(const QStringList& lines, const TFontInfo& font, int32_t points) const;
  };
  Layout laidOut_;  // what the work bitmap holds; points 0: nothing laid out
};

// "Opaque title overlay": the text blended over the frame by its "Opacity level": weight
// Round((Level + 1) / 2 x 10000) of 10000, so Level -1 shows only the frame and 1 only the text.
class TOpaqueSimpleTextOverlay : public TSimpleTextOverlay {
 public:
  explicit TOpaqueSimpleTextOverlay(TAddOnBridge* bridge);
  bool DrawText(int32_t frameIndex) override;
};

// "SubTitle overlay": a title whose lines come from the subtitle editor.
class TSubTitleOverlay : public TSimpleTextOverlay {
 public:
  using TSimpleTextOverlay::TSimpleTextOverlay;
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;
};

}  // namespace kv
