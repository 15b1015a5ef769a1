// The property dialog: the page each kind gets, the checks on closing, the values stored on OK,
// and Cancel (or the close box) leaving the project exactly as it was.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "EditorFixtures.h"
#include "editor/WindowControls.h"
#include "editor/dialogs/MyPropDlg.h"
#include "media/WaveFormat.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"

// Texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace kv;
using kvtest::findControl;
using kvtest::ProjectOfItsOwn;

// OK; when the checks keep the dialog open, Cancel after it.
int okOrCancel(TPropDlg& d) {
  d.bbOK->click();
  if (d.result() != mrOk) d.BitBtn2->click();
  return d.result();
}

TEST(PropDlg, ProjectPageKeepsTypedNumbersCleanAndStoresTheSound) {
  ProjectOfItsOwn f;
  // Typed text stays a number: digits for the sizes, two decimals for the rate.
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    d.eProjWidth->clear();
    QTest::keyClicks(d.eProjWidth, "6x4o0");
    EXPECT_EQ(d.eProjWidth->text(), QStringLiteral("640"));
    d.eProjFPS->clear();
    QTest::keyClicks(d.eProjFPS, "12.345");
    EXPECT_EQ(d.eProjFPS->text(), QStringLiteral("12.34"));
    // 8-bit stereo at 22050 Hz, stored as chosen.
    d.cbSoundSampling->setCurrentIndex(2);
    d.cbSoundBit->setCurrentIndex(0);
    d.cbStereo->setChecked(true);
    return okOrCancel(d);
  });
  TPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(f.project, f.project));
  EXPECT_EQ(f.project->Width, 640);
  EXPECT_EQ(double(f.project->FPS), 12.34);
  EXPECT_EQ(f.project->AudioFormat.samplesPerSec(), 22050u);
  EXPECT_EQ(f.project->AudioFormat.bitsPerSample(), 8);
  EXPECT_EQ(f.project->AudioFormat.channels(), 2);
  EXPECT_EQ(f.project->AudioFormat.blockAlign(), 2);
  EXPECT_EQ(f.project->AudioFormat.avgBytesPerSec(), 44100u);
}

TEST(PropDlg, ProjectSoundRatesShowTheirNearestItem) {
  ProjectOfItsOwn f;
  const struct {
    uint32_t rate;
    uint16_t tag;
    QString shown;
  } cases[] = {{48000, 1, "48000"},
               {96000, 1, "48000"},
               {16000, 1, "11025"},
               {22050, 1, "22050"},
               {0, 1, "44100"}};
  for (const auto& c : cases) {
    f.project->AudioFormat.setFormatTag(c.tag);
    f.project->AudioFormat.setSamplesPerSec(c.rate);
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      EXPECT_EQ(d.cbSoundSampling->currentText(), c.shown) << c.rate;
      return int(mrCancel);
    });
    TPropDlg dialog;
    dialog.Execute(f.project, f.project);
  }
}

