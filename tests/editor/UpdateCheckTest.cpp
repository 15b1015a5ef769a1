// The update check against a small web server of the test's own on 127.0.0.1: what is asked, what
// is shown, what is kept, and every way an answer can be of no use.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "editor/EditorSettings.h"
#include "editor/MyCheckUpdate.h"
#include "media/ConfirmDlg.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/ScriptedUi.h"

using namespace kv;

namespace {

const QString kGuid = QStringLiteral("{0A1B2C3D-0000-4000-8000-00000000ABCD}");

// Answers every request with the status and body it holds, or never answers at all.
class TinyServer : public QObject {
 public:
  QByteArray status = "200 OK";
  QByteArray body;
  QByteArray headers;   // more header lines, each ended by \r\n
  bool silent = false;  // takes the request and says nothing
  QList<QByteArray> requests;

  TinyServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] { onRead(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // The request line of the last request.
  QByteArray lastRequestLine() const {
    return requests.isEmpty() ? QByteArray() : requests.last().split('\r').first();
  }

 private:
  void onRead(QTcpSocket* s) {
    QByteArray& got = pending_[s];
    got += s->readAll();
    if (!got.contains("\r\n\r\n")) return;
    requests << got;
    pending_.remove(s);
    if (silent) return;
    s->write("HTTP/1.1 " + status +
             "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
             "\r\nConnection: close\r\n" + headers + "\r\n" + body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store().settings().clear();
    store().WriteString(kSecMain, kValGuid, kGuid);
    store().WriteString(kSecUpdate, kValWebsite, server.base());
    ui->modalHandlers.clear();
  }
  void TearDown() override { store().settings().clear(); }

  static TMyRegistry& store() { return MyRegistry(); }

  void reply(const QStringList& lines) { server.body = lines.join(QLatin1Char('\n')).toUtf8(); }
  QStringList answer(const QString& product, const QString& version) {
    return {product, version, server.base(), server.base() + QStringLiteral("/get")};
  }
  bool dateWritten() { return store().settings().contains(kValLastUpdateCheck); }
  void setLastCheck(Extended daysAgo) {
    store().WriteDateTime(kValLastUpdateCheck,
                          double(DateTimeToDays(kv::ui().now()) - daysAgo));
  }

  // Records the update window when it is shown: its caption and its notes.
  struct Seen {
    QString caption, notes;
    int count = 0;
  };
  void watchWindow(Seen& seen) {
    ui->modalHandlers.push_back([&seen](QDialog& d) {
      ++seen.count;
      seen.caption = d.windowTitle();
      seen.notes = d.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
      return int(mrCancel);
    });
  }
  // The consent question is answered (OK unless told), and the update window watched.
  void consentThenWatch(Seen& seen, int answer = mrOk) {
    ui->modalHandlers.push_back([answer](QDialog&) { return answer; });
    watchWindow(seen);
  }

  TinyServer server;
  ScopedScriptedUi ui;
};

TEST_F(UpdateCheckTest, TheSameVersionAndANewerOneByHandAndAutomatically) {
  const struct {
    bool manual;
    const char* product;
    const char* latest;
    bool shown;
    const char* caption;
  } cases[] = {
      {true, "Kinovanta", "1.63", true, "You still have the latest version"},
      {false, "Kinovanta", "1.63", false, ""},
      {true, "Kinovanta", "1.70", true, "There is a new update"},
      {false, "KINOVANTA", "1.70", true, "There is a new update"},
      // Versions compare as text: "1.100" comes before "1.63".
      {true, "kinovanta", "1.100", true, "You still have the latest version"},
      {false, "Kinovanta", "1.100", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " " + c.latest + (c.manual ? " by hand" : " automatic"));
    store().settings().remove(kValLastUpdateCheck);
    reply(answer(QString::fromLatin1(c.product), QString::fromLatin1(c.latest)));
    Seen seen;
    if (c.manual)
      watchWindow(seen);
    else
      consentThenWatch(seen);
    TCheckUpdate form;
    EXPECT_EQ(form.Check(c.manual, QStringLiteral("1.63"), QStringLiteral("Kinovanta")), c.shown);
    EXPECT_EQ(seen.count, c.shown ? 1 : 0);
    EXPECT_EQ(seen.caption, QString::fromLatin1(c.caption));
    EXPECT_EQ(form.LatestVersion, QString::fromLatin1(c.latest));
    EXPECT_TRUE(dateWritten());
    ui->modalHandlers.clear();
  }
  // What was asked: the product's page with this version and the installation's id, encoded.
  EXPECT_EQ(server.lastRequestLine(),
            "GET /Kinovanta/UpdateInfoPro.php?currentversion=1.63&id="
            "%7B0A1B2C3D-0000-4000-8000-00000000ABCD%7D HTTP/1.1");
  EXPECT_TRUE(server.requests.last().contains("\r\nAccept: text/html, */*\r\n"));
  EXPECT_TRUE(server.requests.last().contains(
      "\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"));
}

TEST_F(UpdateCheckTest, TheNotesAndAddressesOfAnAnswer) {
  QStringList lines = answer(QStringLiteral("Kinovanta"), QStringLiteral("1.70"));
  lines << QStringLiteral("Faster export.") << QString() << QStringLiteral("<b>Not bold</b>")
        << QString() << QStringLiteral("  ") << QString();
  server.body = lines.join(QStringLiteral("\r\n")).toUtf8();
  Seen seen;
  ui->modalHandlers.push_back([&seen](QDialog& d) {
    seen.notes = d.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText();
    d.findChild<QPushButton*>(QStringLiteral("SpeedButton1"))->click();
    return int(mrCancel);
  });
  TCheckUpdate form;
  EXPECT_TRUE(form.Check(true, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));
  // Empty lines between notes stay, those at the end go; markup is plain text.
  EXPECT_EQ(seen.notes, QStringLiteral("Version 1.70\n\nFaster export.\n\n<b>Not bold</b>"));
  EXPECT_EQ(store().ReadString(kSecUpdate, kValWebsite, QString()), server.base());
  EXPECT_EQ(store().ReadString(kSecUpdate, kValDownloadURL, QString()),
            server.base() + QStringLiteral("/get"));
  ASSERT_EQ(ui->openedUrls.size(), 1);
  EXPECT_EQ(ui->openedUrls[0], QUrl(server.base() + QStringLiteral("/get")));

  // Addresses that are not on the web are neither kept nor opened.
  store().settings().remove(QStringLiteral("Update/DownloadURL"));
  reply({QStringLiteral("Kinovanta"), QStringLiteral("1.70"), QStringLiteral("file:///etc/passwd"),
         QStringLiteral("javascript:alert(1)")});
  ui->openedUrls.clear();
  ui->modalHandlers.push_back([](QDialog& d) {
    d.findChild<QPushButton*>(QStringLiteral("SpeedButton1"))->click();
    return int(mrCancel);
  });
  TCheckUpdate again;
  EXPECT_TRUE(again.Check(true, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));
  EXPECT_EQ(store().ReadString(kSecUpdate, kValWebsite, QString()), server.base());
  EXPECT_FALSE(store().settings().contains(QStringLiteral("Update/DownloadURL")));
  // The button opens the product's site, the download address's default.
  ASSERT_EQ(ui->openedUrls.size(), 1);
  EXPECT_EQ(ui->openedUrls[0], QUrl(kDefaultWebsite));
  store().WriteString(kSecUpdate, kValDownloadURL, QStringLiteral("file:///etc/passwd"));
  ui->openedUrls.clear();
  again.SpeedButton1Click();
  EXPECT_TRUE(ui->openedUrls.isEmpty());
}

TEST_F(UpdateCheckTest, AnswersOfNoUseEndSilentlyAndKeepNoDate) {
  const QByteArray big(70 * 1024, 'x');
  const struct {
    const char* what;
    QByteArray status;
    QByteArray body;
    QByteArray headers;
    bool silent;
  } cases[] = {
      {"three lines", "200 OK", "Kinovanta\n1.70\nhttp://a.example\n", "", false},
      {"another product", "200 OK", "Kinovantb\n1.70\nhttp://a.example\nhttp://b.example", "",
       false},
      {"not found", "404 Not Found", "Kinovanta\n1.70\nhttp://a.example\nhttp://b.example", "",
       false},
      {"too large", "200 OK", "Kinovanta\n1.70\nhttp://a.example\nhttp://b.example\n" + big, "",
       false},
      {"sent elsewhere", "302 Found", "", "Location: file:///etc/passwd\r\n", false},
      {"never answers", "200 OK", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.status = c.status;
    server.body = c.body;
    server.headers = c.headers;
    server.silent = c.silent;
    const int asked = int(server.requests.size());
    TCheckUpdate form;
    form.TimeoutMs = 300;
    EXPECT_FALSE(form.Check(true, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));
    EXPECT_EQ(server.requests.size(), asked + 1);
    EXPECT_TRUE(ui->shown.isEmpty());
    EXPECT_FALSE(dateWritten());
    EXPECT_EQ(store().ReadString(kSecUpdate, kValWebsite, QString()), server.base());
    EXPECT_FALSE(store().settings().contains(QStringLiteral("Update/DownloadURL")));
  }
  // A site that is no web address is not asked at all.
  store().WriteString(kSecUpdate, kValWebsite, QStringLiteral("file:///tmp"));
  const int asked = int(server.requests.size());
  TCheckUpdate form;
  EXPECT_FALSE(form.Download());
  EXPECT_EQ(server.requests.size(), asked);
}

TEST_F(UpdateCheckTest, AutomaticChecksComeEveryThirtyDaysWithTheUsersConsent) {
  reply(answer(QStringLiteral("Kinovanta"), QStringLiteral("1.70")));
  const struct {
    const char* what;
    Extended daysAgo;  // -1: never checked
    bool asked;
  } cases[] = {
      {"ten days ago", 10, false},
      {"29.4 days ago", 29.4L, false},
      {"29.6 days ago", 29.6L, true},
      {"forty days ago", 40, true},
      {"never", -1, true},
      {"a clock set back", -3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.daysAgo == -1)
      store().settings().remove(kValLastUpdateCheck);
    else
      setLastCheck(c.daysAgo);
    const int before = int(server.requests.size());
    Seen seen;
    consentThenWatch(seen);
    TCheckUpdate form;
    EXPECT_EQ(form.Check(false, QStringLiteral("1.63"), QStringLiteral("Kinovanta")), c.asked);
    EXPECT_EQ(server.requests.size(), before + (c.asked ? 1 : 0));
    ui->modalHandlers.clear();
  }
  // A damaged date counts as never checked.
  store().settings().setValue(kValLastUpdateCheck, QStringLiteral("yesterday"));
  Seen seen;
  consentThenWatch(seen);
  EXPECT_TRUE(TCheckUpdate().Check(false, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));

  // No consent, no request; "no" for good switches the check off until it is switched on.
  const int before = int(server.requests.size());
  store().settings().remove(kValLastUpdateCheck);
  consentThenWatch(seen, mrCancel);
  EXPECT_FALSE(TCheckUpdate().Check(false, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));
  EXPECT_TRUE(ReadAutoUpdateCheck(store()));
  ui->modalHandlers.clear();
  ui->modalHandlers.push_back([](QDialog& d) {
    d.findChild<QCheckBox*>(QStringLiteral("cbNoMore"))->setChecked(true);
    return int(mrCancel);
  });
  EXPECT_FALSE(TCheckUpdate().Check(false, QStringLiteral("1.63"), QStringLiteral("Kinovanta")));
  EXPECT_EQ(server.requests.size(), before);
  EXPECT_FALSE(ReadAutoUpdateCheck(store()));
  EXPECT_TRUE(ConfirmSilenced(AutoUpdateCheck));
  SetAutomaticUpdateCheck(true);
  EXPECT_TRUE(ReadAutoUpdateCheck(store()));
  EXPECT_FALSE(ConfirmSilenced(AutoUpdateCheck));
}

}  // namespace
