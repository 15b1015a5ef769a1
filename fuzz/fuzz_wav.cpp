// WAV headers and sample data from untrusted bytes: every input either opens or fails with a
// message; reading and seeking stay inside the data.
#include <QBuffer>
#include <cstdint>

#include "media/MyWavWriter.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QBuffer buffer;
  buffer.setData(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  try {
    kv::TWaveStream s(buffer, nullptr, QStringLiteral("fuzz.wav"));
    char frames[4096];
    const int32_t fit = int32_t(sizeof frames / s.Format().blockAlign());
    while (s.Read(frames, fit) > 0) {
    }
    s.Seek(-1, kv::TSeekOrigin::soEnd);
    s.ReadAt(s.DataSize() / 2, frames, fit);
  } catch (const kv::Exception&) {
  }
  return 0;
}