// OK without a change of the sound controls keeps the project's sound format byte for byte, the
// formats the page can not show among them (32000 Hz, extra bytes after the format, a compressed
// tag, a tag no codec here encodes); a control changed stores the format the page shows, and a
// compressed tag 44100 Hz 16-bit stereo.
TEST(PropDlg, ProjectPageKeepsTheSoundFormatUnlessItIsChanged) {
  constexpr uint16_t kNoCodecTag = 0x2000;
  using Change = void (*)(TPropDlg&);
  const struct {
    const char* name;
    uint16_t tag;  // of the exported sound
    int32_t rate, channels, bits;
    uint16_t extraSize;  // with as many bytes after the format
    Change change;       // what the user changes the second time
    uint16_t tagAfter;   // and what OK stores then
    int32_t rateAfter, channelsAfter, bitsAfter;
    uint16_t extraSizeAfter;
  } cases[] = {
      {"camera", 1, 48000, 2, 16, 22, [](TPropDlg& d) { d.cbSoundSampling->setCurrentIndex(1); }, 1,
       44100, 2, 16, 0},
      {"new project", 1, 44100, 2, 16, 18,
       [](TPropDlg& d) { d.cbSoundSampling->setCurrentIndex(0); }, 1, 48000, 2, 16, 0},
      {"32000", 1, 32000, 1, 16, 18, [](TPropDlg& d) { d.cbSoundSampling->setCurrentIndex(2); }, 1,
       22050, 1, 16, 0},
      {"capture", 1, 11025, 1, 8, 0, [](TPropDlg& d) { d.cbStereo->click(); }, 1, 11025, 2, 8, 0},
      {"IMA ADPCM", 0x11, 44100, 1, 16, 18, [](TPropDlg& d) { d.cbAudComp->setCurrentIndex(0); }, 1,
       44100, 1, 16, 0},
      {"IMA ADPCM, its sampling changed", 0x11, 44100, 1, 16, 18,
       [](TPropDlg& d) {
         const int ima = d.cbAudComp->currentIndex();
         EXPECT_GT(ima, 0);
         d.cbAudComp->setCurrentIndex(0);
         d.cbSoundSampling->setCurrentIndex(2);
         d.cbAudComp->setCurrentIndex(ima);
       },
       0x11, 44100, 2, 16, 18},
      {"no codec", kNoCodecTag, 48000, 2, 16, 0,
       [](TPropDlg& d) { d.cbSoundSampling->setCurrentIndex(3); }, 1, 11025, 2, 16, 0},
  };
  const auto hex = [](const TFormatBlock& b) { return b.toBytes().toHex().toStdString(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectOfItsOwn f;
    f.project->AudioFormatTag = c.tag;
    InitPcmFormat(f.project->AudioFormat, c.rate, c.channels, c.bits);
    f.project->AudioFormat.setCbSize(c.extraSize);
    for (int i = 0; i < c.extraSize; ++i) f.project->AudioFormat.extra()[i] = uint8_t(0xA0 + i);
    const TFormatBlock format = f.project->AudioFormat;
    for (const bool change : {false, true}) {
      f.onDialog<TPropDlg>([&](TPropDlg& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        if (change) c.change(d);
        QTest::mouseClick(d.bbOK, Qt::LeftButton);
        return d.result();
      });
      TPropDlg dialog;
      ASSERT_TRUE(dialog.Execute(f.project, f.project));
      if (!change) {
        EXPECT_EQ(f.project->AudioFormatTag, c.tag);
        EXPECT_EQ(hex(f.project->AudioFormat), hex(format));
        continue;
      }
      TFormatBlock stored;
      InitPcmFormat(stored, c.rateAfter, c.channelsAfter, c.bitsAfter);
      stored.setCbSize(c.extraSizeAfter);
      EXPECT_EQ(f.project->AudioFormatTag, c.tagAfter);
      EXPECT_EQ(hex(f.project->AudioFormat), hex(stored));
    }
  }
}

TEST(PropDlg, CancelAndTheCloseBoxPutTheProjectBack) {
  ProjectOfItsOwn f;
  f.project->SaveToFile(f.dir.file("p.mpr"));
  const QByteArray before = f.bytes();
  const bool sound = f.project->WithSound;
  for (int closeBox = 0; closeBox < 2; ++closeBox) {
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      d.cbWithSound->click();  // the page edits a copy: the project is untouched
      EXPECT_EQ(f.project->WithSound, sound);
      d.eProjFPS->setText("1");  // never checked: Cancel checks nothing
      if (closeBox) {
        d.close();
      } else {
        d.BitBtn2->click();
      }
      EXPECT_TRUE(f.ui->shown.filter("Frame").isEmpty());
      return d.result();
    });
    TPropDlg dialog;
    EXPECT_FALSE(dialog.Execute(f.project, f.project));
    EXPECT_EQ(f.project->WithSound, sound);
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(PropDlg, BlankTransitionLabelAndDescriptions) {
  ProjectOfItsOwn f;
  auto* blank = f.add<TBlankNode>(nkBlank, nullptr, "Blank");
  blank->UserDuration = 2.5;
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    EXPECT_EQ(d.CurrentPage(), TPropDlg::pgBlank);
    EXPECT_EQ(d.seBlankDuration->value(), 2500);
    d.eObjectLabel->setText("   ");
    d.mDescriptions->setPlainText("one\ntwo");
    return okOrCancel(d);
  });
  f.ui->colors = {0x00FF00};
  TPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(blank, f.project));
  EXPECT_EQ(blank->UserDuration, 2.5L);
  // An empty label stores "<No label>", after the node's name string when it has one.
  EXPECT_EQ(blank->GetCaption(), QStringLiteral("<No label>"));
  auto* filter = f.add<TFilterNode>(nkFilter, blank, "Filter");
  filter->Name = QStringLiteral("Blur");
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    d.eObjectLabel->clear();
    return okOrCancel(d);
  });
  TPropDlg named;
  ASSERT_TRUE(named.Execute(filter, f.project));
  EXPECT_EQ(filter->GetCaption(), QStringLiteral("Blur:<No label>"));
  EXPECT_EQ(blank->Strings, (QStringList{"one", "two"}));
  // A 2500 ms blank reopens at 2500 ms; a new length and colour are stored.
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    EXPECT_EQ(d.seBlankDuration->value(), 2500);
    d.seBlankDuration->setValue(3100);
    d.sbBlankColor->click();
    d.eObjectLabel->setText("  Black  ");
    return okOrCancel(d);
  });
  TPropDlg second;
  ASSERT_TRUE(second.Execute(blank, f.project));
  EXPECT_EQ(blank->UserDuration, 3.1L);
  EXPECT_EQ(blank->BackColor, 0x00FF00u);
  EXPECT_EQ(blank->GetCaption(), QStringLiteral("Black"));

  auto* trans = f.add<TTransNode>(nkTransition, nullptr, "Slide");
  trans->UserDuration = 1.0004L;  // kept as it is when the length is not changed
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    EXPECT_EQ(d.CurrentPage(), TPropDlg::pgTransitions);
    EXPECT_EQ(d.seTransDuration->value(), 1000);
    return okOrCancel(d);
  });
  TPropDlg third;
  ASSERT_TRUE(third.Execute(trans, f.project));
  EXPECT_EQ(trans->UserDuration, 1.0004L);
}

