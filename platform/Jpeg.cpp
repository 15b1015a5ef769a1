/*
 * Compresses TBitmap pictures to JPEG bytes and decompresses them back through libjpeg. Each
 * JpegEncoder or JpegDecoder owns one library state, created in its constructor, destroyed in its
 * destructor and reused for every picture. Errors leave the library through errorExit or failWith,
 * which jump back to the setjmp in encode or decode; there the state is aborted, so the next call
 * starts clean, and the message becomes errorText(). Compressed bytes go into the caller's
 * QByteArray through the Destination callbacks.
 */
#include "platform/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace kv {

namespace {

// The library reports fatal errors through error_exit, which must not return: we jump back to
// the setjmp of the running call. The functions that call setjmp keep only trivially destructible
// locals live across library calls, so the jump skips no destructor.
struct ErrorManager {
  // Must stay the first member: the library holds only a pointer to it, and the callbacks cast
  // that pointer back to the whole ErrorManager.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  // Only the first warning of a picture is kept here; later ones are only counted.
  char warning[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr info) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// A negative level is a warning: its text is stored only if none is stored yet, and num_warnings
// counts each one.
void emitMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  if (err->warning[0] == 0) (*info->err->format_message)(info, err->warning);
  info->err->num_warnings++;
}

void outputMessage(j_common_ptr) {}

void initErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = errorExit;
  err.pub.emit_message = emitMessage;
  err.pub.output_message = outputMessage;
  err.message[0] = 0;
  err.warning[0] = 0;
}

// Our own refusals take the same way out as library errors, so encode and decode handle both in
// one place.
[[noreturn]] void failWith(j_common_ptr info, const char* text) {
  auto* err = reinterpret_cast<ErrorManager*>(info->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

// Output into a QByteArray that grows by doubling and is cut to the written length at the end.
struct Destination {
  jpeg_destination_mgr pub;
  QByteArray* out;
};

// Allocation failure is caught here because no C++ exception may pass through the library's C
// frames; callers turn false into a longjmp instead.
bool growBuffer(Destination* dest, qsizetype size) {
  try {
    dest->out->resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

void initDestination(j_compress_ptr c) {
  auto* dest = reinterpret_cast<Destination*>(c->dest);
  // Starts with all the memory the array already holds, at least 64 KiB, and offers every byte of
  // it to the library: an empty array becomes 65536 free bytes.
  const qsizetype size = std::max<qsizetype>(dest->out->capacity(), 64 * 1024);
  if (!growBuffer(dest, size)) failWith(reinterpret_cast<j_common_ptr>(c), "Out of memory");
  dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data());
  dest->pub.free_in_buffer = size_t(dest->out->size());
}

// Called when the buffer is full, so size equals the bytes written; doubling 65536 to 131072
// leaves the second half free from offset 65536.
boolean emptyOutputBuffer(j_compress_ptr c) {
  auto* dest = reinterpret_cast<Destination*>(c->dest);
  const qsizetype used = dest->out->size();
  if (!growBuffer(dest, used * 2)) failWith(reinterpret_cast<j_common_ptr>(c), "Out of memory");
  dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data()) + used;
  dest->pub.free_in_buffer = size_t(dest->out->size() - used);
  return TRUE;
}

// Drops the unused tail: a 131072-byte array with 10000 bytes still free ends at 121072.
void termDestination(j_compress_ptr c) {
  auto* dest = reinterpret_cast<Destination*>(c->dest);
  dest->out->resize(dest->out->size() - qsizetype(dest->pub.free_in_buffer));
}

// Progressive files with absurd numbers of scans would keep the decoder busy for minutes.
constexpr int kMaxScans = 500;

void progressMonitor(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxScans) failWith(info, "Too many scans in the JPEG data");
}

}  // namespace

// --- encoder ---

struct JpegEncoder::Impl {
  jpeg_compress_struct c;
  ErrorManager err;
  Destination dest;
};

// The error manager is hooked in before jpeg_create_compress, which can already report errors
// through it.
JpegEncoder::JpegEncoder() : d_(std::make_unique<Impl>()) {
  initErrors(d_->err);
  d_->c.err = &d_->err.pub;
  jpeg_create_compress(&d_->c);
  d_->dest.pub.init_destination = initDestination;
  d_->dest.pub.empty_output_buffer = emptyOutputBuffer;
  d_->dest.pub.term_destination = termDestination;
  d_->dest.out = nullptr;
  d_->c.dest = &d_->dest.pub;
}

