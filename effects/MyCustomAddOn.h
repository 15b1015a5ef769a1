#pragma once
// The effect object model. Every effect (frame filter, transition, overlay) derives from
// TCustomAddOn. An effect never sees the project tree: its node hands it one TAddOnBridge through
// which everything it needs from the host passes (its GUID text, a work bitmap, the declaration of
// its parameters, their values at the current time, movie sources, the rendering of the overlay
// node's children). The host sets the target Frame before every call; the effect draws into it.
//
// Lifetime: the host frees an effect before the bridge it was created on (an effect's destructor
// may still hand its movie source back through the bridge).
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "effects/MyTimeData.h"
#include "media/MyValueStream.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

class TCustomAddOn;
class TMovieInterface;  // an abstract movie source made by the host

// The parameter values of the current time that a node hands its effect. Pointers are not owned.
struct TAddOnParams {
  int32_t X = 0;  // offset in pixels of the positioning point from the frame centre
  int32_t Y = 0;
  Extended Size = 0;         // sizing, limited to [-1, 1]
  Extended Level = 0;        // level, not limited (effects expect about -1..1)
  TColor Color = 0;          // colour, a picked colour wins over a plain one
  int32_t PreviewWidth = 0;  // left alone by nodes; the example frame's size in the gallery
  int32_t PreviewHeight = 0;
  const QStringList* Lines = nullptr;  // text lines of the text track's current point
  const TFontInfo* Font = nullptr;     // font of the font track's current point
  bool Selected = false;               // the node is open in the key-point editor
  TTimeDataSet* TimeData = nullptr;    // the node's whole track set
};

// The gallery's live example of an effect. A bridge that points at one hands its effect these
// parameters instead of the node's tracks, this source picture instead of its work bitmap (and
// as the picture of every movie source it makes), and a transition draws into Target with Source
// on both sides. Only the example's own node points at it, so nothing else is rendered
// differently while the gallery is open.
struct TPreviewState {
  TAddOnParams Params;
  TBitmap* Target = nullptr;  // the gallery's demo frame (not owned)
  TBitmap Source;             // the example's source picture
};

// A host callback that may be left unassigned: calling an unassigned one does nothing and
// answers false / nullptr.
template <typename Sig>
class TEvent;
template <typename R, typename... A>
class TEvent<R(A...)> {
 public:
  TEvent() = default;
  template <typename F>
  requires(!std::is_same_v<std::decay_t<F>, TEvent>) TEvent(F f)
      : fn_(std::move(f)) {}  // NOLINT: assigned like a plain function object
  explicit operator bool() const { return bool(fn_); }
  R operator()(A... args) const {
    if (!fn_) return R();
    return fn_(std::forward<A>(args)...);
  }

 private:
  std::function<R(A...)> fn_;
};

using TGetParamsEvent = TEvent<bool(TAddOnParams&)>;
using TDeclareParamEvent = TEvent<TTimeData*(TParamKind, const QString&)>;
using TCreateMovieEvent = TEvent<TMovieInterface*(TCustomAddOn*)>;  // owner: the asking effect
using TFreeMovieEvent = TEvent<void(TMovieInterface*)>;
using TSourceFrameEvent = TEvent<bool(TBitmap*, Extended)>;

// What an effect gets from its host. One bridge per effect node, for the node's life; the node
// installs its callbacks before it has the effect created.
class TAddOnBridge {
 public:
  TAddOnBridge();
  ~TAddOnBridge();
  TAddOnBridge(const TAddOnBridge&) = delete;
  TAddOnBridge& operator=(const TAddOnBridge&) = delete;

  TBitmap WorkBitmap;  // the effect's scratch or source picture, owned by the bridge
  QString AddOnID;     // braced GUID text of the effect to create
  TCreateMovieEvent OnCreateMovie;
  TFreeMovieEvent OnFreeMovie;
  TGetParamsEvent OnGetParams;        // the node's parameter query
  TDeclareParamEvent OnDeclareParam;  // the node's TTimeDataSet::EnableTrack
  TSourceFrameEvent OnSourceFrame;    // renders the overlay node's children at a time
  bool NoMarkers = false;             // no motion path (exported frames)
  TPreviewState* Preview = nullptr;   // the gallery's example (not owned); nullptr otherwise

  // The example's source picture for the gallery's example, otherwise the work bitmap.
  TBitmap* GetBitmap();

 private:
  friend class TCustomAddOn;
  std::vector<TCustomAddOn*> addOns_;  // the live effects made on this bridge
};

// The persistent base of every effect.
class TCustomExtern {
 public:
  TCustomExtern();
  virtual ~TCustomExtern();
  TCustomExtern(const TCustomExtern&) = delete;
  TCustomExtern& operator=(const TCustomExtern&) = delete;