TEST(PropDlg, WarpAtHalfSpeedReopensAtFive) {
  ProjectOfItsOwn f;
  auto* warp = f.add<TWarpNode>(nkWarp, nullptr, "Warp");
  warp->SetFileName(f.movie("two.avi", 2));
  ASSERT_EQ(warp->GetSourceDuration(), 2.0L);
  warp->DurationMs = 4000;
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    EXPECT_EQ(d.CurrentPage(), TPropDlg::pgMovie);
    EXPECT_FALSE(d.WarpTrack1->isHidden());
    EXPECT_TRUE(d.cbMovieUseAudio->isHidden());
    EXPECT_EQ(d.WarpTrack1->value(), 5);
    return okOrCancel(d);
  });
  TPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(warp, f.project));
  EXPECT_EQ(warp->DurationMs, 4000);
  // Positions above 11 speed it up: 12 is twice as fast.
  const struct {
    int position;
    int32_t ms;
  } cases[] = {{12, 1000}, {11, 2000}, {1, 20000}, {21, 182}};
  for (const auto& c : cases) {
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      d.WarpTrack1->setValue(c.position == d.WarpTrack1->value() ? 10 : c.position);
      d.WarpTrack1->setValue(c.position);
      return okOrCancel(d);
    });
    TPropDlg again;
    ASSERT_TRUE(again.Execute(warp, f.project));
    EXPECT_EQ(warp->DurationMs, c.ms) << c.position;
  }
}

