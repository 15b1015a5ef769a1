// The small windows of the Tools and Help menus: the AVI header extractor, the list of video
// decoders and the About box.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "common/Fixtures.h"
#include "common/SmallDisk.h"
#include "editor/base/EditorSettings.h"
#include "editor/dialogs/About.h"
#include "editor/dialogs/MyDecompDlg.h"
#include "editor/dialogs/MyHeaderExtDlg.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

// Builds the screenshot folder under the test build directory and creates it; mkpath also succeeds
// when it already exists, so every test that saves a grab can call this.
QString screenshotFolder() {
  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  return shots;
}

// A fixed byte pattern: i*7 alone would repeat every 256 bytes, and adding i/251 shifts it, so the
// head and the tail of a long source do not hold the same bytes.
QByteArray bytesOf(int size) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) b[i] = char((i * 7 + i / 251) & 0xFF);
  return b;
}

// What the extractor must write for a source: its head, then its tail.
QByteArray expectedExtract(const QByteArray& source) {
  // The head is at most 15000 bytes. The tail is 2000 bytes, or head-10 (never below 0) when the
  // head is shorter than 2000. Traced: size 100 gives 100+90=190; 15005 gives 15000+2000=17000,
  // the tail overlapping the head; 5 gives 5+0; 0 gives 0.
  const qsizetype head = std::min<qsizetype>(15000, source.size());
  const qsizetype tail = 2000 > head ? std::max<qsizetype>(0, head - 10) : 2000;
  return source.left(head) + source.right(tail);
}

}  // namespace

TEST(HeaderExtractor, WritesTheHeadAndTheTailOfTheSource) {
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
  const struct {
    int size;
    int extracted;
  } cases[] = {{100, 190}, {1000000, 17000}, {15005, 17000}, {5, 5}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QString source = dir.file(QStringLiteral("movie%1.avi").arg(c.size));
    const QByteArray bytes = bytesOf(c.size);
    kvtest::writeAll(source, bytes);
    THdrExtDlg dlg;
    // OK stays disabled until a source has been picked.
    EXPECT_FALSE(dlg.bkOK->isEnabled());
    // The queued name answers the file dialog that SpeedButton1Click opens. The target is then
    // expected beside it, with .avi changed to .avh.
    ui->fileNames.push_back(source);
    dlg.SpeedButton1Click();
    EXPECT_EQ(dlg.eSource->text(), source);
    const QString target = dir.file(QStringLiteral("movie%1.avh").arg(c.size));
    EXPECT_EQ(dlg.eTarget->text(), target);
    ASSERT_TRUE(dlg.bkOK->isEnabled());
    // Cleared so that only the message of this click is compared.
    ui->shown.clear();
    dlg.bkOK->click();
    EXPECT_EQ(ui->shown,
              QStringList{QStringLiteral("Header has been extracted to file ") + target});
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QByteArray written = kvtest::readAll(target);
    EXPECT_EQ(written.size(), c.extracted);
    EXPECT_EQ(written, expectedExtract(bytes));
    // Extracting must leave the source byte for byte as written.
    EXPECT_EQ(kvtest::readAll(source), bytes);
  }
  // A 100-byte source: the 100 bytes, then its last 90.
  const QByteArray small = bytesOf(100);
  EXPECT_EQ(expectedExtract(small), small + small.mid(10));
}

// An extract onto a full disk: the old extract stays byte for byte, the message names the file
// and the cause, and nothing half-written is left beside it.
TEST(HeaderExtractor, AFullDiskKeepsTheOldExtract) {
  kvtest::TempDir dir;
  // 12 KiB holds the old extract but not the 17000 bytes that a 1 MiB source yields.
  kvtest::SmallDisk disk(12 * 1024);  // the old extract and not the 17000 bytes of a new one
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  ScopedScriptedUi ui;
  const QString source = dir.file(QStringLiteral("clip.avi"));
  const QString target = disk.file(QStringLiteral("clip.avh"));
  kvtest::writeAll(source, bytesOf(1 << 20));
  kvtest::writeAll(target, "old extract");
  THdrExtDlg dlg;
  dlg.eSource->setText(source);
  dlg.eTarget->setText(target);
  // The target exists, so an overwrite question comes first; mrOk lets the write be tried.
  ui->answers = {mrOk};
  dlg.bkOKClick();
  // Entry 0 is the overwrite question and entry 1 the failure. value(1) gives an empty string
  // instead of failing when there is no second message.
  EXPECT_EQ(ui->shown.value(1), QStringLiteral("Fail to extract header from ") + source +
                                    QStringLiteral(". Fail to write ") + target +
                                    QStringLiteral(": the disk is full."));
  EXPECT_EQ(kvtest::readAll(target), QByteArray("old extract"));
  // Only the target remains on the small disk, so no temporary or partial file was left next to
  // it.
  EXPECT_EQ(QDir(disk.file(QString())).entryList(QDir::Files), QStringList{"clip.avh"});
}