JpegEncoder::~JpegEncoder() {
  jpeg_destroy_compress(&d_->c);
}

bool JpegEncoder::encode(const TBitmap& bitmap, QByteArray& out, int quality) {
  error_.clear();
  if (bitmap.empty()) {
    error_ = QStringLiteral("The picture is empty");
    return false;
  }
  jpeg_compress_struct* const c = &d_->c;
  d_->dest.out = &out;
  d_->err.message[0] = 0;
  // Nonzero only after a jump from an error; jpeg_abort_compress resets the state so the same
  // encoder can take the next picture.
  if (setjmp(d_->err.jump)) {
    jpeg_abort_compress(c);
    error_ = QString::fromLocal8Bit(d_->err.message);
    return false;
  }
  c->image_width = JDIMENSION(bitmap.width());
  c->image_height = JDIMENSION(bitmap.height());
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  // The defaults depend on in_color_space, so it is set first; TRUE in the next call keeps the
  // quantization tables within baseline limits.
  jpeg_set_defaults(c);
  jpeg_set_quality(c, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bitmap.scanLine(int(c->next_scanline)));
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return true;
}

// --- decoder ---

struct JpegDecoder::Impl {
  jpeg_decompress_struct d;
  ErrorManager err;
  jpeg_progress_mgr progress;
};

JpegDecoder::JpegDecoder() : d_(std::make_unique<Impl>()) {
  initErrors(d_->err);
  d_->d.err = &d_->err.pub;
  jpeg_create_decompress(&d_->d);
  d_->progress = jpeg_progress_mgr{};
  d_->progress.progress_monitor = progressMonitor;
  d_->d.progress = &d_->progress;
}

JpegDecoder::~JpegDecoder() {
  jpeg_destroy_decompress(&d_->d);
}

bool JpegDecoder::decode(const uint8_t* data, size_t size, TBitmap& out) {
  error_.clear();
  warning_.clear();
  if (data == nullptr || size == 0) {
    error_ = QStringLiteral("The JPEG data is empty");
    return false;
  }
  jpeg_decompress_struct* const d = &d_->d;
  ErrorManager* const err = &d_->err;
  err->message[0] = 0;
  err->warning[0] = 0;
  err->pub.num_warnings = 0;
  if (setjmp(err->jump)) {
    jpeg_abort_decompress(d);
    error_ = QString::fromLocal8Bit(err->message);
    return false;
  }
  // The library reads the caller's bytes in place; they need to stay alive only for this call.
  jpeg_mem_src(d, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(d, TRUE) != JPEG_HEADER_OK) failWith(j_common_ptr(d), "No JPEG picture");
  // Multiplied in 64 bits: 65536 by 65536 is 2^32 pixels, over the default limit of 2^26, and
  // would wrap in 32 bits.
  if (int64_t(d->image_width) * int64_t(d->image_height) > maxPixels_)
    failWith(j_common_ptr(d), "The JPEG picture is too large");
  if (d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK)
    failWith(j_common_ptr(d), "CMYK JPEG pictures are not supported");
  d->out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(d);
  // Keeps the int casts below in range, with room for four bytes per pixel across a row.
  if (d->output_width > 0x7FFFFFFFu / 4 || d->output_height > 0x7FFFFFFFu)
    failWith(j_common_ptr(d), "The JPEG picture is too large");
  // The bitmap is sized before decompressing starts, so a later failure leaves it resized.
  if (!resizeTarget(out, int(d->output_width), int(d->output_height)))
    failWith(j_common_ptr(d), "Out of memory");
  jpeg_start_decompress(d);
  while (d->output_scanline < d->output_height) {
    JSAMPROW row = out.scanLine(int(d->output_scanline));
    jpeg_read_scanlines(d, &row, 1);
  }
  jpeg_finish_decompress(d);
  if (err->warning[0] != 0) warning_ = QString::fromLocal8Bit(err->warning);
  return true;
}

bool JpegDecoder::resizeTarget(TBitmap& out, int width, int height) {
  try {
    out.setSize(width, height);
    return true;
  } catch (...) {
    return false;
  }
}

QByteArray jpegEncode(const TBitmap& bitmap, int quality) {
  JpegEncoder encoder;
  QByteArray out;
  if (!encoder.encode(bitmap, out, quality)) return QByteArray();
  return out;
}

bool jpegDecode(const QByteArray& data, TBitmap& out, QString* error) {
  JpegDecoder decoder;
  const bool ok = decoder.decode(data, out);
  if (!ok && error) *error = decoder.errorText();
  return ok;
}

}  // namespace kv
