/*
 * Reads a subset of RTF into a QTextDocument, writes a document back in that subset, and draws
 * stored text into a bitmap. RtfParser reads the string once. It copies State onto a stack at each
 * '{' and restores it at '}', so formatting and destination last only as long as their group. It
 * collects paragraphs of runs plus the font and colour tables, and readRtf turns each paragraph
 * into a block and each run into a character format. writeRtf fills its font and colour tables
 * while writing the body, then puts them in front of it. RichTextRenderer keeps the parsed
 * document for as long as the text stays the same, and places each line by its alignment itself.
 */
#include "platform/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/Numbers.h"

namespace kv {

namespace {

// The half-point size of a run as the text gave it (the drawn font has a pixel size, which does
// not give the half-points back exactly).
constexpr int kHalfPointsProperty = QTextFormat::UserProperty + 1;
// Used when \fs has no number and after \plain. 24 half-points are 12 points, which pixelSizeOf
// draws 16 pixels high.
constexpr int kDefaultHalfPoints = 24;
// Sizes a text may ask for: 1 to 1638 points.
constexpr int kMinHalfPoints = 2;
constexpr int kMaxHalfPoints = 3276;

// Where characters go: Text makes runs, FontTable builds a font name up to ';', ColorTable only
// counts ';' as the end of an entry, and Skip drops characters and makes word() ignore every
// control word.
enum class Dest { Text, FontTable, ColorTable, Skip };

struct State {
  Dest dest = Dest::Text;
  int font = -1;  // -1: the default font
  int halfPoints = kDefaultHalfPoints;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int color = 0;  // index into the colour table; entry 0 is usually "automatic"
  int ucSkip = 1;
  Qt::Alignment align = Qt::AlignLeft;

  bool sameRun(const State& o) const {
    return font == o.font && halfPoints == o.halfPoints && bold == o.bold && italic == o.italic &&
           underline == o.underline && color == o.color;
  }
  void plain() {
    font = -1;
    halfPoints = kDefaultHalfPoints;
    bold = italic = underline = false;
    color = 0;
  }
};

struct Run {
  QString text;
  State format;
};

struct Paragraph {
  Qt::Alignment align = Qt::AlignLeft;
  State endFormat;  // the format at the paragraph mark, for the height of an empty line
  std::vector<Run> runs;
};

// Groups whose content is never text.
bool isSkippedDestination(const QString& word) {
  static const QStringList words = {
      QStringLiteral("info"),      QStringLiteral("stylesheet"),
      QStringLiteral("pict"),      QStringLiteral("header"),
      QStringLiteral("headerl"),   QStringLiteral("headerr"),
      QStringLiteral("headerf"),   QStringLiteral("footer"),
      QStringLiteral("footerl"),   QStringLiteral("footerr"),
      QStringLiteral("footerf"),   QStringLiteral("footnote"),
      QStringLiteral("object"),    QStringLiteral("fldinst"),
      QStringLiteral("listtable"), QStringLiteral("listoverridetable"),
      QStringLiteral("rsidtbl"),   QStringLiteral("filetbl"),
      QStringLiteral("revtbl"),    QStringLiteral("xe"),
      QStringLiteral("tc"),        QStringLiteral("themedata"),
      QStringLiteral("datastore"), QStringLiteral("latentstyles")};
  return words.contains(word);
}

class RtfParser {
 public:
  explicit RtfParser(const QString& s) : s_(s) {}

  void parse() {
    State state;
    std::vector<State> stack;
    pending_ = 0;
    const qsizetype n = s_.size();
    qsizetype i = 0;
    while (i < n) {
      const QChar c = s_[i];
      if (c == QLatin1Char('{')) {
        stack.push_back(state);
        pending_ = 0;
        ++i;
      } else if (c == QLatin1Char('}')) {
        // A '}' with no open group ends reading, and the text after it is dropped.
        if (stack.empty()) break;
        // A group that ends inside a table entry closes it (a font name without its ';').
        if (state.dest == Dest::FontTable && stack.back().dest != Dest::FontTable) endFont();
        if (stack.size() == 1) break;  // the end of the document, read with its last state
        state = stack.back();
        stack.pop_back();
        pending_ = 0;
        ++i;
      } else if (c == QLatin1Char('\\')) {
        i = controlWord(i + 1, state);
      } else {
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) character(c, state);
        ++i;
      }
    }
    // This also runs when the text stops before its closing brace. Whatever follows the last \par
    // becomes a paragraph too, even when empty: "{\rtf1 a\par b}" gives "a" and "b", and "{\rtf1
    // a\par}" gives "a" and an empty paragraph.
    endParagraph(state);
  }

