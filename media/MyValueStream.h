#pragma once
// The typed value stream every stored object writes its fields with: each value is one tag byte
// and its little-endian payload, read back strictly in the order written. Also the two small
// records several objects share: the used range of a source and the font of a text key point.
#include <QChar>
#include <QIODevice>
#include <QString>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/KvTypes.h"

namespace kv {

// Tag bytes of stored values.
enum TValueTag : uint8_t {
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,  // 1-byte length, Windows-1252 text
  vaFalse = 8,
  vaTrue = 9,
  vaLString = 12,  // 4-byte length, Windows-1252 text
  vaWString = 18,  // 4-byte count of UTF-16LE units (read only)
  vaInt64 = 19,
  vaUTF8String = 20,  // 4-byte length, UTF-8 text
};

inline const QString kStreamWriteError = QStringLiteral("Stream write error");

// Writes typed values to a device through a 1024-byte buffer. A failed device write throws
// EWriteError. The destructor flushes but swallows failures: call FlushBuffer to learn of them.
class TWriter {
 public:
  explicit TWriter(QIODevice& dev);
  ~TWriter();
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  void WriteInteger(int32_t value);  // tag 2, 3 or 4: the narrowest that holds the value
  void WriteInt64(int64_t value);    // as WriteInteger when it fits 32 bits, else tag 19
  void WriteFloat(Extended value);   // tag 5 and the 10-byte extended form
  void WriteBoolean(bool value);     // tag 9 or 8
  // ASCII text as tag 6 (up to 255 bytes) or 12; any other text as tag 20 (UTF-8).
  void WriteString(const QString& value);
  void WriteChar(QChar value);                 // a one-character string
  void Write(const void* buf, int32_t count);  // raw bytes, no tag
  void FlushBuffer();                          // hands the buffered bytes to the device

 private:
  void writeTag(uint8_t tag) { Write(&tag, 1); }
  void writeLength(qsizetype n);

  QIODevice& dev_;
  char buf_[1024];
  int32_t len_ = 0;
};

// Reads typed values from a device through a 1024-byte buffer. Reading past the end throws
// EReadError "Stream read error"; a tag the operation does not accept throws EReadError
// "Invalid property value". On destruction a seekable device is put back to the first byte not
// consumed.
class TReader {
 public:
  explicit TReader(QIODevice& dev);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  int32_t ReadInteger();  // tags 2, 3, 4
  int64_t ReadInt64();    // tag 19 or an integer
  Extended ReadFloat();   // tag 5 or an integer
  bool ReadBoolean();     // consumes the tag only: true exactly for tag 9
  QString ReadString();   // tags 6, 12 (Windows-1252), 20 (UTF-8), 18 (UTF-16LE)
  // A one-character string; a longer one is an invalid value, an empty one gives QChar().
  QChar ReadChar();
  void Read(void* buf, int32_t count);  // raw bytes, no tag
  int64_t Remaining() const;            // bytes left in the buffer and the device
  uint8_t NextTag();                    // the next tag byte, not consumed
  bool AtEnd() const;

 private:
  bool fill();
  uint8_t readByte();
  QString readText(uint8_t tag);
  uint32_t readLength(int64_t unitSize);

  QIODevice& dev_;
  char buf_[1024];
  int32_t pos_ = 0;
  int32_t end_ = 0;
};

// The used range of a clip's source, in seconds from the start of the source.
class TPartialInfo {
 public:
  bool FromStart = true;  // the range begins at the start; StartTime is ignored
  Extended StartTime = 0;
  bool ToEnd = true;  // the range runs to the end; EndTime is ignored
  Extended EndTime = 0;

  void WriteData(TWriter& writer) const;
  void ReadData(TReader& reader);
  bool operator==(const TPartialInfo&) const = default;
};

// Font style bits of TFontInfo::Style.
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// The font of a text key point.
class TFontInfo {
 public:
  int32_t Version = 1;                     // written first, never changed
  int32_t LoadedVersion = 0;               // the first integer of the record read; not interpreted
  int32_t Size = 14;                       // points
  QString Name = QStringLiteral("Arial");  // at most 255 characters
  uint8_t Style = 0;                       // fsBold | fsItalic | fsUnderline | fsStrikeOut
  TColor Color = 255;
  uint8_t ExtraByte = 0;      // kept, not interpreted
  Extended ExtraFloat = 1.0;  // kept, not interpreted
  bool ExtraFlag = false;     // kept, not interpreted

  void WriteData(TWriter& writer) const;
  void ReadData(TReader& reader);
  bool operator==(const TFontInfo&) const = default;
};

}  // namespace kv
