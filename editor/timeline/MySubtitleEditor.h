#pragma once
// The subtitle editor: the text of every key point of one text track in a grid (number, "X" for a
// point that hides the text from its time on, the lines joined by "|"), and a memo for the lines
// of the chosen point. Edits go into the key points at once; each change asks the owner to show
// the point (the key-point editor moves the timeline there, so the display renders the new text).
#include <QDialog>
#include <functional>

#include "media/MyForm.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace kv {

class TDataPoint;
class TTimeData;

using TShowPointEvent = std::function<void(TDataPoint* point)>;

class TSubtitleEditor : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  // Opens on point of track (the first row when the point is not in the track).
  TSubtitleEditor(QWidget* owner, TShowPointEvent onShowPoint, TDataPoint* point, TTimeData* track);
  ~TSubtitleEditor() override;

  TDataPoint* CurrentPoint() const { return point_; }
  // The text of a point's row: its lines with "|" between them, "<Empty>" without lines.
  static QString RowText(const TDataPoint& point);

  // ---- Controls, named as the form names them
  QTableWidget* Grid;
  QPlainTextEdit* Memo1;
  QCheckBox* cbDisable;
  QCheckBox* cbShowChanges;
  QPushButton* BitBtn1;
  QStatusBar* StatusBar1;

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void FillGrid();
  void GridSelectCell(int row);
  void Memo1Change();
  void ShowChanges();
  void cbDisableClick();
  void FormResize();

  TTimeData* track_;
  TDataPoint* point_;
  bool updating_ = false;
  TShowPointEvent onShowPoint_;
  bool ready_ = false;
};

}  // namespace kv
