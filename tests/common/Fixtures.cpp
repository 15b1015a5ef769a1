/*
 * Test helpers that run command-line tools and compare what they report with the program's own
 * output. runTool spawns a program with stdin from /dev/null and collects stdout and stderr
 * through two pipes under one timeout. probeStream, decodesCleanly and ffmpegMixedSound build on
 * it to query ffprobe and ffmpeg. Sound comparisons read 16-bit little-endian samples, and
 * alignSound searches a range of lags to line two recordings up before it measures their
 * difference. Smaller helpers read memory peaks from /proc, wait while Qt events run, set
 * environment variables for a scope, and read and write files.
 */
#include "Fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace kvtest {

namespace {

// Reads what is there on fd into out; false at its end (or on an error).
bool drain(int fd, QByteArray& out) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) out.append(buffer, qsizetype(n));
  // EINTR counts as still open, so the poll loop tries again. End of file (0) and other errors
  // mark the stream closed.
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs) {
  // posix_spawn, not QProcess: Qt starts programs through a clone that shares the memory of the
  // process until the exec, and under ThreadSanitizer the child's bookkeeping then lands in the
  // sanitizer's record of the starting thread, which from then on misses that thread's locks and
  // takes the process for one that forked.
  ToolResult r;
  const QString path = QStandardPaths::findExecutable(program);
  // A program that is not on the path returns the default ToolResult without starting anything.
  if (path.isEmpty()) return r;
  std::vector<QByteArray> argBytes{path.toLocal8Bit()};
  for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  // Every pointer is taken after argBytes is complete, so no reallocation moves the bytes they
  // point to. argBytes must outlive posix_spawn.
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // O_CLOEXEC keeps these pipe ends out of the child, apart from the copies dup2 makes onto 1 and
  // 2, which do not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin on /dev/null, a tool that reads input sees end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed above, so end of file arrives once the child's copies
  // close. After a failed spawn both streams count as closed and the loop is skipped.
  bool outOpen = started == 0, errOpen = started == 0;
  QElapsedTimer clock;
  clock.start();
  bool timedOut = false;
  while (outOpen || errOpen) {
    // A stream already closed gets fd -1, which poll ignores.
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    // The timeout covers the whole run, so each poll waits only for what is left of timeoutMs.
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // On EINTR the revents keep the 0 from the initializer, so the loop just goes round again. Any
    // other poll error stops reading.
    if (::poll(fds, 2, int(left)) < 0 && errno != EINTR) break;
    if (outOpen && fds[0].revents) outOpen = drain(out[0], r.out);
    if (errOpen && fds[1].revents) errOpen = drain(err[0], r.err);
  }
  ::close(out[0]);
  ::close(err[0]);
  if (started != 0) return r;
  // A child still running at the timeout is killed and then reaped like any other, but it gets no
  // exit code.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  // After a successful spawn the child is always waited for, retrying on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1.
  if (!timedOut) r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool haveTool(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

bool hardLink(const QString& file, const QString& link) {
  // The link's directory is created first. ::link fails if link already exists.
  return QDir().mkpath(QFileInfo(link).absolutePath()) &&
         ::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0;
}

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX")) {}

QMap<QString, QString> probeStream(const QString& fileName, const QString& type) {
  // Only the first stream of the given type is queried, and -count_frames makes ffprobe decode it
  // so that nb_read_frames is filled.
  const ToolResult r =
      runTool(QStringLiteral("ffprobe"),
              {"-v", "error", "-count_frames", "-select_streams", type + ":0", "-show_entries",
               "stream=codec_name,width,height,avg_frame_rate,r_frame_rate,sample_rate,channels,"
               "nb_read_frames,duration,start_time",
               "-of", "default=noprint_wrappers=1", fileName});
  QMap<QString, QString> entries;
  for (const QByteArray& line : r.out.split('\n')) {
    const int eq = line.indexOf('=');
    // Each line splits at its first '=', so a value may itself contain '='. Lines with no key are
    // skipped, and a repeated key keeps the last value.
    if (eq > 0)
      entries[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1).trimmed());
  }
  return entries;
}

bool decodesCleanly(const QString& fileName, QByteArray* messages) {
  const ToolResult r =
      runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", fileName, "-f", "null", "-"});
  if (messages != nullptr) *messages = r.err;
  // Clean means exit code 0 and nothing at all on stderr, where -v error leaves only errors.
  return r.exitCode == 0 && r.err.isEmpty();
}

namespace {

// Kilobytes of /proc/self/status's field (VmRSS, VmHWM).
int64_t statusKiB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(int(strlen(field)) + 1).trimmed().split(' ')[0].toLongLong();
  return -1;
}

}  // namespace

int64_t peakGrowthKiB(const std::function<void()>& work) {
  // Writing 5 there starts the peak over from the memory held now (where the system allows).
  QFile reset(QStringLiteral("/proc/self/clear_refs"));
  if (reset.open(QIODevice::WriteOnly)) reset.write("5");
  reset.close();
  // The resident size is read after the reset, so growth is measured from the memory held at this
  // point.
  const int64_t before = statusKiB("VmRSS:");
  work();
  // The result is the peak during work minus the resident size before it, in KiB.
  return statusKiB("VmHWM:") - before;
}

