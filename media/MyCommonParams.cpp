/*
 * Helpers that turn seconds or days into texts, clean up numbers typed by the user, look up FourCC
 * codes in a fixed table, compute padded scanline sizes with checked arithmetic, and hand pages,
 * folders and files to the desktop through ui(). The functions are mostly independent but form
 * small chains: FormatTimeMs and DurationText both reduce their input to milliseconds of the day
 * through timeOfDayMs, DecimalText uses digitsOf and DigitsToInt, OpenWebAddress checks with
 * IsWebAddress before calling ShellOpen, and TimeStampText scales DateTimeToDays. The only stored
 * state is TFileSet's pair of sets, which Add fills and Contains reads.
 */
#include "media/MyCommonParams.h"

#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <QWidget>
#include <cerrno>
#include <cmath>

#include "platform/Exceptions.h"
#include "platform/HttpGet.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// 24 x 60 x 60 x 1000 milliseconds.
constexpr int64_t kMsPerDay = 86400000;

// Milliseconds into the day of a span given in seconds (rounded to the nearest millisecond, as
// a date-time's time of day is decoded); negative and undefined spans count as 0.
int64_t timeOfDayMs(Extended seconds) {
  // NaN and the infinities are turned away before fmodl ever sees them.
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  // fmodl drops whole days first, and the final % maps a remainder that rounds up to a full day
  // (86399.9996 s gives 86400000 ms) back to 0. Example: 90061.5 s leaves 3661.5 s, which is
  // 3661500 ms.
  return Round64(fmodl(seconds, 86400.0L) * 1000.0L) % kMsPerDay;
}

}  // namespace

// ---- Texts of time

QString FormatTimeMs(Extended seconds) {
  const int64_t ms = timeOfDayMs(seconds);
  // Traced for 3723.456 s (3723456 ms): h = 1, m = 62 % 60 = 2, s = 3723 % 60 = 3, hundredths =
  // 456 / 10 = 45. Because ms stays below kMsPerDay, h never exceeds 23.
  const int32_t h = int32_t(ms / 3600000), m = int32_t(ms / 60000 % 60),
                s = int32_t(ms / 1000 % 60), hundredths = int32_t(ms % 1000 / 10);
  return QString::number(h) + QLatin1String("h:") + ZeroPad(m, 2) + QLatin1String("m:") +
         ZeroPad(s, 2) + QLatin1String("s:") + ZeroPad(hundredths, 2) + QLatin1String("ms");
}

QString DurationText(Extended days) {
  // Example: 0.0875 days is 7560 s, which is 7560000 ms, so h = 2 and m = 126 % 60 = 6, giving "2
  // hour 6 minutes".
  const int64_t ms = std::isfinite(days) ? timeOfDayMs(days * 86400.0L) : 0;
  const int64_t h = ms / 3600000, m = ms / 60000 % 60;
  if (h > 0) return QStringLiteral("%1 hour %2 minutes").arg(h).arg(m);
  // Below one hour the minute count is rounded up by adding 1: m = 2 gives "less than 3 minutes",
  // and m = 0 gives "less than 1 minute" without the plural s.
  return QStringLiteral("less than %1 minute").arg(m + 1) +
         (m > 0 ? QStringLiteral("s") : QString());
}

QString ZeroPad(int32_t value, int32_t width) {
  // The value is widened to 64 bits before it is negated, so the magnitude of INT32_MIN
  // (2147483648) still fits.
  QString digits = QString::number(int64_t(value) < 0 ? -int64_t(value) : int64_t(value));
  const QString sign = value < 0 ? QStringLiteral("-") : QString();
  // The width includes the sign, so ZeroPad(-5, 3) gives "-05". When the digits are already wider,
  // fill is negative and the text is neither padded nor cut.
  const qsizetype fill = qsizetype(width) - sign.size() - digits.size();
  if (fill > 0) digits.prepend(QString(fill, QLatin1Char('0')));
  return sign + digits;
}

QString PadText(const QString& text, int32_t width, bool padLeft) {
  // A negative width counts as 0, which gives an empty result.
  const qsizetype w = width > 0 ? width : 0;
  const QString cut = text.left(w);
  // Since the text is cut to w first, the blank count can never be negative.
  const QString blanks(w - cut.size(), QLatin1Char(' '));
  return padLeft ? blanks + cut : cut + blanks;
}

Extended DateTimeToDays(const QDateTime& when) {
  // The time of day becomes a fraction of kMsPerDay, so 12:00 adds exactly 0.5 to the day count.
  return Extended(QDate(1899, 12, 30).daysTo(when.date())) +
         Extended(when.time().msecsSinceStartOfDay()) / Extended(kMsPerDay);
}

QString TimeStampText(const QDateTime& when) {
  // One millionth of a day is 86.4 ms, so two stamps taken within that span can come out equal.
  return QString::number(Round64(DateTimeToDays(when) * 1000000.0L));
}

