#pragma once
// One frame of an editable GIF frame node: a picture, a tree of vector shapes drawn over it, the
// time it is shown and which of the two layers appear.
//
// In a stream a frame is its delay, its picture as a complete BMP file image (counted bytes) and
// its shape stream. We write the picture in 8 bits with a table of its own colours, so a picture
// that did not change is written with the same bytes every time; a picture of more than 256
// colours is written reduced to the 216 colours of six levels per channel. Any bitmap file form is
// read.
#include <cstdint>
#include <memory>

#include "media/MyValueStream.h"
#include "platform/Bitmap.h"
#include "project/MyDotShape.h"

namespace kv {

constexpr Extended kDefaultFrameDelay = 0.4L;

class TGifFrameInfo {
 public:
  // The owning node's two work bitmaps: shapes are composed on workB, with workA as the shape
  // tree's scratch bitmap.
  TGifFrameInfo(TBitmap* workA, TBitmap* workB);
  ~TGifFrameInfo();
  TGifFrameInfo(const TGifFrameInfo&) = delete;
  TGifFrameInfo& operator=(const TGifFrameInfo&) = delete;

  TBitmap* WorkBitmapA;
  TBitmap* WorkBitmapB;
  Extended Delay = kDefaultFrameDelay;  // seconds
  TBitmap Picture;  // 320 x 240, a blue rectangle from (30, 30) to (200, 100) on black
  std::unique_ptr<TMetaDataNode> Shapes;
  enum : uint8_t { fmPicture = 0, fmShapes = 1, fmBoth = 2 };
  uint8_t Mode = fmBoth;  // not stored: a frame read back shows both

  void WriteData(TWriter& writer);
  // A damaged frame (a picture that is not a bitmap, shapes without their signature) is a read
  // error; the frame may then hold part of what was read.
  void ReadData(TReader& reader);
  // Delay, picture and shapes of source.
  void Assign(const TGifFrameInfo& source);
  // The picture takes width x height (what both sizes share stays, the rest is black), the delay
  // becomes delay, and no shape stays selected.
  void SetFormat(int32_t width, int32_t height, Extended delay);
  // The picture at (0, 0) and the shapes over it, as Mode says.
  void Draw(TBitmap& target);

  // The bytes of the picture as the stream holds them.
  QByteArray PictureBytes() const;
};

}  // namespace kv
