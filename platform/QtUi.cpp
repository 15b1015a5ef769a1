/*
 * Implements the Ui interface on Qt: message boxes, file and folder dialogs, colour and font
 * pickers, the busy cursor, event processing, a millisecond clock, sleeping, and launching URLs
 * and programs. ui() returns whatever setUi installed, or the built-in QtUi when none is set or
 * setUi was given null. Dialogs are parented to the application's active window, and untitled ones
 * take the application's display name, or a fixed title when that is empty. Colours cross between
 * TColor and QColor through the RGB and Get*Value helpers.
 */
#include "platform/QtUi.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace kv {

namespace {
QtUi gQtUi;
Ui* gUi = nullptr;

QWidget* activeParent() {
  // Null when no window of the application is active; the dialogs then open without a parent.
  return QApplication::activeWindow();
}

QString appTitle() {
  const QString t = QApplication::applicationDisplayName();
  return t.isEmpty() ? QStringLiteral("Kinovanta") : t;
}
}  // namespace

Ui& ui() {
  return gUi ? *gUi : gQtUi;
}
void setUi(Ui* impl) {
  gUi = impl;
}

void QtUi::showMessage(const QString& text) {
  QMessageBox::information(activeParent(), appTitle(), text);
}

int QtUi::messageBox(const QString& text, const QString& caption, MsgButtons buttons,
                     MsgType type) {
  QMessageBox box(activeParent());
  box.setWindowTitle(caption.isEmpty() ? appTitle() : caption);
  box.setText(text);
  switch (type) {
    case MsgType::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgType::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgType::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgType::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  // Pairs each Qt standard button with the mr code messageBox returns for it.
  struct B {
    QMessageBox::StandardButton qt;
    int mr;
  };
  std::vector<B> list;
  switch (buttons) {
    case MsgButtons::Ok:
      list = {{QMessageBox::Ok, mrOk}};
      break;
    case MsgButtons::OkCancel:
      list = {{QMessageBox::Ok, mrOk}, {QMessageBox::Cancel, mrCancel}};
      break;
    case MsgButtons::YesNo:
      list = {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}};
      break;
    case MsgButtons::YesNoCancel:
      list = {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::Cancel, mrCancel}};
      break;
    case MsgButtons::AbortRetryIgnore:
      list = {{QMessageBox::Abort, mrAbort},
              {QMessageBox::Retry, mrRetry},
              {QMessageBox::Ignore, mrIgnore}};
      break;
    case MsgButtons::RetryCancel:
      list = {{QMessageBox::Retry, mrRetry}, {QMessageBox::Cancel, mrCancel}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const B& b : list) set |= b.qt;
  box.setStandardButtons(set);
  // exec returns the StandardButton value of the button pressed, which is matched against the list
  // below.
  const int r = box.exec();
  for (const B& b : list)
    if (r == b.qt) return b.mr;
  // A result that matches no listed button gives mrOk for an Ok-only box and mrCancel for every
  // other set.
  return buttons == MsgButtons::Ok ? mrOk : mrCancel;
}

namespace {

// The filters of a dialog's filter text, each "Name (patterns)".
QStringList filterList(const QString& filter) {
  // For "Text (*.txt);;All (*)" this gives two filters; empty pieces from a doubled or trailing
  // ";;" are dropped.
  return filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
}

// Runs dlg with the options' filters; the chosen filter goes back through the options.
bool runFileDialog(QFileDialog& dlg, const FileDialogOptions& o, QString& fileName) {
  const QStringList filters = filterList(o.filter);
  // filterIndex is 1-based; 0 or a value past the list leaves the dialog's default selection.
  if (o.filterIndex >= 1 && o.filterIndex <= filters.size())
    dlg.selectNameFilter(filters[o.filterIndex - 1]);
  // The default extension follows the filter the user has chosen.
  const auto suffixFor = [&](const QString& nameFilter) {
    // bareNameFilter is 1-based too: with "Text (*.txt);;All (*)", defaultExt "txt" and
    // bareNameFilter 2, choosing All clears the default suffix, and choosing Text brings "txt"
    // back.
    const bool bare = o.bareNameFilter >= 1 && filters.indexOf(nameFilter) + 1 == o.bareNameFilter;
    return bare ? QString() : o.defaultExt;
  };
  // Set once for the filter selected now, then on each change through the signal below; the lambda
  // refers to dlg and the options, which both live through exec.
  dlg.setDefaultSuffix(suffixFor(dlg.selectedNameFilter()));
  QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg,
                   [&](const QString& nameFilter) { dlg.setDefaultSuffix(suffixFor(nameFilter)); });
  if (!o.fileName.isEmpty()) dlg.selectFile(o.fileName);
  // A cancelled dialog, or one accepted with no file, leaves fileName unchanged.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  fileName = dlg.selectedFiles().first();
  // The chosen filter comes back 1-based; a selected filter not found in the list gives 0.
  if (o.chosenFilter) *o.chosenFilter = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
  return true;
}

}  // namespace

