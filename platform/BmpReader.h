#pragma once
// Windows bitmap files: the core (12-byte), version 3 (40 bytes, also with the 52 and 56-byte
// mask forms) and version 4 and 5 headers; 1, 4 and 8 bits with a colour table, 8 bits run-length
// coded, 24 bits, and 32 bits plain or with colour masks; bottom-up and top-down rows. An index
// past the colour table draws black; pixels a run-length picture skips take colour 0 of the table.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Pictures.h"

namespace kv {

// Decodes a whole bitmap file image into out (24-bit, resized to the picture). False with error
// when the data is not a bitmap we read, is cut short, or states a size beyond maxPixels,
// kMaxPictureSide or the budget of its size (picturePixelBudget); out is then unchanged.
bool readBmp(const uint8_t* data, size_t size, TBitmap& out, QString& error,
             int64_t maxPixels = kMaxPicturePixels);

}  // namespace kv
