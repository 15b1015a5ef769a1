// The frames of the project as numbered picture files, written through the main window's
// playback: each file holds its frame, skipping counts files, the slider gives the JPEG quality,
// and a file that cannot be written stops the export with a message.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "MainFormFixture.h"
#include "editor/ActionTable.h"
#include "editor/MySeqDlg.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

const TColor kColours[7] = {RGB(200, 0, 0),   RGB(0, 200, 0),   RGB(0, 0, 200), RGB(200, 200, 0),
                            RGB(0, 200, 200), RGB(200, 0, 200), RGB(90, 90, 90)};

class SeqExport : public MainFormTest {
 protected:
  // Seven clips of four frames each, every clip in a colour of its own: 28 frames.
  void colouredClips() {
    ASSERT_TRUE(form->Project->SetFrameFormat(64, 48, 16));
    for (const TColor c : kColours) addBlank(nullptr, 0.25L)->BackColor = c;
    form->RefreshControls(true);
    drain();
    ASSERT_EQ(ProjectFrameCount(*form->Project), 28);
  }
  static TColor colourOfFrame(int frame) { return kColours[frame / 4]; }

  // Export clips as bitmaps into dir/name with the dialog set by setup; the dialog's result.
  int exportFrames(const QString& name, std::function<void(TSeqDlg&)> setup) {
    int result = -1;
    ui->modalHandlers.push_back([&](QDialog& d) {
      auto* dialog = dynamic_cast<TSeqDlg*>(&d);
      EXPECT_TRUE(dialog) << d.windowTitle().toStdString();
      if (!dialog) return int(mrCancel);
      dialog->eDir->setText(dir.path());
      dialog->eFolderName->setText(name);
      dialog->cbOpenTarget->setChecked(false);
      setup(*dialog);
      dialog->bOK->click();
      progressText = dialog->lbProgress->text();
      result = dialog->result();
      return result;
    });
    EXPECT_TRUE(form->Actions->Run(QStringLiteral("ExportClipBMP")));
    return result;
  }

  QStringList filesIn(const QString& name) {
    return QDir(dir.file(name)).entryList(QDir::Files, QDir::Name);
  }

  QString progressText;
  kvtest::TempDir dir;
};

TEST(SeqNames, SixDigitsThenEightAndTheQualityOfTheSlider) {
  const struct {
    bool skipping;
    int32_t number;
    uint8_t format;
    const char* name;
  } names[] = {{false, 42, 0, "f/frame000042.jpg"},
               {false, 999999, 1, "f/frame999999.bmp"},
               {false, 1000000, 1, "f/frame01000000.bmp"},
               {true, 3, 0, "f/000003.jpg"},
               {true, 12345678, 0, "f/12345678.jpg"}};
  for (const auto& n : names)
    EXPECT_EQ(SequenceFileName(QStringLiteral("f/"), n.skipping, n.number, n.format), n.name);
  const struct { int position, quality; } qualities[] = {{1, 5}, {16, 80}, {20, 100}, {24, 100}};
  for (const auto& q : qualities) EXPECT_EQ(JpegQualityOf(q.position), q.quality) << q.position;
}

TEST_F(SeqExport, EachFileHoldsItsFrameFromTheFirstFrameOn) {
  colouredClips();
  form->Timeline->SetFramePos(9);
  ui->shown.clear();
  EXPECT_EQ(exportFrames(QStringLiteral("all"),
                         [](TSeqDlg& d) {
                           d.cbFormat->setCurrentIndex(1);  // BMP
                           d.rbFromStart->setChecked(true);
                           d.cbBack->setChecked(true);
                         }),
            int(mrOk));
  // The folder did not exist: the user was asked first.
  EXPECT_TRUE(ui->shown.contains(QStringLiteral("Folder ") + dir.file("all") +
                                 QStringLiteral("/ does not exists. Create first?")));
  const QStringList files = filesIn(QStringLiteral("all"));
  ASSERT_EQ(files.size(), 28);
  for (int n = 0; n < 28; ++n) {
    const QString file = QStringLiteral("frame%1.bmp").arg(n, 6, 10, QLatin1Char('0'));
    ASSERT_EQ(files[n], file);
    const QImage image(dir.file(QStringLiteral("all/") + file));
    ASSERT_EQ(image.size(), QSize(64, 48)) << n;
    const QRgb p = image.pixel(10, 10);
    EXPECT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), colourOfFrame(n)) << n;
  }
  EXPECT_EQ(progressText, QStringLiteral("Files Written: 28 of 28"));
  // Back where the cursor stood; the hooks are gone.
  EXPECT_EQ(form->Timeline->FramePos(), 9);
  EXPECT_FALSE(form->SequenceLink.OnFrame);
  EXPECT_FALSE(form->SequenceLink.OnPlayEnd);
}

