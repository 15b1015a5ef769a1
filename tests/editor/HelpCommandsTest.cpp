// The Help menu: the help page beside the program, the mail to support with the caption as its
// subject, and the web site, which must be a web address.
#include <QCoreApplication>
#include <QUrlQuery>

#include "MainFormFixture.h"
#include "media/MyRegistry.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

// The scripted UI collects each URL the command asks to open, so exactly one entry is expected.
// Its local path must be help/default.htm under the program's own folder. The page is then read
// from disk and checked for its title and the timeline topics. An empty shown list means no error
// message was raised along the way.
TEST_F(MainFormTest, HelpContentsOpensTheHelpPageBesideTheProgram) {
  action("Contents1")->trigger();
  ASSERT_EQ(ui->openedUrls.size(), 1);
  const QString page = ui->openedUrls[0].toLocalFile();
  EXPECT_EQ(page, QCoreApplication::applicationDirPath() + QStringLiteral("/help/default.htm"));
  const QByteArray text = kvtest::readAll(page);
  EXPECT_TRUE(text.contains("<title>Kinovanta help</title>"));
  EXPECT_TRUE(ui->shown.isEmpty());
  // What a first-time user of the timeline has to find there.
  for (const char* topic :
       {"<h2>The timeline</h2>", "Moving and trimming need <kbd>Ctrl</kbd>", "stop-point band",
        "<h2>Key points: changes over time</h2>", "<b>Rubber band</b>",
        "choose the <b>Text</b> track", "press <b>Text</b>"})
    EXPECT_TRUE(text.contains(topic)) << topic;
}

TEST_F(MainFormTest, TheMailLinkKeepsEveryFieldItsOwn) {
  // caption becomes the window title; to is the expected fully decoded path of the mailto link,
  // either the default support address or the stored one unchanged.
  struct Case {
    QString caption, address;  // address: the stored support address, empty for none
    QString to;
  };
  // The second caption carries '&', 'cc=', CR LF and '#'. If the subject were pasted into the link
  // unencoded, these would make extra query items, header lines or a fragment. The third stores an
  // address with its own '?cc=' part, which must stay inside the path. Its accented caption checks
  // that the subject survives percent-encoding.
  const Case cases[] = {
      {"Kinovanta", "", "support@kinovanta.example"},
      {"Kinovanta&cc=evil@example.com&body=hi\r\nBcc: other@example.com#x", "",
       "support@kinovanta.example"},
      {"Kinovanta - d\u00e9j\u00e0 vu", "help@example.org?cc=evil@example.com",
       "help@example.org?cc=evil@example.com"},
  };
  QSettings& store = MyRegistry().settings();
  for (const Case& c : cases) {
    // The key is removed before every case so one case's address cannot carry into the next; an
    // empty address leaves it unset and the default is expected.
    store.remove(QStringLiteral("Update/SupportMail"));
    if (!c.address.isEmpty()) store.setValue(QStringLiteral("Update/SupportMail"), c.address);
    form->setWindowTitle(c.caption);
    ui->openedUrls.clear();
    action("emailme1")->trigger();
    ASSERT_EQ(ui->openedUrls.size(), 1) << c.caption.toStdString();
    const QUrl link = ui->openedUrls[0];
    EXPECT_EQ(link.scheme(), QStringLiteral("mailto"));
    // FullyDecoded compares the text a mail program would receive, not the escaped form held in
    // the URL.
    EXPECT_EQ(link.path(QUrl::FullyDecoded), c.to);
    const QUrlQuery query(link);
    // Exactly one query item, named subject, with the caption back intact and no fragment, shows
    // that nothing in the caption or the stored address escaped into a field of its own.
    ASSERT_EQ(query.queryItems().size(), 1) << link.toString().toStdString();
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded)[0].first, QStringLiteral("subject"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), c.caption);
    EXPECT_TRUE(link.fragment().isEmpty());
  }
  // Leaves the setting unset so later tests start from the default address.
  store.remove(QStringLiteral("Update/SupportMail"));
}

// A desktop with no mail program: the mail link is refused, and the user is told the address,
// as for a web site that could not be opened; the web site itself still opens.
TEST_F(MainFormTest, AMailLinkThatCannotBeOpenedNamesTheAddress) {
  // With mailto refused, the open attempt is still recorded in openedUrls, and the command must
  // follow it with a message naming the address.
  ui->refusedSchemes = QStringList{QStringLiteral("mailto")};
  QSettings& store = MyRegistry().settings();
  // nullptr stands for no stored address, so the default support address is expected in the
  // message; the second pass expects the stored one.
  for (const char* stored : {static_cast<const char*>(nullptr), "help@example.org"}) {
    store.remove(QStringLiteral("Update/SupportMail"));
    if (stored) store.setValue(QStringLiteral("Update/SupportMail"), stored);
    const QString address =
        stored ? QString::fromLatin1(stored) : QStringLiteral("support@kinovanta.example");
    ui->openedUrls.clear();
    ui->shown.clear();
    action("emailme1")->trigger();
    ASSERT_EQ(ui->openedUrls.size(), 1);
    EXPECT_EQ(ui->openedUrls[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(ui->shown, QStringList{QStringLiteral("The mail link mailto:") + address +
                                     QStringLiteral(" could not be opened.")});
  }
  // mailto is still refused here; the web site must open with no message, because the refusal
  // applies only to that scheme.
  store.remove(QStringLiteral("Update/SupportMail"));
  ui->openedUrls.clear();
  ui->shown.clear();
  action("mnWebsite")->trigger();
  EXPECT_TRUE(ui->shown.isEmpty());
  ASSERT_EQ(ui->openedUrls.size(), 1);
  EXPECT_EQ(ui->openedUrls[0].scheme(), QStringLiteral("http"));
}

TEST_F(MainFormTest, TheWebSiteMustBeAWebAddress) {
  struct Case {
    const char* stored;  // nullptr: not set
    bool opened;
  };
  // These cases accept http and https addresses with a host. They refuse a file URL, a bare path,
  // other schemes and a scheme with no host; each refusal opens nothing and shows one message.
  const Case cases[] = {
      {nullptr, true},  // the product's site
      {"https://example.org/kinovanta?from=menu", true},
      {"http://example.org", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"mailto:someone@example.org", false},
      {"javascript:alert(1)", false},
      {"https://", false},
  };
  QSettings& store = MyRegistry().settings();
  for (const Case& c : cases) {
    // Cleared per case so an unset key (nullptr) exercises the built-in site.
    store.remove(QStringLiteral("Update/Website"));
    if (c.stored) store.setValue(QStringLiteral("Update/Website"), c.stored);
    ui->openedUrls.clear();
    ui->shown.clear();
    action("mnWebsite")->trigger();
    const std::string what = c.stored ? c.stored : "default";
    EXPECT_EQ(ui->openedUrls.size(), c.opened ? 1 : 0) << what;
    EXPECT_EQ(ui->shown.size(), c.opened ? 0 : 1) << what;
    if (c.opened) {
      // startsWith covers both http and https.
      EXPECT_TRUE(ui->openedUrls[0].scheme().startsWith(QStringLiteral("http")));
    }
  }
  // With the key removed, the built-in site is expected again, compared as a whole URL rather than
  // by scheme.
  store.remove(QStringLiteral("Update/Website"));
  action("mnWebsite")->trigger();
  EXPECT_EQ(ui->openedUrls.back(), QUrl(QStringLiteral("https://www.kinovanta.example")));
}

}  // namespace
