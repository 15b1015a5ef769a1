// The update check against a small web server of the test's own on 127.0.0.1: what is asked, what
// is shown, what is kept, and every way an answer can be of no use.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/Fixtures.h"
#include "editor/base/EditorSettings.h"
#include "editor/dialogs/MyCheckUpdate.h"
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
  int hops = 0;         // the first address is sent on to /hop1, that to /hop2, ... up to this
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
    pending_[s] += s->readAll();
    if (!pending_[s].contains("\r\n\r\n")) return;
    const QByteArray got = pending_.take(s);
    requests << got;
    if (silent) return;
    // Which hop this is comes from the address.
    const QByteArray path = got.split(' ').value(1);
    const int hop = path.startsWith("/hop") ? path.mid(4).toInt() : 0;
    if (hop < hops)
      s->write("HTTP/1.1 302 Found\r\nLocation: /hop" + QByteArray::number(hop + 1) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else
      s->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + headers + "\r\n" +
               body);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

// The address of a port on this machine where nothing listens.
QString closedPortAddress() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// A web server on a thread of its own that answers every request with a body it makes as it goes
// and sends as fast as it is taken, so that the server holds none of it: bytes of 'x' in chunks,
// with a length, without a length (ended by closing), or one byte a second.
class StreamingServer {
 public:
  enum Mode { Chunked, WithLength, WithoutLength, Drip };

  StreamingServer(Mode mode, int64_t bytes) : mode_(mode), bytes_(bytes) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~StreamingServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  int64_t sent() const { return sent_; }

