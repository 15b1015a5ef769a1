#pragma once
// HttpRequest: one HTTP GET into memory over QtNetwork, for small answers of a web site. Only
// http and https addresses are asked; redirects are followed within the same scheme only, and
// only so many (a loop, or a longer chain, ends with "too many redirects"); only status 200
// counts. The answer is taken in pieces and the request ends as soon as it grows past
// a size cap (or at once when its headers announce more), so a large answer never fills the
// memory; the whole request ends at a time limit. The request runs while the caller's event
// loop goes on, user input included, and says when it is over.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace kv {

struct HttpGetOptions {
  int timeoutMs = 15000;        // for the whole request, redirects included
  qint64 maxBytes = 64 * 1024;  // the largest answer taken
  int maxRedirects = 5;
  QList<QPair<QByteArray, QByteArray>> headers;  // request headers, name and value
};

enum class HttpGetResult {
  Ok,
  BadAddress,  // not an absolute http or https address
  Failed,      // no connection, a broken transfer, a refused redirect
  NotOk,       // an answer with a status other than 200
  TooLarge,
  TimedOut,
  Aborted,  // ended by abort()
};

// An absolute http or https address with a host: the only kind asked.
bool isWebAddress(const QUrl& url);

class HttpRequest : public QObject {
  Q_OBJECT
 public:
  explicit HttpRequest(QObject* parent = nullptr);
  ~HttpRequest() override;  // a request under way is ended

  // GETs url; finished() follows once it is over (for an address that is refused, from the event
  // loop too). A request under way is ended first.
  void start(const QUrl& url, const HttpGetOptions& options);
  // Ends the request under way with Aborted.
  void abort();
  bool running() const { return reply_ != nullptr || pending_; }

  HttpGetResult result() const { return result_; }
  // The answer when the result is Ok, else empty.
  const QByteArray& body() const { return body_; }
  // Why the request failed, as the end of a sentence ("connection refused", "the site answered
  // 500 Internal Server Error"); empty for Ok.
  const QString& failureText() const { return why_; }

 signals:
  void finished();

 private:
  // Asks url, one step of the request (its first address, or where a redirect sent it).
  void send(const QUrl& url);
  // Sends the request on to where a redirect points, within the rules; false with the reason.
  bool follow(const QUrl& target);
  int status() const;  // of the reply under way
  bool isRedirect() const;
  void stop(HttpGetResult result, const QString& why);
  void readPiece();
  QString tooLargeText() const;
  void onFinished();
  void end();

  std::unique_ptr<QNetworkAccessManager> manager_;
  QNetworkReply* reply_ = nullptr;
  QTimer timeout_;
  QUrl url_;
  HttpGetOptions options_;
  HttpGetResult result_ = HttpGetResult::Ok;
  QByteArray body_;
  QString why_;
  bool pending_ = false;  // a refused address waits for the event loop to say so
  int redirects_ = 0;     // followed so far
};

}  // namespace kv