TEST(HeaderExtractor, RefusalsKeepBothFiles) {
  kvtest::TempDir dir;
  ScopedScriptedUi ui;
  const QString source = dir.file(QStringLiteral("clip.avi"));
  const QString target = dir.file(QStringLiteral("clip.avh"));
  kvtest::writeAll(source, bytesOf(3000));
  kvtest::writeAll(target, "old extract");
  THdrExtDlg dlg;
  dlg.eSource->setText(source);
  dlg.eTarget->setText(target);

  // Cancelling the overwrite question leaves both files as they were.
  ui->answers = {mrCancel};
  // With mrCancel the command stops at the question and touches neither file.
  dlg.bkOKClick();
  EXPECT_EQ(ui->shown,
            QStringList{QStringLiteral("File ") + target + QStringLiteral(" exists. Overwrtie?")});
  EXPECT_EQ(kvtest::readAll(target), QByteArray("old extract"));
  EXPECT_EQ(kvtest::readAll(source), bytesOf(3000));

  // An extract never goes over its own source, however the name is written.
  for (const QString& same : {source, dir.path() + QStringLiteral("/./clip.avi")}) {
    ui->shown.clear();
    dlg.eTarget->setText(same);
    dlg.bkOKClick();
    EXPECT_EQ(ui->shown,
              QStringList{QStringLiteral("The output file must not be the file to extract.")});
    EXPECT_EQ(kvtest::readAll(source), bytesOf(3000));
  }

  // A target that cannot be made is an internal error report, which ends the command.
  dlg.eTarget->setText(dir.file(QStringLiteral("no/such/folder/clip.avh")));
  QString reported;
  // This handler runs on the modal error report and reads its message label before the command
  // aborts with EAbort.
  ui->modalHandlers.push_back([&](QDialog& d) {
    reported = d.findChild<QLabel*>(QStringLiteral("lbErrorMsg"))->text();
    return int(mrOk);
  });
  EXPECT_THROW(dlg.bkOKClick(), EAbort);
  EXPECT_EQ(reported, QStringLiteral("Can not create ") + dlg.eTarget->text());

  // Confirmed, the old extract is replaced.
  dlg.eTarget->setText(target);
  // Answering the overwrite question with mrOk replaces the old extract with the real one.
  ui->answers = {mrOk};
  dlg.bkOKClick();
  EXPECT_EQ(kvtest::readAll(target), expectedExtract(bytesOf(3000)));

  // A source that does not exist does nothing.
  ui->shown.clear();
  // A missing source shows no message at all, not even the overwrite question for the existing
  // target.
  dlg.eSource->setText(dir.file(QStringLiteral("gone.avi")));
  dlg.bkOKClick();
  EXPECT_TRUE(ui->shown.isEmpty());
}

TEST(CodecList, ShowsEveryDecoderWithItsVersionAndDriver) {
  ScopedScriptedUi ui;
  // The version's high 16 bits and low 16 bits are printed in decimal: 0x003B is 59 and 0x0025 is
  // 37.
  EXPECT_EQ(CodecVersionText(0x00010002), QStringLiteral("1.2"));
  EXPECT_EQ(CodecVersionText(0x003B0025), QStringLiteral("59.37"));

  TDecompDlg dlg;
  // Each entry holds the FourCC, name, description, version and driver. The view puts Version
  // before Descriptions, which the row checks below reflect.
  const std::vector<VideoDecoderInfo> mine = {
      {fourCCOf("MJPG"), QStringLiteral("mjpeg"), QStringLiteral("Motion JPEG"), 0x00010002,
       QStringLiteral("libavcodec")},
      {fourCCOf("AV01"), QStringLiteral("libdav1d"), QStringLiteral("dav1d AV1 decoder"),
       0x003B0025, QStringLiteral("libdav1d")},
  };
  int rows = -1;
  QStringList first, second;
  // ShowCodecs runs the dialog modally, so its rows can only be read from inside this handler.
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto* view = d.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    rows = view->topLevelItemCount();
    for (int c = 0; c < 5; ++c) {
      first << view->topLevelItem(0)->text(c);
      second << view->topLevelItem(1)->text(c);
    }
    return int(mrOk);
  });
  dlg.ShowCodecs(mine);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Available VFW video decompressor"));
  QStringList headers;
  for (int c = 0; c < dlg.ListView1->columnCount(); ++c)
    headers << dlg.ListView1->headerItem()->text(c);
  EXPECT_EQ(headers, (QStringList{"FourCC", "Name", "Version", "Descriptions", "Driver"}));
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(first, (QStringList{"MJPG", "mjpeg", "1.2", "Motion JPEG", "libavcodec"}));
  EXPECT_EQ(second, (QStringList{"AV01", "libdav1d", "59.37", "dav1d AV1 decoder", "libdav1d"}));

  // The list of this system, as the Tools menu shows it.
  dlg.Codecs = VideoCodecs::decoders();
  dlg.FillView();
  EXPECT_EQ(size_t(dlg.ListView1->topLevelItemCount()), VideoCodecs::decoders().size());
  dlg.resize(760, 420);
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, kvtest::kEventBoundMs));
  EXPECT_TRUE(dlg.grab().save(screenshotFolder() + QStringLiteral("/codec-list.png")));
}