 private:
  bool waitFor(int fd, short events) {
    while (!stop_) {
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 || (p.revents & events);
      if (r < 0) return false;
    }
    return false;
  }
  bool send(int fd, const char* data, size_t size) {
    while (size > 0) {
      if (!waitFor(fd, POLLOUT)) return false;
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= size_t(n);
      sent_ += n;
    }
    return true;
  }
  void answer(int fd) {
    QByteArray request;
    char buf[1024];
    while (!request.contains("\r\n\r\n")) {
      if (!waitFor(fd, POLLIN)) return;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, n);
    }
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    if (mode_ == Chunked) head += "Transfer-Encoding: chunked\r\n";
    if (mode_ == WithLength || mode_ == Drip)
      head += "Content-Length: " + QByteArray::number(qlonglong(bytes_)) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send(fd, head.constData(), size_t(head.size()))) return;
    const std::vector<char> piece(16 * 1024, 'x');
    const QByteArray chunkHead = QByteArray::number(qlonglong(piece.size()), 16) + "\r\n";
    for (int64_t left = bytes_; left > 0 && !stop_;) {
      if (mode_ == Drip) {
        if (!send(fd, "x", 1)) return;
        --left;
        for (int i = 0; i < 20 && !stop_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (mode_ == Chunked && !send(fd, chunkHead.constData(), size_t(chunkHead.size()))) return;
      if (!send(fd, piece.data(), piece.size())) return;
      if (mode_ == Chunked && !send(fd, "\r\n", 2)) return;
      left -= int64_t(piece.size());
    }
    if (mode_ == Chunked) send(fd, "0\r\n\r\n", 5);
  }
  void run() {
    while (!stop_) {
      if (!waitFor(fd_, POLLIN)) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      answer(client);
      ::close(client);
    }
  }

  Mode mode_;
  int64_t bytes_;
  int fd_ = -1;
  quint16 port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> sent_{0};
  std::thread thread_;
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
    store().WriteDateTime(kValLastUpdateCheck, double(DateTimeToDays(kv::ui().now()) - daysAgo));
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

  // Runs a check to its end, as the main window does; true when the window was shown.
  static bool check(TCheckUpdate& form, bool manual) {
    if (!form.Check(manual, QStringLiteral("1.63"), QStringLiteral("Kinovanta"))) return false;
    bool over = false;
    QObject::connect(&form, &TCheckUpdate::Finished, [&over] { over = true; });
    EXPECT_TRUE(kvtest::waitUntil([&] { return over; }));
    EXPECT_FALSE(form.Running());
    return form.Shown;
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
    EXPECT_EQ(check(form, c.manual), c.shown);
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
  EXPECT_TRUE(check(form, true));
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
  EXPECT_TRUE(check(again, true));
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

// Answers of no use: a check by hand says that the site cannot be reached and why, an automatic
// one says nothing; neither keeps a date or an address.
TEST_F(UpdateCheckTest, AnswersOfNoUseAreToldByHandAndSilentAutomatically) {
  const QByteArray big(70 * 1024, 'x');
  const struct {
    const char* what;
    QByteArray status;
    QByteArray body;
    QByteArray headers;
    bool silent;
    const char* why;
  } cases[] = {
      {"three lines", "200 OK", "Kinovanta\n1.70\nhttp://a.example\n", "", false,
       "its answer is no update note of Kinovanta"},
      {"another product", "200 OK", "Kinovantb\n1.70\nhttp://a.example\nhttp://b.example", "",
       false, "its answer is no update note of Kinovanta"},
      {"not found", "404 Not Found", "Kinovanta\n1.70\nhttp://a.example\nhttp://b.example", "",
       false, "the site answered 404 Not Found"},
      {"a failure of the site", "500 Internal Server Error", "", "", false,
       "the site answered 500 Internal Server Error"},
      {"too large", "200 OK", "Kinovanta\n1.70\nhttp://a.example\nhttp://b.example\n" + big, "",
       false, "the answer is larger than 64 KB"},
      {"sent elsewhere", "302 Found", "", "Location: file:///etc/passwd\r\n", false,
       "the site sent the request elsewhere"},
      {"never answers", "200 OK", "", "", true, "no answer within 0.3 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.status = c.status;
    server.body = c.body;
    server.headers = c.headers;
    server.silent = c.silent;
    for (bool manual : {true, false}) {
      SCOPED_TRACE(manual ? "by hand" : "automatic");
      const int asked = int(server.requests.size());
      ui->shown.clear();
      if (!manual) ui->modalHandlers.push_back([](QDialog&) { return int(mrOk); });  // consent
      TCheckUpdate form;
      // Only a site that never answers meets the time limit: the others keep the usual one, so
      // that a slow machine still sees their own answers end the check.
      if (c.silent) form.TimeoutMs = 300;
      EXPECT_FALSE(check(form, manual));
      EXPECT_EQ(server.requests.size(), asked + 1);
      const QStringList said{QStringLiteral("Can not reach ") + server.base() + ": " + c.why};
      EXPECT_EQ(ui->shown.mid(manual ? 0 : 1), manual ? said : QStringList())
          << ui->shown.join('|').toStdString();
      EXPECT_FALSE(dateWritten());
      EXPECT_EQ(store().ReadString(kSecUpdate, kValWebsite, QString()), server.base());
      EXPECT_FALSE(store().settings().contains(QStringLiteral("Update/DownloadURL")));
      ui->modalHandlers.clear();
    }
  }
  // A site where nothing listens.
  const QString closed = closedPortAddress();
  store().WriteString(kSecUpdate, kValWebsite, closed);
  ui->shown.clear();
  TCheckUpdate form;
  EXPECT_FALSE(check(form, true));
  EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Can not reach ") + closed +
                                   QStringLiteral(": connection refused")});
  // A site that is no web address is not asked at all.
  store().WriteString(kSecUpdate, kValWebsite, QStringLiteral("file:///tmp"));
  const int asked = int(server.requests.size());
  TCheckUpdate none;
  EXPECT_FALSE(none.Download());
  EXPECT_EQ(server.requests.size(), asked);
}

// Redirects are followed up to five: a loop, or a longer chain, ends a check by hand with "too
// many redirects" and an automatic one silently; a chain of five is followed to its answer.
TEST_F(UpdateCheckTest, ARedirectLoopOrALongChainIsToldAsTooManyRedirects) {
  const struct {
    const char* what;
    QByteArray status, headers;
    int hops;
  } cases[] = {
      {"a loop", "302 Found", "Location: /loop\r\n", 0},
      {"a loop through the first address", "301 Moved Permanently",
       "Location: /Kinovanta/UpdateInfoPro.php?currentversion=1.63&id=" + kGuid.toLatin1() + "\r\n",
       0},
      {"six hops", "200 OK", "", 6},
      {"five hops", "200 OK", "", 5},
  };
  const auto asked = [this](int from, const QByteArray& path) {
    for (int i = from; i < server.requests.size(); ++i)
      if (server.requests[i].startsWith("GET " + path + " ")) return true;
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.status = c.status;
    server.headers = c.headers;
    server.hops = c.hops;
    reply(answer(QStringLiteral("Kinovanta"), QStringLiteral("1.63")));
    const bool answered = c.hops == 5;
    for (bool manual : {true, false}) {
      SCOPED_TRACE(manual ? "by hand" : "automatic");
      store().settings().remove(kValLastUpdateCheck);
      const int before = int(server.requests.size());
      ui->shown.clear();
      if (!manual) ui->modalHandlers.push_back([](QDialog&) { return int(mrOk); });  // consent
      Seen seen;
      watchWindow(seen);
      TCheckUpdate form;
      EXPECT_EQ(check(form, manual), answered && manual);
      const QString shown = ui->shown.mid(manual ? 0 : 1).join('|');
      if (answered) {
        EXPECT_EQ(shown.toStdString(), manual ? "You still have the latest version" : "");
        EXPECT_TRUE(dateWritten());
      } else {
        EXPECT_EQ(
            shown.toStdString(),
            manual ? "Can not reach " + server.base().toStdString() + ": too many redirects" : "");
        EXPECT_FALSE(dateWritten());
      }
      // The first request and five redirects followed; a sixth never.
      EXPECT_EQ(server.requests.size(), before + 6);
      if (c.hops > 0) {
        EXPECT_TRUE(asked(before, "/hop5"));
        EXPECT_FALSE(asked(before, "/hop6"));
      }
      ui->modalHandlers.clear();
    }
  }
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
    EXPECT_EQ(check(form, false), c.asked);
    EXPECT_EQ(server.requests.size(), before + (c.asked ? 1 : 0));
    ui->modalHandlers.clear();
  }
  // A damaged date counts as never checked.
  store().settings().setValue(kValLastUpdateCheck, QStringLiteral("yesterday"));
  Seen seen;
  consentThenWatch(seen);
  TCheckUpdate damaged;
  EXPECT_TRUE(check(damaged, false));

  // No consent, no request; "no" for good switches the check off until it is switched on.
  const int before = int(server.requests.size());
  store().settings().remove(kValLastUpdateCheck);
  consentThenWatch(seen, mrCancel);
  TCheckUpdate refused;
  EXPECT_FALSE(check(refused, false));
  EXPECT_TRUE(ReadAutoUpdateCheck(store()));
  ui->modalHandlers.clear();
  ui->modalHandlers.push_back([](QDialog& d) {
    d.findChild<QCheckBox*>(QStringLiteral("cbNoMore"))->setChecked(true);
    return int(mrCancel);
  });
  TCheckUpdate refusedForGood;
  EXPECT_FALSE(check(refusedForGood, false));
  EXPECT_EQ(server.requests.size(), before);
  EXPECT_FALSE(ReadAutoUpdateCheck(store()));
  EXPECT_TRUE(ConfirmSilenced(AutoUpdateCheck));
  SetAutomaticUpdateCheck(true);
  EXPECT_TRUE(ReadAutoUpdateCheck(store()));
  EXPECT_FALSE(ConfirmSilenced(AutoUpdateCheck));
}

