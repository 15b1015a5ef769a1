#pragma once
// The program's exceptions: every failure carries a message text; EAbort ends the current
// operation without one.
#include <QString>
#include <exception>
#include <string>

namespace kv {

class Exception : public std::exception {
 public:
  explicit Exception(QString message)
      : message_(std::move(message)), utf8_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  QString message_;
  std::string utf8_;
};

// Silent abort: unwinds the current operation; whoever catches it shows nothing.
class EAbort : public Exception {
 public:
  EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception(QStringLiteral("Integer overflow")) {}
};

class EConvertError : public Exception {
  using Exception::Exception;
};

// Stream failures: "Stream read error", "Invalid property value", write errors.
class EStreamError : public Exception {
  using Exception::Exception;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};

inline const QString kStreamReadError = QStringLiteral("Stream read error");
inline const QString kInvalidPropertyValue = QStringLiteral("Invalid property value");

}  // namespace kv
