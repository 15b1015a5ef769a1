#include "platform/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "platform/Ui.h"

namespace kv {

namespace {

// How long a later copy keeps trying to reach the first one, which may still be starting.
constexpr int kWakeTimeoutMs = 3000;
// Longer than any line a copy sends.
constexpr qint64 kMaxLine = 1024;

QString defaultFolder() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir;
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& name, const QString& folder)
    : name_(name), folder_(folder.isEmpty() ? defaultFolder() : folder) {}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

QString TSingleInstance::LockFileName() const {
  return QDir(folder_).filePath(name_ + QStringLiteral(".lock"));
}

QString TSingleInstance::SocketName() const {
  return QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
}

bool TSingleInstance::Check() {
  QDir().mkpath(folder_);
  lock_ = std::make_unique<QLockFile>(LockFileName());
  // Held for the life of the program: never stale by age, only when its process is gone.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(100)) {
    Listen();
    return true;
  }
  lock_.reset();
  ui().showMessage(name_ + QStringLiteral(" is already running"));
  Wake();
  return false;
}

void TSingleInstance::Listen() {
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file found here was left by a copy that ended without
  // cleaning up.
  QLocalServer::removeServer(SocketName());
  if (!server_->listen(SocketName())) return;  // later copies then only find the lock
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] { Receive(s); });
      Receive(s);  // the line may have come with the connection
    }
  });
}

void TSingleInstance::Receive(QLocalSocket* socket) {
  while (socket->canReadLine())
    if (socket->readLine(kMaxLine).trimmed() == name_.toUtf8()) emit ActivateRequested();
  // A caller that talks on without ending its line is not a copy of ours.
  if (socket->bytesAvailable() > kMaxLine) socket->abort();
}

void TSingleInstance::Wake() {
  // The first copy may have taken the lock and not be listening yet: retry for a while.
  const QDeadlineTimer deadline(kWakeTimeoutMs);
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(SocketName());
    if (socket.waitForConnected(200)) {
      socket.write(name_.toUtf8() + '\n');
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      return;
    }
    QThread::msleep(50);
  }
}

}  // namespace kv
