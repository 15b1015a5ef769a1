#pragma once
// The AVI header extractor: copies the beginning (15000 bytes) and the end (2000 bytes) of a movie
// file into a small ".avh" file, for inspection or to send along with a problem report.
#include <QDialog>
#include <functional>

#include "media/MyForm.h"

class QLineEdit;
class QPushButton;

namespace kv {

class THdrExtDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  static constexpr int64_t kHeadSize = 15000;
  static constexpr int64_t kTailSize = 2000;

  explicit THdrExtDlg(QWidget* parent = nullptr);

  // Chooses the source; the target becomes the same name with the extension "avh".
  void SpeedButton1Click();
  // Extracts: the head, then the tail of the source, one after the other. A short source gives
  // itself followed by its last bytes but ten (none at all when it has ten bytes or fewer). An
  // existing target is replaced only after the user agreed, and only by a complete extract; one
  // that FileInUse names is refused.
  void bkOKClick();

  // Whether an existing file is in use by the open project (unset: none is).
  std::function<bool(const QString& fileName)> FileInUse;

  QLineEdit* eSource;
  QPushButton* SpeedButton1;
  QLineEdit* eTarget;
  QPushButton* bkOK;
  QPushButton* bkCancel;
};

}  // namespace kv
