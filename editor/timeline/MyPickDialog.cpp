/*
 * Builds the colour-pick dialog: a scrolled picture view above a swatch of the chosen colour and
 * OK and Cancel buttons. SetPicture keeps its own copy of the bitmap and hands the view a separate
 * QImage copy to paint at natural size. A left-button release on the view goes through
 * Image1MouseUp, which reads the pixel from the kept bitmap, not from the painted image, and shows
 * it in the swatch. OK and Cancel only accept or reject; SelectedColor holds the last pick, white
 * until one is made.
 */
#include "editor/timeline/MyPickDialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "editor/base/FormControls.h"
#include "platform/Application.h"

namespace kv {

// Paints Picture unscaled at the top-left corner and reports left releases in its own coordinates,
// so a point on the view is the same point of the picture.
class TPickDialog::PictureView : public QWidget {
 public:
  explicit PictureView(TPickDialog* dialog) : QWidget(nullptr), dialog_(dialog) {
    setObjectName(QStringLiteral("Image1"));
    setCursor(Qt::CrossCursor);
  }
  QImage Picture;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!Picture.isNull()) p.drawImage(0, 0, Picture);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton)
      guarded([&] { dialog_->Image1MouseUp(e->position().toPoint()); });
  }

 private:
  TPickDialog* dialog_;
};

TPickDialog::TPickDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PickDialog"));
  setWindowTitle(QStringLiteral("Pick the color"));
  auto* layout = new QVBoxLayout(this);
  auto* view = new PictureView(this);
  Image1 = view;
  auto* scroll = new QScrollArea(this);
  scroll->setWidget(Image1);
  // Not resizable: the view keeps the picture's size and the scroll area scrolls instead of
  // stretching it, which keeps click points equal to pixel positions.
  scroll->setWidgetResizable(false);
  layout->addWidget(scroll, 1);

  auto* row = new QHBoxLayout;
  auto* box = new QGroupBox(QStringLiteral("Selected color "), this);
  auto* boxLayout = new QHBoxLayout(box);
  pSelected = new QFrame(box);
  pSelected->setObjectName(QStringLiteral("pSelected"));
  pSelected->setFrameShape(QFrame::Box);
  pSelected->setMinimumSize(48, 24);
  pSelected->setAutoFillBackground(true);
  boxLayout->addWidget(pSelected);
  row->addWidget(box);
  row->addStretch();
  bOK = new QPushButton(QStringLiteral("OK"), this);
  bOK->setObjectName(QStringLiteral("bOK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  row->addWidget(bOK);
  row->addWidget(bCancel);
  layout->addLayout(row);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  SetSelectedColor(0xFFFFFF);
}

TPickDialog::~TPickDialog() = default;

void TPickDialog::SetPicture(const TBitmap& picture) {
  picture_.assign(picture);
  auto* view = static_cast<PictureView*>(Image1);
  view->Picture = picture_.empty() ? QImage() : picture_.asImage().copy();
  // At least 1×1 so an empty picture still gives the view a valid size to lay out.
  view->resize(std::max(picture_.width(), 1), std::max(picture_.height(), 1));
  view->update();
}

void TPickDialog::SetSelectedColor(TColor color) {
  selected_ = color;
  setPanelColor(pSelected, color);
}

void TPickDialog::Image1MouseUp(const QPoint& p) {
  // Checked against the kept bitmap: a press inside the view released after dragging past its edge
  // gives a point outside the picture, and the selection stays as it was.
  if (p.x() < 0 || p.y() < 0 || p.x() >= picture_.width() || p.y() >= picture_.height()) return;
  SetSelectedColor(picture_.pixel(p.x(), p.y()));
}

}  // namespace kv
