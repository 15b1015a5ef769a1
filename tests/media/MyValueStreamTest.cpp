/*
 * Tests the tagged binary value stream. TWriter writes typed values to a QIODevice and TReader
 * reads them back, with TPartialInfo and TFontInfo saving their fields through the same calls.
 * Golden byte strings fix the exact stored forms. A round trip checks the edges of each value
 * size, and a table of damaged inputs names the error each one must raise. The last tests use real
 * files to show that both sides buffer data, and that a reader hands the device's position back
 * when it ends. A device that refuses writes must make the writer throw.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <functional>

#include "common/Fixtures.h"
#include "media/MyValueStream.h"

using namespace kv;

namespace {

// Runs f against a writer over an in-memory buffer. The writer is destroyed before out is
// returned, so anything it still holds reaches the buffer.
QByteArray written(const std::function<void(TWriter&)>& f) {
  QByteArray out;
  QBuffer dev(&out);
  dev.open(QIODevice::WriteOnly);
  {
    TWriter w(dev);
    f(w);
  }
  return out;
}

QByteArray hex(const char* h) {
  return QByteArray::fromHex(h);
}

// Runs f on a reader over bytes and returns the message of the failure, or "" when none.
QString failure(const QByteArray& bytes, const std::function<void(TReader&)>& f) {
  // QBuffer needs a modifiable array, so the bytes are copied first.
  QByteArray data = bytes;
  QBuffer dev(&data);
  dev.open(QIODevice::ReadOnly);
  TReader r(dev);
  try {
    f(r);
  } catch (const EReadError& e) {
    return e.message();
  }
  return QString();
}

}  // namespace

// Each case names a value and the exact bytes the writer must produce for it. An int64 that fits
// in 32 bits takes the same form as an integer. At 256 characters a string switches to a longer
// length field, and text outside Windows-1252 is stored as UTF-8.
TEST(ValueStream, GoldenBytes) {
  const QString e = QString::fromUtf16(u"caf\u00E9");  // one accented Windows-1252 letter
  struct {
    const char* name;
    std::function<void(TWriter&)> write;
    QByteArray bytes;
  } cases[] = {
      {"int 127", [](TWriter& w) { w.WriteInteger(127); }, hex("027F")},
      {"int 128", [](TWriter& w) { w.WriteInteger(128); }, hex("038000")},
      {"int -129", [](TWriter& w) { w.WriteInteger(-129); }, hex("037FFF")},
      {"int 32768", [](TWriter& w) { w.WriteInteger(32768); }, hex("0400800000")},
      {"int -1", [](TWriter& w) { w.WriteInteger(-1); }, hex("02FF")},
      {"int -32769", [](TWriter& w) { w.WriteInteger(-32769); }, hex("04FF7FFFFF")},
      {"int64 5", [](TWriter& w) { w.WriteInt64(5); }, hex("0205")},
      {"int64 2^32", [](TWriter& w) { w.WriteInt64(int64_t(1) << 32); }, hex("130000000001000000")},
      {"int64 -2^31", [](TWriter& w) { w.WriteInt64(INT32_MIN); }, hex("0400000080")},
      {"float 1", [](TWriter& w) { w.WriteFloat(1.0L); }, hex("05 0000000000000080 FF3F")},
      {"true", [](TWriter& w) { w.WriteBoolean(true); }, hex("09")},
      {"false", [](TWriter& w) { w.WriteBoolean(false); }, hex("08")},
      {"abc", [](TWriter& w) { w.WriteString("abc"); }, hex("0603616263")},
      {"empty", [](TWriter& w) { w.WriteString(""); }, hex("0600")},
      {"255 chars", [](TWriter& w) { w.WriteString(QString(255, 'x')); },
       hex("06FF") + QByteArray(255, 'x')},
      {"256 chars", [](TWriter& w) { w.WriteString(QString(256, 'x')); },
       hex("0C00010000") + QByteArray(256, 'x')},
      {"accented", [e](TWriter& w) { w.WriteString(e); }, hex("1405000000") + e.toUtf8()},
      {"char", [](TWriter& w) { w.WriteChar('Z'); }, hex("06015A")},
      {"raw", [](TWriter& w) { w.Write("\x01\x02", 2); }, hex("0102")},
      {"partial default", [](TWriter& w) { TPartialInfo().WriteData(w); },
       hex("0905") + QByteArray(10, 0) + hex("0905") + QByteArray(10, 0)},
      {"font default", [](TWriter& w) { TFontInfo().WriteData(w); },
       hex("0201 0200 020E 0200 03FF00 0605") + "Arial" + hex("05 0000000000000080 FF3F 08")},
  };
  // Comparing spaced hex text makes a failure show the differing bytes.
  for (auto& c : cases) EXPECT_EQ(written(c.write).toHex(' '), c.bytes.toHex(' ')) << c.name;
}

TEST(ValueStream, RoundTrip) {
  const QString accented = QString::fromUtf16(u"Gr\u00FC\u00DFe \u20AC");
  const QString cjk = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC");
  const QString longText = QString(70000, 'q');
  TPartialInfo part;
  part.FromStart = false;
  part.StartTime = 1.25L;
  part.EndTime = 1.0L / 3.0L;
  TFontInfo font;
  font.Size = 72;
  font.Name = "DejaVu Sans";
  font.Style = fsBold | fsStrikeOut;
  font.Color = 0x00123456;
  font.ExtraByte = 200;
  font.ExtraFloat = -0.5L;
  font.ExtraFlag = true;
  // Values are chosen on both sides of each boundary where the stored integer form changes size.
  const int32_t ints[] = {0, 127, -128, 128, -129, 32767, -32768, 32768, INT32_MAX, INT32_MIN};
  const int64_t int64s[] = {0, INT32_MAX, int64_t(INT32_MAX) + 1, INT64_MIN, INT64_MAX};

  QByteArray data = written([&](TWriter& w) {
    for (int32_t v : ints) w.WriteInteger(v);
    for (int64_t v : int64s) w.WriteInt64(v);
    w.WriteFloat(29.97L);
    for (const QString& s : {accented, cjk, longText, QString()}) w.WriteString(s);
    w.WriteChar(QChar(0x20AC));
    part.WriteData(w);
    font.WriteData(w);
    w.Write("raw!", 4);
  });
  QBuffer dev(&data);
  dev.open(QIODevice::ReadOnly);
  TReader r(dev);
  for (int32_t v : ints) EXPECT_EQ(r.ReadInteger(), v);
  for (int64_t v : int64s) EXPECT_EQ(r.ReadInt64(), v);
  EXPECT_EQ(r.ReadFloat(), 29.97L);
  for (const QString& s : {accented, cjk, longText, QString()}) EXPECT_EQ(r.ReadString(), s);
  EXPECT_EQ(r.ReadChar(), QChar(0x20AC));
  TPartialInfo part2;
  part2.ReadData(r);
  EXPECT_EQ(part2, part);
  TFontInfo font2;
  font2.ReadData(r);
  // ReadData sets LoadedVersion to 1 from the stream. It is copied over before comparing, so
  // equality checks only the stored fields.
  EXPECT_EQ(font2.LoadedVersion, 1);
  font2.LoadedVersion = font.LoadedVersion;
  EXPECT_EQ(font2, font);
  char raw[4];
  r.Read(raw, 4);
  EXPECT_EQ(QByteArray(raw, 4), "raw!");
  // All 4 raw bytes are consumed and the reader reports its end, so nothing extra was written.
  EXPECT_TRUE(r.AtEnd());
}

// The reader accepts some forms other than the one it writes: an integer where a float is asked
// for, Windows-1252 bytes in short strings, and UTF-16 strings.
TEST(ValueStream, ReadingAcceptsWhatTheFormatAllows) {
  auto reader = [](QByteArray& data, QBuffer& dev) {
    dev.setBuffer(&data);
    dev.open(QIODevice::ReadOnly);
  };
  {  // An integer where a float is expected; a Boolean consumes only its tag.
    // After the float reads two bytes and the Boolean one more, a single byte is left, and NextTag
    // shows it is 5.
    QByteArray d = hex("0207 02 05");
    QBuffer dev;
    reader(d, dev);
    TReader r(dev);
    EXPECT_EQ(r.ReadFloat(), 7.0L);
    EXPECT_FALSE(r.ReadBoolean());
    EXPECT_EQ(r.Remaining(), 1);
    EXPECT_EQ(r.NextTag(), 5);
  }
  {  // Stored single-byte text is Windows-1252; the UTF-16 form is read too.
    QByteArray d = hex("0603 80E9FF 0C02000000 9C41 1202000000 AC203000");
    QBuffer dev;
    reader(d, dev);
    TReader r(dev);
    EXPECT_EQ(r.ReadString(), QString::fromUtf16(u"\u20AC\u00E9\u00FF"));
    EXPECT_EQ(r.ReadString(), QString::fromUtf16(u"\u0153A"));
    EXPECT_EQ(r.ReadString(), QString::fromUtf16(u"\u20AC0"));
  }
  {  // A stored font name longer than 255 characters is cut on reading.
    // The font is written field by field so that it can carry a 300-character name and an
    // over-wide style, which TFontInfo itself would not write.
    TFontInfo f;
    f.Name = QString(300, 'n');
    QByteArray d = written([&](TWriter& w) {
      w.WriteInteger(1);
      w.WriteInteger(0);
      w.WriteInteger(14);
      w.WriteInteger(0x1FF);  // only the low byte is a style
      w.WriteInteger(255);
      w.WriteString(QString(300, 'n'));
      w.WriteFloat(1);
      w.WriteBoolean(false);
    });
    QBuffer dev;
    reader(d, dev);
    TReader r(dev);
    f.ReadData(r);
    EXPECT_EQ(f.Name, QString(255, 'n'));
    EXPECT_EQ(f.Style, 0xFF);
  }
}

// A wrong tag raises the invalid-property message. Data that ends early, including a length
// pointing past the end, raises the stream read error.
TEST(ValueStream, Failures) {
  const QString invalid = kInvalidPropertyValue, eof = kStreamReadError;
  struct {
    const char* name;
    QByteArray bytes;
    std::function<void(TReader&)> read;
    QString message;
  } cases[] = {
      {"string where integer", hex("0600"), [](TReader& r) { r.ReadInteger(); }, invalid},
      {"list tag as integer", hex("01"), [](TReader& r) { r.ReadInteger(); }, invalid},
      {"int64 tag as integer", hex("130000000001000000"), [](TReader& r) { r.ReadInteger(); },
       invalid},
      {"boolean as float", hex("09"), [](TReader& r) { r.ReadFloat(); }, invalid},
      {"integer as string", hex("0201"), [](TReader& r) { r.ReadString(); }, invalid},
      {"identifier as string", hex("070161"), [](TReader& r) { r.ReadString(); }, invalid},
      {"two characters as char", hex("06026162"), [](TReader& r) { r.ReadChar(); }, invalid},
      {"empty", QByteArray(), [](TReader& r) { r.ReadInteger(); }, eof},
      {"empty boolean", QByteArray(), [](TReader& r) { r.ReadBoolean(); }, eof},
      {"empty next tag", QByteArray(), [](TReader& r) { r.NextTag(); }, eof},
      {"cut int16", hex("0380"), [](TReader& r) { r.ReadInteger(); }, eof},
      {"cut float", hex("0500000000"), [](TReader& r) { r.ReadFloat(); }, eof},
      {"cut int64", hex("130000"), [](TReader& r) { r.ReadInt64(); }, eof},
      {"cut string", hex("060561"), [](TReader& r) { r.ReadString(); }, eof},
      {"cut length", hex("0C0100"), [](TReader& r) { r.ReadString(); }, eof},
      {"cut raw", hex("0102"),
       [](TReader& r) {
         char b[3];
         r.Read(b, 3);
       },
       eof},
      // Lengths beyond the data fail before anything is allocated.
      {"huge lstring", hex("0CFFFFFF7F41"), [](TReader& r) { r.ReadString(); }, eof},
      {"negative lstring", hex("0CFFFFFFFF"), [](TReader& r) { r.ReadString(); }, eof},
      {"huge utf8", hex("14000000F0"), [](TReader& r) { r.ReadString(); }, eof},
      {"huge wstring", hex("12FFFFFFFF0000"), [](TReader& r) { r.ReadString(); }, eof},
      {"odd wstring", hex("120200000041"), [](TReader& r) { r.ReadString(); }, eof},
  };
  // failure gives "" when nothing was thrown, so each expected message proves the read failed in
  // that exact way.
  for (auto& c : cases) EXPECT_EQ(failure(c.bytes, c.read), c.message) << c.name;
  // An empty stored string read as a character gives the null character.
  EXPECT_EQ(failure(hex("0600"), [](TReader& r) { EXPECT_TRUE(r.ReadChar().isNull()); }), "");
}

TEST(ValueStream, BuffersLargeDataAndGivesBackTheDevicePosition) {
  kvtest::TempDir dir;
  const QString name = dir.file("values.bin");
  {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    TWriter w(f);
    for (int i = 0; i < 5000; ++i) w.WriteInteger(i * 1000);
    w.WriteString(QString(3000, 'z'));
    // FlushBuffer pushes out what the writer holds, so the file already has data while the writer
    // is still alive.
    w.FlushBuffer();
    EXPECT_GT(f.size(), 3000);
  }
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  {
    TReader r(f);
    // This reader reads 4000 of the integers and then ends with its scope.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(r.ReadInteger(), i * 1000);
  }
  // A new reader picks up exactly where the last one stopped.
  TReader r(f);
  for (int i = 4000; i < 5000; ++i) ASSERT_EQ(r.ReadInteger(), i * 1000);
  // What is left is the 3000 characters plus the 5 bytes stored in front of them.
  EXPECT_EQ(r.Remaining(), 3005);
  EXPECT_EQ(r.ReadString(), QString(3000, 'z'));
  EXPECT_TRUE(r.AtEnd());
}

// /dev/full refuses every write, and opening it unbuffered makes each failure appear at once.
TEST(ValueStream, DeviceWriteFailureThrows) {
  QFile full("/dev/full");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  TWriter w(full);
  // A string longer than the buffer is written at once, so the failure shows during the call.
  EXPECT_THROW(w.WriteString(QString(2000, 'x')), EWriteError);  // more than the buffer
  w.WriteInteger(1);
  // The small integer stays in the buffer, so its write fails only when FlushBuffer passes it on.
  EXPECT_THROW(w.FlushBuffer(), EWriteError);
}
