/*
 * Reads and writes the program's settings through one QSettings object in INI format, keying each
 * value as "section/ident" so that each section becomes a group. Every read goes through readText,
 * which turns what the INI file gives back into text; integers and Booleans are then parsed from
 * that text and fall back to the caller's default. Every write goes through write, which syncs at
 * once and throws ERegistryException when the store reports an error. The date-time is kept as the
 * eight little-endian bytes of a double, under a key with no section.
 */
#include "media/MyRegistry.h"

#include <QCoreApplication>
#include <QStringList>
#include <bit>
#include <cstring>

namespace kv {

namespace {

QString programDir() {
  // Without an application object there is no program path, so ProgramDir is left empty.
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() + QLatin1Char('/')
                                      : QString();
}

QString keyOf(const QString& section, const QString& ident) {
  return section + QLatin1Char('/') + ident;
}

}  // namespace

TMyRegistry::TMyRegistry()
    : ProgramDir(programDir()),
      settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Quelto"),
                                            QStringLiteral("Kinovanta"))) {}

TMyRegistry::TMyRegistry(const QString& iniFileName)
    : ProgramDir(programDir()),
      settings_(std::make_unique<QSettings>(iniFileName, QSettings::IniFormat)) {}

QString TMyRegistry::readText(const QString& key) {
  const QVariant v = settings_->value(key);
  // An unquoted text with commas comes back from an INI file as a list.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QStringLiteral(", "));
  // Any other type, including the invalid value of a missing key, gives an empty text, which the
  // number readers then fail to parse.
  if (v.typeId() == QMetaType::QString) return v.toString();
  return QString();
}

void TMyRegistry::write(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  // sync writes to the file now, so the status read next covers this write and not a later one.
  settings_->sync();
  if (settings_->status() != QSettings::NoError)
    throw ERegistryException(
        QStringLiteral("Failed to set data for '%1'").arg(key.section('/', -1)));
}

QString TMyRegistry::ReadString(const QString& section, const QString& ident, const QString& def) {
  const QString key = keyOf(section, ident);
  // A missing key gives def, but a present key gives its text even when that text is empty.
  return settings_->contains(key) ? readText(key) : def;
}

int32_t TMyRegistry::ReadInteger(const QString& section, const QString& ident, int32_t def) {
  bool ok = false;
  // The text is trimmed and read as base 10, so " 42 " gives 42, while "", "0x10" or "4.5" fail
  // and give def.
  const int32_t v = readText(keyOf(section, ident)).trimmed().toInt(&ok, 10);
  return ok ? v : def;
}

bool TMyRegistry::ReadBool(const QString& section, const QString& ident, bool def) {
  bool ok = false;
  const int32_t v = readText(keyOf(section, ident)).trimmed().toInt(&ok, 10);
  // Any parsed integer but 0 is true, so "2" gives true and "abc" gives def.
  return ok ? v != 0 : def;
}

void TMyRegistry::WriteString(const QString& section, const QString& ident, const QString& value) {
  write(keyOf(section, ident), value);
}

void TMyRegistry::WriteInteger(const QString& section, const QString& ident, int32_t value) {
  write(keyOf(section, ident), QString::number(value));
}

void TMyRegistry::WriteBool(const QString& section, const QString& ident, bool value) {
  write(keyOf(section, ident), value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMyRegistry::ReadDateTime(const QString& ident) {
  // The ident is used as the whole key, so the value sits at the top level of the file.
  if (!settings_->contains(ident))
    throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(ident));
  const QVariant v = settings_->value(ident);
  const QByteArray b = v.toByteArray();
  // Both the type and the length must match, so a value stored as text is rejected even if it is
  // eight characters long.
  if (v.typeId() != QMetaType::QByteArray || b.size() != 8)
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(ident));
  uint64_t bits = 0;
  // The bytes are assembled lowest first, as WriteDateTime stores them, so the file does not
  // depend on the host's byte order.
  for (int i = 0; i < 8; ++i) bits |= uint64_t(uint8_t(b[i])) << (8 * i);
  return std::bit_cast<double>(bits);
}

void TMyRegistry::WriteDateTime(const QString& ident, double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  QByteArray b(8, Qt::Uninitialized);
  for (int i = 0; i < 8; ++i) b[i] = char(bits >> (8 * i));
  write(ident, b);
}

TMyRegistry& MyRegistry() {
  // A function-local static is built on the first call, once even across threads, and lives until
  // the program exits.
  static TMyRegistry store;
  return store;
}

}  // namespace kv
