#pragma once
// HttpGet: one HTTP GET into memory over QtNetwork, for small answers of a web site. Only http and
// https addresses are asked; redirects are followed within the same scheme only; only status 200
// counts; the answer is refused when it grows past a size cap, and the whole request ends at a
// time limit. The caller waits while the request runs; Qt's events other than user input go on.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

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
};

// An absolute http or https address with a host: the only kind asked.
bool isWebAddress(const QUrl& url);

// GETs url; on Ok body holds the answer, otherwise it is empty.
HttpGetResult HttpGet(const QUrl& url, const HttpGetOptions& options, QByteArray& body);

}  // namespace kv
