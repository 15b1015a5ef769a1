/*
 * Checks the WAV writer and the wave streams that read and write RIFF sound files, using files
 * built byte by byte here, files made by sox or ffmpeg, and files written by the code under test.
 * Small helpers assemble little-endian fields, chunks with their pad byte and the RIFF header, so
 * each test can state the exact bytes a file holds or must hold. readFrames drains a stream in
 * 1000-frame pieces, and failure turns the exception thrown on opening a file into its message.
 * Where sox is installed, its reading of a file is compared with ours; a test that cannot work
 * without a tool skips. ScopedScriptedUi supplies queued answers and records the shown messages,
 * which tests compare word for word.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

#include "common/Fixtures.h"
#include "media/MyWavWriter.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

using namespace kv;
using kvtest::readAll;
using kvtest::runTool;
using kvtest::TempDir;
using kvtest::writeAll;

namespace {

TFormatBlock pcm(int rate, int channels, int bits) {
  TFormatBlock f;
  InitPcmFormat(f, rate, channels, bits);
  return f;
}

// Little-endian: the low byte comes first, so 0x1234 becomes the bytes 34 12.
QByteArray le16(uint16_t v) {
  const char b[2] = {char(v), char(v >> 8)};
  return QByteArray(b, 2);
}
// The low half goes first, so all four bytes stay little-endian.
QByteArray le32(uint32_t v) {
  return le16(uint16_t(v)) + le16(uint16_t(v >> 16));
}
// Each byte is cast to uint8_t before shifting, so a byte of 0x80 or more is not sign-extended
// into the higher bits of the result.
uint32_t at32(const QByteArray& b, int pos) {
  return uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 |
         uint32_t(uint8_t(b[pos + 2])) << 16 | uint32_t(uint8_t(b[pos + 3])) << 24;
}

// The size field counts the data alone. An odd size gets a zero pad byte after the data, so 3 data
// bytes make a 12-byte chunk whose size field still reads 3.
QByteArray chunk(const char* id, const QByteArray& data) {
  QByteArray c = QByteArray(id, 4) + le32(uint32_t(data.size())) + data;
  if (data.size() & 1) c.append('\0');
  return c;
}
QByteArray riff(const QByteArray& chunks) {
  // The RIFF size counts "WAVE" and every chunk. That is the whole file size minus the 8 bytes of
  // "RIFF" and the size field itself.
  return "RIFF" + le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}
// The 16 bytes of a plain PCM format; align -1 takes the right value.
QByteArray fmt16(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int align = -1) {
  // For 2 channels of 16 bits, the default alignment is 4 and the byte rate at 22050 Hz is 22050 ×
  // 4 = 88200. An explicit align is written as given, even when it does not match, so damaged
  // formats can be built.
  const uint16_t a = align < 0 ? uint16_t(channels * bits / 8) : uint16_t(align);
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * a) + le16(a) + le16(bits);
}
// Builds a 40-byte extensible format: the 16 plain bytes with tag 0xFFFE at 22050 Hz, an extra
// size of 22, the valid bits, a channel mask of 3, then the sub-format code as two bytes followed
// by the fixed 14-byte tail.
QByteArray extensible(uint16_t channels, uint16_t bits, uint8_t subFormat) {
  QByteArray guid("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return fmt16(0xFFFE, channels, 22050, bits) + le16(22) + le16(bits) + le32(3) + le16(subFormat) +
         guid;
}

// Interleaved frames in which each channel is a sine of amplitude 12000 whose step grows with the
// channel number. 500 stereo frames give 2000 bytes, 4 per frame.
QByteArray sine16(int frames, int channels) {
  QByteArray b;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      b += le16(uint16_t(int16_t(std::lround(12000 * std::sin(i * 0.05 * (c + 1))))));
  return b;
}

// -1 marks a value that the sox output did not contain, since grab returns -1 for a failed match.
struct SoxInfo {
  int channels = 0, rate = 0;
  long long samples = -1;
};
// Runs sox with --i and pulls the channels, the rate and the per-channel sample count from its
// text with regular expressions.
SoxInfo soxInfo(const QString& file) {
  const QString out = QString::fromUtf8(runTool("sox", {"--i", file}).out);
  SoxInfo i;
  auto grab = [&](const char* pattern) {
    const auto m = QRegularExpression(QString::fromLatin1(pattern)).match(out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  };
  i.channels = int(grab("Channels\\s*:\\s*(\\d+)"));
  i.rate = int(grab("Sample Rate\\s*:\\s*(\\d+)"));
  i.samples = grab("= (\\d+) samples");
  return i;
}
QByteArray soxRaw(const QString& file) {
  // sox decodes the file to headerless bytes on standard output; our own reading must equal these
  // bytes.
  return runTool("sox", {file, "-t", "raw", "-"}).out;
}

// Every frame of a WAV, read through the stream in pieces of 1000 frames.
QByteArray readFrames(TWaveStream& s) {
  QByteArray all;
  // The piece is sized for 1000 frames of the stream's block alignment. Read returns a frame
  // count, and the loop ends on 0 or a negative count.
  QByteArray piece(1000 * s.Format().blockAlign(), '\0');
  for (int32_t n; (n = s.Read(piece.data(), 1000)) > 0;)
    all += piece.left(n * s.Format().blockAlign());
  return all;
}

// Returns the message of the exception thrown while opening the file for reading, or an empty
// string when it opens.
QString failure(const QString& file) {
  try {
    TFileWaveStream s(file, nullptr);
  } catch (const Exception& e) {
    return e.message();
  }
  return QString();
}

}  // namespace

TEST(WavWriter, ByteSizes) {
  TFormatBlock adpcm;
  adpcm.setFormatTag(2);
  adpcm.setChannels(1);
  adpcm.setSamplesPerSec(22050);
  adpcm.setBlockAlign(512);
  adpcm.setBitsPerSample(4);
  adpcm.setCbSize(32);
  // A nonzero extra byte, so the comparison of the format chunk below shows whether the extra
  // bytes are written.
  adpcm.extra()[0] = 0xF4;
  // Headers take 20 + format size + 8 bytes. A 16-byte format gives 44, so 1 data byte plus its
  // pad gives 46 and 131071 bytes give 131116. The ADPCM format gets a 128-byte format chunk: 20 +
  // 128 + 8 = 156.
  struct {
    TFormatBlock format;
    std::vector<int> pieces;
    uint32_t fmtSize, dataSize;
    int fileSize;
  } cases[] = {
      {pcm(44100, 2, 16), {}, 16, 0, 44},
      {pcm(44100, 1, 8), {1}, 16, 1, 46},  // odd data gets a pad byte
      {pcm(44100, 2, 16), {65535, 65536}, 16, 131071, 131116},
      {pcm(44100, 2, 16), {65536, 0, 4}, 16, 65540, 65584},
      {adpcm, {}, 128, 0, 156},
      {adpcm, {1024}, 128, 1024, 1180},
  };
  TempDir dir;
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(i);
    const QString name = dir.file(QString("w%1.wav").arg(i++));
    TWavWriter w;
    ASSERT_TRUE(w.Init(name, false, c.format));
    QByteArray data;
    for (int n : c.pieces) {
      // Each piece is filled with its length's low byte, so pieces of different sizes hold
      // different bytes.
      QByteArray piece(n, char(n));
      // A 0-byte piece must still succeed and add nothing, as the case of 65536, 0 and 4 bytes
      // shows.
      ASSERT_TRUE(w.WriteData(piece.constData(), piece.size()));
      data += piece;
    }
    ASSERT_TRUE(w.CloseFile());
    // After a close nothing is open, so a second close reports false.
    EXPECT_FALSE(w.CloseFile());
    const QByteArray b = readAll(name);
    ASSERT_EQ(b.size(), c.fileSize);
    EXPECT_EQ(b.left(4), "RIFF");
    EXPECT_EQ(at32(b, 4), uint32_t(c.fileSize - 8));
    EXPECT_EQ(b.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(at32(b, 16), c.fmtSize);
    EXPECT_EQ(b.mid(20, int(c.fmtSize)), c.format.toBytes(int(c.fmtSize)));
    EXPECT_EQ(b.mid(20 + int(c.fmtSize), 4), "data");
    // The data size field follows the "data" id: at offset 40 for a 16-byte format chunk.
    EXPECT_EQ(at32(b, 24 + int(c.fmtSize)), c.dataSize);
    EXPECT_EQ(b.mid(28 + int(c.fmtSize), data.size()), data);
  }
}

TEST(WavWriter, OurFilesReadBySoxAndByOurStream) {
  if (!kvtest::haveTool("sox")) GTEST_SKIP() << "sox not installed";
  struct {
    int rate, channels, bits, frames;
  } cases[] = {{44100, 2, 16, 4410}, {22050, 1, 16, 3001}, {11025, 1, 8, 1103}, {48000, 2, 8, 480}};
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const QString name = dir.file(QString("o%1.wav").arg(c.rate));
    QByteArray data;
    // 8-bit samples are unsigned around 128 and 16-bit ones are signed. An odd byte count, such as
    // 1103 mono 8-bit frames, exercises the pad byte.
    for (int i = 0; i < c.frames * c.channels; ++i)
      data += c.bits == 8 ? QByteArray(1, char(128 + 100 * std::sin(i * 0.01)))
                          : le16(uint16_t(int16_t(20000 * std::sin(i * 0.01))));
    TWavWriter w;
    ASSERT_TRUE(w.Init(name, false, pcm(c.rate, c.channels, c.bits)));
    ASSERT_TRUE(w.WriteData(data.constData(), data.size()));
    ASSERT_TRUE(w.CloseFile());
    const SoxInfo info = soxInfo(name);
    EXPECT_EQ(info.rate, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    // sox counts samples per channel, so the count must equal the frame count.
    EXPECT_EQ(info.samples, c.frames);
    EXPECT_EQ(soxRaw(name), data);
    TFileWaveStream s(name, nullptr);
    // DataSize counts frames, not bytes.
    EXPECT_EQ(s.DataSize(), c.frames);
    EXPECT_EQ(readFrames(s), data);
  }
}

TEST(WaveStream, ReadsFilesOfOtherWritersExactly) {
  if (!kvtest::haveTool("sox") || !kvtest::haveTool("ffmpeg"))
    GTEST_SKIP() << "sox or ffmpeg missing";
  TempDir dir;
  struct {
    const char* name;
    QStringList make;  // the producing command, output file last
    int rate, channels, bits;
  } cases[] = {
      {"s16.wav", {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"}, 44100, 2, 16},
      {"m16.wav", {"sox", "-n", "-r", "11025", "-c", "1", "-b", "16"}, 11025, 1, 16},
      {"m8.wav", {"sox", "-n", "-r", "22050", "-c", "1", "-b", "8"}, 22050, 1, 8},  // odd size
      {"s8.wav", {"sox", "-n", "-r", "8000", "-c", "2", "-b", "8"}, 8000, 2, 8},
      // A LIST chunk between the format and the data.
      {"ff.wav",
       {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=f=300:d=0.3", "-ar", "32000", "-ac",
        "2", "-c:a", "pcm_s16le", "-y"},
       32000,
       2,
       16},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.file(c.name);
    QStringList args = c.make.mid(1);
    args << file;
    // sox takes its synthesis effect after the output file, so those words follow the file name.
    // ffmpeg's arguments end with the file.
    if (c.make[0] == "sox")
      args << "synth"
           << "0.3"
           << "sine"
           << "440";
    ASSERT_EQ(runTool(c.make[0], args).exitCode, 0);
    const QByteArray raw = soxRaw(file);
    ASSERT_FALSE(raw.isEmpty());
    TFileWaveStream s(file, nullptr);
    EXPECT_EQ(s.Format().samplesPerSec(), uint32_t(c.rate));
    EXPECT_EQ(s.Format().channels(), c.channels);
    EXPECT_EQ(s.Format().bitsPerSample(), c.bits);
    // DataSize is in frames, so multiplied by the block alignment it gives the byte count sox
    // decoded.
    EXPECT_EQ(s.DataSize() * s.Format().blockAlign(), raw.size());
    EXPECT_EQ(readFrames(s), raw);
  }
}

// An extensible format with sub-format code 1 comes back as plain PCM: tag WAVE_FORMAT_PCM, no
// extra bytes, and 4-byte frames for 2 channels of 16 bits.
TEST(WaveStream, ExtensiblePcmReadsAsPlainPcm) {
  const QByteArray data = sine16(500, 2);
  TempDir dir;
  const QString file = dir.file("ext.wav");
  writeAll(file, riff(chunk("fmt ", extensible(2, 16, 1)) + chunk("data", data)));
  if (kvtest::haveTool("sox")) {
    EXPECT_EQ(soxRaw(file), data);  // the fixture is sound
  }
  TFileWaveStream s(file, nullptr);
  EXPECT_EQ(s.Format().formatTag(), WAVE_FORMAT_PCM);
  EXPECT_EQ(s.Format().cbSize(), 0);
  EXPECT_EQ(s.Format().blockAlign(), 4);
  EXPECT_EQ(s.DataSize(), 500);
  EXPECT_EQ(readFrames(s), data);
}

TEST(WaveStream, AnyFormatIsTakenInItsOwnUnits) {
  // Uncompressed sound in sample frames, whatever its depth and channels (the extensible format
  // kept where it names more than two speakers); compressed sound in the blocks of its codec,
  // with the length its "fact" chunk states.
  const QByteArray data(24 * 10, '\x11');
  // An ADPCM format with 256-byte blocks, extra size 32 and 32 zero extra bytes, 50 bytes in all.
  const QByteArray adpcm = fmt16(2, 1, 22050, 4, 256) + le16(32) + QByteArray(32, '\0');
  // The 240 data bytes divide into 40 frames of 6 bytes (24-bit stereo), 30 of 8 (float stereo)
  // and 20 of 12 (six 16-bit channels). The extensible tag 0xFFFE is kept for six channels and
  // also for two channels with sub-format code 3.
  struct {
    QByteArray fmt, fact;
    uint16_t tag, align;
    int64_t frames, length;
  } cases[] = {
      {fmt16(1, 2, 22050, 24), {}, 1, 6, 40, -1},
      {fmt16(3, 2, 22050, 32) + le16(uint16_t(0)), {}, 3, 8, 30, -1},
      {extensible(6, 16, 1), {}, 0xFFFE, 12, 20, -1},
      {extensible(2, 32, 3), {}, 0xFFFE, 8, 30, -1},
      {adpcm, chunk("fact", le32(1234)), 2, 256, 0, 1234},
      {adpcm, {}, 2, 256, 0, -1},
  };
  TempDir dir;
  const QString file = dir.file("any.wav");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    writeAll(file, riff(chunk("fmt ", c.fmt) + c.fact + chunk("data", data)));
    TFileWaveStream s(file, nullptr);
    EXPECT_EQ(s.Format().formatTag(), c.tag);
    EXPECT_EQ(s.Format().blockAlign(), c.align);
    // Integer division: 240 bytes hold no whole 256-byte ADPCM block, so DataSize is 0 in those
    // cases.
    EXPECT_EQ(s.DataSize(), int64_t(data.size()) / c.align);
    // FactLength is -1 when the file has no fact chunk.
    EXPECT_EQ(s.FactLength(), c.length);
    if (c.tag == 0xFFFE) {
      EXPECT_EQ(s.Format().cbSize(), 22);
      // The whole extensible format, 18 plain bytes plus 22 extra, must round-trip unchanged.
      EXPECT_TRUE(s.Format().toBytes(18 + 22) == c.fmt);
    }
    // The ADPCM cases have 0 frames, so reading is checked only for uncompressed sound.
    if (c.frames) {
      EXPECT_EQ(readFrames(s), data.left(int(c.frames) * c.align));
    }
  }
}

TEST(WaveStream, DamagedFilesFailWithAMessage) {
  // The cases run from the outer header inward. They cover too few bytes for a RIFF header, a
  // wrong RIFF or WAVE id, no format chunk, and a format chunk of 14 bytes or one claiming more
  // than the file holds. They also cover a compressed format missing its extra size or its extra
  // bytes, and alignments that are 0 or disagree with channels and depth (3 for 2 × 16 bits, 4 for
  // extensible 2 × 24 bits).
  const QByteArray fmt = chunk("fmt ", fmt16(1, 2, 22050, 16));
  const QByteArray data = chunk("data", sine16(10, 2));
  struct {
    QByteArray bytes;
    QString message;
  } cases[] = {
      {"", "Invalid multimedia file!"},
      {"RIFF\x10\x00", "Invalid multimedia file!"},
      {"RIFX" + le32(4) + "WAVE", "Not a wave file!"},
      {"RIFF" + le32(4) + "AVI ", "Not a wave file!"},
      {"RIFF" + le32(4), "Not a wave file!"},
      {riff(data), "Couldn't find 'fmt' chunk!"},
      {riff(chunk("fmt ", fmt16(1, 2, 22050, 16).left(14)) + data), "Abnormal 'fmt' size!"},
      {riff("fmt " + le32(16) + "\x01\x00\x02\x00"), "Error reading 'fmt' chunk!"},
      {riff(chunk("fmt ", fmt16(2, 1, 22050, 4, 256)) + data),
       "Error reading 'waveformatex' length!"},
      {riff(chunk("fmt ", fmt16(2, 1, 22050, 4, 256) + le16(32)) + data),
       "Error reading 'waveformatex'!"},
      {riff(chunk("fmt ", fmt16(2, 1, 22050, 4, 0) + le16(2) + le16(505)) + data),
       "Invalid block alignment!"},
      {riff(chunk("fmt ", extensible(2, 24, 1).replace(12, 2, le16(4))) + data),
       "Invalid block alignment!"},
      {riff(chunk("fmt ", fmt16(1, 2, 22050, 16, 0)) + data), "Invalid block alignment!"},
      {riff(chunk("fmt ", fmt16(1, 0, 22050, 16)) + data), "Invalid block alignment!"},
      {riff(chunk("fmt ", fmt16(1, 2, 22050, 16, 3)) + data), "Invalid block alignment!"},
      {riff(fmt + chunk("LIST", "INFO")), "Couldn't find 'data' chunk!"},
      // A chunk claiming 4 GiB hides the rest: the walk ends instead of running off.
      {riff("junk" + le32(0xFFFFFFF0) + fmt + data), "Couldn't find 'fmt' chunk!"},
      {riff(fmt + "junk" + le32(0xFFFFFFFF) + data), "Couldn't find 'data' chunk!"},
  };
  TempDir dir;
  const QString file = dir.file("bad.wav");
  int i = 0;
  for (auto& c : cases) {
    writeAll(file, c.bytes);
    EXPECT_EQ(failure(file), c.message) << i++;
  }
  // A file that does not exist fails before any parsing, with its own message.
  EXPECT_EQ(failure(dir.file("missing.wav")), "Can't open file stream.");
}

TEST(WaveStream, CutFilesGiveTheFramesThatAreThere) {
  const QByteArray frames = sine16(10, 2);
  const QString big = "Data size beyond the file";
  struct {
    QByteArray bytes;
    int64_t dataSize;
  } cases[] = {
      // The last frame is cut in half.
      {riff(chunk("fmt ", fmt16(1, 2, 22050, 16)) + chunk("data", frames)).left(44 + 38), 9},
      // Sizes of a file written as a stream and never patched.
      {"RIFF" + le32(0xFFFFFFFF) + "WAVE" + chunk("fmt ", fmt16(1, 2, 22050, 16)) + "data" +
           le32(0xFFFFFFFF) + frames,
       10},
      // Sizes of a recording that was killed before it wrote them.
      {"RIFF" + le32(0u) + "WAVE" + chunk("fmt ", fmt16(1, 2, 22050, 16)) + "data" + le32(0u) +
           frames,
       10},
  };
  TempDir dir;
  for (auto& c : cases) {
    const QString file = dir.file("cut.wav");
    writeAll(file, c.bytes);
    TFileWaveStream s(file, nullptr);
    // DataSize is bounded by the bytes in the file. 38 of 40 data bytes give 9 frames of 4 bytes,
    // while sizes of 0xFFFFFFFF or 0 give all 10 frames up to the end of the file.
    EXPECT_EQ(s.DataSize(), c.dataSize);
    EXPECT_EQ(readFrames(s), frames.left(int(c.dataSize) * 4));
  }
}

TEST(WaveStream, SeekReadAndTheEndOfTheData) {
  QByteArray data;
  for (int i = 0; i < 10; ++i) data += le16(uint16_t(i));
  QBuffer buf;
  // The LIST chunk is given an explicit length of 16, so the zero bytes of its inner size field
  // are kept.
  buf.setData(riff(chunk("fmt ", fmt16(1, 1, 8000, 16)) + chunk("data", data) +
                   chunk("LIST", QByteArray("INFOISFT\x04\x00\x00\x00zzzz", 16))));
  ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
  // Reads from the in-memory buffer. Positions count 16-bit mono frames, each sample holding its
  // own index.
  TWaveStream s(buf, nullptr, "mem");
  EXPECT_EQ(s.DataSize(), 10);
  int16_t out[20] = {};
  EXPECT_EQ(s.Read(out, 20), 10);  // the LIST chunk after the data is no sound
  EXPECT_EQ(out[9], 9);
  // At the end of the data, a further read returns 0.
  EXPECT_EQ(s.Read(out, 5), 0);
  EXPECT_EQ(s.Seek(-3, TSeekOrigin::soEnd), 7);  // from the end of the data
  EXPECT_EQ(s.Read(out, 3), 3);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(s.Seek(2, TSeekOrigin::soBeginning), 2);
  // soCurrent adds to the position: 2 + 3 = 5.
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soCurrent), 5);
  EXPECT_EQ(s.Position(), 5);
  // Each refused seek lands before frame 0 (5 − 6 = −1, 10 − 11 = −1) or far beyond the 10 frames.
  for (auto [offset, origin] : {std::pair{-1LL, TSeekOrigin::soBeginning},
                                {-6LL, TSeekOrigin::soCurrent},
                                {-11LL, TSeekOrigin::soEnd},
                                {INT64_MAX / 2, TSeekOrigin::soBeginning}}) {
    try {
      s.Seek(offset, origin);
      ADD_FAILURE() << "seek " << offset;
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), "Seeking to an invalid location in the file.");
    }
    EXPECT_EQ(s.Position(), 5);  // a refused seek leaves the position alone
  }
  // From frame 8 only frames 8 and 9 remain, so 2 of the 5 requested are read; from frame 10 none
  // are.
  EXPECT_EQ(s.ReadAt(8, out, 5), 2);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(s.ReadAt(10, out, 5), 0);
  EXPECT_EQ(s.ReadAt(1, out, 1), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_THROW(s.Read(out, -1), Exception);
  EXPECT_THROW(s.Write(out, 1), Exception);  // opened for reading
}

TEST(WaveStream, CreatesFilesOthersRead) {
  TempDir dir;
  const QString file = dir.file("made.wav");
  const TFormatBlock format = pcm(11025, 1, 8);  // extra size 18: the format chunk holds 36 bytes
  {
    TFileWaveStream s(file, &format);
    // Counts are in frames, one byte each for 8-bit mono.
    EXPECT_EQ(s.Write("\x10\x20\x30\x40", 4), 4);
    EXPECT_EQ(s.Write("\x50\x60\x70", 3), 3);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soBeginning), 1);
    EXPECT_EQ(s.Write("\x21", 1), 1);  // overwrites; the length stays
    EXPECT_EQ(s.DataSize(), 7);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::soEnd), 7);
  }
  const QByteArray b = readAll(file);
  // 12 bytes of RIFF header, 8 + 36 for the format chunk, 8 for the data header, 7 data bytes and
  // a pad byte: 72 in all.
  ASSERT_EQ(b.size(), 12 + 8 + 36 + 8 + 7 + 1);
  EXPECT_EQ(at32(b, 4), uint32_t(b.size() - 8));
  EXPECT_EQ(at32(b, 16), 36u);
  EXPECT_EQ(b.mid(20, 36), format.toBytes(36));
  EXPECT_EQ(b.mid(56, 4), "data");
  EXPECT_EQ(at32(b, 60), 7u);
  // The second byte shows the overwrite; the trailing zero is the pad byte.
  EXPECT_EQ(b.mid(64), QByteArray("\x10\x21\x30\x40\x50\x60\x70\x00", 8));
  if (kvtest::haveTool("sox")) {
    EXPECT_EQ(soxInfo(file).samples, 7);
    EXPECT_EQ(soxRaw(file), b.mid(64, 7));
  }
  TFileWaveStream r(file, nullptr);
  EXPECT_EQ(r.DataSize(), 7);
  EXPECT_EQ(r.Format().samplesPerSec(), 11025u);

  // A format that cannot be written leaves an existing file as it was.
  TFormatBlock bad = pcm(11025, 1, 8);
  bad.setBlockAlign(0);
  EXPECT_THROW(TFileWaveStream(file, &bad), Exception);
  EXPECT_EQ(readAll(file), b);
}

TEST(WavWriter, QuestionsAndRefusals) {
  ScopedScriptedUi ui;
  TempDir dir;
  const QString file = dir.file("q.wav");
  TWavWriter w;
  const QString headerless =
      "Saving PCM data without header will most likely unreadable. Continue?";

  // Headerless PCM: Cancel writes nothing, OK writes the bare data.
  ui->answers = {mrCancel};
  EXPECT_FALSE(w.Init(file, true, pcm(22050, 1, 16)));
  EXPECT_EQ(ui->shown, QStringList{headerless});
  EXPECT_FALSE(QFile::exists(file));
  ui->answers = {mrOk};
  // With OK, the file holds only the three bytes and no header.
  ASSERT_TRUE(w.Init(file, true, pcm(22050, 1, 16)));
  EXPECT_TRUE(w.WriteData("abc", 3));
  EXPECT_TRUE(w.CloseFile());
  EXPECT_EQ(readAll(file), "abc");

  // Refusing the overwrite leaves the file untouched; accepting replaces it.
  ui->shown.clear();
  ui->answers = {mrCancel};
  // The file exists now, so Init asks before replacing it, and Cancel makes it return false.
  EXPECT_FALSE(w.Init(file, false, pcm(22050, 1, 16)));
  EXPECT_EQ(ui->shown, QStringList{"File " + file + " overwrite it?"});
  EXPECT_EQ(readAll(file), "abc");
  ui->answers = {mrOk};
  ASSERT_TRUE(w.Init(file, false, pcm(22050, 1, 16)));
  EXPECT_TRUE(w.CloseFile());
  // A writer closed without data leaves just the 44-byte header.
  EXPECT_EQ(readAll(file).size(), 44);

  // Headerless data of another format needs no question.
  ui->shown.clear();
  TFormatBlock adpcm;
  adpcm.setFormatTag(2);
  // Only PCM without a header prompts; tag 2 goes ahead silently.
  ASSERT_TRUE(w.Init(dir.file("raw.bin"), true, adpcm));
  EXPECT_TRUE(w.CloseFile());
  EXPECT_TRUE(ui->shown.isEmpty());

  // A format without block alignment, an unwritable place, and nothing open.
  TFormatBlock noAlign = pcm(22050, 1, 16);
  noAlign.setBlockAlign(0);
  // Alignment 0 is refused before any file is created.
  EXPECT_FALSE(w.Init(dir.file("n.wav"), false, noAlign));
  EXPECT_FALSE(QFile::exists(dir.file("n.wav")));
  const QString nowhere = dir.file("no/such/folder.wav");
  EXPECT_FALSE(w.Init(nowhere, false, pcm(22050, 1, 16)));
  EXPECT_EQ(ui->shown.last(), "Can not write file " + nowhere);
  // After a failed Init nothing is open, so writing and closing both return false.
  EXPECT_FALSE(w.WriteData("x", 1));
  EXPECT_FALSE(w.CloseFile());
}

TEST(WavWriter, SecondInitThrowsAndKeepsTheOpenFile) {
  TempDir dir;
  TWavWriter w;
  ASSERT_TRUE(w.Init(dir.file("a.wav"), false, pcm(8000, 1, 16)));
  ASSERT_TRUE(w.WriteData("\x01\x00\x02\x00", 4));
  try {
    w.Init(dir.file("b.wav"), true, pcm(8000, 1, 16));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "TWavWriter: Calling Initiation again before CloseFile");
  }
  EXPECT_FALSE(QFile::exists(dir.file("b.wav")));
  // The refused call asked for a headerless file, yet NoHeader is unchanged.
  EXPECT_FALSE(w.NoHeader);
  ASSERT_TRUE(w.WriteData("\x03\x00", 2));
  ASSERT_TRUE(w.CloseFile());
  const QByteArray b = readAll(dir.file("a.wav"));
  // The data size at offset 40 counts the 4 bytes written before the refused Init and the 2
  // written after it.
  EXPECT_EQ(at32(b, 40), 6u);
  EXPECT_EQ(b.mid(44), QByteArray("\x01\x00\x02\x00\x03\x00", 6));
}

TEST(WavWriter, StopsCleanlyBeforeTheLargestSize) {
  ScopedScriptedUi ui;
  TempDir dir;
  struct {
    std::vector<int> pieces;
    int written;  // data bytes in the file
  } cases[] = {{{60, 40, 2}, 100}, {{99, 1, 1}, 100}, {{99, 2}, 99}};
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(i);
    const QString file = dir.file(QString("big%1.wav").arg(i++));
    // The constructor argument is the largest file size, header included.
    TWavWriter w(44 + 100);  // room for 100 data bytes
    ASSERT_TRUE(w.Init(file, false, pcm(8000, 1, 8)));
    // All pieces but the last fit; the last one is the write that must fail.
    for (size_t p = 0; p + 1 < c.pieces.size(); ++p)
      ASSERT_TRUE(w.WriteData(QByteArray(c.pieces[p], 'x').constData(), c.pieces[p]));
    ui->shown.clear();
    EXPECT_FALSE(w.WriteData(QByteArray(c.pieces.back(), 'y').constData(), c.pieces.back()));
    EXPECT_EQ(ui->shown, QStringList{"The sound file reached the largest size a WAV file holds."});
    // A refused write closes the file itself, with its sizes patched.
    EXPECT_FALSE(w.IsOpen());
    const QByteArray b = readAll(file);
    // 99 data bytes take a pad byte: 44 + 99 + 1 = 144, the same total as 100 bytes.
    EXPECT_EQ(b.size(), 44 + c.written + c.written % 2);
    EXPECT_EQ(at32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(at32(b, 40), uint32_t(c.written));
    EXPECT_FALSE(b.contains('y'));
    TFileWaveStream s(file, nullptr);
    EXPECT_EQ(s.DataSize(), c.written);
  }
}

TEST(WavWriter, DestructorFinishesTheFile) {
  TempDir dir;
  const QString file = dir.file("d.wav");
  {
    TWavWriter w;
    ASSERT_TRUE(w.Init(file, false, pcm(8000, 1, 8)));
    ASSERT_TRUE(w.WriteData("\x80\x81\x82", 3));
  }
  const QByteArray b = readAll(file);
  ASSERT_EQ(b.size(), 48);
  EXPECT_EQ(at32(b, 4), 40u);
  EXPECT_EQ(at32(b, 40), 3u);
}