TEST(PropDlg, NewMovieThenCancelRestoresNameRangeAndCaption) {
  ProjectOfItsOwn f;
  const QString first = f.movie("first.avi", 2, 10, true), second = f.movie("second.avi", 1);
  auto* movie = f.add<TMovieNode>(nkMovie, nullptr, "Movie: first.avi");
  movie->SetFileName(first);
  movie->Range.FromStart = false;
  movie->Range.StartTime = 0.5;
  f.project->Refresh();
  const QByteArray before = f.bytes();

  f.ui->answers = {mrOk};  // the mark-in is released
  f.ui->fileNames = {second};
  f.onDialog<TPropDlg>([&](TPropDlg& d) {
    EXPECT_EQ(d.eMovieFilename->text(), first);
    EXPECT_TRUE(d.bbOK->isEnabled());
    d.sbMovieSet->click();
    EXPECT_EQ(movie->FileName, second);
    EXPECT_TRUE(movie->Range.FromStart);
    EXPECT_EQ(movie->GetCaption(), QStringLiteral("Movie: second.avi"));
    EXPECT_TRUE(d.mMovieAbout->toPlainText().contains("Frame width:  64"));
    // The new file has no sound to enable.
    EXPECT_FALSE(d.cbMovieUseAudio->isEnabled());
    EXPECT_FALSE(d.cbMovieUseAudio->isChecked());
    d.BitBtn2->click();
    return d.result();
  });
  TPropDlg dialog;
  EXPECT_FALSE(dialog.Execute(movie, f.project));
  EXPECT_TRUE(
      f.ui->shown.contains("The Mark-in and/or Mark-out of Movie: first.avi will be "
                           "released. Continue?"));
  EXPECT_EQ(movie->FileName, first);
  EXPECT_FALSE(movie->Range.FromStart);
  EXPECT_EQ(movie->GetCaption(), QStringLiteral("Movie: first.avi"));
  f.project->Refresh();
  EXPECT_EQ(f.bytes(), before);

  // OK with the movie's audio turned off; with its file gone, OK is not offered.
  f.onDialog<TPropDlg>([&](TPropDlg& d) {
    d.cbMovieUseAudio->setChecked(false);
    const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    d.show();
    EXPECT_TRUE(d.grab().save(shots + QStringLiteral("/property-dialog-movie.png")));
    return okOrCancel(d);
  });
  TPropDlg second2;
  ASSERT_TRUE(second2.Execute(movie, f.project));
  EXPECT_FALSE(movie->UseAudio);
  QFile::remove(first);
  f.onDialog<TPropDlg>([](TPropDlg& d) {
    EXPECT_FALSE(d.bbOK->isEnabled());
    return okOrCancel(d);
  });
  TPropDlg third;
  EXPECT_FALSE(third.Execute(movie, f.project));
}

// Set names the clip after its new file in the label box too, so OK keeps that caption; a label
// typed after Set is stored instead.
TEST(PropDlg, LabelFollowsSetUnlessTypedAfterIt) {
  ProjectOfItsOwn f;
  const QString first = f.movie("clip1.avi", 1), second = f.movie("clip2.avi", 1);
  const struct {
    const char* before;  // typed into the label box before Set
    const char* after;   // and after it
    QString caption;
  } cases[] = {{nullptr, nullptr, "Movie: clip2.avi"},
               {"Mine", nullptr, "Movie: clip2.avi"},
               {nullptr, "Mine", "Mine"}};
  for (const auto& c : cases) {
    auto* movie = f.add<TMovieNode>(nkMovie, nullptr, "Movie: clip1.avi");
    movie->SetFileName(first);
    f.ui->fileNames = {second};
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      auto* label = findControl<QLineEdit>(&d, "eObjectLabel");
      const auto type = [label](const char* text) {
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(label, QString::fromLatin1(text));
      };
      if (c.before) type(c.before);
      QTest::mouseClick(findControl<QPushButton>(&d, "sbMovieSet"), Qt::LeftButton);
      EXPECT_EQ(label->text(), QStringLiteral("Movie: clip2.avi"));
      if (c.after) type(c.after);
      QTest::mouseClick(findControl<QPushButton>(&d, "bbOK"), Qt::LeftButton);
      return d.result();
    });
    TPropDlg dialog;
    ASSERT_TRUE(dialog.Execute(movie, f.project)) << c.caption.toStdString();
    EXPECT_EQ(movie->FileName, second);
    EXPECT_EQ(movie->GetCaption(), c.caption);
  }
}

