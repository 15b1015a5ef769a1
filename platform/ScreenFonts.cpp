/*
 * Builds fonts for text drawn into frames. The size is turned from points into whole pixels at 96
 * dots per inch, antialiasing and kerning are off, and the old system sans faces are mapped to
 * installed substitutes.
 */
#include "platform/ScreenFonts.h"

#include <QStringList>
#include <mutex>

#include "platform/Numbers.h"

namespace kv {

namespace {

void addSubstitutions() {
  static std::once_flag once;
  // The substitutions are registered once per process, on first use, even when several threads
  // call this.
  std::call_once(once, [] {
    for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif"})
      QFont::insertSubstitutions(
          QString::fromLatin1(face),
          QStringList{QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  });
}

}  // namespace

int32_t PointsToPixels(int32_t points) {
  return Round(Extended(points) * kScreenDpi / 72);
}

QFont ScreenFont(const QString& face, int32_t points, bool bold, bool italic, bool underline,
                 bool strikeOut) {
  addSubstitutions();
  QFont font(face);
  font.setPixelSize(std::max(PointsToPixels(std::max(points, 1)), 1));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setKerning(false);
  return font;
}

}  // namespace kv
