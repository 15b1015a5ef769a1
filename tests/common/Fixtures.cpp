#include "Fixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <thread>

namespace kvtest {

ToolResult runTool(const QString& program, const QStringList& args, int timeoutMs) {
  ToolResult r;
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(10000)) return r;
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

bool haveTool(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX")) {}

QMap<QString, QString> probeStream(const QString& fileName, const QString& type) {
  const ToolResult r =
      runTool(QStringLiteral("ffprobe"),
              {"-v", "error", "-count_frames", "-select_streams", type + ":0", "-show_entries",
               "stream=codec_name,width,height,avg_frame_rate,r_frame_rate,sample_rate,channels,"
               "nb_read_frames,duration,start_time",
               "-of", "default=noprint_wrappers=1", fileName});
  QMap<QString, QString> entries;
  for (const QByteArray& line : r.out.split('\n')) {
    const int eq = line.indexOf('=');
    if (eq > 0)
      entries[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1).trimmed());
  }
  return entries;
}

bool decodesCleanly(const QString& fileName, QByteArray* messages) {
  const ToolResult r =
      runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", fileName, "-f", "null", "-"});
  if (messages != nullptr) *messages = r.err;
  return r.exitCode == 0 && r.err.isEmpty();
}

bool waitUntil(const std::function<bool()>& cond, int boundSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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

QByteArray readAll(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void writeAll(const QString& fileName, const QByteArray& bytes) {
  QFile f(fileName);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace kvtest
