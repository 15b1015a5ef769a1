#pragma once
// Helpers for tests: temporary folders, running the independent producers (ffmpeg, sox, ffprobe).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>

namespace kvtest {

struct ToolResult {
  int exitCode = -1;
  QByteArray out;  // standard output
  QByteArray err;  // standard error
};

// Runs a program with an argument vector and waits (up to timeoutMs).
ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs = 120000);
bool haveTool(const QString& program);

// Makes link another name of the existing file (a hard link), making link's folder when missing.
bool hardLink(const QString& file, const QString& link);

// A temporary folder for one test; removed at the end of its scope.
class TempDir {
 public:
  TempDir();
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// ffprobe's stream entries (codec_name, width, height, avg_frame_rate, r_frame_rate, sample_rate,
// channels, duration, and nb_read_frames from counting the decoded frames) of the first stream of
// a type ("v" video, "a" audio); empty when the file has no such stream.
QMap<QString, QString> probeStream(const QString& fileName, const QString& type);
// ffmpeg decodes the whole file without a message; what it said goes to *messages.
bool decodesCleanly(const QString& fileName, QByteArray* messages = nullptr);

// How long a test waits for what is bound to happen (a window shown, an answer, a timer's
// shot): only a hung test reaches it, however loaded the machine.
constexpr int kEventBoundMs = 60000;

// Runs the GUI thread's queue until cond holds; false after a generous bound (never a timing
// assertion: the condition is expected to come true, the bound only stops a hung test).
bool waitUntil(const std::function<bool()>& cond, int boundSeconds = kEventBoundMs / 1000);

// An environment variable set (or, for a null value, removed) for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  QByteArray name_;
  QByteArray saved_;
  bool wasSet_;
};

// Where a test leaves a picture of a window for a person to look at: the build's
// tests/screenshots/ folder (made when missing), then name.
QString screenshotFile(const QString& name);
// An ffmpeg input (options and all) of a tone of its own in each of channels channels (up to
// 5.1), at rate, lasting seconds.
QStringList toneInput(int rate, int channels, double seconds);
// ffmpeg's decode of a file's first sound stream as 16-bit PCM at rate, mixed to channels with
// its standard matrix ("-ac").
QByteArray ffmpegMixedSound(const QString& file, int rate, int channels);
// The largest difference between two runs of 16-bit samples, over the shorter.
int largestSampleDifference(const QByteArray& a, const QByteArray& b);

// Where a stretch of one sound (16-bit, interleaved) lies in another.
struct SoundAlignment {
  int lag = 0;         // sample frames by which ours lies later than theirs (INT_MIN: not found)
  double error = 1.0;  // the mean difference of the first channel there, against its mean level
};
// Where `count` sample frames of ours, from frame `from`, best match theirs near frame `at`,
// searched `reach` frames either way over all channels. A sound with a chirp in its first channel
// and noise in the others has one place (a codec may make other noise of noise: the error is of
// the first channel alone).
SoundAlignment alignSound(const QByteArray& ours, qsizetype from, const QByteArray& theirs,
                          qsizetype at, int count, int channels, int reach = 3000);

// How far the memory the process holds rose above where it stood while work ran, in KiB.
int64_t peakGrowthKiB(const std::function<void()>& work);

QByteArray readAll(const QString& fileName);
void writeAll(const QString& fileName, const QByteArray& bytes);

}  // namespace kvtest
