#pragma once
// Keeps one copy of the program running per user. The first copy holds a lock file and listens on
// a local socket of the same name. A later copy finds the lock held: it says so, tells the first
// copy over the socket to come forward, and ends. A lock left by a copy that crashed is taken over.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kv {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // folder: where the lock file and the socket live; empty for the user's runtime folder.
  explicit TSingleInstance(const QString& name, const QString& folder = QString());
  ~TSingleInstance() override;

  // True when no other copy runs: this one holds the lock from now on and listens for later
  // copies. False when another copy runs: Name + " is already running" was shown and the other
  // copy was asked to come forward; the caller ends the program.
  bool Check();

  QString LockFileName() const;
  QString SocketName() const;

 signals:
  // A later copy asked this one to come forward.
  void ActivateRequested();

 private:
  void Listen();
  void Wake();
  void Receive(QLocalSocket* socket);

  QString name_;
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace kv
