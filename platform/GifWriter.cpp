#include "platform/GifWriter.h"

#include <gif_lib.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/FileWrites.h"
#include "platform/ParallelRows.h"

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

// A giflib encoder of its own for each compressing thread. giflib keeps one image's compression
// state per file handle, so frames are compressed side by side each through its own handle, into
// memory, and their bytes go to the file in frame order. The handle's screen and trailer bytes
// are not the file's and are dropped.
struct GifCoder {
  GifFileType* gif = nullptr;
  std::vector<char> out;
  std::vector<uint8_t> block;  // the pixels of the frame's box, as they are written
  std::thread thread;
};

struct GifWriter::Impl {
  QFile file;  // unbuffered: a failed write is known, with its cause, when it happens
  std::vector<char> pending;
  GifFileType* gif = nullptr;
  int width = 0;
  int height = 0;
  int loopCount = -1;
  std::vector<GifColor> palette;
  int tableSize = 0;
  // The colour index that unchanged pixels are written with (a table entry beyond the palette),
  // or -1 when the palette fills the table and every frame is written whole.
  int transparent = -1;
  std::vector<uint8_t> shown;  // the picture as it shows after the frames prepared so far

  // The frames handed over go through three steps: preparing (the box of changed pixels, in
  // frame order), compressing (side by side on the coders' threads) and writing (in frame
  // order). A frame's slot is free again once it is prepared.
  struct Slot {
    std::vector<uint8_t> indices;
    int delay = 0;
    int64_t number = -1;
    bool queued = false;
  };
  std::vector<Slot> places;
  std::vector<std::unique_ptr<GifCoder>> coders;
  std::mutex mutex;  // guards everything from here on, and failed and error
  // Each wait has its own condition, so that a change wakes only a thread it concerns.
  std::condition_variable toPrepare, placeFree, turn;
  int64_t added = 0;     // frames handed over
  int64_t prepared = 0;  // the next frame to prepare
  int64_t written = 0;   // the next frame to write
  int frames = 0;        // frames in the file
  bool stopping = false;
  bool failed = false;
  QString error;

  bool fail(const QString& text) {
    std::lock_guard<std::mutex> lock(mutex);
    return failLocked(text);
  }
  bool failLocked(const QString& text) {
    if (!failed) error = text;
    failed = true;
    return false;
  }
  bool fileFailed() { return fail(writeFailureText(file)); }
  // A file that could not even be started is not left behind; false.
  bool dropFile() {
    if (gif != nullptr) {
      int err = 0;
      EGifCloseFile(gif, &err);
      gif = nullptr;
    }
    pending.clear();
    file.close();
    // Only a file of our own making: never a device or what a link points at.
    const QFileInfo info(file.fileName());
    if (info.isFile() && !info.isSymLink()) file.remove();
    return false;
  }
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
  bool startCoders();
  // The colour table of palette in tableSize entries, those beyond the palette black; nullptr
  // when out of memory. The caller frees it.
  ColorMapObject* makeMap() const;
  void stopCoders();
  void run(GifCoder& coder);
  void prepare(const Slot& slot, GifCoder& coder, int box[4], bool& partial);
  bool compress(GifCoder& coder, const int box[4], bool partial, int delay);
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
    d.fail(gifErrorText(err));
    return d.dropFile();
  }
  EGifSetGifVersion(d.gif, true);
  // The colour table holds a power of two of entries; those beyond the palette stay black. One
  // of them is kept free where the table can hold it, for the pixels that do not change.
  int tableSize = 2;
  while (tableSize < int(palette.size()) + 1 && tableSize < 256) tableSize *= 2;
  d.palette = palette;
  d.tableSize = tableSize;
  ColorMapObject* map = d.makeMap();
  if (map == nullptr) {
    d.fail(QStringLiteral("Out of memory"));
    return d.dropFile();
  }
  const bool ok = d.check(EGifPutScreenDesc(d.gif, width, height, 8, 0, map)) && d.flush();
  GifFreeMapObject(map);
  if (!ok) return d.dropFile();
  d.width = width;
  d.height = height;
  d.loopCount = loopCount;
  d.transparent = palette.size() < size_t(tableSize) ? int(palette.size()) : -1;
  return true;
}

