#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "media/MyPCMTrans.h"

using namespace kv;

namespace {

TFormatBlock pcm(int rate, int channels, int bits) {
  TFormatBlock f;
  InitPcmFormat(f, rate, channels, bits);
  return f;
}

std::vector<uint8_t> bytes16(std::initializer_list<int> samples) {
  std::vector<uint8_t> b;
  for (int s : samples) {
    b.push_back(uint8_t(s));
    b.push_back(uint8_t(unsigned(s) >> 8));
  }
  return b;
}

std::vector<int16_t> samples16(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
  return s;
}

TMixBlock block(std::vector<uint8_t> data, Extended balance = 0, Extended level = 0) {
  TMixBlock b;
  b.Data = std::move(data);
  b.Balance = balance;
  b.Level = level;
  return b;
}

}  // namespace

TEST(PCMTrans, LayoutConversionTable) {
  // One frame each; 8-bit bytes are unsigned around 0x80. Mono from stereo averages and truncates
  // toward zero; 16 to 8 bits divides by 256 toward zero.
  const auto m8 = pcm(22050, 1, 8), m16 = pcm(22050, 1, 16), s8 = pcm(22050, 2, 8),
             s16 = pcm(22050, 2, 16);
  struct {
    const TFormatBlock* src;
    std::vector<uint8_t> in;
    const TFormatBlock* dst;
    std::vector<uint8_t> out;
  } cases[] = {
      {&m8, {0x90}, &m16, bytes16({16 * 256})},
      {&m8, {0x90}, &s8, {0x90, 0x90}},
      {&m8, {0x90}, &s16, bytes16({4096, 4096})},
      {&m8, {0x00}, &m16, bytes16({-32768})},
      {&m8, {0xFF}, &m16, bytes16({32512})},
      {&m16, bytes16({4660}), &m8, {0x80 + 18}},
      {&m16, bytes16({-300}), &m8, {0x7F}},  // -1, not -2
      {&m16, bytes16({-32768}), &s8, {0x00, 0x00}},
      {&m16, bytes16({32767}), &m8, {0xFF}},
      {&m16, bytes16({-5}), &s16, bytes16({-5, -5})},
      {&s8, {0x81, 0x7E}, &m8, {0x80}},  // (1 - 2) / 2 is 0
      {&s8, {0x81, 0x7E}, &m16, bytes16({-128})},
      {&s8, {0x81, 0x7E}, &s16, bytes16({256, -512})},
      {&s16, bytes16({1000, -3001}), &m16, bytes16({-1000})},
      {&s16, bytes16({1000, -3001}), &m8, {0x80 - 3}},
      {&s16, bytes16({1000, -3001}), &s8, {0x83, 0x80 - 11}},
      {&s16, bytes16({32767, 32767}), &m16, bytes16({32767})},
  };
  TPCMTrans t;
  int i = 0;
  for (auto& c : cases) {
    std::vector<uint8_t> buf = c.in;
    EXPECT_TRUE(t.ConvertBuffer(*c.src, *c.dst, buf)) << i;
    EXPECT_EQ(buf, c.out) << i;
    ++i;
  }
}

TEST(PCMTrans, WholeMultipleRatesRepeatOrDropFrames) {
  struct {
    int rs, rd, channels, bits;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {22050, 44100, 1, 16, bytes16({1, 2, 3}), bytes16({1, 1, 2, 2, 3, 3})},
      {44100, 22050, 1, 16, bytes16({0, 1, 2, 3, 4, 5}), bytes16({0, 2, 4})},
      // An odd count: the last kept frame would lie past the converted length.
      {44100, 22050, 1, 16, bytes16({0, 1, 2, 3, 4}), bytes16({0, 2})},
      {44100, 11025, 1, 8, {1, 2, 3, 4, 5, 6, 7}, {1}},
      {48000, 16000, 2, 16, bytes16({1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6}),
       bytes16({1, -1, 4, -4})},
      {11025, 44100, 2, 8, {0x10, 0xF0}, {0x10, 0xF0, 0x10, 0xF0, 0x10, 0xF0, 0x10, 0xF0}},
      {44100, 22050, 1, 16, bytes16({7}), {}},
  };
  TPCMTrans t;
  for (auto& c : cases) {
    std::vector<uint8_t> buf = c.in;
    SCOPED_TRACE(testing::Message() << c.rs << " -> " << c.rd << ", " << c.in.size() << " bytes");
    EXPECT_TRUE(t.ConvertBuffer(pcm(c.rs, c.channels, c.bits), pcm(c.rd, c.channels, c.bits), buf));
    EXPECT_EQ(buf, c.out);
  }
}