QString TimeStampText() {
  return TimeStampText(ui().now());
}

// ---- Number texts

QString CleanNumberText(const QString& text, int32_t maxDecimals, bool partial) {
  QString result;
  // After the point, decimals counts every further kept character, and the loop stops at the first
  // one beyond maxDecimals: "a1.2345" with maxDecimals 2 gives "1.23".
  int32_t decimals = -1;  // -1: no point seen yet
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const bool point = c == QLatin1Char('.');
    if (!point && !(c >= QLatin1Char('0') && c <= QLatin1Char('9'))) continue;
    if (decimals >= 0 && ++decimals > maxDecimals) break;
    if (point) {
      if (decimals < 0) {
        if (i == 0) result = QStringLiteral("0");
        decimals = 0;
        result += c;
      }
    } else {
      result += c;
    }
  }
  // The same test is true for an empty result, because indexOf gives -1 and -1 + 1 is 0; so a text
  // with no digits becomes "0" unless partial.
  if (!partial && result.indexOf(QLatin1Char('.')) + 1 == result.size()) result += QLatin1Char('0');
  return result;
}

namespace {
QString digitsOf(const QString& text) {
  QString d;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) d += c;
  return d;
}
}  // namespace

int32_t DigitsToInt(const QString& text) {
  const QString d = digitsOf(text);
  int64_t v = 0;
  for (QChar c : d) {
    // The value is checked after every digit, so it never grows past one digit beyond INT32_MAX
    // before the throw; leading zeros add nothing.
    v = v * 10 + (c.unicode() - '0');
    if (v > INT32_MAX)
      throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(d));
  }
  return int32_t(v);
}

QString DecimalText(const QString& text, const QLocale& locale) {
  const QString sep = locale.decimalPoint();
  // Only the first separator splits the text; any later separators are non-digits in the fraction
  // and vanish.
  qsizetype p = text.indexOf(sep);
  qsizetype sepSize = sep.size();
  // For a "." or "," locale the other mark is accepted as well: with a "," locale, "3.75" gives
  // "3,75".
  if (p < 0 && (sep == QLatin1String(".") || sep == QLatin1String(","))) {
    p = text.indexOf(sep == QLatin1String(".") ? QLatin1Char(',') : QLatin1Char('.'));
    sepSize = 1;
  }
  // Without a separator only the digits count: "1 200" gives "1200".
  if (p < 0) return QString::number(DigitsToInt(text));
  QString fraction = digitsOf(text.mid(p + sepSize));
  // "12." then gives "12" plus the separator plus "0".
  if (fraction.isEmpty()) fraction = QStringLiteral("0");
  return QString::number(DigitsToInt(text.left(p))) + sep + fraction;
}

// ---- FourCC codes and codec names

QString FourCCToText(uint32_t code) {
  // The code's lowest byte comes first, and each byte is decoded as CP1252.
  const char b[4] = {char(code), char(code >> 8), char(code >> 16), char(code >> 24)};
  return fromCp1252(b, 4);
}

namespace {
struct CodecRow {
  const char* fourcc;
  const char* description;
};
const CodecRow kCodecNames[] = {
    {"DIB ", "Uncompressed"},
    {"RGB ", "Uncompressed"},
    {"RAW ", "Uncompressed"},
    {"RL4 ", "Uncompressed"},
    {"RL8 ", "Uncompressed"},
    {"3IV0", "3IVX"},
    {"3IV1", "3IVX"},
    {"3IV2", "3IVX"},
    {"AASC", "Autodesk"},
    {"AFLI", "Autodesk"},
    {"AFLC", "Autodesk"},
    {"AP41", "AngelPotion"},
    {"ASV1", "Asus video"},
    {"ASV2", "Asus video"},
    {"CDVC", "Canopus DV"},
    {"CRAM", "Microsoft Video 1"},
    {"MSVC", "Microsoft Video 1"},
    {"CVID", "Cinepak"},
    {"CYUV", "Creative Labs"},
    {"DIV3", "DivXNetworks, Inc."},
    {"DIV4", "DivXNetworks, Inc."},
    {"DIVX", "DivXNetworks, Inc."},
    {"DX50", "DivXNetworks, Inc."},
    {"DMB1", "Matrox"},
    {"DSVD", "(Panasonic) DV codec"},
    {"DVSD", "(Panasonic) DV codec"},
    {"ELK0", "Elsa"},
    {"EQK0", "Elsa"},
    {"H260", "Intel"},
    {"H269", "Intel"},
    {"HFYU", "Lossless Huffman"},
    {"IV30", "Indeo Video 3"},
    {"IV39", "Indeo Video 3"},
    {"IV40", "Indeo Video 4"},
    {"IV49", "Indeo Video 4"},
    {"IV50", "Indeo Video 5"},
    {"M261", "Microsoft H.261"},
    {"M263", "Microsoft H.263"},
    {"MJPG", "Microsoft H.26"},
    {"MPG4", "Microsoft MPEG-4 V1"},
    {"MP41", "Microsoft MPEG-4 V1"},
    {"MP42", "Microsoft MPEG-4 V2"},
    {"MP43", "Microsoft MPEG-4 V3"},
    {"MRLE", "Microsoft RLE"},
    {"MWV1", "Aware Motion Wavelets"},
    {"TSCC", "TechSmith Codec"},
    {"VDOM", "VDOWave"},
    {"VDOW", "VDOLive"},
    {"VP30", "On2 VP3"},
    {"VP31", "On2 VP3"},
};
// The build fails if rows are added or removed without this count being changed too.
static_assert(std::size(kCodecNames) == 50);
}  // namespace