  std::vector<Paragraph> paragraphs;
  QHash<int, QString> fonts;
  std::vector<std::optional<QColor>> colors;
  int defaultFont = 0;

 private:
  // A reference, so the string must outlive the parser.
  const QString& s_;
  int pending_ = 0;  // characters still to skip after a \u
  Paragraph current_;
  // The font table entry being read: its \f number and its name so far.
  int fontNumber_ = 0;
  QString fontName_;
  // The colour entry being read. colorSet_ tells an entry with \red, \green or \blue apart from an
  // empty one, which stands for automatic.
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;

  // The first entry for a number wins, and an empty or blank name is not kept; the name is cleared
  // either way.
  void endFont() {
    const QString name = fontName_.trimmed();
    if (!name.isEmpty() && !fonts.contains(fontNumber_)) fonts.insert(fontNumber_, name);
    fontName_.clear();
  }

  // Alignment and format are the ones in force at the paragraph mark, so "\qc Title\par" and
  // "Title\qc\par" are both centred.
  void endParagraph(const State& state) {
    current_.align = state.align;
    current_.endFormat = state;
    paragraphs.push_back(std::move(current_));
    current_ = Paragraph();
  }

  void character(QChar c, State& state) {
    if (pending_ > 0) {
      --pending_;
      return;
    }
    switch (state.dest) {
      case Dest::Text:
        if (current_.runs.empty() || !current_.runs.back().format.sameRun(state))
          current_.runs.push_back(Run{QString(), state});
        current_.runs.back().text.append(c);
        break;
      case Dest::FontTable:
        if (c == QLatin1Char(';'))
          endFont();
        else
          fontName_.append(c);
        break;
      case Dest::ColorTable:
        // Only ';' matters in the colour table. It closes an entry, which is stored as nullopt
        // when it set no component, and the next entry starts from 0, 0, 0.
        if (c == QLatin1Char(';')) {
          if (colorSet_)
            colors.emplace_back(QColor(red_, green_, blue_));
          else
            colors.emplace_back(std::nullopt);
          red_ = green_ = blue_ = 0;
          colorSet_ = false;
        }
        break;
      case Dest::Skip:
        break;
    }
  }

  // Reads the control word or symbol after a backslash at i; returns where reading goes on.
  qsizetype controlWord(qsizetype i, State& state) {
    const qsizetype n = s_.size();
    if (i >= n) return i;
    const QChar c = s_[i];
    if (!isAsciiLetter(c)) {
      switch (c.unicode()) {
        // \'hh takes two hex digits as one Windows-1252 byte and passes on that byte's character.
        // Without two readable digits, only the apostrophe is consumed and what follows is read as
        // text.
        case '\'': {
          bool ok = false;
          const int byte = s_.mid(i + 1, 2).toInt(&ok, 16);
          if (ok && i + 2 < n) {
            const char b = char(byte);
            character(fromCp1252(&b, 1).at(0), state);
            return i + 3;
          }
          return i + 1;
        }
        case '\\':
        case '{':
        case '}':
          character(c, state);
          return i + 1;
        case '~':
          character(QChar(0x00A0), state);
          return i + 1;
        case '_':
          character(QChar(0x2011), state);
          return i + 1;
        // \* marks the current group as skipped. The state comes back at the group's '}', so the
        // whole group is dropped.
        case '*':
          state.dest = Dest::Skip;
          return i + 1;
        // A backslash before a line break acts as \par.
        case '\r':
        case '\n':
          word(QStringLiteral("par"), false, 0, state);
          return i + 1;
        default:  // \- (optional hyphen) and anything unknown
          return i + 1;
      }
    }
    qsizetype j = i;
    while (j < n && j - i < 32 && isAsciiLetter(s_[j])) ++j;
    const QString name = s_.mid(i, j - i);
    while (j < n && isAsciiLetter(s_[j])) ++j;  // an overlong word is dropped whole
    bool hasParam = false;
    int64_t param = 0;
    bool negative = false;
    // '-' counts as a sign only before a digit; otherwise it is left to be read as text.
    if (j < n && s_[j] == QLatin1Char('-') && j + 1 < n && s_[j + 1].isDigit()) {
      negative = true;
      ++j;
    }
    int digits = 0;
    // Only the first 10 digits count, so the value stays at or below 9999999999 and cannot
    // overflow; later digits are read over. \fs99999999999 thus gives 9999999999, which \fs clamps
    // to 3276.
    while (j < n && s_[j].unicode() >= '0' && s_[j].unicode() <= '9') {
      if (digits < 10) param = param * 10 + (s_[j].unicode() - '0');
      ++digits;
      ++j;
      hasParam = true;
    }
    if (negative) param = -param;
    // One space ends a control word and belongs to it.
    if (j < n && s_[j] == QLatin1Char(' ')) ++j;
    // \binN is followed by N raw characters, which are passed over unread. The count is capped at
    // the string's length before it is added, so the sum cannot overflow.
    if (name == QLatin1String("bin") && hasParam && param > 0)
      return std::min<qsizetype>(n, j + qsizetype(std::min<int64_t>(param, n)));
    word(name, hasParam, param, state);
    return j;
  }

