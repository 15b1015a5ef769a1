#include "media/ErrorReport.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Exceptions.h"
#include "platform/Ui.h"

namespace kv {

namespace {

TCaptionQuery gCaptionQuery;

constexpr int kWidth = 317, kHeight = 131, kMessageWidth = 301, kMaxGrowth = 400;

QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->move(x, y);
  return l;
}

}  // namespace

QString SupportMailAddress() {
  const QString address = MyRegistry().ReadString(
      QStringLiteral("Update"), QStringLiteral("SupportMail"), kDefaultSupportMail);
  return address.trimmed().isEmpty() ? kDefaultSupportMail : address.trimmed();
}

void SetCaptionQuery(TCaptionQuery query) {
  gCaptionQuery = std::move(query);
}

TFrmExcept::TFrmExcept(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FrmExcept"));
  setWindowTitle(QStringLiteral("Error encountered"));
  setFixedSize(kWidth, kHeight);
  Label1 = label(this, "Label1",
                 QStringLiteral("Congratulation. You have spot an error in this program"), 8, 8);
  Label2 = label(this, "Label2", QStringLiteral("Error:"), 8, 32);
  lbErrorMsg = label(this, "lbErrorMsg", QString(), 8, 48);
  lbErrorMsg->setWordWrap(true);
  lbErrorMsg->setTextFormat(Qt::PlainText);
  lbErrorMsg->setTextInteractionFlags(Qt::TextSelectableByMouse);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  cbSendMail = new QCheckBox(QStringLiteral("Send email report to the author"), this);
  cbSendMail->setObjectName(QStringLiteral("cbSendMail"));
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  SetMessage(QString());
}

void TFrmExcept::SetMessage(const QString& message) {
  lbErrorMsg->setText(message);
  const int height = std::max(lbErrorMsg->heightForWidth(kMessageWidth), 16);
  const int growth = std::clamp(48 + height - 88, 0, kMaxGrowth);
  lbErrorMsg->resize(kMessageWidth, height);
  BitBtn1->setGeometry(216, 96 + growth, 75, 25);
  cbSendMail->move(8, 104 + growth);
  setFixedSize(kWidth, kHeight + growth);
}

namespace {

// Prepares the report mail and hands it to the desktop. Whatever goes wrong here is not reported
// further: the report ends the operation all the same.
void mailReport(const QString& message) noexcept {
  try {
    QStringList lines;
    if (gCaptionQuery) gCaptionQuery(lines);
    QString subject = QStringLiteral("Error report");
    if (!lines.isEmpty()) subject = QStringLiteral("Error in ") + lines.takeFirst();
    lines.prepend(QStringLiteral("An error has been encountered with the message:") + message);
    lines.prepend(QString());
    lines.prepend(QString());
    lines.prepend(QStringLiteral("Dear author,"));
    // Every field is percent-encoded, so no text of the report can change whom the mail goes to.
    ui().openUrl(MailLink(SupportMailAddress(), subject, lines));
  } catch (...) {
  }
}

}  // namespace

void ShowErrorReport(const QString& message) {
  bool sendMail = false;
  {
    TFrmExcept form;
    form.SetMessage(message);
    ui().beep();
    ui().execModal(form);
    sendMail = form.cbSendMail->isChecked();
  }
  if (sendMail) mailReport(message);
  throw EAbort();
}

}  // namespace kv
