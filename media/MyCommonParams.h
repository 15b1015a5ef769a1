#pragma once
// Helpers shared across the program: texts of times, zero padding, number texts typed by the
// user, FourCC codes and codec names, colours as pixels, and thin wrappers over desktop and file
// operations. Desktop hand-offs go through ui(), so tests see what would have been opened.
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <utility>

#include "platform/KvTypes.h"

class QWidget;

namespace kv {

// ---- Texts of time

// Hours of the day, minutes, seconds and hundredths: 3723.456 gives "1h:02m:03s:45ms". Whole days
// are dropped; negative or undefined input counts as 0.
QString FormatTimeMs(Extended seconds);
// A rough remaining time from a span in days: "2 hour 5 minutes", "less than 3 minutes".
QString DurationText(Extended days);
// Decimal text, zero-filled (after any sign) to at least width characters.
QString ZeroPad(int32_t value, int32_t width);
inline QString ZeroPad2(uint16_t value) {
  return ZeroPad(value, 2);
}
// Text cut to width characters, then filled with blanks to width (in front when padLeft).
QString PadText(const QString& text, int32_t width, bool padLeft);
// A date-time as days since 30 December 1899, the time of day as the fraction.
Extended DateTimeToDays(const QDateTime& when);
// Round(date-time in days x 1,000,000) of now (or of when) as decimal text, for unique file names.
QString TimeStampText();
QString TimeStampText(const QDateTime& when);

// ---- Number texts

// Keeps digits and one ".", at most maxDecimals digits after it; a leading "." gets a "0" in
// front. Unless partial (text still being typed), a text ending in its point gets a "0" after it.
QString CleanNumberText(const QString& text, int32_t maxDecimals, bool partial);
// The digits of text as an integer, 0 when it has none. Throws EConvertError beyond 32 bits.
int32_t DigitsToInt(const QString& text);
// A typed decimal number rewritten with the locale's decimal separator ("," and "." both
// accepted): the integer part through DigitsToInt, the fraction's digits as typed.
QString DecimalText(const QString& text, const QLocale& locale = QLocale());

// ---- FourCC codes and codec names

inline constexpr uint32_t MakeFourCC(char c0, char c1, char c2, char c3) {
  return uint32_t(uint8_t(c0)) | (uint32_t(uint8_t(c1)) << 8) | (uint32_t(uint8_t(c2)) << 16) |
         (uint32_t(uint8_t(c3)) << 24);
}
// The code's four bytes, lowest first.
QString FourCCToText(uint32_t code);
// "Cinepak (CVID)"; "Unknown (code)" for codes not in the table, "Unknown" for an empty code.
QString CodecNameOfFourCC(const QString& code);

// ---- Bitmaps and colours

// Bytes of a row of pixelsPerLine pixels padded to alignment bits (a power of two, e.g. 32).
int32_t BytesPerScanline(int32_t pixelsPerLine, int32_t bitsPerPixel, int32_t alignment);
// The colour as a 24-bit pixel: blue, green, red.
inline void ColorToBGR(TColor color, uint8_t pixel[3]) {
  pixel[0] = GetBValue(color);
  pixel[1] = GetGValue(color);
  pixel[2] = GetRValue(color);
}

// ---- Controls

// Enables or disables every widget that parent holds, at every depth (not parent itself).
void EnableControls(QWidget* parent, bool enabled);

// ---- Files and desktop

// An absolute http or https address with a host: what the program takes from settings files and
// web replies as a web page.
bool IsWebAddress(const QString& text);
// Hands text to the desktop only when it is such an address; true when the desktop took it.
bool OpenWebAddress(const QString& text);
// Opens a web page (http, https), a mail link (mailto) or an existing local file with the
// desktop; anything else is refused. True when the desktop took it.
bool ShellOpen(const QString& target);
// A mail link with every field percent-encoded, so that no text can add a recipient, a header or
// an attachment: "mailto:" address "?subject=" subject, and "&body=" with each line of body
// ended by a line feed when body has lines.
QUrl MailLink(const QString& address, const QString& subject, const QStringList& body = {});
// Shows an existing folder in the desktop's file manager. When the desktop has nothing to show
// it with, the user is told where the folder is; false then.
bool ExploreFolder(const QString& folder);
// The folder dialog starting at folder (the current folder when empty); on OK folder becomes the
// choice with a trailing "/" and the result is true.
bool SelectFolder(QString& folder, int32_t helpContext = 0);
// False when the file does not exist; true when it cannot be opened for reading and writing or
// another process holds a lock on it.
bool IsFileInUse(const QString& fileName);
// Existing files, each known by its canonical path and by its device and inode: any name that
// leads to one of them (a symbolic link, a relative path, a hard link) is found.
class TFileSet {
 public:
  // Adds the file that name leads to; the name of no existing file adds nothing.
  void Add(const QString& name);
  // Whether name leads to one of the files.
  bool Contains(const QString& name) const;

 private:
  QSet<QString> paths_;
  QSet<std::pair<quint64, quint64>> inodes_;  // device and inode
};
// Trimmed, runs of "/" or "\" made one "/", a trailing "/" added; blank gives "".
QString NormalizePath(const QString& path);
// fileName without its extension, then "." and newExt.
QString ChangeExtension(const QString& fileName, const QString& newExt);
// Moves exactly the named file to the user's trash. False when it does not exist or could not be
// moved.
bool DeleteToRecycleBin(const QString& fileName);
// The user's own folder for the files the program makes (captures, clips), with a trailing "/":
// ~/.local/share/Quelto/Kinovanta/. Not created here.
QString UserDataFolder();
// The folder of the program's read-only data (the help page, the gallery's sample movie), with a
// trailing "/": share/kinovanta/ of an installed program, found from the folder of the executable
// (a moved prefix still finds it); otherwise the folder of the executable, where the build puts
// the data.
QString ProgramDataFolder();
// Plays a file with the desktop's default player. When the desktop has no program to start it
// with, the user is told where the file is; false then.
bool PlayInMediaPlayer(const QString& fileName);
// A new GUID as braced upper-case text: "{8-4-4-4-12 hex digits}".
QString NewGuidText();
inline constexpr int64_t Min64(int64_t a, int64_t b) {
  return a < b ? a : b;
}

}  // namespace kv
