#pragma once
// The update check: asks the product's web site which version is current and shows the answer,
// with the release notes, in its own window. The reply is plain text, one item a line: the
// product name, the latest version, the web site, the download address, then the notes. Only
// absolute http and https addresses of a reply are kept or opened; the notes are plain text.
// The site is asked while the main window goes on working; the answer is shown once it is in.
#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "media/MyForm.h"
#include "platform/HttpGet.h"

class QPlainTextEdit;
class QPushButton;

namespace kv {

class TCheckUpdate : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TCheckUpdate(QWidget* parent = nullptr);

  // Starts a check: by hand always; automatically at most once in 30 days and with the user's
  // consent. False when the site is not asked (nothing follows then). Otherwise Finished() comes
  // once the answer is in and dealt with: the window shown modally, by hand always (captioned
  // "You still have the latest version" when nothing newer is out), automatically only when a
  // newer version is out; a check by hand that gets no usable answer says "Can not reach <site>:
  // <why>", an automatic one stays silent.
  bool Check(bool manual, const QString& version, const QString& product);
  // Asks the site; the answer is taken when it comes in. False when it is not asked.
  bool Download();
  bool Running() const { return running_; }
  // A check under way becomes one asked for by hand: its answer is shown, whatever it is.
  void MakeManual() { manual_ = true; }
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
  bool Shown = false;     // the window was shown
  QString Failure;        // why the last check got no usable answer
  // The answer is shown (or the failure told) only while this holds; it is asked again a little
  // later until it does (the window may be busy with an export or another dialog).
  std::function<bool()> MayShow;

  QPlainTextEdit* Memo1;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;

 signals:
  void Finished();

 private:
  void Answered();
  // Takes a reply of the site: the window's texts and the stored addresses. False with Failure.
  bool TakeAnswer(const QByteArray& body);
  void Present();

  HttpRequest request_;
  QTimer presentLater_;
  bool manual_ = false;
  bool running_ = false;
  bool answered_ = false;  // a usable answer waits to be shown
};

// Starts an update check for the main window (by hand or automatically), which frees itself once
// it is over; nullptr when the site is not asked. mayShow: see TCheckUpdate::MayShow.
TCheckUpdate* StartUpdateCheck(QWidget* owner, bool manual, std::function<bool()> mayShow);
// The Help menu's "Automatic update check" was switched: stored, and switching it on asks for
// the user's consent again.
void SetAutomaticUpdateCheck(bool on);

}  // namespace kv
