#pragma once
// The plain error window: a list of problems (the sources a project names that could not be
// found when it was opened), one per line, in a memo the user can read and copy.
#include <QDialog>
#include <QStringList>

#include "media/MyForm.h"

class QPlainTextEdit;

namespace kv {

class TErrorDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TErrorDlg(QWidget* parent = nullptr);
  // Shows the lines modally.
  void ShowLines(const QStringList& lines);

  QPlainTextEdit* Memo1;
};

}  // namespace kv
