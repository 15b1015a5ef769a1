/*
 * Builds and runs the borderless About box. It places fixed-size labels at set coordinates, a
 * drawn icon and a read-only notice, and fills in the version and the processor clock each time
 * the box is shown. GetCpuSpeedText scans a cpuinfo-style file for its first "cpu MHz" field.
 * Every widget child passes its events through the dialog's filter, so any key or click closes the
 * box. The exception is a press on the mail or web line, which calls Label12Click or Label13Click
 * instead.
 */
#include "editor/dialogs/About.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>

#include "editor/base/EditorSettings.h"
#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 300;

// Every text is plain, never rich text. The pixel size and the colour change only when given,
// since 0 and an invalid QColor keep the label's defaults. adjustSize runs last, so the label fits
// its final font and text.
QLabel* label(QWidget* parent, const char* name, const QString& text, int x, int y,
              int pixelSize = 0, bool bold = false, QColor color = QColor()) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setTextFormat(Qt::PlainText);
  QFont f = l->font();
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  f.setBold(bold);
  l->setFont(f);
  if (color.isValid()) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
  }
  l->move(x, y);
  l->adjustSize();
  return l;
}

// The program's mark: a strip of film.
QPixmap filmIcon() {
  QPixmap pix(48, 48);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.fillRect(4, 8, 40, 32, QColor(0x30, 0x30, 0x30));
  p.fillRect(10, 14, 28, 20, QColor(0x46, 0x23, 0x00).lighter(250));
  for (int x = 6; x < 44; x += 6) {
    p.fillRect(x, 10, 3, 2, Qt::white);
    p.fillRect(x, 36, 3, 2, Qt::white);
  }
  return pix;
}

const QStringList& noticeLines() {
  static const QStringList lines = {
      QStringLiteral("Kinovanta is made by Quelto."),
      QStringLiteral("It is provided as it is, without warranty of any kind."),
      QStringLiteral("The movies you make with it are yours."),
  };
  return lines;
}

}  // namespace

// Reads at most 100000 lines, each cut at 4096 bytes. Only the first line whose key before the
// colon is "cpu MHz" is used; the search stops there whether or not its number parses. A value
// outside 0 to 1e6 leaves text as it was. A line such as "cpu MHz : 2394.454" gives Round of
// 2394.454 followed by " MHz".
void GetCpuSpeedText(QString& text, const QString& cpuInfoFile) {
  QFile file(cpuInfoFile);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  // Files of /proc tell no size, so the end is where a read gives nothing. A line longer than
  // this is not one of the file's fields.
  for (int n = 0; n < 100000; ++n) {
    const QByteArray bytes = file.readLine(4096);
    if (bytes.isEmpty()) return;
    const QString line = QString::fromLatin1(bytes);
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0 || line.left(colon).trimmed() != QLatin1String("cpu MHz")) continue;
    bool ok = false;
    const double mhz = line.mid(colon + 1).trimmed().toDouble(&ok);
    if (ok && mhz > 0 && mhz < 1e6) text = QString::number(Round(mhz)) + QStringLiteral(" MHz");
    return;
  }
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("About"));
  // Frameless and kept on top, so closing happens only through the key and click handling below.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(pal);
  setAutoFillBackground(true);

  // The signature: a red word over a white one, a little offset, as a shadow.
  label(this, "Label1", kProjectSignature, 18, 14, 32, true, Qt::white);
  label(this, "Label2", kProjectSignature, 16, 12, 32, true, Qt::red);
  label(this, "Label3", QStringLiteral("Video editor"), 121, 23, 16, true, Qt::white);
  label(this, "Label4", QStringLiteral("Video editor"), 120, 22, 16, true, Qt::black);
  label(this, "Label5", kProductName, 17, 61, 24, true, Qt::white);
  label(this, "Label6", kProductName, 16, 60, 24, true, QColor(0x46, 0x23, 0x00));
  lbVersion = label(this, "lbVersion", QString(), 16, 96);
  label(this, "Label7", QStringLiteral("Requires at least 700 Mhz CPU."), 16, 116);
  Label12 = label(this, "Label12", QStringLiteral("Email: ") + SupportMailAddress(), 16, 140);
  Label13 =
      label(this, "Label13", QStringLiteral("Website: ") + ReadWebsite(MyRegistry()), 16, 160);
  // Both link lines get a pointing cursor and blue text. Their clicks are caught in eventFilter,
  // because a QLabel has no click signal.
  for (QLabel* link : {Label12, Label13}) {
    link->setCursor(Qt::PointingHandCursor);
    QPalette lp = link->palette();
    lp.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(lp);
  }
  lbCPUSpeed = label(this, "lbCPUSpeed", QString(), 16, 184);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(filmIcon());
  Image1->setGeometry(kWidth - 64, 16, 48, 48);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setPlainText(noticeLines().join(QLatin1Char('\n')));
  Memo1->setGeometry(16, 208, kWidth - 32, kHeight - 224);
  Memo1->setFocusPolicy(Qt::NoFocus);

  // Runs after every child exists, so a widget added later gets no filter and its clicks would not
  // close the box.
  for (QObject* child : children())
    if (child->isWidgetType()) child->installEventFilter(this);
  // The text box's viewport is a child of Memo1, not of the dialog, so the loop above misses it.
  // Without this line, clicks on the notice would not close the box.
  Memo1->viewport()->installEventFilter(this);

  // Centred on the screen.
  if (const QScreen* s = QGuiApplication::primaryScreen())
    move(s->availableGeometry().center() - rect().center());
}

// The base handler runs first, then FormShow inside guarded. Each showing therefore refreshes the
// version and the speed.
void TAboutForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([this] { FormShow(); });
}

void TAboutForm::FormShow() {
  lbVersion->setText(QStringLiteral("Version ") + kProgramVersion);
  lbVersion->adjustSize();
  lbVersion->repaint();
  // When the file gives no usable clock, speed stays empty and the line reads "The CPU speed is "
  // with nothing after it.
  QString speed;
  GetCpuSpeedText(speed, CpuInfoFile);
  lbCPUSpeed->setText(QStringLiteral("The CPU speed is ") + speed);
  lbCPUSpeed->adjustSize();
}

// The mail link is built from the support address, with the product name and version passed along.
void TAboutForm::Label12Click() {
  ShellOpen(MailLink(SupportMailAddress(), kProductName + QLatin1Char(' ') + kProgramVersion)
                .toString(QUrl::FullyEncoded));
}

// The address is read again and trimmed on each click, so a changed setting takes effect without
// reopening the box.
void TAboutForm::Label13Click() {
  // Only the web: the setting is the user's file, not ours to trust with local programs.
  const QString site = ReadWebsite(MyRegistry()).trimmed();
  OpenWebAddress(site);
}

void TAboutForm::keyPressEvent(QKeyEvent*) {
  reject();
}

void TAboutForm::mousePressEvent(QMouseEvent*) {
  reject();
}

// A key press on any filtered child rejects the dialog, and the press is consumed. A mouse press
// on a link line opens that link and leaves the box open. A press anywhere else closes it. All
// other events go on to QDialog.
bool TAboutForm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    reject();
    return true;
  }
  if (e->type() != QEvent::MouseButtonPress) return QDialog::eventFilter(watched, e);
  if (watched == Label12)
    guarded([this] { Label12Click(); });
  else if (watched == Label13)
    guarded([this] { Label13Click(); });
  else
    reject();
  return true;
}

}  // namespace kv
