#pragma once
// The update check: asks the product's web site which version is current and shows the answer,
// with the release notes, in its own window. The reply is plain text, one item a line: the
// product name, the latest version, the web site, the download address, then the notes. Only
// absolute http and https addresses of a reply are kept or opened; the notes are plain text.
#include <QDialog>
#include <QUrl>

#include "media/MyForm.h"

class QPlainTextEdit;
class QPushButton;

namespace kv {

class TCheckUpdate : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TCheckUpdate(QWidget* parent = nullptr);

  // Asks the site and shows the window modally: by hand always, with the caption "You still have
  // the latest version" when nothing newer is out; automatically (at most once in 30 days, with
  // the user's consent) only when a newer version is out. True when the window was shown.
  bool Check(bool manual, const QString& version, const QString& product);
  // Asks the site and fills the window. False, silently, when there is no usable answer; nothing
  // is stored then.
  bool Download();
  // The address the check asks: the site, the product's path, this version and the installation.
  QUrl RequestUrl() const;

  void SpeedButton1Click();  // opens the download address
  void SpeedButton2Click();  // closes

  QString CurrentVersion;
  QString ProductName;
  QString LatestVersion = QStringLiteral("1.00");
  QString Website;
  QString DownloadURL;
  int TimeoutMs = 15000;  // how long the site may take to answer

  QPlainTextEdit* Memo1;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
};

// The main window's update commands: the automatic check a second after start-up (and after the
// check is switched on), and "Check update".
void AutomaticUpdateCheck(QWidget* owner);
void ManualUpdateCheck(QWidget* owner);
// The Help menu's "Automatic update check" was switched: stored, and switching it on asks for
// the user's consent again.
void SetAutomaticUpdateCheck(bool on);

}  // namespace kv
