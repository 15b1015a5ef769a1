#include "platform/HttpGet.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace kv {

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

HttpGetResult HttpGet(const QUrl& url, const HttpGetOptions& options, QByteArray& body) {
  body.clear();
  if (!isWebAddress(url)) return HttpGetResult::BadAddress;

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  for (const auto& h : options.headers) request.setRawHeader(h.first, h.second);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(options.maxRedirects);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  HttpGetResult result = HttpGetResult::Ok;
  QEventLoop loop;
  auto stop = [&](HttpGetResult why) {
    if (result == HttpGetResult::Ok) result = why;
    reply->abort();
  };
  QObject::connect(reply.get(), &QNetworkReply::redirected, &loop, [&](const QUrl& to) {
    // A redirect may not change the scheme: no https page sends us on to plain http, and no
    // answer reaches into anything but the web.
    const QUrl next = url.resolved(to);
    if (isWebAddress(next) && next.scheme().toLower() == url.scheme().toLower())
      emit reply->redirectAllowed();
    else
      stop(HttpGetResult::Failed);
  });
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > options.maxBytes) stop(HttpGetResult::TooLarge);
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    body += reply->readAll();
    if (body.size() > options.maxBytes) stop(HttpGetResult::TooLarge);
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, [&] { stop(HttpGetResult::TimedOut); });
  timeout.start(options.timeoutMs);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  timeout.stop();

  if (result == HttpGetResult::Ok) {
    body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (body.size() > options.maxBytes)
      result = HttpGetResult::TooLarge;
    else if (status != 0 && status != 200)
      result = HttpGetResult::NotOk;
    else if (status != 200 || reply->error() != QNetworkReply::NoError)
      result = HttpGetResult::Failed;  // no answer, or one broken off
  }
  if (result != HttpGetResult::Ok) body.clear();
  return result;
}

}  // namespace kv
