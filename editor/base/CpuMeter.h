#pragma once
// The processor meter of the main window's tool bar: how busy the processors were over the last
// half second, as the system counts it.
#include <QString>
#include <QWidget>
#include <cstdint>

namespace kv {

// The busy share of the processors between two samples of the system's counters (/proc/stat).
class TCpuUsage {
 public:
  explicit TCpuUsage(QString statFile = QStringLiteral("/proc/stat"));
  // The busy share since the previous sample, 0 to 100 (the first sample gives 0), and the number
  // of processors. False when the counters cannot be read.
  bool Sample(double& usage, int& processors);

 private:
  QString statFile_;
  bool havePrevious_ = false;
  uint64_t previousIdle_ = 0;
  uint64_t previousTotal_ = 0;
};

// Grey, with the busy share filled in lime from the bottom and a grey line at every tenth.
class TCpuMeter : public QWidget {
  Q_OBJECT
 public:
  explicit TCpuMeter(QWidget* parent = nullptr);
  // Held within 0..100; the hint tells it as text.
  void SetUsage(double usage);
  double Usage() const { return usage_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  double usage_ = 0;
};

}  // namespace kv
