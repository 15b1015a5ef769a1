/*
 * Checks the rich-text reader, writer and renderer. readRtf fills a QTextDocument, which is
 * inspected through its paragraph texts (blockTexts) and the format of single characters
 * (formatAt). Text written by writeRtf is read back and compared with the original.
 * RichTextRenderer draws onto a TBitmap that was first filled with a key colour, and inkOf reports
 * which colours appear and the bounding box of every pixel that is not the key.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <set>

#include "platform/RichText.h"

using namespace kv;

namespace {

// A bold run "New Text" at \fs48 (half-points, so 24 points), followed by two \par, so it reads as
// three paragraphs, the last two empty. Both the reading and the drawing tests use it.
const QString kNewText = QStringLiteral(
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}}\\viewkind4\\uc1\\pard\\lang1033"
    "\\b\\f0\\fs48 New Text\\b0\\fs16 \\par \\par }");

// One string per paragraph, in document order. Each \par ends a paragraph and starts another, so a
// trailing \par shows up as a final "" entry.
QStringList blockTexts(const QTextDocument& doc) {
  QStringList lines;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

// The format of the character at position i of the document's text.
QTextCharFormat formatAt(const QTextDocument& doc, int i) {
  // findBlock gives the paragraph holding position i. Its fragments are runs of one format, and
  // the first fragment whose half-open span [position, position + length) contains i supplies the
  // format.
  const QTextBlock b = doc.findBlock(i);
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (i >= f.position() && i < f.position() + f.length()) return f.charFormat();
  }
  // No fragment covers a paragraph's separator position, so asking for one yields a default
  // format.
  return QTextCharFormat();
}

// The background colour that every test bitmap is filled with, so that any pixel of another colour
// must have been drawn by the renderer.
constexpr TColor kKey = 0x010201;
// Only the horizontal flags are compared, because a block's alignment may carry other bits as
// well.
constexpr Qt::Alignment kAlignments = Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignRight;

struct Ink {
  std::set<TColor> colours;
  // The sentinels (1 << 30 and -1) remain when no non-key pixel exists. Otherwise the bounds are
  // inclusive pixel coordinates.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;  // of the non-key pixels
};

Ink inkOf(const TBitmap& b) {
  Ink ink;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const TColor c = b.pixel(x, y);
      // Every colour is recorded, including the key, so the tests compare whole sets such as
      // {kKey, clBlack}.
      ink.colours.insert(c);
      if (c == kKey) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  return ink;
}

// A fresh renderer draws onto a w by h bitmap of pure key colour, so everything that is not the
// key comes from this one render.
TBitmap rendered(const QString& rtf, int w, int h) {
  TBitmap b(w, h);
  b.fill(kKey);
  RichTextRenderer r;
  r.render(rtf, b);
  return b;
}

}  // namespace

TEST(RichText, ReadsTheProgramsDefaultText) {
  QTextDocument doc;
  readRtf(kNewText, doc);
  EXPECT_EQ(blockTexts(doc), (QStringList{"New Text", "", ""}));
  const QTextCharFormat f = formatAt(doc, 0);
  EXPECT_TRUE(f.font().bold());
  EXPECT_EQ(f.font().pixelSize(), 32);  // 24 points at 96 dots per inch
  EXPECT_EQ(f.fontFamilies().toStringList(), QStringList{"MS Sans Serif"});
  EXPECT_EQ(f.foreground().color(), QColor(Qt::black));
}

TEST(RichText, ReadsTheSubset) {
  struct Case {
    const char* name;
    QString rtf;
    QStringList lines;
  } cases[] = {
      {"escapes and hex bytes", R"({\rtf1 a\\b\{c\}d\'e9\'80})", {"a\\b{c}d\u00e9\u20ac"}},
      {"unicode skips its fallback", R"({\rtf1\uc1 x\u8364?y\u-3913?})", {"x\u20acy\uf0b7"}},
      {"uc0 skips nothing", R"({\rtf1\uc0\u65 B})", {"AB"}},
      {"uc2 skips a hex byte and a letter", R"({\rtf1\uc2\u233\'e9xZ})", {"\u00e9Z"}},
      {"unknown words and ignorable groups",
       R"({\rtf1\foo12 a{\*\bar hidden}b{\info{\title t}}c})",
       {"abc"}},
      {"par, line, tab", R"({\rtf1 a\par b\line c\tab d})", {"a", "b\u2028c\td"}},
      {"line ends in the text are not text", "{\\rtf1 a\r\nb}", {"ab"}},
      {"text after the document", R"({\rtf1 a}b)", {"a"}},
      {"not rich text", "plain\nlines", {"plain", "lines"}},
      {"cut short", R"({\rtf1{\fonttbl{\f0 Ari)", {""}},
      {"stray closing groups", R"({\rtf1 a}}}})", {"a"}},
      {"backslash at the end", "{\\rtf1 a\\", {"a"}},
      {"binary data is skipped", R"({\rtf1 a\bin3 xyzb})", {"ab"}},
  };
  for (const Case& c : cases) {
    QTextDocument doc;
    readRtf(c.rtf, doc);
    EXPECT_EQ(blockTexts(doc), c.lines) << c.name;
  }
}

// \deff1 makes Beta the font of text before any \f. \plain restores default character formatting,
// which drops italic and returns to Beta. \cf9 points past the two-entry colour table and falls
// back to black. \qr carries into "h", and \pard resets "i" to left alignment.
TEST(RichText, ReadsFormats) {
  QTextDocument doc;
  readRtf(
      QStringLiteral(
          R"({\rtf1\deff1{\fonttbl{\f0\fswiss Alpha;}{\f1 Beta;}}{\colortbl ;\red255\green0\blue0;}
\pard\qc a\f0\i b\plain c\ul\cf1 d\ulnone e\cf9 f\fs100000 g\par\qr h\par\pard i})"),
      doc);
  EXPECT_EQ(blockTexts(doc), (QStringList{"abcdefg", "h", "i"}));
  EXPECT_EQ(doc.begin().blockFormat().alignment() & kAlignments, Qt::AlignHCenter);
  EXPECT_EQ(doc.begin().next().blockFormat().alignment() & kAlignments, Qt::AlignRight);
  EXPECT_EQ(doc.lastBlock().blockFormat().alignment() & kAlignments, Qt::AlignLeft);
  // Positions 0 to 6 are the letters a to g of the first paragraph, one character each.
  EXPECT_EQ(formatAt(doc, 0).fontFamilies().toStringList(), QStringList{"Beta"});  // \deff1
  EXPECT_EQ(formatAt(doc, 1).fontFamilies().toStringList(), QStringList{"Alpha"});
  EXPECT_TRUE(formatAt(doc, 1).font().italic());
  EXPECT_FALSE(formatAt(doc, 2).font().italic());  // \plain
  EXPECT_EQ(formatAt(doc, 2).fontFamilies().toStringList(), QStringList{"Beta"});
  EXPECT_TRUE(formatAt(doc, 3).font().underline());
  EXPECT_EQ(formatAt(doc, 3).foreground().color(), QColor(255, 0, 0));
  EXPECT_FALSE(formatAt(doc, 4).font().underline());
  EXPECT_EQ(formatAt(doc, 5).foreground().color(), QColor(Qt::black));  // past the table
  EXPECT_EQ(formatAt(doc, 6).font().pixelSize(), 2184);                 // 1638 points at most
}

TEST(RichText, WrittenTextReadsBackTheSame) {
  QTextDocument doc;
  readRtf(
      QStringLiteral(R"({\rtf1{\fonttbl{\f0 Alpha;}{\f1 Beta;}}{\colortbl ;\red0\green128\blue255;}
\pard\qr\f1\fs30\b x\{\\\}\i y\cf1\ul z\'e9\u8364?\tab\line\par\pard\qc\f0\fs17 w})"),
      doc);
  const QString written = writeRtf(doc);
  QTextDocument back;
  readRtf(written, back);
  ASSERT_EQ(blockTexts(back), blockTexts(doc)) << written.toStdString();
  // characterCount includes the final paragraph separator, so stopping one short compares only
  // real characters.
  for (int i = 0; i < doc.characterCount() - 1; ++i) {
    const QTextCharFormat a = formatAt(doc, i), b = formatAt(back, i);
    EXPECT_EQ(a.fontFamilies(), b.fontFamilies()) << i;
    EXPECT_EQ(a.font().pixelSize(), b.font().pixelSize()) << i;
    EXPECT_EQ(a.font().bold(), b.font().bold()) << i;
    EXPECT_EQ(a.font().italic(), b.font().italic()) << i;
    EXPECT_EQ(a.font().underline(), b.font().underline()) << i;
    EXPECT_EQ(a.foreground().color(), b.foreground().color()) << i;
  }
  EXPECT_EQ(back.begin().blockFormat().alignment() & kAlignments, Qt::AlignRight);
  // Writing the read-back document must reproduce the same string exactly, so a second write
  // neither adds nor loses anything.
  EXPECT_EQ(writeRtf(back), written);
}

// The rendered pixels may only be the key and the text colour. Any shade blended between them
// would add a third colour to the set.
TEST(RichText, DrawsOnlyTheTextColoursWithinTheBox) {
  const TBitmap b = rendered(kNewText, 200, 60);
  const Ink ink = inkOf(b);
  EXPECT_EQ(ink.colours, (std::set<TColor>{kKey, clBlack}));
  EXPECT_LT(ink.left, 5);  // left aligned, no margin
  EXPECT_LT(ink.top, 12);
  // The 24-point "New Text" spans more than 60 pixels across.
  EXPECT_GT(ink.right, 60);

  const TBitmap red = rendered(
      QStringLiteral(R"({\rtf1{\colortbl;\red255\green0\blue0;}\cf1\fs40 Red Ink})"), 90, 30);
  EXPECT_EQ(inkOf(red).colours, (std::set<TColor>{kKey, clRed}));
}

TEST(RichText, AlignsInTheBoxAndNeverWraps) {
  const int w = 300;
  const Ink left = inkOf(rendered(QStringLiteral(R"({\rtf1\fs40 Word})"), w, 40));
  const Ink centre = inkOf(rendered(QStringLiteral(R"({\rtf1\qc\fs40 Word})"), w, 40));
  const Ink right = inkOf(rendered(QStringLiteral(R"({\rtf1\qr\fs40 Word})"), w, 40));
  const int width = left.right - left.left;
  EXPECT_EQ(centre.right - centre.left, width);
  // Centring is checked by comparing the gap on the left with the gap to the last column (w - 1 -
  // right), allowing up to 3 pixels of difference.
  EXPECT_LE(std::abs((centre.left) - (w - 1 - centre.right)), 3);
  EXPECT_GT(right.right, w - 5);
  // A line longer than the box stays one line, cut at the box's edge.
  const Ink cut =
      inkOf(rendered(QStringLiteral(R"({\rtf1\fs40 many words that do not fit})"), 60, 90));
  // In a box 90 pixels high, a wrapped second line would put ink lower than this.
  EXPECT_LT(cut.bottom, 35);
  EXPECT_GT(cut.right, 50);
  // The ink reaches near the right edge of the 60-pixel box but not beyond it, so the line is
  // clipped rather than wrapped.
  EXPECT_LT(cut.right, 60);
}

// One renderer is reused for two texts, so its drawing must follow each new text and not an
// earlier one.
TEST(RichText, TheRendererFollowsChangesOfText) {
  TBitmap b(80, 30);
  RichTextRenderer r;
  b.fill(kKey);
  r.render(QStringLiteral(R"({\rtf1\fs40 A})"), b);
  const Ink a = inkOf(b);
  b.fill(kKey);
  r.render(QStringLiteral(R"({\rtf1\fs40 AAAA})"), b);
  // Four letters must reach at least 20 pixels further right than one letter.
  EXPECT_GT(inkOf(b).right, a.right + 20);
  TBitmap empty;
  // A default, empty TBitmap gives nothing to draw on; the test only requires that this call
  // returns.
  r.render(kNewText, empty);  // nothing to draw on
}
