/*
 * Builds the format dialog from its own copy of the device's formats. The format box lists their
 * descriptions, and the size box is refilled from the chosen format's sizes. Format and Size read
 * both boxes back by index into formats_. chosen_ remembers the user's size, so a change of format
 * keeps it when the new format offers it.
 */
#include "editor/capture/MyCapFormatDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kv {

TCapFormatDlg::TCapFormatDlg(std::vector<CaptureFormat> formats, const QString& format,
                             const QSize& size, QWidget* parent)
    : QDialog(parent), formats_(std::move(formats)) {
  setObjectName(QStringLiteral("CapFormatDlg"));
  setWindowTitle(QStringLiteral("Video Format"));
  cbFormat = new QComboBox(this);
  cbFormat->setObjectName(QStringLiteral("cbFormat"));
  cbSize = new QComboBox(this);
  cbSize->setObjectName(QStringLiteral("cbSize"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Format:"), cbFormat);
  form->addRow(QStringLiteral("Size:"), cbSize);
  auto* buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);

  int current = 0;
  for (size_t i = 0; i < formats_.size(); ++i) {
    cbFormat->addItem(formats_[i].description);
    // Formats are matched by name, not by description. With no match the first format stays
    // preselected; with duplicate names the last match wins.
    if (formats_[i].name == format) current = int(i);
  }
  // With no formats, -1 leaves the box empty, and FillSizes then adds nothing.
  cbFormat->setCurrentIndex(formats_.empty() ? -1 : current);
  FillSizes(size);
  // A size chosen stays chosen when the next format offers it as well.
  connect(cbSize, &QComboBox::currentIndexChanged, this, [this] { chosen_ = Size(); });
  connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FillSizes(chosen_); });
  bOK->setEnabled(!formats_.empty());
}

void TCapFormatDlg::FillSizes(const QSize& preferred) {
  // Signals are blocked while the box is cleared and refilled, so the passing indexes do not
  // overwrite chosen_. chosen_ is set once at the end instead.
  const QSignalBlocker quiet(cbSize);
  cbSize->clear();
  const int f = cbFormat->currentIndex();
  if (f < 0 || size_t(f) >= formats_.size()) return;
  int current = 0;
  const std::vector<QSize>& sizes = formats_[size_t(f)].sizes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    cbSize->addItem(QStringLiteral("%1 x %2").arg(sizes[i].width()).arg(sizes[i].height()));
    // With no matching size the first one is taken. For example, a preferred 640 x 480 on a format
    // offering 320 x 240 and 1280 x 720 selects 320 x 240.
    if (sizes[i] == preferred) current = int(i);
  }
  cbSize->setCurrentIndex(sizes.empty() ? -1 : current);
  chosen_ = Size();
}

QString TCapFormatDlg::Format() const {
  const int f = cbFormat->currentIndex();
  // An index outside formats_, such as -1 for an empty box, gives an empty name.
  return f >= 0 && size_t(f) < formats_.size() ? formats_[size_t(f)].name : QString();
}

QSize TCapFormatDlg::Size() const {
  const int f = cbFormat->currentIndex(), s = cbSize->currentIndex();
  if (f < 0 || size_t(f) >= formats_.size()) return {};
  const std::vector<QSize>& sizes = formats_[size_t(f)].sizes;
  // Both indexes are checked, so an empty size box gives an empty QSize.
  return s >= 0 && size_t(s) < sizes.size() ? sizes[size_t(s)] : QSize();
}

}  // namespace kv
