/*
 * Draws a movie, which the host's bridge supplies, onto the frame. SetFileName opens the movie and
 * sizes the work bitmap. Each Draw reads the parameters, then MoviePicture sizes the work bitmap
 * by DisplayedSize, has the movie draw into it and renders the children onto it. Each variant then
 * copies, blends or circle-clips the result onto Frame at the keyed point. Without a movie source
 * Draw returns False; a closed movie leaves the frame unchanged and returns True.
 */
#include "effects/MyMovieOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/MyCommonParams.h"
#include "platform/Numbers.h"

namespace kv {

// ---------------------------------------------------------------------------------------------
// TMovieOverlay

TMovieOverlay::TMovieOverlay(TAddOnBridge* bridge) : TOverlay(bridge) {
  LastFrame = -1;
  SourceKind = 3;
  // Without a bridge, Movie stays nullptr, and Draw and GetInfo then return False.
  if (Bridge) Movie = Bridge->OnCreateMovie(this);
  DeclareParam(pkPosition, QString());
  DeclareParam(pkSize, QString());
}

TMovieOverlay::~TMovieOverlay() {
  // A source is handed back only when both exist; an overlay without a bridge never got one.
  if (Movie && Bridge) Bridge->OnFreeMovie(Movie);
  Movie = nullptr;
}

void TMovieOverlay::SetFileName(const QString& fileName) {
  TCustomOverlay::SetFileName(fileName);
  LastFrame = -1;
  // A file that does not open leaves no length of an earlier one behind.
  HasDuration = false;
  SourceDuration = 0;
  if (!Movie || !Movie->Open(fileName)) return;
  // Clamping to 0 .. kMaxPictureSide keeps a bad reported size from sizing the bitmap beyond the
  // limit.
  WorkBitmap().setSize(std::clamp(Movie->GetWidth(), 0, kMaxPictureSide),
                       std::clamp(Movie->GetHeight(), 0, kMaxPictureSide));
  const Extended duration = Movie->GetDuration();
  // A length of 0 or below leaves HasDuration false.
  if (duration > 0) {
    HasDuration = true;
    SourceDuration = duration;
  }
}

QSize TMovieOverlay::DisplayedSize(const TAddOnParams& params) {
  const int32_t mw = Movie->GetWidth(), mh = Movie->GetHeight();
  // A movie 640 wide gives 320 at Size 0 and 640 at Size 1.
  const Extended scaled = mw * (params.Size + 1) / 2;
  // Values that are huge, zero, negative or not a number are settled before Round, so Round never
  // sees them.
  int32_t w = scaled >= kMaxPictureSide ? kMaxPictureSide : !(scaled > 0) ? 0 : Round(scaled);
  int32_t h = 0;
  // A width of 0 leaves h at 0, which is then raised to 1. For example, 640 x 480 shown 320 wide
  // gives 320 x 480 / 640 = 240.
  if (mw != 0) {
    const Extended tall = Extended(mh) * w / mw;
    h = tall >= kMaxPictureSide ? kMaxPictureSide : !(tall > 0) ? 0 : Round(tall);
  }
  // Each side is at least 1, so the work bitmap is never sized empty here.
  return QSize(std::max(w, 1), std::max(h, 1));
}

bool TMovieOverlay::MoviePicture(const TAddOnParams& params, Extended time, Extended frameRate) {
  const QSize size = DisplayedSize(params);
  TBitmap& picture = WorkBitmap();
  // The work bitmap is resized only when the displayed size changes.
  if (picture.width() != size.width() || picture.height() != size.height())
    picture.setSize(size.width(), size.height());
  if (!Movie->GetFrame(picture, time, frameRate)) return false;
  RenderChildrenOnto(picture);
  return true;
}

bool TMovieOverlay::Draw(int32_t, int32_t sourceFrame, Extended time, Extended frameRate) {
  if (!Movie) return false;
  // A closed movie returns True and leaves both the frame and LastFrame unchanged.
  if (!Movie->IsOpen()) return true;
  TAddOnParams params;
  if (!GetParams(params)) return false;
  if (!MoviePicture(params, time, frameRate)) return false;
  const TBitmap& picture = WorkBitmap();
  if (Frame)
    KeyedCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
              nullptr);
  // LastFrame is updated after each picture is drawn, even when there is no Frame to draw onto.
  LastFrame = sourceFrame;
  return true;
}

