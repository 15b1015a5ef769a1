/*
 * Builds a resizable window with a read-only, unwrapped plain-text box in a fixed-pitch font above
 * a status bar, both filling it without margins. Clear empties the box and AddLine appends one
 * line to it.
 */
#include "media/TextView.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kv {

TTextView::TTextView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TextView"));
  resize(530, 554);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Courier New"));
  // The style hint lets Qt choose another fixed-pitch font when Courier New is missing.
  font.setStyleHint(QFont::TypeWriter);
  Memo1->setFont(font);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Memo1);
  layout->addWidget(StatusBar1);
}

void TTextView::Clear() {
  Memo1->clear();
}

void TTextView::AddLine(const QString& line) {
  Memo1->appendPlainText(line);
}

}  // namespace kv
