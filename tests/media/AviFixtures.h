#pragma once
// AVI fixtures for the reader's tests: small movies made by the ffmpeg command line once per test
// run, the same movies decoded by ffmpeg for comparison, and byte surgery for damaged copies.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "media/MyMovieFrame.h"
#include "media/WaveFormat.h"
#include "platform/Bitmap.h"

namespace kv {
class TAviReader;
}

namespace kvtest {

struct AviSpec {
  const char* name;
  QStringList video;  // ffmpeg output options of the video
  QStringList audio;  // of the sound (empty: none)
  bool lossless;
};

// The fixtures: every codec the reader must read, each with one of the sound codecs.
const std::vector<AviSpec>& aviSpecs();
const AviSpec& aviSpec(const char* name);

// The movie of a spec (20 frames, 64x48, 25 fps; made on first use in a folder that lives as
// long as the test program). Empty when ffmpeg failed.
QString aviFixture(const AviSpec& spec);
QString aviFixture(const char* name);
// A movie made with other ffmpeg options (input options first), cached by name.
QString aviMade(const QString& name, const QStringList& inputs, const QStringList& outputs);
// A file in the fixture folder.
QString fixturePath(const QString& name);

// ffmpeg's own decode of the movie's frames as packed 24-bit BGR, one picture after the other.
QByteArray ffmpegFrames(const QString& file);
// ffmpeg's decode of the movie's sound as 16-bit PCM at the rate and channels given (of the sound
// stream ffmpeg picks, or of the n-th sound stream).
QByteArray ffmpegSound(const QString& file, int rate, int channels, int stream = -1);

kv::TFormatBlock pcmFormat(int rate, int channels, int bits);

// What an export hands the AVI writer: the frame size, rate and count, and the sound format (a
// format without channels: no sound).
kv::TMovieFormat movieFormat(int width, int height, int rate, int frames,
                             const kv::TFormatBlock& sound = {});

// The picture's rows without padding.
QByteArray packedPixels(const kv::TBitmap& bitmap);

// Every frame of the movie, read in order into bitmaps of its size (up to the first that fails).
std::vector<QByteArray> readFrames(kv::TAviReader& reader);

// A hand-made AVI of one video stream: the strf bytes given (header, palette), one "00db" chunk per
// frame, idx1 with key frames, 25 fps.
QByteArray buildAvi(const QByteArray& strf, const std::vector<QByteArray>& frames);

// A movie (with one video and at most one sound stream) laid out again as writers lay out files
// past 1 GB: a RIFF "AVI " part and RIFF "AVIX" parts of partFrames video frames each, a super
// index ("indx") per stream naming a standard index chunk at the end of each part's movie list,
// idx1 for the first part only, and the header's frame count that of the first part. Without
// superIndex the super indexes stay JUNK, as in a recording that stopped before writing them.
QByteArray openDmlLayout(const QString& source, int partFrames, bool superIndex = true);

// Byte offset of the n-th occurrence (from 0) of a four-character code in data; -1 when absent.
int findFourCC(const QByteArray& data, const char* code, int n = 0);
void putU32(QByteArray& data, int at, uint32_t value);
uint32_t getU32(const QByteArray& data, int at);

}  // namespace kvtest
