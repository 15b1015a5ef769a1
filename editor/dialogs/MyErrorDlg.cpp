/*
 * Joins the given lines with line breaks and puts them in a read-only memo that does not wrap, so
 * each problem stays on one line, then shows the window modally.
 */
#include "editor/dialogs/MyErrorDlg.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/Ui.h"

namespace kv {

TErrorDlg::TErrorDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ErrorDlg"));
  setWindowTitle(QStringLiteral("Error report"));
  resize(480, 260);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(Memo1);
}

void TErrorDlg::ShowLines(const QStringList& lines) {
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  ui().execModal(*this);
}

}  // namespace kv
