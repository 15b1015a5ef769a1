/*
 * TCpuUsage reads the summed "cpu" line of the stat file on each call and keeps its idle and total
 * counters for the next call. The difference between two calls gives the busy share, so only the
 * second and later samples give a non-zero usage. TCpuMeter is the painted bar, fed through
 * SetUsage.
 */
#include "editor/base/CpuMeter.h"

#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/Numbers.h"

namespace kv {

TCpuUsage::TCpuUsage(QString statFile) : statFile_(std::move(statFile)) {}

bool TCpuUsage::Sample(double& usage, int& processors) {
  usage = 0;
  processors = 1;
  QFile file(statFile_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  // "cpu  user nice system idle iowait irq softirq steal ...", then a "cpuN" line per processor.
  const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
  // An empty file splits into one empty line, which fails this test.
  if (lines.isEmpty() || !lines[0].startsWith("cpu ")) return false;
  const QList<QByteArray> fields = lines[0].simplified().split(' ');
  if (fields.size() < 5) return false;
  uint64_t total = 0, idle = 0;
  // At most the first eight counters after the label are summed.
  for (int i = 1; i < fields.size() && i <= 8; ++i) {
    bool ok = false;
    const uint64_t v = fields[i].toULongLong(&ok);
    if (!ok) return false;
    total += v;
    if (i == 4 || i == 5) idle += v;  // idle and waiting for the disk
  }
  int cpus = 0;
  // Processor lines are "cpu" followed by a digit; the summed "cpu " line has a space there
  // instead.
  for (int i = 1; i < lines.size(); ++i)
    if (lines[i].size() > 3 && lines[i].startsWith("cpu") && std::isdigit(uint8_t(lines[i][3])))
      ++cpus;
  processors = std::max(cpus, 1);
  // With a previous total of 1000 and idle of 600, and now 1200 and 650: busy = 1 - 50/200 = 0.75,
  // giving 75. A total that did not grow, or an idle count that fell, leaves 0 but still becomes
  // the new baseline.
  if (havePrevious_ && total > previousTotal_ && idle >= previousIdle_) {
    const double busy = 1.0 - double(idle - previousIdle_) / double(total - previousTotal_);
    usage = std::clamp(busy * 100.0, 0.0, 100.0);
  }
  havePrevious_ = true;
  previousIdle_ = idle;
  previousTotal_ = total;
  return true;
}

TCpuMeter::TCpuMeter(QWidget* parent) : QWidget(parent) {
  SetUsage(0);
}

void TCpuMeter::SetUsage(double usage) {
  // NaN or infinity shows as 0.
  usage_ = std::isfinite(usage) ? std::clamp(usage, 0.0, 100.0) : 0.0;
  setToolTip(QStringLiteral("CPU usage: ") + QString::number(int(std::lround(usage_))) +
             QLatin1Char('%'));
  update();
}

void TCpuMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  const QColor grey(0x80, 0x80, 0x80);
  p.fillRect(rect(), grey);
  // With h = 50 and usage 30, top = 35, so the lime fills rows 35 to 49.
  const int top = h - Round(Extended(h) * usage_ / 100.0);
  p.fillRect(QRect(0, top, w, h - top), QColor(0x00, 0xFF, 0x00));
  p.setPen(grey);
  // A bar under 10 pixels high has no lines.
  const int step = h / 10;
  if (step > 0)
    for (int y = step; y < h; y += step) p.drawLine(1, y, w, y);
}

}  // namespace kv
