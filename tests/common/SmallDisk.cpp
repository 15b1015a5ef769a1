/*
 * Builds the size-limited folder: the constructor tries a tmpfs mount, and run either calls the
 * work directly on it or forks a child under RLIMIT_FSIZE that sends the work's strings back
 * through a pipe.
 */
#include "common/SmallDisk.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDataStream>
#include <csignal>

namespace kvtest {

SmallDisk::SmallDisk(int64_t bytes) : bytes_(bytes) {
  // KV_TEST_NO_TMPFS tries the fallback where mounting would work.
  if (qEnvironmentVariableIsSet("KV_TEST_NO_TMPFS")) return;
  const QByteArray options = "size=" + QByteArray::number(qlonglong(bytes)) + ",mode=0700";
  // Mounting needs privilege; on failure mounted_ stays false and run uses the child process
  // instead.
  mounted_ = ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                     options.constData()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
}

namespace {

bool readExactly(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

QStringList SmallDisk::run(const std::function<QStringList()>& work) {
  if (mounted_) return work();
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {QStringLiteral("no pipe")};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(bytes_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    QByteArray bytes;
    {
      QDataStream out(&bytes, QIODevice::WriteOnly);
      out << work();
    }
    // A native-order length prefix, then the QDataStream bytes; the parent reads exactly that
    // many.
    const quint32 size = quint32(bytes.size());
    ssize_t ignored = ::write(pipeEnds[1], &size, sizeof size);
    for (qsizetype at = 0; at < bytes.size() && ignored >= 0; at += ignored)
      ignored = ::write(pipeEnds[1], bytes.constData() + at, size_t(bytes.size() - at));
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  QStringList result;
  quint32 size = 0;
  // A failed fork (child -1) skips reading, and the check after waitpid then adds a failure
  // message.
  if (child > 0 && readExactly(pipeEnds[0], reinterpret_cast<char*>(&size), sizeof size)) {
    QByteArray bytes(qsizetype(size), '\0');
    if (readExactly(pipeEnds[0], bytes.data(), size)) {
      QDataStream in(bytes);
      in >> result;
    }
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  // Any nonzero exit or abnormal end, such as a crash in the work, is reported as a string
  // appended after whatever was read.
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    result << QStringLiteral("the child process failed");
  return result;
}

}  // namespace kvtest
