/*
 * Shows the video decoders it is given in a modal window. ShowCodecs keeps the list in Codecs,
 * FillView turns each entry into a row of five columns and shows the count in the status bar, then
 * the dialog runs modally. Because the list is kept, FillView can rebuild the rows at any time.
 */
#include "editor/dialogs/MyDecompDlg.h"

#include <QHeaderView>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "media/MyCommonParams.h"
#include "platform/Ui.h"

namespace kv {

QString CodecVersionText(uint32_t version) {
  return QString::number(version >> 16) + QLatin1Char('.') + QString::number(version & 0xFFFF);
}

TDecompDlg::TDecompDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DecompDlg"));
  setWindowTitle(QStringLiteral("Available VFW video decompressor"));
  ListView1 = new QTreeWidget(this);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setRootIsDecorated(false);
  ListView1->setAlternatingRowColors(true);
  ListView1->setHeaderLabels({QStringLiteral("FourCC"), QStringLiteral("Name"),
                              QStringLiteral("Version"), QStringLiteral("Descriptions"),
                              QStringLiteral("Driver")});
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(ListView1);
  layout->addWidget(StatusBar1);
  resize(640, 400);
}

// Old rows are cleared first, so a second call does not double the list. All rows are added in one
// call, then each column is sized to its widest text. An empty list gives no rows and "0 video
// decompressors".
void TDecompDlg::FillView() {
  ListView1->clear();
  QList<QTreeWidgetItem*> items;
  for (const VideoDecoderInfo& c : Codecs)
    items << new QTreeWidgetItem(QStringList{FourCCToText(c.fourCC), c.name,
                                             CodecVersionText(c.version), c.description, c.driver});
  ListView1->addTopLevelItems(items);
  for (int i = 0; i < ListView1->columnCount(); ++i) ListView1->resizeColumnToContents(i);
  StatusBar1->showMessage(QString::number(Codecs.size()) + QStringLiteral(" video decompressors"));
}

void TDecompDlg::ShowCodecs(const std::vector<VideoDecoderInfo>& codecs) {
  Codecs = codecs;
  FillView();
  ui().execModal(*this);
}

}  // namespace kv
