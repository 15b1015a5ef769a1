/*
 * Builds the driver chooser: a list of the given driver names with the requested row selected, and
 * OK and Cancel buttons. A double-click on a line accepts the dialog just as OK does. After the
 * dialog closes, Selected reads back the list's current row.
 */
#include "editor/capture/CapDrvSelect.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

TDlgCapDrvSelect::TDlgCapDrvSelect(const QStringList& drivers, int current, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DlgCapDrvSelect"));
  setWindowTitle(QStringLiteral("Capture Driver"));
  lbDrivers = new QListWidget(this);
  lbDrivers->setObjectName(QStringLiteral("lbDrivers"));
  lbDrivers->addItems(drivers);
  // An out-of-range current, such as 5 with three drivers or -1, falls back to the first row. An
  // empty list gets no current row at all, which is why Selected checks the count.
  if (!drivers.isEmpty())
    lbDrivers->setCurrentRow(current >= 0 && current < drivers.size() ? current : 0);
  auto* buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  // With nothing to choose, OK is disabled; Cancel still closes the dialog.
  bOK->setEnabled(!drivers.isEmpty());
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(lbDrivers, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbDrivers);
  layout->addWidget(buttons);
  resize(320, 200);
}

int TDlgCapDrvSelect::Selected() const {
  return lbDrivers->count() > 0 ? lbDrivers->currentRow() : -1;
}

}  // namespace kv
