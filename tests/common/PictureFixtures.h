#pragma once
// Hand-made picture files for tests: GIF files laid out image by image (places, colour tables,
// delays, transparent indexes, interlacing, indexes past the table), and Windows bitmap files in
// the header forms and pixel layouts that the ffmpeg command line does not write.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/Fixtures.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kvtest {

// The picture in a file as the ffmpeg command line decodes it, 24-bit B, G, R; empty when it
// fails or the picture is not w x h.
inline kv::TBitmap decodeWithFfmpeg(const QString& file, int w, int h) {
  const ToolResult r =
      runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  kv::TBitmap b(w, h);
  if (r.exitCode != 0 || r.out.size() != w * h * 3) return kv::TBitmap();
  for (int y = 0; y < h; ++y) std::memcpy(b.scanLine(y), r.out.constData() + y * w * 3, w * 3);
  return b;
}

// ---- GIF

struct GifFrameSpec {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;     // width x height indexes, rows top-down
  std::vector<kv::TColor> colors;  // a local colour table when not empty
  int delay = -1;                  // hundredths; -1 writes no graphic control block
  int transparent = -1;
  bool interlaced = false;
};

namespace detail {

inline void putWord(QByteArray& b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}

// A colour table padded with black to a power of two; returns the size bits (0 .. 7).
inline int putColorTable(QByteArray& b, const std::vector<kv::TColor>& colors) {
  int bits = 0;
  while ((2 << bits) < int(colors.size())) ++bits;
  for (int i = 0; i < (2 << bits); ++i) {
    const kv::TColor c = i < int(colors.size()) ? colors[size_t(i)] : 0;
    b.append(char(kv::GetRValue(c)));
    b.append(char(kv::GetGValue(c)));
    b.append(char(kv::GetBValue(c)));
  }
  return bits;
}

// LZW data with 8-bit roots that never lets the code width grow: a clear code every 250 pixels.
inline void putPixels(QByteArray& b, const std::vector<uint8_t>& indexes) {
  b.append(char(8));
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bitCount = 0;
  const auto code = [&](int c) {
    acc |= uint32_t(c) << bitCount;
    bitCount += 9;
    while (bitCount >= 8) {
      bytes.push_back(uint8_t(acc & 0xFF));
      acc >>= 8;
      bitCount -= 8;
    }
  };
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (i % 250 == 0) code(256);
    code(indexes[i]);
  }
  code(257);
  if (bitCount > 0) bytes.push_back(uint8_t(acc & 0xFF));
  for (size_t at = 0; at < bytes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, bytes.size() - at);
    b.append(char(n));
    b.append(reinterpret_cast<const char*>(bytes.data() + at), qsizetype(n));
  }
  b.append(char(0));
}

}  // namespace detail

inline QByteArray gifBytes(int screenWidth, int screenHeight,
                           const std::vector<kv::TColor>& globalColors,
                           const std::vector<GifFrameSpec>& frames, const char* stamp = "GIF89a") {
  QByteArray b(stamp);
  detail::putWord(b, screenWidth);
  detail::putWord(b, screenHeight);
  QByteArray table;
  const int bits = globalColors.empty() ? 0 : detail::putColorTable(table, globalColors);
  b.append(char((globalColors.empty() ? 0 : 0x80) | 0x70 | bits));
  b.append(char(0));  // background index
  b.append(char(0));  // aspect
  b.append(table);
  for (const GifFrameSpec& f : frames) {
    if (f.delay >= 0) {
      b.append("\x21\xF9\x04", 3);
      b.append(char(f.transparent >= 0 ? 1 : 0));
      detail::putWord(b, f.delay);
      b.append(char(f.transparent >= 0 ? f.transparent : 0));
      b.append(char(0));
    }
    b.append(char(0x2C));
    detail::putWord(b, f.left);
    detail::putWord(b, f.top);
    detail::putWord(b, f.width);
    detail::putWord(b, f.height);
    QByteArray local;
    const int localBits = f.colors.empty() ? 0 : detail::putColorTable(local, f.colors);
    b.append(char((f.colors.empty() ? 0 : 0x80) | (f.interlaced ? 0x40 : 0) | localBits));
    b.append(local);
    std::vector<uint8_t> order;
    if (f.interlaced) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < f.height; y += step)
          order.insert(order.end(), f.pixels.begin() + y * f.width,
                       f.pixels.begin() + (y + 1) * f.width);
    } else {
      order = f.pixels;
    }
    detail::putPixels(b, order);
  }
  b.append(char(0x3B));
  return b;
}

// ---- Windows bitmaps

enum class BmpForm { Core, V3, V3Masks, V4, V5 };

// A bitmap file of a picture given as colours (rows top-down). Paletted forms (bits 1, 4, 8) take
// palette indexes from `indexes` and the table from `palette`; rle8 codes 8-bit indexes.
struct BmpSpec {
  BmpForm form = BmpForm::V3;
  int width = 0, height = 0;
  int bits = 24;
  bool topDown = false;
  bool rle8 = false;
  std::vector<kv::TColor> pixels;  // 24 and 32 bits
  std::vector<uint8_t> indexes;    // 1, 4 and 8 bits
  std::vector<kv::TColor> palette;
};

