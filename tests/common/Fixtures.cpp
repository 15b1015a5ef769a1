#include "Fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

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

bool haveTool(const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

TempDir::TempDir() : dir_(QDir::tempPath() + QStringLiteral("/kvtest-XXXXXX")) {}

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