TEST_F(SeqExport, SkippingNamesFilesByTheirCountAndStartsWhereAsked) {
  colouredClips();
  const struct {
    const char* folder;
    int skip;  // 0: every frame
    int from;  // -1: from the start
    QStringList files;
    QList<int> frames;  // the frame each file holds
  } cases[] = {
      {"skip10", 10, -1, {"000001.jpg", "000002.jpg", "000003.jpg"}, {0, 10, 20}},
      {"skip4from5",
       4,
       5,
       {"000001.jpg", "000002.jpg", "000003.jpg", "000004.jpg", "000005.jpg", "000006.jpg"},
       {5, 9, 13, 17, 21, 25}},
      {"from24",
       0,
       24,
       {"frame000024.jpg", "frame000025.jpg", "frame000026.jpg", "frame000027.jpg"},
       {24, 25, 26, 27}},
  };
  for (const auto& c : cases) {
    form->Timeline->SetFramePos(c.from < 0 ? 13 : c.from);
    exportFrames(c.folder, [&](TSeqDlg& d) {
      d.cbFormat->setCurrentIndex(0);
      d.tbCompress->setValue(20);
      (c.skip ? d.rbSkip : d.rbComplete)->setChecked(true);
      d.seSkip->setValue(c.skip ? c.skip : 10);
      (c.from < 0 ? d.rbFromStart : d.rbFromCurrent)->setChecked(true);
    });
    EXPECT_EQ(filesIn(c.folder), c.files) << c.folder;
    EXPECT_EQ(progressText, QStringLiteral("Files Written: %1 of %1").arg(c.files.size()))
        << c.folder;
    for (int i = 0; i < c.files.size() && i < c.frames.size(); ++i) {
      const QRgb p = QImage(dir.file(QString(c.folder) + "/" + c.files[i])).pixel(10, 10);
      const TColor expected = colourOfFrame(c.frames[i]);
      EXPECT_NEAR(qRed(p), GetRValue(expected), 6) << c.folder << " " << i;
      EXPECT_NEAR(qGreen(p), GetGValue(expected), 6) << c.folder << " " << i;
      EXPECT_NEAR(qBlue(p), GetBValue(expected), 6) << c.folder << " " << i;
    }
  }
  // The slider's rough end makes smaller files than its fine end.
  form->Timeline->SetFramePos(0);
  exportFrames(QStringLiteral("rough"), [](TSeqDlg& d) { d.tbCompress->setValue(1); });
  const qint64 rough = QFileInfo(dir.file("rough/frame000000.jpg")).size();
  const qint64 fine = QFileInfo(dir.file("skip10/000001.jpg")).size();
  EXPECT_GT(rough, 0);
  EXPECT_LT(rough, fine);
}

TEST_F(SeqExport, AFileThatCannotBeWrittenStopsTheExportWithAMessage) {
  colouredClips();
  // Where frame 5 should go stands a folder.
  ASSERT_TRUE(QDir().mkpath(dir.file("blocked/frame000005.bmp")));
  ui->shown.clear();
  const int result =
      exportFrames(QStringLiteral("blocked"), [](TSeqDlg& d) { d.cbFormat->setCurrentIndex(1); });
  EXPECT_NE(result, int(mrOk));
  ASSERT_EQ(ui->shown.size(), 2);  // the dialog and the message
  EXPECT_TRUE(ui->shown[1].startsWith(QStringLiteral("Fail to write ") +
                                      dir.file("blocked/frame000005.bmp")))
      << ui->shown[1].toStdString();
  EXPECT_TRUE(ui->shown[1].endsWith(QStringLiteral("5 files were written.")));
  EXPECT_EQ(filesIn(QStringLiteral("blocked")).size(), 5);
  EXPECT_FALSE(form->SequenceLink.OnFrame);
  EXPECT_FALSE(form->Playing());
}

TEST_F(SeqExport, TheFolderNameAndTheRequiredFields) {
  colouredClips();
  ui->modalHandlers.push_back([this](QDialog& d) {
    auto& s = dynamic_cast<TSeqDlg&>(d);
    // A new unique name is proposed; the folder is the user's own.
    EXPECT_FALSE(s.eFolderName->text().isEmpty());
    EXPECT_FALSE(s.eDir->text().startsWith(QCoreApplication::applicationDirPath()));
    s.eFolderName->clear();
    QTest::keyClicks(s.eFolderName, "a.b/c");
    EXPECT_EQ(s.eFolderName->text(), QStringLiteral("abc"));
    EXPECT_EQ(ui->beeps, 2);
    EXPECT_FALSE(s.seSkip->isEnabled());
    s.rbSkip->setChecked(true);
    EXPECT_TRUE(s.seSkip->isEnabled());
    s.cbFormat->setCurrentIndex(1);
    EXPECT_FALSE(s.tbCompress->isEnabled());
    s.eFolderName->setText(QStringLiteral("  "));
    s.bOK->click();
    s.eDir->setText(QStringLiteral(" "));
    s.bOK->click();
    s.bCancel->click();
    return s.result();
  });
  ui->shown.clear();
  form->Actions->Run(QStringLiteral("ExportClipBMP"));
  EXPECT_EQ(ui->shown, (QStringList{"Export as bitmap sequence", "Subdirectory name is empty",
                                    "Output location is empty"}));
}

}  // namespace
