#pragma once
// "Pick the color": the last frame an effect worked on, in which a click picks the colour that
// the effect treats as transparent.
#include <QDialog>

#include "media/MyForm.h"
#include "platform/Bitmap.h"

class QFrame;
class QPushButton;

namespace kv {

class TPickDialog : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TPickDialog(QWidget* owner);
  ~TPickDialog() override;

  // The picture to pick from (copied; an empty one leaves nothing to click on).
  void SetPicture(const TBitmap& picture);
  TColor SelectedColor() const { return selected_; }
  void SetSelectedColor(TColor color);
  // A release of the mouse at p of the picture: picks its colour; outside the picture nothing.
  void Image1MouseUp(const QPoint& p);

  // ---- Controls, named as the form names them
  QWidget* Image1;
  QFrame* pSelected;
  QPushButton* bOK;
  QPushButton* bCancel;

 private:
  class PictureView;
  TBitmap picture_;
  TColor selected_ = 0xFFFFFF;
};

}  // namespace kv
