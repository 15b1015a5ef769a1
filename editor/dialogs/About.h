#pragma once
// The About box: the program's name, version and addresses, the processor's speed and the maker's
// notice. Borderless and on top; any key or click closes it, except on the mail and web lines,
// which open the mail program and the web site.
#include <QDialog>

#include "media/MyForm.h"

class QLabel;
class QPlainTextEdit;

namespace kv {

// " MHz" after the first processor's clock in whole megahertz, as /proc/cpuinfo (or the file
// given) tells it; text is left as it is when the file does not say.
void GetCpuSpeedText(QString& text, const QString& cpuInfoFile = QStringLiteral("/proc/cpuinfo"));

class TAboutForm : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  void FormShow();
  void Label12Click();  // mail to support
  void Label13Click();  // the web site
  QString CpuInfoFile = QStringLiteral("/proc/cpuinfo");

  QLabel* lbVersion;
  QLabel* lbCPUSpeed;
  QLabel* Label12;
  QLabel* Label13;
  QLabel* Image1;
  QPlainTextEdit* Memo1;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