// A clip of no file that takes the file of another clip and is cancelled has no file again, with
// a reader of its own; the other clip still shows its frames, and the project is as it was.
TEST(PropDlg, CancelledSetOnANodeOfNoFileLeavesTheSharedReader) {
  ProjectOfItsOwn f;
  const QString shared = f.movie("shared.avi", 1, 10, true);
  auto* clip = f.add<TMovieNode>(nkMovie, nullptr, "Movie: shared.avi");
  clip->SetFileName(shared);
  for (TNodeKind kind : {nkWarp, nkMovie}) {
    auto* node = f.add<TMovieNode>(kind, nullptr, "New");
    f.project->Refresh();
    const QByteArray before = f.bytes();
    f.ui->fileNames = {shared};
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      d.sbMovieSet->click();
      EXPECT_EQ(node->Reader, clip->Reader);
      d.BitBtn2->click();
      return d.result();
    });
    TPropDlg dialog;
    EXPECT_FALSE(dialog.Execute(node, f.project)) << int(kind);
    EXPECT_TRUE(node->FileName.isEmpty());
    EXPECT_NE(node->Reader, clip->Reader);
    EXPECT_FALSE(node->Reader->IsOpen());
    // The mono sound's lack of balance is forgotten with the file.
    EXPECT_EQ(node->TimeData.FindByKind(pkSize) != nullptr, kind == nkMovie) << int(kind);
    EXPECT_EQ(f.bytes(), before) << int(kind);
    TBitmap frame(64, 48);
    EXPECT_TRUE(clip->DrawAt(frame, 0.5L)) << int(kind);
    f.project->DeleteNode(node->TreeNode);
  }
}

TEST(PropDlg, EnableAudioIsTickedOnlyForAFileWithSound) {
  ProjectOfItsOwn f;
  const struct {
    const char* file;
    bool sound;
  } cases[] = {{"loud.avi", true}, {"silent.avi", false}};
  for (const auto& c : cases) {
    auto* movie = f.add<TMovieNode>(nkMovie, nullptr, c.file);
    movie->SetFileName(f.movie(c.file, 1, 10, c.sound));
    ASSERT_TRUE(movie->UseAudio);
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      EXPECT_FALSE(d.cbMovieUseAudio->isHidden()) << c.file;
      EXPECT_EQ(d.cbMovieUseAudio->isEnabled(), c.sound) << c.file;
      EXPECT_EQ(d.cbMovieUseAudio->isChecked(), c.sound) << c.file;
      return okOrCancel(d);
    });
    TPropDlg dialog;
    EXPECT_TRUE(dialog.Execute(movie, f.project)) << c.file;
    // A file without sound leaves the clip's own choice alone.
    EXPECT_TRUE(movie->UseAudio) << c.file;
  }
}