ColorMapObject* GifWriter::Impl::makeMap() const {
  ColorMapObject* map = GifMakeMapObject(tableSize, nullptr);
  if (map == nullptr) return nullptr;
  for (int i = 0; i < tableSize; ++i) {
    const GifColor c = i < int(palette.size()) ? palette[size_t(i)] : GifColor();
    map->Colors[i] = GifColorType{c.r, c.g, c.b};
  }
  return map;
}

bool GifWriter::Impl::putLoopBlock() {
  static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  const GifByteType loop[3] = {1, GifByteType(loopCount & 0xFF), GifByteType(loopCount >> 8)};
  return check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE)) &&
         check(EGifPutExtensionBlock(gif, sizeof kName, kName)) &&
         check(EGifPutExtensionBlock(gif, sizeof loop, loop)) &&
         check(EGifPutExtensionTrailer(gif));
}

bool GifWriter::Impl::startCoders() {
  const int count = std::clamp(hardwareThreads() - 1, 1, 3);
  ColorMapObject* map = makeMap();
  if (map == nullptr) return fail(QStringLiteral("Out of memory"));
  for (int i = 0; i < count; ++i) {
    auto coder = std::make_unique<GifCoder>();
    int err = 0;
    coder->gif = EGifOpen(&coder->out, gather, &err);
    if (coder->gif == nullptr ||
        EGifPutScreenDesc(coder->gif, width, height, 8, 0, map) != GIF_OK) {
      if (coder->gif) EGifCloseFile(coder->gif, &err);
      GifFreeMapObject(map);
      return fail(gifErrorText(err));
    }
    coders.push_back(std::move(coder));
  }
  GifFreeMapObject(map);
  places.resize(coders.size());
  for (auto& c : coders) c->thread = std::thread([this, coder = c.get()] { run(*coder); });
  return true;
}

void GifWriter::Impl::stopCoders() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  toPrepare.notify_all();
  for (auto& c : coders) {
    if (c->thread.joinable()) c->thread.join();
    int err = 0;
    EGifCloseFile(c->gif, &err);
  }
  coders.clear();
}

namespace {

// Unchanged pixels are written transparent only in runs of at least this many words of eight:
// a few unchanged pixels among changed ones (as diffused pictures have them) compress better as
// the colours they show than as breaks in the patterns around them.
constexpr size_t kTransparentWords = 3;

// The first position before n where the rows differ (n when they do not), eight bytes at a
// time.
size_t firstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + size_t(__builtin_ctzll(x ^ y) / 8);
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past the last position before `to` where the rows differ (0 when they do not).
size_t endOfDifference(const uint8_t* a, const uint8_t* b, size_t to) {
  size_t i = to;
  for (; i >= 8; i -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) return i - size_t(__builtin_clzll(x ^ y) / 8);
  }
  while (i > 0 && a[i - 1] == b[i - 1]) --i;
  return i;
}

}  // namespace

// The box of pixels that changed since the frame before (all of the first frame), and the
// pixels within it as they are written: unchanged ones in long runs transparent.
void GifWriter::Impl::prepare(const Slot& slot, GifCoder& coder, int box[4], bool& partial) {
  const uint8_t* indices = slot.indices.data();
  const size_t w = size_t(width);
  int left = 0, top = 0, right = width, bottom = height;
  partial = transparent >= 0 && slot.number > 0;
  if (partial) {
    auto same = [&](int y) { return std::memcmp(indices + w * y, shown.data() + w * y, w) == 0; };
    while (top < height && same(top)) ++top;
    if (top == height) {
      right = bottom = 1;  // nothing changed: one pixel, as it shows, keeps the frame's time
      top = 0;
    } else {
      while (same(bottom - 1)) --bottom;
      left = width;
      right = 0;
      for (int y = top; y < bottom; ++y) {
        const uint8_t* a = indices + w * y;
        const uint8_t* b = shown.data() + w * y;
        left = int(firstDifference(a, b, size_t(left)));
        right += int(endOfDifference(a + right, b + right, w - size_t(right)));
      }
    }
  }
  const size_t bw = size_t(right - left);
  coder.block.resize(bw * size_t(bottom - top));
  const uint8_t t = uint8_t(std::max(transparent, 0));
  for (int y = top; y < bottom; ++y) {
    const uint8_t* a = indices + w * y + left;
    uint8_t* out = coder.block.data() + bw * size_t(y - top);
    std::memcpy(out, a, bw);
    if (!partial) continue;
    const uint8_t* b = shown.data() + w * y + left;
    size_t run = 0;  // unchanged words in a row, up to this one
    for (size_t x = 0; x + 8 <= bw; x += 8) {
      uint64_t p, q;
      std::memcpy(&p, a + x, 8);
      std::memcpy(&q, b + x, 8);
      if (p != q) {
        run = 0;
      } else if (++run == kTransparentWords) {
        std::memset(out + x + 8 - 8 * kTransparentWords, t, 8 * kTransparentWords);
      } else if (run > kTransparentWords) {
        std::memset(out + x, t, 8);
      }
    }
  }
  if (transparent >= 0 && !(partial && top == 0 && bottom == 1 && right == 1))
    std::memcpy(shown.data() + w * size_t(top), indices + w * size_t(top),
                w * size_t(bottom - top));
  box[0] = left;
  box[1] = top;
  box[2] = right;
  box[3] = bottom;
}