QString CodecNameOfFourCC(const QString& code) {
  // The comparison ignores case; only the matched text is shown upper-cased, while the unknown
  // branch keeps code as given.
  const QString upper = code.toUpper();
  for (const CodecRow& row : kCodecNames)
    if (upper.compare(QLatin1String(row.fourcc), Qt::CaseInsensitive) == 0)
      return QLatin1String(row.description) + QLatin1String(" (") + upper + QLatin1Char(')');
  return code.isEmpty() ? QStringLiteral("Unknown") : QStringLiteral("Unknown (%1)").arg(code);
}

// ---- Bitmaps

int32_t BytesPerScanline(int32_t pixelsPerLine, int32_t bitsPerPixel, int32_t alignment) {
  // The mask below works only for a positive power of two; any other alignment throws. Example:
  // 481 pixels at 24 bits is 11544 bits, plus 31 is 11575, masked to 11552, which is 1444 bytes.
  if (alignment <= 0 || (alignment & (alignment - 1)) != 0) throw EIntOverflow();
  const int64_t bits =
      checkedAdd<int64_t>(checkedMul<int64_t>(pixelsPerLine, bitsPerPixel), alignment - 1);
  return checkedCast<int32_t>((bits & ~int64_t(alignment - 1)) / 8);
}

// ---- Controls

void EnableControls(QWidget* parent, bool enabled) {
  if (!parent) return;
  // Each level takes its direct children only, so the recursion visits every descendant exactly
  // once.
  for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    child->setEnabled(enabled);
    EnableControls(child, enabled);
  }
}

// ---- Files and desktop

bool IsWebAddress(const QString& text) {
  return isWebAddress(QUrl(text.trimmed(), QUrl::StrictMode));
}

bool OpenWebAddress(const QString& text) {
  // ShellOpen runs only after the address test has passed.
  return IsWebAddress(text) && ShellOpen(text.trimmed());
}

