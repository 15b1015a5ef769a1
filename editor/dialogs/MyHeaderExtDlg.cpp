/*
 * Copies the start and the end of a chosen file into a second file. SpeedButton1Click picks the
 * source, proposes the target next to it and enables OK. bkOKClick checks both names, reads the
 * head and then the tail through one buffer, and writes them through a WholeFile that replaces the
 * target only on commit. Each check that fails shows a message and leaves the dialog open; only a
 * complete extract closes it with accept.
 */
#include "editor/dialogs/MyHeaderExtDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "media/ErrorReport.h"
#include "media/MyCommonParams.h"
#include "platform/Application.h"
#include "platform/FileWrites.h"
#include "platform/Ui.h"
#include "project/MyExport.h"

namespace kv {

namespace {

// Builds a titled box with the edit stretched and, when given, a button to its right.
QGroupBox* group(QWidget* parent, const QString& title, QLineEdit* edit, QPushButton* button) {
  auto* box = new QGroupBox(title, parent);
  auto* row = new QHBoxLayout(box);
  row->addWidget(edit, 1);
  if (button) row->addWidget(button);
  return box;
}

// Reads exactly size bytes; a read that comes back short counts as failed.
bool readFully(QFile& file, char* data, int64_t size) {
  while (size > 0) {
    const int64_t n = file.read(data, size);
    // read gives -1 on an error and 0 at the end of the file; both end the loop, which would
    // otherwise never finish.
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool samePath(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  // Canonical paths resolve links and relative parts, so two names of one file compare equal. A
  // name that does not exist yet has no canonical path, so absolute paths are compared instead.
  if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
  return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

THdrExtDlg::THdrExtDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HdrExtDlg"));
  setWindowTitle(QStringLiteral("Avi header extractor"));
  eSource = new QLineEdit(this);
  eSource->setObjectName(QStringLiteral("eSource"));
  SpeedButton1 = new QPushButton(QStringLiteral("Set"), this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  eTarget = new QLineEdit(this);
  eTarget->setObjectName(QStringLiteral("eTarget"));
  bkOK = new QPushButton(QStringLiteral("OK"), this);
  bkOK->setObjectName(QStringLiteral("bkOK"));
  bkOK->setEnabled(false);
  bkOK->setDefault(true);
  bkCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bkCancel->setObjectName(QStringLiteral("bkCancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(bkOK);
  buttons->addWidget(bkCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group(this, QStringLiteral("File to extract"), eSource, SpeedButton1));
  layout->addWidget(group(this, QStringLiteral("Output file"), eTarget, nullptr));
  layout->addLayout(buttons);
  resize(420, layout->sizeHint().height());
  connect(SpeedButton1, &QPushButton::clicked, this,
          [this] { guarded([this] { SpeedButton1Click(); }); });
  connect(bkOK, &QPushButton::clicked, this, [this] { guarded([this] { bkOKClick(); }); });
  connect(bkCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void THdrExtDlg::SpeedButton1Click() {
  FileDialogOptions options;
  options.caption = QStringLiteral("Select the source file");
  options.filter = QStringLiteral("Avi file (*.avi);;All files (*)");
  options.fileName = eSource->text();
  QString name = eSource->text();
  if (!ui().openFileName(options, name)) return;
  eSource->setText(name);
  // OK is enabled only for a name that is an existing file; the source box keeps whatever name was
  // chosen.
  if (QFileInfo(name).isFile()) {
    eTarget->setText(ChangeExtension(name, QStringLiteral("avh")));
    bkOK->setEnabled(true);
  }
}

void THdrExtDlg::bkOKClick() {
  const QString source = eSource->text();
  const QString target = eTarget->text();
  // The source is checked again, since the box can be edited after it was chosen.
  if (!QFileInfo(source).isFile()) return;
  if (samePath(source, target)) {
    ui().showMessage(QStringLiteral("The output file must not be the file to extract."));
    return;
  }
  if (QFileInfo::exists(target) && FileInUse && FileInUse(target)) {
    ui().showMessage(target + QStringLiteral(" is in use."));
    return;
  }
  if (QFileInfo::exists(target) &&
      ui().messageBox(QStringLiteral("File ") + target + QStringLiteral(" exists. Overwrtie?"),
                      QStringLiteral("Warning"), MsgButtons::OkCancel, MsgType::Warning) != mrOk)
    return;

  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) ShowErrorReport(QStringLiteral("Can not open ") + source);
  const int64_t size = in.size();
  const int64_t head = std::min(kHeadSize, size);
  // For a 100000-byte source, head is 15000 and the 2000-byte tail is read from offset 98000. For
  // a 1000-byte source, head is 1000 and tail is 990, read from offset 10. A source of 10 bytes or
  // fewer gives no tail.
  const int64_t tail = kTailSize > head ? std::max<int64_t>(0, head - 10) : kTailSize;
  // The old target stays until the new one is on the disk whole.
  WholeFile out(target);
  if (!out.open()) ShowErrorReport(QStringLiteral("Can not create ") + target);

  // The tail is never longer than the head, so one buffer serves both reads.
  std::vector<char> buffer(size_t(head + 10));
  // The steps run in order and the first failure skips the rest, so commit is reached only when
  // both parts were read and written whole.
  const bool ok = readFully(in, buffer.data(), head) && out.write(buffer.data(), head) &&
                  in.seek(size - tail) && readFully(in, buffer.data(), tail) &&
                  out.write(buffer.data(), tail) && out.commit();
  if (!ok) {
    // A write that failed names the file and the cause; the old extract is as it was.
    QString text = QStringLiteral("Fail to extract header from ") + source;
    if (!out.why().isEmpty()) text += QStringLiteral(". ") + WriteFailedText(target, out.why());
    ui().showMessage(text);
    return;
  }
  ui().showMessage(QStringLiteral("Header has been extracted to file ") + target);
  accept();
}

}  // namespace kv
