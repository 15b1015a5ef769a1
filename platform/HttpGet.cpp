#include "platform/HttpGet.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace kv {

namespace {

// The answer is read in pieces of at most this many bytes: the network layer holds no more of it
// than that before it is taken.
constexpr qint64 kPieceBytes = 16 * 1024;

const QString kSentElsewhere = QStringLiteral("the site sent the request elsewhere");
const QString kTooManyRedirects = QStringLiteral("too many redirects");

// "Connection refused" ends a sentence as "connection refused".
QString sentenceEnd(QString text) {
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
  return text;
}

}  // namespace

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

HttpRequest::HttpRequest(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    stop(HttpGetResult::TimedOut,
         QStringLiteral("no answer within %1 seconds").arg(options_.timeoutMs / 1000.0));
  });
}

HttpRequest::~HttpRequest() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    delete reply_;
  }
}

void HttpRequest::start(const QUrl& url, const HttpGetOptions& options) {
  if (running()) abort();
  url_ = url;
  options_ = options;
  result_ = HttpGetResult::Ok;
  body_.clear();
  why_.clear();
  if (!isWebAddress(url)) {
    result_ = HttpGetResult::BadAddress;
    why_ = QStringLiteral("it is not a web address");
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
      if (!pending_) return;
      pending_ = false;
      emit finished();
    });
    return;
  }
  if (!manager_) manager_ = std::make_unique<QNetworkAccessManager>();
  redirects_ = 0;
  // The whole answer that may be taken, and one piece more, in one block from the start.
  body_.reserve(qsizetype(options.maxBytes + kPieceBytes));
  send(url);
  timeout_.start(options.timeoutMs);
}

void HttpRequest::send(const QUrl& url) {
  QNetworkRequest request(url);
  for (const auto& h : options_.headers) request.setRawHeader(h.first, h.second);
  // Redirects are followed here, each as a request of its own: the network layer, following
  // them itself on our word, loses its way after the second and ends as if the site had
  // answered 100.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  reply_ = manager_->get(request);
  // Set before anything arrives: the network layer stops taking the answer from the connection
  // while this much of it waits to be read.
  reply_->setReadBufferSize(kPieceBytes);
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!isRedirect() && length.isValid() && length.toLongLong() > options_.maxBytes)
      stop(HttpGetResult::TooLarge, tooLargeText());
  });
  connect(reply_, &QNetworkReply::readyRead, this, [this] { readPiece(); });
  connect(reply_, &QNetworkReply::finished, this, [this] { onFinished(); });
}

int HttpRequest::status() const {
  return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool HttpRequest::isRedirect() const {
  const int code = status();
  return code >= 300 && code < 400;
}

bool HttpRequest::follow(const QUrl& target) {
  // A redirect may not change the scheme: no https page sends us on to plain http, and no
  // answer reaches into anything but the web.
  const QUrl next = reply_->url().resolved(target);
  if (!isWebAddress(next) || next.scheme().toLower() != url_.scheme().toLower()) {
    result_ = HttpGetResult::Failed;
    why_ = kSentElsewhere;
    return false;
  }
  // A loop, or a chain too long.
  if (++redirects_ > options_.maxRedirects) {
    result_ = HttpGetResult::Failed;
    why_ = kTooManyRedirects;
    return false;
  }
  QNetworkReply* done = reply_;
  done->disconnect(this);
  done->deleteLater();
  body_.clear();
  send(next);
  return true;
}

void HttpRequest::abort() {
  if (pending_) {
    pending_ = false;
    result_ = HttpGetResult::Aborted;
    why_ = QStringLiteral("the request was cancelled");
    emit finished();
    return;
  }
  if (reply_) stop(HttpGetResult::Aborted, QStringLiteral("the request was cancelled"));
}

void HttpRequest::stop(HttpGetResult result, const QString& why) {
  if (!reply_) return;
  if (result_ == HttpGetResult::Ok) {
    result_ = result;
    why_ = why;
  }
  // Aborting finishes the reply at once, which ends the request.
  reply_->abort();
}

void HttpRequest::readPiece() {
  if (!reply_ || result_ != HttpGetResult::Ok) return;
  // What a redirect says besides where to go is not the answer.
  if (isRedirect()) {
    reply_->skip(reply_->bytesAvailable());
    return;
  }
  while (reply_->bytesAvailable() > 0) {
    // Straight into the answer's own block, which holds one piece past the largest answer.
    const qsizetype at = body_.size();
    body_.resize(at + kPieceBytes);
    const qint64 n = reply_->read(body_.data() + at, kPieceBytes);
    body_.resize(at + qsizetype(std::max<qint64>(n, 0)));
    if (n <= 0) return;
    if (body_.size() > options_.maxBytes) {
      stop(HttpGetResult::TooLarge, tooLargeText());
      return;
    }
  }
}

QString HttpRequest::tooLargeText() const {
  return QStringLiteral("the answer is larger than %1 KB").arg(options_.maxBytes / 1024);
}

void HttpRequest::onFinished() {
  if (!reply_) return;
  if (result_ == HttpGetResult::Ok) {
    readPiece();
    const int status = this->status();
    const QUrl target = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (result_ != HttpGetResult::Ok) {
      // too large, said by readPiece
    } else if (status >= 300 && status < 400 && !target.isEmpty()) {
      if (follow(target)) return;
    } else if (status >= 300 && status < 400) {
      // A redirect that names no place to go.
      result_ = HttpGetResult::NotOk;
      why_ = kSentElsewhere;
    } else if (status != 0 && status != 200) {
      result_ = HttpGetResult::NotOk;
      const QString reason =
          reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
      why_ = QStringLiteral("the site answered %1").arg(status) +
             (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
    } else if (status != 200 || reply_->error() != QNetworkReply::NoError) {
      result_ = HttpGetResult::Failed;  // no answer, or one broken off
      why_ = sentenceEnd(reply_->errorString());
    }
  }
  end();
}

void HttpRequest::end() {
  timeout_.stop();
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  reply->deleteLater();
  if (result_ != HttpGetResult::Ok) body_.clear();
  emit finished();
}

}  // namespace kv
