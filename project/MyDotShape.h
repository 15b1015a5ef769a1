#pragma once
// Vector shapes drawn over editable GIF frames: polygons, ellipses, rectangles and rich-text boxes,
// each defined by a list of dots in floating-point coordinates, arranged in a tree under a root
// (TMetaDataNode). One float geometry, shared by all shapes, maps dots to pixels.
//
// Shapes are composed onto a frame through a work bitmap filled with the transparent key colour
// (red 1, green 2, blue 1): only pixels of another colour reach the frame. Everything is drawn
// without antialiasing, so a shape adds no colour of its own making. Rectangles and ellipses cover
// the box of their two dots without its right and bottom edge; a pen of width 0 is one pixel wide.
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MyValueStream.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"
#include "platform/RichText.h"

namespace kv {

struct TFloatPoint {
  Extended X = 0, Y = 0;
};
struct TFloatRect {
  Extended Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TFloatPoint FloatPoint(Extended x, Extended y);
TFloatRect FloatRect(Extended left, Extended top, Extended right, Extended bottom);
// The rectangle that holds nothing: any union with it gives the other rectangle.
extern const TFloatRect kEmptyFloatRect;

// Where float coordinates land on the pixels. The GIF frame node sets both offsets to half the
// width of the bitmap it draws on.
struct TFloatGeometry {
  Extended OriginX = 0, OriginY = 0;
  Extended Zoom = 1.0;
  int32_t OffsetX = 0, OffsetY = 0;
};
TFloatGeometry& ShapeGeometry();

// A dot of a shape. Z and Tag are stored and copied with the dot; drawing does not use them.
struct TDot {
  Extended X = 0, Y = 0, Z = 0;
  int32_t Tag = 0;
};

// Round((X - OriginX) x Zoom) + OffsetX, the same for Y, halves to even.
QPoint ToPixel(Extended x, Extended y);
inline QPoint ToPixel(const TDot& dot) {
  return ToPixel(dot.X, dot.Y);
}
// b := the smallest rectangle that holds a and b.
void UnionFloatRect(const TFloatRect& a, TFloatRect& b);

constexpr TColor TransparentKeyColor = 0x010201;
// The three bytes (blue, green, red) of a pixel are 1, 2, 1.
inline bool IsKeyColor(const uint8_t* pixel) {
  return pixel[0] == 1 && pixel[1] == 2 && pixel[2] == 1;
}
// Every pixel of source that is not the key colour goes to the same place of target (clipped).
void CopyNonKey(const TBitmap& source, TBitmap& target);
// Darkens target under every non-key pixel of source moved right and down by offset: each channel
// becomes max(0, c - |Round(level x 128)|), c from target, or from background where target
// holds the key colour.
void CastShadow(const TBitmap& source, TBitmap& target, const TBitmap& background, Extended level,
                int32_t offset);

// Kinds of shapes, as the shape stream stores them.
enum : uint8_t { skRoot = 1, skPoly = 2, skCircle = 3, skRich = 4, skRect = 5 };

inline const QString kShapeNotDefined =
    QStringLiteral("TDotShape._AddShape: Shape is not yet defined");
inline const QString kShapeStreamSignature = QStringLiteral("vad");
inline const QString kShapeStreamVersion = QStringLiteral("200401");
inline const QString kDefaultRichText = QStringLiteral(
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}}\\viewkind4\\uc1\\pard\\lang1033"
    "\\b\\f0\\fs48 New Text\\b0\\fs16 \\par \\par }");

class TDotShape {
 public:
  explicit TDotShape(TDotShape* parent);
  virtual ~TDotShape();
  TDotShape(const TDotShape&) = delete;
  TDotShape& operator=(const TDotShape&) = delete;

  TDot* ActiveDot = nullptr;  // the dot last hit by HitDot
  uint8_t Kind = 0;
  TFloatRect Bounds = kEmptyFloatRect;  // of the dots of the shape and all its descendants
  TBitmap* Scratch = nullptr;           // the tree's scratch bitmap (not owned)
  int32_t MinDots = 0;                  // dots needed before the shape draws
  int32_t MaxDots = 0;                  // dots allowed
  TDotShape* Parent;
  std::vector<std::unique_ptr<TDotShape>> Children;  // in drawing order
  std::vector<std::unique_ptr<TDot>> Dots;
  TBitmap Picture{8, 8};
  bool HasPicture = false;
  bool ShowPicture = false;  // the picture is drawn, and no shadow is cast
  TDot PictureDot;           // stored with the picture
  QString Name;
  TColor FillColor = 0xFF0000;
  TColor LineColor = 0x00FFFF;
  bool Outlined = false;
  bool Filled = true;
  int32_t LineWidth = 0;
  bool KeepFlag = true;  // stored and copied only
  bool FixedPicturePos = false;
  QString Text;             // rich text (RTF) of a rich-text shape
  TDot PicturePos;          // centre of the picture; Z and Tag stored only
  Extended SpareValue = 0;  // stored and copied only
  bool Selected = false;
  bool Shadow = true;
  Extended ShadowLevel = 0.4L;  // darkness of the shadow the children cast, 0 .. 1
  int32_t ShadowOffset = 4;     // pixels right and down
  QString PictureFile;