bool QtUi::openFileName(const FileDialogOptions& o, QString& fileName) {
  QFileDialog dlg(activeParent(), o.caption, o.initialDir, o.filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  return runFileDialog(dlg, o, fileName);
}

bool QtUi::saveFileName(const FileDialogOptions& o, QString& fileName) {
  QFileDialog dlg(activeParent(), o.caption, o.initialDir, o.filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // Qt asks before overwriting by default, so the option is set only when the caller wants no
  // prompt.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !o.overwritePrompt);
  return runFileDialog(dlg, o, fileName);
}

bool QtUi::selectFolder(const QString& caption, QString& folder) {
  const QString r = QFileDialog::getExistingDirectory(activeParent(), caption, folder);
  // An empty path is how the dialog reports a cancel; folder then keeps its value.
  if (r.isEmpty()) return false;
  folder = r;
  return true;
}

bool QtUi::pickColor(TColor& color) {
  const QColor c = QColorDialog::getColor(
      QColor(GetRValue(color), GetGValue(color), GetBValue(color)), activeParent());
  // An invalid colour means the dialog was cancelled, and color stays as it was.
  if (!c.isValid()) return false;
  color = RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
  return true;
}

FontColorDialog::FontColorDialog(const FontChoice& font, QWidget* parent)
    : QDialog(parent), color_(font.color) {
  setWindowTitle(QStringLiteral("Font"));
  auto* layout = new QVBoxLayout(this);
  // The standard font dialog, embedded as a part of this one.
  fontPart = new QFontDialog(this);
  // Qt::Widget makes the font dialog a child widget inside this one, and NoButtons leaves OK and
  // Cancel to the button box below.
  fontPart->setWindowFlags(Qt::Widget);
  fontPart->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  QFont f(font.name);
  // QFont needs a positive point size, so a size of 0 or less shows as 1 point.
  f.setPointSize(font.size > 0 ? font.size : 1);
  // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out; choice() packs them back the same
  // way, so style 5 reads back as bold and underlined.
  f.setBold(font.style & 1);
  f.setItalic(font.style & 2);
  f.setUnderline(font.style & 4);
  f.setStrikeOut(font.style & 8);
  fontPart->setCurrentFont(f);
  layout->addWidget(fontPart);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Color:"), this));
  colorButton = new QPushButton(this);
  colorButton->setObjectName(QStringLiteral("colorButton"));
  colorButton->setMinimumWidth(64);
  row->addWidget(colorButton);
  row->addStretch();
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(colorButton, &QPushButton::clicked, this, [this] {
    const QColor c = QColorDialog::getColor(
        QColor(GetRValue(color_), GetGValue(color_), GetBValue(color_)), this);
    if (c.isValid()) setColor(RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
  });
  // Paints the button with the starting colour; a cancelled pick from the button leaves color_ and
  // the button as they were.
  setColor(font.color);
}

void FontColorDialog::setColor(TColor color) {
  color_ = color;
  const QColor c(GetRValue(color), GetGValue(color), GetBValue(color));
  colorButton->setStyleSheet(QStringLiteral("background-color: %1;").arg(c.name()));
}

FontChoice FontColorDialog::choice() const {
  const QFont r = fontPart->currentFont();
  FontChoice font;
  font.name = r.family();
  font.size = r.pointSize();
  font.style = uint8_t((r.bold() ? 1 : 0) | (r.italic() ? 2 : 0) | (r.underline() ? 4 : 0) |
                       (r.strikeOut() ? 8 : 0));
  font.color = color_;
  return font;
}

bool QtUi::pickFont(FontChoice& font) {
  FontColorDialog dialog(font, activeParent());
  if (dialog.exec() != QDialog::Accepted) return false;
  font = dialog.choice();
  return true;
}

int QtUi::execModal(QDialog& dialog) {
  // accept() gives 1 (mrOk); reject() and closing the window give 0, which is a Cancel.
  const int r = dialog.exec();
  // Any other exec value, such as one passed to done(), is returned as it is.
  return r == QDialog::Rejected ? mrCancel : r;
}

void QtUi::beep() {
  QApplication::beep();
}

void QtUi::setBusyCursor(bool busy) {
  // Qt stacks override cursors, so each call with true needs one matching call with false.
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtUi::processMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

uint32_t QtUi::tickCount() {
  // Started on the first call, so ticks count milliseconds from then; the uint32_t wraps after
  // about 49.7 days.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return uint32_t(timer.elapsed());
}

void QtUi::sleep(int ms) {
  // Zero or negative waits return at once.
  if (ms > 0) QThread::msleep(ulong(ms));
}

QDateTime QtUi::now() {
  return QDateTime::currentDateTime();
}

bool QtUi::openUrl(const QUrl& url) {
  return QDesktopServices::openUrl(url);
}

bool QtUi::startDetached(const QString& program, const QStringList& args) {
  return QProcess::startDetached(program, args);
}

}  // namespace kv
