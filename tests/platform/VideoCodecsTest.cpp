/*
 * Tests the video codec layer: FourCC helpers and bitmap header bytes, the table of installed
 * encoders, VideoEncoder output and key-frame placement, the per-codec options dialog and options,
 * and the table of decoders checked against the ffmpeg command line. Picture supplies 24-bit B,G,R
 * frames whose rows are padded to 4 bytes. Options are shared per FourCC across tests, so
 * OptionsGuard saves them on construction and puts them back when it goes out of scope.
 */
#include "platform/VideoCodecs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <map>
#include <set>
#include <vector>

#include "common/Fixtures.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

// A B,G,R picture with a moving gradient, so that frames differ and inter frames have work.
struct Picture {
  int width, height, stride;
  std::vector<uint8_t> bits;
  Picture(int w, int h)
      : width(w), height(h), stride(((w * 3) + 3) & ~3), bits(size_t(stride) * h) {}
  void paint(int t) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = bits.data() + size_t(y) * stride;
      for (int x = 0; x < width; ++x) {
        // Values wrap modulo 256, and t shifts every channel, so consecutive frames differ
        // everywhere.
        row[x * 3] = uint8_t(x * 4 + t * 3);
        row[x * 3 + 1] = uint8_t(y * 5 + t);
        row[x * 3 + 2] = uint8_t((x + y) * 2 - t * 2);
      }
    }
  }
};

struct OptionsGuard {
  uint32_t code;
  VideoCodecOptions saved;
  explicit OptionsGuard(uint32_t c) : code(c), saved(VideoCodecs::options(c)) {}
  ~OptionsGuard() { VideoCodecs::setOptions(code, saved); }
};

}  // namespace

// fourCCOf and fourCCText are inverses, keeping the trailing space of "DIB ". toBytes must lay out
// the 40-byte header exactly as listed, and fromBytes must read it back equal, negative height
// included.
TEST(VideoCodecs, FourCCAndHeaderBytes) {
  EXPECT_EQ(fourCCOf("MJPG"), 0x47504A4Du);
  EXPECT_EQ(fourCCText(fourCCOf("DIB ")), QStringLiteral("DIB "));

  BitmapInfoHeader h;
  h.biWidth = 720;
  h.biHeight = -576;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = fourCCOf("XVID");
  h.biSizeImage = 1244160;
  uint8_t b[40];
  h.toBytes(b);
  const uint8_t expected[40] = {40, 0, 0,   0,   0xD0, 2,   0, 0,    0xC0, 0xFD, 0xFF, 0xFF, 1, 0,
                                24, 0, 'X', 'V', 'I',  'D', 0, 0xFC, 0x12, 0,    0,    0,    0, 0,
                                0,  0, 0,   0,   0,    0,   0, 0,    0,    0,    0,    0};
  EXPECT_EQ(0, memcmp(b, expected, 40));
  EXPECT_EQ(BitmapInfoHeader::fromBytes(b), h);
}

TEST(VideoCodecs, TableListsTheCodecsTheLibraryCanWrite) {
  QStringList codes;
  for (const VideoCodecInfo& i : VideoCodecs::installed()) {
    codes << fourCCText(i.fourCC);
    EXPECT_FALSE(i.description.trimmed().isEmpty()) << fourCCText(i.fourCC).toStdString();
  }
  for (const char* c : {"MJPG", "DIVX", "XVID", "DX50", "DIV3", "MP42", "WMV1", "WMV2", "CVID",
                        "MSVC", "FFV1", "HFYU"})
    EXPECT_TRUE(codes.contains(QString::fromLatin1(c))) << c;
  // A FourCC missing from the table is reported as not installed.
  EXPECT_FALSE(VideoCodecs::isInstalled(fourCCOf("IV50")));
}

// Every installed codec: one frame in, one frame out, key frames where asked, the stream
// format names the codec.
TEST(VideoCodecs, EveryCodecGivesOneFramePerPictureAndHonoursKeyRequests) {
  Picture pic(64, 48);
  for (const VideoCodecInfo& info : VideoCodecs::installed()) {
    SCOPED_TRACE(fourCCText(info.fourCC).toStdString());
    VideoEncoder enc;
    ASSERT_TRUE(enc.open(info.fourCC, pic.width, pic.height, 25)) << enc.lastError().toStdString();
    // The stream format is the bitmap header, possibly followed by codec data. biSize must equal
    // the whole format size, not 40.
    ASSERT_GE(enc.outputFormat().size(), 40);
    const auto h = BitmapInfoHeader::fromBytes(
        reinterpret_cast<const uint8_t*>(enc.outputFormat().constData()));
    EXPECT_EQ(h.biSize, uint32_t(enc.outputFormat().size()));
    EXPECT_EQ(h.biCompression, info.fourCC);
    EXPECT_EQ(h.biWidth, 64);
    EXPECT_EQ(h.biHeight, 48);
    EXPECT_EQ(h.biPlanes, 1);
    for (int i = 0; i < 8; ++i) {
      pic.paint(i);
      // Keys are requested on the first frame and on frame 5. The other frames must still produce
      // output.
      const bool key = i == 0 || i == 5;
      ASSERT_EQ(0, enc.compress(pic.bits.data(), pic.stride, key)) << "frame " << i;
      EXPECT_GT(enc.size(), 0) << "frame " << i;
      EXPECT_NE(enc.data(), nullptr);
      if (key) {
        EXPECT_EQ(enc.flags(), kKeyFrameFlag) << "frame " << i;
      }
    }
  }
}

