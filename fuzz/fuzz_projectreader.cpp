// Fuzz target: any bytes read as a project file. Reading must never crash; a read that fails
// must say why and leave a new, empty project behind; a tree that was read must survive the
// placement passes and being written again.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "platform/ScriptedUi.h"
#include "platform/TreeNodes.h"
#include "project/MyProjNode.h"

// The error report is a dialog; Qt's font machinery keeps caches for the life of the process,
// which the leak checker would otherwise count against every input.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\nleak:hb_qt_face_get_for_engine\n"
         "leak:libQt6Gui\nleak:libglib\nleak:libdbus\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The error report is a dialog: it needs a widget application (the corpus replay makes one).
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_projectreader";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  static kv::ScriptedUi ui;
  kv::setUi(&ui);
  ui.shown.clear();
  kv::MissingFiles().clear();
  kv::TTreeNodes tree;
  kv::TProjectNode* project = kv::TProjectNode::Create(tree);
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  if (project->ReadFromStream(in)) {
    project->CalcTimes();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    project->WriteToStream(buffer);
  } else if (ui.shown.isEmpty() || project->GetChildCount() != 1 || !project->VideoTrack ||
             project->VideoTrack->GetChildCount() != 0) {
    std::abort();
  }
  return 0;
}
