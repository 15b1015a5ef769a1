#include "platform/GifWriter.h"

#include <gif_lib.h>

#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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
  // The colour index that unchanged pixels are written with (a table entry beyond the palette),
  // or -1 when the palette fills the table and every frame is written whole.
  int transparent = -1;
  std::vector<uint8_t> shown;  // the picture as it shows after the frames written so far

  // Frames are compressed and written on a thread of their own, one at a time, while the caller
  // makes the next one. The frame handed over waits in `next` until the thread is done with it.
  std::thread worker;
  std::mutex mutex;  // guards the hand-over and frames, failed and error
  std::condition_variable wake, done;
  std::vector<uint8_t> next;
  int nextDelay = 0;
  bool queued = false;
  bool stopping = false;

  bool fail(const QString& text) {
    std::lock_guard<std::mutex> lock(mutex);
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
  bool writeFrame(const uint8_t* indices, int delay);
  void run();
  void stop();
};

GifWriter::GifWriter() : d_(std::make_unique<Impl>()) {}

GifWriter::~GifWriter() {
  close();
}

bool GifWriter::isOpen() const {
  return d_->gif != nullptr;
}

QString GifWriter::lastError() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->error;
}

int GifWriter::frameCount() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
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
  // The colour table holds a power of two of entries; those beyond the palette stay black. One
  // of them is kept free where the table can hold it, for the pixels that do not change.
  int tableSize = 2;
  while (tableSize < int(palette.size()) + 1 && tableSize < 256) tableSize *= 2;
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
  d.transparent = palette.size() < size_t(tableSize) ? int(palette.size()) : -1;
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

bool GifWriter::Impl::writeFrame(const uint8_t* indices, int delay) {
  if (frames == 0 && loopCount >= 0 && !putLoopBlock()) return false;
  // After the first frame only the box of pixels that changed is written, and within it the
  // pixels that did not change are transparent: what shows is the same picture, in fewer bytes.
  int left = 0, top = 0, right = width, bottom = height;
  const bool partial = transparent >= 0 && frames > 0;
  if (partial) {
    const size_t w = size_t(width);
    auto same = [&](int y) { return std::memcmp(indices + w * y, shown.data() + w * y, w) == 0; };
    while (top < height && same(top)) ++top;
    if (top == height) {
      right = bottom = 1;  // nothing changed: one transparent pixel keeps the frame's time
      top = 0;
    } else {
      while (same(bottom - 1)) --bottom;
      left = width;
      right = 0;
      for (int y = top; y < bottom; ++y) {
        const uint8_t* a = indices + w * y;
        const uint8_t* b = shown.data() + w * y;
        int l = 0, r = width;
        while (l < left && a[l] == b[l]) ++l;
        while (r > right && a[r - 1] == b[r - 1]) --r;
        left = std::min(left, l);
        right = std::max(right, r);
      }
    }
  }
  GraphicsControlBlock gcb;
  gcb.DisposalMode = transparent >= 0 ? DISPOSE_DO_NOT : DISPOSAL_UNSPECIFIED;
  gcb.UserInputFlag = false;
  gcb.DelayTime = std::clamp(delay, 0, 65535);
  gcb.TransparentColor = partial ? transparent : NO_TRANSPARENT_COLOR;
  GifByteType control[4];
  const size_t controlSize = EGifGCBToExtension(&gcb, control);
  if (!check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(controlSize), control)) ||
      !check(EGifPutImageDesc(gif, left, top, right - left, bottom - top, false, nullptr)))
    return false;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* a = indices + size_t(width) * y;
    if (partial) {
      const uint8_t* b = shown.data() + size_t(width) * y;
      for (int x = left; x < right; ++x)
        row[size_t(x - left)] = a[x] == b[x] ? GifPixelType(transparent) : a[x];
    } else {
      std::copy(a + left, a + right, row.data());
    }
    if (!check(EGifPutLine(gif, row.data(), right - left))) return false;
  }
  if (transparent >= 0) shown.assign(indices, indices + size_t(width) * size_t(height));
  // Each frame is in the file once written: an export stopped at any point keeps what it made.
  return flush();
}

void GifWriter::Impl::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [&] { return queued || stopping; });
    if (!queued) return;
    const int delay = nextDelay;
    const bool skip = failed;
    lock.unlock();
    const bool ok = !skip && writeFrame(next.data(), delay);
    lock.lock();
    if (ok) ++frames;
    queued = false;
    done.notify_all();
  }
}

void GifWriter::Impl::stop() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  worker.join();
}

bool GifWriter::addFrame(const uint8_t* indices, int stride, int delay) {
  Impl& d = *d_;
  if (d.gif == nullptr) return false;
  std::unique_lock<std::mutex> lock(d.mutex);
  // The frame before is written first: a frame is in the file once the next one is added.
  d.done.wait(lock, [&] { return !d.queued; });
  if (d.failed) return false;
  const size_t w = size_t(d.width);
  d.next.resize(w * size_t(d.height));
  for (int y = 0; y < d.height; ++y)
    std::memcpy(d.next.data() + w * y, indices + ptrdiff_t(y) * stride, w);
  d.nextDelay = delay;
  d.queued = true;
  if (!d.worker.joinable()) d.worker = std::thread([&d] { d.run(); });
  lock.unlock();
  d.wake.notify_one();
  return true;
}

bool GifWriter::close() {
  Impl& d = *d_;
  d.stop();  // every frame added is written first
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