TEST(PCMTrans, SameFormatLeavesTheBufferAlone) {
  TPCMTrans t;
  std::vector<uint8_t> buf = bytes16({1, 2, 3});
  const uint8_t* before = buf.data();
  TFormatBlock other = pcm(44100, 1, 16);
  other.setFormatTag(WAVE_FORMAT_EXTENSIBLE);  // the tag is not part of the comparison
  EXPECT_TRUE(t.ConvertBuffer(pcm(44100, 1, 16), other, buf));
  EXPECT_EQ(buf.data(), before);
  EXPECT_EQ(buf.size(), 6u);
}

TEST(PCMTrans, UnsupportedLayoutsFailWithAnEmptyBuffer) {
  TFormatBlock noRate = pcm(44100, 2, 16);
  noRate.setSamplesPerSec(0);
  // Rates past kMaxSampleRate are a damaged header: 200 MHz would build a filter of a quarter
  // of a gigabyte, 1.9 GHz none at all.
  const TFormatBlock bad[] = {pcm(44100, 2, 24),    pcm(44100, 3, 16),
                              pcm(44100, 4, 8),     noRate,
                              pcm(44100, 1, 12),    pcm(kMaxSampleRate + 1, 2, 16),
                              pcm(200000000, 1, 8), pcm(1936269120, 1, 8)};
  TPCMTrans t;
  for (const TFormatBlock& f : bad) {
    std::vector<uint8_t> buf(12, 1);
    EXPECT_FALSE(t.ConvertBuffer(f, pcm(22050, 2, 16), buf)) << f.bitsPerSample();
    EXPECT_TRUE(buf.empty());
    buf.assign(12, 1);
    EXPECT_FALSE(t.ConvertBuffer(pcm(22050, 2, 16), f, buf)) << f.bitsPerSample();
    EXPECT_TRUE(buf.empty());
  }
}

