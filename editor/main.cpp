#include <QLabel>
#include <QMainWindow>

#include "platform/Application.h"

int main(int argc, char** argv) {
  kv::KvApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kinovanta"));
  QApplication::setOrganizationName(QStringLiteral("Quelto"));
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("Kinovanta"));
  w.setCentralWidget(new QLabel(QStringLiteral("Kinovanta")));
  w.resize(800, 600);
  w.show();
  return app.exec();
}
