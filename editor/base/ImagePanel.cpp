/*
 * Paints the picture stretched over the widget, or all black when there is none.
 */
#include "editor/base/ImagePanel.h"

#include <QPainter>

namespace kv {

void TImagePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (Picture.empty())
    p.fillRect(rect(), Qt::black);
  else
    p.drawImage(rect(), Picture.asImage());
}

}  // namespace kv