// Without a request, key frames come once a second: round(rate), halves to even.
TEST(VideoCodecs, KeyIntervalFollowsTheRate) {
  struct Case {
    Extended rate;
    int interval;
  } cases[] = {{10, 10}, {12.5L, 12}, {13.5L, 14}, {7.4L, 7}};
  Picture pic(32, 32);
  for (const Case& c : cases) {
    SCOPED_TRACE(double(c.rate));
    VideoEncoder enc;
    ASSERT_TRUE(enc.open(fourCCOf("XVID"), 32, 32, c.rate));
    std::vector<int> keys;
    // 2 × interval + 1 frames hold exactly three interval starts. For example, at 12.5 frames per
    // second, 25 frames give keys at 0, 12 and 24.
    for (int i = 0; i < 2 * c.interval + 1; ++i) {
      pic.paint(i);
      ASSERT_EQ(0, enc.compress(pic.bits.data(), pic.stride, false));
      if (enc.flags() & kKeyFrameFlag) keys.push_back(i);
    }
    EXPECT_EQ(keys, (std::vector<int>{0, c.interval, 2 * c.interval}));
  }
}

TEST(VideoCodecs, RefusalsAreReportedNotCrashed) {
  VideoEncoder enc;
  Picture pic(8, 8);
  // Compressing before a successful open returns a negative value.
  EXPECT_LT(enc.compress(pic.bits.data(), pic.stride, true), 0);  // not open
  EXPECT_FALSE(enc.open(fourCCOf("IV50"), 64, 48, 25));
  EXPECT_FALSE(enc.open(fourCCOf("MJPG"), 0, 48, 25));
  EXPECT_FALSE(enc.open(fourCCOf("MJPG"), 64, 48, 0));
  EXPECT_FALSE(enc.open(fourCCOf("MJPG"), 100000, 100000, 25));
  // Microsoft Video 1 codes blocks of 4 x 4 pixels.
  EXPECT_FALSE(enc.open(fourCCOf("MSVC"), 30, 30, 25));
  // The last refusal leaves an error message and a closed encoder.
  EXPECT_FALSE(enc.lastError().isEmpty());
  EXPECT_FALSE(enc.isOpen());
}

TEST(VideoCodecs, OptionsDialogSetsQualityBitRateAndKeyInterval) {
  const uint32_t mjpg = fourCCOf("MJPG");
  OptionsGuard guard(mjpg);
  // MJPG and CVID have options, while FFV1 and HFYU have none, and configuring one without options
  // returns false.
  EXPECT_TRUE(VideoCodecs::canConfigure(mjpg));
  EXPECT_TRUE(VideoCodecs::canConfigure(fourCCOf("CVID")));
  EXPECT_FALSE(VideoCodecs::canConfigure(fourCCOf("FFV1")));
  EXPECT_FALSE(VideoCodecs::canConfigure(fourCCOf("HFYU")));
  EXPECT_FALSE(VideoCodecs::configure(fourCCOf("FFV1"), nullptr));

  ScopedScriptedUi ui;
  // The scripted UI runs the next queued handler in place of a user for each modal dialog, and the
  // handler's return value becomes the modal result.
  ui->modalHandlers.push_back([](QDialog& d) {
    // Alt+K, the key its label shows underlined, goes to the key-frame box.
    auto* key = d.findChild<QSpinBox*>(QStringLiteral("seKeyInterval"));
    d.show();
    d.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&d, kvtest::kEventBoundMs));
    QTest::keyClick(&d, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(key->hasFocus());
    d.findChild<QRadioButton*>(QStringLiteral("rbBitRate"))->setChecked(true);
    d.findChild<QSpinBox*>(QStringLiteral("seBitRate"))->setValue(500);
    d.findChild<QSpinBox*>(QStringLiteral("seKeyInterval"))->setValue(7);
    return int(mrOk);
  });
  ASSERT_TRUE(VideoCodecs::configure(mjpg, nullptr));
  // Options compare as quality, bit rate and key interval. Choosing bit-rate mode leaves quality
  // at 0.
  EXPECT_EQ(VideoCodecs::options(mjpg), (VideoCodecOptions{0, 500, 7}));

  // Cancel keeps what was set.
  ui->modalHandlers.push_back([](QDialog& d) {
    d.findChild<QSpinBox*>(QStringLiteral("seKeyInterval"))->setValue(99);
    return int(mrCancel);
  });
  // Cancel returns false and leaves the options unchanged, so the 99 typed into the dialog is
  // discarded.
  EXPECT_FALSE(VideoCodecs::configure(mjpg, nullptr));
  EXPECT_EQ(VideoCodecs::options(mjpg).keyInterval, 7);

  // The dialog opens on what is in force, and quality mode drops the bit rate.
  ui->modalHandlers.push_back([](QDialog& d) {
    EXPECT_EQ(d.findChild<QSpinBox*>(QStringLiteral("seBitRate"))->value(), 500);
    d.findChild<QRadioButton*>(QStringLiteral("rbQuality"))->setChecked(true);
    d.findChild<QSpinBox*>(QStringLiteral("seQuality"))->setValue(40);
    return int(mrOk);
  });
  ASSERT_TRUE(VideoCodecs::configure(mjpg, nullptr));
  // Switching to quality mode clears the bit rate to 0 and keeps the key interval of 7.
  EXPECT_EQ(VideoCodecs::options(mjpg), (VideoCodecOptions{40, 0, 7}));
}

