#pragma once
// Windows bitmap files as we write them: a version 3 header, rows bottom-up, no compression, no
// resolution. The same picture always gives the same bytes.
#include <QByteArray>

#include "platform/Bitmap.h"

namespace kv {

// 24 bits per pixel.
QByteArray encodeBmp24(const TBitmap& bitmap);
// 8 bits per pixel with a colour table of the picture's own colours in ascending order of their
// TColor value. False (out untouched) when the picture holds more than 256 colours.
bool encodeBmp8(const TBitmap& bitmap, QByteArray& out);

}  // namespace kv
