/*
 * Reads a GIF held in memory through giflib's callback reader, walking the records in file order
 * until the trailer. A graphic control extension is held only until the next image descriptor.
 * Each image gets its rows, with interlacing undone, and its own colour table or a copy of the
 * global one, stored as blue, green, red triples. The sum of the image areas is checked against a
 * pixel budget taken from the reader's limit and the data size. composeGifFrames checks frames
 * times screen against that budget before it allocates, then draws each image over a copy of the
 * frame before it.
 */
#include "platform/GifReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/Numbers.h"

namespace kv {

namespace {

// The cursor giflib reads through; at stays within size because every read is clamped to what
// remains.
struct MemorySource {
  const uint8_t* data;
  int64_t size;
  int64_t at = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* src = static_cast<MemorySource*>(gif->UserData);
  // Copies no more than what remains: with size 100, at 95 and wanted 10, 5 bytes are copied, and
  // giflib sees a read shorter than it asked for. A negative wanted copies nothing.
  const int64_t n = std::clamp<int64_t>(src->size - src->at, 0, std::max(wanted, 0));
  std::memcpy(buffer, src->data + src->at, size_t(n));
  src->at += n;
  return int(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int err = 0;
    // The close result is not looked at: the handle goes away either way.
    DGifCloseFile(gif, &err);
  }
};

QString libraryText(int code) {
  const char* text = GifErrorString(code);
  return text ? QString::fromLatin1(text) : QStringLiteral("GIF error %1").arg(code);
}

void takeColors(const ColorMapObject* map, std::vector<uint8_t>& colors) {
  colors.clear();
  if (!map || !map->Colors || map->ColorCount <= 0) return;
  // At most 256 entries are kept, the size of the table drawGifImage copies them into.
  const int count = std::min(map->ColorCount, 256);
  colors.resize(size_t(count) * 3);
  for (int i = 0; i < count; ++i) {
    colors[size_t(i) * 3] = map->Colors[i].Blue;
    colors[size_t(i) * 3 + 1] = map->Colors[i].Green;
    colors[size_t(i) * 3 + 2] = map->Colors[i].Red;
  }
}

// The rows of an interlaced image in the order the file stores them.
std::vector<int> interlacedRows(int height) {
  std::vector<int> rows;
  rows.reserve(size_t(height));
  // The four interlace passes in turn: for a height of 5 the order is 0, 4, 2, 1, 3.
  for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
    for (int y = start; y < height; y += step) rows.push_back(y);
  return rows;
}

// Skips the coded data of an image whose pixels are not wanted (an image without area).
bool skipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  // The coded blocks must all be read off, or the next record type would be read from inside them.
  if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

}  // namespace

bool GifReader::read(const QByteArray& data, GifPicture& out) {
  error_.clear();
  warning_.clear();
  MemorySource src{reinterpret_cast<const uint8_t*>(data.constData()), data.size()};
  int err = 0;
  // The handle is declared after src, so it is closed before src goes out of scope.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, readFromMemory, &err));
  if (!gif) {
    error_ = err == D_GIF_ERR_NOT_GIF_FILE
                 ? QStringLiteral("Not a GIF picture")
                 : QStringLiteral("The GIF picture can not be read: ") + libraryText(err);
    return false;
  }
  GifPicture pic;
  pic.Width = gif->SWidth;
  pic.Height = gif->SHeight;
  pic.PixelBudget = std::min(maxPixels_, picturePixelBudget(data.size()));
  if (!pictureSizeAllowed(pic.Width, pic.Height, pic.PixelBudget)) {
    error_ = QStringLiteral("Unsupported GIF screen size %1 x %2 (in a file of %3 bytes)")
                 .arg(pic.Width)
                 .arg(pic.Height)
                 .arg(data.size());
    return false;
  }
  const QByteArray stamp = data.left(6);
  // The stamp is looked at only to tell the two known versions apart.
  pic.Version = stamp == "GIF87a" ? 1 : stamp == "GIF89a" ? 2 : 0;
  pic.ColorResolution = gif->SColorResolution;
  pic.AspectRatio = gif->AspectByte;
  std::vector<uint8_t> globalColors;
  takeColors(gif->SColorMap, globalColors);
  if (gif->SColorMap) pic.BitsPerPixel = gif->SColorMap->BitsPerPixel;

  // The graphic control block applies to the next image only.
  GraphicsControlBlock control{};
  bool haveControl = false;
  int64_t pixelsSoFar = 0;
  std::vector<uint8_t> row;
  // Damage before the first complete image fails the reading; later damage ends it there.
  const auto damaged = [&]() {
    const QString what = QStringLiteral("The GIF picture is damaged: ") + libraryText(gif->Error);
    if (pic.Images.empty()) {
      error_ = what;
      return false;
    }
    warning_ = what;
    return true;
  };
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
      // A file that ends without its trailer keeps what it holds.
      if (gif->Error == D_GIF_ERR_READ_FAILED && !pic.Images.empty()) break;
      if (!damaged()) return false;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      bool ok = DGifGetExtension(gif.get(), &code, &block) == GIF_OK;
      if (ok && code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb{};
        // block[0] holds the sub-block's length, and its bytes follow it.
        if (DGifExtensionToGCB(size_t(block[0]), block + 1, &gcb) == GIF_OK) {
          control = gcb;
          haveControl = true;
        }
      }
      while (ok && block) ok = DGifGetExtensionNext(gif.get(), &block) == GIF_OK;
      if (!ok) {
        if (!damaged()) return false;
        break;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
      if (!damaged()) return false;
      break;
    }
    const GifImageDesc& desc = gif->Image;
    GifImage image;
    image.Left = desc.Left;
    image.Top = desc.Top;
    image.Width = std::max(desc.Width, 0);
    image.Height = std::max(desc.Height, 0);
    if (haveControl) {
      image.HasControl = true;
      image.Delay = control.DelayTime;
      image.TransparentIndex = control.TransparentColor;
      image.Disposal = control.DisposalMode;
    }
    // A control block is used up by this image even when the image turns out to be damaged.
    haveControl = false;
    if (desc.ColorMap) {
      takeColors(desc.ColorMap, image.Colors);
      if (!gif->SColorMap && pic.BitsPerPixel == 0) pic.BitsPerPixel = desc.ColorMap->BitsPerPixel;
    } else {
      image.Colors = globalColors;
    }
    const int64_t area = int64_t(image.Width) * image.Height;
    // The comparison is written as a subtraction so that the running total never overflows: with a
    // budget of 1000 and 600 used, an area of 500 is refused. This fails the whole reading, even
    // when images were already read.
    if (area > pic.PixelBudget - pixelsSoFar) {
      error_ = QStringLiteral("The GIF picture's images are too large");
      return false;
    }
    pixelsSoFar += area;
    bool ok = true;
    // An image without area is still kept, with no pixels.
    if (area == 0) {
      ok = skipImageData(gif.get());
    } else {
      image.Pixels.resize(size_t(area));
      const auto line = [&](int y) {
        return DGifGetLine(gif.get(), image.Pixels.data() + size_t(y) * size_t(image.Width),
                           image.Width) == GIF_OK;
      };
      if (desc.Interlace) {
        for (int y : interlacedRows(image.Height))
          if (!(ok = line(y))) break;
      } else {
        for (int y = 0; y < image.Height && ok; ++y) ok = line(y);
      }
    }
    if (!ok) {
      if (!damaged()) return false;
      break;
    }
    if (image.TransparentIndex >= 0) pic.Transparent = true;
    pic.Images.push_back(std::move(image));
  }
  out = std::move(pic);
  return true;
}

