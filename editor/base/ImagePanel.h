#pragma once
// The main window's display image: its picture stretched over its area.
#include <QWidget>

#include "platform/Bitmap.h"

namespace kv {

class TImagePanel : public QWidget {
  Q_OBJECT
 public:
  explicit TImagePanel(QWidget* parent = nullptr) : QWidget(parent) {}
  TBitmap Picture;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

}  // namespace kv