namespace detail {

inline void putLong(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

inline QByteArray rle8Rows(const BmpSpec& s) {
  QByteArray d;
  for (int r = 0; r < s.height; ++r) {
    const int y = s.topDown ? r : s.height - 1 - r;
    const uint8_t* row = s.indexes.data() + y * s.width;
    int x = 0;
    while (x < s.width) {
      int run = 1;
      while (x + run < s.width && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        d.append(char(run));
        d.append(char(row[x]));
        x += run;
      } else {
        // An absolute stretch of at least three pixels where there is room, else a run of one.
        int n = std::min(s.width - x, 255);
        if (n >= 3) {
          d.append(char(0));
          d.append(char(n));
          d.append(reinterpret_cast<const char*>(row + x), n);
          if (n & 1) d.append(char(0));
          x += n;
        } else {
          d.append(char(1));
          d.append(char(row[x]));
          ++x;
        }
      }
    }
    d.append(char(0));
    d.append(char(0));
  }
  d.append(char(0));
  d.append(char(1));
  return d;
}

}  // namespace detail

inline QByteArray bmpBytes(const BmpSpec& s) {
  const bool core = s.form == BmpForm::Core;
  const int headerSize = core                         ? 12
                         : s.form == BmpForm::V3      ? 40
                         : s.form == BmpForm::V3Masks ? 40
                         : s.form == BmpForm::V4      ? 108
                                                      : 124;
  const bool masked = s.bits == 32 && s.form != BmpForm::V3 && !core;
  const bool paletted = s.bits <= 8;
  QByteArray table;
  if (paletted)
    for (kv::TColor c : s.palette) {
      table.append(char(kv::GetBValue(c)));
      table.append(char(kv::GetGValue(c)));
      table.append(char(kv::GetRValue(c)));
      if (!core) table.append(char(0));
    }
  QByteArray pixels;
  if (s.rle8) {
    pixels = detail::rle8Rows(s);
  } else {
    const int stride = ((s.width * s.bits + 31) / 32) * 4;
    for (int r = 0; r < s.height; ++r) {
      const int y = s.topDown ? r : s.height - 1 - r;
      QByteArray row(stride, '\0');
      for (int x = 0; x < s.width; ++x) {
        if (paletted) {
          const int perByte = 8 / s.bits;
          const int shift = (perByte - 1 - x % perByte) * s.bits;
          row[x / perByte] =
              char(uint8_t(row[x / perByte]) | (s.indexes[y * s.width + x] << shift));
        } else {
          const kv::TColor c = s.pixels[y * s.width + x];
          const int at = x * (s.bits / 8);
          row[at] = char(kv::GetBValue(c));
          row[at + 1] = char(kv::GetGValue(c));
          row[at + 2] = char(kv::GetRValue(c));
          if (s.bits == 32) row[at + 3] = char(0xFF);
        }
      }
      pixels.append(row);
    }
  }
  QByteArray h;
  if (core) {
    detail::putLong(h, 12);
    detail::putWord(h, s.width);
    detail::putWord(h, s.height);
    detail::putWord(h, 1);
    detail::putWord(h, s.bits);
  } else {
    detail::putLong(h, uint32_t(headerSize));
    detail::putLong(h, uint32_t(s.width));
    detail::putLong(h, uint32_t(s.topDown ? -s.height : s.height));
    detail::putWord(h, 1);
    detail::putWord(h, s.bits);
    detail::putLong(h, s.rle8 ? 1 : masked ? 3 : 0);
    detail::putLong(h, uint32_t(pixels.size()));
    detail::putLong(h, 2835);
    detail::putLong(h, 2835);
    detail::putLong(h, paletted ? uint32_t(s.palette.size()) : 0);
    detail::putLong(h, 0);
    if (masked) {
      // Masks in the order the header keeps them: red, green, blue (then alpha in V4/V5).
      detail::putLong(h, 0x00FF0000);
      detail::putLong(h, 0x0000FF00);
      detail::putLong(h, 0x000000FF);
    }
    while (h.size() < headerSize && s.form != BmpForm::V3Masks) h.append(char(0));
  }
  QByteArray b("BM");
  const uint32_t offBits = uint32_t(14 + h.size() + table.size());
  detail::putLong(b, offBits + uint32_t(pixels.size()));
  detail::putLong(b, 0);
  detail::putLong(b, offBits);
  b.append(h);
  b.append(table);
  b.append(pixels);
  return b;
}

// ---- Pictures as the ffmpeg command line decodes them

// The first picture of a file decoded by ffmpeg into w x h 24-bit pixels; empty when ffmpeg fails
// or gives another size.
inline kv::TBitmap ffmpegPicture(const QString& file, int w, int h) {
  const ToolResult r = runTool("ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-f",
                                          "rawvideo", "-pix_fmt", "bgr24", "-"});
  if (r.exitCode != 0 || r.out.size() != qsizetype(w) * h * 3) return kv::TBitmap();
  kv::TBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(b.scanLine(y), r.out.constData() + qsizetype(y) * w * 3, size_t(w) * 3);
  return b;
}

}  // namespace kvtest
