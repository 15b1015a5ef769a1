#include "platform/FileWrites.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace kv {

namespace {

const QString kDiskFull = QStringLiteral("the disk is full");
const QString kTooLarge = QStringLiteral("the file is larger than the disk allows");
const QString kNothingReads = QStringLiteral("nothing reads from the pipe");

QString systemText(int errorNumber) {
  return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// "Permission denied" ends a sentence as "permission denied".
QString sentenceEnd(QString text) {
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
  return text;
}

// While it lives, a reader that leaves a pipe makes a write fail with "broken pipe" instead of
// the signal that would end the program; a signal of that kind that it caused is taken back.
class BrokenPipeAsError {
 public:
  BrokenPipeAsError() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  ~BrokenPipeAsError() {
    sigset_t pending;
    sigemptyset(&pending);
    if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  BrokenPipeAsError(const BrokenPipeAsError&) = delete;
  BrokenPipeAsError& operator=(const BrokenPipeAsError&) = delete;

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool wasPending_ = false;
};

}  // namespace

bool writeAll(QFileDevice& file, const void* data, int64_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const int64_t n = file.write(p, size);
    if (n <= 0) return false;
    p += n;
    size -= n;
  }
  return true;
}

QString writeFailureText(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EFBIG:
      return kTooLarge;
    default:
      return sentenceEnd(systemText(errorNumber));
  }
}

QString writeFailureText(const QFileDevice& file) {
  // Qt keeps only the text of the system's error, and marks a full disk as a resource error.
  if (file.error() == QFileDevice::ResourceError) return kDiskFull;
  const QString text = file.errorString();
  for (int e : {ENOSPC, EDQUOT, EFBIG})
    if (text == systemText(e)) return writeFailureText(e);
  return sentenceEnd(text);
}

WholeFile::WholeFile(const QString& fileName) {
  // A device or a pipe is written to as it is: putting a new file in its place would remove it.
  const QFileInfo existing(fileName);
  if (existing.exists() && !existing.isFile() && !existing.isDir())
    file_ = std::make_unique<QFile>(fileName);
  else
    file_ = std::make_unique<QSaveFile>(fileName);
}

bool WholeFile::openSpecial() {
  // Opened without waiting: a pipe that nothing reads would otherwise hold the open, and the
  // window with it, until something does. Such a pipe refuses at once instead.
  const QByteArray name = QFile::encodeName(file_->fileName());
  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error == ENXIO && ::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
      return fail(kNothingReads);
    return fail(writeFailureText(error));
  }
  // Once open, writes wait for the reader as usual, so that all of the bytes go through.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return fail(writeFailureText(error));
  }
  if (!static_cast<QFile*>(file_.get())
           ->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return fail(writeFailureText(*file_));
  }
  return true;
}

WholeFile::~WholeFile() {
  drop();
}

void WholeFile::drop() {
  if (!file_->isOpen()) return;
  // The new file goes when the save file is freed; it may not be closed as a plain file.
  if (auto* save = qobject_cast<QSaveFile*>(file_.get()))
    save->cancelWriting();
  else
    file_->close();
}

bool WholeFile::fail(const QString& why) {
  // The cause is kept first: dropping the new file puts a text of its own in its place.
  if (why_.isEmpty()) why_ = why.isEmpty() ? QStringLiteral("the file could not be written") : why;
  drop();
  return false;
}

bool WholeFile::open() {
  why_.clear();
  if (!qobject_cast<QSaveFile*>(file_.get())) return openSpecial();
  // Unbuffered: a write the disk takes only in part is tried again for the rest, which brings out
  // the cause; a buffered one would be flushed once and leave no cause behind.
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return fail(writeFailureText(*file_));
  return true;
}

bool WholeFile::write(const void* data, int64_t size) {
  if (!file_->isOpen()) return false;
  bool ok = false;
  if (qobject_cast<QSaveFile*>(file_.get())) {
    ok = writeAll(*file_, data, size);
  } else {
    const BrokenPipeAsError pipeGuard;
    ok = writeAll(*file_, data, size);
  }
  if (!ok) return fail(writeFailureText(*file_));
  return true;
}

bool WholeFile::commit() {
  if (!file_->isOpen()) return false;
  // A disk that puts the bytes down later may only refuse them when asked to keep them.
  if (::fsync(file_->handle()) != 0 && errno != EINVAL) return fail(writeFailureText(errno));
  auto* save = qobject_cast<QSaveFile*>(file_.get());
  if (save ? !save->commit() : (file_->close(), file_->error() != QFileDevice::NoError)) {
    why_ = writeFailureText(*file_);
    return false;
  }
  return true;
}

bool saveWholeFile(const QString& fileName, const QByteArray& bytes, QString& why) {
  WholeFile file(fileName);
  const bool ok = file.open() && file.write(bytes) && file.commit();
  why = file.why();
  return ok;
}

}  // namespace kv
