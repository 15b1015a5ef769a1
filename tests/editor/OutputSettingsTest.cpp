// The two dialogs that edit the project's output settings (the output settings dialog and the
// project's page of the property dialog) over one table of typed sizes and rates: what each
// refuses, with the message the user sees, and what each hands to the project. The output
// settings dialog keeps a sound format its list lacks.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "EditorFixtures.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MyPropDlg.h"
#include "media/WaveFormat.h"

namespace {

using namespace kv;
using kvtest::ProjectOfItsOwn;

TEST(OutputSettings, BothDialogsCheckTypedSizesAndRatesAlike) {
  const char* const low = "Frame per second is too low";
  const char* const high = "Frame per second is too high";
  const struct {
    const char* width;
    const char* height;
    const char* fps;
    const char* settings;  // the output settings dialog's refusal; nullptr: taken
    const char* page;      // the property page's, which takes no side below 50
  } cases[] = {
      {"320", "240", "2.0", nullptr, nullptr},
      {"320", "240", "50.0", nullptr, nullptr},
      {"8192", "8192", "25", nullptr, nullptr},
      {"49", "240", "25", nullptr, "Width is too small"},
      {"320", "49", "25", nullptr, "Height is too small"},
      {"0", "240", "15", "Width is too small", "Width is too small"},
      {"8193", "240", "25", "Width is too large", "Width is too large"},
      {"99999999999", "240", "25", "Width is too large", "Width is too large"},
      {"320", "0", "15", "Height is too small", "Height is too small"},
      {"320", "9000", "15", "Height is too large", "Height is too large"},
      {"320", "240", "1.5", low, low},
      {"320", "240", "1.99", low, low},
      {"320", "240", "", low, low},
      {"320", "240", ".", low, low},
      {"320", "240", "50.01", high, high},
      {"320", "240", "50.5", high, high},
  };
  ProjectOfItsOwn f;
  for (const auto& c : cases) {
    for (const bool page : {false, true}) {
      SCOPED_TRACE(std::string(c.width) + " x " + c.height + " at " + c.fps +
                   (page ? " on the property page" : " in the output settings"));
      ASSERT_TRUE(f.project->SetFrameFormat(100, 50, 10));
      const QByteArray before = f.bytes();
      f.ui->shown.clear();
      bool stored = false;
      if (page) {
        f.onDialog<TPropDlg>([&](TPropDlg& d) {
          d.eProjWidth->setText(c.width);
          d.eProjHeight->setText(c.height);
          d.eProjFPS->setText(c.fps);
          d.bbOK->click();
          if (d.result() != mrOk) d.BitBtn2->click();
          return d.result();
        });
        TPropDlg dialog;
        stored = dialog.Execute(f.project, f.project);
      } else {
        f.onDialog<TProjPropDlg>([&](TProjPropDlg& d) {
          d.cbVideoSize->setCurrentIndex(0);
          d.cbFPSSize->setCurrentIndex(0);
          d.eProjWidth->setText(c.width);
          d.eProjHeight->setText(c.height);
          d.eProjFPS->setText(c.fps);
          d.bOK->click();
          return d.result() == mrOk ? d.result() : int(mrCancel);
        });
        TProjPropDlg dialog;
        stored = dialog.Execute(f.project);
      }
      const char* refusal = page ? c.page : c.settings;
      const QString caption = page ? "Property" : "Project output property";
      const QStringList shown = refusal ? QStringList{caption, refusal} : QStringList{caption};
      EXPECT_EQ(f.ui->shown, shown);
      EXPECT_EQ(stored, refusal == nullptr);
      if (stored) {
        EXPECT_EQ(f.project->Width, QString(c.width).toInt());
        EXPECT_EQ(f.project->Height, QString(c.height).toInt());
        EXPECT_EQ(f.project->FPS, QString(c.fps).toDouble());
      } else {
        EXPECT_EQ(f.bytes(), before);
      }
    }
  }
}

// The project's sound format comes through the output settings dialog as it was, byte for byte,
// when nothing is changed, whether the dialog's list of formats offers it or not, though the AVI
// page is chosen again; another entry chosen is still taken.
TEST(OutputSettings, OKWithoutAChangeKeepsTheProjectsSoundFormat) {
  const struct {
    int32_t rate, channels, bits;
    uint16_t extraSize;  // of the format block: 0 as a camera's file may hold it
    const char* shown;   // the format box's text
    int entries;         // in the box: the eight of uncompressed sound, and the project's own
  } cases[] = {
      {48000, 2, 16, 0, "48000, 16 bits Stereo", 9},  // a camera's
      {32000, 1, 16, 18, "32000, 16 bits Mono", 9},
      {11025, 1, 8, 18, "11025, 8  bits Mono", 9},  // a capture's
      {22050, 1, 8, 0, "22050, 8  bits Mono", 8},   // one of the list's own
  };
  const QString other = QStringLiteral("22050, 16 bits Stereo");
  ProjectOfItsOwn f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TOutputSettings settings = f.project->OutputSettings();
    settings.OutputKind = okAvi;
    settings.AudioFormatTag = 1;
    InitPcmFormat(settings.AudioFormat, c.rate, c.channels, c.bits);
    settings.AudioFormat.setCbSize(c.extraSize);
    ASSERT_TRUE(f.project->SetOutputSettings(settings));
    // The dialog as the user meets it: "AVI video" and OK clicked, then again with another
    // entry chosen.
    for (const bool choose : {false, true}) {
      f.onDialog<TProjPropDlg>([&](TProjPropDlg& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        QTest::mouseClick(d.rbAsAVI, Qt::LeftButton);
        EXPECT_EQ(d.cbAvailableAudFormat->currentText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(d.cbAvailableAudFormat->count(), c.entries);
        if (choose) d.cbAvailableAudFormat->setCurrentText(other);
        QTest::mouseClick(d.bOK, Qt::LeftButton);
        return d.result();
      });
      TProjPropDlg dialog;
      ASSERT_TRUE(dialog.Execute(f.project));
      EXPECT_EQ(f.project->AudioFormatTag, 1);
      if (choose) {
        EXPECT_EQ(PcmFormatText(f.project->AudioFormat), other);
      } else {
        EXPECT_TRUE(f.project->AudioFormat == settings.AudioFormat)
            << PcmFormatText(f.project->AudioFormat).toStdString();
      }
    }
  }
}

}  // namespace
