#pragma once
// The capture driver chooser: the drivers of the machine, one a line, the current one selected.
#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

namespace kv {

class TDlgCapDrvSelect : public QDialog {
  Q_OBJECT
 public:
  TDlgCapDrvSelect(const QStringList& drivers, int current, QWidget* parent = nullptr);
  // The chosen line; -1 when the list is empty.
  int Selected() const;

  QListWidget* lbDrivers;
  QPushButton* bOK;
  QPushButton* bCancel;
};

}  // namespace kv
