// Windows Media profiles and the writer; files are checked by ffprobe and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>

#include "common/Fixtures.h"
#include "media/MyWMF.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

QUuid profileAt(int index) {
  QUuid g;
  TWMFBase().GetProfileByIdx(index, g);
  return g;
}

// stream=... entries of the first video ("v") or audio ("a") stream, counting decoded frames.
// Info for writing with a profile: its own frame size, rate and PCM format (as the output
// settings give the project), pictures of 64 x 48.
TWMFInfo infoFor(int index, const QString& file) {
  TWMFInfo info;
  EXPECT_TRUE(TWMFBase().GetProfileInfo(profileAt(index), info));
  info.FileName = file;
  info.Width = 64;
  info.Height = 48;
  if (!(info.FrameRate > 0)) info.FrameRate = 15;
  info.Profile = profileAt(index).toString(QUuid::WithBraces);
  return info;
}

std::vector<uint8_t> soundForFrame(const TWMFInfo& info) {
  const int bytes = int(info.WaveFormat.nAvgBytesPerSec / info.FrameRate) /
                    std::max<int>(info.WaveFormat.nBlockAlign, 1) *
                    std::max<int>(info.WaveFormat.nBlockAlign, 1);
  std::vector<uint8_t> s(size_t(std::max(bytes, 0)));
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 37);
  return s;
}

}  // namespace

