/*
 * Decodes a bitmap file held in memory in stages. The header is parsed into a Header, the format
 * is checked against the supported combinations, and the size is checked against the pixel limits.
 * Then the colour table is read and the start of the pixels is found. Rows are converted into a
 * new TBitmap, which replaces out only on success. Run-length pictures go through a small command
 * loop; the others are read row by row with a stride rounded up to 4 bytes.
 */
#include "platform/BmpReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/LittleEndian.h"

namespace kv {

namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kBitFields = 3;

// One colour channel of a masked pixel, widened or narrowed to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // shift is the lowest set bit, and bits is the width from there up to the highest. For example,
  // mask 0x07E0 gives shift 5 and bits 6.
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = 32 - std::countl_zero(m >> shift);
  }
  uint8_t of(uint32_t pixel) const {
    if (!mask) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return uint8_t(v >> (bits - 8));
    // Wide channels keep their top 8 bits; narrow ones are stretched to 0..255. A 5-bit 31 gives
    // 31 * 255 / 31 = 255, and 16 gives 131.
    return uint8_t(v * 255 / ((uint32_t(1) << bits) - 1));
  }
};

// Holds values from whichever header form the file uses. The defaults stand for the 12-byte core
// header, which has no compression, masks or colour count.
struct Header {
  int64_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kRgb;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  bool masked = false;
  int64_t paletteAt = 0;
  int paletteEntrySize = 4;
  int64_t paletteCount = 0;
};

}  // namespace

