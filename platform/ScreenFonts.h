#pragma once
// Fonts for text drawn into frames. Sizes are points on a 96 dots-per-inch screen; glyphs are drawn
// without antialiasing, since drawn text is keyed against its background and soft edges would
// leave a halo. The face names of the old system fonts ("MS Sans Serif") resolve to installed
// faces of about the same metrics; fontconfig takes care of the others ("Arial").
#include <QFont>
#include <QString>
#include <cstdint>

namespace kv {

constexpr int32_t kScreenDpi = 96;

// The pixel height of points on the screen, rounded.
int32_t PointsToPixels(int32_t points);

// A font of that face, size (points, at least 1) and style.
QFont ScreenFont(const QString& face, int32_t points, bool bold, bool italic, bool underline,
                 bool strikeOut);

}  // namespace kv