  static bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
  }

  static int clampInt(int64_t v, int lo, int hi) { return int(std::clamp<int64_t>(v, lo, hi)); }

  void word(const QString& w, bool hasParam, int64_t param, State& state) {
    if (state.dest == Dest::Skip) return;
    if (w == QLatin1String("u")) {
      if (pending_ > 0) {
        --pending_;
        return;
      }
      int64_t code = param;
      if (code < 0) code += 65536;
      if (code >= 0 && code <= 0xFFFF) character(QChar(char16_t(code)), state);
      pending_ = state.ucSkip;
      return;
    }
    if (pending_ > 0) {  // a control word in place of a skipped character
      --pending_;
      return;
    }
    // A word without a number means 1, so \b turns bold on and \b0 turns it off. Numbers are
    // clamped to plus or minus a million before use.
    const int v = hasParam ? clampInt(param, -1000000, 1000000) : 1;
    // A destination word changes only the current group's state, so it ends with that group.
    if (w == QLatin1String("fonttbl")) {
      state.dest = Dest::FontTable;
    } else if (w == QLatin1String("colortbl")) {
      state.dest = Dest::ColorTable;
    } else if (isSkippedDestination(w)) {
      state.dest = Dest::Skip;
    } else if (state.dest == Dest::FontTable) {
      if (w == QLatin1String("f")) {
        fontNumber_ = v;
        fontName_.clear();
      }
    } else if (state.dest == Dest::ColorTable) {
      // Components are clamped to 0 to 255, so \red300 is read as 255.
      if (w == QLatin1String("red")) red_ = clampInt(v, 0, 255), colorSet_ = true;
      if (w == QLatin1String("green")) green_ = clampInt(v, 0, 255), colorSet_ = true;
      if (w == QLatin1String("blue")) blue_ = clampInt(v, 0, 255), colorSet_ = true;
    } else if (w == QLatin1String("deff")) {
      defaultFont = v;
    } else if (w == QLatin1String("f")) {
      state.font = v;
    } else if (w == QLatin1String("fs")) {
      // \fs without a number goes back to the default. Any size is clamped to 2 to 3276
      // half-points, so \fs0 is read as 2.
      state.halfPoints =
          clampInt(hasParam ? param : kDefaultHalfPoints, kMinHalfPoints, kMaxHalfPoints);
    } else if (w == QLatin1String("b")) {
      state.bold = v != 0;
    } else if (w == QLatin1String("i")) {
      state.italic = v != 0;
    } else if (w == QLatin1String("ul")) {
      state.underline = v != 0;
    } else if (w == QLatin1String("ulnone")) {
      state.underline = false;
    } else if (w == QLatin1String("cf")) {
      // A negative index is read as entry 0.
      state.color = std::max(v, 0);
    } else if (w == QLatin1String("plain")) {
      state.plain();
    } else if (w == QLatin1String("pard")) {
      state.align = Qt::AlignLeft;
    } else if (w == QLatin1String("ql")) {
      state.align = Qt::AlignLeft;
    } else if (w == QLatin1String("qc")) {
      state.align = Qt::AlignHCenter;
    } else if (w == QLatin1String("qr")) {
      state.align = Qt::AlignRight;
    } else if (w == QLatin1String("uc")) {
      state.ucSkip = clampInt(v, 0, 16);
    } else if (w == QLatin1String("par")) {
      // \par ends a paragraph only in body text; in the tables it is ignored.
      if (state.dest == Dest::Text) endParagraph(state);
    } else if (w == QLatin1String("line")) {
      character(QChar::LineSeparator, state);
    } else if (w == QLatin1String("tab")) {
      character(QLatin1Char('\t'), state);
    }
  }
};