TEST(PropDlg, SubProjectCannotBeTheOpenProject) {
  ProjectOfItsOwn f;
  QDir().mkpath(f.dir.file("sub"));
  const QString own = f.dir.file("own.mpr");
  ASSERT_TRUE(f.project->SaveToFile(own));
  TTreeNodes otherTree;
  const QString part = f.dir.file("part.mpr");
  ASSERT_TRUE(TProjectNode::Create(otherTree)->SaveToFile(part));
  auto* sub = f.add<TSubProjectNode>(nkSubProject, nullptr, "Sub");

  // The open project under another spelling of its path is refused; another project is taken.
  f.ui->fileNames = {f.dir.file("sub/../own.mpr"), part};
  f.onDialog<TPropDlg>([&](TPropDlg& d) {
    EXPECT_EQ(d.CurrentPage(), TPropDlg::pgSubProject);
    // No file chosen yet: OK is refused, with a word on what is missing.
    d.bbOK->click();
    EXPECT_NE(d.result(), int(mrOk));
    EXPECT_EQ(f.ui->shown.last(), QStringLiteral("Sub-project filename is empty"));
    d.sbSubProject->click();
    EXPECT_TRUE(d.eSubProjectFilename->text().isEmpty());
    d.sbSubProject->click();
    EXPECT_EQ(d.eSubProjectFilename->text(), part);
    EXPECT_EQ(d.eObjectLabel->text(), QStringLiteral("Sub-Project: part.mpr"));
    return okOrCancel(d);
  });
  TPropDlg dialog;
  ASSERT_TRUE(dialog.Execute(sub, f.project));
  EXPECT_TRUE(f.ui->shown.contains("File " + f.dir.file("sub/../own.mpr") +
                                   " is the main project that you are working on!"));
  EXPECT_EQ(sub->FileName, part);
  EXPECT_EQ(sub->GetCaption(), QStringLiteral("Sub-Project: part.mpr"));
}

// A sub-project file whose nodes would lie past the depth limit where the node lies, or that would
// bring more than a project's sub-projects may, is not taken: the message says why, and the node
// keeps the file and the nodes it had.
TEST(PropDlg, SubProjectTooDeepOrTooLargeKeepsTheFileItHad) {
  ProjectOfItsOwn f;
  const QString shallow = f.dir.file("shallow.mpr"), deep = f.dir.file("deep.mpr");
  const QString large = f.dir.file("large.mpr");
  TTreeNodes shallowTree, deepTree;
  ASSERT_TRUE(TProjectNode::Create(shallowTree)->SaveToFile(shallow));
  TProjectNode* deepProject = TProjectNode::Create(deepTree);
  TTreeNodeData* n = deepProject->VideoTrack;
  while (n->GetLevel() < 10) n = n->_AddNode(QStringLiteral("F"), amLastChild, nkUserFolder);
  ASSERT_TRUE(deepProject->SaveToFile(deep));
  // A project, then zeros up to more than the bound allows the bytes of all sub-projects.
  ASSERT_TRUE(QFile::copy(shallow, large));
  ASSERT_TRUE(QFile(large).resize(kSubProjectMemory / kSubProjectByteMemory + 1));
  // At this level the shallow file's video track fits; the deep file's nodes would reach past.
  TTreeNodeData* under = f.project->VideoTrack;
  while (under->GetLevel() < kMaxNodeDepth - 10) under = f.add<TUserFolder>(nkUserFolder, under);
  auto* sub = f.add<TSubProjectNode>(nkSubProject, under, "Sub");
  sub->SetFileName(shallow);
  ASSERT_EQ(sub->GetChildCount(), 1);
  const QByteArray before = f.bytes();

  const struct Case {
    QString file, message;
  } cases[] = {
      {deep, deep + QStringLiteral(" can not be a sub-project here: Objects can not be nested "
                                   "more than 64 levels deep.")},
      {large, SubProjectLimitText(large)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    f.ui->fileNames = {c.file};
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      d.sbSubProject->click();
      EXPECT_EQ(d.eSubProjectFilename->text(), c.file);
      return okOrCancel(d);
    });
    TPropDlg dialog;
    EXPECT_FALSE(dialog.Execute(sub, f.project));
    EXPECT_TRUE(f.ui->shown.contains(c.message)) << f.ui->shown.join('|').toStdString();
    EXPECT_EQ(sub->FileName, shallow);
    EXPECT_EQ(sub->GetChildCount(), 1);
    EXPECT_EQ(f.bytes(), before);
  }
}

