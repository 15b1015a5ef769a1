/*
 * Checks ShowErrorReport, which shows the error form and then ends by throwing EAbort. When the
 * mail box is ticked, it also opens one mailto link built from the message and the caption lines
 * the main window supplies. The report helper installs a caption callback and a modal-dialog
 * handler on the scripted UI, makes the call, and collects what the UI recorded: beeps, shown
 * titles and opened URLs. The tests cover the plain path, the exact encoding of the link, text
 * full of URL delimiters, a failing caption callback, and the form's layout for empty, path-like
 * and very long messages.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

#include "common/Fixtures.h"
#include "media/ErrorReport.h"
#include "media/MyRegistry.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

// What one call left behind; returned and aborted tell whether ShowErrorReport came back normally
// or threw EAbort.
struct Report {
  bool aborted = false;
  bool returned = false;
  // Counts calls to the caption callback, so a test can see that the caption is only asked for
  // when mail is wanted.
  int captionQueries = 0;
  QString shownMessage;
  QList<QUrl> urls;
  int beeps = 0;
  QStringList shown;
};

// Runs ShowErrorReport through the scripted UI; the handler ticks the mail box when asked and
// presses OK. captionLines are what the main window answers.
Report report(const QString& message, bool sendMail, QStringList captionLines) {
  ScopedScriptedUi scripted;
  Report r;
  // The lambda captures r and captionLines by reference, so it must be cleared before this
  // function returns.
  SetCaptionQuery([&](QStringList& lines) {
    ++r.captionQueries;
    lines += captionLines;
  });
  // The handler runs when the form is shown modally: it records the message label, sets the mail
  // box, clicks OK and hands back the dialog's resulting modal code.
  scripted->modalHandlers.push_back([&](QDialog& dlg) {
    r.shownMessage = dlg.findChild<QLabel*>("lbErrorMsg")->text();
    dlg.findChild<QCheckBox*>("cbSendMail")->setChecked(sendMail);
    dlg.findChild<QPushButton*>("BitBtn1")->click();
    return dlg.result();
  });
  try {
    ShowErrorReport(message);
    r.returned = true;
  } catch (const EAbort&) {
    r.aborted = true;
  }
  // Clearing the callback here stops a later test from calling a lambda whose captured locals are
  // gone.
  SetCaptionQuery(nullptr);
  r.urls = scripted->openedUrls;
  r.beeps = scripted->beeps;
  r.shown = scripted->shown;
  return r;
}

// Fully decoded, so a value compares as plain text, with %20 back to a space and %0A back to a
// newline.
QString field(const QUrl& url, const char* name) {
  return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

}  // namespace

// Without mail there is one beep, the titled form, no caption query and no URL, yet the call still
// aborts.
TEST(ErrorReport, WithoutMailOnlyShowsAndAborts) {
  const Report r = report("Codec failed", false, {"Kinovanta - film.kvp"});
  EXPECT_TRUE(r.aborted);
  EXPECT_FALSE(r.returned);
  EXPECT_EQ(r.beeps, 1);
  EXPECT_EQ(r.shown, QStringList{"Error encountered"});
  EXPECT_EQ(r.shownMessage, "Codec failed");
  EXPECT_EQ(r.captionQueries, 0);
  EXPECT_TRUE(r.urls.isEmpty());
}

// The first caption line becomes the subject after "Error in ", and any further lines follow the
// message in the body, each ending in %0A; commas and colons are percent-encoded too.
TEST(ErrorReport, MailLinkCarriesSubjectAndBodyLines) {
  const Report r = report("Unknown node kind", true, {"Kinovanta - film.kvp", "extra line"});
  EXPECT_TRUE(r.aborted);
  ASSERT_EQ(r.urls.size(), 1);
  EXPECT_EQ(r.urls[0].toEncoded(),
            "mailto:support@kinovanta.example?subject=Error%20in%20Kinovanta%20-%20film.kvp"
            "&body=Dear%20author%2C%0A%0A%0AAn%20error%20has%20been%20encountered%20with%20the%20"
            "message%3AUnknown%20node%20kind%0Aextra%20line%0A");

  // With no caption lines the subject falls back to "Error report".
  const Report none = report("x", true, {});
  ASSERT_EQ(none.urls.size(), 1);
  EXPECT_EQ(field(none.urls[0], "subject"), "Error report");
}

// The message, caption and registry address all contain &, ?, #, % escapes and line breaks. The
// link must keep the address whole as its path, have no fragment, carry only subject and body, and
// decode both back to the exact text.
TEST(ErrorReport, HostileTextCannotAddHeaders) {
  const QString message = "a&cc=evil@x.org&attach=/etc/passwd?bcc=y%0Ato: z\nsecond\r\nline #1";
  const QString caption = "Film & more?subject=spoof%0D%0ABcc: w@x.org\n#";
  MyRegistry().WriteString("Update", "SupportMail", "help@kinovanta.example?bcc=evil@x.org&x=%41");
  const Report r = report(message, true, {caption});
  // Removed so later tests read the default support address again.
  MyRegistry().settings().remove("Update/SupportMail");
  ASSERT_EQ(r.urls.size(), 1);
  const QUrl& url = r.urls[0];
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(QUrl::FullyDecoded), "help@kinovanta.example?bcc=evil@x.org&x=%41");
  EXPECT_TRUE(url.fragment().isEmpty());
  QStringList keys;
  for (const auto& item : QUrlQuery(url).queryItems()) keys << item.first;
  EXPECT_EQ(keys, (QStringList{"subject", "body"}));
  EXPECT_EQ(field(url, "subject"), "Error in " + caption);
  EXPECT_EQ(field(url, "body"),
            "Dear author,\n\n\nAn error has been encountered with the message:" + message + "\n");
}

// The handler ticks the box and returns mrOk without clicking. The caption callback then throws,
// but ShowErrorReport still ends in EAbort rather than Exception and opens no URL.
TEST(ErrorReport, FailingMailStepStillAborts) {
  ScopedScriptedUi scripted;
  SetCaptionQuery([](QStringList&) { throw Exception("main window gone"); });
  scripted->modalHandlers.push_back([](QDialog& dlg) {
    dlg.findChild<QCheckBox*>("cbSendMail")->setChecked(true);
    return int(mrOk);
  });
  EXPECT_THROW(ShowErrorReport("m"), EAbort);
  SetCaptionQuery(nullptr);
  EXPECT_TRUE(scripted->openedUrls.isEmpty());
}

TEST(ErrorReport, EveryTextShowsWholeAndLongMessagesGrowTheForm) {
  TFrmExcept form;
  EXPECT_EQ(form.windowTitle(), "Error encountered");
  EXPECT_FALSE(form.cbSendMail->isChecked());
  const QString path = QStringLiteral(
      "/home/someone/Videos/a-rather-long-folder-name/holiday-in-the-mountains-2024.avi");
  const struct {
    QString message;
    const char* shot;
  } messages[] = {
      {QString(), nullptr},
      {QStringLiteral("Can not compress frame 1234 of ") + path, "error-report.png"},
      {QString("word ").repeated(200), nullptr},
  };
  // One form is reused, so each message is set on a form already laid out for the previous one,
  // and it may have to shrink or grow.
  for (const auto& m : messages) {
    form.SetMessage(m.message);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_GE(form.width(), 317);
    EXPECT_GE(form.height(), 131);
    // Each label as wide as its text, the message as tall as its lines, all inside the form.
    for (QLabel* l : {form.Label1, form.Label2})
      EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()));
    // heightForWidth is the height the wrapped text needs at the label's current width.
    EXPECT_GE(form.lbErrorMsg->height(), form.lbErrorMsg->heightForWidth(form.lbErrorMsg->width()));
    for (QWidget* w : std::initializer_list<QWidget*>{form.Label1, form.lbErrorMsg, form.BitBtn1,
                                                      form.cbSendMail})
      EXPECT_TRUE(form.rect().contains(w->geometry())) << w->objectName().toStdString();
    // The check box beside OK, whole, and below the message.
    EXPECT_GE(form.cbSendMail->width(), form.cbSendMail->sizeHint().width());
    EXPECT_LT(form.cbSendMail->geometry().right(), form.BitBtn1->geometry().left());
    EXPECT_GE(form.BitBtn1->y(), form.lbErrorMsg->geometry().bottom());
    // Only the path message saves a screenshot; the other entries pass nullptr.
    if (m.shot) {
      EXPECT_TRUE(form.grab().save(kvtest::screenshotFile(m.shot)));
    }
  }
  // At least 100 pixels beyond the 131 minimum shows that the long text made the form taller
  // rather than being cut.
  EXPECT_GT(form.height(), 131 + 100);  // the 200 words took lines of their own
}
