#include "platform/FileWrites.h"

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

const QString kDiskFull = QStringLiteral("the disk is full");
const QString kTooLarge = QStringLiteral("the file is larger than the disk allows");

QString systemText(int errorNumber) {
  return QString::fromLocal8Bit(std::strerror(errorNumber));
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
      return systemText(errorNumber);
  }
}

QString writeFailureText(const QFileDevice& file) {
  // Qt keeps only the text of the system's error, and marks a full disk as a resource error.
  if (file.error() == QFileDevice::ResourceError) return kDiskFull;
  const QString text = file.errorString();
  for (int e : {ENOSPC, EDQUOT, EFBIG})
    if (text == systemText(e)) return writeFailureText(e);
  return text;
}

}  // namespace kv