// Pixels of a font of the given half-points at 96 dots per inch.
int pixelSizeOf(int halfPoints) {
  // Half-points times 2/3, rounded to nearest: 24 gives 49 / 3 = 16, 4 gives 9 / 3 = 3 (from
  // 2.67), and the smallest size, 2, gives 1.
  return std::max(1, (halfPoints * 2 + 1) / 3);
}

// A negative font number means the default font, and a number missing from the table also falls
// back to it; with neither, the font's own default family stays. The colour entry is used only
// when it exists and is not automatic; otherwise the text is black. The half-points are stored
// beside the font so that writeRtf gets them back exactly.
QTextCharFormat charFormat(const RtfParser& p, const State& s) {
  QTextCharFormat f;
  QString family = p.fonts.value(s.font < 0 ? p.defaultFont : s.font);
  if (family.isEmpty()) family = p.fonts.value(p.defaultFont);
  QFont font;
  if (!family.isEmpty()) font.setFamilies({family});
  font.setPixelSize(pixelSizeOf(s.halfPoints));
  font.setBold(s.bold);
  font.setItalic(s.italic);
  font.setUnderline(s.underline);
  font.setStyleStrategy(QFont::NoAntialias);
  f.setFont(font, QTextCharFormat::FontPropertiesAll);
  f.setProperty(kHalfPointsProperty, s.halfPoints);
  QColor color(Qt::black);
  if (s.color >= 0 && size_t(s.color) < p.colors.size() && p.colors[size_t(s.color)])
    color = *p.colors[size_t(s.color)];
  f.setForeground(color);
  return f;
}

// AlignAbsolute keeps left and right from being mirrored for right-to-left text. Lines are not
// broken inside a paragraph.
QTextBlockFormat blockFormat(Qt::Alignment align) {
  QTextBlockFormat b;
  b.setAlignment(align | Qt::AlignAbsolute);
  b.setNonBreakableLines(true);
  return b;
}

}  // namespace

// Input is read as RTF only when it starts with "{\rtf" after any leading whitespace. The base
// font is set to draw without antialiasing so that plain text is hard-edged too.
void readRtf(const QString& rtf, QTextDocument& doc) {
  doc.clear();
  QFont base = doc.defaultFont();
  base.setStyleStrategy(QFont::NoAntialias);
  doc.setDefaultFont(base);
  QTextCursor cursor(&doc);
  if (!rtf.trimmed().startsWith(QLatin1String("{\\rtf"))) {
    // Not rich text at all: shown as it is.
    QTextCharFormat f;
    f.setFont(base);
    f.setForeground(QColor(Qt::black));
    cursor.setBlockFormat(blockFormat(Qt::AlignLeft));
    // Each line becomes a block, and a '\r' left over from CRLF line ends is dropped.
    const QStringList lines = rtf.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) cursor.insertBlock(blockFormat(Qt::AlignLeft), f);
      QString line = lines[i];
      line.remove(QLatin1Char('\r'));
      cursor.insertText(line, f);
    }
    return;
  }
  RtfParser parser(rtf);
  parser.parse();
  bool first = true;
  for (const Paragraph& para : parser.paragraphs) {
    const QTextCharFormat endFormat = charFormat(parser, para.endFormat);
    // The cleared document already has one block, and it takes the first paragraph, so no empty
    // block is left at the top.
    if (first) {
      cursor.setBlockFormat(blockFormat(para.align));
      // The block's char format gives an empty paragraph the height of the font at its mark.
      cursor.setBlockCharFormat(endFormat);
      first = false;
    } else {
      cursor.insertBlock(blockFormat(para.align), endFormat);
    }
    for (const Run& run : para.runs) cursor.insertText(run.text, charFormat(parser, run.format));
  }
}

