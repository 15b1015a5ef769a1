/*
 * Checks the product's web page for a newer release and shows its note. Check decides whether a
 * check runs at all (automatic ones only when due and confirmed), Download starts the HTTP
 * request, Answered parses the reply through TakeAnswer, and Present shows the result once MayShow
 * allows it, retrying every 250 ms until then. running_ stays set from the request's start until
 * Present gets past that wait, so no second request can start in between. Once past the wait,
 * Present emits Finished, which StartUpdateCheck uses to delete the dialog.
 */
#include "editor/dialogs/MyCheckUpdate.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "editor/base/EditorSettings.h"
#include "media/ConfirmDlg.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/HttpGet.h"
#include "platform/Numbers.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"

namespace kv {

namespace {

const QString kNewUpdate = QStringLiteral("There is a new update");
const QString kLatest = QStringLiteral("You still have the latest version");
constexpr int kCheckIntervalDays = 30;

// The reply's lines; a line feed at the very end starts no line of its own.
QStringList replyLines(const QByteArray& body) {
  QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return lines;
}

// True when the last answer is 30 days old or more, when there was none, and when it lies in the
// future (a clock set back must not stop the checks for good).
bool checkIsDue() {
  double last = 0;
  try {
    last = MyRegistry().ReadDateTime(kValLastUpdateCheck);
  } catch (const ERegistryException&) {
    // A missing stored date counts as due.
    return true;
  }
  const Extended days = DateTimeToDays(ui().now()) - Extended(last);
  // Anything over 31 days, negative or not finite is due at once; otherwise 29.6 days rounds to 30
  // and is due, 29.4 is not.
  if (!std::isfinite(double(days)) || days < 0 || days > kCheckIntervalDays + 1) return true;
  return Round(days) >= kCheckIntervalDays;
}

}  // namespace

TCheckUpdate::TCheckUpdate(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CheckUpdate"));
  setWindowTitle(kNewUpdate);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  SpeedButton1 = new QPushButton(QStringLiteral("Download"), this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton2 = new QPushButton(QStringLiteral("Close"), this);
  SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SpeedButton1);
  buttons->addWidget(SpeedButton2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1);
  layout->addLayout(buttons);
  resize(420, 300);
  connect(SpeedButton1, &QPushButton::clicked, this,
          [this] { guarded([this] { SpeedButton1Click(); }); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(&request_, &HttpRequest::finished, this, [this] { guarded([this] { Answered(); }); });
  presentLater_.setSingleShot(true);
  presentLater_.setInterval(250);
  connect(&presentLater_, &QTimer::timeout, this, [this] { guarded([this] { Present(); }); });
}

bool TCheckUpdate::Check(bool manual, const QString& version, const QString& product) {
  CurrentVersion = version;
  ProductName = product;
  manual_ = manual;
  Shown = false;
  if (!manual) {
    // Manual checks skip both the interval and the confirmation.
    if (!checkIsDue()) return false;
    if (!ShowConfirm(AutoUpdateCheck, this)) {
      // "No, and don't ask again" switches the automatic check off.
      if (ConfirmSilenced(AutoUpdateCheck))
        MyRegistry().WriteBool(kSecPreference, kValAutoUpdateCheck, false);
      return false;
    }
  }
  return Download();
}

QUrl TCheckUpdate::RequestUrl() const {
  const QString guid = MyRegistry().ReadString(kSecMain, kValGuid, QString());
  const QUrl page(Website + QLatin1Char('/') + ProductName + QStringLiteral("/UpdateInfoPro.php"),
                  QUrl::StrictMode);
  // The query is appended below, so a page address that already carries one, or is invalid, yields
  // an empty URL.
  if (!page.isValid() || page.hasQuery()) return QUrl();
  // Built from encoded parts so the version and the id go out percent-encoded.
  return QUrl::fromEncoded(page.toEncoded() +
                               "?currentversion=" + QUrl::toPercentEncoding(CurrentVersion) +
                               "&id=" + QUrl::toPercentEncoding(guid),
                           QUrl::StrictMode);
}

bool TCheckUpdate::Download() {
  // A request still under way, or waiting in Present, refuses a second one.
  if (running_) return false;
  Website = ReadWebsite(MyRegistry());
  Failure.clear();
  answered_ = false;
  HttpGetOptions options;
  options.timeoutMs = TimeoutMs;
  options.headers = {{"Accept", "text/html, */*"},
                     {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
  const QUrl url = RequestUrl();
  // Returning false here leaves running_ unset and emits no Finished, so StartUpdateCheck deletes
  // the dialog at once.
  if (!isWebAddress(url)) return false;
  running_ = true;
  request_.start(url, options);
  return true;
}

void TCheckUpdate::Answered() {
  if (request_.result() == HttpGetResult::Ok)
    answered_ = TakeAnswer(request_.body());
  else
    Failure = request_.failureText();
  // Failures reach Present too, so a manual check can report them.
  Present();
}

bool TCheckUpdate::TakeAnswer(const QByteArray& body) {
  const QStringList lines = replyLines(body);
  // Reply layout: product name (any case), latest version, website, download address, then the
  // note text; fewer than four lines is a failure.
  if (lines.size() < 4 || lines[0].compare(ProductName, Qt::CaseInsensitive) != 0) {
    Failure = QStringLiteral("its answer is no update note of ") + ProductName;
    return false;
  }
  TMyRegistry& store = MyRegistry();
  LatestVersion = lines[1];
  // An address that is not a web address keeps the stored one.
  if (IsWebAddress(lines[2])) {
    Website = lines[2].trimmed();
    store.WriteString(kSecUpdate, kValWebsite, Website);
  }
  if (IsWebAddress(lines[3])) {
    DownloadURL = lines[3].trimmed();
    store.WriteString(kSecUpdate, kValDownloadURL, DownloadURL);
  }
  // Written only for a valid answer, so a failed check is tried again at the next start.
  store.WriteDateTime(kValLastUpdateCheck, double(DateTimeToDays(ui().now())));

  QStringList memo{QStringLiteral("Version ") + LatestVersion, QString()};
  memo += lines.mid(4);
  while (!memo.isEmpty() && memo.last().trimmed().isEmpty()) memo.removeLast();
  Memo1->setPlainText(memo.join(QLatin1Char('\n')));
  return true;
}

void TCheckUpdate::Present() {
  // While MayShow refuses, running_ stays true and nothing is shown yet.
  if (MayShow && !MayShow()) {
    presentLater_.start();
    return;
  }
  running_ = false;
  ScopeExit over([this] { emit Finished(); });
  // Versions compare as plain text, character by character.
  const bool newer = answered_ && LatestVersion.compare(CurrentVersion, Qt::CaseSensitive) > 0;
  if (!answered_) {
    if (manual_)
      ui().showMessage(QStringLiteral("Can not reach ") + Website + QStringLiteral(": ") + Failure);
  } else if (manual_ || newer) {
    // A manual check without a newer version still shows the dialog, retitled; an automatic one
    // shows only a newer version.
    if (!newer) setWindowTitle(kLatest);
    Shown = true;
    ui().execModal(*this);
  }
}

void TCheckUpdate::SpeedButton1Click() {
  // The stored download address, which TakeAnswer may just have updated.
  const QString address = ReadDownloadURL(MyRegistry());
  OpenWebAddress(address);
}

void TCheckUpdate::SpeedButton2Click() {
  reject();
}

TCheckUpdate* StartUpdateCheck(QWidget* owner, bool manual, std::function<bool()> mayShow) {
  auto* check = new TCheckUpdate(owner);
  check->MayShow = std::move(mayShow);
  // False means nothing is pending (not due, declined, refused or no usable address), so no
  // Finished would ever delete the dialog.
  if (!check->Check(manual, kProgramVersion, kProductName)) {
    delete check;
    return nullptr;
  }
  // From here the dialog deletes itself after Finished; the caller must not keep the pointer past
  // that.
  QObject::connect(check, &TCheckUpdate::Finished, check, &QObject::deleteLater);
  return check;
}

void SetAutomaticUpdateCheck(bool on) {
  MyRegistry().WriteBool(kSecPreference, kValAutoUpdateCheck, on);
  // Switching it on by hand is a yes: a "no" given for good before does not switch it off again.
  if (on) UnsilenceConfirm(AutoUpdateCheck);
}

}  // namespace kv