TEST(WMFProfiles, TableQueries) {
  TWMFBase base;
  QStringList names;
  names << "stale";
  base.FillProfileList(names);
  ASSERT_EQ(names.size(), 27);
  EXPECT_EQ(names[0], "Windows Media Video 8 for Color Pocket PCs (225 Kbps)");
  EXPECT_EQ(names[26], "Windows Media Audio 8 for ISDN (Better than CD quality, 128 Kbps)");
  for (int i = 0; i < 27; ++i) {
    EXPECT_EQ(base.GetProfileIndex(profileAt(i)), i);
    QString ext;
    base.GetExtension(profileAt(i), ext);
    EXPECT_EQ(ext, i >= 20 ? "wma" : "wmv") << i;
  }
  EXPECT_EQ(profileAt(14), QUuid("{EC298949-639B-45E2-96FD-4AB32D5919C2}"));
  // Unknown profiles are index 14 for every question.
  const QUuid unknown("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(base.GetProfileIndex(unknown), 14);
  EXPECT_EQ(base.GetProfileIndex(QUuid()), 14);
  QString ext, description;
  base.GetExtension(unknown, ext);
  EXPECT_EQ(ext, "wmv");
  base.GetDescription(15, description);
  EXPECT_EQ(description,
            "Use this profile when creating video-only content for target audiences with dial-up "
            "modems.");
}

TEST(WMFProfiles, IndexOutsideTheTableIsAnInternalError) {
  ScopedScriptedUi ui;
  QStringList reported;
  for (int i = 0; i < 4; ++i)
    ui->modalHandlers.push_back([&](QDialog& dlg) {
      reported << dlg.findChild<QLabel*>("lbErrorMsg")->text();
      return int(mrOk);
    });
  for (int index : {-1, 27}) {
    QUuid g;
    EXPECT_THROW(TWMFBase().GetProfileByIdx(index, g), EAbort);
    EXPECT_EQ(g, profileAt(0));
    QString text = "kept";
    EXPECT_THROW(TWMFBase().GetDescription(index, text), EAbort);
  }
  EXPECT_EQ(reported, (QStringList{"TWMFBase.GetProfileByIdx: Error Idx is -1",
                                   "TWMFBase.GetProfileByIdx: Error Idx is -1",
                                   "TWMFBase.GetProfileByIdx: Error Idx is 27",
                                   "TWMFBase.GetProfileByIdx: Error Idx is 27"}));
}

TEST(WMFProfiles, ProfileTextShowsKilobitsAsBitsByAThousand) {
  TWMFBase base;
  QStringList lines;
  ASSERT_TRUE(base.GetProfileText(profileAt(0), lines));
  EXPECT_EQ(lines, (QStringList{"Video:", "  Width:    208 pixels", "  Height:   160 pixels",
                                "  Pixel:    24bit", "  Timebase: 15 frame per second",
                                "  Bit rate: 193 kbps", "", "Audio:", "  Quality:    16 bit Stereo",
                                "  Bit rate:   32 kbps", "  Sample rate:22 kHz", "",
                                "Use this profile when creating video files for playback on "
                                "faster color Pocket PCs."}));
  struct Case {
    int index;
    QString line;
  } cases[] = {
      {11, "  Timebase: 29.97003 frame per second"},
      {12, "  Bit rate: 1272 kbps"},
      {15, "  Bit rate: 28.8 kbps"},
      {15, "  No audio"},
      {20, "  No Video"},
      {20, "  Quality:    16 bit Mono"},
      {26, "  Bit rate:   128 kbps"},
      {26, "  Sample rate:44 kHz"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(base.GetProfileText(profileAt(c.index), lines));
    EXPECT_TRUE(lines.contains(c.line)) << c.index << " " << c.line.toStdString();
  }
}

TEST(WMFWriter, EveryProfileWritesAFileThatDecodes) {
  kvtest::TempDir dir;
  for (int i = 0; i < 27; ++i) {
    SCOPED_TRACE(i);
    const QString file = dir.file(QStringLiteral("p%1.wmv").arg(i));
    const TWMFInfo info = infoFor(i, file);
    TWMVWriter w;
    ASSERT_TRUE(w.BeginWriting(info));
    const std::vector<uint8_t> sound = soundForFrame(info);
    for (int f = 0; f < 3; ++f) {
      w.GetFrameBitmap().fill(RGB(uint8_t(f * 60), 90, 30));
      ASSERT_TRUE(w.WriteFrame(sound.data(), int(sound.size())));
    }
    ASSERT_TRUE(w.EndWriting());
    const auto v = kvtest::probeStream(file, "v");
    const auto a = kvtest::probeStream(file, "a");
    if (i < 20) {
      EXPECT_EQ(v["codec_name"], "wmv2");
      EXPECT_EQ(v["nb_read_frames"], "3");
      TWMFInfo profile;
      TWMFBase().GetProfileInfo(profileAt(i), profile);
      EXPECT_EQ(v["width"].toInt(), profile.Width);
      EXPECT_EQ(v["height"].toInt(), profile.Height);
    } else {
      EXPECT_TRUE(v.isEmpty());
    }
    if (i == 15 || i == 16) {
      EXPECT_TRUE(a.isEmpty());
    } else {
      EXPECT_EQ(a["codec_name"], "wmav2");
      EXPECT_EQ(a["sample_rate"].toUInt(), info.WaveFormat.nSamplesPerSec);
    }
    EXPECT_TRUE(kvtest::decodesCleanly(file));
  }
}

TEST(WMFWriter, SoundAndPictureStartTogetherAndKeepPace) {
  kvtest::TempDir dir;
  // Index 0: 15 frames per second, 22050 Hz stereo. Frames 5 to 9 bring no sound: silence
  // keeps their place, so the sound ends with the pictures.
  const QString file = dir.file("sync.wmv");
  const TWMFInfo info = infoFor(0, file);
  TWMVWriter w;
  ASSERT_TRUE(w.BeginWriting(info));
  EXPECT_EQ(w.FrameCounter, 0);  // no lead-in
  const std::vector<uint8_t> sound = soundForFrame(info);
  for (int f = 0; f < 15; ++f) {
    const bool silent = f >= 5 && f < 10;
    ASSERT_TRUE(w.WriteFrame(silent ? nullptr : sound.data(), silent ? 0 : int(sound.size())));
  }
  EXPECT_EQ(w.FrameCounter, 15);
  ASSERT_TRUE(w.EndWriting());
  const auto v = kvtest::probeStream(file, "v");
  const auto a = kvtest::probeStream(file, "a");
  EXPECT_EQ(v["nb_read_frames"], "15");
  EXPECT_EQ(v["avg_frame_rate"], "15/1");
  // One second of each; the sound codec's own frames of 2048 samples round it up a little.
  EXPECT_NEAR(a["duration"].toDouble(), v["duration"].toDouble(), 2048.0 / 22050 + 1.0 / 15);
  EXPECT_TRUE(kvtest::decodesCleanly(file));
}

TEST(WMFWriter, FailingSamplesAreCountedAndTheSeventeenthEndsTheExport) {
  kvtest::TempDir dir;
  const TWMFInfo info = infoFor(15, dir.file("fail.wmv"));  // video only
  TWMVWriter w;
  ASSERT_TRUE(w.BeginWriting(info));
  ASSERT_TRUE(w.WriteFrame(nullptr, 0));
  // A picture of no size cannot be written: each such frame counts one failed sample.
  w.GetFrameBitmap().setSize(0, 0);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(w.WriteFrame(nullptr, 0));
    EXPECT_EQ(w.FailCount, i);
  }
  w.GetFrameBitmap().setSize(64, 48);
  ASSERT_TRUE(w.WriteFrame(nullptr, 0));
  EXPECT_EQ(w.FailCount, 0);
  w.GetFrameBitmap().setSize(0, 0);
  for (int i = 1; i <= 16; ++i) EXPECT_TRUE(w.WriteFrame(nullptr, 0));
  const int counter = w.FrameCounter;
  EXPECT_FALSE(w.WriteFrame(nullptr, 0));
  EXPECT_EQ(w.FrameCounter, counter);
  w.GetFrameBitmap().setSize(64, 48);
  EXPECT_TRUE(w.EndWriting());
  EXPECT_FALSE(w.EndWriting());  // nothing open any more
}

TEST(WMFWriter, RefusesWhatItCannotWrite) {
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
  TWMVWriter w;
  // No frame rate: nothing to divide the second by.
  TWMFInfo info = infoFor(0, dir.file("norate.wmv"));
  info.FrameRate = 0;
  EXPECT_FALSE(w.BeginWriting(info));
  EXPECT_FALSE(QFileInfo::exists(info.FileName));
  EXPECT_FALSE(w.WriteFrame(nullptr, 0));
  // Sound that is not PCM.
  info = infoFor(0, dir.file("adpcm.wmv"));
  info.WaveFormat.wFormatTag = 2;
  EXPECT_FALSE(w.BeginWriting(info));
  EXPECT_TRUE(ui->shown.isEmpty());
  // A name that cannot be moved out of the way (here a folder) stops before anything is written.
  info = infoFor(0, dir.file("folder.wmv"));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wmv"));
  EXPECT_FALSE(w.BeginWriting(info));
  EXPECT_EQ(ui->shown, QStringList{"Can not overwrite file " + info.FileName});
  EXPECT_TRUE(QFileInfo(info.FileName).isDir());
  // An existing file goes to the trash and the new one takes its place.
  info = infoFor(0, dir.file("old.wmv"));
  kvtest::writeAll(info.FileName, "old");
  ASSERT_TRUE(w.BeginWriting(info));
  ASSERT_TRUE(w.EndWriting());
  EXPECT_TRUE(kvtest::readAll(info.FileName).startsWith(QByteArray::fromHex("3026b275")));
}
