#include "media/CodecList.h"

#include <QStringList>

#include "media/ErrorReport.h"

namespace kv {

namespace {

const QString kCodecListFilled = QStringLiteral("TProjectNode.QueryCodec: CodecList filled");

// A FourCC text as a code; shorter texts are padded with blanks.
uint32_t codeOfText(const QString& text) {
  const QByteArray b = text.toLatin1().leftJustified(4, ' ', true);
  return uint32_t(uint8_t(b[0])) | uint32_t(uint8_t(b[1])) << 8 | uint32_t(uint8_t(b[2])) << 16 |
         uint32_t(uint8_t(b[3])) << 24;
}

// A FourCC text without the blanks and NULs that pad it, in upper case.
QString cleanCode(const QString& text) {
  QString t = text;
  t.remove(QChar(0));
  return t.trimmed().toUpper();
}

}  // namespace

void TCodecList::QueryCodec() {
  if (!decoders_.empty()) ShowErrorReport(kCodecListFilled);
  decoders_ = VideoCodecs::decoders();
}

bool TCodecList::IsCodecAvailable(const QString& handler, const QString& compression) const {
  static const QStringList kUncompressed = {QString(),
                                            QStringLiteral("DIB"),
                                            QStringLiteral("RAW"),
                                            QStringLiteral("RGB"),
                                            QStringLiteral("RL4"),
                                            QStringLiteral("RL8")};
  static const QStringList kMpeg4Family = {QStringLiteral("DIVX"), QStringLiteral("DX50"),
                                           QStringLiteral("DIV3"), QStringLiteral("DIV4")};
  const QString h = cleanCode(handler);
  if (kUncompressed.contains(h)) return true;
  if (kMpeg4Family.contains(h))
    return VideoCodecs::canDecode(fourCCOf("DIVX")) && VideoCodecs::canDecode(fourCCOf("DIV3"));
  if (VideoCodecs::canDecode(codeOfText(h))) return true;
  // The handler only names who wrote the stream; the compression code says how to read it.
  const QString c = cleanCode(compression);
  return kUncompressed.contains(c) || VideoCodecs::canDecode(codeOfText(c));
}

}  // namespace kv