namespace {

// Centre is checked before right; justified and left text both write \ql.
QString alignWord(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return QStringLiteral("\\qc");
  if (a & Qt::AlignRight) return QStringLiteral("\\qr");
  return QStringLiteral("\\ql");
}

QString familyOf(const QTextCharFormat& f) {
  const QStringList families = f.fontFamilies().toStringList();
  return families.isEmpty() ? QString() : families.first();
}

// Prefers the half-points kept by readRtf. Otherwise it derives them from pixels times 1.5, the
// inverse of pixelSizeOf (16 pixels give 24), or from points times 2; the result is at least 2
// either way.
int halfPointsOf(const QTextCharFormat& f) {
  if (f.hasProperty(kHalfPointsProperty)) return f.intProperty(kHalfPointsProperty);
  const QFont font = f.font();
  if (font.pixelSize() > 0) return std::max(kMinHalfPoints, Round(font.pixelSize() * 1.5L));
  if (font.pointSizeF() > 0) return std::max(kMinHalfPoints, Round(font.pointSizeF() * 2.0L));
  return kDefaultHalfPoints;
}

// Writes text so that RtfParser reads it back. Braces and backslashes are escaped, tab, line
// separator and no-break space become their control words, printable ASCII stays as it is, and
// other control characters are dropped.
void appendEscaped(QString& out, const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += QLatin1Char('\\');
      out += c;
    } else if (u == '\t') {
      out += QStringLiteral("\\tab ");
    } else if (c == QChar::LineSeparator) {
      out += QStringLiteral("\\line ");
    } else if (u == 0x00A0) {
      out += QStringLiteral("\\~");
    } else if (u >= 0x20 && u < 0x80) {
      out += c;
    } else if (u < 0x20) {
      // Other control characters carry nothing to show.
    } else {
      const QByteArray b = toCp1252(QString(c));
      if (b.size() == 1 && b[0] != '?' && fromCp1252(b) == QString(c))
        out += QStringLiteral("\\'%1").arg(uint8_t(b[0]), 2, 16, QLatin1Char('0'));
      else
        out += QStringLiteral("\\u%1?").arg(int16_t(u));
    }
  }
}

}  // namespace

