#pragma once
// The program's one settings store: an INI file under the user's config folder
// ($XDG_CONFIG_HOME/Quelto/Kinovanta.ini), one group per section. Integers are stored as decimal
// text, Booleans as "1"/"0", the one date-time (at the top level) as the 8 bytes of a double
// counting days since 30 December 1899. The store holds no defaults: each read names its own.
#include <QSettings>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"

namespace kv {

// A value the store cannot give or take: "Failed to get data for '%s'", "Invalid data type for
// '%s'", "Failed to set data for '%s'".
class ERegistryException : public Exception {
  using Exception::Exception;
};

class TMyRegistry {
 public:
  // The user's store.
  TMyRegistry();
  // A store in the given INI file (tools and tests).
  explicit TMyRegistry(const QString& iniFileName);

  // The folder of the running program with a trailing "/".
  QString ProgramDir;

  // Missing or empty values give the default; so does a number that is not a decimal integer
  // (a damaged file must not stop the program). A Boolean is true for any integer but 0.
  QString ReadString(const QString& section, const QString& ident, const QString& def);
  int32_t ReadInteger(const QString& section, const QString& ident, int32_t def);
  bool ReadBool(const QString& section, const QString& ident, bool def);
  // Each write goes to the file at once; a refused write throws ERegistryException.
  void WriteString(const QString& section, const QString& ident, const QString& value);
  void WriteInteger(const QString& section, const QString& ident, int32_t value);
  void WriteBool(const QString& section, const QString& ident, bool value);
  // A date-time value outside any section. Reading one that is missing or not in the 8-byte form
  // throws ERegistryException.
  double ReadDateTime(const QString& ident);
  void WriteDateTime(const QString& ident, double value);

  QSettings& settings() { return *settings_; }

 private:
  QString readText(const QString& key);
  void write(const QString& key, const QVariant& value);

  std::unique_ptr<QSettings> settings_;
};

// The store every part of the program uses, made on first use.
TMyRegistry& MyRegistry();

}  // namespace kv
