#pragma once
// Rich text as the program stores it (RTF) and draws it. We read and write a subset: groups, the
// font and colour tables, \f \fs \b \i \ul \cf \plain, \par \line \tab, \pard with \ql \qc \qr,
// \uN (with \ucN) and \'hh (Windows-1252). Ignorable destinations ({\* ...}) and the groups that
// carry no text (style sheet, info, pictures, headers) are skipped, as is any other control word.
// Damaged text never fails: what can be read is shown.
//
// Drawing: the page is the target's box, lines break only at paragraph ends, the text is clipped to
// the box and the background is left as it was. Fonts are drawn without antialiasing, so only the
// text's own colours reach the target. Point sizes are taken at 96 dots per inch.
#include <QRect>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"

namespace kv {

// Replaces the document's content with the text of rtf.
void readRtf(const QString& rtf, QTextDocument& doc);
// The document in the subset above: one entry per font family and colour in use, each paragraph
// with its alignment, each run with its font, size, style and colour.
QString writeRtf(const QTextDocument& doc);

// Draws stored rich text. The parsed document is kept until the text changes, so drawing the same
// text again costs only the drawing.
class RichTextRenderer {
 public:
  RichTextRenderer();
  ~RichTextRenderer();
  RichTextRenderer(const RichTextRenderer&) = delete;
  RichTextRenderer& operator=(const RichTextRenderer&) = delete;

  // Draws rtf on the page, a box in target's coordinates that may reach past its edges; what
  // falls outside target is cut off.
  void render(const QString& rtf, TBitmap& target, const QRect& page);
  // The page is the whole target.
  void render(const QString& rtf, TBitmap& target) {
    render(rtf, target, QRect(0, 0, target.width(), target.height()));
  }

 private:
  QString text_;
  std::unique_ptr<QTextDocument> doc_;
  std::vector<Qt::Alignment> alignments_;  // of the paragraphs, in order
};

}  // namespace kv
