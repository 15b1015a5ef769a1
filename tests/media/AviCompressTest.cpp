#include "media/MyAVICompress.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "media/ErrorReport.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {
// Runs f, which must end in the error report; returns the message the report showed.
template <typename F>
QString reported(F f) {
  ScopedScriptedUi ui;
  QString message;
  ui->modalHandlers.push_back([&](QDialog& d) {
    message = static_cast<TFrmExcept&>(d).lbErrorMsg->text();
    return int(mrOk);
  });
  EXPECT_THROW(f(), EAbort);
  return message;
}

QStringList descriptions(const std::vector<TCodecEntry>& list) {
  QStringList out;
  for (const TCodecEntry& e : list)
    out << (e.fccHandler ? fourCCText(e.fccHandler) : QStringLiteral("0")) + ":" + e.Description;
  return out;
}
}  // namespace

TEST(FrameBitmap, HeaderOfEachPixelFormat) {
  TBitmap bmp(5, 3);
  struct Case {
    TPixelFormat format;
    int bits;
    uint32_t imageSize;  // rows padded to 32 bits
  } cases[] = {{pf1bit, 1, 4 * 3},    {pf4bit, 4, 4 * 3},    {pf8bit, 8, 8 * 3},
               {pf16bit, 16, 12 * 3}, {pf24bit, 24, 16 * 3}, {pf32bit, 32, 20 * 3}};
  for (const Case& c : cases) {
    BitmapInfoHeader h;
    InitBitmapInfoHeader(&bmp, c.format, h);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, c.imageSize) << c.bits;
  }
  BitmapInfoHeader h;
  for (TPixelFormat bad : {pfDevice, pf15bit, pfCustom})
    EXPECT_EQ(reported([&] { InitBitmapInfoHeader(&bmp, bad, h); }), "Invalid pixel format");
  EXPECT_EQ(reported([&] { InitBitmapInfoHeader(nullptr, pf24bit, h); }), "Invalid bitmap");
}

TEST(FrameBitmap, PackedCopyRunsBottomUpWithPaddedRows) {
  TDIBBitmap dib;
  EXPECT_EQ(dib.width(), 480);
  EXPECT_EQ(dib.height(), 320);
  dib.SetSize(3, 2, pf24bit);
  dib.setPixel(0, 0, RGB(1, 2, 3));  // top left
  dib.setPixel(2, 1, RGB(7, 8, 9));  // bottom right
  dib.SyncDib();
  ASSERT_EQ(dib.ImageSize(), 24u);
  ASSERT_EQ(dib.DibStride(), 12);
  ASSERT_EQ(dib.DibHeaderBlock().size(), 40u);
  const uint8_t* bits = dib.DibBits();
  EXPECT_EQ(bits[12 + 0], 3);  // top row is the second packed row: B,G,R
  EXPECT_EQ(bits[12 + 2], 1);
  EXPECT_EQ(bits[6], 9);  // bottom row first
  EXPECT_EQ(bits[8], 7);
  // A size change made on the bitmap itself is followed by the next sync.
  dib.setSize(4, 4);
  dib.SyncDib();
  EXPECT_EQ(dib.ImageSize(), 48u);
  EXPECT_EQ(dib.DibHeader().biWidth, 4);

  EXPECT_EQ(reported([&] { dib.SetSize(4, 4, pf8bit); }), "Invalid pixel format");
}

