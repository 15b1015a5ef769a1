// AVI files from untrusted bytes: every input opens or is refused; frames (at the file's own size
// and at the project's, well past the first few), sound and the copy of the sound track stay
// inside the file, and internal errors end in the error report. Messages are on.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <cstdint>

#include "media/MyAVIReader.h"
#include "platform/Exceptions.h"
#include "platform/ScriptedUi.h"

namespace {

kv::ScriptedUi& fuzzUi() {
  static kv::ScriptedUi* ui = [] {
    // The error report is a dialog: widgets need an application (the replayer makes its own).
    if (!QCoreApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "fuzz_avireader";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    auto* scripted = new kv::ScriptedUi;
    scripted->pumpEvents = false;
    kv::setUi(scripted);
    return scripted;
  }();
  return *ui;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::ScriptedUi& ui = fuzzUi();
  ui.shown.clear();
  static QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("in.avi"));
  const QString wav = dir.filePath(QStringLiteral("out.wav"));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  kv::TAviReader reader;
  // Messages on, as the user has them: every message a file leads to is shown (and recorded).
  if (!reader.Open(file)) return 0;
  try {
    // Frames as a movie node draws them: at the file's own size, and into the project's picture.
    kv::TBitmap own;  // sized to the movie by the first frame drawn into it
    kv::TBitmap project(320, 240);
    const int frames = reader.GetFrameCount();
    const int walked = std::min(frames, 120);
    for (int i = 0; i <= walked; ++i) reader.GetFrame(i, i % 2 ? project : own);
    const int past = frames < INT32_MAX - 7 ? frames + 7 : frames;
    for (int i : {frames / 2, 0, frames - 1, frames / 3, frames, past}) reader.GetFrame(i, own);
    if (reader.HasAudio()) {
      kv::TFormatBlock out;
      kv::InitPcmFormat(out, 22050, 2, 16);
      std::vector<uint8_t> sound;
      reader.PrepareAudio(0, out, 25);
      for (int i = 0; i < 30; ++i) reader.ReadAudio(i, sound, 0);
      kv::InitPcmFormat(out, 11025, 1, 8);
      reader.PrepareAudio(0, out, 10);
      for (int i = 0; i < 10; ++i) reader.ReadAudio(i + 5, sound, 0.3L);
      QFile::remove(wav);
      reader.SaveAudioToWav(false, wav, {});
    }
  } catch (const kv::Exception&) {
    // An internal error: reported, and the operation ended.
  }
  return 0;
}