// A tone sent block by block from a start frame (one block per frame period, with the source's
// own frames around it, as the reader and the sound nodes do) through a rate that is no whole
// multiple: each block has its share of the length (and the source a count of frames needs is
// the fewest that give it), the first frame out is the source's at the start (no silence while
// the filter fills), the level is kept and the blocks join into exactly the conversion of the
// whole source in one piece.
TEST(PCMTrans, OtherRatesAreResampledBlockByBlock) {
  struct {
    int rs, rd, srcChannels, srcBits, dstChannels, dstBits, blockFrames, start;
  } cases[] = {
      {48000, 44100, 2, 16, 2, 16, 1920, 0},  // 25 frames per second
      {48000, 44100, 2, 16, 2, 16, 1920, 28800},
      {44100, 48000, 1, 16, 1, 16, 1764, 0},
      {32000, 44100, 2, 16, 1, 16, 1280, 19200},
      {8000, 22050, 1, 16, 1, 16, 320, 4800},
      {11025, 8000, 1, 8, 1, 8, 441, 0},
      {22050, 48000, 2, 8, 2, 16, 735, 7},  // 30 frames per second, off the rates' common period
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rs << " -> " << c.rd << " from " << c.start);
    const TFormatBlock src = pcm(c.rs, c.srcChannels, c.srcBits),
                       dst = pcm(c.rd, c.dstChannels, c.dstBits);
    const double freq = 440, amp = 0.5;
    const int blocks = c.rs / c.blockFrames * 2;  // two seconds
    const int64_t total = c.start + int64_t(blocks) * c.blockFrames;
    std::vector<uint8_t> source;
    for (int64_t i = 0; i < total; ++i) {
      const double v = amp * std::cos(2 * std::numbers::pi * freq * double(i) / c.rs);
      for (int ch = 0; ch < c.srcChannels; ++ch) {
        if (c.srcBits == 16) {
          const int s = int(std::lround(v * 32767));
          source.push_back(uint8_t(s));
          source.push_back(uint8_t(unsigned(s) >> 8));
        } else {
          source.push_back(uint8_t(128 + std::lround(v * 127)));
        }
      }
    }
    // The frames [from - before, from + count + after) of the source, cut to what it holds.
    const int align = src.blockAlign();
    const auto window = [&](int64_t from, int64_t count, int32_t& before, int32_t& after) {
      before = int32_t(std::min<int64_t>(before, from));
      after = int32_t(std::clamp<int64_t>(total - from - count, 0, after));
      return std::vector<uint8_t>(source.begin() + (from - before) * align,
                                  source.begin() + (from + count + after) * align);
    };
    const TPCMTrans::TReach reach = TPCMTrans::SourceReach(src, dst);
    EXPECT_GT(reach.After, 0);
    TPCMTrans t;
    std::vector<uint8_t> joined;
    for (int b = 0; b < blocks; ++b) {
      const int64_t from = c.start + int64_t(b) * c.blockFrames;
      // The fewest source frames that give a count, wherever the sound stands.
      const int64_t wanted = 700 + 37 * b;
      const int64_t need = t.SourceFramesFor(src, dst, wanted);
      EXPECT_GE(t.ConvertedCount(src, dst, need), wanted) << "block " << b;
      EXPECT_LT(t.ConvertedCount(src, dst, need - 1), wanted) << "block " << b;
      int32_t before = b == 0 ? reach.Before : 0, after = reach.After;
      std::vector<uint8_t> buf = window(from, c.blockFrames, before, after);
      ASSERT_TRUE(t.ConvertBuffer(src, dst, buf, before, after));
      const int64_t done = int64_t(joined.size() / dst.blockAlign());
      const int64_t expected = ((from + c.blockFrames - c.start) * c.rd + c.rs / 2) / c.rs - done;
      ASSERT_EQ(int64_t(buf.size()), expected * dst.blockAlign()) << "block " << b;
      joined.insert(joined.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(int64_t(joined.size() / dst.blockAlign()),
              int64_t(blocks) * c.blockFrames * c.rd / c.rs);
    int32_t before = reach.Before, after = 0;
    std::vector<uint8_t> whole = window(c.start, total - c.start, before, after);
    TPCMTrans one;
    ASSERT_TRUE(one.ConvertBuffer(src, dst, whole, before, after));
    EXPECT_EQ(joined, whole);

    std::vector<double> out;  // destination samples of the first channel, -1..1
    for (size_t i = 0; i < joined.size(); i += dst.blockAlign())
      out.push_back(c.dstBits == 16 ? int16_t(joined[i] | joined[i + 1] << 8) / 32768.0
                                    : (int(joined[i]) - 128) / 128.0);
    const double first = amp * std::cos(2 * std::numbers::pi * freq * double(c.start) / c.rs);
    EXPECT_NEAR(out[0], first, 0.03);
    double sum = 0, maxStep = 0;
    for (size_t i = 1; i < out.size(); ++i) {
      sum += out[i] * out[i];
      maxStep = std::max(maxStep, std::fabs(out[i] - out[i - 1]));
    }
    const double rms = std::sqrt(sum / double(out.size() - 1));
    EXPECT_NEAR(rms, amp / std::sqrt(2.0), 0.02 * amp);
    const double slope = 2 * std::numbers::pi * freq * amp / c.rd;  // largest step of the tone
    EXPECT_LT(maxStep, slope * 1.1 + (c.dstBits == 8 ? 2.0 / 128 : 2.0 / 32768));
  }
}

// A source that ends inside a block (the rest of the block silence): the blocks give the
// conversion of the whole source up to its end, as a conversion of it in one piece ends, then
// silence, at the blocks' full length. Sound handed in after that end starts the filter afresh,
// on its own first frame.
TEST(PCMTrans, ASourceEndingInsideABlockEndsAsTheWholeSourcesConversion) {
  const TFormatBlock src = pcm(48000, 2, 16), dst = pcm(44100, 2, 16);
  const int64_t length = 5000, blockFrames = 1920;
  std::vector<int> samples;
  for (int64_t i = 0; i < length; ++i)
    for (int ch = 0; ch < 2; ++ch)
      samples.push_back(int(std::lround(12000 * std::cos(0.05 * double(i) + ch))));
  const auto frames = [&](int64_t from, int64_t to) {  // [from, to), silence past the end
    std::vector<uint8_t> b;
    for (int64_t i = from; i < to; ++i)
      for (int ch = 0; ch < 2; ++ch) {
        const auto s = bytes16({i < length ? samples[size_t(2 * i + ch)] : 0});
        b.insert(b.end(), s.begin(), s.end());
      }
    return b;
  };
  const TPCMTrans::TReach reach = TPCMTrans::SourceReach(src, dst);
  TPCMTrans t;
  std::vector<uint8_t> joined;
  for (int64_t from = 0; from < length; from += blockFrames) {
    const int32_t after =
        int32_t(std::min<int64_t>(length - from - blockFrames, reach.After));  // -760 at the end
    std::vector<uint8_t> buf = frames(from, from + blockFrames + std::max(after, 0));
    ASSERT_TRUE(t.ConvertBuffer(src, dst, buf, 0, after));
    joined.insert(joined.end(), buf.begin(), buf.end());
  }
  EXPECT_EQ(joined.size(), size_t((3 * blockFrames * 147 + 80) / 160) * 4);
  std::vector<uint8_t> whole = frames(0, length);
  TPCMTrans one;
  ASSERT_TRUE(one.ConvertBuffer(src, dst, whole));
  ASSERT_LT(whole.size(), joined.size());
  EXPECT_EQ(std::vector<uint8_t>(joined.begin(), joined.begin() + ptrdiff_t(whole.size())), whole);
  EXPECT_EQ(std::vector<uint8_t>(joined.begin() + ptrdiff_t(whole.size()), joined.end()),
            std::vector<uint8_t>(joined.size() - whole.size(), 0));

  std::vector<uint8_t> more = frames(0, blockFrames);
  ASSERT_TRUE(t.ConvertBuffer(src, dst, more));
  ASSERT_EQ(more.size(), size_t(1764 * 4));
  EXPECT_NEAR(samples16(more)[0], samples[0], 200);
}

TEST(PCMTrans, MixClipsAndReportsIt) {
  TPCMTrans t;
  TMixOutput out;
  out.Format = pcm(44100, 2, 16);
  t.AddBlock(block(bytes16({32767, -32768, 100, -100})));
  t.AddBlock(block(bytes16({32767, -32768, 5, 5})));
  ASSERT_TRUE(t.MixBlock(out));
  EXPECT_EQ(samples16(out.Data), (std::vector<int16_t>{32767, -32768, 105, -95}));
  EXPECT_TRUE(out.Clipped);
  EXPECT_EQ(out.LevelLeft, 127);
  EXPECT_EQ(out.LevelRight, -128);
  EXPECT_FALSE(t.HasBlocks());
  EXPECT_FALSE(t.MixBlock(out));  // nothing queued

  t.AddBlock(block(bytes16({1000, 1000})));
  t.AddBlock(block(bytes16({-999, 1000})));
  ASSERT_TRUE(t.MixBlock(out));
  EXPECT_FALSE(out.Clipped);
  EXPECT_EQ(out.LevelLeft, 0);
  EXPECT_EQ(out.LevelRight, 7);  // 2000 / 256
}

TEST(PCMTrans, MixPadsShortBlocksWithSilenceAndCutsLongOnes) {
  struct {
    int bits;
    std::vector<uint8_t> first, second, mixed;
  } cases[] = {
      {8, {0x90, 0x90, 0x90, 0x90}, {0x90, 0x90}, {0xA0, 0xA0, 0x90, 0x90}},
      {8, {0x90, 0x70}, {0x80, 0x80, 0x00}, {0x90, 0x70}},
      {16, bytes16({10, 10, 10}), bytes16({1}), bytes16({11, 10, 10})},
      {16, bytes16({10}), bytes16({1, 2, 3}), bytes16({11})},
  };
  TPCMTrans t;
  for (auto& c : cases) {
    TMixOutput out;
    out.Format = pcm(22050, 1, c.bits);
    t.AddBlock(block(c.first));
    t.AddBlock(block(c.second));
    ASSERT_TRUE(t.MixBlock(out));
    EXPECT_EQ(out.Data, c.mixed);
    EXPECT_FALSE(out.Clipped);
  }
}

TEST(PCMTrans, EightBitSilenceStaysSilent) {
  TPCMTrans t;
  TMixOutput out;
  out.Format = pcm(11025, 2, 8);
  for (int i = 0; i < 3; ++i) t.AddBlock(block(std::vector<uint8_t>(8, 0x80), 0.5, 0.7));
  ASSERT_TRUE(t.MixBlock(out));
  EXPECT_EQ(out.Data, std::vector<uint8_t>(8, 0x80));
  EXPECT_FALSE(out.Clipped);
  EXPECT_EQ(out.LevelLeft, 0);
  EXPECT_EQ(out.LevelRight, 0);
  // Silence converted to other layouts stays silence.
  std::vector<uint8_t> buf(8, 0x80);
  ASSERT_TRUE(t.ConvertBuffer(pcm(11025, 2, 8), pcm(22050, 1, 16), buf));
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 0));
  ASSERT_TRUE(t.ConvertBuffer(pcm(22050, 1, 16), pcm(44100, 1, 8), buf));
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 0x80));
}

