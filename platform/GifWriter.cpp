#include "platform/GifWriter.h"

#include <gif_lib.h>

#include <QFile>
#include <algorithm>

#include "platform/FileWrites.h"

namespace kv {

namespace {

// giflib hands its output over in small blocks: they are gathered, and written a frame at a
// time (see Impl::flush).
int gather(GifFileType* gif, const GifByteType* data, int size) {
  auto* pending = static_cast<std::vector<char>*>(gif->UserData);
  pending->insert(pending->end(), data, data + std::max(size, 0));
  return size;
}

QString gifErrorText(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? QString::fromLatin1(text) : QStringLiteral("GIF error %1").arg(code);
}

}  // namespace

struct GifWriter::Impl {
  QFile file;  // unbuffered: a failed write is known, with its cause, when it happens
  std::vector<char> pending;
  GifFileType* gif = nullptr;
  int width = 0;
  int height = 0;
  int loopCount = -1;
  int frames = 0;
  bool failed = false;
  QString error;
  std::vector<GifPixelType> row;

  bool fail(const QString& text) {
    if (!failed) error = text;
    failed = true;
    return false;
  }
  bool fileFailed() { return fail(writeFailureText(file)); }
  // Writes what giflib has handed over.
  bool flush() {
    const bool ok = writeAll(file, pending.data(), int64_t(pending.size()));
    pending.clear();
    return ok || fileFailed();
  }
  bool check(int result) {
    return result == GIF_OK || fail(gifErrorText(gif != nullptr ? gif->Error : 0));
  }
  bool putLoopBlock();
};

GifWriter::GifWriter() : d_(std::make_unique<Impl>()) {}

GifWriter::~GifWriter() {
  close();
}

bool GifWriter::isOpen() const {
  return d_->gif != nullptr;
}

QString GifWriter::lastError() const {
  return d_->error;
}

int GifWriter::frameCount() const {
  return d_->frames;
}

bool GifWriter::open(const QString& fileName, int width, int height,
                     const std::vector<GifColor>& palette, int loopCount) {
  close();
  d_ = std::make_unique<Impl>();
  Impl& d = *d_;
  if (width < 1 || height < 1 || width > 65535 || height > 65535)
    return d.fail(QStringLiteral("Unusable frame size"));
  if (palette.empty() || palette.size() > 256) return d.fail(QStringLiteral("Unusable palette"));
  d.file.setFileName(fileName);
  if (!d.file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return d.fileFailed();
  int err = 0;
  d.gif = EGifOpen(&d.pending, gather, &err);
  if (d.gif == nullptr) {
    d.file.close();
    return d.fail(gifErrorText(err));
  }
  EGifSetGifVersion(d.gif, true);
  // The colour table holds a power of two of entries; those beyond the palette stay black.
  int tableSize = 2;
  while (tableSize < int(palette.size())) tableSize *= 2;
  ColorMapObject* map = GifMakeMapObject(tableSize, nullptr);
  if (map == nullptr) return d.fail(QStringLiteral("Out of memory"));
  for (int i = 0; i < tableSize; ++i) {
    const GifColor c = i < int(palette.size()) ? palette[size_t(i)] : GifColor();
    map->Colors[i] = GifColorType{c.r, c.g, c.b};
  }
  const bool ok = d.check(EGifPutScreenDesc(d.gif, width, height, 8, 0, map)) && d.flush();
  GifFreeMapObject(map);
  d.width = width;
  d.height = height;
  d.loopCount = loopCount;
  d.row.resize(size_t(width));
  return ok;
}

bool GifWriter::Impl::putLoopBlock() {
  static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType loop[3] = {1, GifByteType(loopCount & 0xFF), GifByteType(loopCount >> 8)};
  return check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE)) &&
         check(EGifPutExtensionBlock(gif, sizeof kName, kName)) &&
         check(EGifPutExtensionBlock(gif, sizeof loop, loop)) &&
         check(EGifPutExtensionTrailer(gif));
}

bool GifWriter::addFrame(const uint8_t* indices, int stride, int delay) {
  Impl& d = *d_;
  if (d.gif == nullptr || d.failed) return false;
  if (d.frames == 0 && d.loopCount >= 0 && !d.putLoopBlock()) return false;
  GraphicsControlBlock gcb;
  gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
  gcb.UserInputFlag = false;
  gcb.DelayTime = std::clamp(delay, 0, 65535);
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType control[4];
  const size_t controlSize = EGifGCBToExtension(&gcb, control);
  if (!d.check(EGifPutExtension(d.gif, GRAPHICS_EXT_FUNC_CODE, int(controlSize), control)) ||
      !d.check(EGifPutImageDesc(d.gif, 0, 0, d.width, d.height, false, nullptr)))
    return false;
  for (int y = 0; y < d.height; ++y) {
    // giflib takes a writable row; the caller's stays untouched.
    std::copy_n(indices + ptrdiff_t(y) * stride, d.width, d.row.data());
    if (!d.check(EGifPutLine(d.gif, d.row.data(), d.width))) return false;
  }
  // Each frame is in the file once added: an export stopped at any point keeps what it made.
  if (!d.flush()) return false;
  ++d.frames;
  return true;
}

bool GifWriter::close() {
  Impl& d = *d_;
  if (d.gif == nullptr) return !d.failed;
  int err = 0;
  const bool closed = EGifCloseFile(d.gif, &err) == GIF_OK;
  d.gif = nullptr;
  // After a failed write the file ends where the disk stopped it.
  if (!d.failed) d.flush();
  if (!closed) d.fail(gifErrorText(err));
  d.file.close();
  if (d.file.error() != QFileDevice::NoError) d.fileFailed();
  return !d.failed;
}

}  // namespace kv