bool GifWriter::Impl::compress(GifCoder& coder, const int box[4], bool partial, int delay) {
  coder.out.clear();
  GraphicsControlBlock gcb;
  gcb.DisposalMode = transparent >= 0 ? DISPOSE_DO_NOT : DISPOSAL_UNSPECIFIED;
  gcb.UserInputFlag = false;
  gcb.DelayTime = std::clamp(delay, 0, 65535);
  gcb.TransparentColor = partial ? transparent : NO_TRANSPARENT_COLOR;
  GifByteType control[4];
  const size_t controlSize = EGifGCBToExtension(&gcb, control);
  const int w = box[2] - box[0], h = box[3] - box[1];
  if (EGifPutExtension(coder.gif, GRAPHICS_EXT_FUNC_CODE, int(controlSize), control) != GIF_OK ||
      EGifPutImageDesc(coder.gif, box[0], box[1], w, h, false, nullptr) != GIF_OK)
    return fail(gifErrorText(coder.gif->Error));
  for (int y = 0; y < h; ++y)
    if (EGifPutLine(coder.gif, coder.block.data() + size_t(w) * size_t(y), w) != GIF_OK)
      return fail(gifErrorText(coder.gif->Error));
  return true;
}

void GifWriter::Impl::run(GifCoder& coder) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // The first frame waiting, in frame order.
    Slot* slot = nullptr;
    toPrepare.wait(lock, [&] {
      for (Slot& s : places)
        if (s.queued && s.number == prepared && !slot) slot = &s;
      return slot != nullptr || (stopping && added == prepared);
    });
    if (!slot) return;
    const int64_t number = slot->number;
    const int delay = slot->delay;
    int box[4];
    bool partial = false;
    prepare(*slot, coder, box, partial);  // in order: the lock keeps the others out
    slot->queued = false;
    ++prepared;
    placeFree.notify_one();
    toPrepare.notify_one();  // the next frame may be waiting already
    const bool skip = failed;
    lock.unlock();
    const bool ok = !skip && compress(coder, box, partial, delay);
    lock.lock();
    turn.wait(lock, [&] { return written == number; });
    lock.unlock();
    bool done = false;
    if (ok) {
      // Each frame is in the file once written: an export stopped at any point keeps it.
      done = (number > 0 || loopCount < 0 || putLoopBlock()) && flush() &&
             (writeAll(file, coder.out.data(), int64_t(coder.out.size())) || fileFailed());
    }
    lock.lock();
    if (done) ++frames;
    ++written;
    turn.notify_all();
  }
}

bool GifWriter::addFrame(const uint8_t* indices, int stride, int delay) {
  Impl& d = *d_;
  if (d.gif == nullptr) return false;
  if (d.coders.empty()) {
    if (d.failed || !d.startCoders()) return false;
    if (d.transparent >= 0) d.shown.assign(size_t(d.width) * size_t(d.height), 0);
  }
  std::unique_lock<std::mutex> lock(d.mutex);
  Impl::Slot& slot = d.places[size_t(d.added % int64_t(d.places.size()))];
  d.placeFree.wait(lock, [&] { return !slot.queued; });
  if (d.failed) return false;
  const size_t w = size_t(d.width);
  slot.indices.resize(w * size_t(d.height));
  for (int y = 0; y < d.height; ++y)
    std::memcpy(slot.indices.data() + w * y, indices + ptrdiff_t(y) * stride, w);
  slot.delay = delay;
  slot.number = d.added++;
  slot.queued = true;
  lock.unlock();
  d.toPrepare.notify_one();
  return true;
}

bool GifWriter::close() {
  Impl& d = *d_;
  d.stopCoders();  // every frame added is written first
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