TEST(PCMTrans, BalanceAndLevel) {
  struct {
    int channels;
    Extended balance, level;
    std::vector<int> in, out;
    bool clipped;
  } cases[] = {
      {2, 1, 0, {1000, 1000}, {0, 2000}, false},
      {2, -1, 0, {1000, 1000}, {2000, 0}, false},
      {2, 1, 0, {20000, 20000}, {0, 32767}, true},
      {2, 0.5, 0, {1001, 1001}, {500, 1502}, false},  // 500.5 rounds to even
      {2, 0, -1, {1000, -1000}, {0, 0}, false},
      {2, 0, -0.5, {1001, 1003}, {500, 502}, false},
      {2, 0, 1, {100, -100}, {1600, -1600}, false},
      {2, 0, 0.5, {100, -100}, {400, -400}, false},
      {2, 0, 1, {3000, 10}, {32767, 160}, true},
      {1, 1, 0, {1000}, {1000}, false},  // mono has no balance
      {1, 0, -2, {1000}, {0}, false},    // below silence stays silence
      {1, 0, 1e6, {0, 1}, {0, 32767}, true},
  };
  TPCMTrans t;
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "balance " << double(c.balance) << " level " << double(c.level));
    TMixOutput out;
    out.Format = pcm(44100, c.channels, 16);
    std::vector<uint8_t> in;
    for (int s : c.in) {
      auto b = bytes16({s});
      in.insert(in.end(), b.begin(), b.end());
    }
    t.AddBlock(block(in, c.balance, c.level));
    ASSERT_TRUE(t.MixBlock(out));
    std::vector<int> got;
    for (int16_t s : samples16(out.Data)) got.push_back(s);
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(out.Clipped, c.clipped);
  }
}

TEST(PCMTrans, MixOfAnUnsupportedFormatFailsAndEmptiesTheQueue) {
  TPCMTrans t;
  TMixOutput out;
  out.Format = pcm(44100, 2, 24);
  t.AddBlock(block(std::vector<uint8_t>(6, 0)));
  EXPECT_FALSE(t.MixBlock(out));
  EXPECT_FALSE(t.HasBlocks());
}
