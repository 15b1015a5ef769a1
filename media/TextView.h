#pragma once
// A resizable window that shows plain text lines in a fixed-pitch font, with a status bar.
#include <QWidget>

class QPlainTextEdit;
class QStatusBar;

namespace kv {

class TTextView : public QWidget {
  Q_OBJECT
 public:
  explicit TTextView(QWidget* parent = nullptr);
  void Clear();
  void AddLine(const QString& line);

  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
};

}  // namespace kv
