/*
 * Holds the desktop screen saver off through the session bus's screen-saver service. SetBlocked
 * records the wish in wanted_ and either starts an asynchronous Inhibit call or sends UnInhibit.
 * The cookie from the reply is kept until Release hands it back, and the reply handler releases at
 * once if the wish was dropped while waiting.
 */
#include "editor/window/ScreenSaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace kv {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kApplication = QStringLiteral("Kinovanta");
const QString kReason = QStringLiteral("Playing the preview");

}  // namespace

TScreenSaverBlock::TScreenSaverBlock(QObject* parent)
    : TScreenSaverBlock(QDBusConnection::sessionBus(), parent) {}

TScreenSaverBlock::TScreenSaverBlock(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

TScreenSaverBlock::~TScreenSaverBlock() {
  wanted_ = false;
  Release();
}

void TScreenSaverBlock::SetBlocked(bool on) {
  if (wanted_ == on) return;
  wanted_ = on;
  if (on)
    Inhibit();
  else
    Release();
}

void TScreenSaverBlock::Inhibit() {
  // A pending request or a held cookie stops a second Inhibit, so repeated calls never stack two
  // inhibitions.
  if (asking_ || cookie_ != 0 || !bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  call << kApplication << kReason;
  asking_ = true;
  // The call times out after 2000 ms. The watcher is a child of this object and deletes itself
  // once its reply is handled.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    QDBusPendingReply<uint32_t> reply = *w;
    // A failed or timed-out reply leaves cookie_ at 0, so Held() stays false.
    if (!reply.isError()) cookie_ = reply.value();
    // Playback may have ended while the desktop was answering.
    if (!wanted_) Release();
    emit Answered();
  });
}

void TScreenSaverBlock::Release() {
  if (cookie_ == 0 || !bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
  call << cookie_;
  // The cookie is cleared before the send, so Held() turns false at once and a second Release does
  // nothing.
  cookie_ = 0;
  bus_.send(call);
}

}  // namespace kv