bool TMovieOverlay::GetInfo(QStringList& lines) {
  lines.clear();
  if (!Movie) return false;
  if (Movie->IsOpen()) {
    lines << QStringLiteral("Video")
          << QStringLiteral("Duration:     ") + FormatTimeMs(Movie->GetDuration())
          << QStringLiteral("Frame width:  %1").arg(Movie->GetWidth())
          << QStringLiteral("Frame height: %1").arg(Movie->GetHeight())
          << QStringLiteral("Frame rate:   ") +
                 QString::number(double(Movie->GetFrameRate()), 'g', 6)
          << QStringLiteral("Frame count:  %1").arg(Movie->GetFrameCount()) << QString()
          << QStringLiteral("Sound will not be included");
    return true;
  }
  lines << (Movie->GetFileName().isEmpty() ? QStringLiteral("Movie is not yet loaded.")
                                           : QStringLiteral("Movie format is unknown."));
  return false;
}

// ---------------------------------------------------------------------------------------------
// TTransMovieOverlay

TTransMovieOverlay::TTransMovieOverlay(TAddOnBridge* bridge) : TMovieOverlay(bridge) {
  DeclareParam(pkLevel, QStringLiteral("Opacity level"));
}

bool TTransMovieOverlay::Draw(int32_t, int32_t sourceFrame, Extended time, Extended frameRate) {
  if (!Movie) return false;
  if (!Movie->IsOpen()) return true;
  TAddOnParams params;
  if (!GetParams(params)) return false;
  const int32_t weight = BlendWeightOfLevel(params.Level);
  // Unlike the other two overlays, a movie that gives no picture returns True here, leaving the
  // frame unchanged.
  if (!MoviePicture(params, time, frameRate)) return true;
  LastFrame = sourceFrame;
  const TBitmap& picture = WorkBitmap();
  if (picture.empty() || !Frame) return true;
  BlendCopy(*Frame, PlacePicture(CenterOf(params), picture.width(), picture.height()), picture,
            weight, nullptr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// TRoundMovieOverlay

void TRoundMovieOverlay::CircleSpans(int32_t width, int32_t height,
                                     std::vector<std::pair<int32_t, int32_t>>& spans) {
  // Every row starts empty, as {0, -1}, so rows outside the circle copy nothing; a negative height
  // gives no rows.
  spans.assign(size_t(std::max(height, 0)), {0, -1});
  const int32_t side = std::min(width, height);
  if (side <= 0) return;
  // The circle inscribed in the side x side square, moved to the middle of the longer side;
  // a pixel belongs to it when its centre does.
  const double r = side / 2.0;
  // For 100 x 60: side 60, r 30, cx 20 + 30 = 50, cy 30. Row 0 has dy of about -0.983 and half of
  // about 5.46, so it covers columns 45 .. 54.
  const double cx = (width > height ? (width - height) / 2 : 0) + r;
  const double cy = (height > width ? (height - width) / 2 : 0) + r;
  for (int32_t y = 0; y < height; ++y) {
    const double dy = (y + 0.5 - cy) / r;
    if (std::fabs(dy) > 1) continue;
    const double half = r * std::sqrt(1 - dy * dy);
    const int32_t first = std::max(int32_t(std::ceil(cx - half - 0.5)), 0);
    const int32_t last = std::min(int32_t(std::floor(cx + half - 0.5)), width - 1);
    spans[size_t(y)] = {first, last};
  }
}

bool TRoundMovieOverlay::Draw(int32_t, int32_t sourceFrame, Extended time, Extended frameRate) {
  if (!Movie) return false;
  if (!Movie->IsOpen()) return true;
  TAddOnParams params;
  if (!GetParams(params)) return false;
  if (!MoviePicture(params, time, frameRate)) return false;
  LastFrame = sourceFrame;
  const TBitmap& picture = WorkBitmap();
  if (!Frame) return true;
  const QSize size(picture.width(), picture.height());
  // Spans are cached and recomputed only when the picture size changes.
  if (size != spansFor_) {
    CircleSpans(size.width(), size.height(), spans_);
    spansFor_ = size;
  }
  const QPoint p = PlacePicture(CenterOf(params), size.width(), size.height());
  for (int32_t y = 0; y < size.height(); ++y) {
    // The sum is computed in 64 bits, so a large offset cannot overflow.
    const int64_t ty = int64_t(p.y()) + y;
    if (ty < 0) continue;
    // Rows only move down, so once one row is past the bottom, every later row is too.
    if (ty >= Frame->height()) break;
    const auto [first, last] = spans_[size_t(y)];
    // x0 skips the columns that would land left of the frame, and x1 those past its right edge;
    // each pixel is 3 bytes.
    const int64_t x0 = std::max<int64_t>(first, -int64_t(p.x()));
    const int64_t x1 = std::min<int64_t>(last, int64_t(Frame->width()) - 1 - p.x());
    if (x0 > x1) continue;
    std::memcpy(Frame->scanLine(int(ty)) + (p.x() + x0) * 3, picture.scanLine(y) + x0 * 3,
                size_t(x1 - x0 + 1) * 3);
  }
  return true;
}

}  // namespace kv