  QString InstanceID;      // a new GUID text per object; stored
  int32_t FrameCount = 0;  // output frames the effect spans, set by Prepare
  uint8_t SourceKind = 0;  // overlays: 1 picture, 2 text, 3 movie, 4 GIF animation

  // Runs before playback and export.
  virtual void Prepare(int32_t frameCount);
  virtual void WriteData(TWriter& writer);  // InstanceID
  virtual void ReadData(TReader& reader);
};

class TCustomAddOn : public TCustomExtern {
 public:
  // Keeps the bridge and takes its OnDeclareParam and OnGetParams as they are now.
  explicit TCustomAddOn(TAddOnBridge* bridge);
  ~TCustomAddOn() override;

  bool UsesPicture = false;  // the source is a picture or animation file
  TBitmap* Frame = nullptr;  // the target frame; may be nil, and then nothing is drawn
  TAddOnBridge* Bridge;      // not owned
  TDeclareParamEvent DeclareParam;
  TGetParamsEvent GetParams;
  QString Name;  // the catalogue name

  virtual int32_t GetFrameWidth() const;  // 0 without a frame
  virtual int32_t GetFrameHeight() const;

  QString GetAddOnID() const;
  TBitmap* GetBridgeBitmap() const;
  // Where a positioned effect puts its centre: the offset from the frame's centre.
  QPoint CenterOf(const TAddOnParams& params) const;
  // The positioning markers of the node open in the key-point editor.
  void DrawMotionPath();
};

// A per-frame filter.
class TCustomFilter : public TCustomAddOn {
 public:
  using TCustomAddOn::TCustomAddOn;
  // position: the frame counted from the start of the filter node. Asks for the parameters
  // (False when that fails) and has Filter work on a frame with pixels; a nil or empty Frame is
  // left alone. Filters that need no parameters override Apply itself.
  virtual bool Apply(int32_t position, int32_t position2);
  // The host's entry: Apply, then the markers. Without a frame nothing is done (False).
  bool RenderFrame(int32_t position, int32_t position2);

 protected:
  // One frame's work with the node's parameters; the base leaves the frame as it is.
  virtual void Filter(TBitmap& frame, const TAddOnParams& params);
};

// A transition between two clips, drawn by the transition node calling Execute directly.
class TCustomTransition : public TCustomAddOn {
 public:
  using TCustomAddOn::TCustomAddOn;
  // Draws the mix of fromBitmap and toBitmap at progress 0..1 into Frame. Either bitmap, and
  // Frame, may be nil.
  virtual bool Execute(TBitmap* fromBitmap, TBitmap* toBitmap, Extended progress);
  static void FillBitmap(TBitmap* bitmap, TColor color);
};

// An effect drawn over the frame from a source of its own.
class TCustomOverlay : public TCustomAddOn {
 public:
  explicit TCustomOverlay(TAddOnBridge* bridge);

  QString FileName;             // the overlay's source file
  bool HasDuration = false;     // the source has a length of its own (movie, animation)
  Extended SourceDuration = 0;  // that length in seconds
  Extended CurrentTime = 0;     // the time of the last RenderFrame
  bool SourceReadable = true;   // False when the source stored in a project failed to load

  // The base only stores the name; overlays load their source here.
  virtual void SetFileName(const QString& fileName);
  // FileName, then InstanceID. Reading loads the source; a source that fails to load keeps its
  // name, marks the overlay unreadable and does not stop the read.
  void WriteData(TWriter& writer) override;
  void ReadData(TReader& reader) override;
  // frameIndex: output frame from the node's start; sourceFrame: the same shifted by the in
  // point; time: seconds since the overlay start including the in point.
  virtual bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate);
  // Overlays describe their source; the base has nothing to say (False, lines untouched).
  virtual bool GetInfo(QStringList& lines);
  // The host's entry: CurrentTime, the source frame, Draw, the markers. Without a frame
  // nothing is done (False).
  bool RenderFrame(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate);
  // Has the host render the overlay node's children into the bridge's bitmap at CurrentTime.
  virtual void GetSourceFrame();
};

// How a catalogue makes an effect of one class.
using TAddOnClass = std::unique_ptr<TCustomAddOn> (*)(TAddOnBridge* bridge);
template <typename T>
std::unique_ptr<TCustomAddOn> CreateAddOnOf(TAddOnBridge* bridge) {
  return std::make_unique<T>(bridge);
}

// The effect node's parameter query: fills params from the first enabled track of each kind at
// its current point (positions scaled by the node's frame size, size held to [-1, 1], a picked
// colour over a plain one). PreviewWidth and PreviewHeight are left alone. Always True.
bool FillAddOnParams(TAddOnParams& params, TTimeDataSet* timeData, int32_t frameWidth,
                     int32_t frameHeight, bool selected);

}  // namespace kv
