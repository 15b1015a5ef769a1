/*
 * Checks the settings store and the confirmation dialogs built on it, plus the read-only text
 * view. TMyRegistry reads and writes typed values in named sections of an INI file, so the tests
 * can inspect the stored text directly. The confirm helper answers ShowConfirm's modal dialog
 * through a scripted Ui handler that records what the dialog showed before it ticks the check box
 * and presses a button. A ticked check box stores the silencing and the answer under "Dialogs/" +
 * name in the default store. For that reason each test first removes both keys with forget.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "common/Fixtures.h"
#include "media/ConfirmDlg.h"
#include "media/MyRegistry.h"
#include "media/TextView.h"
#include "platform/ScriptedUi.h"

using namespace kv;

TEST(MyRegistry, RoundTripAndStoredForms) {
  kvtest::TempDir dir;
  const QString ini = dir.file("store.ini");
  {
    TMyRegistry reg(ini);
    reg.WriteString("Recents", "ProjectFile", "/home/u/my film, final.kvp");
    reg.WriteInteger("Preference", "Video Background Color", 0x00462300);
    reg.WriteInteger("Export Bitmap", "Negative", -42);
    reg.WriteBool("Export progress", "Play result", false);
    reg.WriteBool("Export Bitmap", "Open target", true);
    reg.WriteDateTime("Last update check", 45000.75);
  }
  const QString file = QString::fromUtf8(kvtest::readAll(ini));
  // 0x00462300 is stored as the decimal 4596480. Keys with spaces may be written percent-encoded,
  // so both forms are accepted.
  EXPECT_TRUE(file.contains("Video%20Background%20Color=4596480") ||
              file.contains("Video Background Color=4596480"))
      << file.toStdString();
  EXPECT_TRUE(file.contains("Play%20result=0") || file.contains("Play result=0"));

  TMyRegistry reg(ini);
  EXPECT_EQ(reg.ReadString("Recents", "ProjectFile", "x"), "/home/u/my film, final.kvp");
  EXPECT_EQ(reg.ReadString("Recents", "MovieFile", "none"), "none");
  EXPECT_EQ(reg.ReadInteger("Preference", "Video Background Color", 0), 0x00462300);
  EXPECT_EQ(reg.ReadInteger("Export Bitmap", "Negative", 0), -42);
  EXPECT_FALSE(reg.ReadBool("Export progress", "Play result", true));
  EXPECT_TRUE(reg.ReadBool("Export Bitmap", "Open target", false));
  EXPECT_TRUE(reg.ReadBool("Export progress", "Show Images", true));  // missing: default
  // Date-times are plain day numbers with a fraction, read back unchanged. They take only an
  // identifier, and the damaged file shows them stored under [General].
  EXPECT_EQ(reg.ReadDateTime("Last update check"), 45000.75);
  EXPECT_EQ(reg.ProgramDir, QCoreApplication::applicationDirPath() + "/");
  // MyRegistry() without a path uses a fixed file below XDG_CONFIG_HOME. The confirmation tests
  // change that shared store.
  EXPECT_EQ(MyRegistry().settings().fileName(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quelto/Kinovanta.ini");
}

// Reads fall back to the given default for text, empty, '$'-prefixed and missing values.
// Surrounding blanks are tolerated, and a Boolean is true for a non-zero integer.
TEST(MyRegistry, DamagedAndMissingValues) {
  kvtest::TempDir dir;
  const QString ini = dir.file("damaged.ini");
  kvtest::writeAll(ini,
                   "[General]\n"
                   "Last%20update%20check=yesterday\n"
                   "[Dialogs]\n"
                   "Seven=7\n"
                   "Word=yes\n"
                   "Empty=\n"
                   "Hex=$10\n"
                   "Spaced= 12 \n");
  TMyRegistry reg(ini);
  struct {
    const char* ident;
    int32_t asInteger;  // read with default 99
    bool asBool;        // read with default false
  } cases[] = {
      {"Seven", 7, true}, {"Word", 99, false},  {"Empty", 99, false},
      {"Hex", 99, false}, {"Spaced", 12, true}, {"Missing", 99, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(reg.ReadInteger("Dialogs", c.ident, 99), c.asInteger) << c.ident;
    EXPECT_EQ(reg.ReadBool("Dialogs", c.ident, false), c.asBool) << c.ident;
  }
  // A stored value that is not a number raises "Invalid data type". A missing value raises "Failed
  // to get data" instead of returning a default.
  try {
    reg.ReadDateTime("Last update check");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.message(), "Invalid data type for 'Last update check'");
  }
  TMyRegistry empty(dir.file("empty.ini"));
  try {
    empty.ReadDateTime("Last update check");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.message(), "Failed to get data for 'Last update check'");
  }
}

TEST(MyRegistry, RefusedWriteThrows) {
  // The path lies under /proc, where no file can be created, so the first write must throw instead
  // of failing quietly.
  TMyRegistry reg("/proc/kinovanta-cannot-write-here.ini");
  EXPECT_THROW(reg.WriteString("Main", "GUID", "{X}"), ERegistryException);
}

namespace {

// Runs ShowConfirm with a handler acting on the real dialog; returns the answer and what the
// dialog showed.
struct Shown {
  // Whether the dialog answered OK, as ShowConfirm reported it.
  bool answer = false;
  bool dialogShown = false;
  QString caption;
  QStringList lines;
  bool okVisible = false, cancelVisible = false;
  // Button and check box positions plus the dialog width, used to check the layout from the right
  // edge.
  int okLeft = 0, cancelLeft = 0, boxRight = 0, width = 0;
  // Cache keys of the two pictures: equal keys mean both labels show the same pixmap.
  qint64 pictureKey = 0, informationKey = 0;
};

enum class Press { OK, Cancel, Close };

// The scripted handler runs in place of exec on the real dialog, so the dialog's widgets are all
// built and can be inspected. The ScopedScriptedUi ends with this call, which puts the previous Ui
// back.
Shown confirm(const TDialogText& text, Press press, bool tick) {
  ScopedScriptedUi scripted;
  Shown s;
  scripted->modalHandlers.push_back([&](QDialog& dlg) {
    s.dialogShown = true;
    s.caption = dlg.windowTitle();
    auto* memo = dlg.findChild<QPlainTextEdit*>("Memo1");
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) s.lines << b.text();
    auto* ok = dlg.findChild<QPushButton*>("bOK");
    auto* cancel = dlg.findChild<QPushButton*>("bCancel");
    s.okVisible = !ok->isHidden();
    s.cancelVisible = !cancel->isHidden();
    s.okLeft = ok->x();
    s.cancelLeft = cancel->x();
    s.boxRight = dlg.findChild<QCheckBox*>("cbNoMore")->geometry().right();
    s.width = dlg.width();
    s.pictureKey = dlg.findChild<QLabel*>("Image1")->pixmap().cacheKey();
    s.informationKey = dlg.findChild<QLabel*>("Image2")->pixmap().cacheKey();
    // The check box is set before the button, so its state counts toward the answer being stored.
    dlg.findChild<QCheckBox*>("cbNoMore")->setChecked(tick);
    if (press == Press::OK) ok->click();
    if (press == Press::Cancel) cancel->click();
    if (press == Press::Close) dlg.reject();
    // Clicking OK or Cancel, or calling reject, sets the dialog's result. That result is mapped to
    // the modal result that exec would have returned.
    return dlg.result() == QDialog::Accepted ? int(mrOk) : int(mrCancel);
  });
  s.answer = ShowConfirm(text, nullptr);
  return s;
}

// Removes both the silencing flag and the stored answer, so the next call asks again.
void forget(const TDialogText& text) {
  MyRegistry().settings().remove("Dialogs/" + text.Name);
  MyRegistry().settings().remove("Dialogs/" + text.Name + "Answer");
}

}  // namespace

TEST(ConfirmDlg, QuestionAnswersOnlyOkAsTrue) {
  forget(HugeOutput);
  const Shown ok = confirm(HugeOutput, Press::OK, false);
  EXPECT_TRUE(ok.dialogShown);
  EXPECT_TRUE(ok.answer);
  EXPECT_EQ(ok.caption, "Confirmation");
  EXPECT_EQ(ok.lines, (QStringList{"Output file will be saved as uncompressed (Can be set in ",
                                   "project property). This option will produce a huge file.",
                                   "Continue exporting?"}));
  EXPECT_TRUE(ok.okVisible && ok.cancelVisible);
  // Buttons keep their places from the right edge and never cover the check box's caption.
  EXPECT_EQ(ok.width - ok.cancelLeft, 362 - 272);
  // OK sits 80 pixels left of Cancel.
  EXPECT_EQ(ok.cancelLeft - ok.okLeft, 80);
  EXPECT_LT(ok.boxRight, ok.okLeft);
  // A question shows a picture that differs from the information picture.
  EXPECT_NE(ok.pictureKey, ok.informationKey);
  EXPECT_FALSE(confirm(HugeOutput, Press::Cancel, false).answer);
  EXPECT_FALSE(confirm(HugeOutput, Press::Close, false).answer);
  // Unticked: nothing was stored, the question is asked again.
  EXPECT_TRUE(confirm(HugeOutput, Press::OK, false).dialogShown);
  EXPECT_FALSE(MyRegistry().settings().contains("Dialogs/HugeOutput"));
}

TEST(ConfirmDlg, SilencedMessagesKeepTheirAnswer) {
  struct {
    Press press;
    bool answer;
  } cases[] = {{Press::OK, true}, {Press::Cancel, false}, {Press::Close, false}};
  for (auto& c : cases) {
    forget(AutoUpdateCheck);
    EXPECT_EQ(confirm(AutoUpdateCheck, c.press, true).answer, c.answer);
    // Ticking stores the silencing whichever button closed the dialog. Later calls then skip the
    // dialog and return the answer given at that time.
    EXPECT_TRUE(MyRegistry().ReadBool("Dialogs", "AutoUpdateCheck", false));
    for (int later = 0; later < 2; ++later) {
      const Shown s = confirm(AutoUpdateCheck, Press::OK, false);
      EXPECT_FALSE(s.dialogShown);
      EXPECT_EQ(s.answer, c.answer);
    }
  }
  // A message silenced by an older store (no answer kept) answers True.
  forget(AutoUpdateCheck);
  // Only the flag is written, without the Answer key.
  MyRegistry().WriteBool("Dialogs", "AutoUpdateCheck", true);
  const Shown old = confirm(AutoUpdateCheck, Press::Cancel, false);
  EXPECT_FALSE(old.dialogShown);
  EXPECT_TRUE(old.answer);
  forget(AutoUpdateCheck);
}

TEST(ConfirmDlg, TheWholeTextShowsWithoutScrolling) {
  for (const TDialogText* text : {&AutoUpdateCheck, &HugeOutput, &NoStopPoint}) {
    forget(*text);
    TConfirmDlg dlg;
    // Setup returns true when the dialog is still to be shown, which holds here because forget
    // cleared the store.
    ASSERT_TRUE(dlg.Setup(text->Name, text->Text, text->Kind));
    dlg.show();
    // Processing events lets the shown dialog lay out its text before the scroll range and the
    // line counts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.Memo1->verticalScrollBar()->maximum(), 0) << text->Name.toStdString();
    EXPECT_LE(dlg.Memo1->geometry().bottom(), dlg.Panel1->y()) << text->Name.toStdString();
    // The button panel reaches down to the dialog's bottom edge.
    EXPECT_EQ(dlg.Panel1->geometry().bottom(), dlg.height() - 1);
    // Each line of the message keeps a line of its own: the dialog widened for it.
    for (QTextBlock b = dlg.Memo1->document()->begin(); b.isValid(); b = b.next())
      EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
    EXPECT_LT(dlg.cbNoMore->geometry().right(), dlg.bOK->x());
  }
}

TEST(ConfirmDlg, InformationAndLines) {
  forget(NoStopPoint);
  const Shown s = confirm(NoStopPoint, Press::OK, false);
  EXPECT_EQ(s.caption, "Information");
  EXPECT_TRUE(s.okVisible);
  EXPECT_FALSE(s.cancelVisible);
  // With Cancel hidden, OK takes Cancel's place, 90 pixels from the right edge.
  EXPECT_EQ(s.width - s.okLeft, 362 - 272);
  EXPECT_EQ(s.pictureKey, s.informationKey);
  EXPECT_EQ(s.lines.size(), 4);
  // The message's blank line stays as an empty line in the memo.
  EXPECT_EQ(s.lines.value(2), "");
  EXPECT_EQ(s.lines.value(3), "Dbl-click on the parent timeline to set the pegs.");

  struct {
    const char* text;
    QStringList lines;
  } texts[] = {
      {"one line", {"one line"}},
      {"ends\n", {"ends", ""}},
      {"a\n\nb", {"a", "", "b"}},
  };
  for (auto& t : texts) {
    // Splitting on newlines keeps empty lines, so a trailing newline adds one empty last line.
    const TDialogText msg = {1, "TestLines", t.text};
    forget(msg);
    EXPECT_EQ(confirm(msg, Press::OK, false).lines, t.lines) << t.text;
  }
}

TEST(TextView, AddsLines) {
  TTextView view;
  view.AddLine("first");
  view.AddLine("");
  view.AddLine("third");
  EXPECT_EQ(view.Memo1->toPlainText(), "first\n\nthird");
  EXPECT_TRUE(view.Memo1->isReadOnly());
  view.Clear();
  EXPECT_EQ(view.Memo1->toPlainText(), "");
  view.AddLine("again");
  // After Clear, the first added line fills the memo's only block rather than following an empty
  // one.
  EXPECT_EQ(view.Memo1->document()->blockCount(), 1);
}
