// The main window's display commands: the background colour around the picture, the default
// view, dragging the picture about in "Moveable" placement, and the processor meter.
#include <QAction>
#include <QApplication>
#include <QMouseEvent>

#include "editor/CpuMeter.h"
#include "editor/EditorSettings.h"
#include "editor/FormControls.h"
#include "editor/MainForm.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// The delay between processor meter samples. The timer is single-shot and restarted when each tick
// ends, so this is the gap after one sample's work, not a fixed period.
constexpr int kCpuMeterMs = 500;

}  // namespace

// Read back from the panel's palette, so it is whatever setPanelColor last applied, from
// FormShow's stored value or a pick.
TColor TMainForm::BackgroundColor() const {
  const QColor c = pBackground->palette().color(QPalette::Window);
  return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

void TMainForm::SetBackgroundColor(TColor color) {
  setPanelColor(pBackground, color);
  // Stored under the preference section, where FormShow's ReadVideoBackground finds it on the next
  // start.
  MyRegistry().WriteInteger(kSecPreference, kValVideoBackground, int32_t(color));
}

void TMainForm::Backgroundcolorvideo1Click() {
  TColor color = BackgroundColor();
  // The dialog starts at the current colour; a cancelled pick changes neither the panel nor the
  // store.
  if (ui().pickColor(color)) SetBackgroundColor(color);
}

void TMainForm::Defaultbackgroundcolor1Click() {
  SetBackgroundColor(kDefaultVideoBackground);
}

void TMainForm::Default1Click() {
  Centered1->setChecked(true);
  N100percent1->setChecked(true);
  // The action groups uncheck the others; ZoomChange stops playback, lays the display out again
  // and renders.
  ZoomChange(this);
}

bool TMainForm::VideoImageEvent(QEvent* e) {
  if (isDeleteKey(e)) {
    guarded([&] { DeleteSelected(false); });
    return true;
  }
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      // A drag starts only on Ctrl with the left button and only in Moveable placement; any other
      // press goes on to the picture.
      if (m->button() != Qt::LeftButton || !(m->modifiers() & Qt::ControlModifier) ||
          !Moveable1->isChecked())
        return false;
      dragging_ = true;
      dragPanelStart_ = pDisplay->pos();
      // Global coordinates stay fixed while pDisplay moves under the cursor, unlike the event's
      // local position.
      dragMouseStart_ = m->globalPosition().toPoint();
      pDisplay->setCursor(Qt::DragMoveCursor);
      return true;
    }
    case QEvent::MouseMove: {
      if (!dragging_) return false;
      auto* m = static_cast<QMouseEvent*>(e);
      // New position = start + mouse travel. For example, a panel at (10,20) and a mouse moved
      // from (100,100) to (130,90) gives (40,10).
      pDisplay->move(dragPanelStart_ + (m->globalPosition().toPoint() - dragMouseStart_));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // A release with no drag begun is passed on.
      if (!dragging_) return false;
      dragging_ = false;
      pDisplay->unsetCursor();
      return true;
    }
    default:
      return false;
  }
}

void TMainForm::StartCpuMeter() {
  tmCUPUsage.setSingleShot(true);
  tmCUPUsage.setInterval(kCpuMeterMs);
  connect(&tmCUPUsage, &QTimer::timeout, this, [this] { guarded([&] { tmCUPUsageTimer(); }); });
  tmCUPUsage.start();
}

void TMainForm::tmCUPUsageTimer() {
  // The next tick is due only once this one is done, whatever it took.
  ScopeExit restart([this] { tmCUPUsage.start(); });
  double usage = 0;
  int processors = 1;
  // Sampled only while the application is active; otherwise the meter keeps its last reading.
  if (QApplication::applicationState() == Qt::ApplicationActive &&
      cpuUsage_->Sample(usage, processors))
    pbCPULevel->SetUsage(usage);
}

}  // namespace kv
