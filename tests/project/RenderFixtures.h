#pragma once
// Movies with known pictures for the rendering tests, made by the ffmpeg command line: every pixel
// of frame i has the colour RGB(8 x i + 3 mod 256, green, blue), so a pixel tells which clip and
// which frame was drawn. Uncompressed 24-bit frames keep the colours exact. With sound, the left
// channel holds +8192 and the right -8192 throughout (16-bit PCM).
#include <QString>
#include <QStringList>
#include <vector>

#include "common/Fixtures.h"
#include "platform/KvTypes.h"

namespace kvtest {

struct MovieSpec {
  int width = 16;
  int height = 12;
  int fps = 10;
  int frames = 20;
  int green = 100;  // tells the clips apart
  int blue = 50;
  bool sound = false;
  int rate = 22050;
  QString codec = QStringLiteral("rawvideo");  // "mjpeg" for a compressed movie
};

// Red of frame i: 8 x i + 3 (mod 256).
inline int movieRed(int frame) {
  return (frame * 8 + 3) % 256;
}

inline kv::TColor movieColour(const MovieSpec& s, int frame) {
  return kv::RGB(uint8_t(movieRed(frame)), uint8_t(s.green), uint8_t(s.blue));
}

// Writes the movie as dir/name and returns its path; empty when ffmpeg failed.
inline QString makeMovie(const TempDir& dir, const QString& name, const MovieSpec& s) {
  const QString path = dir.file(name);
  const QString seconds = QString::number(double(s.frames) / s.fps, 'f', 6);
  QStringList args{"-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("color=c=black:s=%1x%2:r=%3:d=%4,format=rgb24,"
                                  "geq=r='mod(N*8+3\\,256)':g='%5':b='%6'")
                       .arg(s.width)
                       .arg(s.height)
                       .arg(s.fps)
                       .arg(seconds)
                       .arg(s.green)
                       .arg(s.blue)};
  if (s.sound)
    args << "-f"
         << "lavfi"
         << "-i" << QStringLiteral("aevalsrc=0.25|-0.25:s=%1:d=%2").arg(s.rate).arg(seconds);
  if (s.codec == QLatin1String("rawvideo"))
    args << "-c:v"
         << "rawvideo"
         << "-pix_fmt"
         << "bgr24";
  else
    args << "-c:v" << s.codec << "-q:v"
         << "2";
  if (s.sound)
    args << "-c:a"
         << "pcm_s16le";
  args << "-frames:v" << QString::number(s.frames) << path;
  return runTool("ffmpeg", args).exitCode == 0 ? path : QString();
}

// Every frame of a movie as the ffmpeg command line decodes it, w x h pixels of B, G, R bytes, rows
// top-down.
inline std::vector<QByteArray> decodedFrames(const QString& file, int w, int h) {
  const QByteArray all =
      runTool("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"})
          .out;
  const qsizetype size = qsizetype(w) * h * 3;
  std::vector<QByteArray> out;
  for (qsizetype at = 0; at + size <= all.size(); at += size) out.push_back(all.mid(at, size));
  return out;
}

}  // namespace kvtest
