// Fuzz target: any bytes as a project file, opened the way the user opens one. Real media of every
// kind a project names (a movie with sound, a WAV, a GIF animation, a bitmap and a JPEG picture)
// lie in kMediaFolder under the names the corpus uses, so that nodes find their sources. Reading
// must never crash; a read that fails must say why and leave a new, empty project behind. A
// project that was read renders a few frames and the sound of its first frames, and what it
// writes reads back to the very same bytes.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "media/MyAVICompress.h"
#include "media/MyAviWriter.h"
#include "media/MyWavWriter.h"
#include "platform/BmpWriter.h"
#include "platform/GifWriter.h"
#include "platform/Jpeg.h"
#include "platform/ScriptedUi.h"
#include "platform/TreeNodes.h"
#include "project/MyExport.h"
#include "project/MyProjNode.h"

// The error report is a dialog; Qt's font machinery keeps caches for the life of the process,
// which the leak checker would otherwise count against every input.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libfreetype\nleak:libharfbuzz\nleak:hb_qt_face_get_for_engine\n"
         "leak:libQt6Gui\nleak:libglib\nleak:libdbus\n";
}

namespace {

// Where the media are; the corpus names them by these paths.
const QString kMediaFolder = QStringLiteral("/tmp/kinovanta-fuzz-media/");

void paint(kv::TBitmap& b, int t) {
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* row = b.scanLine(y);
    for (int x = 0; x < b.width(); ++x) {
      row[x * 3] = uint8_t(x * 8 + t * 16);
      row[x * 3 + 1] = uint8_t(y * 8);
      row[x * 3 + 2] = uint8_t((x ^ y) * 4 + t * 32);
    }
  }
}

// Writes a file through a temporary one, so that fuzzing processes started together never see
// half of it.
void put(const QString& name, const QByteArray& bytes) {
  QSaveFile f(kMediaFolder + name);
  if (f.open(QIODevice::WriteOnly)) {
    f.write(bytes);
    f.commit();
  }
}

QByteArray takeFile(const QString& path) {
  QFile f(path);
  const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  f.close();
  f.remove();
  return bytes;
}

// clip.avi (MJPEG, 32 x 24, 8 frames at 10 per second, 22050 Hz stereo sound), sound.wav (one
// second, 11025 Hz mono 8-bit), anim.gif (3 frames), pic.bmp and pic.jpg, made in a folder of
// our own and then put into kMediaFolder.
void makeMedia(const QString& work) {
  QDir().mkpath(kMediaFolder);
  const QString aviName = work + QStringLiteral("/clip.avi");
  const QString wavName = work + QStringLiteral("/sound.wav");
  const QString gifName = work + QStringLiteral("/anim.gif");
  kv::TAviCompress compressor;
  compressor.SelectCodec(kv::fourCCOf("MJPG"));
  kv::TAviWriter avi;
  kv::TMovieFormat format;
  format.WithAudio = 1;
  format.FrameRate = 10;
  format.Width = 32;
  format.Height = 24;
  kv::InitPcmFormat(format.AudioFormat, 22050, 2, 16);
  format.FrameDuration = 0.1L;
  format.FrameCount = 8;
  if (avi.Open(0, aviName, format, &compressor)) {
    std::vector<int16_t> sound(2205 * 2);
    kv::TMovieFrame frame;
    for (int i = 0; i < 8; ++i) {
      for (size_t s = 0; s < sound.size(); ++s) sound[s] = int16_t((s * 97 + size_t(i)) % 8000);
      paint(*avi.GetFrameBitmap(), i);
      avi.WriteAudio(sound.data(), int32_t(sound.size() * 2), 2205);
      frame.KeyFrame = true;
      avi.WriteFrame(frame);
    }
    avi.Close(0);
  }
  kv::TWavWriter wav;
  kv::TFormatBlock mono8;
  kv::InitPcmFormat(mono8, 11025, 1, 8);
  if (wav.Init(wavName, false, mono8)) {
    std::vector<uint8_t> samples(11025);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(128 + (i % 50) - 25);
    wav.WriteData(samples.data(), int64_t(samples.size()));
    wav.CloseFile();
  }
  kv::GifWriter gif;
  std::vector<kv::GifColor> palette;
  for (int i = 0; i < 16; ++i) palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), 128});
  if (gif.open(gifName, 16, 12, palette, 0)) {
    std::vector<uint8_t> indices(16 * 12);
    for (int f = 0; f < 3; ++f) {
      for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i + size_t(f) * 5) % 16);
      gif.addFrame(indices.data(), 16, 10 * (f + 1));
    }
    gif.close();
  }
  kv::TBitmap picture(24, 18);
  paint(picture, 3);
  put(QStringLiteral("clip.avi"), takeFile(aviName));
  put(QStringLiteral("sound.wav"), takeFile(wavName));
  put(QStringLiteral("anim.gif"), takeFile(gifName));
  put(QStringLiteral("pic.bmp"), kv::encodeBmp24(picture));
  put(QStringLiteral("pic.jpg"), kv::jpegEncode(picture));
}

QByteArray bytesOf(kv::TProjectNode& project) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  project.WriteToStream(buffer);
  return out;
}

}  // namespace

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
  ui.pumpEvents = false;
  kv::setUi(&ui);
  static QTemporaryDir dir;
  static const bool made = [] {
    makeMedia(dir.path());
    return true;
  }();
  (void)made;
  ui.shown.clear();
  ui.answers.clear();
  kv::MissingFiles().clear();

  const QString file = dir.filePath(QStringLiteral("in.mpr"));
  {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  kv::TTreeNodes tree;
  kv::TProjectNode* project = kv::TProjectNode::Create(tree);
  if (!project->LoadFromFile(file)) {
    if (ui.shown.isEmpty() || project->GetChildCount() != 1 || !project->VideoTrack ||
        project->VideoTrack->GetChildCount() != 0)
      std::abort();
    return 0;
  }
  const QByteArray written = bytesOf(*project);

  // A few frames, and the sound of the first ones as the WAV export writes it.
  const int32_t frames = project->GetFrameCount();
  for (int32_t f : {0, 1, frames / 2, frames - 1}) project->PreviewFrame(f, nullptr, QRect(), {});
  const QString wav = dir.filePath(QStringLiteral("out.wav"));
  QFile::remove(wav);
  if (frames > 0) ExportWav(*project, false, 0, nullptr, wav, std::min(frames, 4));

  // What was written reads back, and writes the same bytes again.
  kv::TTreeNodes again;
  kv::TProjectNode* copy = kv::TProjectNode::Create(again);
  copy->FileName = project->FileName;  // the root's record names its file
  QBuffer in;
  in.setData(written);
  in.open(QIODevice::ReadOnly);
  if (!copy->ReadFromStream(in) || bytesOf(*copy) != written) std::abort();
  return 0;
}
