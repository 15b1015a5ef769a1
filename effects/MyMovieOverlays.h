#pragma once
// Another movie over the frame, picture in picture: "Movie overlay" (a plain rectangle),
// "Opaque movie overlay" (blended by its "Opacity level") and "Round movie overlay" (cut to the
// largest circle of the picture). Each takes a movie source from the host when it is made and
// hands it back when it goes; the movie's picture at the overlay's time is drawn into the work
// bitmap at the displayed size, the children are rendered onto it once, and it is placed
// centred on the keyed point.
//
// Displayed size: width Round(movie width x (Size + 1) / 2), height keeping the movie's aspect,
// each at least 1 pixel: Size -1 .. 1 scales the movie from nothing to its full size.
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "effects/MyMovieInterface.h"
#include "effects/MyOverlays.h"

namespace kv {

class TMovieOverlay : public TOverlay {
 public:
  explicit TMovieOverlay(TAddOnBridge* bridge);
  ~TMovieOverlay() override;  // the movie source goes back to the host

  int32_t LastFrame = -1;            // the source frame of the last frame drawn
  TMovieInterface* Movie = nullptr;  // made and taken back through the bridge

  // Opens the movie; the work bitmap takes its size, and a movie with a length gives the
  // overlay its duration.
  void SetFileName(const QString& fileName) override;
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;
  // "Video" and the movie's duration, size, rate and frame count; or why there is none (False).
  bool GetInfo(QStringList& lines) override;

 protected:
  // The displayed size for params (see the unit's notes), at most kMaxPictureSide a side.
  QSize DisplayedSize(const TAddOnParams& params);
  // Draws the movie's picture at time into the work bitmap at the displayed size, then the
  // children onto it. False when the movie can not give its picture.
  bool MoviePicture(const TAddOnParams& params, Extended time, Extended frameRate);
};

class TTransMovieOverlay : public TMovieOverlay {
 public:
  explicit TTransMovieOverlay(TAddOnBridge* bridge);
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;
};

class TRoundMovieOverlay : public TMovieOverlay {
 public:
  using TMovieOverlay::TMovieOverlay;
  bool Draw(int32_t frameIndex, int32_t sourceFrame, Extended time, Extended frameRate) override;

  // The columns [first, last] of each row of a width x height picture that its largest circle
  // covers (centred across the longer side); an empty row has last < first.
  static void CircleSpans(int32_t width, int32_t height,
                          std::vector<std::pair<int32_t, int32_t>>& spans);

 private:
  std::vector<std::pair<int32_t, int32_t>> spans_;
  QSize spansFor_;
};

}  // namespace kv