// The memory a check may add while it runs: less than a MB. The sanitizers keep freed blocks
// aside for a while (and the thread sanitizer a shadow of each), so there what merely passed
// through counts as held too; still far below a reply of 10 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kMemoryBoundKiB = 4096;
#elif defined(__SANITIZE_THREAD__)
constexpr int64_t kMemoryBoundKiB = 8192;
#else
constexpr int64_t kMemoryBoundKiB = 1024;
#endif

// Replies far larger than any update note, sent as fast as they are taken, and one that drips:
// each ends the check by hand with the reason, and the process's memory grows by less than a MB
// while it runs (the reply is taken in pieces and dropped past 64 KB).
TEST_F(UpdateCheckTest, LargeRepliesAreDroppedWithoutFillingTheMemory) {
  const struct {
    const char* what;
    StreamingServer::Mode mode;
    int64_t bytes;
    const char* why;
  } cases[] = {
      {"300 MB in chunks", StreamingServer::Chunked, int64_t(300) << 20,
       "the answer is larger than 64 KB"},
      {"10 MB with its length", StreamingServer::WithLength, int64_t(10) << 20,
       "the answer is larger than 64 KB"},
      {"10 MB without a length", StreamingServer::WithoutLength, int64_t(10) << 20,
       "the answer is larger than 64 KB"},
      {"a byte a second", StreamingServer::Drip, 4000, "no answer within 2.5 seconds"},
  };
  // One check first, so that what any request sets up once is in place before measuring.
  reply(answer(QStringLiteral("Kinovanta"), QStringLiteral("1.63")));
  ui->modalHandlers.push_back([](QDialog&) { return int(mrCancel); });
  TCheckUpdate first;
  ASSERT_TRUE(check(first, true));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamingServer big(c.mode, c.bytes);
    store().WriteString(kSecUpdate, kValWebsite, big.base());
    ui->shown.clear();
    const int64_t grown = kvtest::peakGrowthKiB([&] {
      TCheckUpdate form;
      // Only the drip meets the time limit; the large replies end on their size however slowly
      // the machine takes them.
      if (c.mode == StreamingServer::Drip) form.TimeoutMs = 2500;
      EXPECT_FALSE(check(form, true));
    });
    EXPECT_EQ(ui->shown, QStringList{QStringLiteral("Can not reach ") + big.base() + ": " + c.why});
    EXPECT_LT(grown, kMemoryBoundKiB) << "KiB";
    EXPECT_LT(big.sent(), c.bytes);
    std::printf("%s: the process grew by %lld KiB, the server sent %lld bytes\n", c.what,
                static_cast<long long>(grown), static_cast<long long>(big.sent()));
  }
}

}  // namespace
