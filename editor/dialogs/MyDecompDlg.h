#pragma once
// The list of the video decoders of this system: for each its FourCC, name, version, description
// and the library that provides it.
#include <QDialog>
#include <vector>

#include "platform/VideoCodecs.h"

class QStatusBar;
class QTreeWidget;

namespace kv {

// A codec version: the high word, ".", the low word, both in decimal ("1.2" for 0x00010002).
QString CodecVersionText(uint32_t version);

class TDecompDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDecompDlg(QWidget* parent = nullptr);

  // Keeps the list, fills the view and shows the dialog modally.
  void ShowCodecs(const std::vector<VideoDecoderInfo>& codecs);
  // Fills the view from the list kept.
  void FillView();

  std::vector<VideoDecoderInfo> Codecs;
  QTreeWidget* ListView1;
  QStatusBar* StatusBar1;
};

}  // namespace kv