bool waitUntil(const std::function<bool()>& cond, int boundSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
  while (!cond()) {
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even with a bound of 0.
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more round lets events posted while cond became true be handled before returning.
  QCoreApplication::processEvents();
  return true;
}

ScopedEnv::ScopedEnv(const char* name, const char* value)
    : name_(name), saved_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
  if (value)
    qputenv(name, value);
  else
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (wasSet_)
    qputenv(name_.constData(), saved_);
  else
    qunsetenv(name_.constData());
}

QStringList toneInput(int rate, int channels, double seconds) {
  // The table is indexed by channel count, with index 0 empty, so channels must be 1 to 6.
  static const char* const kLayouts[] = {"", "mono", "stereo", "3.0", "quad", "5.0", "5.1"};
  QStringList tones;
  for (int c = 0; c < channels; ++c)
    tones << QStringLiteral("0.3*sin(%1*2*PI*t)").arg(330 + 110 * c);
  // Example: toneInput(44100, 2, 1) gives the input
  // aevalsrc=0.3*sin(330*2*PI*t)|0.3*sin(440*2*PI*t):c=stereo:s=44100:d=1.
  return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("aevalsrc=%1:c=%2:s=%3:d=%4")
              .arg(tones.join(QLatin1Char('|')), QLatin1String(kLayouts[channels]))
              .arg(rate)
              .arg(seconds)};
}

QByteArray ffmpegMixedSound(const QString& file, int rate, int channels) {
  const ToolResult r =
      runTool(QStringLiteral("ffmpeg"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
               QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"),
               QStringLiteral("s16le"), QStringLiteral("-ac"), QString::number(channels),
               QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-")});
  // ffmpeg resamples the first audio stream to raw s16le at the asked rate and channel count. A
  // failed run gives an empty array rather than partial output.
  return r.exitCode == 0 ? r.out : QByteArray();
}

int largestSampleDifference(const QByteArray& a, const QByteArray& b) {
  int largest = 0;
  // Only the overlap of the two arrays is compared, and a trailing odd byte is ignored.
  for (qsizetype i = 0; i + 1 < std::min(a.size(), b.size()); i += 2) {
    // Low byte first; the cast to int16_t sign-extends the 16-bit value.
    const int x = int16_t(uint8_t(a[i]) | uint8_t(a[i + 1]) << 8);
    const int y = int16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
    largest = std::max(largest, std::abs(x - y));
  }
  return largest;
}

namespace {

std::vector<int> samplesOf(const QByteArray& s) {
  // A trailing odd byte is dropped.
  std::vector<int> v(size_t(s.size() / 2));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = int16_t(uint8_t(s[qsizetype(2 * i)]) | uint8_t(s[qsizetype(2 * i + 1)]) << 8);
  return v;
}

}  // namespace

SoundAlignment alignSound(const QByteArray& ours, qsizetype from, const QByteArray& theirs,
                          qsizetype at, int count, int channels, int reach) {
  const std::vector<int> a = samplesOf(ours), b = samplesOf(theirs);
  SoundAlignment best{INT_MIN, 1.0};
  const qsizetype n = qsizetype(count) * channels;
  // from and at count sample frames, so indexes are multiplied by channels. A window that runs
  // past the end of ours returns lag INT_MIN and error 1.0.
  if (from < 0 || (from * channels + n) > qsizetype(a.size())) return best;
  double bestSum = -1;
  for (int lag = -reach; lag <= reach; ++lag) {
    const qsizetype x = (at - lag) * channels;
    // Lags that push the window in theirs out of range are skipped.
    if (x < 0 || x + n > qsizetype(b.size())) continue;
    double sum = 0;
    // A sum stops once it reaches the best so far, because that lag can no longer win. A tie keeps
    // the earlier, more negative lag.
    for (qsizetype i = 0; i < n && (bestSum < 0 || sum < bestSum); ++i)
      sum += std::abs(a[size_t(from * channels + i)] - b[size_t(x + i)]);
    if (bestSum < 0 || sum < bestSum) {
      bestSum = sum;
      best.lag = lag;
    }
  }
  // When no lag fits at all, lag stays INT_MIN.
  if (bestSum < 0) return best;
  double level = 0, sum = 0;
  const qsizetype x = (at - best.lag) * channels;
  // The error uses only the first channel of each frame: the summed absolute difference divided by
  // the level of theirs. Silence in theirs gives 1.0.
  for (qsizetype i = 0; i < n; i += channels) {
    level += std::abs(b[size_t(x + i)]);
    sum += std::abs(a[size_t(from * channels + i)] - b[size_t(x + i)]);
  }
  best.error = level > 0 ? sum / level : 1.0;
  return best;
}

QByteArray readAll(const QString& fileName) {
  QFile f(fileName);
  // A file that cannot be opened gives an empty array, just as an empty file does.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeAll(const QString& fileName, const QByteArray& bytes) {
  QFile f(fileName);
  // A file that cannot be opened is left unwritten, with no report.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QString screenshotFile(const QString& name) {
  // The directory is created on each call, so the returned path can be written to right away.
  const QString dir = QStringLiteral(KV_TEST_BUILD_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir + QLatin1Char('/') + name;
}

}  // namespace kvtest
