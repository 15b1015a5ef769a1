#pragma once
// The display: the current frame rendered into it when the window is asked (WM_RENDERFRAME and
// WM_GOTOFRAME), its placement and zoom from its menu, the colour around the picture, dragging
// the picture about in "Moveable" placement, the frames an export shows in it, and the processor
// meter of the tool bar.
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"

class QAction;
class QActionGroup;
class QMenu;

namespace kv {

class TCommandHost;
class TCpuMeter;
class TCpuUsage;
class TImagePanel;

// The controls the display's commands work on.
struct TDisplayControls {
  QWidget* pBackground = nullptr;  // the colour around the picture, the display's parent
  QWidget* pDisplay = nullptr;     // the picture's frame, placed and sized by the zoom
  TImagePanel* VideoImage = nullptr;
  TCpuMeter* pbCPULevel = nullptr;
  QMenu* pmDisplay = nullptr;   // the display's menu
  QMenu* Zoomlevel1 = nullptr;  // its zoom levels, unavailable while the picture fits the window
};

class TDisplayCommands : public QObject {
 public:
  TDisplayCommands(TCommandHost& host, const TDisplayControls& controls);
  ~TDisplayCommands() override;

  // ---- The frame shown
  // The timeline's frame into the display, unless it shows that frame already; a request that
  // finds the project busy is asked again once it is free.
  void RenderCurrentFrame();
  // The frame (when not negative) becomes the timeline's, then renders even when shown.
  void GotoFrame(intptr_t frame);
  // The next render draws whatever frame it is.
  void ForgetRenderedFrame() { LastRenderedFrame = -1; }
  // An empty picture of the display's size, after any change of the project.
  void ClearPicture();
  // Paints the display and the colour around it again.
  void Repaint();
  // Copies a frame the export wrote into the display.
  void ShowExportPreview(TBitmap* bitmap);
  int32_t LastRenderedFrame = -1;  // -1 forces the next render; 0 never suppresses one
  bool Rendering = false;

  // ---- Placement and zoom
  // 0 fit to window, 1 25%, 2 50%, 3 100%, 4 200%.
  int GetZoomMode() const;
  // The display's size and place in its background for the project's frame size and the zoom.
  void UpdateDisplayLayout();
  // After a placement or zoom change: stop, lay the display out again and render anew.
  void ZoomChange();

  // ---- The colour around the picture, as shown; setting it also stores it.
  TColor BackgroundColor() const;
  void SetBackgroundColor(TColor color);

  // The window shows for the first time: the stored colour around the picture, and the
  // processor meter.
  void Start();
  // The processor meter's tick: while the program is the active one, the meter shows the
  // processors' busy share since the last tick.
  void tmCUPUsageTimer();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Backgroundcolorvideo1Click();
  void Default1Click();
  // Ctrl and the left button drag the picture about in "Moveable" placement.
  bool VideoImageEvent(QEvent* e);
  void pDisplayResize();

  TCommandHost& host_;
  TDisplayControls c_;
  TBitmap FrameBitmap;  // the display frame; the display's image receives copies of it
  QTimer renderLater_;  // asks again for a render that found the project busy
  QTimer* tmCUPUsage;   // the processor meter's tick
  std::unique_ptr<TCpuUsage> cpuUsage_;
  QAction* Centered1;
  QAction* Fittowindow1;
  QAction* Moveable1;
  QAction* N25percent1;
  QAction* N50percent1;
  QAction* N100percent1;
  QAction* N200percent1;
  // Dragging the picture in "Moveable" placement: where the panel and the mouse started.
  bool dragging_ = false;
  QPoint dragPanelStart_;
  QPoint dragMouseStart_;
};

}  // namespace kv