// The listing rules, as written: the handler "hfyu" and descriptions that mention YUV, "h." or
// RLE in any case are left out, DivX gets its fixed description, blank descriptions are dropped.
TEST(AviCompress, ListingRules) {
  const std::vector<VideoCodecInfo> installed = {
      {fourCCOf("MJPG"), "MJPEG", "Motion JPEG Codec"},
      {fourCCOf("HFYU"), "Huffyuv", "Lossless codec"},
      {fourCCOf("hfyu"), "huffyuv", "Lossless codec"},
      {fourCCOf("DIVX"), "DivX", "Some MPEG-4"},
      {fourCCOf("XVID"), "Xvid", "   "},
      {fourCCOf("ABCD"), "", ""},
      {fourCCOf("YV12"), "", "Planar yUv 4:2:0"},
      {fourCCOf("H264"), "", "Advanced H.264"},
      {fourCCOf("TECH"), "", "A tech.codec"},
      {fourCCOf("MRLE"), "", "Microsoft RLE"},
      {fourCCOf("WXYZ"), "", "High quality"},
      {fourCCOf("CVID"), "", "Cinepak Codec"},
  };
  EXPECT_EQ(descriptions(TAviCompress::EnumCodecs(installed)),
            (QStringList{"0:Uncompressed 24bits DIB", "MJPG:Motion JPEG Codec", "DIVX:DivX",
                         "WXYZ:High quality", "CVID:Cinepak Codec"}));
  EXPECT_EQ(TAviCompress::EnumCodecs({}).size(), 1u);
}

TEST(AviCompress, InstalledListAndSelection) {
  TAviCompress c;
  EXPECT_EQ(c.GetSelectedIndex(), 0);
  EXPECT_EQ(c.GetSelectedHandler(), 0u);
  EXPECT_EQ(c.GetSelectedDescription(), QStringLiteral("Uncompressed 24bits DIB"));
  QStringList items;
  ASSERT_TRUE(c.FillCodecList(items));
  ASSERT_EQ(items.size(), int(c.Codecs().size()));
  EXPECT_EQ(items.first(), QStringLiteral("Uncompressed 24bits DIB"));
  for (const QString& item : items) {
    const QString lower = item.toLower();
    EXPECT_FALSE(lower.contains("yuv") || lower.contains("h.") || lower.contains("rle") ||
                 item.trimmed().isEmpty())
        << item.toStdString();
  }
  // The lossless Huffman codec is installed but never listed; H.264 falls to the "h." rule.
  for (uint32_t gone : {fourCCOf("HFYU"), fourCCOf("H264")}) {
    for (const TCodecEntry& e : c.Codecs()) EXPECT_NE(e.fccHandler, gone);
  }

  // A stored handler that is not installed selects the uncompressed entry.
  ASSERT_TRUE(c.SelectCodec(fourCCOf("MJPG")));
  EXPECT_EQ(c.GetSelectedHandler(), fourCCOf("MJPG"));
  EXPECT_EQ(c.HandlerAt(c.GetSelectedIndex()), fourCCOf("MJPG"));
  EXPECT_TRUE(c.CanConfigure());
  ASSERT_TRUE(c.SelectCodec(fourCCOf("IV50")));
  EXPECT_EQ(c.GetSelectedIndex(), 0);
  EXPECT_EQ(c.GetSelectedHandler(), 0u);
  EXPECT_FALSE(c.CanConfigure());
  EXPECT_TRUE(c.Configure(nullptr));  // nothing to configure: fine
  ASSERT_TRUE(c.SelectCodec(fourCCOf("FFV1")));
  EXPECT_FALSE(c.CanConfigure());
}

