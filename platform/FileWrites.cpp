#include "platform/FileWrites.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace kv {

namespace {

const QString kDiskFull = QStringLiteral("the disk is full");
const QString kTooLarge = QStringLiteral("the file is larger than the disk allows");

QString systemText(int errorNumber) {
  return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// "Permission denied" ends a sentence as "permission denied".
QString sentenceEnd(QString text) {
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) text[0] = text[0].toLower();
  return text;
}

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
  // Unbuffered: a write the disk takes only in part is tried again for the rest, which brings out
  // the cause; a buffered one would be flushed once and leave no cause behind.
  if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return fail(writeFailureText(*file_));
  return true;
}

bool WholeFile::write(const void* data, int64_t size) {
  if (!file_->isOpen()) return false;
  if (!writeAll(*file_, data, size)) return fail(writeFailureText(*file_));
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
