// WAV headers and sample data from untrusted bytes: every input either opens or fails with a
// message; reading and seeking stay inside the data, and what is read converts to the project's
// sound format as a sound node converts it, plain PCM directly, any other format mixed down or
// decoded first.
#include <QBuffer>
#include <cstdint>
#include <vector>

#include "media/MyPCMTrans.h"
#include "media/MyWavWriter.h"
#include "media/WaveSound.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QBuffer buffer;
  buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  try {
    kv::TWaveStream s(buffer, nullptr, QStringLiteral("fuzz.wav"));
    const kv::TFormatBlock& format = s.Format();
    kv::TFormatBlock project;
    kv::InitPcmFormat(project, 22050, 2, 16);
    kv::TPCMTrans trans;
    // Plain PCM goes straight to the conversions; any other format through TWaveSound below.
    const bool convertible =
        format.formatTag() == kv::WAVE_FORMAT_PCM && kv::PcmKind(format) != kv::TPcmKind::Invalid;
    const int32_t fit = int32_t(4096 / format.blockAlign());
    std::vector<uint8_t> frames;
    for (;;) {
      frames.resize(size_t(fit) * format.blockAlign());
      const int32_t got = s.Read(frames.data(), fit);
      if (got <= 0) break;
      frames.resize(size_t(got) * format.blockAlign());
      if (convertible) {
        const int64_t expected = trans.ConvertedCount(format, project, got);
        if (!trans.ConvertBuffer(format, project, frames)) __builtin_trap();
        if (int64_t(frames.size()) != expected * project.blockAlign()) __builtin_trap();
      }
    }
    frames.resize(4096);
    s.Seek(-1, kv::TSeekOrigin::soEnd);
    s.ReadAt(s.DataSize() / 2, frames.data(), fit);

    // As a sound node plays it: in stereo, then mono, from the start, later on and back again.
    kv::TWaveSound sound(s);
    for (int channels : {2, 1}) {
      if (!sound.Open(channels)) break;
      const kv::TFormatBlock& pcm = sound.Format();
      if (kv::PcmKind(pcm) == kv::TPcmKind::Invalid) __builtin_trap();
      std::vector<uint8_t> out(size_t(1024) * pcm.blockAlign());
      const int64_t length = sound.Length();
      for (int64_t at : {int64_t(0), int64_t(1024), length / 2, length - 10, int64_t(5)}) {
        const int32_t got = sound.ReadAt(at, out.data(), 1024);
        if (got > 1024) __builtin_trap();
        if (got > 0 && !trans.ConvertBuffer(pcm, project, out)) __builtin_trap();
        out.resize(size_t(1024) * pcm.blockAlign());
      }
    }
  } catch (const kv::Exception&) {
  }
  return 0;
}