TEST(AviCompress, UncompressedFramesPassThroughAsPackedRows) {
  TAviCompress c;
  TMovieFrame frame;
  EXPECT_FALSE(c.CompressFrame(frame));  // nothing begun
  TCompressFormat f;
  f.FrameRate = 25;
  f.Width = 5;  // 15 bytes of pixels, rows of 16
  f.Height = 3;
  ASSERT_TRUE(c.BeginCompress(f));
  EXPECT_EQ(f.OutputHeader.biSize, 40u);
  EXPECT_EQ(f.OutputHeader.biWidth, 5);
  EXPECT_EQ(f.OutputHeader.biHeight, 3);
  EXPECT_EQ(f.OutputHeader.biPlanes, 1);
  EXPECT_EQ(f.OutputHeader.biBitCount, 24);
  EXPECT_EQ(f.OutputHeader.biCompression, 0u);
  EXPECT_EQ(f.OutputHeader.biSizeImage, 48u);
  EXPECT_TRUE(f.OutputExtra.isEmpty());
  TDIBBitmap* bmp = c.GetFrameBitmap();
  ASSERT_EQ(bmp->width(), 5);
  bmp->fill(RGB(10, 20, 30));
  frame.OutputFlags = 0x1234;
  ASSERT_TRUE(c.CompressFrame(frame));
  EXPECT_EQ(frame.OutputSize, 48);
  EXPECT_EQ(frame.Bitmap, bmp);
  EXPECT_EQ(frame.OutputFlags, 0x1234u);  // left to the writer
  EXPECT_EQ(frame.OutputData[0], 30);
  EXPECT_EQ(frame.OutputData[2], 10);
  EXPECT_TRUE(c.EndCompress());
  EXPECT_FALSE(c.EndCompress());
  EXPECT_FALSE(c.CompressFrame(frame));  // ended
}

TEST(AviCompress, CodecFramesAndTheirKeyFlags) {
  TAviCompress c;
  ASSERT_TRUE(c.SelectCodec(fourCCOf("XVID")));
  TCompressFormat f;
  f.FrameRate = 10;
  f.Width = 64;
  f.Height = 48;
  f.FrameCount = 30;
  ASSERT_TRUE(c.BeginCompress(f));
  EXPECT_EQ(f.OutputHeader.biCompression, fourCCOf("XVID"));
  TMovieFrame frame;
  std::vector<uint32_t> flags;
  for (int i = 0; i < 14; ++i) {
    c.GetFrameBitmap()->fill(RGB(uint8_t(100 + i), 100, 120));
    frame.FrameNumber = i;
    frame.KeyFrame = i == 0 || i == 3;
    ASSERT_TRUE(c.CompressFrame(frame));
    EXPECT_GT(frame.OutputSize, 0);
    EXPECT_EQ(frame.Bitmap, c.GetFrameBitmap());
    flags.push_back(frame.OutputFlags);
    // Selecting the codec in use again keeps the compression going.
    if (i == 5) {
      EXPECT_TRUE(c.SelectCodec(fourCCOf("XVID")));
      EXPECT_TRUE(c.IsCompressing());
    }
  }
  // Asked at 0 and 3, then one a second (10 frames at 10 frames per second).
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(flags[size_t(i)], (i == 0 || i == 3 || i == 13) ? kKeyFrameFlag : 0u) << i;
  // Listing the codecs again keeps the codec and its compression.
  QStringList items;
  c.FillCodecList(items);
  EXPECT_EQ(c.GetSelectedHandler(), fourCCOf("XVID"));
  EXPECT_TRUE(c.IsCompressing());
  EXPECT_EQ(items[c.GetSelectedIndex()], c.GetSelectedDescription());
  // Another codec ends it.
  ASSERT_TRUE(c.SelectCodec(fourCCOf("MJPG")));
  EXPECT_FALSE(c.IsCompressing());
}

TEST(AviCompress, RefusalsAndErrors) {
  TAviCompress c;
  ASSERT_TRUE(c.SelectCodec(fourCCOf("MSVC")));
  TCompressFormat f;
  f.FrameRate = 25;
  f.Width = 30;  // Video 1 codes 4 x 4 blocks
  f.Height = 30;
  EXPECT_FALSE(c.BeginCompress(f));
  f.Width = 0;
  EXPECT_FALSE(c.BeginCompress(f));
  f.Width = 32;
  f.Height = 32;
  ASSERT_TRUE(c.BeginCompress(f));
  // A frame bitmap resized behind the compressor's back no longer matches its stream.
  c.GetFrameBitmap()->setSize(16, 16);
  TMovieFrame frame;
  EXPECT_EQ(reported([&] { c.CompressFrame(frame); }), "Invalid bitmap");
}
