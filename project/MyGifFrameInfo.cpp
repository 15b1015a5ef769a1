/*
 * Holds one frame of an editable GIF frame node and moves it through a stream. WriteData stores
 * the delay, the counted bytes from PictureBytes and the shape stream in that order, and ReadData
 * reads them back in the same order. Draw puts the picture and the shapes onto a target through
 * the owner's work bitmaps, which the frame only points at.
 */
#include "project/MyGifFrameInfo.h"

#include <cmath>

#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"
#include "platform/Numbers.h"
#include "platform/Pictures.h"

namespace kv {

namespace {

// The longest a frame may be shown, in seconds (about 31 years).
constexpr Extended kMaxDelay = 1e9L;

}  // namespace

TGifFrameInfo::TGifFrameInfo(TBitmap* workA, TBitmap* workB)
    : WorkBitmapA(workA),
      WorkBitmapB(workB),
      Picture(320, 240),
      Shapes(std::make_unique<TMetaDataNode>()) {
  TCanvas(Picture).fillRect(30, 30, 200, 100, clBlue);
  Shapes->SetScratch(WorkBitmapA);
}

TGifFrameInfo::~TGifFrameInfo() = default;

QByteArray TGifFrameInfo::PictureBytes() const {
  QByteArray bytes;
  if (encodeBmp8(Picture, bytes)) return bytes;
  // Too many colours for a table: each channel goes to the nearest of the six levels of the
  // animation palette (0, 51, ... 255), which gives at most 216 colours.
  TBitmap reduced(Picture.width(), Picture.height());
  for (int y = 0; y < Picture.height(); ++y) {
    const uint8_t* s = Picture.scanLine(y);
    uint8_t* d = reduced.scanLine(y);
    // Each of the three bytes per pixel is rounded to a multiple of 51: 200 gives (200 + 25) / 51
    // = 4, so 204, and 230 gives 255.
    for (int x = 0; x < Picture.width() * 3; ++x) d[x] = uint8_t((s[x] + 25) / 51 * 51);
  }
  encodeBmp8(reduced, bytes);
  return bytes;
}

void TGifFrameInfo::WriteData(TWriter& writer) {
  writer.WriteFloat(Delay);
  const QByteArray bytes = PictureBytes();
  writer.WriteInteger(checkedCast<int32_t>(bytes.size()));
  writer.Write(bytes.constData(), int32_t(bytes.size()));
  Shapes->WriteData(writer);
}

void TGifFrameInfo::ReadData(TReader& reader) {
  const Extended delay = reader.ReadFloat();
  if (!std::isfinite(delay) || delay < 0 || delay > kMaxDelay)
    throw EReadError(kInvalidPropertyValue);
  const int32_t n = reader.ReadInteger();
  // A count beyond what the stream still holds is refused before the buffer for it is made.
  if (n < 0 || n > reader.Remaining()) throw EReadError(kStreamReadError);
  QByteArray bytes(n, '\0');
  reader.Read(bytes.data(), n);
  TBitmap picture;
  QString error;
  if (!readBmp(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), picture,
               error))
    throw EReadError(QStringLiteral("The picture of a GIF frame can not be read: ") + error);
  if (!Shapes->ReadData(reader))
    throw EReadError(QStringLiteral("The shapes of a GIF frame are not in their stored form"));
  // The delay and the picture change only after picture and shapes were both read, though the
  // shapes may already hold part of a failed read.
  Delay = delay;
  Picture.assign(picture);
  Mode = fmBoth;
}

void TGifFrameInfo::Assign(const TGifFrameInfo& source) {
  if (&source == this) return;
  Delay = source.Delay;
  Picture.assign(source.Picture);
  Shapes->Assign(*source.Shapes);
}

void TGifFrameInfo::SetFormat(int32_t width, int32_t height, Extended delay) {
  if (Picture.width() != width || Picture.height() != height) Picture.setSize(width, height);
  if (Delay != delay) Delay = delay;
  Shapes->Deselect();
}

void TGifFrameInfo::Draw(TBitmap& target) {
  // Bounds are updated first so that the shapes are drawn where they are now; without WorkBitmapB
  // the shapes are skipped.
  Shapes->UpdateBounds();
  if (Mode == fmPicture || Mode == fmBoth) TCanvas(target).draw(0, 0, Picture);
  if ((Mode == fmShapes || Mode == fmBoth) && WorkBitmapB) Shapes->Compose(target, *WorkBitmapB);
}

}  // namespace kv