bool readBmp(const uint8_t* data, size_t size, TBitmap& out, QString& error, int64_t maxPixels) {
  const int64_t n = int64_t(size);
  // 26 bytes cover the file header and the smallest core header, so the fixed reads that follow
  // stay inside data.
  if (n < 14 + 12 || data[0] != 'B' || data[1] != 'M') {
    error = QStringLiteral("Not a bitmap file");
    return false;
  }
  const int64_t offBits = le32(data + 10);
  const int64_t headerSize = le32(data + 14);
  const uint8_t* h = data + 14;
  Header hd;
  if (headerSize == 12) {
    // The core header has 16-bit unsigned dimensions and 3-byte table entries.
    hd.width = le16(h + 4);
    hd.height = le16(h + 6);
    hd.bits = le16(h + 10);
    hd.paletteEntrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
             headerSize == 124) {
    if (n < 14 + headerSize) {
      error = QStringLiteral("The bitmap header is cut short");
      return false;
    }
    hd.width = int32_t(le32(h + 4));
    const int32_t height = int32_t(le32(h + 8));
    // A negative height marks top-down rows; it is negated in 64 bits, so INT32_MIN cannot
    // overflow.
    hd.topDown = height < 0;
    hd.height = hd.topDown ? -int64_t(height) : height;
    hd.bits = le16(h + 14);
    hd.compression = le32(h + 16);
    hd.paletteCount = le32(h + 32);
    if (hd.compression == kBitFields) {
      // The masks follow the first 40 bytes: after the plain version 3 header, inside the
      // longer ones.
      const int64_t masksAt = 14 + 40;
      if (n < masksAt + 12) {
        error = QStringLiteral("The bitmap header is cut short");
        return false;
      }
      for (int i = 0; i < 3; ++i) hd.masks[i] = le32(data + masksAt + 4 * i);
      hd.masked = true;
    }
  } else {
    error = QStringLiteral("Unsupported bitmap header (%1 bytes)").arg(headerSize);
    return false;
  }
  // In a 40-byte header the masks follow it, so the table starts 12 bytes later; the longer
  // headers already contain them.
  hd.paletteAt = 14 + headerSize + (headerSize == 40 && hd.masked ? 12 : 0);

  const bool paletted = hd.bits == 1 || hd.bits == 4 || hd.bits == 8;
  const bool supported = (hd.compression == kRgb && (paletted || hd.bits == 24 || hd.bits == 32)) ||
                         (hd.compression == kRle8 && hd.bits == 8) ||
                         (hd.compression == kBitFields && hd.bits == 32);
  if (!supported) {
    error = QStringLiteral("Unsupported bitmap format (%1 bits per pixel, compression %2)")
                .arg(hd.bits)
                .arg(hd.compression);
    return false;
  }
  // The tighter of maxPixels and the budget for a file of this many bytes applies.
  if (!pictureSizeAllowed(hd.width, hd.height,
                          std::min(maxPixels, picturePixelBudget(int64_t(size))))) {
    error = QStringLiteral("Unsupported bitmap size %1 x %2").arg(hd.width).arg(hd.height);
    return false;
  }

  // The colour table: entries past the table draw black.
  std::array<uint8_t, 256 * 3> palette{};
  // A stated count is capped at 256, and 2^bits is used when the count is zero. For example, 4
  // bits with count 0 wants 16 entries.
  const int64_t wanted = !paletted             ? 0
                         : hd.paletteCount > 0 ? std::min<int64_t>(hd.paletteCount, 256)
                                               : int64_t(1) << hd.bits;
  if (paletted) {
    // Only entries wholly inside the file are read; the rest stay zero, which is black.
    const int64_t fit = std::max<int64_t>(0, (n - hd.paletteAt) / hd.paletteEntrySize);
    const int64_t count = std::min(wanted, fit);
    for (int64_t i = 0; i < count; ++i) {
      const uint8_t* e = data + hd.paletteAt + i * hd.paletteEntrySize;
      std::memcpy(palette.data() + i * 3, e, 3);  // blue, green, red
    }
  }
  int64_t pixelsAt = offBits;
  // An offset inside the headers or the table: the pixels follow the table.
  if (pixelsAt < hd.paletteAt) pixelsAt = hd.paletteAt + wanted * hd.paletteEntrySize;
  if (pixelsAt > n) {
    error = QStringLiteral("The bitmap's pixel data is missing");
    return false;
  }

  const int w = int(hd.width), ht = int(hd.height);
  TBitmap pic(w, ht);
  const auto rowOf = [&](int64_t fileRow) {
    // File rows run bottom-up unless topDown, so file row 0 of a 5-high bottom-up picture lands on
    // bitmap row 4.
    return hd.topDown ? int(fileRow) : ht - 1 - int(fileRow);
  };

  if (hd.compression == kRle8) {
    // Unwritten pixels keep colour 0 of the table.
    for (int y = 0; y < ht; ++y) {
      uint8_t* p = pic.scanLine(y);
      for (int x = 0; x < w; ++x) std::memcpy(p + x * 3, palette.data(), 3);
    }
    // Commands are byte pairs. A count above 0 repeats value, 0,0 ends a line, 0,1 ends the
    // picture, 0,2 moves by the next two bytes, and 0,n copies n literal indices padded to an even
    // length.
    int64_t at = pixelsAt, x = 0, y = 0;
    const auto put = [&](uint8_t index) {
      // Pixels past the edge still advance x but are not written, so a bad run or move never
      // writes outside the bitmap.
      if (x < w && y < ht)
        std::memcpy(pic.scanLine(rowOf(y)) + x * 3, palette.data() + index * 3, 3);
      ++x;
    };
    while (at + 1 < n && y < ht) {
      const uint8_t count = data[at], value = data[at + 1];
      at += 2;
      if (count > 0) {
        for (int i = 0; i < count; ++i) put(value);
      } else if (value == 0) {
        x = 0;
        ++y;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (at + 1 >= n) break;
        x += data[at];
        y += data[at + 1];
        at += 2;
      } else {
        const int64_t run = value;
        if (at + run > n) break;
        for (int64_t i = 0; i < run; ++i) put(data[at + i]);
        // A literal run of 3 takes 4 bytes, which keeps the commands on 2-byte boundaries.
        at += run + (run & 1);
      }
    }
    out = std::move(pic);
    return true;
  }

  // For width 5 at 4 bits: stride = ((20 + 31) / 32) * 4 = 4 bytes, and used = (20 + 7) / 8 = 3.
  const int64_t stride = ((hd.width * hd.bits + 31) / 32) * 4;
  const int64_t used = (hd.width * hd.bits + 7) / 8;
  // Some writers leave out the padding of the last row.
  if (pixelsAt + stride * (hd.height - 1) + used > n) {
    error = QStringLiteral("The bitmap's pixel data is cut short");
    return false;
  }
  const Channel red(hd.masks[0]), green(hd.masks[1]), blue(hd.masks[2]);
  for (int64_t r = 0; r < hd.height; ++r) {
    const uint8_t* s = data + pixelsAt + r * stride;
    uint8_t* d = pic.scanLine(rowOf(r));
    switch (hd.bits) {
      case 1:
      case 4:
      case 8: {
        const int perByte = 8 / hd.bits;
        const int mask = (1 << hd.bits) - 1;
        for (int x = 0; x < w; ++x) {
          const int shift = (perByte - 1 - x % perByte) * hd.bits;
          // The leftmost pixel sits in the high bits: at 4 bits, x = 0 uses shift 4 and x = 1 uses
          // shift 0 of the same byte.
          const int index = (s[x / perByte] >> shift) & mask;
          std::memcpy(d + x * 3, palette.data() + index * 3, 3);
        }
        break;
      }
      case 24:
        // 24-bit rows are already B,G,R and copy as they are.
        std::memcpy(d, s, size_t(w) * 3);
        break;
      case 32:
        if (hd.masked) {
          for (int x = 0; x < w; ++x) {
            const uint32_t px = le32(s + x * 4);
            d[x * 3] = blue.of(px);
            d[x * 3 + 1] = green.of(px);
            d[x * 3 + 2] = red.of(px);
          }
        } else {
          // Unmasked 32-bit pixels are B,G,R followed by a fourth byte, which is dropped.
          for (int x = 0; x < w; ++x) std::memcpy(d + x * 3, s + x * 4, 3);
        }
        break;
    }
  }
  out = std::move(pic);
  return true;
}

}  // namespace kv