bool ShellOpen(const QString& target) {
  const QString t = target.trimmed();
  const QUrl url(t, QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  // A web link also needs a host; a mailto link needs only to parse.
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
    return url.isValid() && !url.host().isEmpty() && ui().openUrl(url);
  if (scheme == QLatin1String("mailto")) return url.isValid() && ui().openUrl(url);
  // A file: URL becomes its local path, and any other text is taken as a path itself; only an
  // existing regular file passes, so a folder is refused.
  const QFileInfo file(scheme == QLatin1String("file") ? url.toLocalFile() : t);
  if (t.isEmpty() || !file.isFile()) return false;
  return ui().openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
}

QUrl MailLink(const QString& address, const QString& subject, const QStringList& body) {
  // "@" is left readable, while "?", "&" and "=" in any field are encoded. Every body line, the
  // last included, ends with %0A.
  QByteArray link = "mailto:" + QUrl::toPercentEncoding(address, "@") +
                    "?subject=" + QUrl::toPercentEncoding(subject);
  if (!body.isEmpty()) {
    link += "&body=";
    for (const QString& line : body) link += QUrl::toPercentEncoding(line) + "%0A";
  }
  return QUrl::fromEncoded(link, QUrl::StrictMode);
}

bool ExploreFolder(const QString& folder) {
  const QFileInfo dir(folder.trimmed());
  if (folder.trimmed().isEmpty() || !dir.isDir()) return false;
  if (ui().openUrl(QUrl::fromLocalFile(dir.absoluteFilePath()))) return true;
  ui().showMessage(QStringLiteral("Can not open the folder ") + dir.absoluteFilePath() +
                   QStringLiteral(": no program to show it was found."));
  return false;
}

bool SelectFolder(QString& folder, int32_t) {
  // chosen is in and out for the dialog; the helpContext argument is not used.
  QString chosen = folder.isEmpty() ? QDir::currentPath() : folder;
  if (!ui().selectFolder(QStringLiteral("Select Directory"), chosen) || chosen.isEmpty())
    return false;
  folder = chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
  return true;
}

bool IsFileInUse(const QString& fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  struct stat st;
  // Missing files, stat failures and folders all count as not in use.
  if (fileName.isEmpty() || ::stat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (!S_ISREG(st.st_mode)) return true;  // devices and pipes are never opened here
  const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  // Lacking permission for read-write access, or a read-only file system, also counts as in use.
  if (fd < 0) return true;
  // A record lock or a whole-file lock of anyone else. (We hold no record locks on media files
  // ourselves: closing this descriptor would drop them.)
  struct flock probe = {};
  // Zero l_start and l_len from the initializer make the probe cover the whole file.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  if (!locked) {
    // Taking and at once dropping an exclusive flock tests for whole-file locks; only EWOULDBLOCK
    // counts as locked, and any other error leaves the answer false.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::flock(fd, LOCK_UN);
    else
      locked = errno == EWOULDBLOCK;
  }
  ::close(fd);
  return locked;
}

namespace {

// The device and inode of the file that name leads to; false when there is none.
bool inodeOf(const QString& name, std::pair<quint64, quint64>& inode) {
  struct stat st;
  // stat follows symbolic links, so the identity is that of the target.
  if (name.isEmpty() || ::stat(QFile::encodeName(name).constData(), &st) != 0) return false;
  inode = {quint64(st.st_dev), quint64(st.st_ino)};
  return true;
}

}  // namespace

void TFileSet::Add(const QString& name) {
  if (name.isEmpty()) return;
  // canonicalFilePath is empty for a missing file, so a missing file adds no path; the path and
  // the inode are added independently.
  if (const QString path = QFileInfo(name).canonicalFilePath(); !path.isEmpty()) paths_ << path;
  if (std::pair<quint64, quint64> inode; inodeOf(name, inode)) inodes_ << inode;
}

bool TFileSet::Contains(const QString& name) const {
  if (name.isEmpty()) return false;
  if (const QString path = QFileInfo(name).canonicalFilePath();
      !path.isEmpty() && paths_.contains(path))
    return true;
  // The inode test catches hard links, whose canonical paths differ.
  std::pair<quint64, quint64> inode;
  return inodeOf(name, inode) && inodes_.contains(inode);
}

QString NormalizePath(const QString& path) {
  QString result;
  bool previousSeparator = false;
  // Example: " a\\\\b//c " gives "a/b/c/".
  for (QChar c : path.trimmed()) {
    const bool separator = c == QLatin1Char('/') || c == QLatin1Char('\\');
    if (!separator)
      result += c;
    else if (!previousSeparator)
      result += QLatin1Char('/');
    previousSeparator = separator;
  }
  if (!result.isEmpty() && !result.endsWith(QLatin1Char('/'))) result += QLatin1Char('/');
  return result;
}

QString ChangeExtension(const QString& fileName, const QString& newExt) {
  // Only a dot after the last separator starts an extension: "dir.v2/movie" with "avi" gives
  // "dir.v2/movie.avi", and "clip.tar.gz" gives "clip.tar.avi".
  const qsizetype lastSeparator =
      std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString base = dot > lastSeparator ? fileName.left(dot) : fileName;
  return base + QLatin1Char('.') + newExt;
}

bool DeleteToRecycleBin(const QString& fileName) {
  const QFileInfo file(fileName);
  if (fileName.isEmpty() || !file.exists() || file.isDir()) return false;
  // The trash lives in the user's data folder; when that folder is missing the move would fall
  // back to a trash beside the working folder, so make sure it exists first.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) return false;
  return QFile::moveToTrash(file.absoluteFilePath());
}

QString UserDataFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString ProgramDataFolder() {
  // Before a QCoreApplication exists there is no program folder, so the current folder stands in.
  const QString programDir =
      QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
  // Installed, the data has a folder of its own under share/ beside bin/; in the build folder it
  // lies beside the executable.
  const QString installed = QDir::cleanPath(programDir + QStringLiteral("/" KV_DATA_FROM_PROGRAM));
  const QString folder = QFileInfo(installed).isDir() ? installed : programDir;
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool PlayInMediaPlayer(const QString& fileName) {
  // An absolute path can never be taken for an option of the opener.
  const QString path = QFileInfo(fileName).absoluteFilePath();
  // True means the opener was started, not that anything was played.
  if (ui().startDetached(QStringLiteral("xdg-open"), {path})) return true;
  ui().showMessage(QStringLiteral("Can not open the file ") + path +
                   QStringLiteral(": no program to play it was found."));
  return false;
}

QString NewGuidText() {
  const QUuid id = QUuid::createUuid();
  // A null UUID gives an empty text.
  return id.isNull() ? QString() : id.toString(QUuid::WithBraces).toUpper();
}

}  // namespace kv
