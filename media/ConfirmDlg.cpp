#include "media/ConfirmDlg.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "media/MyRegistry.h"
#include "platform/Ui.h"

namespace kv {

const TDialogText AutoUpdateCheck = {
    1, QStringLiteral("AutoUpdateCheck"),
    QStringLiteral("Automatic update check will be activated.\n"
                   "Uncheck menu Help\\Automatic update check to disable.\n"
                   "This feature needs internet connection where\n"
                   "no personal information will be sent out.\n"
                   "Continue the automatic update check?")};

const TDialogText NoStopPoint = {
    2, QStringLiteral("NoStopPoint"),
    QStringLiteral("Effect can also be set in a range of time. Set begin-peg\n"
                   "and end-peg of the parent first to set this property.\n"
                   "\n"
                   "Dbl-click on the parent timeline to set the pegs.")};

const TDialogText HugeOutput = {
    1, QStringLiteral("HugeOutput"),
    QStringLiteral("Output file will be saved as uncompressed (Can be set in \n"
                   "project property). This option will produce a huge file.\n"
                   "Continue exporting?")};

namespace {

const QString kDialogs = QStringLiteral("Dialogs");

// The answer a silenced message gives lives beside its silencing value.
QString answerIdent(const QString& name) {
  return name + QStringLiteral("Answer");
}

QLabel* picture(QWidget* parent, const char* name, QStyle::StandardPixmap which, QRect place) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setGeometry(place);
  label->setAlignment(Qt::AlignCenter);
  label->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
  return label;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(left, 0, 75, 25);
  return b;
}

}  // namespace

TConfirmDlg::TConfirmDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ConfirmDlg"));
  setWindowTitle(QStringLiteral("Confirmation"));
  setFixedSize(362, 126);

  Image1 = picture(this, "Image1", QStyle::SP_MessageBoxQuestion, QRect(15, 16, 41, 41));
  Image2 = picture(this, "Image2", QStyle::SP_MessageBoxInformation, QRect(0, 0, 33, 33));
  Image2->hide();

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(56, 8, 297, 81);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  QPalette pal = Memo1->palette();
  pal.setColor(QPalette::Base, palette().color(QPalette::Window));
  Memo1->setPalette(pal);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 126 - 33, 362, 33);
  cbNoMore = new QCheckBox(QStringLiteral("Don't show this message again"), Panel1);
  cbNoMore->setObjectName(QStringLiteral("cbNoMore"));
  cbNoMore->move(8, 8);
  bOK = button(Panel1, "bOK", QStringLiteral("OK"), 192);
  bCancel = button(Panel1, "bCancel", QStringLiteral("Cancel"), 272);
  bOK->setDefault(true);
  // The panel keeps its buttons clear of the check box: where the desktop's font makes the
  // box's caption wider than the room left of OK, the dialog widens and the buttons move right.
  cbNoMore->adjustSize();
  Widen(cbNoMore->geometry().right() + 8 - bOK->x());
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfirmDlg::Widen(int by) {
  if (by <= 0) return;
  setFixedSize(width() + by, height());
  Memo1->resize(Memo1->width() + by, Memo1->height());
  Panel1->resize(width(), Panel1->height());
  bOK->move(bOK->x() + by, 0);
  bCancel->move(bCancel->x() + by, 0);
}

bool TConfirmDlg::Setup(const QString& name, const QString& text, int32_t kind) {
  name_ = name;
  TMyRegistry& reg = MyRegistry();
  if (reg.ReadBool(kDialogs, name, false)) {
    silencedAnswer_ = reg.ReadBool(kDialogs, answerIdent(name), true);
    return false;
  }
  Memo1->clear();
  // One memo line per part between line feeds; a final line feed leaves an empty last line.
  Memo1->setPlainText(text);
  // The dialog grows downward until the whole text shows, lines wrapped in the memo included:
  // no part of a question may hide behind a scroll bar.
  const qreal margin = Memo1->document()->documentMargin();
  // Measured as if a scroll bar took its room, so the text cannot wrap once more when shown.
  const auto lineWidthOfMemo = [&] {
    return Memo1->width() - 2 * Memo1->frameWidth() - 2 * margin - Memo1->cursorWidth() -
           Memo1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Memo1);
  };
  // The lines were laid out for a narrower font than most desktops use: the dialog first widens
  // so each line keeps its own line where it can, up to twice its designed width.
  qreal widest = 0;
  const QFontMetricsF metrics(Memo1->font());
  for (const QString& paragraph : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(paragraph));
  Widen(std::min(int(std::ceil(widest - lineWidthOfMemo())), 2 * 362 - width()));
  const qreal lineWidth = lineWidthOfMemo();
  qreal textHeight = 0;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QTextLayout layout(paragraph, Memo1->font());
    layout.setTextOption(Memo1->document()->defaultTextOption());
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(lineWidth);
      textHeight += line.height();
    }
    layout.endLayout();
  }
  // The memo counts a line as shown when a pixel below it is left over.
  const int needed = int(std::ceil(textHeight + 2 * margin)) + 2 * Memo1->frameWidth() + 2;
  if (needed > Memo1->height()) {
    const int grow = needed - Memo1->height();
    setFixedSize(width(), height() + grow);
    Memo1->resize(Memo1->width(), needed);
    Panel1->move(Panel1->x(), Panel1->y() + grow);
  }
  if (kind == 2) {
    setWindowTitle(QStringLiteral("Information"));
    bCancel->hide();
    bOK->move(bCancel->x(), bOK->y());
    Image1->setPixmap(Image2->pixmap());
  }
  return true;
}

void TConfirmDlg::FormDestroy(bool answer) {
  if (!cbNoMore->isChecked()) return;
  TMyRegistry& reg = MyRegistry();
  reg.WriteBool(kDialogs, answerIdent(name_), answer);
  reg.WriteBool(kDialogs, name_, true);
}

bool ShowConfirm(const TDialogText& text, QWidget* owner) {
  TConfirmDlg dlg(owner);
  if (!dlg.Setup(text.Name, text.Text, text.Kind)) return dlg.SilencedAnswer();
  const bool answer = ui().execModal(dlg) == mrOk;
  dlg.FormDestroy(answer);
  return answer;
}

bool ConfirmSilenced(const TDialogText& text) {
  return MyRegistry().ReadBool(kDialogs, text.Name, false);
}

void UnsilenceConfirm(const TDialogText& text) {
  if (ConfirmSilenced(text)) MyRegistry().WriteBool(kDialogs, text.Name, false);
}

}  // namespace kv