TEST(PropDlg, PictureClipNeedsPicturesAndARate) {
  ProjectOfItsOwn f;
  auto* clip = f.add<TClipNode>(nkClip, nullptr, "Clip");
  QDir().mkpath(f.dir.file("pictures"));
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(f.dir.file("pictures/a.bmp")));
  ASSERT_TRUE(picture.save(f.dir.file("pictures/b.bmp")));
  const QByteArray before = f.bytes();
  // No folder yet: refused; a chosen folder acts at once, and Cancel puts everything back.
  f.ui->fileNames = {f.dir.file("pictures")};
  f.onDialog<TPropDlg>([&](TPropDlg& d) {
    EXPECT_EQ(d.eClipFPS->text(), QStringLiteral("24"));
    d.bbOK->click();
    EXPECT_EQ(d.result(), 0);
    d.sbClipPathSet->click();
    EXPECT_EQ(clip->GetPictureCount(), 2);
    EXPECT_TRUE(d.MemoClip->toPlainText().startsWith("Number of picture:2"));
    d.BitBtn2->click();
    return d.result();
  });
  TPropDlg dialog;
  EXPECT_FALSE(dialog.Execute(clip, f.project));
  EXPECT_TRUE(f.ui->shown.contains("Can not find suitable bitmaps in "));
  EXPECT_EQ(clip->SourceFPS, 0);
  EXPECT_EQ(f.bytes(), before);

  // With pictures: a rate of 0 is refused, 5 is stored.
  f.ui->fileNames = {f.dir.file("pictures")};
  f.onDialog<TPropDlg>([&](TPropDlg& d) {
    d.sbClipPathSet->click();
    d.eClipFPS->clear();
    QTest::keyClicks(d.eClipFPS, "0");
    d.bbOK->click();
    EXPECT_EQ(d.result(), 0);
    d.eClipFPS->clear();
    QTest::keyClicks(d.eClipFPS, "5");
    d.cbOnionSkin->setChecked(true);
    return okOrCancel(d);
  });
  TPropDlg second;
  ASSERT_TRUE(second.Execute(clip, f.project));
  EXPECT_TRUE(f.ui->shown.contains("Number of image to display per second is too low"));
  EXPECT_EQ(clip->SourceFPS, 5);
  EXPECT_TRUE(clip->KeyedSequence);
  EXPECT_EQ(clip->GetDuration(), 0.4L);
  EXPECT_FALSE(f.ui->shown.join('|').contains("Can not show"));

  // A folder holding a picture that can not be read says so once, when it is chosen.
  QDir().mkpath(f.dir.file("mixed"));
  ASSERT_TRUE(picture.save(f.dir.file("mixed/a.bmp")));
  kvtest::writeAll(f.dir.file("mixed/b.gif"), "not a picture");
  for (bool chosen : {true, false}) {
    f.ui->shown.clear();
    f.ui->fileNames = {f.dir.file("mixed")};
    f.onDialog<TPropDlg>([&](TPropDlg& d) {
      if (chosen) d.sbClipPathSet->click();
      return okOrCancel(d);
    });
    TPropDlg dialog;
    ASSERT_TRUE(dialog.Execute(clip, f.project));
    const QStringList said = f.ui->shown.filter("Can not show");
    ASSERT_EQ(said.size(), chosen ? 1 : 0) << f.ui->shown.join('|').toStdString();
    if (chosen) {
      EXPECT_TRUE(said[0].startsWith("Can not show " + clip->PicturePath(1) + ": "));
    }
  }
}

}  // namespace
