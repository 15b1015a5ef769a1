#pragma once
// The capture format dialog: the input formats a capture device offers and, for the chosen one,
// its frame sizes.
#include <QDialog>
#include <QSize>
#include <vector>

#include "platform/CaptureSource.h"

class QComboBox;
class QPushButton;

namespace kv {

class TCapFormatDlg : public QDialog {
  Q_OBJECT
 public:
  // Preselects the format of this name (the first when none has it) and this size.
  TCapFormatDlg(std::vector<CaptureFormat> formats, const QString& format, const QSize& size,
                QWidget* parent = nullptr);

  // The choice; an empty name and size when the device offered nothing.
  QString Format() const;
  QSize Size() const;

  QComboBox* cbFormat;
  QComboBox* cbSize;
  QPushButton* bOK;
  QPushButton* bCancel;

 private:
  void FillSizes(const QSize& preferred);

  std::vector<CaptureFormat> formats_;
  QSize chosen_;
};

}  // namespace kv
