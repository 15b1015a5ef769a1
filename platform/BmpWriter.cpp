/*
 * Writes TBitmaps as uncompressed bottom-up bitmap files with a 40-byte header. 24-bit output is a
 * straight row copy; 8-bit output uses a colour table and works only when the picture has at most
 * 256 colours. Both go through startFile, which sizes the whole file at once with checked
 * arithmetic and fills in the headers. It leaves the table and rows zeroed for the caller to fill.
 */
#include "platform/BmpWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/LittleEndian.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

// Both headers and room for the colour table and the rows; returns where the rows begin.
uint8_t* startFile(QByteArray& out, const TBitmap& bitmap, int bits, int colors, int rowBytes) {
  // For 8 bits, 3 colours, width 5 and height 2: the table is 12 bytes, rows start at 66, and
  // rowBytes is 8, so the file is 82 bytes.
  const int64_t tableBytes = int64_t(colors) * 4;
  const int64_t offBits = kFileHeaderSize + kInfoHeaderSize + tableBytes;
  const int64_t imageBytes = checkedMul<int64_t>(rowBytes, bitmap.height());
  const int64_t fileBytes = checkedAdd<int64_t>(offBits, imageBytes);
  out = QByteArray(checkedCast<qsizetype>(fileBytes), '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, checkedCast<uint32_t>(fileBytes));
  put32(p + 10, uint32_t(offBits));
  uint8_t* h = p + kFileHeaderSize;
  put32(h, kInfoHeaderSize);
  put32(h + 4, uint32_t(bitmap.width()));
  // A positive height marks bottom-up rows, so callers write the rows in reverse order.
  put32(h + 8, uint32_t(bitmap.height()));
  put16(h + 12, 1);
  put16(h + 14, uint32_t(bits));
  put32(h + 20, checkedCast<uint32_t>(imageBytes));
  put32(h + 32, uint32_t(colors));
  return p + offBits;
}

}  // namespace

QByteArray encodeBmp24(const TBitmap& bitmap) {
  QByteArray out;
  const int rowBytes = TBitmap::strideFor(bitmap.width());
  uint8_t* rows = startFile(out, bitmap, 24, 0, rowBytes);
  const int h = bitmap.height();
  for (int y = 0; y < h; ++y)
    std::memcpy(rows + size_t(h - 1 - y) * size_t(rowBytes), bitmap.scanLine(y),
                size_t(bitmap.width()) * 3);
  return out;
}

bool encodeBmp8(const TBitmap& bitmap, QByteArray& out) {
  const int w = bitmap.width(), h = bitmap.height();
  // The picture's colours, kept sorted; a picture is mostly runs of one colour, so the last one
  // found is tried first.
  std::vector<TColor> colors;
  TColor last = 0;
  bool haveLast = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.scanLine(y);
    for (int x = 0; x < w; ++x, p += 3) {
      const TColor c = RGB(p[2], p[1], p[0]);
      // Skipping repeats of the previous pixel saves a search on long runs of one colour.
      if (haveLast && c == last) continue;
      last = c;
      haveLast = true;
      auto it = std::lower_bound(colors.begin(), colors.end(), c);
      if (it != colors.end() && *it == c) continue;
      // A 257th distinct colour ends the attempt with false, before out is touched.
      if (colors.size() == 256) return false;
      colors.insert(it, c);
    }
  }
  // 8-bit rows hold one byte per pixel, padded to 4, so width 5 gives 8.
  const int rowBytes = (w + 3) & ~3;
  QByteArray file;
  uint8_t* rows = startFile(file, bitmap, 8, int(colors.size()), rowBytes);
  // The table sits directly before the rows, 4 bytes per colour, with the fourth byte left zero.
  uint8_t* table = rows - colors.size() * 4;
  for (size_t i = 0; i < colors.size(); ++i) {
    table[i * 4] = GetBValue(colors[i]);
    table[i * 4 + 1] = GetGValue(colors[i]);
    table[i * 4 + 2] = GetRValue(colors[i]);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = bitmap.scanLine(y);
    uint8_t* dst = rows + size_t(h - 1 - y) * size_t(rowBytes);
    for (int x = 0; x < w; ++x, p += 3) {
      const TColor c = RGB(p[2], p[1], p[0]);
      // The index is the colour's place in the sorted list, which is the order the table was
      // written in.
      dst[x] = uint8_t(std::lower_bound(colors.begin(), colors.end(), c) - colors.begin());
    }
  }
  out = std::move(file);
  return true;
}

}  // namespace kv
