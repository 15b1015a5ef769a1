#pragma once
// Keeps the desktop's screen saver away while the preview plays, through the session bus's
// screen-saver service where the desktop offers one; where there is none it does nothing.
// Calls are asynchronous, so a slow or absent service never holds up the window.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>

namespace kv {

class TScreenSaverBlock : public QObject {
  Q_OBJECT
 public:
  // The user's session bus.
  explicit TScreenSaverBlock(QObject* parent = nullptr);
  // Another bus (tests).
  TScreenSaverBlock(const QDBusConnection& bus, QObject* parent = nullptr);
  ~TScreenSaverBlock() override;

  // Asks the desktop to hold the screen saver off (true) or lets it go again (false).
  void SetBlocked(bool on);
  bool Wanted() const { return wanted_; }
  // True while the desktop holds the screen saver off for us.
  bool Held() const { return cookie_ != 0; }

 signals:
  // The desktop answered a request (for tests and diagnostics).
  void Answered();

 private:
  void Inhibit();
  void Release();

  QDBusConnection bus_;
  bool wanted_ = false;
  bool asking_ = false;  // an inhibit request is on its way
  uint32_t cookie_ = 0;  // the desktop's ticket for our request, 0 when none
};

}  // namespace kv