  // A new dot at the end; nullptr when the shape holds MaxDots already.
  TDot* AddDot(Extended x, Extended y);
  // Frees the dots and the children, the last first.
  void Clear();
  // This shape and all its descendants use scratch.
  void SetScratch(TBitmap* scratch);
  // Bounds of the dots (when there are at least MinDots) united with the children's; the picture
  // moves to the centre unless FixedPicturePos.
  void UpdateBounds();
  // The shape's picture centred on PicturePos, without its key-colour pixels, when it is shown.
  void DrawPicture(TBitmap& target);

  // Draws the shape itself (not its children); nothing with fewer than MinDots dots.
  virtual void Draw(TBitmap& target);
  // The fields, picture, dots and children of source; children are made anew.
  virtual void Assign(const TDotShape& source);
  // The editing markers of the selected shapes of this subtree.
  virtual void DrawMarkers(TCanvas& canvas);
  // A new child of kind 2 to 5, selected, on this shape's scratch bitmap. Any other kind is an
  // internal error (the error report, which ends the operation).
  virtual TDotShape* _AddShape(uint8_t kind);
  // The topmost shape of this subtree that covers pixel (x, y) (children first, the last first);
  // that shape becomes selected.
  virtual TDotShape* HitShape(int32_t x, int32_t y);
  // The first dot of a selected shape whose marker (enlarged by a pixel) holds (x, y); it
  // becomes the active dot.
  virtual TDot* HitDot(int32_t x, int32_t y);
  // The index of the first outline segment of a selected shape through pixel (x, y); -1 for none.
  virtual int32_t HitSegment(int32_t x, int32_t y);
  virtual void Deselect();
  // The shape record (children included).
  virtual bool WriteData(TWriter& writer);
  virtual bool ReadData(TReader& reader);

 protected:
  TDotShape(TDotShape* parent, uint8_t kind, int32_t minDots, int32_t maxDots);
  void drawBaseMarkers(TCanvas& canvas);
  void readRecord(TReader& reader, int depth);
  // Dot 0 and dot 1 as pixels, ordered: left <= right, top <= bottom; false (nothing to draw)
  // without enough dots.
  bool box(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) const;
  bool enoughDots() const { return int64_t(Dots.size()) >= MinDots && !Dots.empty(); }
};

// The root of a tree: draws nothing itself. Its stream begins with "vad" and the stream version.
class TMetaDataNode : public TDotShape {
 public:
  TMetaDataNode();
  ~TMetaDataNode() override;

  QString StreamVersion;  // the version of the shape stream last read

  // The tree onto target: work is filled with the key colour, then each child casts its shadow,
  // is drawn with its picture, and what is not key colour goes to target. work and Scratch take
  // target's size.
  void Compose(TBitmap& target, TBitmap& work);

  // "vad", the version, then the root's record, with the bounds brought up to date first.
  bool WriteData(TWriter& writer) override;
  // False, with nothing read after it, when the first string is not "vad".
  bool ReadData(TReader& reader) override;
};

class TDotPoly : public TDotShape {
 public:
  explicit TDotPoly(TDotShape* parent);
  void Draw(TBitmap& target) override;
  void DrawMarkers(TCanvas& canvas) override;
};

class TDotCircle : public TDotShape {
 public:
  explicit TDotCircle(TDotShape* parent);
  void Draw(TBitmap& target) override;
};

class TDotRich : public TDotShape {
 public:
  explicit TDotRich(TDotShape* parent);
  // The text in the box of dot 0 and dot 1; the box goes from the smaller x and y.
  void Draw(TBitmap& target) override;

 private:
  TBitmap textBitmap_;
  RichTextRenderer renderer_;
};

class TDotRect : public TDotShape {
 public:
  explicit TDotRect(TDotShape* parent);
  void Draw(TBitmap& target) override;
};

}  // namespace kv