TEST(AboutBox, ShowsTheVersionAndTheProcessorsSpeed) {
  kvtest::TempDir dir;
  // Only the first "cpu MHz" value counts, cut to whole MHz: 2394.456 gives "2394 MHz", and the
  // second processor's 800 is ignored. A file with no such line, a value that is not a number, or
  // no file at all gives empty text.
  const struct {
    const char* cpuinfo;  // nullptr: no such file
    const char* speed;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: Some CPU\ncpu MHz\t\t: 2394.456\n\nprocessor\t: 1\n"
       "cpu MHz\t\t: 800.000\n",
       "2394 MHz"},
      {"processor\t: 0\nBogoMIPS\t: 48.00\n", ""},
      {"cpu MHz : fast\n", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    const QString file = dir.file(QStringLiteral("cpuinfo"));
    // Removes the previous case's file, so the nullptr case really finds none.
    QFile::remove(file);
    if (c.cpuinfo) kvtest::writeAll(file, c.cpuinfo);
    QString text;
    GetCpuSpeedText(text, file);
    EXPECT_EQ(text, QString::fromLatin1(c.speed)) << (c.cpuinfo ? c.cpuinfo : "no file");
  }

  TAboutForm about;
  // With a missing file the label keeps only its prefix and the speed is empty.
  about.CpuInfoFile = dir.file(QStringLiteral("missing"));
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, kvtest::kEventBoundMs));
  EXPECT_EQ(about.lbVersion->text(), QStringLiteral("Version 1.63"));
  EXPECT_EQ(about.lbCPUSpeed->text(), QStringLiteral("The CPU speed is "));
  EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
  about.close();

  TAboutForm shown;
  shown.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown, kvtest::kEventBoundMs));
  // This machine's own processor, when its system tells the clock.
  const bool told = kvtest::readAll(QStringLiteral("/proc/cpuinfo")).contains("cpu MHz");
  // The speed label must carry a number with no leading zero exactly when this machine's
  // /proc/cpuinfo has a "cpu MHz" line.
  EXPECT_EQ(shown.lbCPUSpeed->text().contains(
                QRegularExpression(QStringLiteral("^The CPU speed is [1-9][0-9]* MHz$"))),
            told)
      << shown.lbCPUSpeed->text().toStdString();
  EXPECT_TRUE(shown.grab().save(screenshotFolder() + QStringLiteral("/about.png")));
}

TEST(AboutBox, LinksOpenMailAndWebAndAnyOtherClickOrKeyCloses) {
  ScopedScriptedUi ui;
  TMyRegistry& store = MyRegistry();
  // Removing the Update group makes the support mail and web site fall back to their defaults,
  // apart from the mail written next.
  store.settings().remove(QStringLiteral("Update"));
  // A hostile address cannot add a recipient: every field of the link is encoded.
  store.WriteString(kSecUpdate, QStringLiteral("SupportMail"),
                    QStringLiteral("help@kinovanta.example?cc=all@else.example"));
  TAboutForm about;
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, kvtest::kEventBoundMs));
  // The '?' and '=' inside the stored address are percent-encoded, so "cc=" stays part of the
  // address and only the added subject is a real header.
  QTest::mouseClick(about.Label12, Qt::LeftButton);
  ASSERT_EQ(ui->openedUrls.size(), 1);
  EXPECT_EQ(ui->openedUrls[0].toString(QUrl::FullyEncoded),
            QStringLiteral("mailto:help@kinovanta.example%3Fcc%3Dall@else.example"
                           "?subject=Kinovanta%201.63"));
  // Opening a link leaves the box open, unlike the clicks further down.
  EXPECT_TRUE(about.isVisible());

  QTest::mouseClick(about.Label13, Qt::LeftButton);
  ASSERT_EQ(ui->openedUrls.size(), 2);
  EXPECT_EQ(ui->openedUrls[1], QUrl(kDefaultWebsite));
  // A web site that is not on the web is not opened.
  store.WriteString(kSecUpdate, kValWebsite, QStringLiteral("file:///usr/bin/xterm"));
  // A file URL is refused, so the list of opened URLs keeps its two entries.
  about.Label13Click();
  EXPECT_EQ(ui->openedUrls.size(), 2);
  // Restores the defaults so the closing checks below do not depend on the refused site.
  store.settings().remove(QStringLiteral("Update"));

  // Clicking the version label, a plain spot of the form or any key each hides the box, so it is
  // shown again before each try.
  QTest::mouseClick(about.lbVersion, Qt::LeftButton);
  EXPECT_FALSE(about.isVisible());
  about.show();
  QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(300, 100));
  EXPECT_FALSE(about.isVisible());
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about, kvtest::kEventBoundMs));
  QTest::keyClick(&about, Qt::Key_A);
  EXPECT_FALSE(about.isVisible());
}
