/*
 * Implements the effect base classes and the bridge through which each effect reaches its host. An
 * effect adds itself to its bridge's list when constructed and removes itself when destroyed, and
 * it copies the bridge's parameter callbacks at construction, so the node must install them first.
 * Filters and overlays render the same way: RenderFrame does nothing without a Frame, then does
 * the effect's own work (Apply, or the source frame followed by Draw), then DrawMotionPath draws
 * the position track on top. FillAddOnParams is the node-side query that turns track values at the
 * current time into TAddOnParams.
 */
#include "effects/MyCustomAddOn.h"

#include <algorithm>

#include "media/MyCommonParams.h"
#include "platform/Numbers.h"

namespace kv {

// ---------------------------------------------------------------------------------------------
// TAddOnBridge

TAddOnBridge::TAddOnBridge() = default;

TAddOnBridge::~TAddOnBridge() {
  // Effects are freed before their bridge; one that is not must at least not reach back into a
  // freed bridge.
  Q_ASSERT_X(addOns_.empty(), "TAddOnBridge", "an effect outlives its bridge");
  // If the assertion is compiled out, any effect still registered gets a nil Bridge, so its later
  // getters and destructor skip the freed bridge.
  for (TCustomAddOn* addOn : addOns_) addOn->Bridge = nullptr;
}

TBitmap* TAddOnBridge::GetBitmap() {
  // The gallery's source picture replaces the work bitmap only while Preview is set;
  // GetSourceFrame renders into whichever bitmap this returns.
  return Preview ? &Preview->Source : &WorkBitmap;
}

// ---------------------------------------------------------------------------------------------
// TCustomExtern

TCustomExtern::TCustomExtern() : InstanceID(NewGuidText()) {}

TCustomExtern::~TCustomExtern() = default;

void TCustomExtern::Prepare(int32_t frameCount) {
  FrameCount = frameCount;
}

void TCustomExtern::WriteData(TWriter& writer) {
  writer.WriteString(InstanceID);
}

void TCustomExtern::ReadData(TReader& reader) {
  InstanceID = reader.ReadString();
}

// ---------------------------------------------------------------------------------------------
// TCustomAddOn

TCustomAddOn::TCustomAddOn(TAddOnBridge* bridge) : Bridge(bridge) {
  // With a nil bridge, DeclareParam and GetParams stay unassigned: declarations do nothing and
  // GetParams answers false, so filters report false and no markers are drawn.
  if (Bridge) {
    // These are copies, so callbacks the node installs after creating the effect are never seen.
    DeclareParam = Bridge->OnDeclareParam;
    GetParams = Bridge->OnGetParams;
    Bridge->addOns_.push_back(this);
  }
}

TCustomAddOn::~TCustomAddOn() {
  // This keeps the bridge's list to live effects; std::erase removes every entry equal to this.
  if (Bridge) std::erase(Bridge->addOns_, this);
}

int32_t TCustomAddOn::GetFrameWidth() const {
  return Frame ? Frame->width() : 0;
}

int32_t TCustomAddOn::GetFrameHeight() const {
  return Frame ? Frame->height() : 0;
}

QString TCustomAddOn::GetAddOnID() const {
  return Bridge ? Bridge->AddOnID : QString();
}

TBitmap* TCustomAddOn::GetBridgeBitmap() const {
  return Bridge ? Bridge->GetBitmap() : nullptr;
}

QPoint TCustomAddOn::CenterOf(const TAddOnParams& params) const {
  // Without a frame the offsets are returned as they are, with no centre added.
  if (!Frame) return QPoint(params.X, params.Y);
  // For example, a 640 x 480 frame with X = 10 and Y = -20 gives (330, 220).
  return QPoint(params.X + GetFrameWidth() / 2, params.Y + GetFrameHeight() / 2);
}

void TCustomAddOn::DrawMotionPath() {
  TAddOnParams params;
  // Markers are drawn only when the parameters can be had and the node is open in the key-point
  // editor.
  if (!GetParams(params) || !params.Selected) return;
  if (!Bridge || Bridge->NoMarkers) return;
  TTimeData* track = params.TimeData ? params.TimeData->FindByKind(pkPosition) : nullptr;
  if (!track || !Frame || Frame->empty()) return;

  const int32_t w = Frame->width();
  const int32_t h = Frame->height();
  const auto centre = [w, h](const TDataPoint& p) {
    const TPointValue v = p.GetPointValue();
    // Point values are fractions of the frame measured from its centre: on 640 x 480, (0.25, -0.5)
    // lands at (480, 0).
    return QPoint(Round(w * v.X) + w / 2, Round(h * v.Y) + h / 2);
  };
  const int n = track->Count();
  QList<QPoint> centres;
  centres.reserve(n);
  for (int i = 0; i < n; ++i) centres.append(centre(*track->GetPoint(i)));

  TCanvas canvas(*Frame);
  QPainter& painter = canvas.painter();
  const QColor red = TCanvas::toQColor(0x0000FF);
  // In Qt, a pen width of 0 is a cosmetic one-pixel pen.
  const QPen redPen(red, 0);
  // The path through the key points.
  painter.setPen(redPen);
  // This draws n - 1 segments joining the key points in track order, so a single key point draws
  // no line.
  for (int i = 1; i < n; ++i) painter.drawLine(centres[i - 1], centres[i]);
  // A white 7 x 7 square on each key point.
  for (const QPoint& c : centres)
    painter.fillRect(QRect(c.x() - 3, c.y() - 3, 7, 7), TCanvas::toQColor(0xFFFFFF));
  // The value at the current time.
  const QPoint now = centre(track->CurrentPoint);
  // The brush fills the current-time marker, and the pen set above outlines it.
  painter.setBrush(TCanvas::toQColor(0xFFFF00));
  painter.drawEllipse(QRect(now.x() - 3, now.y() - 3, 6, 6));
  // A red frame around each key point's square.
  painter.setBrush(Qt::NoBrush);
  // With the brush cleared, each 6 x 6 rectangle drawn with the pen outlines the 7 x 7 square
  // filled earlier.
  for (const QPoint& c : centres) painter.drawRect(QRect(c.x() - 3, c.y() - 3, 6, 6));
}

// ---------------------------------------------------------------------------------------------
// TCustomFilter

bool TCustomFilter::Apply(int32_t, int32_t) {
  TAddOnParams params;
  // A failed query reports false and leaves the frame alone; a nil or empty frame still reports
  // true.
  if (!GetParams(params)) return false;
  if (Frame && !Frame->empty()) Filter(*Frame, params);
  return true;
}

void TCustomFilter::Filter(TBitmap&, const TAddOnParams&) {}

bool TCustomFilter::RenderFrame(int32_t position, int32_t position2) {
  if (!Frame) return false;
  const bool result = Apply(position, position2);
  // The markers are drawn after the effect so they stay on top, even when Apply returned false.
  DrawMotionPath();
  return result;
}

// ---------------------------------------------------------------------------------------------
// TCustomTransition

bool TCustomTransition::Execute(TBitmap*, TBitmap*, Extended) {
  return true;
}

void TCustomTransition::FillBitmap(TBitmap* bitmap, TColor color) {
  if (bitmap) bitmap->fill(color);
}

// ---------------------------------------------------------------------------------------------
// TCustomOverlay

TCustomOverlay::TCustomOverlay(TAddOnBridge* bridge) : TCustomAddOn(bridge) {}

void TCustomOverlay::SetFileName(const QString& fileName) {
  FileName = fileName;
}

void TCustomOverlay::WriteData(TWriter& writer) {
  writer.WriteString(FileName);
  // The name is written before InstanceID, and ReadData reads them in the same order.
  TCustomExtern::WriteData(writer);
}

void TCustomOverlay::ReadData(TReader& reader) {
  const QString name = reader.ReadString();
  // The source is loaded now, through the overlay's own SetFileName. A source that fails to load
  // must not end the project's reading: the overlay keeps the name, so the next save keeps it.
  try {
    SetFileName(name);
    SourceReadable = true;
  } catch (const std::exception&) {
    FileName = name;
    SourceReadable = false;
  }
  // InstanceID is read last to match WriteData's order; reading it earlier would misalign the
  // stream.
  TCustomExtern::ReadData(reader);
}

bool TCustomOverlay::Draw(int32_t, int32_t, Extended, Extended) {
  return true;
}

bool TCustomOverlay::GetInfo(QStringList&) {
  return false;
}

bool TCustomOverlay::RenderFrame(int32_t frameIndex, int32_t sourceFrame, Extended time,
                                 Extended frameRate) {
  if (!Frame) return false;
  // CurrentTime must be set before GetSourceFrame, which passes it to the host.
  CurrentTime = time;
  GetSourceFrame();
  const bool result = Draw(frameIndex, sourceFrame, time, frameRate);
  DrawMotionPath();
  return result;
}

void TCustomOverlay::GetSourceFrame() {
  // Without a bridge or a callback, the bitmap keeps its earlier contents, and the callback's
  // result is ignored.
  if (Bridge && Bridge->OnSourceFrame) Bridge->OnSourceFrame(Bridge->GetBitmap(), CurrentTime);
}

// ---------------------------------------------------------------------------------------------
// The node's parameter query

bool FillAddOnParams(TAddOnParams& params, TTimeDataSet* timeData, int32_t frameWidth,
                     int32_t frameHeight, bool selected) {
  // Every field except PreviewWidth and PreviewHeight is reset, so a missing track never leaves a
  // value from an earlier query.
  params.X = 0;
  params.Y = 0;
  params.Size = 0;
  params.Level = 0;
  params.Color = 0;
  params.Lines = nullptr;
  params.Font = nullptr;
  params.Selected = selected;
  params.TimeData = timeData;
  if (!timeData) return true;
  if (const TTimeData* t = timeData->FindByKind(pkPosition)) {
    const TPointValue p = t->CurrentPoint.GetPointValue();
    // Fractions scale by the frame size, so 0.25 on a 640-wide frame gives X = 160.
    params.X = Round(frameWidth * p.X);
    params.Y = Round(frameHeight * p.Y);
  }
  if (const TTimeData* t = timeData->FindByKind(pkLevel))
    params.Level = t->CurrentPoint.GetFloatValue();
  if (const TTimeData* t = timeData->FindByKind(pkSize)) {
    params.Size = t->CurrentPoint.GetFloatValue();
    // Writing the test as !(>= -1) sends a NaN size to -1 as well; for example, 1.7 becomes 1 and
    // -3 becomes -1.
    if (params.Size >= 1.0L)
      params.Size = 1.0L;
    else if (!(params.Size >= -1.0L))
      params.Size = -1.0L;
  }
  if (const TTimeData* t = timeData->FindByKind(pkColor))
    params.Color = TColor(t->CurrentPoint.Value);
  // Pick is checked after Color, so a picked colour overwrites a plain one.
  if (const TTimeData* t = timeData->FindByKind(pkPick))
    params.Color = TColor(t->CurrentPoint.Value);
  // Lines and Font point into the track's current point rather than holding copies.
  if (const TTimeData* t = timeData->FindByKind(pkText)) params.Lines = &t->CurrentPoint.Lines;
  if (const TTimeData* t = timeData->FindByKind(pkFont)) params.Font = &t->CurrentPoint.Font;
  return true;
}

}  // namespace kv