TEST(VideoCodecs, QualityChangesTheFrames) {
  const uint32_t mjpg = fourCCOf("MJPG");
  OptionsGuard guard(mjpg);
  // Quality 100 maps to the finest quantizer, 1, and quality 1 to the coarsest, 31.
  EXPECT_EQ(VideoCodecs::quantizerForQuality(100), 1);
  EXPECT_EQ(VideoCodecs::quantizerForQuality(1), 31);
  Picture pic(160, 120);
  pic.paint(3);
  auto frameSize = [&](VideoCodecOptions o) {
    VideoCodecs::setOptions(mjpg, o);
    VideoEncoder enc;
    EXPECT_TRUE(enc.open(mjpg, pic.width, pic.height, 25));
    EXPECT_EQ(0, enc.compress(pic.bits.data(), pic.stride, true));
    return enc.size();
  };
  const int best = frameSize({100, 0, 0});
  // Default options sit between quality 100 and quality 5, so frame sizes must strictly decrease
  // across the three settings.
  const int normal = frameSize({});
  const int poor = frameSize({5, 0, 0});
  EXPECT_GT(best, normal);
  EXPECT_GT(normal, poor);

  // A key interval from the options replaces one a second.
  OptionsGuard xvid(fourCCOf("XVID"));
  VideoCodecs::setOptions(fourCCOf("XVID"), {0, 0, 3});
  VideoEncoder enc;
  ASSERT_TRUE(enc.open(fourCCOf("XVID"), pic.width, pic.height, 25));
  std::vector<int> keys;
  for (int i = 0; i < 7; ++i) {
    pic.paint(i);
    ASSERT_EQ(0, enc.compress(pic.bits.data(), pic.stride, false));
    // Any nonzero flag counts as a key frame. With an interval of 3, seven frames give keys at 0,
    // 3 and 6.
    if (enc.flags()) keys.push_back(i);
  }
  EXPECT_EQ(keys, (std::vector<int>{0, 3, 6}));
}

