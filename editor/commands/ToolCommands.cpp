#include "editor/commands/ToolCommands.h"

#include "editor/base/ProjectSeams.h"
#include "editor/capture/MyVidCapture.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/dialogs/MyDecompDlg.h"
#include "editor/dialogs/MyHeaderExtDlg.h"
#include "platform/Ui.h"

namespace kv {

TToolCommands::TToolCommands(TCommandHost& host) : host_(host) {
  TActionTable& t = host.Actions();
  t.Add(nullptr, "AnalogCapture1", "Analog video capture").Handler([this] {
    AnalogCapture1Click();
  });
  t.Add(nullptr, "Videocodecs1", "Video codecs").Handler([this] { Videocodecs1Click(); });
  t.Add(nullptr, "Aviheaderextractor1", "Avi header extractor").Handler([this] {
    Aviheaderextractor1Click();
  });
}

void TToolCommands::AnalogCapture1Click() {
  TVidCapture dlg(host_.Window());
  // The project's files are in use: a capture never records over one of them.
  dlg.FileInUse = [this](const QString& fileName) { return host_.Root().UsesFile(fileName); };
  ui().execModal(dlg);
}

void TToolCommands::Videocodecs1Click() {
  TDecompDlg dlg(host_.Window());
  const std::vector<VideoDecoderInfo>& codecs = host_.Root().Codecs();
  dlg.ShowCodecs(codecs.empty() ? VideoCodecs::decoders() : codecs);
}

void TToolCommands::Aviheaderextractor1Click() {
  THdrExtDlg dlg(host_.Window());
  ui().execModal(dlg);
}

}  // namespace kv