void drawGifImage(const GifImage& image, TBitmap& target) {
  // An image whose pixels do not fill Width x Height is not drawn at all.
  if (image.Pixels.size() != size_t(image.Width) * size_t(image.Height)) return;
  // Every index has a colour: entries past the table are black.
  std::array<uint8_t, 256 * 3> colors{};
  if (!image.Colors.empty())
    std::memcpy(colors.data(), image.Colors.data(), std::min(image.Colors.size(), colors.size()));
  const int transparent = image.TransparentIndex;
  // The edge is worked out in 64 bits, so that Left + Width cannot overflow before it is cut to
  // the target's width.
  const int right = std::min<int64_t>(int64_t(image.Left) + image.Width, target.width());
  const int bottom = std::min<int64_t>(int64_t(image.Top) + image.Height, target.height());
  const int cols = right - image.Left;
  for (int y = image.Top; y < bottom; ++y) {
    const uint8_t* s = image.Pixels.data() + size_t(y - image.Top) * size_t(image.Width);
    uint8_t* d = target.scanLine(y) + size_t(image.Left) * 3;
    for (int x = 0; x < cols; ++x, d += 3) {
      const int index = s[x];
      // With no transparent index the value is -1, which no byte index matches, so every pixel is
      // drawn.
      if (index != transparent) std::memcpy(d, colors.data() + index * 3, 3);
    }
  }
}

bool gifFirstPicture(const GifPicture& picture, TBitmap& out) {
  if (picture.Images.empty()) return false;
  // The image is drawn onto a new screen-sized bitmap, so that out changes only when there is an
  // image.
  TBitmap screen(picture.Width, picture.Height);
  drawGifImage(picture.Images.front(), screen);
  out = std::move(screen);
  return true;
}

bool composeGifFrames(const GifPicture& picture, std::vector<TBitmap>& frames, QString& error,
                      int64_t maxPixels) {
  frames.clear();
  const int64_t screen = int64_t(picture.Width) * picture.Height;
  maxPixels = std::min(maxPixels, picture.PixelBudget);
  // The limit is checked by dividing, not multiplying, so the product cannot overflow: a 100 x 100
  // screen with 1,000,000 pixels allowed takes at most 100 frames.
  if (screen > 0 && int64_t(picture.Images.size()) > maxPixels / screen) {
    error =
        QStringLiteral("The GIF animation is too large to keep in memory (%1 frames of %2 x %3)")
            .arg(picture.Images.size())
            .arg(picture.Width)
            .arg(picture.Height);
    return false;
  }
  frames.reserve(picture.Images.size());
  for (const GifImage& image : picture.Images) {
    if (frames.empty())
      frames.emplace_back(picture.Width, picture.Height);
    else
      frames.push_back(frames.back());
    drawGifImage(image, frames.back());
  }
  return true;
}

}  // namespace kv
