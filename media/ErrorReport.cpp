#include "media/ErrorReport.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Exceptions.h"
#include "platform/Ui.h"

namespace kv {

namespace {

TCaptionQuery gCaptionQuery;

// The designed client size, which the dialog never goes below, and the message's width in it.
constexpr int kWidth = 317, kHeight = 131, kMessageWidth = 301;

QLabel* label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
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
  Label1 = label(this, "Label1",
                 QStringLiteral("Congratulation. You have spot an error in this program"));
  Label2 = label(this, "Label2", QStringLiteral("Error:"));
  lbErrorMsg = label(this, "lbErrorMsg", QString());
  lbErrorMsg->setWordWrap(true);
  lbErrorMsg->setTextFormat(Qt::PlainText);
  lbErrorMsg->setTextInteractionFlags(Qt::TextSelectableByMouse);
  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  BitBtn1->setMinimumSize(75, 25);
  cbSendMail = new QCheckBox(QStringLiteral("Send email report to the author"), this);
  cbSendMail->setObjectName(QStringLiteral("cbSendMail"));
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  // Laid out rather than placed: every text shows whole in the desktop's font, the check box
  // beside OK, never under it.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->addWidget(Label1);
  v->addWidget(Label2);
  v->addWidget(lbErrorMsg);
  v->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(cbSendMail);
  row->addStretch(1);
  row->addSpacing(16);
  row->addWidget(BitBtn1);
  v->addLayout(row);
  SetMessage(QString());
}

void TFrmExcept::SetMessage(const QString& message) {
  lbErrorMsg->setText(message);
  // The message wraps at the width of the other texts (at least its designed width); a word
  // longer than that widens the dialog, up to most of the screen.
  int width = std::max({kMessageWidth, Label1->sizeHint().width(),
                        cbSendMail->sizeHint().width() + 16 + BitBtn1->minimumWidth()});
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize most = screen ? screen->availableGeometry().size() * 3 / 4 : QSize(1024, 768);
  for (const QString& word : message.split(QRegularExpression(QStringLiteral("\\s+"))))
    width =
        std::max(width, std::min(lbErrorMsg->fontMetrics().horizontalAdvance(word), most.width()));
  lbErrorMsg->setFixedWidth(width);
  lbErrorMsg->setFixedHeight(std::clamp(lbErrorMsg->heightForWidth(width), 16, most.height()));
  layout()->activate();
  const QSize hint = layout()->sizeHint();
  setFixedSize(std::max(kWidth, hint.width()), std::max(kHeight, hint.height()));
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