// A Motion JPEG frame is a JPEG picture: decoded by the ffmpeg command line it gives back our
// colours (not red and blue swapped, not shifted by rows).
TEST(VideoCodecs, MotionJpegFrameDecodesToTheSameColours) {
  // The decoding check depends on the ffmpeg command line, so the test is skipped without it.
  if (!kvtest::haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "no ffmpeg";
  const uint32_t mjpg = fourCCOf("MJPG");
  OptionsGuard guard(mjpg);
  VideoCodecs::setOptions(mjpg, {100, 0, 0});
  Picture pic(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = pic.bits.data() + y * pic.stride + x * 3;
      // Bytes are in B,G,R order, so a swap of red and blue in the decoded picture would show up
      // as a mismatch here.
      p[0] = y < 16 ? 200 : 20;  // blue in the top half
      p[1] = 60;
      p[2] = x < 32 ? 230 : 10;  // red in the left half
    }
  VideoEncoder enc;
  ASSERT_TRUE(enc.open(mjpg, 64, 32, 25));
  ASSERT_EQ(0, enc.compress(pic.bits.data(), pic.stride, true));
  kvtest::TempDir dir;
  kvtest::writeAll(dir.file("f.jpg"),
                   QByteArray(reinterpret_cast<const char*>(enc.data()), enc.size()));
  // Raw bgr24 output packs rows with no padding, which is why the size is exactly 64 × 32 × 3.
  const auto r = kvtest::runTool("ffmpeg", {"-v", "error", "-i", dir.file("f.jpg"), "-f",
                                            "rawvideo", "-pix_fmt", "bgr24", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_EQ(r.out.size(), 64 * 32 * 3);
  // One sample in each quadrant, away from the colour edges at row 16 and column 32, where JPEG
  // blurs the values.
  for (auto [x, y] : {std::pair{8, 4}, {56, 4}, {8, 28}, {56, 28}}) {
    const uint8_t* want = pic.bits.data() + y * pic.stride + x * 3;
    const auto* got = reinterpret_cast<const uint8_t*>(r.out.constData()) + (y * 64 + x) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << x << "," << y << " ch " << c;
  }
}

// Which AVI FourCCs our libavcodec decodes, against the decoders the ffmpeg command line lists.
TEST(VideoCodecs, DecodersByFourCC) {
  if (!kvtest::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const QString listed =
      QString::fromLatin1(kvtest::runTool("ffmpeg", {"-hide_banner", "-decoders"}).out);
  const auto has = [&](const char* decoder) {
    // ffmpeg lists each decoder as a line that starts with a space, then flags beginning with V
    // for video, then the name.
    return listed.contains(QRegularExpression(QStringLiteral("^ V\\S* %1 ").arg(decoder),
                                              QRegularExpression::MultilineOption));
  };
  // If mpeg4 is not found, the listing's layout is not the one the pattern expects.
  ASSERT_TRUE(has("mpeg4")) << "unexpected decoder list";
  const struct {
    const char* fourCC;
    const char* decoder;  // what ffmpeg calls it; nullptr: no codec has this FourCC
  } cases[] = {
      {"MJPG", "mjpeg"}, {"mjpg", "mjpeg"},   {"XVID", "mpeg4"},    {"DIVX", "mpeg4"},
      {"DX50", "mpeg4"}, {"div3", "msmpeg4"}, {"DIV4", "msmpeg4"},  {"MP42", "msmpeg4v2"},
      {"H264", "h264"},  {"cvid", "cinepak"}, {"CRAM", "msvideo1"}, {"FFV1", "ffv1"},
      {"WMV2", "wmv2"},  {"HFYU", "huffyuv"}, {"ZZZZ", nullptr},    {"\0\0\0\0", "rawvideo"},
  };
  for (const auto& c : cases) {
    // The code is built by hand, first character in the lowest byte, so lower-case and all-zero
    // codes are tested without going through fourCCOf.
    const uint32_t code = uint32_t(uint8_t(c.fourCC[0])) | uint32_t(uint8_t(c.fourCC[1])) << 8 |
                          uint32_t(uint8_t(c.fourCC[2])) << 16 |
                          uint32_t(uint8_t(c.fourCC[3])) << 24;
    // canDecode must be true exactly when a decoder is named for the code and ffmpeg lists it.
    // ZZZZ names none, and the all-zero code maps to rawvideo.
    EXPECT_EQ(VideoCodecs::canDecode(code), c.decoder != nullptr && has(c.decoder)) << c.fourCC;
  }
  // The list holds each decoder once, under an upper-case FourCC that decodes, with the library
  // that provides it.
  const auto& list = VideoCodecs::decoders();
  ASSERT_FALSE(list.empty());
  std::map<QString, uint32_t> seen;
  for (const VideoDecoderInfo& d : list) {
    // emplace fails on a repeated decoder name, which would mean the list holds a decoder twice.
    EXPECT_TRUE(seen.emplace(d.name, d.fourCC).second) << d.name.toStdString();
    EXPECT_EQ(fourCCText(d.fourCC), fourCCText(d.fourCC).toUpper());
    EXPECT_TRUE(VideoCodecs::canDecode(d.fourCC));
    // The upper 16 bits of the version must be nonzero.
    EXPECT_GT(d.version >> 16, 0u);
    if (d.name == QLatin1String("mjpeg")) {
      EXPECT_EQ(d.driver, QStringLiteral("libavcodec"));
    }
    if (d.name == QLatin1String("libdav1d")) {
      EXPECT_EQ(d.driver, QStringLiteral("libdav1d"));
    }
  }
  EXPECT_EQ(seen[QStringLiteral("mjpeg")], fourCCOf("MJPG"));
  // Codecs that several decoders serve show every one of them that the command line lists.
  for (const char* decoder : {"libdav1d", "libaom-av1", "av1", "h264", "h264_v4l2m2m", "mpeg4"})
    if (has(decoder)) {
      EXPECT_TRUE(seen.count(QString::fromLatin1(decoder))) << decoder;
    }
}
