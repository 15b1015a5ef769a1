/*
 * Implements the tagged value stream. TWriter gathers bytes in its fixed buffer and hands them to
 * the device when the buffer is full, on FlushBuffer or on destruction, choosing the narrowest tag
 * for each integer and string. TReader pulls device bytes into its own buffer, checks each tag and
 * decodes the payload, and it can peek a tag so that the 64-bit and float readers also accept
 * plain integers. Every multi-byte payload goes through putLE/getLE, lowest byte first.
 * TPartialInfo and TFontInfo write and read their fields in one fixed order that both sides must
 * keep in step.
 */
#include "media/MyValueStream.h"

#include <cstring>
#include <limits>

#include "platform/Numbers.h"

namespace kv {

namespace {

[[noreturn]] void readError() {
  throw EReadError(kStreamReadError);
}
[[noreturn]] void valueError() {
  throw EReadError(kInvalidPropertyValue);
}

void putLE(uint8_t* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t getLE(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(in[i]) << (8 * i);
  return v;
}

// The first 255 characters, never ending in half of a surrogate pair.
QString cutTo255(const QString& s) {
  if (s.size() <= 255) return s;
  // When character 254 is a high surrogate, its pair would straddle the cut, so only 254
  // characters are kept.
  const qsizetype n = s.at(254).isHighSurrogate() ? 254 : 255;
  return s.left(n);
}

}  // namespace

// ---- TWriter

TWriter::TWriter(QIODevice& dev) : dev_(dev) {}

TWriter::~TWriter() {
  try {
    // A destructor must not throw, so a failed final flush is lost here.
    FlushBuffer();
  } catch (...) {
  }
}

void TWriter::FlushBuffer() {
  if (len_ == 0) return;
  const int32_t n = len_;
  len_ = 0;  // a failed write loses the buffer instead of failing again in the destructor
  if (dev_.write(buf_, n) != n) throw EWriteError(kStreamWriteError);
}

void TWriter::Write(const void* buf, int32_t count) {
  if (count < 0) throw EWriteError(kStreamWriteError);
  const char* p = static_cast<const char*>(buf);
  while (count > 0) {
    // The buffer is flushed only when it is full and more bytes are waiting, so a write that
    // exactly fills it leaves the bytes buffered.
    if (len_ == int32_t(sizeof buf_)) FlushBuffer();
    // For example, with len_ at 1000 and count 50, 24 bytes fill the buffer, it is flushed, and
    // the remaining 26 start a new buffer.
    const int32_t n = std::min<int32_t>(count, int32_t(sizeof buf_) - len_);
    memcpy(buf_ + len_, p, size_t(n));
    len_ += n;
    p += n;
    count -= n;
  }
}

void TWriter::WriteInteger(int32_t value) {
  uint8_t b[5];
  int size;
  // The payload is the value's low bytes in two's complement: 200 becomes tag 3 and C8 00, and -1
  // becomes tag 2 and FF.
  if (value >= -128 && value <= 127) {
    b[0] = vaInt8;
    size = 1;
  } else if (value >= -32768 && value <= 32767) {
    b[0] = vaInt16;
    size = 2;
  } else {
    b[0] = vaInt32;
    size = 4;
  }
  putLE(b + 1, uint64_t(int64_t(value)), size);
  Write(b, size + 1);
}

void TWriter::WriteInt64(int64_t value) {
  // Values within 32 bits are stored with the integer tags, so that ReadInteger can read them;
  // ReadInt64 accepts both forms.
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    WriteInteger(int32_t(value));
    return;
  }
  uint8_t b[9];
  b[0] = vaInt64;
  putLE(b + 1, uint64_t(value), 8);
  Write(b, 9);
}

void TWriter::WriteFloat(Extended value) {
  uint8_t b[11];
  b[0] = vaExtended;
  extendedToBytes(value, b + 1);
  Write(b, 11);
}

void TWriter::WriteBoolean(bool value) {
  writeTag(value ? vaTrue : vaFalse);
}

void TWriter::writeLength(qsizetype n) {
  uint8_t b[4];
  putLE(b, uint64_t(checkedCast<int32_t>(n)), 4);
  Write(b, 4);
}

void TWriter::WriteString(const QString& value) {
  if (!isAscii(value)) {
    const QByteArray u = value.toUtf8();
    writeTag(vaUTF8String);
    writeLength(u.size());
    Write(u.constData(), int32_t(u.size()));
    return;
  }
  const QByteArray a = value.toLatin1();  // ASCII: one byte per character
  // Up to 255 bytes take tag 6 and one length byte; a 300-character text takes tag 12 and a 4-byte
  // length.
  if (a.size() <= 255) {
    const uint8_t head[2] = {vaString, uint8_t(a.size())};
    Write(head, 2);
  } else {
    writeTag(vaLString);
    writeLength(a.size());
  }
  Write(a.constData(), int32_t(a.size()));
}

void TWriter::WriteChar(QChar value) {
  WriteString(QString(value));
}

// ---- TReader

TReader::TReader(QIODevice& dev) : dev_(dev) {}

TReader::~TReader() {
  // Give the device back positioned after the last value read.
  if (pos_ < end_ && dev_.isOpen() && !dev_.isSequential()) dev_.seek(dev_.pos() - (end_ - pos_));
}

bool TReader::fill() {
  // Both positions are reset before reading, so a failed fill leaves an empty buffer and the next
  // read tries the device again.
  pos_ = 0;
  end_ = 0;
  const qint64 n = dev_.read(buf_, qint64(sizeof buf_));
  if (n <= 0) return false;
  end_ = int32_t(n);
  return true;
}

uint8_t TReader::readByte() {
  if (pos_ == end_ && !fill()) readError();
  return uint8_t(buf_[pos_++]);
}

void TReader::Read(void* buf, int32_t count) {
  if (count < 0) readError();
  char* p = static_cast<char*>(buf);
  while (count > 0) {
    if (pos_ == end_ && !fill()) readError();
    const int32_t n = std::min(count, end_ - pos_);
    memcpy(p, buf_ + pos_, size_t(n));
    pos_ += n;
    p += n;
    count -= n;
  }
}

int64_t TReader::Remaining() const {
  return int64_t(end_ - pos_) + std::max<qint64>(dev_.bytesAvailable(), 0);
}

bool TReader::AtEnd() const {
  return Remaining() == 0;
}

uint8_t TReader::NextTag() {
  // The position is not advanced, so the following read sees the same tag byte.
  if (pos_ == end_ && !fill()) readError();
  return uint8_t(buf_[pos_]);
}

int32_t TReader::ReadInteger() {
  uint8_t b[4];
  switch (readByte()) {
    case vaInt8:
      Read(b, 1);
      return int8_t(b[0]);
    case vaInt16:
      Read(b, 2);
      return int16_t(getLE(b, 2));
    case vaInt32:
      Read(b, 4);
      return int32_t(getLE(b, 4));
    default:
      valueError();
  }
}

int64_t TReader::ReadInt64() {
  // An integer tag is handed to ReadInteger, which consumes the tag itself; a wrong tag fails
  // there.
  if (NextTag() != vaInt64) return ReadInteger();
  readByte();
  uint8_t b[8];
  Read(b, 8);
  return int64_t(getLE(b, 8));
}

Extended TReader::ReadFloat() {
  // A stored integer is accepted and widened, so a float field may have been written as an
  // integer.
  if (NextTag() != vaExtended) return Extended(ReadInteger());
  readByte();
  uint8_t b[10];
  Read(b, 10);
  return extendedFromBytes(b);
}

bool TReader::ReadBoolean() {
  // Any tag other than 9 gives false, including tags that are not Booleans, and no payload is
  // read.
  return readByte() == vaTrue;
}

// A 4-byte length of units of unitSize bytes, checked against what the device still holds so
// that a damaged length cannot make us allocate.
uint32_t TReader::readLength(int64_t unitSize) {
  uint8_t b[4];
  Read(b, 4);
  const uint32_t n = uint32_t(getLE(b, 4));
  // The product cannot overflow 64 bits, since n is below 2^32 and unitSize is 1 or 2.
  if (int64_t(n) * unitSize > Remaining()) readError();
  return n;
}

QString TReader::readText(uint8_t tag) {
  switch (tag) {
    case vaString: {
      // The one-byte length is at most 255, so it always fits b.
      const uint8_t n = readByte();
      char b[255];
      Read(b, n);
      return fromCp1252(b, n);
    }
    case vaLString:
    case vaUTF8String: {
      const uint32_t n = readLength(1);
      QByteArray b(qsizetype(n), Qt::Uninitialized);
      Read(b.data(), int32_t(n));
      return tag == vaLString ? fromCp1252(b) : QString::fromUtf8(b);
    }
    case vaWString: {
      const uint32_t n = readLength(2);
      QByteArray b(qsizetype(n) * 2, Qt::Uninitialized);
      Read(b.data(), int32_t(b.size()));
      QString s(qsizetype(n), Qt::Uninitialized);
      const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
      // Each UTF-16 unit is two bytes, low byte first.
      for (uint32_t i = 0; i < n; ++i) s[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
      return s;
    }
    default:
      valueError();
  }
}

QString TReader::ReadString() {
  return readText(readByte());
}

QChar TReader::ReadChar() {
  const QString s = ReadString();
  // Only a text of one UTF-16 unit is accepted; an empty text gives the null character.
  if (s.size() > 1) valueError();
  return s.isEmpty() ? QChar() : s.at(0);
}

// ---- TPartialInfo

void TPartialInfo::WriteData(TWriter& w) const {
  // ReadData reads these four values in exactly this order.
  w.WriteBoolean(FromStart);
  w.WriteFloat(StartTime);
  w.WriteBoolean(ToEnd);
  w.WriteFloat(EndTime);
}

void TPartialInfo::ReadData(TReader& r) {
  FromStart = r.ReadBoolean();
  StartTime = r.ReadFloat();
  ToEnd = r.ReadBoolean();
  EndTime = r.ReadFloat();
}

// ---- TFontInfo

void TFontInfo::WriteData(TWriter& w) const {
  // The first integer read back goes to LoadedVersion, so reading leaves Version unchanged.
  w.WriteInteger(Version);
  w.WriteInteger(ExtraByte);
  w.WriteInteger(Size);
  w.WriteInteger(Style);
  w.WriteInteger(int32_t(Color));
  // The name is cut to 255 characters both on write and on read.
  w.WriteString(cutTo255(Name));
  w.WriteFloat(ExtraFloat);
  w.WriteBoolean(ExtraFlag);
}

void TFontInfo::ReadData(TReader& r) {
  LoadedVersion = r.ReadInteger();
  ExtraByte = uint8_t(r.ReadInteger());
  Size = r.ReadInteger();
  Style = uint8_t(r.ReadInteger());
  Color = TColor(r.ReadInteger());
  Name = cutTo255(r.ReadString());
  ExtraFloat = r.ReadFloat();
  ExtraFlag = r.ReadBoolean();
}

}  // namespace kv
