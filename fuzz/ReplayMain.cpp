// Replays a fuzz corpus through a fuzz target's entry point (built without libFuzzer).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  // A widget application: the error report the readers may show is a dialog.
  QApplication app(argc, argv);
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    // A target may change the current folder: the inputs are named by their whole path.
    QDir dir(QDir(QString::fromLocal8Bit(argv[i])).absolutePath());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      QFile f(dir.filePath(name));
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = f.readAll();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                             size_t(bytes.size()));
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