// The tables are filled while the body is written, so the body comes first and the header is put
// in front of it at the end. Colour numbers start at 1 because entry 0 of the written table is the
// empty automatic one, and a format without a foreground brush writes no \cf. The first red run
// gets \cf1 and adds "\red255\green0\blue0;".
QString writeRtf(const QTextDocument& doc) {
  QStringList fonts;
  std::vector<QRgb> colors;
  const auto colorIndex = [&](const QTextCharFormat& f) -> int {
    if (f.foreground().style() == Qt::NoBrush) return 0;
    const QRgb rgb = f.foreground().color().rgb();
    auto it = std::find(colors.begin(), colors.end(), rgb);
    if (it == colors.end()) {
      colors.push_back(rgb);
      return int(colors.size());
    }
    return int(it - colors.begin()) + 1;
  };
  // Each distinct family, the empty one included, gets the next font number in order of first use.
  const auto fontIndex = [&](const QTextCharFormat& f) -> int {
    const QString family = familyOf(f);
    qsizetype i = fonts.indexOf(family);
    if (i < 0) {
      fonts.append(family);
      i = fonts.size() - 1;
    }
    return int(i);
  };

  QString body;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    // \par goes between blocks, not after the last, so N blocks read back as N paragraphs through
    // the final paragraph that parse always adds.
    if (block != doc.begin()) body += QStringLiteral("\\par\r\n");
    body += QStringLiteral("\\pard") + alignWord(block.blockFormat().alignment());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid()) continue;
      const QTextCharFormat f = frag.charFormat();
      const QFont font = f.font();
      // \plain before each fragment clears the previous fragment's bold, italic, underline and
      // colour, so only the flags that are set need writing.
      body += QStringLiteral("\\plain\\f%1\\fs%2").arg(fontIndex(f)).arg(halfPointsOf(f));
      if (font.bold()) body += QStringLiteral("\\b");
      if (font.italic()) body += QStringLiteral("\\i");
      if (font.underline()) body += QStringLiteral("\\ul");
      if (const int c = colorIndex(f)) body += QStringLiteral("\\cf%1").arg(c);
      // The space ends the last control word, so text that starts with a letter or digit is not
      // read into it.
      body += QLatin1Char(' ');
      appendEscaped(body, frag.text());
    }
  }

  // An empty document still gets entry 0, which \deff0 names.
  if (fonts.isEmpty()) fonts.append(QString());
  QString out = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl");
  for (qsizetype i = 0; i < fonts.size(); ++i) {
    // \fnil gives no family class, and the name is escaped like text.
    out += QStringLiteral("{\\f%1\\fnil ").arg(i);
    appendEscaped(out, fonts[i]);
    out += QStringLiteral(";}");
  }
  out += QLatin1Char('}');
  if (!colors.empty()) {
    // The ';' right after colortbl is entry 0, the automatic colour.
    out += QStringLiteral("{\\colortbl ;");
    for (QRgb c : colors)
      out += QStringLiteral("\\red%1\\green%2\\blue%3;").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
    out += QLatin1Char('}');
  }
  out += QStringLiteral("\\uc1\r\n") + body + QStringLiteral("}");
  return out;
}

RichTextRenderer::RichTextRenderer() = default;
RichTextRenderer::~RichTextRenderer() = default;

// Nothing is drawn when the target is empty or the page misses it. The document is parsed again
// only when the text differs from the last one.
void RichTextRenderer::render(const QString& rtf, TBitmap& target, const QRect& page) {
  const QRect visible = page.intersected(QRect(0, 0, target.width(), target.height()));
  if (target.empty() || visible.isEmpty()) return;
  if (!doc_ || rtf != text_) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    readRtf(rtf, *doc);
    // The lines are laid out from the left and placed by the paragraphs' alignment when drawn
    // (the layout aligns unwrapped lines against no width at all).
    alignments_.clear();
    // Each block's alignment is kept in alignments_ and the block is set to left, so the layout
    // puts every line at the left and the drawing loop shifts it.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      alignments_.push_back(block.blockFormat().alignment());
      QTextBlockFormat left = block.blockFormat();
      left.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
      QTextCursor(block).setBlockFormat(left);
    }
    doc_ = std::move(doc);
    text_ = rtf;
  }
  const int w = page.width();
  // Rows below the visible part are not drawn: with the page's top at -10 and the last visible row
  // at 99, h is 110 in page coordinates.
  const qreal h = qreal(visible.bottom()) + 1 - page.top();  // of the page that can be seen
  // Setting the width only when it changes keeps the layout from being redone on every draw.
  if (doc_->textWidth() != w) doc_->setTextWidth(w);
  QImage image = target.asImage();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setClipRect(visible);
  painter.translate(page.topLeft());
  painter.setPen(Qt::black);
  // The document lays its lines out without wrapping; each line is then placed in the box by its
  // paragraph's alignment.
  doc_->documentLayout()->documentSize();
  size_t index = 0;
  for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next(), ++index) {
    const QTextLayout* layout = block.layout();
    if (!layout) continue;
    const QPointF at = layout->position();
    // Blocks come in top-to-bottom order, so the first one that starts at or below h ends the
    // loop.
    if (at.y() >= h) break;
    const Qt::Alignment align = index < alignments_.size() ? alignments_[index] : Qt::AlignLeft;
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const qreal free = w - line.naturalTextWidth();
      qreal dx = 0;
      if (align & Qt::AlignHCenter)
        dx = std::floor(free / 2);
      else if (align & Qt::AlignRight)
        dx = free;
      // line.x() is subtracted so that dx alone, not the layout's own offset, places the line.
      line.draw(&painter, QPointF(at.x() + dx - line.x(), at.y()));
    }
  }
}

}  // namespace kv
